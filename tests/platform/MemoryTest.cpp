// Giving free memory back to the system from worker threads that end right after, as the reads
// after the first frame do (the songs' texts and the look at the foreign keys, often at the same
// moment): the program must live on. Each attempt runs in a fresh child process, because what
// can go wrong happens only at a process's first call.
#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kThreads = 4;

// In a new child: kThreads threads released together each give the free memory back and end.
// Answers the child's wait status.
int ReleaseTogetherInAChild()
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
        {
            threads.emplace_back(
                [&ready]
                {
                    ++ready;
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    ReleaseFreeMemory();
                });
        }
        for (std::thread& thread : threads)
            thread.join();
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return status;
}
} // namespace

TEST(MemoryTest, ThreadsThatGiveMemoryBackAtOnceAndEndLeaveTheProgramRunning)
{
    for (int attempt = 0; attempt < 60; ++attempt)
    {
        const int status = ReleaseTogetherInAChild();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "attempt " << attempt << ": the child "
            << (WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                    : "ended with status " + std::to_string(status));
    }
}
