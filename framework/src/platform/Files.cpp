/*
 * Wraps POSIX file calls that report failure through the return value, and builds moves, copies
 * and removals from them. Moves and copies leave the test for an existing target to the kernel
 * (exclusive create, no-replace rename, hard link) instead of looking first. CopyRegularFile fills
 * a temporary and hands it to RenameFile, which falls back to CopyThenRemove across file systems;
 * both copies share CopyBytes. ReplaceFileDurably is the one that overwrites, and it depends on
 * its order of flush, rename and folder flush.
 */
#include "platform/Files.h"

#include "core/String.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Every byte from one open file to the other; false on a read or write failure.
bool CopyBytes(int source, int target)
{
    char buffer[65536];
    for (;;)
    {
        ssize_t count = read(source, buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no failure, so it is
        // tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0;
        // write may take less than it is given: after 40000 of 65536 bytes, done is 40000 and the
        // next call offers the remaining 25536.
        for (ssize_t done = 0; done < count;)
        {
            ssize_t written = write(target, buffer + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += written;
        }
    }
}

// The cross-file-system move: copy into a target that must not exist yet, then remove the
// source. A partial copy is removed again.
bool CopyThenRemove(const char* from, const char* to)
{
    int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat info;
    // Asked of the open descriptor, so the file tested is the one read, even if the name changes
    // meanwhile.
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(source);
        return false;
    }
    // O_EXCL fails when the target exists, so past this point the target is our own and may be
    // removed on failure. It gets the source's mode less the umask bits.
    int target = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (target < 0)
    {
        close(source);
        return false;
    }
    bool ok = CopyBytes(source, target);
    close(source);
    // Some file systems report a failed write only at close, so this result must count before the
    // source is removed.
    if (close(target) != 0)
        ok = false;
    // When the source cannot be removed the copy goes again, so a failed move does not leave two
    // files.
    if (!ok || unlink(from) != 0)
    {
        unlink(to);
        return false;
    }
    return true;
}
} // namespace

bool FileExists(const ClsString& path)
{
    struct stat info;
    // stat follows links: a link to a file counts, a dangling one does not. Devices and FIFOs
    // count as well.
    return stat(path.CStr(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool GetFileSize(const ClsString& path, uint64_t& size)
{
    struct stat info;
    if (stat(path.CStr(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool RemoveFile(const ClsString& path)
{
    return unlink(path.CStr()) == 0;
}

bool RemoveFileBeneath(const ClsString& folder, const ClsString& relative)
{
    // The walk takes one name at a time, looked up in the descriptor of the folder before it. For
    // "a/b/c.txt" it opens a, then b within a, and unlinks c.txt within b.
    int directory = open(folder.IsEmpty() ? "." : folder.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return errno == ENOENT;
    const std::string path = relative.CStr();
    size_t start = 0;
    bool ok = true;
    for (;;)
    {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? path.size() : slash + 1;
        // A ".." would climb out of the folder; the walk stops with nothing removed.
        if (name == "..")
        {
            ok = false;
            break;
        }
        // Leading and doubled slashes give empty names, so "/a" is still taken beneath the folder.
        if (name.empty() || name == ".")
        {
            if (slash == std::string::npos)
                break;
            continue;
        }
        struct stat info;
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            ok = errno == ENOENT;
            break;
        }
        // A link, wherever it stands on the path, goes itself: what it leads to is not ours.
        if (S_ISLNK(info.st_mode) || slash == std::string::npos)
        {
            // Without AT_REMOVEDIR a folder is refused, which makes a path that names a folder
            // answer false.
            ok = unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT;
            break;
        }
        // O_NOFOLLOW covers the time since fstatat: a folder swapped for a link in between makes
        // the open fail.
        const int next = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
        {
            ok = errno == ENOENT;
            break;
        }
        close(directory);
        directory = next;
    }
    close(directory);
    return ok;
}

bool RenameFile(const ClsString& from, const ClsString& to)
{
    struct stat info;
    if (stat(from.CStr(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // The test for a target and the rename are one step here, so a file made there meanwhile by
    // another process is not overwritten.
    if (renameat2(AT_FDCWD, from.CStr(), AT_FDCWD, to.CStr(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV)
        return CopyThenRemove(from.CStr(), to.CStr());
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace rename: a hard link fails when the target exists.
    if (link(from.CStr(), to.CStr()) != 0)
        return errno == EXDEV ? CopyThenRemove(from.CStr(), to.CStr()) : false;
    unlink(from.CStr());
    return true;
}

bool SyncFile(const ClsString& path)
{
    int handle = open(path.CStr(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle < 0)
        return false;
    bool ok = fsync(handle) == 0;
    close(handle);
    return ok;
}

bool SyncFolderOf(const ClsString& path)
{
    std::string folder = path.CStr();
    size_t slash = folder.rfind('/');
    // "a.db" gives ".", "/a.db" gives "/", and "/x/a.db" gives "/x".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    bool ok = fsync(handle) == 0;
    close(handle);
    return ok;
}

bool ReplaceFileDurably(const ClsString& from, const ClsString& to)
{
    // The bytes are flushed first: otherwise the new name could reach the disk before them, and a
    // power cut could leave the target incomplete.
    if (!SyncFile(from) || std::rename(from.CStr(), to.CStr()) != 0)
        return false;
    // False from here means only that the rename may not be on disk yet; the target already has
    // the new content.
    return SyncFolderOf(to);
}

bool CopyRegularFile(const ClsString& from, const ClsString& to)
{
    // Without blocking: opening a FIFO for reading would wait for a writer.
    int source = open(from.CStr(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (source < 0)
        return false;
    struct stat info;
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(source);
        return false;
    }
    std::string target = to.CStr();
    const size_t slash = target.rfind('/');
    // The target "/x/song.wav" gives the pattern "/x/.song.wav.XXXXXX", in the same folder so that
    // the final rename stays within one file system.
    std::string temporary = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    temporary += '.';
    temporary.append(target, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
    temporary += ".XXXXXX";
    int copy = mkostemp(temporary.data(), O_CLOEXEC);
    if (copy < 0)
    {
        close(source);
        return false;
    }
    bool ok = CopyBytes(source, copy);
    close(source);
    if (close(copy) != 0)
        ok = false;
    if (ok)
        ok = RenameFile(ClsString(temporary.c_str()), to);
    // mkostemp wrote the real name into temporary, so this removes the file that was made.
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

bool MakePrivateTempFolder(const char* prefix, ClsString& path)
{
    const char* root = std::getenv("TMPDIR");
    if (root == nullptr || root[0] != '/')
        root = "/tmp";
    std::string pattern(root);
    if (pattern.back() != '/')
        pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    // mkdtemp needs the X's at the very end and replaces them in place, so the closing slash can
    // be added only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    pattern += '/';
    path = pattern.c_str();
    return true;
}

bool RemoveEmptyFolder(const ClsString& path)
{
    return rmdir(path.CStr()) == 0;
}
