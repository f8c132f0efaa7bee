// The arrangements tab's Build with 5,000 of the user's own arrangements (one per song of a
// 5,000-song library): the SELECT of the arrangements with their songs' titles and the 5,000
// rows laid out in a 400 x 800 table, beside SQLite alone in the same process running the very
// statements the Build ran (traced once from it) on a connection of its own to the same file,
// every value of every row read, in the same run and timed alike. The Build sorts the rows by
// title itself, so the peer's SELECT of the arrangements is given the ORDER BY that yields them
// in that order: both sides end with the same rows in the same order. Targets: a Build within
// one frame (16.7 ms) and at most 4x SQLite alone.
//
//   bench_ArrangementTabBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/BenchAudio.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/SqlitePeer.h"
#include "support/TempFolder.h"

#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "screens/ArrangementListView.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kArrangements = 5000;
constexpr int64_t kUser = 31;

std::string folder;
std::string databasePath;
ClsPointer<ClsArrangementListView> tab;

bool MakeDatabase()
{
    folder = MakeTempFolder("cantilune-arrangementtab");
    if (folder.empty())
        return false;
    databasePath = folder + "/client.db";
    ClsSongLibraryShape shape;
    shape.songs = kArrangements;
    shape.fullSongs = 50;
    if (!MakeSongLibrary(databasePath, shape))
        return false;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(databasePath.c_str()), 30000))
        return false;
    // The user's own arrangements as a synchronisation stores them (the user's row is not
    // what is measured: the references are not checked for it).
    bool ok = database->Execute("PRAGMA foreign_keys = OFF") &&
              database->Execute("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                                "capoPosition, pitchChange, tempoChange) SELECT id + 100000000, id, 31, 'Evening ' || "
                                "id, '', 0, 0, 0, 2, 0 FROM Songs") &&
              database->Execute("PRAGMA foreign_keys = ON");
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}

bool Build()
{
    tab->Build();
    return tab->rowArrangements.size() == static_cast<size_t>(kArrangements);
}

// The statements of one Build, for the peer.
std::vector<std::string> statements;
ClsSqlitePeer peer;

bool RecordStatements()
{
    if (!TraceStatements(Build, statements))
        return false;
    for (const std::string& statement : statements)
        std::printf("  %s\n", statement.c_str());
    for (std::string& statement : statements)
        if (statement.rfind("SELECT Arrangements.id", 0) == 0 && statement.find("ORDER BY") == std::string::npos)
            statement += " ORDER BY Songs.title";
    return peer.Open(databasePath);
}

bool RunPeer()
{
    return peer.Run(statements);
}
} // namespace

int main(int argc, char** argv)
{
    const int32_t rounds = BenchRounds(argc > 1 ? std::atoi(argv[1]) : 7);
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    if (!MakeDatabase() || !ClsDatabase::Instance()->Open(ClsString(databasePath.c_str()), 30000))
    {
        std::fprintf(stderr, "the library could not be made\n");
        return 1;
    }
    ClsSession session;
    session.id = 1;
    session.idUser = kUser;
    ClsSession::SetCurrent(session);

    tab = ClsPointer<ClsArrangementListView>(new ClsArrangementListView);
    tab->SetSelf(ClsPointer<ClsView>(tab));
    tab->SetTitle("Arrangements");
    tab->SetSize(400, 800, 0, 1.2);
    tab->Init();
    std::printf("the statements of one Build:\n");
    if (!RecordStatements())
    {
        std::fprintf(stderr, "the tab did not list %d arrangements\n", kArrangements);
        return 1;
    }

    ClsBenchComparison comparison;
    comparison.title = "arrangements tab Build, 5,000 arrangements";
    comparison.ours = {"ours", Build, nullptr};
    comparison.peer = {"SQLite alone, the same SELECTs", RunPeer, nullptr};
    comparison.target = 4.0;
    comparison.rounds = rounds;
    const ClsBenchResult result = RunComparison(comparison);
    if (result.ok)
        ReportMilliseconds("arrangements tab Build, 5,000 arrangements (one frame)", result.oursMs, 16.7);

    tab = ClsPointer<ClsArrangementListView>();
    peer.Close();
    ClsDataManager::Free();
    ClsSession::SetCurrent(ClsSession());
    ClsSettings::Free();
    ClsDatabase::Free();
    RemoveFolder(folder);
    return result.ok ? BenchExitStatus() : 1;
}
