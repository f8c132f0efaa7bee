// The arrangements tab in process, with the data manager on the application loop and the web
// service's stand-in: the user's arrangements listed by song title, a new arrangement from a
// chosen song, the editor opened and closed (a rebuild and a synchronisation only after a
// change), "Synchronize with cloud", and arrangements that a synchronisation took away.
#include "data/Database.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "model/Song.h"
#include "online/Session.h"
#include "screens/ArrangementListView.h"
#include "screens/ArrangementView.h"
#include "screens/LibraryFixtures.h"
#include "screens/SectionListEditView.h"
#include "screens/SectionView.h"
#include "shell/InternalView.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/SqliteShell.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"
#include "ui/display/KeyboardManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr char kCookie[] = "SESSION-arrangements-tab";
constexpr int64_t kDefault = 8001;

class ArrangementListViewTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_TRUE(StartService(WriteJson(SignedInAccountData(kCookie))));
        StoreSession(kCookie);
        OnLoop(
            [&]
            {
                ClsSession current;
                current.id = 4242;
                current.value = kCookie;
                current.idUser = 31;
                current.idClient = 11;
                ClsSession::SetCurrent(current);
                ClsDatabase::Instance()->SetClientId(11);
                ClsSong song;
                song.FromJson(FixtureSong::Json());
                ASSERT_TRUE(song.Insert()) << song.error.CStr();
                ClsArrangement standard;
                standard.FromJson(FixtureSong::ArrangementJson());
                ASSERT_TRUE(standard.Insert()) << standard.error.CStr();
            });
    }
    void TearDown() override
    {
        OnLoop([&] { tab = ClsPointer<ClsArrangementListView>(); });
        LibraryTest::TearDown();
    }
    // A user arrangement of the fixture song stored as the web service would have sent it (no
    // change of this device waits to be uploaded).
    int64_t StoreOwn(const std::string& name)
    {
        int64_t id = 0;
        OnLoop(
            [&]
            {
                ClsArrangementSet set;
                set.selectDefault = true;
                ClsPointer<ClsArrangement> source;
                ASSERT_TRUE(set.SelectById(kDefault, source));
                ClsArrangement mine;
                mine.idUser = 31;
                mine.name = name.c_str();
                ASSERT_TRUE(mine.InsertWithSectionsOf(*source)) << mine.error.CStr();
                id = mine.id;
            });
        return id;
    }
    void MakeTab()
    {
        OnLoop(
            [this]
            {
                stack = ClsPointer<ClsStackView>(new ClsStackView);
                stack->SetSelf(ClsPointer<ClsView>(stack));
                stack->SetSize(kWidth, kHeight, 0, 1.2);
                stack->InitBackButton();
                tab = ClsPointer<ClsArrangementListView>(new ClsArrangementListView);
                tab->SetSelf(ClsPointer<ClsView>(tab));
                tab->SetTitle("Arrangements");
                tab->Build();
                ASSERT_TRUE(tab->PrepareChooser());
                tab->Init();
                stack->SetRootView(ClsPointer<ClsStackableView>(tab));
                stack->SetActive(true);
            });
    }
    // "title|detail" of each arrangement row.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> rows;
        OnLoop(
            [&]
            {
                const uint32_t section = ClsArrangementListView::kListSection;
                for (int32_t i = 0; i < tab->GetRowCount(section); ++i)
                {
                    // Made as the table makes a row that comes into view.
                    ClsPointer<ClsTableRowView> row;
                    EXPECT_TRUE(tab->GetRow(section, static_cast<uint32_t>(i), row));
                    auto* text = static_cast<ClsTableTextRowView*>(row.Raw());
                    rows.push_back(std::string(text->textLabel.text.CStr()) + "|" + text->detailLabel.text.CStr());
                }
            });
        return rows;
    }
    ClsArrangementView* Editor()
    {
        return stack->entries.size() < 2 ? nullptr
                                         : dynamic_cast<ClsArrangementView*>(stack->entries.back().view.Raw());
    }
    // The requests the stand-in received after the start-up, as "METHOD target".
    std::vector<std::string> Requests() { return service.Lines(); }

    ClsPointer<ClsArrangementListView> tab;
};
} // namespace

TEST_F(ArrangementListViewTest, TheUsersArrangementsBySongTitle)
{
    StoreOwn("Evening");
    StoreOwn("Morning");
    MakeTab();
    OnLoop(
        [&]
        {
            ASSERT_EQ(tab->sections.size(), 2u);
            auto* create = static_cast<ClsTableTextRowView*>(tab->sections[0].rows[0].Raw());
            auto* sync = static_cast<ClsTableTextRowView*>(tab->sections[0].rows[1].Raw());
            EXPECT_EQ(create->textLabel.text, "Create New Arrangement...");
            EXPECT_EQ(sync->textLabel.text, "Synchronize with cloud");
            EXPECT_EQ(tab->chooser->titleLabel.text, "Choose song...");
            EXPECT_EQ(tab->chooser->target, static_cast<ClsSongListViewTarget*>(tab.Raw()));
            EXPECT_EQ(tab->rowArrangements.size(), 2u);
        });
    // Ordered by the song's title only: the two of one song in the database's order; the
    // default arrangement is not listed.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Morning Light|Evening", "Morning Light|Morning"}));
}

// Titles in the order SQLite gives text (its bytes: capitals, then small letters, then letters
// beyond ASCII), arrangements of songs of one title in the database's order.
TEST_F(ArrangementListViewTest, TitlesGoByTheirBytesAndOnesOfATitleInTheDatabasesOrder)
{
    OnLoop(
        [&]
        {
            const char* titles[] = {"wind", "\xC3\x89vening", "Amazing", "amazing", "Zion", "Amazing"};
            for (int32_t i = 0; i < 6; ++i)
            {
                ClsString sql;
                sql.Format("INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version) VALUES "
                           "(%d, %d, 'p%d', 'd%d', '%s', '', 1)",
                           9100 + i, 9100 + i, i, i, titles[i]);
                ASSERT_TRUE(ClsDatabase::Instance()->Execute(sql.CStr()));
                sql.Format("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                           "capoPosition, pitchChange, tempoChange) VALUES (%d, %d, 31, 'A%d', '', 0, 0, 0, 0, 0)",
                           9200 + i, 9100 + i, i);
                ASSERT_TRUE(ClsDatabase::Instance()->Execute(sql.CStr()));
            }
        });
    MakeTab();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Amazing|A2", "Amazing|A5", "Zion|A4", "amazing|A3", "wind|A0",
                                                  "\xC3\x89vening|A1"}));
}

// A build makes only the rows the window meets; each row, made when it is wanted, is as high as
// the layout took it to be, a title that wraps included.
TEST_F(ArrangementListViewTest, OnlyTheRowsOnScreenAreMadeEachAtTheHeightItWasLaidOutWith)
{
    for (int32_t i = 0; i < 120; ++i)
        StoreOwn("Arrangement " + std::to_string(100 + i));
    OnLoop(
        [&]
        {
            ASSERT_TRUE(ClsDatabase::Instance()->Execute(
                "UPDATE Songs SET title = 'Morning Light, whose title runs long enough to wrap in the tab'"));
        });
    MakeTab();
    OnLoop(
        [&]
        {
            const uint32_t section = ClsArrangementListView::kListSection;
            const auto& rows = tab->sections[section].rows;
            ASSERT_EQ(rows.size(), 120u);
            const auto made = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return !row.IsEmpty(); });
            EXPECT_GT(made, 0);
            EXPECT_LE(made, kHeight / 50 + 2) << "only the rows the window meets";
            int32_t previousBottom = -1;
            for (uint32_t index = 0; index < rows.size(); ++index)
            {
                ClsPointer<ClsTableRowView> row;
                ASSERT_TRUE(tab->GetRow(section, index, row));
                ClsTableRowRecord* record = tab->GetRecord(section, index);
                ASSERT_NE(record, nullptr);
                EXPECT_GT(row->GetHeight(), 50) << "the title wraps";
                EXPECT_EQ(row->GetHeight(), tab->RecordHeight(*record, row->GetWidth())) << index;
                const int32_t top = static_cast<int32_t>(row->y.GetFinal());
                if (previousBottom >= 0)
                {
                    EXPECT_EQ(top, previousBottom) << index;
                }
                previousBottom = top + row->GetHeight();
            }
        });
}

TEST_F(ArrangementListViewTest, ANewArrangementOpensAndBackRebuildsAndSynchronisesLater)
{
    MakeTab();
    const size_t before = Requests().size();
    OnLoop(
        [&]
        {
            ClsPointer<ClsArrangementSimple> chosen(new ClsArrangementSimple);
            chosen->id = kDefault;
            ASSERT_TRUE(tab->OnArrangementChosen(chosen));
            ClsArrangementView* editor = Editor();
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->titleLabel.text, "");
            EXPECT_FALSE(editor->temporary);
            EXPECT_EQ(editor->change->change, kChangeInsert);
            EXPECT_NE(editor->change->id, 0);
            EXPECT_EQ(editor->arrangement->sections.Count(), 5);
        });
    EXPECT_EQ(Rows("SELECT idUser, quote(name) FROM Arrangements WHERE id <> 8001;"), "31|''\n");
    EXPECT_EQ(Rows("SELECT idTable, change, idUser FROM Changes;"), "3|1|31\n");
    int32_t builds = 0;
    OnLoop(
        [&]
        {
            builds = tab->builds;
            stack->Pop(ClsPointer<ClsView>());
            EXPECT_EQ(tab->builds, builds + 1);
        });
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Morning Light|"}));
    // The deferred synchronisation uploads the insert some seconds later.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : Requests())
                if (line.rfind("PATCH /changes/", 0) == 0)
                    return true;
            return false;
        },
        20000));
    EXPECT_GT(Requests().size(), before);
}

TEST_F(ArrangementListViewTest, BackWithoutChangesNeitherRebuildsNorAsks)
{
    StoreOwn("Evening");
    MakeTab();
    int32_t builds = 0;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(tab->OnRowSelected(ClsArrangementListView::kListSection, 0));
            ClsArrangementView* editor = Editor();
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->titleLabel.text, "Evening");
            EXPECT_EQ(editor->change->change, kChangeUpdate);
            EXPECT_EQ(editor->change->idUser, 31);
            builds = tab->builds;
            stack->Pop(ClsPointer<ClsView>());
        });
    // Longer than the deferred synchronisation would wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(ClsDataManager::kSyncDelayMs + 1000));
    OnLoop([&] { EXPECT_EQ(tab->builds, builds); });
    EXPECT_TRUE(Requests().empty()) << Requests().front();
}

TEST_F(ArrangementListViewTest, ADefaultArrangementThatHasGoneInsertsNothing)
{
    MakeTab();
    OnLoop(
        [&]
        {
            ClsPointer<ClsArrangementSimple> chosen(new ClsArrangementSimple);
            chosen->id = 999999;
            ASSERT_TRUE(tab->OnArrangementChosen(chosen));
            EXPECT_EQ(Editor(), nullptr);
            EXPECT_EQ(std::string(ClsMessageView::Instance()->title.text.CStr()), "Error");
            EXPECT_EQ(std::string(ClsMessageView::Instance()->message.text.CStr()), "Failed to insert arrangement.");
            // No choice at all ("Done" without one) changes nothing.
            ClsMessageView::Free();
            ASSERT_TRUE(tab->OnArrangementChosen(ClsPointer<ClsArrangementSimple>()));
            EXPECT_EQ(std::string(ClsMessageView::Instance()->message.text.CStr()), "");
        });
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Arrangements;"), "1\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ArrangementSections;"), "5\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Changes;"), "0\n");
}

TEST_F(ArrangementListViewTest, AnArrangementASynchronisationDeletesWhileItIsOpenOrListed)
{
    const int64_t open = StoreOwn("Evening");
    StoreOwn("Morning");
    MakeTab();
    OnLoop([&] { ASSERT_TRUE(tab->OnRowSelected(ClsArrangementListView::kListSection, 0)); });
    ASSERT_NE(Editor(), nullptr);

    // The web service knows neither: "Synchronize with cloud" takes both away here, and the
    // spinner covers the list until the synchronisation ends.
    const int changed = listener->changed;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(tab->OnRowSelected(ClsArrangementListView::kActionSection, ClsArrangementListView::kSyncRow));
            EXPECT_TRUE(tab->IsSpinnerShown());
        });
    ASSERT_TRUE(WaitForBatch(changed));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Arrangements WHERE idUser IS NOT NULL;"), "0\n");
    OnLoop([&] { EXPECT_FALSE(tab->IsSpinnerShown()); });
    EXPECT_TRUE(Listed().empty());

    // The open editor stores nothing, logs nothing, and says so where the operator asked.
    const std::string before = SqliteDump(DbPath());
    OnLoop(
        [&]
        {
            ClsArrangementView* editor = Editor();
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->arrangement->id, open);
            auto& slider = *static_cast<ClsTableSliderRowView*>(editor->sections[3].rows[0].Raw());
            ASSERT_EQ(slider.tag, ClsArrangementView::kTransposeTag);
            slider.slider.value = 2.0;
            editor->OnRowChanged(3, 0);
            editor->nameRow->edit.SetText("Gone");
            editor->OnRowChanged(1, 0);
            EXPECT_EQ(std::string(ClsMessageView::Instance()->message.text.CStr()), "Failed to update Arrangement.");
            editor->OnDeleteConfirmed(ClsPointer<ClsView>());
            const int32_t builds = tab->builds;
            stack->Pop(ClsPointer<ClsView>());
            EXPECT_EQ(tab->builds, builds);
        });
    EXPECT_EQ(SqliteDump(DbPath()), before);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Changes;"), "0\n");
}

TEST_F(ArrangementListViewTest, ARowWhoseArrangementHasGoneOpensNothingAndTheListCatchesUp)
{
    const int64_t gone = StoreOwn("Evening");
    StoreOwn("Morning");
    MakeTab();
    OnLoop(
        [&]
        {
            Sql("DELETE FROM ArrangementSections WHERE idArrangement = " + std::to_string(gone));
            Sql("DELETE FROM Arrangements WHERE id = " + std::to_string(gone));
        });
    OnLoop(
        [&]
        {
            const int32_t builds = tab->builds;
            ASSERT_TRUE(tab->OnRowSelected(ClsArrangementListView::kListSection, 0));
            EXPECT_EQ(Editor(), nullptr);
            EXPECT_EQ(tab->builds, builds + 1);
        });
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Morning Light|Morning"}));
}

TEST_F(ArrangementListViewTest, TheSpinnerGoesWhenNothingIsAskedOrTheSynchronisationFails)
{
    MakeTab();
    // Offline: nothing is asked, and no spinner stays.
    {
        ScopedEnvironment offline("CANTILUNE_INTERNET_CONNECTED", "0");
        OnLoop(
            [&]
            {
                ASSERT_TRUE(
                    tab->OnRowSelected(ClsArrangementListView::kActionSection, ClsArrangementListView::kSyncRow));
                EXPECT_FALSE(tab->IsSpinnerShown());
            });
    }
    // The web service fails the upload: the spinner goes with the synchronisation's end.
    service.SetFaults(R"([{"method": "PATCH", "path": "/changes/*", "status": 500, "body": "broken"}])");
    const int changed = listener->changed;
    OnLoop(
        [&]
        {
            ASSERT_TRUE(tab->OnRowSelected(ClsArrangementListView::kActionSection, ClsArrangementListView::kSyncRow));
            EXPECT_TRUE(tab->IsSpinnerShown());
        });
    ASSERT_TRUE(WaitForBatch(changed));
    OnLoop([&] { EXPECT_FALSE(tab->IsSpinnerShown()); });
}

namespace
{
// States A (1, the first), B (2) and C (3), sections X (11) and Y (12): leaving A for X plays B,
// B for X plays B again, B for Y plays C, which leads nowhere. So X may be played any number of
// times before Y, and Y must end it. The user's arrangement 60 plays X, Y.
const char* const kRepeatSong = R"({"id": 1, "title": "Paths",
  "sections": [{"id": 11, "idSong": 1, "name": "X", "sequence": 0},
               {"id": 12, "idSong": 1, "name": "Y", "sequence": 1}],
  "states": [
    {"id": 1, "idSong": 1, "name": "A", "duration": 4.0, "pages": []},
    {"id": 2, "idSong": 1, "name": "B", "duration": 4.0,
     "pages": [{"id": 21, "idState": 2, "lyrics": "Bee", "offset": 0.0}]},
    {"id": 3, "idSong": 1, "name": "C", "duration": 4.0, "pages": []}],
  "transitions": [
    {"id": 41, "fromState": 1, "toSection": 11, "state": 2, "sequence": 0},
    {"id": 42, "fromState": 2, "toSection": 11, "state": 2, "sequence": 0},
    {"id": 43, "fromState": 2, "toSection": 12, "state": 3, "sequence": 0}]})";
const char* const kRepeatArrangement = R"({"id": 60, "idSong": 1, "idUser": 31, "name": "Short",
  "sections": [
    {"id": 61, "idArrangement": 60, "idSection": 11, "sequence": 0, "name": "", "playVocals": true,
     "overriddenPages": []},
    {"id": 62, "idArrangement": 60, "idSection": 12, "sequence": 1, "name": "Last", "playVocals": true,
     "overriddenPages": []}]})";

// The tab's editor with the operator window built around it, so that "Edit" pushes the section
// order editor on the window's own stack as in the program.
class ArrangementEditorInWindowTest : public ArrangementListViewTest
{
protected:
    void SetUp() override
    {
        ArrangementListViewTest::SetUp();
        OnLoop(
            [&]
            {
                ClsSong song;
                song.FromJson(ParseJson(kRepeatSong));
                ASSERT_TRUE(song.Insert()) << song.error.CStr();
                ClsArrangement arrangement;
                arrangement.FromJson(ParseJson(kRepeatArrangement));
                ASSERT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
                window = std::make_unique<ClsInternalView>();
                window->Build();
                window->SetSize(1280, 900, 0, 1.2);
            });
    }
    void TearDown() override
    {
        OnLoop(
            [&]
            {
                if (window)
                {
                    window->Free();
                    ClsKeyboardManager::FreeInstance();
                    window.reset();
                }
                InternalRootView = ClsPointer<ClsView>();
            });
        ArrangementListViewTest::TearDown();
    }
    // The "Edit" of the Sections header pressed as the operator presses it (on the loop): the
    // order editor it pushed on the window's stack.
    ClsSectionListEditView& PressEdit(ClsArrangementView& editor)
    {
        ClsTableHeaderButtonView* header = nullptr;
        for (const ClsTableSection& section : editor.sections)
            if (auto* found = dynamic_cast<ClsTableHeaderButtonView*>(section.header.Raw()))
                if (found->title == "SECTIONS")
                    header = found;
        EXPECT_NE(header, nullptr);
        if (header != nullptr)
            Click(editor, header->button);
        EXPECT_EQ(window->stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(editor.sectionOrder.Raw()));
        return *editor.sectionOrder;
    }
    // Holds the row by its handle, moves the pointer until the row stands at the place, and lets
    // go there.
    static void Drag(ClsSectionListEditView& order, int32_t section, int32_t row, int32_t toIndex)
    {
        const ClsPointer<ClsTableRowView> held = order.sections[static_cast<size_t>(section)].rows[static_cast<size_t>(row)];
        const int32_t x = order.GetWidth() - 20;
        const int32_t y = 40 + static_cast<int32_t>(held->y.GetFinal()) + held->GetHeight() / 2;
        order.MouseDown(x, y);
        int32_t at = y;
        auto placed = [&] { return order.dropSection == ClsSectionListEditView::kIncluded && order.dropRow == toIndex; };
        for (int32_t to = y - 1; to > 41 && !placed(); to -= 2)
        {
            at = to;
            order.MouseMove(x, to);
        }
        ASSERT_TRUE(placed());
        order.MouseUp(x, at, 0, 0);
    }
    // The window's "Done".
    void Done()
    {
        OnLoop([&] { window->stack->Pop(ClsPointer<ClsView>()); });
    }
    std::string Entries() const
    {
        return Rows("SELECT id, idSection, sequence, quote(name), playVocals FROM ArrangementSections WHERE "
                    "idArrangement = 60 ORDER BY sequence;");
    }

    std::unique_ptr<ClsInternalView> window;
};
} // namespace

TEST_F(ArrangementEditorInWindowTest, ASecondSaveOfTheOrderKeepsTheSectionEditedSinceTheFirst)
{
    MakeTab();
    OnLoop([&] { ASSERT_TRUE(tab->OnRowSelected(ClsArrangementListView::kListSection, 0)); });
    ASSERT_NE(Editor(), nullptr);

    // Edit: X dragged in from Available at the top, Done.
    OnLoop(
        [&]
        {
            ClsSectionListEditView& order = PressEdit(*Editor());
            Drag(order, ClsSectionListEditView::kAvailable, 0, 0);
            EXPECT_TRUE(order.modified);
        });
    Done();
    const std::string first = Entries();
    ASSERT_EQ(Rows("SELECT count(*) FROM ArrangementSections WHERE idArrangement = 60;"), "3\n") << first;
    const std::string added = Rows("SELECT id FROM ArrangementSections WHERE idArrangement = 60 AND sequence = 0;");
    ASSERT_NE(added, "61\n");

    // The added section opened, renamed, its vocals turned off and its lyrics typed; Back.
    OnLoop(
        [&]
        {
            ClsArrangementView& editor = *Editor();
            int32_t block = -1;
            for (size_t s = 0; s < editor.sections.size() && block < 0; ++s)
                if (!editor.sections[s].rows.empty() && editor.sections[s].rows[0]->tag == ClsArrangementView::kSectionTag)
                    block = static_cast<int32_t>(s);
            ASSERT_GE(block, 0);
            ASSERT_TRUE(editor.OnRowSelected(block, 0));
            ClsSectionView& section = *editor.sectionEditor;
            ClsPointer<ClsTableRowView> row;
            ASSERT_TRUE(section.GetRow(ClsSectionView::kNameBlock, 0, row));
            static_cast<ClsTableEditRowView*>(row.Raw())->edit.SetText("Mine");
            section.OnRowChanged(ClsSectionView::kNameBlock, 0);
            ASSERT_TRUE(section.GetRow(ClsSectionView::kVocalsBlock, 0, row));
            static_cast<ClsTableToggleRowView*>(row.Raw())->toggle.selected = 0;
            section.OnRowChanged(ClsSectionView::kVocalsBlock, 0);
            ASSERT_TRUE(section.OnRowSelected(ClsSectionView::kLyricsBlock, 0));
            auto* lyrics = dynamic_cast<ClsLyricEditView*>(stack->entries.back().view.Raw());
            ASSERT_NE(lyrics, nullptr);
            lyrics->edit.SetText("Our own words");
            stack->Pop(ClsPointer<ClsView>()); // the lyric editor
            stack->Pop(ClsPointer<ClsView>()); // the section editor
        });
    const std::string ownPages = "SELECT idState, lyrics FROM Pages WHERE idArrangementSection = " +
                                 added.substr(0, added.size() - 1) + ";";
    ASSERT_EQ(Rows(ownPages), "2|Our own words\n");

    // Edit again: the order editor shows the arrangement as it now stands, and moving a row
    // stores the new order with every entry's name, vocals and own pages.
    OnLoop(
        [&]
        {
            ClsSectionListEditView& order = PressEdit(*Editor());
            ASSERT_EQ(order.sections[0].rows.size(), 3u);
            EXPECT_EQ(std::string(static_cast<ClsSectionRowView*>(order.sections[0].rows[0].Raw())->textLabel.text.CStr()),
                      "Mine");
            Drag(order, ClsSectionListEditView::kIncluded, 1, 0);
            EXPECT_TRUE(order.modified);
        });
    Done();
    EXPECT_EQ(Entries(), "61|11|0|''|1\n" + added.substr(0, added.size() - 1) + "|11|1|'Mine'|0\n62|12|2|'Last'|1\n");
    EXPECT_EQ(Rows(ownPages), "2|Our own words\n");
    OnLoop([&] { EXPECT_EQ(LastMessage(), ""); });
}
