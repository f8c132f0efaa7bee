// Loading the song library from a database file: 5,000 song summaries (with their facts and the
// lyrics of their pages) and 200 full songs (with facts, sections, states, regions, pages and
// transitions, linked for playing), beside the very statements the program runs, run through
// the sqlite3 C API in this process on the same file, every column of every row read, in
// interleaved rounds. Both sides open the file afresh before each round (untimed), so neither
// starts with SQLite's page cache filled; ours frees the objects of its last load there too.
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/Rounds.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Chords.h"
#include "model/Song.h"
#include "model/SongSimple.h"
#include "model/schema/UpgradeDatabase.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSongs = 5000;
constexpr int32_t kFullSongs = 200;
constexpr int32_t kSections = 8;
constexpr int32_t kStatesPerSong = 12;
constexpr int32_t kPagesPerState = 2;

std::string folder;
std::string databasePath;
// The statements each load runs, as the program prepared them (with their bound values), for
// the peer to run.
std::vector<std::string> summaryStatements;
std::vector<std::string> fullSongStatements;

const ClsString kFullSongsWhere("downloaded = 1");

const char* const kWords[] = {"grace", "light", "morning", "mercy",  "faithful", "song",   "heart",   "rise",
                              "glory", "hope",  "holy",    "river",  "mountain", "peace",  "shine",   "ever",
                              "love",  "king",  "name",    "praise", "strong",   "wonder", "endless", "day"};
const char* const kChords[] = {"G", "D/F#", "Em7", "Cmaj7", "Am", "Dsus4", "Bm", "C"};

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
bool StoreSong(int32_t number, bool full, uint32_t& seed)
{
    ClsSong song;
    song.id = number;
    song.cnlID = 10000 + number;
    song.productID = ClsString(("song." + std::to_string(number)).c_str());
    song.directory = ClsString(("song-" + std::to_string(number)).c_str());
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
        const int64_t sectionBase = static_cast<int64_t>(number) * 100;
        const int64_t stateBase = static_cast<int64_t>(number) * 100;
        for (int32_t i = 0; i < kSections; ++i)
        {
            ClsPointer<ClsSection> section(new ClsSection());
            section->id = sectionBase + i;
            section->name = i == kSections - 1 ? "End" : ClsString(("Part " + std::to_string(i)).c_str());
            section->sequence = i;
            song.sections.Append(section);
        }
        for (int32_t i = 0; i < kStatesPerSong; ++i)
        {
            ClsPointer<ClsState> state(new ClsState());
            state->id = stateBase + i;
            state->name = ClsString(("State " + std::to_string(i)).c_str());
            state->duration = 20.0 + i;
            for (int32_t type = 1; type <= 3; ++type)
            {
                ClsPointer<ClsRegion> region(new ClsRegion());
                region->id = (stateBase + i) * 10 + type;
                region->type = type;
                region->filename =
                    ClsString(("state" + std::to_string(i) + "_" + std::to_string(type) + ".ogg").c_str());
                state->regions.Add(region);
            }
            for (int32_t p = 0; p < kPagesPerState; ++p)
            {
                ClsPointer<ClsPage> page(new ClsPage());
                page->id = (stateBase + i) * 10 + p;
                page->lyrics = PageLyrics(seed);
                page->offset = p * 10.0;
                state->pages.Append(page);
            }
            song.states.Add(state);
        }
        // State i leads into section (i + 1) % kSections through one or two states.
        int64_t transitionId = static_cast<int64_t>(number) * 100;
        for (int32_t i = 0; i < kStatesPerSong; ++i)
        {
            int32_t target = (i + 1) % kSections;
            int32_t steps = i % 3 == 0 ? 2 : 1;
            for (int32_t step = 0; step < steps; ++step)
            {
                ClsPointer<ClsTransition> transition(new ClsTransition());
                transition->id = ++transitionId;
                transition->fromState = stateBase + i;
                transition->toSection = sectionBase + target;
                transition->state = stateBase + (i + 1 + step) % kStatesPerSong;
                transition->sequence = step;
                song.transitions.Add(transition);
            }
        }
    }
    return song.Insert();
}

bool MakeDatabase()
{
    folder = MakeTempFolder("cantilune-modelbench");
    if (folder.empty())
        return false;
    databasePath = folder + "/client.db";
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    // This device's own range lies apart from the ids the songs bring from the web service.
    database->SetClientId(7);
    ClsString error;
    if (!UpgradeDatabase(error))
    {
        std::fprintf(stderr, "the schema could not be made: %s\n", error.CStr());
        return false;
    }
    bool ok = database->BeginTransaction();
    uint32_t seed = 7;
    for (int32_t number = 1; ok && number <= kSongs; ++number)
    {
        ok = StoreSong(number, number % (kSongs / kFullSongs) == 0, seed);
        if (!ok)
            std::fprintf(stderr, "song %d could not be stored\n", number);
    }
    ok = ok && database->EndTransaction();
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}

int TraceStatement(unsigned type, void* context, void* statement, void* text)
{
    if (type == SQLITE_TRACE_STMT && std::strncmp(static_cast<const char*>(text), "--", 2) != 0)
    {
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<std::vector<std::string>*>(context)->push_back(expanded != nullptr ? expanded
                                                                                      : static_cast<const char*>(text));
        sqlite3_free(expanded);
    }
    return 0;
}

// Runs a load once with its statements traced for the peer.
template <class Load> bool RecordStatements(std::vector<std::string>& statements, Load load)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    sqlite3_trace_v2(database->GetConnection(), SQLITE_TRACE_STMT, TraceStatement, &statements);
    bool ok = load();
    sqlite3_trace_v2(database->GetConnection(), 0, nullptr, nullptr);
    ClsDatabase::Free();
    return ok && !statements.empty();
}

// What the last load made. It stays until the next round's untimed preparation: a load ends
// when its objects are there, and the list they fill lives on in the program.
std::unique_ptr<ClsSongSimpleSet> summaries;
std::unique_ptr<ClsSongSet> fullSongs;

bool LoadSummaries(size_t& count)
{
    summaries = std::make_unique<ClsSongSimpleSet>();
    bool ok = summaries->Select(ClsString());
    count = summaries->Count();
    return ok;
}

bool LoadFullSongs(size_t& count)
{
    fullSongs = std::make_unique<ClsSongSet>();
    bool ok = fullSongs->Select(kFullSongsWhere);
    count = fullSongs->Count();
    return ok;
}

// The program's side: the last load's objects freed and the file opened afresh (untimed), then
// the load.
bool OpenOurs()
{
    summaries.reset();
    fullSongs.reset();
    ClsDatabase::Free();
    return ClsDatabase::Instance()->Open(ClsString(databasePath.c_str()), 30000);
}

template <bool (*Load)(size_t&), size_t Expected> bool Ours()
{
    size_t count = 0;
    return Load(count) && count == Expected;
}

// The peer: the same statements through the C API, every column of every row read as its type.
sqlite3* peer = nullptr;
uint64_t peerChecksum = 0;

bool OpenPeer()
{
    if (peer != nullptr)
        sqlite3_close(peer);
    peer = nullptr;
    return sqlite3_open_v2(databasePath.c_str(), &peer, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
}

bool RunStatements(const std::vector<std::string>& statements)
{
    uint64_t checksum = 0;
    for (const std::string& sql : statements)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(peer, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
            return false;
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        {
            int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c)
            {
                switch (sqlite3_column_type(statement, c))
                {
                case SQLITE_INTEGER:
                    checksum += static_cast<uint64_t>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    checksum += static_cast<uint64_t>(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                {
                    const unsigned char* text = sqlite3_column_text(statement, c);
                    int bytes = sqlite3_column_bytes(statement, c);
                    checksum += static_cast<uint64_t>(bytes) + (bytes > 0 ? text[bytes - 1] : 0);
                    break;
                }
                case SQLITE_BLOB:
                    checksum += static_cast<uint64_t>(sqlite3_column_bytes(statement, c));
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE)
            return false;
    }
    peerChecksum += checksum;
    return true;
}

bool PeerSummaries()
{
    return RunStatements(summaryStatements);
}

bool PeerFullSongs()
{
    return RunStatements(fullSongStatements);
}

void Compare(const char* title, bool (*ours)(), bool (*theirs)(), double target)
{
    ClsBenchComparison comparison;
    comparison.title = title;
    comparison.ours = {"ours", ours, OpenOurs};
    comparison.peer = {"sqlite3 API", theirs, OpenPeer};
    comparison.target = target;
    comparison.rounds = BenchRounds(9);
    RunComparison(comparison);
}
} // namespace

int main()
{
    size_t count = 0;
    bool ok = MakeDatabase() &&
              RecordStatements(summaryStatements, [&] { return LoadSummaries(count) && count == kSongs; }) &&
              RecordStatements(fullSongStatements, [&] { return LoadFullSongs(count) && count == kFullSongs; });
    if (!ok)
    {
        std::fprintf(stderr, "could not build the database file\n");
        RemoveFolder(folder);
        return 1;
    }
    std::printf("%d song summaries (%zu statements) and %d full songs (%zu statements; %d states, %d regions, "
                "%d pages each)\n",
                kSongs, summaryStatements.size(), kFullSongs, fullSongStatements.size(), kStatesPerSong,
                kStatesPerSong * 3, kStatesPerSong * kPagesPerState);
    Compare("5,000 song summaries loaded", Ours<LoadSummaries, kSongs>, PeerSummaries, 1.3);
    Compare("200 full songs loaded", Ours<LoadFullSongs, kFullSongs>, PeerFullSongs, 1.2);
    summaries.reset();
    fullSongs.reset();
    ClsDatabase::Free();
    if (peer != nullptr)
        sqlite3_close(peer);
    RemoveFolder(folder);
    return 0;
}
