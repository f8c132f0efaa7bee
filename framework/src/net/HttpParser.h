#pragma once

#include "core/Scanner.h"
#include "net/HttpMessage.h"

#include <cstddef>
#include <cstdint>

// Reads a received header block (the status or request line and the header lines, separated by
// "\r\n", without the empty line that ends the block) into a response or request record.
class ClsHttpParser : private ClsScanner
{
public:
    // Empty text succeeds with nothing parsed. On failure the record keeps what was read and
    // error receives the first error's text.
    bool ParseResponse(const ClsString& text, ClsHttpResponse& response, ClsString& error);
    bool ParseRequest(const ClsString& text, ClsHttpMessage& request, ClsString& error);

private:
    bool ParseVersion(ClsString& version, bool atLineEnd);
    bool ParseHeaderLine(ClsHttpHeader& header);
    bool ParseHeaderLines(ClsHttpHeaderList& headers);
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
