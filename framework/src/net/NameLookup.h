#pragma once

#include "platform/SocketLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A name look-up on a thread of its own. The system's look-up cannot be stopped and may wait on a
// name server for many seconds, so it never runs on the application thread: the socket that
// asked watches IsDone at each poll, and the worker asks the application for a poll as soon as
// the answer is in. A socket that gives up (its time-out, its close) only drops its reference;
// the worker finishes into the shared record and nobody reads it.
class ClsNameLookup
{
public:
    // Starts looking up host for the port; never waits.
    static std::shared_ptr<ClsNameLookup> Start(const std::string& host, uint16_t port);
    // Look-ups whose worker has not finished yet, in this process.
    static int32_t Running();

    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // Only once IsDone: the addresses in the order to try them, or the failure's code.
    bool Succeeded() const { return succeeded_; }
    const std::vector<SockAddress>& Addresses() const { return addresses_; }
    int32_t Error() const { return error_; }

private:
    void Run(const std::string& host, uint16_t port);

    std::atomic<bool> done_{false};
    bool succeeded_ = false;
    int32_t error_ = 0;
    std::vector<SockAddress> addresses_;
};
