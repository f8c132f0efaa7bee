#include "platform/HeldKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
bool IsDown(Display* display, const char keys[32], KeySym symbol)
{
    KeyCode code = XKeysymToKeycode(display, symbol);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}
} // namespace

bool AreShiftAndCtrlHeld()
{
    // A connection of its own, closed again at once: the window system starts later.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    bool shift = IsDown(display, keys, XK_Shift_L) || IsDown(display, keys, XK_Shift_R);
    bool ctrl = IsDown(display, keys, XK_Control_L) || IsDown(display, keys, XK_Control_R);
    XCloseDisplay(display);
    return shift && ctrl;
}
