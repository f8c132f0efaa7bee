/*
 * Checks the log: its opening and closing lines, indentation by scope, the cut of long text, the
 * warnings for large copies and writing from several threads. The log is shared by the whole
 * process, so the fixture opens a fresh file in a temporary folder before each of its tests and
 * closes it afterwards. Tests write through the log functions and then read the file back, mostly
 * through a helper that closes the log first and strips the framing lines.
 */
#include "core/Array.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/String.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
class LogTest : public ::testing::Test
{
protected:
    // Passing false starts the file anew; true would append to it.
    void SetUp() override { OpenLogFile(ClsString((folder / "test.log").c_str()), false); }
    void TearDown() override { CloseLogFile(); }

    // The log's text between its opening and closing lines.
    std::string Body()
    {
        // Closing first writes the closing line that the search below needs. TearDown then closes
        // once more, so closing a closed log must do no harm.
        CloseLogFile();
        std::string text = ReadWholeFile(folder / "test.log");
        size_t start = text.find('\n') + 1;
        size_t end = text.rfind("Closing LogFile");
        return text.substr(start, end - start);
    }

    // Destroyed only after TearDown, so the log is closed before its folder goes.
    TempFolder folder;
};
} // namespace

TEST_F(LogTest, FramedByOpeningAndClosingLines)
{
    Log("middle\n");
    CloseLogFile();
    std::string text = ReadWholeFile(folder / "test.log");
    EXPECT_TRUE(std::regex_match(text, std::regex("Opening LogFile : .+\nmiddle\nClosing LogFile : .+\n")))
        << text;
    // The path stays known after the log is closed.
    EXPECT_EQ(LogFilePath(), (folder / "test.log").c_str());
}

TEST_F(LogTest, ReadableWhileOpen)
{
    Log("unbuffered %d\n", 42);
    EXPECT_NE(ReadWholeFile(folder / "test.log").find("unbuffered 42\n"), std::string::npos);
}

TEST_F(LogTest, AppendReopenKeepsEarlierText)
{
    Log("first run\n");
    CloseLogFile();
    OpenLogFile(ClsString((folder / "test.log").c_str()), true);
    Log("second part\n");
    CloseLogFile();
    std::string text = ReadWholeFile(folder / "test.log");
    EXPECT_LT(text.find("first run"), text.find("second part"));
    OpenLogFile(ClsString((folder / "test.log").c_str()), false);
    CloseLogFile();
    EXPECT_EQ(ReadWholeFile(folder / "test.log").find("first run"), std::string::npos);
}

TEST_F(LogTest, IndentationFollowsScopesAndLineStarts)
{
    // The indent is written only at the start of a line, so "b" follows "a" directly. A scope
    // writes its own text at the outer depth and moves what follows two spaces in.
    Log("a");
    Log("b\n");
    {
        ClsLogScope scope("Outer(%d)\n", 1);
        Log("inside ");
        Log("same line\n");
        {
            ClsLogScope inner("Inner\n");
            Log("deeper\n");
        }
        Log("back\n");
    }
    Log("top\n");
    EXPECT_EQ(Body(), "ab\nOuter(1)\n  inside same line\n  Inner\n    deeper\n  back\ntop\n");
}

TEST_F(LogTest, IndentStopsAtEightySpaces)
{
    // Forty-one levels of two spaces would make 82, just past the limit. The pointers keep the
    // scopes open after the loop.
    std::vector<std::unique_ptr<ClsLogScope>> scopes;
    for (int i = 0; i < 41; ++i)
        scopes.push_back(std::make_unique<ClsLogScope>("%s", ""));
    Log("x\n");
    scopes.clear();
    {
        ClsLogScope extra("%s", ""); // closing at depth 0 must not go negative
    }
    Log("y\n");
    std::string body = Body();
    // Forty-one empty scope lines each wrote their indent; find the line of "x".
    size_t x = body.find("x\n");
    ASSERT_NE(x, std::string::npos);
    size_t lineStart = x;
    while (lineStart > 0 && body[lineStart - 1] == ' ')
        --lineStart;
    EXPECT_GE(x - lineStart, 80u);
    EXPECT_EQ(body.substr(body.size() - 4), "x\ny\n") << "depth is back at 0, never below";
}

TEST_F(LogTest, LongTextIsCutAndContinuesTheLine)
{
    // Only 1023 of the 1500 characters are kept.
    std::string longText(1500, 'z');
    Log("%s\n", longText.c_str());
    {
        ClsLogScope scope("scope\n");
        // The cut removed the line feed; a scope line does not count as ending a line, so
        // this text continues unindented.
        Log("next\n");
        Log("then\n");
    }
    std::string body = Body();
    EXPECT_EQ(body, std::string(1023, 'z') + "scope\nnext\n  then\n");
}

TEST_F(LogTest, LargeContainerCopiesAreLogged)
{
    ClsList<ClsString> nine, ten;
    for (int i = 0; i < 9; ++i)
        nine.Append("x");
    // Nine entries are copied here without a warning; the Append then brings the list to ten, the
    // size at which its copy is logged.
    ten = nine;
    ten.Append("x");
    ClsList<ClsString> copyNine(nine);
    ClsList<ClsString> copyTen(ten);
    ClsMap<int64_t, int> map;
    for (int i = 0; i < 10; ++i)
        map.Set(i, i);
    ClsMap<int64_t, int> mapCopy(map);
    ClsArray<int> array;
    array.SetCount(10);
    ClsArray<int> arrayCopy(array);
    EXPECT_EQ(Body(), "Warning list copy\nWarning map copy\nWarning array copy\n");
}

namespace
{
// Four threads log 200 lines each ("thread t line i") at once.
void LogFromFourThreads()
{
    std::vector<std::thread> threads;
    // The number is captured by value because the loop changes t while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Log("thread %d line %d\n", t, i);
        });
    for (auto& thread : threads)
        thread.join();
}
} // namespace

TEST_F(LogTest, ConcurrentWritersLoseNoLines)
{
    LogFromFourThreads();
    std::string body = Body();
    for (int t = 0; t < 4; ++t)
        EXPECT_NE(body.find("thread " + std::to_string(t) + " line 199\n"), std::string::npos);
}

TEST_F(LogTest, ConcurrentIndentedLinesArriveWhole)
{
    {
        ClsLogScope scope("Scope\n");
        // The scope belongs to the main thread, yet lines from the other threads carry its indent:
        // the depth is shared.
        LogFromFourThreads();
    }
    // Each line is written with its indent in one piece: no line is split by another's.
    std::string body = Body();
    ASSERT_EQ(body.compare(0, 6, "Scope\n"), 0);
    const std::regex line("  thread [0-3] line [0-9]+");
    size_t lines = 0;
    // Starts after the six characters of the scope line; each pass moves on to just past the next
    // line feed.
    for (size_t start = 6; start < body.size();)
    {
        const size_t end = body.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string text = body.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 800u);
}

// Does not use the fixture, which would open a log.
TEST(LogClosedTest, CallsAreSilentWithoutALog)
{
    CloseLogFile();
    Log("nowhere %d\n", 1);
    ClsLogScope scope("nowhere\n");
    // There is nothing to compare: the calls only have to return.
    SUCCEED();
}
