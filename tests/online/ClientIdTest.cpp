#include "online/ClientId.h"
#include "core/Globals.h"
#include "core/String.h"
#include "data/Database.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using ClientIdTest = DatabaseTest;

TEST_F(ClientIdTest, AdoptsTheLowerHalfOfTheClientRowId)
{
    AdoptClientId((int64_t(3) << 32) + 17);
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
