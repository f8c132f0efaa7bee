#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class ClsString;

// Creates every folder named by the text before each '/' after the first character; the part
// after the last '/' is a file name and is not created. True when every level exists.
bool CreateFolders(const ClsString& path);

// Whether a name that arrived from outside (a server, a file) can be put after a folder
// without leaving it: not empty, not absolute, and no ".." among its '/'-separated parts.
bool IsSafeRelativePath(const ClsString& path);

// Writes the bytes under a temporary name beside the path (the path + ".part") and moves that
// over the path only once all of it is written, so a failed write never leaves a cut file
// where a file was or will be looked for. Missing folders are created; the failure is logged.
bool WriteFileWhole(const ClsString& path, const void* data, size_t size);

// A binary file over a runtime stream. Opening for writing creates missing folders.
class ClsFile
{
public:
    ClsFile() = default;
    ~ClsFile();
    ClsFile(const ClsFile&) = delete;
    ClsFile& operator=(const ClsFile&) = delete;

    bool Open(const ClsString& path, bool write, bool append = false);
    bool Close();
    bool IsOpen() const { return stream_ != nullptr; }
    int32_t GetSize();
    size_t Read(void* buffer, size_t count);
    size_t Write(const void* buffer, size_t count);
    size_t WriteString(const ClsString& text);

private:
    FILE* stream_ = nullptr;
    bool writing_ = false;
};
