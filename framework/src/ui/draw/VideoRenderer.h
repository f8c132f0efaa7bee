#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class ClsVideoDecoder;

// Video pixels: R, G, B, A bytes, rows of stride bytes (width x 4).
struct ClsVideoFrame
{
    uint8_t* pixels = nullptr; // malloc'd, or null
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// The frame the drawing side shows, with the mutex that guards it. Draw nodes built from a
// renderer hold it through a thread-safe count, so a render thread can still draw an old tree
// after its view and renderer have gone. Without pixels, width and height still give the size
// the renderer was asked for (a node then draws a black box of it).
struct ClsVideoShownFrame
{
    ~ClsVideoShownFrame();
    std::mutex mutex; // the drawing-side mutex
    ClsVideoFrame frame;
    // Counts every change of frame (a new picture, a new size, freed), so that a node can tell
    // whether what it drew is still current. Guarded by the mutex.
    uint64_t serial = 0;
};

// One consumer of a decoder's pictures at a size of its own. It keeps two frames: one that the
// decoder writes (the decoder-side frame) and one that the render threads read (the shown
// frame); each new picture is scaled into the first and the two are swapped. Start, Stop and
// SetFrameSize run on the application thread. The owner calls Stop before the decoder goes, or
// the decoder lets its renderers go when it is destroyed first.
class ClsVideoRenderer
{
public:
    explicit ClsVideoRenderer(ClsVideoDecoder* decoder);
    virtual ~ClsVideoRenderer();
    ClsVideoRenderer(const ClsVideoRenderer&) = delete;
    ClsVideoRenderer& operator=(const ClsVideoRenderer&) = delete;

    // Registers with an open decoder (starting it when this is its first renderer) and copies
    // its frame rate. A renderer of a closed decoder stays unregistered.
    bool Start();
    // Leaves the decoder (stopping it when this was its last renderer), forgets it and frees
    // both frames. A stopped renderer cannot start again.
    bool Stop();
    // Leaves the decoder (stopping it when this was its last renderer) but keeps it and both
    // frames: the last picture stays shown, and Start registers again.
    bool Leave();
    // The size pictures are scaled to. With keep, the picture shown now is rescaled to the new
    // size at once, so a resized view keeps showing its last picture until the next arrives.
    void SetFrameSize(int32_t width, int32_t height, bool keep);

    bool IsRegistered() const { return registered_; }
    // The decoder's frames per second as copied at Start; 0 before.
    double GetFrameRate() const { return frameRate_; }
    // What draw nodes read; shared with them.
    const std::shared_ptr<ClsVideoShownFrame>& GetShownFrame() const { return shown_; }

private:
    friend class ClsVideoDecoder;

    // Called by the decoder's tick with the decoder-side mutex held: scales the picture into
    // the decoder-side frame and swaps it with the shown one.
    void TakePicture(const uint8_t* picture, int32_t width, int32_t height);
    // The same for the picture buffer itself (malloc'd, rows of width x 4 bytes), which the
    // renderer takes without a copy when it asks for exactly the picture's size; the decoder
    // gets the renderer's spare buffer of that size in its place, or null. At another size
    // (changed since the decoder looked) the picture is scaled and stays the decoder's.
    void TakePictureWhole(uint8_t*& picture, int32_t width, int32_t height);

    ClsVideoDecoder* decoder_; // application thread
    bool registered_ = false;  // application thread

    std::mutex decoderSideMutex_;
    ClsVideoFrame decoderSide_; // guarded by decoderSideMutex_
    int32_t width_ = 0;         // the size asked for, guarded by decoderSideMutex_
    int32_t height_ = 0;

    std::shared_ptr<ClsVideoShownFrame> shown_;

    double frameRate_ = 0.0; // application thread
};
