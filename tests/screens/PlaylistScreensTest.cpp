// The playlist screens in process, in the operator window's own root view (built as the program
// builds it) against the program's database: the Playlists tab, a playlist's screen and its item
// editor; what they store is read back with the sqlite3 shell and through the change log, what
// they hand to the line-up from the playing screen's list.
#include "data/Database.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "model/Playlist.h"
#include "online/Session.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/DataView.h"
#include "screens/LibraryFixtures.h"
#include "screens/PlaylistItemListEditView.h"
#include "screens/PlaylistItemRows.h"
#include "screens/PlaylistListView.h"
#include "screens/PlaylistView.h"
#include "shell/InternalView.h"
#include "support/LineUpFixtures.h"
#include "support/PlayerFixtures.h"
#include "ui/controls/MessageView.h"
#include "ui/display/KeyboardManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

// Owner of the playlists the tests store by default. The sign-in uses the same number, because the
// tab lists the signed-in user's playlists; the raw SQL results show it as the literal 31.
constexpr int64_t kUser = 31;

// Fixture for the playlist tests. Views and the database are touched inside OnLoop, since views
// are counted on the application thread only; the SQL helpers read the stored rows from outside
// it. A fatal assertion inside an OnLoop lambda leaves that lambda, not the test, so helpers hand
// results back through variables that keep their null or zero start value when an assertion stops
// the lambda early.
class PlaylistScreensTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        // The base goes first: the lambda below already needs the loop and the database.
        LibraryTest::SetUp();
        OnLoop(
            [&]
            {
                // Every write of a playlist or its items leaves a line here.
                ASSERT_TRUE(ClsDatabase::Instance()->Execute("CREATE TABLE Writes (what TEXT)"));
                // Two tables times three events give six triggers. They are TEMP, so they belong
                // to this connection and vanish with it, while Writes is an ordinary table that
                // the sqlite3 shell can read from outside.
                for (const char* table : {"Playlists", "PlaylistItems"})
                    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
                    {
                        // For Playlists and INSERT this creates w_Playlists_INSERT, which adds the
                        // line "Playlists INSERT". SQLite fires it once for each affected row, so
                        // a statement that touches three rows leaves three lines.
                        const std::string sql = std::string("CREATE TEMP TRIGGER w_") + table + "_" + event +
                                                " AFTER " + event + " ON " + table +
                                                " BEGIN INSERT INTO Writes VALUES ('" + table + " " + event +
                                                "'); END";
                        ASSERT_TRUE(ClsDatabase::Instance()->Execute(sql.c_str())) << sql;
                    }
            });
    }
    // Takes things down from the outside in: the window, then the players, then the globals, and
    // the base last because the lambda still runs on its loop.
    void TearDown() override
    {
        OnLoop(
            [&]
            {
                // Empty when the test ended before MakeWindow.
                if (root)
                {
                    // The window is released here on the loop, not by the fixture's destructor,
                    // which would run on the test's thread.
                    root->Free();
                    ClsKeyboardManager::FreeInstance();
                    root.reset();
                }
                // GetExisting instead of GetInstance, with a check for null, so that a test that
                // never played has nothing to stop. The player is stopped before its instance is
                // freed.
                if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
                    player->Stop(true);
                ClsArrangementPlayer::FreeInstance();
                ClsMultiPlayer::FreeInstance();
                // The root pointer and the session are global, so they would carry over into the
                // next test of the process if they were not reset here.
                InternalRootView = ClsPointer<ClsView>();
                ClsSession::SetCurrent(ClsSession());
            });
        LibraryTest::TearDown();
    }

    // Signs user 31 in on device 11, as a login leaves it.
    void SignIn()
    {
        StoreSession("cookie-playlists");
        OnLoop(
            []
            {
                // The same device number goes into the database and into the session below.
                ClsDatabase::Instance()->SetClientId(11);
                ClsSession session;
                session.id = 4242;
                // Decides whose playlists the tab shows: one stored for user 77 stays out of its
                // list.
                session.idUser = kUser;
                session.idClient = 11;
                ClsSession::SetCurrent(session);
            });
    }

    // The operator window's root view as the program builds it, 1280 x 900.
    void MakeWindow()
    {
        // Built on the loop, like everything that creates or counts views. The accessors below
        // dereference root, so they may be used only after this has run.
        OnLoop(
            [&]
            {
                root = std::make_unique<ClsInternalView>();
                root->Build();
                root->SetSize(1280, 900, 0, 1.2);
            });
    }
    // An unchecked downcast of the window's library view; Tab and TabStack both go through it.
    ClsDataView& Browser() { return *static_cast<ClsDataView*>(root->library.Raw()); }
    ClsPlaylistListView& Tab() { return *Browser().playlistsScreen; }
    // The stack the Playlists tab lives on. One entry means the tab alone, two mean that a
    // playlist's screen lies on it. The item editor does not go here but on the window's own
    // stack, root->stack.
    ClsStackView& TabStack() { return *Browser().stacks[2]; }

    // A playlist of the user's (or another's) with the items given, stored. An item may name an
    // arrangement the database does not hold (kGone), as one deleted under the playlist would.
    static constexpr int64_t kGone = 999;
    // Stores the playlist through the model, not through a screen, and returns its new id. The
    // items get their sequence from their order in the vector, counted from 0. The tab is not
    // told, so a list already built needs Build() before it shows the playlist.
    int64_t StorePlaylist(const std::string& name, const std::vector<ClsPointer<ClsPlaylistItem>>& items,
                          int64_t idUser = kUser)
    {
        int64_t id = 0;
        OnLoop(
            [&]
            {
                ClsDatabase::Instance()->Execute("PRAGMA foreign_keys = OFF");
                ClsPlaylist playlist;
                playlist.idUser = idUser;
                playlist.name = ClsString(name.c_str());
                for (const ClsPointer<ClsPlaylistItem>& item : items)
                    playlist.items.Append(item);
                // EXPECT and not ASSERT: a failed insert must still reach the line that turns the
                // foreign keys back on, or the rest of the test would run without them.
                EXPECT_TRUE(playlist.Insert()) << playlist.error.CStr();
                ClsDatabase::Instance()->Execute("PRAGMA foreign_keys = ON");
                id = playlist.id;
            });
        return id;
    }
    // An item that plays an arrangement: just the id is set, the background stays empty.
    static ClsPointer<ClsPlaylistItem> Arrangement(int64_t idArrangement)
    {
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
        item->idArrangement = idArrangement;
        return item;
    }
    // A pause is an item with nothing set. It is stored with no arrangement, an empty background
    // and both colours 0.
    static ClsPointer<ClsPlaylistItem> Pause() { return ClsPointer<ClsPlaylistItem>(new ClsPlaylistItem); }
    // A picture by file name, or a gradient when the name is empty and the colours, packed as
    // 0xRRGGBB00, are given. With an empty name at least one colour has to be non-zero, because
    // otherwise the stored columns are those of a pause.
    static ClsPointer<ClsPlaylistItem> Picture(const char* name, int32_t from = 0, int32_t to = 0)
    {
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
        item->background = name;
        item->colourFrom = from;
        item->colourTo = to;
        return item;
    }

    // The playlist's screen, opened from the tab's row of the name (on the loop). The tab's stack
    // holds it (views are counted on the application thread only): the test keeps its address
    // while it is on the stack.
    ClsPlaylistView* Open(const std::string& name)
    {
        // Stays null if an assertion in the lambda fails, so a caller can tell that no screen was
        // opened.
        ClsPlaylistView* screen = nullptr;
        OnLoop(
            [&]
            {
                // Reads the list again, so playlists stored after the window was built are found
                // too.
                Tab().Build();
                const Strings names = Looks(Tab(), ClsPlaylistListView::kPlaylists);
                // rowPlaylists holds the playlist ids in row order. The loop below uses a position
                // among the names as a row number, which works only while both have the same
                // length.
                ASSERT_EQ(names.size(), Tab().rowPlaylists.size());
                for (size_t r = 0; r < names.size(); ++r)
                {
                    // The text must match exactly, and of several playlists with the same name the
                    // first row is taken.
                    if (names[r] == name)
                    {
                        // Selecting the row pushes the playlist's screen onto the tab's stack. The
                        // loop ends right after it, since the names were read before the
                        // selection.
                        Tab().OnRowSelected(ClsPlaylistListView::kPlaylists, static_cast<int32_t>(r));
                        break;
                    }
                }
                // If no row had the name, the top is still the tab, the cast gives null and the
                // assertion reports the name that was looked for.
                ClsStackableView* top = TabStack().entries.back().view.Raw();
                auto* opened = dynamic_cast<ClsPlaylistView*>(top);
                ASSERT_NE(opened, nullptr) << name;
                screen = opened;
            });
        return screen;
    }
    // Signed in, the user's playlist "Sunday" of the items stored (its id given back), the window
    // built and the playlist's screen open.
    ClsPlaylistView* OpenSunday(const std::vector<ClsPointer<ClsPlaylistItem>>& items, int64_t* id = nullptr)
    {
        // The session comes before the window, and the playlist is stored before the tab is built,
        // so the window starts with a signed-in user who already has the playlist.
        SignIn();
        const int64_t stored = StorePlaylist("Sunday", items);
        if (id != nullptr)
            *id = stored;
        MakeWindow();
        return Open("Sunday");
    }
    // As a synchronisation deletes a playlist that another device deleted.
    void DeleteBehindTheScreens(int64_t id)
    {
        OnLoop(
            [&]
            {
                // A separate object that carries just the id, so the playlist held by an open
                // screen does not learn of the deletion. The items go with the playlist, and no
                // line appears in Changes, which the tests rely on when they expect the log to be
                // empty.
                ClsPlaylist gone;
                gone.id = id;
                ASSERT_TRUE(gone.Delete());
            });
    }

    // The item editor, opened with the "Items" header's "Edit" (on the loop).
    ClsPlaylistItemListEditView* EditItems(ClsPlaylistView* screen)
    {
        // Presses the header's "Edit" by calling its handler with an empty sender, then checks
        // that the editor lies on top of the window's stack. The address returned is uncounted:
        // the screen's itemEditor holds the view.
        OnLoop(
            [&]
            {
                screen->OnEditItems(ClsPointer<ClsView>());
                ASSERT_EQ(root->stack->entries.back().view.Raw(),
                          static_cast<ClsStackableView*>(screen->itemEditor.Raw()));
            });
        return screen->itemEditor.Raw();
    }
    // The operator window's "Done": the top of its stack goes.
    void Done()
    {
        // Closing is the moment the editor stores its copy, so the tests compare the tables before
        // and after this call.
        OnLoop([&] { root->stack->Pop(ClsPointer<ClsView>()); });
    }

    // What a row of a table shows: its text (with " / detail" and " (grey)"), "[picture]" for a
    // picture row.
    static std::string Look(const ClsTableRowView& row)
    {
        // The kinds are tried one after another by dynamic_cast. A text row gives for example
        // "Alpha / The Alpha", with " (grey)" added when it is drawn in the unavailable colour.
        if (auto* text = dynamic_cast<const ClsTableTextRowView*>(&row))
        {
            std::string look = text->textLabel.text.CStr();
            if (!text->detailLabel.text.IsEmpty())
                look += std::string(" / ") + text->detailLabel.text.CStr();
            // Grey means exactly 128, 128, 128; any other shade counts as normal text.
            uint8_t rgb[3];
            text->textColour.GetBytes(rgb);
            if (rgb[0] == 128 && rgb[1] == 128 && rgb[2] == 128)
                look += " (grey)";
            return look;
        }
        // Buttons read like "<Play Playlist>" and edit rows like "Name=Sunday", so a single string
        // comparison also checks which kind of row it is.
        if (auto* button = dynamic_cast<const ClsTableButtonRowView*>(&row))
            return std::string("<") + button->label.text.CStr() + ">";
        if (auto* edit = dynamic_cast<const ClsTableEditRowView*>(&row))
            return std::string(edit->label.text.CStr()) + "=" + edit->edit.GetText().CStr();
        if (dynamic_cast<const ClsTableGenericRowView*>(&row) != nullptr)
            return "[picture]";
        // A row of another kind makes the comparison in the test fail visibly instead of being
        // left out of the list.
        return "?";
    }
    // A template because the tab, the playlist's screen and the item editor are different table
    // classes that all have sections. Call it on the loop, as it reads live rows.
    template <class Table> static Strings Looks(Table& table, size_t section)
    {
        Strings looks;
        // A section the table does not have gives an empty list, the same as one without rows;
        // tests that care about the difference check sections.size() themselves.
        if (section < table.sections.size())
            for (const ClsPointer<ClsTableRowView>& row : table.sections[section].rows)
                looks.push_back(Look(*row));
        return looks;
    }
    // The line-up's items: "arrangement <id>", "picture <name>" or "pause".
    Strings LineUp()
    {
        // Enters the loop itself, so the tests call it from outside OnLoop.
        Strings items;
        OnLoop(
            [&]
            {
                for (const ClsLineUpItem& item : root->playing->list->GetItems())
                {
                    // The order of the checks sorts the kinds: an arrangement first, then a named
                    // picture. What is left has neither, and IsPause separates a real pause from a
                    // gradient, which has colours but no name.
                    if (!item.arrangement.IsEmpty())
                        items.push_back("arrangement " + std::to_string(item.arrangement->id));
                    else if (!item.background.IsEmpty())
                        items.push_back(std::string("picture ") + item.background.CStr());
                    else
                        items.push_back(item.IsPause() ? "pause" : "gradient");
                }
            });
        return items;
    }
    std::string Items(int64_t idPlaylist)
    {
        // One line per item as sequence|arrangement|background, with a missing arrangement written
        // as 0: "0|0|a.jpg" is a picture, "2|100070|" a song and "1|0|" a pause. A gradient looks
        // like a pause here, because the colours are not selected.
        return Rows("SELECT sequence, ifnull(idArrangement, 0), background FROM PlaylistItems WHERE idPlaylist = " +
                    std::to_string(idPlaylist) + " ORDER BY sequence;");
    }
    // Empty means that no playlist or item row was written since ClearWrites. The triggers write
    // in the same transaction as the row itself, so a write that is rolled back takes its line
    // with it.
    std::string Writes() { return Rows("SELECT what FROM Writes;"); }
    void ClearWrites()
    {
        // Called after the test has stored its own playlists, whose inserts fired the triggers as
        // well. Writes has no trigger, so emptying it leaves no new line.
        OnLoop([] { ClsDatabase::Instance()->Execute("DELETE FROM Writes"); });
    }
    std::string Changes()
    {
        // Lines of playlist id and kind of change: 1 for an insert, 0 for an update and -1 for a
        // deletion. "5|0", for example, says that playlist 5 was saved again.
        return Rows("SELECT idObject, change FROM Changes WHERE idTable = 4 ORDER BY id;");
    }
    // A song of the library, downloaded with its file in place unless told otherwise; its
    // default arrangement is the song's id + 100000.
    void Library(int64_t id, const std::string& title, bool downloaded = true, bool files = true)
    {
        // The artist is built from the title, so Alpha shows as "Alpha / The Alpha". The two flags
        // are separate so that a song can be marked as downloaded while its file is absent.
        LibrarySong song = Song(id, title, "The " + title, "", "", "", "", "", downloaded);
        song.files = {"track.ogg"};
        Store(song);
        if (files)
            PlaceFiles(song);
    }

    // Holds the item row by its handle, moves the pointer until the editor asks about the place,
    // and lets go there (on the loop).
    void Drag(ClsPlaylistItemListEditView& editor, int32_t row, int32_t toSection, int32_t toIndex)
    {
        // Works through the editor's real mouse handlers instead of setting the drop place, so
        // finding the row, holding it and asking CanDropAt are all exercised. Without a release
        // over the wanted place the editor's list would not change.
        OnLoop(
            [&]
            {
                // A fixed size lays the rows out, so that the positions read below are valid.
                editor.SetSize(400, 900, 0, 1.2);
                editor.UpdateAnimations();
                const ClsPointer<ClsTableRowView>& held = editor.sections[0].rows[static_cast<size_t>(row)];
                // Twenty pixels from the right edge lies on the handle. Further in, the row does
                // not offer itself for dragging.
                const int32_t x = editor.GetWidth() - 20;
                // The middle of the row, 40 below the row's own coordinate. It uses the final
                // position, not the animated one: a row ending at 64 and 64 high is pressed at 40
                // + 64 + 32 = 136.
                const int32_t y = 40 + static_cast<int32_t>(held->y.GetFinal()) + held->GetHeight() / 2;
                editor.MouseDown(x, y);
                int32_t at = y;
                bool reached = false;
                // Sweeps down the whole height in steps of 2, starting above the rows, so places
                // before and after the held row can both be reached. The loop stops at the first
                // match, and at keeps that position for the release.
                for (int32_t to = 41; to < editor.GetHeight() && !reached; to += 2)
                {
                    at = to;
                    editor.MouseMove(x, to);
                    reached = editor.dropSection == toSection && editor.dropRow == toIndex;
                    // For a drag out of the list it is also enough that a row is really held, the
                    // editor offers no place for it and the pointer is more than 60 below where it
                    // was pressed. toIndex plays no part in this case.
                    if (toSection != 0 && editor.heldRow.Raw() != nullptr && editor.dropSection == -1 && to > y + 60)
                        reached = true;
                }
                ASSERT_TRUE(reached) << toSection << " " << toIndex;
                // Released at the position where the match was seen, because another step could
                // already mean a different place.
                editor.MouseUp(x, at, 0, 0);
            });
    }

    // Owned by the test. TearDown empties it on the loop, so nothing is left for the destructor.
    std::unique_ptr<ClsInternalView> root;
};
} // namespace

// ------------------------------------------------------------------------------- the item editor

TEST_F(PlaylistScreensTest, TheItemEditorShowsEachKindWithItsHandleAndTheAddRows)
{
    // Alpha is on the device with its file, Beta is neither downloaded nor in place. Together with
    // kGone this gives the three looks of an arrangement: normal, grey and "(Unavailable)".
    Library(70, "Alpha");
    Library(71, "Beta", false, false);
    SignIn();
    StorePlaylist("Sunday", {Arrangement(100070), Arrangement(100071), Arrangement(kGone), Pause(),
                             Picture("", 0x10203000, 0x40506000)});
    MakeWindow();
    ClsPlaylistView* screen = Open("Sunday");
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    OnLoop(
        [&]
        {
            EXPECT_EQ(std::string(editor->titleLabel.text.CStr()), "Items");
            EXPECT_EQ(Looks(*editor, 0),
                      (Strings{"Alpha / The Alpha", "Beta / The Beta (grey)", "(Unavailable)", "Pause", "[picture]"}));
            // The add rows are a section of their own below the items, which is why a drop on them
            // can mean taking an item out of the list.
            EXPECT_EQ(Looks(*editor, 1),
                      (Strings{"Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause"}));
            for (size_t r = 0; r < editor->sections[0].rows.size(); ++r)
            {
                const ClsTableRowView& row = *editor->sections[0].rows[r];
                // The tag carries the row's position in the list, counted from 0.
                EXPECT_EQ(row.tag, static_cast<int32_t>(r));
                EXPECT_FALSE(row.selectable);
                // Set to 0 first, so that the 2 expected below must come from the call.
                int32_t kind = 0;
                // The handle lies between 60 and 10 pixels from the right edge: at 10 the row
                // answers with its cursor, at 60 it does not. The const_cast is needed because
                // QueryCursor is not const.
                EXPECT_TRUE(const_cast<ClsTableRowView&>(row).QueryCursor(row.GetWidth() - 10, 10, &kind)) << r;
                EXPECT_EQ(kind, 2);
                EXPECT_FALSE(const_cast<ClsTableRowView&>(row).QueryCursor(row.GetWidth() - 60, 10, &kind)) << r;
            }
            // Starts with the opposite of the expected value, which proves that CanDragRow writes
            // it: items are moved, not copied. whole below starts as true for the same reason.
            bool asCopy = true;
            EXPECT_TRUE(editor->CanDragRow(0, 1, &asCopy));
            EXPECT_FALSE(asCopy);
            EXPECT_FALSE(editor->CanDragRow(1, 0, &asCopy));
            bool whole = true;
            EXPECT_TRUE(editor->CanDropAt(0, 2, &whole));
            EXPECT_FALSE(whole);
            // whole is false from the previous call, so true here is a fresh answer. Between the
            // items the exact position counts; on the add rows it does not.
            EXPECT_TRUE(editor->CanDropAt(1, 0, &whole));
            EXPECT_TRUE(whole);
            // The gradient of the picture, unpacked from 0xRRGGBB00.
            auto* picture = dynamic_cast<ClsPlaylistItemGenericRowView*>(editor->sections[0].rows[4].Raw());
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->thumbnail->GetWidth(), 100);
            EXPECT_EQ(picture->thumbnail->GetHeight(), 64);
        });
}

TEST_F(PlaylistScreensTest, DraggedItemsAreStoredInTheirNewOrderOnlyWhenTheEditorCloses)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Picture("a.jpg"), Picture("b.jpg"), Picture("c.jpg")}, &id);
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    // Storing the playlist fired the insert triggers; from here on a line can only come from the
    // editor.
    ClearWrites();
    // c.jpg to the top, then a.jpg out of the list (onto the add rows).
    Drag(*editor, 2, 0, 0);
    // Rows are counted as they stand after the first drag: a, b, c has become c, a, b, so row 1 is
    // a.jpg. Taking it out leaves c, b.
    Drag(*editor, 1, 1, 0);
    OnLoop([&] { EXPECT_TRUE(editor->modified); });
    EXPECT_EQ(Writes(), "");
    // The tables still hold the order from before both drags, since the editor works on a copy.
    EXPECT_EQ(Items(id), "0|0|a.jpg\n1|0|b.jpg\n2|0|c.jpg\n");
    Done();
    // Both the new order and the new numbering are stored: b.jpg keeps 1, c.jpg moves from 2 to 0,
    // and the row of a.jpg is gone.
    EXPECT_EQ(Items(id), "0|0|c.jpg\n1|0|b.jpg\n");
    OnLoop([&] { EXPECT_EQ(Looks(*screen, ClsPlaylistView::kItems), (Strings{"[picture]", "[picture]"})); });
    // The change record holds the playlist as it now is.
    EXPECT_EQ(Changes(), std::to_string(id) + "|0\n");
    const std::string object = Rows("SELECT object FROM Changes WHERE idTable = 4;");
    // The items stand in the logged text in playing order, so comparing the positions of the names
    // checks the order. A missing c.jpg gives npos, the largest value, and fails.
    EXPECT_LT(object.find("c.jpg"), object.find("b.jpg")) << object;
    EXPECT_EQ(object.find("a.jpg"), std::string::npos) << object;
}

TEST_F(PlaylistScreensTest, DraggingEveryItemOutDeletesThemAllAndTheHeaderGoes)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause(), Picture("a.jpg")}, &id);
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    Drag(*editor, 0, 1, 0);
    // Row 0 again: once the pause is out, the picture has moved up into its place.
    Drag(*editor, 0, 1, 0);
    OnLoop([&] { EXPECT_TRUE(editor->sections[0].rows.empty()); });
    Done();
    EXPECT_EQ(Items(id), "");
    // An emptied playlist stays a playlist; just its items are deleted.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Playlists WHERE id = " + std::to_string(id) + ";"), "1\n");
    OnLoop(
        [&]
        {
            // The header carries the "Edit" button, and without items there is nothing to edit, so
            // it goes together with the rows.
            EXPECT_TRUE(screen->sections[ClsPlaylistView::kItems].header.IsEmpty());
            EXPECT_TRUE(screen->sections[ClsPlaylistView::kItems].rows.empty());
        });
}

TEST_F(PlaylistScreensTest, AnItemDroppedOnItsOwnPlaceMarksTheCopyButWritesNothing)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause(), Picture("a.jpg")}, &id);
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    ClearWrites();
    // Row 1 is let go at place 1. The sweep passes place 0 on the way down and stops when the
    // editor offers place 1.
    Drag(*editor, 1, 0, 1);
    // The flag records that a drop happened, not that the order differs. That is why the empty
    // Writes after closing is checked separately.
    OnLoop([&] { EXPECT_TRUE(editor->modified); });
    Done();
    EXPECT_EQ(Writes(), "");
    EXPECT_EQ(Items(id), "0|0|\n1|0|a.jpg\n");
}

TEST_F(PlaylistScreensTest, ClosingTheEditorUntouchedWritesNothingAndKeepsTheScreen)
{
    ClsPlaylistView* screen = OpenSunday({Pause()});
    std::vector<ClsTableRowView*> before;
    // The address identifies the row object. A rebuild of the section would put a new object there
    // even if the text stayed the same.
    OnLoop([&] { before.push_back(screen->sections[ClsPlaylistView::kItems].rows[0].Raw()); });
    EditItems(screen);
    ClearWrites();
    Done();
    EXPECT_EQ(Writes(), "");
    EXPECT_EQ(Changes(), "");
    // Not rebuilt: the same row object.
    OnLoop([&] { EXPECT_EQ(screen->sections[ClsPlaylistView::kItems].rows[0].Raw(), before[0]); });
}

TEST_F(PlaylistScreensTest, AChosenArrangementStoresWhatWasPendingFirstAndItselfOnClose)
{
    Library(70, "Alpha");
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Picture("a.jpg"), Picture("b.jpg")}, &id);
    // Three kinds of change meet here: a reorder, an added pause and a chosen song. The first two
    // are stored at the moment of choosing, the song not until the editor closes.
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    // A reorder and an added pause wait in the copy.
    Drag(*editor, 1, 0, 0);
    OnLoop([&] { editor->OnRowSelected(ClsPlaylistItemListEditView::kAdd, ClsPlaylistItemListEditView::kAddPause); });
    // Neither the drag nor the added pause has reached the tables yet.
    EXPECT_EQ(Items(id), "0|0|a.jpg\n1|0|b.jpg\n");
    // The song chooser comes up on the operator window's stack; choosing stores the pending
    // changes and closes it, the new item stays in the copy.
    OnLoop(
        [&]
        {
            editor->OnRowSelected(ClsPlaylistItemListEditView::kAdd, ClsPlaylistItemListEditView::kAddSong);
            ASSERT_EQ(root->stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(editor->songChooser.Raw()));
            EXPECT_EQ(std::string(editor->songChooser->titleLabel.text.CStr()), "Choose song...");
            // The chooser does not close itself after a choice; the editor takes it off the stack,
            // which the check of the top below confirms.
            EXPECT_FALSE(editor->songChooser->closeOnChoice);
            EXPECT_FALSE(editor->songChooser->arrangementMode);
            // The library holds one song, so row 0 of the chooser is its default arrangement,
            // 100070.
            ASSERT_EQ(editor->songChooser->arrangements.size(), 1u);
            editor->songChooser->OnRowSelected(ClsSongListView::kListSection, 0);
            EXPECT_EQ(root->stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(editor));
            EXPECT_EQ(Looks(*editor, 0), (Strings{"[picture]", "[picture]", "Pause", "Alpha / The Alpha"}));
        });
    // Three of the four rows shown are stored: b.jpg, a.jpg and the pause, numbered 0 to 2. The
    // song is still missing.
    EXPECT_EQ(Items(id), "0|0|b.jpg\n1|0|a.jpg\n2|0|\n");
    // The pause got its id when it was stored.
    OnLoop([&] { EXPECT_NE(screen->playlist->items.Tail()->value->id, 0); });
    Done();
    // 100070 is the song's id 70 plus 100000. The three earlier items keep their numbers.
    EXPECT_EQ(Items(id), "0|0|b.jpg\n1|0|a.jpg\n2|0|\n3|100070|\n");
}

TEST_F(PlaylistScreensTest, AChosenPictureGoesIntoTheCopyOnlyAndTheChooserCloses)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause()}, &id);
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    ClearWrites();
    OnLoop(
        [&]
        {
            editor->OnRowSelected(ClsPlaylistItemListEditView::kAdd, ClsPlaylistItemListEditView::kAddPicture);
            // Opened from the editor, the picture chooser goes onto the window's stack; opened
            // from the playlist's screen it goes onto the tab's.
            auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(root->stack->entries.back().view.Raw());
            ASSERT_NE(chooser, nullptr);
            // As a gradient tile fills the results before it calls back.
            chooser->background = "";
            const uint8_t from[3] = {0x11, 0x22, 0x33};
            const uint8_t to[3] = {0xaa, 0xbb, 0xcc};
            std::copy(from, from + 3, chooser->colourFrom);
            std::copy(to, to + 3, chooser->colourTo);
            // Stands in for the tap on a tile: the callback reads the fields filled above and
            // closes the chooser.
            chooser->callback.Call(*chooser);
            EXPECT_EQ(root->stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(editor));
            EXPECT_EQ(Looks(*editor, 0), (Strings{"Pause", "[picture]"}));
        });
    // Unlike a chosen song, a chosen picture does not cause the pending changes to be stored.
    EXPECT_EQ(Writes(), "");
    Done();
    // Each colour is packed as red, green, blue and a zero byte: 0x11, 0x22, 0x33 become
    // 0x11223300, which is 287453952. 0xaabbcc00 does not fit a positive 32-bit integer and is
    // stored as -1430533120, hence the casts. The pause in front keeps 0 for both.
    EXPECT_EQ(Rows("SELECT sequence, colourFrom, colourTo FROM PlaylistItems WHERE idPlaylist = " +
                   std::to_string(id) + " ORDER BY sequence;"),
              "0|0|0\n1|" + std::to_string(static_cast<int32_t>(0x11223300u)) + "|" +
                  std::to_string(static_cast<int32_t>(0xaabbcc00u)) + "\n");
}

TEST_F(PlaylistScreensTest, AnEditorClosedOnAPlaylistASynchronisationDeletedStoresAndLogsNothing)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause(), Picture("a.jpg")}, &id);
    ClsPlaylistItemListEditView* editor = EditItems(screen);
    // A moved item and a new one are both pending when the playlist disappears, so the close has
    // an update and an insert to attempt.
    Drag(*editor, 1, 0, 0);
    OnLoop([&] { editor->OnRowSelected(ClsPlaylistItemListEditView::kAdd, ClsPlaylistItemListEditView::kAddPause); });
    DeleteBehindTheScreens(id);
    // The deletion has fired the delete triggers itself, so its lines are removed before the close
    // is watched.
    ClearWrites();
    Done();
    EXPECT_EQ(LastMessage(), "Error|Failed to save playlist.");
    EXPECT_EQ(Writes(), "");
    // Counts the items of all playlists, so a pause inserted for a playlist that no longer exists
    // would show up here too.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PlaylistItems;"), "0\n");
    EXPECT_EQ(Changes(), "");
}

// ---------------------------------------------------------------------------- the playlist screen

TEST_F(PlaylistScreensTest, APlaylistScreenShowsItsFiveSectionsWithItemsOrWithout)
{
    Library(70, "Alpha");
    SignIn();
    StorePlaylist("Empty", {});
    StorePlaylist("Full", {Arrangement(100070), Pause()});
    MakeWindow();
    ClsPlaylistView* empty = Open("Empty");
    OnLoop(
        [&]
        {
            // In order: play, name, items, add and delete. ASSERT, because the lines below index
            // into all five.
            ASSERT_EQ(empty->sections.size(), 5u);
            EXPECT_EQ(std::string(empty->titleLabel.text.CStr()), "Empty");
            EXPECT_EQ(Looks(*empty, 0), (Strings{"<Play Playlist>"}));
            EXPECT_EQ(Looks(*empty, 1), (Strings{"Name=Empty"}));
            // Without items the section stays in place and is merely blank, so the numbers of the
            // add and delete sections do not depend on the content.
            EXPECT_TRUE(empty->sections[2].header.IsEmpty());
            EXPECT_TRUE(empty->sections[2].rows.empty());
            EXPECT_EQ(Looks(*empty, 3),
                      (Strings{"Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause"}));
            EXPECT_EQ(Looks(*empty, 4), (Strings{"<Delete Playlist>"}));
            EXPECT_FALSE(empty->sections[4].footer.IsEmpty());
            // Leaves the tab alone on its stack again before the next playlist is opened. The
            // address in empty must not be used after this.
            TabStack().Pop(ClsPointer<ClsView>());
        });
    ClsPlaylistView* full = Open("Full");
    OnLoop(
        [&]
        {
            auto* header = dynamic_cast<ClsTableHeaderButtonView*>(full->sections[2].header.Raw());
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->title, "ITEMS");
            EXPECT_EQ(std::string(header->button.textLabel.text.CStr()), "EDIT");
            EXPECT_EQ(Looks(*full, 2), (Strings{"Alpha / The Alpha", "Pause"}));
            // Items on this screen cannot be selected; they are changed through the "EDIT" button
            // of the header.
            for (const ClsPointer<ClsTableRowView>& row : full->sections[2].rows)
                EXPECT_FALSE(row->selectable);
        });
}

TEST_F(PlaylistScreensTest, PausesChosenSongsAndPicturesAreStoredAtTheEndAtOnceAndLogged)
{
    Library(70, "Alpha");
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause()}, &id);
    // Row 3 of the add section is the pause. This screen stores each addition at once, while the
    // item editor collects them in a copy.
    OnLoop([&] { screen->OnRowSelected(ClsPlaylistView::kAdd, 3); });
    EXPECT_EQ(Items(id), "0|0|\n1|0|\n");
    OnLoop(
        [&]
        {
            screen->OnRowSelected(ClsPlaylistView::kAdd, 1);
            ASSERT_EQ(root->stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(screen->songChooser.Raw()));
            EXPECT_EQ(std::string(screen->songChooser->titleLabel.text.CStr()), "Choose arrangement...");
            EXPECT_TRUE(screen->songChooser->arrangementMode);
            // Calls the chooser's target with an empty arrangement, which is how it is told that
            // nothing was chosen.
            screen->songChooser->target->OnArrangementChosen(ClsPointer<ClsArrangementSimple>());
        });
    // Nothing chosen: nothing stored, and the chooser went.
    EXPECT_EQ(Items(id), "0|0|\n1|0|\n");
    OnLoop(
        [&]
        {
            // The empty choice has taken the chooser off the window's stack, so the next one
            // starts from a clean state.
            EXPECT_NE(root->stack->entries.back().view.Raw(), static_cast<ClsStackableView*>(screen->songChooser.Raw()));
            screen->OnRowSelected(ClsPlaylistView::kAdd, 0);
            ASSERT_EQ(screen->songChooser->arrangements.size(), 1u);
            screen->songChooser->OnRowSelected(ClsSongListView::kListSection, 0);
            // From this screen the picture chooser opens on the tab's stack, above the playlist,
            // whereas the song chooser uses the window's stack.
            screen->OnRowSelected(ClsPlaylistView::kAdd, 2);
            auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(TabStack().entries.back().view.Raw());
            ASSERT_NE(chooser, nullptr);
            chooser->background = "hills.jpg";
            chooser->callback.Call(*chooser);
            EXPECT_EQ(TabStack().entries.back().view.Raw(), static_cast<ClsStackableView*>(screen));
            EXPECT_EQ(Looks(*screen, 2), (Strings{"Pause", "Pause", "Alpha / The Alpha", "[picture]"}));
        });
    // Items are numbered in the order they were added: the pause is 1, the song 2 and the picture
    // 3.
    EXPECT_EQ(Items(id), "0|0|\n1|0|\n2|100070|\n3|0|hills.jpg\n");
    // One change, rewritten with each save, holding the latest items.
    EXPECT_EQ(Changes(), std::to_string(id) + "|0\n");
    const std::string object = Rows("SELECT object FROM Changes WHERE idTable = 4;");
    EXPECT_NE(object.find("hills.jpg"), std::string::npos) << object;
}

// Deleting an arrangement takes its items out of the playlists without renumbering the rest: an
// item added afterwards, on the playlist's screen or in the item editor, still goes to the end.
TEST_F(PlaylistScreensTest, AnItemAddedAfterAnArrangementsDeletionGoesAfterTheRemainingItems)
{
    // Pairs a playlist with one way of adding a pause, so that the same checks run for the
    // playlist's screen and for the item editor.
    struct Adder
    {
        std::string playlist;
        std::function<void(ClsPlaylistView*)> add;
    };
    const Adder adders[] = {
        {"Sunday", [this](ClsPlaylistView* screen) { OnLoop([&] { screen->OnRowSelected(ClsPlaylistView::kAdd, 3); }); }},
        {"Monday",
         [this](ClsPlaylistView* screen)
         {
             ClsPlaylistItemListEditView* editor = EditItems(screen);
             OnLoop(
                 [&]
                 {
                     editor->OnRowSelected(ClsPlaylistItemListEditView::kAdd,
                                           ClsPlaylistItemListEditView::kAddPause);
                 });
             Done();
         }},
    };
    Library(70, "Alpha");
    SignIn();
    std::vector<int64_t> ids;
    // The deleted arrangement stands at 0 and 1, the pictures at 2 and 3. Two items remain, so
    // numbering a new one by the count would give 2 and collide with a.jpg; it has to be one more
    // than the highest number, 3 + 1 = 4.
    for (const Adder& adder : adders)
        ids.push_back(StorePlaylist(adder.playlist, {Arrangement(100070), Arrangement(100070), Picture("a.jpg"),
                                                     Picture("b.jpg")}));
    OnLoop(
        [&]
        {
            ClsArrangement gone;
            gone.id = 100070;
            ASSERT_TRUE(gone.Delete()) << gone.error.CStr();
        });
    MakeWindow();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        SCOPED_TRACE(adders[i].playlist);
        // Confirms the gap the test depends on: the remaining items keep 2 and 3.
        ASSERT_EQ(Items(ids[i]), "2|0|a.jpg\n3|0|b.jpg\n");
        ClsPlaylistView* screen = Open(adders[i].playlist);
        // Both ways have stored the pause when they return: the screen does it at once, the editor
        // through the Done inside its lambda.
        adders[i].add(screen);
        EXPECT_EQ(Items(ids[i]), "2|0|a.jpg\n3|0|b.jpg\n4|0|\n");
        // Read again, as the next start reads it, the pause is still last.
        OnLoop([&] { TabStack().Pop(ClsPointer<ClsView>()); });
        screen = Open(adders[i].playlist);
        OnLoop([&]
               { EXPECT_EQ(Looks(*screen, ClsPlaylistView::kItems), (Strings{"[picture]", "[picture]", "Pause"})); });
        // The next playlist has to be opened from the tab, so this screen goes first.
        OnLoop([&] { TabStack().Pop(ClsPointer<ClsView>()); });
    }
}

TEST_F(PlaylistScreensTest, RenamesAreStoredEvenEmptyAndANameTypedJustBeforeBackToo)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({}, &id);
    // Types into the name field through its own handlers, so the change is still waiting to be
    // reported when the field is left.
    auto rename = [&](const char* text, bool viaBack)
    {
        OnLoop(
            [&]
            {
                auto* row = static_cast<ClsTableEditRowView*>(screen->sections[ClsPlaylistView::kName].rows[0].Raw());
                row->edit.SetFocus();
                // Selects the whole text, from 0 to its length, so that what is typed replaces the
                // old name instead of being added to it. For "Sunday" that is 0 to 6.
                row->edit.anchor = 0;
                row->edit.caret = static_cast<uint32_t>(row->edit.text.size());
                ClsString typed(text);
                // An empty name cannot be typed as text; Backspace deletes the selection instead.
                if (*text == 0)
                    row->edit.OnKey(KeyBackspace, false, false);
                else
                    row->edit.OnText(&typed);
                // The field has not yet told the screen about the change. Without this state the
                // two ways of leaving below would prove nothing.
                EXPECT_TRUE(row->edit.IsNotificationPending());
                // Going back closes the screen without a blur from the test, so the waiting name
                // must be stored as part of closing. In the other case the blur delivers it.
                if (viaBack)
                    TabStack().Pop(ClsPointer<ClsView>());
                else
                    row->edit.OnBlur();
            });
    };
    rename("", false);
    // quote() writes an empty text as '' and a null as NULL, so the result shows that an empty
    // name was really stored.
    EXPECT_EQ(Rows("SELECT quote(name) FROM Playlists WHERE id = " + std::to_string(id) + ";"), "''\n");
    OnLoop([&] { EXPECT_EQ(std::string(screen->titleLabel.text.CStr()), ""); });
    rename("Evening service", true);
    EXPECT_EQ(Rows("SELECT name FROM Playlists WHERE id = " + std::to_string(id) + ";"), "Evening service\n");
    // The tab heard of the logged change: it lists the new name.
    OnLoop([&] { EXPECT_EQ(Looks(Tab(), 1), (Strings{"Evening service"})); });
    const std::string object = Rows("SELECT object FROM Changes WHERE idTable = 4;");
    EXPECT_NE(object.find("Evening service"), std::string::npos) << object;
}

TEST_F(PlaylistScreensTest, DeletingAsksFirstThenDeletesTheItemsLogsAndGoesBack)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause(), Picture("a.jpg")}, &id);
    OnLoop(
        [&]
        {
            screen->OnRowSelected(ClsPlaylistView::kDelete, 0);
            // The answers to the question are given by calling the handlers directly. Declining
            // must leave items and log untouched, which is checked before the deletion is
            // confirmed.
            screen->OnDeleteDeclined(ClsPointer<ClsView>());
        });
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PlaylistItems;"), "2\n");
    EXPECT_EQ(Changes(), "");
    OnLoop([&] { screen->OnDeleteConfirmed(ClsPointer<ClsView>()); });
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Playlists;") + Rows("SELECT COUNT(*) FROM PlaylistItems;"), "0\n0\n");
    // One line: the deletion of the playlist. Its items have no record of their own under this
    // table number.
    EXPECT_EQ(Changes(), std::to_string(id) + "|-1\n");
    OnLoop(
        [&]
        {
            // The screen has closed itself, and the tab has dropped the row without a call to
            // Build from the test.
            EXPECT_EQ(TabStack().entries.size(), 1u);
            EXPECT_TRUE(Tab().rowPlaylists.empty());
        });
}

TEST_F(PlaylistScreensTest, APlaylistASynchronisationDeletedTakesNoRenameNoItemAndNoLog)
{
    int64_t id = 0;
    ClsPlaylistView* screen = OpenSunday({Pause()}, &id);
    DeleteBehindTheScreens(id);
    ClearWrites();
    // The screen still holds its copy of the playlist and finds out during the insert that the
    // stored one is gone.
    OnLoop([&] { screen->OnRowSelected(ClsPlaylistView::kAdd, 3); });
    EXPECT_EQ(LastMessage(), "Error|Failed to insert pause.");
    OnLoop(
        [&]
        {
            auto* row = static_cast<ClsTableEditRowView*>(screen->sections[ClsPlaylistView::kName].rows[0].Raw());
            // Sets the text and reports the change by hand, since this test is about the failed
            // save and not about typing.
            row->edit.SetText("Renamed");
            screen->OnRowChanged(ClsPlaylistView::kName, 0);
        });
    EXPECT_EQ(LastMessage(), "Error|Failed to update Playlist.");
    // After the failed save the object has its old name back, so the screen does not go on with a
    // name that was never stored.
    OnLoop([&] { EXPECT_EQ(std::string(screen->playlist->name.CStr()), "Sunday"); });
    // Deleting it goes back without logging the deletion a second time.
    OnLoop([&] { screen->OnDeleteConfirmed(ClsPointer<ClsView>()); });
    // Covers the failed pause, the failed rename and the deletion together, as Writes was last
    // emptied before the first of them.
    EXPECT_EQ(Writes(), "");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PlaylistItems;"), "0\n");
    EXPECT_EQ(Changes(), "");
    OnLoop([&] { EXPECT_EQ(TabStack().entries.size(), 1u); });
}

// -------------------------------------------------------------------------------------- playing

TEST_F(PlaylistScreensTest, PlayingHandsOverWhatIsOnThisDeviceAndSaysWhenSomethingIsNot)
{
    Library(70, "Alpha");
    Library(71, "Beta", false, false); // not downloaded
    Library(72, "Gamma", true, false); // marked downloaded, its file gone
    SignIn();
    // One item for each case: on the device, not downloaded, marked but without its file, not in
    // the database, a picture and a pause.
    const int64_t id = StorePlaylist("Sunday", {Arrangement(100070), Arrangement(100071), Arrangement(100072),
                                                Arrangement(kGone), Picture("a.jpg"), Pause()});
    MakeWindow();
    ClsPlaylistView* screen = Open("Sunday");
    OnLoop([&] { EXPECT_EQ(Looks(*screen, 2)[3], "(Unavailable)"); });
    CountingListener* heard = listener;
    // Taken before playing, so that the check at the end sees a notification caused by this press
    // and not an earlier one.
    const int changedBefore = heard->changed;
    OnLoop(
        [&]
        {
            // Starts from the left pane, so the right one being shown afterwards is the effect of
            // pressing play.
            root->panes->ShowLeft(ClsPointer<ClsView>());
            screen->OnRowSelected(ClsPlaylistView::kPlay, 0);
            EXPECT_TRUE(root->panes->IsRightShown());
        });
    EXPECT_EQ(LastMessage(), "Songs|Not all songs are available. Please download any again from the Cantilune store.");
    // The arrangement that is not in the database is skipped like the songs that are not here:
    // it never stands in the line-up as a pause.
    EXPECT_EQ(LineUp(), (Strings{"arrangement 100070", "picture a.jpg", "pause"}));
    // Playing has also corrected the library: Gamma was marked as downloaded without having its
    // file, and now stands at 0 like Beta.
    EXPECT_EQ(Rows("SELECT id, downloaded FROM Songs ORDER BY id;"), "70|1\n71|0\n72|0\n");
    EXPECT_GT(heard->changed, changedBefore);
    // Playing is logged as a change of the playlist.
    EXPECT_EQ(Changes(), std::to_string(id) + "|0\n");
}

TEST_F(PlaylistScreensTest, ItemsOfAnArrangementDeletedWhileTheScreenShowsThemAreNeitherLoggedNorPlayed)
{
    Library(70, "Alpha");
    SignIn();
    const int64_t id = StorePlaylist("Sunday", {Arrangement(100070), Pause(), Picture("a.jpg")});
    MakeWindow();
    ClsPlaylistView* screen = Open("Sunday");
    // The arrangements tab deletes the arrangement, and with it the items that play it, while
    // this screen still holds them.
    OnLoop(
        []
        {
            // Deletes just the item rows and leaves the arrangement and its song in place. The
            // song could therefore still be played, so if it is missing from the line-up, the
            // items were read again and not taken from the screen's old copy.
            ASSERT_TRUE(
                ClsDatabase::Instance()->Execute("DELETE FROM PlaylistItems WHERE idArrangement = 100070"));
        });
    OnLoop(
        [&]
        {
            auto* row =
                static_cast<ClsTableEditRowView*>(screen->sections[ClsPlaylistView::kName].rows[0].Raw());
            row->edit.SetText("Renamed");
            screen->OnRowChanged(ClsPlaylistView::kName, 0);
        });
    // What is logged for upload is what is stored: no item of the deleted arrangement.
    const std::string logged = Rows("SELECT object FROM Changes WHERE idTable = 4;");
    // Makes sure that the rename was logged at all; otherwise the missing 100070 would say
    // nothing.
    EXPECT_NE(logged.find("Renamed"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("100070"), std::string::npos) << logged;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PlaylistItems WHERE idPlaylist = " + std::to_string(id) + ";"),
              "2\n");
    OnLoop([&] { screen->OnRowSelected(ClsPlaylistView::kPlay, 0); });
    EXPECT_EQ(LineUp(), (Strings{"pause", "picture a.jpg"}));
    // Playing has also brought the screen's own rows in line with the two stored items.
    OnLoop([&] { EXPECT_EQ(Looks(*screen, ClsPlaylistView::kItems).size(), 2u); });
    const std::string played = Rows("SELECT object FROM Changes WHERE idTable = 4;");
    EXPECT_EQ(played.find("100070"), std::string::npos) << played;
}

TEST_F(PlaylistScreensTest, APlaylistOfOnlyUnavailableSongsHandsOverItsPicturesAndPauses)
{
    Library(71, "Beta", false, false);
    // The picture has no name and just its first colour set. One non-zero colour is enough to make
    // it a gradient and not a pause.
    ClsPlaylistView* screen = OpenSunday({Arrangement(100071), Pause(), Picture("", 0x10203000, 0)});
    OnLoop([&] { screen->OnRowSelected(ClsPlaylistView::kPlay, 0); });
    EXPECT_EQ(LastMessage(), "Songs|Not all songs are available. Please download any again from the Cantilune store.");
    EXPECT_EQ(LineUp(), (Strings{"pause", "gradient"}));
}

TEST_F(PlaylistScreensTest, PlayingWhileASongPlaysAppendsAfterTheLineUp)
{
    OnLoop(
        [&]
        {
            std::string failure;
            ASSERT_TRUE(LineUpSong::Store(folder / "content/", failure)) << failure;
            // Marks the songs as downloaded, because otherwise the arrangement would be left out
            // of the line-up as unavailable.
            ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1"));
        });
    ClsPlaylistView* screen = OpenSunday({Arrangement(EveningSong::kPlain), Pause()});
    OnLoop([&] { screen->OnRowSelected(ClsPlaylistView::kPlay, 0); });
    EXPECT_EQ(LineUp(), (Strings{"arrangement 1101", "pause"}));
    OnLoop(
        [&]
        {
            root->playing->OnPlayButton(ClsPointer<ClsView>());
            // The second press only tests appending if a song is really playing by then, so the
            // lambda stops here if none is.
            ASSERT_TRUE(ClsArrangementPlayer::GetInstance()->IsPlaying());
            screen->OnRowSelected(ClsPlaylistView::kPlay, 0);
        });
    // The line-up is the first two items followed by the same two again: nothing was replaced and
    // duplicates are kept.
    EXPECT_EQ(LineUp(), (Strings{"arrangement 1101", "pause", "arrangement 1101", "pause"}));
    EXPECT_EQ(LastMessage(), "");
}

// -------------------------------------------------------------------------------- the tab

TEST_F(PlaylistScreensTest, TheTabListsTheUsersPlaylistsByNameAndNobodyElses)
{
    SignIn();
    MakeWindow();
    OnLoop(
        [&]
        {
            EXPECT_EQ(std::string(Tab().titleLabel.text.CStr()), "Playlists");
            EXPECT_EQ(Looks(Tab(), 0), (Strings{"Create New Playlist...", "Synchronize with cloud"}));
            ASSERT_EQ(Tab().sections.size(), 2u);
            EXPECT_TRUE(Tab().sections[1].rows.empty());
        });
    // Stored after the tab was built and out of alphabetical order, with one name twice, so the
    // list below has to be sorted by name and must keep both entries.
    StorePlaylist("Sunday", {});
    StorePlaylist("Easter", {});
    StorePlaylist("Sunday", {});
    StorePlaylist("Someone else's", {}, 77);
    OnLoop(
        [&]
        {
            Tab().Build();
            EXPECT_EQ(Looks(Tab(), 1), (Strings{"Easter", "Sunday", "Sunday"}));
            for (const ClsPointer<ClsTableRowView>& row : Tab().sections[1].rows)
            {
                auto* text = static_cast<ClsTableTextRowView*>(row.Raw());
                EXPECT_EQ(text->accessory, 1);
                EXPECT_TRUE(text->selectable);
            }
        });
}

// The tab's rows hold only the names: a chosen row's playlist is read whole then, and one that a
// synchronisation deleted since the list was built opens nothing (the list catches up).
TEST_F(PlaylistScreensTest, AChosenRowOpensItsPlaylistWholeAndOneDeletedMeanwhileOpensNothing)
{
    SignIn();
    MakeWindow();
    const int64_t sunday = StorePlaylist("Sunday", {Pause(), Picture("a.jpg")});
    const int64_t easter = StorePlaylist("Easter", {Pause()});
    // The list is built while both playlists exist and is not rebuilt after the deletion, so it
    // still offers a row for the deleted one.
    OnLoop([&] { Tab().Build(); });
    DeleteBehindTheScreens(easter);
    ClearWrites();
    OnLoop(
        [&]
        {
            // Sorted by name, Easter comes first although it was stored second, so row 0 is the
            // deleted playlist.
            ASSERT_EQ(Tab().rowPlaylists, (std::vector<int64_t>{easter, sunday}));
            Tab().OnRowSelected(ClsPlaylistListView::kPlaylists, 0);
            EXPECT_EQ(TabStack().entries.size(), 1u);
            EXPECT_EQ(Looks(Tab(), ClsPlaylistListView::kPlaylists), (Strings{"Sunday"}));
            ASSERT_EQ(Tab().rowPlaylists, (std::vector<int64_t>{sunday}));
            // Row 0 again, but after the list has caught up it stands for Sunday.
            Tab().OnRowSelected(ClsPlaylistListView::kPlaylists, 0);
            ASSERT_EQ(TabStack().entries.size(), 2u);
            auto* screen = dynamic_cast<ClsPlaylistView*>(TabStack().entries.back().view.Raw());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->playlist->id, sunday);
            // The full playlist with its items has been read at selection.
            EXPECT_EQ(screen->playlist->items.Count(), 2u);
            EXPECT_EQ(Looks(*screen, ClsPlaylistView::kItems).size(), 2u);
        });
    // Opening a playlist, or failing to, only reads.
    EXPECT_EQ(Writes(), "");
    EXPECT_EQ(Changes(), "");
}

TEST_F(PlaylistScreensTest, ANewPlaylistIsStoredLoggedAndListedUnnamedAfterBack)
{
    SignIn();
    MakeWindow();
    OnLoop(
        [&]
        {
            // The playlist is stored by this selection, before any name is typed, so its name in
            // the table is an empty text.
            Tab().OnRowSelected(ClsPlaylistListView::kCommands, 0);
            ASSERT_EQ(TabStack().entries.size(), 2u);
            auto* screen = dynamic_cast<ClsPlaylistView*>(TabStack().entries.back().view.Raw());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->change->change, kChangeInsert);
            EXPECT_EQ(Looks(*screen, 1), (Strings{"Name="}));
        });
    EXPECT_EQ(Rows("SELECT idUser, quote(name) FROM Playlists;"), "31|''\n");
    // 1 is the value of kChangeInsert, and the record carries the signed-in user's number.
    EXPECT_EQ(Rows("SELECT change, idUser FROM Changes WHERE idTable = 4;"), "1|31\n");
    OnLoop(
        [&]
        {
            TabStack().Pop(ClsPointer<ClsView>());
            // One row with an empty text: the unnamed playlist is listed, not left out.
            EXPECT_EQ(Looks(Tab(), 1), (Strings{""}));
        });
}

TEST_F(PlaylistScreensTest, BackWithoutChangesNeitherRebuildsNorAsksTheServiceForAnything)
{
    ASSERT_TRUE(StartService());
    ASSERT_NE(OpenSunday({Pause()}), nullptr);
    std::vector<ClsTableRowView*> rows;
    OnLoop([&] { rows.push_back(Tab().sections[1].rows[0].Raw()); });
    // Opening the window may have sent requests of its own; from here on just those caused by
    // going back count.
    service.ClearRequests();
    OnLoop([&] { TabStack().Pop(ClsPointer<ClsView>()); });
    OnLoop([&] { EXPECT_EQ(Tab().sections[1].rows[0].Raw(), rows[0]); });
    // A deferred synchronisation would ask 3 seconds after the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(ClsDataManager::kSyncDelayMs + 500));
    // The message reads the first request only if the check fails, that is when the list has one.
    EXPECT_TRUE(service.Lines().empty()) << service.Lines().front();
}

TEST_F(PlaylistScreensTest, TheSynchroniseSpinnerGoesWhenNothingStartsWhenItFailsAndWhenItEnds)
{
    ASSERT_TRUE(StartService());
    SignIn();
    MakeWindow();
    // Offline: nothing starts, no spinner.
    {
        // The variable is set for the length of this block, so the later synchronisations run
        // online.
        ScopedEnvironment offline{"CANTILUNE_INTERNET_CONNECTED", "0"};
        OnLoop(
            [&]
            {
                Tab().OnRowSelected(ClsPlaylistListView::kCommands, 1);
                EXPECT_FALSE(Tab().IsSpinnerShown());
            });
    }
    // A failed synchronisation takes it away with its notice.
    service.SetFaults(R"([{"method": "PATCH", "path": "/changes/*", "status": 500, "body": "down"}])");
    // The count of notifications before the start. WaitForBatch uses it to tell the end of this
    // synchronisation from earlier ones.
    int changed = listener->changed;
    OnLoop(
        [&]
        {
            Tab().OnRowSelected(ClsPlaylistListView::kCommands, 1);
            // Read in the same call on the loop that starts the synchronisation, before its result
            // can be handled there.
            EXPECT_TRUE(Tab().IsSpinnerShown());
        });
    ASSERT_TRUE(WaitForBatch(changed));
    OnLoop([&] { EXPECT_FALSE(Tab().IsSpinnerShown()); });
    // A good one lists what it brought.
    service.SetFaults("[]");
    // Stored without rebuilding the tab, so the row "Sunday" expected at the end shows that a
    // finished synchronisation builds the list again.
    StorePlaylist("Sunday", {});
    changed = listener->changed;
    OnLoop([&] { Tab().OnRowSelected(ClsPlaylistListView::kCommands, 1); });
    ASSERT_TRUE(WaitForBatch(changed));
    OnLoop(
        [&]
        {
            EXPECT_FALSE(Tab().IsSpinnerShown());
            EXPECT_EQ(Looks(Tab(), 1), (Strings{"Sunday"}));
        });
}
