#pragma once

#include "audio/AudioBuffer.h"

#include <cstdint>

// A pull-model audio unit. Its owner asks for a block of frames at a graph position; the unit
// fills it, asking its own sources. Units hold plain pointers to their sources and never delete
// them: the owner of a graph creates, links and deletes every unit.
//
// Render always fills the whole block: where the unit has no sound the block holds 0.0. The
// answer only says whether the unit produced any sound in this block.
//
// A unit is touched by one thread at a time. Render and IsFinished run on the audio thread; every
// change to a linked graph is made under its output unit's graph lock.
class ClsAudioUnit
{
public:
    virtual ~ClsAudioUnit() = default;

    virtual bool Render(uint64_t position, ClsAudioBuffer* buffer) = 0;
    // True when the unit will produce nothing more until it is reset or given new input.
    virtual bool IsFinished() = 0;
    // Stops, releases what playing holds (files, decoder state, threads), then resets the
    // unit's sources.
    virtual void Reset() = 0;
};
