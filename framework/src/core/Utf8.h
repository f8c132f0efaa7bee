#pragma once

#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text taken from outside (typed, pasted, offered by another program) as code points, and back.
//
// Decoding is strict: a lead byte with the continuation bytes it announces is one sequence, and
// a sequence that is cut short, overlong, a surrogate or beyond U+10FFFF gives one U+FFFD, as
// does a stray continuation byte or a byte that never starts a sequence; what follows is read
// on from the first byte that does not belong, so no valid character is lost with a bad one.
// Nothing is read past the end.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

void Utf8DecodeStrict(const char* bytes, size_t length, std::vector<uint32_t>& out);
// Every code point up to U+10FFFF as UTF-8; anything beyond (which no decoder here makes) as
// U+FFFD.
void Utf8EncodeAll(const uint32_t* codePoints, size_t count, std::string& out);
ClsString Utf8StringOf(const uint32_t* codePoints, size_t count);
