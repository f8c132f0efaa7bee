#pragma once

#include "core/List.h"
#include "core/String.h"
#include "ui/draw/Rect.h"

// The monitors of the desktop, in the system's order, primary first when the system says so.
struct ClsMonitor
{
    ClsRect bounds; // desktop pixels
    bool primary = false;
};

// The monitor list: the one given by the environment setting CANTILUNE_MONITORS
// ("x,y,w,h;x,y,w,h;..." with the primary first), read once; else the window system's displays
// (the first is the primary). A malformed setting is logged and ignored. Needs the window
// system for the second source (an empty list without it).
bool GetMonitors(ClsList<ClsMonitor>& monitors);

// Parses a monitor list text; false (the list empty) for a malformed one: every entry must have
// four integers and a positive width and height.
bool ParseMonitorList(const char* text, ClsList<ClsMonitor>& monitors);
