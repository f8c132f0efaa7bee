#pragma once

#include "audio/AudioUnit.h"

#include <cstdint>

// Synthetic sources for testing units without a codec.

// Fills every sample with one value and answers `produces`; finished when told so. Counts its
// renders and resets and remembers the last position asked for.
class ConstantUnit : public ClsAudioUnit
{
public:
    explicit ConstantUnit(float value = 0.5f, bool produces = true) : value_(value), produces_(produces) {}

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override
    {
        ++renders;
        lastPosition = position;
        float value = produces_ ? value_ : 0.0f;
        for (int64_t i = 0; i < buffer->SampleCount(); ++i)
            buffer->samples[i] = value;
        return produces_;
    }
    bool IsFinished() override { return finished; }
    void Reset() override { ++resets; }

    bool finished = false;
    int32_t renders = 0;
    int32_t resets = 0;
    uint64_t lastPosition = 0;

private:
    float value_;
    bool produces_;
};

// A ramp over graph positions: the left sample of frame f is f * slope, the right one its
// negative, so that every rendered sample tells where it came from.
class RampUnit : public ClsAudioUnit
{
public:
    explicit RampUnit(float slope = 1.0f / 65536.0f) : slope_(slope) {}

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override
    {
        for (int32_t i = 0; i < buffer->frames; ++i)
        {
            float value = static_cast<float>(position + static_cast<uint64_t>(i)) * slope_;
            buffer->samples[i * buffer->channels] = value;
            for (int32_t k = 1; k < buffer->channels; ++k)
                buffer->samples[i * buffer->channels + k] = -value;
        }
        return true;
    }
    bool IsFinished() override { return false; }
    void Reset() override {}

    float ValueAt(uint64_t frame) const { return static_cast<float>(frame) * slope_; }

private:
    float slope_;
};
