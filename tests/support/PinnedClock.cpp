/*
 * Replaces the program's tick and wall clock with values that a test sets. The constructors
 * install plain functions as time sources and the destructors remove them. The values live at file
 * scope, shared by all objects of a class, which is why only one may exist at a time.
 */
#include "support/PinnedClock.h"

#include "core/DateTime.h"
#include "platform/TickCount.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<uint64_t> pinnedNow{0};
std::atomic<int64_t> pinnedWallClock{0};

uint64_t PinnedTick()
{
    return pinnedNow.load();
}

int64_t PinnedWallClockNow()
{
    return pinnedWallClock.load();
}

int64_t SecondsSince1970(const ClsDateTime& utc)
{
    int16_t year = 0;
    uint16_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    utc.GetDate().GetYearMonthDay(year, month, day);
    utc.GetTime().GetHourMinuteSecond(hour, minute, second);
    std::tm record{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
    record.tm_year = year - 1900;
    record.tm_mon = month - 1;
    record.tm_mday = day;
    record.tm_hour = hour;
    record.tm_min = minute;
    record.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
    return static_cast<int64_t>(timegm(&record));
}
} // namespace

PinnedClock::PinnedClock(uint64_t start)
{
    // The value is stored before the source is installed, so no reader sees an older one.
    pinnedNow.store(start);
    SetTickCountSource(PinnedTick);
}

PinnedClock::~PinnedClock()
{
    SetTickCountSource(nullptr);
}

void PinnedClock::Set(uint64_t now)
{
    pinnedNow.store(now);
}

void PinnedClock::Advance(uint64_t milliseconds)
{
    pinnedNow.fetch_add(milliseconds);
}

uint64_t PinnedClock::Now() const
{
    return pinnedNow.load();
}

PinnedWallClock::PinnedWallClock(const ClsDateTime& utc)
{
    Set(utc);
    SetWallClockSource(PinnedWallClockNow);
}

PinnedWallClock::~PinnedWallClock()
{
    SetWallClockSource(nullptr);
}

void PinnedWallClock::Set(const ClsDateTime& utc)
{
    pinnedWallClock.store(SecondsSince1970(utc));
}

void PinnedWallClock::Advance(int64_t seconds)
{
    pinnedWallClock.fetch_add(seconds);
}
