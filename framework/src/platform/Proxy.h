#pragma once

#include "core/String.h"

#include <cstdint>

// Splits a proxy text into host and port. A scheme ("http://"), user information ("user:pw@")
// and anything from the first "/" on are dropped first; the rest splits at its first ":", or
// after the "]" of an IPv6 address in brackets, which the host holds without them. The port is
// 0 when absent or not a number; an empty host means no proxy. Texts longer than 259 characters
// are cut there.
void ParseProxyText(const ClsString& text, ClsString& host, int32_t& port);

// The system's proxy: the first of https_proxy, HTTPS_PROXY, http_proxy and HTTP_PROXY that is
// set and not empty.
void ReadSystemProxy(ClsString& host, int32_t& port);

// The hosts that the system reaches without its proxy: no_proxy, else NO_PROXY.
ClsString ReadProxyBypass();

// Whether the host is reached without the proxy by the list (no_proxy's form): entries split at
// commas, blanks around them ignored; "*" names every host; an entry names its host and every
// host of its domain ("example.org" and ".example.org" both name "a.example.org"), letters in
// either case; a port after an entry is ignored.
bool BypassesProxy(const ClsString& list, const ClsString& host);
