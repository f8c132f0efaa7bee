#pragma once

#include "core/String.h"

// Keeps one copy of the program running per user: an advisory lock (flock) on a file in
// $XDG_RUNTIME_DIR, else the temporary folder, held for the process's life. The kernel lets
// the lock go when the process ends however it ends, so a crash never locks the user out.
class ClsInstanceLock
{
public:
    ClsInstanceLock() = default;
    ~ClsInstanceLock();
    ClsInstanceLock(const ClsInstanceLock&) = delete;
    ClsInstanceLock& operator=(const ClsInstanceLock&) = delete;

    enum class Result
    {
        Acquired,   // this process is the one copy
        HeldElsewhere, // another copy holds it
        Failed      // the lock file could not be opened (the failure text says why)
    };

    // Takes the lock on "<folder><name>.lock", where folder is the runtime folder.
    Result Acquire(const ClsString& name);
    // Takes the lock on the file at the path.
    Result AcquireFile(const ClsString& path);
    void Release();
    bool IsHeld() const { return descriptor_ >= 0; }
    const ClsString& GetFailure() const { return failure_; }

    // $XDG_RUNTIME_DIR when it names an absolute folder, else $TMPDIR, else "/tmp"; ends in "/".
    static ClsString RuntimeFolder();

private:
    int descriptor_ = -1;
    ClsString failure_;
};
