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
    renderedTo_ = position + static_cast<uint64_t>(std::max(buffer->frames, 0));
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
    // Held, the silence counts as sound, as a track's before its first frame does: a unit below
    // that takes only sound (the key and tempo unit) keeps its clock going at the output's pace.
    return produced || position < holdUntil_;
}

bool ClsAudioMixerUnit::IsFinished()
{
    if (renderedTo_ < holdUntil_)
        return false;
    for (ClsAudioUnit* source : sources_)
    {
        if (!source->IsFinished())
            return false;
    }
    return true;
}

void ClsAudioMixerUnit::Reset()
{
    holdUntil_ = renderedTo_ = 0;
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
