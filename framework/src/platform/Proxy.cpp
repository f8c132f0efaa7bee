#include "platform/Proxy.h"

#include <cstdlib>
#include <initializer_list>

namespace
{
constexpr uint32_t kMaxProxyText = 259;
}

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

    int32_t colon = rest.Find(":");
    port = 0;
    if (colon < 0)
    {
        host = rest;
        return;
    }
    host = rest.Left(static_cast<size_t>(colon));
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
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0)
        {
            ParseProxyText(ClsString(value), host, port);
            return;
        }
    }
}
