#include "core/Json.h"
#include "core/MessageLoop.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "model/Change.h"
#include "online/DataManager.h"
#include "online/RecordSetMerges.h"
#include "online/ReplyMerge.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Replies of many records (the account's catalogue, the needed songs and arrangements) are read
// on a worker and stored in slices: the application loop handles other messages between the
// slices, the result is the whole merge's, and a merge cut short leaves the synchronisation's
// mark where it was, so that the next synchronisation stores the rest.

namespace
{
constexpr char kCookie[] = "SESSION-5c1e-large-replies";

// A song of the catalogue with one section, and its default arrangement playing it, under ids
// of its own; without content (as the account's song list sends them) when whole is false.
std::string SongJson(int index, bool whole)
{
    const int id = 100000 + index;
    std::string song = "{\"id\":" + std::to_string(id) + ",\"cnlID\":" + std::to_string(5000 + index) +
                       ",\"productID\":\"song." + std::to_string(index) + "\",\"directory\":\"song-" +
                       std::to_string(index) + "\",\"title\":\"Song " + std::to_string(index) +
                       "\",\"subtitle\":\"\",\"composer\":\"A. Rivers\",\"version\":1,\"key\":\"D\"";
    if (whole)
        song += ",\"facts\":[],\"sections\":[{\"id\":" + std::to_string(id * 10) + ",\"idSong\":" +
                std::to_string(id) + ",\"name\":\"Verse\",\"sequence\":0}],\"states\":[],\"transitions\":[]";
    return song + "}";
}

std::string ArrangementJson(int index, bool whole)
{
    const int id = 100000 + index;
    std::string arrangement = "{\"id\":" + std::to_string(id + 500000) + ",\"idSong\":" + std::to_string(id) +
                              ",\"idUser\":null,\"name\":\"Song " + std::to_string(index) +
                              "\",\"background\":\"\",\"colourFrom\":0,\"colourTo\":0,\"capoPosition\":0,"
                              "\"pitchChange\":0,\"tempoChange\":0";
    if (whole)
        arrangement += ",\"sections\":[{\"id\":" + std::to_string(id * 10 + 1) + ",\"idArrangement\":" +
                       std::to_string(id + 500000) + ",\"idSection\":" + std::to_string(id * 10) +
                       ",\"sequence\":0,\"name\":\"\",\"playVocals\":true,\"overriddenPages\":[]}],"
                       "\"unusedSections\":[]";
    return arrangement + "}";
}

template <class Make> std::string List(int count, bool whole, Make make)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "" : ",") + make(i, whole);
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

class ReplyMergeTest : public OnlineTest
{
protected:
    // More than two slices of the catalogue, and many of whole songs.
    static constexpr int kCatalogueSongs = 5000;
    static constexpr int kWholeSongs = 1500;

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
        OnlineTest::TearDown();
    }

    bool StartAccount(bool whole)
    {
        songs = whole ? kWholeSongs : kCatalogueSongs;
        ClsJson data = SignedInAccountData(kCookie);
        data.SetMember(ClsString("songs"), ParseJson(List(songs, whole, SongJson)));
        data.SetMember(ClsString("arrangements"), ParseJson(List(songs, whole, ArrangementJson)));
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

    std::string Mark()
    {
        return Rows("SELECT value FROM Settings WHERE key = 'changeLastSychronization' AND value <> ''");
    }

    std::unique_ptr<Ticker> ticker;
    int songs = 0;
};
} // namespace

TEST_F(ReplyMergeTest, TheLoopAnswersWhileACatalogueIsStoredAndItIsStoredAsWhole)
{
    ASSERT_TRUE(StartAccount(false));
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
            EXPECT_EQ(MergeRecordSetReply("/songs/?simple=true", ClsString(List(songs, false, SongJson).c_str()),
                                          kSynchroniseInsert, error),
                      ClsMergeResult::kMerged);
            EXPECT_EQ(MergeRecordSetReply("/arrangements/?idUser=0&simple=true",
                                          ClsString(List(songs, false, ArrangementJson).c_str()),
                                          kSynchroniseInsert, error),
                      ClsMergeResult::kMerged)
                << error.CStr();
        });
    EXPECT_EQ(Rows("SELECT * FROM Songs ORDER BY id"), storedSongs);
    EXPECT_EQ(Rows("SELECT * FROM Arrangements ORDER BY id"), storedArrangements);
}

// The first synchronisation's needed songs cut short half-way, by the manager going (as at a
// logout, or a kill, which the slices' own commits make alike) or by a slice that cannot be
// stored: what was stored stays, the mark does not move, and the next synchronisation fetches
// the needed data again and stores the rest.
TEST_F(ReplyMergeTest, AMergeCutShortLeavesTheMarkAndTheNextSynchronisationStoresTheRest)
{
    ASSERT_TRUE(StartAccount(true));
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, 120000));
    ASSERT_EQ(Rows("SELECT COUNT(*) FROM Songs"), std::to_string(songs) + "\n");
    const char* const filled = "SELECT COUNT(DISTINCT idSong) FROM Sections";
    ASSERT_EQ(Rows(filled), "0\n");

    struct Case
    {
        const char* name;
        bool stop;
    };
    for (const Case& cut : {Case{"the manager goes", true}, Case{"a slice cannot be stored", false}})
    {
        SCOPED_TRACE(cut.name);
        Sql("DELETE FROM ArrangementSections");
        Sql("DELETE FROM Sections");
        OnLoop([] { ClsChange::SetLastSynchronisation(ClsDateTime()); });
        prompts.Clear();
        if (cut.stop)
        {
            // Stopped between two slices of the needed songs, seen half stored.
            StartTicker(filled, [] { ClsDataManager::Instance()->Stop(); });
        }
        else
        {
            // Every section of the last songs is refused, as a full disk would.
            Sql("CREATE TRIGGER refuse BEFORE INSERT ON Sections WHEN NEW.idSong >= " +
                std::to_string(100000 + songs - 10) + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }, 120000));
        StopTicker();
        EXPECT_EQ(Mark(), "");
        if (cut.stop)
            EXPECT_NE(Rows(filled), "0\n");
        else
            EXPECT_EQ(prompts.Messages().at(0), "Error|Failed to save needed songs|");
        EXPECT_NE(Rows(filled), std::to_string(songs) + "\n");

        Sql("DROP TRIGGER IF EXISTS refuse");
        ResetManager();
        prompts.Clear();
        ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }, 120000));
        EXPECT_EQ(Rows(filled), std::to_string(songs) + "\n");
        EXPECT_NE(Mark(), "");
        EXPECT_TRUE(prompts.Messages().empty());
    }
}

// A song stored whole by other work between two slices (a download) is not overwritten by the
// reply's copy: the stored copies are read again once something else wrote.
TEST_F(ReplyMergeTest, ASongStoredBetweenTwoSlicesIsLeftAsItWasStored)
{
    ASSERT_TRUE(StartAccount(true));
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->UserDataRequest(); }, 120000));
    std::atomic<long long> stored{0};
    StartTicker("SELECT COUNT(DISTINCT idSong) FROM Sections",
                [&stored]
                {
                    ClsRecordset rs;
                    int64_t id = 0;
                    if (!rs.Prepare("SELECT id FROM Songs WHERE id NOT IN (SELECT idSong FROM Sections) LIMIT 1") ||
                        !rs.Next() || !rs.GetInt64(0, id, false))
                        return;
                    ClsString sql;
                    sql.Format("INSERT INTO Sections(id, idSong, name, sequence) VALUES(%lld, %lld, 'Downloaded', 0)",
                               static_cast<long long>(id * 10 + 7), static_cast<long long>(id));
                    if (ClsDatabase::Instance()->Execute(sql.CStr()))
                        stored = static_cast<long long>(id);
                });
    ASSERT_TRUE(RunBatch([] { ClsDataManager::Instance()->SyncRequest(false); }, 120000));
    StopTicker();
    ASSERT_NE(stored.load(), 0);
    EXPECT_EQ(Rows("SELECT name FROM Sections WHERE idSong = " + std::to_string(stored.load())), "Downloaded\n");
    EXPECT_EQ(Rows("SELECT COUNT(DISTINCT idSong) FROM Sections"), std::to_string(songs) + "\n");
    EXPECT_NE(Mark(), "");
}
