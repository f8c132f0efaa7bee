#pragma once

#include "ui/draw/Draw.h"

#include <memory>

class ClsVideoRenderer;
struct ClsVideoShownFrame;

// Shows a video renderer's current picture at (0, 0), opaque, with the node's alpha; a black
// box of the renderer's frame size while no picture has arrived. A video always animates: every
// draw asks for the next frame at the video's own pace.
class ClsVideoDraw : public ClsDraw
{
public:
    // On the application thread. The node keeps what it reads alive by itself, so the renderer
    // and its view may go while a render thread still draws the node.
    explicit ClsVideoDraw(const ClsVideoRenderer& renderer);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;

private:
    std::shared_ptr<ClsVideoShownFrame> shown_;
};
