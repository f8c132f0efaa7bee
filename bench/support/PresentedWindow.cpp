/*
 * Sets up what render benchmarks present into: a pinned process, a window system on a chosen
 * display, and a window with its presenter.
 */
#include "support/PresentedWindow.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include <sched.h>

bool PinTo(pid_t pid, int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return sched_setaffinity(pid, sizeof set, &set) == 0;
}

bool StartWindowSystemOn(const std::string& display, ClsString& failure)
{
    // Set before the start, since SDL reads DISPLAY when it connects.
    setenv("DISPLAY", display.c_str(), 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return StartWindowSystem(failure);
}

PresentedWindow::~PresentedWindow()
{
    Close();
}

bool PresentedWindow::Open(const ClsRect& area, ClsString& failure)
{
    ClsString why;
    if (!window_.Create("ours", false, ClsWindowStyle::Popup, area, this, why))
    {
        failure = ClsString("window: ", why);
        return false;
    }
    window_.Show();
    // A presenter without shared memory counts as a failure; the window then stays until Close.
    if (!presenter.Open(GetWindowSystemDisplayName()) || !presenter.UsesSharedMemory())
    {
        failure = "the presenter needs shared memory here";
        return false;
    }
    return true;
}

void PresentedWindow::Close()
{
    presenter.Close();
    // The destructor calls Close again after an explicit one, hence the check.
    if (window_.Exists())
        window_.Destroy();
}
