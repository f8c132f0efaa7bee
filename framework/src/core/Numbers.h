#pragma once

#include "core/String.h"

#include <cstddef>
#include <cstdint>

// Number reading and writing that never depends on the process locale and never overflows.

// Reads a decimal integer at the start of text as "%lld" does: leading white space, an optional
// sign, digits. A value beyond the 64-bit range gives the nearest limit. False (value 0) when
// no digit leads the text. end, when given, receives the first byte not read.
bool ReadInt64Prefix(const char* text, int64_t& value, const char** end = nullptr);
// The same, limited to the 32-bit range.
bool ReadInt32Prefix(const char* text, int32_t& value, const char** end = nullptr);
// Reads a floating-point number at the start of text as "%lf" does in the C locale (leading
// white space, sign, decimal or hexadecimal form, inf, nan; out of range gives infinity or
// zero). False (value 0.0) when no number leads the text.
bool ReadDoublePrefix(const char* text, double& value, const char** end = nullptr);

// Truncates toward zero; values beyond the range give the nearest limit, NaN gives 0.
int64_t DoubleToInt64(double value);
int32_t DoubleToInt32(double value);

// The text "%.*f" would give, with a point whatever the locale says. The buffer must hold
// kFixedBufferSize bytes; the answer is the text's length (the text is NUL-terminated).
constexpr size_t kFixedBufferSize = 400;
size_t FormatFixed(char* buffer, double value, int32_t decimals = 6);
ClsString FormatFixed(double value, int32_t decimals = 6);
// "%lld" into a buffer of at least 21 bytes; the answer is the text's length.
size_t FormatInt64(char* buffer, int64_t value);
