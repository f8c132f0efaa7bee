#pragma once

// Keys held down on the keyboard right now, read before the program has a window. Without a
// display no key counts as held.

// True when a Shift key (either) and a Ctrl key (either) are both down.
bool AreShiftAndCtrlHeld();
