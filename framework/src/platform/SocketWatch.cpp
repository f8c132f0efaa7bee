#include "platform/SocketWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cerrno>
#include <cstdint>

namespace
{
// How long the watcher waits before it asks a busy application again.
constexpr int kAskAgainMs = 5;
// The mark of the watcher's own stop signal among the ready handles.
constexpr uint64_t kStopMark = UINT64_MAX;

// The handles live in an epoll set that the caller of Watch fills on its own thread, while the
// handles are surely its own; the watcher's thread only waits on the set. A poll of the handles
// from the thread would hold every one of them open for as long as it waited: a socket that its
// owner closed stayed open (its peer saw no end), and a number closed and taken again meanwhile
// (a pipe to a child) was held open in its new life, so the child never saw the pipe's end. The
// set holds nothing open: a socket leaves it as it closes, and a number taken again is not in it.
class Watcher
{
public:
    Watcher()
    {
        set_ = epoll_create1(EPOLL_CLOEXEC);
        stopSignal_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event stop{};
        stop.events = EPOLLIN;
        stop.data.u64 = kStopMark;
        if (set_ != -1 && stopSignal_ != -1 && epoll_ctl(set_, EPOLL_CTL_ADD, stopSignal_, &stop) == 0)
            thread_ = std::thread([this] { Run(); });
    }

    ~Watcher()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (stopSignal_ != -1)
        {
            const uint64_t one = 1;
            ssize_t written = write(stopSignal_, &one, sizeof one);
            (void)written;
        }
        if (thread_.joinable())
            thread_.join();
        for (int handle : {set_, stopSignal_})
        {
            if (handle != -1)
                close(handle);
        }
    }

    void Watch(const SockPollEntry* entries, size_t count, bool (*wake)())
    {
        std::vector<Entry> wanted;
        wanted.reserve(count);
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t events = (entries[i].wantRead ? EPOLLIN : 0u) | (entries[i].wantWrite ? EPOLLOUT : 0u);
            if (entries[i].handle >= 0 && events != 0)
                wanted.push_back(Entry{entries[i].handle, events});
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                return;
            // Each time anew: a number may stand for another socket than at the last call (the
            // old one closed and left the set), which modifying finds missing and adds. Those no
            // longer wanted are still open: a closed one was forgotten before it closed.
            for (const Entry& old : registered_)
            {
                if (!Contains(wanted, old.handle))
                    epoll_ctl(set_, EPOLL_CTL_DEL, old.handle, nullptr);
            }
            for (const Entry& entry : wanted)
            {
                epoll_event event{};
                event.events = entry.events;
                event.data.u64 = static_cast<uint64_t>(entry.handle);
                if (epoll_ctl(set_, EPOLL_CTL_MOD, entry.handle, &event) != 0 && errno == ENOENT)
                    epoll_ctl(set_, EPOLL_CTL_ADD, entry.handle, &event);
            }
            // The same set already waited on: the wait goes on (a new arming would wake the
            // application again for handles it has not yet had the chance to read).
            if (armed_ && Same(wanted, registered_) && wake == wake_)
                return;
            registered_ = std::move(wanted);
            wake_ = wake;
            armed_ = !registered_.empty();
            ++generation_;
        }
        changed_.notify_all();
    }

    void Forget(int handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto entry = registered_.begin(); entry != registered_.end(); ++entry)
        {
            if (entry->handle == handle)
            {
                epoll_ctl(set_, EPOLL_CTL_DEL, handle, nullptr);
                registered_.erase(entry);
                return;
            }
        }
    }

private:
    struct Entry
    {
        int handle;
        uint32_t events;
    };

    static bool Same(const std::vector<Entry>& a, const std::vector<Entry>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (a[i].handle != b[i].handle || a[i].events != b[i].events)
                return false;
        }
        return true;
    }

    static bool Contains(const std::vector<Entry>& entries, int handle)
    {
        for (const Entry& entry : entries)
        {
            if (entry.handle == handle)
                return true;
        }
        return false;
    }

    // The application's loop was too busy to take the wake-up: unless a new set or the end came
    // meanwhile, the same set is waited on again after a short pause. Its handles are most likely
    // still ready, so the wake-up is tried again at once; dropping it would leave their bytes
    // until the application's next tick. The pause keeps a loop that is shutting down from being
    // asked in a spin.
    void AskAgain(uint64_t generation)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(kAskAgainMs),
                          [&] { return stop_ || generation_ != generation; });
        if (generation_ == generation)
            armed_ = true;
    }

    void Run()
    {
        for (;;)
        {
            uint64_t generation = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || armed_; });
                if (stop_)
                    return;
                generation = generation_;
            }
            epoll_event events[16];
            const int count = epoll_wait(set_, events, 16, -1);
            const int failure = count < 0 ? errno : 0;
            bool ready = false;
            for (int i = 0; i < count; ++i)
                ready = ready || events[i].data.u64 != kStopMark;
            bool (*wake)() = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_)
                    return;
                if (failure == EINTR)
                    continue;
                // Until the application has looked, the set is spent: the poll it runs hands
                // over the next one. A failed wait waits for the next set too, rather than spin.
                if (generation_ == generation)
                    armed_ = false;
                if (ready)
                    wake = wake_;
            }
            if (wake != nullptr && !wake())
                AskAgain(generation);
        }
    }

    int set_ = -1;
    int stopSignal_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The handles in the set as the last Watch gave them, less those forgotten since (guarded by
    // mutex_, like what follows).
    std::vector<Entry> registered_;
    bool (*wake_)() = nullptr;
    // Whether the thread is to wait on the set: from a Watch with handles until a wake-up taken.
    bool armed_ = false;
    // Counts the calls of Watch, so that the thread knows a set it is done with from a new one.
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

Watcher& TheWatcher()
{
    static Watcher watcher;
    return watcher;
}

// Whether the watcher was ever asked for: closing a socket starts no thread.
std::atomic<bool> watching{false};
} // namespace

void ClsSocketWatch::Watch(const SockPollEntry* entries, size_t count, bool (*wake)())
{
    watching = true;
    TheWatcher().Watch(entries, count, wake);
}

void ClsSocketWatch::Forget(int32_t handle)
{
    if (watching)
        TheWatcher().Forget(handle);
}
