#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// argv for posix_spawnp: the program's name first, then the arguments; the strings stay owned
// by the caller's list.
std::vector<char*> ArgumentVector(const ClsString& program, const ClsList<ClsString>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.CStr()));
    for (const ClsString& argument : arguments)
        argv.push_back(const_cast<char*>(argument.CStr()));
    argv.push_back(nullptr);
    return argv;
}

// A child gets its standard streams and nothing else of ours: every other descriptor is closed
// before it starts. Ours are closed on exec anyway, but not those that a library opens without
// that (a file it reads, the sanitizers' pipes) or that our own parent left open for us, and a
// child that outlives us (the browser) would keep them open.
void KeepOnlyStandardStreams(posix_spawn_file_actions_t& actions)
{
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

void SetStartFailure(ClsString& failure, const ClsString& program, int error)
{
    failure.Format("Cannot start %s: %s", program.CStr(), std::strerror(error));
}

pid_t WaitForChild(pid_t pid, int& status)
{
    pid_t result;
    do
    {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}
} // namespace

bool StartProgram(const ClsString& program, const ClsList<ClsString>& arguments, ClsString& failure)
{
    std::vector<char*> argv = ArgumentVector(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    KeepOnlyStandardStreams(actions);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program.CStr(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        SetStartFailure(failure, program, error);
        return false;
    }
    std::thread(
        [pid]
        {
            int status = 0;
            WaitForChild(pid, status);
        })
        .detach();
    return true;
}

bool RunProgram(const ClsString& program, const ClsList<ClsString>& arguments, ClsString& output,
                int32_t& exitCode, bool& notFound, ClsString& failure, size_t maxOutput)
{
    exitCode = -1;
    notFound = false;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        SetStartFailure(failure, program, errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    KeepOnlyStandardStreams(actions);
    std::vector<char*> argv = ArgumentVector(program, arguments);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program.CStr(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (error != 0)
    {
        close(pipeEnds[0]);
        notFound = error == ENOENT;
        SetStartFailure(failure, program, error);
        return false;
    }

    ClsString collected;
    char buffer[4096];
    for (;;)
    {
        ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        size_t keep = static_cast<size_t>(count);
        if (collected.Length() + keep > maxOutput)
            keep = maxOutput - collected.Length();
        collected.AppendText(buffer, keep);
    }
    close(pipeEnds[0]);

    int status = 0;
    if (WaitForChild(pid, status) < 0 || !WIFEXITED(status))
    {
        failure.Format("%s did not finish normally", program.CStr());
        return false;
    }
    exitCode = WEXITSTATUS(status);
    output = collected;
    return true;
}
