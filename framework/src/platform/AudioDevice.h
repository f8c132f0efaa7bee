#pragma once

#include <atomic>
#include <cstdint>

class ClsString;

// 16-bit stereo frames at 44,100 Hz handed to a sound device. The device marks a block done once
// it has played it, or dropped it in Reset; the owner may then fill and write it again.
struct ClsAudioDeviceBlock
{
    int16_t* samples = nullptr;
    int32_t frames = 0;
    std::atomic<bool> done{true};
};

// Told by the device, on the device's own thread, each time a played block has been marked done.
class ClsAudioDeviceTarget
{
public:
    virtual ~ClsAudioDeviceTarget() = default;
    virtual void OnBlockDone() = 0;
};

enum class ClsAudioDeviceOpenResult
{
    Opened,
    Failed,
    // The output exists but cannot play 16-bit stereo at 44,100 Hz.
    FormatNotSupported,
};

// A sound output fed with queued blocks, played one after another. While nothing is queued the
// device plays silence. Write and Reset come from one thread at a time.
class ClsAudioDevice
{
public:
    virtual ~ClsAudioDevice() = default;

    // Opens the output for 16-bit stereo at 44,100 Hz. When it cannot be opened, the failure
    // receives the system's reason.
    virtual ClsAudioDeviceOpenResult Open(ClsAudioDeviceTarget* target, ClsString& failure) = 0;
    // Queues a block behind those already queued (the block is marked not done).
    virtual bool Write(ClsAudioDeviceBlock* block) = 0;
    // Drops every queued block at once; each is marked done (the target is not told).
    virtual void Reset() = 0;
    // Resets and closes; the target is not called after Close returns.
    virtual void Close() = 0;
};

// The system's default sound output (SDL's audio device; SDL_AUDIODRIVER chooses the driver).
ClsAudioDevice* CreateSystemAudioDevice();

// Gives the calling thread the highest priority the system allows it for sound output; failing
// that it keeps running at its present priority.
void SetAudioThreadPriority();
// Puts the calling thread below the others, for audio work that may wait.
void SetLowAudioThreadPriority();

// Releases what the sound system keeps for the calling thread; the last call of a thread that
// opened a device or set its priority.
void ReleaseAudioThread();
