#include "net/NameLookup.h"

#include "core/Application.h"

#include <chrono>
#include <thread>

namespace
{
std::atomic<int32_t> running{0};
} // namespace

std::shared_ptr<ClsNameLookup> ClsNameLookup::Start(const std::string& host, uint16_t port)
{
    auto lookup = std::make_shared<ClsNameLookup>();
    ++running;
    try
    {
        // Detached: the owner never waits for a look-up that hangs, and the worker keeps the
        // record alive until it has written its answer.
        std::thread([lookup, host, port] { lookup->Run(host, port); }).detach();
    }
    catch (const std::system_error&)
    {
        --running;
        lookup->error_ = kSocketErrorBase + EAGAIN;
        lookup->done_.store(true, std::memory_order_release);
    }
    return lookup;
}

int32_t ClsNameLookup::Running()
{
    return running.load();
}

void ClsNameLookup::Run(const std::string& host, uint16_t port)
{
    int32_t error = 0;
    succeeded_ = SockResolve(host.c_str(), port, addresses_, error);
    error_ = succeeded_ ? 0 : error;
    done_.store(true, std::memory_order_release);
    --running;
    // The answer is an event for the application loop: its next poll pass goes on with the
    // connection at once instead of at the timer's next tick. A loop too busy to take the
    // request is asked again (this thread is nobody's to wait for).
    while (!ClsApplication::PollSoonFromWorker())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
