#pragma once

class ClsApplication;

// The main thread's loop between the application's Init and Free. The windowed program runs
// the window system's event loop here; without windows a headless loop waits for a quit
// request. Either ends only when the application agrees to close.
class ClsMainLoop
{
public:
    virtual ~ClsMainLoop() = default;
    virtual void Run(ClsApplication& application) = 0;
};

// Waits for a quit request (SIGINT, SIGTERM or RequestQuit) and asks the application, on its
// own thread, whether it may close; a refusal keeps it waiting.
class ClsHeadlessMainLoop : public ClsMainLoop
{
public:
    void Run(ClsApplication& application) override;
};

// Asks CanClose on the application thread and waits for the answer. Called from the main
// thread only.
bool AskApplicationCanClose(ClsApplication& application);
