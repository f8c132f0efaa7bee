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
    // True when every source is finished (and with no sources), once a hold has run out.
    bool IsFinished() override;
    // Also ends a hold.
    void Reset() override;

    // Keeps the mixer unfinished until it has rendered up to the position given, its silence
    // where no source sounds answered as sound (as a track's before its first frame): a gap its
    // owner means to fill with sources added later then keeps its place in time below a unit
    // whose clock goes with the sound it is given (the key and tempo unit), instead of ending
    // the graph. A later call replaces the position; 0 ends the hold.
    void HoldUntil(uint64_t position) { holdUntil_ = position; }

    // Appends at the tail. The mixer never deletes a source; its owner unlinks it.
    void AddSource(ClsAudioUnit* unit);
    // Unlinks the first link to the unit; false when it is not a source.
    bool RemoveSource(ClsAudioUnit* unit);
    ClsList<ClsAudioUnit*>& GetSources() { return sources_; }

private:
    ClsList<ClsAudioUnit*> sources_;
    ClsAudioBuffer scratch_;
    // The position a hold lasts to, and the end of the last block rendered (the render thread's
    // and the owner's under the graph's locks, as every change to a linked graph).
    uint64_t holdUntil_ = 0;
    uint64_t renderedTo_ = 0;
};
