// The audio settings heard: the multiplayer plays on SDL's disk driver while the operator moves
// the screen's controls, and the capture shows what each change did to the sound.
#include "core/Globals.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "player/MultiPlayer.h"
#include "screens/AdvancedSettingsView.h"
#include "screens/AudioSettingsView.h"
#include "support/AudioFiles.h"
#include "support/MultiPlayerCaptureTest.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kLevel = 0.3;
constexpr double kMain = 330.0;
constexpr double kGuitar = 550.0;

class AudioSettingsSoundTest : public MultiPlayerCaptureTest
{
protected:
    void SetUp() override
    {
        MultiPlayerCaptureTest::SetUp();
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        player->SetTrackGainsFromSettings();
        player->SetMainVolume(1.0f);
        player->SetFadeTime(2.0f);
        view = ClsPointer<ClsAudioSettingsView>(new ClsAudioSettingsView);
        ASSERT_TRUE(view->Setup());
        view->SetSize(400, 2000, 0, 1.2);
    }
    void TearDown() override
    {
        view = ClsPointer<ClsAudioSettingsView>();
        ClsMultiPlayer::FreeInstance();
        ClsDataManager::Free();
        MultiPlayerCaptureTest::TearDown();
    }

    // Both files are written before the first track starts the output, so that neither is added
    // after the graph has passed its start.
    void AddTracks(double seconds, uint64_t start)
    {
        const std::string main = ToneFile("main.ogg", kMain, seconds, kLevel);
        const std::string guitar = ToneFile("guitar.ogg", kGuitar, seconds, kLevel);
        ASSERT_TRUE(player->AddTrack(ClsString(main.c_str()), start, ClsMultiPlayer::TrackMain, 1.0f, 1.0f))
            << player->GetFailureText().CStr();
        ASSERT_TRUE(player->AddTrack(ClsString(guitar.c_str()), start, ClsMultiPlayer::TrackAcoustic, 1.0f, 1.0f))
            << player->GetFailureText().CStr();
        EXPECT_EQ(player->GetLateStarts(), 0);
    }
    // Waits until every track has ended and what was queued has been heard, then reads it.
    void StopAfterTheTracks()
    {
        ASSERT_TRUE(WaitUntil([&] { return player->IsFinished(); }, 60000));
        StopAndLoad();
    }
    double Level(double frequency, int64_t from, int64_t frames = 2205) const
    {
        return played.Amplitude(frequency, from, frames);
    }
    template <class Row> Row& RowAt(ClsTableView& table, int32_t section, int32_t row)
    {
        ClsPointer<ClsTableRowView> found;
        EXPECT_TRUE(table.GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), found));
        return *static_cast<Row*>(found.Raw());
    }
    static void Choose(ClsTableToggleRowView& row, int32_t option)
    {
        std::vector<int32_t> lefts;
        std::vector<int32_t> widths;
        row.toggle.Spans(lefts, widths);
        row.toggle.OnClick(lefts[static_cast<size_t>(option)] + widths[static_cast<size_t>(option)] / 2,
                           row.toggle.GetHeight() / 2);
    }
    static void Slide(ClsTableSliderRowView& row, double value)
    {
        row.slider.value = value;
        row.slider.callback.Call(row.slider);
    }

    ClsPointer<ClsAudioSettingsView> view;
};
} // namespace

TEST_F(AudioSettingsSoundTest, TrackOffFadesTheMainToneOverTheFadeTimeAndTheGuitarsStay)
{
    // A fade time of 1.5 s, set on the advanced page (its slider's report, as its table gets it).
    ClsAudioAdvancedSettingsView page;
    page.Build();
    page.SetSize(400, 1000, 0, 1.2);
    RowAt<ClsTableSliderRowView>(page, 0, 0).slider.value = 1.5;
    ASSERT_TRUE(page.OnRowChanged(0, 0));
    ASSERT_FLOAT_EQ(player->fadeTime, 1.5f);
    const double fade = 1.5;

    const uint64_t start = 44100;
    AddTracks(4.0, start);
    ASSERT_TRUE(WaitUntil([&] { return player->GetGraphFrame() >= start + 22050; }, 30000));
    const int64_t changed = static_cast<int64_t>(player->GetGraphFrame());
    Choose(RowAt<ClsTableToggleRowView>(*view, 0, 0), 0);
    EXPECT_EQ(Scalar("SELECT value FROM Settings WHERE key = 'trackMain'"), "0");
    StopAfterTheTracks();

    // Before the change both tones at their level.
    EXPECT_NEAR(Level(kMain, start + 4410), kLevel, kLevel * 0.1);
    EXPECT_NEAR(Level(kGuitar, start + 4410), kLevel, kLevel * 0.1);
    // The main tone glides down over the fade time: half way at half its level, then gone. The
    // glide starts at the frame the graph renders when the change reaches it, at or after the
    // frame read before the click (later on a loaded machine): it is found in the capture.
    const int64_t fadeFrames = static_cast<int64_t>(fade * kRate);
    int64_t begin = changed;
    while (begin < played.Frames() && Level(kMain, begin) > kLevel * 0.97)
        begin += 220;
    ASSERT_LT(begin, played.Frames()) << "the main tone never went down";
    const double early = Level(kMain, begin + fadeFrames / 10);
    const double half = Level(kMain, begin + fadeFrames / 2 - 1102);
    EXPECT_GT(early, kLevel * 0.7) << "not cut at once";
    EXPECT_NEAR(half, kLevel * 0.5, kLevel * 0.15) << begin - changed;
    EXPECT_LT(Level(kMain, begin + fadeFrames + 8820), kLevel * 0.02);
    // The guitars play on at their level throughout.
    for (int64_t at = changed; at < begin + fadeFrames + 8820; at += 11025)
        EXPECT_NEAR(Level(kGuitar, at), kLevel, kLevel * 0.1) << at;
}

TEST_F(AudioSettingsSoundTest, MainVolumeAtHalfIsSixDecibelsDown)
{
    const uint64_t start = 44100;
    AddTracks(2.0, start);
    ASSERT_TRUE(WaitUntil([&] { return player->GetGraphFrame() >= start + 22050; }, 30000));
    const int64_t changed = static_cast<int64_t>(player->GetGraphFrame());
    Slide(RowAt<ClsTableSliderRowView>(*view, 1, 0), 0.5);
    StopAfterTheTracks();
    const double before = Level(kMain, start + 4410, 8820);
    const double after = Level(kMain, changed + 22050, 8820);
    ASSERT_GT(before, 0.0);
    EXPECT_NEAR(ToDecibels(after / before), -6.0, 0.1) << before << " -> " << after;
}

TEST_F(AudioSettingsSoundTest, ControlsMovedWhilePlayingKeepToTheLocks)
{
    // Far longer than the rounds take even on a loaded machine: how many rounds fit into the
    // playing is the machine's business, not what is tested.
    AddTracks(10.0, 44100);
    ClsPointer<ClsAudioAdvancedSettingsView> page(new ClsAudioAdvancedSettingsView);
    page->SetSelf(ClsPointer<ClsView>(page));
    page->Build();
    page->SetSize(400, 1000, 0, 1.2);
    int32_t round = 0;
    while (!player->IsFinished() && round < 40)
    {
        ++round;
        Choose(RowAt<ClsTableToggleRowView>(*view, 0, round % 2), round % 3 == 0 ? 1 : 0);
        Slide(RowAt<ClsTableSliderRowView>(*view, 0, 2), (round % 10) / 10.0);
        Slide(RowAt<ClsTableSliderRowView>(*view, 1, 0), 1.0 - (round % 5) / 10.0);
        Slide(RowAt<ClsTableSliderRowView>(*page, 0, 0), 1.0 + (round % 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(round, 10);
    // Never both off, whatever the order of the switches.
    EXPECT_TRUE(player->mainGain == 1.0f || player->acousticGain == 1.0f);
}
