/*
 * Keeps one process-wide table, guarded by a single mutex, that maps positive 32-bit numbers to
 * raw pointers. Each entry also holds the target it was stored for and an optional deleter. Taking
 * a record removes its entry and hands the pointer over without running the deleter.
 */
#include "core/MessageRecords.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace
{
struct Held
{
    ClsMessageTarget* target = nullptr;
    void* record = nullptr;
    ClsRecordDeleter deleter = nullptr;
};

std::mutex recordsMutex;
std::unordered_map<int32_t, Held> records;
int32_t lastHandle = 0;
} // namespace

int32_t PutMessageRecord(ClsMessageTarget* target, void* record, ClsRecordDeleter deleter)
{
    std::lock_guard<std::mutex> lock(recordsMutex);
    do
    {
        // After INT32_MAX the count restarts at 1, so 0 is never given out; numbers still held are
        // skipped.
        lastHandle = lastHandle == INT32_MAX ? 1 : lastHandle + 1;
    } while (records.count(lastHandle) != 0);
    records[lastHandle] = Held{target, record, deleter};
    return lastHandle;
}

void* TakeMessageRecord(int32_t handle)
{
    std::lock_guard<std::mutex> lock(recordsMutex);
    auto found = records.find(handle);
    if (found == records.end())
        return nullptr;
    void* record = found->second.record;
    records.erase(found);
    return record;
}

void DiscardMessageRecords(ClsMessageTarget* target)
{
    // Deleters run after the mutex is released, so one that calls back into this table does not
    // deadlock.
    std::vector<Held> gone;
    {
        std::lock_guard<std::mutex> lock(recordsMutex);
        for (auto it = records.begin(); it != records.end();)
        {
            if (it->second.target == target)
            {
                gone.push_back(it->second);
                it = records.erase(it);
            }
            else
                ++it;
        }
    }
    for (Held& held : gone)
    {
        if (held.deleter != nullptr)
            held.deleter(held.record);
    }
}
