#pragma once

#include "audio/AudioUnit.h"
#include "core/List.h"

// Sums its sources in the order they were added. The first source that produces sound is taken
// as it is; every further one is added with the sum clamped to -0.99..0.99.
class ClsAudioMixerUnit : public ClsAudioUnit
{
public:
    ClsAudioMixerUnit() = default;
    ~ClsAudioMixerUnit() override = default;
    ClsAudioMixerUnit(const ClsAudioMixerUnit&) = delete;
    ClsAudioMixerUnit& operator=(const ClsAudioMixerUnit&) = delete;

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    // True when every source is finished (and with no sources).
    bool IsFinished() override;
    void Reset() override;

    // Appends at the tail. The mixer never deletes a source; its owner unlinks it.
    void AddSource(ClsAudioUnit* unit);
    // Unlinks the first link to the unit; false when it is not a source.
    bool RemoveSource(ClsAudioUnit* unit);
    ClsList<ClsAudioUnit*>& GetSources() { return sources_; }

private:
    ClsList<ClsAudioUnit*> sources_;
    ClsAudioBuffer scratch_;
};
