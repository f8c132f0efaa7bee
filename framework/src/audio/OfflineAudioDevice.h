#pragma once

#include "core/List.h"
#include "platform/AudioDevice.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A sound device without a clock: a block is "played" only when someone takes it. Tests and
// benchmarks drive an output unit through it block by block and see exactly what it wrote.
class ClsOfflineAudioDevice : public ClsAudioDevice
{
public:
    ClsOfflineAudioDevice() = default;
    ~ClsOfflineAudioDevice() override;
    ClsOfflineAudioDevice(const ClsOfflineAudioDevice&) = delete;
    ClsOfflineAudioDevice& operator=(const ClsOfflineAudioDevice&) = delete;

    ClsAudioDeviceOpenResult Open(ClsAudioDeviceTarget* target, ClsString& failure) override;
    bool Write(ClsAudioDeviceBlock* block) override;
    void Reset() override;
    void Close() override;

    // Plays the first queued block: copies its samples out (at most maxFrames frames), marks it
    // done and tells the target. Waits up to timeoutMs for a block; the frames taken, or -1.
    int32_t TakeBlock(int16_t* samples, int32_t maxFrames, int32_t timeoutMs);
    // Waits up to timeoutMs until at least count blocks are queued.
    bool WaitForQueued(int32_t count, int32_t timeoutMs);
    int32_t GetQueuedCount();
    // Blocks written and resets since the device was made.
    int32_t GetWriteCount();
    int32_t GetResetCount();
    // Distinct blocks the device has been given, so that a caller can see them reused.
    int32_t GetBlockCount();

    // Makes the next Open fail as a missing device would.
    void FailOpen(ClsAudioDeviceOpenResult result) { openResult_ = result; }

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    ClsAudioDeviceTarget* target_ = nullptr;
    bool open_ = false;
    ClsAudioDeviceOpenResult openResult_ = ClsAudioDeviceOpenResult::Opened;
    ClsList<ClsAudioDeviceBlock*> queue_;
    ClsList<ClsAudioDeviceBlock*> seen_;
    int32_t writes_ = 0;
    int32_t resets_ = 0;
};
