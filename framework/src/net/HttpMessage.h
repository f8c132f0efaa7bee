#pragma once

#include "core/List.h"
#include "core/String.h"

#include <cstdint>

// Percent-encoding of URL parts: A-Z a-z 0-9 and ! ' ( ) * - . _ ~ stay, every other byte
// becomes "%" and two upper-case hexadecimal digits.
ClsString UrlEncode(const ClsString& text);
// Turns "%" and two hexadecimal digits into the byte; any other "%" and "+" stay as they are.
ClsString UrlDecode(const ClsString& text);

struct ClsHttpPair
{
    ClsString name;
    ClsString value;
};

// A header holds either a plain value or, when the value is empty, items written as key=value
// joined by "; " (an item with an empty key is written as its value alone).
struct ClsHttpHeader
{
    ClsString name;
    ClsString value;
    ClsList<ClsHttpPair> items;
};

using ClsHttpHeaderList = ClsList<ClsHttpHeader>;

// Writes the headers to the log, one a line, hiding the values of passwords, cookies (sent and
// received) and credentials, whatever the case of their names.
void LogHttpHeaders(const ClsHttpHeaderList& headers);

// An HTTP request: method, target and headers.
class ClsHttpMessage
{
public:
    ClsHttpHeaderList headers;
    ClsString method;
    // Empty for an ordinary request; "http" when the request goes to a plain proxy.
    ClsString scheme;
    ClsString host;
    ClsString port;
    // Written to the wire unchanged: callers encode its parts themselves.
    ClsString path;
    // Values are percent-encoded on the wire.
    ClsList<ClsHttpPair> query;
    // Kept but never written.
    ClsString fragment;
    ClsString version;

    void Swap(ClsHttpMessage& other) noexcept;
    void Clear();

    // The value of the first header with that name, ignoring case.
    bool GetHeader(const ClsString& name, ClsString& value) const;
    bool AddHeader(const ClsString& name, const ClsString& value);
    // With an empty key the same as AddHeader; otherwise a new header with the single item.
    bool AddHeaderItem(const ClsString& name, const ClsString& key, const ClsString& value);
    // Sets the value (empty key) or one item of the first header of that exact name, adding
    // the header when there is none.
    bool SetHeader(const ClsString& name, const ClsString& key, const ClsString& value);
    bool SetCookie(const ClsString& key, const ClsString& value);
    bool AddQueryParameter(const ClsString& name, const ClsString& value);
    static void LogHeaders(const ClsHttpHeaderList& headerList) { LogHttpHeaders(headerList); }
};

// An HTTP response: status line and headers.
class ClsHttpResponse
{
public:
    ClsHttpHeaderList headers;
    ClsString version;
    int32_t status = 0;
    ClsString reason;

    void Swap(ClsHttpResponse& other) noexcept;
    void Clear();
    bool GetHeader(const ClsString& name, ClsString& value) const;
    // The sender's clock when it answered, from the Date header ("Sun, 06 Nov 1994 08:49:37
    // GMT"), in seconds since 1970-01-01 UTC; false without a readable one.
    bool GetDate(int64_t& seconds) const;
};

struct ClsHttpVersion
{
    uint16_t major = 0;
    uint16_t minor = 0;

    // Reads "HTTP/major.minor"; fields that do not match stay 0.
    void Parse(const ClsString& text);
    // "HTTP/major.minor", or "HTTP/major" for a version such as 2.0.
    ClsString Format() const;
    bool operator<(const ClsHttpVersion& other) const
    {
        return major < other.major || (major == other.major && minor < other.minor);
    }
};
