#pragma once

// True when the system has a default route over IPv4 or IPv6, i.e. the internet may be
// reachable. It reads the kernel's routing tables and never waits on the network.
// The environment variable CANTILUNE_INTERNET_CONNECTED ("0" or "1") overrides the answer, so
// tests on loopback can decide it.
bool IsInternetConnected();

// The check itself over the texts of /proc/net/route and /proc/net/ipv6_route.
bool HasDefaultRoute(const char* ipv4Routes, const char* ipv6Routes);
