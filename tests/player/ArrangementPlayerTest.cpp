// The arrangement player playing a stored song in real time on SDL's disk driver, run on an
// application loop as in the program: its ticks come from its own timer. A recorder stands in for
// the lyric views, the playing screen and the shell, noting each call with the song time and the
// player's marks; the playing screen's part (lining up the next section when the song reaches the
// end of the line-up) is a script.
#include "player/ArrangementPlayer.h"
#include "audio/AudioDoubleBufferUnit.h"
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "audio/AudioVorbisUnit.h"
#include "core/Application.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "platform/PowerRequest.h"
#include "player/MultiPlayer.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/ModelFixtures.h"
#include "support/PinnedClock.h"
#include "support/PlayerFixtures.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace EveningSong;

namespace
{
constexpr double kRate = 44100.0;
// A state starts within this of its change-over.
constexpr double kOnTime = 0.002 * kRate;

// One call the player made, with what it knew then.
struct Record
{
    std::string what;
    std::string text;
    int64_t song = 0; // song time, ms
    bool playing = false;
    int64_t state = 0;
    int64_t stateStart = 0;
    int64_t changeOver = 0;
    int64_t targetStart = 0;
    bool advanced = false;
    int64_t lyricWake = 0; // the page change the next tick was brought forward for
    int32_t deck = 0;
    uint64_t clockRender = 0;
    uint64_t clockPosition = 0;
    std::chrono::steady_clock::time_point when;
};

// Runs a function on the application loop and waits for it.
class LoopCall : public ClsMessageTarget
{
public:
    explicit LoopCall(std::function<void()> function) : function_(std::move(function)) {}
    bool OnMessage(int32_t, int32_t) override
    {
        function_();
        return true;
    }

private:
    std::function<void()> function_;
};

class Recorder : public ClsArrangementPlayerDisplayTarget,
                 public ClsArrangementPlayerControllerTarget,
                 public ClsPlayerShell
{
public:
    void OnSong(const ClsList<ClsString>& pages) override
    {
        std::string text;
        for (const ClsString& page : pages)
            text += std::string(page.CStr()) + "|";
        Note("song", text);
    }
    void OnSongLinedUp(const ClsList<ClsString>& pages, const ClsString& key, int32_t pitchChange,
                       int32_t capoPosition) override
    {
        std::string text;
        for (const ClsString& page : pages)
            text += std::string(page.CStr()) + "|";
        Note("lined up", text + " key " + key.CStr() + " " + std::to_string(pitchChange) + " " +
                             std::to_string(capoPosition));
    }
    void OnLyric(const ClsString& lyric) override { Note("lyric", lyric.CStr()); }
    void OnNextLyric(const ClsString& lyric) override { Note("next", lyric.CStr()); }
    void OnBackground(const ClsString& name, const uint8_t from[3], const uint8_t to[3]) override
    {
        char colours[32];
        std::snprintf(colours, sizeof colours, " %02x%02x%02x %02x%02x%02x", from[0], from[1], from[2], to[0],
                      to[1], to[2]);
        Note("background", std::string(name.CStr()) + colours);
    }
    void OnKey(const ClsString& key, int32_t pitchChange, int32_t capoPosition) override
    {
        Note("key", std::string(key.CStr()) + " " + std::to_string(pitchChange) + " " +
                        std::to_string(capoPosition));
    }
    void OnCredits(const ClsString& credits) override { Note("credits", credits.CStr()); }
    void OnStateAdvanced() override
    {
        Note("advanced");
        if (onStateAdvanced)
            onStateAdvanced();
    }
    void OnFadeDone(bool fadedIn) override { Note("fade", fadedIn ? "in" : "out"); }
    void OnStopped() override { Note("stopped"); }
    void OnPaused() override { Note("paused"); }
    void OnPlayFailed(const ClsString& reason) override { Note("failed", reason.CStr()); }

    void SetShowChordsInternal(bool show) override { Note("chords internal", show ? "on" : "off"); }
    void SetShowChordsExternal(bool show) override { Note("chords external", show ? "on" : "off"); }
    void SetExternalShown(bool shown) override { Note("external", shown ? "shown" : "hidden"); }
    bool IsExternalActive() override { return externalActive; }
    void ShowLogo(bool show) override { Note("logo", show ? "on" : "off"); }
    void RequestSync() override { Note("sync"); }

    std::vector<Record> Records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::vector<Record> Of(const std::string& what)
    {
        std::vector<Record> out;
        for (const Record& record : Records())
        {
            if (record.what == what)
                out.push_back(record);
        }
        return out;
    }
    // The credits sent while playing: one per tick.
    std::vector<Record> Ticks()
    {
        std::vector<Record> out;
        for (const Record& record : Of("credits"))
        {
            if (record.playing)
                out.push_back(record);
        }
        return out;
    }
    bool Saw(const std::string& what, const std::string& text)
    {
        for (const Record& record : Of(what))
        {
            if (record.text == text)
                return true;
        }
        return false;
    }
    int32_t Count(const std::string& what) { return static_cast<int32_t>(Of(what).size()); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

    ClsArrangementPlayer* player = nullptr;
    std::function<void()> onStateAdvanced;
    bool externalActive = false;

private:
    void Note(const char* what, const std::string& text = "")
    {
        Record record;
        record.what = what;
        record.text = text;
        record.when = std::chrono::steady_clock::now();
        if (player != nullptr)
        {
            record.playing = player->IsPlaying();
            record.song = ClsMultiPlayer::GetExisting() != nullptr ? player->GetPosition() : 0;
            record.state = player->GetCurrentState().IsEmpty() ? 0 : player->GetCurrentState()->id;
            record.stateStart = player->GetStateStart();
            record.changeOver = player->GetChangeOver();
            record.targetStart = player->GetTargetStart();
            record.advanced = player->IsAdvanced();
            record.lyricWake = player->GetLyricWake();
            if (ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetExisting())
            {
                record.deck = multiPlayer->GetCurrentDeck();
                record.clockRender = multiPlayer->GetPitchUnit(record.deck).GetClockStartRender();
                record.clockPosition = multiPlayer->GetPitchUnit(record.deck).GetClockStartPosition();
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
    }

    std::mutex mutex_;
    std::vector<Record> records_;
};

class ArrangementPlayerTest : public OwnedModelTest
{
protected:
    void SetUp() override
    {
        OwnedModelTest::SetUp();
        oldContent = ContentFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        ASSERT_TRUE(WriteTrackFiles(folder / "content/"));
        ClsSong song;
        song.FromJson(EveningSong::Json());
        ASSERT_TRUE(song.Insert()) << song.error.CStr();
        const ClsJson arrangements = ArrangementsJson();
        for (uint32_t i = 0; i < arrangements.Size(); ++i)
        {
            ClsArrangement arrangement;
            arrangement.FromJson(arrangements.GetElement(i));
            ASSERT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
        }
        ClsSettings::Instance()->SetString("ccliNumber", "1234");
        capture = std::make_unique<DiskCapture>(folder / "capture.raw");
        application = std::make_unique<ClsApplication>();
        application->GetLoop().Start();
    }
    void TearDown() override
    {
        OnLoop(
            [&]
            {
                ClsArrangementPlayer::FreeInstance();
                ClsMultiPlayer::FreeInstance();
                plain = raised = ClsPointer<ClsArrangement>();
            });
        application->GetLoop().Stop();
        application.reset();
        ClsSettings::Free();
        ContentFolder = oldContent;
        OwnedModelTest::TearDown();
    }

    void OnLoop(std::function<void()> function)
    {
        LoopCall call(std::move(function));
        application->GetLoop().Send(&call, 0, 0);
    }
    // Loads the arrangements and makes the player with the recorder as its listeners.
    void MakePlayer()
    {
        OnLoop(
            [&]
            {
                ClsArrangementSet set;
                set.selectDefault = true;
                ASSERT_TRUE(set.Select(ClsString()));
                ASSERT_NE(set.Lookup(kPlain), nullptr);
                plain = *set.Lookup(kPlain);
                raised = *set.Lookup(kRaised);
                player = ClsArrangementPlayer::GetInstance();
                recorder.player = player;
                player->SetShell(&recorder);
                player->SetController(&recorder);
                player->AddDisplayTarget(&recorder);
            });
    }
    // The arrangement's entry for a section: 0 Intro, 1 Verse, 2 Chorus, 3 End.
    static ClsPointer<ClsArrangementSection> Entry(const ClsPointer<ClsArrangement>& arrangement,
                                                   int32_t index)
    {
        auto* node = arrangement->sections.Head();
        for (int32_t i = 0; i < index && node != nullptr; ++i)
            node = node->next;
        return node != nullptr ? node->value : ClsPointer<ClsArrangementSection>();
    }
    bool LineUp(const ClsPointer<ClsArrangement>& arrangement, int32_t index)
    {
        ClsPointer<ClsArrangementSection> entry = Entry(arrangement, index);
        return player->LineUp(arrangement, entry, entry->section);
    }
    // Makes the player, plays the Verse with nothing lined up after it, and waits for five ticks.
    void PlayTheVerseUntilItTicks()
    {
        MakePlayer();
        recorder.onStateAdvanced = nullptr;
        OnLoop(
            [&]
            {
                ASSERT_TRUE(LineUp(plain, 1));
                ASSERT_TRUE(player->Play());
            });
        ASSERT_TRUE(WaitUntil([&] { return recorder.Ticks().size() >= 5; }));
    }
    // The playing screen's part: at each OnStateAdvanced the next section of the arrangement,
    // and once none is left, Stop (false).
    void Script(const ClsPointer<ClsArrangement>& arrangement, std::vector<int32_t> sections)
    {
        script = std::move(sections);
        next = 0;
        recorder.onStateAdvanced = [this, arrangement]
        {
            if (next < script.size())
                LineUp(arrangement, script[next++]);
            else if (player->IsPlaying())
                player->Stop(false);
        };
    }
    // Waits until the player has stopped and its tracks have played out (the tick then ends).
    void WaitPlayedOut(int limitMs = 60000)
    {
        bool done = WaitUntil(
            [&]
            {
                bool ticking = true;
                OnLoop([&] { ticking = player->IsTicking() || player->IsPlaying(); });
                return !ticking;
            },
            limitMs);
        ASSERT_TRUE(done);
    }
    // Stops the multiplayer once everything queued has been heard, and reads the capture.
    void StopAndLoad()
    {
        OnLoop(
            [&]
            {
                ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetExisting();
                if (multiPlayer == nullptr)
                    return;
                ClsAudioDevice* device = multiPlayer->GetOutput()->GetDevice();
                const uint64_t queued = multiPlayer->GetOutput()->GetPosition();
                ClsAudioDeviceReport now = device->GetReport();
                if (now.runStarts.Count() > 0)
                {
                    const uint64_t heard = now.HandedFrameOf(now.runStarts.Count() - 1, queued);
                    WaitUntil([&] { return device->GetReport().framesHanded >= heard; }, 10000);
                }
                lateStarts = multiPlayer->GetLateStarts();
                multiPlayer->Stop();
                ClsMultiPlayer::FreeInstance();
            });
        ASSERT_TRUE(capture->Load(LastClosedAudioDeviceReport()));
        report = capture->report;
        // A loaded machine may make the device run dry: the mapping below steps over it.
        if (!report.drySpells.IsEmpty())
            std::printf("The device ran dry (a loaded machine): %s\n", DescribeDropouts(report).c_str());
    }
    // Whether the machine kept up with real time: every track reached its deck before the deck
    // reached the track's start, and the device never ran dry. A machine that falls behind (a
    // loaded one, or a sanitizer's slow build) can hold a tick up past a state's start: that
    // state's tracks then begin late, and a state can even be entered and left within one tick.
    // What was heard then says nothing of the player's timing, so the timing is judged only when
    // the machine kept up.
    bool KeptUp() const
    {
        if (lateStarts > 0)
            std::printf("%d tracks started late: the machine fell behind real time\n", lateStarts);
        return lateStarts == 0 && report.drySpells.IsEmpty();
    }
    // The capture frame where a song time of a tick's deck was heard (ratio: the deck's time
    // ratio).
    int64_t HeardSong(const Record& tick, int64_t songMs, double ratio, uint32_t run = 0)
    {
        // The deck's clock start is known once the deck has rendered after the switch.
        const Record clock = LastTickOn(tick.deck);
        const double songFrame = static_cast<double>(songMs) * kRate / 1000.0;
        const double out = static_cast<double>(clock.clockRender) +
                           (songFrame - static_cast<double>(clock.clockPosition)) * ratio;
        return capture->Heard(run, static_cast<uint64_t>(std::max(out, 0.0)));
    }
    // Where a tone sets in near where it is due: the frame at which it reaches half the level it
    // then holds (the stretcher passes some tones a little louder or softer than others).
    int64_t MeasuredOnset(double frequency, int64_t due) const
    {
        const double level = capture->Amplitude(frequency, due + 8820, 8192);
        return capture->Onset(frequency, level, due - 8820, 2048);
    }
    // How far from its frame the stretcher lets a track's onset be heard at this key and tempo,
    // measured offline as the recording is: the file starting at a song frame of a deck alone,
    // after the track of the state before it (empty: none), which ends there as it does in the
    // song; what sounded just before moves the onset the stretcher lets through.
    int64_t StretcherOnsetBias(const std::string& before, double beforeSeconds, const std::string& file,
                               double frequency, int32_t key, int32_t tempo) const
    {
        const std::string audio = folder / "content/audio/evening-song/";
        const uint64_t at = static_cast<uint64_t>(std::max(1.0, beforeSeconds + 0.5) * kRate);
        ClsAudioVorbisUnit previous;
        ClsAudioVorbisUnit track;
        ClsAudioMixerUnit mixer;
        if (!before.empty())
        {
            EXPECT_TRUE(previous.Open(ClsString((audio + before).c_str()),
                                      at - static_cast<uint64_t>(beforeSeconds * kRate)));
            mixer.AddSource(&previous);
        }
        EXPECT_TRUE(track.Open(ClsString((audio + file).c_str()), at));
        mixer.AddSource(&track);
        ClsAudioPitchUnit pitch;
        pitch.CreateStretcher(ClsAudioPitchUnit::ChoiceAuto);
        pitch.SetPitch(key);
        pitch.SetTempo(tempo);
        pitch.SetSource(&mixer);
        DiskCapture offline;
        ClsAudioBuffer block;
        block.Resize(2205, 2);
        const int64_t due = static_cast<int64_t>(static_cast<double>(at) / (1.0 + tempo / 100.0));
        for (uint64_t position = 0; position < static_cast<uint64_t>(due) + 44100; position += 2205)
        {
            pitch.Render(position, &block);
            offline.samples.insert(offline.samples.end(), block.samples, block.samples + block.SampleCount());
        }
        const double level = offline.Amplitude(frequency, due + 8820, 8192);
        return offline.Onset(frequency, level, due - 8820, 2048) - due;
    }
    // The rate and target of each track of a deck, read with the decks locked (on the loop).
    struct Glide
    {
        float rate;
        float target;
    };
    static std::vector<Glide> Glides(int32_t deck)
    {
        ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetInstance();
        std::vector<ClsAudioVolumeUnitEx*> tracks;
        for (int32_t i = 0; i < multiPlayer->GetTrackCount(deck); ++i)
            tracks.push_back(multiPlayer->GetTrack(deck, i));
        std::vector<Glide> glides;
        multiPlayer->Inspect(
            [&]
            {
                for (const ClsAudioVolumeUnitEx* track : tracks)
                    glides.push_back({track->rate, track->target});
            });
        return glides;
    }
    // The last tick on a deck: by then the deck's clock start is known.
    Record LastTickOn(int32_t deck)
    {
        Record last;
        for (const Record& tick : recorder.Ticks())
        {
            if (tick.deck == deck)
                last = tick;
        }
        return last;
    }
    // The first tick at which the player was in the state.
    Record FirstTickIn(int64_t state)
    {
        for (const Record& tick : recorder.Ticks())
        {
            if (tick.state == state)
                return tick;
        }
        ADD_FAILURE() << "state " << state << " never played";
        return Record();
    }
    // Whether something happened at the first tick at or after a moment of song time: the tick
    // before it had not reached the moment.
    ::testing::AssertionResult AtFirstTickFrom(const std::string& what, const std::string& text,
                                               int64_t moment)
    {
        std::vector<Record> ticks = recorder.Ticks();
        std::vector<Record> all = recorder.Records();
        auto found = std::find_if(all.begin(), all.end(),
                                  [&](const Record& r) { return r.what == what && r.text == text; });
        if (found == all.end())
            return ::testing::AssertionFailure() << what << " \"" << text << "\" never came";
        // The tick in which it came: the credits that follow it.
        auto tick = std::find_if(found, all.end(), [](const Record& r) { return r.what == "credits"; });
        if (tick == all.end())
            return ::testing::AssertionFailure() << "no tick after " << what;
        // A tick reads the clock as it begins; the record is a moment later. One filler piece
        // of slack.
        if (tick->song + 70 < moment)
            return ::testing::AssertionFailure()
                   << what << " \"" << text << "\" at " << tick->song << ", before " << moment;
        for (const Record& earlier : ticks)
        {
            if (earlier.when < found->when && earlier.song >= moment + 70)
                return ::testing::AssertionFailure() << what << " \"" << text << "\" late: the tick at "
                                                     << earlier.song << " had reached " << moment;
        }
        return ::testing::AssertionSuccess();
    }

    ClsString oldContent;
    std::unique_ptr<DiskCapture> capture;
    std::unique_ptr<ClsApplication> application;
    ClsArrangementPlayer* player = nullptr;
    ClsPointer<ClsArrangement> plain;
    ClsPointer<ClsArrangement> raised;
    Recorder recorder;
    std::vector<int32_t> script;
    size_t next = 0;
    ClsAudioDeviceReport report;
    int32_t lateStarts = 0;
};

// Where a tone of a state's track is heard, measured against where it should be.
struct Onset
{
    const char* what;
    double frequency;
    int64_t expected;
};
} // namespace

TEST_F(ArrangementPlayerTest, PlaysAnArrangementStateByStateAtItsChangeOversWithItsLyrics)
{
    SignIn(kOwner);
    ClsSettings::Instance()->SetInt("showChordsInternal", 1);
    // The projection shows only while something plays.
    ClsSettings::Instance()->SetInt("showExternalAlways", 0);
    recorder.externalActive = true;
    MakePlayer();
    Script(plain, {1, 2, 3});
    bool awake = false;
    const auto beforePlay = std::chrono::steady_clock::now();
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 0));
            ASSERT_TRUE(player->Play());
            awake = IsPowerRequested();
        });
    EXPECT_TRUE(awake);
    WaitPlayedOut();
    EXPECT_FALSE(IsPowerRequested());
    StopAndLoad();

    // The Pre state is too short to change the words; the Chorus shows the entry's own page.
    EXPECT_FALSE(recorder.Saw("lyric", "Pre page"));
    EXPECT_TRUE(recorder.Saw("lyric", "Override chorus"));
    EXPECT_FALSE(recorder.Saw("lyric", "Chorus line one"));
    EXPECT_TRUE(recorder.Saw("lyric", "Intro page"));
    EXPECT_TRUE(recorder.Saw("lyric", "End page"));

    EXPECT_EQ(recorder.Of("key").size(), 2u); // G 0 0 when playing, nothing after
    EXPECT_TRUE(recorder.Saw("key", "G 0 0"));
    EXPECT_TRUE(recorder.Saw("credits", "Evening Song\nAnn Lee\nSmall Press\nCCLI #555"));
    EXPECT_TRUE(recorder.Saw("credits", "\n\n\nCCLI: #1234"));
    EXPECT_TRUE(recorder.Saw("chords internal", "on"));
    EXPECT_TRUE(recorder.Saw("chords external", "off"));
    EXPECT_TRUE(recorder.Saw("logo", "off"));
    EXPECT_TRUE(recorder.Saw("logo", "on"));
    // The logo goes first: before the song's pages are sent to be laid out.
    std::vector<std::string> first;
    for (const Record& record : recorder.Records())
    {
        if ((record.what == "logo" || record.what == "song") && first.size() < 2)
            first.push_back(record.what + " " + (record.what == "logo" ? record.text : ""));
    }
    EXPECT_EQ(first, (std::vector<std::string>{"logo off", "song "}));
    std::vector<Record> external = recorder.Of("external");
    ASSERT_EQ(external.size(), 2u);
    EXPECT_EQ(external[0].text, "shown");
    EXPECT_EQ(external[1].text, "hidden");
    EXPECT_EQ(recorder.Count("stopped"), 1);
    EXPECT_EQ(recorder.Count("sync"), 1);
    EXPECT_EQ(recorder.Count("failed"), 0);

    // The signed-in user's play is stored and goes into the change log.
    EXPECT_EQ(Count("Plays"), 1);
    EXPECT_EQ(Scalar("SELECT idUser || ' ' || idSong FROM Plays"), "7 501");
    // Its length, to the nearest second of the tick count, runs from Play to the stop, which came
    // at the End's start, 12.1 s of song in: no sooner in real time.
    const std::vector<Record> stops = recorder.Of("stopped");
    ASSERT_FALSE(stops.empty());
    const double length = std::stod(Scalar("SELECT length FROM Plays"));
    EXPECT_LE(length, std::chrono::duration<double>(stops[0].when - beforePlay).count() + 1.0);
    EXPECT_GE(length, 11.0);
    EXPECT_EQ(Scalar("SELECT externalScreen FROM Plays"), "1");
    EXPECT_EQ(
        Scalar("SELECT idTable || ' ' || (idObject = (SELECT id FROM Plays)) || ' ' || idUser || ' ' || "
               "change FROM Changes"),
        "1 1 7 1");

    const Record intro = FirstTickIn(kIntroState);
    const Record verse = FirstTickIn(kVerseState);
    const Record chorus = FirstTickIn(kChorusState);
    const Record end = FirstTickIn(kEndState);
    // The log says where each state is heard, as the deck's clock gives it (so that a recording
    // of the program can be read against its log), once each, in order.
    const std::vector<LoggedStateStart> logged = StateStartsFromLog(LogText());
    std::vector<int64_t> order;
    for (const LoggedStateStart& start : logged)
        order.push_back(start.state);
    EXPECT_EQ(order, (std::vector<int64_t>{kIntroState, kVerseState, kPreState, kChorusState, kEndState}))
        << LogText();
    for (const Record* tick : {&intro, &verse, &chorus, &end})
    {
        auto found = std::find_if(logged.begin(), logged.end(),
                                  [&](const LoggedStateStart& start) { return start.state == tick->state; });
        ASSERT_NE(found, logged.end()) << tick->state;
        EXPECT_EQ(found->deck, tick->deck);
        EXPECT_EQ(found->run, 0u);
        EXPECT_EQ(found->songFrame, static_cast<uint64_t>(tick->stateStart * 441 / 10));
        EXPECT_NEAR(static_cast<double>(capture->Heard(found->run, found->frame)),
                    static_cast<double>(HeardSong(*tick, tick->stateStart, 1.0)), 1.0)
            << tick->state;
    }

    // When each state and page came.
    if (!KeptUp())
        GTEST_SKIP();
    // The first state begins 500 ms after the tick that started it, Play's own at song time 0.
    EXPECT_EQ(intro.stateStart, 500);
    EXPECT_EQ(verse.stateStart, intro.stateStart + 3000);
    EXPECT_EQ(chorus.stateStart, verse.stateStart + 3000 + 100);
    EXPECT_EQ(end.stateStart, chorus.stateStart + 5500);

    const Onset onsets[] = {
        {"intro", 200.0, HeardSong(intro, intro.stateStart, 1.0)},
        {"verse", 300.0, HeardSong(verse, verse.stateStart, 1.0)},
        {"verse vocals 2 s before", 650.0, HeardSong(verse, verse.stateStart - 2000, 1.0)},
        {"chorus", 400.0, HeardSong(chorus, chorus.stateStart, 1.0)},
        {"chorus vocals", 750.0, HeardSong(chorus, chorus.stateStart, 1.0)},
        {"end", 600.0, HeardSong(end, end.stateStart, 1.0)},
    };
    for (const Onset& onset : onsets)
    {
        int64_t heard = MeasuredOnset(onset.frequency, onset.expected);
        EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(onset.expected), kOnTime) << onset.what;
    }
    // The Pre state (0.1 s) sounds between the Verse and the Chorus.
    EXPECT_GT(capture->Amplitude(450.0, HeardSong(verse, chorus.stateStart - 100, 1.0), 4410 / 2, 0), 0.05);

    // The Verse's tracks start at the first tick 2.6 s before it (its vocals begin 2 s early),
    // and the projection shows its first page from 2.5 s before it.
    std::vector<Record> ticks = recorder.Ticks();
    auto firstVerse =
        std::find_if(ticks.begin(), ticks.end(), [](const Record& r) { return r.state == kVerseState; });
    ASSERT_NE(firstVerse, ticks.begin());
    EXPECT_GE(firstVerse->song + 70, verse.stateStart - 2600);
    EXPECT_LT((firstVerse - 1)->song, verse.stateStart - 2600 + 70);
    EXPECT_TRUE(AtFirstTickFrom("lyric", "Verse line one", verse.stateStart - 2500));
    // The next page shows up to 5 s ahead of its time.
    EXPECT_TRUE(AtFirstTickFrom("next", "Chorus line two", chorus.stateStart + 5000 - 5000));

    // A page that falls due between two ticks does not wait for the second: the tick before it
    // brings the next one forward to the page's moment, never past it. Each change of page after
    // the first is checked against the tick before it.
    const std::vector<Record> all = recorder.Records();
    int32_t broughtForward = 0;
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i].what != "lyric" || !all[i].playing)
            continue;
        const Record* before = nullptr;
        for (size_t k = 0; k < i; ++k)
        {
            if (all[k].what == "credits" && all[k].playing)
                before = &all[k];
        }
        if (before == nullptr || before->lyricWake == 0)
            continue;
        ++broughtForward;
        EXPECT_LE(before->lyricWake, before->song + ClsArrangementPlayer::TickPeriodMs) << all[i].text;
        EXPECT_LE(before->lyricWake, all[i].song) << all[i].text << ": the page came before the tick meant for it";
    }
    EXPECT_GE(broughtForward, 1);
}

TEST_F(ArrangementPlayerTest, AtAnotherKeyAndTempoTheTonesRiseAndTheStatesShortenWithoutMutedVocals)
{
    // Credits of a song without facts, and no CCLI number of our own.
    Sql("DELETE FROM SongFacts");
    ClsSettings::Instance()->SetString("ccliNumber", "");
    MakePlayer();
    Script(raised, {1, 2, 3});
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(raised, 0));
            ASSERT_TRUE(player->Play());
        });
    WaitPlayedOut();
    StopAndLoad();

    // The Verse's vocals are muted in this arrangement: never even started. At +3 the Chorus's
    // vocals are started (and, below, silent: beyond two semitones).
    std::string log = LogText();
    EXPECT_EQ(log.find("verse_vocals.ogg"), std::string::npos);
    EXPECT_NE(log.find("chorus_vocals.ogg"), std::string::npos);

    EXPECT_TRUE(recorder.Saw("key", "G 3 2"));
    EXPECT_TRUE(recorder.Saw("background", "hills.jpg 112233 445566"));
    // The Intro names the title and the composer; the other states show nothing.
    for (const Record& credits : recorder.Ticks())
    {
        if (credits.state == kIntroState)
            EXPECT_EQ(credits.text, "Evening Song\nA. Composer");
        else
            EXPECT_EQ(credits.text, "") << credits.state;
    }
    // Nobody signed in: no play is stored.
    EXPECT_EQ(Count("Plays"), 0);
    EXPECT_EQ(Count("Changes"), 0);

    // What was heard, and when.
    if (!KeptUp())
        GTEST_SKIP();
    const double ratio = 1.0 / 1.1;
    const double up = std::pow(2.0, 3.0 / 12.0);
    const Record intro = FirstTickIn(kIntroState);
    const Record verse = FirstTickIn(kVerseState);
    const Record chorus = FirstTickIn(kChorusState);
    const Record end = FirstTickIn(kEndState);
    // Where each state's tone sets in: its change-over on its deck, plus what the stretcher
    // itself does to an onset at this key and tempo.
    const Onset onsets[] = {
        {"intro", 200.0 * up,
         HeardSong(intro, intro.stateStart, ratio) +
             StretcherOnsetBias("", 0.0, "intro_main.ogg", 200.0 * up, 3, 10)},
        {"verse", 300.0 * up,
         HeardSong(verse, verse.stateStart, ratio) +
             StretcherOnsetBias("intro_main.ogg", 3.0, "verse_main.ogg", 300.0 * up, 3, 10)},
        {"chorus", 400.0 * up,
         HeardSong(chorus, chorus.stateStart, ratio) +
             StretcherOnsetBias("pre_main.ogg", 0.1, "chorus_main.ogg", 400.0 * up, 3, 10)},
        {"end", 600.0 * up,
         HeardSong(end, end.stateStart, ratio) +
             StretcherOnsetBias("chorus_main.ogg", 5.5, "end_main.ogg", 600.0 * up, 3, 10)},
    };
    for (const Onset& onset : onsets)
    {
        int64_t heard = MeasuredOnset(onset.frequency, onset.expected);
        EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(onset.expected), kOnTime) << onset.what;
    }
    // Each state's 3 s of song last 3 / 1.1 s of sound: the Verse begins that long after the Intro.
    EXPECT_NEAR(static_cast<double>(MeasuredOnset(300.0 * up, onsets[1].expected) -
                                    MeasuredOnset(200.0 * up, onsets[0].expected)),
                3.0 * kRate * ratio, kOnTime);
    // Nothing sounds at the recorded key.
    EXPECT_LT(capture->Amplitude(200.0, onsets[0].expected + 4410, 22050), 0.01);
    // The Chorus's vocals, beyond two semitones, are silent.
    EXPECT_LT(capture->Amplitude(750.0 * up, onsets[2].expected + 4410, 22050), 0.01);
}

TEST_F(ArrangementPlayerTest, LineUpsWhilePlayingFollowThePathsAndHandOverAfterTheEnd)
{
    MakePlayer();
    // The playing screen lines up nothing by itself here.
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1)); // Verse, which loops on itself
            ASSERT_TRUE(player->Play());
        });
    // Advanced into the Verse, before its start: a line-up goes on from the last queued state.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool advanced = false;
            OnLoop([&] { advanced = player->IsAdvanced() && !player->GetQueue().IsEmpty(); });
            return advanced;
        }));
    OnLoop(
        [&]
        {
            EXPECT_EQ(player->GetCurrentState()->id, kVerseState);
            ASSERT_EQ(player->GetQueue().Tail()->value->id, kVerseState);
            const int64_t changeOver = player->GetChangeOver();
            // The Chorus, through Pre, from the queued Verse: the path replaces it.
            ASSERT_TRUE(LineUp(plain, 2));
            ASSERT_EQ(player->GetQueue().Count(), 2u);
            EXPECT_EQ(player->GetQueue().Head()->value->id, kPreState);
            EXPECT_EQ(player->GetTargetStart(), changeOver + 100);

            // Another arrangement is refused while this one plays: nothing changes.
            EXPECT_FALSE(player->CanLineUp(raised, Entry(raised, 0)->section));
            EXPECT_FALSE(LineUp(raised, 0));
            EXPECT_EQ(player->GetQueue().Count(), 2u);
            EXPECT_TRUE(player->GetLinedUpRequest().arrangement == plain);
            EXPECT_EQ(player->GetTargetStart(), changeOver + 100);

            // Within the path: the Verse again (its loop).
            ASSERT_TRUE(LineUp(plain, 1));
            ASSERT_EQ(player->GetQueue().Count(), 1u);
            EXPECT_EQ(player->GetQueue().Head()->value->id, kVerseState);
            // An empty item (a pause) is another item too: refused until the End.
            EXPECT_FALSE(player->LineUp(ClsPointer<ClsArrangement>(), ClsPointer<ClsArrangementSection>(),
                                        ClsPointer<ClsSection>()));
            EXPECT_EQ(player->GetQueue().Count(), 1u);
            // The End from here.
            ASSERT_TRUE(LineUp(plain, 3));
            EXPECT_EQ(player->GetQueue().Head()->value->id, kEndState);
        });
    // Once the End plays, another arrangement may follow: it starts from its song's first state
    // on the other deck, over the End's tail.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool atEnd = false;
            OnLoop([&] { atEnd = player->GetPlayingRequest().section->name == "End"; });
            return atEnd;
        }));
    int32_t deckBefore = -1;
    OnLoop(
        [&]
        {
            deckBefore = ClsMultiPlayer::GetInstance()->GetCurrentDeck();
            // The same arrangement again starts from its first state too.
            ASSERT_TRUE(LineUp(plain, 0));
            ASSERT_EQ(player->GetQueue().Count(), 1u);
            EXPECT_EQ(player->GetQueue().Head()->value->id, kIntroState);
            // An empty item now: accepted, nothing queued.
            EXPECT_TRUE(player->LineUp(ClsPointer<ClsArrangement>(), ClsPointer<ClsArrangementSection>(),
                                       ClsPointer<ClsSection>()));
            EXPECT_TRUE(player->GetQueue().IsEmpty());
            EXPECT_TRUE(player->GetLinedUpRequest().arrangement.IsEmpty());
            ASSERT_TRUE(LineUp(raised, 0));
            ASSERT_EQ(player->GetQueue().Count(), 1u);
            EXPECT_EQ(player->GetQueue().Head()->value->id, kIntroState);
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool handedOver = false;
            OnLoop([&] { handedOver = player->GetPlayingRequest().arrangement == raised; });
            return handedOver;
        }));
    // A moment on the new deck, so that its clock is known, then the end.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::vector<Record> ticks = recorder.Ticks();
            return ticks.back().state == kIntroState && ticks.back().song > ticks.back().stateStart + 500;
        }));
    OnLoop(
        [&]
        {
            EXPECT_NE(ClsMultiPlayer::GetInstance()->GetCurrentDeck(), deckBefore);
            // The countdowns run in wall-clock time: song time goes 1.1 times as fast at +10 (the
            // clock may move on by a filler piece between the reads).
            const int64_t now = player->GetPosition();
            EXPECT_NEAR(static_cast<double>(player->GetChangeOverTime() - now),
                        static_cast<double>(player->GetTargetStart() - now) / 1.1, 8.0);
            EXPECT_NEAR(static_cast<double>(now - player->GetStateStartTime()),
                        static_cast<double>(now - player->GetShownStart()) / 1.1, 8.0);
            player->Stop(false);
        });
    WaitPlayedOut();
    StopAndLoad();
    EXPECT_EQ(recorder.Count("song"), 2) << "one for each arrangement";
    if (!KeptUp())
        GTEST_SKIP();
    const Record raisedIntro = FirstTickIn(kIntroState);
    // The End's tone (key 0, the old deck) and the raised Intro (the new deck) sound together.
    const int64_t handOver = HeardSong(raisedIntro, raisedIntro.stateStart, 1.0 / 1.1);
    EXPECT_GT(capture->Amplitude(600.0, handOver + 2205, 8820), kToneLevel * 0.8);
    EXPECT_GT(capture->Amplitude(200.0 * std::pow(2.0, 3.0 / 12.0), handOver + 2205, 8820), kToneLevel * 0.8);
}

// The Intro does not repeat by itself: once the player has taken it (here after the End, the
// song starting again), nothing is queued behind it until the next section is lined up. What can
// follow it then is what follows the Intro, the state that plays last, not nothing: every
// section it leads to can be lined up, one it does not lead to (itself) cannot.
TEST_F(ArrangementPlayerTest, TakenIntoAStateThatDoesNotRepeatTheLineUpGoesOnFromThatState)
{
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 3)); // End
            ASSERT_TRUE(player->Play());
            // After the End the same arrangement starts again, from its Intro.
            ASSERT_TRUE(LineUp(plain, 0));
        });
    bool checked = false;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            OnLoop(
                [&]
                {
                    if (!player->IsAdvanced() || player->GetCurrentState().IsEmpty() ||
                        player->GetCurrentState()->id != kIntroState)
                        return;
                    checked = true;
                    ASSERT_TRUE(player->GetQueue().IsEmpty());
                    EXPECT_TRUE(player->CanLineUp(plain, Entry(plain, 1)->section));  // Verse
                    EXPECT_TRUE(player->CanLineUp(plain, Entry(plain, 2)->section));  // Chorus, through Pre
                    EXPECT_TRUE(player->CanLineUp(plain, Entry(plain, 3)->section));  // End
                    EXPECT_FALSE(player->CanLineUp(plain, Entry(plain, 0)->section)); // the Intro again
                    // Lined up, the Verse follows the Intro.
                    ASSERT_TRUE(LineUp(plain, 1));
                    ASSERT_EQ(player->GetQueue().Count(), 1u);
                    EXPECT_EQ(player->GetQueue().Head()->value->id, kVerseState);
                });
            return checked;
        }));
    OnLoop([&] { player->Stop(true); });
}

TEST_F(ArrangementPlayerTest, LineUpNowGlidesTheTracksOutAndJumpsNoSoonerThanThreeAndAHalfSeconds)
{
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1)); // the Verse, which loops
            ASSERT_TRUE(player->Play());
        });
    // A little into the Verse, while its tones sound, once its next pass has been started: the
    // deck then never runs dry before the jump (a dry deck starts again from a standstill).
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool advanced = false;
            OnLoop([&]
                   { advanced = player->IsAdvanced() && player->GetPosition() > player->GetShownStart(); });
            return advanced;
        }));
    int64_t calledAt = 0;
    int64_t changeOver = 0;
    uint64_t glideFrame = 0;
    int32_t deck = 0;
    OnLoop(
        [&]
        {
            ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetInstance();
            deck = multiPlayer->GetCurrentDeck();
            // Refused: nothing glides, nothing moves.
            const int64_t before = player->GetChangeOver();
            EXPECT_FALSE(player->LineUpNow(raised, Entry(raised, 0), Entry(raised, 0)->section));
            EXPECT_EQ(player->GetChangeOver(), before);
            for (const Glide& glide : Glides(deck))
                EXPECT_EQ(glide.rate, 1.0f);
            calledAt = player->GetPosition();
            glideFrame = multiPlayer->GetGraphFrame();
            ASSERT_TRUE(player->LineUpNow(plain, Entry(plain, 3), Entry(plain, 3)->section));
            changeOver = player->GetChangeOver();
            const std::vector<Glide> glides = Glides(deck);
            ASSERT_FALSE(glides.empty());
            for (const Glide& glide : glides)
            {
                EXPECT_FLOAT_EQ(glide.rate, 1.0f / 1.0004f);
                EXPECT_EQ(glide.target, 0.0f);
            }
            ASSERT_EQ(player->GetQueue().Count(), 1u);
            EXPECT_EQ(player->GetQueue().Head()->value->id, kEndState);
        });
    EXPECT_GE(changeOver, calledAt + 3500);
    EXPECT_LT(changeOver, calledAt + 3500 + 100);
    // Then the End plays, and the line-up is over.
    OnLoop([&] { Script(plain, {}); });
    WaitPlayedOut();
    StopAndLoad();
    if (!KeptUp())
        GTEST_SKIP();
    const Record end = FirstTickIn(kEndState);
    EXPECT_EQ(end.stateStart, changeOver);
    const DiskCapture played = capture->Played(0);
    const int64_t heard = played.Onset(600.0, kToneLevel, static_cast<int64_t>(glideFrame), 2048);
    const int64_t due = HeardSong(end, end.stateStart, 1.0) - capture->Heard(0, 0);
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(due), kOnTime);
    // The Verse's tone fades at 1/1.0004 per millisecond from the call on.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int64_t at = static_cast<int64_t>(glideFrame) + 4410;
         at < static_cast<int64_t>(glideFrame) + 2 * 44100; at += 2205)
    {
        const double level = played.Amplitude(300.0, at, 2205);
        if (level < 0.001)
            break;
        const double x = static_cast<double>(at) / kRate;
        const double y = 20.0 * std::log10(level);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    ASSERT_GT(n, 10);
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR(slope, -20.0 * std::log10(1.0004) * 1000.0, 0.15);
}

// A jump whose lead outlasts the tracks that play now: a second into the Intro its track has 2 s
// left, and the End is to begin 3.5 s on. The deck keeps time through the silence between, so
// the End begins at the change-over the jump set and song time never goes back. A deck run dry
// stops its clock: the tick then took the finished output for the end of the line-up, stopped
// it and started the End afresh from song time 0, some 2 s early.
TEST_F(ArrangementPlayerTest, AJumpWhoseLeadOutlastsThePlayingTracksKeepsItsChangeOverAndSongTime)
{
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 0)); // the Intro, with nothing after it
            ASSERT_TRUE(player->Play());
        });
    int64_t calledAt = 0;
    int64_t introEnd = 0;
    int64_t changeOver = 0;
    uint64_t glideFrame = 0;
    // Anywhere from a second into the Intro until the tick takes its end (2.4 s in).
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool called = false;
            OnLoop(
                [&]
                {
                    if (player->IsAdvanced() || player->GetCurrentState().IsEmpty() ||
                        player->GetCurrentState()->id != kIntroState ||
                        player->GetPosition() < player->GetStateStart() + 1000)
                        return;
                    called = true;
                    calledAt = player->GetPosition();
                    introEnd = player->GetChangeOver();
                    glideFrame = ClsMultiPlayer::GetInstance()->GetGraphFrame();
                    ASSERT_TRUE(player->LineUpNow(plain, Entry(plain, 3), Entry(plain, 3)->section));
                    changeOver = player->GetChangeOver();
                });
            return called;
        }));
    EXPECT_GE(changeOver, calledAt + 3500);
    // The End's tracks are started 600 ms ahead: after the Intro's have ended.
    ASSERT_GT(changeOver - ClsArrangementPlayer::StartAheadMs, introEnd);
    OnLoop([&] { Script(plain, {}); });
    WaitPlayedOut();
    StopAndLoad();
    const Record end = FirstTickIn(kEndState);
    EXPECT_EQ(end.stateStart, changeOver);
    int64_t latest = 0;
    for (const Record& tick : recorder.Ticks())
    {
        EXPECT_GE(tick.song, latest) << "song time went back";
        latest = std::max(latest, tick.song);
    }
    EXPECT_EQ(report.runStarts.Count(), 1u) << "the output stopped and started again";
    if (!KeptUp())
        return;
    // Heard where due, in the output's one run.
    const DiskCapture played = capture->Played(0);
    const int64_t heard = played.Onset(600.0, kToneLevel, static_cast<int64_t>(glideFrame), 2048);
    const int64_t due = HeardSong(end, end.stateStart, 1.0) - capture->Heard(0, 0);
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(due), kOnTime);
}

TEST_F(ArrangementPlayerTest, AFinishedFadeOutStopsAndAFadeInIsReportedAtEachTick)
{
    ASSERT_NO_FATAL_FAILURE(PlayTheVerseUntilItTicks());
    // A fade out and back in: reported while the fade in has reached the volume.
    OnLoop(
        [&]
        {
            ClsMultiPlayer::GetInstance()->Fade(false);
            ClsMultiPlayer::GetInstance()->Fade(true);
        });
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count("fade") >= 2; }));
    EXPECT_TRUE(recorder.Saw("fade", "in"));
    EXPECT_FALSE(recorder.Saw("fade", "out"));
    // Three presses out: silence in 0.76 s, and the tick stops everything. The records are
    // cleared in the presses' own turn of the loop: a tick between the two would report the fade
    // in once more.
    OnLoop(
        [&]
        {
            recorder.Clear();
            for (int32_t press = 0; press < 3; ++press)
                ClsMultiPlayer::GetInstance()->Fade(false);
        });
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count("stopped") >= 2; }));
    std::vector<std::string> order;
    for (const Record& record : recorder.Records())
    {
        if (record.what == "stopped" || record.what == "fade")
            order.push_back(record.what + (record.text.empty() ? "" : " " + record.text));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"stopped", "fade out", "stopped"}));
    bool playing = true;
    OnLoop([&] { playing = player->IsPlaying() || ClsMultiPlayer::GetInstance()->IsPlaying(); });
    EXPECT_FALSE(playing);
}

// The line-up may run out while a fade out goes on (the screen stops the player then): the fade's
// silent tail ends the tracks and the tick, but stops nothing a second time, so a row lined up
// after the stop stays lined up.
TEST_F(ArrangementPlayerTest, AStopDuringAFadeOutIsNotRepeatedWhenTheTailHasPlayed)
{
    ASSERT_NO_FATAL_FAILURE(PlayTheVerseUntilItTicks());
    recorder.Clear();
    OnLoop(
        [&]
        {
            for (int32_t press = 0; press < 3; ++press)
                ClsMultiPlayer::GetInstance()->Fade(false);
            ASSERT_TRUE(player->Stop(false));
            ASSERT_TRUE(LineUp(plain, 2));
        });
    WaitPlayedOut();
    EXPECT_EQ(recorder.Count("stopped"), 1);
    EXPECT_FALSE(recorder.Saw("fade", "out"));
    OnLoop(
        [&]
        {
            EXPECT_FALSE(ClsMultiPlayer::GetInstance()->IsPlaying());
            EXPECT_EQ(player->GetLinedUpRequest().arrangementSection, Entry(plain, 2));
            // Played from there.
            EXPECT_TRUE(player->Play());
            EXPECT_TRUE(player->IsPlaying());
            player->Stop(true);
        });
}

// The fastest fade goes silent in the graph half a second before the device has played it (the
// ring and the queued blocks): the stop waits for the device, so that the fade is heard to its
// end, down to the volume's last step, rather than cut off at -30 dB.
TEST_F(ArrangementPlayerTest, TheFastestFadeOutIsHeardToItsEndBeforePlayingStops)
{
    MakePlayer();
    // Verse after Verse: its tone sounds steadily through the fade.
    Script(plain, {1, 1, 1, 1, 1, 1});
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1));
            ASSERT_TRUE(player->Play());
        });
    // A second into the Verse: by then the stretcher lets its tone through at full level.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            int64_t verse = -1;
            for (const Record& tick : recorder.Ticks())
            {
                if (verse < 0 && tick.state == kVerseState && tick.stateStart > 0)
                    verse = tick.stateStart;
                if (verse >= 0 && tick.song >= verse + 1000)
                    return true;
            }
            return false;
        }));
    uint64_t before = 0;
    uint64_t pressed = 0;
    OnLoop(
        [&]
        {
            ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetInstance();
            before = multiPlayer->GetGraphFrame();
            for (int32_t press = 0; press < 3; ++press)
                ASSERT_TRUE(multiPlayer->Fade(false));
            pressed = multiPlayer->GetGraphFrame();
        });
    ASSERT_TRUE(WaitUntil([&] { return recorder.Saw("fade", "out"); }));
    WaitPlayedOut();
    StopAndLoad();
    const DiskCapture played = capture->Played(0);
    // From full volume at 1.01 per millisecond the gain reaches its last step (0.0005) 763.9 ms
    // after the presses; the volume changes once per piece the filler renders.
    const int64_t piece = ClsAudioDoubleBufferUnit::PieceFrames;
    const int64_t after = static_cast<int64_t>(0.7639 * kRate);
    const int64_t silent = played.SilentFrom(static_cast<int64_t>(before), played.Frames());
    EXPECT_GE(silent, static_cast<int64_t>(before) + after - piece) << DescribeDropouts(report);
    EXPECT_LE(silent, static_cast<int64_t>(pressed) + after + piece) << DescribeDropouts(report);
    // The last 50 ms before the silence hold the tone at the fade's last steps (the gain below
    // 0.002; a cut at the stop would leave it near 0.02).
    EXPECT_LT(played.Amplitude(300.0, silent - 2205, 2205), kToneLevel * 0.003)
        << played.Amplitude(300.0, silent - 2205, 2205);
    // Before the fade the Verse sounded at its level.
    EXPECT_GT(played.Amplitude(300.0, static_cast<int64_t>(before) - 4410, 4410), kToneLevel * 0.8);
}

// So that a song's first page can show from glyphs prepared ahead, the listeners hear of an
// arrangement as it is lined up, before it starts, with the pages its start will send and the key
// it will play in: once for each arrangement lined up in turn, and not for the one playing.
TEST_F(ArrangementPlayerTest, AnArrangementLinedUpIsAnnouncedOnceWithThePagesItsStartSends)
{
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 0));
            ASSERT_TRUE(LineUp(plain, 1));
        });
    ASSERT_EQ(recorder.Count("lined up"), 1) << "another section of the same arrangement";
    EXPECT_EQ(recorder.Count("song"), 0) << "nothing of it shows before the start";
    const std::string linedUp = recorder.Of("lined up")[0].text;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(player->Play());
            ASSERT_TRUE(LineUp(plain, 2));
        });
    ASSERT_EQ(recorder.Count("song"), 1);
    EXPECT_EQ(linedUp, recorder.Of("song")[0].text + " key G 0 0");
    EXPECT_EQ(recorder.Count("lined up"), 1) << "the arrangement playing is not announced again";

    // Stopped, another arrangement lined up is announced at its own key, and the first again
    // when it takes its place.
    OnLoop(
        [&]
        {
            ASSERT_TRUE(player->Stop(true));
            ASSERT_TRUE(LineUp(raised, 1));
        });
    ASSERT_EQ(recorder.Count("lined up"), 2);
    const std::string raisedPages = recorder.Of("lined up")[1].text;
    EXPECT_EQ(raisedPages.substr(raisedPages.rfind(" key ")), " key G 3 2");
    OnLoop([&] { ASSERT_TRUE(LineUp(plain, 0)); });
    ASSERT_EQ(recorder.Count("lined up"), 3);
    EXPECT_EQ(recorder.Of("lined up")[2].text, linedUp);
}

TEST_F(ArrangementPlayerTest, PausePreviewAndStopTellTheListeners)
{
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            // A preview while idle: the song, its key and background, the entry's first words.
            EXPECT_TRUE(player->ShowPreview(raised, Entry(raised, 1), ClsPointer<ClsSection>()));
            EXPECT_TRUE(player->GetArrangement() == raised);
        });
    ASSERT_EQ(recorder.Count("song"), 1);
    // Every entry's pages in play order: the Intro section's states lead on through Pre.
    EXPECT_EQ(recorder.Of("song")[0].text, "Intro page|Pre page|Verse line one|Verse line two|Pre "
                                           "page|Chorus line one|Chorus line two|End page|");
    EXPECT_TRUE(recorder.Saw("key", "G 3 2"));
    EXPECT_TRUE(recorder.Saw("background", "hills.jpg 112233 445566"));
    EXPECT_TRUE(recorder.Saw("lyric", "Verse line one"));
    recorder.Clear();
    OnLoop([&] { EXPECT_TRUE(player->ClearPreview()); });
    EXPECT_TRUE(recorder.Saw("key", " 0 0"));
    EXPECT_TRUE(recorder.Saw("background", " 000000 000000"));
    EXPECT_TRUE(recorder.Saw("lyric", ""));

    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1));
            ASSERT_TRUE(player->Play());
            // Ignored while playing.
            EXPECT_FALSE(player->ShowPreview(raised, Entry(raised, 1), ClsPointer<ClsSection>()));
            EXPECT_FALSE(player->ClearPreview());
        });
    ASSERT_TRUE(WaitUntil([&] { return recorder.Saw("lyric", "Verse line one"); }));
    recorder.Clear();
    OnLoop([&] { EXPECT_TRUE(player->EnterPause()); });
    std::vector<Record> records = recorder.Records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_TRUE(recorder.Saw("lyric", ""));
    EXPECT_TRUE(recorder.Saw("next", ""));
    EXPECT_EQ(recorder.Count("paused"), 1);
    EXPECT_FALSE(recorder.Saw("logo", "on")) << "the logo stays away during a pause";
    bool sounding = false;
    OnLoop(
        [&]
        {
            EXPECT_TRUE(player->IsPaused());
            EXPECT_FALSE(player->IsPlaying());
            sounding = ClsMultiPlayer::GetInstance()->IsPlaying();
        });
    EXPECT_TRUE(sounding) << "a pause leaves the audio alone";
    OnLoop([&] { EXPECT_TRUE(player->Stop(true)); });
    EXPECT_TRUE(recorder.Saw("logo", "on"));
    EXPECT_EQ(recorder.Count("stopped"), 1);
    OnLoop(
        [&]
        {
            EXPECT_FALSE(ClsMultiPlayer::GetInstance()->IsPlaying());
            EXPECT_FALSE(player->IsTicking());
        });
}

// A track file that cannot play is reported once and left out; everything else plays on time.
struct BrokenFile
{
    const char* name;
    // Whether opening it fails (reported); the others play as far as they can.
    bool reported;
};

class ArrangementPlayerBrokenFileTest : public ArrangementPlayerTest,
                                        public ::testing::WithParamInterface<BrokenFile>
{
};

TEST_P(ArrangementPlayerBrokenFileTest, IsReportedOnceWhileTheRestPlaysOnTime)
{
    const BrokenFile broken = GetParam();
    const std::string file = folder / "content/audio/evening-song/verse_main.ogg";
    const std::string name = broken.name;
    if (name == "missing")
        ASSERT_EQ(std::remove(file.c_str()), 0);
    else if (name == "outside the song's folder")
        Sql("UPDATE Regions SET filename = '../verse_main.ogg' WHERE id = 802");
    else if (name == "not Ogg")
        WriteWholeFile(file, "This is not an Ogg Vorbis file at all.");
    else if (name == "48 kHz")
        ASSERT_TRUE(WriteOggFile(file, Tone(3 * 48000, 2, 300.0, kToneLevel, 48000), 2, 48000));
    else if (name == "cut short" || name == "damaged inside")
    {
        // Three quarters in lies in the file's last page of sound: what comes before it plays.
        std::string bytes = ReadWholeFile(file);
        const size_t at = bytes.size() * 3 / 4;
        if (name == "cut short")
            bytes.resize(at);
        else
        {
            for (size_t i = at; i < at + 500; ++i)
                bytes[i] = static_cast<char>(i * 7919);
        }
        WriteWholeFile(file, bytes);
    }
    MakePlayer();
    Script(plain, {3});
    bool deleted = false;
    recorder.onStateAdvanced = [&]
    {
        // The track is open once the Verse has started: a deleted file plays on.
        if (name == "deleted while playing" && !deleted && player->GetCurrentState()->id == kVerseState)
            deleted = std::remove(file.c_str()) == 0;
        if (next < script.size())
            LineUp(plain, script[next++]);
        else if (player->IsPlaying())
            player->Stop(false);
    };
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1));
            ASSERT_TRUE(player->Play());
        });
    WaitPlayedOut();
    StopAndLoad();

    std::vector<Record> failures = recorder.Of("failed");
    if (broken.reported)
    {
        ASSERT_EQ(failures.size(), 1u) << name;
        EXPECT_NE(failures[0].text.find("verse_main.ogg"), std::string::npos) << failures[0].text;
    }
    else
    {
        EXPECT_TRUE(failures.empty()) << name << ": " << failures[0].text;
    }
    if (name == "deleted while playing")
    {
        EXPECT_TRUE(deleted);
    }
    // Everything below is timing, judged only when the machine kept up with the sound.
    if (!KeptUp())
        GTEST_SKIP();
    // The ticks kept coming every 100 ms: the broken file held none of them up. A loaded machine
    // may delay a tick or two, so the typical gap is judged, and only a stall counts as one.
    std::vector<Record> ticks = recorder.Ticks();
    ASSERT_GT(ticks.size(), 30u);
    std::vector<std::chrono::steady_clock::duration> gaps;
    for (size_t i = 1; i < ticks.size(); ++i)
        gaps.push_back(ticks[i].when - ticks[i - 1].when);
    const auto longest = *std::max_element(gaps.begin(), gaps.end());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], std::chrono::milliseconds(150));
    EXPECT_LT(longest, std::chrono::seconds(2));
    // Playing went on: the End came, at its time, with the Verse's vocals on theirs.
    const Record verse = FirstTickIn(kVerseState);
    const Record end = FirstTickIn(kEndState);
    EXPECT_EQ(end.stateStart, verse.stateStart + 3000);
    const Onset onsets[] = {
        {"verse vocals", 650.0, HeardSong(verse, verse.stateStart - 2000, 1.0)},
        {"end", 600.0, HeardSong(end, end.stateStart, 1.0)},
    };
    for (const Onset& onset : onsets)
    {
        int64_t heard = MeasuredOnset(onset.frequency, onset.expected);
        EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(onset.expected), kOnTime) << onset.what;
    }
    // What the broken track played: a deleted file all of it, a damaged one at least up to
    // the damage, a cut one up to the cut; a refused one nothing.
    const int64_t verseStart = HeardSong(verse, verse.stateStart, 1.0);
    const double early = capture->Amplitude(300.0, verseStart + 4410, 8820);
    const double late = capture->Amplitude(300.0, verseStart + 3 * 44100 - 13230, 8820);
    if (broken.reported)
    {
        EXPECT_LT(early, 0.01);
    }
    else
    {
        EXPECT_GT(early, kToneLevel * 0.8);
    }
    if (name == "deleted while playing")
    {
        EXPECT_GT(late, kToneLevel * 0.8);
    }
    if (name == "cut short")
    {
        EXPECT_LT(late, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ArrangementPlayerBrokenFileTest,
    ::testing::Values(BrokenFile{"missing", true}, BrokenFile{"outside the song's folder", true},
                      BrokenFile{"not Ogg", true}, BrokenFile{"48 kHz", true}, BrokenFile{"cut short", false},
                      BrokenFile{"damaged inside", false}, BrokenFile{"deleted while playing", false}),
    [](const ::testing::TestParamInfo<BrokenFile>& info)
    {
        std::string name;
        for (const char* c = info.param.name; *c != 0; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(ArrangementPlayerTest, AFileThatCannotPlayIsReportedOnceWhileItsStateLoops)
{
    ASSERT_EQ(std::remove((folder / "content/audio/evening-song/verse_main.ogg").c_str()), 0);
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1)); // the Verse, which loops on itself
            ASSERT_TRUE(player->Play());
        });
    auto attempts = [&]
    {
        const std::string log = LogText();
        int32_t count = 0;
        for (size_t at = log.find("verse_main.ogg"); at != std::string::npos;
             at = log.find("verse_main.ogg", at + 1))
            ++count;
        return count;
    };
    // Each pass of the Verse tries the file again; the operator hears of it once.
    ASSERT_TRUE(WaitUntil([&] { return attempts() >= 2; }));
    bool playing = false;
    OnLoop(
        [&]
        {
            playing = player->IsPlaying();
            player->Stop(true);
        });
    EXPECT_TRUE(playing) << "the vocals still play";
    EXPECT_EQ(recorder.Count("failed"), 1);
}

TEST_F(ArrangementPlayerTest, WithoutASoundDevicePlayEndsInItsFirstTickWithTheReason)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MakePlayer();
    // Nothing waits on a clock that never moves: playing has ended, and the tick with it, by the
    // time Play returns.
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 0));
            ASSERT_TRUE(player->Play());
            EXPECT_FALSE(player->IsPlaying());
            EXPECT_FALSE(player->IsTicking());
        });
    // The logo that went at the press is back.
    std::vector<Record> logo = recorder.Of("logo");
    ASSERT_EQ(logo.size(), 2u);
    EXPECT_EQ(logo[0].text, "off");
    EXPECT_EQ(logo[1].text, "on");
    std::vector<Record> failures = recorder.Of("failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text.rfind("No audio output: ", 0), 0u) << failures[0].text;
    EXPECT_EQ(recorder.Count("stopped"), 1);
    std::vector<Record> records = recorder.Records();
    EXPECT_EQ(records.back().what, "sync") << "Stop ran to its end";
    EXPECT_FALSE(IsPowerRequested());
}

TEST_F(ArrangementPlayerTest, ALoopOfStatesWithoutLengthEndsTheLineUp)
{
    // The Verse loops on itself; without a duration it would never let song time catch up.
    Sql("UPDATE States SET duration = 0 WHERE id = 703");
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1));
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count("advanced") >= 2; }));
    OnLoop(
        [&]
        {
            EXPECT_TRUE(player->GetQueue().IsEmpty());
            player->Stop(true);
        });
    EXPECT_NE(LogText().find("lasts 0 ms: the line-up ends here"), std::string::npos) << LogText();
}

// A play is dated by the wall clock and timed by the tick count, in whole seconds (the web service
// sums them): a wall clock stepped while the song plays (set right by the network's time service)
// must not put the play down as negative or hours long.
TEST_F(ArrangementPlayerTest, APlaysLengthIsTheTimeItPlayedWhateverTheWallClockDoes)
{
    SignIn(kOwner);
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    struct Case
    {
        ClsDateTime start;
        int64_t wallClockMoves; // seconds, while the song plays
        uint64_t played;        // milliseconds of the tick count
        const char* stored;
    };
    const std::vector<Case> cases = {
        {ClsDateTime(2026, 12, 17, 10, 15, 30), 11, 11000, "11.0"},
        {ClsDateTime(2026, 12, 31, 23, 59, 58), 7, 7000, "7.0"}, // into the next year
        {ClsDateTime(2026, 12, 17, 10, 15, 30), 0, 0, "0.0"},
        {ClsDateTime(2026, 12, 17, 10, 15, 30), 10, 10600, "11.0"},
        {ClsDateTime(2026, 12, 17, 10, 15, 30), 10, 10400, "10.0"},
        {ClsDateTime(2026, 12, 17, 10, 15, 30), -3600 + 210, 210000, "210.0"}, // set back an hour
        {ClsDateTime(2026, 12, 17, 10, 15, 30), 5 * 3600 + 45, 45000, "45.0"}, // set on five hours
    };
    for (const Case& test : cases)
    {
        Sql("DELETE FROM Changes");
        Sql("DELETE FROM Plays");
        PinnedWallClock wallClock(test.start);
        PinnedClock tick;
        OnLoop(
            [&]
            {
                ASSERT_TRUE(LineUp(plain, 1));
                ASSERT_TRUE(player->Play());
            });
        wallClock.Advance(test.wallClockMoves);
        tick.Advance(test.played);
        OnLoop([&] { ASSERT_TRUE(player->Stop(true)); });
        EXPECT_EQ(Scalar("SELECT length FROM Plays"), test.stored) << test.played << " ms";
        EXPECT_EQ(Scalar("SELECT datetime FROM Plays"), test.start.ToString().CStr()) << test.played << " ms";
    }
}

TEST_F(ArrangementPlayerTest, AtShutDownAQueuedTickDoesNotMakeTheMultiplayerAgain)
{
    MakePlayer();
    recorder.onStateAdvanced = nullptr;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(LineUp(plain, 1));
            ASSERT_TRUE(player->Play());
        });
    // With the application loop held still, the timer queues a tick behind the shut-down, which
    // then runs here as the application thread would.
    application->GetLoop().Stop();
    ASSERT_TRUE(WaitUntil([&] { return application->GetLoop().QueuedCount() > 0; }));
    ClsArrangementPlayer::StopTicks();
    ClsMultiPlayer::FreeInstance();
    application->GetLoop().Start();
    bool remade = true;
    OnLoop([&] { remade = ClsMultiPlayer::GetExisting() != nullptr; });
    EXPECT_FALSE(remade);
    // The player goes while it plays: the screen may sleep again.
    EXPECT_TRUE(IsPowerRequested());
    OnLoop([&] { ClsArrangementPlayer::FreeInstance(); });
    EXPECT_FALSE(IsPowerRequested());
}
