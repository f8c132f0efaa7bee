#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Starts the built program with its folders inside a temporary home.
pid_t StartProgram(const TempFolder& home)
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
