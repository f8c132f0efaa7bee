/*
 * Converts between UTF-8 bytes and arrays of code points, appending to the caller's container in
 * both directions. Decoding never fails: malformed input becomes kReplacementCharacter and reading
 * goes on behind it. Encoding picks one to four bytes by the size of the value, and the string
 * form builds on it.
 */
#include "core/Utf8.h"

#include <string>

namespace
{
bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}
} // namespace

void Utf8DecodeStrict(const char* bytes, size_t length, std::vector<uint32_t>& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = p[i];
        if (lead < 0x80)
        {
            out.push_back(lead);
            ++i;
            continue;
        }
        int32_t more = 0;
        uint32_t value = 0;
        // The smallest value that needs this many bytes; it exposes overlong forms. C1 81 yields
        // 0x41, below 0x80, and is replaced.
        uint32_t least = 0;
        if (lead >= 0xC0 && lead < 0xE0)
        {
            more = 1;
            value = lead & 0x1F;
            least = 0x80;
        }
        else if (lead >= 0xE0 && lead < 0xF0)
        {
            more = 2;
            value = lead & 0x0F;
            least = 0x800;
        }
        else if (lead >= 0xF0 && lead < 0xF8)
        {
            more = 3;
            value = lead & 0x07;
            least = 0x10000;
        }
        else
        {
            // A stray continuation byte, or one that starts nothing.
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        size_t next = i + 1;
        int32_t taken = 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. The loop ends
        // early at the end of the input or at a byte of another kind.
        while (taken < more && next < length && IsContinuation(p[next]))
        {
            value = (value << 6) | (p[next] & 0x3F);
            ++next;
            ++taken;
        }
        const bool whole = taken == more;
        const bool valid = whole && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        out.push_back(valid ? value : kReplacementCharacter);
        // A byte that broke the sequence was not taken, so it is read again as a lead: E2 82 41
        // gives one replacement, then 0x41.
        i = next;
    }
}

void Utf8EncodeAll(const uint32_t* codePoints, size_t count, std::string& out)
{
    // One byte per code point is the least needed; longer forms let the string grow.
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t c = codePoints[i];
        if (c > 0x10FFFF)
            c = kReplacementCharacter;
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            // 0x20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

ClsString Utf8StringOf(const uint32_t* codePoints, size_t count)
{
    std::string bytes;
    Utf8EncodeAll(codePoints, count, bytes);
    return ClsString(bytes.data(), bytes.size());
}
