#pragma once

#include "net/HttpMessage.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Reads a received header block (the status or request line and the header lines, separated by
// "\r\n", without the empty line that ends the block) into a response or request record.
class ClsHttpParser
{
public:
    // Empty text succeeds with nothing parsed. On failure the record keeps what was read and
    // error receives the first error's text.
    bool ParseResponse(const ClsString& text, ClsHttpResponse& response, ClsString& error);
    bool ParseRequest(const ClsString& text, ClsHttpMessage& request, ClsString& error);

private:
    static constexpr size_t kErrorSize = 1024;
    static constexpr size_t kNotFound = SIZE_MAX;

    void Begin(const char* text);
    bool SkipBlanks();
    bool ScanTo(bool allowEnd, std::initializer_list<const char*> tokens, size_t& spanEnd);
    bool SkipLiteral(const char* literal);
    ClsString SubString(size_t start, size_t end) const;
    size_t FindToken(const char* literal) const;
    bool LooksAt(const char* literal) const;
    bool AtEnd() const { return position_ >= length_; }
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FailCouldNotFind(const char* token);

    bool ParseVersion(ClsString& version, bool atLineEnd);
    bool ParseHeaderLine(ClsHttpHeader& header);
    bool ParseHeaderLines(ClsHttpHeaderList& headers);

    const char* text_ = "";
    size_t length_ = 0;
    size_t position_ = 0;
    bool failed_ = false;
    char error_[kErrorSize] = {0};
    int32_t line_ = 1;
};

// Writes request and response records as HTTP/1.x text.
class ClsHttpWriter
{
public:
    // False (and nothing written) when a part that goes to the wire unencoded (method, host,
    // port, path, query names, header names, values and items) holds a CR, LF or NUL byte,
    // which could end the line early and smuggle in text of its own.
    static bool RequestToString(const ClsHttpMessage& message, ClsString& text);
    static bool ResponseToString(const ClsHttpResponse& response, ClsString& text);
};
