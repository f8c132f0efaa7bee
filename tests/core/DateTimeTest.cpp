/*
 * Checks calendar arithmetic, parsing and formatting against a day count in which 1899-12-31 is 1.
 * Civil dates enter through Set or Parse, become that count, and come back as fields or text. A
 * date with a time adds the seconds of the day and converts to a double whose fraction is the
 * elapsed part of the day. Refused input must leave an empty value that prints as "".
 * ClsCalendarDate is the exception to the day count: it keeps its three fields as typed. One test
 * changes the process-wide time zone and has to restore it.
 */
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace
{
ClsDate DateOf(int year, int month, int day)
{
    ClsDate date;
    date.Set(year, month, day);
    return date;
}
} // namespace

TEST(DateTest, DayNumbers)
{
    struct Case
    {
        int year, month, day;
        int32_t dayNumber;
    };
    const Case cases[] = {
        {2000, 1, 1, 36526}, {1899, 12, 31, 1}, {2024, 2, 29, 45351}, {1900, 1, 1, 2},
        {1900, 3, 1, 61},    {2023, 3, 15, 45000}, {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateOf(c.year, c.month, c.day).GetDayNumber(), c.dayNumber) << c.year << "-" << c.month;
    // A zero in any one of the three fields empties the whole date; month 0 does not roll back to
    // December of the year before.
    for (int bad : {0})
    {
        EXPECT_TRUE(DateOf(2020, bad, 1).IsEmpty());
        EXPECT_TRUE(DateOf(2020, 1, bad).IsEmpty());
        EXPECT_TRUE(DateOf(bad, 1, 1).IsEmpty());
    }
    // Overflow rolls forward only so far: months 13 and 14 become January and February of the next
    // year, but 15 gives an empty date. Surplus days carry too, so 30 February 2023 is two days
    // past the 28th, 2 March.
    EXPECT_TRUE(DateOf(2020, 15, 1).IsEmpty());
    EXPECT_EQ(DateOf(2023, 2, 30), DateOf(2023, 3, 2));
    EXPECT_EQ(DateOf(2023, 13, 1), DateOf(2024, 1, 1));
    EXPECT_EQ(DateOf(2023, 14, 1), DateOf(2024, 2, 1));
}

TEST(DateTest, YearMonthDayInvertsEveryDay)
{
    // The count is 1 on 1899-12-31, so the loop skips the earlier days of 1899 and then adds one
    // per day. ASSERT stops at the first mismatch, because one slip could shift every later day
    // and flood the output.
    int32_t expected = 1;
    for (int year = 1899; year <= 9999; ++year)
    {
        // 1900 divides by 100 but not by 400, so its February has 28 days; 2000 divides by 400 and
        // gets 29.
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (int month = 1; month <= 12; ++month)
        {
            for (int day = 1; day <= lengths[month - 1]; ++day)
            {
                if (year == 1899 && (month < 12 || day < 31))
                    continue;
                ClsDate date(expected);
                int16_t y;
                uint16_t m, d;
                date.GetYearMonthDay(y, m, d);
                ASSERT_TRUE(y == year && m == month && d == day) << expected << ": " << y << "-" << m << "-" << d;
                ASSERT_EQ(DateOf(year, month, day).GetDayNumber(), expected);
                ++expected;
            }
        }
    }
    int16_t y;
    uint16_t m, d;
    // Zero and negative counts read back as all zeros, even though Set can itself produce a
    // negative count, as it does for year 1 in DayNumbers.
    ClsDate(0).GetYearMonthDay(y, m, d);
    EXPECT_TRUE(y == 0 && m == 0 && d == 0);
    ClsDate(-5).GetYearMonthDay(y, m, d);
    EXPECT_TRUE(y == 0 && m == 0 && d == 0);
}

TEST(DateTest, TextForms)
{
    struct Case
    {
        const char* text;
        const char* expected; // "" for the empty date
    };
    const Case cases[] = {
        {"2023-05-01", "2023-05-01"}, {"2023-13-01", "2024-01-01"}, {"0000-05-01", ""},
        {"2023-02-30", "2023-03-02"}, {"", ""},                     {"2023-05", ""},
        {"2023-05-01T10:00", "2023-05-01"}, {"2023-00-10", ""},     {"abcd", ""},
    };
    for (const Case& c : cases)
    {
        ClsDate date;
        // A non-empty expected text doubles as the expected return value of Parse. Text after a
        // complete date, such as T10:00, is ignored rather than refused.
        EXPECT_EQ(date.Parse(c.text), *c.expected != 0) << c.text;
        EXPECT_EQ(date.ToString(), c.expected) << c.text;
    }
    EXPECT_EQ(ClsDate().ToString(), "");
    // %j is the day of the year: 31 days of January plus 29 gives 060.
    EXPECT_EQ(DateOf(2024, 2, 29).Format("%Y/%m/%d %a %j"), "2024/02/29 Thu 060");
    EXPECT_EQ(ClsDate().Format("%Y"), "");
}

TEST(DateTest, ArithmeticAndWeekdays)
{
    ClsDate date = DateOf(2024, 2, 28);
    EXPECT_EQ((date + 1).ToString(), "2024-02-29");
    // The + above must not have changed date itself: 28 February is day 59 of 2024, so going back
    // 59 days reaches 31 December only from the 28th.
    date.AddDays(-59);
    EXPECT_EQ(date.ToString(), "2023-12-31");
    EXPECT_EQ(DateOf(2000, 1, 1).GetWeekday(), 6);   // Saturday
    EXPECT_EQ(DateOf(1899, 12, 31).GetWeekday(), 0); // Sunday
    EXPECT_TRUE(DateOf(2020, 1, 1) < DateOf(2020, 1, 2));
    EXPECT_TRUE(DateOf(2020, 1, 2) >= DateOf(2020, 1, 2));
}

TEST(TimeTest, SecondsOfTheDay)
{
    ClsTime time;
    time.Set(13, 5, 9);
    EXPECT_EQ(time.GetSeconds(), 13 * 3600 + 5 * 60 + 9);
    uint16_t h, m, s;
    time.GetHourMinuteSecond(h, m, s);
    EXPECT_TRUE(h == 13 && m == 5 && s == 9);
    EXPECT_EQ(time.Format("%H:%M:%S"), "13:05:09");
}

TEST(DateTimeTest, Parse)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A date alone means midnight, but once a separator follows, the time must be complete: a bare
    // T or a time without seconds is refused. A trailing Z is accepted and does not shift the
    // hour.
    const Case cases[] = {
        {"2023-05-01 10:20:30", "2023-05-01 10:20:30"},
        {"2023-05-01T10:20:30Z", "2023-05-01 10:20:30"},
        {"2023-05-01 10:20", ""},
        {"2023-05-01", "2023-05-01 00:00:00"},
        {"2023-05-01T", ""},
        {"", ""},
        {"0000-01-01 10:00:00", ""},
    };
    for (const Case& c : cases)
    {
        ClsDateTime value;
        EXPECT_EQ(value.Parse(c.text), *c.expected != 0) << c.text;
        EXPECT_EQ(value.ToString(), c.expected) << c.text;
    }
}

TEST(DateTimeTest, DaysWithFraction)
{
    // The fraction 0.75 of 86400 seconds is 64800, which is 18:00:00.
    ClsDateTime value(45000.75);
    EXPECT_EQ(value.ToString(), "2023-03-15 18:00:00");
    EXPECT_DOUBLE_EQ(value.ToDouble(), 45000.75);
    // Every second of a day survives the trip through the double form.
    for (int32_t seconds = 0; seconds < 86400; ++seconds)
    {
        // Many multiples of 1/86400 have no exact binary form, so a plain cut could land one
        // second low. The conversion has to absorb that tiny error and yet still cut 10.6 seconds
        // to 10.
        ClsDateTime original(ClsDate(45678), ClsTime(seconds));
        ClsDateTime back(original.ToDouble());
        ASSERT_EQ(back.GetTime().GetSeconds(), seconds);
        ASSERT_EQ(back.GetDate().GetDayNumber(), 45678);
    }
    // A real fraction of a second is still cut, not rounded.
    EXPECT_EQ(ClsDateTime(45000 + 10.6 / 86400).GetTime().GetSeconds(), 10);
    // Neither NaN nor 1e300 fits an integer day number, so both must be caught before the
    // conversion and give an empty value.
    EXPECT_TRUE(ClsDateTime(std::nan("")).IsEmpty());
    EXPECT_TRUE(ClsDateTime(1e300).IsEmpty());
}

TEST(DateTimeTest, OrderingAndFormatting)
{
    ClsDateTime a(2023, 5, 1, 10, 0, 0), b(2023, 5, 1, 11, 0, 0), c(2023, 5, 2, 0, 0, 0);
    EXPECT_TRUE(a < b && b < c && a <= a && c > a && c >= b);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != ClsDateTime(2023, 5, 1, 10, 0, 0));
    EXPECT_EQ(ClsDateTime().ToString(), "");
    EXPECT_EQ(ClsDateTime().Format("%Y"), "");
    EXPECT_EQ(a.Format("%Y-%m-%dT%H:%M:%SZ"), "2023-05-01T10:00:00Z");
}

TEST(DateTimeTest, FormatKeepsOwnFieldsAcrossDaylightSaving)
{
    // In a zone with daylight saving, a winter value formatted in summer (and the reverse) must
    // still show its own hour.
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old is only
    // compared with null.
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // At 23:30 a daylight-saving shift of one hour forward would change the day as well as the
    // hour.
    ClsDateTime winter(2023, 1, 15, 23, 30, 0), summer(2023, 7, 15, 23, 30, 0);
    EXPECT_EQ(winter.Format("%Y-%m-%d %H:%M"), "2023-01-15 23:30");
    EXPECT_EQ(summer.Format("%Y-%m-%d %H:%M"), "2023-07-15 23:30");
    EXPECT_EQ(winter.GetDate().Format("%d"), "15");
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library keeps its zone data until tzset runs, so restoring the variable alone could
    // leave later tests in the Berlin zone.
    tzset();
}

TEST(DateTimeTest, NowAndNowUtcAgreeOnTheDayRoughly)
{
    ClsDateTime utc = ClsDateTime::NowUtc();
    ClsDateTime local = ClsDateTime::Now();
    EXPECT_FALSE(utc.IsEmpty());
    // Zone offsets stay below a day, so local and UTC dates can differ by one at most.
    EXPECT_LE(std::abs(utc.GetDate().GetDayNumber() - local.GetDate().GetDayNumber()), 1);
    EXPECT_EQ(ClsDate::TodayUtc(), ClsDateTime::NowUtc().GetDate());
}

TEST(CalendarDateTest, KeepsFieldsAsEntered)
{
    ClsCalendarDate date;
    // Month 13 and day 45 are neither refused nor rolled over. A later failed Parse must clear the
    // fields instead of leaving the old ones.
    EXPECT_TRUE(date.Parse("1990-13-45"));
    EXPECT_EQ(date.year, 1990);
    EXPECT_EQ(date.month, 13);
    EXPECT_EQ(date.day, 45);
    EXPECT_EQ(date.ToString(), "1990-13-45");
    EXPECT_FALSE(date.Parse("1990-13"));
    EXPECT_TRUE(date.IsEmpty());
    EXPECT_EQ(date.ToString(), "");
}
