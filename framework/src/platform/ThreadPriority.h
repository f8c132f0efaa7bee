#pragma once

// Gives the calling thread a priority above ordinary work where the system allows it (directly,
// or through the desktop's realtime service): the threads that bring a page or a key's answer to
// the screen then wake when they are due even while builds or other programs keep every
// processor busy. Otherwise the thread keeps its priority (once logged). False when it did.
bool RaiseThreadPriority();
// Lets go of what raising it kept for the calling thread: its last call.
void ReleaseThreadPriority();
