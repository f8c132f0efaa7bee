#pragma once

#include "net/Socket.h"

#include <chrono>
#include <thread>

// Drives the socket layer's poll, as the application's timer does, until done() holds or
// timeoutMs passed. True when done() held.
template <class Done> bool PumpSockets(Done done, int timeoutMs = 20000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ClsSocket::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
