/*
 * Turns calendar fields into day numbers and seconds since midnight and back, and reads and writes
 * them as text. Set and GetYearMonthDay are inverse calculations over years that begin on 1 March,
 * which puts the leap day last. Formatting starts from the current local time as a std::tm, lays
 * the value's own fields over it and hands it to strftime. Current time comes through one
 * replaceable clock source, the only state shared between calls.
 */
#include "core/DateTime.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace
{
std::atomic<WallClockSource> wallClockSource{nullptr};

std::time_t WallClockNow()
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the source in between. Acquire pairs with the release store in SetWallClockSource:
    // what was set up before the source was installed is visible here.
    WallClockSource source = wallClockSource.load(std::memory_order_acquire);
    return source != nullptr ? static_cast<std::time_t>(source()) : std::time(nullptr);
}

// Cumulative days of a year that starts on 1 March (January and February last).
const int32_t kMonthTable[12] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};
constexpr int32_t kEpochOffset = 693900; // days from 0000-03-01 (March-based year 0) to 1899-12-30, plus one

// The current local moment as a calendar record; fields a value carries are laid over it.
std::tm CurrentLocal()
{
    std::time_t now = WallClockNow();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void PlaceDate(std::tm& record, const ClsDate& date)
{
    int16_t year = 0;
    uint16_t month = 0, day = 0;
    date.GetYearMonthDay(year, month, day);
    record.tm_year = year - 1900;
    record.tm_mon = month - 1;
    record.tm_mday = day;
    // strftime reads the weekday and the day of the year from the record and does not work them
    // out from the date, so both must be replaced along with year, month and day.
    record.tm_wday = date.GetWeekday();
    ClsDate januaryFirst;
    januaryFirst.Set(year, 1, 1);
    // tm_yday counts from 0: 1 March 2024 gives 60. The difference also holds in 1899, where 1
    // January has a negative day number.
    record.tm_yday = date.GetDayNumber() - januaryFirst.GetDayNumber();
}

void PlaceTime(std::tm& record, const ClsTime& time)
{
    uint16_t hour = 0, minute = 0, second = 0;
    time.GetHourMinuteSecond(hour, minute, second);
    record.tm_hour = hour;
    record.tm_min = minute;
    record.tm_sec = second;
}

// strftime into at most 1024 bytes. The record is used as it is: no normalisation through the
// local zone, so a value always shows its own fields whatever daylight saving says now.
ClsString FormatRecord(const std::tm& record, const char* format)
{
    char buffer[1024];
    // strftime returns 0 when the text and its terminator do not fit, so an overlong result gives
    // a string of no bytes, not a cut one.
    size_t count = std::strftime(buffer, sizeof buffer, format, &record);
    return ClsString(buffer, count);
}

ClsDateTime FromRecord(const std::tm& record)
{
    return ClsDateTime(record.tm_year + 1900, record.tm_mon + 1, record.tm_mday, record.tm_hour, record.tm_min,
                       record.tm_sec);
}
} // namespace

void ClsDate::Set(int32_t year, int32_t month, int32_t day)
{
    if (day == 0 || month == 0 || month > 14 || year < 1 || day < 0 || month < 0)
    {
        dayNumber_ = 0;
        return;
    }
    // January and February count as months 11 and 12 of the year before. For 2000-01-01, c is 1
    // and y is 1999, so the table index is 1 + 12 - 3 = 10 and the sum is 1 + 306 + 729635 + 499 -
    // 19 + 4 - 693900 = 36526. Months 13 and 14 reach the same two table entries with c = 0, which
    // places them in the following year.
    int64_t c = month <= 2 ? 1 : 0;
    int64_t y = int64_t(year) - c;
    int64_t number = day + kMonthTable[month + 12 * c - 3] + 365 * y + y / 4 - y / 100 + y / 400 - kEpochOffset;
    // The sum is 64-bit because a large year passes the int32_t range; such a date becomes the
    // empty one instead of wrapping.
    dayNumber_ = number > INT32_MAX ? 0 : static_cast<int32_t>(number);
}

void ClsDate::GetYearMonthDay(int16_t& year, uint16_t& month, uint16_t& day) const
{
    // Zero and negative day numbers give 0 for all three fields.
    if (dayNumber_ < 1)
    {
        year = 0;
        month = day = 0;
        return;
    }
    // Peels off 400-, 100-, 4- and 1-year spans in turn, leaving n as the day within the
    // March-based year. Day 36585 (2000-02-29) gives n = 730484: one 400-year remainder of 146096,
    // then 3 centuries (capped from 4), 24 four-year cycles and 3 years (capped from 4), leaving
    // 365. Without the two caps that leap day would land in the next March-based year.
    int64_t n = int64_t(dayNumber_) + kEpochOffset - 1; // days since 0000-03-01
    int64_t cycles400 = n / 146097;
    n %= 146097;
    int64_t cycles100 = n / 36524;
    if (cycles100 == 4) // the leap day that ends a 400-year cycle
        cycles100 = 3;
    n -= cycles100 * 36524;
    int64_t cycles4 = n / 1461;
    n -= cycles4 * 1461;
    int64_t years = n / 365;
    if (years == 4) // the leap day that ends a 4-year cycle
        years = 3;
    n -= years * 365;
    int64_t marchYear = 400 * cycles400 + 100 * cycles100 + 4 * cycles4 + years;
    // Searches down for the last month that starts on or before day n. Entry 0 is 0, so the loop
    // stops there at the latest.
    int32_t monthIndex = 11;
    while (kMonthTable[monthIndex] > n)
        --monthIndex;
    int64_t calendarMonth = monthIndex + 3;
    if (calendarMonth > 12)
    {
        calendarMonth -= 12;
        ++marchYear;
    }
    year = static_cast<int16_t>(marchYear);
    month = static_cast<uint16_t>(calendarMonth);
    day = static_cast<uint16_t>(n - kMonthTable[monthIndex] + 1);
}

// Adding 7 keeps the result in 0..6 for negative day numbers too, since C++ remainders take the
// sign of the dividend: day -1 gives (-1 + 7 + 6) % 7 = 5, a Friday.
int32_t ClsDate::GetWeekday() const
{
    // 1899-12-30, day 0, was a Saturday.
    return static_cast<int32_t>(((int64_t(dayNumber_) % 7) + 7 + 6) % 7);
}

ClsString ClsDate::ToString() const
{
    if (IsEmpty())
        return ClsString();
    int16_t year = 0;
    uint16_t month = 0, day = 0;
    GetYearMonthDay(year, month, day);
    ClsString text;
    text.Format("%04hd-%02hu-%02hu", year, month, day);
    return text;
}

bool ClsDate::Parse(const ClsString& text)
{
    short year = 0;
    unsigned short month = 0, day = 0;
    // Text after the third number is ignored, so a full date and time is accepted and its time
    // dropped. False also comes back for 1899-12-30, whose day number is 0.
    if (std::sscanf(text.CStr(), "%04hd-%02hu-%02hu", &year, &month, &day) != 3)
    {
        dayNumber_ = 0;
        return false;
    }
    Set(year, month, day);
    return !IsEmpty();
}

ClsString ClsDate::Format(const char* format) const
{
    if (IsEmpty())
        return ClsString();
    std::tm record = CurrentLocal();
    PlaceDate(record, *this);
    return FormatRecord(record, format);
}

ClsDate ClsDate::TodayUtc()
{
    return ClsDateTime::NowUtc().GetDate();
}

void ClsTime::Set(uint16_t hour, uint16_t minute, uint16_t second)
{
    // Parts are not range-checked: 25:00:00 is stored as 90000 seconds, and GetHourMinuteSecond
    // gives hour 25 back.
    seconds_ = int32_t(hour) * 3600 + int32_t(minute) * 60 + int32_t(second);
}

void ClsTime::GetHourMinuteSecond(uint16_t& hour, uint16_t& minute, uint16_t& second) const
{
    hour = static_cast<uint16_t>(seconds_ / 3600);
    minute = static_cast<uint16_t>(seconds_ / 60 % 60);
    second = static_cast<uint16_t>(seconds_ % 60);
}

ClsString ClsTime::Format(const char* format) const
{
    std::tm record = CurrentLocal();
    PlaceTime(record, *this);
    return FormatRecord(record, format);
}

ClsDateTime::ClsDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    date_.Set(year, month, day);
    time_.Set(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second));
}

void ClsDateTime::SetDouble(double days)
{
    // These bounds are exactly where truncation still fits int32_t; converting a NaN, an infinity
    // or a larger value would be undefined behaviour.
    if (!std::isfinite(days) || days >= 2147483648.0 || days <= -2147483649.0)
    {
        Clear();
        return;
    }
    double whole = std::trunc(days);
    date_.SetDayNumber(static_cast<int32_t>(whole));
    // The fraction is truncated to the second, but a day number with a whole second added is
    // rarely exact in binary: without the millisecond of slack half of all stored times would
    // read back one second early.
    double seconds = std::fabs(days - whole) * 86400.0 + 0.001;
    int32_t value = static_cast<int32_t>(seconds);
    // The added millisecond can carry a fraction just below 1 up to 86400, which would be an hour
    // of 24; it is held at 23:59:59.
    time_.SetSeconds(value > 86399 ? 86399 : value);
}

double ClsDateTime::ToDouble() const
{
    return date_.GetDayNumber() + time_.GetSeconds() / 86400.0;
}

ClsString ClsDateTime::ToString() const
{
    if (IsEmpty())
        return ClsString();
    int16_t year = 0;
    uint16_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    date_.GetYearMonthDay(year, month, day);
    time_.GetHourMinuteSecond(hour, minute, second);
    ClsString text;
    text.Format("%04hd-%02hu-%02hu %02hu:%02hu:%02hu", year, month, day, hour, minute, second);
    return text;
}

bool ClsDateTime::Parse(const ClsString& text)
{
    short year = 0;
    unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int read = std::sscanf(text.CStr(), "%04hd-%02hu-%02hu%c%02hu:%02hu:%02hu", &year, &month, &day, &separator, &hour,
                           &minute, &second);
    Clear();
    // Only a full match or a date alone counts. "2024-05-06 10:30" reads 6 fields and leaves the
    // value empty.
    if (read == 7)
    {
        date_.Set(year, month, day);
        time_.Set(hour, minute, second);
    }
    else if (read == 3)
    {
        date_.Set(year, month, day);
    }
    // Set may have rejected the date. Clearing the time keeps the value equal to other empty ones,
    // since comparison looks at both parts.
    if (date_.IsEmpty())
        time_.Clear();
    return !IsEmpty();
}

ClsString ClsDateTime::Format(const char* format) const
{
    if (IsEmpty())
        return ClsString();
    std::tm record = CurrentLocal();
    PlaceDate(record, date_);
    PlaceTime(record, time_);
    return FormatRecord(record, format);
}

ClsDateTime ClsDateTime::Now()
{
    return FromRecord(CurrentLocal());
}

ClsDateTime ClsDateTime::NowUtc()
{
    std::time_t now = WallClockNow();
    std::tm utc{};
    gmtime_r(&now, &utc);
    return FromRecord(utc);
}

void SetWallClockSource(WallClockSource source)
{
    wallClockSource.store(source, std::memory_order_release);
}

ClsString ClsCalendarDate::ToString() const
{
    if (IsEmpty())
        return ClsString();
    ClsString text;
    text.Format("%04hu-%02hu-%02hu", year, month, day);
    return text;
}

bool ClsCalendarDate::Parse(const ClsString& text)
{
    unsigned short y = 0, m = 0, d = 0;
    if (std::sscanf(text.CStr(), "%04hu-%02hu-%02hu", &y, &m, &d) != 3)
    {
        Clear();
        return false;
    }
    year = y;
    month = m;
    day = d;
    return !IsEmpty();
}
