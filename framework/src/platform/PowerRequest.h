#pragma once

class ClsString;

// Keeps the display and the system awake while something plays. The request only records what
// is wanted; the main thread, which owns the window system, applies it (the screen saver is a
// window-system setting): ApplyPowerRequests runs there on each pass of its event loop, and a
// change wakes that loop. Any thread may set or clear a request.
class ClsPowerRequest;

// Made once by its user and kept for the run; the reason is what the system shows for it.
ClsPowerRequest* PowerCreateRequest(const ClsString& reason);
// Asks for the system to stay awake; false without a request.
bool PowerSetRequest(ClsPowerRequest* request);
// Lets the system sleep again as far as this request goes; false without a request.
bool PowerClearRequest(ClsPowerRequest* request);
// Whether any request is set now.
bool IsPowerRequested();

// On the main thread: keeps the screen saver off while a request is set, and lets it work
// again once none is. Does nothing before the window system is up.
void ApplyPowerRequests();
