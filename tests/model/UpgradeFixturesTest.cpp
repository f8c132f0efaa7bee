/*
 * Checks what the upgrade does to data, by comparing whole rows as text after old databases have
 * been brought forward. A test builds a file with BuildToVersion, inserts rows with the columns
 * that version has, and then runs Upgrade, which reopens the file and makes the checks shared by
 * the successful cases. Some tests stop at a version in between, because later steps remove or
 * change what they want to see. Expected rows have their columns joined by a bar, with NULL
 * spelled out, so an empty text and a NULL are told apart.
 */
#include "data/Database.h"
#include "data/Settings.h"
#include "platform/DataProtection.h"
#include "model/schema/UpgradeDatabase.h"
#include "support/UpgradeTest.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

// Files of earlier versions, built by the program's own steps and filled with rows in the SQL of
// their version, brought to the current version: the rows come out as the steps say.
class UpgradeFixturesTest : public UpgradeTest
{
protected:
    // A failed ASSERT in here returns from this helper alone, so the calling test goes on and its
    // own expectations may fail as well. The first failure reported is the one to look at.
    void Upgrade()
    {
        Reopen();
        ClsString error;
        ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
        EXPECT_EQ(StoredVersion(), "69");
        EXPECT_EQ(Rows("PRAGMA foreign_key_check"), "");
        // A table that a step renamed or copied aside must be gone by the end. In LIKE the
        // underscore matches any one character and the case of ASCII letters is ignored, so the
        // patterns catch a little more than they spell.
        EXPECT_EQ(
            Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Temp%' OR name LIKE '%_backup'"),
            "0");
    }

    // Reads the table by SQL and not through ClsSettings, so it shows what was stored. The key is
    // put between quotes as it is and must contain none itself.
    std::string Setting(const char* key)
    {
        return Scalar(std::string("SELECT value FROM Settings WHERE key = '") + key + "'");
    }
};

TEST_F(UpgradeFixturesTest, Version4SettingsLyricsAndAccount)
{
    BuildToVersion(4);
    Sql("INSERT INTO Settings (key, value) VALUES ('background', 'Old.jpg'), ('backgroundSmall',"
        " 'OldSmall.jpg'), ('colourFrom', '1'), ('mainVolume', '0.8')");
    Sql("INSERT INTO Currencies (id, name, format) VALUES (1, 'Pound', '£%.2f'), (2, 'Euro', '%.2f €')");
    Sql("INSERT INTO Countries (id, name, idDefaultCurrency) VALUES (44, 'United Kingdom', 1)");
    Sql("INSERT INTO Users (id, email, password, name, idCountry, idCurrency, stripeToken) VALUES (7,"
        " 'a@b.c', 'digest', 'Ann', 44, 1, 'tok')");
    Sql("INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version, downloaded,"
        " key) VALUES (1, 9, 'p', 'dir', 'Grace', '', 2, 1, 'G')");
    // Three cases for the lyrics step: state 10 has lyrics and a type 3 track, state 11 has empty
    // lyrics, and state 12 has lyrics but no type 3 track. They give a page at 12.5, no page, and
    // a page at 0.0.
    Sql("INSERT INTO States (id, idSong, name, lyrics, duration) VALUES (10, 1, 'Verse', 'Amazing grace',"
        " 20.0), (11, 1, 'Intro', '', 8.0), (12, 1, 'Verse 2', 'How sweet', 20.0)");
    Sql("INSERT INTO Tracks (id, idState, type, filename, offset) VALUES (20, 10, 1, 'm.ogg', 0.0), (21, 10,"
        " 3, 'v.ogg', 12.5), (22, 12, 1, 'm2.ogg', 0.0)");

    // Step 4: the projection background's settings are rewritten. Step 5: each state's lyrics
    // become a page, from where its vocal track begins.
    Reopen();
    // Building goes on from the version in the file, so this runs the steps from 4 and from 5 on
    // the rows above. The pages have to be checked here, since a later step empties them.
    BuildToVersion(6);
    // The two pictures are emptied, colourFrom is overwritten, and colourTo, which was not in the
    // file, is added. The volume shows that an unrelated setting is left alone.
    EXPECT_EQ(Rows("SELECT key, value FROM Settings WHERE key <> 'version' ORDER BY key"),
              "background|\nbackgroundSmall|\ncolourFrom|858351104\ncolourTo|437531392\nmainVolume|0.8\n");
    EXPECT_EQ(Rows("SELECT idState, idArrangement, lyrics, offset FROM Pages ORDER BY idState"),
              "10|NULL|Amazing grace|12.5\n12|NULL|How sweet|0.0\n");
    BuildToVersion(9);
    // Selecting all columns also checks the table's shape: the lyrics column has gone, while the
    // states keep their ids, names and durations.
    EXPECT_EQ(Rows("SELECT * FROM States ORDER BY id"),
              "10|1|Verse|20.0\n11|1|Intro|8.0\n12|1|Verse 2|20.0\n");

    // Step 19 empties the songs; the web service supplies them again.
    Upgrade();
    // Counts cannot be negative, so a sum of 0 means that all four tables are empty.
    EXPECT_EQ(Count("Songs") + Count("States") + Count("Pages") + Count("Regions"), 0);
    // Accounts outlive the emptying of the songs. User 0 is added by the upgrade, the old
    // stripeToken comes out as stripeID, and the salt, which version 4 rows do not give, is an
    // empty text. The password is left out because it is checked separately below.
    EXPECT_EQ(Rows("SELECT id, email, salt, name, idCountry, idCurrency, stripeID, idPaymentMethod, maxClients "
                   "FROM Users ORDER BY id"),
              "0||||NULL|NULL||NULL|0\n7|a@b.c||Ann|44|1|tok|NULL|0\n");
    // The digest that version kept in the clear is sealed as new ones are.
    const ClsString sealed(Scalar("SELECT password FROM Users WHERE id = 7").c_str());
    ClsString digest;
    EXPECT_TRUE(IsProtectedText(sealed));
    // Looking sealed is not enough: opening the text shows that the digest itself came through
    // unchanged.
    EXPECT_EQ(UnprotectText(Db()->GetKeyFile(), "password", sealed, digest), ClsUnprotectResult::kOpened);
    EXPECT_STREQ(digest.CStr(), "digest");
    // The bar at the end stands for an added last column, which is empty text and not NULL.
    EXPECT_EQ(Rows("SELECT * FROM Currencies ORDER BY id"), "1|Pound|£%.2f|\n2|Euro|%.2f €|\n");
    // The upgrade makes currency group 1 itself and puts both existing currencies into it.
    EXPECT_EQ(Rows("SELECT idCurrencyGroup, idCurrency FROM CurrencyGroupItems ORDER BY idCurrency"),
              "1|1\n1|2\n");
    EXPECT_EQ(Setting("mainVolume"), "0.8");
}

// The step from 19 empties the catalogue but keeps the products that purchases name; the
// purchases then take their amounts, tiers and dates through the later steps.
TEST_F(UpgradeFixturesTest, Version19PurchasesKeepTheirProducts)
{
    BuildToVersion(19);
    Sql("INSERT INTO Currencies (id, name, format) VALUES (1, 'Pound', '£%.2f')");
    Sql("INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken) VALUES (7,"
        " 'a@b.c', 'digest', 'salt', 'Ann', NULL, NULL, 'tok')");
    Sql("INSERT INTO PriceBands (id, name) VALUES (1, 'Standard')");
    Sql("INSERT INTO PriceBandItems (id, idPriceBand, idCurrency, dbAmount) VALUES (1, 1, 1, 4.99)");
    // The transaction items below name product 1 and not product 2, so product 2 is the one to
    // disappear.
    Sql("INSERT INTO Products (id, name, code, idPriceBand) VALUES (1, 'Bought', 'app.bought', 1), (2,"
        " 'Unbought', 'app.other', 1)");
    Sql("INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version) VALUES (1, 9, 'p',"
        " 'dir', 'Grace', '', 2)");
    Sql("INSERT INTO ProductItems (id, idProduct, idSong) VALUES (1, 1, 1)");
    // Dates are still numbers here, counted in days from 1899-12-30. Day 43009 is 2017-10-01 and
    // the half is noon, so 43009.5 becomes 2017-10-01 12:00:00. A date of 0 is not converted by
    // that count but comes out as 2017-10-01 00:00:00.
    Sql("INSERT INTO Transactions (id, idUser, sourceToken, idCurrency, amount, datetime) VALUES (1, 7,"
        " 'src', 1, 4.99, 0), (2, 7, 'src', 1, 4.99, 43009.5)");
    Sql("INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct) VALUES (1, 1, 7, 1), (2, 2, 7,"
        " 1)");

    Upgrade();
    EXPECT_EQ(Rows("SELECT * FROM Products"), "1|Bought|app.bought||1\n");
    EXPECT_EQ(Count("Songs") + Count("ProductItems"), 0);
    // The single amount becomes the gross amount, in the same currency, and the net amount starts
    // at 0.0. The old source token is not carried over: the external id is empty.
    EXPECT_EQ(Rows("SELECT * FROM Transactions ORDER BY id"),
              "1|7|1||NULL|1|4.99|1|0.0|2017-10-01 00:00:00\n2|7|1||NULL|1|4.99|1|0.0|2017-10-01 12:00:00\n");
    // The upgrade adds this tier and picks its id, so the id is looked up instead of being written
    // into the expected rows.
    std::string legacy = Scalar("SELECT id FROM Subscribables WHERE name = 'Legacy Songs'");
    // The items were inserted without a date or an amount. Item 2 shows noon, the time of its
    // transaction, and both items carry 4.99 at a rate of 1.0 and belong to the legacy tier.
    EXPECT_EQ(Rows("SELECT * FROM TransactionItems ORDER BY id"),
              "1|1|7|1|" + legacy + "|NULL||1|4.99|1.0|2017-10-01 00:00:00\n" + "2|2|7|1|" + legacy +
                  "|NULL||1|4.99|1.0|2017-10-01 12:00:00\n");
    EXPECT_EQ(Rows("SELECT * FROM PriceBandItems"), "1|1|1|" + legacy + "|4.99\n");
    EXPECT_EQ(Rows("SELECT * FROM PriceBands"), "1|Standard\n");
}

TEST_F(UpgradeFixturesTest, Version27OwnershipPlaylistsSessionsAndRegions)
{
    BuildToVersion(27);
    // Bob is listed first but has the higher id, so owner 3 in the results cannot come from the
    // order of this list.
    Sql("INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken,"
        " maxClients) VALUES (7, 'b@b.c', 'd', 's', 'Bob', NULL, NULL, '', 3), (3, 'a@b.c', 'd', 's', 'Ann',"
        " NULL, NULL, '', 3)");
    Sql("INSERT INTO Clients (id, name) VALUES (2, 'Desk')");
    Sql("INSERT INTO Sessions (id, value, idUser, idClient, timeout) VALUES (1000, 'cookie', 3, 2, 45000.5)");
    Sql("INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version) VALUES (1, 9, 'p',"
        " 'dir', 'Grace', '', 2)");
    Sql("INSERT INTO Sections (id, idSong, name, sequence) VALUES (100, 1, 'Verse', 0)");
    Sql("INSERT INTO States (id, idSong, name, duration) VALUES (200, 1, 'Intro', 8.0), (201, 1, 'Verse',"
        " 20.0)");
    Sql("INSERT INTO Transitions (id, fromState, toSection, state, sequence) VALUES (300, 200, 100, 201, 0)");
    Sql("INSERT INTO Tracks (id, idState, type, filename, offset) VALUES (400, 201, 1, 'v.ogg', 0.5)");
    // One default and one own arrangement, because the upgrade treats them differently: 500 ends
    // with no owner and is not queued as a change, while 501 gets an owner and is queued.
    Sql("INSERT INTO Arrangements (id, idSong, isDefault, name, background, colourFrom, colourTo,"
        " capoPosition, pitchChange) VALUES (500, 1, 1, 'Default', '', 0, 0, 0, 0), (501, 1, 0, 'Mine',"
        " 'Sky.jpg', 1, 2, 3, -2)");
    Sql("INSERT INTO ArrangementSections (id, idArrangement, idSection, sequence, name,"
        " playVocals) VALUES (600, 501, 100, 0, 'V', 0)");
    Sql("INSERT INTO Pages (id, idState, idArrangement, lyrics, offset, idArrangementSection) VALUES (700,"
        " 201, NULL, 'Own words', 1.5, 600)");
    Sql("INSERT INTO Playlists (id, name) VALUES (800, 'Sunday')");
    Sql("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement) VALUES (900, 800, 0, 501), (901,"
        " 800, 1, NULL)");

    Upgrade();
    // Non-default arrangements and every playlist go to the user with the lowest id.
    EXPECT_EQ(Rows("SELECT * FROM Arrangements ORDER BY id"),
              "500|1|NULL|Default||0|0|0|0|0\n501|1|3|Mine|Sky.jpg|1|2|3|-2|0\n");
    EXPECT_EQ(Rows("SELECT * FROM Playlists"), "800|3|Sunday\n");
    // Three columns are added, an empty text and two zeros. Item 901, which has no arrangement, is
    // kept with its NULL.
    EXPECT_EQ(Rows("SELECT * FROM PlaylistItems ORDER BY id"), "900|800|0|501||0|0\n901|800|1|NULL||0|0\n");
    // Both are queued once for upload, counted as uploaded when the change log gained the column.
    std::string changes = Rows("SELECT idTable, idObject, idUser, change, object, uploaded = datetime,"
                               " datetime FROM Changes ORDER BY idTable");
    // The time is that of the test run, so only its form can be checked. The comparison uploaded =
    // datetime gives 1 when both are equal, and regex_match must cover the whole text, so a third
    // change would fail it.
    EXPECT_TRUE(std::regex_match(
        changes, std::regex("3\\|501\\|3\\|1\\|NULL\\|1\\|\\d{4}-\\d\\d-\\d\\d "
                            "\\d\\d:\\d\\d:\\d\\d\n4\\|800\\|3\\|1\\|NULL\\|1\\|\\d{4}-\\d\\d-\\d\\d "
                            "\\d\\d:\\d\\d:\\d\\d\n")))
        << changes;
    // Day 45000 counted from 1899-12-30 is 2023-03-15, and the half is noon.
    EXPECT_EQ(Rows("SELECT id, idUser, idClient, timeout FROM Sessions"), "1000|3|2|2023-03-15 12:00:00\n");
    // The cookie that version kept in the clear is sealed as new ones are.
    ClsString opened;
    EXPECT_TRUE(IsProtectedText(ClsString(Scalar("SELECT value FROM Sessions").c_str())));
    EXPECT_EQ(UnprotectText(Db()->GetKeyFile(), "value", ClsString(Scalar("SELECT value FROM Sessions").c_str()), opened),
              ClsUnprotectResult::kOpened);
    EXPECT_STREQ(opened.CStr(), "cookie");
    EXPECT_EQ(Rows("SELECT * FROM Clients"), "2|Desk|0|0\n");
    // The track comes out as a region with the same id, state, type, file name and offset.
    EXPECT_EQ(Rows("SELECT * FROM Regions"), "400|201|1|v.ogg|0.5\n");
    EXPECT_EQ(Rows("SELECT * FROM Transitions"), "300|200|100|201|0\n");
    EXPECT_EQ(Rows("SELECT * FROM ArrangementSections"), "600|501|100|0|V|0\n");
    EXPECT_EQ(Rows("SELECT id, idState, idArrangement, lyrics, offset, idArrangementSection FROM Pages"),
              "700|201|NULL|Own words|1.5|600\n");
    EXPECT_EQ(Rows("SELECT id, name, maxClients, stripeID FROM Users ORDER BY id"),
              "0||0|\n3|Ann|3|\n7|Bob|3|\n");
}

TEST_F(UpgradeFixturesTest, Version27WithoutUsersGivesOwnerZero)
{
    BuildToVersion(27);
    Sql("INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version) VALUES (1, 9, 'p',"
        " 'dir', 'Grace', '', 2)");
    Sql("INSERT INTO Arrangements (id, idSong, isDefault, name, background, colourFrom, colourTo,"
        " capoPosition, pitchChange) VALUES (501, 1, 0, 'Mine', '', 0, 0, 0, 0)");
    Sql("INSERT INTO Playlists (id, name) VALUES (800, 'Sunday')");
    // Owner 0 names no user until the placeholder user arrives at step 40.
    Upgrade();
    // Upgrade has already run the foreign key check, which would have reported these zeros if user
    // 0 were missing at the end.
    EXPECT_EQ(Rows("SELECT id, idUser FROM Arrangements"), "501|0\n");
    EXPECT_EQ(Rows("SELECT id, idUser FROM Playlists"), "800|0\n");
    EXPECT_EQ(Rows("SELECT idTable, idObject, idUser FROM Changes ORDER BY idTable"), "3|501|0\n4|800|0\n");
}

TEST_F(UpgradeFixturesTest, Version50ChangeLogSeedAndTiers)
{
    BuildToVersion(50);
    Sql("INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID,"
        " stripeSourceToken, maxClients) VALUES (3, 'a@b.c', 'd', 's', 'Ann', NULL, NULL, 'cus', 'src', 3)");
    Sql("INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version) VALUES (1, 9, 'p',"
        " 'dir', 'Grace', '', 2)");
    // Arrangement 500 has no owner and 501 belongs to user 3, so the change log gains a row for
    // 501 and none for 500.
    Sql("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition,"
        " pitchChange, tempoChange) VALUES (500, 1, NULL, 'Default', '', 0, 0, 0, 0, 0), (501, 1, 3, 'Mine',"
        " '', 0, 0, 0, 0, 10)");
    Sql("INSERT INTO Playlists (id, idUser, name) VALUES (800, 3, 'Sunday')");
    // Inserted without an upload time; the upgrade gives it its own datetime, 2020-01-01 00:00:00,
    // as that.
    Sql("INSERT INTO Changes (id, idTable, idObject, idUser, datetime, change) VALUES (1, 1, 5, 3,"
        " '2020-01-01 00:00:00', 1)");
    Sql("INSERT INTO Subscribables (id, name, stripeCode) VALUES (5, 'Free Songs', 'sf'), (6, 'Pro', 'sp')");

    Upgrade();
    EXPECT_EQ(
        Rows("SELECT id, idTable, idObject, idUser, change, object, uploaded FROM Changes WHERE id = 1"),
        "1|1|5|3|1|NULL|2020-01-01 00:00:00\n");
    EXPECT_EQ(Rows("SELECT idTable, idObject, idUser, change FROM Changes WHERE id <> 1 ORDER BY idTable"),
              "3|501|3|1\n4|800|3|1\n");
    // Existing tiers keep their ids (their masks rewritten); the missing built-in one is added.
    EXPECT_EQ(Rows("SELECT * FROM Subscribables ORDER BY id"),
              "5|Free Songs|sf|3\n6|Pro|sp|3\n7|Legacy Songs||3\n");
    // The Stripe id stays, but the source token does not turn into a payment method, which is
    // NULL.
    EXPECT_EQ(Rows("SELECT id, stripeID, idPaymentMethod FROM Users WHERE id = 3"), "3|cus|NULL\n");
    EXPECT_EQ(Rows("SELECT id, tempoChange FROM Arrangements ORDER BY id"), "500|0\n501|10\n");
    EXPECT_EQ(Setting("changeCutoff"), "");
}

TEST_F(UpgradeFixturesTest, Version64FindsTheLegacyTierByName)
{
    BuildToVersion(64);
    // The build has already added tiers of its own. They are cleared so that the legacy tier can
    // be given an id that is neither the lowest nor the next free one.
    Sql("DELETE FROM Subscribables");
    Sql("INSERT INTO Subscribables (id, name, stripeCode, bits) VALUES (42, 'Legacy Songs', '', 3), (12,"
        " 'Old plan', '', 1), (14, 'Older plan', '', 1), (5, 'Plan', '', 1)");
    Sql("INSERT INTO Currencies (id, name, format, code) VALUES (1, 'Pound', '£%.2f', 'GBP')");
    Sql("INSERT INTO PriceBands (id, name) VALUES (1, 'Standard')");
    Sql("INSERT INTO PriceBandItems (id, idPriceBand, idCurrency, dbAmount) VALUES (1, 1, 1, 4.99)");
    Sql("INSERT INTO Products (id, name, appleCode, stripeCode, idPriceBand) VALUES (1, 'Bundle', 'a', 's',"
        " 1)");
    Sql("INSERT INTO Plans (id, idSubscribable, idCurrency, interval, dbAmount, stripeCode) VALUES (1, 5, 1,"
        " '0001-00-00', 50.0, 'plan')");
    // The gross amount is the sum of the two items below, 4.99 for the product and 50.0 for the
    // plan.
    Sql("INSERT INTO Transactions (id, idUser, externalSource, externalID, idOrder, idGrossCurrency,"
        " grossAmount, idNetCurrency, netAmount, datetime) VALUES (1, 0, 1, 'x', NULL, 1, 54.99, 1, 50.0,"
        " '2024-01-02 03:04:05')");
    Sql("INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idPlan, externalID, idCurrency,"
        " amount, fxRate, datetime) VALUES (1, 1, 0, 1, NULL, 'e', 1, 4.99, 1.0, '2024-01-02 03:04:05'), (2,"
        " 1, 0, NULL, 1, 'f', 1, 50.0, 1.0, '2024-01-02 03:04:05')");

    Reopen();
    // Stops at 66 because the items' tier column exists by then, while the step that merges tiers
    // has not yet run.
    BuildToVersion(66);
    EXPECT_EQ(Rows("SELECT * FROM PriceBands"), "1|Standard\n");
    EXPECT_EQ(Rows("SELECT * FROM PriceBandItems"), "1|1|1|42|4.99\n");
    // The product's item gets the legacy tier, 42. The plan's item gets no tier of its own and
    // keeps its plan.
    EXPECT_EQ(Rows("SELECT id, idProduct, idSubscribable, idPlan FROM TransactionItems ORDER BY id"),
              "1|1|42|NULL\n2|NULL|NULL|1\n");

    // Items of the tiers 12 and 14 belong to tier 5 from the next step on.
    Sql("INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idSubscribable, idPlan,"
        " externalID, idCurrency, amount, fxRate, datetime) VALUES (3, 1, 0, NULL, 12, 1, 'g', 1, 1.0, 1.0,"
        " ''), (4, 1, 0, NULL, 14, 1, 'h', 1, 1.0, 1.0, ''), (5, 1, 0, NULL, 42, 1, 'i', 1, 1.0, 1.0, '')");
    Upgrade();
    // Item 5 is the counter-example: its tier 42 is not merged and must stay.
    EXPECT_EQ(Rows("SELECT id, idSubscribable FROM TransactionItems WHERE id >= 3 ORDER BY id"),
              "3|5\n4|5\n5|42\n");
}

TEST_F(UpgradeFixturesTest, Version64WithoutTheLegacyTierStops)
{
    BuildToVersion(64);
    // The build to 64 adds this tier itself, so it has to be removed to make the step's lookup
    // fail.
    Sql("DELETE FROM Subscribables WHERE name = 'Legacy Songs'");
    Sql("INSERT INTO PriceBands (id, name) VALUES (1, 'Standard')");
    Reopen();
    ClsString error;
    // Calls the upgrade directly, as the helper Upgrade asserts success.
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error.CStr(), "Failed to upgrade price bands from 64 to 65\n");
    EXPECT_EQ(StoredVersion(), "64");
    // Each row gives position, name, type, NOT NULL flag, default and primary key flag. The table
    // must still be there under its name, with both columns, after the failed step.
    EXPECT_EQ(Rows("PRAGMA table_info(PriceBands)"), "0|id|INTEGER|0|NULL|1\n1|name|TEXT|1|NULL|0\n");
    EXPECT_EQ(Rows("SELECT * FROM PriceBands"), "1|Standard\n");
}

TEST_F(UpgradeFixturesTest, Version67SynchronisationMarkMovesIntoTheSettings)
{
    BuildToVersion(67);
    Sql("INSERT INTO Settings (key, value) VALUES ('changeCutoff', '2019-01-01 00:00:00')");
    // The steps leave no such table at 67, or this statement would fail, so the test makes it. The
    // columns are REAL, yet SQLite keeps a text that is no number as text, so the dates below are
    // stored as written.
    Sql("CREATE TABLE Synchronisations (id INTEGER PRIMARY KEY,idPeer INTEGER NOT NULL,"
        "receivedDateTime REAL NOT NULL)");
    // The mark comes from the row of peer 0; the date of peer 4 must not show up in the settings.
    Sql("INSERT INTO Synchronisations (id, idPeer, receivedDateTime) VALUES (1, 4, '2021-01-01 00:00:00'),"
        " (2, 0, '2024-05-06 07:08:09')");
    // Change 2, from 2018, is older than the 2019 cutoff above and would be dropped if that cutoff
    // still held when the upgrade finishes. That it survives shows that the cutoff is emptied
    // first.
    Sql("INSERT INTO Changes (id, idTable, idObject, idUser, datetime, change) VALUES (1, 4, 800, 0,"
        " '2020-01-01 00:00:00', 0), (2, 3, 501, 0, '2018-06-01 10:00:00', 1)");

    Upgrade();
    EXPECT_EQ(Setting("changeLastSychronization"), "2024-05-06 07:08:09");
    EXPECT_EQ(Setting("changeCutoff"), "");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Synchronisations'"), "0");
    // With the cutoff emptied, no change is dropped.
    EXPECT_EQ(Rows("SELECT id, object, uploaded FROM Changes ORDER BY id"),
              "1|NULL|2020-01-01 00:00:00\n2|NULL|2018-06-01 10:00:00\n");
    // The same mark is read through ClsSettings, so the settings the program works with must agree
    // with the table.
    ClsString mark;
    EXPECT_TRUE(ClsSettings::Instance()->GetString("changeLastSychronization", mark));
    EXPECT_STREQ(mark.CStr(), "2024-05-06 07:08:09");
}
