/*
 * Makes folders, checks relative names, and reads and writes binary files over stdio streams.
 * WriteFileWhole builds on ClsFile, whose Open for writing first makes the folders of the path; it
 * then writes, closes and renames in that order, so the final name only ever receives complete
 * data. A ClsFile owns at most one stream, and reads, writes and sizes come out as 0 while none is
 * open.
 */
#include "core/File.h"

#include "core/Log.h"
#include "core/String.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace
{
// Creates the folders before each '/' of path; stops at the first failure.
bool CreateFoldersOf(const char* path)
{
    ClsString prefix;
    for (const char* p = path; *p != 0; ++p)
    {
        // A '/' at the very start would give an empty name. For "/a/b/c.txt" the prefixes are "/a"
        // and "/a/b".
        if (*p != '/' || p == path)
            continue;
        prefix = ClsString(path, static_cast<size_t>(p - path));
        if (mkdir(prefix.CStr(), 0777) == 0)
        {
            // A folder we make must stay usable by us whatever the umask says.
            struct stat info;
            if (stat(prefix.CStr(), &info) == 0)
                chmod(prefix.CStr(), info.st_mode | S_IRUSR | S_IWUSR | S_IXUSR);
            continue;
        }
        // Something already has this name; the walk goes on only if it is a folder or a link to
        // one.
        if (errno == EEXIST)
        {
            struct stat info;
            if (stat(prefix.CStr(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
        }
        return false;
    }
    return true;
}
} // namespace

bool CreateFolders(const ClsString& path)
{
    return CreateFoldersOf(path.CStr());
}

bool IsSafeRelativePath(const ClsString& path)
{
    const char* text = path.CStr();
    if (*text == 0 || *text == '/')
        return false;
    for (const char* part = text;;)
    {
        const char* end = part;
        while (*end != 0 && *end != '/')
            ++end;
        // Only a part of exactly two dots is refused: "a/..b" passes, "a/../b" does not.
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (*end == 0)
            return true;
        part = end + 1;
    }
}

bool WriteFileWhole(const ClsString& path, const void* data, size_t size)
{
    ClsString part(path, ".part");
    ClsFile file;
    if (!file.Open(part, true))
    {
        Log("Error: cannot write %s\n", part.CStr());
        return false;
    }
    bool ok = file.Write(data, size) == size;
    // Close stands first so that it runs even after a short write; buffered bytes may fail to
    // reach the file only then.
    ok = file.Close() && ok;
    if (ok && std::rename(part.CStr(), path.CStr()) != 0)
        ok = false;
    if (!ok)
    {
        Log("Error: writing %s failed\n", path.CStr());
        std::remove(part.CStr());
    }
    return ok;
}

ClsFile::~ClsFile()
{
    Close();
}

bool ClsFile::Open(const ClsString& path, bool write, bool append)
{
    if (stream_ != nullptr && !Close())
        return false;
    if (write)
    {
        CreateFoldersOf(path.CStr()); // the open below reports what went wrong
        stream_ = std::fopen(path.CStr(), append ? "a+be" : "wbe");
    }
    else
    {
        stream_ = std::fopen(path.CStr(), "rbe");
    }
    writing_ = write;
    return stream_ != nullptr;
}

bool ClsFile::Close()
{
    if (stream_ == nullptr)
        return true;
    int result = std::fclose(stream_);
    // fclose ends the stream even when it fails, so the pointer is dropped before the result is
    // tested.
    stream_ = nullptr;
    if (result != 0)
    {
        Log("Error: Close failed %d", result);
        return false;
    }
    return true;
}

int32_t ClsFile::GetSize()
{
    if (stream_ == nullptr)
        return 0;
    long here = std::ftell(stream_);
    if (here < 0 || std::fseek(stream_, 0, SEEK_END) != 0)
        return 0;
    long size = std::ftell(stream_);
    // Puts the position back, so reading goes on where it was.
    std::fseek(stream_, here, SEEK_SET);
    if (size < 0)
        return 0;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

size_t ClsFile::Read(void* buffer, size_t count)
{
    return stream_ == nullptr ? 0 : std::fread(buffer, 1, count, stream_);
}

size_t ClsFile::Write(const void* buffer, size_t count)
{
    return stream_ == nullptr ? 0 : std::fwrite(buffer, 1, count, stream_);
}

size_t ClsFile::WriteString(const ClsString& text)
{
    return Write(text.CStr(), text.Length());
}
