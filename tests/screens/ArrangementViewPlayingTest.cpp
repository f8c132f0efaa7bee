// The arrangement editor's temporary mode while a song plays, on the real player with SDL's disk
// driver: a key change reaches the current deck only when the player shows the very arrangement
// object the editor holds, is heard at once, and is never stored.
#include "data/Database.h"
#include "model/Arrangement.h"
#include "platform/AudioDevice.h"
#include "player/MultiPlayer.h"
#include "screens/ArrangementView.h"
#include "support/LineUpListTest.h"
#include "support/PlayerFixtures.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace EveningSong;

namespace
{
class ArrangementViewPlayingTest : public LineUpListTest
{
protected:
    static ClsPointer<ClsArrangement> Load(int64_t id)
    {
        ClsArrangementSet set;
        set.selectDefault = true;
        set.selectUser = true;
        ClsPointer<ClsArrangement> found;
        EXPECT_TRUE(set.SelectById(id, found)) << id;
        return found;
    }
    static ClsPointer<ClsArrangementSection> ChorusOf(const ClsPointer<ClsArrangement>& arrangement)
    {
        for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
            if (entry->idSection == kChorus)
                return entry;
        return ClsPointer<ClsArrangementSection>();
    }
    // The editor as the line-up's header opens it.
    static ClsPointer<ClsArrangementView> Open(const ClsPointer<ClsArrangement>& arrangement)
    {
        ClsPointer<ClsArrangementView> view(new ClsArrangementView);
        view->SetSelf(ClsPointer<ClsView>(view));
        view->SetSize(400, 900, 0, 1.2);
        EXPECT_TRUE(view->Setup(arrangement, ClsPointer<ClsChange>(new ClsChange), true));
        return view;
    }
    static void Transpose(ClsArrangementView& view, double value)
    {
        ClsTableSliderRowView& slider = *static_cast<ClsTableSliderRowView*>(view.sections[0].rows[0].Raw());
        ASSERT_EQ(slider.tag, ClsArrangementView::kTransposeTag);
        slider.slider.value = value;
        view.OnRowChanged(0, 0);
    }
};
} // namespace

TEST_F(ArrangementViewPlayingTest, TheKeyOfThePlayingArrangementMovesWhatIsHeardAndIsNotStored)
{
    ClsPointer<ClsArrangement> playing;
    ClsPointer<ClsArrangementView> editor;
    ClsPointer<ClsArrangementView> otherEditor;
    OnLoop(
        [&]
        {
            playing = Load(kPlain);
            ClsPointer<ClsArrangementSection> chorus = ChorusOf(playing);
            ASSERT_FALSE(chorus.IsEmpty());
            // The Chorus repeats until it is stopped.
            ASSERT_TRUE(player->LineUp(playing, chorus, chorus->section));
            ASSERT_TRUE(player->Play());
            editor = Open(playing);
            // The same arrangement read once more is another object: the player does not show it.
            otherEditor = Open(Load(kPlain));
        });
    ClsMultiPlayer* multi = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool sounding = false;
            OnLoop(
                [&]
                {
                    multi = ClsMultiPlayer::GetExisting();
                    sounding = multi != nullptr && multi->GetGraphFrame() > 44100 * 2;
                });
            return sounding;
        },
        30000));

    uint64_t changed = 0;
    OnLoop(
        [&]
        {
            Transpose(*otherEditor, 2.0);
            EXPECT_EQ(multi->GetKeyShift(), 0) << "another object of the same arrangement";
            changed = multi->GetGraphFrame();
            Transpose(*editor, 1.0);
            EXPECT_EQ(multi->GetKeyShift(), 1);
            EXPECT_EQ(playing->pitchChange, 1);
        });
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool past = false;
            OnLoop([&] { past = multi->GetGraphFrame() > changed + 44100 * 2; });
            return past;
        },
        30000));
    OnLoop(
        [&]
        {
            editor = ClsPointer<ClsArrangementView>();
            otherEditor = ClsPointer<ClsArrangementView>();
            player->Stop(true);
            ClsArrangementPlayer::FreeInstance();
            ClsMultiPlayer::FreeInstance();
            player = nullptr;
        });
    ASSERT_TRUE(capture->Load(LastClosedAudioDeviceReport()));
    const DiskCapture played = capture->Played(0);

    // The chorus's main tone before the change, a semitone higher after it (past the
    // stretcher's own window).
    const double raised = 400.0 * std::pow(2.0, 1.0 / 12.0);
    const int64_t at = static_cast<int64_t>(changed);
    const double before = played.Amplitude(400.0, at - 8820, 4410);
    const double beforeRaised = played.Amplitude(raised, at - 8820, 4410);
    const double after = played.Amplitude(400.0, at + 22050, 8820);
    const double afterRaised = played.Amplitude(raised, at + 22050, 8820);
    EXPECT_GT(before, kToneLevel * 0.5) << before;
    EXPECT_LT(beforeRaised, before * 0.2) << beforeRaised;
    EXPECT_GT(afterRaised, kToneLevel * 0.5) << afterRaised;
    EXPECT_LT(after, afterRaised * 0.2) << after;

    // Nothing of it was stored.
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT pitchChange FROM Arrangements WHERE id = " + std::to_string(kPlain) + ";"),
              "0\n");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT COUNT(*) FROM Changes;"), "0\n");
}
