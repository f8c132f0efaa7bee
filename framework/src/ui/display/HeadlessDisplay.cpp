/*
 * Keeps presented frames in a screen in memory, with a record of what each pass covered. Present
 * and PresentParts copy under screenMutex_, add one entry to areas_ and wake WaitForPresents; the
 * readers take the same mutex and return copies. Nothing trims areas_, so its size counts the
 * passes since creation.
 */
#include "ui/display/HeadlessDisplay.h"

#include "ui/draw/Surface.h"

#include <chrono>
#include <cstring>

ClsHeadlessDisplay::~ClsHeadlessDisplay()
{
    // The render thread presents through this class: it stops before this part goes.
    CloseDisplay();
}

void ClsHeadlessDisplay::Copy(const ClsSurface& frame, const ClsRect& dirty)
{
    const int32_t w = frame.right * frame.scale;
    const int32_t h = frame.bottom * frame.scale;
    if (w != screenWidth_ || h != screenHeight_)
    {
        // A new size clears the whole screen: a 100 by 50 frame at scale 2 takes 200 * 100 * 4 =
        // 80000 zeroed bytes.
        screen_.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        screenWidth_ = w;
        screenHeight_ = h;
    }
    ClsRect area = dirty;
    area.Intersect(ClsRect(0, 0, frame.right, frame.bottom));
    if (!area.IsEmpty() && frame.pixels != nullptr)
    {
        const int32_t s = frame.scale;
        // Row by row, as the frame's stride may differ from w * 4. At scale 2, columns 3 to 5 copy
        // 16 bytes from byte 24.
        for (int32_t row = area.top * s; row < area.bottom * s; ++row)
            std::memcpy(&screen_[(static_cast<size_t>(row) * w + area.left * s) * 4],
                        frame.pixels + static_cast<ptrdiff_t>(row) * frame.stride + area.left * s * 4,
                        static_cast<size_t>((area.right - area.left) * s) * 4);
    }
}

void ClsHeadlessDisplay::Present(const ClsSurface& frame, const ClsRect& dirty)
{
    std::lock_guard<std::mutex> lock(screenMutex_);
    Copy(frame, dirty);
    areas_.push_back(dirty);
    lastParts_.assign(1, dirty);
    presented_.notify_all();
}

void ClsHeadlessDisplay::PresentParts(const ClsSurface& frame, const ClsRectSet& parts)
{
    std::lock_guard<std::mutex> lock(screenMutex_);
    // The empty area copies no pixels but still sizes the screen, even when parts is empty.
    Copy(frame, ClsRect());
    for (const ClsRect& part : parts)
        Copy(frame, part);
    areas_.push_back(parts.Bounds());
    lastParts_.assign(parts.begin(), parts.end());
    presented_.notify_all();
}

bool ClsHeadlessDisplay::GetScreenPixel(int32_t px, int32_t py, uint8_t* rgba)
{
    std::lock_guard<std::mutex> lock(screenMutex_);
    if (px < 0 || py < 0 || px >= screenWidth_ || py >= screenHeight_)
        return false;
    std::memcpy(rgba, &screen_[(static_cast<size_t>(py) * screenWidth_ + px) * 4], 4);
    return true;
}

std::vector<ClsRect> ClsHeadlessDisplay::LastPresentedParts()
{
    std::lock_guard<std::mutex> lock(screenMutex_);
    return lastParts_;
}

std::vector<ClsRect> ClsHeadlessDisplay::PresentedAreas()
{
    std::lock_guard<std::mutex> lock(screenMutex_);
    return areas_;
}

bool ClsHeadlessDisplay::WaitForPresents(int32_t count, int32_t limitMs)
{
    std::unique_lock<std::mutex> lock(screenMutex_);
    // The count is a total, not further passes: one already reached returns at once.
    return presented_.wait_for(lock, std::chrono::milliseconds(limitMs),
                               [&] { return static_cast<int32_t>(areas_.size()) >= count; });
}
