/*
 * Turns SIGINT, SIGTERM and calls from ordinary code into one pending quit request, kept as bytes
 * in a pipe. The signal handler and RequestQuit write a byte; TakeQuitRequest polls the read end
 * and drains it. The pipe is made once, by whichever function needs it first.
 */
#include "platform/Signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace
{
// A self-pipe: the handler writes one byte, which is all it may safely do.
int pipeEnds[2] = {-1, -1};
std::atomic<int> quitForced{0}; // lock-free, so signal-safe too
std::once_flag pipeOnce;

void MakePipe()
{
    std::call_once(pipeOnce,
                   []
                   {
                       // Non-blocking at both ends: the handler must not hang on a full pipe, and
                       // the draining read must stop once the pipe is empty.
                       if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
                           pipeEnds[0] = pipeEnds[1] = -1;
                   });
}

void OnQuitSignal(int)
{
    // write may change errno, which the interrupted code could be about to read.
    int saved = errno;
    if (pipeEnds[1] >= 0)
    {
        char byte = 'q';
        ssize_t ignored = write(pipeEnds[1], &byte, 1);
        (void)ignored; // a full pipe already holds a request
    }
    errno = saved;
}
} // namespace

bool InstallQuitHandlers(ClsList<int32_t>& failedSignals)
{
    // Made before the handlers are set, since the handler cannot make the pipe itself.
    MakePipe();
    bool ok = true;
    for (int signalNumber : {SIGINT, SIGTERM})
    {
        struct sigaction action = {};
        action.sa_handler = OnQuitSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(signalNumber, &action, nullptr) != 0)
        {
            failedSignals.Append(signalNumber);
            ok = false;
        }
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0)
    {
        failedSignals.Append(SIGPIPE);
        ok = false;
    }
    return ok;
}

void RequestQuit()
{
    MakePipe();
    OnQuitSignal(0);
}

void RequestQuitNow()
{
    // Set before the byte is written, so a loop woken by it already sees the flag.
    quitForced.store(1);
    RequestQuit();
}

bool IsQuitForced()
{
    return quitForced.load() != 0;
}

bool TakeQuitRequest(int32_t timeoutMs)
{
    MakePipe();
    if (pipeEnds[0] < 0)
        return false;
    pollfd entry{pipeEnds[0], POLLIN, 0};
    int ready;
    do
    {
        // SA_RESTART does not cover poll, so a quit signal ends it with EINTR; the next round
        // finds the byte.
        ready = poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // Several signals in a row are one request.
    char bytes[64];
    while (read(pipeEnds[0], bytes, sizeof bytes) > 0)
    {
    }
    return true;
}

int GetQuitRequestDescriptor()
{
    MakePipe();
    return pipeEnds[0];
}
