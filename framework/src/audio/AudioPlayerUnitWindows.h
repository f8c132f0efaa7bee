#pragma once

#include "audio/AudioPlayerUnit.h"
#include "core/List.h"
#include "core/String.h"
#include "core/Thread.h"
#include "platform/AudioDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The output unit: a time-critical thread keeps 50 ms blocks queued on the sound device, four at
// the start of play and one more each time the device has played one, pulling each block from
// the source under the graph lock and converting it to 16-bit samples. Play and Stop only set
// the state and signal the thread, which does all device work.
//
// When no device can be opened the unit still exists: it never plays, Play answers false and
// the failure text says why.
class ClsAudioPlayerUnitWindows : public ClsAudioPlayerUnit, private ClsAudioDeviceTarget
{
public:
    static constexpr int32_t BlockFrames = 2205; // 50 ms
    static constexpr int32_t BlocksAtStart = 4;

    // Starts the output thread and returns once it has opened the device or failed to. The
    // device, when given, is used instead of the system's sound output and stays the caller's.
    static ClsAudioPlayerUnitWindows* Create(ClsAudioDevice* device = nullptr);
    ~ClsAudioPlayerUnitWindows() override;
    ClsAudioPlayerUnitWindows(const ClsAudioPlayerUnitWindows&) = delete;
    ClsAudioPlayerUnitWindows& operator=(const ClsAudioPlayerUnitWindows&) = delete;

    void Stop() override;
    void SetSource(ClsAudioUnit* unit) override;
    bool IsPlaying() override;
    bool Play() override;
    // Frames rendered (queued) since Play: ahead of what is heard by the queued blocks.
    uint64_t GetPosition() override;
    // Frames since Play that the device has played (handed to the sound system) to the end of
    // their block: what was rendered before this frame is no longer queued here. 0 while stopped.
    uint64_t GetPlayedPosition() const { return played_.load(); }

    bool IsOpen() const { return open_.load(); }
    ClsString GetFailureText();
    // The device the blocks go to (its report tells where each block was heard).
    ClsAudioDevice* GetDevice() const { return device_; }
    // The device's run (as its report counts them) in which the present play is heard, once the
    // play has rendered its first block; any thread, without waiting on the device.
    uint32_t GetRun() const { return device_->GetWritingRun(); }

    // Float samples to 16 bits: times 32768, truncated toward zero, held within -32768..32767
    // (so 1.0 becomes 32767 rather than wrapping round to -32768).
    static void ConvertToPcm16(const float* in, int16_t* out, int64_t count);

private:
    // The thread's body; kept apart so that its Start/Stop do not meet the unit's own Stop.
    class OutputThread : public ClsThread
    {
    public:
        explicit OutputThread(ClsAudioPlayerUnitWindows& unit) : unit_(unit) {}
        ~OutputThread() override { ClsThread::Stop(); }

    protected:
        void OnStart() override { unit_.OpenDevice(); }
        void OnRun() override { unit_.PlayWhilePlaying(); }
        void OnStop() override { unit_.CloseDevice(); }

    private:
        ClsAudioPlayerUnitWindows& unit_;
    };

    struct Header
    {
        ClsAudioDeviceBlock block;
        int16_t samples[BlockFrames * 2];
        // The position after the block's last frame in the present play; 0 for none.
        uint64_t end = 0;
    };

    ClsAudioPlayerUnitWindows(ClsAudioDevice* device, bool ownsDevice);
    void OpenDevice();
    void PlayWhilePlaying();
    void CloseDevice();
    // Renders the next block into a free header and, when write is set, hands it to the device;
    // the header rendered, or null when nothing was rendered.
    Header* QueueBuffer(bool write = true);
    bool HasDoneHeader();
    // Moves the played position up to the end of the latest block the device is done with.
    void NotePlayed();
    void SetFailure(const ClsString& text);
    void OnBlockDone() override;

    ClsAudioDevice* device_;
    bool ownsDevice_;
    OutputThread thread_;
    ClsAudioBuffer block_;
    ClsList<Header*> headers_; // only the output thread touches them
    std::atomic<bool> open_{false};
    std::atomic<bool> playing_{false};
    std::atomic<uint64_t> position_{0};
    // Written under signalMutex_, only while no stop is pending.
    std::atomic<uint64_t> played_{0};

    // The thread's signals besides play (the thread's wake-up): stop, quit and device.
    std::mutex signalMutex_;
    std::condition_variable signalled_;
    bool stopSignal_ = false;
    bool quitSignal_ = false;
    bool deviceSignal_ = false;
    ClsString failure_; // under signalMutex_
};
