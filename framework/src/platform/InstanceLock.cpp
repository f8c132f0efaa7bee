#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsAbsoluteFolder(const char* path)
{
    if (path == nullptr || path[0] != '/')
        return false;
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

ClsInstanceLock::~ClsInstanceLock()
{
    Release();
}

ClsString ClsInstanceLock::RuntimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!IsAbsoluteFolder(folder))
        folder = std::getenv("TMPDIR");
    if (!IsAbsoluteFolder(folder))
        folder = "/tmp";
    ClsString path(folder);
    if (path.Length() == 0 || path.CStr()[path.Length() - 1] != '/')
        path = ClsString(path, "/");
    return path;
}

ClsInstanceLock::Result ClsInstanceLock::Acquire(const ClsString& name)
{
    return AcquireFile(ClsString(RuntimeFolder(), ClsString(name, ".lock")));
}

ClsInstanceLock::Result ClsInstanceLock::AcquireFile(const ClsString& path)
{
    Release();
    // Close-on-exec: a browser or dialog the program starts must not inherit the lock and keep
    // every later start out after the program has ended. No link is followed: in a shared
    // temporary folder another user could otherwise point the name at a file of the user's.
    int descriptor = open(path.CStr(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
    {
        failure_.Format("Cannot open the lock file %s: %s", path.CStr(), std::strerror(errno));
        return Result::Failed;
    }
    int result;
    do
    {
        result = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        int error = errno;
        close(descriptor);
        if (error == EWOULDBLOCK)
            return Result::HeldElsewhere;
        failure_.Format("Cannot lock %s: %s", path.CStr(), std::strerror(error));
        return Result::Failed;
    }
    descriptor_ = descriptor;
    return Result::Acquired;
}

void ClsInstanceLock::Release()
{
    if (descriptor_ >= 0)
    {
        close(descriptor_);
        descriptor_ = -1;
    }
}
