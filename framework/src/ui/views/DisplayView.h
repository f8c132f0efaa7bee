#pragma once

#include "ui/views/View.h"

#include <atomic>

class ClsDisplay;

// The root view of a display: passes the tree's redraw requests to its display and carries the
// window settings the application changes (shown, monitor, full screen), which make the display
// place its window again.
class ClsDisplayView : public ClsView
{
public:
    ClsDisplayView() = default;
    ~ClsDisplayView() override;

    // 1 without a display; else the display's scale, read once and kept.
    int32_t GetScale() override;
    // The display builds a new tree, drawn where it differs from the last one.
    bool Invalidate() override;
    // Coming into a shown window draws everything.
    bool OnActive(bool isActive) override;
    // Passes the value to the display's hint hook.
    virtual void SendHint(int32_t hint);

    // Each stores the value and, when it changed and a display is attached, tells the display.
    bool SetShown(bool isShown);
    // 0 none, 1 the first secondary monitor, n >= 2 the (n - 1)th monitor in the system's order.
    bool SetMonitor(int32_t selection);
    bool SetFullScreen(bool isFullScreen);

    int32_t cachedScale = 0;
    // Set by the display when the view becomes its root, cleared when the display closes. The
    // display reads the settings below under its mutex; the application thread writes them
    // under it too.
    // Atomic: the application thread may look for its display while the main thread attaches it.
    std::atomic<ClsDisplay*> display{nullptr};
    uint8_t shown = 1;
    int32_t monitor = 1;
    uint8_t fullScreen = 0;
};
