#include "core/Json.h"
#include "core/MessageLoop.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "model/Change.h"
#include "model/Playlist.h"
#include "online/DataManager.h"
#include "online/RecordSetMerges.h"
#include "online/ReplyMerge.h"
#include "online/Session.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The account's catalogue is read on a worker and stored in slices: the application loop handles
// other messages between the slices, the result is the whole merge's, and a merge cut short keeps
// what it stored, holds back the synchronisation's mark when the manager goes, and the next start
// stores the rest.

namespace
{
constexpr char kCookie[] = "SESSION-5c1e-large-replies";

// A song of the catalogue and its default arrangement, under ids of their own, without content
// as the account's song list and default arrangements send them.
std::string SongJson(int index)
{
    const int id = 100000 + index;
    return "{\"id\":" + std::to_string(id) + ",\"cnlID\":" + std::to_string(5000 + index) + ",\"productID\":\"song." +
           std::to_string(index) + "\",\"directory\":\"song-" + std::to_string(index) + "\",\"title\":\"Song " +
           std::to_string(index) + "\",\"subtitle\":\"\",\"composer\":\"A. Rivers\",\"version\":1,\"key\":\"D\"}";
}

std::string ArrangementJson(int index)
{
    const int id = 100000 + index;
    return "{\"id\":" + std::to_string(id + 500000) + ",\"idSong\":" + std::to_string(id) +
           ",\"idUser\":null,\"name\":\"Song " + std::to_string(index) +
           "\",\"background\":\"\",\"colourFrom\":0,\"colourTo\":0,\"capoPosition\":0,"
           "\"pitchChange\":0,\"tempoChange\":0}";
}

template <class Make> std::string List(int count, Make make)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "" : ",") + make(i);
    return list + "]";
}

// Handled on the loop again and again until stopped: each time, it counts what the test asks
// of the database as it stands (between two slices of a merge, if one is going on) and may act.
class Ticker : public ClsMessageTarget
{
public:
    explicit Ticker(ClsMessageLoop& loop, const char* countSql) : loop_(loop), countSql_(countSql) {}

    void Start() { loop_.Post(this, 0, 0, 0); }

    bool OnMessage(int32_t, int32_t) override
    {
        if (stop)
            return true;
        ++ticks;
        int32_t count = 0;
        ClsRecordset rs;
        if (rs.Prepare(countSql_) && rs.Next() && rs.GetInt(0, count) && count > 0 && count < whole)
        {
            ++partial;
            if (onPartial)
            {
                std::function<void()> once = std::move(onPartial);
                onPartial = nullptr;
                once();
            }
        }
        loop_.Post(this, 0, 0, 0);
        return true;
    }

    // On the loop.
    bool stop = false;
    int32_t whole = 0;
    // Ticks that found some but not all of it stored.
    std::atomic<int> partial{0};
    std::atomic<int> ticks{0};
    // Called at the first such tick.
    std::function<void()> onPartial;

private:
    ClsMessageLoop& loop_;
    const char* countSql_;
};

// pause_slice(), called by a trigger before each song is inserted: the first call, from inside a
// slice's transaction, waits there until the test lets it go; the call numbered failAt answers 1
// (the trigger then fails the insert, as a full disk would). On the loop's own thread it never
// waits (a slice stored there would hold the loop that lets it go) and only notes that it ran
// there.
class SlicePause
{
public:
    explicit SlicePause(std::thread::id loopThread, int failAt) : loopThread_(loopThread), failAt_(failAt) {}

    // On the loop, while nothing is lent.
    bool Register()
    {
        return sqlite3_create_function_v2(ClsDatabase::Instance()->GetConnection(), "pause_slice", 0,
                                          SQLITE_UTF8, this, &Call, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    bool IsPaused()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return paused_;
    }

    bool RanOnLoop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return onLoop_;
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static void Call(sqlite3_context* context, int, sqlite3_value**)
    {
        auto* self = static_cast<SlicePause*>(sqlite3_user_data(context));
        std::unique_lock<std::mutex> lock(self->mutex_);
        if (std::this_thread::get_id() == self->loopThread_)
        {
            self->onLoop_ = true;
        }
        else if (!self->paused_)
        {
            self->paused_ = true;
            self->changed_.wait(lock, [self] { return self->released_; });
        }
        sqlite3_result_int(context, ++self->calls_ == self->failAt_ ? 1 : 0);
    }

    const std::thread::id loopThread_;
    const int failAt_;
    int calls_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool onLoop_ = false;
    bool released_ = false;
};

// note_writer(), called by a trigger before each row is written: notes which thread writes it,
// under the name of the table given (none for the songs' trigger).
class WriterNotes
{
public:
    // On the loop, while nothing is lent.
    bool Register()
    {
        return sqlite3_create_function_v2(ClsDatabase::Instance()->GetConnection(), "note_writer", -1, SQLITE_UTF8,
                                          this, &Call, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The threads that wrote rows (of the table named).
    std::set<long> Writers(const std::string& table = std::string())
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writers_[table];
    }

private:
    static void Call(sqlite3_context* context, int count, sqlite3_value** values)
    {
        auto* self = static_cast<WriterNotes*>(sqlite3_user_data(context));
        const long thread = syscall(SYS_gettid);
        std::string table;
        if (count > 0 && sqlite3_value_text(values[0]) != nullptr)
            table = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->writers_[table].insert(thread);
        sqlite3_result_int(context, 0);
    }

    std::mutex mutex_;
    std::map<std::string, std::set<long>> writers_;
};

// Handled on the loop again and again until its condition holds, then acts once. Nothing of the
// database is touched before (a slice may hold it).
class WhenOnLoop : public ClsMessageTarget
{
public:
    WhenOnLoop(ClsMessageLoop& loop, std::function<bool()> condition, std::function<void()> action)
        : loop_(loop), condition_(std::move(condition)), action_(std::move(action))
    {
    }

    void Start() { loop_.Post(this, 0, 0, 0); }

    bool OnMessage(int32_t, int32_t) override
    {
        if (done)
            return true;
        if (condition_())
        {
            done = true;
            action_();
        }
        else
        {
            loop_.Post(this, 0, 0, 0);
        }
        return true;
    }

    // On the loop.
    bool done = false;

private:
    ClsMessageLoop& loop_;
    std::function<bool()> condition_;
    std::function<void()> action_;
};

class ReplyMergeTest : public OnlineTest
{
protected:
    // More than two slices of the catalogue.
    static constexpr int kCatalogueSongs = 5000;

    void SetUp() override
    {
        OnlineTest::SetUp();
        Sql("INSERT INTO Clients VALUES(11, 'Windows PC', 335, 69)");
        StoreSession(kCookie);
        // The device as its registration leaves it: rows are stored under its id.
        OnLoop([] { ClsDatabase::Instance()->SetClientId(11); });
    }

    void TearDown() override
    {
        StopTicker();
        StopWhen();
        OnlineTest::TearDown();
    }

    bool StartAccount()
    {
        songs = kCatalogueSongs;
        ClsJson data = SignedInAccountData(kCookie);
        data.SetMember(ClsString("songs"), ParseJson(List(songs, SongJson)));
        data.SetMember(ClsString("arrangements"), ParseJson(List(songs, ArrangementJson)));
        data.SetMember(ClsString("products"), ParseJson("[]"));
        data.SetMember(ClsString("playlists"), ParseJson("[]"));
        return StartService(WriteJson(data), "2024-01-05 10:00:00");
    }

    void StartTicker(const char* countSql, std::function<void()> onPartial = nullptr)
    {
        ticker = std::make_unique<Ticker>(application.GetLoop(), countSql);
        ticker->whole = songs;
        ticker->onPartial = std::move(onPartial);
        OnLoop([&] { ticker->Start(); });
    }

    void StopTicker()
    {
        if (ticker == nullptr)
            return;
        OnLoop(
            [&]
            {
                ticker->stop = true;
                ticker->Detach();
            });
        ticker.reset();
    }

    // The first slice waits inside its transaction before its first song, until
    // pause.Release; the failAt-th song is refused (0: none).
    std::unique_ptr<SlicePause> PauseFirstSlice(int failAt)
    {
        std::thread::id loopThread;
        OnLoop([&] { loopThread = std::this_thread::get_id(); });
        auto pause = std::make_unique<SlicePause>(loopThread, failAt);
        bool registered = false;
        OnLoop([&] { registered = pause->Register(); });
        EXPECT_TRUE(registered);
        Sql("CREATE TRIGGER pause BEFORE INSERT ON Songs WHEN pause_slice() = 1 "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        return pause;
    }

    // Does action on the loop once the first slice waits (started on the loop, then run).
    void WhenPaused(SlicePause& pause, std::function<void()> action)
    {
        when = std::make_unique<WhenOnLoop>(
            application.GetLoop(), [&pause] { return pause.IsPaused() || pause.RanOnLoop(); },
            std::move(action));
        OnLoop([&] { when->Start(); });
    }

    void StopWhen()
    {
        if (when == nullptr)
            return;
        OnLoop(
            [&]
            {
                when->done = true;
                when->Detach();
            });
        when.reset();
    }

    std::string Mark()
    {
        return Rows("SELECT value FROM Settings WHERE key = 'changeLastSychronization' AND value <> ''");
    }

    std::unique_ptr<Ticker> ticker;
    std::unique_ptr<WhenOnLoop> when;
    int songs = 0;
};
} // namespace

TEST_F(ReplyMergeTest, TheLoopAnswersWhileACatalogueIsStoredAndItIsStoredAsWhole)
{
    ASSERT_TRUE(StartAccount());
    StartTicker("SELECT COUNT(*) FROM Songs");
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, 120000));
    // Messages were handled while the catalogue was half stored.
    EXPECT_GT(ticker->partial.load(), 0);
    StopTicker();
    const std::string storedSongs = Rows("SELECT * FROM Songs ORDER BY id");
    const std::string storedArrangements = Rows("SELECT * FROM Arrangements ORDER BY id");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs"), std::to_string(songs) + "\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Arrangements"), std::to_string(songs) + "\n");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
    size_t inMemory = 0;
    size_t linked = 0;
    OnLoop(
        [&]
        {
            ClsDataManager* manager = ClsDataManager::Instance();
            inMemory = manager->GetAccountSongs().Count();
            ClsArrangementSimpleSet& kept = manager->ReadArrangements();
            for (auto* node = kept.First(); node != nullptr; node = kept.Next(node))
                linked += node->value->song->id == node->value->idSong ? 1 : 0;
        });
    EXPECT_EQ(inMemory, static_cast<size_t>(songs));
    EXPECT_EQ(linked, static_cast<size_t>(songs));

    // The same replies merged whole into the emptied tables store the same rows.
    Sql("DELETE FROM Arrangements");
    Sql("DELETE FROM Songs");
    ClsString error;
    OnLoop(
        [&]
        {
            EXPECT_EQ(MergeRecordSetReply("/songs/?simple=true", ClsString(List(songs, SongJson).c_str()),
                                          kSynchroniseInsert, error),
                      ClsMergeResult::kMerged);
            EXPECT_EQ(MergeRecordSetReply("/arrangements/?idUser=0&simple=true",
                                          ClsString(List(songs, ArrangementJson).c_str()),
                                          kSynchroniseInsert, error),
                      ClsMergeResult::kMerged)
                << error.CStr();
        });
    EXPECT_EQ(Rows("SELECT * FROM Songs ORDER BY id"), storedSongs);
    EXPECT_EQ(Rows("SELECT * FROM Arrangements ORDER BY id"), storedArrangements);
}

// The catalogue cut short half-way, by the manager going (as at a logout, or a kill, which the
// slices' own commits make alike) or by a slice that cannot be stored: what was stored stays
// whole, a manager that goes takes the synchronisation queued behind the catalogue with it, so
// the mark does not move, and the next start stores the rest and synchronises.
TEST_F(ReplyMergeTest, AMergeCutShortKeepsWhatItStoredAndTheNextStartStoresTheRest)
{
    ASSERT_TRUE(StartAccount());
    const char* const stored = "SELECT COUNT(*) FROM Songs";

    struct Case
    {
        const char* name;
        bool stop;
    };
    for (const Case& cut : {Case{"the manager goes", true}, Case{"a slice cannot be stored", false}})
    {
        SCOPED_TRACE(cut.name);
        Sql("DELETE FROM Arrangements");
        Sql("DELETE FROM Songs");
        OnLoop([] { ClsChange::SetLastSynchronisation(ClsDateTime()); });
        ResetManager();
        prompts.Clear();
        if (cut.stop)
        {
            // Stopped between two slices of the account's songs, seen half stored.
            StartTicker(stored, [] { ClsDataManager::Instance()->Stop(); });
        }
        else
        {
            // The last songs are refused, as a full disk would.
            Sql("CREATE TRIGGER refuse BEFORE INSERT ON Songs WHEN NEW.id >= " + std::to_string(100000 + songs - 10) +
                " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }
        ASSERT_TRUE(RunBatch(
            []
            {
                ClsDataManager::Instance()->UserDataRequest();
                ClsDataManager::Instance()->SyncRequest(false);
            },
            120000));
        StopTicker();
        if (cut.stop)
        {
            EXPECT_EQ(Mark(), "");
            EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
        }
        else
        {
            EXPECT_EQ(prompts.Messages().at(0), "Error|Failed to save purchased songs|");
        }
        // The slices before the cut stayed, each row as the reply has it.
        EXPECT_NE(Rows(stored), "0\n");
        EXPECT_NE(Rows(stored), std::to_string(songs) + "\n");
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs WHERE title <> 'Song ' || (id - 100000) OR version <> 1"), "0\n");

        Sql("DROP TRIGGER IF EXISTS refuse");
        ResetManager();
        prompts.Clear();
        ASSERT_TRUE(RunBatch(
            []
            {
                ClsDataManager::Instance()->UserDataRequest();
                ClsDataManager::Instance()->SyncRequest(false);
            },
            120000));
        EXPECT_EQ(Rows(stored), std::to_string(songs) + "\n");
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM Arrangements"), std::to_string(songs) + "\n");
        EXPECT_NE(Mark(), "");
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
    }
}

// A song stored by other work between two slices (a download) is not overwritten by the
// reply's copy, nor does it fail the slice: the stored copies are looked up again at each slice.
TEST_F(ReplyMergeTest, ASongStoredBetweenTwoSlicesIsLeftAsItWasStored)
{
    ASSERT_TRUE(StartAccount());
    std::atomic<long long> stored{0};
    const int songs = this->songs;
    StartTicker("SELECT COUNT(*) FROM Songs",
                [&stored, songs]
                {
                    // The last of the reply's songs not stored yet.
                    ClsString find;
                    find.Format("WITH RECURSIVE n(id) AS (SELECT 100000 UNION ALL SELECT id + 1 FROM n WHERE id < %d) "
                                "SELECT MAX(id) FROM n WHERE id NOT IN (SELECT id FROM Songs)",
                                100000 + songs - 1);
                    ClsRecordset rs;
                    int64_t id = 0;
                    if (!rs.Prepare(find) || !rs.Next() || !rs.GetInt64(0, id, false) || id == 0)
                        return;
                    ClsString sql;
                    sql.Format("INSERT INTO Songs(id, cnlID, productID, directory, title, subtitle, version, downloaded) "
                               "VALUES(%lld, %lld, 'song.%lld', 'song-%lld', 'Downloaded', '', 2, 1)",
                               static_cast<long long>(id), static_cast<long long>(id - 100000 + 5000),
                               static_cast<long long>(id - 100000), static_cast<long long>(id - 100000));
                    if (ClsDatabase::Instance()->Execute(sql.CStr()))
                        stored = static_cast<long long>(id);
                });
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, 120000));
    StopTicker();
    ASSERT_NE(stored.load(), 0);
    EXPECT_EQ(Rows("SELECT title, version, downloaded FROM Songs WHERE id = " + std::to_string(stored.load())),
              "Downloaded|2|1\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs"), std::to_string(songs) + "\n");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
}

// The default arrangements are linked to the songs, and the sets the data manager lets go are
// freed, a piece at a time: cut into pieces of any size they give what one piece gives, and a
// merge let go half-way through either leaves the records others still hold as they were.
TEST_F(ReplyMergeTest, LinkingAndFreeingCutIntoPiecesGiveWhatOnePieceGives)
{
    constexpr int kSongs = 50;
    // One more arrangement, of a song the account does not have: it stays without a song.
    const std::string arrangements =
        List(kSongs, ArrangementJson).substr(0, List(kSongs, ArrangementJson).size() - 1) + "," +
        ArrangementJson(kSongs) + "]";
    const auto makeMerge = [](ClsReplyMerge::Kind kind, const std::string& text)
    {
        void* body = std::malloc(text.size());
        std::memcpy(body, text.data(), text.size());
        auto merge = std::make_unique<ClsReplyMerge>(kind, body, text.size());
        merge->Read();
        while (!merge->StoreSlice(0))
        {
        }
        return merge;
    };
    OnLoop(
        [&]
        {
            auto songMerge = makeMerge(ClsReplyMerge::Kind::kAccountSongs, List(kSongs, SongJson));
            ASSERT_TRUE(songMerge->HasRead());
            ClsSongSimpleSet songs;
            songs.Swap(songMerge->GetSongs());
            ASSERT_EQ(songs.Count(), static_cast<uint32_t>(kSongs));

            for (size_t piece : {SIZE_MAX, size_t(7), size_t(1)})
            {
                SCOPED_TRACE(piece);
                auto merge = makeMerge(ClsReplyMerge::Kind::kDefaultArrangements, arrangements);
                ASSERT_TRUE(merge->HasRead());
                int calls = 1;
                while (!merge->LinkSlice(songs, 0, piece))
                    ++calls;
                EXPECT_EQ(calls, piece == SIZE_MAX ? 1 : static_cast<int>((kSongs + 1 + piece - 1) / piece));
                ClsArrangementSimpleSet& read = merge->GetArrangements();
                ASSERT_EQ(read.Count(), static_cast<uint32_t>(kSongs + 1));
                int linked = 0;
                for (auto* node = read.First(); node != nullptr; node = read.Next(node))
                {
                    if (node->value->idSong == 100000 + kSongs)
                        EXPECT_TRUE(node->value->song.IsEmpty());
                    else if (!node->value->song.IsEmpty() && node->value->song->id == node->value->idSong)
                        ++linked;
                }
                EXPECT_EQ(linked, kSongs);

                // The sets it is handed are freed in pieces until nothing is left.
                ClsSongSimpleSet former = songs;
                merge->GetSongs().Swap(former);
                calls = 1;
                while (!merge->FreeSlice(0, piece))
                    ++calls;
                EXPECT_EQ(calls, piece == SIZE_MAX ? 1 : static_cast<int>((2 * kSongs + 1 + piece - 1) / piece));
                EXPECT_TRUE(merge->GetSongs().IsEmpty());
                EXPECT_TRUE(merge->GetArrangements().IsEmpty());
            }

            // Let go half-way through linking and half-way through freeing: the songs held
            // elsewhere are whole.
            auto halfLinked = makeMerge(ClsReplyMerge::Kind::kDefaultArrangements, arrangements);
            EXPECT_FALSE(halfLinked->LinkSlice(songs, 0, kSongs / 2));
            ClsSongSimpleSet former = songs;
            halfLinked->GetSongs().Swap(former);
            EXPECT_FALSE(halfLinked->FreeSlice(0, kSongs / 2));
            halfLinked.reset();
            ASSERT_EQ(songs.Count(), static_cast<uint32_t>(kSongs));
            for (auto* node = songs.First(); node != nullptr; node = songs.Next(node))
                EXPECT_EQ(std::string(node->value->title.CStr()), "Song " + std::to_string(node->key - 100000));
        });
}

// A slice's statements and commit run on a worker that the database is lent to. An edit that the
// operator stores meanwhile waits for the slice and is stored on its own: the slice failing
// after it (a full disk) rolls back only its own rows, never the edit.
TEST_F(ReplyMergeTest, AnEditStoredWhileASliceIsWrittenLandsWholeAndIsNotRolledBackWithTheSlice)
{
    ASSERT_TRUE(StartAccount());
    // The first slice fails at its fiftieth song (its first look-up's rows are all inserted).
    std::unique_ptr<SlicePause> pause = PauseFirstSlice(50);
    bool stored = false;
    WhenPaused(*pause,
               [&]
               {
                   pause->Release();
                   // A new playlist and its change, as the playlists tab stores them.
                   ClsPlaylist playlist;
                   playlist.idUser = 31;
                   playlist.name = "Sunday";
                   ClsChange change;
                   change.change = kChangeInsert;
                   change.idTable = kChangeTablePlaylists;
                   change.idUser = 31;
                   stored = ClsChange::Commit(&change, playlist,
                                              [&]
                                              {
                                                  if (!playlist.Insert())
                                                      return false;
                                                  change.idObject = playlist.id;
                                                  return true;
                                              });
               });
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, 120000));
    StopWhen();
    EXPECT_FALSE(pause->RanOnLoop());
    EXPECT_TRUE(stored);
    EXPECT_EQ(Rows("SELECT name FROM Playlists"), "Sunday\n");
    EXPECT_EQ(
        Rows("SELECT COUNT(*) FROM Changes WHERE idTable = 4 AND idObject = (SELECT id FROM Playlists)"),
        "1\n");
    // The slice rolled back whole, and the rest of the catalogue was dropped.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs"), "0\n");
    ASSERT_FALSE(prompts.Messages().empty());
    EXPECT_EQ(prompts.Messages().at(0), "Error|Failed to save purchased songs|");
}

// Every slice of a merge is written by the merge's one thread, and that thread is gone once the
// merge is: when it is stored whole, and when the manager goes half-way (a logout, a second
// refresh).
TEST_F(ReplyMergeTest, AMergesSlicesAreWrittenByOneThreadThatEndsWithTheMerge)
{
    ASSERT_TRUE(StartAccount());
    long loopThread = 0;
    OnLoop([&] { loopThread = syscall(SYS_gettid); });
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop ? "the manager goes half-way" : "stored whole");
        Sql("DROP TRIGGER IF EXISTS note");
        Sql("DELETE FROM Arrangements");
        Sql("DELETE FROM Songs");
        ResetManager();
        WriterNotes notes;
        bool registered = false;
        OnLoop([&] { registered = notes.Register(); });
        ASSERT_TRUE(registered);
        Sql("CREATE TRIGGER note BEFORE INSERT ON Songs WHEN note_writer() = 1 BEGIN SELECT 1; END");
        if (stop)
            StartTicker("SELECT COUNT(*) FROM Songs", [] { ClsDataManager::Instance()->Stop(); });
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, 120000));
        StopTicker();
        const std::string stored = Rows("SELECT COUNT(*) FROM Songs");
        if (stop)
            EXPECT_NE(stored, std::to_string(songs) + "\n");
        else
            EXPECT_EQ(stored, std::to_string(songs) + "\n");

        const std::set<long> writers = notes.Writers();
        ASSERT_EQ(writers.size(), 1u);
        const long writer = *writers.begin();
        EXPECT_NE(writer, loopThread);
        EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(writer)));
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
    }
    Sql("DROP TRIGGER note");
}

// The manager goes (a logout, a second refresh) while a slice is being written on the worker: it
// waits for the worker, which ends the slice (rolled back, or committed whole if it was already
// past its last look), and the database is the program's again at once, outside any
// transaction, with nothing written after. The next start stores the rest.
TEST_F(ReplyMergeTest, AMergeDroppedWhileASliceIsOutOnTheWorkerLeavesTheDatabaseSound)
{
    ASSERT_TRUE(StartAccount());
    std::unique_ptr<SlicePause> pause = PauseFirstSlice(0);
    int32_t depth = -1;
    int32_t storedAtStop = -1;
    bool written = false;
    WhenPaused(*pause,
               [&]
               {
                   pause->Release();
                   ClsDataManager::Instance()->Stop();
                   ClsDatabase* database = ClsDatabase::Instance();
                   depth = database->GetTransactionDepth();
                   ClsRecordset rs;
                   if (rs.Prepare("SELECT COUNT(*) FROM Songs") && rs.Next())
                       rs.GetInt(0, storedAtStop);
                   rs.Finalize();
                   written = database->Execute(
                       "INSERT INTO Settings(key, value) VALUES('written', 'after the stop')");
               });
    ASSERT_TRUE(RunBatch(
        []
        {
            ClsDataManager::Instance()->UserDataRequest();
            ClsDataManager::Instance()->SyncRequest(false);
        },
        120000));
    StopWhen();
    EXPECT_FALSE(pause->RanOnLoop());
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(Rows("SELECT value FROM Settings WHERE key = 'written'"), "after the stop\n");
    // Nothing was stored after the stop, and each row stored is whole.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs"), std::to_string(storedAtStop) + "\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs WHERE title <> 'Song ' || (id - 100000) OR version <> 1"),
              "0\n");
    EXPECT_EQ(Mark(), "");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});

    Sql("DROP TRIGGER pause");
    ResetManager();
    ASSERT_TRUE(RunBatch(
        []
        {
            ClsDataManager::Instance()->UserDataRequest();
            ClsDataManager::Instance()->SyncRequest(false);
        },
        120000));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Songs"), std::to_string(songs) + "\n");
    EXPECT_NE(Mark(), "");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
}

// The account's own row and the shop's tables that a batch brings are written on the merge's
// thread too, so that their commits wait on the disk there and never on the application thread
// (the account's row came right after the catalogue and waited for its writes to reach the
// disk). What the loop does after each (the signed-in user read again) still happens.
TEST_F(ReplyMergeTest, TheAccountAndTheShopsRecordsAreWrittenOffTheLoop)
{
    ClsJson data = SignedInAccountData(kCookie);
    data.GetOrAddMember(ClsString("users")).GetOrAddElement(0).SetMember(ClsString("name"), ClsJson(ClsString("Ann Rivers")));
    ASSERT_TRUE(StartService(WriteJson(data), "2024-01-05 10:00:00"));
    long loopThread = 0;
    WriterNotes notes;
    bool registered = false;
    OnLoop(
        [&]
        {
            loopThread = syscall(SYS_gettid);
            registered = notes.Register();
        });
    ASSERT_TRUE(registered);
    const std::vector<std::string> tables = {"Users", "Currencies", "Countries", "PriceBands", "Plans", "Products"};
    for (const std::string& table : tables)
        for (const char* when : {"INSERT", "UPDATE"})
            Sql("CREATE TRIGGER note_" + table + "_" + when + " BEFORE " + when + " ON " + table +
                " WHEN note_writer('" + table + "') = 1 BEGIN SELECT 1; END");

    // The start's whole batch, the signed-in session read from the database first.
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    for (const std::string& table : tables)
    {
        SCOPED_TRACE(table);
        const std::set<long> writers = notes.Writers(table);
        EXPECT_FALSE(writers.empty());
        EXPECT_EQ(writers.count(loopThread), 0u);
    }
    EXPECT_EQ(Rows("SELECT name, idCountry FROM Users WHERE id = 31"), "Ann Rivers|44\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Products"), "1\n");
    std::string name;
    OnLoop(
        [&]
        {
            const ClsSession* current = ClsSession::GetCurrent();
            if (!current->user.IsEmpty())
                name = current->user->name.CStr();
        });
    EXPECT_EQ(name, "Ann Rivers");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
    for (const std::string& table : tables)
        for (const char* when : {"INSERT", "UPDATE"})
            Sql("DROP TRIGGER note_" + table + "_" + when);
}

// The needed songs of a first synchronisation are read and written on a thread of their own:
// 5,000 of them held the application thread for most of a second, the operator window neither
// drawing nor answering. What follows them on the loop (the upload, the mark) still happens.
TEST_F(ReplyMergeTest, TheNeededSongsAreWrittenOffTheLoop)
{
    ASSERT_TRUE(StartService(WriteJson(SignedInAccountData(kCookie)), "2024-01-05 10:00:00"));
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }));
    ASSERT_EQ(Rows("SELECT COUNT(*) FROM Sections"), "0\n");
    long loopThread = 0;
    WriterNotes notes;
    bool registered = false;
    OnLoop(
        [&]
        {
            loopThread = syscall(SYS_gettid);
            registered = notes.Register();
        });
    ASSERT_TRUE(registered);
    Sql("CREATE TRIGGER note_sections BEFORE INSERT ON Sections WHEN note_writer('Sections') = 1 BEGIN SELECT 1; END");

    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->RequestSync(false, true); }));
    const std::set<long> writers = notes.Writers("Sections");
    EXPECT_FALSE(writers.empty());
    EXPECT_EQ(writers.count(loopThread), 0u);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Sections"), "5\n");
    EXPECT_NE(Mark(), "");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
    Sql("DROP TRIGGER note_sections");
}
