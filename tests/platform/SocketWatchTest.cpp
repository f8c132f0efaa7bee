#include "platform/SocketWatch.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The watcher against what the application does with its sockets meanwhile: it closes them, and
// the process reuses their numbers at once (a pipe to a child, as the tests' database shell).

namespace
{
std::atomic<int> watched{-1};
std::atomic<int> wakes{0};
// The read end of the pipe that took the watched socket's number, once the wake-up made it.
std::atomic<int> pipeReader{-1};

void Drain(int handle)
{
    char bytes[16];
    while (recv(handle, bytes, sizeof bytes, MSG_DONTWAIT) > 0)
    {
    }
}

// An application too busy to take the wake-up: the watcher waits on its set again.
bool Busy()
{
    Drain(watched);
    ++wakes;
    return false;
}

// The same, but meanwhile the application closes its socket and the process opens a pipe whose
// write end gets the socket's number, as the database shell's pipe did in the program's tests.
bool BusyWhileTheNumberIsTaken()
{
    const int handle = watched;
    Drain(handle);
    int ends[2];
    int32_t error = 0;
    if (wakes == 0 && pipe2(ends, O_CLOEXEC) == 0)
    {
        SockClose(handle, error);
        dup3(ends[1], handle, O_CLOEXEC);
        close(ends[1]);
        pipeReader = ends[0];
    }
    ++wakes;
    return false;
}

// Whether the handle reads its end (nothing more will come) within the limit.
bool ReadsItsEnd(int handle)
{
    pollfd entry{handle, POLLIN, 0};
    char byte = 0;
    return poll(&entry, 1, 20000) == 1 && read(handle, &byte, 1) == 0;
}

class SocketWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
        watched = ends_[0];
        wakes = 0;
        pipeReader = -1;
    }

    void TearDown() override
    {
        ClsSocketWatch::Watch(nullptr, 0, nullptr);
        for (int handle : ends_)
        {
            if (handle >= 0)
                close(handle);
        }
        if (pipeReader >= 0)
            close(pipeReader);
    }

    // Watches our end for reading and makes it ready once; back when the watcher has woken the
    // application and has had the time to wait on its set again after its pause.
    void WatchUntilWoken(bool (*wake)())
    {
        SockPollEntry entry;
        entry.handle = ends_[0];
        entry.wantRead = true;
        ClsSocketWatch::Watch(&entry, 1, wake);
        ASSERT_EQ(write(ends_[1], "x", 1), 1);
        ASSERT_TRUE(WaitUntil([] { return wakes > 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    int ends_[2] = {-1, -1};
};
} // namespace

// The peer of a socket that the application closes while the watcher waits on it sees the end
// at once: the watcher does not keep the socket open.
TEST_F(SocketWatchTest, ASocketClosedWhileWatchedEndsAtOnce)
{
    WatchUntilWoken(&Busy);
    int32_t error = 0;
    EXPECT_TRUE(SockClose(std::exchange(ends_[0], -1), error));
    EXPECT_TRUE(ReadsItsEnd(ends_[1]));
}

// A watched socket's number, closed and taken by a pipe, is not watched in its new life: the
// pipe's reader sees the end once its only writer closes it.
TEST_F(SocketWatchTest, ANumberTakenAgainIsNotHeldOpen)
{
    WatchUntilWoken(&BusyWhileTheNumberIsTaken);
    ASSERT_GE(pipeReader.load(), 0);
    close(std::exchange(ends_[0], -1)); // the pipe's write end now
    EXPECT_TRUE(ReadsItsEnd(pipeReader));
}
