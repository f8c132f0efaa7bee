/*
 * Writes a small text dump of a fault, or of a problem reported by ordinary code, to a path stored
 * beforehand. OnFaultSignal and WriteCrashDump both end in WriteDump, which builds the head in a
 * fixed buffer, writes it and then adds the backtrace. The path and version sit in static buffers
 * that the setters fill, and the atomic flag writing lets one dump through at a time. Until
 * SetCrashDumpFile has stored a path, no dump is written, although the handlers still end the
 * process.
 */
#include "platform/CrashDump.h"

#include "core/String.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr size_t kPathCapacity = 4096;
constexpr size_t kVersionCapacity = 256;
constexpr int kBacktraceDepth = 64;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Filled at start-up; the handler reads them without locks, so they are plain buffers.
char dumpPath[kPathCapacity] = {};
char versionText[kVersionCapacity] = {};
std::mutex settingsMutex;

// 0 idle, 1 a dump is being written. A second writer waits for the first (briefly) rather
// than truncating its file.
std::atomic<int> writing{0};

// The main thread's alternate stack lives as long as the process.
void* mainThreadStack = nullptr;

// A fixed-size text builder that only uses async-signal-safe operations.
class SafeText
{
public:
    // Stops one short of the buffer's size to keep room for the closing zero; what does not fit is
    // dropped. A null text adds nothing.
    void Add(const char* text)
    {
        while (text != nullptr && *text != 0 && length_ + 1 < sizeof buffer_)
            buffer_[length_++] = *text++;
        buffer_[length_] = 0;
    }
    // Digits come out lowest first and are added in reverse: 255 in base 16 collects f, f and
    // reads 0xff. Zero still gives one digit because the loop tests at its end. The 24 places are
    // enough for any 64-bit value in base 10 (20 digits) or 16.
    void AddUnsigned(uint64_t value, unsigned base = 10)
    {
        char digits[24];
        int count = 0;
        do
        {
            unsigned digit = static_cast<unsigned>(value % base);
            digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0 && count < 24);
        if (base == 16)
            Add("0x");
        char text[2] = {0, 0};
        while (count > 0)
        {
            text[0] = digits[--count];
            Add(text);
        }
    }
    void AddSigned(int64_t value)
    {
        if (value < 0)
        {
            Add("-");
            // Negating the lowest int64_t would overflow, so one is added before the negation and
            // again after it, in unsigned arithmetic: -5 becomes 4, then 5.
            AddUnsigned(static_cast<uint64_t>(-(value + 1)) + 1);
        }
        else
        {
            AddUnsigned(static_cast<uint64_t>(value));
        }
    }
    const char* Text() const { return buffer_; }
    size_t Length() const { return length_; }

private:
    char buffer_[1024] = {};
    size_t length_ = 0;
};

const char* SignalName(int signalNumber)
{
    switch (signalNumber)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Carries on after a short write or an interruption. Any other failure ends it quietly, leaving a
// shorter dump.
void WriteAll(int fd, const char* bytes, size_t count)
{
    while (count > 0)
    {
        ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// Waits up to 300 times 10 ms, about three seconds. The limit matters when a thread faults in the
// middle of writing its own dump: it would be waiting for itself, and giving up lets the handler
// go on to end the process.
bool BeginWriting()
{
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        int expected = 0;
        if (writing.compare_exchange_strong(expected, 1))
            return true;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The one writer of both paths; async-signal-safe.
void WriteDump(const char* reason, int signalNumber, const siginfo_t* info)
{
    if (dumpPath[0] == 0 || !BeginWriting())
        return;
    // The calls below can change errno, and the code that was interrupted may be about to read its
    // own value.
    int saved = errno;
    int fd = open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        SafeText head;
        head.Add("Crash dump\nVersion: ");
        head.Add(versionText);
        head.Add("\nCause: ");
        if (signalNumber != 0)
        {
            head.Add(SignalName(signalNumber));
            head.Add(" (");
            head.AddSigned(signalNumber);
            head.Add(")");
            // A fault signal carries the address concerned in si_addr; an abort has none to show.
            if (info != nullptr && signalNumber != SIGABRT)
            {
                head.Add(" at address ");
                head.AddUnsigned(reinterpret_cast<uintptr_t>(info->si_addr), 16);
            }
        }
        else
        {
            head.Add(reason != nullptr ? reason : "requested");
        }
        head.Add("\nProcess: ");
        head.AddSigned(getpid());
        head.Add(", thread ");
        head.AddSigned(static_cast<int64_t>(syscall(SYS_gettid)));
        head.Add("\nTime: ");
        head.AddSigned(static_cast<int64_t>(time(nullptr)));
        head.Add("\nBacktrace:\n");
        // Written before the backtrace is taken, so that the cause is in the file even if walking
        // a damaged stack faults again.
        WriteAll(fd, head.Text(), head.Length());
        void* frames[kBacktraceDepth];
        int count = backtrace(frames, kBacktraceDepth);
        // Writes straight to the descriptor, where backtrace_symbols would call malloc, which may
        // be locked or damaged at this moment.
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // Released only after the file is closed, so a waiting writer cannot truncate it halfway.
    writing.store(0);
    errno = saved;
}

// WriteDump may return without a dump (no path, or the flag stayed taken); the steps after it run
// all the same, so the process ends by this signal either way.
void OnFaultSignal(int signalNumber, siginfo_t* info, void*)
{
    WriteDump(nullptr, signalNumber, info);
    // Die as the fault would have: the default action, delivered when the handler returns (a
    // real fault also repeats at its instruction).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
}

// Cuts a text that is too long: with capacity 256, a text of 300 bytes keeps its first 255 and a
// closing zero.
void CopyInto(char* target, size_t capacity, const char* text)
{
    size_t length = std::strlen(text);
    if (length >= capacity)
        length = capacity - 1;
    std::memcpy(target, text, length);
    target[length] = 0;
}
} // namespace

// The lock orders the setters and the getter among themselves only. The handler cannot take it, as
// the interrupted thread might be holding it, hence the rule to set this before threads run.
void SetCrashDumpFile(const ClsString& path)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    CopyInto(dumpPath, kPathCapacity, path.CStr());
}

void SetCrashDumpVersion(const char* version)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    CopyInto(versionText, kVersionCapacity, version != nullptr ? version : "");
}

ClsString GetCrashDumpFile()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return ClsString(dumpPath);
}

bool InstallCrashHandlers(ClsList<int32_t>& failedSignals)
{
    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* warmUp[2];
    backtrace(warmUp, 2);
    void* stack = InstallAlternateSignalStack();
    // A second call gets null because the stack is already in place; the test keeps the first
    // pointer from being lost.
    if (stack != nullptr)
        mainThreadStack = stack;

    bool ok = true;
    for (int signalNumber : kFaultSignals)
    {
        struct sigaction action = {};
        action.sa_sigaction = OnFaultSignal;
        // SA_ONSTACK moves the handler to the alternate stack, without which a stack overflow
        // would leave it no room to run. SA_SIGINFO supplies the siginfo_t that WriteDump takes
        // the address from.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(signalNumber, &action, nullptr) != 0)
        {
            failedSignals.Append(signalNumber);
            ok = false;
        }
    }
    return ok;
}

void WriteCrashDump(const char* reason)
{
    WriteDump(reason, 0, nullptr);
}

// Null means either that the thread already has a stack or that none could be set up. The caller
// need not tell these apart, since ReleaseAlternateSignalStack ignores null and so never removes a
// stack that was not installed here.
void* InstallAlternateSignalStack()
{
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return nullptr; // this thread has one already (a sanitizer's, or ours)
    size_t size = 64 * 1024;
    void* memory = std::malloc(size);
    if (memory == nullptr)
        return nullptr;
    stack_t fresh = {};
    fresh.ss_sp = memory;
    fresh.ss_size = size;
    if (sigaltstack(&fresh, nullptr) != 0)
    {
        std::free(memory);
        return nullptr;
    }
    return memory;
}

// Must run on the thread that installed the stack, because sigaltstack acts on the calling thread
// alone. The stack is switched off before it is freed, so that no signal is delivered onto
// released memory.
void ReleaseAlternateSignalStack(void* token)
{
    if (token == nullptr)
        return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(token);
}
