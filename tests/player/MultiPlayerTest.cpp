// The multiplayer on a real SDL device (the disk driver writes what it plays to a file), with
// Ogg Vorbis tracks of one tone each.
#include "player/MultiPlayer.h"
#include "data/Settings.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/MultiPlayerCaptureTest.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace
{
constexpr int64_t kRate = MultiPlayerCaptureTest::kRate;
constexpr double kToneLevel = 0.3;

class MultiPlayerTest : public MultiPlayerCaptureTest
{
protected:
    void SetUp() override
    {
        MultiPlayerCaptureTest::SetUp();
        player->mainGain = 1.0f;
        player->acousticGain = 1.0f;
        player->vocalsGain = 1.0f;
        player->fadeTime = 2.0f;
        player->SetMainVolume(1.0f);
    }

    // A track file of a cosine on one channel only (0 left, 1 right), silence on the other: it
    // sounds from its very first frame, so the first frame that is not silent tells where it began.
    std::string OneChannelFile(const std::string& name, int32_t channel, double frequency, double seconds)
    {
        std::string path = folder / name;
        const int64_t frames = static_cast<int64_t>(seconds * kRate);
        std::vector<float> samples(static_cast<size_t>(frames * 2), 0.0f);
        for (int64_t i = 0; i < frames; ++i)
            samples[static_cast<size_t>(2 * i + channel)] =
                static_cast<float>(kToneLevel * std::cos(2.0 * M_PI * frequency * static_cast<double>(i) / kRate));
        EXPECT_TRUE(WriteOggFile(path, samples, 2));
        return path;
    }
    // The first frame at or after `from` whose sample on the channel is not silent; -1 if none.
    int64_t FirstSound(int32_t channel, int64_t from = 0) const
    {
        for (int64_t i = std::max<int64_t>(from, 0); i < played.Frames(); ++i)
        {
            if (played.samples[static_cast<size_t>(2 * i + channel)] != 0.0f)
                return i;
        }
        return -1;
    }
    // Whether a tone sounds at about `level` over a stretch of the capture.
    bool Sounds(double frequency, int64_t from, int64_t frames, double level = kToneLevel) const
    {
        return std::fabs(played.Amplitude(frequency, from, frames) - level) < level * 0.1;
    }
    bool Silent(double frequency, int64_t from, int64_t frames) const
    {
        return played.Amplitude(frequency, from, frames) < kToneLevel * 0.05;
    }
    std::string ToneFile(const std::string& name, double frequency, double seconds, double level = kToneLevel)
    {
        return MultiPlayerCaptureTest::ToneFile(name, frequency, seconds, level);
    }
    bool Add(const std::string& path, uint64_t start, int32_t kind = ClsMultiPlayer::TrackMain, float level = 1.0f)
    {
        bool added = player->AddTrack(ClsString(path.c_str()), start, kind, level, 1.0f);
        EXPECT_TRUE(added) << player->GetFailureText().CStr();
        return added;
    }
    // Waits until the graph has rendered up to `frame` of the output.
    bool WaitForGraph(uint64_t frame, int limitMs = 30000)
    {
        return WaitUntil([&] { return player->GetGraphFrame() >= frame; }, limitMs);
    }
    // The main track switched off 1.5 s before its state ends, with a fade time of 4 s, and the
    // next state's main track (a tone of its own) added at the change-over, on the same deck or,
    // after a switch, on the other: the level goes on down through the change-over instead of
    // dropping to silence there.
    void ExpectTheGlideGoesOnThroughAChangeOver(bool otherDeck)
    {
        player->fadeTime = 4.0f;
        const uint64_t changeOver = 4 * kRate;
        const std::string next = ToneFile("next.ogg", 440.0, 2.0);
        ASSERT_TRUE(Add(ToneFile("first.ogg", 330.0, 3.0), kRate));
        ASSERT_TRUE(WaitForGraph(changeOver - kRate * 3 / 2));
        player->mainGain = 0.0f;
        player->ApplyTrackGains();
        if (otherDeck)
        {
            ASSERT_TRUE(player->SwitchDeck(0, 0));
        }
        ASSERT_TRUE(Add(next, changeOver));
        EXPECT_EQ(player->GetLateStarts(), 0);
        ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
        // Where the next track is heard: on the other deck, from where its clock started.
        int64_t heard = static_cast<int64_t>(changeOver);
        if (otherDeck)
        {
            const ClsAudioPitchUnit& deck = player->GetPitchUnit(1);
            heard = static_cast<int64_t>(deck.GetClockStartRender() + (changeOver - deck.GetClockStartPosition()));
        }
        StopAndLoad();
        const double before = played.Amplitude(330.0, static_cast<int64_t>(changeOver) - 4410, 2205);
        const double after = played.Amplitude(440.0, heard + 2205, 2205);
        // Still on its way down at the change-over (about 0.63 of full), and no step there.
        EXPECT_GT(before, kToneLevel * 0.4);
        EXPECT_LT(before, kToneLevel * 0.9);
        EXPECT_GT(after, before * 0.85) << before;
        EXPECT_LT(after, before * 1.02) << before;
    }
};
} // namespace

TEST_F(MultiPlayerTest, TracksAddedAtDifferentStartFramesSoundThatManyFramesApart)
{
    const uint64_t first = 44100; // beyond what the graph renders ahead as it starts
    const uint64_t apart = 12345;
    std::string left = OneChannelFile("left.ogg", 0, 440.0, 0.5);
    std::string right = OneChannelFile("right.ogg", 1, 440.0, 0.5);
    ASSERT_TRUE(Add(left, first));
    ASSERT_TRUE(Add(right, first + apart));
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    StopAndLoad();
    // The same onset on each channel: whatever the stretcher does to an onset, it does to both.
    int64_t a = played.Onset(440.0, kToneLevel, 0, 512, 0);
    int64_t b = played.Onset(440.0, kToneLevel, 0, 512, 1);
    EXPECT_NEAR(static_cast<double>(b - a), static_cast<double>(apart), 8.0);
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(first), 32.0);
    // And in the recording as it was heard.
    EXPECT_NEAR(static_cast<double>(capture->Onset(440.0, kToneLevel, 0, 512, 0)),
                static_cast<double>(capture->Heard(0, first)), 32.0);
}

TEST_F(MultiPlayerTest, TrackGainsFollowKindLevelKeyAndEngine)
{
    struct Case
    {
        const char* what;
        int32_t choice;
        int32_t key;
        float main;
        float acoustic;
        int32_t kind;
        float level;
        float gain;
    };
    const Case cases[] = {
        {"main", 0, 0, 1.0f, 1.0f, ClsMultiPlayer::TrackMain, 0.7f, 1.0f},
        {"main off", 0, 0, 0.0f, 1.0f, ClsMultiPlayer::TrackMain, 0.7f, 0.0f},
        {"guitar under the main track", 0, 0, 1.0f, 1.0f, ClsMultiPlayer::TrackAcoustic, 0.7f, 0.7f},
        {"guitar without the main track", 0, 0, 0.0f, 1.0f, ClsMultiPlayer::TrackAcoustic, 0.7f, 1.0f},
        {"guitar off", 0, 0, 1.0f, 0.0f, ClsMultiPlayer::TrackAcoustic, 0.7f, 0.0f},
        {"vocals, quality, +2", 1, 2, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.8f},
        {"vocals, quality, +3", 1, 3, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.0f},
        {"vocals, quality, -2", 1, -2, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.8f},
        {"vocals, auto, -2", 0, -2, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.8f},
        {"vocals, fast, 0", -1, 0, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.8f},
        {"vocals, fast, +1", -1, 1, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.0f},
        {"vocals, fast, -1", -1, -1, 1.0f, 1.0f, ClsMultiPlayer::TrackVocals, 1.0f, 0.0f},
        {"unknown kind", 0, 0, 1.0f, 1.0f, 7, 1.0f, 0.0f},
    };
    player->vocalsGain = 0.8f;
    for (const Case& c : cases)
    {
        ClsSettings::Instance()->Put("pitchChoice", ClsVariant(c.choice));
        player->mainGain = c.main;
        player->acousticGain = c.acoustic;
        player->SetPitch(c.key);
        EXPECT_EQ(player->GetTrackGain(c.kind, c.level), c.gain) << c.what;
        EXPECT_EQ(player->GetPitchChoice(), c.choice == 0 ? 1 : c.choice) << c.what;
    }
}

TEST_F(MultiPlayerTest, TheDecksMakeTheirStretchersForTheChosenEngineOnlyWhenFirstNeeded)
{
    // Made without them (start-up makes the player long before any song).
    for (int32_t deck = 0; deck < ClsMultiPlayer::Decks; ++deck)
    {
        EXPECT_EQ(player->GetPitchUnit(deck).GetStretchersMade(), 0) << deck;
        EXPECT_EQ(player->GetPitchUnit(deck).GetEngineVersion(), 0) << deck;
    }
    // Prepared, each deck has one stretcher of the engine the setting chooses, and no other.
    ClsSettings::Instance()->Put("pitchChoice", ClsVariant(ClsAudioPitchUnit::ChoiceFast));
    player->PrepareDecks();
    player->PrepareDecks();
    for (int32_t deck = 0; deck < ClsMultiPlayer::Decks; ++deck)
    {
        EXPECT_EQ(player->GetPitchUnit(deck).GetStretchersMade(), 1) << deck;
        EXPECT_EQ(player->GetPitchUnit(deck).GetEngineVersion(), 2) << deck;
    }

    // Unprepared, the first track makes them, and it is heard at the key set before it.
    ClsSettings::Instance()->Put("pitchChoice", ClsVariant(ClsAudioPitchUnit::ChoiceQuality));
    ClsMultiPlayer::FreeInstance();
    capture->Aim();
    player = ClsMultiPlayer::GetInstance();
    player->mainGain = 1.0f;
    player->SetMainVolume(1.0f);
    player->SetPitch(12);
    EXPECT_EQ(player->GetPitchUnit(0).GetStretchersMade(), 0);
    ASSERT_TRUE(Add(ToneFile("tone.ogg", 220.0, 1.0), 4410));
    EXPECT_EQ(player->GetPitchUnit(0).GetEngineVersion(), 3);
    EXPECT_EQ(player->GetPitchUnit(1).GetEngineVersion(), 3);
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    StopAndLoad();
    // An octave up: the tone at 440 Hz (quieter, as the stretcher keeps the formants), and
    // nothing left at its own 220 Hz.
    const int64_t onset = played.Onset(440.0, 0.05, 0);
    ASSERT_GE(onset, 0);
    EXPECT_GT(played.Amplitude(440.0, onset + 4410, 8820), 0.05);
    EXPECT_LT(played.Amplitude(220.0, onset + 4410, 8820), 0.01);
}

TEST_F(MultiPlayerTest, TrackGainsComeFromTheSettings)
{
    struct Case
    {
        const char* trackMain; // null: unset
        const char* trackAcoustic;
        const char* trackVocals;
        float main;
        float acoustic;
        float vocals;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1.0f, 1.0f, 1.0f},
        {"0", nullptr, "0.5", 0.0f, 0.0f, 0.5f}, // the guitar follows the main track
        {"0", "1", nullptr, 0.0f, 1.0f, 1.0f},
        {"1", "0", "0", 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const char* keys[3] = {"trackMain", "trackAcoustic", "trackVocals"};
        const char* values[3] = {c.trackMain, c.trackAcoustic, c.trackVocals};
        for (int32_t i = 0; i < 3; ++i)
        {
            if (values[i] != nullptr)
                ASSERT_TRUE(ClsSettings::Instance()->SetString(keys[i], values[i]));
            else
                ClsSettings::Instance()->Remove(keys[i]);
        }
        player->SetTrackGainsFromSettings();
        const std::string what = std::string(c.trackMain ? c.trackMain : "-") + " " +
                                 (c.trackAcoustic ? c.trackAcoustic : "-") + " " +
                                 (c.trackVocals ? c.trackVocals : "-");
        EXPECT_EQ(player->mainGain, c.main) << what;
        EXPECT_EQ(player->acousticGain, c.acoustic) << what;
        EXPECT_EQ(player->vocalsGain, c.vocals) << what;
    }
}

TEST_F(MultiPlayerTest, GainChangesGlideOverTheFadeTimeAndVocalsChangeAtOnce)
{
    const std::string main = ToneFile("main.ogg", 330.0, 4.0);
    const std::string vocals = ToneFile("vocals.ogg", 550.0, 4.0);
    ClsSettings::Instance()->Put("pitchChoice", ClsVariant(1));
    // Two seconds ahead: the second track (with its stretcher) must be in before the graph
    // reaches the start, also on a loaded machine under the sanitizers.
    const uint64_t start = 2 * kRate;
    ASSERT_TRUE(Add(main, start, ClsMultiPlayer::TrackMain));
    ASSERT_TRUE(Add(vocals, start, ClsMultiPlayer::TrackVocals));
    EXPECT_EQ(player->GetLateStarts(), 0);
    ClsAudioVolumeUnitEx* mainTrack = player->GetTrack(0, 0);
    ClsAudioVolumeUnitEx* vocalsTrack = player->GetTrack(0, 1);
    ASSERT_NE(mainTrack, nullptr);
    ASSERT_NE(vocalsTrack, nullptr);
    player->Inspect(
        [&]
        {
            EXPECT_EQ(mainTrack->gain, 1.0f);
            EXPECT_EQ(vocalsTrack->gain, 1.0f);
        });
    ASSERT_TRUE(WaitForGraph(start + 22050));

    // Three semitones up is beyond what the vocals are sung in: they go at once.
    const uint64_t keyChanged = player->GetGraphFrame();
    player->SetPitch(3);
    // The main track glides: 1 / (2.0 s x 100) per render.
    player->mainGain = 0.0f;
    player->ApplyTrackGains();
    player->Inspect(
        [&]
        {
            EXPECT_EQ(vocalsTrack->gain, 0.0f);
            EXPECT_EQ(vocalsTrack->target, 0.0f);
            EXPECT_FLOAT_EQ(mainTrack->step, -0.005f);
            EXPECT_EQ(mainTrack->target, 0.0f);
        });
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    StopAndLoad();
    const int64_t changed = static_cast<int64_t>(keyChanged);
    EXPECT_TRUE(Sounds(550.0, start + 4410, 4410)) << played.Amplitude(550.0, start + 4410, 4410);
    // The stretcher's own window is all that may still carry the vocals after the change.
    EXPECT_TRUE(Silent(550.0, changed + 8820, 4410)) << played.Amplitude(550.0, changed + 8820, 4410);
    EXPECT_TRUE(Silent(550.0 * std::pow(2.0, 3.0 / 12.0), changed + 8820, 4410));
}

TEST_F(MultiPlayerTest, ALevelGlideGoesOnThroughAChangeOverOnTheSameDeck)
{
    ExpectTheGlideGoesOnThroughAChangeOver(false);
}

TEST_F(MultiPlayerTest, ALevelGlideGoesOnThroughAChangeOverOnTheOtherDeck)
{
    ExpectTheGlideGoesOnThroughAChangeOver(true);
}

TEST_F(MultiPlayerTest, SwitchingDecksGoesOnFromTheSameSongFrameWhileTheOldDeckPlaysOut)
{
    const std::string oldTone = ToneFile("old.ogg", 440.0, 3.0);
    const std::string newTone = ToneFile("new.ogg", 220.0, 1.5);
    ASSERT_TRUE(Add(oldTone, 20000));
    ASSERT_TRUE(WaitForGraph(30000));
    ClsAudioPitchUnit& oldDeck = player->GetPitchUnit(0);
    ClsAudioPitchUnit& newDeck = player->GetPitchUnit(1);
    const uint64_t before = player->GetPosition();
    ASSERT_TRUE(player->SwitchDeck(3, 10));
    const uint64_t after = player->GetPosition();
    EXPECT_EQ(player->GetCurrentDeck(), 1);
    EXPECT_GE(after, before);
    EXPECT_EQ(newDeck.GetKeyShift(), 3);
    EXPECT_EQ(newDeck.GetTempo(), 10);
    EXPECT_EQ(oldDeck.GetKeyShift(), 0);
    const uint64_t start = player->GetPosition() + 22050;
    ASSERT_TRUE(Add(newTone, start));
    EXPECT_EQ(player->GetTrackCount(1), 1);
    EXPECT_EQ(player->GetTrackCount(0), 1);
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    // The new deck's clock began where the old one stood at the switch: between the positions
    // read just before and just after it, however long the switch took on a loaded machine.
    const uint64_t clockRender = newDeck.GetClockStartRender();
    const uint64_t clockPosition = newDeck.GetClockStartPosition();
    EXPECT_GE(clockPosition, before);
    EXPECT_LE(clockPosition, after);
    StopAndLoad();

    // Where the new tone should sound: from the deck's clock start, song frames shortened by
    // the tempo.
    const double ratio = 1.0 / 1.1;
    const int64_t newStart =
        static_cast<int64_t>(clockRender + static_cast<uint64_t>(static_cast<double>(start - clockPosition) * ratio));
    const int64_t newLength = static_cast<int64_t>(1.5 * kRate * ratio);
    const double raised = 220.0 * std::pow(2.0, 3.0 / 12.0);
    // Both together: the old deck at its own key, the new one three semitones up.
    EXPECT_TRUE(Sounds(440.0, newStart + 4410, 8820));
    EXPECT_TRUE(Sounds(raised, newStart + 4410, 8820)) << played.Amplitude(raised, newStart + 4410, 8820);
    EXPECT_TRUE(Silent(220.0, newStart + 4410, 8820));
    EXPECT_TRUE(Silent(440.0 * std::pow(2.0, 3.0 / 12.0), newStart + 4410, 8820));
    const int64_t onset = played.Onset(raised, kToneLevel, newStart - 4410, 2048);
    const int64_t offset = played.Offset(raised, kToneLevel, onset, onset + 2 * newLength, 2048);
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(newStart), 0.002 * kRate);
    // The stretcher ends a stretched tone a few milliseconds early.
    EXPECT_NEAR(static_cast<double>(offset - onset), static_cast<double>(newLength), 0.010 * kRate);
    // The old deck's tone, at its own tempo, lasts its three seconds.
    const int64_t oldOnset = played.Onset(440.0, kToneLevel, 0, 2048);
    const int64_t oldOffset = played.Offset(440.0, kToneLevel, oldOnset, played.Frames(), 2048);
    EXPECT_NEAR(static_cast<double>(oldOnset), 20000.0, 0.002 * kRate);
    EXPECT_NEAR(static_cast<double>(oldOffset - oldOnset), 3.0 * kRate, 0.002 * kRate);
}

// A song started after the last one ran out and before anyone stopped the output (the output
// played silence of its own meanwhile) is heard where the new deck's clock places it: the
// silence counts on the graph's clock as on the output's.
TEST_F(MultiPlayerTest, ASongStartedAfterTheLastRanOutIsHeardWhereItsClockPlacesIt)
{
    ASSERT_TRUE(Add(ToneFile("last.ogg", 440.0, 0.5), kRate));
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    const uint64_t ran = player->GetPlayedFrame();
    ASSERT_TRUE(WaitUntil([&] { return player->GetPlayedFrame() >= ran + 4 * 2205; }, 30000));

    ASSERT_TRUE(player->SwitchDeck(0, 0));
    const uint64_t start = player->GetPosition() + 22050;
    ASSERT_TRUE(Add(ToneFile("next.ogg", 330.0, 0.5), start));
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    uint64_t placed = 0;
    uint32_t run = 0;
    ASSERT_TRUE(player->FindOutputFrame(player->GetCurrentDeck(), start, placed, run));
    StopAndLoad();
    ASSERT_EQ(run, 0u);
    const int64_t onset = played.Onset(330.0, kToneLevel, static_cast<int64_t>(ran), 2048);
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(placed), 0.002 * kRate);
}

// The song position is read while the render lock is held elsewhere (here by the test, as by a
// filler part way through a slow block): it answers at once with the clock the last block left,
// the current deck's, across a deck switch and a stop, and it never goes back while playing.
TEST_F(MultiPlayerTest, ThePositionIsReadWithoutWaitingForTheRender)
{
    // With the decks locked: the current deck's clock as the render left it, and the position
    // read meanwhile on another thread, if that read came back within the limit.
    struct Read
    {
        bool answered = false;
        uint64_t position = 0;
        uint64_t clock = 0;
    };
    auto readWhileLocked = [&]
    {
        Read read;
        std::future<uint64_t> position;
        player->Inspect(
            [&]
            {
                read.clock = player->GetPitchUnit(player->GetCurrentDeck()).GetPosition();
                position = std::async(std::launch::async, [&] { return player->GetPosition(); });
                read.answered = position.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            });
        read.position = position.get();
        return read;
    };
    const std::string tone = ToneFile("tone.ogg", 440.0, 3.0);
    ASSERT_TRUE(Add(tone, 4410));
    ASSERT_TRUE(WaitForGraph(30000));
    Read playing = readWhileLocked();
    EXPECT_TRUE(playing.answered);
    EXPECT_EQ(playing.position, playing.clock);
    EXPECT_GT(playing.clock, 4410u);

    // Never backwards while the graph renders on.
    uint64_t last = player->GetPosition();
    const uint64_t until = player->GetGraphFrame() + 3 * ClsAudioDoubleBufferUnit::PieceFrames;
    while (player->GetGraphFrame() < until && !player->IsFinished())
    {
        const uint64_t now = player->GetPosition();
        EXPECT_GE(now, last);
        last = now;
    }

    // The other deck goes on from the same song frame.
    const uint64_t before = player->GetPosition();
    ASSERT_TRUE(player->SwitchDeck(2, 10));
    EXPECT_GE(player->GetPosition(), before);
    ASSERT_TRUE(Add(tone, player->GetPosition() + 4410));
    ASSERT_TRUE(WaitForGraph(player->GetGraphFrame() + 2 * ClsAudioDoubleBufferUnit::PieceFrames));
    Read switched = readWhileLocked();
    EXPECT_EQ(player->GetCurrentDeck(), 1);
    EXPECT_TRUE(switched.answered);
    EXPECT_EQ(switched.position, switched.clock);
    EXPECT_GE(switched.position, before);

    // A stop takes the clock back to the start; playing again runs it on from there.
    ASSERT_TRUE(player->Stop());
    EXPECT_EQ(player->GetPosition(), 0u);
    ASSERT_TRUE(Add(tone, 4410));
    ASSERT_TRUE(WaitForGraph(2 * ClsAudioDoubleBufferUnit::PieceFrames));
    Read again = readWhileLocked();
    EXPECT_TRUE(again.answered);
    EXPECT_EQ(again.position, again.clock);
    EXPECT_GT(again.position, 0u);
}

// Where a started state is heard, as the playing tick asks it for its log, answers "not yet" on
// another thread while the decks are locked (as by a filler part way through a slow piece) rather
// than waiting for them, and once they are free gives what a waiting question gives.
TEST_F(MultiPlayerTest, WhereAStateIsHeardIsAskedWithoutWaitingForTheRender)
{
    ASSERT_TRUE(Add(ToneFile("tone.ogg", 440.0, 3.0), 4410));
    ASSERT_TRUE(WaitForGraph(30000));
    const int32_t deck = player->GetCurrentDeck();
    bool answered = false;
    bool found = true;
    std::future<bool> asked;
    player->Inspect(
        [&]
        {
            asked = std::async(std::launch::async,
                               [&]
                               {
                                   uint64_t frame = 0;
                                   uint32_t run = 0;
                                   return player->FindOutputFrame(deck, 4410, frame, run, false);
                               });
            answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
    found = asked.get();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(found);

    uint64_t waited = 0;
    uint32_t waitedRun = 9;
    ASSERT_TRUE(player->FindOutputFrame(deck, 4410, waited, waitedRun));
    uint64_t frame = 0;
    uint32_t run = 9;
    ASSERT_TRUE(player->FindOutputFrame(deck, 4410, frame, run, false));
    EXPECT_EQ(frame, waited);
    EXPECT_EQ(run, waitedRun);
}

// What the playing tick reads every 100 ms besides the position (the time ratio, the master gain
// and whether the output has finished) answers on another thread while the decks are locked, and
// equals what the graph holds then: while playing, after a tempo change and a deck switch,
// through a fade to silence, after a stop, when a track comes into the stopped graph and when it
// has played out.
TEST_F(MultiPlayerTest, WhatTheTickReadsIsReadWithoutWaitingForTheRender)
{
    struct Read
    {
        bool answered = false;
        double ratio = 0.0;
        double heldRatio = 0.0;
        float gain = -1.0f;
        float heldGain = -2.0f;
        bool finished = false;
        bool heldFinished = true;
    };
    auto readWhileLocked = [&]
    {
        Read read;
        std::future<void> reader;
        player->Inspect(
            [&]
            {
                // What the graph holds: the stretcher's own ratio, the master's gain, and the
                // graph finished with nothing left in the ring.
                read.heldRatio = player->GetPitchUnit(player->GetCurrentDeck()).GetTimeRatio();
                read.heldGain = player->GetMasterVolume().gain;
                read.heldFinished = player->GetMasterVolume().IsFinished() &&
                                    player->GetDoubleBuffer().GetBufferedBytes() == 0;
                reader = std::async(std::launch::async,
                                    [&]
                                    {
                                        read.ratio = player->GetTimeRatio();
                                        read.gain = player->GetMasterGain();
                                        read.finished = player->IsFinished();
                                    });
                read.answered = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            });
        reader.get();
        return read;
    };
    auto expectSame = [](const Read& read, const char* when)
    {
        EXPECT_TRUE(read.answered) << when;
        EXPECT_DOUBLE_EQ(read.ratio, read.heldRatio) << when;
        EXPECT_EQ(read.gain, read.heldGain) << when;
        EXPECT_EQ(read.finished, read.heldFinished) << when;
    };

    player->SetTempo(10);
    ASSERT_TRUE(Add(ToneFile("long.ogg", 440.0, 4.0), 4410));
    ASSERT_TRUE(WaitForGraph(3 * ClsAudioDoubleBufferUnit::PieceFrames));
    Read playing = readWhileLocked();
    expectSame(playing, "playing");
    EXPECT_DOUBLE_EQ(playing.ratio, 1.0 / 1.1);
    EXPECT_EQ(playing.gain, 1.0f);
    EXPECT_FALSE(playing.finished);

    player->SetTempo(-20);
    Read slower = readWhileLocked();
    expectSame(slower, "after a tempo change");
    EXPECT_DOUBLE_EQ(slower.ratio, 1.25);

    ASSERT_TRUE(player->SwitchDeck(2, 25));
    ASSERT_TRUE(Add(ToneFile("next.ogg", 330.0, 4.0), player->GetPosition() + 2205));
    Read switched = readWhileLocked();
    expectSame(switched, "after a deck switch");
    EXPECT_DOUBLE_EQ(switched.ratio, 0.8);

    // The slowest fade takes many seconds to silence; the fastest reaches it in under one.
    ASSERT_TRUE(player->Fade(false));
    ASSERT_TRUE(WaitForGraph(player->GetGraphFrame() + 2 * ClsAudioDoubleBufferUnit::PieceFrames));
    Read fading = readWhileLocked();
    expectSame(fading, "fading");
    EXPECT_GT(fading.gain, 0.0f);
    EXPECT_LT(fading.gain, 1.0f);
    ASSERT_TRUE(player->Fade(false));
    ASSERT_TRUE(player->Fade(false));
    ASSERT_TRUE(WaitUntil([&] { return player->GetMasterGain() == 0.0f; }, 30000));
    Read faded = readWhileLocked();
    expectSame(faded, "faded out");
    EXPECT_FALSE(faded.finished);

    ASSERT_TRUE(player->Stop());
    ASSERT_TRUE(player->SetMainVolume(0.5f));
    Read stopped = readWhileLocked();
    expectSame(stopped, "stopped");
    EXPECT_TRUE(stopped.finished);
    EXPECT_EQ(stopped.gain, 0.5f);

    // A track in the stopped graph: no longer finished, before anything has rendered it.
    ASSERT_TRUE(Add(ToneFile("short.ogg", 440.0, 0.3), 2205));
    Read again = readWhileLocked();
    expectSame(again, "a track added");
    EXPECT_FALSE(again.finished);
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    Read ended = readWhileLocked();
    expectSame(ended, "played out");
    EXPECT_TRUE(ended.finished);
}

TEST_F(MultiPlayerTest, AFinishedTrackOfTheOtherDeckIsReused)
{
    const std::string shortTone = ToneFile("short.ogg", 440.0, 0.2);
    const std::string longTone = ToneFile("long.ogg", 330.0, 3.0);
    ASSERT_TRUE(Add(longTone, 0));
    ASSERT_TRUE(player->SwitchDeck(0, 0));
    const uint64_t start = player->GetPosition() + 4410;
    ASSERT_TRUE(Add(shortTone, start));
    ClsAudioVolumeUnitEx* finished = player->GetTrack(1, 0);
    ASSERT_TRUE(player->SwitchDeck(0, 0));
    EXPECT_TRUE(player->HasTrack(1, finished));
    // Until the short track has played through on its deck.
    ASSERT_TRUE(WaitUntil([&] { return !player->HasSoundingTracks(1); }));
    EXPECT_EQ(player->GetTracksMade(), 2);
    ASSERT_TRUE(Add(shortTone, player->GetPosition() + 4410));
    EXPECT_EQ(player->GetTracksMade(), 2);
    EXPECT_EQ(player->GetTrackCount(1), 0);
    EXPECT_EQ(player->GetTrackCount(0), 2);
    EXPECT_TRUE(player->HasTrack(0, finished));
}

namespace
{
// The slope of the tone's level in dB per second over windows of 50 ms, from `from` on, while
// it stays above `floor` (least squares).
double DecibelsPerSecond(const DiskCapture& capture, double frequency, int64_t from, int64_t to, double floor)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int64_t at = from; at + 2205 <= to; at += 2205)
    {
        double level = capture.Amplitude(frequency, at, 2205);
        if (level < floor)
            break;
        double x = static_cast<double>(at - from) / kRate;
        double y = 20.0 * std::log10(level);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n < 4)
        return 0.0;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}
} // namespace

TEST_F(MultiPlayerTest, FadesOutAtThreeSpeedsAndNoFurther)
{
    struct Speed
    {
        int32_t presses;
        double factor;
        double measureSeconds;
        double silentAfterMs; // 0: too slow to wait for
    };
    const Speed speeds[] = {{1, 1.0004, 2.5, 0.0}, {2, 1.002, 4.6, 3804.3}, {3, 1.01, 1.6, 763.9}};
    // The output plays what the graph rendered up to half a second later (the ring and the
    // queued blocks): only that much of the measured stretch is in the recording when it stops.
    const int64_t behind = 22050;
    const std::string tone = ToneFile("tone.ogg", 440.0, 6.0);
    // The graph's frame just before the first press and just after the last: the fade starts
    // between the two (far apart only on a loaded machine).
    uint64_t before[3] = {0, 0, 0};
    uint64_t pressed[3] = {0, 0, 0};
    for (int32_t i = 0; i < 3; ++i)
    {
        const Speed& speed = speeds[i];
        ASSERT_TRUE(Add(tone, 0));
        ASSERT_TRUE(WaitForGraph(22050));
        before[i] = player->GetGraphFrame();
        for (int32_t press = 1; press <= speed.presses; ++press)
        {
            ASSERT_TRUE(player->Fade(false));
            EXPECT_EQ(player->GetFadeState(), -press);
        }
        pressed[i] = player->GetGraphFrame();
        if (speed.presses == 3)
        {
            EXPECT_FALSE(player->Fade(false)) << "a fourth press";
            EXPECT_EQ(player->GetFadeState(), -3);
        }
        ASSERT_TRUE(WaitForGraph(pressed[i] + static_cast<uint64_t>(speed.measureSeconds * kRate)));
        if (speed.silentAfterMs > 0)
        {
            EXPECT_EQ(player->GetMasterGain(), 0.0f);
        }
        player->Stop();
        EXPECT_EQ(player->GetFadeState(), 0);
        player->SetMainVolume(1.0f);
    }
    ASSERT_TRUE(Add(tone, 0)); // a last run marks the end of the third
    ASSERT_TRUE(WaitForGraph(4410));
    // The output hands its first blocks over together once they are all rendered.
    ASSERT_TRUE(WaitUntil([&] { return player->GetOutput()->GetDevice()->GetReport().runStarts.Count() >= 4; }));
    StopAndLoad();
    ASSERT_EQ(report.runStarts.Count(), 4u);
    const int64_t piece = ClsAudioDoubleBufferUnit::PieceFrames;
    const std::vector<LoggedFade> fades = FadesFromLog(LogText());
    EXPECT_EQ(fades.size(), 6u) << LogText();
    size_t logged = 0;
    for (int32_t i = 0; i < 3; ++i)
    {
        const Speed& speed = speeds[i];
        const DiskCapture run = capture->Played(static_cast<uint32_t>(i));
        const int64_t from = static_cast<int64_t>(pressed[i]) + piece;
        const int64_t end = static_cast<int64_t>(pressed[i]) + static_cast<int64_t>(speed.measureSeconds * kRate) - behind;
        const double expected = -20.0 * std::log10(speed.factor) * 1000.0;
        const double slope = DecibelsPerSecond(run, 440.0, from, end, kToneLevel * 0.001);
        EXPECT_NEAR(slope, expected, std::fabs(expected) * 0.03) << speed.presses << " presses";

        // Each press logged its speed and where its fade is heard from: in its speed's run,
        // between the graph's frames read around the presses.
        for (int32_t press = 1; press <= speed.presses; ++press)
        {
            ASSERT_LT(logged, fades.size()) << LogText();
            const LoggedFade& fade = fades[logged++];
            EXPECT_EQ(fade.speed, press);
            EXPECT_FALSE(fade.in);
            EXPECT_NEAR(fade.factor, ClsMultiPlayer::FadeFactors[press], 1e-6);
            EXPECT_EQ(fade.run, static_cast<uint32_t>(i));
            EXPECT_GE(fade.frame, before[i]);
            EXPECT_LE(fade.frame, pressed[i]);
        }

        if (speed.silentAfterMs > 0)
        {
            const int64_t silent = run.SilentFrom(static_cast<int64_t>(before[i]), end);
            const int64_t after = static_cast<int64_t>(speed.silentAfterMs * kRate / 1000.0);
            EXPECT_GE(silent, static_cast<int64_t>(before[i]) + after - piece) << speed.presses << " presses";
            EXPECT_LE(silent, static_cast<int64_t>(pressed[i]) + after + piece) << speed.presses << " presses";
        }
    }
}

TEST_F(MultiPlayerTest, AFadeInDuringAFadeOutReturnsToTheRequestedVolume)
{
    const std::string tone = ToneFile("tone.ogg", 440.0, 4.0);
    player->SetMainVolume(0.8f);
    ASSERT_TRUE(Add(tone, 0));
    ASSERT_TRUE(WaitForGraph(22050));
    ASSERT_TRUE(player->Fade(false));
    ASSERT_TRUE(WaitForGraph(player->GetGraphFrame() + 22050));
    EXPECT_LT(player->GetMasterGain(), 0.8f);
    ASSERT_TRUE(player->Fade(true));
    EXPECT_EQ(player->GetFadeState(), 1);
    player->Inspect([&] { EXPECT_FLOAT_EQ(player->GetMasterVolume().rate, 1.0004f); });
    ASSERT_TRUE(WaitUntil([&] { return player->GetMasterGain() == 0.8f; }, 10000));
    const uint64_t back = player->GetGraphFrame();
    ASSERT_TRUE(WaitForGraph(back + 22050));
    StopAndLoad();
    EXPECT_TRUE(Sounds(440.0, static_cast<int64_t>(back) + 2205, 11025, kToneLevel * 0.8))
        << played.Amplitude(440.0, static_cast<int64_t>(back) + 2205, 11025);
}

// Resume at a pause while the song before is still fading out on its tail: the new start brings
// the master back to full volume, but the tail goes on down from the level it was heard at
// instead of jumping back up to full just before the new song begins, which starts at full.
TEST_F(MultiPlayerTest, ANewStartDuringAFadeOutLetsTheTailFadeOnAndPlaysAtFullVolume)
{
    const std::string tail = ToneFile("tail.ogg", 440.0, 4.0);
    const std::string next = ToneFile("next.ogg", 220.0, 1.5);
    ASSERT_TRUE(Add(tail, 0));
    ASSERT_TRUE(WaitForGraph(22050));
    ASSERT_TRUE(player->Fade(false));
    ASSERT_TRUE(WaitForGraph(player->GetGraphFrame() + kRate));
    const float faded = player->GetMasterGain();
    EXPECT_LT(faded, 0.9f);
    EXPECT_GT(faded, 0.1f);
    // As the arrangement player starts the next song: the other deck, then the volume.
    ASSERT_TRUE(player->SwitchDeck(0, 0));
    ASSERT_TRUE(player->SetMainVolumeForNewStart(1.0f));
    const int64_t restart = static_cast<int64_t>(player->GetGraphFrame());
    EXPECT_EQ(player->GetFadeState(), 0);
    EXPECT_EQ(player->GetMasterGain(), 1.0f);
    ASSERT_TRUE(Add(next, player->GetPosition() + 22050));
    ASSERT_TRUE(WaitForGraph(static_cast<uint64_t>(restart) + 2 * kRate));
    const ClsAudioPitchUnit& deck = player->GetPitchUnit(1);
    const int64_t heard = static_cast<int64_t>(deck.GetClockStartRender()) + 22050;
    StopAndLoad();
    const double before = played.Amplitude(440.0, restart - 2205, 2205);
    const double after = played.Amplitude(440.0, restart + 441, 2205);
    const double later = played.Amplitude(440.0, restart + kRate, 2205);
    EXPECT_GT(before, kToneLevel * 0.1);
    EXPECT_LT(after, before * 1.05) << "the tail jumped from " << before << " to " << after;
    EXPECT_LT(later, after * 0.9) << "the tail stopped fading at " << after;
    EXPECT_TRUE(Sounds(220.0, heard + 4410, 8820)) << played.Amplitude(220.0, heard + 4410, 8820);
}

namespace
{
// The largest second difference of the left channel over frames [from, to) of a capture: a
// click is a sudden bend in the waveform, which a smooth chord never has.
double LargestBend(const DiskCapture& capture, int64_t from, int64_t to)
{
    double largest = 0.0;
    for (int64_t i = std::max<int64_t>(from, 2); i < std::min(to, capture.Frames()); ++i)
    {
        const double bend = capture.At(i)[0] - 2.0 * capture.At(i - 1)[0] + capture.At(i - 2)[0];
        largest = std::max(largest, std::fabs(bend));
    }
    return largest;
}
} // namespace

// The operator moves the key while a song plays: on either engine the backing track glides to
// the new key without a click in what the sound device played.
TEST_F(MultiPlayerTest, KeyChangedWhilePlayingDoesNotClick)
{
    // A chord of 220 Hz with its second and third harmonics.
    const int64_t frames = 5 * kRate;
    std::vector<float> chord(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i)
    {
        double value = 0.0;
        for (int32_t k = 1; k <= 3; ++k)
            value += 0.2 * std::sin(2.0 * M_PI * 220.0 * k * static_cast<double>(i) / kRate);
        chord[static_cast<size_t>(2 * i)] = chord[static_cast<size_t>(2 * i + 1)] = static_cast<float>(value);
    }
    const std::string path = folder / "chord.ogg";
    ASSERT_TRUE(WriteOggFile(path, chord, 2));

    const int32_t choices[] = {ClsAudioPitchUnit::ChoiceFast, ClsAudioPitchUnit::ChoiceQuality};
    int64_t changed[2] = {0, 0};
    for (int32_t i = 0; i < 2; ++i)
    {
        ClsSettings::Instance()->Put("pitchChoice", ClsVariant(choices[i]));
        player->SetPitch(0);
        ASSERT_TRUE(Add(path, 0));
        ASSERT_TRUE(WaitForGraph(3 * kRate / 2));
        changed[i] = static_cast<int64_t>(player->GetGraphFrame());
        player->SetPitch(2);
        ASSERT_TRUE(WaitForGraph(static_cast<uint64_t>(changed[i] + 14 * kRate / 5)));
        player->Stop();
    }
    ASSERT_TRUE(Add(path, 0)); // a last run marks the end of the second
    ASSERT_TRUE(WaitForGraph(4410));
    ASSERT_TRUE(WaitUntil([&] { return player->GetOutput()->GetDevice()->GetReport().runStarts.Count() >= 3; }));
    StopAndLoad();
    ASSERT_EQ(report.runStarts.Count(), 3u);
    const double raised = 220.0 * std::pow(2.0, 2.0 / 12.0);
    for (int32_t i = 0; i < 2; ++i)
    {
        const DiskCapture run = capture->Played(static_cast<uint32_t>(i));
        const char* engine = choices[i] == ClsAudioPitchUnit::ChoiceFast ? "fast engine" : "finer engine";
        const int64_t at = changed[i];
        // Steady before the change (past the stretcher's start) and once the new key has settled.
        const double before = LargestBend(run, kRate / 2, at - kRate / 10);
        const double after = LargestBend(run, at + 6 * kRate / 5, at + 19 * kRate / 10);
        const double around = LargestBend(run, at - kRate / 10, at + 6 * kRate / 5);
        ASSERT_GT(before, 0.0) << engine;
        ASSERT_GT(after, 0.0) << engine;
        EXPECT_LT(around, 3.0 * std::max(before, after))
            << engine << ": steady " << before << " and " << after << ", around the change " << around;
        EXPECT_TRUE(Sounds(raised, at + 6 * kRate / 5, kRate / 2, 0.2)) << engine << " "
                                                                         << run.Amplitude(raised, at + 6 * kRate / 5, kRate / 2);
    }
}

TEST_F(MultiPlayerTest, TheDoubleBufferCanBeLeftOut)
{
    ClsSettings::Instance()->Put("useDoubleBuffer", ClsVariant(0));
    ClsSettings::Instance()->Put("useHighPriorityDoubleBuffer", ClsVariant(0));
    const std::string tone = ToneFile("tone.ogg", 440.0, 0.5);
    ASSERT_TRUE(Add(tone, 4410));
    EXPECT_EQ(player->GetOutput()->GetSource(), &player->GetMasterVolume());
    EXPECT_EQ(player->GetDoubleBuffer().GetPriority(), 0);
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    player->Stop();
    // Settings are read again when playing starts again.
    ClsSettings::Instance()->Put("useDoubleBuffer", ClsVariant(1));
    ClsSettings::Instance()->Put("useHighPriorityDoubleBuffer", ClsVariant(1));
    ASSERT_TRUE(Add(tone, 4410));
    EXPECT_EQ(player->GetOutput()->GetSource(), &player->GetDoubleBuffer());
    EXPECT_EQ(player->GetDoubleBuffer().GetPriority(), 1);
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    StopAndLoad();
    ASSERT_EQ(report.runStarts.Count(), 2u);
    for (uint32_t run = 0; run < 2; ++run)
    {
        int64_t onset = capture->Played(run).Onset(440.0, kToneLevel, 0);
        EXPECT_NEAR(static_cast<double>(onset), 4410.0, 32.0) << run;
    }
}

// Everything the application thread does to the graph, over and over while it plays; the
// ThreadSanitizer build checks that none of it races with the output or the filler.
TEST_F(MultiPlayerTest, ChangesWhilePlayingKeepTheirLocks)
{
    const std::string shortTone = ToneFile("short.ogg", 440.0, 0.1);
    const std::string longTone = ToneFile("long.ogg", 330.0, 1.0);
    int32_t round = 0;
    while (round < 60)
    {
        ++round;
        const uint64_t now = player->GetPosition();
        ASSERT_TRUE(Add(round % 3 == 0 ? longTone : shortTone, now + 2205, 1 + round % 3, 0.7f));
        player->SetPitch(round % 5 - 2);
        player->SetTempo((round % 4) * 5);
        player->mainGain = static_cast<float>(round % 2);
        player->acousticGain = 1.0f - player->mainGain;
        player->ApplyTrackGains();
        if (round % 7 == 0)
            player->SwitchDeck(round % 3, -(round % 3) * 5);
        if (round % 11 == 0)
            player->Fade(round % 2 == 0);
        if (round % 13 == 0)
            player->GlideOutCurrentDeck();
        if (round % 17 == 0)
            player->SetMainVolume(0.9f);
        if (round % 29 == 0)
            player->Stop();
        player->GetMasterGain();
        player->HasSoundingTracks();
        player->IsFinished();
        player->GetTimeRatio();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(player->GetTracksMade(), round) << "finished tracks are reused";
}

TEST_F(MultiPlayerTest, ItCanBeDeletedAndMadeAgain)
{
    const std::string tone = ToneFile("tone.ogg", 440.0, 0.3);
    ASSERT_TRUE(Add(tone, 4410));
    ClsMultiPlayer::FreeInstance();
    EXPECT_EQ(ClsMultiPlayer::GetExisting(), nullptr);
    capture->Aim();
    player = ClsMultiPlayer::GetInstance();
    player->mainGain = 1.0f;
    player->SetMainVolume(1.0f);
    ASSERT_TRUE(Add(tone, 4410));
    ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 30000));
    StopAndLoad();
    EXPECT_GE(played.Onset(440.0, kToneLevel, 0), 0);
}

TEST(MultiPlayerDeviceTest, WithoutASoundDeviceAddingAnswersAtOnceWithTheDevicesReason)
{
    TempFolder folder;
    const std::string tone = folder / "tone.ogg";
    ASSERT_TRUE(WriteOggFile(tone, Tone(4410, 2, 440.0, 0.3), 2));
    struct Case
    {
        const char* driver;
        std::string file;
    };
    const Case cases[] = {{"no-such-driver", ""}, {"disk", "/nonexistent-folder/capture.raw"}};
    for (const Case& c : cases)
    {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv("SDL_DISKAUDIOFILE", c.file.c_str(), 1);
        auto started = std::chrono::steady_clock::now();
        ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
        EXPECT_FALSE(player->IsOpen()) << c.driver;
        EXPECT_FALSE(player->AddTrack(ClsString(tone.c_str()), 0, ClsMultiPlayer::TrackMain, 1.0f, 1.0f));
        std::string failure = player->GetFailureText().CStr();
        EXPECT_EQ(failure.rfind("No audio output: ", 0), 0u) << failure;
        EXPECT_GT(failure.size(), std::string("No audio output: ").size()) << failure;
        EXPECT_FALSE(player->IsPlaying());
        EXPECT_TRUE(player->IsFinished());
        EXPECT_EQ(player->GetPosition(), 0u);
        EXPECT_TRUE(player->Stop());
        ClsMultiPlayer::FreeInstance();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.driver;
    }
    ClsSettings::Free();
}

TEST_F(MultiPlayerTest, ATrackFileThatCannotPlayIsToldApartFromTheDevice)
{
    WriteWholeFile(folder / "not-ogg.ogg", "plain text, not a track");
    const std::string files[] = {folder / "missing.ogg", folder / "not-ogg.ogg"};
    for (const std::string& file : files)
    {
        EXPECT_FALSE(player->AddTrack(ClsString(file.c_str()), 0, ClsMultiPlayer::TrackMain, 1.0f, 1.0f));
        std::string failure = player->GetFailureText().CStr();
        EXPECT_EQ(failure.rfind("Cannot play the track file " + file + ": ", 0), 0u) << failure;
        EXPECT_EQ(player->GetTrackCount(0), 0);
    }
    EXPECT_FALSE(player->IsPlaying());
}
