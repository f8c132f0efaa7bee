#include "core/File.h"
#include "core/String.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(FileTest, WritingCreatesParentFolders)
{
    TempFolder folder;
    ClsFile file;
    ASSERT_TRUE(file.Open(ClsString((folder / "a/b/c.bin").c_str()), true));
    EXPECT_EQ(file.Write("abc", 3), 3u);
    EXPECT_EQ(file.WriteString(ClsString("de")), 2u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(folder / "a/b/c.bin"), "abcde");

    ASSERT_TRUE(file.Open(ClsString((folder / "a/b/c.bin").c_str()), true, true));
    file.Write("f", 1);
    file.Close();
    EXPECT_EQ(ReadWholeFile(folder / "a/b/c.bin"), "abcdef");

    ASSERT_TRUE(file.Open(ClsString((folder / "a/b/c.bin").c_str()), false));
    EXPECT_EQ(file.GetSize(), 6);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(file.GetSize(), 6); // the position is kept
    EXPECT_EQ(file.Read(buffer, 8), 2u);
}

TEST(FileTest, ReadingCreatesNothingAndClosedFileDoesNothing)
{
    TempFolder folder;
    ClsFile file;
    EXPECT_FALSE(file.Open(ClsString((folder / "x/y.bin").c_str()), false));
    EXPECT_FALSE(PathExists(folder / "x"));
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("a", 1), 0u);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_TRUE(file.Close());
}

TEST(FileTest, CreateFolders)
{
    TempFolder folder;
    EXPECT_TRUE(CreateFolders(ClsString((folder / "x/y/").c_str())));
    struct stat info;
    EXPECT_EQ(stat((folder / "x/y").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(CreateFolders(ClsString((folder / "x/y/").c_str()))); // existing is fine
    EXPECT_TRUE(CreateFolders(ClsString("file.txt")));
    EXPECT_FALSE(PathExists("file.txt"));
    // A file where a folder should be is a failure.
    WriteWholeFile(folder / "plain", "x");
    EXPECT_FALSE(CreateFolders(ClsString((folder / "plain/sub/").c_str())));
}

TEST(FileTest, SafeRelativePaths)
{
    struct Case
    {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"song.ogg", true},
        {"Amazing Grace/01 main.ogg", true},
        {"..song.ogg", true},
        {"a/..b/c", true},
        {"./song.ogg", true},
        {"", false},
        {"..", false},
        {"../song.ogg", false},
        {"a/../../song.ogg", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"a//../b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeRelativePath(ClsString(c.path)), c.safe) << c.path;
}
