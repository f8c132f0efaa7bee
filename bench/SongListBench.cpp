// The songs tab's search on a library of 5,000 songs (the catalogue of ModelBench: 200 of them
// with their states and lyric pages), the tab filling a 1280 x 800 window drawn in memory and
// presented into a headless screen (a copy of the drawn area), beside the sqlite3 shell running
// the same search as a LIKE query on the same database file, interleaved in one run.
//
// For title and lyrics searches of a common word, a rare one (three songs, placed by the
// benchmark in titles and in pages) and one that is absent, two figures of ours:
//   - the refilter: the search text read from the field and the rows shown or hidden (the delays
//     of the field and the search timer left out), from all rows shown;
//   - the change to the presented frame: the refilter, the window's new draw tree, its render
//     pass and the copy onto the screen;
//   - the change to the frame when the search is cleared again (every row back).
// The peer is the same search as a LIKE query (the ids of the matching songs) run by SQLite alone
// in this process on a connection of its own to the file, timed there like ours, as often as
// ours refilters in a round. Targets: every change-to-frame, the search's and the clearing's,
// within one frame at 60 Hz (16.7 ms, the worst over all rounds); every refilter at most 1x the
// query.
//
//   bench_SongListBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/BenchAudio.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/SongsTabWindow.h"
#include "support/SqlitePeer.h"

#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "screens/PurchaseListView.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 800;
constexpr int32_t kSongs = 5000;
constexpr int32_t kFullSongs = 200;
// Searches per round and side.
constexpr int32_t kSearches = 10;
constexpr double kFrameTargetMs = 1000.0 / 60.0;

using Clock = BenchClock;

struct Search
{
    const char* name;
    int32_t groupBy;
    const char* text;
    std::string query; // the peer's
};

// The rare word: in the titles of three songs and in one page each of three songs with lyrics.
constexpr char kRare[] = "jubilee";

bool PlaceRareWord(const std::string& path)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(ClsString(path.c_str()), 30000))
        return false;
    const bool ok =
        database->Execute("UPDATE Songs SET title = title || ' Jubilee' WHERE id IN (101, 2502, 4903)") &&
        database->Execute("UPDATE Pages SET lyrics = lyrics || ' jubilee' WHERE id IN (SELECT MIN(Pages.id) FROM "
                          "Pages JOIN States ON States.id = Pages.idState WHERE States.idSong IN (25, 2500, 5000) "
                          "GROUP BY States.idSong)");
    ClsSettings::Free();
    ClsDatabase::Free();
    return ok;
}

std::string Repeated(const std::string& statement, int32_t times)
{
    std::string text;
    for (int32_t i = 0; i < times; ++i)
        text += statement;
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    int32_t rounds = BenchRounds(7);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);

    const std::string folder = MakeTempFolder("cantilune-songlistbench");
    if (folder.empty())
        return 1;
    ContentFolder = ClsString((folder + "/content/").c_str());
    const std::string path = folder + "/client.db";
    ClsSongLibraryShape shape;
    shape.songs = kSongs;
    shape.fullSongs = kFullSongs;
    shape.defaultArrangements = true;
    ClsSongsTabWindow window(kWidth, kHeight);
    if (!MakeSongLibrary(path, shape) || !PlaceRareWord(path) || !window.Open(path, kSongs))
    {
        std::fprintf(stderr, "the library could not be made or listed\n");
        RemoveFolder(folder);
        return 1;
    }

    const std::string lyricsQuery = "SELECT DISTINCT States.idSong FROM Pages JOIN States ON States.id = "
                                    "Pages.idState WHERE Pages.lyrics LIKE '%";
    std::vector<Search> searches = {
        {"title, common", ClsPurchaseListView::kByTitle, "grace", ""},
        {"title, rare", ClsPurchaseListView::kByTitle, kRare, ""},
        {"title, absent", ClsPurchaseListView::kByTitle, "zebra", ""},
        {"lyrics, common", ClsPurchaseListView::kByLyrics, "grace", ""},
        {"lyrics, rare", ClsPurchaseListView::kByLyrics, kRare, ""},
        {"lyrics, absent", ClsPurchaseListView::kByLyrics, "zebra", ""},
    };
    for (Search& search : searches)
        search.query = search.groupBy == ClsPurchaseListView::kByTitle
                           ? "SELECT id FROM Songs WHERE title LIKE '%" + std::string(search.text) + "%';"
                           : lyricsQuery + search.text + "%';";

    ClsSqlitePeer peer;
    bool failed = !peer.Open(path);
    for (const Search& search : searches)
    {
        window.GroupBy(search.groupBy);
        window.Type("");
        window.Frame();
        window.Type(search.text);
        const int32_t shown = window.Shown();
        std::printf("%-16s \"%s\": %d of %d songs shown\n", search.name, search.text, shown, kSongs);
        window.Type("");
        // Ours and the peer have to agree on the songs found.
        if (!peer.Run(search.query) || peer.Rows() != static_cast<size_t>(shown))
        {
            std::fprintf(stderr, "the query found %zu for \"%s\"\n", peer.Rows(), search.text);
            failed = true;
        }
    }

    // Interleaved: for each search, a round of ours (from all rows shown: the refilter, then the
    // frame) and the peer's queries, in turn.
    struct Figures
    {
        std::vector<double> refilter, frame, cleared, peer;
        double worstFrame = 0;
        double worstCleared = 0;
    };
    std::vector<Figures> figures(searches.size());
    for (int32_t round = -1; round < rounds && !failed; ++round)
    {
        for (size_t s = 0; s < searches.size(); ++s)
        {
            const Search& search = searches[s];
            window.GroupBy(search.groupBy);
            double refilterMs = 0, frameMs = 0, worst = 0, clearedMs = 0, worstCleared = 0;
            for (int32_t i = 0; i < kSearches; ++i)
            {
                const Clock::time_point clearing = Clock::now();
                window.Type("");
                window.Frame();
                const double cleared = MsSince(clearing);
                if (i > 0)
                {
                    clearedMs += cleared;
                    worstCleared = std::max(worstCleared, cleared);
                }
                const Clock::time_point start = Clock::now();
                window.Type(search.text);
                const double refilter = MsSince(start);
                window.Frame();
                const double frame = MsSince(start);
                refilterMs += refilter;
                frameMs += frame;
                worst = std::max(worst, frame);
            }
            const std::string queries = Repeated(search.query, kSearches);
            const Clock::time_point start = Clock::now();
            failed = failed || !peer.Run(queries);
            const double peerMs = MsSince(start);
            if (round < 0)
                continue; // the warm-up
            Figures& f = figures[s];
            f.refilter.push_back(refilterMs / kSearches);
            f.frame.push_back(frameMs / kSearches);
            f.peer.push_back(peerMs);
            f.worstFrame = std::max(f.worstFrame, worst);
            // The first clearing of a round follows another search's rows.
            f.cleared.push_back(clearedMs / (kSearches - 1));
            f.worstCleared = std::max(f.worstCleared, worstCleared);
        }
    }
    window.Type("");
    window.Close();
    peer.Close();
    RemoveFolder(folder);
    if (failed)
    {
        std::fprintf(stderr, "the search or the peer's query failed\n");
        return 1;
    }

    std::printf("\n%-16s %12s %12s %12s %12s %12s %14s %10s\n", "search", "refilter ms", "to frame ms",
                "worst frame", "cleared ms", "worst clear", "LIKE query ms", "ratio");
    for (size_t s = 0; s < searches.size(); ++s)
    {
        const Figures& f = figures[s];
        const double queryMs = MedianOf(f.peer) / kSearches;
        const double refilter = MedianOf(f.refilter);
        std::printf("%-16s %12.3f %12.3f %12.3f %12.3f %12.3f %14.3f %10.2f\n", searches[s].name, refilter,
                    MedianOf(f.frame), f.worstFrame, MedianOf(f.cleared), f.worstCleared, queryMs,
                    queryMs > 0 ? refilter / queryMs : 0.0);
        const std::string title = std::string("Songs tab: ") + searches[s].name;
        ReportComparison(title + " refilter vs LIKE", refilter, "SQLite alone LIKE", queryMs, 1.0);
        ReportMilliseconds(title + " worst change to frame", f.worstFrame, kFrameTargetMs);
        ReportMilliseconds(title + " worst clearing to frame", f.worstCleared, kFrameTargetMs);
    }
    std::printf("(%d rounds of %d searches each; the query is SQLite's own in this process)\n", rounds, kSearches);
    return BenchExitStatus();
}
