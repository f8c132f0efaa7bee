// The section editor in process: its rows for each kind of section, the name, vocals and reset
// stored at once, and the lyric editor pushed on the screen's stack and read back when it pops.
#include "core/Application.h"
#include "screens/EditorFixtures.h"
#include "screens/SectionView.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/FocusView.h"
#include "ui/views/StackView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace FixtureSong;

namespace
{
// The view that pushed the editor: what was stored when it heard of the pop.
class Opener : public ClsStackableView
{
public:
    // The callback runs inside this call, so what it reads is the state at the moment the parent
    // is told, which a check made after the pop could not tell apart from a later write.
    bool OnChildPopped(ClsPointer<ClsView> child) override
    {
        (void)child;
        // Tests that don't watch the pop leave the callback unset, and calling an empty
        // std::function would throw std::bad_function_call.
        if (onPopped)
            onPopped();
        return true;
    }
    std::function<void()> onPopped;
};

// Puts the opener at the bottom of a real view stack, with the section view pushed above it and
// the lyric editor above that. Rows are read and changed through the view's own table calls, and
// what was stored is checked by querying the database by its path.
class SectionViewTest : public EditorModelTest
{
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        stack->SetSelf(stack);
        stack->SetSize(400, 700, 0, 1.2);
        stack->InitBackButton();
        stack->SetRootView(opener);
    }
    // Undoes SetUp in reverse: focus and keyboard state are cleared while the stack still holds
    // its views, then the stack goes, and the base's tear-down comes last. The stack may already
    // be empty here, since the last test drops it itself.
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        ClsKeyboardManager::FreeInstance();
        stack = ClsPointer<ClsStackView>();
        EditorModelTest::TearDown();
    }
    // The view is set up before it is pushed, and the opener is named as its parent so that it
    // hears of the pop. The check is an EXPECT because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    ClsPointer<ClsSectionView> Open(const ClsPointer<ClsArrangementSection>& entry)
    {
        ClsPointer<ClsSectionView> view(new ClsSectionView);
        EXPECT_TRUE(view->SetupForEntry(entry));
        stack->Push(ClsPointer<ClsStackableView>(view), ClsPointer<ClsStackableView>(opener));
        return view;
    }
    // Returns copies of the texts, so a list taken earlier can still be compared after the view
    // has rebuilt its rows. The cast is unchecked and relies on the lyrics block holding nothing
    // but ClsLyricsRow.
    static std::vector<std::string> LyricRows(ClsSectionView& view)
    {
        std::vector<std::string> rows;
        for (int32_t i = 0; i < view.GetRowCount(ClsSectionView::kLyricsBlock); ++i)
        {
            ClsPointer<ClsTableRowView> row;
            view.GetRow(ClsSectionView::kLyricsBlock, static_cast<uint32_t>(i), row);
            rows.push_back(static_cast<ClsLyricsRow*>(row.Raw())->textLabel.text.CStr());
        }
        return rows;
    }
    // The caller must name the row type that the block really holds, as the static_cast checks
    // nothing. The local pointer ends with the call, so the reference relies on the view keeping
    // the row; fetch it again after anything that may rebuild the rows.
    template <class Row> static Row& RowOf(ClsSectionView& view, int32_t section)
    {
        ClsPointer<ClsTableRowView> row;
        EXPECT_TRUE(view.GetRow(static_cast<uint32_t>(section), 0, row));
        return *static_cast<Row*>(row.Raw());
    }
    // The lyric editor the screen pushed for a row.
    ClsLyricEditView& OpenLyrics(ClsSectionView& view, int32_t row)
    {
        // Needs the section view directly above the opener: the three entries expected next are
        // the opener, the section and the lyric editor. A section left over from an earlier step
        // would make it four.
        EXPECT_TRUE(view.OnRowSelected(ClsSectionView::kLyricsBlock, row));
        EXPECT_EQ(stack->entries.size(), 3u);
        return *static_cast<ClsLyricEditView*>(stack->entries.back().view.Raw());
    }
    // quote() keeps an empty name ('') apart from a null one (NULL). The shell separates columns
    // with a bar and ends the row with a newline, so a section named Big chorus with vocals on
    // reads 'Big chorus'|1 and a newline.
    std::string EntryRow(int64_t id)
    {
        return SqliteShell(DbPath(), "SELECT quote(name), playVocals FROM ArrangementSections WHERE id = " +
                                         std::to_string(id) + ";");
    }
    std::string MessageText() const { return ClsMessageView::Instance()->message.text.CStr(); }

    PinnedClock clock;
    ClsPointer<Opener> opener{new Opener};
    ClsPointer<ClsStackView> stack;
};
} // namespace

TEST_F(SectionViewTest, RowsFollowTheStatesTheSectionPlays)
{
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    // The Chorus plays its own state and, on the way to the End, the Tag.
    ClsPointer<ClsSectionView> chorus = Open(Entry(standard, 1));
    // The entry has no name of its own, so the field is empty, while the title and the placeholder
    // both fall back to the song's name for the section.
    EXPECT_EQ(chorus->titleLabel.text, "Chorus");
    auto& name = RowOf<ClsTableEditRowView>(*chorus, ClsSectionView::kNameBlock);
    EXPECT_EQ(name.edit.GetText(), "");
    EXPECT_EQ(name.edit.placeholder, "Chorus");
    std::vector<std::string> rows = LyricRows(*chorus);
    ASSERT_EQ(rows.size(), 2u);
    // Searched for rather than indexed, so the test does not depend on which of the two states
    // comes first. The row's text is the page's offset in brackets on a line of its own, then the
    // lyrics with their chords.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "(0.0)\n[C]Great is Your [D]faithfulness"), rows.end());
    EXPECT_EQ(RowOf<ClsTableToggleRowView>(*chorus, ClsSectionView::kVocalsBlock).toggle.selected, 1);
    EXPECT_EQ(chorus->sections[ClsSectionView::kVocalsBlock].footer->title,
              "If you change the lyrics you may need to prevent the original vocals from playing.");
    EXPECT_EQ(RowOf<ClsTableButtonRowView>(*chorus, ClsSectionView::kResetBlock).label.text, "Reset back to original");

    // A state without pages gets a row only when it lasts more than 3 seconds.
    ClsPointer<ClsState> end = State(standard, kEndState);
    struct Case
    {
        double duration;
        size_t rows;
    };
    // 3.0 is the boundary and gives no row, so the comparison has to be strict: 2.5 and 3.0 give
    // none, 4.0 gives one.
    for (const Case& c : {Case{2.5, 0}, Case{3.0, 0}, Case{4.0, 1}})
    {
        // The duration is changed in the loaded model that the entry plays from, so a new view is
        // built for each case to make its rows from the new value.
        end->duration = c.duration;
        ClsSectionView view;
        view.arrangementSection = Entry(standard, 4);
        view.Build();
        std::vector<std::string> endRows = LyricRows(view);
        EXPECT_EQ(endRows.size(), c.rows) << c.duration;
        // The size check above does not stop the test, so this guard keeps a failed case from
        // reading the first element of an empty list.
        if (!endRows.empty())
        {
            EXPECT_EQ(endRows[0], "");
        }
    }
}

TEST_F(SectionViewTest, NameAndVocalsAreStoredAtOnce)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementSection> entry = Entry(own, 1);
    ClsPointer<ClsSectionView> view = Open(entry);
    auto& name = RowOf<ClsTableEditRowView>(*view, ClsSectionView::kNameBlock);
    name.edit.SetText("Big chorus");
    EXPECT_TRUE(view->OnRowChanged(ClsSectionView::kNameBlock, 0));
    EXPECT_EQ(EntryRow(entry->id), "'Big chorus'|1\n");
    EXPECT_EQ(view->titleLabel.text, "Big chorus");
    EXPECT_TRUE(view->modified);
    // Cleared: the title is empty too (the placeholder shows the song's name in the field).
    name.edit.SetText("");
    view->OnRowChanged(ClsSectionView::kNameBlock, 0);
    // A cleared name is stored as an empty string, not as null, which quote() would print as NULL
    // without quotes.
    EXPECT_EQ(EntryRow(entry->id), "''|1\n");
    EXPECT_EQ(view->titleLabel.text, "");

    auto& vocals = RowOf<ClsTableToggleRowView>(*view, ClsSectionView::kVocalsBlock);
    vocals.toggle.selected = 0;
    view->OnRowChanged(ClsSectionView::kVocalsBlock, 0);
    EXPECT_EQ(EntryRow(entry->id), "''|0\n");
    // The view edits the very entry it was given, so the model in memory follows the database.
    EXPECT_FALSE(entry->playVocals);
}

TEST_F(SectionViewTest, ASectionTheArrangementLeavesOutIsEditedButNeverStored)
{
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsSection> intro = standard->unusedSections.Head()->value;
    ClsSectionView view;
    ASSERT_TRUE(view.SetupForSection(standard, intro));
    EXPECT_EQ(view.titleLabel.text, "Intro");
    // A dump of the database taken before both edits, so the comparison at the end covers the name
    // and the vocals together, in whatever table a stray write might land.
    const std::string before = SqliteDump(DbPath());
    auto& name = RowOf<ClsTableEditRowView>(view, ClsSectionView::kNameBlock);
    name.edit.SetText("Opening");
    view.OnRowChanged(ClsSectionView::kNameBlock, 0);
    EXPECT_EQ(MessageText(), "Failed to update Arrangement Section.");
    // The failed write does not undo the edit: the view still counts as modified and its section
    // keeps the new name in memory.
    EXPECT_TRUE(view.modified);
    EXPECT_EQ(view.arrangementSection->name, "Opening");
    RowOf<ClsTableToggleRowView>(view, ClsSectionView::kVocalsBlock).toggle.selected = 0;
    view.OnRowChanged(ClsSectionView::kVocalsBlock, 0);
    EXPECT_FALSE(view.arrangementSection->playVocals);
    EXPECT_EQ(SqliteDump(DbPath()), before);
}

TEST_F(SectionViewTest, TheLyricEditorIsReadBackWhenItIsClosed)
{
    ShowChords(true);
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementSection> entry = Entry(own, 0);
    ClsPointer<ClsSectionView> view = Open(entry);
    const std::string shown = LyricRows(*view).at(0);

    // Back without typing: nothing stored, not modified, rebuilt.
    ClsLyricEditView& untouched = OpenLyrics(*view, 0);
    EXPECT_EQ(untouched.edit.GetText(), shown.c_str());
    EXPECT_TRUE(untouched.edit.multiLine);
    EXPECT_EQ(untouched.titleLabel.text, view->titleLabel.text);
    // Taken once the editor is open, so a difference afterwards can come only from closing it.
    const std::string before = SqliteDump(DbPath());
    stack->Pop(ClsPointer<ClsView>());
    EXPECT_EQ(SqliteDump(DbPath()), before);
    EXPECT_FALSE(view->modified);

    // An edit becomes the entry's own pages.
    ClsLyricEditView& editor = OpenLyrics(*view, 0);
    // The blank line splits the text into two pages. No times are typed, so the offsets expected
    // below are given by the save.
    editor.edit.SetText("[D]One\n\nTwo");
    stack->Pop(ClsPointer<ClsView>());
    EXPECT_TRUE(view->modified);
    // The chord typed as [D] is stored as [%6] and comes back as [D] when the row is shown.
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT lyrics, offset FROM Pages WHERE idArrangementSection = " +
                                        std::to_string(entry->id) + " ORDER BY offset;"),
              "[%6]One|0.5\nTwo|16.25\n");
    // The stored 16.25 is shown with one decimal as 16.2, so the text in the row is less exact
    // than the offset in the database.
    EXPECT_EQ(LyricRows(*view).at(0), "[D]One\n\n(16.2)\nTwo");

    // A write the database refuses is reported and changes nothing.
    Sql("CREATE TRIGGER refuse BEFORE UPDATE ON Pages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger fires on UPDATE alone, so this step depends on the entry already having pages of
    // its own from the edit above, which the save then updates.
    ClsLyricEditView& refused = OpenLyrics(*view, 0);
    refused.edit.SetText("Three");
    stack->Pop(ClsPointer<ClsView>());
    EXPECT_EQ(ClsMessageView::Instance()->title.text, "Error");
    EXPECT_EQ(MessageText(), "Failed to update lyrics.");
    EXPECT_EQ(LyricRows(*view).at(0), "[D]One\n\n(16.2)\nTwo");
}

// A page whose bytes are not UTF-8 (the lyric editor shows them as U+FFFD): opened and closed
// without typing, nothing is stored and the section is not modified, on the user's own
// arrangement (no pages of its own made, no change to upload) and on a default one alike.
TEST_F(SectionViewTest, BackWithoutTypingStoresNothingWhateverThePagesBytes)
{
    // SQLite does not check that text is valid UTF-8, so the cast stores these bytes unchanged as
    // a TEXT value.
    Sql("UPDATE Pages SET lyrics = CAST(X'5B25425D4D6F726E696E67E92063616665FF0A4F76657220C0AF' AS TEXT) WHERE id = 7002");
    // Both passes share one database. The second still finds the odd bytes because the first must
    // leave the page as it was.
    for (const bool own : {true, false})
    {
        SCOPED_TRACE(own ? "own arrangement" : "default arrangement");
        // With chords shown the row holds the page's bytes as they are.
        ShowChords(true);
        ClsPointer<ClsArrangement> arrangement = own ? MakeOwn() : Load(kDefault);
        ClsPointer<ClsSectionView> view = Open(Entry(arrangement, 0));
        ClsLyricEditView& lyrics = OpenLyrics(*view, 0);
        // EF BF BD is U+FFFD in UTF-8, and Find gives -1 when there is no match. The editor's text
        // thus differs from the stored bytes though nobody typed, so comparing those two directly
        // would report an edit.
        EXPECT_NE(lyrics.edit.GetText().Find("\xEF\xBF\xBD"), -1) << "the editor shows U+FFFD for them";
        const std::string before = SqliteDump(DbPath());
        stack->Pop(ClsPointer<ClsView>());
        EXPECT_EQ(SqliteDump(DbPath()), before);
        EXPECT_FALSE(view->modified);
        // Takes the section view off as well, leaving the opener alone on the stack; otherwise the
        // next pass would count four entries in OpenLyrics instead of three.
        stack->Pop(ClsPointer<ClsView>());
    }
}

TEST_F(SectionViewTest, ResetBringsBackTheSongsOriginal)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementSection> entry = Entry(own, 1);
    ClsPointer<ClsSectionView> view = Open(entry);
    RowOf<ClsTableEditRowView>(*view, ClsSectionView::kNameBlock).edit.SetText("Mine");
    view->OnRowChanged(ClsSectionView::kNameBlock, 0);
    RowOf<ClsTableToggleRowView>(*view, ClsSectionView::kVocalsBlock).toggle.selected = 0;
    view->OnRowChanged(ClsSectionView::kVocalsBlock, 0);
    ClsLyricEditView& editor = OpenLyrics(*view, 0);
    editor.edit.SetText("Changed");
    stack->Pop(ClsPointer<ClsView>());
    // Makes sure there is a page to remove, as the count of 0 after the reset would otherwise
    // prove nothing.
    ASSERT_EQ(SqliteShell(DbPath(), "SELECT count(*) FROM Pages WHERE idArrangementSection = " +
                                        std::to_string(entry->id) + ";"),
              "1\n");
    // Counts the pages belonging to other entries, which the reset must leave alone. The song's
    // own pages have a null idArrangementSection and are not counted.
    const std::string others = SqliteShell(DbPath(), "SELECT count(*) FROM Pages WHERE idArrangementSection IS NOT NULL "
                                                     "AND idArrangementSection != " +
                                                         std::to_string(entry->id) + ";");

    view->OnRowSelected(ClsSectionView::kResetBlock, 0);
    EXPECT_EQ(EntryRow(entry->id), "''|1\n");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT count(*) FROM Pages WHERE idArrangementSection = " +
                                        std::to_string(entry->id) + ";"),
              "0\n");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT count(*) FROM Pages WHERE idArrangementSection IS NOT NULL "
                                    "AND idArrangementSection != " +
                                        std::to_string(entry->id) + ";"),
              others);
    // The rows are fetched again, because references taken before the reset may belong to rows
    // that have been replaced.
    EXPECT_EQ(RowOf<ClsTableEditRowView>(*view, ClsSectionView::kNameBlock).edit.GetText(), "");
    EXPECT_EQ(RowOf<ClsTableToggleRowView>(*view, ClsSectionView::kVocalsBlock).toggle.selected, 1);
    EXPECT_TRUE(view->modified);

    // On a default arrangement the song's own pages were changed: reset cannot bring them back.
    stack->Pop(ClsPointer<ClsView>());
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsSectionView> shared = Open(Entry(standard, 0));
    ClsLyricEditView& songEditor = OpenLyrics(*shared, 0);
    // The time line is split off when the text is saved: the page's lyrics become Rewritten alone,
    // and the row puts (0.5) back in front. The write goes to the song's page, whose
    // idArrangementSection is null, so the reset finds no page of the entry's own to drop.
    songEditor.edit.SetText("(0.5)\nRewritten");
    stack->Pop(ClsPointer<ClsView>());
    shared->OnRowSelected(ClsSectionView::kResetBlock, 0);
    EXPECT_EQ(LyricRows(*shared).at(0), "(0.5)\nRewritten");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT lyrics FROM Pages WHERE idState = 3002 AND idArrangementSection IS NULL;"),
              "Rewritten\n");
}

TEST_F(SectionViewTest, ANameTypedJustBeforeBackIsStoredBeforeTheOpenerHears)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementSection> entry = Entry(own, 2);
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    std::string storedWhenPopped;
    // The lambda captures locals by reference and its result is read straight afterwards, so this
    // relies on RunOnLoop returning only when the lambda has finished.
    ASSERT_TRUE(RunOnLoop(application.GetLoop(), [&] {
        ClsPointer<ClsSectionView> view = Open(entry);
        opener->onPopped = [&] { storedWhenPopped = EntryRow(entry->id); };
        ClsEditView& edit = RowOf<ClsTableEditRowView>(*view, ClsSectionView::kNameBlock).edit;
        edit.SetFocus();
        ClsString typed("Quiet verse");
        edit.OnText(&typed);
        // The typed text is in the field but its change has not been announced yet, so the name is
        // still unsaved when the pop begins. Closing has to deliver the pending change before the
        // opener is told.
        EXPECT_TRUE(edit.IsNotificationPending());
        stack->Pop(ClsPointer<ClsView>());
    }));
    EXPECT_EQ(storedWhenPopped, "'Quiet verse'|1\n");
    // The stack's tidying timer posts to this loop: it goes with the stack, before the loop.
    ASSERT_TRUE(RunOnLoop(application.GetLoop(), [&] { stack = ClsPointer<ClsStackView>(); }));
    application.GetLoop().Stop();
}
