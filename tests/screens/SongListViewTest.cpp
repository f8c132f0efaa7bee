// The song chooser in process: its two modes, its searches, its theme lists, and a choice that
// pops the theme list before the owner hears of it.
#include "model/Arrangement.h"
#include "online/Session.h"
#include "screens/LibraryFixtures.h"
#include "screens/SongInfoView.h"
#include "screens/SongListView.h"
#include "support/ModelFixtures.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

// The owner: hears of the chosen arrangements and closes the chooser, as the owners do.
class Owner : public ClsSongListViewTarget
{
public:
    // Notes the choice first and then pops everything above the root, the chooser included, while
    // the chooser's own call is still running. The chooser has to bear that.
    bool OnArrangementChosen(ClsPointer<ClsArrangementSimple> arrangement) override
    {
        // An empty pointer is noted as -1, so a report without an arrangement still counts as a
        // report and cannot pass for silence.
        chosen.push_back(arrangement.IsEmpty() ? -1 : arrangement->id);
        if (stack != nullptr)
            stack->PopTo(root);
        return true;
    }
    // The ids in the order they were reported; empty means the owner was never called.
    std::vector<int64_t> chosen;
    // Not owned: the fixture holds the stack. Null until MakeChooser sets it, and until then a
    // choice closes nothing.
    ClsStackView* stack = nullptr;
    ClsPointer<ClsView> root;
};

// Holds the chooser and its owner together. The chooser keeps the bare address of the owner, so
// the owner has to live as long as choices can be made.
class SongListViewTest : public LibraryTest
{
protected:
    void TearDown() override
    {
        // Let go on the loop, where the views are used, and before the base fixture is taken down.
        OnLoop([this] { chooser.Release(); });
        LibraryTest::TearDown();
    }
    // The chooser as the arrangements tab holds it: on a stack above a plain root screen.
    void MakeChooser(bool arrangements)
    {
        OnLoop(
            [&]
            {
                stack = ClsPointer<ClsStackView>(new ClsStackView);
                stack->SetSelf(ClsPointer<ClsView>(stack));
                stack->SetSize(kWidth, kHeight, 0, 1.2);
                stack->InitBackButton();
                // Gives the owner something to pop back to. One entry on the stack then means
                // closed, two the chooser, and three a screen opened from it.
                ClsPointer<ClsTableView> root(new ClsTableView);
                root->SetSelf(ClsPointer<ClsView>(root));
                stack->SetRootView(ClsPointer<ClsStackableView>(root));
                chooser = ClsPointer<ClsSongListView>(new ClsSongListView);
                chooser->SetSelf(ClsPointer<ClsView>(chooser));
                // Picks the mode: false lists the downloaded songs, true the user's own
                // arrangements. Songs and session have to be stored before this call.
                ASSERT_TRUE(chooser->Setup(arrangements));
                chooser->target = &owner;
                chooser->SetTitle("Choose song...");
                stack->Push(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>(root));
                stack->SetActive(true);
                // Set only now, when the stack and its root are complete, so that a choice can
                // close the chooser.
                owner.stack = stack.Raw();
                owner.root = ClsPointer<ClsView>(root);
            });
        // Pushed, it slides in from the right: clicks wait until it is in place.
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                bool inPlace = false;
                OnLoop(
                    [&]
                    {
                        // The test moves the animation along itself at each poll. The chooser is
                        // in place when its x has come to 0.
                        chooser->UpdateAnimations();
                        inPlace = chooser->x.value == 0;
                    });
                return inPlace;
            },
            5000));
    }
    // Texts of the list section's rows ("text|detail"), all or only the shown ones.
    static Strings Rows(ClsSongListView& list, bool shownOnly)
    {
        Strings texts;
        // With no song to list there is only the section with the hint, and indexing the list
        // section would run past the end.
        if (list.sections.size() <= ClsSongListView::kListSection)
            return texts;
        for (const ClsPointer<ClsTableRowView>& row : list.sections[ClsSongListView::kListSection].rows)
        {
            // A search hides rows and leaves them in the section, so the rows present and the rows
            // seen can differ.
            if (shownOnly && !row->shownInTable)
                continue;
            auto* text = static_cast<ClsTableTextRowView*>(row.Raw());
            std::string line = text->textLabel.text.CStr();
            // The bar is added only when there is a detail: "Amazing Grace" with "Live" gives
            // "Amazing Grace|Live", a song without one just its title.
            if (!text->detailLabel.text.IsEmpty())
                line += std::string("|") + text->detailLabel.text.CStr();
            texts.push_back(line);
        }
        return texts;
    }
    // For use outside the loop. Code already running on the loop calls Rows directly.
    Strings Shown()
    {
        Strings texts;
        OnLoop([&] { texts = Rows(*chooser, true); });
        return texts;
    }
    // Sets the search as a user would, the kind in row 0 and the text in row 1 of section 0, and
    // returns once the list has followed. It needs a chooser with search rows, not the one that
    // shows only the hint.
    void Search(int32_t kind, const std::string& text)
    {
        OnLoop(
            [&]
            {
                auto* kinds = static_cast<ClsTableToggleRowView*>(chooser->sections[0].rows[0].Raw());
                kinds->toggle.SetSelection(kind);
                // The kind is reported before the text, so the text is searched under the new
                // kind.
                chooser->OnRowChanged(0, 0);
                // Still the old row even when the kind change calls for a rebuild, because that
                // waits for the next turn and this lambda is one turn.
                auto* search = static_cast<ClsTableEditRowView*>(chooser->sections[0].rows[1].Raw());
                search->edit.SetText(text.c_str());
                chooser->OnRowChanged(0, 1);
            });
        // The refilter comes 300 ms later, a rebuild (to or from themes) at the next turn.
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                bool settled = false;
                // The timer belongs to the loop, so it is asked there and only the answer is
                // carried out.
                OnLoop([&] { settled = !chooser->searchTimer.IsRunning(); });
                return settled;
            },
            5000));
        // An empty turn: a rebuild left for the next turn is done before the caller looks at the
        // rows.
        OnLoop([] {});
    }

    ClsPointer<ClsSongListView> chooser;
    Owner owner;
};
} // namespace

TEST_F(SongListViewTest, WithoutDownloadedSongsOnlyTheHintIsListedAndChoosingItDoesNothing)
{
    // In the database but not downloaded, so song mode has nothing to offer.
    Store(Song(1, "Alpha"));
    MakeChooser(false);
    OnLoop(
        [&]
        {
            // The hint takes the place of the search rows too: one section with one row.
            ASSERT_EQ(chooser->sections.size(), 1u);
            ASSERT_EQ(chooser->sections[0].rows.size(), 1u);
            // A checked cast, because the kind of the row is itself under test.
            auto* hint = dynamic_cast<ClsTableButtonRowView*>(chooser->sections[0].rows[0].Raw());
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(std::string(hint->label.text.CStr()), "Download songs from the purchases view...");
            EXPECT_FALSE(chooser->OnRowSelected(0, 0));
            // Section 1 does not exist here, and the call must return false and not reach for it.
            EXPECT_FALSE(chooser->OnRowSelected(1, 0));
        });
    EXPECT_TRUE(owner.chosen.empty());
}

TEST_F(SongListViewTest, SongModeSearchesByTitleLyricsExactKeyAndTheme)
{
    // Of the arguments, the third shows as the row's detail, the fifth is the key, the seventh
    // holds the themes divided by commas, the eighth is the text a lyrics search reads, and the
    // last is the downloaded flag.
    Store(Song(1, "Amazing Grace", "Live", "", "G", "", "Grace, Love", "how sweet the sound", true));
    // The small "g" is deliberate: it must not be found under "G".
    Store(Song(2, "Grace Alone", "", "", "g", "", "Grace", "only by grace", true));
    Store(Song(3, "Holy Night", "", "", "D", "", "Christmas", "stars brightly shining", true));
    // Fits the key "G" and the theme "Grace" but is not downloaded, so it may turn up in no
    // result.
    Store(Song(4, "Not Here", "", "", "G", "", "Grace", "", false));
    MakeChooser(false);
    EXPECT_EQ(Shown(), (Strings{"Amazing Grace|Live", "Grace Alone", "Holy Night"}));
    struct Case
    {
        int32_t kind;
        const char* text;
        Strings shown;
    };
    // Title and lyrics are found anywhere in the text and without regard to case: "GRACE" finds
    // "Amazing Grace" and "Sweet" finds "how sweet the sound". A key has to agree in case, and an
    // empty key lets every song through.
    const std::vector<Case> cases = {
        {ClsSongSimple::kByTitle, "GRACE", {"Amazing Grace|Live", "Grace Alone"}},
        {ClsSongSimple::kByLyrics, "Sweet", {"Amazing Grace|Live"}},
        {ClsSongSimple::kByKey, "G", {"Amazing Grace|Live"}},
        {ClsSongSimple::kByKey, "g", {"Grace Alone"}},
        {ClsSongSimple::kByKey, "", {"Amazing Grace|Live", "Grace Alone", "Holy Night"}},
    };
    // All cases run on the same chooser, so rows hidden by one search have to come back in the
    // next: "g" leaves one row, the empty key after it shows all three.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
        Search(c.kind, c.text);
        EXPECT_EQ(Shown(), c.shown);
    }
    // Themes: the distinct themes of the listed songs, sorted byte-wise.
    Search(ClsSongSimple::kByTheme, "");
    // "Grace, Love" counts as two themes, and "Grace" is listed once although two of the songs
    // carry it.
    EXPECT_EQ(Shown(), (Strings{"Christmas", "Grace", "Love"}));
}

TEST_F(SongListViewTest, ATitleKeySwitchRefiltersTheSameRowsAndThemesRebuild)
{
    Store(Song(1, "Amazing Grace", "", "", "G", "", "Grace", "", true));
    Store(Song(2, "Holy Night", "", "", "D", "", "Christmas", "", true));
    MakeChooser(false);
    // The addresses serve only to tell whether the rows are the same objects; they are not
    // followed.
    std::vector<ClsTableRowView*> before;
    OnLoop(
        [&]
        {
            for (const ClsPointer<ClsTableRowView>& row : chooser->sections[1].rows)
                before.push_back(row.Raw());
        });
    Search(ClsSongSimple::kByKey, "D");
    std::vector<ClsTableRowView*> after;
    OnLoop(
        [&]
        {
            for (const ClsPointer<ClsTableRowView>& row : chooser->sections[1].rows)
                after.push_back(row.Raw());
        });
    // Same rows in the same order, though one of the two is now hidden: the filter changes what is
    // shown and builds nothing.
    EXPECT_EQ(after, before);
    EXPECT_EQ(Shown(), (Strings{"Holy Night"}));
    Search(ClsSongSimple::kByTheme, "");
    // The section now holds themes and no longer songs, so this switch cannot be made by hiding
    // rows.
    EXPECT_EQ(Shown(), (Strings{"Christmas", "Grace"}));
}

TEST_F(SongListViewTest, AChoiceInAThemeListPopsItThenReportsTheSong)
{
    Store(Song(1, "Amazing Grace", "", "", "G", "", "Grace, Love", "", true));
    // Its theme merely contains the word "Grace", and its title does not. This song shows how a
    // theme list picks its songs.
    Store(Song(2, "Gracious", "", "", "A", "", "Amazing Grace Songs", "", true));
    Store(Song(3, "Holy Night", "", "", "D", "", "Christmas", "", true));
    MakeChooser(false);
    Search(ClsSongSimple::kByTheme, "");
    OnLoop(
        [&]
        {
            // "Grace" is the second theme (after "Amazing Grace Songs").
            Strings themes = Rows(*chooser, false);
            ASSERT_EQ(themes, (Strings{"Amazing Grace Songs", "Christmas", "Grace", "Love"}));
            // Rows count from 0, so row 2 of the list section is "Grace". Choosing a theme opens a
            // further list and reports nothing to the owner yet.
            ASSERT_TRUE(chooser->OnRowSelected(1, 2));
            // The root, the chooser and the theme list on top.
            ASSERT_EQ(stack->entries.size(), 3u);
            // A bare pointer, good only while the stack holds the list. The choice below pops it,
            // so nothing may use it after that.
            auto* themeList = dynamic_cast<ClsSongListView*>(stack->entries.back().view.Raw());
            ASSERT_NE(themeList, nullptr);
            // Marks the list that takes itself off the stack when a song is chosen, before the
            // owner is told.
            EXPECT_TRUE(themeList->closeOnChoice);
            EXPECT_EQ(std::string(themeList->titleLabel.text.CStr()), "Grace");
            // The section is kept though it is empty, so the songs are in section 1 here as well.
            EXPECT_TRUE(themeList->sections[0].rows.empty()) << "no search rows";
            // "Gracious" is listed for its theme "Amazing Grace Songs", so the chosen theme is
            // looked for inside a song's themes and need not be one of them in full.
            EXPECT_EQ(Rows(*themeList, true), (Strings{"Amazing Grace", "Gracious"}));
            // The second row of the theme list; the owner closes the whole chooser.
            ASSERT_TRUE(themeList->OnRowSelected(1, 1));
        });
    // Exactly one report, for "Gracious", the song with id 2: neither the theme nor the popping
    // list adds another.
    EXPECT_EQ(owner.chosen, (std::vector<int64_t>{2 + kArrangementOffset}));
    // The owner's PopTo has taken the chooser away too, and only the root is left.
    OnLoop([&] { EXPECT_EQ(stack->entries.size(), 1u); });
}

TEST_F(SongListViewTest, ArrangementModeListsTheUsersOwnAlsoOfSongsNotDownloaded)
{
    Store(Song(1, "Amazing Grace", "Live", "", "G", "", "", "", true));
    // Not downloaded, yet it is to be listed, because the user has an arrangement of it.
    Store(Song(2, "Holy Night", "", "", "D", "", "", "", false));
    StoreSession("SESSION-chooser");
    OnLoop(
        [&]
        {
            ClsSession current;
            current.id = 4242;
            // The same user as in the arrangements below, which makes them the user's own.
            current.idUser = 31;
            current.idClient = 11;
            ClsSession::SetCurrent(current);
            // Kept equal to the client in the session.
            ClsDatabase::Instance()->SetClientId(11);
            for (int64_t song : {1, 2})
            {
                ClsArrangement mine;
                mine.FromJson(ParseJson(R"({"id": 0, "idSong": )" + std::to_string(song) +
                                        R"(, "idUser": 31, "name": "Mine )" + std::to_string(song) +
                                        R"(", "sections": []})"));
                mine.id = 0;
                ASSERT_TRUE(mine.Insert()) << mine.error.CStr();
            }
        });
    // Made last, as the session and both arrangements have to be there when the list is built.
    MakeChooser(true);
    OnLoop(
        [&]
        {
            EXPECT_EQ(std::string(chooser->titleLabel.text.CStr()), "Choose song...");
            // The detail is the arrangement's name here: "Mine 1" stands where song mode would
            // show "Live".
            ASSERT_EQ(Rows(*chooser, true), (Strings{"Amazing Grace|Mine 1", "Holy Night|Mine 2"}));
            auto* grey = static_cast<ClsTableTextRowView*>(chooser->sections[1].rows[1].Raw());
            // Starts as black, so the check for 128 fails if the colour is not filled in.
            uint8_t rgb[3] = {0, 0, 0};
            grey->textColour.GetBytes(rgb);
            EXPECT_EQ(rgb[0], 128);
            EXPECT_EQ(rgb[1], 128);
            // The grey row can be chosen all the same.
            ASSERT_TRUE(chooser->OnRowSelected(1, 1));
            ASSERT_EQ(owner.chosen.size(), 1u);
            // Rows and arrangements run in step, so row 1 is arrangements[1]. The owner has
            // already popped the chooser, and it can be read here because the fixture holds a
            // pointer to it.
            EXPECT_EQ(owner.chosen[0], chooser->arrangements[1]->id);
        });
}

TEST_F(SongListViewTest, TheInformationIconOpensTheSongScreen)
{
    Store(Song(1, "Amazing Grace", "", "Writer", "G", "", "", "", true));
    MakeChooser(false);
    OnLoop(
        [&]
        {
            // Brings the list up to date before the click on one of its icons.
            chooser->UpdateWindow();
            auto* row = static_cast<ClsSongListRowView*>(chooser->sections[1].rows[0].Raw());
            // Holds the icon itself through the click, whatever happens to its row.
            ClsPointer<ClsView> icon = row->rightView;
            Click(*stack, *icon);
            ASSERT_EQ(stack->entries.size(), 3u);
            auto* info = dynamic_cast<ClsSongInfoView*>(stack->entries.back().view.Raw());
            ASSERT_NE(info, nullptr);
            // The song screen gets the arrangement of the row that was clicked.
            EXPECT_EQ(info->arrangement->id, 1 + kArrangementOffset);
            // A sender without a row does nothing.
            EXPECT_FALSE(chooser->OnSongInfo(ClsPointer<ClsView>(new ClsIconView)));
        });
}

TEST_F(SongListViewTest, SongModeTakesTheCataloguesDownloadedSongsInTheDatabasesOrderWhileItIsStored)
{
    // The title starts with the byte 0xC3, which is 195 unsigned and so comes after 'Z' (90) and
    // 'a' (97). Compared as a signed char it would be negative and come first.
    Store(Song(1, "\xC3\x89" "ternel", "", "", "", "", "", "", true));
    Store(Song(2, "abide", "", "", "", "", "", "abide with me", true));
    Store(Song(3, "Zion", "", "", "", "", "", "", true));
    Store(Song(4, "Amen", "", "", "", "", "", "", true));
    // Would stand before "Amen" if the downloaded flag were not looked at.
    Store(Song(5, "Absent", "", "", "", "", "", "", false));
    MakeChooser(false);
    // Bytes unsigned, as the database orders titles: an accented capital after every ASCII one.
    EXPECT_EQ(Shown(), (Strings{"Amen", "Zion", "abide", "\xC3\x89" "ternel"}));
    OnLoop(
        [&]
        {
            ClsArrangementSimpleSet& catalogue = ClsDataManager::Instance()->ReadArrangements();
            for (const ClsPointer<ClsArrangementSimple>& arrangement : chooser->arrangements)
            {
                // Lookup gives the address of the catalogue's own pointer, or null for an unknown
                // id, so it is checked before it is followed.
                ClsPointer<ClsArrangementSimple>* shared = catalogue.Lookup(arrangement->id);
                ASSERT_NE(shared, nullptr);
                // Compares the objects and not their contents: the chooser shares what the
                // catalogue holds.
                EXPECT_EQ(shared->Raw(), arrangement.Raw()) << "not read a second time";
            }
        });
    // The catalogue's texts come when the search looks at them.
    Search(ClsSongSimple::kByLyrics, "with me");
    EXPECT_EQ(Shown(), (Strings{"abide"}));

    // Once the database is written, the list is read from it again.
    OnLoop(
        [&]
        {
            // Written straight to the database, past the song objects in memory, so only a fresh
            // read can show the change.
            ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 0 WHERE id = 2"));
            // The last search still holds "with me", which would hide every song that is left.
            chooser->searchText = "";
            chooser->Build();
        });
    EXPECT_EQ(Shown(), (Strings{"Amen", "Zion", "\xC3\x89" "ternel"}));
}
