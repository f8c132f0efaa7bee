#pragma once

#include "audio/AudioUnit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

// Changes the key (semitones) and the tempo (percent) of everything below it through a real-time
// time stretcher. It also keeps the clock of its deck: its position counts the frames taken
// from its source, which is song time whatever the tempo.
//
// The first render after construction or Reset fixes the position; from then on the unit runs
// on its own count and ignores the positions it is asked for. The source is fed exactly the
// frames the stretcher asks for, so latency stays at the stretcher's own.
//
// When the source finishes, what is still inside the stretcher is played out: the unit answers
// true and is not finished until the stretcher is empty.
//
// SetPitch, SetTempo, CreateStretcher, SetSource and RestartAt are graph changes: callers hold
// the graph lock (and, behind a double buffer, its render lock).
class ClsAudioPitchUnit : public ClsAudioUnit
{
public:
    // The values of the "pitchChoice" setting.
    static constexpr int32_t ChoiceFast = -1;
    static constexpr int32_t ChoiceAuto = 0; // plays as ChoiceQuality
    static constexpr int32_t ChoiceQuality = 1;

    ClsAudioPitchUnit();
    // Without a stretcher yet when withStretcher is false: the first CreateStretcher makes it
    // (making one takes milliseconds, which a program's start-up need not spend on decks that
    // have nothing to play). Until then the unit renders silence.
    explicit ClsAudioPitchUnit(bool withStretcher);
    ~ClsAudioPitchUnit() override;
    ClsAudioPitchUnit(const ClsAudioPitchUnit&) = delete;
    ClsAudioPitchUnit& operator=(const ClsAudioPitchUnit&) = delete;

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    // Finished without a source, or once the source is finished and the stretcher holds nothing.
    bool IsFinished() override;
    // Empties the stretcher, back to not started at position 0, then resets the source.
    void Reset() override;

    void SetSource(ClsAudioUnit* unit) { source_ = unit; }
    ClsAudioUnit* GetSource() const { return source_; }

    // Keeps the stretcher when the effective choice (Auto counting as Quality) is unchanged;
    // otherwise replaces it with one on the faster engine (ChoiceFast) or the finer one, which
    // takes over the unit's key and tempo.
    void CreateStretcher(int32_t choice);
    void SetPitch(int32_t semitones);
    // Percent: +10 plays 10% faster, -20 20% slower. Changes nothing when the tempo is the one
    // set already; a tempo of -100 or below cannot be played and is refused.
    void SetTempo(int32_t percent);
    // The deck takes over at a song position: an emptied stretcher, the clock at that position,
    // started, so that the next render pulls from there.
    void RestartAt(uint64_t position);

    // The source position of the next frame to take. Safe to read from any thread, but while a
    // render runs it may stand part way through the block.
    uint64_t GetPosition() const { return position_.load(std::memory_order_relaxed); }
    // The position as the last render left it (or as RestartAt and Reset set it): always at the
    // end of a whole block, so that a reader on another thread sees what it would see holding
    // the render lock, without waiting for the render.
    uint64_t GetPublishedPosition() const { return published_.load(std::memory_order_acquire); }
    // Where the deck's clock last began: the render position (the output's frame) of the first
    // render after the start or RestartAt, and the source position it took from then. Safe to
    // read from any thread once a render has happened.
    uint64_t GetClockStartRender() const { return clockStartRender_.load(); }
    uint64_t GetClockStartPosition() const { return clockStartPosition_.load(); }
    bool IsStarted() const { return started_; }
    // Whether the clock's start above belongs to the present start: the unit has rendered since
    // it was started or restarted. Callers hold the locks of a graph change.
    bool IsClockStarted() const { return started_ && !clockStartPending_; }
    int32_t GetKeyShift() const { return keyShift_; }
    // Changed only by graph changes, so safe to read from any thread without the locks.
    int32_t GetTempo() const { return tempo_.load(std::memory_order_relaxed); }
    int32_t GetEngineChoice() const { return choice_; }
    // The stretcher's present settings; 1.0 without a stretcher.
    double GetTimeRatio() const;
    double GetPitchScale() const;
    // 2 for the faster engine, 3 for the finer one, 0 without a stretcher.
    int32_t GetEngineVersion() const;
    // Counts the stretchers made, so that a replacement can be told from a kept one.
    int32_t GetStretchersMade() const { return stretchersMade_; }

    // The option words the stretcher is created with, by effective choice.
    static int32_t OptionsFor(int32_t choice);

private:
    static double TimeRatioFor(int32_t percent);
    static double PitchScaleFor(int32_t semitones);
    void EmptyStretcher();
    void MakeStretcher();
    bool Drained() const;
    bool FitScratch(int32_t frames);
    void Feed(int32_t frames, bool final);
    bool RenderBlock(uint64_t position, ClsAudioBuffer* buffer);
    void Publish() { published_.store(position_.load(std::memory_order_relaxed), std::memory_order_release); }

    ClsAudioUnit* source_ = nullptr;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    bool started_ = false;
    std::atomic<uint64_t> position_{0};
    std::atomic<uint64_t> published_{0};
    // Set by the start and RestartAt, cleared by the first render after them.
    bool clockStartPending_ = false;
    std::atomic<uint64_t> clockStartRender_{0};
    std::atomic<uint64_t> clockStartPosition_{0};
    ClsAudioBuffer scratch_;
    int32_t keyShift_ = 0;
    std::atomic<int32_t> tempo_{0};
    int32_t choice_ = 0;
    int32_t stretchersMade_ = 0;
    // Since the stretcher was last emptied: it was given input, and it was told the input ended.
    bool holding_ = false;
    bool finalGiven_ = false;
    // The key was changed while the stretcher held sound. Its reset keeps some of that sound and
    // gives it out when the next song starts on the deck (a loud click ahead of the song), so the
    // next emptying makes a new stretcher instead.
    bool keyMovedWhileHolding_ = false;
    // Per-channel arrays the stretcher reads from and writes to; grown, never shrunk.
    std::vector<float> left_;
    std::vector<float> right_;
};
