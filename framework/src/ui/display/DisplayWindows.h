#pragma once

#include "core/List.h"
#include "core/String.h"
#include "platform/FramePresenter.h"
#include "platform/Monitors.h"
#include "platform/NativeWindow.h"
#include "ui/display/Display.h"

#include <atomic>

// Where a window goes and how it looks.
struct ClsWindowPlacement
{
    ClsWindowStyle style = ClsWindowStyle::Hidden;
    ClsRect rect;
};

// A display shown in a window on the desktop: the operator's window (internal) or the
// projection window (external). The window thread places the window on the monitors, turns its
// events into messages for the application thread and its keys into the keyboard manager's
// input; the render thread presents each frame into the window over its own connection.
class ClsDisplayWindows : public ClsDisplay, public ClsWindowListener
{
public:
    // Edit command ids of the accelerator table.
    enum : int32_t
    {
        CommandIdCut = 32771,
        CommandIdCopy = 32772,
        CommandIdPaste = 32773,
        CommandIdUndo = 32774,
        CommandIdRedo = 32775,
        CommandIdSelectAll = 32776
    };

    ClsDisplayWindows();
    ~ClsDisplayWindows() override;

    // Main thread: attaches the root view (starting the render thread), then creates and places
    // the window. False when the window could not be made.
    bool Init(const ClsPointer<ClsDisplayView>& rootView, bool isExternal, const ClsString& title, int32_t iconId);
    // Main thread, after the event loop ended: stops the render thread, then lets the view and
    // the window go.
    void Close();
    // Any thread: the window is placed again on the main thread.
    void RequestPlacement();
    // Main thread: places the window on the monitors as the root view's settings say.
    void PlaceWindow();
    bool IsExternal() const { return external != 0; }

    // Where a window goes, from the monitors (in the system's order) and the root view's
    // settings; nothing else is consulted, so placement can be checked for any monitor list.
    static ClsWindowPlacement ComputePlacement(const ClsList<ClsMonitor>& monitors, bool isExternal, bool isShown,
                                               int32_t monitorSelection, bool isFullScreen, bool fileDialogOpen);
    // The command of a key under the accelerator table (exact modifiers), or 0.
    static int32_t AcceleratorOf(ClsVirtualKey key, bool shift, bool ctrl);
    // The key code of a key, or -1 for keys the program ignores.
    static int32_t KeyCodeOf(ClsVirtualKey key);

    // The window's handling of an edit command id (main thread).
    void OnCommandId(int32_t commandId);

    // ---- the window's events (main thread)
    void OnWindowSize(int32_t newWidth, int32_t newHeight) override;
    bool OnWindowClose() override;
    void OnWindowActivated() override;
    void OnWindowShown(bool isShown) override;
    void OnWindowExposed(const ClsRect& area) override;
    void OnPointerEnter(int32_t px, int32_t py) override;
    void OnPointerMove(int32_t px, int32_t py, int32_t time) override;
    void OnButtonDown(int32_t px, int32_t py, int32_t time) override;
    void OnButtonUp(int32_t px, int32_t py, int32_t time) override;
    void OnWheel(int32_t px, int32_t py, int32_t delta) override;
    void OnKeyDown(ClsVirtualKey key, bool shift, bool ctrl) override;
    void OnText(const char* text) override;
    void OnPlacementRequest() override;
    void OnDisplayChanged() override;

    // ---- display hooks
    void OnThreadStart() override;
    void OnThreadStop() override;
    void Present(const ClsSurface& frame, const ClsRect& dirty) override;
    void PresentParts(const ClsSurface& frame, const ClsRectSet& parts) override;
    bool FinishPresents(bool wait) override;
    void ForgetShown(const ClsRect& area) override;
    void ShownChanged() override;
    void MonitorChanged() override;
    void FullScreenChanged() override;
    int32_t GetMonitorCount() override;

    // The window (main thread) and its id for the render thread.
    ClsNativeWindow window;
    std::atomic<uint64_t> nativeWindow{0};
    ClsList<ClsMonitor> monitors; // main thread, rebuilt at every placement
    std::atomic<int32_t> monitorCount{0};
    uint8_t external = 0;

private:
    ClsFramePresenter presenter_; // render thread
    ClsString title_;
};

// The process's two windows, for stacking the projection behind the operator's window.
ClsDisplayWindows* InternalDisplayWindows();
ClsDisplayWindows* ExternalDisplayWindows();
