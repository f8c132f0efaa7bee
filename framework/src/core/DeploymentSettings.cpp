/*
 * Builds one key-to-value map in layers: the constructor puts in the non-empty build defaults,
 * then Load picks a file and LoadFile reads it whole and passes it to LoadText, which lays its
 * lines over them. Lookups answer from that map, and host values are split on request, not when
 * loaded. Each load call resets the error text first and reports failure through its result and
 * that text.
 */
#include "core/DeploymentSettings.h"

#include "core/File.h"
#include "core/Log.h"

#include <cstdlib>
#include <cstring>

namespace
{
struct DefaultSetting
{
    const char* key;
    const char* value;
};

const DefaultSetting kDefaults[] = {
#include "core/DeploymentDefaults.inc"
};

// Carriage return counts as blank, so files with CRLF line ends leave none at the end of a value.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The bytes [start, end) without blanks at either end.
ClsString Trimmed(const char* start, const char* end)
{
    while (start < end && IsBlank(*start))
        ++start;
    while (end > start && IsBlank(end[-1]))
        --end;
    return ClsString(start, static_cast<size_t>(end - start));
}

// Writes port only on success, so the caller's default survives an empty, non-numeric, zero or too
// large text.
bool ReadPort(const char* text, int32_t& port)
{
    if (*text == 0)
        return false;
    int32_t value = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value never exceeds 655359 and a long run of digits cannot
        // overflow.
        if (value > 65535)
            return false;
    }
    if (value == 0)
        return false;
    port = value;
    return true;
}
} // namespace

ClsDeploymentSettings::ClsDeploymentSettings()
{
    for (const DefaultSetting& setting : kDefaults)
    {
        // An empty default is left out altogether, so Has answers false and GetString gives the
        // caller's default.
        if (setting.value[0] != 0)
            values_.Set(setting.key, setting.value);
    }
}

ClsDeploymentSettings& ClsDeploymentSettings::Get()
{
    static ClsDeploymentSettings settings;
    return settings;
}

bool ClsDeploymentSettings::Load(const ClsString& resourceFolder)
{
    const char* named = std::getenv(kEnvironmentVariable);
    // A file named by the environment goes to LoadFile without a probe, so failing to open it is
    // an error, unlike the default file below.
    if (named != nullptr && named[0] != 0)
        return LoadFile(named);
    ClsString path(resourceFolder, kFileName);
    ClsFile probe;
    if (!probe.Open(path, false))
    {
        error_ = ClsString();
        return true; // no file: the build's defaults stand
    }
    probe.Close();
    return LoadFile(path);
}

bool ClsDeploymentSettings::LoadFile(const ClsString& path)
{
    error_ = ClsString();
    ClsFile file;
    if (!file.Open(path, false))
    {
        error_.Format("Cannot read deployment settings %s", path.CStr());
        Log("Error: %s\n", error_.CStr());
        return false;
    }
    int32_t size = file.GetSize();
    // Rejecting negative sizes here also keeps the casts to size_t below from turning them into
    // huge lengths.
    if (size < 0 || size > kMaxFileSize)
    {
        error_.Format("Deployment settings %s are too large", path.CStr());
        Log("Error: %s\n", error_.CStr());
        return false;
    }
    ClsString text;
    char* buffer = text.GetBuffer(static_cast<size_t>(size));
    if (buffer == nullptr && size > 0)
    {
        error_ = "Out of memory";
        return false;
    }
    if (size > 0 && file.Read(buffer, static_cast<size_t>(size)) != static_cast<size_t>(size))
    {
        error_.Format("Cannot read deployment settings %s", path.CStr());
        Log("Error: %s\n", error_.CStr());
        return false;
    }
    if (!LoadText(text))
    {
        // The detail is copied first because Format writes into error_, the string its argument
        // would otherwise point into.
        ClsString detail(error_);
        error_.Format("%s: %s", path.CStr(), detail.CStr());
        Log("Error: Deployment settings %s\n", error_.CStr());
        return false;
    }
    Log("Deployment settings read from %s\n", path.CStr());
    return true;
}

bool ClsDeploymentSettings::LoadText(const ClsString& text)
{
    error_ = ClsString();
    bool ok = true;
    int32_t lineNumber = 0;
    const char* line = text.CStr();
    while (*line != 0)
    {
        ++lineNumber;
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            end = line + std::strlen(line);
        const char* start = line;
        while (start < end && IsBlank(*start))
            ++start;
        if (start < end && *start != '#')
        {
            // The search ends with the line, so an "=" on a later line is never taken. The first
            // one splits: "Key=a=b" gives the value "a=b", and "Key=" stores an empty value that
            // hides the default.
            const char* equals = static_cast<const char*>(std::memchr(start, '=', static_cast<size_t>(end - start)));
            ClsString key = equals != nullptr ? Trimmed(start, equals) : ClsString();
            if (key.IsEmpty())
            {
                // Only the line number: the line may hold a secret.
                if (ok)
                    error_.Format("line %d is not a key=value setting", lineNumber);
                ok = false;
            }
            else
                values_.Set(key, Trimmed(equals + 1, end));
        }
        // At the end of the text, line stays on the terminator and the loop ends; otherwise it
        // steps past the newline.
        line = *end == 0 ? end : end + 1;
    }
    return ok;
}

ClsString ClsDeploymentSettings::GetString(const char* key, const char* defaultValue) const
{
    const ClsString* value = values_.Lookup(key);
    return value != nullptr ? *value : ClsString(defaultValue);
}

bool ClsDeploymentSettings::Has(const char* key) const
{
    return values_.Contains(key);
}

void ClsDeploymentSettings::Set(const ClsString& key, const ClsString& value)
{
    values_.Set(key, value);
}

bool ClsDeploymentSettings::GetHost(const char* key, int32_t defaultPort, ClsString& host, int32_t& port) const
{
    return SplitHost(GetString(key), defaultPort, host, port);
}

bool ClsDeploymentSettings::SplitHost(const ClsString& value, int32_t defaultPort, ClsString& host, int32_t& port)
{
    host = ClsString();
    port = defaultPort;
    if (value.IsEmpty())
        return false;
    const char* text = value.CStr();
    // "[::1]:8080" gives host "::1" and port 8080. Without a closing bracket the text falls
    // through to the plain rules below.
    if (text[0] == '[')
    {
        const char* close = std::strchr(text, ']');
        if (close != nullptr)
        {
            host = ClsString(text + 1, static_cast<size_t>(close - text - 1));
            if (close[1] == ':')
                ReadPort(close + 2, port);
            return !host.IsEmpty();
        }
    }
    const char* colon = std::strrchr(text, ':');
    // A second colon means a bare IPv6 address, which has no port without brackets.
    if (colon != nullptr && std::strchr(text, ':') == colon)
    {
        host = ClsString(text, static_cast<size_t>(colon - text));
        // "mail:abc" still gives host "mail", with the default port, because ReadPort leaves port
        // alone.
        ReadPort(colon + 1, port);
    }
    else
        host = value;
    return !host.IsEmpty();
}
