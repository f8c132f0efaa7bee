/*
 * Holds byte text in a malloc'd block whose capacity is not stored but derived from the length.
 * Text is owned or borrowed, and borrowed text is copied or let go of before anything is written.
 * Assignments end in SetBytes and appends in AppendText; both size the block through
 * ResizeForLength. A length_ of 0 beside a non-null text_ means not measured yet, and Length()
 * fills it in. LowerCopy() caches a lower-case copy for work that ignores case, so a change of the
 * text has to drop it.
 */
#include "core/String.h"

#include "core/CaseTables.h"
#include "core/List.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// What CStr() and LowerCopy() return for a null text_, so that callers can read it at once; it
// belongs to no string and must not be freed.
const char kEmptyText[1] = {0};

size_t PowerOfTwoAtLeast(size_t count)
{
    return count == 0 ? 0 : std::bit_ceil(count);
}

// Buffer size for a text of the given length: the smallest power of two above it.
size_t ClassOf(size_t length)
{
    // One more for the terminator: length 7 fits 8 bytes, length 8 takes 16.
    return PowerOfTwoAtLeast(length + 1);
}

size_t EncodedLength(uint32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

bool Encodable(uint32_t codePoint)
{
    // Refuses 0, which would end the text, the surrogates, which UTF-8 may not carry, and values
    // above 0x1FFFF.
    return codePoint != 0 && !(codePoint >= 0xD800 && codePoint <= 0xDFFF) && codePoint <= 0x1FFFF;
}

// Writes the bytes and moves the cursor past them, adding no terminator. U+20AC takes three bytes:
// 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
void EncodeUnchecked(char*& cursor, uint32_t codePoint)
{
    auto* out = reinterpret_cast<unsigned char*>(cursor);
    switch (EncodedLength(codePoint))
    {
    case 1:
        out[0] = static_cast<unsigned char>(codePoint);
        cursor += 1;
        break;
    case 2:
        out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        cursor += 2;
        break;
    case 3:
        out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        cursor += 3;
        break;
    default:
        out[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        cursor += 4;
        break;
    }
}

// Rewrites every character of a handled block to its partner, in place. Only well-formed
// sequences are examined; stray and malformed bytes pass unchanged.
template <uint32_t (*Partner)(uint32_t), bool Lower> char* ConvertCase(char* text)
{
    if (text == nullptr)
        return text;
    auto* p = reinterpret_cast<unsigned char*>(text);
    while (*p != 0)
    {
        unsigned char byte = *p;
        if (byte < 0x80)
        {
            if (Lower ? (byte >= 'A' && byte <= 'Z') : (byte >= 'a' && byte <= 'z'))
                *p = static_cast<unsigned char>(Lower ? byte + 32 : byte - 32);
            ++p;
            continue;
        }
        size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        // Continuation bytes and 0xC0 cannot start a character; 0xC1 gets through here but decodes
        // below 0x80 and fails the length test further down.
        if (byte < 0xC1 || byte > 0xF7)
        {
            ++p;
            continue;
        }
        uint32_t codePoint = byte & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
        bool wellFormed = true;
        for (size_t i = 1; i < size; ++i)
        {
            // The terminator is no continuation byte, so a sequence cut off by the end of the text
            // stops here.
            if ((p[i] & 0xC0) != 0x80)
            {
                wellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        // The length test turns down overlong forms: E0 81 81 decodes to 0x41, which needs one
        // byte, not three.
        if (!wellFormed || EncodedLength(codePoint) != size)
        {
            ++p;
            continue;
        }
        uint32_t partner = Partner(codePoint);
        // A partner of another encoded length is left out, as it would shift the rest; the text
        // keeps its length and its byte offsets.
        if (partner != 0 && EncodedLength(partner) == size)
        {
            char* cursor = reinterpret_cast<char*>(p);
            EncodeUnchecked(cursor, partner);
        }
        p += size;
    }
    return text;
}

char* DuplicateText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
    {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

int CompareUnsigned(const char* a, const char* b)
{
    int result = std::strcmp(a, b); // strcmp compares as unsigned char
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// Bytes from 0x80 up count as negative: 0xC3 is -61 and sorts before 'a' (97), where
// CompareUnsigned puts it after.
int CompareSigned(const char* a, const char* b)
{
    auto* x = reinterpret_cast<const signed char*>(a);
    auto* y = reinterpret_cast<const signed char*>(b);
    while (*x != 0 && *x == *y)
    {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

// Byte index of needle in haystack (both zero-terminated), or -1.
int32_t FindIn(const char* haystack, const char* needle)
{
    const char* hit = std::strstr(haystack, needle);
    return hit == nullptr ? -1 : static_cast<int32_t>(hit - haystack);
}
} // namespace

// Both counts are rounded up to a capacity: going from 5 to 7 elements keeps the 8-element block,
// 7 to 9 reallocates to 16. A failed allocation frees the old block too, so the caller must
// replace its pointer with the result and take null as everything lost.
void* ReallocPowerOfTwo(void* block, size_t oldCount, size_t newCount, size_t elementSize)
{
    size_t oldCapacity = PowerOfTwoAtLeast(oldCount);
    size_t newCapacity = PowerOfTwoAtLeast(newCount);
    if (block != nullptr && oldCapacity == newCapacity)
        return block;
    if (newCapacity == 0)
    {
        std::free(block);
        return nullptr;
    }
    void* moved = std::realloc(block, newCapacity * elementSize);
    if (moved == nullptr)
        std::free(block);
    return moved;
}

char* Utf8ToLowerInPlace(char* text)
{
    return ConvertCase<CaseTableLower, true>(text);
}

char* Utf8ToUpperInPlace(char* text)
{
    return ConvertCase<CaseTableUpper, false>(text);
}

// On success the cursor stands after the bytes and no terminator follows; a refused code point
// puts a NUL at the cursor, which stays.
bool Utf8EncodeCodePoint(char*& cursor, uint32_t codePoint)
{
    if (!Encodable(codePoint))
    {
        *cursor = 0;
        return false;
    }
    EncodeUnchecked(cursor, codePoint);
    return true;
}

// Reads one character and moves the cursor past it; at the terminator or a lead above 0xF7 it
// answers false and moves nothing. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
bool Utf8DecodeCodePoint(const char*& cursor, uint32_t& codePoint)
{
    auto* p = reinterpret_cast<const unsigned char*>(cursor);
    unsigned char lead = *p;
    if (lead == 0 || lead > 0xF7)
        return false;
    if (lead < 0x80)
    {
        codePoint = lead;
        cursor += 1;
        return true;
    }
    // Stray continuation bytes are read as two-byte leads; the following bytes are taken as
    // they come, but the terminator is never passed.
    size_t size = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4;
    uint32_t value = lead & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
    size_t used = 1;
    for (; used < size && p[used] != 0; ++used)
        value = (value << 6) | (p[used] & 0x3F);
    codePoint = value;
    cursor += used;
    return true;
}

ClsString::ClsString(const char* text)
{
    Assign(text);
}

ClsString::ClsString(const void* bytes, size_t count)
{
    if (bytes != nullptr)
        SetBytes(static_cast<const char*>(bytes), count);
}

ClsString::ClsString(const ClsString& other)
{
    Assign(other);
}

ClsString::ClsString(ClsString&& other) noexcept
{
    // Borrowed text is copied, not taken over, so the new string does not depend on memory that
    // neither object owns; other goes on borrowing.
    if (other.borrowed_)
    {
        Assign(other);
        return;
    }
    length_ = other.length_;
    text_ = other.text_;
    lowerCopy_ = other.lowerCopy_;
    other.length_ = 0;
    other.text_ = nullptr;
    other.lowerCopy_ = nullptr;
}

ClsString::ClsString(const ClsString& first, const ClsString& second)
{
    Assign(first);
    Append(second);
}

ClsString::ClsString(const ClsString& first, const char* second)
{
    Assign(first);
    Append(second);
}

ClsString::ClsString(const char* first, const ClsString& second)
{
    Assign(first);
    Append(second);
}

ClsString::~ClsString()
{
    FreeAll();
}

void ClsString::FreeAll()
{
    if (!borrowed_)
        std::free(text_);
    borrowed_ = false;
    std::free(lowerCopy_);
    text_ = nullptr;
    lowerCopy_ = nullptr;
    length_ = 0;
}

void ClsString::DropLowerCopy() const
{
    std::free(lowerCopy_);
    lowerCopy_ = nullptr;
}

// Points at text without copying it. text[length] must hold the terminator, since CStr() hands out
// the pointer as it is and Own() copies length + 1 bytes; the text must also outlive the
// borrowing.
void ClsString::Borrow(const char* text, uint32_t length)
{
    FreeAll();
    if (text == nullptr || length == 0)
        return;
    text_ = const_cast<char*>(text);
    length_ = length;
    borrowed_ = true;
}

// Turns borrowed text into a private copy in a block of the size ClassOf gives, which
// ResizeForLength later assumes. Without memory the string ends up empty.
void ClsString::Own()
{
    if (!borrowed_)
        return;
    borrowed_ = false;
    if (text_ == nullptr)
        return;
    uint32_t length = Length();
    auto* copy = static_cast<char*>(std::malloc(ClassOf(length)));
    if (copy != nullptr)
        std::memcpy(copy, text_, size_t(length) + 1);
    else
        length_ = 0;
    text_ = copy;
}

// Makes room for newLength bytes and the terminator, keeping the old bytes. The old capacity is
// derived from oldLength, which therefore must not exceed the length the block was sized for: 5 to
// 7 stays in 8 bytes, 7 to 8 moves to 16. On failure the text is gone, because ReallocPowerOfTwo
// freed it.
bool ClsString::ResizeForLength(uint32_t oldLength, uint32_t newLength)
{
    Own();
    if (text_ != nullptr && ClassOf(oldLength) == ClassOf(newLength))
        return true;
    text_ = static_cast<char*>(ReallocPowerOfTwo(text_, size_t(oldLength) + 1, size_t(newLength) + 1, 1));
    if (text_ == nullptr)
    {
        length_ = 0;
        return false;
    }
    return true;
}

// Replaces the text with count bytes (any values); an empty range frees the buffer.
void ClsString::SetBytes(const char* bytes, size_t count)
{
    DropLowerCopy();
    if (bytes == nullptr || count == 0 || count >= UINT32_MAX)
    {
        FreeAll();
        return;
    }
    if (borrowed_)
    {
        // Let go of the borrowed text (it stays where it is, so bytes may lie in it).
        borrowed_ = false;
        text_ = nullptr;
        length_ = 0;
    }
    uint32_t oldLength = text_ != nullptr ? Length() : 0;
    if (text_ != nullptr && bytes >= text_ && bytes <= text_ + oldLength)
    {
        ClsString copy(bytes, count); // the source lies in our own buffer
        // The old block, source included, lives on in copy until the end of this scope.
        Swap(copy);
        return;
    }
    if (!ResizeForLength(oldLength, static_cast<uint32_t>(count)))
        return;
    std::memcpy(text_, bytes, count);
    text_[count] = 0;
    length_ = static_cast<uint32_t>(count);
}

void ClsString::Assign(const ClsString& other)
{
    if (&other == this)
        return;
    if (other.text_ == nullptr)
    {
        FreeAll();
        return;
    }
    SetBytes(other.text_, other.Length());
}

void ClsString::Assign(const char* text)
{
    SetBytes(text, text == nullptr ? 0 : std::strlen(text));
}

void ClsString::Assign(const void* bytes, size_t count)
{
    SetBytes(static_cast<const char*>(bytes), count);
}

ClsString& ClsString::operator=(const ClsString& other)
{
    Assign(other);
    return *this;
}

ClsString& ClsString::operator=(ClsString&& other) noexcept
{
    if (&other == this)
        return *this;
    if (other.borrowed_)
    {
        Assign(other);
        return *this;
    }
    FreeAll();
    Swap(other);
    return *this;
}

ClsString& ClsString::operator=(const char* text)
{
    Assign(text);
    return *this;
}

void ClsString::Swap(ClsString& other) noexcept
{
    // borrowed_ is not exchanged, so both sides must hold text of their own before the pointers
    // change places.
    Own();
    other.Own();
    std::swap(length_, other.length_);
    std::swap(text_, other.text_);
    std::swap(lowerCopy_, other.lowerCopy_);
}

const char* ClsString::CStr() const
{
    return text_ != nullptr ? text_ : kEmptyText;
}

uint32_t ClsString::Length() const
{
    if (length_ == 0 && text_ != nullptr)
        length_ = static_cast<uint32_t>(std::strlen(text_));
    return length_;
}

// Gives a writable block for count bytes and a terminator; the former text is lost. The string
// still owns the block, so the pointer holds only until the next change. For count 10 the block
// has 16 bytes, and byte 10 is set to 0 so that filling all ten leaves a terminated text.
char* ClsString::GetBuffer(size_t count)
{
    DropLowerCopy();
    if (count >= UINT32_MAX - 1)
    {
        FreeAll();
        return nullptr;
    }
    uint32_t oldLength = text_ != nullptr ? Length() : 0;
    if (!ResizeForLength(oldLength, static_cast<uint32_t>(count)))
        return nullptr;
    text_[0] = 0;
    text_[count] = 0;
    // Left at 0 so that the next Length() measures what the caller has written.
    length_ = 0;
    return text_;
}

// Takes ownership of buffer, which must come from malloc or realloc, since it is resized and freed
// as such.
void ClsString::Attach(char* buffer)
{
    FreeAll();
    if (buffer == nullptr)
        return;
    size_t count = std::strlen(buffer);
    // The old count of 0 matches no new capacity, so the buffer is reallocated to the size ClassOf
    // expects, whatever it was before.
    text_ = static_cast<char*>(ReallocPowerOfTwo(buffer, 0, count + 1, 1));
    length_ = text_ != nullptr ? static_cast<uint32_t>(count) : 0;
}

// The caller gets the block and must free it with std::free; a string without text gives null.
// Borrowed text is copied first, so the pointer handed out is one the caller may free.
char* ClsString::Detach()
{
    Own();
    char* buffer = text_;
    text_ = nullptr;
    FreeAll();
    return buffer;
}

// CStr() turns a null text into an empty one, so the two compare equal; bytes after a NUL inside
// the text are not looked at.
bool ClsString::operator==(const ClsString& other) const
{
    return std::strcmp(CStr(), other.CStr()) == 0;
}

bool ClsString::operator==(const char* text) const
{
    return std::strcmp(CStr(), text != nullptr ? text : kEmptyText) == 0;
}

bool ClsString::operator!=(const ClsString& other) const
{
    return !(*this == other);
}

bool ClsString::operator!=(const char* text) const
{
    return !(*this == text);
}

// No text at all sorts before any text, even an empty one; otherwise the bytes are compared as
// signed.
bool ClsString::operator<(const ClsString& other) const
{
    if (other.text_ == nullptr)
        return false;
    if (text_ == nullptr)
        return true;
    return CompareSigned(text_, other.text_) < 0;
}

bool ClsString::operator>(const ClsString& other) const
{
    if (text_ == nullptr)
        return false;
    if (other.text_ == nullptr)
        return true;
    return CompareSigned(text_, other.text_) > 0;
}

int32_t ClsString::Order(const ClsString& other) const
{
    if (text_ == nullptr)
        return other.text_ == nullptr ? 0 : -1;
    if (other.text_ == nullptr)
        return 1;
    const int difference = CompareSigned(text_, other.text_);
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

int ClsString::Compare(const ClsString& other, bool ignoreCase) const
{
    if (ignoreCase)
        return CompareUnsigned(LowerCopy(), other.LowerCopy());
    return CompareUnsigned(CStr(), other.CStr());
}

// Only this side is lowered when case is ignored, so text has to be in lower case already: "ABC"
// against "ABC" compares "abc" with "ABC" and gives 1.
int ClsString::Compare(const char* text, bool ignoreCase) const
{
    const char* mine = ignoreCase ? LowerCopy() : CStr();
    return CompareUnsigned(mine, text != nullptr ? text : kEmptyText);
}

// Takes hash * 33 + byte, wrapping at 32 bits: "ab" gives 97 * 33 + 98 = 3299. The casts make the
// byte signed, so 0xC3 adds -61 whether or not plain char is signed.
uint32_t ClsString::Hash() const
{
    uint32_t hash = 0;
    for (const char* p = CStr(); *p != 0; ++p)
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return hash;
}

// Has to stay in step with Hash(): the same bytes without a NUL give the same value. It goes on
// past a NUL, where Hash() stops.
uint32_t ClsString::HashBytes(const char* bytes, size_t count)
{
    uint32_t hash = 0;
    for (size_t i = 0; i < count; ++i)
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    return hash;
}

// The copy is made on the first call and kept until the text changes, so the pointer is valid no
// longer than that. If memory runs out the answer is an empty text, and the next call tries again.
const char* ClsString::LowerCopy() const
{
    if (text_ == nullptr)
        return kEmptyText;
    if (lowerCopy_ == nullptr)
    {
        lowerCopy_ = DuplicateText(text_, Length());
        if (lowerCopy_ == nullptr)
            return kEmptyText;
        Utf8ToLowerInPlace(lowerCopy_);
    }
    return lowerCopy_;
}

// An offset found in the lower-case copy also holds in the original, because lowering keeps each
// character's length. An empty needle is found at 0, but a string without text gives -1 for any
// needle.
int32_t ClsString::Find(const ClsString& needle, bool ignoreCase) const
{
    if (text_ == nullptr)
        return -1;
    return ignoreCase ? FindIn(LowerCopy(), needle.LowerCopy()) : FindIn(text_, needle.CStr());
}

int32_t ClsString::Find(const char* needle, bool ignoreCase) const
{
    if (text_ == nullptr)
        return -1;
    if (needle == nullptr)
        needle = kEmptyText;
    return FindIn(ignoreCase ? LowerCopy() : text_, needle);
}

// The hit counts from start, so start is added back: "abcabc" searched from 1 has "abc" 2 bytes
// on, which gives 3.
int32_t ClsString::FindFrom(size_t start, const char* needle) const
{
    if (text_ == nullptr || start >= Length())
        return -1;
    int32_t hit = FindIn(text_ + start, needle != nullptr ? needle : kEmptyText);
    return hit < 0 ? -1 : hit + static_cast<int32_t>(start);
}

ClsString ClsString::Left(size_t count) const
{
    size_t length = Length();
    return ClsString(text_, count < length ? count : length);
}

ClsString ClsString::Mid(size_t start) const
{
    size_t length = Length();
    if (start >= length)
        return ClsString();
    return ClsString(text_ + start, length - start);
}

ClsString ClsString::Mid(size_t start, size_t count) const
{
    size_t length = Length();
    if (text_ == nullptr || count == 0 || start >= length)
        return ClsString();
    if (count > length - start)
        count = length - start;
    return ClsString(text_ + start, count);
}

ClsString ClsString::Right(size_t count) const
{
    size_t length = Length();
    // Asking for too much gives an empty string, where Left() gives the whole text: on "abc",
    // Right(5) is empty and Left(5) is "abc".
    if (count > length)
        return ClsString();
    return ClsString(text_ + (length - count), count);
}

void ClsString::Append(const ClsString& other)
{
    if (&other == this)
    {
        ClsString copy(other);
        AppendText(copy.CStr(), copy.Length());
        return;
    }
    AppendText(other.CStr(), other.Length());
}

void ClsString::Append(const char* text)
{
    AppendText(text, text == nullptr ? 0 : std::strlen(text));
}

void ClsString::AppendText(const char* text, size_t count)
{
    if (lowerCopy_ != nullptr)
        DropLowerCopy();
    if (text == nullptr || count == 0)
        return;
    // Most appends fit in the block the text already owns: copied there at once (text taken from
    // ourselves takes the longer way below).
    if (text_ != nullptr && !borrowed_ && length_ != 0 && (text < text_ || text > text_ + length_))
    {
        const size_t newLength = size_t(length_) + count;
        // Strictly less leaves a byte for the terminator: length 5 sits in 8 bytes, so 2 more fit
        // (7 < 8) and 3 more take the longer way.
        if (newLength < ClassOf(length_) && newLength < UINT32_MAX - 1)
        {
            std::memcpy(text_ + length_, text, count);
            text_[newLength] = 0;
            length_ = static_cast<uint32_t>(newLength);
            return;
        }
    }
    uint32_t oldLength = text_ != nullptr ? Length() : 0;
    // Too long a result leaves the text as it was, while a failed allocation below loses it.
    if (size_t(oldLength) + count >= UINT32_MAX - 1)
        return;
    // Resizing may move the block and free the source, so a piece of this text is copied out
    // first; the second call gets bytes from elsewhere and does not come back here.
    if (text_ != nullptr && text >= text_ && text <= text_ + oldLength)
    {
        ClsString copy(text, count); // appending a piece of ourselves
        AppendText(copy.CStr(), count);
        return;
    }
    uint32_t newLength = static_cast<uint32_t>(oldLength + count);
    if (!ResizeForLength(oldLength, newLength))
        return;
    std::memcpy(text_ + oldLength, text, count);
    text_[newLength] = 0;
    length_ = newLength;
}

void ClsString::AppendCodePoint(uint32_t codePoint)
{
    char bytes[5];
    char* cursor = bytes;
    if (Utf8EncodeCodePoint(cursor, codePoint))
        AppendText(bytes, static_cast<size_t>(cursor - bytes));
}

// Steps index over one character. At the end, and at a byte the decoder refuses, it answers 0 and
// leaves index alone, so a loop has to stop there or it would never end.
uint32_t ClsString::NextCodePoint(size_t& index) const
{
    if (text_ == nullptr || index >= Length())
        return 0;
    const char* cursor = text_ + index;
    uint32_t codePoint = 0;
    if (!Utf8DecodeCodePoint(cursor, codePoint))
        return 0;
    index = static_cast<size_t>(cursor - text_);
    return codePoint;
}

bool ClsString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = FormatV(format, args);
    va_end(args);
    return ok;
}

bool ClsString::FormatV(const char* format, va_list args)
{
    const size_t firstTry = 1024;
    char* buffer = GetBuffer(firstTry);
    if (buffer == nullptr)
        return false;
    va_list again;
    // The first vsnprintf uses up args, so the second attempt needs a copy taken beforehand.
    va_copy(again, args);
    int result = std::vsnprintf(buffer, firstTry, format, args);
    // vsnprintf returns the length it needed without the terminator: 1023 still fits in 1024
    // bytes, while 1024 was cut and is formatted again with enough room.
    if (result >= static_cast<int>(firstTry))
    {
        buffer = GetBuffer(static_cast<size_t>(result) + 1);
        if (buffer != nullptr)
            result = std::vsnprintf(buffer, static_cast<size_t>(result) + 1, format, again);
    }
    va_end(again);
    if (buffer == nullptr || result < 0)
    {
        FreeAll();
        return false;
    }
    // Give back the room of the first attempt so short results do not each hold 2 KiB.
    length_ = static_cast<uint32_t>(result);
    // A result of 5 bytes goes from 2048 bytes to 8. When realloc fails the larger block stays,
    // which still covers what the length calls for.
    if (ClassOf(length_) < ClassOf(firstTry))
    {
        char* smaller = static_cast<char*>(std::realloc(text_, ClassOf(length_)));
        if (smaller != nullptr)
            text_ = smaller;
    }
    return true;
}

// Counts the matches first, so that one allocation holds the result: "a,b,c" with "," to ", "
// gives 5 + 2 * 2 - 2 * 1 = 7 bytes. Inserted text is not searched again. text_ is only read until
// Attach() replaces it, so from and to may lie in it. Without memory the string is emptied.
void ClsString::Replace(const char* from, const char* to)
{
    if (text_ == nullptr || from == nullptr || *from == 0)
        return;
    if (to == nullptr)
        to = kEmptyText;
    size_t fromLength = std::strlen(from);
    size_t toLength = std::strlen(to);
    size_t hits = 0;
    for (const char* p = std::strstr(text_, from); p != nullptr; p = std::strstr(p + fromLength, from))
        ++hits;
    if (hits == 0)
        return;
    size_t length = Length();
    size_t newLength = length + hits * toLength - hits * fromLength;
    char* result = static_cast<char*>(std::malloc(newLength + 1));
    if (result == nullptr)
    {
        FreeAll();
        return;
    }
    char* out = result;
    const char* rest = text_;
    for (const char* p = std::strstr(rest, from); p != nullptr; p = std::strstr(rest, from))
    {
        std::memcpy(out, rest, static_cast<size_t>(p - rest));
        out += p - rest;
        std::memcpy(out, to, toLength);
        out += toLength;
        rest = p + fromLength;
    }
    std::strcpy(out, rest);
    Attach(result);
}

// Gives the number of pieces Split() appends for the same separator: "a,b," has two hits and three
// pieces, the last one empty. No text gives 0, an empty separator 1.
int32_t ClsString::CountPieces(const char* separator) const
{
    if (text_ == nullptr)
        return 0;
    if (separator == nullptr || *separator == 0)
        return 1;
    size_t separatorLength = std::strlen(separator);
    size_t length = Length();
    int32_t hits = 0;
    size_t start = 0;
    while (start < length)
    {
        const char* hit = std::strstr(text_ + start, separator);
        if (hit == nullptr)
            break;
        ++hits;
        start = static_cast<size_t>(hit - text_) + separatorLength;
    }
    return hits + 1;
}

// Adds to pieces without clearing it first. The last piece is appended even when the text ends in
// a separator, which keeps the number equal to CountPieces().
void ClsString::Split(const char* separator, ClsList<ClsString>& pieces) const
{
    if (text_ == nullptr)
        return;
    if (separator == nullptr || *separator == 0)
    {
        pieces.Append(*this);
        return;
    }
    size_t separatorLength = std::strlen(separator);
    size_t length = Length();
    size_t start = 0;
    while (start < length)
    {
        const char* hit = std::strstr(text_ + start, separator);
        if (hit == nullptr)
            break;
        size_t index = static_cast<size_t>(hit - text_);
        pieces.Append(ClsString(text_ + start, index - start));
        start = index + separatorLength;
    }
    pieces.Append(start < length ? ClsString(text_ + start, length - start) : ClsString());
}

namespace
{
// An ASCII byte that Trim keeps as it is wherever it stands: not the terminator, not a space or
// tab, and (when lines are trimmed) not a line break.
inline bool IsPlainAscii(unsigned char byte, bool eachLine)
{
    if (byte > ' ')
        return byte < 0x80;
    if (byte == ' ' || byte == '\t' || byte == 0)
        return false;
    return !(eachLine && (byte == '\r' || byte == '\n'));
}
} // namespace

// Works in place with a read and a write cursor. Blanks are remembered as pending, not written:
// the next other character writes them, while the end, or a line break with eachLine, drops them;
// blanks before a line's first character are not even remembered. " a b " becomes "a b", and with
// eachLine " a \n b" becomes "a\nb". Without eachLine a line break is a character like any other.
void ClsString::Trim(bool eachLine)
{
    DropLowerCopy();
    Own();
    if (text_ == nullptr)
        return;
    const char* read = text_;
    char* write = text_;
    const char* pendingStart = nullptr; // whitespace read since the last written character
    const char* pendingEnd = nullptr;
    bool lineStarted = false; // a character other than whitespace was written on this line
    uint32_t codePoint = 0;
    for (;;)
    {
        const char* before = read;
        auto byte = static_cast<unsigned char>(*read);
        if (byte >= 0x80)
        {
            if (!Utf8DecodeCodePoint(read, codePoint))
                break;
        }
        else if (byte == 0)
        {
            break;
        }
        else if (IsPlainAscii(byte, eachLine))
        {
            // A run of ASCII that is neither whitespace nor a line break stays as it is: it is
            // moved as bytes, with whatever whitespace came before it.
            if (pendingStart != nullptr)
            {
                size_t count = static_cast<size_t>(pendingEnd - pendingStart);
                if (write != pendingStart)
                    std::memmove(write, pendingStart, count);
                write += count;
                pendingStart = pendingEnd = nullptr;
            }
            const char* run = read;
            while (IsPlainAscii(static_cast<unsigned char>(*read), eachLine))
                ++read;
            size_t count = static_cast<size_t>(read - run);
            if (write != run)
                std::memmove(write, run, count);
            write += count;
            lineStarted = true;
            continue;
        }
        else
        {
            // ASCII decodes to itself and encodes to itself: no need to go through the decoder.
            codePoint = byte;
            ++read;
        }
        if (codePoint == ' ' || codePoint == '\t')
        {
            if (lineStarted)
            {
                if (pendingStart == nullptr)
                    pendingStart = before;
                pendingEnd = read;
            }
            continue;
        }
        if (eachLine && (codePoint == '\r' || codePoint == '\n'))
        {
            pendingStart = pendingEnd = nullptr;
            lineStarted = false;
            *write++ = static_cast<char>(codePoint);
            continue;
        }
        if (pendingStart != nullptr)
        {
            // Pending whitespace is plain ASCII, so it is moved as bytes.
            size_t count = static_cast<size_t>(pendingEnd - pendingStart);
            if (write != pendingStart)
                std::memmove(write, pendingStart, count);
            write += count;
            pendingStart = pendingEnd = nullptr;
        }
        // A character is never written longer than it was read, so write cannot overtake read.
        if (codePoint < 0x80)
            *write++ = static_cast<char>(codePoint);
        else if (Encodable(codePoint))
            EncodeUnchecked(write, codePoint);
        else
        {
            // Keep what cannot be re-encoded (U+20000 and above) byte for byte rather than
            // dropping the character.
            size_t count = static_cast<size_t>(read - before);
            std::memmove(write, before, count);
            write += count;
        }
        lineStarted = true;
    }
    *write = 0;
    // Forces a fresh measurement. The block keeps its size, which is at least what the shorter
    // length calls for.
    length_ = 0;
    Length();
}

ClsString ClsString::ToUpper() const
{
    // The copy owns its block even when this text is borrowed, so the in-place change does not
    // reach memory of another owner.
    ClsString upper(*this);
    if (upper.text_ != nullptr)
        Utf8ToUpperInPlace(upper.text_);
    return upper;
}
