#pragma once

#include "core/Array.h"
#include "core/List.h"
#include "core/MessageLoop.h"
#include "core/String.h"
#include "core/Timer.h"
#include "ui/draw/WebmReader.h"

#include <vpx/vpx_decoder.h>

#include <cstdint>
#include <mutex>

class ClsVideoRenderer;

// Plays the VP8 or VP9 video track of a WebM file on a thread of its own: at each frame tick it
// decodes the next picture, converts it to R, G, B, A bytes and hands a copy, scaled to the
// size each renderer asks for, to every registered ClsVideoRenderer (the last renderer that asks
// for the picture's own size takes the picture itself, with no copy). The first renderer's Start
// starts the decoding thread and its frame timer; the last renderer's Stop stops them. At the
// end of the file the video starts again from its first picture within the same tick.
//
// Threads: Open, Start, Stop, RemoveRenderer and Close run on the application thread; the tick
// runs on the decoder's own loop thread (or on the caller's thread while the loop is stopped).
// Lock order: the renderer mutex, then a renderer's decoder-side mutex, then its drawing-side
// mutex.
class ClsVideoDecoder : public ClsMessageTarget
{
public:
    static constexpr int32_t FrameTick = 1;

    ClsVideoDecoder();
    // Renderers still registered are let go: they no longer refer to this decoder.
    ~ClsVideoDecoder() override;

    // Opens the file's first VP8 or VP9 video track (Close first); false, with a line in the
    // log, when the file cannot be read or has no such track that the decoder accepts.
    bool Open(const ClsString& path);
    // Starts the loop thread and the frame timer at the frame rate.
    bool Start();
    // Stops the timer thread, then the loop thread.
    void Stop();
    // False when the renderer was not registered. Stops the decoder when the last one leaves.
    bool RemoveRenderer(ClsVideoRenderer* renderer);
    // Stop, then frees the decoding state and closes the file.
    void Close();

    // The frame tick (FrameTick); other types are ignored.
    bool OnMessage(int32_t type, int32_t data) override;

    bool IsOpen() const { return open_; }
    // Whether the loop thread runs (it runs while renderers are registered).
    bool IsRunning() const { return loop_.IsRunning(); }
    // Frames per second, from 1 to 240: the track's own rate, else the rate its first second
    // shows, else 25. 0 while closed.
    double GetFrameRate() const { return frameRate_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    // The number of the track being played.
    uint64_t GetTrackNumber() const { return trackNumber_; }

    // The libvpx threads of the next Open; 0 (the default) means all processors but one.
    // Benchmarks set 1 to compare with single-threaded decoders.
    void SetDecodeThreads(int32_t threads) { decodeThreads_ = threads; }

private:
    friend class ClsVideoRenderer;

    bool OpenTrack(const ClsWebmTrack& track);
    // Decodes until one usable picture is in the picture buffer; false when none came.
    bool DecodePicture();
    bool ConvertPicture(const vpx_image_t& image);
    void HandOver();
    void FreeDecoding();

    ClsMessageLoop loop_;
    ClsTimer timer_;

    std::mutex rendererMutex_;
    ClsList<ClsVideoRenderer*> renderers_; // guarded by rendererMutex_

    // Owned by the application thread while stopped and by the loop thread while running.
    bool open_ = false;
    ClsString path_;
    bool looping_ = true;
    ClsWebmReader reader_;
    uint64_t trackNumber_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    double frameRate_ = 0.0;
    int32_t decodeThreads_ = 0;
    vpx_codec_ctx_t codec_{};
    bool codecReady_ = false;
    vpx_codec_iter_t pictureIterator_ = nullptr;
    ClsArray<uint8_t> compressed_;
    uint8_t* picture_ = nullptr; // R, G, B, A, rows of pictureWidth_ x 4 bytes
    int32_t pictureWidth_ = 0;
    int32_t pictureHeight_ = 0;
    bool warnedOfDecoding_ = false;
    bool warnedOfFormat_ = false;
};
