/*
 * Moves a byte cursor through NUL-terminated text, with a failure flag, an error text and a line
 * number kept beside it. Begin resets all of these for a new text; the skipping and searching
 * steps then check the flag and advance the cursor, and the searches go through FindToken.
 * Searches count no lines, so a parser that jumps over text with them calls CountLines for the
 * part it passed.
 */
#include "core/Scanner.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void ClsScanner::Begin(const char* text, size_t position)
{
    Begin(text, text != nullptr ? std::strlen(text) : 0, position);
}

void ClsScanner::Begin(const char* text, size_t length, size_t position)
{
    text_ = text != nullptr ? text : "";
    length_ = text != nullptr ? length : 0;
    position_ = position < length_ ? position : length_;
    failed_ = false;
    error_[0] = 0;
    line_ = 1;
}

bool ClsScanner::LooksAt(const char* literal) const
{
    size_t count = std::strlen(literal);
    // Relies on position_ not exceeding length_, or the subtraction would wrap; the length test
    // keeps memcmp inside the text.
    return count <= length_ - position_ && std::memcmp(text_ + position_, literal, count) == 0;
}

bool ClsScanner::SkipWhitespace()
{
    if (failed_)
        return false;
    size_t start = position_;
    for (;;)
    {
        // No test for the end is needed: the closing NUL is not whitespace and ends the loop.
        char c = text_[position_];
        if (c == ' ' || c == '\t' || c == '\r')
            ++position_;
        else if (c == '\n')
        {
            ++position_;
            ++line_;
        }
        else
            break;
    }
    return position_ != start;
}

bool ClsScanner::SkipBlanks()
{
    if (failed_)
        return false;
    size_t start = position_;
    while (text_[position_] == ' ' || text_[position_] == '\t')
        ++position_;
    return position_ != start;
}

bool ClsScanner::SkipLiteral(const char* literal)
{
    return SkipBytes(std::strlen(literal));
}

bool ClsScanner::SkipBytes(size_t count)
{
    if (failed_)
        return false;
    if (count > length_ - position_)
    {
        // The rest of the text is given up, so AtEnd() holds after this failure.
        position_ = length_;
        Fail("End of statement reached");
        return false;
    }
    position_ += count;
    return true;
}

ClsString ClsScanner::SubString(size_t start, size_t end) const
{
    if (end > length_)
        end = length_;
    if (start >= end)
        return ClsString();
    return ClsString(text_ + start, end - start);
}

size_t ClsScanner::FindToken(const char* literal) const
{
    const char* hit = std::strstr(text_ + position_, literal);
    return hit == nullptr ? kNotFound : static_cast<size_t>(hit - text_);
}

bool ClsScanner::FindText(const char* literal, ClsString& found)
{
    found = ClsString();
    if (failed_)
        return false;
    size_t hit = FindToken(literal);
    if (hit == kNotFound)
    {
        FailCouldNotFind(literal);
        return false;
    }
    found = SubString(position_, hit);
    position_ = hit;
    return true;
}

bool ClsScanner::ScanTo(bool allowEnd, std::initializer_list<const char*> tokens, size_t& spanEnd)
{
    spanEnd = position_;
    if (failed_)
        return false;
    // kNotFound is the largest size_t, so a real hit is smaller: hits at 12 and 7 and one missing
    // token leave 7.
    size_t nearest = kNotFound;
    for (const char* token : tokens)
    {
        size_t hit = FindToken(token);
        if (hit < nearest)
            nearest = hit;
    }
    if (nearest == kNotFound)
    {
        if (!allowEnd)
        {
            Fail("Error on line %d, %s", line_, "Could not find expected token");
            return false;
        }
        nearest = length_;
    }
    position_ = nearest;
    spanEnd = nearest;
    return true;
}

void ClsScanner::Fail(const char* format, ...)
{
    failed_ = true;
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(error_, sizeof error_, format, args) < 0)
        error_[0] = 0;
    va_end(args);
}

void ClsScanner::FailCouldNotFind(const char* token)
{
    Fail("Error on line %d, %s '%s'", line_, "Could not find", token);
}

void ClsScanner::ClearError()
{
    failed_ = false;
    error_[0] = 0;
}

void ClsScanner::CountLines(size_t start, size_t end)
{
    if (end > length_)
        end = length_;
    for (const char* p = text_ + start; p < text_ + end; ++p)
    {
        // memchr jumps straight to the next LF and the loop's ++p steps over it; the four bytes of
        // "a\nb\n" add 2 to line_.
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(text_ + end - p)));
        if (p == nullptr)
            break;
        ++line_;
    }
}
