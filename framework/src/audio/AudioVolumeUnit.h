#pragma once

#include "audio/AudioUnit.h"

#include <atomic>

// A gain on its source that can glide toward a target: multiplied by `rate` per millisecond
// (the master fades) and/or moved by `step` per 10 ms of sound (track level changes, where a
// fade time of t seconds is a step of 1 / (t x 100)). The step follows the sound's time, not
// the number of renders: the blocks a track is asked for vary in length with the stretcher
// behind it, and the fade must last the time the operator set. Once the glide reaches the
// target (within 0.0005) it snaps onto it and stops.
//
// Owners set the public fields directly while they hold the graph lock; one that wants the gain
// read without that lock publishes it after its change (each render publishes its own).
class ClsAudioVolumeUnit : public ClsAudioUnit
{
public:
    ClsAudioVolumeUnit() = default;
    ~ClsAudioVolumeUnit() override = default;
    ClsAudioVolumeUnit(const ClsAudioVolumeUnit&) = delete;
    ClsAudioVolumeUnit& operator=(const ClsAudioVolumeUnit&) = delete;

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    bool IsFinished() override;
    void Reset() override;

    // Sets the level at once: gain and target to the value, no glide.
    void SetLevel(float value);

    // The gain as the last render left it (or as the last PublishGain found it): a reader on
    // another thread sees what it would see holding the graph lock, without waiting for a render.
    float GetPublishedGain() const { return published_.load(std::memory_order_acquire); }
    void PublishGain() { published_.store(gain, std::memory_order_release); }

    ClsAudioUnit* source = nullptr;
    float gain = 1.0f;
    float step = 0.0f;
    float rate = 1.0f;
    float target = 1.0f;

private:
    std::atomic<float> published_{1.0f};
};

// A track's volume: also carries the track kind (1 main, 2 acoustic guitar, 3 vocals; any
// other value plays at no gain) and the state's acoustic level it was added with.
class ClsAudioVolumeUnitEx : public ClsAudioVolumeUnit
{
public:
    int32_t trackKind = 0;
    float level = 0.0f;
};
