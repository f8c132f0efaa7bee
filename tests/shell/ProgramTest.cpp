#include "core/Json.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/Session.h"
#include "support/ModelFixtures.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/XServer.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/views/ThemeColours.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// The X server of this test program's runs of the program, started on first use.
XvfbServer& SharedServer()
{
    static XvfbServer server({1920, 1080, true});
    return server;
}

// Starts the built program with its folders inside a temporary home, on a display of its own,
// and any further environment variables ("NAME=value"; "DISPLAY=" runs it without a display).
// Its standard error goes to errorFile when one is named.
pid_t StartProgram(const TempFolder& home, const std::vector<std::string>& extra = {},
                   const std::string& errorFile = "")
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        std::string text = *entry;
        // A variable given in extra replaces the inherited one.
        bool replaced = false;
        for (const std::string& given : extra)
            replaced = replaced || text.compare(0, given.find('=') + 1, given, 0, given.find('=') + 1) == 0;
        if (replaced)
            continue;
        if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0 &&
            text.rfind("WAYLAND_DISPLAY=", 0) != 0 && text.rfind("CANTILUNE_MONITORS=", 0) != 0)
            variables.push_back(text);
    }
    variables.push_back("HOME=" + home.Path());
    variables.push_back("XDG_DATA_HOME=" + home / "data");
    variables.push_back("XDG_CONFIG_HOME=" + home / "config");
    // The single-instance lock of each test's runs lies in the test's own folder.
    std::filesystem::create_directories(home / "run");
    variables.push_back("XDG_RUNTIME_DIR=" + home / "run");
    bool displayGiven = false;
    for (const std::string& text : extra)
    {
        if (text.rfind("DISPLAY=", 0) == 0)
            displayGiven = true;
        // "DISPLAY=" alone: no display at all (a start-up failure must then not open a dialog
        // that waits for a user).
        if (text != "DISPLAY=")
            variables.push_back(text);
    }
    if (!displayGiven && SharedServer().IsRunning())
        variables.push_back("DISPLAY=" + SharedServer().Display());
    std::vector<char*> environment;
    for (std::string& text : variables)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    std::string program = CANTILUNE_BINARY_DIR "/src/cantilune";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The files of a folder whose names begin with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(entry.path().string());
    }
    return names;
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

// Starts the program on the server as two monitors side by side (1600 x 1200 each) and waits for
// both its windows; them, or fewer when they did not come.
std::vector<uint64_t> StartOnTwoMonitors(const TempFolder& home, const XvfbServer& server, pid_t& pid)
{
    pid = StartProgram(home, {"DISPLAY=" + server.Display(), "CANTILUNE_MONITORS=0,0,1600,1200;1600,0,1600,1200"});
    if (pid <= 0)
        return {};
    XSession session(server.Display());
    return session.WaitForWindows("Cantilune", 2, 60000);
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
    EXPECT_NE(text.find("ClsCoreControl::Free()"), std::string::npos) << text;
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
    pid_t pid = StartProgram(home, {"DISPLAY="});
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

    // The error question waits for the operator (its "Quit" is clicked in StartUpBoxesTest); a
    // SIGTERM meanwhile ends the program in order.
    std::string log = home / "data/Cantilune/Cantilune.log";
    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFileText(log, "Question \"Error\": Failed to upgrade regions from 0 to 1\n", 60000))
        << ReadWholeFile(log);
    kill(pid, SIGTERM);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = ReadWholeFile(log);
    EXPECT_NE(text.find("Database error : Failed to upgrade regions from 0 to 1\n"), std::string::npos)
        << text;

    EXPECT_FALSE(PathExists(folder + "/client.db"));
    std::vector<std::string> set = FilesStartingWith(folder, "client_");
    ASSERT_EQ(set.size(), 1u);
    std::string aside = set[0];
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
        size_t frameworkFree = text.find("ClsDataManager::~ClsDataManager()");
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

// Another program (a backup tool, a second copy started by hand) holds client.db locked past the
// busy time-out: the program says so, and the file is left exactly as it was, to be used
// at the next start.
TEST(ProgramTest, LeavesALockedDatabaseAsItWasAndEnds)
{
    TempFolder home;
    std::string folder = home / "config/Cantilune";
    std::string path = folder + "/client.db";
    std::string log = home / "data/Cantilune/Cantilune.log";
    // A first start makes the library.
    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadWholeFile(log).find("Upgraded to version = 69\n") != std::string::npos; }, 60000));
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitForEnd(pid), 0);
    SqliteShell(path, "INSERT INTO Songs (id, cnlID, productID, directory, title, subtitle, version)"
                      " VALUES (1001, 1, 'p', 'd', 'Morning Light', '', 1);");
    std::string bytes = ReadWholeFile(path);

    {
        SqliteLockHolder holder(path);
        ASSERT_TRUE(holder.IsHolding());
        std::filesystem::remove(log);
        pid = StartProgram(home, {"CANTILUNE_DATABASE_BUSY_TIMEOUT_MS=200"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitForFileText(log, "Question \"Error\": Failed to open database: it is in use by another program.",
                                    60000))
            << ReadWholeFile(log);
        kill(pid, SIGTERM);
        int status = WaitForEnd(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::string text = ReadWholeFile(log);
    EXPECT_NE(text.find("Failed to open database " + path + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Upgraded to version"), std::string::npos) << text;
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_TRUE(FilesStartingWith(folder, "client_").empty());

    // The next start, with the file free again, has the library.
    std::filesystem::remove(log);
    pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    // A quit request waits for the start-up steps to end.
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadWholeFile(log).find("ClsApplication::Init()") != std::string::npos; }, 60000));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForEnd(pid), 0);
    EXPECT_EQ(SqliteShell(path, "SELECT title FROM Songs; SELECT value FROM Settings WHERE key = 'version';"),
              "Morning Light\n69\n");
}

// A data folder where client.db is a folder: nothing can be made of it, the error question says
// so, and nothing is moved.
TEST(ProgramTest, EndsWhenTheDatabaseCannotBeOpenedAtAll)
{
    TempFolder home;
    std::string folder = home / "config/Cantilune";
    std::filesystem::create_directories(folder + "/client.db");
    std::string log = home / "data/Cantilune/Cantilune.log";
    pid_t pid = StartProgram(home);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForFileText(log, "Question \"Error\": Failed to open database\n\nPlease contact", 60000))
        << ReadWholeFile(log);
    kill(pid, SIGTERM);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/client.db"));
    EXPECT_TRUE(FilesStartingWith(folder, "client_").empty());
}

TEST(ProgramTest, WithoutADisplayItEndsWithTheReason)
{
    TempFolder home;
    pid_t pid = StartProgram(home, {"DISPLAY="}, home / "stderr.txt");
    ASSERT_GT(pid, 0);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::string text = ReadWholeFile(home / "data/Cantilune/Cantilune.log");
    EXPECT_NE(text.find("Error: no display: "), std::string::npos) << text;
    EXPECT_NE(ReadWholeFile(home / "stderr.txt").find("Cannot open a window: "), std::string::npos);
}

// The operator's window inset by 100 pixels on the primary monitor in the dark colour beside its
// copy of the projection, the projection covering the second (full screen unless the settings say
// otherwise) with the default background, as a screenshot shows them; SIGTERM ends it.
TEST(ProgramTest, OpensTheOperatorWindowAndTheProjectionOnTwoMonitors)
{
    TempFolder home;
    XvfbServer server({3200, 1200, true});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    std::string log = home / "data/Cantilune/Cantilune.log";
    pid_t pid = -1;
    std::vector<uint64_t> windows = StartOnTwoMonitors(home, server, pid);
    ASSERT_EQ(windows.size(), 2u) << ReadWholeFile(log);
    XSession session(server.Display());

    // The projection page and the operator's copy of it show the default background before
    // anything plays: the stored gradient, from 33 29 66 at the top to 1A 14 33 at the bottom.
    auto gradient = [](double fraction)
    {
        auto mix = [fraction](int32_t from, int32_t to)
        { return static_cast<uint8_t>(from + (to - from) * fraction + 0.5); };
        return XColour{mix(0x33, 0x1a), mix(0x29, 0x14), mix(0x66, 0x33)};
    };
    // Inside each window, near its corners: the operator's panel, its preview, the projection.
    struct Probe
    {
        int32_t x;
        int32_t y;
        XColour colour;
    };
    // The operator window's top left corner is the playing screen's top band over the welcome
    // page (nothing is lined up): HSV(210, 0.1, 0.05).
    const XColour band{11, 12, 13};
    const Probe probes[] = {{100, 100, band},         {1499, 1099, gradient(1.0)}, {800, 600, gradient(0.5)},
                            {1600, 0, gradient(0.0)}, {3199, 1199, gradient(1.0)}, {2400, 600, gradient(0.5)}};
    // The gradient is dithered.
    auto near = [](const XColour& a, const XColour& b)
    { return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3; };
    for (const Probe& p : probes)
    {
        XColour seen;
        EXPECT_TRUE(WaitUntil([&] { return session.ScreenPixel(p.x, p.y, seen) && near(seen, p.colour); }))
            << p.x << "," << p.y << ": " << int(seen.r) << " " << int(seen.g) << " " << int(seen.b);
    }
    XRect operatorRect, projectionRect;
    ASSERT_TRUE(session.Geometry(std::min(windows[0], windows[1]), operatorRect));
    ASSERT_TRUE(session.Geometry(std::max(windows[0], windows[1]), projectionRect));
    EXPECT_TRUE(operatorRect == (XRect{100, 100, 1400, 1000}));
    EXPECT_TRUE(projectionRect == (XRect{1600, 0, 1600, 1200}));

    kill(pid, SIGTERM);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = ReadWholeFile(log);
    EXPECT_NE(text.find("ClsCoreControl::OpenDisplays()"), std::string::npos) << text;
    EXPECT_LT(text.find("ClsCoreControl::OpenDisplays()"), text.find("ClsCoreControl::Free()")) << text;
}

namespace
{
// A database at the current version, made by the program's own upgrade.
void MakeLibrary(const std::string& path)
{
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ClsSettings::Free();
    ClsDatabase::Free();
}

// Waits until the program's start-up steps have all run (its log says so).
bool WaitForStarted(const std::string& log)
{
    return WaitUntil([&] { return ReadWholeFile(log).find("ClsInternalView::Build()") != std::string::npos; }, 60000);
}

// The flags of the program's open descriptor of the file, from /proc ("" when none is open).
std::string DescriptorFlags(pid_t pid, const std::string& file)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        std::error_code readError;
        if (std::filesystem::read_symlink(entry.path(), readError).string() != file)
            continue;
        std::string info = ReadWholeFile("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
        size_t at = info.find("flags:");
        if (at != std::string::npos)
            return info.substr(at + 6, info.find('\n', at) - at - 6);
    }
    return "";
}
} // namespace

// One copy per user: a second start ends at once with -1, shows nothing and says why in one line
// on its standard error; once the first has ended, however it ended, the next one runs.
TEST(ProgramTest, ASecondStartEndsAtOnceUntilTheFirstHasEnded)
{
    TempFolder home;
    XvfbServer server({1280, 800, true});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    const std::string display = "DISPLAY=" + server.Display();
    std::string log = home / "data/Cantilune/Cantilune.log";
    for (int ending : {SIGTERM, SIGKILL})
    {
        pid_t first = StartProgram(home, {display});
        ASSERT_GT(first, 0);
        ASSERT_TRUE(WaitForStarted(log)) << ReadWholeFile(log);
        std::string logBefore = ReadWholeFile(log);
        // Children the program starts (a browser) must not inherit the lock.
        std::string flags = DescriptorFlags(first, home / "run/Cantilune.lock");
        ASSERT_FALSE(flags.empty());
        EXPECT_NE(std::stoul(flags, nullptr, 8) & 02000000, 0u) << flags;

        const std::string said = home / "second-stderr.txt";
        pid_t second = StartProgram(home, {display}, said);
        ASSERT_GT(second, 0);
        int status = WaitForEnd(second);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_EQ(ReadWholeFile(said),
                  "Cantilune is already running: use its window, or close it before starting it again.\n");
        // It touched nothing: the log is the first's.
        EXPECT_EQ(ReadWholeFile(log).substr(0, logBefore.size()), logBefore);
        // The first's operator window alone (one monitor: no projection), once it is open: the
        // window comes after the screens are built.
        XSession session(server.Display());
        session.WaitForWindows("Cantilune", 1, 60000);
        EXPECT_EQ(session.WindowsNamed("Cantilune").size(), 1u);

        kill(first, ending);
        WaitForEnd(first);
        std::filesystem::remove(log);
        pid_t next = StartProgram(home, {display});
        ASSERT_GT(next, 0);
        EXPECT_TRUE(WaitForStarted(log)) << ending;
        kill(next, SIGTERM);
        status = WaitForEnd(next);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::filesystem::remove(log);
        // A window left by a killed run is gone with its connection.
        EXPECT_TRUE(WaitUntil([&] { return session.WindowsNamed("Cantilune").empty(); }, 20000));
    }
}

// Shift and Ctrl held (either of each) while the program starts set client.db aside; one of
// them alone, or none, leaves it.
TEST(ProgramTest, ResetKeysHeldAtStartSetTheDatabaseAside)
{
    struct Case
    {
        std::vector<std::string> keys;
        bool setAside;
    };
    const std::vector<Case> cases = {
        {{"Shift_L", "Control_R"}, true}, {{"Control_L", "Shift_R"}, true}, {{"Shift_L"}, false},
        {{"Control_R"}, false},           {{}, false},
    };
    XvfbServer server({1280, 800, true});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    for (const Case& c : cases)
    {
        std::string keys;
        for (const std::string& key : c.keys)
            keys += key + " ";
        SCOPED_TRACE(keys);
        TempFolder home;
        std::string folder = home / "config/Cantilune";
        std::filesystem::create_directories(folder);
        MakeLibrary(folder + "/client.db");
        SqliteShell(folder + "/client.db", "INSERT INTO Settings (key, value) VALUES ('mark', 'old library');");
        if (!c.keys.empty())
        {
            std::vector<std::string> command = {"xdotool", "keydown"};
            command.insert(command.end(), c.keys.begin(), c.keys.end());
            ASSERT_EQ(RunOnDisplay(server.Display(), command), 0);
        }
        std::string log = home / "data/Cantilune/Cantilune.log";
        pid_t pid = StartProgram(home, {"DISPLAY=" + server.Display()});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForStarted(log)) << ReadWholeFile(log);
        kill(pid, SIGTERM);
        int status = WaitForEnd(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (!c.keys.empty())
        {
            std::vector<std::string> command = {"xdotool", "keyup"};
            command.insert(command.end(), c.keys.begin(), c.keys.end());
            ASSERT_EQ(RunOnDisplay(server.Display(), command), 0);
        }

        std::vector<std::string> aside = FilesStartingWith(folder, "client_");
        if (c.setAside)
        {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(QueryFile(aside[0], "SELECT value FROM Settings WHERE key = 'mark'"), "old library");
            EXPECT_EQ(QueryFile(folder + "/client.db", "SELECT value FROM Settings WHERE key = 'mark'"), "");
        }
        else
        {
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(QueryFile(folder + "/client.db", "SELECT value FROM Settings WHERE key = 'mark'"), "old library");
        }
        // The new or upgraded database is at the current version either way.
        EXPECT_EQ(QueryFile(folder + "/client.db", "SELECT value FROM Settings WHERE key = 'version'"), "69");
    }
}

// No folder can be made: the window system's own box says which, and once it is closed the
// program ends with status 1.
TEST(ProgramTest, WithoutAUsableFolderItShowsTheBoxAndEnds)
{
    TempFolder home;
    XvfbServer server({1280, 800, true});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    WriteWholeFile(home / "data", "a file where the folders should be");
    WriteWholeFile(home / "config", "x");
    WriteWholeFile(home / "Documents", "x");
    pid_t pid = StartProgram(home, {"DISPLAY=" + server.Display()}, home / "stderr.txt");
    ASSERT_GT(pid, 0);
    XSession session(server.Display());
    std::vector<uint64_t> boxes = session.WaitForWindows("Error", 1, 60000);
    ASSERT_EQ(boxes.size(), 1u);
    int status = 0;
    EXPECT_NE(waitpid(pid, &status, WNOHANG), pid); // it waits for the user
    session.SendClose(boxes[0]);
    status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadWholeFile(home / "stderr.txt").find("Cannot find a suitable directory to write data to."),
              std::string::npos);
}

// The window manager's close of the operator window ends the program as SIGTERM does: in
// order, status 0, no crash dump, the log closed last.
TEST(ProgramTest, ClosingTheOperatorWindowEndsInOrder)
{
    TempFolder home;
    XvfbServer server({3200, 1200, true});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    std::string log = home / "data/Cantilune/Cantilune.log";
    pid_t pid = -1;
    std::vector<uint64_t> windows = StartOnTwoMonitors(home, server, pid);
    ASSERT_EQ(windows.size(), 2u) << ReadWholeFile(log);
    XSession session(server.Display());
    ASSERT_TRUE(WaitForStarted(log));
    uint64_t operatorWindow = 0;
    for (uint64_t window : windows)
    {
        XRect rect;
        if (session.Geometry(window, rect) && rect.x == 100)
            operatorWindow = window;
    }
    ASSERT_NE(operatorWindow, 0u);
    session.SendClose(operatorWindow);
    int status = WaitForEnd(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = ReadWholeFile(log);
    EXPECT_FALSE(PathExists(home / "data/Cantilune/Cantilune.dmp"));
    size_t lastLine = text.rfind('\n', text.size() - 2);
    EXPECT_EQ(text.compare(lastLine + 1, 18, "Closing LogFile : "), 0) << text;
    EXPECT_LT(text.find("ClsCoreControl::Free()"), text.find("ClsMultiPlayer::~ClsMultiPlayer()")) << text;
}

// Started against the web-service stand-in, the program registers its new device; started again
// with a signed-in session, it checks the session and fetches the start-up batch with it, and
// ends in order. The session's value travels only in the requests' cookie: never in the log,
// the standard error or the database file.
TEST(ProgramTest, RegistersWithTheWebServiceAndKeepsTheSessionOutOfItsFiles)
{
    constexpr char kCookie[] = "SESSIONVALUE-7f3e91c2d4-unmistakable";
    TempFolder home;
    WebServiceStandIn service;
    ClsJson data = ParseJson(StandInAccountData());
    data.SetMember(ClsString("sessions"),
                   ParseJson(std::string(R"([{"id":4242,"value":")") + kCookie +
                             R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00"}])"));
    ASSERT_TRUE(service.Start(WriteJson(data)));
    WriteWholeFile(home / "deployment.conf", "WebHost=" + service.Host() + "\n");
    const std::vector<std::string> environment = {"CANTILUNE_DEPLOYMENT=" + home / "deployment.conf",
                                                  "SSL_CERT_FILE=" + TestCertificates::Get().authority,
                                                  "CANTILUNE_INTERNET_CONNECTED=1", "SDL_AUDIODRIVER=dummy"};
    const std::string path = home / "config/Cantilune/client.db";
    const std::string log = home / "data/Cantilune/Cantilune.log";
    auto lines = [&]
    {
        std::vector<std::string> seen = service.Lines();
        return seen;
    };
    auto last = [&](const std::string& line)
    {
        std::vector<std::string> seen = lines();
        if (seen.empty() || seen.back() != line)
            return false;
        // The reply was handled once its time is logged.
        const std::string text = ReadWholeFile(log);
        const size_t handled = text.rfind(" " + line + "\n");
        return handled != std::string::npos &&
               std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(handled), text.end(), std::regex("\n *\t[0-9]+\n"));
    };

    pid_t pid = -1;
    // A failed assertion must not leave the program running.
    struct Reaper
    {
        pid_t& pid;
        ~Reaper()
        {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};

    // A new database: the device is registered and its id adopted.
    pid = StartProgram(home, environment);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return last("GET /products/?purchased=true"); }, 60000)) << ReadWholeFile(log);
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitForEnd(pid), 0);
    pid = -1;
    EXPECT_EQ(lines(), (std::vector<std::string>{"POST /clients/", "GET /settings/", "GET /currencies/",
                                                  "GET /countries/", "GET /subscribables/", "GET /priceBands/",
                                                  "GET /plans/", "GET /songs/?simple=true",
                                                  "GET /arrangements/?idUser=0&simple=true",
                                                  "GET /products/?purchased=true"}));
    EXPECT_EQ(SqliteShell(path, "SELECT id, name FROM Clients; SELECT COUNT(*) FROM Currencies;"),
              "11|Windows PC\n2\n");

    // A login stored as the login screen stores it.
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
    ClsDatabase::Instance()->SetClientId(11);
    ClsSession session;
    session.FromJson(ParseJson(std::string(R"({"id":4242,"value":")") + kCookie +
                               R"(","idUser":31,"idClient":11,"timeout":"2030-01-01 00:00:00",)"
                               R"("user":{"id":31,"email":"ann@example.org","name":"Ann"}})"));
    EXPECT_TRUE(session.Insert()) << session.error.CStr();
    ClsSettings::Instance()->SetInt("session", 4242);
    ClsSettings::Free();
    ClsDatabase::Free();

    service.ClearRequests();
    pid = StartProgram(home, environment, home / "stderr.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return last("GET /subscriptions/"); }, 60000)) << ReadWholeFile(log);
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitForEnd(pid), 0);
    pid = -1;
    EXPECT_EQ(lines(), (std::vector<std::string>{"GET /sessions/", "GET /clients/11", "GET /settings/",
                                                  "GET /currencies/", "GET /countries/", "GET /subscribables/",
                                                  "GET /priceBands/", "GET /plans/", "GET /users/",
                                                  "GET /songs/?simple=true", "GET /arrangements/?idUser=0&simple=true",
                                                  "GET /products/?purchased=true", "GET /transactions/",
                                                  "GET /subscriptions/"}));
    for (const StandInRequest& request : service.Requests())
        EXPECT_EQ(request.cookie, kCookie) << request.Line();
    EXPECT_EQ(service.ConnectionCount(), 1);

    const std::string text = ReadWholeFile(log);
    EXPECT_NE(text.find("ClsDataManager::~ClsDataManager()"), std::string::npos) << text;
    EXPECT_LT(text.find("ClsDataManager::~ClsDataManager()"), text.find("ClsApplication::Free()")) << text;
    EXPECT_EQ(text.find(kCookie), std::string::npos);
    EXPECT_EQ(ReadWholeFile(home / "stderr.txt").find(kCookie), std::string::npos);
    for (const std::string& file : FilesStartingWith(home / "config/Cantilune", "client"))
        EXPECT_EQ(ReadWholeFile(file).find(kCookie), std::string::npos) << file;
    EXPECT_EQ(SqliteShell(path, "SELECT id, idUser FROM Sessions;"), "4242|31\n");
}
