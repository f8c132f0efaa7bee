/*
 * Checks ClsSettings, a single shared store that loads the Settings table into memory once,
 * answers reads from there and passes its Set calls on to the table as text. Store() reaches the
 * memory side, while Stored and Count look at the table itself, so the two can be compared.
 * Restart drops both the store and the database, so that what is read afterwards must come from
 * the file.
 */
#include "data/Settings.h"
#include "core/Application.h"
#include "core/String.h"
#include "data/Database.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class SettingsTest : public DatabaseTest
{
protected:
    void TearDown() override
    {
        // The store goes before the database it works on, and the next test then loads its own
        // instead of finding these values.
        ClsSettings::Free();
        DatabaseTest::TearDown();
    }

    ClsSettings* Store() { return ClsSettings::Instance(); }

    // Closes everything and opens the same file again, as a new start of the program does.
    void Restart()
    {
        ClsSettings::Free();
        ClsDatabase::Free();
        ASSERT_TRUE(Db()->Open(ClsString(DbPath().c_str()), 30000));
    }

    // The key is placed between single quotes in the SQL, so it must not contain one itself.
    std::string Stored(const std::string& key)
    {
        return Scalar("SELECT value FROM Settings WHERE key = '" + key + "'");
    }
};
} // namespace

TEST_F(SettingsTest, MissingTableIsCreatedEmpty)
{
    int32_t value = 42;
    ClsString text("default");
    // A missing key returns false and leaves the argument alone, so callers can put their default
    // in the variable beforehand. The lookup adds no row either.
    EXPECT_FALSE(Store()->GetInt("mainVolume", value));
    EXPECT_FALSE(Store()->GetString("mainVolume", text));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(text, "default");
    EXPECT_EQ(Count("Settings"), 0);
}

TEST_F(SettingsTest, ValuesSurviveARestartAsText)
{
    ASSERT_TRUE(Store()->SetInt("mainVolume", 7));
    // Doubles are written with six decimals. 0.5 is exact both in that form and in binary, so the
    // value read back can be compared with ==.
    ASSERT_TRUE(Store()->SetDouble("fadeTime", 0.5));
    ASSERT_TRUE(Store()->SetString("background", "visual/dawn.jpg"));
    ASSERT_TRUE(Store()->SetDateTime("changeCutoff", ClsDateTime(2024, 1, 2, 3, 4, 5)));
    ASSERT_TRUE(Store()->SetDateTime("changeLastSychronization", ClsDateTime()));
    ClsString text;
    ASSERT_TRUE(Store()->GetString("mainVolume", text));
    EXPECT_EQ(text, "7");
    EXPECT_EQ(Stored("fadeTime"), "0.500000");
    EXPECT_EQ(Stored("changeCutoff"), "2024-01-02 03:04:05");
    EXPECT_EQ(Stored("changeLastSychronization"), "");

    Restart();
    int32_t volume = 0;
    double fade = 0;
    ASSERT_TRUE(Store()->GetInt("mainVolume", volume));
    ASSERT_TRUE(Store()->GetDouble("fadeTime", fade));
    ASSERT_TRUE(Store()->GetString("background", text));
    EXPECT_EQ(volume, 7);
    EXPECT_EQ(fade, 0.5);
    EXPECT_EQ(text, "visual/dawn.jpg");
    ASSERT_TRUE(Store()->GetString("changeCutoff", text));
    EXPECT_EQ(text, "2024-01-02 03:04:05");
}

TEST_F(SettingsTest, RewritingAKeyUpdatesItsOneRow)
{
    ASSERT_TRUE(Store()->SetInt("trackMain", 1));
    ASSERT_TRUE(Store()->SetString("trackMain", "0"));
    EXPECT_EQ(Count("Settings"), 1);
    EXPECT_EQ(Stored("trackMain"), "0");
    int32_t value = 5;
    ASSERT_TRUE(Store()->GetInt("trackMain", value));
    EXPECT_EQ(value, 0);
}

TEST_F(SettingsTest, ColoursArePackedIntoOneInt)
{
    ASSERT_TRUE(Store()->SetColour("colourFrom", 255, 0, 128));
    // The bytes from the highest: 255, 0, 128, 0.
    EXPECT_EQ(static_cast<uint32_t>(std::stoll(Stored("colourFrom"))), 0xFF008000u);
    Restart();
    uint8_t red = 1, green = 1, blue = 1;
    ASSERT_TRUE(Store()->GetColour("colourFrom", red, green, blue));
    EXPECT_EQ(red, 255);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(blue, 128);
    EXPECT_FALSE(Store()->GetColour("colourTo", red, green, blue));
    EXPECT_EQ(red, 255);
}

TEST_F(SettingsTest, TextThatIsNoNumberStillConverts)
{
    ASSERT_TRUE(Store()->SetString("pitchChoice", "abc"));
    int32_t value = 9;
    // The result tells whether the key exists, not whether its text is a number.
    EXPECT_TRUE(Store()->GetInt("pitchChoice", value));
    EXPECT_EQ(value, 0);
}

TEST_F(SettingsTest, RemoveOfAnAbsentKeyRunsNoSql)
{
    // The first call loads the table, so it is made before the trace starts and its SQL is not
    // counted.
    Store();
    StartTrace();
    EXPECT_TRUE(Store()->Remove("session"));
    EXPECT_TRUE(StopTrace().empty());

    ASSERT_TRUE(Store()->SetString("session", "12"));
    EXPECT_TRUE(Store()->Remove("session"));
    ClsString text("none");
    EXPECT_FALSE(Store()->GetString("session", text));
    Restart();
    EXPECT_FALSE(Store()->GetString("session", text));
    EXPECT_EQ(text, "none");
}

TEST_F(SettingsTest, PutStaysInMemory)
{
    Store()->Put("news", ClsVariant("hello"));
    ClsString text;
    ASSERT_TRUE(Store()->GetString("news", text));
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(Count("Settings"), 0);
}

TEST_F(SettingsTest, FailedWriteChangesNothing)
{
    // This creates the Settings table, which must exist before a trigger can be put on it.
    Store();
    Sql("CREATE TRIGGER Refuse BEFORE INSERT ON Settings BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The refused INSERT must leave the memory side unchanged too, or the GetInt below would find
    // a 3 that the table does not have.
    EXPECT_FALSE(Store()->SetInt("mainVolume", 3));
    int32_t value = 11;
    EXPECT_FALSE(Store()->GetInt("mainVolume", value));
    EXPECT_EQ(value, 11);
    EXPECT_NE(LogText().find("Recordset error: 19 'refused'\n"), std::string::npos) << LogText();
}

TEST_F(SettingsTest, RowsOfTheTableAreLoadedOnce)
{
    Sql("CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
    Sql("INSERT INTO Settings VALUES ('version', '52'), ('showChordsExternal', 'TRUE')");
    int32_t version = 0;
    ASSERT_TRUE(Store()->GetInt("version", version));
    EXPECT_EQ(version, 52);
    // A change made behind the store's back is not seen during this run.
    Sql("UPDATE Settings SET value = '60' WHERE key = 'version'");
    ASSERT_TRUE(Store()->GetInt("version", version));
    EXPECT_EQ(version, 52);
}

TEST_F(SettingsTest, UpgradeFrom4SetsTheDefaultBackground)
{
    ASSERT_TRUE(Store()->SetString("background", "visual/old.jpg"));
    EXPECT_TRUE(Store()->Upgrade(4, 5));
    EXPECT_EQ(Stored("background"), "");
    EXPECT_EQ(Stored("backgroundSmall"), "");
    uint8_t red = 0, green = 0, blue = 0;
    ASSERT_TRUE(Store()->GetColour("colourFrom", red, green, blue));
    // Collected as int, because a failed comparison would print uint8_t values as characters.
    EXPECT_EQ((std::vector<int>{red, green, blue}), (std::vector<int>{51, 41, 102}));
    ASSERT_TRUE(Store()->GetColour("colourTo", red, green, blue));
    EXPECT_EQ((std::vector<int>{red, green, blue}), (std::vector<int>{26, 20, 51}));
    EXPECT_TRUE(Store()->Upgrade(5, 6)); // nothing to do
}

TEST_F(SettingsTest, UpgradeFrom52AddsTheIdAndKeepsEverySetting)
{
    ASSERT_TRUE(Store()->SetString("version", "52"));
    ASSERT_TRUE(Store()->SetString("fadeTime", "2.5"));
    ASSERT_TRUE(Store()->SetString("name with 'quote'", "x"));
    // The table is rebuilt with an id column and its rows are copied over. The key with quotes in
    // it must come through as well, which the count of 3 confirms.
    EXPECT_TRUE(Store()->Upgrade(52, 53));
    EXPECT_EQ(Scalar("SELECT group_concat(name, ',') FROM pragma_table_info('Settings')"), "id,key,value");
    EXPECT_EQ(Count("Settings"), 3);
    EXPECT_EQ(Stored("fadeTime"), "2.5");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'TempSettings'"), "0");
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
    // Writes go on working with the new table.
    ASSERT_TRUE(Store()->SetString("fadeTime", "3"));
    // fadeTime only updates its row while trackVocals adds one, so 3 rows become 4, and the new
    // one must get an id too.
    ASSERT_TRUE(Store()->SetString("trackVocals", "1"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Settings WHERE id IS NOT NULL"), "4");
}

TEST_F(SettingsTest, FailedUpgradeFrom52LeavesTheSettingsAndForeignKeysOn)
{
    // A store whose Settings cannot be renamed (here: a view) makes the rebuild fail half way.
    Sql("CREATE VIEW Settings AS SELECT 'fadeTime' AS key, '2.5' AS value");
    ClsString text;
    // A view can be read like a table, so the store loads normally and only the upgrade fails.
    ASSERT_TRUE(Store()->GetString("fadeTime", text));
    EXPECT_FALSE(Store()->Upgrade(52, 53));
    EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(Scalar("SELECT value FROM Settings"), "2.5");
    EXPECT_EQ(Db()->GetTransactionDepth(), 0);
}

TEST_F(SettingsTest, ApplicationShutDownFreesTheStore)
{
    ASSERT_TRUE(Store()->SetInt("mainVolume", 70));
    {
        ClsApplication application;
        // Free has to release the store as well as the database; a store left over would answer
        // the last read from memory instead of from the reopened file.
        EXPECT_TRUE(application.Free());
    }
    EXPECT_FALSE(Db()->IsOpen()); // the database went after the settings
    ASSERT_TRUE(Db()->Open(ClsString(DbPath().c_str()), 30000));
    int32_t volume = 0;
    ASSERT_TRUE(Store()->GetInt("mainVolume", volume)); // loaded afresh
    EXPECT_EQ(volume, 70);
}
