#include "model/Chords.h"

#include <cstring>

namespace
{
bool IsRunCharacter(char c)
{
    return (c >= 'A' && c <= 'G') || c == 'b' || c == '#';
}

int32_t NoteValue(char c)
{
    switch (c)
    {
    case 'A':
        return 1;
    case 'B':
        return 3;
    case 'C':
        return 4;
    case 'D':
        return 6;
    case 'E':
        return 8;
    case 'F':
        return 9;
    case 'G':
        return 11;
    default:
        return 0; // a run that starts with a flat or sharp sign
    }
}

// The pitch class of a run from its first one or two characters, as one hexadecimal digit.
char RunDigit(char first, char second)
{
    int32_t value = NoteValue(first);
    if (second == 'b')
        value = first == 'A' ? 12 : value - 1;
    else if (second == '#')
        value = value + 1;
    // A flat sign after a lone sign lands one below 0 (which stands for G sharp): G.
    if (value < 0)
        value += 12;
    return "0123456789ABC"[value];
}

int32_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

const char* const kSharpNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
const char* const kFlatNames[12] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
} // namespace

ClsString ChordsToTokens(const ClsString& text)
{
    const char* p = text.CStr();
    size_t length = text.Length();
    ClsString result;
    // Never longer than the text: a run of n >= 1 characters becomes two.
    char* out = result.GetBuffer(length * 2);
    if (out == nullptr)
        return result;
    size_t written = 0;
    size_t runLength = 0;
    char first = 0;
    char second = 0;
    for (size_t i = 0;; ++i)
    {
        char c = i < length ? p[i] : 0;
        if (i < length && IsRunCharacter(c))
        {
            if (runLength == 0)
                first = c;
            else if (runLength == 1)
                second = c;
            ++runLength;
            continue;
        }
        if (runLength > 0)
        {
            out[written++] = '%';
            out[written++] = RunDigit(first, runLength > 1 ? second : 0);
            runLength = 0;
        }
        if (i >= length)
            break;
        out[written++] = c;
    }
    out[written] = 0;
    return result;
}

ClsString TokensToChords(const ClsString& text, int32_t semitones, bool sharps)
{
    const char* p = text.CStr();
    size_t length = text.Length();
    const char* const* names = sharps ? kSharpNames : kFlatNames;
    // Reduced first so that no sum below can overflow whatever the caller passes.
    int32_t shift = semitones % 12;
    ClsString result;
    char* out = result.GetBuffer(length);
    if (out == nullptr)
        return result;
    size_t written = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (p[i] == '%' && i + 1 < length)
        {
            int32_t index = (HexValue(p[i + 1]) + shift - 1) % 12;
            if (index < 0)
                index += 12;
            for (const char* name = names[index]; *name != 0; ++name)
                out[written++] = *name;
            ++i;
            continue;
        }
        out[written++] = p[i];
    }
    out[written] = 0;
    return result;
}

bool KeyUsesSharps(const ClsString& key)
{
    const char* p = key.CStr();
    if (p[0] == 0)
        return false;
    if (p[1] == 'b')
        return false;
    if (p[1] == '#')
        return true;
    if (p[1] == 'm')
        return p[0] == 'A' || p[0] == 'B' || p[0] == 'E';
    switch (p[0])
    {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'G':
        return true;
    default:
        return false;
    }
}

ClsString RemoveChords(const ClsString& text)
{
    const char* p = text.CStr();
    const size_t length = text.Length();
    const char* end = p + length;
    if (std::memchr(p, '[', length) == nullptr)
        return text;
    // What stays is never longer than the text: one buffer, filled once.
    ClsString result;
    char* out = result.GetBuffer(length);
    if (out == nullptr)
        return result;
    size_t written = 0;
    const char* position = p;
    while (position < end)
    {
        auto open = static_cast<const char*>(std::memchr(position, '[', static_cast<size_t>(end - position)));
        if (open == nullptr)
            break;
        auto close = static_cast<const char*>(std::memchr(open + 1, ']', static_cast<size_t>(end - open - 1)));
        if (close == nullptr)
            break; // an unclosed '[' is not a chord: it stays with the rest
        std::memcpy(out + written, position, static_cast<size_t>(open - position));
        written += static_cast<size_t>(open - position);
        position = close + 1;
    }
    std::memcpy(out + written, position, static_cast<size_t>(end - position));
    written += static_cast<size_t>(end - position);
    if (written == 0)
        return ClsString();
    out[written] = 0;
    return result;
}
