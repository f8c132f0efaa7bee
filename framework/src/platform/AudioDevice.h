#pragma once

#include "core/Array.h"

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

// Where a run of blocks ran dry: after `playedBefore` frames of the run's blocks had been played,
// the sound system asked for `frames` more and got silence.
struct ClsAudioDrySpell
{
    uint32_t run = 0;
    uint64_t playedBefore = 0;
    uint64_t frames = 0;
};

// What a device handed to the sound system since it was opened, counted in frames (silence
// included), so that a frame of the blocks written can be found in what was heard. A run begins
// with the first block played after Open or Reset and ends at the next Reset: frame f of a run's
// blocks was handed over as frame runStarts[run] + f + the frames of the run's dry spells that
// came before it.
struct ClsAudioDeviceReport
{
    uint64_t framesHanded = 0;
    ClsArray<uint64_t> runStarts;
    ClsArray<ClsAudioDrySpell> drySpells;
    // Dry spells beyond what the report keeps.
    uint64_t lostSpells = 0;

    // Where frame f of a run's blocks was handed over.
    uint64_t HandedFrameOf(uint32_t run, uint64_t frame) const;
    // The frames of silence inserted into a run by its dry spells.
    uint64_t DryFrames(uint32_t run) const;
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
    // What was handed to the sound system so far; devices without a clock report nothing.
    virtual ClsAudioDeviceReport GetReport() { return ClsAudioDeviceReport(); }
    // The run (as the report counts them) in which blocks written from now on are heard: the
    // present one, or the next after a Reset that ended one. Read from any thread without
    // waiting on the device, so that a place in the output can be told where it is heard.
    virtual uint32_t GetWritingRun() const { return 0; }
};

// The system's default sound output (SDL's audio device; SDL_AUDIODRIVER chooses the driver).
ClsAudioDevice* CreateSystemAudioDevice();
// The report of the system device closed last, complete: everything it ever handed over. (The
// sound system may also have played silence of its own as the device opened, before the first
// frame it asked for; a recording of the device is that much longer than the report counts.)
ClsAudioDeviceReport LastClosedAudioDeviceReport();

// Gives the calling thread the highest priority the system allows it for sound output; failing
// that it keeps running at its present priority.
void SetAudioThreadPriority();
// Puts the calling thread below the others, for audio work that may wait.
void SetLowAudioThreadPriority();

// Releases what the sound system keeps for the calling thread; the last call of a thread that
// opened a device or set its priority.
void ReleaseAudioThread();
