// The launcher that scripts/run.sh and the installed `cantilune` command start: what is wrong
// before the program can start (no display, a dead one, another copy running) is said in one line
// with what to do, before anything is started or touched; --fresh sets the program's database and
// the demo's folder aside together; and a program whose database belongs to another demo (the
// demo's folder removed by hand, its kept state damaged) starts on a new database rather than
// being told that it was signed out elsewhere, or that its device is unknown.
#include "support/DemoSteps.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
constexpr char kAnotherCopy[] = "Cantilune is already running: use its window, or close it before starting it again.\n";
constexpr char kSignedOut[] = "logged out by another sign-in";
constexpr char kUnknownDevice[] = "Client information missing";

struct Outcome
{
    int32_t status = -1; // the exit status
    std::string output;  // standard output
    std::string errors; // standard error
};

// Runs the tree's launcher to its end on the display with the home's folders.
Outcome RunLauncher(const std::string& display, const TempFolder& home)
{
    std::filesystem::create_directories(home / "run");
    Outcome outcome;
    std::vector<std::string> command = {"/bin/sh", "-c", "errors=\"$1\"; shift; exec \"$@\" 2>\"$errors\"", "sh",
                                        home / "errors.txt"};
    for (const std::string& part : TreeLauncher())
        command.push_back(part);
    outcome.status = RunOnDisplay(display, command, &outcome.output, nullptr,
                                  {"HOME=" + home.Path(), "XDG_DATA_HOME=" + home / "data",
                                   "XDG_CONFIG_HOME=" + home / "config", "XDG_RUNTIME_DIR=" + home / "run",
                                   "CANTILUNE_DEPLOYMENT="});
    outcome.errors = ReadWholeFile(home / "errors.txt");
    return outcome;
}

// A display that no X server serves: neither its socket nor its lock is there.
std::string DeadDisplay()
{
    for (int32_t n = 6000;; ++n)
        if (!PathExists("/tmp/.X11-unix/X" + std::to_string(n)) && !PathExists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

// The names in the folder that begin with the prefix.
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// The program's end through the launcher, and nothing of the demo left running.
void EndDemo(ProgramRun& run, const std::string& demoFolder)
{
    const int32_t status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitUntil([&] { return !AnyProcessNaming(demoFolder); }, 20000)) << "a demo process runs on";
}
} // namespace

TEST(LauncherTest, NoDisplayOrADeadOneIsSaidInOneLineBeforeAnythingStarts)
{
    struct Case
    {
        std::string display;
        const char* said;
    };
    const Case cases[] = {
        {"", "no display is set (DISPLAY is empty)"},
        {DeadDisplay(), "no X server answers on DISPLAY="},
    };
    for (const Case& c : cases)
    {
        TempFolder home;
        const Outcome outcome = RunLauncher(c.display, home);
        EXPECT_EQ(outcome.status, 1);
        // One line: what is wrong, and what to do.
        EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
        EXPECT_NE(outcome.errors.find("set DISPLAY to an X server that runs"), std::string::npos) << outcome.errors;
        // Nothing started: no demo account printed, no folder of the demo's or the program's made.
        EXPECT_EQ(outcome.output, "");
        EXPECT_FALSE(PathExists(home / "data")) << c.display;
        EXPECT_FALSE(PathExists(home / "config")) << c.display;
    }
}

TEST(LauncherTest, ASecondStartIsSaidInOneLineAndStartsNoDemo)
{
    ProgramRun run;
    ASSERT_TRUE(run.Start()) << run.Failure();
    const Outcome outcome = RunLauncher(run.server.Display(), run.home);
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.errors, kAnotherCopy);
    EXPECT_EQ(outcome.output, "");
    EXPECT_FALSE(PathExists(run.home / "data/cantilune-demo"));
    // The first copy's windows alone.
    EXPECT_EQ(run.session->WindowsNamed("Cantilune").size(), 2u);
    const int32_t status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LauncherTest, FreshSetsTheDatabaseAndTheDemoAsideTogether)
{
    ProgramRun run;
    const std::string printed = run.home / "printed.txt";
    const std::string demoFolder = run.home / "data/cantilune-demo";
    const std::string database = run.DataFolder() + "/client.db";
    std::string failure;
    DemoAccount first;
    ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, first, failure)) << failure;
    ASSERT_TRUE(WaitUntil([&] { return ReadDatabase(database, "SELECT COUNT(*) FROM Clients;") == "1\n"; }, 60000))
        << run.Log();
    EndDemo(run, demoFolder);

    DemoAccount second;
    ASSERT_TRUE(StartDemo(run, TreeLauncher({"--fresh"}), printed, second, failure)) << failure;
    const std::string said = ReadWholeFile(printed);
    EXPECT_NE(said.find("Cantilune: the database " + database + " is set aside as client_"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Cantilune demo: its folder " + demoFolder + " is set aside as cantilune-demo."),
              std::string::npos)
        << said;
    // The old database and the old demo, with its account, are kept aside; the new demo has an
    // account of its own.
    const std::vector<std::string> databases = NamesStarting(run.DataFolder(), "client_");
    ASSERT_EQ(databases.size(), 1u);
    EXPECT_EQ(ReadDatabase(run.DataFolder() + "/" + databases[0], "SELECT COUNT(*) FROM Clients;"), "1\n");
    const std::vector<std::string> demos = NamesStarting(run.home / "data", "cantilune-demo.");
    ASSERT_EQ(demos.size(), 1u);
    EXPECT_NE(ReadWholeFile(run.home / "data/" + demos[0] + "/account.json").find(first.password), std::string::npos);
    EXPECT_NE(second.password, first.password);

    // The new database's device is the new demo's.
    std::string device;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            device = ReadDatabase(database, "SELECT id FROM Clients;");
            return !device.empty();
        },
        60000))
        << run.Log();
    device.pop_back();
    const std::regex known("\"clients\": \\[[^\\]]*\"id\": " + device + "[,}]");
    EXPECT_TRUE(WaitUntil([&] { return std::regex_search(ReadWholeFile(demoFolder + "/service-state.json"), known); },
                          20000))
        << ReadWholeFile(demoFolder + "/service-state.json");
    EXPECT_EQ(run.Log().find(kSignedOut), std::string::npos) << run.Log();
    EndDemo(run, demoFolder);
}

// The demo's folder removed by hand, or its service's kept state left empty by a crash: the
// program's database names a device and a session that the demo's service does not know. The
// launcher sets the database aside, and the program starts on a new one: it is never told that it
// was signed out by another sign-in, nor, once signed in again and started anew, that its device
// is unknown.
TEST(LauncherTest, ADemoRemovedOrDamagedNeverSignsTheProgramOut)
{
    ProgramRun run;
    const std::string printed = run.home / "printed.txt";
    const std::string demoFolder = run.home / "data/cantilune-demo";
    const std::string database = run.DataFolder() + "/client.db";
    std::string failure;
    DemoAccount account;
    // Signed in on the demo: the database names the demo's device and session.
    ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, account, failure)) << failure;
    ASSERT_TRUE(LogInToDemo(run, account, failure)) << failure;
    EndDemo(run, demoFolder);

    struct Case
    {
        const char* name;
        std::function<void()> damage;
        const char* errors; // what the launcher says of it on its standard error
    };
    const Case cases[] = {
        {"state left empty", [&] { WriteWholeFile(demoFolder + "/service-state.json", ""); },
         "cannot be read: it is empty; it is set aside as service-state.json."},
        {"folder removed", [&] { std::filesystem::remove_all(demoFolder); }, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.damage();
        const size_t asideBefore = NamesStarting(run.DataFolder(), "client_").size();
        const size_t errorsBefore = ReadWholeFile(run.ErrorPath()).size();
        ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, account, failure)) << failure;
        const std::string said = ReadWholeFile(printed);
        EXPECT_NE(said.find("Cantilune: the database " + database + " is set aside as client_"), std::string::npos)
            << said;
        EXPECT_NE(ReadWholeFile(run.ErrorPath()).find(c.errors, errorsBefore), std::string::npos)
            << ReadWholeFile(run.ErrorPath());
        EXPECT_EQ(NamesStarting(run.DataFolder(), "client_").size(), asideBefore + 1);
        // The program on its new database registers with the demo and signs in.
        ASSERT_TRUE(WaitUntil([&] { return ReadDatabase(database, "SELECT COUNT(*) FROM Clients;") == "1\n"; }, 60000))
            << run.Log();
        ASSERT_TRUE(LogInToDemo(run, account, failure)) << failure;
        EXPECT_EQ(run.Log().find(kSignedOut), std::string::npos) << run.Log();
        EndDemo(run, demoFolder);

        // Started again, it is still signed in, on the device the demo knows.
        const std::string cookie = ReadDatabase(database, "SELECT value FROM Sessions;");
        ASSERT_TRUE(StartDemo(run, TreeLauncher(), printed, account, failure)) << failure;
        EXPECT_EQ(ReadWholeFile(printed).find("set aside"), std::string::npos) << ReadWholeFile(printed);
        ASSERT_TRUE(run.WaitForLog("GET /settings/")) << run.Log();
        EXPECT_EQ(ReadDatabase(database, "SELECT value FROM Sessions;"), cookie);
        EXPECT_EQ(run.Log().find(kUnknownDevice), std::string::npos) << run.Log();
        EXPECT_EQ(run.Log().find(kSignedOut), std::string::npos) << run.Log();
        EndDemo(run, demoFolder);
    }
}
