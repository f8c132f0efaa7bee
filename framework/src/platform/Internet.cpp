/*
 * Decides from the kernel's routing tables whether the internet may be reachable, without sending
 * anything. IsInternetConnected takes a valid answer from the environment first, else reads both
 * tables and passes their text to HasDefaultRoute, which tests line by line and stops at the first
 * default route.
 */
#include "platform/Internet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

std::string ReadSmallFile(const char* path)
{
    // A file that cannot be opened gives empty text, which then counts as a table without routes.
    std::string text;
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 1024 * 1024)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

// Calls check with each line of text until it answers true.
template <class Check> bool AnyLine(const char* text, Check check)
{
    while (text != nullptr && *text != 0)
    {
        const char* end = std::strchr(text, '\n');
        std::string line(text, end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text));
        if (check(line.c_str()))
            return true;
        text = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// "Iface Destination Gateway Flags RefCnt Use Metric Mask ..." with hexadecimal numbers.
bool IsIpv4DefaultRoute(const char* line)
{
    char iface[64];
    unsigned destination = 1;
    unsigned gateway = 0;
    unsigned flags = 0;
    unsigned mask = 1;
    // The heading line drops out here: "De" of "Destination" still reads as hexadecimal, but
    // "stination" does not, so two fields convert instead of five.
    if (std::sscanf(line, "%63s %x %x %x %*d %*d %*d %x", iface, &destination, &gateway, &flags, &mask) != 5)
        return false;
    return destination == 0 && mask == 0 && (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0 &&
           std::strcmp(iface, "lo") != 0;
}

// "destination prefix source prefix next-hop metric refcount use flags iface".
bool IsIpv6DefaultRoute(const char* line)
{
    char destination[40];
    unsigned prefix = 1;
    unsigned flags = 0;
    char iface[64];
    if (std::sscanf(line, "%39s %x %*s %*x %*s %*x %*x %*x %x %63s", destination, &prefix, &flags, iface) !=
        4)
        return false;
    // The address is written as 32 hexadecimal digits without colons, so 32 leading zeros with
    // prefix 0 mean the default route.
    return std::strspn(destination, "0") == 32 && prefix == 0 && (flags & kRouteUp) != 0 &&
           (flags & kRouteReject) == 0 && std::strcmp(iface, "lo") != 0;
}
} // namespace

bool HasDefaultRoute(const char* ipv4Routes, const char* ipv6Routes)
{
    return AnyLine(ipv4Routes, IsIpv4DefaultRoute) || AnyLine(ipv6Routes, IsIpv6DefaultRoute);
}

bool IsInternetConnected()
{
    const char* forced = std::getenv("CANTILUNE_INTERNET_CONNECTED");
    // Other values, such as "yes" or an empty one, are ignored and the tables decide.
    if (forced != nullptr && (std::strcmp(forced, "0") == 0 || std::strcmp(forced, "1") == 0))
        return forced[0] == '1';
    std::string ipv4 = ReadSmallFile("/proc/net/route");
    std::string ipv6 = ReadSmallFile("/proc/net/ipv6_route");
    return HasDefaultRoute(ipv4.c_str(), ipv6.c_str());
}
