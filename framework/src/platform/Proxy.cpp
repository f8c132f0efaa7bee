#include "platform/Proxy.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <strings.h>

namespace
{
constexpr uint32_t kMaxProxyText = 259;

// The value of the first of the variables that is set and not empty, or null.
const char* FirstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return nullptr;
}
} // namespace

void ParseProxyText(const ClsString& text, ClsString& host, int32_t& port)
{
    ClsString rest = text.Left(kMaxProxyText);
    rest.Trim();
    int32_t scheme = rest.Find("://");
    if (scheme >= 0)
        rest = rest.Mid(static_cast<size_t>(scheme) + 3);
    int32_t slash = rest.Find("/");
    if (slash >= 0)
        rest = rest.Left(static_cast<size_t>(slash));
    // User information ends at the last "@" of the authority (a password may hold an "@").
    for (int32_t at = rest.Find("@"); at >= 0; at = rest.Find("@"))
        rest = rest.Mid(static_cast<size_t>(at) + 1);

    port = 0;
    // An IPv6 address comes in brackets ("[::1]:3128"), its own colons inside them: the host is
    // the address without the brackets, which is what the name look-up takes.
    int32_t colon = -1;
    const int32_t close = rest.Find("]");
    if (rest.CStr()[0] == '[' && close > 0)
    {
        host = rest.Mid(1, static_cast<size_t>(close) - 1);
        if (rest.CStr()[close + 1] != ':')
            return;
        colon = close + 1;
    }
    else
    {
        colon = rest.Find(":");
        if (colon < 0)
        {
            host = rest;
            return;
        }
        host = rest.Left(static_cast<size_t>(colon));
    }
    int64_t value = 0;
    const char* digits = rest.CStr() + colon + 1;
    for (; *digits >= '0' && *digits <= '9' && value <= INT32_MAX; ++digits)
        value = value * 10 + (*digits - '0');
    port = value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

void ReadSystemProxy(ClsString& host, int32_t& port)
{
    host = ClsString();
    port = 0;
    if (const char* value = FirstSet({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}))
        ParseProxyText(ClsString(value), host, port);
}

ClsString ReadProxyBypass()
{
    const char* value = FirstSet({"no_proxy", "NO_PROXY"});
    return value != nullptr ? ClsString(value) : ClsString();
}

bool BypassesProxy(const ClsString& list, const ClsString& host)
{
    std::string name = host.CStr();
    // An address in brackets ("[::1]") is matched without them.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty())
        return false;
    const std::string text = list.CStr();
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        const size_t first = entry.find_first_not_of(" \t");
        const size_t last = entry.find_last_not_of(" \t");
        entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
        if (entry == "*")
            return true;
        if (!entry.empty() && entry.front() == '[')
        {
            const size_t close = entry.find(']');
            entry = close == std::string::npos ? std::string() : entry.substr(1, close - 1);
        }
        else if (entry.find(':') == entry.rfind(':') && entry.find(':') != std::string::npos)
        {
            // One colon: a name or IPv4 address with a port. More than one: an IPv6 address.
            entry = entry.substr(0, entry.find(':'));
        }
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        if (entry.empty() || entry.size() > name.size())
            continue;
        const size_t offset = name.size() - entry.size();
        if (strcasecmp(name.c_str() + offset, entry.c_str()) == 0 && (offset == 0 || name[offset - 1] == '.'))
            return true;
    }
    return false;
}
