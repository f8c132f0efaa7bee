#include "ui/draw/VideoDraw.h"

#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoRenderer.h"

ClsVideoDraw::ClsVideoDraw(const ClsVideoRenderer& renderer) : shown_(renderer.GetShownFrame())
{
    double rate = renderer.GetFrameRate();
    frameInterval = static_cast<int32_t>(1000.0 / (rate > 0.0 ? rate : 25.0));
}

void ClsVideoDraw::Render(ClsSurface& surface, int32_t alpha, int32_t* delay)
{
    RequestFrame(delay, frameInterval);
    std::lock_guard<std::mutex> lock(shown_->mutex);
    const ClsVideoFrame& frame = shown_->frame;
    if (frame.pixels == nullptr)
    {
        FillRect(surface, 0, 0, frame.width, frame.height, 0, 0, 0, alpha);
        return;
    }
    // A surface record over the frame's pixels; it does not own them.
    ClsSurface picture;
    picture.pixels = frame.pixels;
    picture.size = frame.stride * frame.height;
    picture.right = frame.width;
    picture.bottom = frame.height;
    picture.stride = frame.stride;
    BlitSurface(surface, picture, 0, 0, alpha, true);
}
