#include "audio/AudioMixerUnit.h"

#include <algorithm>

namespace
{
constexpr float kMixLimit = 0.99f;

void AddClamped(float* __restrict sum, const float* __restrict part, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        sum[i] = std::clamp(sum[i] + part[i], -kMixLimit, kMixLimit);
}
} // namespace

bool ClsAudioMixerUnit::Render(uint64_t position, ClsAudioBuffer* buffer)
{
    bool produced = false;
    for (ClsAudioUnit* source : sources_)
    {
        if (source->IsFinished())
            continue;
        if (!produced)
        {
            produced = source->Render(position, buffer);
            continue;
        }
        if (!scratch_.Fit(buffer->frames, buffer->channels))
            continue;
        if (source->Render(position, &scratch_))
            AddClamped(buffer->samples, scratch_.samples, buffer->SampleCount());
    }
    if (!produced)
        buffer->Silence();
    return produced;
}

bool ClsAudioMixerUnit::IsFinished()
{
    for (ClsAudioUnit* source : sources_)
    {
        if (!source->IsFinished())
            return false;
    }
    return true;
}

void ClsAudioMixerUnit::Reset()
{
    for (ClsAudioUnit* source : sources_)
        source->Reset();
}

void ClsAudioMixerUnit::AddSource(ClsAudioUnit* unit)
{
    sources_.Append(unit);
}

bool ClsAudioMixerUnit::RemoveSource(ClsAudioUnit* unit)
{
    for (auto* node = sources_.Head(); node != nullptr; node = node->next)
    {
        if (node->value == unit)
        {
            sources_.Remove(node);
            return true;
        }
    }
    return false;
}
