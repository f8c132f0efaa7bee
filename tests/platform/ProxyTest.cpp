/*
 * Checks how proxy settings are read: splitting a proxy text into host and port, choosing among
 * the environment variables, and deciding which hosts go around the proxy. The parsing and
 * matching cases work on plain texts. The other tests set process-wide variables, so they clear
 * them before and after.
 */
#include "platform/Proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ProxyTest, ParsesProxyTexts)
{
    // Port 0 means none was given or it could not be used, as with "port" or 99999999999. The last
    // @ before the host ends the login, so "us@er:p@ss@host:1" still gives "host" and 1. In
    // brackets, only a colon after the closing one starts a port.
    struct Case
    {
        const char* text;
        const char* host;
        int32_t port;
    } cases[] = {
        {"host:port", "host", 0},
        {"proxy.example:8080", "proxy.example", 8080},
        {"host", "host", 0},
        {"http://user:pw@host:3128/", "host", 3128},
        {"https://proxy:443", "proxy", 443},
        {"http://us@er:p@ss@host:1/path", "host", 1},
        {"  10.0.0.1:3128  ", "10.0.0.1", 3128},
        {"host:99999999999", "host", 0},
        {"host:", "host", 0},
        {"", "", 0},
        // An IPv6 address in brackets: the host is the address, for the name look-up.
        {"http://[::1]:3128/", "::1", 3128},
        {"http://user:pw@[fe80::1]:8080", "fe80::1", 8080},
        {"[2001:db8::7]", "2001:db8::7", 0},
        {"[::1]:", "::1", 0},
    };
    for (const Case& c : cases)
    {
        // Leftover values show that both outputs are written in every case, even for empty text.
        ClsString host("stale");
        int32_t port = -5;
        ParseProxyText(ClsString(c.text), host, port);
        EXPECT_STREQ(host.CStr(), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(ProxyTest, LongTextsAreCut)
{
    // 255 letters and the colon make 256 characters, which leaves room for three digits of
    // "31280": 312.
    std::string text = std::string(255, 'h') + ":31280";
    ClsString host;
    int32_t port = 0;
    ParseProxyText(ClsString(text.c_str()), host, port);
    EXPECT_EQ(host.Length(), 255u);
    EXPECT_EQ(port, 312); // the text ends after 259 characters
}

TEST(ProxyTest, ReadsTheEnvironmentInOrder)
{
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
    for (const char* name : names)
        unsetenv(name);
    ClsString host;
    // Starts at 1 so that the 0 expected below must come from the call.
    int32_t port = 1;
    ReadSystemProxy(host, port);
    EXPECT_TRUE(host.IsEmpty());
    EXPECT_EQ(port, 0);

    setenv("HTTP_PROXY", "http://plain:80/", 1);
    ReadSystemProxy(host, port);
    EXPECT_STREQ(host.CStr(), "plain");
    EXPECT_EQ(port, 80);

    setenv("https_proxy", "", 1); // empty counts as unset
    // HTTP_PROXY is still set, so this also shows that the https names come before it.
    setenv("HTTPS_PROXY", "secure:3128", 1);
    ReadSystemProxy(host, port);
    EXPECT_STREQ(host.CStr(), "secure");
    EXPECT_EQ(port, 3128);
    for (const char* name : names)
        unsetenv(name);
}

TEST(ProxyTest, TheBypassListNamesHostsTheirDomainsAndAddresses)
{
    // An entry matches the host itself and names below it, but only at a dot: "badexample.org"
    // merely ends in the same letters. Case, a leading dot, a port and brackets make no
    // difference. "*" works only alone, so "*.example.org" matches nothing here.
    struct Case
    {
        const char* list;
        const char* host;
        bool bypassed;
    } cases[] = {
        {"localhost,127.0.0.1", "127.0.0.1", true},
        {"localhost,127.0.0.1", "localhost", true},
        {"localhost,127.0.0.1", "127.0.0.10", false},
        {" example.org , other.net", "api.example.org", true},
        {".example.org", "example.org", true},
        {".example.org", "api.EXAMPLE.org", true},
        {"example.org", "badexample.org", false},
        {"example.org", "example.org.evil.net", false},
        {"example.org:443", "example.org", true},
        {"*", "anything.at.all", true},
        {"*.example.org", "a.example.org", false},
        {"::1,[fe80::1]", "[::1]", true},
        {"::1,[fe80::1]", "fe80::1", true},
        {"", "example.org", false},
        {",,", "example.org", false},
        {"example.org", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BypassesProxy(ClsString(c.list), ClsString(c.host)), c.bypassed) << c.list << " / " << c.host;
}

TEST(ProxyTest, TheBypassListComesFromNoProxy)
{
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    EXPECT_TRUE(ReadProxyBypass().IsEmpty());
    setenv("NO_PROXY", "upper.example", 1);
    EXPECT_STREQ(ReadProxyBypass().CStr(), "upper.example");
    // Both names are set now, and the lower-case one wins.
    setenv("no_proxy", "lower.example", 1);
    EXPECT_STREQ(ReadProxyBypass().CStr(), "lower.example");
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}
