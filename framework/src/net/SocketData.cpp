/*
 * Runs at most one send and one receive at a time, each as a small state machine over the single
 * steps of ClsSocket. A public call fills in its Direction and enters Cycle, which issues steps
 * until the transfer ends or the socket has to wait; OnSend and OnReceive store a step's result
 * and enter Cycle again. Bytes that arrived behind a delimiter are kept and used up before the
 * socket is read again. They outlive the receive that read them, so a close, or opening a closed
 * socket, drops them together with both directions.
 */
#include "net/SocketData.h"

#include "core/Log.h"
#include "core/String.h"

#include <cstdlib>
#include <cstring>

ClsSocketData::ClsSocketData()
{
    ClsLogScope scope("ClsSocketData::ClsSocketData\n");
}

ClsSocketData::~ClsSocketData()
{
    ClsLogScope scope("ClsSocketData::~ClsSocketData\n");
    // No callback is made for a transfer still under way: the derived object that implements
    // OnSentData and OnReceivedData is already destroyed at this point.
    ClearDirection(directions_[kSend]);
    ClearDirection(directions_[kReceive]);
    FreeKept();
}

bool ClsSocketData::Open(bool secure, bool async, bool stream)
{
    // Opening a socket that is already open leaves its transfers and kept bytes alone; only the
    // time-out flag is cleared in both cases.
    if (!IsOpen())
        Reset();
    timedOut_ = false;
    return ClsSocket::Open(secure, async, stream);
}

void ClsSocketData::Reset()
{
    ClearDirection(directions_[kSend]);
    ClearDirection(directions_[kReceive]);
    FreeKept();
    untilClose_ = false;
    delimiter_ = nullptr;
    delimiterLength_ = 0;
}

void ClsSocketData::ClearDirection(Direction& direction)
{
    // Only buffers allocated here are freed. Those passed to SendData and ReceiveData stay with
    // the caller.
    if (direction.owned)
        std::free(direction.data);
    // The count must survive the reset and move on, because a Cycle still on the stack compares it
    // with the value it started with. The assignment also clears busy, so a new transfer can enter
    // a Cycle of its own before the old one has returned.
    uint32_t generation = direction.generation + 1;
    direction = Direction();
    direction.generation = generation;
}

void ClsSocketData::FreeKept()
{
    std::free(kept_);
    kept_ = nullptr;
    keptLength_ = 0;
    keptOffset_ = 0;
}

// The buffer is not copied and must stay valid until OnSentData hands it back. A refused call
// returns false without a callback, while a transfer that fails once started is also reported
// through OnSentData. True may mean that the send is still waiting for the socket.
bool ClsSocketData::SendData(const void* data, size_t size)
{
    ClsLogScope scope("ClsSocketData(%d)::SendData(%zu, %p)\n", GetHandle(), size, data);
    Direction& send = directions_[kSend];
    // The size limit is the largest length that Send can take in its int32_t parameter.
    if (send.state != kStart || size > 0x7fffffffu)
        return false;
    timedOut_ = false;
    send.data = static_cast<uint8_t*>(const_cast<void*>(data));
    send.size = static_cast<uint32_t>(size);
    send.done = 0;
    send.owned = false;
    send.state = kTransfer;
    return Cycle(kSend);
}

bool ClsSocketData::ReceiveData(void* buffer, size_t size)
{
    ClsLogScope scope("ClsSocketData(%d)::ReceiveData(%zu, %p)\n", GetHandle(), size, buffer);
    Direction& receive = directions_[kReceive];
    if (receive.state != kStart || size > 0xffffffffu)
        return false;
    receive.data = static_cast<uint8_t*>(buffer);
    receive.size = static_cast<uint32_t>(size);
    receive.done = 0;
    receive.owned = false;
    untilClose_ = false;
    delimiter_ = nullptr;
    delimiterLength_ = 0;
    receive.state = kTransfer;
    return Cycle(kReceive);
}

// Two events can complete this receive: a read that returns 0 in Cycle, or OnClose while the
// receive is still under way. Both hand the collected bytes to OnReceivedData.
bool ClsSocketData::ReceiveDataUntilClose(uint32_t maxSize)
{
    ClsLogScope scope("ClsSocketData(%d)::ReceiveDataUntilClose()\n", GetHandle());
    Direction& receive = directions_[kReceive];
    if (receive.state != kStart)
        return false;
    uint32_t initial = maxSize < kInitialReceive ? maxSize : kInitialReceive;
    // At least one byte is requested because malloc(0) may return null, which would read as a lack
    // of memory. The recorded size stays at initial.
    receive.data = static_cast<uint8_t*>(std::malloc(initial > 0 ? initial : 1));
    if (receive.data == nullptr)
        return false;
    receive.owned = true;
    receive.size = initial;
    receive.done = 0;
    untilClose_ = true;
    delimiter_ = nullptr;
    delimiterLength_ = 0;
    maxReceive_ = maxSize;
    receive.state = kTransfer;
    return Cycle(kReceive);
}

bool ClsSocketData::ReceiveDataUntilDelimiter(const char* delimiter, size_t length, uint32_t maxSize)
{
    ClsLogScope scope("ClsSocketData(%d)::ReceiveDataUntilDelimiter(%s)\n", GetHandle(),
                      ClsString(delimiter, length).CStr());
    Direction& receive = directions_[kReceive];
    if (receive.state != kStart || length == 0)
        return false;
    uint32_t initial = maxSize < kInitialReceive ? maxSize : kInitialReceive;
    receive.data = static_cast<uint8_t*>(std::malloc(initial > 0 ? initial : 1));
    if (receive.data == nullptr)
        return false;
    receive.owned = true;
    receive.size = initial;
    receive.done = 0;
    untilClose_ = false;
    delimiter_ = delimiter;
    delimiterLength_ = length;
    maxReceive_ = maxSize;
    receive.state = kTransfer;
    return Cycle(kReceive);
}

void ClsSocketData::OnSecure(int32_t result)
{
    Log("ClsSocketData(%d)::OnSecure(%d)\n", GetHandle(), result);
}

void ClsSocketData::OnSend(int32_t result)
{
    ClsLogScope scope("ClsSocketData(%d)::OnSend(%d)\n", GetHandle(), result);
    // When the socket reports from within Send, Cycle is still on the stack and marked busy; the
    // nested call returns at once and the outer loop picks up this result. When the report comes
    // from a later poll, the call below resumes the transfer.
    directions_[kSend].result = result;
    Cycle(kSend);
}

void ClsSocketData::OnReceive(int32_t result)
{
    ClsLogScope scope("ClsSocketData(%d)::OnReceive(%d)\n", GetHandle(), result);
    directions_[kReceive].result = result;
    Cycle(kReceive);
}

void ClsSocketData::OnClose(int32_t result)
{
    ClsLogScope scope("ClsSocketData(%d)::OnClose(%d)\n", GetHandle(), result);
    // Only a receive until close is completed here. Other transfers under way are dropped by the
    // Reset below without a callback, so a derived class that owes its owner an answer must give
    // it from its own OnClose.
    Direction& receive = directions_[kReceive];
    if (untilClose_ && receive.state != kStart)
    {
        // The peer's end frames this body: what arrived is the whole of it.
        uint32_t done = receive.done;
        void* data = receive.data;
        // The buffer is detached before the direction is cleared, otherwise ClearDirection would
        // free what is about to be handed over.
        receive.data = nullptr;
        receive.owned = false;
        receive.done = 0;
        ClearDirection(receive);
        untilClose_ = false;
        ClsLifeGuard guard(*this);
        OnReceivedData(true, done, data);
        if (!guard.IsAlive())
            return;
    }
    Reset();
}

bool ClsSocketData::GrowReceive(Direction& receive)
{
    if (receive.size >= maxReceive_)
    {
        Log("Error: receive would pass %u bytes\n", maxReceive_);
        return false;
    }
    // Grow by half again (at least 64 KiB) so that long bodies cost few moves.
    uint64_t step = receive.size / 2 > kInitialReceive ? receive.size / 2 : kInitialReceive;
    // Computed in 64 bits, since half as much again on a large 32-bit size could wrap. Starting
    // from 65536 with a high limit, the sizes run 131072, 196608, 294912; the last step is cut to
    // end exactly at maxReceive_.
    uint64_t wanted = static_cast<uint64_t>(receive.size) + step;
    if (wanted > maxReceive_)
        wanted = maxReceive_;
    // If realloc fails, the old block stays valid and in receive.data, so the failed receive can
    // still hand it over with the bytes it holds.
    void* grown = std::realloc(receive.data, static_cast<size_t>(wanted));
    if (grown == nullptr)
        return false;
    receive.data = static_cast<uint8_t*>(grown);
    receive.size = static_cast<uint32_t>(wanted);
    return true;
}

// The scan starts at the first byte after each arrival, so a delimiter split between two reads is
// still found. With "HI\r\nXY" and the delimiter "\r\n", the match completes at j = 3: endFirst is
// 2, startNext is 4, "XY" is kept and the receive ends with 2 bytes, delimiter excluded.
bool ClsSocketData::FindDelimiter(Direction& receive)
{
    Log("ClsSocketData(%d)::FindDelimiter(%p, %u, %s)", GetHandle(), static_cast<void*>(receive.data), receive.done,
        ClsString(delimiter_, delimiterLength_).CStr());
    if (receive.data == nullptr)
    {
        Log("=Null\n");
        return false;
    }
    // One forward pass; a mismatching byte is not tried again as the delimiter's first byte.
    size_t matched = 0;
    for (uint32_t j = 0; j < receive.done; ++j)
    {
        if (receive.data[j] == static_cast<uint8_t>(delimiter_[matched]))
        {
            if (++matched < delimiterLength_)
                continue;
            size_t endFirst = j + 1 - delimiterLength_;
            size_t startNext = j + 1;
            Log("=nEndFirst:%zu, nStartNext=%zu\n", endFirst, startNext);
            size_t extra = receive.done - startNext;
            if (extra > 0)
            {
                // Bytes behind the delimiter belong to the next receive and go before anything
                // kept from earlier, which arrived after them.
                size_t older = keptLength_;
                uint8_t* merged = static_cast<uint8_t*>(std::malloc(extra + older));
                if (merged != nullptr)
                {
                    std::memcpy(merged, receive.data + startNext, extra);
                    if (older > 0 && kept_ != nullptr)
                        std::memcpy(merged + extra, kept_ + keptOffset_, older);
                }
                // If the allocation failed, kept_ becomes null while keptLength_ stays above zero.
                // Cycle recognises that pair and fails the next receive, rather than reading on
                // with a gap in the stream.
                std::free(kept_);
                kept_ = merged;
                keptOffset_ = 0;
                keptLength_ = extra + older;
            }
            receive.done = receive.size = static_cast<uint32_t>(endFirst);
            return true;
        }
        matched = 0;
    }
    Log("=Not found\n");
    return false;
}

bool ClsSocketData::Cycle(int index)
{
    ClsLogScope scope("ClsSocketData(%d)::Cycle(%s)\n", GetHandle(), index == kSend ? "Send" : "Receive");
    Direction& direction = directions_[index];
    // Reached when a callback or a step's report enters again from inside the loop below. The
    // running loop carries on with the state they left, which also keeps the stack from growing
    // with each step.
    if (direction.busy)
        return true;
    direction.busy = true;
    const uint32_t generation = direction.generation;
    ClsLifeGuard guard(*this);
    // Calls out of this loop may destroy this object or drop the transfer (a close clears the
    // direction); either ends this run without touching what is gone.
    auto dropped = [&] { return !guard.IsAlive() || direction.generation != generation; };
    bool ok = true;
    for (;;)
    {
        if (direction.state == kStart)
        {
            Log("Start\n");
            break;
        }
        if (direction.state == kTransfer)
        {
            Log("Transfer\n");
            // Cleared so that a step which reports nothing is not taken for a repeat of the last
            // one; 0 ends the transfer.
            direction.result = 0;
            if (index == kSend)
            {
                // Set before the call, so that a result is handled as a finished step whether it
                // is reported inside Send or by a later poll.
                direction.state = kTransferred;
                Send(direction.data + direction.done, static_cast<int32_t>(direction.size - direction.done),
                     stepTimeoutMs_);
                // The busy flag is not cleared on this way out: either the object is gone, or the
                // reset cleared the flag and it may now belong to a newer run.
                if (dropped())
                    return ok;
            }
            else if (keptLength_ > 0)
            {
                Log("Using overflow %p size %zu for data %p size %u count %u\n", static_cast<void*>(kept_), keptLength_,
                    static_cast<void*>(direction.data), direction.size, direction.done);
                if (kept_ == nullptr)
                {
                    keptLength_ = 0;
                    ok = false;
                    direction.state = kFinish;
                    continue;
                }
                size_t room = direction.size - direction.done;
                size_t n = keptLength_ < room ? keptLength_ : room;
                std::memcpy(direction.data + direction.done, kept_ + keptOffset_, n);
                keptOffset_ += n;
                keptLength_ -= n;
                if (keptLength_ == 0)
                    FreeKept();
                // Kept bytes pass as the result of a read, so they go through the same counting
                // and delimiter search. With 4 bytes kept and 10 wanted, this step yields 4 and
                // the next one asks the socket for 6.
                direction.result = static_cast<int32_t>(n);
                direction.state = kTransferred;
            }
            else if (direction.done == direction.size && delimiter_ == nullptr && !untilClose_)
            {
                // Nothing (more) to receive: a read of 0 bytes would look like the peer's end.
                direction.state = kFinish;
            }
            else
            {
                direction.state = kTransferred;
                size_t room = direction.size - direction.done;
                // A receive may be larger than the int32_t length of one step; the remainder is
                // asked for in later rounds.
                Receive(direction.data + direction.done, static_cast<int32_t>(room > 0x7fffffffu ? 0x7fffffffu : room),
                        stepTimeoutMs_);
                if (dropped())
                    return ok;
            }
            continue;
        }
        if (direction.state == kTransferred)
        {
            Log("eTransferred\n");
            int32_t result = direction.result;
            if (result > 0)
            {
                Log("Done %d bytes\n", result);
                direction.done += static_cast<uint32_t>(result);
                if (index == kReceive && delimiter_ != nullptr)
                {
                    // The search comes before any growth, so a block that fills maxSize exactly,
                    // delimiter included, still succeeds.
                    if (FindDelimiter(direction))
                        direction.state = kFinish;
                    else if (direction.done < direction.size || GrowReceive(direction))
                        direction.state = kTransfer;
                    else
                    {
                        ok = false;
                        direction.state = kFinish;
                    }
                }
                else if (index == kReceive && untilClose_)
                {
                    if (direction.done < direction.size || GrowReceive(direction))
                        direction.state = kTransfer;
                    else
                    {
                        ok = false;
                        direction.state = kFinish;
                    }
                }
                else
                {
                    // A step may move fewer bytes than asked: after 60 of 100, done is 60 and the
                    // next round handles the remaining 40.
                    direction.state = direction.done == direction.size ? kFinish : kTransfer;
                }
            }
            else if (result == 0)
            {
                Log("Zero returned\n");
                // For a receive, the peer's end is a success only when the transfer was meant to
                // run until then. With a fixed size or a delimiter it fails, and the bytes so far
                // are handed over with ok false.
                ok = ok && untilClose_;
                direction.state = kFinish;
            }
            else if (result == -1)
            {
                Log("Waiting for socket\n");
                // The state stays at kTransferred, so the next OnSend or OnReceive continues there
                // with its own result.
                break;
            }
            else if (result == -2)
            {
                Log("Socket timed out\n");
                timedOut_ = true;
                ok = false;
                direction.state = kFinish;
            }
            else
            {
                Log("Socket error returned %d\n", result);
                ok = false;
                direction.state = kFinish;
            }
            continue;
        }
        // kFinish
        Log("Finish\n");
        // Back to kStart before the callback, so that the callback may start the next transfer in
        // this direction. Its Cycle returns at once because busy is still set, and this loop then
        // runs the new transfer.
        direction.state = kStart;
        // A successful transfer with no bytes and no buffer ends without a callback, as
        // ReceiveData(nullptr, 0) does when nothing is kept.
        if (direction.done != 0 || direction.data != nullptr || !ok)
        {
            uint32_t done = direction.done;
            void* data = direction.data;
            // The direction lets go of the buffer before the callback, which may take ownership of
            // it or free it; a later reset must not free it again.
            direction.done = 0;
            direction.data = nullptr;
            direction.owned = false;
            direction.size = 0;
            if (index == kReceive)
            {
                untilClose_ = false;
                delimiter_ = nullptr;
                delimiterLength_ = 0;
            }
            bool reported = ok;
            ok = true;
            if (index == kSend)
                OnSentData(reported, done, data);
            else
                OnReceivedData(reported, done, data);
            if (!guard.IsAlive())
                return reported;
            if (direction.generation != generation)
            {
                // A close inside the callback reset this direction; a transfer the callback
                // started since then runs on its own.
                return reported;
            }
            if (!reported)
                ok = false;
        }
    }
    direction.busy = false;
    return ok;
}
