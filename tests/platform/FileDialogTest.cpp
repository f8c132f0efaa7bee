/*
 * Tests the file chooser against small shell scripts that stand in for the dialog program. The
 * chooser runs the script, takes the path from its output and reads its exit code as chosen,
 * cancelled or failed; a process-wide flag tells whether a dialog is showing. The tests check the
 * path, the failure text and that the flag is cleared on every one of these outcomes.
 */
#include "platform/FileDialog.h"
#include "core/Globals.h"
#include "core/String.h"
#include "support/Programs.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
ClsList<ClsString> Extensions()
{
    ClsList<ClsString> extensions;
    extensions.Append("jpeg");
    extensions.Append("webm");
    return extensions;
}

class FileDialogTest : public ::testing::Test
{
protected:
    // The program set here is process-wide and would otherwise stay in force for later tests.
    void TearDown() override { SetFileDialogProgram(nullptr); }
    TempFolder folder;
};
} // namespace

TEST_F(FileDialogTest, ChosenPathComesBackWithTheFilterOffered)
{
    std::string chosen = folder / "Bilder/Sonnenaufgang über dem See.jpeg";
    std::string record = folder / "args.txt";
    // The script writes its arguments to the record, each followed by '|', then prints the chosen
    // path and a newline. The newline must not end up in the path, and the spaces and the umlaut
    // must survive.
    SetFileDialogProgram(WriteScript(folder / "dialog", "printf '%s|' \"$@\" > '" + record +
                                                            "'; printf '%s\\n' '" + chosen + "'")
                             .c_str());
    ClsList<ClsString> extensions = Extensions();
    ClsString path("previous");
    ClsString failure;
    EXPECT_TRUE(ChooseFileToOpen(path, extensions, &failure));
    EXPECT_EQ(path.CStr(), chosen);
    EXPECT_TRUE(extensions.IsEmpty()); // consumed
    // Each extension is offered in lower and upper case, so two extensions give four patterns, and
    // a second filter lets the user see all files.
    EXPECT_EQ(ReadWholeFile(record),
              "--file-selection|--file-filter=*.jpeg *.JPEG *.webm *.WEBM|--file-filter=All files | *|");
    EXPECT_FALSE(IsFileDialogOpen());
}

TEST_F(FileDialogTest, CancelLeavesThePathAndClearsTheFlag)
{
    // Exit code 1 means the user cancelled: the answer is false, but the failure text stays empty
    // because nothing went wrong.
    SetFileDialogProgram(WriteScript(folder / "dialog", "exit 1").c_str());
    ClsList<ClsString> extensions = Extensions();
    ClsString path("previous");
    ClsString failure;
    EXPECT_FALSE(ChooseFileToOpen(path, extensions, &failure));
    EXPECT_STREQ(path.CStr(), "previous");
    EXPECT_TRUE(failure.IsEmpty());
    EXPECT_FALSE(IsFileDialogOpen());
}

TEST_F(FileDialogTest, FailuresSayWhyAndClearTheFlag)
{
    // Exit code 0 with no output is a failure too, since success without a path answers nothing.
    struct Case
    {
        std::string program;
        const char* expected;
    } cases[] = {
        {folder / "no-such-dialog", "No file dialog program is installed"},
        {WriteScript(folder / "broken", "exit 5"), "exit code 5"},
        {WriteScript(folder / "silent", "exit 0"), "exit code 0"},
    };
    for (const Case& c : cases)
    {
        SetFileDialogProgram(c.program.c_str());
        ClsList<ClsString> extensions = Extensions();
        ClsString path("previous");
        ClsString failure;
        EXPECT_FALSE(ChooseFileToOpen(path, extensions, &failure));
        EXPECT_STREQ(path.CStr(), "previous");
        EXPECT_NE(std::string(failure.CStr()).find(c.expected), std::string::npos) << failure.CStr();
        EXPECT_FALSE(IsFileDialogOpen());
    }
}

TEST_F(FileDialogTest, TheFlagIsSetWhileTheDialogShows)
{
    std::string started = folder / "started";
    std::string release = folder / "release";
    // The stand-in waits (at most a minute) until the test has looked at the flag.
    SetFileDialogProgram(
        WriteScript(folder / "dialog", "touch '" + started + "'; i=0; while [ ! -e '" + release +
                                           "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
                                           "done; echo /chosen")
            .c_str());
    std::atomic<bool> answer{false};
    std::thread chooser(
        [&]
        {
            ClsList<ClsString> extensions = Extensions();
            ClsString path;
            answer = ChooseFileToOpen(path, extensions);
        });
    // Kept in a variable and checked with EXPECT, because an ASSERT would return before the join,
    // and destroying a joinable std::thread ends the whole program.
    bool showing = WaitUntil([&] { return PathExists(started); });
    EXPECT_TRUE(showing);
    EXPECT_TRUE(IsFileDialogOpen());
    // Lets the script's loop end, so it prints its path and the chooser thread can be joined.
    WriteWholeFile(release, "");
    chooser.join();
    EXPECT_TRUE(answer.load());
    EXPECT_FALSE(IsFileDialogOpen());
}
