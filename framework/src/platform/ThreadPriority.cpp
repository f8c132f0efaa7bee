#include "platform/ThreadPriority.h"

#include "core/Log.h"

#include <SDL.h>

#include <atomic>

bool RaiseThreadPriority()
{
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) == 0)
        return true;
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        Log("Warning: threads keep their ordinary priority: %s\n", SDL_GetError());
    return false;
}

void ReleaseThreadPriority()
{
    // SDL keeps per-thread state (its error text) for threads it did not create until told.
    SDL_TLSCleanup();
}
