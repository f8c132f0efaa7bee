#include "platform/ChildProcess.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// A descriptor that stays open across exec in our process (a file a library opened without
// closing it on exec, one our own parent handed down) reaches no program we start, whether we
// wait for it or let it run on (a browser that outlives us would keep it open).
TEST(ChildProcessTest, AChildGetsOnlyItsStandardStreams)
{
    TempFolder folder;
    const int inherited = open((folder / "open-across-exec").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inherited, 3);

    ClsString output;
    int32_t exitCode = -1;
    bool notFound = false;
    ClsString failure;
    ClsList<ClsString> arguments;
    arguments.Append("-l");
    arguments.Append("/proc/self/fd");
    ASSERT_TRUE(RunProgram("ls", arguments, output, exitCode, notFound, failure)) << failure.CStr();
    EXPECT_EQ(ListedDescriptors(output.CStr()), (std::set<int>{0, 1, 2})) << output.CStr();

    const std::string listing = folder / "listing";
    ClsList<ClsString> script;
    script.Append("-c");
    script.Append(ClsString(("ls -l /proc/self/fd > '" + listing + ".part' && mv '" + listing + ".part' '" + listing +
                             "'")
                                .c_str()));
    ASSERT_TRUE(StartProgram("sh", script, failure)) << failure.CStr();
    ASSERT_TRUE(WaitUntil([&] { return PathExists(listing); }));
    EXPECT_EQ(ListedDescriptors(ReadWholeFile(listing)), (std::set<int>{0, 1, 2})) << ReadWholeFile(listing);
    close(inherited);
}
