#pragma once

#include "core/List.h"

#include <cstdint>

// SIGINT and SIGTERM ask the program to quit in order, as closing its window does; they write
// no crash dump. The request is kept until a main loop takes it.

// Installs the quit handlers and ignores SIGPIPE (a peer that closes a socket or pipe must
// not end the program). Signals whose handler could not be set go to failedSignals.
bool InstallQuitHandlers(ClsList<int32_t>& failedSignals);

// Asks for a quit from ordinary code (async-signal-safe as well).
void RequestQuit();
// Asks for a quit that the application is not asked about: the operator chose to quit (the
// answer of a box that offers nothing else). From then on every quit request is such a one.
void RequestQuitNow();
bool IsQuitForced();
// Waits until a quit is asked for, at most timeoutMs (negative: no limit), and takes the
// request. True when there was one.
bool TakeQuitRequest(int32_t timeoutMs);
// A descriptor that becomes readable while a quit request waits, for loops that poll.
int GetQuitRequestDescriptor();
