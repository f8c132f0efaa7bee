/*
 * Tests the crash dump by really crashing: the fatal cases fork a child that installs the handlers
 * and then faults or aborts, while the parent judges the wait status and the dump left on disk.
 * The handlers are installed only in those children, so the test process survives. The last case
 * calls the dump writer directly in the test process.
 */
#include "platform/CrashDump.h"
#include "core/String.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A real fault: a write to a page that allows no access (a plain null write would be caught
// by the sanitizers before it faults).
[[noreturn]] void Fault()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    _exit(3); // not reached
}

// Runs body in a child with the crash handlers installed; answers its wait status.
int RunChild(const std::string& dump, void (*body)())
{
    pid_t pid = fork();
    if (pid == 0)
    {
        SetCrashDumpFile(ClsString(dump.c_str()));
        SetCrashDumpVersion("Cantilune 9.8.7");
        ClsList<int32_t> failed;
        if (!InstallCrashHandlers(failed))
            _exit(2);
        body();
        // Leaves without the exit handlers and unflushed output copied from the parent. This 0,
        // like the 2 above, is a normal exit, so WIFSIGNALED in the caller is false and its
        // assertion fails.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}
} // namespace

TEST(CrashDumpTest, AFaultWritesTheDumpAndStillEndsTheProcess)
{
    TempFolder folder;
    std::string dump = folder / "Cantilune.dmp";
    WriteWholeFile(dump, std::string(100000, 'o')); // an older dump is replaced
    int status = RunChild(dump, Fault);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string text = ReadWholeFile(dump);
    EXPECT_NE(text.find("Version: Cantilune 9.8.7"), std::string::npos) << text;
    EXPECT_NE(text.find("Cause: SIGSEGV (11) at address 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos) << text;
    // Finding this would mean bytes of the 100000-byte older file outlasted the shorter new text.
    EXPECT_EQ(text.find("ooo"), std::string::npos);
}

TEST(CrashDumpTest, AnAbortWritesTheDump)
{
    TempFolder folder;
    std::string dump = folder / "Cantilune.dmp";
    int status = RunChild(dump, [] { std::abort(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_NE(ReadWholeFile(dump).find("Cause: SIGABRT (6)"), std::string::npos);
}

TEST(CrashDumpTest, ADumpThatCannotBeWrittenIsSkipped)
{
    TempFolder folder;
    std::string dump = folder / "missing-folder/Cantilune.dmp";
    int status = RunChild(dump, Fault);
    // The failed dump must not change how the process ends: still by the original signal, not by
    // an exit code.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(PathExists(dump));
}

TEST(CrashDumpTest, WritingFromOrdinaryCodeGoesOn)
{
    TempFolder folder;
    // The dump path is shared by the whole process, so it is put back at the end.
    ClsString previous = GetCrashDumpFile();
    SetCrashDumpFile(ClsString((folder / "Test.dmp").c_str()));
    WriteCrashDump("something odd");
    EXPECT_NE(ReadWholeFile(folder / "Test.dmp").find("Cause: something odd"), std::string::npos);
    SetCrashDumpFile(previous);
}
