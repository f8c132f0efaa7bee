// The song information screen: which facts go into which section, and the lyrics as plain text.
#include "model/Arrangement.h"
#include "model/Song.h"
#include "screens/EditorFixtures.h"
#include "screens/SongInfoView.h"
#include "ui/tables/TableRowKinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The table as text: one line per section, "[HEADER] text|detail; text".
std::vector<std::string> Describe(ClsSongInfoView& view)
{
    // One string per section in view order, so comparing the whole vector also catches a missing,
    // extra or misplaced section.
    std::vector<std::string> lines;
    for (const ClsTableSection& section : view.sections)
    {
        // "[-]" means the section has no header at all, while "[]" means it has one whose title is
        // empty.
        std::string line = "[" + std::string(section.header.IsEmpty() ? "-" : section.header->title.CStr()) + "]";
        for (const ClsPointer<ClsTableRowView>& row : section.rows)
        {
            // A row of another kind yields a null pointer here and is written as "?", so it shows
            // up as a mismatch instead of crashing the test.
            auto* text = dynamic_cast<ClsTableTextRowView*>(row.Raw());
            line += " ";
            line += text == nullptr ? "?" : text->textLabel.text.CStr();
            // The bar appears only with a non-empty detail: "Key: G;" has none, "CCLI|7012345;"
            // has one.
            if (text != nullptr && !text->detailLabel.text.IsEmpty())
                line += std::string("|") + text->detailLabel.text.CStr();
            line += ";";
            // Checked here so that every test that describes a view also requires its rows to be
            // unselectable.
            EXPECT_FALSE(row->selectable);
        }
        lines.push_back(line);
    }
    return lines;
}

// The fixture song with other writers, key and facts, as an arrangement of it in memory (the
// lyrics of such an arrangement are empty: its entries know no sections).
ClsPointer<ClsArrangement> WithFacts(const std::string& composer, const std::string& key, const std::string& facts)
{
    ClsJson json = FixtureSong::Json();
    json.SetMember(ClsString("composer"), ClsJson(ClsString(composer.c_str())));
    json.SetMember(ClsString("key"), ClsJson(ClsString(key.c_str())));
    // Parsed first, so the member becomes a JSON array and not a string holding JSON text.
    json.SetMember(ClsString("facts"), ParseJson(facts));
    ClsPointer<ClsSong> song(new ClsSong);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(song->FromJson(json)) << song->error.CStr();
    ClsPointer<ClsArrangement> arrangement(new ClsArrangement);
    arrangement->FromJson(FixtureSong::ArrangementJson());
    arrangement->song = song;
    return arrangement;
}

// Builds one fact as JSON: Fact(2, "Theme", "Grace", 1) gives id 2, name "Theme", value "Grace",
// sequence 1. Name and value are pasted in unescaped, so they must not contain quotes or
// backslashes.
std::string Fact(int id, const std::string& name, const std::string& value, int sequence)
{
    return R"({"id": )" + std::to_string(id) + R"(, "idSong": 1001, "name": ")" + name + R"(", "value": ")" + value +
           R"(", "sequence": )" + std::to_string(sequence) + "}";
}

class SongInfoViewTest : public EditorModelTest
{
protected:
    ClsPointer<ClsSongInfoView> Show(const ClsPointer<ClsArrangement>& arrangement)
    {
        ClsPointer<ClsSongInfoView> view(new ClsSongInfoView);
        view->SetSelf(ClsPointer<ClsView>(view));
        // Must succeed for a null arrangement too, since the last test passes one through here.
        EXPECT_TRUE(view->SetArrangement(arrangement));
        view->SetSize(400, 800, 0, 1.2);
        return view;
    }
};
} // namespace

TEST_F(SongInfoViewTest, TheStoredSongShowsItsFactsInTheirSectionsAndThePlainLyrics)
{
    ClsPointer<ClsArrangement> arrangement = Load(kDefault);
    ClsPointer<ClsSongInfoView> view = Show(arrangement);
    EXPECT_EQ(view->titleLabel.text, "Song");
    ClsString lyrics;
    arrangement->GetLyricsText(lyrics);
    // Fatal, because with empty lyrics the checks below would pass without proving anything.
    ASSERT_FALSE(lyrics.IsEmpty());
    // A negative result from Find means that the chord marker does not occur.
    EXPECT_LT(lyrics.Find("[%"), 0) << "chords are left out: " << lyrics.CStr();
    // The theme keeps its odd spacing around the commas, so the value must be shown unchanged. The
    // closing "[]" is a section with an empty title and no rows.
    const std::vector<std::string> expected = {
        "[] Morning Light|(Great Is Your Faithfulness); Writers: A. Rivers, J. Stone; Key: G;",
        "[DESCRIPTION] A gentle song of the new day.;",
        "[THEMES] Faithfulness, Morning ,Hope;",
        std::string("[LYRICS] ") + lyrics.CStr() + ";",
        "[] Publishing|Quiet Harbour Music; CCLI|7012345; Genre|Contemporary;",
        "[]",
    };
    EXPECT_EQ(Describe(*view), expected);
}

TEST_F(SongInfoViewTest, FactsGoWhereTheirNamesSay)
{
    struct Case
    {
        const char* name;
        std::string composer;
        std::string key;
        std::string facts;
        std::vector<std::string> expected;
    };
    // An empty composer or key drops its row, yet the lyrics and the two untitled sections stay.
    // Each description gets a section of its own, whereas "Theme" and "Themes" compete for one, so
    // "Grace" wins over "Later". Names match by case: "key" lands among the general facts. A fact
    // without a name shows its value as the main text, hence "Unnamed;" without a bar.
    const std::vector<Case> cases = {
        {"no writers, key or facts", "", "", "[]",
         {"[] Morning Light|(Great Is Your Faithfulness);", "[LYRICS] ;", "[]", "[]"}},
        {"two descriptions, two themes: only the first theme", "", "",
         "[" + Fact(1, "Description", "First", 0) + "," + Fact(2, "Theme", "Grace", 1) + "," +
             Fact(3, "Description", "Second", 2) + "," + Fact(4, "Themes", "Later", 3) + "]",
         {"[] Morning Light|(Great Is Your Faithfulness);", "[DESCRIPTION] First;", "[DESCRIPTION] Second;",
          "[THEMES] Grace;", "[LYRICS] ;", "[]", "[]"}},
        {"writers, keys and themes under other names are shown nowhere", "W", "A",
         "[" + Fact(1, "Writer(s)", "x", 0) + "," + Fact(2, "Original Key", "B", 1) + "," +
             Fact(3, "Sub Theme", "y", 2) + "," + Fact(4, "key", "lower case is another name", 3) + "," +
             Fact(5, "Publishing", "P", 4) + "," + Fact(6, "", "Unnamed", 5) + "," + Fact(7, "CCLI", "123", 6) + "]",
         {"[] Morning Light|(Great Is Your Faithfulness); Writers: W; Key: A;", "[LYRICS] ;",
          "[] key|lower case is another name; Publishing|P; Unnamed; CCLI|123;", "[]"}},
    };
    for (const Case& c : cases)
    {
        // Adds the case name to any failure below, including those raised inside the helpers.
        SCOPED_TRACE(c.name);
        ClsPointer<ClsSongInfoView> view = Show(WithFacts(c.composer, c.key, c.facts));
        EXPECT_EQ(Describe(*view), c.expected);
    }
}

TEST_F(SongInfoViewTest, AnArrangementThatIsGoneGivesAnEmptyScreen)
{
    ClsPointer<ClsSongInfoView> view = Show(ClsPointer<ClsArrangement>());
    EXPECT_EQ(view->titleLabel.text, "Song");
    // No sections at all, unlike a song without facts, which still gives four.
    EXPECT_TRUE(view->sections.empty());
}
