#pragma once

#include "core/MessageLoop.h"
#include "core/Timer.h"

#include <cstdint>

// The messages a list screen with a search field sends itself: 0 rebuilds every row, 1 shows or
// hides the rows already built. They go through the application loop, so that a rebuild runs
// after the handler that asked for it has returned; without a loop they are handled at once.
// Typing restarts a one-shot delay, after which the rows are refiltered.
class ClsScreenMessages : public ClsMessageTarget
{
public:
    enum Message : int32_t
    {
        kRebuild = 0,
        kRefilter = 1
    };
    static constexpr int32_t kSearchDelayMs = 300;

    // Rebuilds every section and row.
    virtual void Build() = 0;
    // Shows or hides the rows already built for the search.
    virtual void Refilter() = 0;

    // Stops the search delay (the message makes it moot), then rebuilds or refilters.
    bool OnMessage(int32_t type, int32_t data) override;

    ClsTimer searchTimer;

protected:
    void PostMessage(int32_t type);
    // (Re)starts the search delay.
    void StartSearchTimer();
};
