/*
 * Stands in for a sound card by queueing written blocks until a caller takes them. Write adds a
 * block and wakes the waiting threads; TakeBlock copies it out, while Reset drops the queue
 * unplayed, and both mark the blocks done. One mutex guards the queue, the target and the
 * counters. Blocks are kept as pointers and not freed here.
 */
#include "audio/OfflineAudioDevice.h"

#include "core/String.h"

#include <algorithm>
#include <chrono>
#include <cstring>

ClsOfflineAudioDevice::~ClsOfflineAudioDevice()
{
    Close();
}

ClsAudioDeviceOpenResult ClsOfflineAudioDevice::Open(ClsAudioDeviceTarget* target, ClsString& failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (openResult_ != ClsAudioDeviceOpenResult::Opened)
    {
        failure = "No audio device";
        return openResult_;
    }
    target_ = target;
    open_ = true;
    return ClsAudioDeviceOpenResult::Opened;
}

bool ClsOfflineAudioDevice::Write(ClsAudioDeviceBlock* block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        return false;
    block->done.store(false);
    queue_.Append(block);
    ++writes_;
    bool known = false;
    // Writing A, B, A makes three writes but two distinct blocks.
    for (ClsAudioDeviceBlock* seen : seen_)
        known = known || seen == block;
    if (!known)
        seen_.Append(block);
    // Waiters may need different queue lengths, so waking just one could pick a thread that has to
    // go on waiting.
    queued_.notify_all();
    return true;
}

void ClsOfflineAudioDevice::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (ClsAudioDeviceBlock* block : queue_)
        block->done.store(true);
    queue_.Clear();
    ++resets_;
}

void ClsOfflineAudioDevice::Close()
{
    // Reset takes the mutex itself, and std::mutex is not recursive, so the lock comes after it.
    Reset();
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    target_ = nullptr;
}

int32_t ClsOfflineAudioDevice::TakeBlock(int16_t* samples, int32_t maxFrames, int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!queued_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.IsEmpty(); }))
        return -1;
    ClsAudioDeviceBlock* block = queue_.PopFront();
    int32_t frames = std::min(block->frames, maxFrames);
    // A frame is two 16-bit samples. Frames beyond maxFrames are lost, as the block has already
    // left the queue.
    std::memcpy(samples, block->samples, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
    block->done.store(true);
    // The mutex stays held during the call, so OnBlockDone must not call this device back.
    ClsAudioDeviceTarget* target = target_;
    // As a real device does, the target hears of it on the device's side, here the caller's.
    if (target != nullptr)
        target->OnBlockDone();
    return frames;
}

bool ClsOfflineAudioDevice::WaitForQueued(int32_t count, int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return queued_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return queue_.Count() >= count; });
}

int32_t ClsOfflineAudioDevice::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.Count();
}

int32_t ClsOfflineAudioDevice::GetWriteCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

int32_t ClsOfflineAudioDevice::GetResetCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

int32_t ClsOfflineAudioDevice::GetBlockCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.Count();
}
