/*
 * Checks file access on a real temporary folder: reading, writing, appending, making folders,
 * vetting relative paths and replacing whole files. Opening for writing creates missing parent
 * folders, while opening for reading must leave the disk untouched. ReadWholeFile and PathExists
 * look at the disk independently of the class under test. WriteFileWhole must leave either the
 * complete new content or the old one, with no .part file behind.
 */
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

    // The third argument appends, so the old five bytes stay and f follows them. The same object
    // may be opened again after Close.
    ASSERT_TRUE(file.Open(ClsString((folder / "a/b/c.bin").c_str()), true, true));
    file.Write("f", 1);
    // Closing comes before reading back, so that buffered bytes have reached the file.
    file.Close();
    EXPECT_EQ(ReadWholeFile(folder / "a/b/c.bin"), "abcdef");

    ASSERT_TRUE(file.Open(ClsString((folder / "a/b/c.bin").c_str()), false));
    EXPECT_EQ(file.GetSize(), 6);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(file.GetSize(), 6); // the position is kept
    // Four of the six bytes are already read, so a request for eight returns the two that remain.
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
    // Closing a file that never opened counts as success.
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
    // Only the part up to the last slash is created. A bare file name has none, so the call
    // succeeds and makes nothing; the trailing slash above is what makes y a folder.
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
    // A component that is exactly .. is refused wherever it stands, even in a/.. which would not
    // leave the base folder. Names that merely begin with two dots are fine, as is a leading ./
    // component.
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

TEST(FileTest, WholeFilesReplaceTheOldOneOnlyWhenWritten)
{
    TempFolder folder;
    const std::string path = folder / "visual/sky.png";
    ASSERT_TRUE(WriteFileWhole(ClsString(path.c_str()), "first", 5));
    EXPECT_EQ(ReadWholeFile(path), "first");
    ASSERT_TRUE(WriteFileWhole(ClsString(path.c_str()), "second", 6));
    EXPECT_EQ(ReadWholeFile(path), "second");
    // The .part name beside the target must be gone after a successful write.
    EXPECT_FALSE(PathExists(path + ".part"));

    // A folder where the file should go: nothing can be written, and no part is left.
    const std::string blocked = folder / "blocked";
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    EXPECT_FALSE(WriteFileWhole(ClsString(blocked.c_str()), "third", 5));
    EXPECT_FALSE(PathExists(blocked + ".part"));
    // A folder cannot be made under a file.
    EXPECT_FALSE(WriteFileWhole(ClsString((path + "/inside").c_str()), "x", 1));
    // The failed attempt to write beneath sky.png must not have damaged the file itself.
    EXPECT_EQ(ReadWholeFile(path), "second");
}
