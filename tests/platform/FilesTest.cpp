/*
 * Tests the file helpers on real files in temporary folders: existence, removal, renaming, copying
 * and private temporary folders. The rule running through them is that nothing already there is
 * overwritten and that the file operations refuse folders. Refusals are checked twice, by the
 * returned false and by looking at what is on disk afterwards.
 */
#include "platform/Files.h"
#include "core/String.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>

namespace
{
ClsString At(const TempFolder& folder, const char* name)
{
    return ClsString((folder / name).c_str());
}
} // namespace

TEST(FilesTest, FileExistsOnlyForFiles)
{
    TempFolder folder;
    WriteWholeFile(folder / "a.txt", "a");
    mkdir((folder / "sub").c_str(), 0700);
    EXPECT_TRUE(FileExists(At(folder, "a.txt")));
    EXPECT_FALSE(FileExists(At(folder, "sub")));
    EXPECT_FALSE(FileExists(At(folder, "missing")));
    // An empty path names no file.
    EXPECT_FALSE(FileExists(ClsString()));
    // Long UTF-8 names work whole (no cut at some Windows length).
    std::string longName = "l\xC3\xA4nge-" + std::string(200, 'x') + "/" + std::string(100, 'y');
    // The folder name is 7 + 200 = 207 bytes, under the 255 that Linux file systems commonly allow
    // for one name. With the slash and the 100 bytes after it the relative path has 308, past the
    // 260 of Windows' MAX_PATH.
    mkdir((folder / longName.substr(0, longName.find('/'))).c_str(), 0700);
    WriteWholeFile(folder / longName, "z");
    EXPECT_TRUE(FileExists(ClsString((folder / longName).c_str())));
}

TEST(FilesTest, RemoveFile)
{
    TempFolder folder;
    WriteWholeFile(folder / "a.txt", "a");
    EXPECT_TRUE(RemoveFile(At(folder, "a.txt")));
    EXPECT_FALSE(PathExists(folder / "a.txt"));
    // The second removal finds nothing and says so: a missing file is not a success.
    EXPECT_FALSE(RemoveFile(At(folder, "a.txt")));
    mkdir((folder / "sub").c_str(), 0700);
    EXPECT_FALSE(RemoveFile(At(folder, "sub")));
}

TEST(FilesTest, RenameMovesAndNeverReplaces)
{
    TempFolder folder;
    WriteWholeFile(folder / "from.txt", "from");
    WriteWholeFile(folder / "to.txt", "to");
    // A plain POSIX rename would silently replace the target, so an existing one has to be
    // refused, with both files left as they were.
    EXPECT_FALSE(RenameFile(At(folder, "from.txt"), At(folder, "to.txt")));
    EXPECT_EQ(ReadWholeFile(folder / "from.txt"), "from");
    EXPECT_EQ(ReadWholeFile(folder / "to.txt"), "to");

    mkdir((folder / "sub").c_str(), 0700);
    EXPECT_TRUE(RenameFile(At(folder, "from.txt"), At(folder, "sub/moved.txt")));
    EXPECT_FALSE(PathExists(folder / "from.txt"));
    EXPECT_EQ(ReadWholeFile(folder / "sub/moved.txt"), "from");

    EXPECT_FALSE(RenameFile(At(folder, "missing"), At(folder, "other")));
    EXPECT_FALSE(RenameFile(At(folder, "sub"), At(folder, "sub2"))); // folders are not files
}

TEST(FilesTest, RenameAcrossFileSystems)
{
    // /dev/shm is a separate file system on Linux; skip where it is missing.
    struct stat shm;
    if (stat("/dev/shm", &shm) != 0)
        GTEST_SKIP() << "no /dev/shm";
    TempFolder folder;
    // The process id keeps test runs going on at the same time from using the same file.
    std::string source = "/dev/shm/cantilune-rename-test-" + std::to_string(getpid());
    WriteWholeFile(source, std::string(200000, 'q'));
    // rename cannot cross file systems (it fails with EXDEV), so here the content has to be copied
    // and the source removed afterwards.
    EXPECT_TRUE(RenameFile(ClsString(source.c_str()), At(folder, "moved.bin")));
    EXPECT_FALSE(PathExists(source));
    EXPECT_EQ(ReadWholeFile(folder / "moved.bin"), std::string(200000, 'q'));

    // moved.bin exists by now, so the rule against replacing must hold on this route too, and the
    // source must outlive the refusal.
    WriteWholeFile(source, "again");
    EXPECT_FALSE(RenameFile(ClsString(source.c_str()), At(folder, "moved.bin")));
    EXPECT_EQ(ReadWholeFile(source), "again");
    // The source lies outside the temporary folder, so it is removed by hand.
    std::remove(source.c_str());
}

TEST(FilesTest, RegularFilesAreCopiedWholeAndNothingElseIs)
{
    TempFolder folder;
    WriteWholeFile(folder / "photo.jpg", std::string(200000, 'p'));
    EXPECT_TRUE(CopyRegularFile(At(folder, "photo.jpg"), At(folder, "copy.jpg")));
    EXPECT_EQ(ReadWholeFile(folder / "copy.jpg"), std::string(200000, 'p'));
    // Never over a file that is there.
    WriteWholeFile(folder / "taken.jpg", "taken");
    EXPECT_FALSE(CopyRegularFile(At(folder, "photo.jpg"), At(folder, "taken.jpg")));
    EXPECT_EQ(ReadWholeFile(folder / "taken.jpg"), "taken");
    // A FIFO (which would block a plain open), a device, a folder and a missing file are refused.
    ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    mkdir((folder / "folder.jpg").c_str(), 0700);
    for (const char* from : {"pipe.jpg", "folder.jpg", "missing.jpg"})
        EXPECT_FALSE(CopyRegularFile(At(folder, from), At(folder, "out.jpg"))) << from;
    // Reading /dev/zero never reaches an end, so a copy that accepted it would not finish.
    EXPECT_FALSE(CopyRegularFile(ClsString("/dev/zero"), At(folder, "out.jpg")));
    EXPECT_FALSE(PathExists(folder / "out.jpg"));
    // No temporary is left behind by any of it.
    int32_t hidden = 0;
    if (DIR* dir = opendir((folder / "").c_str()))
    {
        // Counts names that start with a dot, except the "." and ".." entries found in each
        // folder; the condition adds 1 or 0.
        while (dirent* entry = readdir(dir))
            hidden += entry->d_name[0] == '.' && std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
        closedir(dir);
    }
    EXPECT_EQ(hidden, 0);
}

TEST(FilesTest, PrivateTempFoldersAreNewAndOnlyTheUsers)
{
    TempFolder root;
    // Points the temporary root into this test's folder, so the prefix check below knows where the
    // new folders must appear.
    ScopedEnvironment tmpdir("TMPDIR", root.Path());
    ClsString first;
    ClsString second;
    ASSERT_TRUE(MakePrivateTempFolder("diag-", first));
    ASSERT_TRUE(MakePrivateTempFolder("diag-", second));
    EXPECT_NE(std::string(first.CStr()), std::string(second.CStr()));
    const std::string path = first.CStr();
    // rfind with position 0 tries only the start of the string, so this asks whether the path
    // begins with the prefix.
    EXPECT_EQ(path.rfind(root / "diag-", 0), 0u) << path;
    // The trailing slash lets callers append a file name directly, as done with left.txt below.
    EXPECT_EQ(path.back(), '/');
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may list, enter or change the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Only an empty folder is removed.
    WriteWholeFile(path + "left.txt", "x");
    EXPECT_FALSE(RemoveEmptyFolder(first));
    // With its one file gone, the same folder that was just refused can be removed.
    EXPECT_TRUE(RemoveFile(ClsString((path + "left.txt").c_str())));
    EXPECT_TRUE(RemoveEmptyFolder(first));
    EXPECT_TRUE(RemoveEmptyFolder(second));
    EXPECT_FALSE(PathExists(path));
    // A TMPDIR that is not an absolute path is not used.
    ScopedEnvironment relative("TMPDIR", "relative/place");
    ClsString fallback;
    ASSERT_TRUE(MakePrivateTempFolder("cantilune-files-test-", fallback));
    // With the relative TMPDIR passed over, the folder is made under /tmp.
    EXPECT_EQ(std::string(fallback.CStr()).rfind("/tmp/cantilune-files-test-", 0), 0u);
    EXPECT_TRUE(RemoveEmptyFolder(fallback));
}
