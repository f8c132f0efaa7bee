#pragma once

#include "core/String.h"
#include "platform/FramePresenter.h"
#include "platform/NativeWindow.h"

#include <cstdint>
#include <string>

#include <sys/types.h>

// What the render benchmarks share: a process pinned to one core beside the X server, the window
// system started on a private X display, and a window of the program's kind that reports nothing,
// with a presenter on its own connection (MIT-SHM), which the passes present into.

// Pins a process (0: this one, with the threads it starts later) to one core.
bool PinTo(pid_t pid, int core);

// Starts the window system on the X display (SDL's framebuffer not accelerated, as under Xvfb):
// false with the reason when it cannot.
bool StartWindowSystemOn(const std::string& display, ClsString& failure);

class PresentedWindow : private ClsWindowListener
{
public:
    PresentedWindow() = default;
    PresentedWindow(const PresentedWindow&) = delete;
    PresentedWindow& operator=(const PresentedWindow&) = delete;
    ~PresentedWindow() override;

    // The window, borderless and shown over the area, and its presenter: false with the reason
    // (the presenter needs the shared memory extension).
    bool Open(const ClsRect& area, ClsString& failure);
    // The presenter, then the window; before the window system stops.
    void Close();
    uint64_t Id() const { return window_.GetNativeId(); }

    ClsFramePresenter presenter;

private:
    void OnWindowSize(int32_t, int32_t) override {}
    bool OnWindowClose() override { return false; }
    void OnWindowActivated() override {}
    void OnWindowShown(bool) override {}
    void OnWindowExposed(const ClsRect&) override {}
    void OnPointerEnter(int32_t, int32_t) override {}
    void OnPointerMove(int32_t, int32_t, int32_t) override {}
    void OnButtonDown(int32_t, int32_t, int32_t) override {}
    void OnButtonUp(int32_t, int32_t, int32_t) override {}
    void OnWheel(int32_t, int32_t, int32_t) override {}
    void OnKeyDown(ClsVirtualKey, bool, bool) override {}
    void OnText(const char*) override {}
    void OnPlacementRequest() override {}
    void OnDisplayChanged() override {}

    ClsNativeWindow window_;
};
