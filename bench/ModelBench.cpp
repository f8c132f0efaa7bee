// Loading the song library from a database file: 5,000 song summaries (with their facts and the
// lyrics of their pages) and 200 full songs (with facts, sections, states, regions, pages and
// transitions, linked for playing), beside the very statements the program runs, run through
// the sqlite3 C API in this process on the same file, every column of every row read, in
// interleaved rounds. Both sides open the file afresh before each round (untimed), so neither
// starts with SQLite's page cache filled; ours frees the objects of its last load there too.
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/SqlitePeer.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Chords.h"
#include "model/Song.h"
#include "model/SongSimple.h"
#include "model/schema/UpgradeDatabase.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSongs = 5000;
constexpr int32_t kFullSongs = 200;
constexpr int32_t kStatesPerSong = 12;
constexpr int32_t kPagesPerState = 2;

std::string folder;
std::string databasePath;
// The statements each load runs, as the program prepared them (with their bound values), for
// the peer to run.
std::vector<std::string> summaryStatements;
std::vector<std::string> fullSongStatements;

const ClsString kFullSongsWhere("downloaded = 1");

bool MakeDatabase()
{
    folder = MakeTempFolder("cantilune-modelbench");
    if (folder.empty())
        return false;
    databasePath = folder + "/client.db";
    ClsSongLibraryShape shape;
    shape.songs = kSongs;
    shape.fullSongs = kFullSongs;
    shape.statesPerSong = kStatesPerSong;
    shape.pagesPerState = kPagesPerState;
    return MakeSongLibrary(databasePath, shape);
}

// Runs a load once with its statements traced for the peer.
template <class Load> bool RecordStatements(std::vector<std::string>& statements, Load load)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    const bool ok = TraceStatements(load, statements);
    ClsDatabase::Free();
    return ok;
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
ClsSqlitePeer peer;

bool OpenPeer()
{
    return peer.Open(databasePath);
}

bool PeerSummaries()
{
    return peer.Run(summaryStatements);
}

bool PeerFullSongs()
{
    return peer.Run(fullSongStatements);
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
    peer.Close();
    RemoveFolder(folder);
    return BenchExitStatus();
}
