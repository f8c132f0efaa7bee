#pragma once

#include "core/MessageLoop.h"
#include "support/Wait.h"

#include <functional>

// Runs work on a message loop's thread (under its mutex, as every handler runs) and waits for
// it: tests touch views, which belong to the application thread, this way.
inline bool RunOnLoop(ClsMessageLoop& loop, const std::function<void()>& work)
{
    class Runner : public ClsMessageTarget
    {
    public:
        explicit Runner(const std::function<void()>& w) : work_(w) {}
        bool OnMessage(int32_t, int32_t) override
        {
            work_();
            return true;
        }

    private:
        const std::function<void()>& work_;
    };
    Runner runner(work);
    return loop.Send(&runner, 0, 0);
}

// Waits until the condition holds on the loop's thread and runs the step in the same handler, so
// that nothing of what the loop drives (the player's ticks) moves in between. False when it never
// held within the limit.
inline bool WhenOnLoop(ClsMessageLoop& loop, const std::function<bool()>& condition,
                       const std::function<void()>& step = nullptr, int limitMs = 30000)
{
    return WaitUntil(
        [&]
        {
            bool held = false;
            RunOnLoop(loop,
                      [&]
                      {
                          held = condition();
                          if (held && step)
                              step();
                      });
            return held;
        },
        limitMs);
}
