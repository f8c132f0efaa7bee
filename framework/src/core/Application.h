#pragma once

#include "core/MessageLoop.h"
#include "core/Timer.h"

#include <cstdint>

// Services of the layers above the core that the application object drives. A layer registers
// its function once (for example when its singleton is created); an empty hook does nothing.
enum class ClsApplicationHook : int32_t
{
    SocketPoll,               // one poll pass over every open socket, on each timer tick
    FreeRemoteControlManager, // deletes the singleton when it exists
    FreeKeyboardManager,
    FreeSettings,
    FreeDatabase,
    Count
};
using ClsApplicationHookFunction = bool (*)();

// The application object: owns the application thread (a message loop, on which every model,
// view, network and database operation runs) and the 500 ms timer that drives socket polling.
// One exists per process; the program derives its own class and overrides the life-cycle
// operations, which run on the application thread with the loop's mutex held.
//
// The owner starts the loop, sends message 1 (Init), later message 4 (Free), stops the loop,
// then destroys the object; the loop must be stopped before a derived class is destroyed.
class ClsApplication : public ClsMessageTarget
{
public:
    enum : int32_t
    {
        MessagePoll = 0,
        MessageInit = 1,
        MessageStop = 2,
        MessageUnnamed = 3,
        MessageFree = 4
    };
    static constexpr int32_t kTimerPeriodMs = 500;
    // The data of a poll message that PollSoon posted (the timer's ticks carry 0).
    static constexpr int32_t kPollAskedFor = 1;

    ClsApplication();
    ~ClsApplication() override;

    // The one application object, or null.
    static ClsApplication* GetInstance();
    static void SetHook(ClsApplicationHook hook, ClsApplicationHookFunction function);
    // Runs a layer's hook (true when none is set), for a program that frees in its own order.
    static bool RunHook(ClsApplicationHook hook);
    // Asks for a socket poll pass (message 0) as soon as the loop gets to it, beside the timer's
    // ticks; at most one such request waits at a time. Nothing happens without an application.
    static void PollSoon();
    // The same from a worker thread whose answer the next poll pass picks up. It never waits
    // long for a busy loop, and it is safe while the application object goes away. False when
    // the loop was too busy to take the request: the caller may ask again (otherwise only the
    // timer's next tick finds the answer).
    static bool PollSoonFromWorker();

    ClsMessageLoop& GetLoop() { return loop_; }

    bool OnMessage(int32_t type, int32_t data) override;
    // Asked before a window closes; false keeps the windows open.
    virtual bool CanClose();
    // Seeds the pseudo-random generator and starts the timer.
    virtual bool Init();
    virtual bool Stop();
    // Reached only by message 3; nothing sends it.
    virtual bool Unnamed();
    // Frees the framework's singletons and stops the timer: no tick arrives afterwards.
    virtual bool Free();

protected:
    ClsMessageLoop loop_; // before timer_: the timer goes first
    ClsTimer timer_;
};
