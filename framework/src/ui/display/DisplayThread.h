#pragma once

#include "core/Thread.h"

class ClsDisplay;

// A display's render thread: one pass per wake-up (a new tree, an animation's next frame, an
// uncovered window), until it is told to stop. It never touches the view tree, only the draw
// trees handed over through its display.
class ClsDisplayThread : public ClsThread
{
public:
    explicit ClsDisplayThread(ClsDisplay* owner) : display(owner) {}
    ~ClsDisplayThread() override;

    ClsDisplay* display = nullptr;

protected:
    void OnStart() override;
    void OnRun() override;
    // Also frees this thread's font faces.
    void OnStop() override;
};
