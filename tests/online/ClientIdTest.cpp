#include "online/ClientId.h"
#include "core/Globals.h"
#include "core/String.h"
#include "data/Database.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

using ClientIdTest = DatabaseTest;

// A client row id becomes the upper half of this device's ids only as it is: one that does not
// fit is refused, and the device keeps allocating in the range it had.
TEST_F(ClientIdTest, AdoptsOnlyClientRowIdsThatFit)
{
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    ClsString error;
    ASSERT_TRUE(AdoptClientId(17, error));
    EXPECT_STREQ(error.CStr(), "");
    EXPECT_EQ(Db()->GetClientId(), 17);
    ASSERT_TRUE(AdoptClientId(INT32_MAX, error));
    EXPECT_EQ(Db()->GetClientId(), INT32_MAX);
    ASSERT_TRUE(AdoptClientId(17, error));

    for (int64_t refused : {int64_t(1) << 31, (int64_t(3) << 32) + 17, int64_t(0), int64_t(-5)})
    {
        EXPECT_FALSE(AdoptClientId(refused, error)) << refused;
        EXPECT_EQ(error.CStr(),
                  "Error: client id " + std::to_string(refused) +
                      " from the web service cannot be used: it must lie between 1 and 2147483647")
            << refused;
        EXPECT_EQ(Db()->GetClientId(), 17) << refused;
    }
    EXPECT_NE(LogText().find("Error: client id 2147483648 from the web service cannot be used"),
              std::string::npos);
    int64_t id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, (int64_t(17) << 32) + 1);

    // A stored row of such an id is refused at start-up as well.
    Sql("CREATE TABLE Clients (id INTEGER PRIMARY KEY,name TEXT NOT NULL)");
    Sql("INSERT INTO Clients (id, name) VALUES (2147483648, 'Windows PC')");
    EXPECT_FALSE(LoadStoredClientId());
    EXPECT_EQ(Db()->GetClientId(), 17);
}

TEST_F(ClientIdTest, StoredClientRowGivesTheClientId)
{
    EXPECT_FALSE(LoadStoredClientId()); // no Clients table yet
    Sql("CREATE TABLE Clients (id INTEGER PRIMARY KEY,name TEXT NOT NULL)");
    EXPECT_FALSE(LoadStoredClientId());
    EXPECT_EQ(Db()->GetClientId(), 0);
    Sql("INSERT INTO Clients (id, name) VALUES (12, 'Windows PC')");
    EXPECT_TRUE(LoadStoredClientId());
    EXPECT_EQ(Db()->GetClientId(), 12);

    // The new client id is used for the next ids at once.
    Sql("CREATE TABLE Plays (id INTEGER PRIMARY KEY)");
    int64_t id = 0;
    ASSERT_TRUE(Db()->NextId("Plays", id));
    EXPECT_EQ(id, (int64_t(12) << 32) + 1);
}

TEST_F(ClientIdTest, BackupBeforeLogoutLandsInTheDataFolder)
{
    ClsString saved = DataFolder;
    DataFolder = ClsString(folder.Path().c_str());
    Sql("CREATE TABLE T (x INTEGER)");
    EXPECT_TRUE(BackupBeforeLogout());
    DataFolder = ClsString((folder / "gone/").c_str());
    EXPECT_FALSE(BackupBeforeLogout());
    DataFolder = saved;

    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    {
        std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex(R"(before_logged_out_\d{4}(_\d\d){5}\.db)")))
            ++copies;
    }
    EXPECT_EQ(copies, 1);
    EXPECT_NE(
        LogText().find("Backup client database before logout failed: 14 'unable to open database file'\n"),
        std::string::npos);
}
