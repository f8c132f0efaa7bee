#pragma once

#include "platform/SocketLayer.h"

#include <cstddef>

// Waits on a thread of its own until one of the handles given is ready for what it asks, then
// calls wake and waits for the next set; a wake that reports it was not taken (false) is tried
// again shortly while the set stays the same. The application's poll hands it the sockets that
// are waiting on a slow peer, so that their bytes are taken as they come rather than at the
// application's next tick. The set is taken in on the caller's thread, where the handles are
// surely the caller's; the watcher never holds a handle open, so a socket closed meanwhile is
// closed at once and simply leaves the set, and its number taken again is not watched.
class ClsSocketWatch
{
public:
    // Replaces the set being watched (an empty set: nothing is watched). The thread starts on
    // first use and ends with the process.
    static void Watch(const SockPollEntry* entries, size_t count, bool (*wake)());
    // The handle is about to close: it leaves the set while the number is still its own (once
    // closed, the number may be another's at once, and no call may name it any more).
    static void Forget(int32_t handle);
};
