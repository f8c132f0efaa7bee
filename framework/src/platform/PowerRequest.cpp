/*
 * Keeps a flag per request and a count of the set ones, which the main thread turns into the
 * screen saver's state. Setting or clearing updates both under one mutex, then wakes the event
 * loop; ApplyPowerRequests compares the count with SDL's own state and acts only when they differ.
 */
#include "platform/PowerRequest.h"

#include "core/List.h"
#include "core/Log.h"
#include "core/String.h"
#include "platform/NativeWindow.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>

class ClsPowerRequest
{
public:
    ClsString reason;
    bool set = false;
};

namespace
{
std::mutex requestsMutex;
// Under requestsMutex. Requests live for the run: their users keep them to the end.
ClsList<ClsPowerRequest*>& Requests()
{
    static auto* requests = new ClsList<ClsPowerRequest*>();
    return *requests;
}
// Changed under requestsMutex together with the flags, but atomic so that IsPowerRequested reads
// it without locking.
std::atomic<int32_t> setCount{0};
// The event that wakes the main thread's loop, registered on first use.
std::atomic<Uint32> wakeEvent{0};

void WakeMainThread()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    Uint32 type = wakeEvent.load();
    // Zero can mean "not registered yet" because SDL numbers registered events from SDL_USEREVENT
    // up.
    if (type == 0)
    {
        type = SDL_RegisterEvents(1);
        if (type == static_cast<Uint32>(-1))
            return;
        wakeEvent.store(type);
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);
    WakeWindowLoop();
}

bool Change(ClsPowerRequest* request, bool set)
{
    if (request == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> lock(requestsMutex);
        // Repeats count once: after two sets, a single clear takes the count from 1 back to 0.
        if (request->set == set)
            return true;
        request->set = set;
        setCount += set ? 1 : -1;
    }
    WakeMainThread();
    return true;
}
} // namespace

ClsPowerRequest* PowerCreateRequest(const ClsString& reason)
{
    std::lock_guard<std::mutex> lock(requestsMutex);
    auto* request = new ClsPowerRequest();
    request->reason = reason;
    Requests().Append(request);
    return request;
}

bool PowerSetRequest(ClsPowerRequest* request)
{
    return Change(request, true);
}

bool PowerClearRequest(ClsPowerRequest* request)
{
    return Change(request, false);
}

bool IsPowerRequested()
{
    return setCount.load() > 0;
}

void ApplyPowerRequests()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    const bool wanted = IsPowerRequested();
    if (wanted == (SDL_IsScreenSaverEnabled() == SDL_FALSE))
        return;
    if (wanted)
    {
        // The reason a desktop shows for keeping the screen on.
        ClsString reason;
        {
            // The first set request in creation order gives the reason. It stays empty if the last
            // one was cleared after the count was read.
            std::lock_guard<std::mutex> lock(requestsMutex);
            for (const ClsPowerRequest* request : Requests())
            {
                if (request->set)
                {
                    reason = request->reason;
                    break;
                }
            }
        }
        // SDL reads this hint when the screen saver is disabled, so it has to be set first.
        SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, reason.CStr());
        SDL_DisableScreenSaver();
        Log("Screen saver off: %s\n", reason.CStr());
    }
    else
    {
        SDL_EnableScreenSaver();
        Log("Screen saver on\n");
    }
}
