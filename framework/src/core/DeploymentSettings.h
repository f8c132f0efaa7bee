#pragma once

#include "core/Map.h"
#include "core/String.h"

#include <cstdint>

// The settings of one deployment of the program: the hosts of the web service, the object store
// and the mail server, the bucket, the keys and accounts that go with them, support addresses.
// They are read once at start from a file of "key=value" lines: the file named by the
// environment variable CANTILUNE_DEPLOYMENT, else "deployment.conf" in the resource folder.
// Keys without a line fall back to the defaults the build was configured with; the build never
// holds a secret (keys, passwords), so those have no default.
//
// Values are never written to the log: a line names at most the file and a key.
//
// Known keys (others are kept too, for the parts of the program that need them):
//   WebHost, ContentHost, PreviewContentHost, MailHost   host names, each optionally ":port"
//   ContentBucket                                        the object store's bucket
//   AccessKeyId, SecretAccessKey                         the object store's key pair (secret)
//   MailAccount, MailPassword                            the diagnostics mail login (secret)
//   MailEhloName                                         the name the mail client announces
//   SupportAddress, DiagnosticsRecipient                 e-mail addresses
class ClsDeploymentSettings
{
public:
    static constexpr const char* kEnvironmentVariable = "CANTILUNE_DEPLOYMENT";
    static constexpr const char* kFileName = "deployment.conf";
    // A settings file is a handful of lines; anything much larger is not one.
    static constexpr int32_t kMaxFileSize = 64 * 1024;

    // Starts with the build's defaults only.
    ClsDeploymentSettings();

    // The process-wide settings. Filled by Load at start-up, before other threads run; read
    // only afterwards, so any thread may read them.
    static ClsDeploymentSettings& Get();

    // Reads the file named by CANTILUNE_DEPLOYMENT, else resourceFolder + "deployment.conf".
    // A missing default file is no failure (the defaults stand); a file named by the
    // environment that cannot be read is. Lines read before a failure are kept.
    bool Load(const ClsString& resourceFolder);
    // Reads one settings file over the current values.
    bool LoadFile(const ClsString& path);
    // Reads settings text: one "key=value" per line; blank lines and lines starting with "#"
    // are skipped; spaces and tabs around key and value are dropped; the value runs to the end
    // of the line and may contain "=". A line without "=" or with an empty key is skipped and
    // makes the answer false (the other lines still count).
    bool LoadText(const ClsString& text);

    // The value of a key, else the default given.
    ClsString GetString(const char* key, const char* defaultValue = "") const;
    bool Has(const char* key) const;
    void Set(const ClsString& key, const ClsString& value);
    // A host setting split into host and port: "name", "name:port", "[v6 address]:port".
    // Without a valid port (1..65535) the default port is given. False when the key is empty.
    bool GetHost(const char* key, int32_t defaultPort, ClsString& host, int32_t& port) const;
    // The same for a host text of that form.
    static bool SplitHost(const ClsString& value, int32_t defaultPort, ClsString& host, int32_t& port);

    const ClsString& GetError() const { return error_; }

private:
    ClsMap<ClsString, ClsString> values_;
    ClsString error_;
};
