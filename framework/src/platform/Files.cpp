#include "platform/Files.h"

#include "core/String.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The cross-file-system move: copy into a target that must not exist yet, then remove the
// source. A partial copy is removed again.
bool CopyThenRemove(const char* from, const char* to)
{
    int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat info;
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(source);
        return false;
    }
    int target = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (target < 0)
    {
        close(source);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        ssize_t count = read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            ok = false;
        if (count <= 0)
            break;
        for (ssize_t done = 0; done < count && ok;)
        {
            ssize_t written = write(target, buffer + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                ok = false;
            else
                done += written;
        }
        if (!ok)
            break;
    }
    close(source);
    if (close(target) != 0)
        ok = false;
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
    return stat(path.CStr(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool RemoveFile(const ClsString& path)
{
    return unlink(path.CStr()) == 0;
}

bool RenameFile(const ClsString& from, const ClsString& to)
{
    struct stat info;
    if (stat(from.CStr(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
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
