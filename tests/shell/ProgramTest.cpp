#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Starts the built program with its folders inside a temporary home, and the extra
// environment variables given.
pid_t StartProgram(const TempFolder& home, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        std::string text = *entry;
        // No display either: a start-up failure must not open a dialog that waits for a user.
        if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0 &&
            text.rfind("WAYLAND_DISPLAY=", 0) != 0)
            variables.push_back(text);
    }
    variables.push_back("HOME=" + home.Path());
    variables.push_back("XDG_DATA_HOME=" + home / "data");
    variables.push_back("XDG_CONFIG_HOME=" + home / "config");
    variables.insert(variables.end(), extra.begin(), extra.end());
    std::vector<char*> environment;
    for (std::string& text : variables)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    std::string program = CANTILUNE_BINARY_DIR "/src/cantilune";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environment.data()) != 0)
        return -1;
    return pid;
}

// Waits for the child's end (at most a minute); -1 when it did not end.
int WaitForEnd(pid_t pid)
{
    int status = -1;
    bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

// The first column of the first row of a query on a database file ("" when it fails).
std::string QueryFile(const std::string& path, const std::string& sql)
{
    sqlite3* connection = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return value;
}
} // namespace

TEST(ProgramTest, StartsRunsInitAndQuitsInOrderOnSigterm)
{
    TempFolder home;
    std::string log = home / "data/Cantilune/Cantilune.log";
    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    bool initialised = WaitUntil(
        [&] { return ReadWholeFile(log).find("ClsApplication::Init()") != std::string::npos; }, 60000);
    EXPECT_TRUE(initialised) << ReadWholeFile(log);
    kill(pid, SIGTERM);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string text = ReadWholeFile(log);
    EXPECT_EQ(text.rfind("Opening LogFile : ", 0), 0u) << text;
    EXPECT_NE(text.find("ClsApplication::Free()"), std::string::npos) << text;
    size_t lastLine = text.rfind('\n', text.size() - 2);
    EXPECT_EQ(text.compare(lastLine + 1, 18, "Closing LogFile : "), 0) << text;
    EXPECT_FALSE(PathExists(home / "data/Cantilune/Cantilune.dmp"));
    EXPECT_TRUE(PathExists(home / "config/Cantilune")); // the data folder
    // The fonts and settings shipped with it lie next to the built program.
    EXPECT_EQ(text.find("Resource folder"), std::string::npos) << text;
}

TEST(ProgramTest, EndsWithAMessageWhenNoFolderCanBeMade)
{
    TempFolder home;
    WriteWholeFile(home / "data", "a file where the folders should be");
    WriteWholeFile(home / "config", "x");
    WriteWholeFile(home / "Documents", "x");
    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ProgramTest, CreatesItsDatabaseAtTheCurrentVersion)
{
    TempFolder home;
    std::string log = home / "data/Cantilune/Cantilune.log";
    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    bool upgraded = WaitUntil(
        [&] { return ReadWholeFile(log).find("Upgraded to version = 69\n") != std::string::npos; }, 60000);
    EXPECT_TRUE(upgraded) << ReadWholeFile(log);
    kill(pid, SIGTERM);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(
        QueryFile(home / "config/Cantilune/client.db", "SELECT value FROM Settings WHERE key = 'version'"),
        "69");
}

// A file that cannot be upgraded is set aside under a dated name, and the program ends: the next
// start begins with a new database.
TEST(ProgramTest, SetsAsideADatabaseThatCannotBeUpgraded)
{
    TempFolder home;
    std::string folder = home / "config/Cantilune";
    std::filesystem::create_directories(folder);
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(std::string(folder + "/client.db").c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(connection, "CREATE TABLE Tracks (id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(connection);

    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = ReadWholeFile(home / "data/Cantilune/Cantilune.log");
    EXPECT_NE(text.find("Database error : Failed to upgrade regions from 0 to 1\n"), std::string::npos)
        << text;

    EXPECT_FALSE(PathExists(folder + "/client.db"));
    std::string aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (name.rfind("client_", 0) == 0)
            aside = entry.path().string();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(aside.size(), folder.size() + std::string("/client_2024_01_02_03_04_05.db").size()) << aside;
    EXPECT_EQ(QueryFile(aside, "SELECT name FROM sqlite_master"), "Tracks");
}

// At start the sound output opens with the multiplayer; at the end the players go first, in
// order, before the settings and the database. Without a sound device the program still runs.
TEST(ProgramTest, SetsUpTheSoundOutputAtStartAndFreesThePlayersFirst)
{
    for (const char* driver : {"disk", "no-such-driver"})
    {
        TempFolder home;
        std::string log = home / "data/Cantilune/Cantilune.log";
        pid_t pid = StartProgram(home, {std::string("SDL_AUDIODRIVER=") + driver,
                                        "SDL_DISKAUDIOFILE=" + home / "capture.raw"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(log).find("ClsApplication::Init()") != std::string::npos; },
                              60000));
        EXPECT_TRUE(WaitUntil(
            [&] { return ReadWholeFile(log).find("ClsMultiPlayer::ClsMultiPlayer()") != std::string::npos; }, 60000))
            << ReadWholeFile(log);
        kill(pid, SIGTERM);
        int status = WaitForEnd(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << driver;

        std::string text = ReadWholeFile(log);
        size_t made = text.find("ClsMultiPlayer::ClsMultiPlayer()");
        size_t freed = text.find("ClsMultiPlayer::~ClsMultiPlayer()");
        size_t frameworkFree = text.find("ClsApplication::Free()");
        EXPECT_NE(made, std::string::npos) << text;
        EXPECT_LT(made, text.find("ClsCoreControl::Free()")) << text;
        EXPECT_NE(freed, std::string::npos) << text;
        EXPECT_LT(freed, frameworkFree) << text;
        if (std::string(driver) == "disk")
            EXPECT_NE(text.find("Audio device open (disk)"), std::string::npos) << text;
        else
            EXPECT_NE(text.find("Error: audio output: "), std::string::npos) << text;
    }
}
