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

// Writes the text after the indent of the current depth (none when indent is false) in one
// piece: the stream is unbuffered, so that is one system call per line rather than two, and no
// other thread's piece comes between a line's indent and its text.
void WriteLine(bool indent, const char* text, size_t count)
{
    char line[kMaxIndent + kLineBuffer];
    size_t width = 0;
    if (indent)
    {
        const int wanted = 2 * depth.load();
        width = static_cast<size_t>(wanted > kMaxIndent ? kMaxIndent : (wanted < 0 ? 0 : wanted));
        std::memcpy(line, kIndent, width);
    }
    std::memcpy(line + width, text, count);
    WriteBytes(line, width + count);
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
        logStream = std::fopen(path.CStr(), append ? "ae" : "we");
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
    WriteLine(atLineStart.load() && depth.load() > 0, buffer, count);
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
    WriteLine(true, buffer, count);
    ++depth;
}

ClsLogScope::~ClsLogScope()
{
    int current = depth.load();
    while (current > 0 && !depth.compare_exchange_weak(current, current - 1))
    {
    }
}
