// The Playlists tab built with 1,000 playlists of 20 items each (songs' arrangements, pictures and
// pauses, the arrangements of 1,000 songs), beside SQLite alone in the same process running the
// very SELECTs the tab's build runs (traced from the program, with their bound values) on the
// same file, each prepared, stepped through with every value read, and finalised. Both sides
// open the file afresh before each round (untimed) and are timed alike. Ours is the whole
// build: the selection and the table's rows (the rows show the names; a playlist is read whole,
// with its items, only when its row is chosen). Targets: within 16.7 ms (a frame) and at most 4x
// SQLite alone.
//
//   bench_PlaylistsTabBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/SqlitePeer.h"
#include "support/BenchAudio.h"
#include "support/TempFolder.h"

#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "screens/PlaylistListView.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSongs = 1000;
constexpr int32_t kPlaylists = 1000;
constexpr int32_t kItems = 20;
constexpr int64_t kUser = 31;

std::string folder;
std::string databasePath;
std::string statementsText;
ClsSqlitePeer peer;

// The songs with their default arrangements, and the user's playlists: items 5 and 15 of each a
// picture, item 10 a pause, the others songs' arrangements in turn.
bool MakeDatabase()
{
    folder = MakeTempFolder("cantilune-playlistsbench");
    if (folder.empty())
        return false;
    databasePath = folder + "/client.db";
    ClsSongLibraryShape shape;
    shape.songs = kSongs;
    shape.fullSongs = 0;
    shape.defaultArrangements = true;
    if (!MakeSongLibrary(databasePath, shape))
        return false;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    char sql[1024];
    std::snprintf(sql, sizeof sql,
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                  "INSERT INTO Playlists (id, idUser, name) SELECT i, %lld, printf('Service %%04d', "
                  "(i * 7919) %% %d) FROM n",
                  kPlaylists, static_cast<long long>(kUser), kPlaylists);
    // The owner's row of Users is left out: the tab reads the playlists by their idUser only.
    bool ok = database->Execute("PRAGMA foreign_keys = OFF") && database->Execute(sql);
    std::snprintf(sql, sizeof sql,
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                  "INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, "
                  "colourTo) SELECT i + 1, i / %d + 1, i %% %d, CASE WHEN i %% %d IN (5, 10, 15) THEN NULL ELSE "
                  "(i * 13) %% %d + 1 END, CASE WHEN i %% %d IN (5, 15) THEN 'hills.jpg' ELSE '' END, 0, 0 FROM n",
                  kPlaylists * kItems - 1, kItems, kItems, kItems, kSongs, kItems);
    ok = ok && database->Execute(sql);
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}

ClsPointer<ClsPlaylistListView> tab;

bool OpenOurs()
{
    tab.Release();
    ClsDatabase::Free();
    return ClsDatabase::Instance()->Open(ClsString(databasePath.c_str()), 30000);
}

bool BuildTab()
{
    if (tab.IsEmpty())
    {
        tab = ClsPointer<ClsPlaylistListView>(new ClsPlaylistListView);
        tab->SetSelf(ClsPointer<ClsView>(tab));
        tab->SetSize(400, 810, 0, 1.2);
        tab->SetTitle("Playlists");
    }
    tab->Build();
    return tab->rowPlaylists.size() == static_cast<size_t>(kPlaylists);
}

// The statements of one build, as the program ran them, for the peer.
bool RecordStatements(size_t& count)
{
    std::vector<std::string> statements;
    if (!OpenOurs() || !TraceStatements(BuildTab, statements))
        return false;
    count = statements.size();
    statementsText.clear();
    for (const std::string& statement : statements)
        statementsText += statement + ";\n";
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsSession signedIn;
    signedIn.id = 4242;
    signedIn.idUser = kUser;
    signedIn.idClient = 11;
    ClsSession::SetCurrent(signedIn);
    size_t statements = 0;
    if (!MakeDatabase() || !RecordStatements(statements))
    {
        std::fprintf(stderr, "could not build the database file\n");
        RemoveFolder(folder);
        return 1;
    }
    std::printf("%d playlists of %d items over the arrangements of %d songs: %zu statements per build\n",
                kPlaylists, kItems, kSongs, statements);
    ClsBenchComparison comparison;
    comparison.title = "Playlists tab built, 1,000 playlists of 20 items";
    comparison.ours = {"ours", BuildTab, OpenOurs};
    comparison.peer = {"SQLite alone", [] { return peer.Run(statementsText); },
                       [] { return peer.Open(databasePath); }};
    comparison.target = 4.0;
    comparison.rounds = BenchRounds(argc > 1 ? std::atoi(argv[1]) : 7);
    const ClsBenchResult result = RunComparison(comparison);
    if (result.ok)
        ReportMilliseconds("Playlists tab built, 1,000 playlists of 20 items", result.oursMs, 16.7);
    tab.Release();
    peer.Close();
    ClsDataManager::Free();
    ClsDatabase::Free();
    RemoveFolder(folder);
    return result.ok ? BenchExitStatus() : 1;
}
