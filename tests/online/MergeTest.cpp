/*
 * Exercises the merging of web service replies into database tables at two levels. Some tests load
 * a set from the database, read a second set from reply text and call Synchronise with chosen
 * flags; the others go through the fixture's Merge, which derives the flags from the request path
 * and runs the whole route from text to rows. Results are judged from outside, by querying rows,
 * comparing database dumps, counting traced statements and checking that no transaction stays
 * open. Cases listed in one table share a database, so their order matters wherever one builds on
 * rows an earlier one stored.
 */
#include "data/DataObjectSet.h"
#include "data/Database.h"
#include "online/Currency.h"
#include "online/RecordSetMerges.h"
#include "online/Subscription.h"
#include "support/AccountFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Replies of the web service merged into their tables: the rule over the flags, the sets of
// every reply from reply text to stored rows, and what hostile replies may and may not do.

namespace
{
class MergeTest : public AccountTest
{
protected:
    // Runs one reply through the same steps for every path: the flags come from RecordSetFlags for
    // that path, so a test names only the path and the body. The error text is kept in lastError,
    // which lets an assertion stream it after the call has returned.
    ClsMergeResult Merge(const char* path, const std::string& body)
    {
        // Local to the call, so its text has to be copied into lastError before the return.
        ClsString error;
        // The body goes in with its explicit length. Built from a plain C string it would end at
        // the first NUL byte, and the case with a raw NUL in a name would test a truncated reply
        // instead.
        ClsMergeResult result = MergeRecordSetReply(ClsString(path), ClsString(body.data(), body.size()),
                                                    RecordSetFlags(ClsString(path)), error);
        lastError = error.CStr();
        return result;
    }

    // Error text of the latest Merge only; each call overwrites it.
    std::string lastError;
};

// Builds the JSON object of one currency. The code follows from the id, so Currency(2, "Dollar")
// carries the code C2 and the format %.2f. The name is inserted without escaping and must
// therefore hold no quote or backslash.
std::string Currency(int id, const char* name)
{
    // The %.2f is plain text here; nothing formats it. Format and code equal what the flag test
    // seeds, so there only the name can make a record differ.
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"format\":\"%.2f\",\"code\":\"C" +
           std::to_string(id) + "\"}";
}
} // namespace

TEST_F(MergeTest, TheRuleOverFlagsNewIdenticalChangedAndMissingRecords)
{
    // One combination of flags, the table expected afterwards as id|name lines, and the number of
    // UPDATE statements the merge may issue.
    struct Case
    {
        int32_t flags;
        std::string rows;
        int32_t updates;
    };
    // Stored: 1 as the reply has it, 2 under an older name, 4 that the reply lacks; the reply
    // brings 3 as new.
    const std::vector<Case> cases = {
        {kSynchroniseInsert, "1|Pound\n2|Dollar\n3|Euro\n4|Yen\n", 0},
        {kSynchroniseInsert | kSynchroniseUpdate, "1|Pound\n2|US Dollar\n3|Euro\n4|Yen\n", 1},
        {kSynchroniseDelete, "1|Pound\n2|Dollar\n", 0},
        {kSynchroniseAll, "1|Pound\n2|US Dollar\n3|Euro\n", 1},
    };
    // Against the seeded rows, id 1 is identical, id 2 differs in its name, id 3 is new and id 4
    // is absent. With kSynchroniseDelete alone only row 4 goes: Euro is not added and Dollar keeps
    // its old name.
    const std::string reply = "[" + Currency(1, "Pound") + "," + Currency(2, "US Dollar") + "," + Currency(3, "Euro") + "]";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // Puts the table back to the same start for each case, since the previous one may have
        // added 3, renamed 2 or removed 4. Rows 1 and 2 are reset in place, so they must already
        // exist.
        Sql("DELETE FROM Currencies WHERE id > 2");
        Sql("UPDATE Currencies SET name = 'Pound', format = '%.2f', code = 'C1' WHERE id = 1");
        Sql("UPDATE Currencies SET name = 'Dollar', format = '%.2f', code = 'C2' WHERE id = 2");
        Sql("INSERT INTO Currencies VALUES(4, 'Yen', '%.2f', 'C4')");
        ClsCurrencySet local;
        // Selected after the seeding, because the merge compares the reply with what this set
        // holds.
        local.Select(ClsString());
        ClsCurrencySet incoming;
        ASSERT_TRUE(incoming.FromJson(ClsString(reply.c_str())));
        // Started only now, so that the two seeding UPDATE statements above are not counted.
        StartTrace();
        ASSERT_TRUE(local.Synchronise(incoming, c.flags));
        int32_t updates = 0;
        // rfind with position 0 matches only at the start of the statement, so the word UPDATE
        // further inside one does not count.
        for (const std::string& statement : StopTrace())
            updates += statement.rfind("UPDATE", 0) == 0 ? 1 : 0;
        EXPECT_EQ(updates, c.updates); // never for the identical record
        EXPECT_EQ(Rows("SELECT id, name FROM Currencies ORDER BY id"), c.rows);
        // Neither set changes in memory.
        EXPECT_EQ(local.Count(), 3u);
        EXPECT_EQ(incoming.Count(), 3u);
    }
}

// A merge is all or nothing: when one insert fails, the rows inserted before it must go too.
TEST_F(MergeTest, AFailureAtTheThirdOfFiveInsertsLeavesNone)
{
    // Taken before the merge; equality at the end shows that the inserts of 1 and 2 were undone.
    const std::string dump = Dump();
    std::string reply = "[";
    for (int id = 1; id <= 5; ++id)
    {
        // The third names a plan that is not stored.
        reply += std::string(id > 1 ? "," : "") + "{\"id\":" + std::to_string(id) +
                 ",\"idUser\":7,\"idPlan\":" + (id == 3 ? "999" : "10") +
                 ",\"stripeCode\":\"s\",\"status\":1,\"validUntil\":null}";
    }
    reply += "]";
    ClsSubscriptionSet local;
    ASSERT_TRUE(local.Select(ClsString()));
    ClsSubscriptionSet incoming;
    ASSERT_TRUE(incoming.FromJson(ClsString(reply.c_str())));
    // Confirms that ids 1 and 2 come before the failing 3. If 3 came first, no earlier insert
    // would exist to roll back and the test would prove nothing.
    std::vector<int64_t> order;
    for (auto* node = incoming.First(); node != nullptr; node = incoming.Next(node))
        order.push_back(node->key);
    ASSERT_EQ(order, (std::vector<int64_t>{1, 2, 3, 4, 5})) << "the inserts run in the order of the ids";
    EXPECT_FALSE(local.Synchronise(incoming, kSynchroniseAll));
    // Errors are reported on the incoming records. Record 2 has none although its row is rolled
    // back, so an empty error does not mean that the record was stored.
    EXPECT_EQ((*incoming.Lookup(2))->error, "");
    EXPECT_EQ((*incoming.Lookup(3))->error, "Failed to insert subscription");
    // Depth 0 means the failed merge closed its transaction; one left open would take in later
    // statements.
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    EXPECT_EQ(Dump(), dump);
}

TEST_F(MergeTest, EveryRecordSetReplyReachesItsTable)
{
    // A request path, a reply to it, and a query with the rows it must answer once the reply is
    // merged.
    struct Case
    {
        const char* path;
        std::string reply;
        std::string query;
        std::string rows;
    };
    // The order counts: the second client reply changes build 335, stored by the first, to 336.
    // Some expected rows differ from the reply on purpose. Song 1001 keeps its stored title
    // although the reply says Renamed, subscribable 2 and user 8 survive being absent, a price
    // band item's amount lands in dbAmount, and a transaction item with a null date-time takes
    // that of its transaction.
    const std::vector<Case> cases = {
        {"/clients/", R"({"id":12,"name":"Windows PC","buildVersion":335,"databaseVersion":69})",
         "SELECT * FROM Clients", "12|Windows PC|335|69\n"},
        {"/clients/12", R"([{"id":12,"name":"Windows PC","buildVersion":336,"databaseVersion":69}])",
         "SELECT * FROM Clients", "12|Windows PC|336|69\n"},
        {"/currencies/", "[" + Currency(1, "Pound") + "," + Currency(2, "Dollar") + "]",
         "SELECT id, code FROM Currencies ORDER BY id", "1|C1\n2|C2\n"},
        {"/countries/", R"([{"id":44,"name":"UK","idDefaultCurrency":1},{"id":1,"name":"USA","idDefaultCurrency":2}])",
         "SELECT * FROM Countries ORDER BY id", "1|USA|2\n44|UK|1\n"},
        {"/subscribables/", R"([{"id":1,"name":"Songs+","stripeCode":"t1","bits":7},{"id":3,"name":"New","stripeCode":"t3","bits":0}])",
         "SELECT id, name FROM Subscribables ORDER BY id", "1|Songs+\n2|Legacy Songs\n3|New\n"},
        {"/priceBands/", R"([{"id":5,"name":"Standard","items":[{"id":51,"idPriceBand":5,"idCurrency":1,"idSubscribable":1,"amount":0.79}]}])",
         "SELECT id, idPriceBand, dbAmount FROM PriceBandItems ORDER BY id", "51|5|0.79\n"},
        {"/plans/", R"([{"id":10,"idSubscribable":1,"idCurrency":1,"interval":"0001-00-00","dbAmount":39.99,"stripeCode":"plan_year"}])",
         "SELECT id, dbAmount FROM Plans", "10|39.99\n"},
        {"/users/", R"([{"id":7,"email":"owner@example.org","password":"","salt":"","name":"Owner","maxClients":5}])",
         "SELECT id, email, name, maxClients FROM Users WHERE id IN (7, 8) ORDER BY id",
         "7|owner@example.org|Owner|5\n8|user8@example.org|User|3\n"},
        {"/songs/?simple=true",
         R"([{"id":1001,"title":"Renamed","directory":"morning-light"},{"id":1002,"cnlID":1,"productID":"p2","directory":"second","title":"Second","subtitle":"","composer":"","version":1,"key":"D"}])",
         "SELECT id, title, downloaded FROM Songs ORDER BY id", "1001|Morning Light|0\n1002|Second|0\n"},
        {"/arrangements/?idUser=0&simple=true",
         R"([{"id":8001,"idSong":1001,"idUser":null,"name":"Morning Light","background":"","colourFrom":0,"colourTo":0,"capoPosition":0,"pitchChange":0,"tempoChange":0}])",
         "SELECT id, idSong, quote(idUser), name FROM Arrangements", "8001|1001|NULL|Morning Light\n"},
        {"/products/?purchased=true",
         R"([{"id":20,"name":"Morning Light","appleCode":"apple.ml","stripeCode":"prod_ml","idPriceBand":5,"items":[{"id":201,"idProduct":20,"idSong":1001,"directory":"morning-light"}]},{"id":22,"name":"Two","appleCode":"a2","stripeCode":"p2","idPriceBand":5}])",
         "SELECT id, name FROM Products ORDER BY id", "20|Morning Light\n22|Two\n"},
        {"/transactions/",
         R"([{"id":700,"externalSource":2,"externalID":"pi","idOrder":null,"idGrossCurrency":1,"grossAmount":1,"idNetCurrency":1,"netAmount":0.8,"datetime":"2024-04-01T08:00:00Z","items":[{"id":7001,"idProduct":20,"externalID":"li","idCurrency":1,"amount":1,"fxRate":1,"datetime":null}]}])",
         "SELECT t.id, t.idUser, t.datetime, i.id, i.datetime FROM Transactions t, TransactionItems i WHERE i.idTransaction = t.id",
         "700|7|2024-04-01 08:00:00|7001|2024-04-01 08:00:00\n"},
        {"/subscriptions/", R"([{"id":80,"idUser":7,"idPlan":10,"stripeCode":"sub","status":1,"validUntil":"2025-01-31"}])",
         "SELECT * FROM Subscriptions", "80|7|10|sub|1|2025-01-31\n"},
        {"/arrangements/?user=true",
         R"([{"id":8100,"idSong":1001,"idUser":7,"name":"Mine","background":"","colourFrom":0,"colourTo":0,"capoPosition":2,"pitchChange":1,"tempoChange":0,"sections":[{"id":9100,"idArrangement":8100,"idSection":2002,"sequence":0,"name":"","playVocals":true,"overriddenPages":[]}]}])",
         "SELECT a.id, a.idUser, a.capoPosition, s.id FROM Arrangements a, ArrangementSections s WHERE s.idArrangement = a.id AND a.idUser = 7",
         "8100|7|2|9100\n"},
        {"/playlists/",
         R"([{"id":300,"idUser":7,"name":"Sunday","items":[{"id":3001,"idPlaylist":300,"sequence":0,"idArrangement":null,"background":"","colourFrom":0,"colourTo":0}]}])",
         "SELECT p.id, p.name, i.id FROM Playlists p, PlaylistItems i WHERE i.idPlaylist = p.id", "300|Sunday|3001\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Zero is the answer for a path whose reply is not merged, so each path listed here must
        // give something else.
        EXPECT_NE(RecordSetFlags(ClsString(c.path)), 0);
        EXPECT_EQ(Merge(c.path, c.reply), ClsMergeResult::kMerged) << lastError;
        EXPECT_EQ(Rows(c.query), c.rows);
    }
    // The query part of a path decides as well: /songs/?simple=true has flags, /songs/?needed=true
    // has none.
    EXPECT_EQ(RecordSetFlags(ClsString("/sessions/")), 0);
    EXPECT_EQ(RecordSetFlags(ClsString("/songs/?needed=true")), 0);
}

// An empty array is a valid reply meaning that no records are left, unlike an empty body, which is
// unreadable. It clears the records of user 7 and must not reach those of user 8.
TEST_F(MergeTest, AnEmptyArrayEmptiesTheSelectionAndNothingElse)
{
    Sql("INSERT INTO Subscriptions VALUES(1, 7, 10, 'a', 1, ''), (2, 8, 10, 'b', 1, '')");
    Sql("INSERT INTO Transactions VALUES(3, 7, 1, 'x', NULL, 1, 1.0, 2, 1.0, '')");
    // Item 31 belongs to transaction 3 and has to vanish with it, though the reply mentions
    // neither.
    Sql("INSERT INTO TransactionItems VALUES(31, 3, 7, NULL, NULL, 10, 'i', 1, 1.0, 1.0, '')");
    EXPECT_EQ(Merge("/subscriptions/", "[]"), ClsMergeResult::kMerged);
    // The spaces check that an empty array is recognised by parsing and not by comparing the text
    // with "[]".
    EXPECT_EQ(Merge("/transactions/", " [ ] "), ClsMergeResult::kMerged);
    EXPECT_EQ(Rows("SELECT id FROM Subscriptions"), "2\n"); // another user's
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Transactions"), "0\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TransactionItems"), "0\n");
}

// A malformed reply must fail as a whole and leave the database untouched. The few oddities that
// are tolerated have one exact outcome each.
TEST_F(MergeTest, HostileRepliesFailClearlyDropTheRecordOrStoreTheExactValue)
{
    // Brackets are balanced, so the nesting depth is not hidden behind a syntax error.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // Seventy nines exceed a 64-bit integer by far, so the id can't be stored and must not wrap or
    // clamp to some other id.
    const std::string seventy(70, '9');
    struct Case
    {
        // Used as the trace label, since many cases share one path.
        const char* name;
        const char* path;
        std::string reply;
        // Empty: the reply fails to read and the database dump stays as it was. Otherwise the
        // merge succeeds and the query answers these rows.
        std::string query;
        std::string rows;
    };
    // A record without an id is dropped from an array while its neighbours are stored, but a lone
    // object without one fails the reply. The length 45 given for the raw NUL case covers the
    // whole literal, which would otherwise end at the NUL. Names with odd bytes are compared
    // through hex, so 41FFC32842 shows that the broken bytes FF and C3 arrive unchanged between A
    // and (B.
    const std::vector<Case> cases = {
        {"empty body", "/currencies/", "", "", ""},
        {"null", "/currencies/", "null", "", ""},
        {"an object without id", "/currencies/", "{}", "", ""},
        {"an object with id 0", "/subscriptions/", R"({"id":0,"idUser":7,"idPlan":10})", "", ""},
        {"scalar", "/currencies/", "42", "", ""},
        {"text", "/currencies/", "\"[]\"", "", ""},
        {"elements that are not objects", "/currencies/", "[1,2]", "", ""},
        {"null element", "/currencies/", "[" + Currency(1, "Pound") + ",null]", "", ""},
        {"negative id", "/currencies/", R"([{"id":-3,"name":"x","format":"","code":""}])", "", ""},
        {"text id", "/currencies/", R"([{"id":"3","name":"x","format":"","code":""}])", "", ""},
        {"fractional id", "/currencies/", R"([{"id":3.5,"name":"x","format":"","code":""}])", "", ""},
        {"70-digit id", "/currencies/", "[{\"id\":" + seventy + ",\"name\":\"x\",\"format\":\"\",\"code\":\"\"}]", "", ""},
        {"70-digit negative id", "/currencies/", "[{\"id\":-" + seventy + ",\"name\":\"x\"}]", "", ""},
        {"10,000 nested arrays", "/currencies/", deep, "", ""},
        {"not JSON", "/currencies/", "<html>502 Bad Gateway</html>", "", ""},
        {"items not a list", "/priceBands/", R"([{"id":5,"name":"S","items":{"id":51}}])", "", ""},
        {"an item that is not an object", "/transactions/", R"([{"id":600,"idGrossCurrency":1,"idNetCurrency":1,"items":[7]}])", "", ""},
        {"an item with a text id", "/transactions/", R"([{"id":600,"idGrossCurrency":1,"idNetCurrency":1,"items":[{"id":"x"}]}])", "", ""},
        {"a record without id is dropped", "/subscriptions/",
         R"([{"idUser":7,"idPlan":10,"stripeCode":"none"},{"id":81,"idUser":7,"idPlan":10,"stripeCode":"kept","status":0,"validUntil":null}])",
         "SELECT id, stripeCode FROM Subscriptions", "81|kept\n"},
        {"duplicate ids: the later one", "/currencies/",
         "[" + Currency(1, "Pound") + "," + Currency(2, "First") + "," + Currency(2, "Second") + "]",
         "SELECT id, name FROM Currencies ORDER BY id", "1|Pound\n2|Second\n"},
        {"items naming another parent are the carrier's", "/transactions/",
         R"([{"id":600,"idGrossCurrency":1,"idNetCurrency":1,"datetime":"2024-01-01T00:00:00Z","items":[{"id":6001,"idTransaction":999,"idCurrency":1}]}])",
         "SELECT id, idTransaction FROM TransactionItems", "6001|600\n"},
        {"a raw NUL byte in a text", "/currencies/",
         std::string("[{\"id\":1,\"name\":\"A\0B\",\"format\":\"\",\"code\":\"\"}]", 45), "", ""},
        // The JSON reader writes nothing for an escaped NUL, so no text ever carries one.
        {"an escaped NUL in a text", "/currencies/",
         "[{\"id\":1,\"name\":\"A\\u0000B\",\"format\":\"\",\"code\":\"\"}," + Currency(2, "Dollar") + "]",
         "SELECT hex(name) FROM Currencies WHERE id = 1", "4142\n"},
        {"broken UTF-8 in a text", "/currencies/", "[{\"id\":1,\"name\":\"A\xff\xc3(B\",\"format\":\"\",\"code\":\"\"}," + Currency(2, "Dollar") + "]",
         "SELECT hex(name) FROM Currencies WHERE id = 1", "41FFC32842\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the cases that succeed change the database for those
        // after them.
        const std::string dump = Dump();
        const ClsMergeResult result = Merge(c.path, c.reply);
        if (c.query.empty())
        {
            EXPECT_EQ(result, ClsMergeResult::kUnreadable);
            // A failure has to come with a message, not just a result code.
            EXPECT_FALSE(lastError.empty());
            EXPECT_EQ(Dump(), dump);
        }
        else
        {
            EXPECT_EQ(result, ClsMergeResult::kMerged) << lastError;
            EXPECT_EQ(Rows(c.query), c.rows);
        }
        // Holds on both paths: neither a refused nor a stored reply may leave a transaction open.
        EXPECT_EQ(Db()->GetTransactionDepth(), 0);
    }
}

TEST_F(MergeTest, AFiftyMegabyteTextIsStoredExactly)
{
    // The size is 50,000,000 characters of one byte each, so the expected length can be read
    // straight from this line.
    const std::string reply = "[{\"id\":1,\"name\":\"" + std::string(50 * 1000 * 1000, 'x') +
                              "\",\"format\":\"\",\"code\":\"\"}," + Currency(2, "Dollar") + "]";
    ASSERT_EQ(Merge("/currencies/", reply), ClsMergeResult::kMerged) << lastError;
    // The database does the checking, so the text need not be fetched. The first number shows that
    // nothing was cut off; the second, the length left once every x is removed, shows that no
    // other character got in.
    EXPECT_EQ(Rows("SELECT length(name), length(replace(name, 'x', '')) FROM Currencies WHERE id = 1"), "50000000|0\n");
}

TEST_F(MergeTest, TransactionsKeepTheReplysDateTimesAndAnIdenticalReplyWritesNothing)
{
    // Item 7002 has its own date-time, five seconds after the transaction's, while 7001 has null.
    // The items stand in descending id order, so the query below sorts them.
    const std::string reply =
        R"([{"id":700,"externalSource":2,"externalID":"pi","idGrossCurrency":1,"grossAmount":1.5,"idNetCurrency":1,)"
        R"("netAmount":1.2,"datetime":"2024-04-01T08:00:00Z","items":[{"id":7002,"idProduct":20,"externalID":"b",)"
        R"("idCurrency":1,"amount":1,"fxRate":1,"datetime":"2024-04-01T08:00:05Z"},{"id":7001,"idPlan":10,)"
        R"("externalID":"a","idCurrency":1,"amount":0.5,"fxRate":1,"datetime":null}]}])";
    ASSERT_EQ(Merge("/transactions/", reply), ClsMergeResult::kMerged) << lastError;
    EXPECT_EQ(Rows("SELECT id, datetime FROM Transactions"), "700|2024-04-01 08:00:00\n");
    EXPECT_EQ(Rows("SELECT id, datetime FROM TransactionItems ORDER BY id"),
              "7001|2024-04-01 08:00:00\n7002|2024-04-01 08:00:05\n");

    // The item without a date-time took the transaction's when stored; the reply still has
    // none, so the one difference is written once and the third merge writes nothing.
    ASSERT_EQ(Merge("/transactions/", reply), ClsMergeResult::kMerged);
    // Only the third merge is traced; the second may still write.
    StartTrace();
    ASSERT_EQ(Merge("/transactions/", reply), ClsMergeResult::kMerged);
    EXPECT_EQ(Writes(StopTrace()), 0);

    // The same transaction with item 7001 alone, now carrying the transaction's date-time
    // explicitly. The first merge of it has to remove 7002, and the second finds nothing left to
    // change.
    const std::string dated =
        R"([{"id":700,"externalSource":2,"externalID":"pi","idGrossCurrency":1,"grossAmount":1.5,"idNetCurrency":1,)"
        R"("netAmount":1.2,"datetime":"2024-04-01T08:00:00Z","items":[{"id":7001,"idPlan":10,"externalID":"a",)"
        R"("idCurrency":1,"amount":0.5,"fxRate":1,"datetime":"2024-04-01T08:00:00Z"}]}])";
    ASSERT_EQ(Merge("/transactions/", dated), ClsMergeResult::kMerged);
    // With every date-time given in the reply, the second merge is already free of writes.
    StartTrace();
    ASSERT_EQ(Merge("/transactions/", dated), ClsMergeResult::kMerged);
    EXPECT_EQ(Writes(StopTrace()), 0);
    EXPECT_EQ(Rows("SELECT id FROM TransactionItems"), "7001\n"); // the item gone from the reply

    ASSERT_EQ(Merge("/transactions/", "[]"), ClsMergeResult::kMerged);
    // UNION ALL keeps both counts; a plain UNION would fold the two equal zeros into a single row.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Transactions UNION ALL SELECT COUNT(*) FROM TransactionItems"), "0\n0\n");
}
