/*
 * Converts between HTTP header text and the request and response records. The parser walks the
 * text with one shared position: the first line is taken apart piece by piece, then
 * ParseHeaderLines reads header lines until the text ends. Failures are noted in failed_ and
 * error_, which both entry points reset at the start and look at again before returning. The
 * writer works the other way without state of its own: it first refuses fields that would break
 * the line structure, then builds the text in a buffer and hands it over by a swap.
 */
#include "net/HttpParser.h"


// In a request line the version comes last and runs to the line's end (atLineEnd); in a status
// line it stops at the space before the status. The position is left behind that separator, ready
// for the next field.
bool ClsHttpParser::ParseVersion(ClsString& version, bool atLineEnd)
{
    SkipBlanks();
    if (failed_)
        return false;
    size_t start = position_;
    size_t end;
    if (atLineEnd)
    {
        ScanTo(true, {"\r\n"}, end);
        version = SubString(start, end);
        if (LooksAt("\r\n"))
            SkipLiteral("\r\n");
        return !failed_;
    }
    end = FindToken(" ");
    if (end == kNotFound)
    {
        FailCouldNotFind(" ");
        return false;
    }
    version = SubString(start, end);
    position_ = end;
    return SkipLiteral(" ");
}

bool ClsHttpParser::ParseHeaderLine(ClsHttpHeader& header)
{
    SkipBlanks();
    if (failed_)
        return false;
    size_t nameStart = position_;
    size_t colon = FindToken(":");
    if (colon == kNotFound)
    {
        FailCouldNotFind(":");
        return false;
    }
    header.name = SubString(nameStart, colon);
    position_ = colon;
    SkipLiteral(":");
    size_t afterColon = position_;

    SkipBlanks();
    size_t valueStart = position_;
    size_t valueEnd;
    ScanTo(true, {"\r\n"}, valueEnd);
    // The whole value is decoded for GetHeader, but the items are split from the raw text and
    // decoded one by one. So "a=1%3B2" gives the single item a with "1;2"; decoding first would
    // split it at the ";".
    header.value = UrlDecode(SubString(valueStart, valueEnd));

    // The same text again as items: key=value pairs separated by "," or ";".
    position_ = afterColon;
    // Carries a name from the pass that meets "=" to the next pass, which reads the value: "a=1"
    // takes two passes.
    ClsString key;
    ClsString value;
    for (;;)
    {
        SkipBlanks();
        size_t spanStart = position_;
        size_t spanEnd;
        if (!ScanTo(true, {"=", ",", ";", "\r\n"}, spanEnd))
            return false;
        if (LooksAt("="))
        {
            key = SubString(spanStart, spanEnd);
            SkipLiteral("=");
            continue;
        }
        value = UrlDecode(SubString(spanStart, spanEnd));
        // An empty value makes no item, so "a=" shows up only in header.value.
        if (!value.IsEmpty())
            header.items.Append(ClsHttpPair{key, value});
        if (LooksAt(",") || LooksAt(";"))
        {
            // Without this reset the "b" in "a=1, b" would be stored under the name a instead of
            // with an empty name.
            key = ClsString();
            value = ClsString();
            SkipLiteral(",");
            continue;
        }
        // The last line of the block may end with the text itself, without a "\r\n".
        if (LooksAt("\r\n"))
            SkipLiteral("\r\n");
        return !failed_;
    }
}

// Headers are added to those already in the list, and a line that fails is not added, while the
// lines before it stay. A caller that reuses a record has to clear it first.
bool ClsHttpParser::ParseHeaderLines(ClsHttpHeaderList& headers)
{
    while (!failed_ && !AtEnd())
    {
        ClsHttpHeader header;
        if (!ParseHeaderLine(header))
            return false;
        headers.Append(header);
    }
    return !failed_;
}

bool ClsHttpParser::ParseResponse(const ClsString& text, ClsHttpResponse& response, ClsString& error)
{
    failed_ = false;
    error_[0] = 0;
    error = ClsString();
    if (text.IsEmpty())
        return true;
    Begin(text.CStr());
    bool ok = ParseVersion(response.version, false);
    if (ok)
    {
        SkipBlanks();
        if (AtEnd() || text_[position_] < '0' || text_[position_] > '9')
        {
            ok = false;
        }
        else
        {
            // Digits past what a status needs would overflow; they make the line unreadable.
            int64_t status = 0;
            while (position_ < length_ && text_[position_] >= '0' && text_[position_] <= '9')
            {
                // The value stops growing once it is past 999999: "1234567" reaches 1234567 at its
                // seventh digit, which clears ok. Further digits are only stepped over, so status
                // stays below ten million and cannot overflow.
                if (status <= 999999)
                    status = status * 10 + (text_[position_] - '0');
                ++position_;
                if (status > 999999)
                    ok = false;
            }
            response.status = ok ? static_cast<int32_t>(status) : 0;
            if (!ok)
                Fail("Error on line %d, %s", line_, "Status code out of range");
        }
    }
    if (ok)
    {
        // A status line without a reason phrase may end right after the digits; the line's end
        // must then stay, or the reason would swallow the next header line.
        if (!AtEnd() && !LooksAt("\r\n"))
            SkipLiteral(" ");
        SkipBlanks();
        size_t start = position_;
        size_t end;
        ScanTo(true, {"\r\n"}, end);
        response.reason = SubString(start, end);
        if (LooksAt("\r\n"))
            SkipLiteral("\r\n");
        ok = ParseHeaderLines(response.headers);
    }
    // failed_ is tested as well because the results of the skips and of ScanTo above are not
    // looked at.
    if (!ok || failed_)
    {
        error = error_;
        return false;
    }
    return true;
}

bool ClsHttpParser::ParseRequest(const ClsString& text, ClsHttpMessage& request, ClsString& error)
{
    failed_ = false;
    error_[0] = 0;
    error = ClsString();
    if (text.IsEmpty())
        return true;
    Begin(text.CStr());
    size_t end = FindToken(" ");
    if (end == kNotFound)
    {
        FailCouldNotFind(" ");
    }
    else
    {
        // Taken from the very start of the text, so blanks before the method would become part of
        // it.
        request.method = SubString(0, end);
        position_ = end;
        SkipLiteral(" ");
        SkipBlanks();
        size_t start = position_;
        size_t targetEnd = FindToken(" ");
        if (targetEnd == kNotFound)
        {
            FailCouldNotFind(" ");
        }
        else
        {
            ClsString target = SubString(start, targetEnd);
            int32_t mark = target.Find("?");
            // Only the part before "?" is kept: "/a?x=1" gives the path "/a", and request.query is
            // not filled.
            request.path = mark >= 0 ? target.Left(static_cast<size_t>(mark)) : target;
            position_ = targetEnd;
            SkipLiteral(" ");
            if (ParseVersion(request.version, true))
                ParseHeaderLines(request.headers);
        }
    }
    // The result of ParseHeaderLines is not used above; failed_ alone decides.
    if (failed_)
    {
        error = error_;
        return false;
    }
    return true;
}

namespace
{
class ClsWriteBuffer
{
public:
    ClsWriteBuffer() = default;
    void Append(const ClsString& text) { text_.AppendText(text.CStr(), text.Length()); }
    void Append(const char* text) { text_.Append(text); }
    ClsString& Text() { return text_; }

private:
    ClsString text_;
};

// Goes by the stored length, so a NUL inside the text is found too instead of ending the scan.
bool Unsafe(const ClsString& text)
{
    const char* bytes = text.CStr();
    for (uint32_t i = 0, n = text.Length(); i < n; ++i)
    {
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == 0)
            return true;
    }
    return false;
}

// Items are tested even when a value is present and will be written in their place. Since parsing
// decodes "%0D%0A" into a real CR and LF, a record that was received can be refused here as well.
bool HeadersUnsafe(const ClsHttpHeaderList& headers)
{
    for (const ClsHttpHeader& header : headers)
    {
        if (Unsafe(header.name) || Unsafe(header.value))
            return true;
        for (const ClsHttpPair& item : header.items)
        {
            if (Unsafe(item.name) || Unsafe(item.value))
                return true;
        }
    }
    return false;
}

void WriteHeaders(ClsWriteBuffer& out, const ClsHttpHeaderList& headers)
{
    for (const ClsHttpHeader& header : headers)
    {
        out.Append(header.name);
        out.Append(": ");
        // A parsed header holds the same text in both forms; writing the value alone keeps it from
        // appearing twice.
        if (!header.value.IsEmpty())
        {
            out.Append(header.value);
        }
        else
        {
            bool first = true;
            for (const ClsHttpPair& item : header.items)
            {
                if (!first)
                    out.Append("; ");
                first = false;
                if (!item.name.IsEmpty())
                {
                    out.Append(item.name);
                    out.Append("=");
                }
                out.Append(item.value);
            }
        }
        out.Append("\r\n");
    }
}
} // namespace

bool ClsHttpWriter::RequestToString(const ClsHttpMessage& message, ClsString& text)
{
    text = ClsString();
    if (Unsafe(message.method) || Unsafe(message.scheme) || Unsafe(message.host) || Unsafe(message.port) ||
        Unsafe(message.path) || Unsafe(message.version) || HeadersUnsafe(message.headers))
        return false;
    // Only the names need the test, because UrlEncode turns a CR, LF or NUL in a value into "%0D",
    // "%0A" or "%00".
    for (const ClsHttpPair& pair : message.query)
    {
        if (Unsafe(pair.name))
            return false;
    }
    ClsWriteBuffer out;
    out.Append(message.method);
    out.Append(" ");
    if (!message.scheme.IsEmpty() || !message.port.IsEmpty())
    {
        if (!message.scheme.IsEmpty())
        {
            out.Append(message.scheme);
            out.Append("://");
        }
        out.Append(message.host);
        if (!message.port.IsEmpty())
        {
            out.Append(":");
            out.Append(message.port);
        }
    }
    out.Append(message.path);
    bool first = true;
    for (const ClsHttpPair& pair : message.query)
    {
        // The pairs a="x y" and b="1" give "?a=x%20y&b=1". The path must not contain a "?"
        // already, or there would be two.
        out.Append(first ? "?" : "&");
        first = false;
        out.Append(pair.name);
        out.Append("=");
        out.Append(UrlEncode(pair.value));
    }
    out.Append(" ");
    out.Append(message.version);
    out.Append("\r\n");
    ClsString existing;
    // HTTP/1.1 requires a Host header. The lookup ignores case, so a caller's own "host" also
    // prevents a second one.
    if (!message.host.IsEmpty() && !message.GetHeader("Host", existing))
    {
        out.Append("Host: ");
        out.Append(message.host);
        if (!message.port.IsEmpty())
        {
            out.Append(":");
            out.Append(message.port);
        }
        out.Append("\r\n");
    }
    WriteHeaders(out, message.headers);
    out.Append("\r\n");
    text.Swap(out.Text());
    return true;
}

bool ClsHttpWriter::ResponseToString(const ClsHttpResponse& response, ClsString& text)
{
    text = ClsString();
    if (Unsafe(response.version) || Unsafe(response.reason) || HeadersUnsafe(response.headers))
        return false;
    ClsWriteBuffer out;
    out.Append(response.version);
    out.Append(" ");
    ClsString status;
    status.Format("%d", response.status);
    out.Append(status);
    // This space is written even when the reason is empty; ParseResponse accepts a status line
    // with or without it.
    out.Append(" ");
    out.Append(response.reason);
    out.Append("\r\n");
    WriteHeaders(out, response.headers);
    out.Append("\r\n");
    text.Swap(out.Text());
    return true;
}
