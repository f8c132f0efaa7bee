#include "audio/AudioPitchUnit.h"

#include "core/Log.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

using RubberBand::RubberBandStretcher;

namespace
{
// The stretcher reports its rare complaints into the program's log rather than to stderr.
class StretcherLog : public RubberBandStretcher::Logger
{
public:
    void log(const char* message) override { Log("RubberBand: %s\n", message); }
    void log(const char* message, double a) override { Log("RubberBand: %s %g\n", message, a); }
    void log(const char* message, double a, double b) override
    {
        Log("RubberBand: %s %g %g\n", message, a, b);
    }
};

// Both engines run in real time with formants kept. The pitch method is the one meant for a
// pitch scale that changes while the sound plays (the operator moves the key during a song): the
// other methods switch filters at a change and click.
constexpr int32_t kFastOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionTransientsMixed |
    RubberBandStretcher::OptionFormantPreserved | RubberBandStretcher::OptionPitchHighConsistency |
    RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionEngineFaster;
constexpr int32_t kQualityOptions = RubberBandStretcher::OptionProcessRealTime |
                                    RubberBandStretcher::OptionFormantPreserved |
                                    RubberBandStretcher::OptionPitchHighConsistency |
                                    RubberBandStretcher::OptionEngineFiner;

int32_t Effective(int32_t choice)
{
    return choice < 0 ? ClsAudioPitchUnit::ChoiceFast : ClsAudioPitchUnit::ChoiceQuality;
}
} // namespace

ClsAudioPitchUnit::ClsAudioPitchUnit() : ClsAudioPitchUnit(true) {}

ClsAudioPitchUnit::ClsAudioPitchUnit(bool withStretcher)
{
    if (withStretcher)
        CreateStretcher(ChoiceAuto);
}

ClsAudioPitchUnit::~ClsAudioPitchUnit() = default;

int32_t ClsAudioPitchUnit::OptionsFor(int32_t choice)
{
    return Effective(choice) == ChoiceFast ? kFastOptions : kQualityOptions;
}

double ClsAudioPitchUnit::TimeRatioFor(int32_t percent)
{
    if (percent == 0)
        return 1.0;
    return 1.0 / (static_cast<double>(percent) / 100.0 + 1.0);
}

double ClsAudioPitchUnit::PitchScaleFor(int32_t semitones)
{
    float octaves = static_cast<float>(semitones) / 12.0f;
    return std::pow(2.0, static_cast<double>(octaves));
}

void ClsAudioPitchUnit::CreateStretcher(int32_t choice)
{
    if (stretcher_ && Effective(choice) == Effective(choice_))
    {
        choice_ = choice;
        return;
    }
    Log("ClsAudioPitchUnit::CreateStretcher(%d)\n", choice);
    choice_ = choice;
    MakeStretcher();
}

void ClsAudioPitchUnit::MakeStretcher()
{
    stretcher_.reset();
    holding_ = false;
    finalGiven_ = false;
    keyMovedWhileHolding_ = false;
    // A replacement keeps the key and tempo the unit was given, or a deck whose setting changed
    // between songs would play at the recorded key.
    try
    {
        stretcher_ = std::make_unique<RubberBandStretcher>(
            AudioSampleRate, AudioChannels, std::make_shared<StretcherLog>(),
            static_cast<RubberBandStretcher::Options>(OptionsFor(choice_)), TimeRatioFor(tempo_),
            PitchScaleFor(keyShift_));
        ++stretchersMade_;
    }
    catch (const std::exception& error)
    {
        Log("Error: ClsAudioPitchUnit::CreateStretcher %s\n", error.what());
    }
}

void ClsAudioPitchUnit::SetPitch(int32_t semitones)
{
    if (semitones != keyShift_ && holding_)
        keyMovedWhileHolding_ = true;
    keyShift_ = semitones;
    if (stretcher_)
        stretcher_->setPitchScale(PitchScaleFor(semitones));
}

void ClsAudioPitchUnit::SetTempo(int32_t percent)
{
    if (percent == tempo_)
        return;
    if (percent <= -100)
    {
        Log("Error: ClsAudioPitchUnit::SetTempo(%d) cannot be played\n", percent);
        return;
    }
    tempo_ = percent;
    if (stretcher_)
        stretcher_->setTimeRatio(TimeRatioFor(percent));
}

void ClsAudioPitchUnit::RestartAt(uint64_t position)
{
    EmptyStretcher();
    position_.store(position, std::memory_order_relaxed);
    Publish();
    started_ = true;
    clockStartPending_ = true;
}

double ClsAudioPitchUnit::GetTimeRatio() const
{
    return stretcher_ ? stretcher_->getTimeRatio() : 1.0;
}

double ClsAudioPitchUnit::GetPitchScale() const
{
    return stretcher_ ? stretcher_->getPitchScale() : 1.0;
}

int32_t ClsAudioPitchUnit::GetEngineVersion() const
{
    return stretcher_ ? stretcher_->getEngineVersion() : 0;
}

void ClsAudioPitchUnit::EmptyStretcher()
{
    if (keyMovedWhileHolding_)
    {
        MakeStretcher();
        return;
    }
    if (stretcher_)
        stretcher_->reset();
    holding_ = false;
    finalGiven_ = false;
}

// Everything the stretcher was given has come out again.
bool ClsAudioPitchUnit::Drained() const
{
    return !holding_ || (finalGiven_ && stretcher_->available() < 0);
}

bool ClsAudioPitchUnit::FitScratch(int32_t frames)
{
    if (scratch_.frames < frames && !scratch_.Resize(frames, AudioChannels))
        return false;
    if (left_.size() < static_cast<size_t>(frames))
    {
        left_.resize(static_cast<size_t>(frames));
        right_.resize(static_cast<size_t>(frames));
    }
    return true;
}

// Hands the first `frames` frames of the scratch to the stretcher.
void ClsAudioPitchUnit::Feed(int32_t frames, bool final)
{
    const float* in = scratch_.samples;
    for (int32_t i = 0; i < frames; ++i)
    {
        left_[static_cast<size_t>(i)] = in[2 * i];
        right_[static_cast<size_t>(i)] = in[2 * i + 1];
    }
    const float* channels[2] = {left_.data(), right_.data()};
    stretcher_->process(channels, static_cast<size_t>(frames), final);
    holding_ = true;
    finalGiven_ = final;
}

bool ClsAudioPitchUnit::Render(uint64_t position, ClsAudioBuffer* buffer)
{
    const bool sound = RenderBlock(position, buffer);
    Publish();
    return sound;
}

bool ClsAudioPitchUnit::RenderBlock(uint64_t position, ClsAudioBuffer* buffer)
{
    if (source_ == nullptr || !stretcher_ || buffer->channels != AudioChannels)
    {
        buffer->Silence();
        return false;
    }
    if (!started_)
    {
        EmptyStretcher();
        position_.store(position, std::memory_order_relaxed);
        started_ = true;
        clockStartPending_ = true;
    }
    if (clockStartPending_)
    {
        clockStartPending_ = false;
        clockStartRender_.store(position);
        clockStartPosition_.store(position_.load(std::memory_order_relaxed));
    }
    const int32_t n = buffer->frames;
    if (n == 0)
        return true;
    if (!FitScratch(n))
    {
        buffer->Silence();
        return false;
    }

    int32_t produced = 0;
    // Set once the source gave nothing or ended: nothing more is taken from it in this block.
    bool sourceDone = false;
    while (produced < n)
    {
        const int32_t need = n - produced;
        if (std::max(stretcher_->available(), 0) < need && !sourceDone)
        {
            // Input came back after the stretcher was told it had ended (a track added to a
            // finished deck): once the old ending has played out, start the stretcher afresh.
            if (finalGiven_ && Drained() && !source_->IsFinished())
                EmptyStretcher();
            if (finalGiven_)
            {
                sourceDone = true;
            }
            else
            {
                int32_t required = static_cast<int32_t>(stretcher_->getSamplesRequired());
                if (required > 0 && FitScratch(required))
                {
                    sourceDone = true;
                    ClsAudioBuffer view(scratch_.samples, required, AudioChannels);
                    uint64_t at = position_.load(std::memory_order_relaxed);
                    bool sound = source_->Render(at, &view);
                    bool ended = source_->IsFinished();
                    if (sound)
                    {
                        sourceDone = ended;
                        Feed(required, ended);
                    }
                    else if (ended && holding_)
                    {
                        // The source ended without a last sounding block: push silence through
                        // so that what the stretcher holds still comes out.
                        view.Silence();
                        Feed(required, true);
                    }
                    position_.store(at + static_cast<uint64_t>(required), std::memory_order_relaxed);
                }
            }
        }
        const int32_t take = std::min(need, std::max(stretcher_->available(), 0));
        if (take == 0)
            break;
        float* channels[2] = {left_.data(), right_.data()};
        const int32_t got = static_cast<int32_t>(stretcher_->retrieve(channels, static_cast<size_t>(take)));
        float* out = buffer->samples + static_cast<size_t>(produced) * AudioChannels;
        for (int32_t i = 0; i < got; ++i)
        {
            out[2 * i] = left_[static_cast<size_t>(i)];
            out[2 * i + 1] = right_[static_cast<size_t>(i)];
        }
        produced += got;
        if (got == 0)
            break;
    }
    buffer->Silence(produced);
    // Frames that came out of the stretcher are sound even after the source has ended.
    return produced > 0 || !sourceDone;
}

bool ClsAudioPitchUnit::IsFinished()
{
    if (source_ == nullptr)
        return true;
    if (!source_->IsFinished())
        return false;
    return !stretcher_ || Drained();
}

void ClsAudioPitchUnit::Reset()
{
    EmptyStretcher();
    started_ = false;
    position_.store(0, std::memory_order_relaxed);
    Publish();
    if (source_ != nullptr)
        source_->Reset();
}
