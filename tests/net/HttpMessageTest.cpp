/*
 * Checks how ClsHttpMessage stores headers, cookies and query parameters, and how that data is
 * written, logged, copied and swapped. Messages are built by hand without a network; ClsHttpWriter
 * turns them into text where the written form matters. The tests also cover percent-encoding,
 * version numbers and the reading of Date headers. The logging tests open a log file, close it and
 * only then read it.
 */
#include "core/Log.h"
#include "net/HttpMessage.h"
#include "net/HttpParser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Converts by length, so embedded zero bytes survive and gtest can compare and print the result.
std::string Text(const ClsString& text)
{
    return std::string(text.CStr(), text.Length());
}

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. After a
// failed write the caller still gets whatever text was left.
std::string Wire(const ClsHttpMessage& message)
{
    ClsString text;
    EXPECT_TRUE(ClsHttpWriter::RequestToString(message, text));
    return Text(text);
}

int CountOf(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}
} // namespace

TEST(HttpMessageTest, SetHeaderMatchesExactNameWhileGetHeaderIgnoresCase)
{
    ClsHttpMessage message;
    message.AddHeader("host", "first");
    // "Host" does not equal "host" exactly, so this appends a second header instead of replacing
    // the first.
    message.SetHeader("Host", "", "second");
    ASSERT_EQ(message.headers.Count(), 2);
    ClsString value;
    // The lookup ignores case and takes the first match in list order, so the older "host" wins
    // over "Host".
    ASSERT_TRUE(message.GetHeader("HOST", value));
    EXPECT_EQ(Text(value), "first");
    EXPECT_FALSE(message.GetHeader("Accept", value));

    // This time an exact match exists, so its value is replaced in place and the count stays at
    // two.
    message.SetHeader("Host", "", "third");
    EXPECT_EQ(message.headers.Count(), 2);
    EXPECT_EQ(Text(message.headers.Tail()->value.value), "third");
}

TEST(HttpMessageTest, CookieItemsAreReplacedOrAppended)
{
    ClsHttpMessage message;
    message.method = "GET";
    message.path = "/";
    message.version = "HTTP/1.1";
    message.SetCookie("SESSIONID", "one");
    // The same cookie name replaces the value inside the one Cookie header. A new name, as below,
    // adds an item to that header.
    message.SetCookie("SESSIONID", "two");
    ASSERT_EQ(message.headers.Count(), 1);
    ASSERT_EQ(message.headers.Head()->value.items.Count(), 1);
    EXPECT_EQ(Text(message.headers.Head()->value.items.Head()->value.value), "two");
    message.SetCookie("theme", "dark");
    EXPECT_NE(Wire(message).find("\r\nCookie: SESSIONID=two; theme=dark\r\n"), std::string::npos);
}

TEST(HttpMessageTest, HeaderItemWithEmptyKeyIsWrittenAsItsValue)
{
    ClsHttpMessage message;
    message.method = "GET";
    message.path = "/";
    message.version = "HTTP/1.1";
    message.AddHeaderItem("Accept", "", "text/plain");
    message.AddHeaderItem("Content-Type", "charset", "utf-8");
    // Inserting after null puts the item at the front. It has an empty key, so it is written
    // without an equals sign, ahead of the charset.
    message.headers.Tail()->value.items.InsertAfter(nullptr, ClsHttpPair{"", "text/html"});
    std::string wire = Wire(message);
    EXPECT_NE(wire.find("\r\nAccept: text/plain\r\n"), std::string::npos);
    EXPECT_NE(wire.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
}

TEST(HttpMessageTest, UrlEncodeAndDecode)
{
    // Encoding works byte by byte, so the two UTF-8 bytes become two escapes with upper-case
    // digits. The slash is encoded as well, so a whole path cannot be passed through without
    // losing its separators.
    EXPECT_EQ(Text(UrlEncode("a b/\xC3\xBC")), "a%20b%2F%C3%BC");
    EXPECT_EQ(Text(UrlEncode("AZaz09!'()*-._~")), "AZaz09!'()*-._~");
    EXPECT_EQ(Text(UrlEncode("+&=%")), "%2B%26%3D%25");

    struct Case
    {
        const char* in;
        const char* out;
    };
    // Escapes that are cut short or not hexadecimal stay as they are, and a plus sign is not
    // turned into a space. Digits of either case work: %4a is 0x4A, "J".
    const Case cases[] = {
        {"%41%4a", "AJ"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz", "%zz"}, {"a+b", "a+b"}, {"%C3%bc", "\xC3\xBC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(UrlDecode(c.in)), c.out) << c.in;
}

TEST(HttpMessageTest, VersionFormatAndParse)
{
    ClsHttpVersion version;
    version.Parse("HTTP/1.0");
    EXPECT_EQ(Text(version.Format()), "HTTP/1.0");
    version.Parse("HTTP/2.0");
    EXPECT_EQ(Text(version.Format()), "HTTP/2");
    // The same object held 2.0 before, so this shows that text it cannot parse resets both numbers
    // to zero.
    version.Parse("ICY 200");
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 0);
    // The major number decides first: 1.1 is below 2.0 although its minor number is larger.
    ClsHttpVersion a{1, 0}, b{1, 1}, c{2, 0};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(b < a);
}

TEST(HttpMessageTest, CopyOfLongHeaderListIsMarkedInTheLog)
{
    TempFolder folder;
    OpenLogFile(ClsString((folder / "copy.log").c_str()), false);
    ClsHttpMessage nine;
    for (int i = 0; i < 9; ++i)
        nine.AddHeader("X", "y");
    ClsHttpMessage copy = nine;
    // This copies nine headers too and so stays quiet; the tenth is added afterwards. Only the
    // copy of ten below logs the warning, hence the single line expected.
    ClsHttpMessage ten = nine;
    ten.AddHeader("X", "y");
    ClsHttpMessage copy2 = ten;
    EXPECT_EQ(copy.headers.Count(), 9);
    EXPECT_EQ(copy2.headers.Count(), 10);
    CloseLogFile();
    EXPECT_EQ(CountOf(ReadWholeFile(folder / "copy.log"), "Warning list copy\n"), 1);
}

TEST(HttpMessageTest, LogHidesPasswordAndCookieValues)
{
    TempFolder folder;
    OpenLogFile(ClsString((folder / "headers.log").c_str()), false);
    ClsHttpMessage message;
    message.AddHeader("password", "hunter2");
    message.SetCookie("SESSIONID", "secret-session");
    message.AddHeaderItem("Content-Type", "charset", "utf-8");
    // Header names stay readable while the values of password and Cookie are replaced. The third
    // header shows that other values are written in full.
    ClsHttpMessage::LogHeaders(message.headers);
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "headers.log");
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("secret-session"), std::string::npos);
    EXPECT_NE(log.find("\tpassword: <removed>\n"), std::string::npos);
    EXPECT_NE(log.find("\tCookie: <removed>\n"), std::string::npos);
    EXPECT_NE(log.find("\tContent-Type: charset=utf-8\n"), std::string::npos);
}

TEST(HttpMessageTest, SwapExchangesEverything)
{
    ClsHttpMessage a;
    a.method = "GET";
    a.AddHeader("A", "1");
    a.AddQueryParameter("q", "x");
    ClsHttpMessage b;
    b.method = "POST";
    a.Swap(b);
    // Each side is checked for what the other had: a is left with b's empty lists, and b takes
    // over the method, header and query parameter.
    EXPECT_EQ(Text(a.method), "POST");
    EXPECT_TRUE(a.headers.IsEmpty());
    EXPECT_EQ(Text(b.method), "GET");
    EXPECT_EQ(b.headers.Count(), 1);
    EXPECT_EQ(b.query.Count(), 1);
}

TEST(HttpMessageTest, DateHeaderIsReadAsSecondsSinceTheEpoch)
{
    struct Case
    {
        const char* header; // null: no Date header
        bool read;
        int64_t seconds;
    };
    // The first date is 9075 whole days and 31777 seconds: 9075 * 86400 + 31777 = 784111777. Zero
    // is a valid time, so only the return value tells the epoch from a failed read; an unknown
    // month or an hour of 25 fails.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Sun, 10 Mar 2024 12:00:00 GMT", true, 1710072000},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Sun, 06 Nvb 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 1994 25:49:37 GMT", false, 0},
        {"yesterday", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header != nullptr ? c.header : "(none)");
        ClsHttpResponse response;
        // The name is stored in lower case, so the lookup has to ignore case.
        if (c.header != nullptr)
            response.headers.Append(ClsHttpHeader{"date", c.header, {}});
        int64_t seconds = -1;
        EXPECT_EQ(response.GetDate(seconds), c.read);
        if (c.read)
        {
            // Compared only after a successful read; these tests promise nothing about the output
            // after a failed one.
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}
