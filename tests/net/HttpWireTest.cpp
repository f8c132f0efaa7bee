/*
 * Checks the HTTP/1 text format in both directions: ClsHttpParser reads header blocks into
 * records, and ClsHttpWriter turns records into text. The parser is given a block without the
 * blank line that ends it, while the writer's output includes that line. Both report failure
 * through their return value, and the parser can add an error text. Inputs and expected outputs
 * are literal strings, so a change in spacing, order or escaping shows up directly.
 */
#include "net/HttpParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string Text(const ClsString& text)
{
    return std::string(text.CStr(), text.Length());
}

// A plain copy of a parsed header in standard types, so that whole item lists can be compared with
// one ==.
struct ParsedHeader
{
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> items;
};

// Keeps the order of headers and items, which the tests below rely on when they index the result.
std::vector<ParsedHeader> Headers(const ClsHttpHeaderList& list)
{
    std::vector<ParsedHeader> result;
    for (const ClsHttpHeader& header : list)
    {
        ParsedHeader parsed{Text(header.name), Text(header.value), {}};
        for (const ClsHttpPair& item : header.items)
            parsed.items.emplace_back(Text(item.name), Text(item.value));
        result.push_back(parsed);
    }
    return result;
}

// Sets only what a request line needs. Host and scheme stay empty, so the writer adds no Host
// header and uses the short form of the target until a test fills them in.
ClsHttpMessage Request(const char* method, const char* path)
{
    ClsHttpMessage message;
    message.method = method;
    message.path = path;
    message.version = "HTTP/1.1";
    return message;
}

// A refused message is reported as a test failure here, so tests that expect a refusal call the
// writer directly.
std::string Wire(const ClsHttpMessage& message)
{
    ClsString text;
    EXPECT_TRUE(ClsHttpWriter::RequestToString(message, text));
    return Text(text);
}
} // namespace

TEST(HttpWireTest, StatusLineAndHeaders)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
                                     "Transfer-Encoding: chunked",
                                     response, error))
        << Text(error);
    EXPECT_EQ(Text(response.version), "HTTP/1.1");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(Text(response.reason), "Not Found");
    std::vector<ParsedHeader> headers = Headers(response.headers);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].name, "Content-Type");
    EXPECT_EQ(headers[0].value, "text/html; charset=utf-8");
    // The value is split at the semicolon, and each part at its equals sign. A part without one,
    // such as "text/html", becomes an item with an empty key.
    std::vector<std::pair<std::string, std::string>> items{{"", "text/html"}, {"charset", "utf-8"}};
    EXPECT_EQ(headers[0].items, items);
    EXPECT_EQ(headers[1].value, "chunked");
    ASSERT_EQ(headers[1].items.size(), 1u);
    EXPECT_EQ(headers[1].items[0].second, "chunked");
}

TEST(HttpWireTest, StatusWithoutReasonKeepsTheNextHeader)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    // There is no space after 200 on its own line. A search for one that ran past the line end
    // would stop inside the Content-Length header and swallow it as part of the reason.
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.1 200\r\nContent-Length: 5", response, error)) << Text(error);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Text(response.reason), "");
    ASSERT_EQ(response.headers.Count(), 1);
    EXPECT_EQ(Text(response.headers.Head()->value.name), "Content-Length");

    ClsHttpResponse bare;
    // Here the status is followed by neither a space nor a line break, so the end of the text has
    // to end the number.
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.0 204", bare, error)) << Text(error);
    EXPECT_EQ(bare.status, 204);
}

TEST(HttpWireTest, Failures)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // A status that is not a number fails with an empty error text, so callers must go by the
    // return value and not by the text. The status with twenty digits does not fit even in 64 bits
    // and has to be caught as out of range.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nNo colon here", "Error on line 1, Could not find ':'"},
        {"HTTP/1.1", "Error on line 1, Could not find ' '"},
        {"HTTP/1.1 abc OK", ""},
        {"HTTP/1.1 99999999999999999999 OK", "Error on line 1, Status code out of range"},
    };
    for (const Case& c : cases)
    {
        ClsHttpParser parser;
        ClsHttpResponse response;
        ClsString error;
        EXPECT_FALSE(parser.ParseResponse(c.text, response, error)) << c.text;
        EXPECT_EQ(Text(error), c.error) << c.text;
    }
}

TEST(HttpWireTest, PartialRecordIsKeptOnFailure)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    // The record is filled while the text is read, so the status and the header before the broken
    // line remain. A caller must not take the record as untouched after a failure.
    EXPECT_FALSE(parser.ParseResponse("HTTP/1.1 500 Oops\r\nA: 1\r\nbroken", response, error));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.headers.Count(), 1);
}

TEST(HttpWireTest, ValuesAreDecodedButKeysAreNot)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.1 200 OK\r\nX-Thing: a%20b=c%20d, e%20f", response, error));
    std::vector<ParsedHeader> headers = Headers(response.headers);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].value, "a b=c d, e f");
    // The same escape is treated differently on each side of the equals sign: the key stays
    // "a%20b" while its value becomes "c d". The comma starts a new item, which has no key.
    std::vector<std::pair<std::string, std::string>> items{{"a%20b", "c d"}, {"", "e f"}};
    EXPECT_EQ(headers[0].items, items);
}

TEST(HttpWireTest, EmptyBlockParsesAsNothing)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    // An empty block counts as success and leaves the status at 0, so success alone does not mean
    // that a status line was read.
    EXPECT_TRUE(parser.ParseResponse("", response, error));
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.headers.IsEmpty());
}

TEST(HttpWireTest, RequestLineWithQueryInOriginForm)
{
    ClsHttpMessage message = Request("GET", "/s");
    message.AddQueryParameter("q", "a b");
    message.AddQueryParameter("n", "1");
    // The fragment must not appear in the request line; the expected text below ends its target
    // after the query.
    message.fragment = "top";
    EXPECT_EQ(Wire(message), "GET /s?q=a%20b&n=1 HTTP/1.1\r\n\r\n");
}

TEST(HttpWireTest, HostHeaderAndAbsoluteForms)
{
    ClsHttpMessage message = Request("GET", "/file.mp3");
    // The host field makes the writer add a Host header ahead of the stored ones. The target
    // itself stays a bare path until a scheme is set.
    message.host = "example.org";
    message.AddHeader("Accept", "*/*");
    EXPECT_EQ(Wire(message), "GET /file.mp3 HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n\r\n");

    // With a scheme the target becomes a full URL, and the Host header is still written.
    message.scheme = "http";
    EXPECT_EQ(Wire(message), "GET http://example.org/file.mp3 HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n\r\n");

    // CONNECT takes host and port as its target, with no path. The Host header is set explicitly
    // so that it carries the port as well.
    ClsHttpMessage tunnel = Request("CONNECT", "");
    tunnel.host = "example.org";
    tunnel.port = "443";
    tunnel.SetHeader("Host", "", "example.org:443");
    EXPECT_EQ(Wire(tunnel), "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n");

    ClsHttpMessage own = Request("GET", "/");
    own.host = "example.org";
    // A stored header that matches Host in any case takes the place of the one the writer would
    // add, so the message never carries two.
    own.AddHeader("host", "other.example");
    EXPECT_EQ(Wire(own), "GET / HTTP/1.1\r\nhost: other.example\r\n\r\n");
}

TEST(HttpWireTest, LineBreaksInWireTextAreRefused)
{
    const char* bad = "x\r\nInjected: yes";
    ClsHttpMessage path = Request("GET", bad);
    ClsHttpMessage header = Request("GET", "/");
    header.AddHeader("X", bad);
    ClsHttpMessage item = Request("GET", "/");
    item.SetCookie("SESSIONID", bad);
    ClsHttpMessage queryName = Request("GET", "/");
    queryName.AddQueryParameter(bad, "v");
    // The four messages put the line break in the path, a header value, a cookie value and a query
    // name, since each of these is refused on its own.
    for (const ClsHttpMessage* message : {&path, &header, &item, &queryName})
    {
        // Starts with content to show that a refusal empties the output, so half a message or old
        // text cannot be sent by mistake.
        ClsString text("left over");
        EXPECT_FALSE(ClsHttpWriter::RequestToString(*message, text));
        EXPECT_TRUE(text.IsEmpty());
    }
    // Query values are percent-encoded, so they cannot break the line.
    ClsHttpMessage value = Request("GET", "/");
    value.AddQueryParameter("q", bad);
    // The line break turns into %0D%0A, so the value stays inside the request line and the message
    // is accepted.
    EXPECT_EQ(Wire(value), "GET /?q=x%0D%0AInjected%3A%20yes HTTP/1.1\r\n\r\n");
}

TEST(HttpWireTest, ResponseTextAndRequestParse)
{
    ClsHttpResponse response;
    response.version = "HTTP/1.1";
    response.status = 100;
    response.reason = "Continue";
    // Appending to the list directly gives a header with a value and no items; the writer then
    // uses the value as it stands.
    response.headers.Append(ClsHttpHeader{"X", "1", {}});
    ClsString text;
    ASSERT_TRUE(ClsHttpWriter::ResponseToString(response, text));
    EXPECT_EQ(Text(text), "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\n");

    ClsHttpParser parser;
    ClsHttpMessage request;
    ClsString error;
    ASSERT_TRUE(parser.ParseRequest("POST /a/b?x=1 HTTP/1.1\r\nHost: h\r\nExpect: 100-continue", request, error))
        << Text(error);
    EXPECT_EQ(Text(request.method), "POST");
    // The query is cut off at the question mark, so "/a/b?x=1" leaves only "/a/b" in the path.
    EXPECT_EQ(Text(request.path), "/a/b");
    EXPECT_EQ(Text(request.version), "HTTP/1.1");
    EXPECT_EQ(request.headers.Count(), 2);
}
