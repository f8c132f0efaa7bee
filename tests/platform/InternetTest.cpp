/*
 * Checks how a default route is found in the text of the kernel's IPv4 and IPv6 route tables, and
 * how an environment variable overrides the answer. HasDefaultRoute gets both tables as text, so
 * its cases do not depend on the machine's network.
 */
#include "platform/Internet.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const char kIpv4Header[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which makes this the default route; the lowest bit of the
// flags, 0003, says it is up.
const char kIpv4Default[] = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const char kIpv4Local[] = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// The same route with flags 0002: the lowest bit is clear, so it is down and must not count.
const char kIpv4DefaultDown[] = "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
const char kIpv6Default[] = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                            "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// An all-zero destination is not enough: this entry on lo lacks the up bit too.
const char kIpv6Unreachable[] =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
// The prefix length is hexadecimal: 40 means 64 bits, so this is a route to one network only.
const char kIpv6Link[] = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                         "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";
} // namespace

TEST(InternetTest, DefaultRouteTables)
{
    std::string ipv4 = std::string(kIpv4Header) + kIpv4Local;
    struct Case
    {
        std::string ipv4;
        std::string ipv6;
        bool connected;
    } cases[] = {
        {"", "", false},
        {ipv4, std::string(kIpv6Link) + kIpv6Unreachable, false},
        {ipv4 + kIpv4Default, "", true},
        {ipv4 + kIpv4DefaultDown, "", false},
        {"", kIpv6Default, true},
        {"", kIpv6Unreachable, false},
        {"garbage\n\n\t\n", "garbage", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasDefaultRoute(c.ipv4.c_str(), c.ipv6.c_str()), c.connected) << c.ipv4 << c.ipv6;
}

TEST(InternetTest, EnvironmentOverride)
{
    setenv("CANTILUNE_INTERNET_CONNECTED", "0", 1);
    EXPECT_FALSE(IsInternetConnected());
    setenv("CANTILUNE_INTERNET_CONNECTED", "1", 1);
    EXPECT_TRUE(IsInternetConnected());
    // Has to go before the last call, or the override would answer in place of the tables.
    unsetenv("CANTILUNE_INTERNET_CONNECTED");
    IsInternetConnected(); // the real tables: any answer, but no failure
}
