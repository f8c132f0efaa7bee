/*
 * Renders the source's block and multiplies it by a gain that moves once per block, so a whole
 * block gets the value reached at its end. The glide advances and is published before the source
 * is asked, so a fade keeps its time even without a source.
 */
#include "audio/AudioVolumeUnit.h"

#include <cmath>

namespace
{
constexpr float kSnap = 0.0005f;

void Scale(float* samples, int64_t count, float gain)
{
    for (int64_t i = 0; i < count; ++i)
        samples[i] *= gain;
}
} // namespace

bool ClsAudioVolumeUnit::Render(uint64_t position, ClsAudioBuffer* buffer)
{
    if (rate != 1.0f || step != 0.0f)
    {
        float old = gain;
        float milliseconds =
            static_cast<float>(buffer->frames) * 1000.0f / static_cast<float>(AudioSampleRate);
        // At 44,100 Hz, 441 frames last 10 ms: with rate 1 and step 0.01 the gain goes from 0.50
        // to 0.51.
        gain = static_cast<float>(std::pow(static_cast<double>(rate), static_cast<double>(milliseconds)) * old +
                                  static_cast<double>(step) * static_cast<double>(milliseconds) / 10.0);
        bool rose = gain > old;
        if ((rose && gain >= target - kSnap) || (!rose && gain <= target + kSnap))
        {
            step = 0.0f;
            rate = 1.0f;
            gain = target;
        }
    }
    PublishGain();
    if (source == nullptr)
    {
        buffer->Silence();
        return false;
    }
    if (!source->Render(position, buffer))
        return false;
    // The source has rendered by now, so a muted track still moves on.
    if (gain == 0.0f)
        buffer->Silence();
    else if (gain != 1.0f)
        Scale(buffer->samples, buffer->SampleCount(), gain);
    return true;
}

bool ClsAudioVolumeUnit::IsFinished()
{
    return source == nullptr || source->IsFinished();
}

void ClsAudioVolumeUnit::Reset()
{
    if (source != nullptr)
        source->Reset();
}

void ClsAudioVolumeUnit::SetLevel(float value)
{
    gain = value;
    target = value;
    rate = 1.0f;
    step = 0.0f;
    PublishGain();
}
