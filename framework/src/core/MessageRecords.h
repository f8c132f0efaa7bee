#pragma once

#include <cstdint>

class ClsMessageTarget;

// Loop messages carry a 32-bit value. A record that travels with a message (a heap record the
// handler frees, or a sender's variable for the answer of a sent message) is stored here and
// the message carries the number that stands for it; the handler takes the record back.
// Records of a target that goes away with messages still queued are deleted then, so a dropped
// message loses nothing. Any thread.

using ClsRecordDeleter = void (*)(void*);

// Stores a record for a message to the target; the deleter (null: the record is not owned)
// frees it when the target goes before taking it. Never 0.
int32_t PutMessageRecord(ClsMessageTarget* target, void* record, ClsRecordDeleter deleter);
// The record, which is no longer held here; null for an unknown number.
void* TakeMessageRecord(int32_t handle);
// Deletes the records still held for the target.
void DiscardMessageRecords(ClsMessageTarget* target);

template <class T> int32_t PutOwnedRecord(ClsMessageTarget* target, T* record)
{
    return PutMessageRecord(target, record, [](void* p) { delete static_cast<T*>(p); });
}
template <class T> int32_t PutBorrowedRecord(ClsMessageTarget* target, T* record)
{
    return PutMessageRecord(target, record, nullptr);
}
template <class T> T* TakeRecord(int32_t handle)
{
    return static_cast<T*>(TakeMessageRecord(handle));
}
