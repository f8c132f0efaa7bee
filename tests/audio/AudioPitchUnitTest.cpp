// The key and tempo unit, measured on what it renders: tones through the stretcher, the source
// frames it takes per output block, and the end of the sound when its source finishes.
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "support/AudioFiles.h"
#include "support/TestUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr int32_t kBlock = 2205; // 50 ms, the output's block

const char* EngineName(int32_t choice)
{
    return choice == ClsAudioPitchUnit::ChoiceFast ? "fast engine" : "finer engine";
}

// Renders `blocks` blocks of the unit (or of whatever unit is given) one after another.
std::vector<float> RenderBlocks(ClsAudioUnit& unit, int32_t blocks, int32_t frames = kBlock)
{
    std::vector<float> out;
    ClsAudioBuffer block;
    EXPECT_TRUE(block.Resize(frames, 2));
    for (int32_t i = 0; i < blocks; ++i)
    {
        unit.Render(static_cast<uint64_t>(i) * static_cast<uint64_t>(frames), &block);
        out.insert(out.end(), block.samples, block.samples + block.SampleCount());
    }
    return out;
}

// The frequency of a steady tone in the left channel, from its rising zero crossings placed
// between samples by linear interpolation.
double MeasureFrequency(const std::vector<float>& samples, size_t fromFrame, size_t frames)
{
    double first = -1.0;
    double last = -1.0;
    int32_t crossings = 0;
    for (size_t i = fromFrame + 1; i < fromFrame + frames; ++i)
    {
        double a = samples[2 * (i - 1)];
        double b = samples[2 * i];
        if (a < 0.0 && b >= 0.0)
        {
            double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * 44100.0 / (last - first);
}

// The frames between the first and the last sample at half the tone's amplitude or more: the
// length of a tone burst, its ramps at either end counted half.
int64_t SoundingSpan(const std::vector<float>& samples, float amplitude)
{
    int64_t first = -1;
    int64_t last = -1;
    for (size_t i = 0; i < samples.size() / 2; ++i)
    {
        if (std::fabs(samples[2 * i]) >= amplitude / 2)
        {
            if (first < 0)
                first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
        }
    }
    return first < 0 ? 0 : last - first;
}
} // namespace

TEST(AudioPitchUnitTest, KeyShiftMovesAToneByTheEqualTemperedRatio)
{
    struct Case
    {
        int32_t choice;
        int32_t key;
        int32_t tempo;
        double expected;
    };
    const Case cases[] = {
        {ClsAudioPitchUnit::ChoiceQuality, 3, 0, 523.251}, {ClsAudioPitchUnit::ChoiceFast, 3, 0, 523.251},
        {ClsAudioPitchUnit::ChoiceAuto, 3, 10, 523.251},   {ClsAudioPitchUnit::ChoiceFast, 3, 10, 523.251},
        {ClsAudioPitchUnit::ChoiceFast, -5, -20, 329.628}, {ClsAudioPitchUnit::ChoiceQuality, 0, 10, 440.0},
    };
    for (const Case& c : cases)
    {
        ToneUnit tone(440.0, 0.5f);
        ClsAudioPitchUnit pitch;
        pitch.CreateStretcher(c.choice);
        pitch.SetSource(&tone);
        pitch.SetPitch(c.key);
        pitch.SetTempo(c.tempo);
        std::vector<float> out = RenderBlocks(pitch, 40);
        // One second once the stretcher's start-up has passed.
        double frequency = MeasureFrequency(out, 22050, 44100);
        EXPECT_NEAR(frequency, c.expected, 0.5)
            << EngineName(c.choice) << ", key " << c.key << ", tempo " << c.tempo;
    }
}

TEST(AudioPitchUnitTest, UnchangedKeyAndTempoPassTheToneAtItsLevel)
{
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality})
    {
        ToneUnit tone(440.0, 0.5f);
        ClsAudioPitchUnit pitch;
        pitch.CreateStretcher(choice);
        pitch.SetSource(&tone);
        EXPECT_EQ(pitch.GetTimeRatio(), 1.0);
        EXPECT_EQ(pitch.GetPitchScale(), 1.0);
        std::vector<float> out = RenderBlocks(pitch, 40);
        EXPECT_NEAR(MeasureFrequency(out, 22050, 44100), 440.0, 0.2) << EngineName(choice);
        double level = ToDecibels(GoertzelAmplitude(out.data() + 2 * 22050, 44100, 2, 0, 440.0));
        EXPECT_NEAR(level, ToDecibels(0.5), 1.0) << EngineName(choice);
    }
}

// Song time runs at the tempo: every output frame takes 1 + tempo/100 source frames.
TEST(AudioPitchUnitTest, TempoSetsTheSourceFramesTakenPerOutputBlock)
{
    struct Case
    {
        int32_t tempo;
        double perFrame;
    };
    const Case cases[] = {{10, 1.1}, {-20, 0.8}, {0, 1.0}};
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality})
    {
        for (const Case& c : cases)
        {
            ToneUnit tone(440.0, 0.5f);
            ClsAudioPitchUnit pitch;
            pitch.CreateStretcher(choice);
            pitch.SetSource(&tone);
            pitch.SetPitch(3);
            pitch.SetTempo(c.tempo);
            RenderBlocks(pitch, 20);
            uint64_t before = pitch.GetPosition();
            RenderBlocks(pitch, 100);
            double taken = static_cast<double>(pitch.GetPosition() - before);
            EXPECT_NEAR(taken / (100.0 * kBlock), c.perFrame, 0.005 * c.perFrame)
                << EngineName(choice) << ", tempo " << c.tempo;
        }
    }
}

TEST(AudioPitchUnitTest, TempoAndKeySetTheStretchersRatios)
{
    ClsAudioPitchUnit pitch;
    pitch.SetTempo(10);
    EXPECT_DOUBLE_EQ(pitch.GetTimeRatio(), 1.0 / 1.1);
    pitch.SetTempo(-20);
    EXPECT_DOUBLE_EQ(pitch.GetTimeRatio(), 1.25);
    pitch.SetTempo(0);
    EXPECT_EQ(pitch.GetTimeRatio(), 1.0);
    // No tempo, or less than none, cannot be played: the unit keeps what it had.
    pitch.SetTempo(-100);
    EXPECT_EQ(pitch.GetTempo(), 0);
    EXPECT_EQ(pitch.GetTimeRatio(), 1.0);

    pitch.SetPitch(3);
    EXPECT_EQ(pitch.GetKeyShift(), 3);
    EXPECT_DOUBLE_EQ(pitch.GetPitchScale(), std::pow(2.0, 0.25));
    pitch.SetPitch(-12);
    EXPECT_DOUBLE_EQ(pitch.GetPitchScale(), 0.5);
}

TEST(AudioPitchUnitTest, EngineChoiceKeepsOrReplacesTheStretcher)
{
    ClsAudioPitchUnit pitch;
    EXPECT_EQ(pitch.GetEngineChoice(), ClsAudioPitchUnit::ChoiceAuto);
    EXPECT_EQ(pitch.GetEngineVersion(), 3);
    pitch.SetPitch(3);
    pitch.SetTempo(10);

    struct Step
    {
        int32_t choice;
        bool replaced;
        int32_t engine;
    };
    const Step steps[] = {
        {ClsAudioPitchUnit::ChoiceQuality, false, 3}, {ClsAudioPitchUnit::ChoiceAuto, false, 3},
        {ClsAudioPitchUnit::ChoiceQuality, false, 3}, {ClsAudioPitchUnit::ChoiceFast, true, 2},
        {ClsAudioPitchUnit::ChoiceFast, false, 2},    {ClsAudioPitchUnit::ChoiceAuto, true, 3},
    };
    for (const Step& step : steps)
    {
        const int32_t before = pitch.GetStretchersMade();
        pitch.CreateStretcher(step.choice);
        EXPECT_EQ(pitch.GetStretchersMade() != before, step.replaced) << "choice " << step.choice;
        EXPECT_EQ(pitch.GetEngineChoice(), step.choice);
        EXPECT_EQ(pitch.GetEngineVersion(), step.engine) << "choice " << step.choice;
        // A new stretcher plays at the unit's key and tempo, not at the recorded ones.
        EXPECT_DOUBLE_EQ(pitch.GetPitchScale(), std::pow(2.0, 0.25));
        EXPECT_DOUBLE_EQ(pitch.GetTimeRatio(), 1.0 / 1.1);
    }
}

TEST(AudioPitchUnitTest, AUnitMadeWithoutAStretcherMakesItsFirstOneAtTheKeyAndTempoItWasGiven)
{
    ClsAudioPitchUnit pitch(false);
    EXPECT_EQ(pitch.GetStretchersMade(), 0);
    EXPECT_EQ(pitch.GetEngineVersion(), 0);
    pitch.SetPitch(3);
    pitch.SetTempo(10);
    EXPECT_EQ(pitch.GetKeyShift(), 3);
    EXPECT_EQ(pitch.GetTempo(), 10);

    pitch.CreateStretcher(ClsAudioPitchUnit::ChoiceFast);
    EXPECT_EQ(pitch.GetStretchersMade(), 1);
    EXPECT_EQ(pitch.GetEngineVersion(), 2);
    EXPECT_DOUBLE_EQ(pitch.GetPitchScale(), std::pow(2.0, 0.25));
    EXPECT_DOUBLE_EQ(pitch.GetTimeRatio(), 1.0 / 1.1);
}

namespace
{
// A steady chord of a tone and its second and third harmonics on both channels: a sound whose
// waveform is smooth, so that any step the stretcher puts into it stands out.
class HarmonicUnit : public ClsAudioUnit
{
public:
    bool Render(uint64_t position, ClsAudioBuffer* buffer) override
    {
        for (int32_t i = 0; i < buffer->frames; ++i)
        {
            const double t = static_cast<double>(position + static_cast<uint64_t>(i)) / 44100.0;
            double value = 0.0;
            for (int32_t k = 1; k <= 3; ++k)
                value += 0.2 * std::sin(2.0 * M_PI * 220.0 * k * t);
            for (int32_t c = 0; c < buffer->channels; ++c)
                buffer->samples[i * buffer->channels + c] = static_cast<float>(value);
        }
        return true;
    }
    bool IsFinished() override { return false; }
    void Reset() override {}
};

// The largest second difference of the left channel over frames [from, to): a click is a
// sudden bend in the waveform, which a smooth chord never has.
double LargestBend(const std::vector<float>& samples, size_t from, size_t to)
{
    double largest = 0.0;
    for (size_t i = from + 2; i < to; ++i)
    {
        const double bend = samples[2 * i] - 2.0 * samples[2 * (i - 1)] + samples[2 * (i - 2)];
        largest = std::max(largest, std::fabs(bend));
    }
    return largest;
}
} // namespace

// The operator moves the key while the song plays: the sound glides to the new key without a
// click on either engine.
TEST(AudioPitchUnitTest, KeyChangedWhilePlayingDoesNotClick)
{
    const int32_t before = 40; // two seconds: the stretcher's start-up has long passed
    const int32_t after = 40;
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality})
    {
        for (int32_t key : {2, -2, 5})
        {
            HarmonicUnit chord;
            ClsAudioPitchUnit pitch;
            pitch.CreateStretcher(choice);
            pitch.SetSource(&chord);
            std::vector<float> out = RenderBlocks(pitch, before);
            pitch.SetPitch(key);
            std::vector<float> rest = RenderBlocks(pitch, after);
            out.insert(out.end(), rest.begin(), rest.end());

            const size_t changed = static_cast<size_t>(before) * kBlock;
            const size_t second = 44100;
            const double steadyBefore = LargestBend(out, changed - second, changed);
            // After the change, once the new key has settled: the same chord higher or lower.
            const double steadyAfter = LargestBend(out, out.size() / 2 - second, out.size() / 2);
            const double steady = std::max(steadyBefore, steadyAfter);
            const double around = LargestBend(out, changed, changed + second);
            ASSERT_GT(steady, 0.0);
            EXPECT_LT(around, 3.0 * steady) << EngineName(choice) << ", key 0 to " << key << ": steady "
                                             << steady << ", around the change " << around;
            // And it did move: the chord's root is at the new key.
            const double root = 220.0 * std::pow(2.0, key / 12.0);
            const double level = GoertzelAmplitude(out.data() + out.size() - 2 * second, second, 2, 0, root);
            EXPECT_GT(level, 0.1) << EngineName(choice) << ", key " << key;
        }
    }
}

TEST(AudioPitchUnitTest, WithoutSourceItIsSilentAndFinished)
{
    ClsAudioPitchUnit pitch;
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    block.samples[7] = 1.0f;
    EXPECT_FALSE(pitch.Render(0, &block));
    EXPECT_EQ(block.samples[7], 0.0f);
    EXPECT_TRUE(pitch.IsFinished());
}

// The first render fixes the clock; later positions are ignored. Reset and RestartAt set it anew.
TEST(AudioPitchUnitTest, ClockStartsAtTheFirstRenderAndRestarts)
{
    ToneUnit tone(440.0, 0.5f);
    ClsAudioPitchUnit pitch;
    pitch.SetSource(&tone);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    EXPECT_FALSE(pitch.IsStarted());
    pitch.Render(5000, &block);
    EXPECT_TRUE(pitch.IsStarted());
    EXPECT_EQ(tone.firstPosition, 5000u);
    uint64_t after = pitch.GetPosition();
    EXPECT_GT(after, 5000u);
    pitch.Render(0, &block); // ignored
    EXPECT_GT(pitch.GetPosition(), after);

    pitch.Reset();
    EXPECT_EQ(tone.resets, 1);
    EXPECT_FALSE(pitch.IsStarted());
    EXPECT_EQ(pitch.GetPosition(), 0u);

    tone.renders = 0;
    pitch.RestartAt(90000);
    EXPECT_TRUE(pitch.IsStarted());
    EXPECT_EQ(pitch.GetPosition(), 90000u);
    pitch.Render(123, &block);
    EXPECT_EQ(tone.firstPosition, 90000u);
}

// What another thread reads as the clock: while a block renders, the source is pulled several
// times and the running position moves on with each pull, but the published one stays where the
// last whole block left it until this block is done; RestartAt and Reset publish at once.
TEST(AudioPitchUnitTest, ThePublishedClockMovesOnlyByWholeBlocks)
{
    // Notes, at each pull, the position published and the one the unit runs on.
    class WatchingUnit : public ToneUnit
    {
    public:
        WatchingUnit() : ToneUnit(440.0, 0.5f) {}
        bool Render(uint64_t position, ClsAudioBuffer* buffer) override
        {
            if (pitch != nullptr)
                seen.push_back({pitch->GetPublishedPosition(), pitch->GetPosition()});
            return ToneUnit::Render(position, buffer);
        }
        const ClsAudioPitchUnit* pitch = nullptr;
        std::vector<std::pair<uint64_t, uint64_t>> seen;
    };
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality})
    {
        SCOPED_TRACE(EngineName(choice));
        WatchingUnit source;
        ClsAudioPitchUnit pitch;
        pitch.CreateStretcher(choice);
        pitch.SetPitch(3);
        pitch.SetTempo(10);
        pitch.SetSource(&source);
        source.pitch = &pitch;
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        EXPECT_EQ(pitch.GetPublishedPosition(), 0u);
        bool pulledTwice = false;
        uint64_t blockStart = 0;
        for (int32_t i = 0; i < 20; ++i)
        {
            source.seen.clear();
            pitch.Render(static_cast<uint64_t>(i) * kBlock, &block);
            for (const auto& [published, running] : source.seen)
                EXPECT_EQ(published, blockStart) << "block " << i;
            pulledTwice = pulledTwice || (source.seen.size() > 1 && source.seen.back().second > blockStart);
            EXPECT_EQ(pitch.GetPublishedPosition(), pitch.GetPosition()) << "block " << i;
            blockStart = pitch.GetPosition();
        }
        // The case that matters happened: a block that pulled more than once.
        EXPECT_TRUE(pulledTwice);

        pitch.RestartAt(90000);
        EXPECT_EQ(pitch.GetPublishedPosition(), 90000u);
        pitch.Render(0, &block);
        EXPECT_EQ(pitch.GetPublishedPosition(), pitch.GetPosition());
        EXPECT_GT(pitch.GetPublishedPosition(), 90000u);
        pitch.Reset();
        EXPECT_EQ(pitch.GetPublishedPosition(), 0u);
    }
}

// A burst of tone played out through a mixer, as a deck plays into the top mixer: all of it
// comes out, including what is still inside the stretcher when the source finishes, whether the
// source notices its end in its last sounding block or one silent block later. The burst starts
// after half a second of silence, as a track does after its start frame: a real-time stretcher
// softens whatever sounds in its very first frames.
TEST(AudioPitchUnitTest, EndOfTheSourceIsPlayedOut)
{
    struct Case
    {
        int32_t choice;
        int32_t tempo;
        bool lateFinish;
    };
    const Case cases[] = {
        {ClsAudioPitchUnit::ChoiceQuality, 0, false}, {ClsAudioPitchUnit::ChoiceFast, 0, false},
        {ClsAudioPitchUnit::ChoiceQuality, 10, false}, {ClsAudioPitchUnit::ChoiceFast, -20, true},
        {ClsAudioPitchUnit::ChoiceQuality, 0, true},
    };
    const uint64_t lead = 22050;
    const uint64_t burst = 44100;
    for (const Case& c : cases)
    {
        ToneUnit tone(440.0, 0.5f, lead + burst);
        tone.start = lead;
        tone.lateFinish = c.lateFinish;
        ClsAudioPitchUnit pitch;
        pitch.CreateStretcher(c.choice);
        pitch.SetSource(&tone);
        pitch.SetTempo(c.tempo);
        ClsAudioMixerUnit mixer;
        mixer.AddSource(&pitch);

        std::vector<float> out;
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        int32_t blocks = 0;
        for (; blocks < 200 && !mixer.IsFinished(); ++blocks)
        {
            mixer.Render(static_cast<uint64_t>(blocks) * kBlock, &block);
            out.insert(out.end(), block.samples, block.samples + block.SampleCount());
        }
        ASSERT_TRUE(mixer.IsFinished()) << "the stretcher never ran empty";
        double expected = static_cast<double>(burst) / (1.0 + c.tempo / 100.0);
        EXPECT_NEAR(static_cast<double>(SoundingSpan(out, 0.5f)), expected, 0.02 * expected)
            << EngineName(c.choice) << ", tempo " << c.tempo << (c.lateFinish ? ", late finish" : "");

        // Played out, it stays silent and finished.
        EXPECT_FALSE(pitch.Render(0, &block));
        EXPECT_TRUE(pitch.IsFinished());
    }
}

// A deck whose tracks all ended gets a new one: the stretcher takes input again.
TEST(AudioPitchUnitTest, NewInputAfterTheEndPlays)
{
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality})
    {
        ToneUnit tone(440.0, 0.5f, 22050);
        ClsAudioPitchUnit pitch;
        pitch.CreateStretcher(choice);
        pitch.SetSource(&tone);
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        for (int32_t i = 0; i < 100 && !pitch.IsFinished(); ++i)
            pitch.Render(0, &block);
        ASSERT_TRUE(pitch.IsFinished());

        uint64_t now = pitch.GetPosition();
        tone.Restart(now, now + 10 * 44100);
        EXPECT_FALSE(pitch.IsFinished());
        std::vector<float> out = RenderBlocks(pitch, 40);
        EXPECT_NEAR(MeasureFrequency(out, 22050, 44100), 440.0, 0.2) << EngineName(choice);
        EXPECT_GT(GoertzelAmplitude(out.data() + 2 * 22050, 44100, 2, 0, 440.0), 0.4) << EngineName(choice);
    }
}

// A deck used again starts silent: nothing of a song whose key or tempo was changed while it
// played comes out ahead of the next song's tracks (the stretcher's own reset kept some of the
// sound once the key had moved under it, a loud click when the next song began).
TEST(AudioPitchUnitTest, TheNextSongOnADeckStartsSilentAfterAKeyChangedWhilePlaying)
{
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality})
    {
        for (const std::pair<int32_t, int32_t>& keyTempo : {std::pair<int32_t, int32_t>{1, 14}, {0, 14}, {-2, 0}})
        {
            // The next song taken over while playing (the deck restarts at the song position), or
            // started from idle (the whole graph is reset after that).
            for (bool fromIdle : {false, true})
            {
                ToneUnit tone(440.0, 0.5f, 4 * 44100);
                ClsAudioPitchUnit pitch;
                pitch.CreateStretcher(choice);
                pitch.SetSource(&tone);
                RenderBlocks(pitch, 20);
                // Key and tempo changed while the song plays, which then plays out to its end.
                pitch.SetPitch(keyTempo.first);
                pitch.SetTempo(keyTempo.second);
                RenderBlocks(pitch, 80);
                EXPECT_TRUE(pitch.IsFinished());
                pitch.RestartAt(0);
                pitch.SetPitch(0);
                pitch.SetTempo(0);
                if (fromIdle)
                    pitch.Reset();
                tone.Restart(22050, 0);
                std::vector<float> out = RenderBlocks(pitch, 5);
                float loudest = 0.0f;
                size_t at = 0;
                for (size_t i = 0; i < out.size(); ++i)
                {
                    if (std::fabs(out[i]) > loudest)
                    {
                        loudest = std::fabs(out[i]);
                        at = i / 2;
                    }
                }
                EXPECT_LT(loudest, 1e-4f) << EngineName(choice) << ", key " << keyTempo.first << ", tempo "
                                          << keyTempo.second << (fromIdle ? ", from idle" : ", taken over")
                                          << ": frame " << at;
            }
        }
    }
}
