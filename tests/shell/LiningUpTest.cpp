// Lining up and moving through the line-up, and the dynamics levels, against a client.db holding
// the dynamics song (DynamicsFixtures.h) and the real arrangement player on SDL's disk driver.
// A stand-in for the playing screen passes the player's change-overs and stops to the list as
// the screen does; what played is read from the capture.
#include "audio/AudioBuffer.h"
#include "core/Application.h"
#include "core/Globals.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "shell/InternalView.h"
#include "shell/PlayingListView.h"
#include "shell/PlayingView.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/ClosedOutput.h"
#include "support/DynamicsFixtures.h"
#include "support/LineUpListTest.h"
#include "support/ModelFixtures.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/Wait.h"
#include "ui/display/HeadlessDisplay.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/DisplayView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace EveningSong;
using LineUpSong::kShort;

namespace
{
// What the playing screen does with the player's callbacks, counted.
class ScreenStandIn : public ClsArrangementPlayerControllerTarget
{
public:
    void OnStateAdvanced() override
    {
        ++advances;
        if (list != nullptr)
            list->Advance();
    }
    void OnStopped() override
    {
        ++stops;
        if (list != nullptr)
            list->Reset();
    }
    void OnRefresh() override { ++refreshes; }

    ClsPlayingListView* list = nullptr;
    int32_t advances = 0;
    int32_t stops = 0;
    int32_t refreshes = 0;
};

std::string Describe(const ClsLineUpPosition& p)
{
    if (!p.IsSet())
        return "unset/" + std::to_string(p.level);
    return std::to_string(p.section) + ":" + std::to_string(p.row) + "/" + std::to_string(p.level);
}

class LiningUpTest : public LineUpListTest
{
protected:
    bool StoreLibrary(const std::string& contentFolder, std::string& failure) override
    {
        return DynamicsSong::Store(contentFolder, failure);
    }
    void Attach() override
    {
        screen.list = list.Raw();
        player->SetController(&screen);
    }
    void Detach() override
    {
        player->SetController(nullptr);
        screen.list = nullptr;
    }

    // Plays a playlist of arrangements (0: a pause) into the line-up as the playlist editor does.
    void PlayPlaylist(const std::vector<int64_t>& arrangements)
    {
        ClsList<ClsPointer<ClsPlaylistItem>> items;
        int32_t sequence = 0;
        for (int64_t id : arrangements)
            items.Append(id == 0 ? LineUpSong::PauseItem(sequence++) : LineUpSong::SongItem(id, sequence++));
        ClsPlayingView playingScreen;
        ClsList<ClsPointer<ClsPlaylistItem>> copy = playingScreen.LoadPlaylistItems(items);
        if (!player->IsPlaying() && !player->IsPaused())
            list->Clear();
        list->AddPlaylistItems(copy);
    }
    std::string Status(int32_t s, int32_t r)
    {
        ClsPlayingListRowView* row = list->RowAt(s, r);
        return row == nullptr ? "(none)" : row->GetStatus().CStr();
    }
    // Every row's status that is not empty, as "s:r Status".
    std::vector<std::string> Statuses()
    {
        std::vector<std::string> out;
        for (size_t s = 0; s < list->sections.size(); ++s)
            for (size_t r = 0; r < list->sections[s].rows.size(); ++r)
            {
                const std::string status = Status(int32_t(s), int32_t(r));
                if (!status.empty())
                    out.push_back(std::to_string(s) + ":" + std::to_string(r) + " " + status);
            }
        return out;
    }
    // The section the player has lined up ("" for none).
    std::string PlayerLinedUp()
    {
        const ClsPlayRequest& request = player->GetLinedUpRequest();
        return request.section.IsEmpty() ? std::string() : std::string(request.section->name.CStr());
    }
    std::string CurrentState()
    {
        const ClsPointer<ClsState>& state = player->GetCurrentState();
        return state.IsEmpty() ? std::string() : std::string(state->name.CStr());
    }
    // Waits (on the loop) until the condition holds and runs the step in the same handler, so
    // that nothing of the player moves in between. False when it never held.
    bool WhenOnLoop(const std::function<bool()>& condition, const std::function<void()>& step = nullptr,
                    int limitMs = 30000)
    {
        return ::WhenOnLoop(application->GetLoop(), condition, step, limitMs);
    }
    // Stops everything and closes the output.
    void StopOutput()
    {
        OnLoop([&] { player->SetController(nullptr); });
        StopPlayerAndCloseOutput(application->GetLoop());
    }
    // Stops everything, closes the output and reads what it played.
    void StopAndLoad()
    {
        StopOutput();
        ASSERT_TRUE(capture->Load());
    }
    // Waits until the capture holds the tone at `level` or more, and the sound device has gone on
    // for `afterMs` more: the player's position runs ahead of what the device has played by what
    // is buffered, and a loaded machine can hold the device back.
    bool Heard(double frequency, double level, int32_t afterMs = 300)
    {
        int64_t from = -1;
        return WaitUntil(
            [&]
            {
                if (!capture->Load())
                    return false;
                if (from < 0 && Peak(frequency) >= level)
                    from = capture->Frames();
                return from >= 0 && capture->Frames() >= from + int64_t(afterMs) * AudioSampleRate / 1000;
            },
            30000);
    }
    // The loudest the tone sounds in any stretch of 4096 frames of the capture.
    double Peak(double frequency)
    {
        double peak = 0.0;
        for (int64_t from = 0; from + 4096 <= capture->Frames(); from += 2048)
            peak = std::max(peak, capture->Amplitude(frequency, from, 4096));
        return peak;
    }

    ScreenStandIn screen;
};

// An arrangement built in memory: entries (own name, section name) and unused sections.
struct Built
{
    ClsPointer<ClsArrangement> arrangement{new ClsArrangement};
    std::vector<ClsPointer<ClsSection>> sections;

    ClsPointer<ClsSection> Section(const char* name)
    {
        for (const ClsPointer<ClsSection>& section : sections)
            if (section->name == name)
                return section;
        ClsPointer<ClsSection> section(new ClsSection);
        section->name = name;
        section->id = static_cast<int64_t>(sections.size()) + 1;
        sections.push_back(section);
        return section;
    }
    void Entry(const char* own, const char* section)
    {
        ClsPointer<ClsArrangementSection> entry(new ClsArrangementSection);
        entry->name = own;
        entry->section = Section(section);
        arrangement->sections.Append(entry);
    }
    void Unused(const char* section) { arrangement->unusedSections.Append(Section(section)); }
};
} // namespace

TEST_F(LiningUpTest, DynamicsChooseTheSoftVariantOrTheTalkSectionAndItsVolume)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> entries; // own name, section
        std::vector<const char*> unused;
        const char* row;          // the row's section
        int32_t level;
        double talkVolume;        // the setting; below 0: absent
        const char* section;      // the section chosen
        const char* entry;        // the entry chosen: its own name, "-" none, "=" the row's own
        float factor;
    };
    const std::vector<Case> cases = {
        {"soft: the shortest name", {{"", "Chorus"}, {"Soft Chorus 2", "X2"}, {"Soft Chorus", "X1"}}, {}, "Chorus", 2,
         -1.0, "X1", "Soft Chorus", 1.0f},
        {"soft: equal lengths, the first", {{"", "Chorus"}, {"Soft ChorusA", "A"}, {"Soft ChorusB", "B"}}, {}, "Chorus",
         2, -1.0, "A", "Soft ChorusA", 1.0f},
        {"soft: only an unused section", {{"", "Chorus"}}, {"Soft Chorus"}, "Chorus", 2, -1.0, "Soft Chorus", "-",
         1.0f},
        {"soft: unused only when strictly shorter",
         {{"", "Chorus"}, {"Soft Chorus", "X1"}},
         {"Soft Chorus", "Chorus Soft"},
         "Chorus",
         2,
         -1.0,
         "X1",
         "Soft Chorus",
         1.0f},
        {"soft: shorter unused wins", {{"", "Chorus"}, {"Soft Chorus 2", "X2"}}, {"Soft Chorus"}, "Chorus", 2, -1.0,
         "Soft Chorus", "-", 1.0f},
        {"soft: already soft", {{"", "Soft Verse"}, {"Soft Verse Soft", "X"}}, {}, "Soft Verse", 2, -1.0,
         "Soft Verse", "=", 1.0f},
        {"soft: the entry's own name counts", {{"", "Chorus"}, {"", "Soft Chorus"}}, {}, "Chorus", 2, -1.0, "Chorus",
         "=", 1.0f},
        {"soft: case matters", {{"", "Chorus"}, {"soft Chorus", "X"}}, {}, "Chorus", 2, -1.0, "Chorus", "=", 1.0f},
        {"talk: an entry", {{"", "Verse"}, {"", "Soft Break Down"}}, {}, "Verse", 1, 0.25, "Soft Break Down", "",
         0.25f},
        {"talk: an unused section", {{"", "Verse"}}, {"Big Soft Break Down"}, "Verse", 1, -1.0,
         "Big Soft Break Down", "-", 0.5f},
        {"talk: none", {{"", "Verse"}}, {"Soft break down"}, "Verse", 1, 0.25, "Verse", "=", 1.0f},
        {"full", {{"", "Verse"}, {"", "Soft Break Down"}}, {"Soft Verse"}, "Verse", 0, 0.25, "Verse", "=", 1.0f},
    };
    OnLoop(
        [&]
        {
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                ClsSettings* settings = ClsSettings::Instance();
                if (c.talkVolume >= 0)
                    settings->SetDouble("talkVolume", c.talkVolume);
                else
                    settings->Remove("talkVolume");
                Built built;
                for (const auto& e : c.entries)
                    built.Entry(e.first, e.second);
                for (const char* u : c.unused)
                    built.Unused(u);
                ClsPointer<ClsArrangement> arrangement = built.arrangement;
                ClsPointer<ClsArrangementSection> entry;
                for (const ClsPointer<ClsArrangementSection>& candidate : arrangement->sections)
                    if (candidate->section->name == c.row && entry.IsEmpty())
                        entry = candidate;
                ClsPointer<ClsArrangementSection> own = entry;
                ClsPointer<ClsSection> section = entry->section;
                player->SetVolumeFactor(0.75f);
                const float factor = list->UpdateDynamics(arrangement, entry, section, ClsLineUpPosition(0, 0, c.level));
                EXPECT_STREQ(section->name.CStr(), c.section);
                if (std::string(c.entry) == "-")
                {
                    EXPECT_TRUE(entry.IsEmpty());
                }
                else if (std::string(c.entry) == "=")
                {
                    EXPECT_EQ(entry.Raw(), own.Raw());
                }
                else
                {
                    ASSERT_FALSE(entry.IsEmpty());
                    EXPECT_STREQ(entry->name.CStr(), c.entry);
                    EXPECT_EQ(entry->section.Raw(), section.Raw());
                }
                EXPECT_FLOAT_EQ(factor, c.factor);
                // Nothing reaches the player until a line-up is accepted.
                EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 0.75f);
            }
        });
}

TEST_F(LiningUpTest, TwoClicksWithinFourHundredMillisecondsSwitchTheRowsPreviewWhileNothingPlays)
{
    PinnedClock clock;
    OnLoop([&] { PlayPlaylist({kPlain, DynamicsSong::kLong}); });
    struct Click
    {
        int32_t section;
        int32_t row;
        uint64_t at; // ms after the first click
        const char* preview;
    };
    const std::vector<Click> clicks = {
        // A pair 399 ms apart shows the preview; a third click within 400 ms of the first hides it.
        {0, 1, 0, "unset/0"},
        {0, 1, 399, "0:1/0"},
        {0, 1, 399, "unset/0"},
        // The window counts from the last click that was not the second of a pair.
        {0, 2, 1000, "unset/0"},
        {0, 2, 1200, "0:2/0"},
        {0, 2, 1600, "0:2/0"},
        {0, 2, 1999, "unset/0"},
        // Once a preview shows, single clicks move it; a pair on another row than the last
        // click is no pair.
        {1, 0, 3000, "unset/0"},
        {1, 0, 3100, "1:0/0"},
        {1, 3, 4000, "1:3/0"},
        {0, 3, 4100, "0:3/0"},
        {1, 3, 4200, "1:3/0"},
    };
    const uint64_t start = clock.Now();
    for (const Click& click : clicks)
    {
        SCOPED_TRACE(std::to_string(click.at));
        clock.Set(start + click.at);
        OnLoop(
            [&]
            {
                EXPECT_FALSE(list->OnRowClicked(click.section, click.row));
                EXPECT_EQ(Describe(list->preview), click.preview);
                // The previewed row reads "Preview" unless it is the lined-up one.
                if (list->preview.IsSet() && !list->preview.SameRow(list->linedUp))
                {
                    EXPECT_EQ(Status(list->preview.section, list->preview.row), "Preview");
                }
            });
    }
    OnLoop(
        [&]
        {
            // The preview's arrangement is the player's now; the clicks are no place to resume at.
            EXPECT_EQ(player->GetArrangement()->id, DynamicsSong::kLong);
            EXPECT_FALSE(list->resume.IsSet());
            EXPECT_FALSE(list->CanResume());
            EXPECT_EQ(Describe(list->linedUp), "0:0/0");
        });
}

// A pair of clicks is judged by when its clicks came: a second click that came 100 ms after the
// first but was handled 600 ms after it (the application thread busy drawing meanwhile) still
// switches the preview on.
TEST_F(LiningUpTest, ClicksArePairedByWhenTheyCameNotByWhenTheyAreHandled)
{
    PinnedClock clock;
    ClsHeadlessDisplay display;
    ClsPointer<ClsDisplayView> root;
    int32_t x = 0;
    int32_t y = 0;
    OnLoop(
        [&]
        {
            PlayPlaylist({kPlain});
            root = ClsPointer<ClsDisplayView>(new ClsDisplayView);
            root->SetSize(list->GetWidth(), list->GetHeight(), 0, 1.2);
            root->AddSubview(ClsPointer<ClsView>(list));
            display.SetView(root);
            const ClsPlayingListRowView* row = list->RowAt(0, 1);
            ASSERT_NE(row, nullptr);
            x = row->GetWidth() / 2;
            // The row's middle in the list: below the list's title, at the row's place in the content.
            y = static_cast<int32_t>(list->scrollView.y.GetFinal() + list->scrollView.content.y.GetFinal() +
                                     row->y.GetFinal()) +
                row->GetHeight() / 2;
        });
    auto click = [&]
    {
        display.PostMouseDown(x, y, 0);
        display.PostMouseUp(x, y, 0);
    };
    click();
    std::string preview;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            OnLoop([&] { preview = Describe(list->lastClick); });
            return preview == "0:1/0";
        }))
        << preview;
    {
        std::lock_guard<std::recursive_timed_mutex> busy(application->GetLoop().Mutex());
        clock.Advance(100);
        click();
        clock.Advance(500);
    }
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            OnLoop([&] { preview = Describe(list->preview); });
            return preview == "0:1/0";
        }))
        << preview;
    OnLoop([&] { root->RemoveAllSubviews(); });
    display.CloseDisplay();
}

TEST_F(LiningUpTest, WhileIdleStepsSelectionsAndEndSongLineRowsUpWithThePlayer)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({kPlain, LineUpSong::kBare, 0, kShort});
            // Rows: 0: Intro, Verse, Chorus, End; 1: none; 2: (Pause); 3: Intro, Chorus.
            EXPECT_EQ(Describe(list->linedUp), "0:0/0");
            EXPECT_EQ(PlayerLinedUp(), "Intro");
            list->Move(true);
            EXPECT_EQ(Describe(list->linedUp), "0:0/0") << "Left at the first row changes nothing";
            const std::vector<std::string> forwards = {"0:1/0", "0:2/0", "0:3/0", "2:0/0", "3:0/0", "3:1/0", "3:1/0"};
            const std::vector<std::string> lined = {"Verse", "Chorus", "End", "", "Intro", "Chorus", "Chorus"};
            for (size_t i = 0; i < forwards.size(); ++i)
            {
                list->Move(false);
                EXPECT_EQ(Describe(list->linedUp), forwards[i]) << i;
                EXPECT_EQ(PlayerLinedUp(), lined[i]) << i;
                EXPECT_EQ(Statuses(), std::vector<std::string>{forwards[i].substr(0, 3) + " Next"}) << i;
            }
            // The empty item is stepped over backwards too.
            list->Move(true);
            list->Move(true);
            list->Move(true);
            EXPECT_EQ(Describe(list->linedUp), "0:3/0");
            EXPECT_TRUE(list->IsAtEnd());

            // A selection lines up and tells the playing screen.
            EXPECT_TRUE(list->OnRowSelected(0, 2));
            EXPECT_EQ(Describe(list->linedUp), "0:2/0");
            EXPECT_EQ(PlayerLinedUp(), "Chorus");
            EXPECT_EQ(screen.refreshes, 1);
            EXPECT_FALSE(list->IsAtEnd());
            EXPECT_FALSE(list->LineUpRow(ClsLineUpPosition(1, 0, 0))) << "the empty item has no row";
            EXPECT_FALSE(list->LineUpRow(ClsLineUpPosition(0, 4, 0)));
            EXPECT_EQ(Describe(list->linedUp), "0:2/0");

            // "End Song" before the start lines up the End but leaves nothing to resume.
            EXPECT_TRUE(list->CanEndSong());
            EXPECT_TRUE(list->EndSong());
            EXPECT_EQ(Describe(list->linedUp), "0:3/0");
            EXPECT_TRUE(list->IsAtEnd());
            EXPECT_FALSE(list->CanResume());
            // The pause item has no End; the pause row has no talk section.
            list->Move(false);
            EXPECT_EQ(Describe(list->linedUp), "2:0/0");
            EXPECT_FALSE(list->CanEndSong());
            EXPECT_FALSE(list->EndSong());
            EXPECT_FALSE(list->HasSoftBreakDown());
            list->Move(false);
            EXPECT_TRUE(list->HasSoftBreakDown()) << "Short leaves the Soft Break Down out";
        });
}

TEST_F(LiningUpTest, TalkDoesNotOutliveAResetOrAClear)
{
    OnLoop(
        [&]
        {
            ClsSettings::Instance()->SetDouble("talkVolume", 0.25);
            PlayPlaylist({DynamicsSong::kDynamic});
            EXPECT_TRUE(list->SetDynamics(2));
            EXPECT_EQ(Describe(list->linedUp), "0:0/2");
            EXPECT_EQ(PlayerLinedUp(), "Intro") << "no soft Intro";
            EXPECT_TRUE(list->SetDynamics(1));
            EXPECT_EQ(list->levelBeforeTalk, 2);
            EXPECT_EQ(Describe(list->linedUp), "0:0/1");
            EXPECT_EQ(PlayerLinedUp(), "Soft Break Down");
            EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 0.25f);
            EXPECT_EQ(list->GetDynamics(), 1);
            EXPECT_EQ(list->GetPendingDynamics(), 1);
            // Asking for Talk again keeps the level before it.
            EXPECT_TRUE(list->SetDynamics(1));
            EXPECT_EQ(list->levelBeforeTalk, 2);
            // Talk asked for but not playing: the lined-up row shows no "Next".
            EXPECT_EQ(Statuses(), std::vector<std::string>{});
            // A selection while Talk is asked for ends it.
            EXPECT_TRUE(list->OnRowSelected(0, 2));
            EXPECT_EQ(Describe(list->linedUp), "0:2/2");
            EXPECT_EQ(PlayerLinedUp(), "Soft Chorus");
            EXPECT_EQ(player->GetLinedUpRequest().arrangementSection->id, DynamicsSong::kDynamicFirstEntry + 3);
            EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 1.0f);

            // The stop's reset takes the level before Talk: the next start is no talk section.
            list->SetDynamics(1);
            EXPECT_EQ(PlayerLinedUp(), "Soft Break Down");
            list->Reset();
            EXPECT_EQ(Describe(list->linedUp), "0:0/2");
            EXPECT_EQ(PlayerLinedUp(), "Intro");
            EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 1.0f);
            EXPECT_EQ(list->GetDynamics(), 2);

            // So does emptying the line-up, and the next playlist starts at the level before Talk.
            list->SetDynamics(1);
            EXPECT_TRUE(list->Clear());
            for (const ClsLineUpPosition* position :
                 {&list->playing, &list->linedUp, &list->deferred, &list->base, &list->resume, &list->preview})
                EXPECT_EQ(Describe(*position), "unset/2");
            PlayPlaylist({kPlain});
            EXPECT_EQ(Describe(list->linedUp), "0:0/2");
            EXPECT_EQ(PlayerLinedUp(), "Intro");
            EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 1.0f);
        });
}

TEST_F(LiningUpTest, SelectingThePlayingRowRepeatsItAndAStepKeepsTheRepeat)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({kPlain});
            EXPECT_TRUE(list->OnRowSelected(0, 1));
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 1, 0)) && !player->IsAdvanced(); },
                           [&]
                           {
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Playing", "0:2 Next"}));
                               list->OnRowSelected(0, 1);
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Play & Repeat"}));
                               EXPECT_FALSE(list->repeat);
                               EXPECT_EQ(PlayerLinedUp(), "Verse");
                               list->OnRowSelected(0, 1);
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Keep Repeating"}));
                               EXPECT_TRUE(list->repeat);
                           }));
    const int32_t advances = screen.advances;
    // The Verse plays again at the change-over and keeps repeating. The step comes before the
    // next change-over has begun (a loaded machine may hold the loop into it), where a step
    // defers its row instead.
    ASSERT_TRUE(WhenOnLoop([&] { return screen.advances > advances && !player->IsAdvanced(); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:1/0");
                               EXPECT_EQ(Describe(list->linedUp), "0:1/0");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Keep Repeating"}));
                               EXPECT_EQ(CurrentState(), "Verse");
                               EXPECT_EQ(PlayerLinedUp(), "Verse");
                               // A step keeps the repeat for the row it reaches.
                               list->Move(false);
                               EXPECT_EQ(Describe(list->linedUp), "0:2/0");
                               EXPECT_TRUE(list->repeat);
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Playing", "0:2 Next"}));
                           }));
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 2, 0)); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->linedUp), "0:2/0");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:2 Keep Repeating"}));
                               EXPECT_EQ(PlayerLinedUp(), "Chorus");
                           }));
}

TEST_F(LiningUpTest, AStepInTheChangeOverDefersTheRowAfterTheOneReached)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({DynamicsSong::kLong});
            // Rows: Intro, Verse, Chorus, Verse, Chorus, Verse, End.
            EXPECT_TRUE(list->OnRowSelected(0, 3));
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 3, 0)) && !player->IsAdvanced(); },
                           [&] { list->OnRowSelected(0, 3); }));
    // In the change-over to row 3 (the Verse again): Right defers row 5, Left row 3 itself.
    ASSERT_TRUE(WhenOnLoop([&] { return player->IsAdvanced(); },
                           [&]
                           {
                               // The Verse on its way begins here; a row deferred behind it
                               // begins once it has played (3 s).
                               const int64_t changeOver = list->linedUp.time;
                               list->Move(false);
                               EXPECT_EQ(Describe(list->deferred), "0:5/0");
                               EXPECT_EQ(list->deferred.time, changeOver + 3000);
                               EXPECT_EQ(Describe(list->linedUp), "0:3/0");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:3 Play & Repeat", "0:5 Lined Up"}));
                               EXPECT_EQ(PlayerLinedUp(), "Verse") << "nothing is lined up in the change-over";
                               list->Move(true);
                               EXPECT_EQ(Describe(list->deferred), "0:3/0");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:3 Play & Repeat"}));
                               // A selection in the change-over is deferred with the start it
                               // will have: the Chorus after that Verse and the Pre (0.1 s).
                               EXPECT_TRUE(list->OnRowSelected(0, 4));
                               EXPECT_EQ(Describe(list->deferred), "0:4/0");
                               EXPECT_EQ(list->deferred.time, changeOver + 3000 + 100);
                               EXPECT_EQ(list->GetPendingDynamicsTime(), list->deferred.time);
                               list->Move(true);
                               EXPECT_EQ(Describe(list->deferred), "0:3/0");
                           }));
    ASSERT_TRUE(WhenOnLoop([&] { return !player->IsAdvanced() && list->playing.SameRow(ClsLineUpPosition(0, 3, 0)); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->linedUp), "0:3/0");
                               EXPECT_FALSE(list->deferred.IsSet());
                               EXPECT_EQ(PlayerLinedUp(), "Verse");
                           }));
}

TEST_F(LiningUpTest, ARowThePlayerRefusesAtTheChangeOverGivesWayToTheRowThatFollows)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({DynamicsSong::kLong, kRaised});
            // Rows: Intro, Verse, Chorus, Verse, Chorus, Verse, End.
            EXPECT_TRUE(list->OnRowSelected(0, 5));
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 5, 0)) && !player->IsAdvanced(); },
                           [&] { list->OnRowSelected(0, 5); }));
    // In the change-over to the Verse again, the row before the End, Right reaches the End and
    // defers the next song's first row, which the player will refuse until the End plays.
    int32_t advances = 0;
    ASSERT_TRUE(WhenOnLoop([&] { return player->IsAdvanced(); },
                           [&]
                           {
                               advances = screen.advances;
                               list->Move(false);
                               EXPECT_EQ(Describe(list->deferred), "1:0/0");
                               EXPECT_EQ(Status(1, 0), "Lined Up");
                           }));
    ASSERT_TRUE(WhenOnLoop([&] { return screen.advances > advances; },
                           [&]
                           {
                               // The End is lined up instead: what shows "Next" is what will play.
                               EXPECT_EQ(Describe(list->playing), "0:5/0");
                               EXPECT_EQ(Describe(list->linedUp), "0:6/0");
                               EXPECT_FALSE(list->deferred.IsSet());
                               EXPECT_EQ(PlayerLinedUp(), "End");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:5 Playing", "0:6 Next"}));
                           }));
}

TEST_F(LiningUpTest, ASongWithoutEndEndsAtTheChangeOverAfterItsLastRowAndTheLineUpGoesOn)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({kShort, kRaised});
            EXPECT_TRUE(list->OnRowSelected(0, 1));
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 1, 0)); },
                           [&]
                           {
                               // Nothing follows the Chorus: nothing is lined up, no row reads "Next".
                               EXPECT_FALSE(list->linedUp.IsSet());
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Playing"}));
                           }));
    // The Chorus repeats by itself in the player; at that change-over the song ends.
    ASSERT_TRUE(WhenOnLoop([&] { return screen.stops > 0; }, nullptr, 30000));
    OnLoop(
        [&]
        {
            EXPECT_EQ(screen.advances, 2);
            EXPECT_FALSE(player->IsPlaying());
            EXPECT_FALSE(list->playing.IsSet());
            EXPECT_EQ(Describe(list->linedUp), "1:0/0");
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"1:0 Next"}));
            EXPECT_EQ(player->GetLinedUpRequest().arrangement->id, kRaised);
        });
}

TEST_F(LiningUpTest, TheLastEndStopsThePlayerOnceAndTheLineUpStartsAgainAtTheTop)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({kShort, kPlain});
            list->Move(false);
            list->Move(false);
            EXPECT_TRUE(list->EndSong());
            EXPECT_EQ(Describe(list->linedUp), "1:3/0");
            EXPECT_FALSE(list->CanResume()) << "nothing plays yet";
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(1, 3, 0)); },
                           [&]
                           {
                               EXPECT_FALSE(list->linedUp.IsSet());
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"1:3 Playing"}));
                           }));
    // After the End the player has nothing more: the first change-over without a state stops it.
    ASSERT_TRUE(WhenOnLoop([&] { return screen.stops > 0; }));
    int32_t advances = 0;
    OnLoop(
        [&]
        {
            advances = screen.advances;
            EXPECT_EQ(advances, 2);
            EXPECT_FALSE(player->IsPlaying());
            EXPECT_EQ(Describe(list->linedUp), "0:0/0");
            EXPECT_EQ(PlayerLinedUp(), "Intro");
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:0 Next"}));
        });
    // No further change-over walks the line-up while the End rings on.
    EXPECT_FALSE(WhenOnLoop([&] { return screen.advances != advances; }, nullptr, 500));
    OnLoop([&] { EXPECT_EQ(Describe(list->linedUp), "0:0/0"); });
}

TEST_F(LiningUpTest, APlaylistPlayedWhileWaitingAtAPauseIsAppended)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({kPlain, 0, kShort});
            EXPECT_TRUE(list->EndSong());
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return player->IsPaused(); }));
    OnLoop(
        [&]
        {
            EXPECT_EQ(Describe(list->playing), "1:0/0");
            EXPECT_EQ(Describe(list->linedUp), "2:0/0");
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"1:0 Pausing", "2:0 Next"}));
            // The rest of the service stays: nothing empties or restarts the line-up now.
            EXPECT_FALSE(list->Clear());
            PlayPlaylist({kRaised});
            EXPECT_EQ(list->sections.size(), 4u);
            EXPECT_TRUE(player->IsPaused());
            EXPECT_EQ(Describe(list->playing), "1:0/0");
            EXPECT_EQ(Describe(list->linedUp), "2:0/0");
            EXPECT_EQ(PlayerLinedUp(), "Intro");
            EXPECT_EQ(player->GetLinedUpRequest().arrangement->id, kShort);
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(2, 0, 0)); },
                           [&] { EXPECT_EQ(Statuses(), (std::vector<std::string>{"2:0 Playing", "2:1 Next"})); }));
}

TEST_F(LiningUpTest, ResumeIsOfferedOnlyForAnEndSongOfTheSongUnderWay)
{
    PinnedClock clock;
    OnLoop(
        [&]
        {
            PlayPlaylist({kPlain});
            // A click before the start is no place to resume at.
            list->OnRowClicked(0, 2);
            EXPECT_FALSE(list->CanResume());
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 0, 0)) && !player->IsAdvanced(); },
                           [&]
                           {
                               // Clicks while playing touch no preview.
                               list->OnRowClicked(0, 2);
                               clock.Advance(100);
                               EXPECT_FALSE(list->OnRowClicked(0, 2));
                               EXPECT_FALSE(list->preview.IsSet());
                               EXPECT_TRUE(list->CanEndSong());
                               EXPECT_TRUE(list->EndSong());
                               EXPECT_TRUE(list->IsAtEnd());
                               EXPECT_EQ(Describe(list->resume), "0:1/0");
                               EXPECT_TRUE(list->CanResume());
                               EXPECT_EQ(PlayerLinedUp(), "End");
                               // Resuming lines the row up again and forgets it.
                               EXPECT_TRUE(list->LineUpRow(list->resume));
                               EXPECT_EQ(Describe(list->linedUp), "0:1/0");
                               EXPECT_EQ(PlayerLinedUp(), "Verse");
                               EXPECT_FALSE(list->CanResume());
                               // Another row lined up after "End Song" forgets it too.
                               EXPECT_TRUE(list->EndSong());
                               EXPECT_TRUE(list->CanResume());
                               list->OnRowSelected(0, 2);
                               EXPECT_FALSE(list->CanResume());
                               // An End reached with the keys offers nothing to resume.
                               list->Move(false);
                               EXPECT_TRUE(list->IsAtEnd());
                               EXPECT_FALSE(list->CanResume());
                           }));
}

TEST_F(LiningUpTest, TalkPlaysTheBreakDownQuieterUntilFullGlidesItOut)
{
    OnLoop(
        [&]
        {
            ClsSettings::Instance()->SetDouble("talkVolume", 0.25);
            PlayPlaylist({DynamicsSong::kDynamic, kPlain});
            // Rows: Intro, Verse, Chorus, Soft Chorus, Soft Break Down, End.
            EXPECT_TRUE(list->OnRowSelected(0, 1));
            EXPECT_TRUE(list->HasSoftBreakDown());
            list->SetDynamics(1);
            EXPECT_EQ(Describe(list->linedUp), "0:1/1");
            EXPECT_EQ(PlayerLinedUp(), "Soft Break Down");
            ASSERT_TRUE(player->Play());
        });
    // The talk section plays in the Verse's place: its own row reads "Playing", the Verse "Next".
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.IsSet() && !player->IsAdvanced(); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:1/1");
                               EXPECT_EQ(Describe(list->linedUp), "0:1/1");
                               EXPECT_EQ(CurrentState(), "Soft Break Down");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Next", "0:4 Playing"}));
                               EXPECT_EQ(list->GetDynamics(), 1);
                               EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 0.25f);
                               // A selection the player refuses (another song before this one's
                               // End) changes nothing, the talk section's level included.
                               EXPECT_TRUE(list->OnRowSelected(1, 0));
                               EXPECT_EQ(Describe(list->linedUp), "0:1/1");
                               EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 0.25f);
                               EXPECT_EQ(screen.refreshes, 1) << "only the first selection was lined up";
                           }));
    // The talk section's second pass has started; a second into it, Full brings the Verse back
    // no sooner than 3.5 s later.
    const int32_t advances = screen.advances;
    ASSERT_TRUE(WhenOnLoop([&] { return screen.advances > advances; }));
    int64_t asked = 0;
    ASSERT_TRUE(WhenOnLoop([&]
                           { return !player->IsAdvanced() && player->GetPosition() >= player->GetStateStartTime() + 1000; },
                           [&]
                           {
                               asked = player->GetPosition();
                               EXPECT_TRUE(list->SetDynamics(0));
                               EXPECT_EQ(Describe(list->linedUp), "0:1/0");
                               EXPECT_EQ(PlayerLinedUp(), "Verse");
                               EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 1.0f);
                               EXPECT_GE(list->GetPendingDynamicsTime(), asked + 3500);
                               EXPECT_EQ(list->GetPendingDynamics(), 0);
                               EXPECT_EQ(list->GetDynamics(), 1);
                           }));
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.level == 0 && list->playing.IsSet(); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:1/0");
                               EXPECT_GE(player->GetPosition(), asked + 3500 - 200);
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Playing", "0:2 Next"}));
                               asked = player->GetPosition();
                           }));
    // A second and a half of the Verse, to be heard at full level.
    ASSERT_TRUE(WhenOnLoop([&] { return player->GetPosition() >= asked + 1500; }));
    ASSERT_TRUE(Heard(300.0, kToneLevel * 0.5));
    StopAndLoad();
    // Full level: the Intro's tone never played here; the Verse's tone did.
    const double verse = Peak(300.0);
    const double talk = Peak(DynamicsSong::kBreakDownTone);
    ASSERT_GT(verse, kToneLevel * 0.5);
    EXPECT_NEAR(ToDecibels(talk / verse), ToDecibels(0.25), 0.5);
}

// Stepping onto the End while the talk section plays lines the End row up at Talk: the talk
// section plays in its place. That is no End reached: the talk goes on at every change-over
// (the next song is not offered, which the player would refuse), and Full plays the End.
TEST_F(LiningUpTest, AStepOntoTheEndWhileTalkingKeepsTalkingUntilFullPlaysTheEnd)
{
    OnLoop(
        [&]
        {
            ClsSettings::Instance()->SetDouble("talkVolume", 0.25);
            PlayPlaylist({DynamicsSong::kDynamic, kPlain});
            // Rows: Intro, Verse, Chorus, Soft Chorus, Soft Break Down, End.
            EXPECT_TRUE(list->OnRowSelected(0, 4));
            list->SetDynamics(1);
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.IsSet() && !player->IsAdvanced(); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:4/1");
                               list->Move(false);
                               EXPECT_EQ(Describe(list->linedUp), "0:5/1");
                               EXPECT_EQ(PlayerLinedUp(), "Soft Break Down");
                           }));
    // Two change-overs later the talk section still plays, the End row lined up.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        const int32_t advances = screen.advances;
        ASSERT_TRUE(WhenOnLoop([&] { return screen.advances > advances && !player->IsAdvanced(); },
                               [&]
                               {
                                   EXPECT_EQ(Describe(list->playing), "0:5/1");
                                   EXPECT_EQ(Describe(list->linedUp), "0:5/1");
                                   EXPECT_EQ(CurrentState(), "Soft Break Down");
                                   EXPECT_EQ(PlayerLinedUp(), "Soft Break Down");
                                   EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:4 Playing", "0:5 Next"}));
                                   EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 0.25f);
                               }))
            << "pass " << pass;
    }
    EXPECT_EQ(screen.stops, 0);
    ASSERT_TRUE(WhenOnLoop([&] { return !player->IsAdvanced(); },
                           [&]
                           {
                               EXPECT_TRUE(list->SetDynamics(0));
                               EXPECT_EQ(Describe(list->linedUp), "0:5/0");
                               EXPECT_EQ(PlayerLinedUp(), "End");
                               EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 1.0f);
                           }));
    // The End plays, and after it the next song's first row is lined up.
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.level == 0 && list->playing.IsSet(); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:5/0");
                               EXPECT_EQ(CurrentState(), "End");
                               EXPECT_EQ(Describe(list->linedUp), "1:0/0");
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:5 Playing", "1:0 Next"}));
                           }));
    EXPECT_EQ(screen.stops, 0);
    StopAndLoad();
}

// Talk on a song without a talk section changes nothing: its End row at Talk plays the End, and
// the next song follows it.
TEST_F(LiningUpTest, AnEndAtTalkInASongWithoutATalkSectionIsTheEnd)
{
    OnLoop(
        [&]
        {
            PlayPlaylist({kPlain, kPlain});
            // Rows: Intro, Verse, Chorus, End. The song's talk section, which the arrangement
            // leaves out, goes by another name here.
            for (const ClsPointer<ClsSection>& unused : list->RowAt(0, 0)->arrangement->unusedSections)
            {
                if (unused->name == "Soft Break Down")
                    unused->name = "Bridge";
            }
            EXPECT_TRUE(list->OnRowSelected(0, 3));
            EXPECT_FALSE(list->HasSoftBreakDown());
            list->SetDynamics(1);
            EXPECT_EQ(Describe(list->linedUp), "0:3/1");
            EXPECT_EQ(PlayerLinedUp(), "End");
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.IsSet() && !player->IsAdvanced(); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:3/1");
                               EXPECT_EQ(CurrentState(), "End");
                               EXPECT_EQ(Describe(list->linedUp), "1:0/0");
                               EXPECT_EQ(PlayerLinedUp(), "Intro");
                           }));
    // Nothing here is judged by ear: stopped this soon after the start, a loaded machine may not
    // have had the sound device write a frame yet.
    StopOutput();
}

TEST_F(LiningUpTest, TalkAskedInAChangeOverWaitsForItAndOnlyThenSetsTheTalkVolume)
{
    OnLoop(
        [&]
        {
            ClsSettings::Instance()->SetDouble("talkVolume", 0.25);
            PlayPlaylist({DynamicsSong::kDynamic});
            ASSERT_TRUE(player->Play());
        });
    ASSERT_TRUE(WhenOnLoop([&] { return player->IsAdvanced() && list->playing.SameRow(ClsLineUpPosition(0, 0, 0)); },
                           [&]
                           {
                               EXPECT_TRUE(list->SetDynamics(1));
                               EXPECT_EQ(list->levelBeforeTalk, 0);
                               EXPECT_EQ(Describe(list->linedUp), "0:1/0");
                               EXPECT_EQ(Describe(list->deferred), "0:1/1");
                               // It begins once the Verse on its way has played (3 s).
                               EXPECT_EQ(list->deferred.time, list->linedUp.time + 3000);
                               EXPECT_EQ(list->GetPendingDynamics(), 1);
                               EXPECT_EQ(list->GetPendingDynamicsTime(), list->deferred.time);
                               // A deferred request at another level reads no "Lined Up".
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:0 Playing", "0:1 Next"}));
                               EXPECT_EQ(PlayerLinedUp(), "Verse");
                               EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 1.0f);
                           }));
    int64_t verseStart = 0;
    ASSERT_TRUE(WhenOnLoop([&] { return list->playing.SameRow(ClsLineUpPosition(0, 1, 0)); },
                           [&]
                           {
                               EXPECT_EQ(Describe(list->playing), "0:1/0");
                               EXPECT_EQ(Describe(list->linedUp), "0:1/1");
                               EXPECT_EQ(PlayerLinedUp(), "Soft Break Down");
                               EXPECT_FLOAT_EQ(player->GetVolumeFactor(), 0.25f);
                               EXPECT_EQ(Statuses(), (std::vector<std::string>{"0:1 Playing"}));
                               verseStart = player->GetPosition();
                           }));
    ASSERT_TRUE(WhenOnLoop([&] { return player->GetPosition() >= verseStart + 1500; }));
    ASSERT_TRUE(Heard(300.0, kToneLevel * 0.5));
    StopAndLoad();
    // The Verse plays at the Intro's level.
    EXPECT_NEAR(ToDecibels(Peak(300.0) / Peak(200.0)), 0.0, 0.5);
}

TEST_F(LiningUpTest, ASwipeOnTheOperatorWindowStepsThroughThePlayingScreensLineUp)
{
    std::unique_ptr<ClsInternalView> root;
    OnLoop(
        [&]
        {
            root = std::make_unique<ClsInternalView>();
            root->Build();
            root->SetSize(1280, 900, 0, 1.2);
            ClsPlayingView* playingScreen = ClsPlayingView::Get();
            ASSERT_NE(playingScreen, nullptr);
            ClsList<ClsPointer<ClsPlaylistItem>> items;
            items.Append(LineUpSong::SongItem(kPlain, 0));
            ClsPlayingListView& lineUp = *playingScreen->list;
            lineUp.AddPlaylistItems(playingScreen->LoadPlaylistItems(items));
            EXPECT_EQ(Describe(lineUp.linedUp), "0:0/0");
            // A swipe to the right steps on, one to the left back; a short one does nothing.
            const std::vector<std::pair<int32_t, std::string>> swipes = {
                {120, "0:1/0"}, {100, "0:2/0"}, {-100, "0:1/0"}, {99, "0:1/0"}, {-150, "0:0/0"}};
            for (const auto& swipe : swipes)
            {
                root->MouseDown(600, 400);
                root->MouseMove(600 + swipe.first, 400);
                root->MouseUp(600 + swipe.first, 400, 0, 0);
                EXPECT_EQ(Describe(lineUp.linedUp), swipe.second) << swipe.first;
            }
            EXPECT_EQ(PlayerLinedUp(), "Intro");
            root.reset();
            ClsKeyboardManager::FreeInstance();
            InternalRootView = ClsPointer<ClsView>();
        });
}
