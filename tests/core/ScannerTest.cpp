/*
 * Drives ClsScanner over short texts and checks its position, line number and error after each
 * kind of step. Begin starts a new text and clears an earlier failure, which lets one scanner
 * serve several cases in a test. The searches report where a token lies or stop in front of it.
 */
#include "core/Scanner.h"

#include <gtest/gtest.h>

#include <string>

TEST(ScannerTest, BeginClampsAndResets)
{
    ClsScanner scanner;
    // The second argument is a start position, cut here from 10 to the text's length of 3.
    scanner.Begin("abc", 10);
    EXPECT_EQ(scanner.GetPosition(), 3u);
    EXPECT_TRUE(scanner.AtEnd());
    EXPECT_EQ(scanner.Peek(), 0);
    scanner.Fail("x");
    scanner.Begin(nullptr);
    EXPECT_FALSE(scanner.IsFailed());
    EXPECT_STREQ(scanner.GetError(), "");
    EXPECT_EQ(scanner.GetLength(), 0u);
    EXPECT_EQ(scanner.GetLine(), 1);
}

TEST(ScannerTest, WhitespaceCountsLineFeedsOnly)
{
    ClsScanner scanner;
    // Two line feeds take the line from 1 to 3; the carriage returns add nothing.
    scanner.Begin(" \t\r\n\r\n x");
    EXPECT_TRUE(scanner.SkipWhitespace());
    EXPECT_EQ(scanner.Peek(), 'x');
    EXPECT_EQ(scanner.GetLine(), 3);
    EXPECT_FALSE(scanner.SkipWhitespace());

    scanner.Begin(" \t\nx");
    EXPECT_TRUE(scanner.SkipBlanks());
    EXPECT_EQ(scanner.Peek(), '\n');
    EXPECT_EQ(scanner.GetLine(), 1);
}

TEST(ScannerTest, SkipLiteralStopsAtTheEnd)
{
    ClsScanner scanner;
    scanner.Begin("ab");
    EXPECT_TRUE(scanner.SkipLiteral("x")); // not compared
    // One character is left and three are asked for, so the scanner goes to the end and fails.
    EXPECT_FALSE(scanner.SkipLiteral("xyz"));
    EXPECT_TRUE(scanner.AtEnd());
    EXPECT_TRUE(scanner.IsFailed());
    EXPECT_STREQ(scanner.GetError(), "End of statement reached");
    // Every step is inert once failed.
    scanner.SetPosition(0);
    EXPECT_FALSE(scanner.SkipWhitespace());
    EXPECT_FALSE(scanner.SkipLiteral("a"));
    EXPECT_EQ(scanner.GetPosition(), 0u);
}

TEST(ScannerTest, FindTextAndTokens)
{
    ClsScanner scanner;
    scanner.Begin("a--b-->c");
    ClsString found;
    // The scanner stops on the token, not behind it, and found receives the text passed over.
    EXPECT_TRUE(scanner.FindText("-->", found));
    EXPECT_EQ(found, "a--b");
    EXPECT_EQ(scanner.GetPosition(), 4u);
    EXPECT_TRUE(scanner.LooksAt("-->"));
    EXPECT_FALSE(scanner.LooksAt("-->cd")); // longer than what remains
    EXPECT_EQ(scanner.FindToken("c"), 7u);
    EXPECT_EQ(scanner.FindToken("zz"), ClsScanner::kNotFound);

    EXPECT_FALSE(scanner.FindText("?>", found));
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_EQ(scanner.GetPosition(), 4u);
    EXPECT_STREQ(scanner.GetError(), "Error on line 1, Could not find '?>'");
}

TEST(ScannerTest, ScanToTakesTheNearestToken)
{
    ClsScanner scanner;
    scanner.Begin("text/html; charset=utf-8\r\nNext");
    size_t end = 0;
    // The nearest token wins, not the first listed: ';' lies at 9, '=' only at 18.
    ASSERT_TRUE(scanner.ScanTo(false, {"=", ",", ";", "\r\n"}, end));
    EXPECT_EQ(scanner.SubString(0, end), "text/html");
    EXPECT_EQ(scanner.Peek(), ';');

    scanner.Begin("no tokens here");
    // With true, the end of the text serves as a match; with false, the same text is an error.
    ASSERT_TRUE(scanner.ScanTo(true, {";"}, end));
    EXPECT_EQ(end, scanner.GetLength());
    EXPECT_TRUE(scanner.AtEnd());

    scanner.Begin("no tokens here");
    EXPECT_FALSE(scanner.ScanTo(false, {";"}, end));
    EXPECT_STREQ(scanner.GetError(), "Error on line 1, Could not find expected token");
}

TEST(ScannerTest, SubStringClampsAndCountLines)
{
    ClsScanner scanner;
    scanner.Begin("one\ntwo\nthree");
    // The arguments are a start and an end index, the end excluded.
    EXPECT_EQ(scanner.SubString(4, 7), "two");
    EXPECT_EQ(scanner.SubString(8, 100), "three");
    EXPECT_TRUE(scanner.SubString(5, 5).IsEmpty());
    EXPECT_TRUE(scanner.SubString(9, 2).IsEmpty());
    scanner.CountLines(0, 100);
    EXPECT_EQ(scanner.GetLine(), 3);
}

TEST(ScannerTest, ErrorsAreCutToTheBuffer)
{
    ClsScanner scanner;
    scanner.Begin("");
    std::string longToken(3000, 'x');
    scanner.FailCouldNotFind(longToken.c_str());
    // The last byte of the buffer is left for the terminating zero.
    EXPECT_EQ(std::string(scanner.GetError()).size(), ClsScanner::kErrorSize - 1);
    scanner.ClearError();
    EXPECT_FALSE(scanner.IsFailed());
    EXPECT_STREQ(scanner.GetError(), "");
}
