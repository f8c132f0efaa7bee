#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

template <class T> class ClsList;

// Resizes a block whose element count goes from oldCount to newCount. The block only moves
// when the power-of-two capacity of the two counts differs (capacity(0) = 0), so repeated
// growth costs amortised constant time. Returns the (possibly new) block, or null when the
// reallocation failed (the old block is then freed) or the new capacity is 0.
void* ReallocPowerOfTwo(void* block, size_t oldCount, size_t newCount, size_t elementSize);

// In-place case mapping of zero-terminated UTF-8 text. No byte is inserted or removed: a
// character whose case partner has another encoded length stays as it is.
char* Utf8ToLowerInPlace(char* text);
char* Utf8ToUpperInPlace(char* text);

// Code-point cursors. Encoding covers U+0001..U+1FFFF without surrogates; anything else
// writes a terminator, leaves the cursor and answers false.
bool Utf8EncodeCodePoint(char*& cursor, uint32_t codePoint);
// Decoding answers false at the terminator or at a lead byte above 0xF7.
bool Utf8DecodeCodePoint(const char*& cursor, uint32_t& codePoint);

// The program's one text type: UTF-8 with byte indices, a length counted on demand, a buffer
// sized by powers of two, and a cached lower-case copy for case-insensitive work.
class ClsString
{
public:
    ClsString() = default;
    ClsString(const char* text);
    ClsString(const void* bytes, size_t count);
    ClsString(const ClsString& other);
    ClsString(ClsString&& other) noexcept;
    ClsString(const ClsString& first, const ClsString& second);
    ClsString(const ClsString& first, const char* second);
    ClsString(const char* first, const ClsString& second);
    ~ClsString();

    void Assign(const ClsString& other);
    void Assign(const char* text);
    // count bytes (any values); the buffer already held is kept when it has room, so a string
    // filled row after row allocates only when a row is longer than any before.
    void Assign(const void* bytes, size_t count);
    ClsString& operator=(const ClsString& other);
    ClsString& operator=(ClsString&& other) noexcept;
    ClsString& operator=(const char* text);
    void Swap(ClsString& other) noexcept;

    const char* CStr() const;
    uint32_t Length() const;
    // A counted length spares reading the text itself (a cache miss per string when a large
    // list's rows are laid out).
    bool IsEmpty() const { return text_ == nullptr || (length_ == 0 && text_[0] == 0); }
    // Makes room for count bytes plus a terminator and hands out the buffer to be filled;
    // the length is counted again when next needed.
    char* GetBuffer(size_t count);
    // Takes a buffer allocated with malloc; Detach hands it back (free it with free).
    void Attach(char* buffer);
    char* Detach();

    // Points at length bytes (and the terminator after them) that live elsewhere, in memory
    // that outlasts this string and does not change: a parsed tree's arena. The text is copied
    // into a buffer of the string's own before any change, and when the string is moved or
    // swapped, so a borrowed text never leaves the object that borrowed it.
    void Borrow(const char* text, uint32_t length);
    // Makes a borrowed text the string's own (nothing happens to one it owns).
    void Own();
    bool IsBorrowed() const { return borrowed_; }

    bool operator==(const ClsString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const ClsString& other) const;
    bool operator!=(const char* text) const;
    // Orders by bytes taken as signed values (as sorted lists of the program expect).
    bool operator<(const ClsString& other) const;
    bool operator>(const ClsString& other) const;
    // -1, 0 or 1 as operator< and operator> order the two, in one pass where the two operators
    // take two (sorting thousands of titles).
    int32_t Order(const ClsString& other) const;
    // Three-way compare by unsigned bytes. With ignoreCase, the char* form lowers only this
    // side: the argument must already be lower case.
    int Compare(const ClsString& other, bool ignoreCase = false) const;
    int Compare(const char* text, bool ignoreCase = false) const;
    uint32_t Hash() const;
    // The hash of a string holding these bytes (none of them a NUL).
    static uint32_t HashBytes(const char* bytes, size_t count);

    // Byte index of the first occurrence, or -1. With ignoreCase, the char* form searches the
    // lower-case copy for the argument exactly as given.
    int32_t Find(const ClsString& needle, bool ignoreCase = false) const;
    int32_t Find(const char* needle, bool ignoreCase = false) const;
    int32_t FindFrom(size_t start, const char* needle) const;

    ClsString Left(size_t count) const;
    ClsString Mid(size_t start) const;
    ClsString Mid(size_t start, size_t count) const;
    ClsString Right(size_t count) const;

    void Append(const ClsString& other);
    void Append(const char* text);
    void AppendText(const char* text, size_t count);
    void AppendCodePoint(uint32_t codePoint);
    // Decodes the code point at index and moves index past it; 0 at the end.
    uint32_t NextCodePoint(size_t& index) const;

    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool FormatV(const char* format, va_list args);
    void Replace(const char* from, const char* to);
    int32_t CountPieces(const char* separator) const;
    void Split(const char* separator, ClsList<ClsString>& pieces) const;
    // Removes spaces and tabs at both ends (and, with eachLine, at both ends of every line).
    void Trim(bool eachLine = false);
    ClsString ToUpper() const;

private:
    void SetBytes(const char* bytes, size_t count);
    void DropLowerCopy() const;
    const char* LowerCopy() const;
    bool ResizeForLength(uint32_t oldLength, uint32_t newLength);
    void FreeAll();

    mutable uint32_t length_ = 0; // 0: not yet counted
    bool borrowed_ = false;       // text_ is not ours to free or change
    char* text_ = nullptr;
    mutable char* lowerCopy_ = nullptr;
};
