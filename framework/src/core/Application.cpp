#include "core/Application.h"

#include "core/Log.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace
{
std::atomic<ClsApplication*> application{nullptr};
// A poll asked for by PollSoon waits in the loop.
std::atomic<bool> pollSoon{false};
// Held by workers while they post to the application, and by its destructor while it leaves:
// a worker never posts to an application on its way out.
std::mutex workerPostMutex;
// How long a worker waits for the loop when posting.
constexpr int32_t kWorkerPostWaitMs = 50;
std::atomic<ClsApplicationHookFunction> hooks[static_cast<int32_t>(ClsApplicationHook::Count)];
} // namespace

bool ClsApplication::RunHook(ClsApplicationHook hook)
{
    if (hook < ClsApplicationHook::SocketPoll || hook >= ClsApplicationHook::Count)
        return true;
    ClsApplicationHookFunction function = hooks[static_cast<int32_t>(hook)].load();
    return function != nullptr ? function() : true;
}

ClsApplication::ClsApplication()
{
    application.store(this);
}

ClsApplication::~ClsApplication()
{
    {
        std::lock_guard<std::mutex> lock(workerPostMutex);
        ClsApplication* self = this;
        application.compare_exchange_strong(self, nullptr);
    }
    timer_.Stop();
    loop_.Stop();
    // Messages posted to this object wait in its own loop, which goes right after this.
    Detach();
}

ClsApplication* ClsApplication::GetInstance()
{
    return application.load();
}

void ClsApplication::SetHook(ClsApplicationHook hook, ClsApplicationHookFunction function)
{
    if (hook >= ClsApplicationHook::SocketPoll && hook < ClsApplicationHook::Count)
        hooks[static_cast<int32_t>(hook)].store(function);
}

void ClsApplication::PollSoon()
{
    ClsApplication* self = application.load();
    if (self == nullptr || pollSoon.exchange(true))
        return;
    if (!self->loop_.Post(self, MessagePoll, kPollAskedFor, 0))
        pollSoon = false;
}

bool ClsApplication::PollSoonFromWorker()
{
    std::lock_guard<std::mutex> lock(workerPostMutex);
    ClsApplication* self = application.load();
    if (self == nullptr || pollSoon.exchange(true))
        return true;
    if (self->loop_.Post(self, MessagePoll, kPollAskedFor, kWorkerPostWaitMs))
        return true;
    pollSoon = false;
    // A loop that has stopped takes nothing more; one that was only busy may be asked again.
    return !self->loop_.IsRunning();
}

bool ClsApplication::OnMessage(int32_t type, int32_t)
{
    switch (type)
    {
    case MessagePoll:
        pollSoon = false;
        return RunHook(ClsApplicationHook::SocketPoll);
    case MessageInit:
        return Init();
    case MessageStop:
        return Stop();
    case MessageUnnamed:
        return Unnamed();
    case MessageFree:
        return Free();
    default:
        return false;
    }
}

bool ClsApplication::CanClose()
{
    return true;
}

bool ClsApplication::Init()
{
    Log("ClsApplication::Init()\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Starting a running timer only stores its settings again.
    timer_.Start(&loop_, this, MessagePoll, kTimerPeriodMs);
    return true;
}

bool ClsApplication::Stop()
{
    return true;
}

bool ClsApplication::Unnamed()
{
    return true;
}

bool ClsApplication::Free()
{
    Log("ClsApplication::Free()\n");
    RunHook(ClsApplicationHook::FreeRemoteControlManager);
    RunHook(ClsApplicationHook::FreeKeyboardManager);
    timer_.Stop();
    RunHook(ClsApplicationHook::FreeSettings);
    RunHook(ClsApplicationHook::FreeDatabase);
    return true;
}
