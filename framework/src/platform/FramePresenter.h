#pragma once

#include "core/String.h"
#include "ui/draw/Rect.h"

#include <cstdint>

class ClsSurface;
class ClsFramePresenterData;

// Shows a frame's dirty area in a window, from the render thread that drew it, over a window
// system connection of that thread's own (the window thread's connection may not be used from
// here, and must not wait for it). Shared memory is used when the display offers it, plain
// image transfers otherwise. One presenter per render thread; every call on that thread.
class ClsFramePresenter
{
public:
    ClsFramePresenter() = default;
    ~ClsFramePresenter();
    ClsFramePresenter(const ClsFramePresenter&) = delete;
    ClsFramePresenter& operator=(const ClsFramePresenter&) = delete;

    // Connects to the display ("" for the default one).
    bool Open(const ClsString& displayName);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }
    // Copies the area of the frame (bytes R, G, B, A) into the window at the same place, with
    // whatever the window lost meanwhile (the frame must be whole), and waits until the display
    // has taken it. Only the parts of the area that differ from what the
    // window shows travel (a frame drawn whole after one button changed sends that button).
    // False, with nothing shown, when the window is gone or the display refused the transfer;
    // the next frame tries again.
    bool Present(uint64_t window, const ClsSurface& frame, const ClsRect& dirty);
    // The same for an area in several parts, waited for once.
    bool Present(uint64_t window, const ClsSurface& frame, const ClsRect* parts, int32_t count);
    // The same without waiting for shared-memory transfers: they are on their way to the display
    // when this returns, and Finish tells when the display has taken them. The image they travel
    // through is written again only after the display has read it (the next send waits for that
    // when it must). A transfer refused meanwhile makes this one send the whole frame. False
    // when nothing could be sent.
    bool Send(uint64_t window, const ClsSurface& frame, const ClsRect* parts, int32_t count);
    // Whether the display has taken everything sent (a window read back now shows it). With
    // wait, waits until it has; without, only reads what the display has already answered,
    // never asking it. A refused transfer counts as taken: the next send repeats what it lost.
    bool Finish(bool wait);
    // The window lost what it showed in the area (units at the frame's scale, as uncovered
    // parts are reported): the next presents send it whether it changed or not.
    void ForgetShown(const ClsRect& area, int32_t scale);
    // Whether frames travel through shared memory.
    bool UsesSharedMemory() const;

private:
    ClsFramePresenterData* data_ = nullptr;
};

// Replaces the window system's default error handling (ending the process) with the program's:
// errors are logged, and a presenter learns of an error on its own connection.
void InstallXErrorHandler();
