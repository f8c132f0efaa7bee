/*
 * Generates a song library from fixed word and chord tables, so that the same shape gives the same
 * content each time. MakeSongLibrary opens the database, brings the schema up and calls StoreSong
 * for the numbers from 1 upwards inside one transaction. StoreSong builds a song with its parts in
 * memory and then inserts it. A single seed is passed through these calls and drawn on only for
 * lyrics, so the text of a page depends on the full songs stored before it.
 */
#include "support/SongLibrary.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Chords.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"

#include <cstdio>

namespace
{
// The lookups use % 24 for this table and % 8 for kChords as plain numbers, so a change in either
// table's length must be carried over to them.
const char* const kWords[] = {"grace", "light", "morning", "mercy",  "faithful", "song",   "heart",   "rise",
                              "glory", "hope",  "holy",    "river",  "mountain", "peace",  "shine",   "ever",
                              "love",  "king",  "name",    "praise", "strong",   "wonder", "endless", "day"};
const char* const kChords[] = {"G", "D/F#", "Em7", "Cmaj7", "Am", "Dsus4", "Bm", "C"};

// A linear congruential step that wraps at 32 bits. The low bits of such a generator repeat after
// few steps, so the lowest eight are dropped and 24 bits are returned. From seed 7 the new seed is
// 3429651764 and the result 13397077, whose remainder by 8 is 5: the first chord is "Dsus4".
uint32_t Next(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffff;
}

// Two lines of lyrics with a chord token before some of the words.
ClsString PageLyrics(uint32_t& seed)
{
    std::string text;
    for (int32_t line = 0; line < 2; ++line)
    {
        if (line > 0)
            text += "\n";
        for (int32_t word = 0; word < 7; ++word)
        {
            // Words 0, 3 and 6 get a chord, three to a line. The chord is drawn before its word,
            // so a page takes 20 numbers from the seed, and changing that count alters the lyrics
            // that follow.
            if (word % 3 == 0)
            {
                text += "[";
                text += ChordsToTokens(ClsString(kChords[Next(seed) % 8])).CStr();
                text += "]";
            }
            text += kWords[Next(seed) % 24];
            text += word < 6 ? " " : "";
        }
    }
    return ClsString(text.c_str());
}

ClsPointer<ClsSongFact> Fact(const char* name, const std::string& value, int32_t sequence)
{
    ClsPointer<ClsSongFact> fact(new ClsSongFact());
    fact->name = name;
    fact->value = value.c_str();
    fact->sequence = sequence;
    return fact;
}

// A song as the web service would deliver it: facts always; sections, states with three
// regions and two pages each, and a path from every state into every next section for the
// full ones. Ids are the server's own (positive, per table).
bool StoreSong(int32_t number, bool full, const ClsSongLibraryShape& shape, uint32_t& seed)
{
    ClsSong song;
    song.id = number;
    song.cnlID = 10000 + number;
    song.productID = ClsString(("song." + std::to_string(number)).c_str());
    song.directory = ClsString(("song-" + std::to_string(number)).c_str());
    // The number at the end keeps titles apart when the two words repeat. Song 30 takes words 6
    // and 1 and becomes "heart light 30".
    song.title = ClsString(
        (std::string(kWords[number % 24]) + " " + kWords[(number / 24) % 24] + " " + std::to_string(number))
            .c_str());
    song.subtitle = "";
    song.composer = "A. Writer";
    song.version = 1 + number % 4;
    song.downloaded = full;
    song.key = kChords[number % 8];
    song.facts.Append(Fact("Writer(s)", "A. Writer, B. Writer", 0));
    song.facts.Append(Fact("Publishing", "Quiet Harbour Music", 1));
    song.facts.Append(Fact("CCLI", std::to_string(7000000 + number), 2));
    song.facts.Append(Fact("Theme", std::string(kWords[number % 24]) + ", " + kWords[(number + 5) % 24], 3));
    song.facts.Append(Fact("Genre", number % 2 ? "Contemporary" : "Hymn", 4));
    song.facts.Append(Fact("Description", "A song of " + std::string(kWords[(number + 9) % 24]) + ".", 5));
    if (full)
    {
        // Each song has a block of 100 ids in a table: song 25 has sections 2500 to 2507 with the
        // default shape. More than 100 sections or states would run into the next song's block.
        // Sections and states may share numbers because ids count per table.
        const int64_t sectionBase = static_cast<int64_t>(number) * 100;
        const int64_t stateBase = static_cast<int64_t>(number) * 100;
        for (int32_t i = 0; i < shape.sections; ++i)
        {
            ClsPointer<ClsSection> section(new ClsSection());
            section->id = sectionBase + i;
            section->name = i == shape.sections - 1 ? "End" : ClsString(("Part " + std::to_string(i)).c_str());
            section->sequence = i;
            song.sections.Append(section);
        }
        for (int32_t i = 0; i < shape.statesPerSong; ++i)
        {
            ClsPointer<ClsState> state(new ClsState());
            state->id = stateBase + i;
            state->name = ClsString(("State " + std::to_string(i)).c_str());
            state->duration = 20.0 + i;
            for (int32_t type = 1; type <= 3; ++type)
            {
                ClsPointer<ClsRegion> region(new ClsRegion());
                // Ten ids are set apart for each state, here and for the pages below. State 3 of
                // song 25 is 2503, so its regions are 25031 to 25033 and its pages start at 25030;
                // more than ten pages would reach into the next state's ids.
                region->id = (stateBase + i) * 10 + type;
                region->type = type;
                region->filename =
                    ClsString(("state" + std::to_string(i) + "_" + std::to_string(type) + ".ogg").c_str());
                state->regions.Add(region);
            }
            for (int32_t p = 0; p < shape.pagesPerState; ++p)
            {
                ClsPointer<ClsPage> page(new ClsPage());
                page->id = (stateBase + i) * 10 + p;
                page->lyrics = PageLyrics(seed);
                // Pages start 10 apart and a state lasts at least 20, so the two pages of the
                // default shape both begin within their state.
                page->offset = p * 10.0;
                state->pages.Append(page);
            }
            song.states.Add(state);
        }
        // State i leads into section (i + 1) % shape.sections through one or two states.
        int64_t transitionId = static_cast<int64_t>(number) * 100;
        // The modulo needs at least one section whenever there are states. With 8 sections and 12
        // states, state 7 wraps round to section 0 and state 11 leads to section 4. States 0, 3, 6
        // and 9 take two steps and the others one, which makes 16 transitions for a full song.
        for (int32_t i = 0; i < shape.statesPerSong; ++i)
        {
            int32_t target = (i + 1) % shape.sections;
            int32_t steps = i % 3 == 0 ? 2 : 1;
            for (int32_t step = 0; step < steps; ++step)
            {
                ClsPointer<ClsTransition> transition(new ClsTransition());
                transition->id = ++transitionId;
                transition->fromState = stateBase + i;
                transition->toSection = sectionBase + target;
                // The states passed through are the ones that follow i, wrapping at the end: state
                // 3 goes through 4 and then 5, state 11 through 0.
                transition->state = stateBase + (i + 1 + step) % shape.statesPerSong;
                transition->sequence = step;
                song.transitions.Add(transition);
            }
        }
    }
    return song.Insert();
}

} // namespace

bool MakeSongLibrary(const std::string& path, const ClsSongLibraryShape& shape)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(path.c_str()), 30000))
        return false;
    // This device's own range lies apart from the ids the songs bring from the web service.
    database->SetClientId(7);
    ClsString error;
    if (!UpgradeDatabase(error))
    {
        std::fprintf(stderr, "the schema could not be made: %s\n", error.CStr());
        ClsSettings::Free();
        ClsDatabase::Free();
        return false;
    }
    bool ok = database->BeginTransaction();
    uint32_t seed = 7;
    // Whole-number division: 5000 songs with 200 full ones give 25, so songs 25, 50 and on to 5000
    // are full. An uneven split can miss the number asked for, as 10 songs with 4 full ones give 2
    // and so five full songs. When more full songs than songs are asked for the result is 0, which
    // means none and also keeps the modulo below from dividing by zero.
    const int32_t every = shape.fullSongs > 0 ? shape.songs / shape.fullSongs : 0;
    for (int32_t number = 1; ok && number <= shape.songs; ++number)
    {
        ok = StoreSong(number, every > 0 && number % every == 0, shape, seed);
        if (!ok)
            std::fprintf(stderr, "song %d could not be stored\n", number);
    }
    // Runs after the songs are in, as it takes its rows from them; each arrangement reuses its
    // song's id as its own.
    if (ok && shape.defaultArrangements)
        ok = database->Execute("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                               "capoPosition, pitchChange, tempoChange) SELECT id, id, NULL, 'Default', '', 0, 0, 0, "
                               "0, 0 FROM Songs");
    // EndTransaction stands first so that it runs even when a song failed; with the operands
    // swapped, the short circuit would skip it and leave the transaction open when the database is
    // freed.
    ok = database->EndTransaction() && ok;
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}
