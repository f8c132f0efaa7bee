/*
 * Checks what the record classes and their sets convert, refuse or filter as data passes between
 * JSON and the SQLite tables. A list of cases feeds one template helper that takes a record there
 * and back, and a loop compares both the JSON that comes out and the rows left in the table. The
 * other tests call the records directly and look at ids chosen by the database, writes counted
 * from an SQL trace, and rows selected for the signed-in user or loaded as children. They lean on
 * the session and catalogue rows that the fixture has ready, so the expected counts hold only with
 * those rows in place.
 */
#include "data/Database.h"
#include "online/Client.h"
#include "online/Country.h"
#include "online/Currency.h"
#include "online/Plan.h"
#include "online/PriceBand.h"
#include "online/Product.h"
#include "online/Session.h"
#include "online/Subscribable.h"
#include "online/Subscription.h"
#include "online/Transaction.h"
#include "online/User.h"
#include "support/AccountFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Each record class from the web service's JSON through Insert, the table (read back with the
// sqlite3 shell) and Select back to JSON.

namespace
{
// Reads json into a new record, inserts it, selects it back by its id and writes its JSON.
template <class Set> std::string RoundTrip(const std::string& json, int64_t& id)
{
    typename Set::Object record;
    // EXPECT is used here because the ASSERT macros need a function that returns void. A failed
    // step is therefore reported and the helper still runs on to its return.
    EXPECT_TRUE(record.FromJson(ParseJson(json)));
    EXPECT_TRUE(record.Insert()) << record.error.CStr();
    // Taken after Insert, since a record that came without an id gets one from the database there.
    id = record.id;
    Set set;
    ClsString where;
    where.Format("id = %lld", static_cast<long long>(id));
    set.Select(where);
    // Lookup gives the address of the set's own pointer, or null when the id is absent, so the
    // result must be tested before the double dereference and used while the set lives.
    ClsPointer<typename Set::Object>* found = set.Lookup(id);
    if (found == nullptr)
        return "(not selected)";
    ClsJson out;
    EXPECT_TRUE((*found)->ToJson(out));
    return WriteJson(out);
}

// One row of the round-trip test: what goes in, what must come out as JSON, and what the table
// must hold in between.
struct RoundTripCase
{
    const char* name;
    // Holds the RoundTrip instance for the case's set class, which lets a single loop run cases of
    // unrelated record types.
    std::function<std::string(const std::string&, int64_t&)> roundTrip;
    std::string json;
    std::string expected; // the JSON written after the round trip
    // Absent values are asked for with IS NULL, quote() or typeof(), because the shell prints NULL
    // and an empty text alike. A subscription without a date is thus shown to be stored as '' and
    // not as NULL.
    std::string query;    // what the table holds, through the shell
    // Columns are joined by | and each row ends in a newline.
    std::string rows;
};

class RecordsTest : public AccountTest
{
};
} // namespace

// Most cases pin a conversion. A tier's bits of 4294967297, which is 2^32 + 1, come back as 1, the
// low 32 bits. A plan sent with dbAmount 4.99 and amount 7 writes amount 4.99. A subscription's
// 2024-05-31T23:59:00Z loses its time of day. A product item's directory comes back as the song's,
// whatever the reply said.
TEST_F(RecordsTest, EachRecordRoundTripsThroughItsTable)
{
    // The cases share one database and nothing is deleted between them, so ids must not clash and
    // order counts. The query for subscription 90 has no WHERE and expects a single row, so the
    // case that adds 91 has to come after it. In the transaction case, idOrder 0 becomes null,
    // item 5002 without a date-time takes its transaction's 09:30:15, and the items come back in
    // id order although 5002 was sent first.
    const std::vector<RoundTripCase> cases = {
        {"user with optional ids absent or null", RoundTrip<ClsUserSet>,
         R"({"id":31,"email":"ann@example.org","password":"pbkdf2$digest","salt":"s1","name":"Ann",)"
         R"("idCurrency":1,"stripeID":"cus_1","idPaymentMethod":null,"maxClients":3})",
         R"({"id":31,"email":"ann@example.org","password":"pbkdf2$digest","salt":"s1","name":"Ann",)"
         R"("idCountry":null,"idCurrency":1,"stripeID":"cus_1","idPaymentMethod":null,"maxClients":3})",
         "SELECT id, email, salt, idCountry IS NULL, idCurrency, idPaymentMethod IS NULL, maxClients,"
         " password LIKE 'aes256gcm:%' FROM Users WHERE id = 31",
         "31|ann@example.org|s1|1|1|1|3|1\n"},
        {"client with a given id", RoundTrip<ClsClientSet>,
         R"({"id":77,"name":"Windows PC","buildVersion":335,"databaseVersion":69})",
         R"({"id":77,"name":"Windows PC","buildVersion":335,"databaseVersion":69})",
         "SELECT * FROM Clients", "77|Windows PC|335|69\n"},
        {"country", RoundTrip<ClsCountrySet>, R"({"id":33,"name":"France","idDefaultCurrency":2})",
         R"({"id":33,"name":"France","idDefaultCurrency":2})", "SELECT * FROM Countries WHERE id = 33",
         "33|France|2\n"},
        {"currency", RoundTrip<ClsCurrencySet>, R"({"id":3,"name":"Euro","format":"%.2f €","code":"EUR"})",
         R"({"id":3,"name":"Euro","format":"%.2f €","code":"EUR"})", "SELECT * FROM Currencies WHERE id = 3",
         "3|Euro|%.2f €|EUR\n"},
        {"tier", RoundTrip<ClsSubscribableSet>, R"({"id":3,"name":"Pro","stripeCode":"tier_pro","bits":4294967297})",
         R"({"id":3,"name":"Pro","stripeCode":"tier_pro","bits":1})", "SELECT * FROM Subscribables WHERE id = 3",
         "3|Pro|tier_pro|1\n"},
        {"plan: amount read as dbAmount, written as amount", RoundTrip<ClsPlanSet>,
         R"({"id":11,"idSubscribable":1,"idCurrency":2,"interval":"0000-01-00","dbAmount":4.99,"amount":7,)"
         R"("stripeCode":"plan_month"})",
         R"({"id":11,"idSubscribable":1,"idCurrency":2,"interval":"0000-01-00","amount":4.99,)"
         R"("stripeCode":"plan_month"})",
         "SELECT id, interval, typeof(dbAmount), dbAmount FROM Plans WHERE id = 11", "11|0000-01-00|real|4.99\n"},
        {"plan without interval or dbAmount", RoundTrip<ClsPlanSet>,
         R"({"id":12,"idSubscribable":1,"idCurrency":1,"amount":3,"stripeCode":""})",
         R"({"id":12,"idSubscribable":1,"idCurrency":1,"interval":null,"amount":0,"stripeCode":""})",
         "SELECT id, quote(interval), dbAmount FROM Plans WHERE id = 12", "12|''|0.0\n"},
        {"price band with its prices", RoundTrip<ClsPriceBandSet>,
         R"({"id":6,"name":"Premium","items":[{"id":61,"idPriceBand":6,"idCurrency":1,"idSubscribable":1,)"
         R"("amount":1.99},{"id":62,"idPriceBand":6,"idCurrency":2,"idSubscribable":2,"amount":2.49}]})",
         R"({"id":6,"name":"Premium","items":[{"id":61,"idPriceBand":6,"idCurrency":1,"idSubscribable":1,)"
         R"("amount":1.99},{"id":62,"idPriceBand":6,"idCurrency":2,"idSubscribable":2,"amount":2.49}]})",
         "SELECT id, idPriceBand, dbAmount FROM PriceBandItems WHERE idPriceBand = 6 ORDER BY id",
         "61|6|1.99\n62|6|2.49\n"},
        {"product writes its app store code twice", RoundTrip<ClsProductSet>,
         R"({"id":21,"name":"Bundle","appleCode":"apple.b","stripeCode":"prod_b","idPriceBand":5,)"
         R"("items":[{"id":211,"idProduct":21,"idSong":1001,"directory":"ignored"}]})",
         R"({"id":21,"name":"Bundle","appleCode":"apple.b","code":"apple.b","stripeCode":"prod_b",)"
         R"("idPriceBand":5,"items":[{"id":211,"idProduct":21,"idSong":1001,"directory":"morning-light"}]})",
         "SELECT * FROM ProductItems WHERE idProduct = 21", "211|21|1001\n"},
        {"subscription with a date", RoundTrip<ClsSubscriptionSet>,
         R"({"id":90,"idUser":7,"idPlan":10,"stripeCode":"sub_1","status":2,"validUntil":"2024-05-31T23:59:00Z"})",
         R"({"id":90,"idUser":7,"idPlan":10,"stripeCode":"sub_1","status":2,"validUntil":"2024-05-31"})",
         "SELECT id, typeof(validUntil), validUntil FROM Subscriptions", "90|text|2024-05-31\n"},
        {"subscription without a date", RoundTrip<ClsSubscriptionSet>,
         R"({"id":91,"idUser":7,"idPlan":10,"stripeCode":"","status":0,"validUntil":null})",
         R"({"id":91,"idUser":7,"idPlan":10,"stripeCode":"","status":0,"validUntil":null})",
         "SELECT id, quote(validUntil) FROM Subscriptions WHERE id = 91", "91|''\n"},
        {"transaction keeps the reply's date-times; idUser is the signed-in user's", RoundTrip<ClsTransactionSet>,
         R"({"id":500,"idUser":8,"externalSource":3,"externalID":"pi_1","idOrder":0,"idGrossCurrency":1,)"
         R"("grossAmount":9.5,"idNetCurrency":2,"netAmount":8.25,"datetime":"2024-02-01T09:30:15Z",)"
         R"("items":[{"id":5002,"idTransaction":500,"idUser":8,"idProduct":20,"idSubscribable":null,)"
         R"("idPlan":null,"externalID":"li_2","idCurrency":1,"amount":"4.5","fxRate":1,"datetime":null},)"
         R"({"id":5001,"idTransaction":500,"idProduct":null,"idSubscribable":1,"idPlan":10,"externalID":"li_1",)"
         R"("idCurrency":1,"amount":5,"fxRate":1.25,"datetime":"2024-02-01T09:30:00Z"}]})",
         R"({"id":500,"idUser":7,"externalSource":3,"externalID":"pi_1","idOrder":null,"idGrossCurrency":1,)"
         R"("grossAmount":9.5,"idNetCurrency":2,"netAmount":8.25,"datetime":"2024-02-01T09:30:15Z",)"
         R"("items":[{"id":5001,"idTransaction":500,"idUser":7,"idProduct":null,"idSubscribable":1,"idPlan":10,)"
         R"("externalID":"li_1","idCurrency":1,"amount":5,"fxRate":1.25,"datetime":"2024-02-01T09:30:00Z"},)"
         R"({"id":5002,"idTransaction":500,"idUser":7,"idProduct":20,"idSubscribable":null,"idPlan":null,)"
         R"("externalID":"li_2","idCurrency":1,"amount":4.5,"fxRate":1,"datetime":"2024-02-01T09:30:15Z"}]})",
         "SELECT 'T', idUser, idOrder IS NULL, datetime FROM Transactions UNION ALL"
         " SELECT id, idUser, idProduct IS NULL, datetime FROM TransactionItems ORDER BY 1",
         "5001|7|1|2024-02-01 09:30:00\n5002|7|0|2024-02-01 09:30:15\nT|7|1|2024-02-01 09:30:15\n"},
    };
    for (const RoundTripCase& c : cases)
    {
        // Names the case in every failure message below, as all cases share the same lines.
        SCOPED_TRACE(c.name);
        int64_t id = 0;
        const std::string written = c.roundTrip(c.json, id);
        // Both sides are parsed before comparing, so spacing in the text does not matter; the raw
        // text is printed on a mismatch.
        EXPECT_EQ(ParseJson(written), ParseJson(c.expected)) << written;
        EXPECT_EQ(Rows(c.query), c.rows);
    }
}

// Covers a client's id and its updates: Insert fills in a missing id, and UpdateFrom writes only
// when the copy differs from the stored record.
TEST_F(RecordsTest, ClientsTakeTheIdTheDatabaseChoosesWhenTheyHaveNone)
{
    ClsClient device;
    device.name = "Windows PC";
    device.buildVersion = 335;
    ASSERT_TRUE(device.Insert());
    EXPECT_GT(device.id, 0);
    EXPECT_EQ(Rows("SELECT id, name FROM Clients"), std::to_string(device.id) + "|Windows PC\n");

    ClsClient unsaved;
    EXPECT_FALSE(unsaved.Update());
    // An unsaved client is refused silently, unlike an unsaved user, whose refusal sets a message.
    EXPECT_TRUE(unsaved.error.IsEmpty());

    ClsClient copy;
    copy.id = device.id;
    copy.name = "Windows PC";
    // The only difference from the stored row, 336 against 335, so exactly one write is due.
    copy.buildVersion = 336;
    ClsClientSet stored;
    // Selected before the trace starts, so that the trace covers UpdateFrom alone.
    ASSERT_TRUE(stored.Select(ClsString()));
    StartTrace();
    EXPECT_TRUE((*stored.Lookup(device.id))->UpdateFrom(copy));
    EXPECT_EQ(Writes(StopTrace()), 1);
    StartTrace();
    // A fresh set reads the row that now holds 336. The same copy then brings nothing new, and
    // UpdateFrom succeeds without writing. This Select lies inside the trace and still leaves the
    // count at 0, because Writes does not count reads.
    ClsClientSet again;
    again.Select(ClsString());
    EXPECT_TRUE((*again.Lookup(device.id))->UpdateFrom(copy));
    EXPECT_EQ(Writes(StopTrace()), 0);
}

// One trace spans all four updates, so a write by any of them would show in the final count.
TEST_F(RecordsTest, UpdatesOfUnsavedRecordsAreRefusedWithoutSql)
{
    StartTrace();
    ClsUser user;
    EXPECT_FALSE(user.Update());
    EXPECT_EQ(user.error, "Failed to update user");
    ClsSubscription subscription;
    // A message already present must survive the refusal; the default text does not replace it.
    subscription.error = "earlier";
    EXPECT_FALSE(subscription.Update());
    EXPECT_EQ(subscription.error, "earlier");
    ClsTransaction transaction;
    EXPECT_FALSE(transaction.Update());
    ClsCountry country;
    EXPECT_FALSE(country.Update());
    EXPECT_EQ(Writes(StopTrace()), 0);
}

// The fixture signs in user 7, and the rows are written with plain SQL so that user 8's can be
// there too.
TEST_F(RecordsTest, SelectionsHoldOnlyTheSignedInUsersRows)
{
    Sql("INSERT INTO Subscriptions VALUES(1, 7, 10, 'a', 1, '2025-01-01'), (2, 8, 10, 'b', 1, '')");
    Sql("INSERT INTO Transactions VALUES(3, 7, 1, 'x', NULL, 1, 1.0, 2, 1.0, '2024-01-01 10:00:00'),"
        " (4, 8, 1, 'y', NULL, 1, 1.0, 2, 1.0, '')");
    // The owner's transaction holds an item of another user's, which is not the owner's to see.
    Sql("INSERT INTO TransactionItems VALUES(31, 3, 7, NULL, NULL, 10, 'i', 1, 1.0, 1.0, ''),"
        " (32, 3, 8, NULL, NULL, 10, 'j', 1, 1.0, 1.0, ''), (41, 4, 8, NULL, NULL, 10, 'k', 1, 1.0, 1.0, '')");
    ClsSubscriptionSet subscriptions;
    ASSERT_TRUE(subscriptions.Select(ClsString()));
    EXPECT_EQ(subscriptions.Count(), 1u);
    EXPECT_TRUE(subscriptions.Contains(1));
    EXPECT_EQ((*subscriptions.Lookup(1))->validUntil.ToString(), "2025-01-01");

    ClsTransactionSet transactions;
    ASSERT_TRUE(transactions.Select(ClsString()));
    // Must stop the test when the set is empty, since the next line dereferences what Lookup
    // returns.
    ASSERT_EQ(transactions.Count(), 1u);
    const ClsTransaction& mine = **transactions.Lookup(3);
    // Items are filtered by their own idUser as well as by transaction: of 31 and 32, both under
    // transaction 3, only 31 belongs to user 7.
    ASSERT_EQ(mine.items.Count(), 1u);
    EXPECT_EQ(mine.items.Head()->value->id, 31);
    EXPECT_EQ(mine.datetime, ClsDateTime(2024, 1, 1, 10, 0, 0));

    // The filter follows whoever is signed in when Select runs, so the same call now yields
    // transaction 4 and no longer 3.
    SignIn(kOther);
    ClsTransactionSet others;
    ASSERT_TRUE(others.Select(ClsString()));
    EXPECT_EQ(others.Count(), 1u);
    EXPECT_TRUE(others.Contains(4));
}

// Children arrive with the parent's Select; no separate call loads a band's prices or a product's
// items.
TEST_F(RecordsTest, CatalogueSelectionsLoadChildrenWithTheirParents)
{
    ClsPriceBandSet bands;
    ASSERT_TRUE(bands.Select(ClsString()));
    ASSERT_EQ(bands.Count(), 1u);
    EXPECT_EQ((*bands.Lookup(5))->items.Count(), 2u);

    // An item whose song row is missing is not loaded.
    Sql("PRAGMA foreign_keys = OFF");
    // Song 4040 has no row, so this insert would be refused with foreign keys on. Product 20 then
    // has items 201 and 202 in the table, of which only 201 can be loaded.
    Sql("INSERT INTO ProductItems(id, idProduct, idSong) VALUES(202, 20, 4040)");
    Sql("PRAGMA foreign_keys = ON");
    ClsProductSet products;
    ASSERT_TRUE(products.Select(ClsString("id = 20")));
    const ClsProduct& product = **products.Lookup(20);
    ASSERT_EQ(product.items.Count(), 1u);
    // ProductItems has no directory column; the value comes from the song that the item points to.
    EXPECT_EQ((*product.items.Lookup(201))->directory, "morning-light");

    // A condition that names nothing leaves the set as it was.
    EXPECT_TRUE(products.Select(ClsString("id = 999")));
    // Finding no row counts as success, so a caller has to look at the set, not at the return
    // value, to learn whether anything matched.
    EXPECT_EQ(products.Count(), 1u);
}
