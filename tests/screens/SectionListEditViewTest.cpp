// The section order editor in process: which places a dragged row may land on, rows dragged by
// their handle with the pointer, and what saving stores (read back with the sqlite3 shell).
#include "model/Song.h"
#include "screens/EditorFixtures.h"
#include "screens/SectionListEditView.h"
#include "support/PinnedClock.h"
#include "support/SqliteShell.h"
#include "ui/controls/MessageView.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace FixtureSong;

namespace
{
// States A (1, the first), B (2) and C (3), sections X (11) and Y (12): leaving A for X plays B,
// B for X plays B again, B for Y plays C, which leads nowhere. So X may be played any number of
// times before Y, and Y must end it.
const char* const kPathSong = R"({"id": 1, "title": "Paths",
  "sections": [{"id": 11, "idSong": 1, "name": "X", "sequence": 0},
               {"id": 12, "idSong": 1, "name": "Y", "sequence": 1}],
  "states": [
    {"id": 1, "idSong": 1, "name": "A", "duration": 4.0, "pages": []},
    {"id": 2, "idSong": 1, "name": "B", "duration": 4.0,
     "pages": [{"id": 21, "idState": 2, "lyrics": "[%1]Bee  \n\n  line  ", "offset": 0.0}]},
    {"id": 3, "idSong": 1, "name": "C", "duration": 4.0, "pages": []}],
  "transitions": [
    {"id": 41, "fromState": 1, "toSection": 11, "state": 2, "sequence": 0},
    {"id": 42, "fromState": 2, "toSection": 11, "state": 2, "sequence": 0},
    {"id": 43, "fromState": 2, "toSection": 12, "state": 3, "sequence": 0}]})";
const char* const kPathArrangement = R"({"id": 60, "idSong": 1, "idUser": 7, "name": "Short",
  "sections": [
    {"id": 61, "idArrangement": 60, "idSection": 11, "sequence": 0, "name": "", "playVocals": true,
     "overriddenPages": []},
    {"id": 62, "idArrangement": 60, "idSection": 12, "sequence": 1, "name": "Last", "playVocals": true,
     "overriddenPages": []}]})";

// The editor, noting the place of every drop question the list asks while a row is held.
class Editor : public ClsSectionListEditView
{
public:
    bool CanDropAt(int32_t section, int32_t row, bool* removes) override
    {
        asked = {section, row};
        return ClsSectionListEditView::CanDropAt(section, row, removes);
    }
    std::pair<int32_t, int32_t> asked{-9, -9};
};

class SectionListEditViewTest : public EditorModelTest
{
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        ClsSong song;
        song.FromJson(ParseJson(kPathSong));
        ASSERT_TRUE(song.Insert()) << song.error.CStr();
        ClsArrangement arrangement;
        arrangement.FromJson(ParseJson(kPathArrangement));
        ASSERT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
    }
    ClsPointer<Editor> Make(const ClsPointer<ClsArrangement>& arrangement)
    {
        ClsPointer<Editor> editor(new Editor);
        EXPECT_TRUE(editor->Setup(arrangement));
        editor->SetSize(400, 900, 0, 1.2);
        return editor;
    }
    static std::string Names(Editor& editor, int32_t section)
    {
        std::string names;
        for (const ClsPointer<ClsTableRowView>& row : editor.sections[static_cast<size_t>(section)].rows)
        {
            if (!names.empty())
                names += ",";
            names += static_cast<ClsSectionRowView*>(row.Raw())->textLabel.text.CStr();
        }
        return names;
    }
    // Holds the row by its handle, moves the pointer until the list asks about the place, and
    // lets go there.
    static void Drag(Editor& editor, int32_t section, int32_t row, int32_t toSection, int32_t toIndex)
    {
        const ClsPointer<ClsTableRowView>& held = editor.sections[static_cast<size_t>(section)].rows[static_cast<size_t>(row)];
        const int32_t x = editor.GetWidth() - 20;
        const int32_t y = 40 + static_cast<int32_t>(held->y.GetFinal()) + held->GetHeight() / 2;
        editor.asked = {-9, -9};
        editor.MouseDown(x, y);
        int32_t at = y;
        for (int32_t to = 41; to < editor.GetHeight() && editor.asked != std::make_pair(toSection, toIndex); to += 2)
        {
            at = to;
            editor.MouseMove(x, to);
        }
        ASSERT_EQ(editor.asked, std::make_pair(toSection, toIndex));
        editor.MouseUp(x, at, 0, 0);
    }
    std::string Entries(int64_t idArrangement)
    {
        return SqliteShell(DbPath(), "SELECT idSection, sequence, quote(name) FROM ArrangementSections WHERE "
                                     "idArrangement = " +
                                         std::to_string(idArrangement) + " ORDER BY sequence;");
    }

    PinnedClock clock;
};
} // namespace

TEST_F(SectionListEditViewTest, RowsShowNamesAndFirstLinesAndTheHandle)
{
    SignIn(kOwner);
    ClsPointer<Editor> editor = Make(Load(60));
    EXPECT_EQ(editor->titleLabel.text, "Sections");
    EXPECT_EQ(editor->sections[0].header->title, "INCLUDED...");
    EXPECT_EQ(editor->sections[0].footer->title, "(Drag rows up to add sections. Drag rows down to delete sections.)");
    EXPECT_EQ(editor->sections[1].header->title, "AVAILABLE...");
    EXPECT_EQ(Names(*editor, 0), "X,Last");
    EXPECT_EQ(Names(*editor, 1), "X,Y");
    auto* first = static_cast<ClsSectionRowView*>(editor->sections[0].rows[0].Raw());
    auto* last = static_cast<ClsSectionRowView*>(editor->sections[0].rows[1].Raw());
    EXPECT_EQ(first->detailLabel.text, "Bee");
    EXPECT_EQ(last->detailLabel.text, "");
    EXPECT_EQ(first->accessory, 3);
    int32_t kind = 0;
    EXPECT_FALSE(first->QueryCursor(first->GetWidth() - 46, 10, &kind));
    EXPECT_TRUE(first->QueryCursor(first->GetWidth() - 45, 10, &kind));
    EXPECT_EQ(kind, 2);
}

TEST_F(SectionListEditViewTest, OnlyPlayableOrdersAreOffered)
{
    // Fixture order Verse 1, Chorus, Verse 2, Chorus, End: no single step changes it playably.
    ClsPointer<Editor> fixture = Make(MakeOwn());
    ClsPointer<Editor> paths = Make(Load(60));
    struct Case
    {
        Editor* editor;
        int32_t fromSection;
        int32_t fromRow;
        int32_t toSection;
        int32_t toRow;
        bool allowed;
        bool removes;
    };
    const Case cases[] = {
        {fixture.Raw(), 0, 2, 0, 2, true, false},  // its own place
        {fixture.Raw(), 0, 4, 0, 0, false, false}, // the End first
        {fixture.Raw(), 0, 3, 0, 1, false, false}, // Chorus after Chorus
        {fixture.Raw(), 0, 1, 1, 0, false, true},  // without a Chorus
        {fixture.Raw(), 1, 2, 0, 4, false, false}, // a third Chorus before the End
        {fixture.Raw(), 1, 2, 1, 3, true, true},   // Available back onto Available
        {paths.Raw(), 1, 0, 0, 0, true, false},    // X once more, first
        {paths.Raw(), 1, 0, 0, 2, false, false},   // X after Y
        {paths.Raw(), 1, 0, 0, 9, false, false},   // past the end is after Y too
        {paths.Raw(), 1, 1, 0, 1, false, false},   // Y twice
        {paths.Raw(), 0, 1, 1, 0, false, true},    // without Y
        {paths.Raw(), 0, 0, 1, 1, false, true},    // without X
        {paths.Raw(), 0, 1, 0, 0, false, false},   // Y before X
    };
    for (const Case& c : cases)
    {
        const std::string label = std::to_string(c.fromSection) + "," + std::to_string(c.fromRow) + " -> " +
                                  std::to_string(c.toSection) + "," + std::to_string(c.toRow);
        bool replace = false;
        ASSERT_TRUE(c.editor->CanDragRow(c.fromSection, c.fromRow, &replace));
        EXPECT_EQ(replace, c.fromSection == 1) << label;
        if (replace)
        {
            ASSERT_FALSE(c.editor->MakeRowView(c.fromSection, c.fromRow).IsEmpty());
            c.editor->OnDragStarted(-1, -1, true);
        }
        else
        {
            c.editor->OnDragStarted(c.fromSection, c.fromRow, false);
        }
        bool removes = !c.removes;
        EXPECT_EQ(c.editor->CanDropAt(c.toSection, c.toRow, &removes), c.allowed) << label;
        EXPECT_EQ(removes, c.removes) << label;
    }
    // With X twice, one X may go.
    ClsPointer<ClsArrangement> longer = Load(60);
    longer->sections.InsertBefore(longer->sections.Head(), longer->sections.Head()->value);
    ClsPointer<Editor> twice = Make(longer);
    twice->OnDragStarted(0, 1, false);
    bool removes = false;
    EXPECT_TRUE(twice->CanDropAt(1, 0, &removes));
    EXPECT_TRUE(removes);
    EXPECT_TRUE(twice->CanDropAt(0, 0, &removes)); // X over X
}

TEST_F(SectionListEditViewTest, ASectionDraggedInTwiceIsStoredTwice)
{
    SignIn(kOwner);
    ClsPointer<ClsArrangement> arrangement = Load(60);
    ClsPointer<Editor> editor = Make(arrangement);
    Drag(*editor, 1, 0, 0, 0);
    Drag(*editor, 1, 0, 0, 1);
    EXPECT_EQ(Names(*editor, 0), "X,X,X,Last");
    EXPECT_EQ(Names(*editor, 1), "X,Y");
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(Entries(60), "11|0|''\n12|1|'Last'\n") << "nothing is stored before saving";
    ASSERT_TRUE(editor->SaveSections());
    EXPECT_EQ(Entries(60), "11|0|''\n11|1|''\n11|2|''\n12|3|'Last'\n");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT count(DISTINCT id) FROM ArrangementSections WHERE idArrangement = 60;"),
              "4\n");
    ASSERT_EQ(arrangement->sections.Count(), 4);
    for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
    {
        EXPECT_EQ(entry->owner, arrangement.Raw());
        EXPECT_NE(entry->id, 0);
    }
    // Every later close stores again.
    EXPECT_TRUE(editor->modified);
}

TEST_F(SectionListEditViewTest, RefusedAndUselessDropsChangeNothing)
{
    SignIn(kOwner);
    ClsPointer<Editor> editor = Make(Load(60));
    ClsPointer<ClsTableRowView> last = editor->sections[0].rows[1];
    // Y onto Available: X alone cannot end the song, so Y goes back to its place.
    Drag(*editor, 0, 1, 1, 0);
    EXPECT_EQ(Names(*editor, 0), "X,Last");
    EXPECT_EQ(editor->sections[0].rows[1], last);
    // X from Available back onto Available: both lists as they were.
    Drag(*editor, 1, 0, 1, 1);
    EXPECT_EQ(Names(*editor, 0), "X,Last");
    EXPECT_EQ(Names(*editor, 1), "X,Y");
    // X dropped after Y is refused: the dragged copy vanishes.
    Drag(*editor, 1, 0, 0, 2);
    EXPECT_EQ(Names(*editor, 0), "X,Last");
    EXPECT_EQ(Names(*editor, 1), "X,Y");
    EXPECT_FALSE(editor->modified);
    const std::string before = SqliteDump(DbPath());
    EXPECT_TRUE(editor->SaveSections());
    EXPECT_EQ(SqliteDump(DbPath()), before);
}

TEST_F(SectionListEditViewTest, ItsOwnPlaceRenumbersStoredSequences)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    Sql("UPDATE ArrangementSections SET sequence = sequence * (sequence + 3) / 2 WHERE idArrangement = " +
        std::to_string(own->id));
    own = Load(own->id);
    ClsPointer<Editor> editor = Make(own);
    // Dropped where it was, in an order numbered 0, 1, 2...: that differs from 0, 2, 5, 9, 14.
    Drag(*editor, 0, 2, 0, 2);
    EXPECT_TRUE(editor->modified);
    ASSERT_TRUE(editor->SaveSections());
    EXPECT_EQ(Entries(own->id), "2002|0|''\n2003|1|''\n2004|2|''\n2003|3|''\n2005|4|''\n");

    // Numbered 0, 1, 2... already: the same drop changes nothing.
    ClsPointer<Editor> again = Make(Load(own->id));
    Drag(*again, 0, 2, 0, 2);
    EXPECT_FALSE(again->modified);
}

TEST_F(SectionListEditViewTest, SavingKeepsWhatWasChangedElsewhereMeanwhile)
{
    SignIn(kOwner);
    ClsPointer<ClsArrangement> arrangement = Load(60);
    ClsPointer<Editor> editor = Make(arrangement);
    // The arrangement editor renames and transposes while the order editor holds its copy.
    arrangement->name = "Renamed";
    arrangement->pitchChange = 3;
    ASSERT_TRUE(arrangement->Update());
    Drag(*editor, 1, 0, 0, 0);
    ASSERT_TRUE(editor->SaveSections());
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT name, pitchChange FROM Arrangements WHERE id = 60;"), "Renamed|3\n");
    EXPECT_EQ(arrangement->name, "Renamed");
    EXPECT_EQ(Entries(60), "11|0|''\n11|1|''\n12|2|'Last'\n");
}

TEST_F(SectionListEditViewTest, AFailedStoreIsReportedAndKeepsTheArrangement)
{
    SignIn(kOwner);
    ClsPointer<ClsArrangement> arrangement = Load(60);
    ClsPointer<Editor> editor = Make(arrangement);
    Drag(*editor, 1, 0, 0, 0);
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON ArrangementSections BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = SqliteDump(DbPath());
    EXPECT_FALSE(editor->SaveSections());
    EXPECT_EQ(ClsMessageView::Instance()->title.text, "Error");
    EXPECT_EQ(ClsMessageView::Instance()->message.text, "Failed to update arrangement correctly");
    EXPECT_EQ(SqliteDump(DbPath()), before);
    EXPECT_EQ(arrangement->sections.Count(), 2);

    // An order that cannot be played is not stored and says nothing of its own.
    ClsMessageView::Free();
    editor->workingCopy.sections.Remove(editor->workingCopy.sections.Tail());
    EXPECT_FALSE(editor->SaveSections());
    EXPECT_EQ(ClsMessageView::Instance()->message.text, "");
}
