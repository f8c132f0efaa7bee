/*
 * Plays the video track of a WebM file: a timer posts frame ticks to the decoder's own message
 * loop, and each tick reads and decodes blocks until one picture is converted to RGBA, which is
 * then handed to the registered renderers. Open picks the track and prepares the codec, Start sets
 * the ticks going, and Close stops them before freeing what they use. The renderer list is guarded
 * by rendererMutex_, since it is changed outside the ticks that walk it.
 */
#include "ui/draw/VideoDecoder.h"

#include "core/Log.h"
#include "ui/draw/VideoRenderer.h"
#include "ui/draw/YuvToRgba.h"

#include <vpx/vp8dx.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
// Sides beyond this are refused: a track header or picture that claims them is broken.
constexpr uint64_t kMaxSide = 16384;

double UsableFrameRate(double rate)
{
    // NaN, infinity and rates outside 1 to 240 become 25. The range also keeps the timer interval
    // in Start between 4 ms (1000 / 240, truncated) and 1000 ms.
    if (!std::isfinite(rate) || rate < 1.0 || rate > 240.0)
        return 25.0;
    return rate;
}
} // namespace

ClsVideoDecoder::ClsVideoDecoder() = default;

ClsVideoDecoder::~ClsVideoDecoder()
{
    // Ticks must have ended before the renderers are let go and the members destroyed.
    Close();
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        for (ClsVideoRenderer* renderer : renderers_)
        {
            // Renderers may outlive the decoder, so each loses its pointer back to it here instead
            // of keeping a dangling one.
            renderer->decoder_ = nullptr;
            renderer->registered_ = false;
        }
        renderers_.Clear();
    }
    // The loop is a member and goes before the target base: leave it while it still exists.
    Detach();
}

bool ClsVideoDecoder::Open(const ClsString& path)
{
    Log("ClsVideoDecoder::Open(%s)\n", path.CStr());
    Close();
    looping_ = true;
    // Set before the tracks are tried, because the messages of OpenTrack name the file by path_.
    path_ = path;
    if (!reader_.Open(path))
        return false;
    const ClsArray<ClsWebmTrack>& tracks = reader_.Tracks();
    // The first track that opens wins; refused ones are passed over, so a file may carry audio or
    // unsupported tracks ahead of the video.
    for (uint32_t i = 0; i < tracks.Count(); ++i)
    {
        if (OpenTrack(tracks[i]))
        {
            open_ = true;
            return true;
        }
    }
    Log("Error: ClsVideoDecoder::Open(%s) no VP8 or VP9 video track that can be decoded\n", path.CStr());
    reader_.Close();
    return false;
}

bool ClsVideoDecoder::OpenTrack(const ClsWebmTrack& track)
{
    // Track type 1 is video in WebM.
    if (track.type != 1)
        return false;
    vpx_codec_iface_t* codec = nullptr;
    if (track.codecId == "V_VP8")
        codec = vpx_codec_vp8_dx();
    else if (track.codecId == "V_VP9")
        codec = vpx_codec_vp9_dx();
    if (codec == nullptr)
        return false;
    if (track.width == 0 || track.height == 0 || track.width > kMaxSide || track.height > kMaxSide)
    {
        Log("Warning ClsVideoDecoder::Open(%s) track %llu of %llu x %llu pixels is refused\n", path_.CStr(),
            static_cast<unsigned long long>(track.number), static_cast<unsigned long long>(track.width),
            static_cast<unsigned long long>(track.height));
        return false;
    }
    double rate = track.frameRate;
    // A rate of 0 means the track states none, so it is measured from the file. Should that give
    // nothing usable either, UsableFrameRate below falls back to 25.
    if (rate == 0.0)
        rate = reader_.MeasureFrameRate(track.number);

    vpx_codec_dec_cfg_t config{};
    int32_t threads = decodeThreads_;
    if (threads <= 0)
    {
        // Leaves one hardware thread for the rest of the process: 8 give 7. hardware_concurrency
        // may return 0 when it cannot tell, which would make -1, hence the floor of 1.
        threads = static_cast<int32_t>(std::thread::hardware_concurrency()) - 1;
        if (threads < 1)
            threads = 1;
    }
    config.threads = static_cast<unsigned int>(threads);
    config.w = static_cast<unsigned int>(track.width);
    config.h = static_cast<unsigned int>(track.height);
    // Frame-based threading only where the library offers it: asking a decoder that lacks it
    // fails the whole initialisation.
    vpx_codec_flags_t flags = 0;
    if ((vpx_codec_get_caps(codec) & VPX_CODEC_CAP_FRAME_THREADING) != 0)
        flags |= VPX_CODEC_USE_FRAME_THREADING;
    if (vpx_codec_dec_init(&codec_, codec, &config, flags) != VPX_CODEC_OK)
    {
        Log("Warning ClsVideoDecoder::Open(%s) track %llu: %s\n", path_.CStr(),
            static_cast<unsigned long long>(track.number), vpx_codec_error(&codec_));
        return false;
    }
    // Set once the initialisation has succeeded, as FreeDecoding destroys the codec on the
    // strength of this flag.
    codecReady_ = true;
    trackNumber_ = track.number;
    width_ = static_cast<int32_t>(track.width);
    height_ = static_cast<int32_t>(track.height);
    frameRate_ = UsableFrameRate(rate);
    pictureIterator_ = nullptr;
    // Puts the reader back at the start, so that the first tick reads from the beginning of the
    // file.
    return reader_.Rewind();
}

bool ClsVideoDecoder::Start()
{
    // frameRate_ is 0 while nothing is open. The interval is cut to whole milliseconds: 30
    // pictures a second give 33 ms.
    double rate = frameRate_ > 0.0 ? frameRate_ : 25.0;
    int32_t interval = static_cast<int32_t>(1000.0 / rate);
    // The loop has to run before the timer starts posting to it; a loop that is already running is
    // kept.
    if (!loop_.IsRunning() && !loop_.Start())
        return false;
    return timer_.Start(&loop_, this, FrameTick, interval);
}

void ClsVideoDecoder::Stop()
{
    // The timer goes first, so that it does not post to a loop that has stopped.
    timer_.Stop();
    loop_.Stop();
}

bool ClsVideoDecoder::RemoveRenderer(ClsVideoRenderer* renderer)
{
    bool found = false;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        for (ClsList<ClsVideoRenderer*>::Node* node = renderers_.Head(); node != nullptr; node = node->next)
        {
            if (node->value == renderer)
            {
                renderers_.Remove(node);
                found = true;
                break;
            }
        }
        empty = renderers_.IsEmpty();
    }
    // Stop is called after rendererMutex_ is released: it waits for a tick in progress, and that
    // tick may itself be waiting for the mutex in HandOver. A renderer that was not in the list
    // leaves playback alone.
    if (found && empty)
        Stop();
    return found;
}

void ClsVideoDecoder::Close()
{
    // No tick may be running while the codec, the picture and the reader are taken down.
    // Registered renderers stay in the list, so another file can be opened for them.
    Stop();
    open_ = false;
    FreeDecoding();
    reader_.Close();
}

void ClsVideoDecoder::FreeDecoding()
{
    compressed_.Clear();
    std::free(picture_);
    picture_ = nullptr;
    pictureWidth_ = 0;
    pictureHeight_ = 0;
    // The codec is destroyed just when its initialisation went through, which also lets Close be
    // called repeatedly or before any Open.
    if (codecReady_)
        vpx_codec_destroy(&codec_);
    codecReady_ = false;
    pictureIterator_ = nullptr;
    trackNumber_ = 0;
    width_ = 0;
    height_ = 0;
    frameRate_ = 0.0;
    // The warnings are given once per opened file, so the next file starts with both unspent.
    warnedOfDecoding_ = false;
    warnedOfFormat_ = false;
}

bool ClsVideoDecoder::OnMessage(int32_t type, int32_t)
{
    // Ticks that arrive while no file is open are dropped, since there is no codec to ask.
    if (type != FrameTick || !open_)
        return true;
    // Renderers keep their last picture when a tick produces none.
    if (DecodePicture())
        HandOver();
    return true;
}

bool ClsVideoDecoder::DecodePicture()
{
    // A tick that has read the whole file without a usable picture ends: a file of undecodable
    // blocks must not keep the thread turning (and Stop waiting) for ever.
    bool wholeFileRead = false;
    // Noted before the reads below move the reader on.
    bool readFromStart = reader_.AtFirstCluster();
    for (;;)
    {
        // Pictures the codec still holds are drained before another block is read, as one block
        // may yield none, one or several. A picture that cannot be converted is skipped.
        if (vpx_image_t* image = vpx_codec_get_frame(&codec_, &pictureIterator_))
        {
            if (ConvertPicture(*image))
                return true;
            continue;
        }
        uint64_t size = 0;
        double time = 0.0;
        if (!reader_.ReadFrame(trackNumber_, &compressed_, size, time))
        {
            // When looping, a tick that began past the first cluster may meet the end twice: the
            // first time it rewinds and reads on, the second time it gives up. Without looping the
            // first end stops playback.
            if (!looping_ || wholeFileRead || readFromStart)
            {
                if (looping_)
                    Log("Warning ClsVideoDecoder::OnMessage(%s) no picture in the whole file\n",
                        path_.CStr());
                // The timer alone is stopped, not the loop, because this code runs inside one of
                // the loop's own messages.
                timer_.Stop();
                return false;
            }
            wholeFileRead = true;
            if (!reader_.Rewind())
            {
                timer_.Stop();
                return false;
            }
            continue;
        }
        // The iterator belongs to the previous block's pictures; libvpx expects null to begin with
        // those of the next.
        pictureIterator_ = nullptr;
        // A failed block does not end the tick: the loop goes round and reads the following one.
        if (vpx_codec_decode(&codec_, compressed_.Data(), static_cast<unsigned int>(size), nullptr, 0) !=
            VPX_CODEC_OK)
        {
            if (!warnedOfDecoding_)
                Log("Warning ClsVideoDecoder::OnMessage(%s) a block does not decode: %s\n", path_.CStr(),
                    vpx_codec_error(&codec_));
            warnedOfDecoding_ = true;
        }
    }
}

bool ClsVideoDecoder::ConvertPicture(const vpx_image_t& image)
{
    // Each picture is converted with its own size: a stream may change size on the way.
    if (image.fmt != VPX_IMG_FMT_I420)
    {
        if (!warnedOfFormat_)
            Log("Warning ClsVideoDecoder::OnMessage(%s) pictures of format %d are not shown\n", path_.CStr(),
                static_cast<int>(image.fmt));
        warnedOfFormat_ = true;
        return false;
    }
    // With sides of at most 16384 the buffer below takes no more than 16384 x 16384 x 4 =
    // 1,073,741,824 bytes, and the row length width x 4 fits 32 bits.
    if (image.d_w == 0 || image.d_h == 0 || image.d_w > kMaxSide || image.d_h > kMaxSide)
        return false;
    int32_t width = static_cast<int32_t>(image.d_w);
    int32_t height = static_cast<int32_t>(image.d_h);
    // A renderer that took the last picture whole may have left no buffer in its place.
    if (picture_ == nullptr || width != pictureWidth_ || height != pictureHeight_)
    {
        std::free(picture_);
        picture_ =
            static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
        if (picture_ == nullptr)
        {
            // The sizes go back to 0 with the buffer, so they do not describe a picture that is
            // gone.
            pictureWidth_ = 0;
            pictureHeight_ = 0;
            return false;
        }
        pictureWidth_ = width;
        pictureHeight_ = height;
    }
    // The planes keep the codec's own strides, which may exceed the visible width, while the
    // result is packed at width x 4 bytes a row.
    return ConvertI420ToRgba(FastestRgbaPath(width, height), image.planes[VPX_PLANE_Y], image.stride[VPX_PLANE_Y],
                             image.planes[VPX_PLANE_U], image.stride[VPX_PLANE_U], image.planes[VPX_PLANE_V],
                             image.stride[VPX_PLANE_V], picture_, width * 4, width, height);
}

void ClsVideoDecoder::HandOver()
{
    // Locks are taken in the order rendererMutex_, then one renderer's decoderSideMutex_; code
    // that needs both must keep that order or risk a deadlock.
    std::lock_guard<std::mutex> lock(rendererMutex_);
    // The last renderer that asks for the picture's own size takes the picture itself rather
    // than a copy, once every other renderer has had its copy: the picture buffer then becomes
    // its spare one, which the next picture is converted into.
    ClsVideoRenderer* taker = nullptr;
    for (ClsVideoRenderer* renderer : renderers_)
    {
        std::lock_guard<std::mutex> decoderSide(renderer->decoderSideMutex_);
        // Later matches replace earlier ones, so with two renderers of the picture's size the
        // first gets a copy and the second the buffer.
        if (renderer->width_ == pictureWidth_ && renderer->height_ == pictureHeight_)
            taker = renderer;
    }
    for (ClsVideoRenderer* renderer : renderers_)
    {
        if (renderer == taker)
            continue;
        std::lock_guard<std::mutex> decoderSide(renderer->decoderSideMutex_);
        renderer->TakePicture(picture_, pictureWidth_, pictureHeight_);
    }
    if (taker != nullptr)
    {
        std::lock_guard<std::mutex> decoderSide(taker->decoderSideMutex_);
        // Must come last, since the copies above read from picture_. Afterwards picture_ may be
        // null or another buffer, which ConvertPicture allows for at the next tick.
        taker->TakePictureWhole(picture_, pictureWidth_, pictureHeight_);
    }
}
