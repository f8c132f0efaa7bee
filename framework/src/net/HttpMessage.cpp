/*
 * Provides URL percent-coding, header logging, and the editing and lookup of the request and
 * response records that the parser fills and the writer turns into text. A header can carry a
 * plain value, a list of items or, after parsing, both; logging and writing use the items only
 * while the value is empty, so SetHeader empties the form it does not set. Lookups ignore the case
 * of a name, whereas SetHeader changes only an exact match.
 */
#include "net/HttpMessage.h"

#include "core/Log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
bool KeepsAsIs(unsigned char byte)
{
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
        return true;
    switch (byte)
    {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The first match wins when a name occurs more than once. The pointer leads into the list itself,
// so it must not be kept across a change to the list.
const ClsHttpHeader* FindHeaderIgnoringCase(const ClsHttpHeaderList& headers, const ClsString& name)
{
    for (const ClsHttpHeader& header : headers)
    {
        if (header.name.Compare(name, true) == 0)
            return &header;
    }
    return nullptr;
}
} // namespace

ClsString UrlEncode(const ClsString& text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // The bytes must be unsigned: one from 0x80 up held in a signed char would be negative, and
    // byte >> 4 would index before the start of kDigits.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.CStr());
    uint32_t length = text.Length();
    ClsString result;
    // In the worst case each byte grows to three characters.
    char* out = result.GetBuffer(static_cast<size_t>(length) * 3);
    size_t used = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        unsigned char byte = bytes[i];
        if (KeepsAsIs(byte))
        {
            out[used++] = static_cast<char>(byte);
            continue;
        }
        out[used++] = '%';
        out[used++] = kDigits[byte >> 4];
        out[used++] = kDigits[byte & 15];
    }
    out[used] = 0;
    return result;
}

ClsString UrlDecode(const ClsString& text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.CStr());
    uint32_t length = text.Length();
    ClsString result;
    char* out = result.GetBuffer(length);
    size_t used = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        // Two more bytes must follow the "%". In "%4" at the end of the text i + 2 equals length,
        // so the "%" is copied as it is.
        if (bytes[i] == '%' && i + 2 < length)
        {
            int high = HexValue(bytes[i + 1]);
            int low = HexValue(bytes[i + 2]);
            if (high >= 0 && low >= 0)
            {
                // "%41" gives 4 * 16 + 1 = 65, an "A". The result is not scanned again, so "%2541"
                // becomes "%41" and goes no further.
                out[used++] = static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out[used++] = static_cast<char>(bytes[i]);
    }
    out[used] = 0;
    return result;
}

namespace
{
// Headers whose values would put a password, a session or a credential into the log.
bool IsSecretHeader(const ClsString& name)
{
    static const char* const kSecret[] = {"password", "cookie", "set-cookie", "authorization",
                                          "proxy-authorization"};
    for (const char* secret : kSecret)
    {
        if (name.Compare(secret, true) == 0)
            return true;
    }
    return false;
}
} // namespace

void LogHttpHeaders(const ClsHttpHeaderList& headers)
{
    for (const ClsHttpHeader& header : headers)
    {
        Log("\t%s: ", header.name.CStr());
        // Tested before either form of the header is looked at, so that neither the value nor the
        // items of these headers are printed.
        if (IsSecretHeader(header.name))
        {
            Log("<removed>");
        }
        else if (!header.value.IsEmpty())
        {
            Log("%s", header.value.CStr());
        }
        else
        {
            bool first = true;
            for (const ClsHttpPair& item : header.items)
            {
                if (!first)
                    Log(";");
                first = false;
                if (item.name.IsEmpty())
                    Log("%s", item.value.CStr());
                else
                    Log("%s=%s", item.name.CStr(), item.value.CStr());
            }
        }
        Log("\n");
    }
}

// A field added to the class must be swapped here too, or Clear would leave its old content in
// place.
void ClsHttpMessage::Swap(ClsHttpMessage& other) noexcept
{
    headers.Swap(other.headers);
    method.Swap(other.method);
    scheme.Swap(other.scheme);
    host.Swap(other.host);
    port.Swap(other.port);
    path.Swap(other.path);
    query.Swap(other.query);
    fragment.Swap(other.fragment);
    version.Swap(other.version);
}

void ClsHttpMessage::Clear()
{
    ClsHttpMessage empty;
    Swap(empty);
}

// On a miss value is left untouched. A header holding only items, such as one made by SetCookie,
// is found but yields an empty value.
bool ClsHttpMessage::GetHeader(const ClsString& name, ClsString& value) const
{
    const ClsHttpHeader* header = FindHeaderIgnoringCase(headers, name);
    if (header == nullptr)
        return false;
    value = header->value;
    return true;
}

bool ClsHttpMessage::AddHeader(const ClsString& name, const ClsString& value)
{
    headers.Append(ClsHttpHeader{name, value, {}});
    return true;
}

bool ClsHttpMessage::AddHeaderItem(const ClsString& name, const ClsString& key, const ClsString& value)
{
    if (key.IsEmpty())
        return AddHeader(name, value);
    ClsHttpHeader header{name, ClsString(), {}};
    header.items.Append(ClsHttpPair{key, value});
    headers.Append(header);
    return true;
}

// With "cookie" stored, setting "Cookie" adds a second header. Later headers of the same name stay
// as they are, because the first match returns.
bool ClsHttpMessage::SetHeader(const ClsString& name, const ClsString& key, const ClsString& value)
{
    for (ClsHttpHeader& header : headers)
    {
        if (header.name != name)
            continue;
        if (key.IsEmpty())
        {
            header.value = value;
            header.items.Clear();
            return true;
        }
        // A leftover value would be written instead of the items and hide the change. A parsed
        // header carries on with the items ParseHeaderLine made from the same text.
        header.value = ClsString();
        for (ClsHttpPair& item : header.items)
        {
            if (item.name == key)
            {
                item.value = value;
                return true;
            }
        }
        header.items.Append(ClsHttpPair{key, value});
        return true;
    }
    return AddHeaderItem(name, key, value);
}

// Cookies become items of one header: setting a to 1 and then b to 2 is written as "Cookie: a=1;
// b=2".
bool ClsHttpMessage::SetCookie(const ClsString& key, const ClsString& value)
{
    return SetHeader("Cookie", key, value);
}

// The value is stored raw because RequestToString encodes it; encoding it beforehand would turn a
// space into "%2520".
bool ClsHttpMessage::AddQueryParameter(const ClsString& name, const ClsString& value)
{
    query.Append(ClsHttpPair{name, value});
    return true;
}

void ClsHttpResponse::Swap(ClsHttpResponse& other) noexcept
{
    headers.Swap(other.headers);
    version.Swap(other.version);
    std::swap(status, other.status);
    reason.Swap(other.reason);
}

void ClsHttpResponse::Clear()
{
    ClsHttpResponse empty;
    Swap(empty);
}

bool ClsHttpResponse::GetHeader(const ClsString& name, ClsString& value) const
{
    const ClsHttpHeader* header = FindHeaderIgnoringCase(headers, name);
    if (header == nullptr)
        return false;
    value = header->value;
    return true;
}

// Works on the plain value, because the comma after the weekday makes ParseHeaderLine split the
// date into two items. seconds is written only on success.
bool ClsHttpResponse::GetDate(int64_t& seconds) const
{
    ClsString value;
    char weekday[4] = {};
    char month[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The fields hold a date only once GetHeader has succeeded and sscanf has filled all seven, so
    // the range tests come last. Second 60 is let through for a leap second, which timegm carries
    // into the next minute.
    if (!GetHeader("Date", value) ||
        std::sscanf(value.CStr(), "%3s, %d %3s %d %d:%d:%d GMT", weekday, &day, month, &year, &hour, &minute,
                    &second) != 7 ||
        year < 1970 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    for (int index = 0; index < 12; ++index)
    {
        if (std::strcmp(month, kMonths[index]) != 0)
            continue;
        std::tm parts{};
        // tm counts years from 1900 and months from 0: "Sun, 06 Nov 1994 08:49:37 GMT" gives
        // tm_year 94, tm_mon 10 and a result of 784111777.
        parts.tm_year = year - 1900;
        parts.tm_mon = index;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // timegm reads the fields as UTC, where mktime would apply the local time zone.
        seconds = static_cast<int64_t>(timegm(&parts));
        return true;
    }
    return false;
}

void ClsHttpVersion::Parse(const ClsString& text)
{
    // sscanf stores only what it matches, so without this reset "HTTP/2" would keep an earlier
    // minor number.
    major = minor = 0;
    std::sscanf(text.CStr(), "HTTP/%hu.%hu", &major, &minor);
}

ClsString ClsHttpVersion::Format() const
{
    ClsString text;
    if (major == 1 || minor != 0)
        text.Format("HTTP/%hu.%hu", major, minor);
    else
        text.Format("HTTP/%hu", major);
    return text;
}
