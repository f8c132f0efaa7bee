/*
 * Checks which states and lyrics a section finds by following its song's transitions. Load writes
 * a small song to the database from JSON and reads it back, so the sections under test are linked
 * to a loaded song. The transitions decide the rest: the last state on a path into a section is
 * its own, and the states before it belong to the section the path leaves. Other tests cover a
 * section with no song and the refusal to delete one still in use.
 */
#include "core/Json.h"
#include "model/Song.h"
#include "support/ModelSchema.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// States S (start), L (leads into X), C (X's own, first page empty or not), D (on the way out of
// C to Y) and E (Y's own). Paths: S -> X is L, C; C -> Y is D, E.
std::string SongText(const char* firstPageOfC)
{
    // The page text is pasted between the quotes as it is, so it must already be valid inside a
    // JSON string. Each transition lists its id, the state it leaves, the section it leads to, a
    // state on the way and that state's place: [32, 11, 21, 13, 1] makes C the second step from S
    // to X.
    return std::string(R"({"id": 1, "cnlID": 1, "title": "Paths", "directory": "paths",
      "sections": [{"id": 21, "idSong": 1, "name": "X", "sequence": 0},
                   {"id": 22, "idSong": 1, "name": "Y", "sequence": 1},
                   {"id": 23, "idSong": 1, "name": "Unreached", "sequence": 2}],
      "states": [
        {"id": 11, "idSong": 1, "name": "S", "duration": 1.0, "levelAcoustic": 1.0,
         "pages": [{"id": 101, "idState": 11, "lyrics": "start", "offset": 0.0}]},
        {"id": 12, "idSong": 1, "name": "L", "duration": 1.0, "levelAcoustic": 1.0,
         "pages": [{"id": 102, "idState": 12, "lyrics": "lead in", "offset": 0.0}]},
        {"id": 13, "idSong": 1, "name": "C", "duration": 1.0, "levelAcoustic": 1.0,
         "pages": [{"id": 103, "idState": 13, "lyrics": ")") +
           firstPageOfC + R"(", "offset": 0.0},
                   {"id": 104, "idState": 13, "lyrics": "second page of C", "offset": 5.0}]},
        {"id": 14, "idSong": 1, "name": "D", "duration": 1.0, "levelAcoustic": 1.0},
        {"id": 15, "idSong": 1, "name": "E", "duration": 1.0, "levelAcoustic": 1.0}],
      "transitions": [[31, 11, 21, 12, 0], [32, 11, 21, 13, 1], [33, 13, 22, 14, 0], [34, 13, 22, 15, 1]]})";
}

class SectionTest : public ModelTest
{
protected:
    ClsPointer<ClsSong> Load(const char* firstPageOfC)
    {
        ClsJson json;
        ClsString error;
        EXPECT_TRUE(ClsJsonParser().Parse(ClsString(SongText(firstPageOfC).c_str()), json, error));
        // Used only to fill the database; the tests get the song that is read back into songs.
        ClsSong song;
        song.FromJson(json);
        EXPECT_TRUE(song.Insert());
        songs.Select(ClsString("id = 1"));
        EXPECT_EQ(songs.Count(), 1u);
        return songs.IsEmpty() ? ClsPointer<ClsSong>() : songs.First()->value;
    }

    // Gives an empty pointer for an unknown name. The tests dereference the result at once, so
    // they must ask for a section that exists.
    static ClsPointer<ClsSection> Named(ClsSong& song, const char* name)
    {
        for (ClsPointer<ClsSection>& section : song.sections)
        {
            if (section->name == name)
                return section;
        }
        return ClsPointer<ClsSection>();
    }

    static std::set<std::string> StatesOf(const ClsSection& section)
    {
        ClsMap<int64_t, ClsPointer<ClsState>> out;
        section.GetStates(out);
        std::set<std::string> names;
        for (auto* node = out.First(); node != nullptr; node = out.Next(node))
            names.insert(node->value->name.CStr());
        return names;
    }

    // A member, so the loaded song stays in its set for as long as the test runs.
    ClsSongSet songs;
};
} // namespace

TEST_F(SectionTest, FirstLyricsComeFromTheSectionsOwnState)
{
    ClsPointer<ClsSong> song = Load("[%4]own words of C");
    // The path from S to X is L, then C. The words come from C, where it ends, and not from "lead
    // in" on L.
    EXPECT_EQ(Named(*song, "X")->GetFirstLyrics(), "[%4]own words of C");
    EXPECT_EQ(Named(*song, "Unreached")->GetFirstLyrics(), "");
    // E has no pages.
    EXPECT_EQ(Named(*song, "Y")->GetFirstLyrics(), "");
}

TEST_F(SectionTest, AnEmptyFirstPageGivesNoLyrics)
{
    ClsPointer<ClsSong> song = Load("");
    // An empty first page is the answer: neither the second page of C nor the lead-in takes its
    // place.
    EXPECT_EQ(Named(*song, "X")->GetFirstLyrics(), "");
}

TEST_F(SectionTest, StatesAreTheOwnOnesAndTheWayOut)
{
    ClsPointer<ClsSong> song = Load("c");
    // L is left out although it leads into X. D counts for X because it lies on the way from C to
    // Y, while E ends that path and belongs to Y.
    EXPECT_EQ(StatesOf(*Named(*song, "X")), (std::set<std::string>{"C", "D"}));
    EXPECT_EQ(StatesOf(*Named(*song, "Y")), (std::set<std::string>{"E"}));
    EXPECT_TRUE(StatesOf(*Named(*song, "Unreached")).empty());

    // What the caller had stays.
    ClsMap<int64_t, ClsPointer<ClsState>> out;
    // Starts the map with S, so after Y adds E there are two entries.
    out.Set(11, *song->states.Lookup(11));
    Named(*song, "Y")->GetStates(out);
    EXPECT_EQ(out.Count(), 2u);
}

TEST_F(SectionTest, WithoutASongThereIsNothingToFind)
{
    ClsSection loose;
    // Empty JSON leaves the section without members or a song, and the searches must then come
    // back empty.
    loose.FromJson(ClsJson());
    EXPECT_EQ(loose.sequence, 0);
    EXPECT_EQ(loose.GetFirstLyrics(), "");
    EXPECT_TRUE(StatesOf(loose).empty());
}

TEST_F(SectionTest, AStoredSectionStillNamedCannotBeDeleted)
{
    ClsPointer<ClsSong> song = Load("c");
    // The transitions from S still name X, so the database keeps it. Nothing names "Unreached",
    // which can go, leaving X and Y.
    EXPECT_FALSE(Named(*song, "X")->Delete());
    EXPECT_TRUE(Named(*song, "Unreached")->Delete());
    EXPECT_EQ(Count("Sections"), 2);
}
