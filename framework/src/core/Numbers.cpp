/*
 * Converts between text and numbers and narrows doubles to integers, clamping where a plain
 * conversion would overflow. The 32-bit reader works through the 64-bit one, and the string form
 * of FormatFixed through the buffer form. Reading doubles uses a private C locale, while writing
 * relies on std::to_chars, which ignores locales.
 */
#include "core/Numbers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace
{
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A C locale of our own, so that reading never follows the process's LC_NUMERIC.
locale_t CLocale()
{
    // Created once on the first call and kept for the life of the process.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

bool ReadInt64Prefix(const char* text, int64_t& value, const char** end)
{
    value = 0;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
    {
        if (end != nullptr)
            *end = text;
        return false;
    }
    // Accumulate the magnitude unsigned; the negative limit is one larger than the positive.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so magnitude never passes limit. With the positive limit
        // 9223372036854775807 and magnitude 922337203685477580, digit 7 still fits, but digit 8
        // lowers the quotient to 922337203685477579 and saturates. Later digits are still
        // consumed, so end lands after the whole number.
        if (saturated || magnitude > (limit - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (saturated)
        magnitude = limit;
    // The magnitude 2^63 has no positive int64_t counterpart to negate, so INT64_MIN is chosen
    // directly.
    if (negative)
        value = magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else
        value = static_cast<int64_t>(magnitude);
    if (end != nullptr)
        *end = p;
    return true;
}

bool ReadInt32Prefix(const char* text, int32_t& value, const char** end)
{
    int64_t wide = 0;
    bool ok = ReadInt64Prefix(text, wide, end);
    value = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : static_cast<int32_t>(wide);
    return ok;
}

bool ReadDoublePrefix(const char* text, double& value, const char** end)
{
    char* stop = nullptr;
    value = strtod_l(text, &stop, CLocale());
    if (end != nullptr)
        *end = stop;
    if (stop == text)
    {
        value = 0.0;
        return false;
    }
    return true;
}

int64_t DoubleToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // This is 2^63, which a double holds exactly, unlike INT64_MAX. Casting a value outside the
    // range would be undefined behaviour.
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t DoubleToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

size_t FormatFixed(char* buffer, double value, int32_t decimals)
{
    if (decimals < 0)
        decimals = 0;
    // The largest double has 309 integer digits; with sign, point and 20 decimals that makes 331
    // characters, within the buffer.
    if (decimals > 20)
        decimals = 20;
    auto result = std::to_chars(buffer, buffer + kFixedBufferSize - 1, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
    {
        buffer[0] = 0;
        return 0;
    }
    *result.ptr = 0;
    return static_cast<size_t>(result.ptr - buffer);
}

ClsString FormatFixed(double value, int32_t decimals)
{
    char buffer[kFixedBufferSize];
    size_t count = FormatFixed(buffer, value, decimals);
    return ClsString(buffer, count);
}

size_t FormatInt64(char* buffer, int64_t value)
{
    // The longest text, -9223372036854775808, fills all 20 characters, and the terminator takes
    // the 21st byte.
    auto result = std::to_chars(buffer, buffer + 20, value);
    *result.ptr = 0;
    return static_cast<size_t>(result.ptr - buffer);
}
