#include "ui/draw/VideoRenderer.h"

#include "ui/draw/VideoDecoder.h"

#include <libyuv/scale_argb.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace
{
// libyuv's scaler works in int offsets; larger sides are never scaled.
constexpr int32_t kMaxScaledSide = 32768;

// Frames are drawn as surfaces, whose byte size is an int32_t.
bool CanScale(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kMaxScaledSide && height <= kMaxScaledSide &&
           static_cast<int64_t>(width) * height * 4 <= INT32_MAX;
}

bool Allocate(ClsVideoFrame& frame, int32_t width, int32_t height)
{
    frame.pixels =
        static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (frame.pixels == nullptr)
    {
        frame = ClsVideoFrame();
        return false;
    }
    frame.width = width;
    frame.height = height;
    frame.stride = width * 4;
    return true;
}

void Free(ClsVideoFrame& frame)
{
    std::free(frame.pixels);
    frame = ClsVideoFrame();
}

void Scale(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, ClsVideoFrame& destination)
{
    libyuv::ARGBScale(source, sourceWidth * 4, sourceWidth, sourceHeight, destination.pixels,
                      destination.stride, destination.width, destination.height, libyuv::kFilterBox);
}
} // namespace

ClsVideoShownFrame::~ClsVideoShownFrame()
{
    Free(frame);
}

ClsVideoRenderer::ClsVideoRenderer(ClsVideoDecoder* decoder)
    : decoder_(decoder), shown_(std::make_shared<ClsVideoShownFrame>())
{
}

ClsVideoRenderer::~ClsVideoRenderer()
{
    Stop();
}

bool ClsVideoRenderer::Start()
{
    if (decoder_ != nullptr && decoder_->IsOpen() && !registered_)
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(decoder_->rendererMutex_);
            first = decoder_->renderers_.IsEmpty();
            decoder_->renderers_.Append(this);
        }
        // Started outside the lock: the decoder's thread takes it at its first tick.
        if (first)
            decoder_->Start();
        registered_ = true;
    }
    if (decoder_ != nullptr)
        frameRate_ = decoder_->GetFrameRate();
    return true;
}

bool ClsVideoRenderer::Stop()
{
    if (registered_ && decoder_ != nullptr)
        decoder_->RemoveRenderer(this);
    registered_ = false;
    decoder_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(decoderSideMutex_);
        Free(decoderSide_);
        width_ = 0;
        height_ = 0;
    }
    // A render thread may be drawing the shown frame right now: free it under its mutex.
    std::lock_guard<std::mutex> lock(shown_->mutex);
    Free(shown_->frame);
    ++shown_->serial;
    return true;
}

bool ClsVideoRenderer::Leave()
{
    if (registered_ && decoder_ != nullptr)
        decoder_->RemoveRenderer(this);
    registered_ = false;
    return true;
}

void ClsVideoRenderer::SetFrameSize(int32_t width, int32_t height, bool keep)
{
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    std::lock_guard<std::mutex> lock(decoderSideMutex_);
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    ClsVideoFrame rescaled;
    // The shown frame changes only on this thread (Stop) or under the decoder-side mutex (the
    // tick), so it can be read here without the drawing-side mutex; render threads only read it.
    const ClsVideoFrame& old = shown_->frame;
    if (keep && old.pixels != nullptr && CanScale(old.width, old.height) && CanScale(width, height) &&
        Allocate(rescaled, width, height))
        Scale(old.pixels, old.width, old.height, rescaled);
    {
        std::lock_guard<std::mutex> drawingSide(shown_->mutex);
        if (rescaled.pixels != nullptr)
        {
            std::swap(shown_->frame, rescaled);
            ++shown_->serial;
        }
        else if (shown_->frame.pixels == nullptr)
        {
            shown_->frame.width = width;
            shown_->frame.height = height;
            ++shown_->serial;
        }
    }
    Free(rescaled);
}

void ClsVideoRenderer::TakePicture(const uint8_t* picture, int32_t width, int32_t height)
{
    if (picture == nullptr || !CanScale(width, height) || !CanScale(width_, height_))
        return;
    if (decoderSide_.pixels == nullptr || decoderSide_.width != width_ || decoderSide_.height != height_)
    {
        Free(decoderSide_);
        if (!Allocate(decoderSide_, width_, height_))
            return;
    }
    Scale(picture, width, height, decoderSide_);
    std::lock_guard<std::mutex> drawingSide(shown_->mutex);
    std::swap(decoderSide_, shown_->frame);
    ++shown_->serial;
}

void ClsVideoRenderer::TakePictureWhole(uint8_t*& picture, int32_t width, int32_t height)
{
    if (picture == nullptr || width != width_ || height != height_ || !CanScale(width, height))
    {
        TakePicture(picture, width, height);
        return;
    }
    // At the same size the scaler would only copy the picture: take it as it is.
    uint8_t* spare = decoderSide_.pixels;
    if (spare != nullptr && (decoderSide_.width != width || decoderSide_.height != height))
    {
        std::free(spare);
        spare = nullptr;
    }
    decoderSide_.pixels = picture;
    decoderSide_.width = width;
    decoderSide_.height = height;
    decoderSide_.stride = width * 4;
    picture = spare;
    std::lock_guard<std::mutex> drawingSide(shown_->mutex);
    std::swap(decoderSide_, shown_->frame);
    ++shown_->serial;
}
