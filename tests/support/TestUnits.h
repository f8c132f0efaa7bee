#pragma once

#include "audio/AudioUnit.h"

#include <cmath>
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
// negative, so that every rendered sample tells where it came from. With an end (above 0) the
// ramp stops there: the rest of that block is silent and the unit is finished from then on.
class RampUnit : public ClsAudioUnit
{
public:
    explicit RampUnit(float slope = 1.0f / 65536.0f, uint64_t endFrame = 0) : end(endFrame), slope_(slope) {}

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override
    {
        ++renders;
        if (finished_)
        {
            buffer->Silence();
            return false;
        }
        for (int32_t i = 0; i < buffer->frames; ++i)
        {
            uint64_t frame = position + static_cast<uint64_t>(i);
            float value = end == 0 || frame < end ? static_cast<float>(frame) * slope_ : 0.0f;
            buffer->samples[i * buffer->channels] = value;
            for (int32_t k = 1; k < buffer->channels; ++k)
                buffer->samples[i * buffer->channels + k] = -value;
        }
        if (end != 0 && position + static_cast<uint64_t>(buffer->frames) >= end)
            finished_ = true;
        return true;
    }
    bool IsFinished() override { return finished_; }
    void Reset() override { ++resets; }

    float ValueAt(uint64_t frame) const { return static_cast<float>(frame) * slope_; }

    uint64_t end;
    int32_t renders = 0;
    int32_t resets = 0;

private:
    float slope_;
    bool finished_ = false;
};

// A sine tone on both channels over graph positions, sounding from frame `start` up to `end`
// (forever when end is 0). Like a decoder, silence before the start counts as playing, the block
// that reaches the end is padded with silence and the unit is finished from then on; with
// lateFinish it only notices the end one silent block (answered false) later. Counts renders
// and resets and remembers the first position it was asked for.
class ToneUnit : public ClsAudioUnit
{
public:
    ToneUnit(double frequencyHz, float amplitudeValue, uint64_t endFrame = 0)
        : frequency(frequencyHz), amplitude(amplitudeValue), end(endFrame)
    {
    }

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override
    {
        if (renders++ == 0)
            firstPosition = position;
        const bool wasFinished = finished;
        bool sound = false;
        for (int32_t i = 0; i < buffer->frames; ++i)
        {
            uint64_t frame = position + static_cast<uint64_t>(i);
            bool on = !wasFinished && frame >= start && (end == 0 || frame < end);
            float value = 0.0f;
            if (on)
                value = amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * frequency *
                                                                static_cast<double>(frame) / 44100.0));
            sound = sound || on;
            for (int32_t k = 0; k < buffer->channels; ++k)
                buffer->samples[i * buffer->channels + k] = value;
        }
        if (!wasFinished && end != 0 && position + static_cast<uint64_t>(buffer->frames) >= end &&
            (!lateFinish || !sound))
            finished = true;
        return !wasFinished && (sound || !finished);
    }
    bool IsFinished() override { return finished; }
    void Reset() override { ++resets; }

    // Sounds again from `from` up to `to`.
    void Restart(uint64_t from, uint64_t to)
    {
        start = from;
        end = to;
        finished = false;
    }

    double frequency;
    float amplitude;
    uint64_t start = 0;
    uint64_t end;
    bool lateFinish = false;
    bool finished = false;
    int32_t renders = 0;
    int32_t resets = 0;
    uint64_t firstPosition = 0;
};
