#include "audio/AudioDoubleBufferUnit.h"

#include "core/Log.h"
#include "platform/AudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// How long the output thread waits for the filler before it looks again whether the filler is
// still there.
constexpr int32_t kWaitSliceMs = 100;

uint32_t FrameBytes(int32_t channels)
{
    return static_cast<uint32_t>(channels) * sizeof(float);
}
} // namespace

ClsAudioDoubleBufferUnit::~ClsAudioDoubleBufferUnit()
{
    ClsThread::Stop();
}

void ClsAudioDoubleBufferUnit::SetSource(ClsAudioUnit* unit)
{
    std::lock_guard<std::mutex> render(renderMutex_);
    source_.store(unit);
    PublishSourceState();
}

void ClsAudioDoubleBufferUnit::OnStart()
{
    switch (priority_.load())
    {
    case 1:
        SetAudioThreadPriority();
        break;
    case -1:
        SetLowAudioThreadPriority();
        break;
    default:
        break;
    }
}

void ClsAudioDoubleBufferUnit::OnRun()
{
    Fill();
}

void ClsAudioDoubleBufferUnit::OnStop()
{
    ReleaseAudioThread();
}

// A filler that was started and is no longer running has ended on a fault: nothing will come.
bool ClsAudioDoubleBufferUnit::FillerEnded() const
{
    return fillerStarted_ && !IsRunning();
}

// Asked under the render mutex: the filler may be rendering the source right now.
bool ClsAudioDoubleBufferUnit::SourceFinished()
{
    std::lock_guard<std::mutex> render(renderMutex_);
    ClsAudioUnit* source = source_.load();
    return source == nullptr || source->IsFinished();
}

void ClsAudioDoubleBufferUnit::SignalFilled()
{
    std::lock_guard<std::mutex> lock(filledMutex_);
    filled_ = true;
    filledChanged_.notify_all();
}

void ClsAudioDoubleBufferUnit::WaitFilled()
{
    std::unique_lock<std::mutex> lock(filledMutex_);
    filledChanged_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), [this] { return filled_; });
    filled_ = false;
}

bool ClsAudioDoubleBufferUnit::Render(uint64_t position, ClsAudioBuffer* buffer)
{
    const int32_t channels = buffer->channels;
    if (channels <= 0 || (fillerStarted_ && channels != channels_))
    {
        // This ring holds frames of another shape.
        buffer->Silence();
        return false;
    }
    const uint32_t frameBytes = FrameBytes(channels);
    const uint32_t size = ring_.GetSize();
    if ((size == 0 || size % frameBytes != 0) &&
        !ring_.Resize(static_cast<uint32_t>(RingFrames) * frameBytes))
    {
        Log("Error: ClsAudioDoubleBufferUnit::Render no memory for the ring\n");
        buffer->Silence();
        return false;
    }
    if (!fillerStarted_)
    {
        channels_ = channels;
        fillPosition_.store(position);
        {
            std::lock_guard<std::mutex> lock(filledMutex_);
            filled_ = false;
        }
        // Running before it counts as started, so that a reader without the locks never takes
        // a filler about to start for one that has ended.
        if (!Start())
            Log("Error: ClsAudioDoubleBufferUnit::Render the filler did not start\n");
        fillerStarted_ = true;
    }
    if (GetSource() == nullptr)
    {
        buffer->Silence();
        return false;
    }

    auto* out = reinterpret_cast<uint8_t*>(buffer->samples);
    const int32_t n = buffer->frames;
    int32_t copied = 0;
    while (copied < n)
    {
        const uint8_t* span = nullptr;
        uint32_t length = 0;
        ring_.GetReadableSpan(span, length);
        const uint32_t frames = std::min(length / frameBytes, static_cast<uint32_t>(n - copied));
        if (frames > 0)
        {
            std::memcpy(out + static_cast<size_t>(copied) * frameBytes, span, frames * frameBytes);
            ring_.CommitRead(frames * frameBytes);
            copied += static_cast<int32_t>(frames);
        }
        // The filler renders only below the low water: woken above it, it would cost a switch of
        // threads for nothing.
        if (ring_.GetAvailable() < static_cast<uint32_t>(LowWaterFrames) * frameBytes)
            Wake();
        if (frames > 0)
            continue; // a piece that ended at the ring's end may continue at its start
        // Run dry. Whether more will come is asked before looking at the ring again, so that a
        // last piece landing in between is still played.
        const bool ended = FillerEnded() || SourceFinished();
        if (ring_.GetAvailable() >= frameBytes)
            continue;
        if (ended)
        {
            // The silence the output takes here counts on the graph's clock as if rendered, so
            // that the graph's position stays the output's frame: a track added to the ended
            // graph before anyone stops it (a start pressed as the last song runs out) is heard
            // where its place is logged, and a fade's tail is waited for to its end.
            {
                std::lock_guard<std::mutex> render(renderMutex_);
                fillPosition_.fetch_add(static_cast<uint64_t>(n - copied));
            }
            buffer->Silence(copied);
            break;
        }
        WaitFilled();
    }
    return copied > 0;
}

void ClsAudioDoubleBufferUnit::Fill()
{
    if (GetSource() == nullptr)
        return;
    const int32_t channels = channels_;
    const uint32_t frameBytes = FrameBytes(channels);
    const uint32_t available = ring_.GetAvailable();
    const uint32_t lowWater = static_cast<uint32_t>(LowWaterFrames) * frameBytes;
    if (available >= lowWater)
        return;
    // As many whole pieces as bring the ring up to the low water (two at most): at one piece a
    // wake-up a filler held up on a loaded machine would catch up by only 495 frames an output
    // block, and the ring could run dry meanwhile. Counted here, so that a filler slower than the
    // sound still comes back between wake-ups (and to a stop).
    const uint32_t pieceBytes = static_cast<uint32_t>(PieceFrames) * frameBytes;
    const uint32_t pieces = (lowWater - available + pieceBytes - 1) / pieceBytes;
    for (uint32_t piece = 0; piece < pieces; ++piece)
    {
        if (!FillPiece(channels))
            break;
    }
}

bool ClsAudioDoubleBufferUnit::FillPiece(int32_t channels)
{
    const uint32_t frameBytes = FrameBytes(channels);
    bool more = true;
    int32_t remaining = PieceFrames;
    while (remaining > 0)
    {
        // One piece under the render mutex, committed before it is released, so that whoever
        // finds the source finished also finds its last piece in the ring.
        std::lock_guard<std::mutex> render(renderMutex_);
        ClsAudioUnit* source = source_.load();
        if (source == nullptr || source->IsFinished())
        {
            sourceFinished_.store(true, std::memory_order_release);
            more = false;
            break;
        }
        uint8_t* span = nullptr;
        uint32_t length = 0;
        ring_.GetWritableSpan(span, length);
        const int32_t frames = std::min(static_cast<int32_t>(length / frameBytes), remaining);
        if (frames == 0)
        {
            more = false;
            break;
        }
        ClsAudioBuffer view(reinterpret_cast<float*>(span), frames, channels);
        const uint64_t at = fillPosition_.load();
        source->Render(at, &view);
        fillPosition_.store(at + static_cast<uint64_t>(frames));
        ring_.CommitWrite(static_cast<uint32_t>(frames) * frameBytes);
        // After the piece is in the ring: a reader that sees the source finished sees its last
        // piece there too.
        sourceFinished_.store(source->IsFinished(), std::memory_order_release);
        remaining -= frames;
    }
    // The output may be waiting for this piece.
    SignalFilled();
    return more;
}

bool ClsAudioDoubleBufferUnit::IsFinished()
{
    if (GetSource() == nullptr)
        return true;
    const bool ended = FillerEnded() || SourceFinished();
    return ended && ring_.GetAvailable() == 0;
}

bool ClsAudioDoubleBufferUnit::IsFinishedPublished()
{
    if (GetSource() == nullptr)
        return true;
    const bool ended = FillerEnded() || sourceFinished_.load(std::memory_order_acquire);
    return ended && ring_.GetAvailable() == 0;
}

void ClsAudioDoubleBufferUnit::PublishSourceState()
{
    ClsAudioUnit* source = source_.load();
    sourceFinished_.store(source == nullptr || source->IsFinished(), std::memory_order_release);
}

void ClsAudioDoubleBufferUnit::Reset()
{
    ClsThread::Stop();
    fillerStarted_ = false;
    ring_.Resize(0);
    ring_.Clear();
    channels_ = 0;
    fillPosition_.store(0);
    {
        std::lock_guard<std::mutex> lock(filledMutex_);
        filled_ = false;
    }
    ClsAudioUnit* source = source_.load();
    if (source != nullptr)
        source->Reset();
    // The filler has ended, so nothing renders the source meanwhile.
    PublishSourceState();
}
