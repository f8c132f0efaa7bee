#pragma once

#include "ui/display/Display.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// A display without a window: it presents into a screen of its own in memory, so that tests can
// run the whole hand-over (application thread, render thread, presentation) in one process and
// read back what was shown.
class ClsHeadlessDisplay : public ClsDisplay
{
public:
    ~ClsHeadlessDisplay() override;

    void Present(const ClsSurface& frame, const ClsRect& dirty) override;
    // One pass: every part copied, the rectangle around them kept as the pass's area.
    void PresentParts(const ClsSurface& frame, const ClsRectSet& parts) override;

    // The screen's pixel (bytes R, G, B, A); zero where nothing was presented yet.
    bool GetScreenPixel(int32_t px, int32_t py, uint8_t* rgba);
    // Every area presented so far, in order, one per pass.
    std::vector<ClsRect> PresentedAreas();
    // The parts of the last pass's area.
    std::vector<ClsRect> LastPresentedParts();
    // Waits until at least count passes presented; false after the limit.
    bool WaitForPresents(int32_t count, int32_t limitMs);

private:
    std::mutex screenMutex_;
    std::condition_variable presented_;
    std::vector<uint8_t> screen_; // under screenMutex_
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    std::vector<ClsRect> areas_;
    std::vector<ClsRect> lastParts_;

    // Copies the area into the screen (under screenMutex_).
    void Copy(const ClsSurface& frame, const ClsRect& area);
};
