#pragma once

#include "audio/AudioUnit.h"

#include <mutex>

// An output unit: plays what its source renders. Its mutex is the graph lock for every unit
// behind it: the output holds it around each render of its source, and whoever changes the graph
// (links units, changes gains, fades, key or tempo) holds it too. Nothing inside a unit takes it.
class ClsAudioPlayerUnit : public ClsAudioUnit
{
public:
    ~ClsAudioPlayerUnit() override = default;

    // Forwards to the source; without one the block is silent (false) and the unit is finished.
    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    bool IsFinished() override;
    void Reset() override;

    // Stops playing (position back to 0) and resets the source, playing or not. Callers hold
    // the mutex.
    virtual void Stop() = 0;
    // Callers hold the mutex.
    virtual void SetSource(ClsAudioUnit* unit) = 0;
    virtual bool IsPlaying() = 0;
    virtual bool Play() = 0;
    // Frames rendered since the last Play.
    virtual uint64_t GetPosition() = 0;

    std::recursive_mutex& GetMutex() { return mutex_; }
    ClsAudioUnit* GetSource() const { return source_; }

protected:
    ClsAudioUnit* source_ = nullptr;

private:
    std::recursive_mutex mutex_;
};
