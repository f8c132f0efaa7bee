/*
 * Checks the lock that lets one instance of a program run at a time, and the folder its file lies
 * in. Acquire takes a name and puts "<name>.lock" in the runtime folder, while AcquireFile takes
 * the whole path. The lock ends with Release or with the object's life, and the tests use both.
 */
#include "platform/InstanceLock.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TEST(InstanceLockTest, OneHolderAtATimeUntilItLetsGo)
{
    TempFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.Path());
    EXPECT_EQ(ClsInstanceLock::RuntimeFolder(), ClsString(folder.Path().c_str()));

    ClsInstanceLock first;
    ClsInstanceLock second;
    EXPECT_EQ(first.Acquire("Cantilune"), ClsInstanceLock::Result::Acquired);
    EXPECT_TRUE(PathExists(folder / "Cantilune.lock"));
    // Both objects live in one process, so the lock must belong to the opened file. A lock owned
    // by the process, such as a classic fcntl lock, would let the second one in.
    EXPECT_EQ(second.Acquire("Cantilune"), ClsInstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
    // Another name is another program.
    EXPECT_EQ(second.Acquire("Other"), ClsInstanceLock::Result::Acquired);
    first.Release();
    EXPECT_EQ(second.Acquire("Cantilune"), ClsInstanceLock::Result::Acquired);
}

// A program the holder starts (a browser through xdg-open) outlives it: it must not inherit
// the lock and keep every later start out.
TEST(InstanceLockTest, AChildProcessDoesNotKeepTheLock)
{
    TempFolder folder;
    ClsString path((folder / "app.lock").c_str());
    pid_t child = -1;
    {
        // The inner block ends this lock while the child still sleeps. If the child had inherited
        // the descriptor, the lock would outlive the object and the next AcquireFile would find it
        // held.
        ClsInstanceLock lock;
        ASSERT_EQ(lock.AcquireFile(path), ClsInstanceLock::Result::Acquired);
        char program[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {program, seconds, nullptr};
        ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
    }
    ClsInstanceLock next;
    EXPECT_EQ(next.AcquireFile(path), ClsInstanceLock::Result::Acquired);
    kill(child, SIGKILL);
    // Collects the killed child, so no zombie stays behind.
    waitpid(child, nullptr, 0);
}

// In a shared folder a name planted as a link to another file is not followed.
TEST(InstanceLockTest, ALinkInPlaceOfTheLockFileIsRefused)
{
    TempFolder folder;
    WriteWholeFile(folder / "precious.txt", "keep me");
    ASSERT_EQ(symlink((folder / "precious.txt").c_str(), (folder / "app.lock").c_str()), 0);
    ClsInstanceLock lock;
    EXPECT_EQ(lock.AcquireFile(ClsString((folder / "app.lock").c_str())), ClsInstanceLock::Result::Failed);
    EXPECT_FALSE(lock.GetFailure().IsEmpty());
    // Opening through the link with truncation would have emptied this file.
    EXPECT_EQ(ReadWholeFile(folder / "precious.txt"), "keep me");
}

TEST(InstanceLockTest, RuntimeFolderFallsBackFromUnusableSettings)
{
    TempFolder folder;
    struct Case
    {
        const char* runtime;
        const char* temporary;
        std::string expected;
    };
    // A relative, empty or missing runtime folder is passed over. TMPDIR comes next, as the last
    // row shows, and "/tmp/" is the end of the line.
    const Case cases[] = {
        {"relative/folder", nullptr, "/tmp/"},
        {"", nullptr, "/tmp/"},
        {"/no/such/folder", nullptr, "/tmp/"},
        {"relative", folder.Path().c_str(), folder.Path()},
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        // A null entry is set as empty text, which has to count as no setting.
        ScopedEnvironment temporary("TMPDIR", c.temporary != nullptr ? c.temporary : "");
        EXPECT_EQ(std::string(ClsInstanceLock::RuntimeFolder().CStr()), c.expected) << c.runtime;
    }
}
