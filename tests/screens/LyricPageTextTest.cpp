// The lyric pages of a state as one editable text: how it is written for each owner, shown with
// chords spelled or hidden, and read back into Pages rows (checked with the sqlite3 shell).
#include "screens/EditorFixtures.h"
#include "screens/LyricPageText.h"
#include "support/SqliteShell.h"

#include <gtest/gtest.h>

#include <string>

using namespace FixtureSong;

namespace
{
const char* const kVerseFirst = "[%B]Morning light is [%6/%A]breaking\n[%8m]Over the [%4]hills";
const char* const kVerseSecond = "[%B]Every [%6]mercy [%8m]new\n[%4]Great is Your [%6sus4]faith[%6]fulness";

class LyricPageTextTest : public EditorModelTest
{
protected:
    // "offset|lyrics" lines (line feeds shown as "/") of a state's pages of one owner: the
    // state's own (0) or an entry's.
    std::string Rows(int64_t idState, int64_t idEntry = 0)
    {
        std::string owner = idEntry == 0 ? "IS NULL" : "= " + std::to_string(idEntry);
        return SqliteShell(DbPath(), "SELECT offset, replace(lyrics, char(10), '/') FROM Pages WHERE idState = " +
                                         std::to_string(idState) + " AND idArrangementSection " + owner +
                                         " ORDER BY offset, id;");
    }
    bool Read(const std::string& text, const ClsPointer<ClsState>& state, const ClsPointer<ClsArrangementSection>& entry)
    {
        ClsString failure;
        bool ok = ReadLyricPageText(ClsString(text.c_str()), *state, *entry, failure);
        EXPECT_TRUE(ok) << failure.CStr();
        return ok;
    }
};
} // namespace

TEST_F(LyricPageTextTest, EachOwnerIsWrittenAndShownItsWay)
{
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsState> verse = State(standard, kVerse1State);
    ClsPointer<ClsState> ownVerse = State(own, kVerse1State);
    const std::string stored = std::string("(0.5)\n") + kVerseFirst + "\n\n(16.2)\n" + kVerseSecond;
    EXPECT_EQ(WriteLyricPageText(*verse, *Entry(standard, 0)).CStr(), stored);
    EXPECT_EQ(ShownLyricPageText(*verse, *Entry(standard, 0)).CStr(),
              std::string("(0.5)\n[G]Morning light is [D/F#]breaking\n[Em]Over the [C]hills\n\n(16.2)\n"
                          "[G]Every [D]mercy [Em]new\n[C]Great is Your [Dsus4]faith[D]fulness"));
    // The user's own arrangement: the song's pages without times, chords hidden until asked for.
    EXPECT_EQ(WriteLyricPageText(*ownVerse, *Entry(own, 0)).CStr(), std::string(kVerseFirst) + "\n\n" + kVerseSecond);
    EXPECT_EQ(ShownLyricPageText(*ownVerse, *Entry(own, 0)).CStr(),
              std::string("Morning light is breaking\nOver the hills\n\nEvery mercy new\nGreat is Your faithfulness"));
    ShowChords(true);
    EXPECT_EQ(ShownLyricPageText(*ownVerse, *Entry(own, 0)).CStr(),
              std::string("[G]Morning light is [D/F#]breaking\n[Em]Over the [C]hills\n\n"
                          "[G]Every [D]mercy [Em]new\n[C]Great is Your [Dsus4]faith[D]fulness"));
    // The default arrangement shows its chords whatever the setting.
    ShowChords(false);
    EXPECT_GE(ShownLyricPageText(*verse, *Entry(standard, 0)).Find("[G]Every"), 0);

    // Once the entry keeps pages of its own they are shown, timed but for the head of its list.
    ShowChords(true);
    ASSERT_TRUE(Read("One\n\n(9)\nTwo", ownVerse, Entry(own, 0)));
    EXPECT_EQ(WriteLyricPageText(*ownVerse, *Entry(own, 0)).CStr(), std::string("One\n\n(9.0)\nTwo"));
    EXPECT_EQ(Rows(kVerse1State, Entry(own, 0)->id), "0.5|One\n9.0|Two\n");
    // The song's own pages are untouched.
    EXPECT_EQ(Rows(kVerse1State), std::string("0.5|") + "[%B]Morning light is [%6/%A]breaking/[%8m]Over the [%4]hills\n" +
                                      "16.25|[%B]Every [%6]mercy [%8m]new/[%4]Great is Your [%6sus4]faith[%6]fulness\n");
}

TEST_F(LyricPageTextTest, TimesComeFromTheTextOrAreEstimated)
{
    // A default arrangement edited elsewhere keeps the times as they were shown.
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsState> verse = State(standard, kVerse1State);
    ASSERT_TRUE(Read("(0.5)\n[G]Morning has broken\n\n(16.2)\n[G]Every [D]mercy [Em]new\n[C]Great is Your "
                     "[Dsus4]faith[D]fulness",
                     verse, Entry(standard, 0)));
    // The second page comes back as it was shown: it keeps its time to the hundredth.
    EXPECT_EQ(Rows(kVerse1State), "0.5|[%B]Morning has broken\n16.25|[%B]Every [%6]mercy [%8m]new/[%4]Great is Your "
                                  "[%6sus4]faith[%6]fulness\n");

    // The user's own arrangement: as many pieces as the song has pages take the song's times one
    // to one; more are spread over the state by their lines from its first page's time.
    // The song's pages are shown untimed there, so blank lines alone part them.
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsState> ownVerse = State(own, kVerse1State);
    ClsPointer<ClsArrangementSection> entry = Entry(own, 0);
    ASSERT_TRUE(Read("A\n\nB", ownVerse, entry));
    EXPECT_EQ(Rows(kVerse1State, entry->id), "0.5|A\n16.25|B\n");
    ClsPointer<ClsArrangement> spread = MakeOwn();
    ClsPointer<ClsState> spreadVerse = State(spread, kVerse1State);
    ClsPointer<ClsArrangementSection> spreadEntry = Entry(spread, 0);
    ASSERT_TRUE(Read("A\nB\n\nC\nD\n\nE", spreadVerse, spreadEntry));
    EXPECT_EQ(Rows(kVerse1State, spreadEntry->id), "0.5|A/B\n13.5|C/D\n26.5|E\n");
    // The head of the entry's list is shown untimed and read back at the state's first page's time.
    EXPECT_EQ(WriteLyricPageText(*spreadVerse, *spreadEntry).CStr(),
              std::string("A\nB\n\n(13.5)\nC\nD\n\n(26.5)\nE"));
    ASSERT_TRUE(Read("Z\nB\n\n(13.5)\nC\nD\n\n(26.5)\nE", spreadVerse, spreadEntry));
    EXPECT_EQ(Rows(kVerse1State, spreadEntry->id), "0.5|Z/B\n13.5|C/D\n26.5|E\n");
    // Its kept pages carry time lines: a blank line typed inside one, the untimed head included,
    // stays in that page.
    ASSERT_TRUE(Read("Z\n\nY\n\n(13.5)\nC\n\nD\n\n\n(26.5)\nE\n\nF", spreadVerse, spreadEntry));
    EXPECT_EQ(Rows(kVerse1State, spreadEntry->id), "0.5|Z//Y\n13.5|C//D\n26.5|E//F\n");

    // Pieces whose first line is no time in the form's own format are untimed text.
    ClsPointer<ClsArrangement> untimed = MakeOwn();
    ClsPointer<ClsArrangementSection> untimedEntry = Entry(untimed, 0);
    ASSERT_TRUE(
        Read("(nan)\nA\n\n(inf)\nB\n\n(-3)\nC\n\n( 7.5\nD", State(untimed, kVerse1State), untimedEntry));
    EXPECT_EQ(Rows(kVerse1State, untimedEntry->id),
              "0.5|(nan)/A\n8.625|(inf)/B\n16.75|(-3)/C\n24.875|( 7.5/D\n");
}

TEST(LyricPageTextFormTest, PageTimesAreReadFromTheFirstLineOnly)
{
    struct Case
    {
        const char* piece;
        bool timed;
        double time;
        const char* text;
    };
    const Case cases[] = {
        {"(7.5)\nwords", true, 7.5, "words"},
        {"( 7.5\nwords", false, 0.0, "( 7.5\nwords"},
        {"(7.5)", true, 7.5, ""},
        {"  (16.2) \r\nwords", true, 16.2, "words"},
        {"(7.5) and more\nwords\nmore", false, 0.0, "(7.5) and more\nwords\nmore"},
        {"(2x)\nwords", false, 0.0, "(2x)\nwords"},
        {"(7.)\nwords", false, 0.0, "(7.)\nwords"},
        {"(12)\nwords", true, 12.0, "words"},
        {"7.5\nwords", false, 0.0, "7.5\nwords"},
        {"(nan)\nwords", false, 0.0, "(nan)\nwords"},
        {"(inf)\nwords", false, 0.0, "(inf)\nwords"},
        {"(-3)\nwords", false, 0.0, "(-3)\nwords"},
        {"(0)\n", true, 0.0, ""},
        {"", false, 0.0, ""},
    };
    for (const Case& c : cases)
    {
        ClsString text;
        double time = -1;
        EXPECT_EQ(ParsePageTime(ClsString(c.piece), text, time), c.timed) << c.piece;
        EXPECT_EQ(time, c.time) << c.piece;
        EXPECT_STREQ(text.CStr(), c.text) << c.piece;
    }
    EXPECT_EQ(CountTextLines(ClsString("")), 0);
    EXPECT_EQ(CountTextLines(ClsString("a")), 1);
    EXPECT_EQ(CountTextLines(ClsString("a\n")), 2);
}

TEST_F(LyricPageTextTest, PiecesFillThePagesInOrderAndWhatIsLeftIsDeletedOrAdded)
{
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsState> verse = State(standard, kVerse1State);
    // The blank line between the pages removed: one piece, the second page goes.
    ASSERT_TRUE(Read("(0.5)\nfirst\n(16.2)\nsecond", verse, Entry(standard, 0)));
    EXPECT_EQ(Rows(kVerse1State), "0.5|first/(16.2)/second\n");
    EXPECT_EQ(verse->pages.Count(), 1);
    // Nothing but blank lines: one empty page at the first page's time (never a division by 0).
    ASSERT_TRUE(Read("\n\n", verse, Entry(standard, 0)));
    EXPECT_EQ(Rows(kVerse1State), "0.5|\n");
    ASSERT_TRUE(Read("", verse, Entry(standard, 0)));
    EXPECT_EQ(Rows(kVerse1State), "0.5|\n");
    // A state without pages of its own starts at 0.
    ClsPointer<ClsState> end = State(standard, kEndState);
    ASSERT_TRUE(Read("\n\n", end, Entry(standard, 4)));
    EXPECT_EQ(Rows(kEndState), "0.0|\n");
}

TEST_F(LyricPageTextTest, ChordsAreSpelledAsNotesAndStoredAsTokens)
{
    struct Case
    {
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"[%4]Sing", "[C]Sing"},
        {"[%2]flat to sharp", "[A#]flat to sharp"},
        {"open [%4 and the rest", "open [%4 and the rest"},
        {"[%4/%8]a [%1m7]b", "[C/E]a [Am7]b"},
        {"no chords", "no chords"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(LyricChordsToNames(ClsString(c.stored)).CStr(), c.shown) << c.stored;
        EXPECT_STREQ(LyricChordsToTokens(ClsString(c.shown)).CStr(), c.stored) << c.shown;
    }
    EXPECT_STREQ(LyricChordsToTokens(ClsString("[Bb]x [C")).CStr(), "[%2]x [C");

    // Typed chords are stored as tokens; a bracket never closed is stored as typed.
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsState> verse = State(standard, kVerse1State);
    ASSERT_TRUE(Read("(0)\n[C]One [Bb]two\n\n(3)\n[G three", verse, Entry(standard, 0)));
    EXPECT_EQ(Rows(kVerse1State), "0.0|[%4]One [%2]two\n3.0|[G three\n");
}

TEST_F(LyricPageTextTest, HiddenChordsSurviveAnEditOfAnotherPage)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsState> verse = State(own, kVerse1State);
    ClsPointer<ClsArrangementSection> entry = Entry(own, 0);
    // Chords hidden: only the second page is changed; the first keeps its chords.
    ASSERT_TRUE(Read("Morning light is breaking\nOver the hills\n\nEvery mercy old", verse, entry));
    EXPECT_EQ(Rows(kVerse1State, entry->id), "0.5|[%B]Morning light is [%6/%A]breaking/[%8m]Over the [%4]hills\n"
                                             "16.25|Every mercy old\n");
    // Now from the entry's own pages, the second timed: the second comes back as shown.
    EXPECT_EQ(ShownLyricPageText(*verse, *entry).CStr(),
              std::string("Morning light is breaking\nOver the hills\n\n(16.2)\nEvery mercy old"));
    ASSERT_TRUE(Read("Morning light\n\n(16.2)\nEvery mercy old", verse, entry));
    EXPECT_EQ(Rows(kVerse1State, entry->id), "0.5|Morning light\n16.25|Every mercy old\n");
}

TEST_F(LyricPageTextTest, AFailedWriteLeavesEveryPageAsItWas)
{
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsState> verse = State(standard, kVerse1State);
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON Pages WHEN NEW.lyrics = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = SqliteDump(DbPath());
    ClsString failure;
    EXPECT_FALSE(ReadLyricPageText(ClsString("one\n\n(5.0)\ntwo\n\n(9.0)\nrefused"), *verse,
                                   *Entry(standard, 0), failure));
    EXPECT_STREQ(failure.CStr(), "Failed to update lyrics.");
    EXPECT_EQ(SqliteDump(DbPath()), before);
    ASSERT_EQ(verse->pages.Count(), 2);
    EXPECT_STREQ(verse->pages.Head()->value->lyrics.CStr(), kVerseFirst);
    EXPECT_EQ(verse->pages.Head()->value->offset, 0.5);
    EXPECT_STREQ(verse->pages.Tail()->value->lyrics.CStr(), kVerseSecond);
    EXPECT_EQ(verse->pages.Tail()->value->offset, 16.25);

    // A refused update on the user's own arrangement leaves its list as it was too.
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementSection> entry = Entry(own, 0);
    ASSERT_TRUE(Read("a\n\nb", State(own, kVerse1State), entry));
    Sql("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON Pages WHEN NEW.lyrics = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(ReadLyricPageText(ClsString("refused"), *State(own, kVerse1State), *entry, failure));
    EXPECT_EQ(entry->overriddenPages.Count(), 2);
    EXPECT_EQ(Rows(kVerse1State, entry->id), "0.5|a\n16.25|b\n");
}

// What the operator's edited text stores, on the default arrangement's first verse (two pages,
// at 0.5 and 16.25 s, of the lyrics given). Blank lines part pages however many there are, but
// only where a time line begins the next: elsewhere they are the page's own. A time line is only
// a time in the form's own number format, and a page that comes back as it was shown keeps its
// stored lyrics and time.
TEST_F(LyricPageTextTest, EditedTextsAndWhatIsStored)
{
    struct Case
    {
        const char* what;
        std::string first;
        std::string second;
        std::string edited;
        std::string stored; // Rows of the state
    };
    const std::string shownSecond = "(16.2)\n[G]Every [D]mercy [Em]new\n[C]Great is Your [Dsus4]faith[D]fulness";
    const std::string storedSecond = std::string("16.25|[%B]Every [%6]mercy [%8m]new/[%4]Great is Your "
                                                 "[%6sus4]faith[%6]fulness\n");
    const Case cases[] = {
        {"extra blank lines between pages", "Alpha", "Beta", "(0.5)\nOne\n\n\n\n(16.2)\nTwo",
         "0.5|One\n16.2|Two\n"},
        {"blank lines before and after", "Alpha", "Beta", "\n\n(0.5)\nOne\n\n(16.2)\nTwo\n\n\n",
         "0.5|One\n16.2|Two\n"},
        {"blank lines of spaces and tabs", "Alpha", "Beta", "(0.5)\nOne\n \n\t\n(16.2)\nTwo", "0.5|One\n16.2|Two\n"},
        {"a lyric in brackets is no time", "Alpha", "Beta", "(0.5)\nOne\n\n(16.2)\n(2x)\nTwo",
         "0.5|One\n16.2|(2x)/Two\n"},
        {"a lyric in brackets after a blank line begins no page", "Alpha", "Beta", "(0.5)\nOne\n\n(2x)\nTwo",
         "0.5|One//(2x)/Two\n"},
        {"a blank line typed inside a page", "Alpha", "Beta", "(0.5)\nOne\n\nOne more\n\n(16.2)\nTwo",
         "0.5|One//One more\n16.2|Two\n"},
        {"blank lines typed inside the last page", "Alpha", "Beta",
         "(0.5)\nAlpha\n\n(16.2)\nTwo\n\n\nThree\n\n", "0.5|Alpha\n16.2|Two///Three\n"},
        {"a blank line typed after an untouched page's text", "Alpha", "Beta",
         "(0.5)\nAlpha\n\nAlpha two\n\n(16.2)\nBeta", "0.5|Alpha//Alpha two\n16.25|Beta\n"},
        {"a time line alone is an empty page", "Alpha", "Beta", "(0.5)\nOne\n\n(16.2)", "0.5|One\n16.2|\n"},
        {"an untouched page keeps its lyrics and time", "Alpha", kVerseSecond,
         "(0.5)\nOne\n\n" + shownSecond, "0.5|One\n" + storedSecond},
        {"a stored page ending in a line feed", "Alpha\n", "Beta", "(0.5)\nAlpha\n\n\n(16.2)\nTwo",
         "0.5|Alpha/\n16.2|Two\n"},
        {"a stored page ending in a line feed, edited", "Alpha\n", "Beta", "(0.5)\nGamma\n\n\n(16.2)\nBeta",
         "0.5|Gamma\n16.25|Beta\n"},
        {"a blank line inside an untouched page", "Alpha\n\nAlpha two", "Beta",
         "(0.5)\nAlpha\n\nAlpha two\n\n(16.2)\nTwo", "0.5|Alpha//Alpha two\n16.2|Two\n"},
        {"bytes that are not UTF-8 on an untouched page", "Caf\xE9", "Beta", "(0.5)\nCaf\xEF\xBF\xBD\n\n(16.2)\nTwo",
         "0.5|Caf\xE9\n16.2|Two\n"},
        {"a page added after the untouched ones", "Alpha", "Beta", "(0.5)\nAlpha\n\n(16.2)\nBeta\n\n\n(20.0)\nGamma",
         "0.5|Alpha\n16.25|Beta\n20.0|Gamma\n"},
        {"a page put in before an untouched one", "Alpha", "Beta", "(0.5)\nAlpha\n\n(8.0)\nNew\n\n(16.2)\nBeta",
         "0.5|Alpha\n8.0|New\n16.25|Beta\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sql("DELETE FROM Pages WHERE idState = " + std::to_string(kVerse1State));
        Sql("INSERT INTO Pages (id, idState, lyrics, offset) VALUES (7002, " + std::to_string(kVerse1State) +
            ", '', 0.5), (7003, " + std::to_string(kVerse1State) + ", '', 16.25)");
        ClsPointer<ClsArrangement> standard = Load(kDefault);
        ClsPointer<ClsState> verse = State(standard, kVerse1State);
        ASSERT_EQ(verse->pages.Count(), 2);
        verse->pages.Head()->value->lyrics = c.first.c_str();
        verse->pages.Tail()->value->lyrics = c.second.c_str();
        ASSERT_TRUE(verse->pages.Head()->value->Update());
        ASSERT_TRUE(verse->pages.Tail()->value->Update());
        ASSERT_TRUE(Read(c.edited, verse, Entry(standard, 0)));
        EXPECT_EQ(Rows(kVerse1State), c.stored);
    }
}
