#pragma once

#include "audio/AudioUnit.h"
#include "core/RingBuffer.h"
#include "core/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Keeps the output thread apart from the expensive part of the graph (decoding, stretching): a
// ring of half a second that its own filler thread tops up from the source, whenever fewer than
// 5,400 frames are buffered, with as many pieces of 2,700 frames as bring them to 5,400. The
// output thread only copies from the ring, waking the filler once the ring is below those 5,400
// frames; it waits for the filler only when the ring has run empty.
//
// The first render after construction or Reset allocates the ring, takes the block's channel
// count and position, and starts the filler; from then on the graph behind the unit runs on the
// filler's own position. Reset stops the filler and frees the ring.
//
// Locks. The filler renders the source holding the unit's render mutex, one piece at a time, and
// never the output's graph lock: the output thread holds that lock while it waits here for the
// filler. So every change to the graph behind this unit takes the graph lock and then the render
// mutex. Stop and Reset are not made under the render mutex: Reset waits for the filler to end.
// The ring's own mutex comes last and guards only offsets.
class ClsAudioDoubleBufferUnit : private ClsThread, public ClsAudioUnit
{
public:
    static constexpr int32_t RingFrames = 22050;
    static constexpr int32_t PieceFrames = 2700;
    static constexpr int32_t LowWaterFrames = 5400;

    ClsAudioDoubleBufferUnit() = default;
    ~ClsAudioDoubleBufferUnit() override;
    ClsAudioDoubleBufferUnit(const ClsAudioDoubleBufferUnit&) = delete;
    ClsAudioDoubleBufferUnit& operator=(const ClsAudioDoubleBufferUnit&) = delete;

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    // Finished without a source, and once the source is finished (or the filler has ended on a
    // fault) and the ring holds nothing.
    bool IsFinished() override;
    // IsFinished as a reader without the locks may know it: whether the source was finished is
    // taken from the filler's last piece (or the last PublishSourceState), without waiting for a
    // piece being rendered. Any thread.
    bool IsFinishedPublished();
    // Whoever changes the graph behind the unit publishes, before letting the render mutex go,
    // whether the source is finished now (a track added to an ended graph brings it back).
    // Callers hold the render mutex.
    void PublishSourceState();
    void Reset() override;

    // Takes the render mutex.
    void SetSource(ClsAudioUnit* unit);
    ClsAudioUnit* GetSource() const { return source_.load(); }
    std::mutex& GetRenderMutex() { return renderMutex_; }

    // The filler's priority, applied when it starts: 1 time-critical, -1 lowest, 0 unchanged.
    void SetPriority(int32_t choice) { priority_.store(choice); }
    int32_t GetPriority() const { return priority_.load(); }

    uint32_t GetRingBytes() { return ring_.GetSize(); }
    uint32_t GetBufferedBytes() { return ring_.GetAvailable(); }
    bool IsFilling() const { return IsRunning(); }
    // The source position of the next frame the filler renders. The silence the output took
    // while the source had finished counts in it too: it follows the frames the output took.
    uint64_t GetFillPosition() const { return fillPosition_.load(); }

private:
    void OnStart() override;
    void OnRun() override;
    void OnStop() override;
    void Fill();
    // Renders one piece into the ring; false when nothing more can come now (the source has
    // finished or the ring is full).
    bool FillPiece(int32_t channels);
    bool SourceFinished();
    bool FillerEnded() const;
    void SignalFilled();
    void WaitFilled();

    ClsRingBuffer ring_;
    std::atomic<ClsAudioUnit*> source_{nullptr};
    int32_t channels_ = 0;
    std::atomic<uint64_t> fillPosition_{0};
    std::atomic<int32_t> priority_{0};
    // Set by the render that starts the filler, cleared by Reset.
    std::atomic<bool> fillerStarted_{false};
    // Whether the source was finished after the filler's last piece or the last graph change.
    std::atomic<bool> sourceFinished_{true};
    std::mutex renderMutex_;

    // The filler's signal after each fill pass; cleared by the side that waits for it.
    std::mutex filledMutex_;
    std::condition_variable filledChanged_;
    bool filled_ = false;
};
