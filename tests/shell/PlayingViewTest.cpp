// The playing screen in process against a client.db holding the generated songs, with the real
// arrangement player on SDL's disk driver: its layout, the content it shows and fades between,
// lining arrangements up, the transport and dynamics buttons in each state, the keys and the
// player's callbacks.
#include "core/Application.h"
#include "core/Globals.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "shell/InternalView.h"
#include "platform/AudioDevice.h"
#include "shell/DynamicsCountdown.h"
#include "shell/PlayingView.h"
#include "support/AudioCapture.h"
#include "support/ClosedOutput.h"
#include "support/DynamicsFixtures.h"
#include "support/LineUpFixtures.h"
#include "support/ModelFixtures.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/PlayerFixtures.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace EveningSong;

namespace
{
struct Frame
{
    int32_t x, y, w, h;
    bool operator==(const Frame& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

Frame FinalFrame(const ClsView& view)
{
    return {static_cast<int32_t>(view.x.GetFinal()), static_cast<int32_t>(view.y.GetFinal()),
            static_cast<int32_t>(view.width.GetFinal()), static_cast<int32_t>(view.height.GetFinal())};
}

std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << f.x << "," << f.y << " " << f.w << "x" << f.h;
}

bool IsChild(const ClsView& parent, const ClsView* view)
{
    for (const ClsPointer<ClsView>& child : parent.children)
        if (child.Raw() == view)
            return true;
    return false;
}

// The root view of the operator window as far as the screen asks: its width.
class RootStandIn : public ClsView
{
};

// What a button shows: its caption, whether it has an action, whether it is highlighted.
std::string Look(const ClsButtonIconTextView& button)
{
    return std::string(button.textLabel.text.CStr()) + (button.callback.HasFunction() ? "" : " (dim)") +
           (button.IsHighlighted() ? " (lit)" : "");
}

class PlayingViewTest : public OwnedModelTest
{
protected:
    // Evening Song with its Soft Chorus and Soft Break Down, or without them.
    virtual bool WithDynamics() const { return true; }

    void SetUp() override
    {
        OwnedModelTest::SetUp();
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        oldContent = ContentFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        std::string failure;
        if (WithDynamics())
            ASSERT_TRUE(DynamicsSong::Store(folder / "content/", failure)) << failure;
        else
            ASSERT_TRUE(LineUpSong::Store(folder / "content/", failure)) << failure;
        capture = std::make_unique<DiskCapture>(folder / "capture.raw");
        root = ClsPointer<RootStandIn>(new RootStandIn);
        root->SetSize(700, 1000, 0, 1.2);
        InternalRootView = ClsPointer<ClsView>(root);
        application = std::make_unique<ClsApplication>();
        application->GetLoop().Start();
        OnLoop(
            [&]
            {
                screen = ClsPointer<ClsPlayingView>(new ClsPlayingView);
                screen->SetSelf(ClsPointer<ClsView>(screen));
                screen->SetSize(706, 900, 0, 1.2);
                screen->Build();
                list = screen->list;
                player = ClsArrangementPlayer::GetInstance();
            });
    }
    void TearDown() override
    {
        OnLoop(
            [&]
            {
                if (ClsArrangementPlayer* existing = ClsArrangementPlayer::GetExisting())
                    existing->Stop(true);
                list = ClsPointer<ClsPlayingListView>();
                screen = ClsPointer<ClsPlayingView>();
                ClsArrangementPlayer::FreeInstance();
                ClsMultiPlayer::FreeInstance();
            });
        application->GetLoop().Stop();
        application.reset();
        ClsKeyboardManager::FreeInstance();
        InternalRootView = ClsPointer<ClsView>();
        root = ClsPointer<RootStandIn>();
        ClsSettings::Free();
        ContentFolder = oldContent;
        OwnedModelTest::TearDown();
    }
    void OnLoop(const std::function<void()>& work) { RunOnLoop(application->GetLoop(), work); }

    ClsPointer<ClsArrangement> Arrangement(int64_t id)
    {
        ClsPointer<ClsArrangement> arrangement(new ClsArrangement);
        arrangement->id = id;
        return arrangement;
    }
    std::string Buttons()
    {
        return Look(*screen->leftButton) + " | " + Look(*screen->rightButton);
    }
    std::string Dynamics()
    {
        return Look(*screen->talkButton) + " | " + Look(*screen->softButton) + " | " + Look(*screen->fullButton);
    }
    // Plays and waits (off the loop) until the player has entered the state.
    void PlayUntil(int64_t stateId)
    {
        OnLoop([&] { screen->OnPlayButton(ClsPointer<ClsView>()); });
        WaitForState(stateId);
    }
    // Puts the playlist items in the line-up in place of what it held (on the loop).
    void LineUpItems(const ClsList<ClsPointer<ClsPlaylistItem>>& items)
    {
        ClsList<ClsPointer<ClsPlaylistItem>> copy = screen->LoadPlaylistItems(items);
        list->Clear();
        list->AddPlaylistItems(copy);
        screen->UpdateButtons();
    }
    // Waits (off the loop) until the player has entered the state.
    void WaitForState(int64_t stateId)
    {
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                bool in = false;
                OnLoop([&] { in = !player->GetCurrentState().IsEmpty() && player->GetCurrentState()->id == stateId; });
                return in;
            },
            20000));
    }
    bool Keyboard() { return ClsKeyboardManager::GetInstance()->IsTarget(screen.Raw()); }

    std::unique_ptr<DiskCapture> capture;
    std::unique_ptr<ClsApplication> application;
    ClsPointer<RootStandIn> root;
    ClsPointer<ClsPlayingView> screen;
    ClsPointer<ClsPlayingListView> list;
    ClsArrangementPlayer* player = nullptr;
    ClsString oldContent;
};

// A dynamics button pressed at a moment of a section (or of a pass of the talk section) of the
// dynamics song as it plays: what its countdown said from the press until the change was in
// force, and whether the change is heard where the countdown reached zero.
class PlayingViewCountdownTest : public PlayingViewTest
{
protected:
    // Where in the section the press comes.
    enum class When
    {
        kStart,  // in its first 300 ms
        kMiddle, // 300 ms from its middle on
        // In the change-over: once the player's tick has taken the line-up's next state on its
        // way (from StartAheadMs before the section's end), before that end. The whole stretch
        // counts: a loaded machine may hold the loop past a narrower one every time.
        kLast
    };
    struct Press
    {
        const char* name;
        When when;
        // The song time the change is due at, from the section's start and the song time of
        // the press.
        std::function<int64_t(int64_t sectionStart, int64_t pressedAt)> due;
    };
    // A change asked for and how it is heard: the line-up made for it (on the loop, the dynamics
    // song lined up from the Intro, idle), the section the button is pressed in (its row, the
    // level in force, its state and length), the button, its action and its plain text, and the
    // state, main track and tone that the change brings.
    struct Change
    {
        std::function<void()> lineUp;
        int32_t row;
        int32_t level;
        int64_t state;
        int64_t sectionMs;
        ClsButtonIconTextView* button;
        bool (ClsPlayingView::*action)(ClsPointer<ClsView>);
        std::string plain;
        int64_t heardState;
        std::string mainTrack;
        double tone;
    };
    struct Heard
    {
        // The song times just before and just after the press was handled.
        int64_t pressedAt = 0;
        int64_t handledAt = 0;
        int64_t due = 0;
        std::vector<int64_t> counts;
        // Each look at the counting button after the press: the song time and the count read.
        std::vector<std::pair<int64_t, int64_t>> looks;
        // The song time at which the button first read its plain text (the level in force).
        int64_t plainAt = 0;
    };

    // Plays the change each way, one after the other.
    void PressEachWay(const Change& change, const std::vector<Press>& presses)
    {
        for (const Press& press : presses)
        {
            SCOPED_TRACE(press.name);
            // A loaded machine may hold the loop past the moment: the song is played again.
            bool pressed = false;
            for (int32_t attempt = 0; attempt < 3 && !pressed; ++attempt)
            {
                const size_t logFrom = LogText().size();
                OnLoop(
                    [&]
                    {
                        ASSERT_TRUE(screen->AddArrangement(Arrangement(DynamicsSong::kDynamic)));
                        change.lineUp();
                        screen->OnPlayButton(ClsPointer<ClsView>());
                    });
                Heard heard;
                ASSERT_NO_FATAL_FAILURE(PressAndFollow(change, press, heard, pressed));
                if (pressed)
                    ASSERT_NO_FATAL_FAILURE(ExpectHeardAtZero(change, heard, logFrom));
                else
                    StopAfresh();
            }
            ASSERT_TRUE(pressed) << "the moment was missed three times";
        }
    }
    // Stops, and lets the output go: the next play opens one anew into the capture's file.
    void StopAfresh()
    {
        StopPlayerAndCloseOutput(application->GetLoop());
        capture->Aim();
    }
    // Waits (off the loop) until the section plays as the playing row at the level, then for the
    // moment of the press, and presses the button there (`pressed` false when the moment had
    // passed by the time the loop looked); then reads the button until the change is in force,
    // and plays on 1.5 s. What the countdown showed goes to `heard`.
    void PressAndFollow(const Change& change, const Press& press, Heard& heard, bool& pressed)
    {
        ClsButtonIconTextView* button = change.button;
        int64_t sectionStart = -1;
        ASSERT_TRUE(WhenOnLoop(
            [&]
            {
                return list->playing.SameRow(ClsLineUpPosition(0, change.row, 0)) &&
                       list->playing.level == change.level && !player->IsAdvanced() &&
                       !player->GetCurrentState().IsEmpty() && player->GetCurrentState()->id == change.state;
            },
            [&] { sectionStart = player->GetStateStart(); }));
        const int64_t from = press.when == When::kStart ? 0
                             : press.when == When::kMiddle ? change.sectionMs / 2
                                                           : change.sectionMs - ClsArrangementPlayer::StartAheadMs;
        const int64_t to = press.when == When::kStart ? 300
                           : press.when == When::kMiddle ? from + 300
                                                         : change.sectionMs;
        pressed = false;
        ASSERT_TRUE(WhenOnLoop(
            [&]
            {
                return player->GetPosition() - sectionStart >= from &&
                       (press.when != When::kLast || player->IsAdvanced());
            },
            [&]
            {
                // The last moments are those of the change-over: the next state is on its way
                // (the player's tick has taken it); the others come before it.
                if (player->GetPosition() - sectionStart >= to || player->IsAdvanced() != (press.when == When::kLast))
                    return;
                pressed = true;
                heard.pressedAt = player->GetPosition();
                (screen.Raw()->*change.action)(ClsPointer<ClsView>());
                heard.handledAt = player->GetPosition();
                heard.due = list->GetPendingDynamicsTime();
                heard.counts.push_back(CountOn(*button));
                // The song's clock runs on while the press is handled: the count is the one for a
                // moment of it.
                EXPECT_LE(heard.counts.back(), ClsDynamicsCountdown::Seconds(heard.due, heard.pressedAt, 1.0))
                    << Look(*button);
                EXPECT_GE(heard.counts.back(), ClsDynamicsCountdown::Seconds(heard.due, heard.handledAt, 1.0))
                    << Look(*button);
            }));
        if (!pressed)
            return;
        // A change a lead away from the press is counted from when the player took it, while the
        // press was handled.
        EXPECT_GE(heard.due, press.due(sectionStart, heard.pressedAt)) << "section from " << sectionStart;
        EXPECT_LE(heard.due, press.due(sectionStart, heard.handledAt)) << "section from " << sectionStart;
        ASSERT_TRUE(WhenOnLoop(
            [&]
            {
                const std::string text = Look(*button);
                if (text == change.plain)
                {
                    heard.plainAt = player->GetPosition();
                    return true;
                }
                const int64_t count = CountOn(*button);
                heard.looks.emplace_back(player->GetPosition(), count);
                if (count != heard.counts.back())
                    heard.counts.push_back(count);
                return false;
            }));
        ASSERT_TRUE(WhenOnLoop([&] { return player->GetPosition() >= heard.due + 1500; }));
    }
    // The song frame of a song time, as the player starts states at it.
    static uint64_t DueFrame(int64_t songMs) { return static_cast<uint64_t>(songMs) * AudioSampleRate / 1000; }
    // The number a countdown shows ("Soft in 3"), 0 for none.
    static int64_t CountOn(const ClsButtonIconTextView& button)
    {
        const std::string text = button.textLabel.text.CStr();
        const size_t in = text.find(" in ");
        return in == std::string::npos ? 0 : std::stoll(text.substr(in + 4));
    }
    bool WhenOnLoop(const std::function<bool()>& condition, const std::function<void()>& step = nullptr)
    {
        return ::WhenOnLoop(application->GetLoop(), condition, step);
    }
    // The countdown went down one by one to 1, and the change came into force at its zero; then
    // the output closes and the change is heard there: the state logged as begun at the due song
    // time, its tone setting in at the frame where that song time was heard (and not before).
    void ExpectHeardAtZero(const Change& change, const Heard& heard, size_t logFrom)
    {
        for (size_t i = 1; i < heard.counts.size(); ++i)
            EXPECT_LT(heard.counts[i], heard.counts[i - 1]) << "the countdown went " << heard.counts[i - 1]
                                                            << " then " << heard.counts[i];
        // The button shows the count of its last refresh, which can only be as high as the
        // song's time left or higher: never lower.
        int64_t lastSecondFrom = -1;
        int64_t lastSecondTo = -1;
        for (const auto& [at, count] : heard.looks)
        {
            EXPECT_GE(count, ClsDynamicsCountdown::Seconds(heard.due, at, 1.0)) << "read at song time " << at;
            if (at >= heard.due - 1000 && at < heard.due)
            {
                lastSecondFrom = lastSecondFrom < 0 ? at : lastSecondFrom;
                lastSecondTo = at;
            }
        }
        // It reads 1 in the last second once it has been refreshed there: the loop turned
        // through all of that second but one of the button's refresh periods. A loaded machine
        // can hold the loop, or the refresh's timer, through most of that second, when no refresh
        // could show the 1 either (under ThreadSanitizer a look 300 ms before the change still
        // read 2, the looks in that second spanning 610 ms); a count that never reaches 1 is
        // still seen in every run the machine keeps up with.
        if (lastSecondTo - lastSecondFrom >= 1000 - ClsPlayingView::kCountdownTickMs)
            EXPECT_EQ(heard.counts.back(), 1) << "looked in the last second from song time " << lastSecondFrom
                                              << " to " << lastSecondTo << ", due at " << heard.due;
        else
            std::printf("The loop was held through the last second: the count there is not judged\n");
        EXPECT_GE(heard.plainAt, heard.due);
        StopPlayerAndCloseOutput(application->GetLoop());
        ASSERT_TRUE(capture->Load(LastClosedAudioDeviceReport()));
        // The next case plays on a new output, into the capture's file afresh.
        capture->Aim();
        const std::string log = LogText().substr(logFrom);
        const std::vector<LoggedStateStart> starts = StateStartsFromLog(log);
        auto started = std::find_if(starts.begin(), starts.end(),
                                    [&](const LoggedStateStart& start)
                                    { return start.state == change.heardState && start.songFrame >= DueFrame(heard.due); });
        ASSERT_NE(started, starts.end()) << LogText().substr(logFrom);
        EXPECT_EQ(started->songFrame, DueFrame(heard.due)) << "begun elsewhere than due";
        // A track that sets in before its state (the Verse's vocals) may begin late by design
        // when it is lined up with less notice; the tone's own track must not.
        if (log.find(change.mainTrack + " started ") != std::string::npos || !capture->report.drySpells.IsEmpty())
        {
            std::printf("The machine fell behind real time: the onset is not judged\n");
            return;
        }
        const int64_t at = capture->Heard(started->run, started->frame);
        const double level = capture->Amplitude(change.tone, at + 8820, 8192);
        ASSERT_GT(level, EveningSong::kToneLevel * 0.3)
            << "heard at frame " << at << " of " << capture->Frames() << "; the device handed over "
            << capture->report.framesHanded;
        EXPECT_LT(capture->Amplitude(change.tone, at - 6615, 4410), level * 0.1);
        EXPECT_NEAR(static_cast<double>(capture->Onset(change.tone, level, at - 8820, 2048)), static_cast<double>(at),
                    0.01 * AudioSampleRate);
    }
};

class PlayingViewWithoutTalkTest : public PlayingViewTest
{
protected:
    bool WithDynamics() const override { return false; }
};
} // namespace

TEST_F(PlayingViewTest, BuildPlacesEveryButtonAndShowsTheWelcomePageWhileNothingIsLinedUp)
{
    OnLoop(
        [&]
        {
            EXPECT_EQ(ClsPlayingView::Get(), screen.Raw());
            EXPECT_EQ(player->GetController(), static_cast<ClsArrangementPlayerControllerTarget*>(screen.Raw()));
            // 706 wide: the transport shares 600, the wide one 360 (truncate(300 x 1.2)), the
            // narrow one 240; with nothing playing the narrow one is on the left.
            EXPECT_EQ(FinalFrame(*screen->leftButton), (Frame{50, 798, 240, 44}));
            EXPECT_EQ(FinalFrame(*screen->rightButton), (Frame{298, 798, 360, 44}));
            // t = 670 / 3 = 223, m = 353.
            EXPECT_EQ(FinalFrame(*screen->talkButton), (Frame{11, 850, 223, 40}));
            EXPECT_EQ(FinalFrame(*screen->softButton), (Frame{242, 850, 223, 40}));
            EXPECT_EQ(FinalFrame(*screen->fullButton), (Frame{472, 850, 223, 40}));
            EXPECT_EQ(FinalFrame(*screen->modeButton), (Frame{622, 4, 80, 32}));
            EXPECT_EQ(FinalFrame(*screen->displayIcon), (Frame{10, 804, 32, 32}));
            EXPECT_EQ(FinalFrame(*screen->audioIcon), (Frame{666, 805, 30, 30}));
            EXPECT_EQ(FinalFrame(*screen->welcome), (Frame{0, 40, 706, 748}));
            EXPECT_EQ(FinalFrame(*screen->list), (Frame{0, 0, 706, 788}));
            EXPECT_EQ(FinalFrame(*screen->lyrics), (Frame{0, 40, 706, 748}));

            // Nothing lined up: the welcome page alone, everything dimmed, no keys taken.
            EXPECT_TRUE(IsChild(*screen, screen->welcome.Raw()));
            EXPECT_FALSE(IsChild(*screen, screen->list.Raw()));
            EXPECT_FALSE(IsChild(*screen, screen->lyrics.Raw()));
            EXPECT_EQ(Buttons(), "Stop (dim) | Start (dim)");
            EXPECT_EQ(Dynamics(), "Talk (dim) | Soft (dim) | Full (dim) (lit)");
            EXPECT_FALSE(Keyboard());
            EXPECT_FALSE(screen->OnFadeButton(ClsPointer<ClsView>()));
            EXPECT_FALSE(player->IsPlaying());

            // The look: faces, how far they dim, glyphs, the icons' colours.
            EXPECT_NEAR(screen->leftButton->bodyColour.hue, 2.0f, 0.01f);
            EXPECT_NEAR(screen->rightButton->bodyColour.saturation, 0.515f, 0.001f);
            EXPECT_NEAR(screen->talkButton->bodyColour.brightness, 0.302f, 0.001f);
            EXPECT_FLOAT_EQ(screen->leftButton->inkDimming, 0.5f);
            EXPECT_FLOAT_EQ(screen->rightButton->inkDimming, 0.4f);
            EXPECT_FLOAT_EQ(screen->softButton->bodyDimming, 0.15f);
            EXPECT_EQ(screen->leftButton->iconFont.GetPixelSize(), 46);
            EXPECT_EQ(screen->rightButton->iconFont.GetPixelSize(), 50);
            EXPECT_EQ(screen->talkButton->iconFont.GetPixelSize(), 32);
            EXPECT_EQ(screen->talkButton->glyphOffsetX, -4);
            EXPECT_NEAR(screen->displayIcon->glyphColour.brightness, 0.75f, 0.001f);
            EXPECT_NEAR(screen->audioIcon->backingColour.brightness, 0.05f, 0.001f);
            EXPECT_STREQ(screen->displayPanel->titleLabel.text.CStr(), "Display Settings");
            EXPECT_STREQ(screen->audioPanel->titleLabel.text.CStr(), "Audio Settings");
        });
}

TEST_F(PlayingViewTest, TheModeButtonShowsOnlyUpTo700PixelsAndWiderWindowsForceTheLineUp)
{
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            EXPECT_TRUE(IsChild(*screen, screen->modeButton.Raw()));
            EXPECT_EQ(screen->viewMode, 1);
            EXPECT_STREQ(screen->modeButton->textLabel.text.CStr(), "LYRICS");
            screen->OnModeButton(ClsPointer<ClsView>());
            EXPECT_EQ(screen->viewMode, 0);
            EXPECT_STREQ(screen->modeButton->textLabel.text.CStr(), "SECTIONS");
            EXPECT_TRUE(IsChild(*screen, screen->lyrics.Raw()));
            EXPECT_EQ(screen->lyrics->opacity.GetFinal(), 1.0);
            EXPECT_EQ(screen->list->opacity.GetFinal(), 0.0);

            // 701: the preview shows beside the panel, so the panel shows the line-up.
            root->SetSize(701, 1000, 0, 1.2);
            screen->SetSize(400, 900, 0, 1.2);
            EXPECT_FALSE(IsChild(*screen, screen->modeButton.Raw()));
            EXPECT_EQ(screen->viewMode, 1);
            EXPECT_STREQ(screen->modeButton->textLabel.text.CStr(), "BOTH");
            EXPECT_EQ(screen->list->opacity.GetFinal(), 1.0);
            EXPECT_EQ(screen->lyrics->opacity.GetFinal(), 0.0);

            // Exactly 700 again: the button comes back, the mode stays.
            root->SetSize(700, 1000, 0, 1.2);
            screen->SetSize(700, 900, 0, 1.2);
            EXPECT_TRUE(IsChild(*screen, screen->modeButton.Raw()));
            EXPECT_EQ(screen->viewMode, 1);
            EXPECT_STREQ(screen->modeButton->textLabel.text.CStr(), "LYRICS");
        });
}

TEST_F(PlayingViewTest, ContentViewsFadeInAndOutAndLeaveOnceFaded)
{
    PinnedClock clock;
    OnLoop(
        [&]
        {
            // The welcome page was shown at once; lining up brings the list in over it.
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            EXPECT_TRUE(Keyboard());
            EXPECT_TRUE(IsChild(*screen, list.Raw()));
            EXPECT_EQ(screen->welcome->opacity.GetFinal(), 0.0);
            EXPECT_TRUE(screen->fadeAwayTimer.IsRunning());
            // Shown views go in below the mode button, which stays on top.
            ASSERT_FALSE(screen->children.IsEmpty());
            EXPECT_EQ(screen->children.Tail()->value.Raw(), static_cast<ClsView*>(screen->modeButton.Raw()));

            // Half-way the page is still there; once faded it leaves and the timer stops.
            clock.Advance(200);
            screen->OnMessage(ClsPlayingView::kRemoveHiddenViews, 0);
            EXPECT_TRUE(IsChild(*screen, screen->welcome.Raw()));
            EXPECT_GT(screen->welcome->opacity.value, 0.0);
            EXPECT_LT(screen->welcome->opacity.value, 1.0);
            EXPECT_TRUE(screen->fadeAwayTimer.IsRunning());
            clock.Advance(200);
            screen->OnMessage(ClsPlayingView::kRemoveHiddenViews, 0);
            EXPECT_FALSE(IsChild(*screen, screen->welcome.Raw()));
            EXPECT_FALSE(screen->fadeAwayTimer.IsRunning());

            // Emptied: the welcome page fades in again from nothing, the list goes.
            EXPECT_TRUE(screen->OnClearButton(ClsPointer<ClsView>()));
            EXPECT_TRUE(IsChild(*screen, screen->welcome.Raw()));
            EXPECT_EQ(screen->welcome->opacity.value, 0.0);
            EXPECT_EQ(screen->welcome->opacity.GetFinal(), 1.0);
            EXPECT_EQ(list->opacity.GetFinal(), 0.0);
            EXPECT_EQ(Buttons(), "Stop (dim) | Start (dim)");
            // Shown again before it had gone: it fades back from where it is, and stays.
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kRaised)));
            clock.Advance(100);
            EXPECT_TRUE(screen->OnClearButton(ClsPointer<ClsView>()));
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            clock.Advance(400);
            screen->OnMessage(ClsPlayingView::kRemoveHiddenViews, 0);
            EXPECT_TRUE(IsChild(*screen, list.Raw()));
            EXPECT_EQ(list->opacity.value, 1.0);
            EXPECT_FALSE(IsChild(*screen, screen->welcome.Raw()));
            // The keys stay with the screen once it has them.
            EXPECT_TRUE(screen->OnClearButton(ClsPointer<ClsView>()));
            EXPECT_TRUE(Keyboard());
        });
}

TEST_F(PlayingViewTest, AnArrangementReplacesAnIdleLineUpAndIsQueuedWhilePlayingOrPaused)
{
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(LineUpSong::kShort)));
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            ASSERT_EQ(list->items.Count(), 1u);
            EXPECT_EQ(list->items.Head()->value.arrangement->id, kPlain);
            EXPECT_EQ(list->linedUp, ClsLineUpPosition(0, 0, 0));
            EXPECT_EQ(player->GetLinedUpRequest().arrangementSection->id, kPlainFirstEntry);
            EXPECT_EQ(Buttons(), "Clear | Start");

            // Gone from the database (or none given): nothing changes.
            EXPECT_FALSE(screen->AddArrangement(Arrangement(424242)));
            EXPECT_FALSE(screen->AddArrangement(ClsPointer<ClsArrangement>()));
            EXPECT_TRUE(screen->LoadArrangement(ClsPointer<ClsArrangement>()).IsEmpty());
            EXPECT_EQ(list->items.Count(), 1u);
        });
    PlayUntil(kIntroState);
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kRaised)));
            EXPECT_TRUE(player->IsPlaying());
            ASSERT_EQ(list->items.Count(), 2u);
            EXPECT_EQ(list->items.Tail()->value.arrangement->id, kRaised);
            EXPECT_EQ(list->playing.section, 0);
            // Paused between songs (a picture or pause has come): the rest of the service stays.
            player->Stop(true);
            ASSERT_EQ(list->items.Count(), 2u);
            player->EnterPause();
            ASSERT_TRUE(screen->AddArrangement(Arrangement(LineUpSong::kShort)));
            ASSERT_EQ(list->items.Count(), 3u);
            EXPECT_EQ(list->items.Head()->value.arrangement->id, kPlain);
            EXPECT_TRUE(player->IsPaused());
        });
}

TEST_F(PlayingViewTest, TheTransportButtonsEndTheSongFadeAndStopInTurn)
{
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            EXPECT_EQ(Buttons(), "Clear | Start");
            EXPECT_EQ(Dynamics(), "Talk | Soft | Full (lit)");
        });
    PlayUntil(kIntroState);
    OnLoop(
        [&]
        {
            const int32_t e = 706 - 100;
            const int32_t wide = static_cast<int32_t>(static_cast<float>((e - 8) >> 1) * 1.2f);
            EXPECT_EQ(Buttons(), "End Song | Playing (dim)");
            // Playing makes the left one wide, over 400 ms.
            EXPECT_EQ(screen->leftButton->width.GetFinal(), wide);
            EXPECT_EQ(screen->rightButton->width.GetFinal(), e - wide - 8);
            EXPECT_TRUE(screen->leftButton->width.IsRunning());

            // Escape lines up the End; Enter would take the song back to where it was.
            EXPECT_TRUE(screen->OnKey(KeyEscape, false, false));
            EXPECT_TRUE(list->IsAtEnd());
            EXPECT_EQ(Buttons(), "Fade | Resume");
            EXPECT_TRUE(screen->OnKey(KeyEnter, false, false));
            EXPECT_FALSE(list->IsAtEnd());
            EXPECT_EQ(list->linedUp.row, 1);
            EXPECT_EQ(Buttons(), "End Song | Playing (dim)");
            EXPECT_TRUE(screen->OnKey(KeyEscape, false, false));
            // Then it fades: Stop, Stop Quickly twice, and the next press stops at once.
            EXPECT_TRUE(screen->OnKey(KeyEscape, false, false));
            EXPECT_TRUE(screen->fadingOut);
            EXPECT_EQ(Buttons(), "Stop | Play");
            EXPECT_TRUE(screen->OnKey(KeyEscape, false, false));
            EXPECT_EQ(Buttons(), "Stop Quickly | Play");
            EXPECT_TRUE(screen->OnKey(KeyEscape, false, false));
            EXPECT_EQ(Buttons(), "Stop Quickly | Play");
            EXPECT_EQ(ClsMultiPlayer::GetInstance()->GetFadeState(), -3);
            EXPECT_TRUE(screen->OnKey(KeyEscape, false, false));
            EXPECT_FALSE(player->IsPlaying());
            // Stopped at once: no fade is under way, and the song is lined up from its start.
            EXPECT_FALSE(screen->fadingOut);
            EXPECT_EQ(Buttons(), "Clear | Start");
            EXPECT_EQ(list->linedUp, ClsLineUpPosition(0, 0, 0));
            EXPECT_EQ(screen->leftButton->width.GetFinal(), e - wide - 8);
            // Idle there is nothing to end or stop.
            EXPECT_FALSE(screen->OnFadeButton(ClsPointer<ClsView>()));
            EXPECT_FALSE(list->IsAtEnd());
        });
    // A fade taken back: Play while fading out fades in again.
    OnLoop([&] { ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain))); });
    PlayUntil(kIntroState);
    OnLoop(
        [&]
        {
            EXPECT_TRUE(screen->OnFadeButton(ClsPointer<ClsView>())); // the End
            EXPECT_TRUE(screen->OnFadeButton(ClsPointer<ClsView>())); // the fade
            EXPECT_EQ(Buttons(), "Stop | Play");
            EXPECT_TRUE(screen->OnPlayButton(ClsPointer<ClsView>()));
            EXPECT_EQ(ClsMultiPlayer::GetInstance()->GetFadeState(), 1);
            EXPECT_EQ(Buttons(), "Fade | Play");
            EXPECT_FALSE(screen->OnClearButton(ClsPointer<ClsView>()));
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool done = false;
            OnLoop([&] { done = !screen->fadingOut; });
            return done;
        }));
    OnLoop([&] { EXPECT_EQ(Buttons(), "Fade | Resume"); });
}

TEST_F(PlayingViewTest, ResumeAtAPauseWhileTheSongBeforeFadesOutPlaysTheNextOne)
{
    OnLoop(
        [&]
        {
            ClsList<ClsPointer<ClsPlaylistItem>> items;
            items.Append(LineUpSong::SongItem(kPlain, 0));
            items.Append(LineUpSong::PauseItem(1));
            items.Append(LineUpSong::SongItem(kPlain, 2));
            LineUpItems(items);
        });
    PlayUntil(kIntroState);
    OnLoop(
        [&]
        {
            EXPECT_TRUE(screen->OnFadeButton(ClsPointer<ClsView>())); // the End
            EXPECT_TRUE(screen->OnFadeButton(ClsPointer<ClsView>())); // the slowest fade
            EXPECT_TRUE(screen->fadingOut);
        });
    // The End plays out into the pause long before the fade reaches silence.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool pausing = false;
            OnLoop([&] { pausing = player->IsPaused() && list->playing.section == 1; });
            return pausing;
        },
        20000));
    OnLoop(
        [&]
        {
            EXPECT_EQ(Buttons(), "Stop | Resume");
            EXPECT_LT(ClsMultiPlayer::GetInstance()->GetFadeState(), 0) << "the tail still fades";
            EXPECT_TRUE(screen->OnPlayButton(ClsPointer<ClsView>()));
            ASSERT_TRUE(player->IsPlaying());
            EXPECT_FALSE(screen->fadingOut);
            EXPECT_EQ(Look(*screen->rightButton), "Playing (dim)") << "not an offer to fade the new song in";
        });
    // It plays on as any song does: its End can be asked for.
    WaitForState(kIntroState);
    OnLoop([&] { EXPECT_EQ(Buttons(), "End Song | Playing (dim)"); });
}

TEST_F(PlayingViewTest, APictureShowsAndAPausePausesUntilTheNextPress)
{
    OnLoop(
        [&]
        {
            ClsList<ClsPointer<ClsPlaylistItem>> items;
            items.Append(LineUpSong::PictureItem(LineUpSong::kPicture, 0, 0, 0));
            items.Append(LineUpSong::PauseItem(1));
            items.Append(LineUpSong::SongItem(kPlain, 2));
            LineUpItems(items);
            EXPECT_EQ(Buttons(), "Clear | Start");
            // The picture: the player pauses on it at once.
            EXPECT_TRUE(screen->OnPlayButton(ClsPointer<ClsView>()));
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool paused = false;
            OnLoop([&] { paused = player->IsPaused(); });
            return paused;
        }));
    OnLoop(
        [&]
        {
            EXPECT_EQ(Buttons(), "Stop | Next");
            EXPECT_EQ(screen->leftButton->glyphOffsetY, -11);
            EXPECT_EQ(list->playing, ClsLineUpPosition(0, 0, 0));
            EXPECT_TRUE(screen->OnKey(KeyEnter, false, false));
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool pausing = false;
            OnLoop([&] { pausing = player->IsPaused() && list->playing.section == 1; });
            return pausing;
        }));
    OnLoop(
        [&]
        {
            EXPECT_EQ(Buttons(), "Stop | Resume");
            // Centred as in every other state, not drawn low.
            EXPECT_EQ(screen->leftButton->glyphOffsetY, -11);
            EXPECT_FALSE(screen->OnClearButton(ClsPointer<ClsView>()));
            // Stop while paused: the line-up starts again at the item lined up.
            EXPECT_TRUE(screen->OnFadeButton(ClsPointer<ClsView>()));
            EXPECT_FALSE(player->IsPaused());
            EXPECT_EQ(Buttons(), "Clear | Start");
            EXPECT_EQ(list->items.Count(), 3u);
        });
}

// With nothing lined up the buttons are dimmed and the operator's keys do nothing: nothing
// plays, nothing is lined up, the welcome page stays.
TEST_F(PlayingViewTest, WithNothingLinedUpTheKeysDoNothing)
{
    OnLoop(
        [&]
        {
            for (int32_t code : {KeyEnter, KeyEscape, KeyRight, KeyDown, KeyLeft, KeyUp})
            {
                SCOPED_TRACE(code);
                screen->OnKey(code, false, false);
                EXPECT_FALSE(player->IsPlaying());
                EXPECT_FALSE(list->HasItems());
                EXPECT_EQ(Buttons(), "Stop (dim) | Start (dim)");
            }
            ClsString space(" ");
            screen->OnText(&space);
            EXPECT_FALSE(player->IsPlaying());
            EXPECT_EQ(Buttons(), "Stop (dim) | Start (dim)");
            for (const ClsButtonIconTextView* button : {screen->talkButton.Raw(), screen->softButton.Raw(),
                                                        screen->fullButton.Raw()})
                EXPECT_FALSE(button->callback.HasFunction()) << Look(*button);
            EXPECT_TRUE(IsChild(*screen, screen->welcome.Raw()));
        });
}

TEST_F(PlayingViewTest, KeysAndTextPlayEndAndStepThroughTheLineUp)
{
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            struct Case
            {
                int32_t code;
                bool handled;
                int32_t row; // lined up afterwards
            };
            const Case cases[] = {{KeyTab, true, 0},  {KeyRight, true, 1}, {KeyDown, true, 2}, {KeyLeft, true, 1},
                                  {KeyUp, true, 0},   {KeyUp, true, 0},    {KeyHome, false, 0},
                                  {KeyBackspace, false, 0}};
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.code);
                EXPECT_EQ(screen->OnKey(c.code, false, false), c.handled);
                EXPECT_EQ(list->linedUp.row, c.row);
            }
            ClsString other("a");
            EXPECT_FALSE(screen->OnText(&other));
            EXPECT_FALSE(player->IsPlaying());
            ClsString space(" ");
            EXPECT_TRUE(screen->OnText(&space));
            EXPECT_TRUE(player->IsPlaying());
            EXPECT_EQ(Buttons(), "End Song | Playing (dim)");
        });
}

TEST_F(PlayingViewTest, DynamicsButtonsCountDownToTheChangeAndLightTheLevelAskedFor)
{
    OnLoop([&] { ASSERT_TRUE(screen->AddArrangement(Arrangement(DynamicsSong::kDynamic))); });
    PlayUntil(kIntroState);
    OnLoop(
        [&]
        {
            EXPECT_EQ(Dynamics(), "Talk | Soft | Full (lit)");
            EXPECT_TRUE(screen->OnSoftButton(ClsPointer<ClsView>()));
            EXPECT_EQ(list->GetPendingDynamics(), ClsPlayingView::kSoft);
            EXPECT_TRUE(screen->countdownTimer.IsRunning());
            // Due 2.5 s ahead reads 3, 0.5 s ahead 1; one that is due already (or has no time) 1.
            struct Case
            {
                int64_t ahead;
                const char* soft;
            };
            const Case cases[] = {{2500, "Soft in 3 (lit)"}, {500, "Soft in 1 (lit)"}, {-3000, "Soft in 1 (lit)"}};
            for (const Case& c : cases)
            {
                list->linedUp.time = player->GetPosition() + c.ahead;
                screen->UpdateButtons();
                EXPECT_EQ(Look(*screen->softButton), c.soft) << c.ahead;
            }
            list->linedUp.time = 0;
            screen->UpdateButtons();
            EXPECT_EQ(Look(*screen->softButton), "Soft in 1 (lit)");
            EXPECT_EQ(Look(*screen->fullButton), "Full");
            // Asking for the level already asked for changes nothing.
            const ClsLineUpPosition before = list->linedUp;
            EXPECT_TRUE(screen->OnSoftButton(ClsPointer<ClsView>()));
            EXPECT_EQ(list->linedUp.time, before.time);
            // Full again: it is the level in force, so no countdown and no timer.
            EXPECT_TRUE(screen->OnFullButton(ClsPointer<ClsView>()));
            EXPECT_EQ(Dynamics(), "Talk | Soft | Full (lit)");
            EXPECT_FALSE(screen->countdownTimer.IsRunning());
            // Talk: the End is not offered while Talk is asked for.
            EXPECT_TRUE(screen->OnTalkButton(ClsPointer<ClsView>()));
            EXPECT_EQ(Look(*screen->leftButton), "Fade");
            EXPECT_TRUE(screen->countdownTimer.IsRunning());
        });
    // The countdown runs by itself until the talk section plays, then reads "Talk".
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::string talk;
            OnLoop([&] { talk = Look(*screen->talkButton); });
            return talk == "Talk (lit)";
        },
        20000));
    OnLoop(
        [&]
        {
            EXPECT_EQ(list->GetDynamics(), ClsPlayingView::kTalk);
            EXPECT_FALSE(screen->countdownTimer.IsRunning());
            // While Talk plays Escape fades rather than ending the song.
            EXPECT_TRUE(screen->OnFadeButton(ClsPointer<ClsView>()));
            EXPECT_FALSE(list->IsAtEnd());
            EXPECT_TRUE(screen->fadingOut);
        });
}

// The song's time runs with its tempo: at +10% ten and a half seconds of song pass in some nine
// and a half on the clock, and the countdown counts the operator's seconds.
TEST_F(PlayingViewTest, ACountdownCountsWallSecondsAtTheSongsTempo)
{
    OnLoop([&] { ASSERT_TRUE(screen->AddArrangement(Arrangement(kRaised))); });
    PlayUntil(kIntroState);
    OnLoop(
        [&]
        {
            EXPECT_TRUE(screen->OnSoftButton(ClsPointer<ClsView>()));
            list->linedUp.time = player->GetPosition() + 10500;
            screen->UpdateButtons();
            EXPECT_EQ(Look(*screen->softButton), "Soft in 10 (lit)");
        });
}

TEST_F(PlayingViewWithoutTalkTest, TalkStaysDimmedWithoutATalkSection)
{
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            EXPECT_EQ(Dynamics(), "Talk (dim) | Soft | Full (lit)");
            EXPECT_FALSE(list->HasSoftBreakDown());
            EXPECT_TRUE(screen->OnClearButton(ClsPointer<ClsView>()));
            EXPECT_EQ(Dynamics(), "Talk (dim) | Soft (dim) | Full (dim) (lit)");
        });
}

TEST_F(PlayingViewTest, AStopResetsTheLineUpAndAGoneScreenLeavesThePlayerAndTheKeys)
{
    OnLoop(
        [&]
        {
            ASSERT_TRUE(screen->AddArrangement(Arrangement(kPlain)));
            screen->OnKey(KeyRight, false, false);
            screen->OnKey(KeyRight, false, false);
            EXPECT_EQ(list->linedUp.row, 2);
            screen->fadingOut = true;
            screen->OnFadeDone(false);
            EXPECT_FALSE(screen->fadingOut);
            screen->OnStopped();
            EXPECT_EQ(list->linedUp, ClsLineUpPosition(0, 0, 0));
            EXPECT_EQ(Buttons(), "Clear | Start");
            EXPECT_TRUE(Keyboard());
            screen->OnDataChanged();

            ClsPlayingView* raw = screen.Raw();
            list = ClsPointer<ClsPlayingListView>();
            screen = ClsPointer<ClsPlayingView>();
            EXPECT_EQ(ClsPlayingView::Get(), nullptr);
            EXPECT_EQ(player->GetController(), nullptr);
            EXPECT_FALSE(ClsKeyboardManager::GetInstance()->IsTarget(raw));
        });
}

// The quick panels go up on the operator window's stack, titled and rebuilt at each opening.
TEST(PlayingViewPanelTest, TheIconsPushTheirPanelsOnTheOperatorStackOnceAtATime)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    PinnedClock clock;
    {
        ClsInternalView view;
        view.Build();
        view.SetSize(1280, 900, 0, 1.2);
        ASSERT_EQ(ClsInternalView::GetPointer().Raw(), &view);
        ClsPlayingView& screen = *view.playing;
        ASSERT_EQ(view.stack->entries.size(), 1u);
        EXPECT_TRUE(screen.displayIcon->OnClick(5, 5));
        ASSERT_EQ(view.stack->entries.size(), 2u);
        EXPECT_EQ(view.stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(screen.displayPanel.Raw()));
        EXPECT_TRUE(view.stack->entries.back().modal);
        EXPECT_EQ(view.stack->entries.back().parent.Raw(), static_cast<ClsStackableView*>(&screen));
        // A second press while it is up pushes nothing more.
        EXPECT_TRUE(screen.OnDisplaySettingsButton(ClsPointer<ClsView>()));
        EXPECT_EQ(view.stack->entries.size(), 2u);
        view.stack->PopTo(ClsPointer<ClsView>(view.panes));
        clock.Advance(1000);
        view.stack->OnMessage(0, 0);
        ASSERT_EQ(view.stack->entries.size(), 1u);
        EXPECT_TRUE(screen.audioIcon->OnClick(5, 5));
        ASSERT_EQ(view.stack->entries.size(), 2u);
        EXPECT_EQ(view.stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(screen.audioPanel.Raw()));
        EXPECT_STREQ(screen.audioPanel->titleLabel.text.CStr(), "Audio Settings");
    }
    ClsMessageView::Free();
    ClsKeyboardManager::FreeInstance();
    ClsArrangementPlayer::FreeInstance();
    ClsMultiPlayer::FreeInstance();
    InternalRootView = ClsPointer<ClsView>();
}

// Soft pressed while the Verse plays (the Chorus lined up): at its start or in its middle the
// Soft Chorus comes in the Chorus's place at the Verse's end; in the change-over the Chorus is
// on its way already, so the Soft Chorus follows the Chorus, and the countdown says so from the
// press on rather than counting to the Verse's end and starting again.
TEST_F(PlayingViewCountdownTest, SoftCountsDownToWhereTheSoftChorusIsHeardWhereverItIsPressed)
{
    // The level asked for outlives a line-up: each way starts from Full.
    const Change soft = {[&] { EXPECT_TRUE(screen->OnFullButton(ClsPointer<ClsView>())); },
                         1, ClsPlayingView::kFull, kVerseState, 3000,
                         screen->softButton.Raw(), &ClsPlayingView::OnSoftButton, "Soft (lit)",
                         DynamicsSong::kSoftChorusState, "soft_chorus_main.ogg", DynamicsSong::kSoftChorusTone};
    PressEachWay(soft, {
                           {"start", When::kStart, [](int64_t verse, int64_t) { return verse + 3000; }},
                           {"middle", When::kMiddle, [](int64_t verse, int64_t) { return verse + 3000; }},
                           {"change-over", When::kLast,
                            [](int64_t verse, int64_t) { return verse + 3000 + 100 + 5500; }},
                       });
}

// Talk pressed while the Verse plays (the Chorus lined up): at its start or in its middle the
// talk section comes in the Chorus's place at the Verse's end; in the change-over the Chorus is
// on its way already, so the talk section follows the Chorus, and the countdown counts to there.
TEST_F(PlayingViewCountdownTest, TalkCountsDownToWhereTheTalkSectionIsHeardWhereverItIsPressed)
{
    const Change talk = {[&] { EXPECT_TRUE(screen->OnFullButton(ClsPointer<ClsView>())); },
                         1, ClsPlayingView::kFull, kVerseState, 3000,
                         screen->talkButton.Raw(), &ClsPlayingView::OnTalkButton, "Talk (lit)",
                         DynamicsSong::kBreakDownState, "break_down_main.ogg", DynamicsSong::kBreakDownTone};
    PressEachWay(talk, {
                           {"start", When::kStart, [](int64_t verse, int64_t) { return verse + 3000; }},
                           {"middle", When::kMiddle, [](int64_t verse, int64_t) { return verse + 3000; }},
                           {"change-over", When::kLast,
                            [](int64_t verse, int64_t) { return verse + 3000 + 100 + 5500; }},
                       });
}

// Full pressed while the talk section plays over and over: at the start or in the middle of a
// pass the talk glides out and the Verse comes back no sooner than 3.5 s on; in a pass's
// change-over the next pass is on its way, and the Verse follows it.
TEST_F(PlayingViewCountdownTest, FullCountsDownFromTheTalkToWhereTheVerseIsHeardWhereverItIsPressed)
{
    // The Verse asked for at Talk: the talk section plays in its place from the start.
    const Change full = {[&]
                         {
                             EXPECT_TRUE(list->OnRowSelected(0, 1));
                             EXPECT_TRUE(screen->OnTalkButton(ClsPointer<ClsView>()));
                         },
                         1, ClsPlayingView::kTalk, DynamicsSong::kBreakDownState,
                         static_cast<int64_t>(DynamicsSong::kStateSeconds * 1000),
                         screen->fullButton.Raw(), &ClsPlayingView::OnFullButton, "Full (lit)",
                         kVerseState, "verse_main.ogg", 300.0};
    const int64_t lead = ClsArrangementPlayer::ShortestLeadMs;
    PressEachWay(full, {
                           {"start", When::kStart, [&](int64_t, int64_t pressed) { return pressed + lead; }},
                           {"middle", When::kMiddle, [&](int64_t, int64_t pressed) { return pressed + lead; }},
                           {"change-over", When::kLast, [](int64_t pass, int64_t) { return pass + 2000 + 2000; }},
                       });
}
