/*
 * Checks how settings are read from key=value text, how a file is chosen, and how a host value
 * splits into name and port. Load takes the file named by an environment variable if it is set,
 * otherwise deployment.conf in the given folder. Values may be secrets, so the tests also look for
 * them in error texts and in the log. ScopedEnvironment isolates each case from the variables of
 * the machine running the tests.
 */
#include "core/DeploymentSettings.h"
#include "core/Log.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Sets an environment variable for one test and restores it afterwards.
class ScopedEnvironment
{
public:
    // A null value removes the variable for the lifetime of the object instead of setting it to an
    // empty text.
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        // The old text is copied into old_ before the change, since setenv and unsetenv may
        // invalidate this pointer.
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Not a copy: the name must outlive the object, because the destructor uses it again.
    const char* name_;
    // Separates a variable that was unset from one that was set to an empty text, so each is
    // restored as it was.
    bool hadOld_ = false;
    std::string old_;
};
} // namespace

TEST(DeploymentSettingsTest, ParsesKeyValueLines)
{
    ClsDeploymentSettings settings;
    // One text covers comments, blank lines, a CRLF ending, blanks around key and value, and a
    // last line without a line feed.
    EXPECT_TRUE(settings.LoadText("# comment\n\n  WebHost = api.example.org:8443 \r\n"
                                  "SecretAccessKey=ab+c/d==\n"
                                  "Empty=\n"
                                  "\tContentBucket\t=\tsongs"));
    EXPECT_EQ(settings.GetString("WebHost"), "api.example.org:8443");
    EXPECT_EQ(settings.GetString("SecretAccessKey"), "ab+c/d=="); // "=" inside the value is kept
    EXPECT_TRUE(settings.Has("Empty"));
    // The fallback is for missing keys only; a key present with an empty value returns that empty
    // value.
    EXPECT_EQ(settings.GetString("Empty", "fallback"), "");
    EXPECT_EQ(settings.GetString("ContentBucket"), "songs");
    EXPECT_EQ(settings.GetString("Missing", "fallback"), "fallback");
}

TEST(DeploymentSettingsTest, BadLinesAreReportedWithoutTheirText)
{
    ClsDeploymentSettings settings;
    EXPECT_FALSE(settings.LoadText("A=1\nMailPassword hunter2\n=orphan\nB=2\n"));
    EXPECT_EQ(settings.GetString("A"), "1");
    EXPECT_EQ(settings.GetString("B"), "2");
    EXPECT_EQ(settings.GetError(), "line 2 is not a key=value setting");
    // A malformed line may hold a password, so the error gives its number and not its content.
    // Find returns -1 when the text is absent.
    EXPECT_EQ(settings.GetError().Find("hunter2"), -1);
}

TEST(DeploymentSettingsTest, HostsCarryOptionalPorts)
{
    struct Case
    {
        const char* value;
        const char* host;
        int32_t port;
    };
    // Brackets are stripped from an IPv6 address and allow a port after them; a bare ::1 is all
    // host. A port that is 0, above 65535 or not purely digits falls back to the default, while
    // the host is kept and the call still succeeds.
    const Case cases[] = {
        {"example.org", "example.org", 443},      {"example.org:8443", "example.org", 8443},
        {"127.0.0.1:5000", "127.0.0.1", 5000},    {"[::1]:9000", "::1", 9000},
        {"[::1]", "::1", 443},                    {"::1", "::1", 443},
        {"example.org:0", "example.org", 443},    {"example.org:70000", "example.org", 443},
        {"example.org:12a", "example.org", 443},
    };
    for (const Case& c : cases)
    {
        ClsDeploymentSettings settings;
        settings.Set("WebHost", c.value);
        ClsString host;
        int32_t port = 0;
        EXPECT_TRUE(settings.GetHost("WebHost", 443, host, port)) << c.value;
        EXPECT_EQ(host, c.host) << c.value;
        EXPECT_EQ(port, c.port) << c.value;
    }
    ClsDeploymentSettings settings;
    ClsString host;
    int32_t port = 0;
    EXPECT_FALSE(settings.GetHost("NoSuchHost", 80, host, port));
    // The default port is filled in even when the key is missing and GetHost returns false.
    EXPECT_EQ(port, 80);
}

TEST(DeploymentSettingsTest, LoadPrefersTheEnvironmentAndNeverLogsValues)
{
    TempFolder folder;
    WriteWholeFile(folder / "deployment.conf", "WebHost=from-resources\n");
    WriteWholeFile(folder / "other.conf", "WebHost=from-environment\nSecretAccessKey=TOPSECRETVALUE\n");
    // The log is opened before the first Load and closed before it is read back, so it covers all
    // four cases below. Each case has its own block so that its variable is restored before the
    // next begins.
    OpenLogFile((folder / "log.txt").c_str(), false);
    {
        ScopedEnvironment environment(ClsDeploymentSettings::kEnvironmentVariable, nullptr);
        ClsDeploymentSettings settings;
        EXPECT_TRUE(settings.Load(folder.Path().c_str()));
        EXPECT_EQ(settings.GetString("WebHost"), "from-resources");
    }
    {
        ScopedEnvironment environment(ClsDeploymentSettings::kEnvironmentVariable,
                                      (folder / "other.conf").c_str());
        ClsDeploymentSettings settings;
        EXPECT_TRUE(settings.Load(folder.Path().c_str()));
        EXPECT_EQ(settings.GetString("WebHost"), "from-environment");
        EXPECT_EQ(settings.GetString("SecretAccessKey"), "TOPSECRETVALUE");
    }
    {
        // Once the variable names a file, that file must exist: Load fails and does not fall back
        // to the deployment.conf lying in the folder.
        ScopedEnvironment environment(ClsDeploymentSettings::kEnvironmentVariable,
                                      (folder / "missing.conf").c_str());
        ClsDeploymentSettings settings;
        EXPECT_FALSE(settings.Load(folder.Path().c_str()));
        EXPECT_NE(settings.GetError().Find("missing.conf"), -1);
    }
    {
        // Without any file the build's defaults stand and nothing fails.
        ScopedEnvironment environment(ClsDeploymentSettings::kEnvironmentVariable, nullptr);
        TempFolder empty;
        ClsDeploymentSettings settings;
        EXPECT_TRUE(settings.Load(empty.Path().c_str()));
        EXPECT_FALSE(settings.Has("SecretAccessKey"));
    }
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "log.txt");
    EXPECT_EQ(log.find("TOPSECRETVALUE"), std::string::npos);
    EXPECT_EQ(log.find("from-environment"), std::string::npos);
}

TEST(DeploymentSettingsTest, OversizedFilesAreRefused)
{
    TempFolder folder;
    // One byte over the limit. A line of # would otherwise pass as a comment, so only the size can
    // cause the refusal.
    WriteWholeFile(folder / "big.conf", std::string(ClsDeploymentSettings::kMaxFileSize + 1, '#'));
    ClsDeploymentSettings settings;
    EXPECT_FALSE(settings.LoadFile((folder / "big.conf").c_str()));
    EXPECT_NE(settings.GetError().Find("too large"), -1);
}
