#include "support/SqliteShell.h"

#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Starts the shell with its standard input and output on pipes (its errors go to the output
// too); the ends of ours come back in input and output.
pid_t StartShell(const std::vector<std::string>& arguments, int& input, int& output)
{
    int toShell[2];
    int fromShell[2];
    if (pipe2(toShell, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(fromShell, O_CLOEXEC) != 0)
    {
        close(toShell[0]);
        close(toShell[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toShell[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromShell[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromShell[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> texts(arguments);
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toShell[0]);
    close(fromShell[1]);
    input = toShell[1];
    output = fromShell[0];
    return pid;
}

// Everything the shell writes until its output ends; false when it has not ended within the limit.
bool ReadAll(int descriptor, std::string& text, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char buffer[4096];
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd entry{descriptor, POLLIN, 0};
        if (left <= 0 || (poll(&entry, 1, static_cast<int>(left)) == 0))
            return false;
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            return true;
    }
}

void WriteAll(int descriptor, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

// Whether another connection is kept from reading the file just now.
bool IsLocked(const std::string& path)
{
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(connection);
        return false;
    }
    int result = sqlite3_exec(connection, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    return result == SQLITE_BUSY;
}
} // namespace

std::string SqliteShell(const std::string& path, const std::string& sql)
{
    int input = -1;
    int output = -1;
    // The program may be committing as the test reads (a synchronisation after a login, say);
    // the shell waits for the commit as any reader of the file would, rather than fail at once.
    pid_t pid = StartShell({"sqlite3", "-batch", "-bail", "-cmd", ".timeout 10000", "-nullvalue", "NULL", path},
                           input, output);
    if (pid < 0)
    {
        ADD_FAILURE() << "the sqlite3 shell cannot be started";
        return "";
    }
    // The statements go in as the shell's input: a text of any length, read to its end.
    WriteAll(input, sql + "\n");
    close(input);
    std::string text;
    // Far longer than the shell's own wait for a busy file: a shell that is still at it has hung.
    const bool ended = ReadAll(output, text, 120000);
    close(output);
    if (!ended)
    {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "sqlite3 " << path << " did not finish: " << sql << "\n" << text;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (ended && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        ADD_FAILURE() << "sqlite3 " << path << ": " << sql << "\n" << text;
    return text;
}

std::string SqliteDump(const std::string& path)
{
    return SqliteShell(path, ".dump");
}

SqliteLockHolder::SqliteLockHolder(const std::string& path)
{
    // Nothing is read back (the lock is seen from outside), but the output stays open so that
    // the shell never writes into a closed pipe.
    pid_ = StartShell({"sqlite3", "-batch", path}, input_, output_);
    if (pid_ < 0)
    {
        ADD_FAILURE() << "the sqlite3 shell cannot be started";
        return;
    }
    // The probes below read the file: the shell waits for each to let go rather than fail.
    WriteAll(input_, ".timeout 20000\nBEGIN EXCLUSIVE;\n");
    holding_ = WaitUntil([&] { return IsLocked(path); });
    EXPECT_TRUE(holding_) << "the sqlite3 shell did not lock " << path;
}

SqliteLockHolder::~SqliteLockHolder()
{
    if (input_ >= 0)
    {
        WriteAll(input_, "ROLLBACK;\n");
        close(input_);
    }
    if (pid_ > 0)
    {
        int status = 0;
        if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }))
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (output_ >= 0)
        close(output_);
}
