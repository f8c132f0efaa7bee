#include "core/Log.h"

#include "core/String.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace
{
const char kIndent[] = "                                                                                ";
constexpr int kMaxIndent = 80;
constexpr size_t kLineBuffer = 1024;

// Depth and line state are shared by all threads. Each write holds streamMutex only while it
// writes one piece, so a close on another thread never pulls the stream from under a write;
// pieces of concurrent calls may still interleave.
std::mutex streamMutex;
FILE* logStream = nullptr;
std::atomic<int> depth{0};
std::atomic<bool> atLineStart{true};
// Lets every call skip its formatting while no log is open.
std::atomic<bool> logOpen{false};
std::mutex pathMutex;
ClsString logPath;
void WriteBytes(const char* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(streamMutex);
    if (logStream != nullptr && count > 0)
        std::fwrite(bytes, 1, count, logStream);
}

void WriteIndent()
{
    int width = 2 * depth.load();
    if (width > kMaxIndent)
        width = kMaxIndent;
    WriteBytes(kIndent, static_cast<size_t>(width));
}

// Formats into the fixed buffer; text beyond 1023 bytes is cut.
size_t FormatLine(char (&buffer)[kLineBuffer], const char* format, va_list args)
{
    int result = std::vsnprintf(buffer, kLineBuffer, format, args);
    if (result < 0)
    {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<size_t>(result) < kLineBuffer ? static_cast<size_t>(result) : kLineBuffer - 1;
}

void WriteStamp(FILE* stream, const char* label)
{
    char stamp[256];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    size_t n = std::strftime(stamp, sizeof stamp, "%x %X", &local);
    stamp[n] = 0;
    std::fprintf(stream, "%s : %s\n", label, stamp);
    atLineStart = true;
}
} // namespace

void OpenLogFile(const ClsString& path, bool append)
{
    {
        std::lock_guard<std::mutex> lock(pathMutex);
        logPath = path;
    }
    std::lock_guard<std::mutex> lock(streamMutex);
    if (logStream == nullptr)
    {
        logStream = std::fopen(path.CStr(), append ? "a" : "w");
        if (logStream == nullptr)
            return;
        std::setvbuf(logStream, nullptr, _IONBF, 0);
    }
    logOpen = true;
    WriteStamp(logStream, "Opening LogFile");
}

void CloseLogFile()
{
    std::lock_guard<std::mutex> lock(streamMutex);
    if (logStream == nullptr)
        return;
    logOpen = false;
    WriteStamp(logStream, "Closing LogFile");
    std::fflush(logStream);
    std::fclose(logStream);
    logStream = nullptr;
}

bool IsLogOpen()
{
    return logOpen.load(std::memory_order_relaxed);
}

ClsString LogFilePath()
{
    std::lock_guard<std::mutex> lock(pathMutex);
    return logPath;
}

void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(format, args);
    va_end(args);
}

void LogV(const char* format, va_list args)
{
    if (!logOpen.load(std::memory_order_relaxed))
        return;
    char buffer[kLineBuffer];
    size_t count = FormatLine(buffer, format, args);
    if (atLineStart.load() && depth.load() > 0)
        WriteIndent();
    WriteBytes(buffer, count);
    atLineStart = count > 0 && buffer[count - 1] == '\n';
}

ClsLogScope::ClsLogScope(const char* format, ...)
{
    if (!logOpen.load(std::memory_order_relaxed))
    {
        ++depth;
        return;
    }
    char buffer[kLineBuffer];
    va_list args;
    va_start(args, format);
    size_t count = FormatLine(buffer, format, args);
    va_end(args);
    WriteIndent();
    WriteBytes(buffer, count);
    ++depth;
}

ClsLogScope::~ClsLogScope()
{
    int current = depth.load();
    while (current > 0 && !depth.compare_exchange_weak(current, current - 1))
    {
    }
}
