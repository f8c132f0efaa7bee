#pragma once

#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// The cursor and error state that the program's text parsers (JSON, XML, HTTP header blocks)
// share, with the scanning steps they have in common. A parser derives from it and reads the
// protected fields directly in its hot loops.
//
// Conventions every parser keeps:
// - The text is NUL-terminated and ends at its first NUL; no step reads past it.
// - Once a step fails, every later step does nothing and answers false, so the first failure
//   stands unless a parser deliberately reports again (Fail always overwrites).
// - Error texts name the line counted so far ("Error on line %d, ..."); the line starts at 1
//   and grows for every LF that SkipWhitespace passes (parsers add the LFs they consume
//   themselves with CountLines).
class ClsScanner
{
public:
    static constexpr size_t kErrorSize = 1024;
    static constexpr size_t kNotFound = SIZE_MAX;

    // Starts a scan of text (NUL-terminated, may be null for none) at a byte offset, which is
    // clamped to the end: line 1, not failed, empty error.
    void Begin(const char* text, size_t position = 0);
    // The same for a text whose length is known (the bytes up to it must be readable and a
    // NUL must follow them); a NUL inside still ends every scan.
    void Begin(const char* text, size_t length, size_t position);

    const char* GetText() const { return text_; }
    size_t GetLength() const { return length_; }
    size_t GetPosition() const { return position_; }
    // Moves to an offset (clamped to the end of the text).
    void SetPosition(size_t position) { position_ = position < length_ ? position : length_; }
    int32_t GetLine() const { return line_; }
    bool IsFailed() const { return failed_; }
    const char* GetError() const { return error_; }
    bool AtEnd() const { return position_ >= length_; }
    // The byte at the position, 0 at the end.
    char Peek() const { return text_[position_]; }
    // Whether the text continues with the literal, compared byte for byte.
    bool LooksAt(const char* literal) const;

    // Skips spaces, tabs, CRs and LFs, counting the LFs; true when at least one was skipped.
    bool SkipWhitespace();
    // Skips spaces and tabs only; true when at least one was skipped.
    bool SkipBlanks();
    // Moves over as many bytes as the literal has, without comparing them (callers compare
    // first). When the text ends first, stops at the end and fails with
    // "End of statement reached".
    bool SkipLiteral(const char* literal);
    bool SkipBytes(size_t count);
    // A string of the bytes in [start, end), both clamped to the text.
    ClsString SubString(size_t start, size_t end) const;
    // The offset of the next occurrence of the literal at or after the position, or kNotFound.
    size_t FindToken(const char* literal) const;
    // Finds the literal from the position on. Found: found receives the bytes up to it and the
    // position moves to it (the literal itself is not consumed). Not found: found is empty,
    // the position stays and the scan fails with "Error on line %d, Could not find '%s'".
    bool FindText(const char* literal, ClsString& found);
    // Finds the nearest occurrence of any of the tokens. Found: the position moves to it and
    // spanEnd receives its offset. Not found: with allowEnd the position and spanEnd move to
    // the end of the text; without it the scan fails with
    // "Error on line %d, Could not find expected token".
    bool ScanTo(bool allowEnd, std::initializer_list<const char*> tokens, size_t& spanEnd);

    // Records a failure (always overwriting the previous text, cut to 1023 bytes).
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "Error on line %d, Could not find '%s'".
    void FailCouldNotFind(const char* token);
    // Back to no failure and an empty error text; the position and line stay.
    void ClearError();
    // Adds the LFs among the bytes [start, end) to the line counter.
    void CountLines(size_t start, size_t end);

protected:
    const char* text_ = "";
    size_t length_ = 0;
    size_t position_ = 0;
    bool failed_ = false;
    char error_[kErrorSize] = {0};
    int32_t line_ = 1;
};
