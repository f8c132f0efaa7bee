#include "platform/SocketWatch.h"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cerrno>

namespace
{
// How long the watcher waits before it asks a busy application again.
constexpr int kAskAgainMs = 5;

class Watcher
{
public:
    Watcher()
    {
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            pipe_[0] = pipe_[1] = -1;
        else
            thread_ = std::thread([this] { Run(); });
    }

    ~Watcher()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        Interrupt();
        if (thread_.joinable())
            thread_.join();
        for (int handle : pipe_)
        {
            if (handle != -1)
                close(handle);
        }
    }

    void Watch(const SockPollEntry* entries, size_t count, bool (*wake)())
    {
        std::vector<pollfd> wanted;
        wanted.reserve(count + 1);
        for (size_t i = 0; i < count; ++i)
        {
            const short events =
                static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
            if (entries[i].handle >= 0 && events != 0)
                wanted.push_back(pollfd{entries[i].handle, events, 0});
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The same set already being watched: nothing to tell the thread.
            if (waiting_ && Same(wanted, watched_) && wake == wake_)
                return;
            watched_ = std::move(wanted);
            wake_ = wake;
            fresh_ = true;
        }
        changed_.notify_all();
        Interrupt();
    }

private:
    static bool Same(const std::vector<pollfd>& a, const std::vector<pollfd>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (a[i].fd != b[i].fd || a[i].events != b[i].events)
                return false;
        }
        return true;
    }

    void Interrupt()
    {
        if (pipe_[1] == -1)
            return;
        const char byte = 0;
        // A full pipe already holds a wake-up.
        ssize_t written = write(pipe_[1], &byte, 1);
        (void)written;
    }

    // The application's loop was too busy to take the wake-up: unless a new set or the end came
    // meanwhile, the same set is watched again after a short pause. Its handles are most likely
    // still ready, so the wake-up is tried again at once; dropping it would leave their bytes
    // until the application's next tick.
    void AskAgain(std::vector<pollfd>& fds)
    {
        fds.pop_back();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || fresh_)
                return;
            watched_ = fds;
            fresh_ = true;
        }
        // The pause keeps a loop that is shutting down from being asked in a spin; the pipe cuts
        // it short for a new set or the end.
        pollfd interrupt{pipe_[0], POLLIN, 0};
        if (poll(&interrupt, 1, kAskAgainMs) > 0)
            Drain();
    }

    void Drain()
    {
        char bytes[64];
        while (read(pipe_[0], bytes, sizeof bytes) > 0)
        {
        }
    }

    void Run()
    {
        std::vector<pollfd> fds;
        bool (*wake)() = nullptr;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                waiting_ = false;
                changed_.wait(lock, [this] { return stop_ || (fresh_ && !watched_.empty()); });
                if (stop_)
                    return;
                fresh_ = false;
                waiting_ = true;
                fds = watched_;
                wake = wake_;
            }
            fds.push_back(pollfd{pipe_[0], POLLIN, 0});
            int result;
            do
                result = poll(fds.data(), fds.size(), -1);
            while (result < 0 && errno == EINTR);
            const bool interrupted = (fds.back().revents & POLLIN) != 0;
            if (interrupted)
                Drain();
            bool ready = false;
            for (size_t i = 0; i + 1 < fds.size(); ++i)
                ready = ready || fds[i].revents != 0;
            if (ready && wake != nullptr)
            {
                // Until the application has looked, the set is spent: the poll it runs hands
                // over the next one.
                std::lock_guard<std::mutex> lock(mutex_);
                if (!fresh_)
                    watched_.clear();
            }
            if (ready && wake != nullptr)
            {
                if (!wake())
                    AskAgain(fds);
            }
            else if (!interrupted)
            {
                // A failed poll: wait for the next set rather than spin.
                std::lock_guard<std::mutex> lock(mutex_);
                if (!fresh_)
                    watched_.clear();
            }
            else
            {
                // Interrupted: a new set, or the same one again, or the end.
                std::lock_guard<std::mutex> lock(mutex_);
                if (!stop_ && !watched_.empty())
                    fresh_ = true;
            }
        }
    }

    int pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<pollfd> watched_;
    bool (*wake_)() = nullptr;
    bool fresh_ = false;
    bool waiting_ = false;
    bool stop_ = false;
    std::thread thread_;
};
} // namespace

void ClsSocketWatch::Watch(const SockPollEntry* entries, size_t count, bool (*wake)())
{
    static Watcher watcher;
    watcher.Watch(entries, count, wake);
}
