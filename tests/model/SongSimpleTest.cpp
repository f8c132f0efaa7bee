/*
 * Checks the summary of a song, ClsSongSimple, which is read from the Songs row together with
 * texts gathered from other tables: themes, description, ccli and genre from SongFacts, lyrics
 * from the pages of the song's states. The fixture's helpers write those rows and ClsSongSimpleSet
 * reads them back. Later tests cover songs that arrive in another order than their ids, a set that
 * is filled more than once, and texts read apart from the rows. The gathered texts are derived:
 * storing a summary writes its Songs row and nothing else.
 */
#include "model/SongSimple.h"
#include "core/File.h"
#include "core/Json.h"
#include "data/Recordset.h"
#include "model/Song.h"
#include "model/State.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
ClsJson Parse(const std::string& text)
{
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(ClsJsonParser().Parse(ClsString(text.c_str()), json, error)) << error.CStr();
    return json;
}

std::vector<std::string> Texts(const ClsList<ClsString>& list)
{
    std::vector<std::string> texts;
    for (const ClsString& text : list)
        texts.push_back(text.CStr());
    return texts;
}

class SongSimpleTest : public ModelTest
{
protected:
    void StoreFixture()
    {
        ClsSong song;
        song.FromJson(Parse(ReadWholeFile(std::string(CANTILUNE_TEST_FIXTURES) + "/model/song.json")));
        ASSERT_TRUE(song.Insert());
    }

    void AddFact(int64_t idSong, const std::string& name, const std::string& value, int32_t sequence)
    {
        ClsSongFact fact;
        fact.idSong = idSong;
        fact.name = name.c_str();
        fact.value = value.c_str();
        fact.sequence = sequence;
        ASSERT_TRUE(fact.Insert());
    }

    void AddPage(int64_t idState, const std::string& lyrics, double offset)
    {
        ClsPage page;
        page.idState = idState;
        page.lyrics = lyrics.c_str();
        page.offset = offset;
        ASSERT_TRUE(page.Insert());
    }

    // Written as SQL so that the test picks the id: some tests need ids that collide in a set,
    // others derive the state's id from the song's.
    void AddState(int64_t id, int64_t idSong)
    {
        Sql("INSERT INTO States(id, idSong, name, duration) VALUES(" + std::to_string(id) + ", " +
            std::to_string(idSong) + ", 'S', 1.0)");
    }

    // Reads the row through a set of its own on each call, so two calls give two separate objects
    // that can be changed and compared. The returned pointer keeps the summary alive after the set
    // is gone. A song that is not found fails the expectation and gives an empty pointer.
    ClsPointer<ClsSongSimple> Summary(int64_t id)
    {
        ClsSongSimpleSet set;
        EXPECT_TRUE(set.Select(ClsString(("id = " + std::to_string(id)).c_str())));
        ClsPointer<ClsSongSimple>* found = set.Lookup(id);
        EXPECT_NE(found, nullptr);
        return found != nullptr ? *found : ClsPointer<ClsSongSimple>();
    }
};
} // namespace

TEST_F(SongSimpleTest, TextsComeFromFactsAndPages)
{
    StoreFixture();
    ClsPointer<ClsSongSimple> song = Summary(1001);
    EXPECT_EQ(song->title, "Morning Light");
    EXPECT_EQ(song->key, "G");
    EXPECT_EQ(Texts(song->themes), (std::vector<std::string>{"Faithfulness", "Morning", "Hope"}));
    EXPECT_EQ(song->description, "A gentle song of the new day.");
    EXPECT_EQ(song->ccli, "7012345");
    EXPECT_EQ(song->genre, "Contemporary");
    std::vector<std::string> lyrics = Texts(song->lyrics);
    // Seven pages: the intro's chords-only page gives the empty text, the others their words.
    EXPECT_EQ(lyrics.size(), 7u);
    EXPECT_NE(std::find(lyrics.begin(), lyrics.end(), ""), lyrics.end());
    EXPECT_NE(std::find(lyrics.begin(), lyrics.end(), "Morning light is breaking\nOver the hills"),
              lyrics.end());
    EXPECT_NE(std::find(lyrics.begin(), lyrics.end(), "All my days\nYour love holds true"), lyrics.end());
}

TEST_F(SongSimpleTest, ThemesAreTrimmedPiecesOfEveryThemeFact)
{
    InsertSongRow(1);
    AddFact(1, "Theme", "Grace, Hope ,Love", 0);
    AddFact(1, "Theme", "Joy,,Peace", 1);
    AddFact(1, "Theme", "", 2);
    AddFact(1, "theme", "not a theme: names count byte for byte", 3);
    AddFact(1, "Genre", "Hymn", 4);
    AddFact(1, "Genre", "Gospel", 5);
    ClsPointer<ClsSongSimple> song = Summary(1);
    // The first value gives three trimmed pieces, "Joy,,Peace" gives three with an empty one in
    // the middle, and the empty value still gives one empty piece: seven in all. The fact named
    // "theme" adds none.
    EXPECT_EQ(Texts(song->themes),
              (std::vector<std::string>{"Grace", "Hope", "Love", "Joy", "", "Peace", ""}));
    // Of two genre facts the one with the higher sequence, 5 over 4, is shown.
    EXPECT_EQ(song->genre, "Gospel");
}

TEST_F(SongSimpleTest, LyricsAreDistinctChordFreeTexts)
{
    InsertSongRow(1);
    InsertSongRow(2);
    AddState(11, 1);
    AddState(12, 1);
    AddState(21, 2);
    // Without its chords this is "Amazing grace", the text of the next page as well, though the
    // two pages belong to different states.
    AddPage(11, "[%B]Amazing [%4]grace", 0.0);
    AddPage(12, "Amazing grace", 0.0); // the same words without chords: one entry
    AddPage(11, "  [%B]  \t", 5.0);    // only a chord and blanks: the empty text
    AddPage(12, "[%6]", 6.0);          // the empty text again: still one entry
    // Blanks go from both ends of each line, not only of the whole text, so this becomes "line
    // one\nline two".
    AddPage(11, " line one \n\tline two  ", 8.0);
    AddPage(12, "", 9.0);              // no lyrics at all: nothing
    AddPage(21, "Amazing grace", 0.0); // another song keeps its own
    ClsSongSimpleSet set;
    ASSERT_TRUE(set.Select(ClsString()));
    std::vector<std::string> first = Texts((*set.Lookup(1))->lyrics);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"", "Amazing grace", "line one\nline two"}));
    EXPECT_EQ(Texts((*set.Lookup(2))->lyrics), (std::vector<std::string>{"Amazing grace"}));
}

TEST_F(SongSimpleTest, LyricsFollowTheStatesOrderAndEachStatesPageOrder)
{
    // States in the order a set of them holds, each state's pages by offset, whatever order
    // the pages have across states. Ids 1, 102 and 203 share a bucket.
    InsertSongRow(1);
    // 1, 102 and 203 differ by 101, so they leave the same remainder when divided by it; 7 and 50
    // fall elsewhere. The order in which a set returns them therefore need not be the order of the
    // ids or of storing.
    const int64_t stateIds[] = {1, 102, 203, 7, 50};
    for (int64_t id : stateIds)
        AddState(id, 1);
    // The offset runs on across the states: state 1 gets 0, 5 and 10, state 102 gets 1, 6 and 11.
    // Sorting all pages of the song by offset alone would interleave the states, and the
    // comparison below would fail.
    double offset = 0;
    for (int32_t round = 0; round < 3; ++round)
    {
        for (int64_t id : stateIds)
            AddPage(id, "[%B]state " + std::to_string(id) + "\r\npage " + std::to_string(round) + " ", offset++);
    }

    ClsStateSet states;
    ASSERT_TRUE(states.Select(ClsString("idSong = 1")));
    std::vector<std::string> expected;
    // The expected order is taken from a real ClsStateSet instead of being written out, so the
    // test holds whatever order the set uses, as long as both agree. The CR LF has become a line
    // feed and the trailing blank is gone.
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        for (int32_t round = 0; round < 3; ++round)
            expected.push_back("state " + std::to_string(node->key) + "\npage " + std::to_string(round));
    }
    ClsSongSimpleSet set;
    ASSERT_TRUE(set.Select(ClsString()));
    ASSERT_NE(set.Lookup(1), nullptr);
    EXPECT_EQ(Texts((*set.Lookup(1))->lyrics), expected);
}

TEST_F(SongSimpleTest, ABareSongHasNoTextsAndNoChildren)
{
    ClsSongSimple summary;
    summary.FromJson(Parse(R"({"id": 77, "cnlID": 3, "title": "Catalogue Song", "directory": "catalogue",
                               "lyrics": ["first", "second", "third"], "themes": ["Hope", "Joy"],
                               "description": "d", "ccli": "42", "genre": "Gospel"})"));
    // Every element of the catalogue's arrays is kept.
    EXPECT_EQ(Texts(summary.lyrics), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(Texts(summary.themes), (std::vector<std::string>{"Hope", "Joy"}));
    StartTrace();
    // The texts are held in memory but have no columns in Songs: a single INSERT runs, and the
    // summary loaded afterwards has none of them.
    ASSERT_TRUE(summary.Insert());
    EXPECT_EQ(
        WritesOf(StopTrace()),
        std::vector<std::string>{"INSERT INTO Songs(id, cnlID, productID, directory, title, subtitle, "
                                 "composer, version, downloaded, key) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"});
    ClsSongSet songs;
    ASSERT_TRUE(songs.Select(ClsString("id = 77")));
    EXPECT_TRUE(songs.First()->value->sections.IsEmpty());
    EXPECT_TRUE(songs.First()->value->states.IsEmpty());

    ClsPointer<ClsSongSimple> loaded = Summary(77);
    EXPECT_TRUE(loaded->lyrics.IsEmpty());
    EXPECT_TRUE(loaded->themes.IsEmpty());
    EXPECT_EQ(loaded->description, "");
    EXPECT_EQ(loaded->genre, "");
    EXPECT_TRUE(loaded->Differs(summary));

    ClsJson out;
    summary.ToJson(out);
    ClsSongSimple back;
    back.FromJson(out);
    EXPECT_FALSE(back.Differs(summary));
}

TEST_F(SongSimpleTest, DownloadedStaysOnThisDevice)
{
    InsertSongRow(5);
    ClsPointer<ClsSongSimple> song = Summary(5);
    song->downloaded = true;
    ClsJson json;
    song->ToJson(json);
    EXPECT_TRUE(json.GetMember(ClsString("downloaded")).IsNull());
    // A false value is planted to show that FromJson skips the member: the object still says true
    // afterwards.
    json.GetOrAddMember(ClsString("downloaded")).SetBool(false);
    song->FromJson(json);
    EXPECT_TRUE(song->downloaded);
    ASSERT_TRUE(song->Update());
    EXPECT_EQ(Scalar("SELECT downloaded FROM Songs WHERE id = 5"), "1");

    ClsPointer<ClsSongSimple> copy = Summary(5);
    ClsPointer<ClsSongSimple> same = Summary(5);
    StartTrace();
    EXPECT_TRUE(copy->UpdateFrom(*same));
    EXPECT_TRUE(StopTrace().empty());
    ClsPointer<ClsSongSimple> changed = Summary(5);
    changed->title = "Renamed";
    EXPECT_TRUE(copy->UpdateFrom(*changed));
    EXPECT_EQ(Scalar("SELECT title FROM Songs WHERE id = 5"), "Renamed");

    // A copy from the web service knows nothing of this device's files: it never clears the
    // mark, whether it changes the row or not.
    ClsSongSimple received;
    // The JSON was made before the renaming, so it still holds the title "Song", and its
    // downloaded member is ignored, which leaves the new object at false.
    received.FromJson(json);
    ASSERT_FALSE(received.downloaded);
    // Summary reads inside this trace, so only the writes are counted.
    StartTrace();
    EXPECT_TRUE(Summary(5)->UpdateFrom(received));
    EXPECT_EQ(Writes(StopTrace()), 1); // the title goes back to the one sent
    EXPECT_EQ(Scalar("SELECT downloaded || title FROM Songs WHERE id = 5"), "1Song");
    // UpdateFrom puts the stored mark on the object it was given, so the caller's copy changes
    // too.
    EXPECT_TRUE(received.downloaded);
}

TEST_F(SongSimpleTest, SearchByTitleLyricsKeyThemeAndGenre)
{
    StoreFixture();
    InsertSongRow(2, "AMAZING GRACE", "Bb");
    AddFact(2, "Theme", "Grace, Redemption", 0);
    AddFact(2, "Genre", "Traditional Hymn", 1);
    AddState(21, 2);
    AddPage(21, "[%2]Amazing [%9]grace, how [%2]sweet the sound", 0.0);
    ClsSongSimpleSet library;
    ASSERT_TRUE(library.Select(ClsString()));

    struct Case
    {
        const char* text;
        int32_t kind;
        std::vector<int64_t> found;
    };
    // Title, lyrics, themes and genre match a part of the text in either case: "hymn" finds
    // "Traditional Hymn". The key has to be equal, so neither "B" nor "bb" finds "Bb". An empty
    // text matches every song by title and by genre, and so does "anything" with the kind 7.
    const Case cases[] = {
        {"amazing", ClsSongSimple::kByTitle, {2}},
        {"LIGHT", ClsSongSimple::kByTitle, {1001}},
        {"", ClsSongSimple::kByTitle, {2, 1001}},
        {"sweet the", ClsSongSimple::kByLyrics, {2}},
        {"over THE hills", ClsSongSimple::kByLyrics, {1001}},
        {"[%B]", ClsSongSimple::kByLyrics, {}}, // chords are not searched
        {"G", ClsSongSimple::kByKey, {1001}},
        {"g", ClsSongSimple::kByKey, {}}, // the key compares exactly
        {"B", ClsSongSimple::kByKey, {}}, // and whole
        {"bb", ClsSongSimple::kByKey, {}},
        {"Bb", ClsSongSimple::kByKey, {2}},
        {"hope", ClsSongSimple::kByTheme, {1001}},
        {"grace", ClsSongSimple::kByTheme, {2}},
        {"hymn", ClsSongSimple::kByGenre, {2}},
        {"", ClsSongSimple::kByGenre, {2, 1001}},
        {"anything", 7, {2, 1001}},
    };
    for (const Case& c : cases)
    {
        std::vector<int64_t> found;
        for (auto* node = library.First(); node != nullptr; node = library.Next(node))
        {
            if (node->value->Matches(ClsString(c.text), c.kind))
                found.push_back(node->key);
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found) << "'" << c.text << "' kind " << c.kind;
    }
    ClsSongSimple noGenre;
    EXPECT_TRUE(noGenre.Matches(ClsString(""), ClsSongSimple::kByGenre));
    EXPECT_FALSE(noGenre.Matches(ClsString("x"), ClsSongSimple::kByLyrics));
    EXPECT_FALSE(noGenre.Matches(ClsString("x"), ClsSongSimple::kByTheme));
}

TEST_F(SongSimpleTest, EveryFactAndPageReachesItsOwnSongWhateverOrderTheSongsComeIn)
{
    // 600 songs (enough for the set's index) with gaps between their ids, titled so that the
    // title order is not the id order; facts and pages for most of them, stored out of order.
    constexpr int32_t kSongs = 600;
    // The ids are distinct but do not always rise with the number: 6 gives 34 and 7 gives 31. The
    // lowest is 10 for number 0, the highest 1811 for number 599.
    auto idOf = [](int32_t i) { return static_cast<int64_t>(i) * 3 + i % 7 + 10; };
    // 7919 shares no factor with 600, so each song gets a title of its own: number 1 gives
    // "t0119", number 2 "t0238". Padding to four digits makes the text order the order of the
    // numbers.
    auto titleOf = [](int32_t i)
    {
        std::string digits = std::to_string((i * 7919) % kSongs);
        return "t" + std::string(4 - digits.size(), '0') + digits;
    };
    ASSERT_TRUE(Db()->BeginTransaction());
    for (int32_t i = 0; i < kSongs; ++i)
        InsertSongRow(idOf(i), titleOf(i));
    for (int32_t k = 0; k < kSongs; ++k)
    {
        // 337 shares no factor with 600 either, so every song is visited once, in the order 0,
        // 337, 74 and so on.
        const int32_t i = (k * 337) % kSongs;
        const std::string id = std::to_string(idOf(i));
        // Skipping here leaves the song without pages too, so numbers that divide by 5 show no
        // texts of either sort; check relies on this.
        if (i % 5 == 0)
            continue; // no facts
        AddFact(idOf(i), "Writer(s)", "w" + id, 0);
        AddFact(idOf(i), "Theme", "x" + id + ", y", 1);
        AddFact(idOf(i), "Description", "d" + id, 2);
        if (i % 4 == 0)
            AddFact(idOf(i), "Genre", "g" + id, 3);
        if (i % 3 == 0)
        {
            AddState(idOf(i) * 10, idOf(i));
            AddPage(idOf(i) * 10, "[%B]words of " + id, static_cast<double>(k));
        }
    }
    // The transaction has to end first: SQLite ignores a change of foreign_keys while one is open,
    // and the rows without a song would be refused.
    ASSERT_TRUE(Db()->EndTransaction());
    // Facts and a page of no song: before the first song, between two and after the last.
    Sql("PRAGMA foreign_keys = OFF");
    // These are 1, 313 and 1816. Song numbers 100 and 101 have the ids 312 and 316, so 313 lies in
    // a gap.
    for (int64_t orphan : {int64_t(1), idOf(100) + 1, idOf(kSongs - 1) + 5})
    {
        AddFact(orphan, "Description", "of no song", 0);
        AddState(orphan * 10, orphan);
        AddPage(orphan * 10, "no song's words", 0.0);
    }
    Sql("PRAGMA foreign_keys = ON");
    // Lets a restriction on the title be answered by walking this index, which gives the songs in
    // title order.
    Sql("CREATE INDEX SongsByTitle ON Songs(title)");

    // What each song must show, worked out from its number alone.
    std::map<int64_t, int32_t> numbers;
    for (int32_t i = 0; i < kSongs; ++i)
        numbers[idOf(i)] = i;
    // Works out the texts from the number. Number 12 has id 51 and is divisible by 3 and 4 but not
    // by 5, so it shows themes x51 and y, description d51, genre g51 and the lyrics "words of 51".
    // Number 10, id 43, shows nothing.
    auto check = [&](const ClsSongSimple& song)
    {
        auto number = numbers.find(song.id);
        ASSERT_NE(number, numbers.end()) << song.id;
        const int32_t i = number->second;
        const std::string id = std::to_string(song.id);
        const bool facts = i % 5 != 0;
        std::vector<std::string> themes;
        std::vector<std::string> lyrics;
        if (facts)
            themes = {"x" + id, "y"};
        if (facts && i % 3 == 0)
            lyrics = {"words of " + id};
        EXPECT_EQ(Texts(song.themes), themes) << id;
        EXPECT_EQ(song.description, facts ? ("d" + id).c_str() : "") << id;
        EXPECT_EQ(song.genre, facts && i % 4 == 0 ? ("g" + id).c_str() : "") << id;
        EXPECT_EQ(Texts(song.lyrics), lyrics) << id;
    };
    // The songs of a restriction, in the order the songs' own statement gives them (only the
    // same columns make the same plan: the title index alone holds every id).
    auto rowOrder = [](const char* where)
    {
        std::vector<int64_t> ids;
        ClsRecordset rs;
        ClsString sql(ClsSongSimple::Table().SelectSql());
        if (*where != 0)
            sql.Append((std::string(" WHERE ") + where).c_str());
        EXPECT_TRUE(rs.Prepare(sql));
        int64_t id = 0;
        while (rs.Next() && rs.GetInt64(0, id, false))
            ids.push_back(id);
        return ids;
    };

    struct Case
    {
        const char* where;
        bool byId; // whether the songs come in id order
    };
    const Case cases[] = {{"", true}, {"id >= 900", true}, {"title >= 't0100'", false}};
    for (const Case& c : cases)
    {
        std::vector<int64_t> order = rowOrder(c.where);
        // Guards the test itself: if the query gave the title case in id order, that case would no
        // longer show that texts find their songs in another order.
        ASSERT_EQ(std::is_sorted(order.begin(), order.end()), c.byId) << c.where;
        ClsSongSimpleSet set;
        ASSERT_TRUE(set.Select(ClsString(c.where)));
        EXPECT_EQ(set.Count(), order.size()) << c.where;
        for (auto* node = set.First(); node != nullptr; node = set.Next(node))
            check(*node->value);
    }
    EXPECT_NE(LogText().find("Orphaned song fact"), std::string::npos) << LogText();

    // Songs the set held before are replaced by the ones read again; the old objects keep
    // their own texts, and a song read again gets its texts once.
    ClsSongSimpleSet set;
    // Song number 3 has id 22 and title "t0357", so it is read by all three restrictions and
    // replaced twice.
    ASSERT_TRUE(set.Select(ClsString("title >= 't0300'")));
    ClsPointer<ClsSongSimple> before = *set.Lookup(idOf(3));
    ASSERT_TRUE(set.Select(ClsString()));
    ASSERT_TRUE(set.Select(ClsString("id < 100")));
    EXPECT_EQ(set.Count(), static_cast<uint32_t>(kSongs));
    EXPECT_NE(set.Lookup(idOf(3))->Get(), before.Get());
    check(*before);
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
        check(*node->value);

    // Texts read apart from their songs (what a reader on another thread fills, by id in order)
    // reach the same songs; an id that names no song gets none.
    std::vector<ClsSongTexts> texts(numbers.size() + 1);
    size_t index = 0;
    // The map runs through the ids in ascending order, which the array given to SelectSongTexts
    // has to keep; the extra id, 1911, goes last because it is above them all.
    for (const auto& [id, number] : numbers)
        texts[index++].id = id;
    texts.back().id = idOf(kSongs - 1) + 100;
    ASSERT_TRUE(SelectSongTexts(ClsString(), texts, *Db()));
    for (ClsSongTexts& read : texts)
    {
        if (read.id == idOf(kSongs - 1) + 100)
        {
            EXPECT_TRUE(read.lyrics.IsEmpty() && read.themes.IsEmpty() && read.description.IsEmpty());
            continue;
        }
        ClsSongSimple song;
        song.id = read.id;
        song.lyrics.Swap(read.lyrics);
        song.themes.Swap(read.themes);
        song.description.Swap(read.description);
        song.genre.Swap(read.genre);
        check(song);
    }
}

TEST_F(SongSimpleTest, TextsReadLaterAreTheTextsOfOneRead)
{
    StoreFixture();
    InsertSongRow(2);
    AddFact(2, "Theme", "Grace, Hope", 0);
    AddState(21, 2);
    AddPage(21, "[%B]Only by grace", 0);
    ClsPointer<ClsSongSimple> whole = Summary(1001);

    ClsSongSimpleSet rows;
    // Makes Select read the Songs rows alone; the texts stay empty until SelectTexts fills them.
    rows.withTexts = false;
    ASSERT_TRUE(rows.Select(ClsString("id IN (1001, 2)")));
    ASSERT_EQ(rows.Count(), 2u);
    ClsPointer<ClsSongSimple> later = *rows.Lookup(1001);
    EXPECT_EQ(later->title, "Morning Light");
    EXPECT_TRUE(later->lyrics.IsEmpty());
    EXPECT_TRUE(later->themes.IsEmpty());
    EXPECT_TRUE(later->genre.IsEmpty());

    // A song stored since the rows were read is no orphan: it is simply not among them.
    InsertSongRow(3);
    AddFact(3, "Genre", "Hymn", 0);
    // Fills the objects the set already holds: later, taken before this call, shows the texts.
    // Song 3 meets the restriction but has no entry in the set, so its genre is dropped and no
    // entry is made.
    ASSERT_TRUE(rows.SelectTexts(ClsString("id IN (1001, 2, 3)")));
    EXPECT_FALSE(rows.Contains(3));
    EXPECT_EQ(Texts(later->lyrics), Texts(whole->lyrics));
    EXPECT_EQ(Texts(later->themes), Texts(whole->themes));
    EXPECT_EQ(later->description, whole->description);
    EXPECT_EQ(later->ccli, whole->ccli);
    EXPECT_EQ(later->genre, whole->genre);
    EXPECT_EQ(Texts((*rows.Lookup(2))->themes), (std::vector<std::string>{"Grace", "Hope"}));
    EXPECT_EQ(Texts((*rows.Lookup(2))->lyrics), (std::vector<std::string>{"Only by grace"}));
}
