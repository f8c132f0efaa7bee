#pragma once

#include "core/MessageLoop.h"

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
