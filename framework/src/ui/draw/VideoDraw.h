#pragma once

#include "ui/draw/Draw.h"
#include "ui/draw/Rect.h"

#include <cstdint>
#include <memory>

class ClsVideoRenderer;
struct ClsVideoShownFrame;

// Shows a video renderer's current picture at (0, 0), opaque, with the node's alpha; a black
// box of the renderer's frame size while no picture has arrived. Every draw asks for the next
// frame at the video's own pace, so that a newer picture is looked for.
//
// A render pass that collects changes first (CollectChanges) is told the node's area only when
// the picture differs from the one the area shows, so that passes between the video's pictures
// draw only what else changed. A caller collects before every pass or never: drawn without
// collecting, the node reports its whole area on every pass. A pass may draw the tree more than
// once (in parts of its area, or whole again to check it) after one collection.
class ClsVideoDraw : public ClsDraw
{
public:
    // On the application thread. The node keeps what it reads alive by itself, so the renderer
    // and its view may go while a render thread still draws the node.
    explicit ClsVideoDraw(const ClsVideoRenderer& renderer);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;
    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed,
              int32_t* delay) override;
    void CollectChanges(ClsRect& area, int32_t* delay) override;

private:
    // Draws the picture (or the black box) under the drawing-side mutex; answers the picture's
    // serial and the box it covers.
    uint64_t Paint(ClsSurface& surface, int32_t alpha, ClsRect& box);

    std::shared_ptr<ClsVideoShownFrame> shown_;
    // Render thread only: the picture all of the node's area shows (when known) and the box it
    // was drawn in; whether the caller collects changes, and whether the last collection
    // reported the area and no draw has used that report yet.
    bool known_ = false;
    uint64_t drawnSerial_ = 0;
    ClsRect drawnBox_;
    bool collected_ = false;
    bool reported_ = false;
};
