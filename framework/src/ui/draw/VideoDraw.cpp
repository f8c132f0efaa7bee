#include "ui/draw/VideoDraw.h"

#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoRenderer.h"

ClsVideoDraw::ClsVideoDraw(const ClsVideoRenderer& renderer) : shown_(renderer.GetShownFrame())
{
    double rate = renderer.GetFrameRate();
    frameInterval = static_cast<int32_t>(1000.0 / (rate > 0.0 ? rate : 25.0));
    reportsOwnChanges = true;
}

uint64_t ClsVideoDraw::Paint(ClsSurface& surface, int32_t alpha, ClsRect& box)
{
    std::lock_guard<std::mutex> lock(shown_->mutex);
    const ClsVideoFrame& frame = shown_->frame;
    box = ClsRect(0, 0, frame.width, frame.height);
    if (frame.pixels == nullptr)
    {
        FillRect(surface, 0, 0, frame.width, frame.height, 0, 0, 0, alpha);
        return shown_->serial;
    }
    // A surface record over the frame's pixels; it does not own them.
    ClsSurface picture;
    picture.pixels = frame.pixels;
    picture.size = frame.stride * frame.height;
    picture.right = frame.width;
    picture.bottom = frame.height;
    picture.stride = frame.stride;
    BlitSurface(surface, picture, 0, 0, alpha, true);
    return shown_->serial;
}

void ClsVideoDraw::Render(ClsSurface& surface, int32_t alpha, int32_t* delay)
{
    RequestFrame(delay, frameInterval);
    ClsRect box;
    Paint(surface, alpha, box);
}

void ClsVideoDraw::Draw(ClsSurface& surface, int32_t alpha, const ClsRect&, ClsRect& changed, int32_t* delay)
{
    RequestFrame(delay, frameInterval);
    ClsRect box;
    const uint64_t serial = Paint(surface, alpha, box);
    ClsRect area = box;
    area.Union(drawnBox_);
    drawnBox_ = box;
    // A pass may draw its area in several parts (each a draw of the tree); the collection holds
    // for all of them, until the next pass collects again.
    if (collected_ && (reported_ || (known_ && serial == drawnSerial_)))
    {
        // The pass covers all of the area that shows something other than this picture; its
        // other parts must show the same one.
        known_ = true;
        drawnSerial_ = serial;
        reported_ = false;
    }
    else
    {
        // Drawn without a collection, or a picture arrived between the collection and this
        // draw: only part of the area may show it, so all of it is drawn again, at once when
        // the picture is what differs.
        known_ = false;
        changed.Union(area);
        if (collected_)
            RequestFrame(delay, -1);
    }
}

void ClsVideoDraw::CollectChanges(ClsRect& area, int32_t* delay)
{
    // Looked for at the video's pace, drawn or not: a pass that leaves the node out (outside
    // the dirty area) does not draw it.
    RequestFrame(delay, frameInterval);
    uint64_t serial = 0;
    ClsRect box;
    {
        std::lock_guard<std::mutex> lock(shown_->mutex);
        serial = shown_->serial;
        box = ClsRect(0, 0, shown_->frame.width, shown_->frame.height);
    }
    collected_ = true;
    reported_ = !known_ || serial != drawnSerial_ || box != drawnBox_;
    if (reported_)
    {
        box.Union(drawnBox_);
        area.Union(box);
    }
}
