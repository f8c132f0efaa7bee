/*
 * Builds the monitor list from the environment setting if that parses, else from SDL's displays.
 * The setting is parsed once into shared variables on the first GetMonitors call, and later calls
 * copy that result. Both sources turn position and size into edges.
 */
#include "platform/Monitors.h"

#include "core/Log.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <mutex>

bool ParseMonitorList(const char* text, ClsList<ClsMonitor>& monitors)
{
    monitors.Clear();
    if (text == nullptr)
        return false;
    const char* p = text;
    while (*p != 0)
    {
        int64_t values[4] = {0, 0, 0, 0};
        for (int32_t i = 0; i < 4; ++i)
        {
            char* end = nullptr;
            values[i] = std::strtoll(p, &end, 10);
            // No digits leave end at p. The limit also catches numbers too long for strtoll, which
            // come back as its extreme values, and keeps x + w at 2000000 or less, well inside
            // int32_t.
            if (end == p || values[i] < -1000000 || values[i] > 1000000)
            {
                monitors.Clear();
                return false;
            }
            p = end;
            while (*p == ' ')
                ++p;
            if (i < 3)
            {
                if (*p != ',')
                {
                    monitors.Clear();
                    return false;
                }
                ++p;
            }
        }
        if (values[2] <= 0 || values[3] <= 0)
        {
            monitors.Clear();
            return false;
        }
        ClsMonitor monitor;
        // "1920,0,1280,1024" becomes left 1920, top 0, right 3200, bottom 1024.
        monitor.bounds = ClsRect(static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                                 static_cast<int32_t>(values[0] + values[2]), static_cast<int32_t>(values[1] + values[3]));
        // Tested before the append, so just the first entry is primary.
        monitor.primary = monitors.IsEmpty();
        monitors.Append(monitor);
        // A semicolon at the very end is accepted, since the loop then finds the end of the text.
        if (*p == ';')
            ++p;
        else if (*p != 0)
        {
            monitors.Clear();
            return false;
        }
    }
    return !monitors.IsEmpty();
}

namespace
{
std::once_flag readOnce;
bool fromSetting = false;
ClsList<ClsMonitor> settingMonitors;

void ReadSetting()
{
    const char* text = std::getenv("CANTILUNE_MONITORS");
    if (text == nullptr || text[0] == 0)
        return;
    if (ParseMonitorList(text, settingMonitors))
        fromSetting = true;
    else
        Log("Error: CANTILUNE_MONITORS \"%s\" is not a list of x,y,w,h separated by ';'\n", text);
}
} // namespace

bool GetMonitors(ClsList<ClsMonitor>& monitors)
{
    // Later changes to the environment have no effect, and after this call the setting's list is
    // only read.
    std::call_once(readOnce, ReadSetting);
    monitors.Clear();
    if (fromSetting)
    {
        monitors.Assign(settingMonitors);
        return true;
    }
    // Not remembered, so a call made after SDL's video has started can still find the displays.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i)
    {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        ClsMonitor monitor;
        monitor.bounds = ClsRect(bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h);
        monitor.primary = i == 0;
        monitors.Append(monitor);
    }
    return !monitors.IsEmpty();
}
