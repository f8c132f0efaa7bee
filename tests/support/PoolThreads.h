#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

// Four threads that each take blocks of size from a pool, fill them with their own byte, read
// them back and give them back, 300 times over: true when no thread ever found another's byte
// in a block it held (two threads never held one block at once).
template <class Pool> bool ThreadsNeverShareABlock(Pool& pool, size_t size)
{
    constexpr int32_t kThreads = 4;
    constexpr int32_t kRounds = 300;
    constexpr int32_t kHeld = 32;
    std::vector<std::thread> threads;
    // One byte per thread: each thread writes only its own.
    std::vector<char> clean(kThreads, 1);
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&pool, &clean, size, t]
            {
                for (int32_t round = 0; round < kRounds; ++round)
                {
                    std::vector<void*> held;
                    for (int32_t i = 0; i < kHeld; ++i)
                    {
                        void* block = pool.Allocate(size);
                        std::memset(block, t + 1, size);
                        held.push_back(block);
                    }
                    for (void* block : held)
                        for (size_t b = 0; b < size; ++b)
                            if (static_cast<unsigned char*>(block)[b] != t + 1)
                                clean[static_cast<size_t>(t)] = 0;
                    for (void* block : held)
                        pool.Free(block, size);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    for (char threadClean : clean)
        if (threadClean == 0)
            return false;
    return true;
}
