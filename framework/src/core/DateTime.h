#pragma once

#include "core/String.h"

#include <cstdint>

// Dates are day numbers counted from 1899-12-30 in the proleptic Gregorian calendar (day 1 is
// 1899-12-31, 0 is the empty date). No value carries a UTC offset: it is local or UTC as made.
class ClsDate
{
public:
    ClsDate() = default;
    explicit ClsDate(int32_t dayNumber) : dayNumber_(dayNumber) {}

    void Clear() { dayNumber_ = 0; }
    bool IsEmpty() const { return dayNumber_ == 0; }
    int32_t GetDayNumber() const { return dayNumber_; }
    void SetDayNumber(int32_t dayNumber) { dayNumber_ = dayNumber; }
    // A day or month of 0, a year below 1 or a month above 14 give the empty date. Months 13
    // and 14 are January and February of the next year; the day is not checked against the
    // month's length (30 February is early March).
    void Set(int32_t year, int32_t month, int32_t day);
    void GetYearMonthDay(int16_t& year, uint16_t& month, uint16_t& day) const;
    // 0 = Sunday.
    int32_t GetWeekday() const;

    bool operator==(const ClsDate& other) const { return dayNumber_ == other.dayNumber_; }
    bool operator!=(const ClsDate& other) const { return dayNumber_ != other.dayNumber_; }
    bool operator<(const ClsDate& other) const { return dayNumber_ < other.dayNumber_; }
    bool operator>(const ClsDate& other) const { return dayNumber_ > other.dayNumber_; }
    bool operator<=(const ClsDate& other) const { return dayNumber_ <= other.dayNumber_; }
    bool operator>=(const ClsDate& other) const { return dayNumber_ >= other.dayNumber_; }
    ClsDate operator+(int32_t days) const { return ClsDate(dayNumber_ + days); }
    void AddDays(int32_t days) { dayNumber_ += days; }

    // "YYYY-MM-DD", or the empty text for the empty date.
    ClsString ToString() const;
    bool Parse(const ClsString& text);
    // strftime conversions; fields a date does not carry come from the current local moment.
    ClsString Format(const char* format) const;
    static ClsDate TodayUtc();

private:
    int32_t dayNumber_ = 0;
};

// Seconds since midnight.
class ClsTime
{
public:
    ClsTime() = default;
    explicit ClsTime(int32_t seconds) : seconds_(seconds) {}

    void Clear() { seconds_ = 0; }
    bool IsEmpty() const { return seconds_ == 0; }
    int32_t GetSeconds() const { return seconds_; }
    void SetSeconds(int32_t seconds) { seconds_ = seconds; }
    void Set(uint16_t hour, uint16_t minute, uint16_t second);
    void GetHourMinuteSecond(uint16_t& hour, uint16_t& minute, uint16_t& second) const;

    bool operator==(const ClsTime& other) const { return seconds_ == other.seconds_; }
    bool operator!=(const ClsTime& other) const { return seconds_ != other.seconds_; }
    bool operator<(const ClsTime& other) const { return seconds_ < other.seconds_; }
    bool operator>(const ClsTime& other) const { return seconds_ > other.seconds_; }
    bool operator<=(const ClsTime& other) const { return seconds_ <= other.seconds_; }
    bool operator>=(const ClsTime& other) const { return seconds_ >= other.seconds_; }

    ClsString Format(const char* format) const;

private:
    int32_t seconds_ = 0;
};

class ClsDateTime
{
public:
    ClsDateTime() = default;
    ClsDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
    explicit ClsDateTime(double days) { SetDouble(days); }
    ClsDateTime(const ClsDate& date, const ClsTime& time) : date_(date), time_(time) {}

    void Clear()
    {
        date_.Clear();
        time_.Clear();
    }
    bool IsEmpty() const { return date_.IsEmpty(); }
    const ClsDate& GetDate() const { return date_; }
    const ClsTime& GetTime() const { return time_; }
    ClsDate& GetDate() { return date_; }
    ClsTime& GetTime() { return time_; }

    // Days with the fraction of the day, as REAL database columns hold them.
    void SetDouble(double days);
    double ToDouble() const;

    bool operator==(const ClsDateTime& other) const { return !(*this != other); }
    bool operator!=(const ClsDateTime& other) const { return date_ != other.date_ || time_ != other.time_; }
    bool operator<(const ClsDateTime& other) const
    {
        return date_ < other.date_ || (date_ == other.date_ && time_ < other.time_);
    }
    bool operator>(const ClsDateTime& other) const { return other < *this; }
    bool operator<=(const ClsDateTime& other) const { return !(other < *this); }
    bool operator>=(const ClsDateTime& other) const { return !(*this < other); }

    // "YYYY-MM-DD hh:mm:ss", or the empty text when empty.
    ClsString ToString() const;
    // Reads "YYYY-MM-DD?hh:mm:ss" (any one character between date and time) or a date alone.
    bool Parse(const ClsString& text);
    ClsString Format(const char* format) const;
    static ClsDateTime Now();
    static ClsDateTime NowUtc();

private:
    ClsDate date_;
    ClsTime time_;
};

// The wall clock that Now, NowUtc and the formatting of partial values read, in seconds since
// 1970-01-01 UTC. Tests pin it with their own function; null puts the system clock back.
using WallClockSource = int64_t (*)();
void SetWallClockSource(WallClockSource source);

// Year, month and day as entered, never range-checked.
class ClsCalendarDate
{
public:
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;

    void Clear() { year = month = day = 0; }
    bool IsEmpty() const { return year == 0 && month == 0 && day == 0; }
    ClsString ToString() const;
    bool Parse(const ClsString& text);
};
