/*
 * Checks the JSON value type, its parser, its writer, the conversions to plain types and the
 * splitter that cuts an array into pieces. Text usually goes through three helpers: one expects a
 * successful parse and returns the tree, one expects a failure and returns the message, and one
 * writes a tree back to text. Many tests walk a table of inputs with expected results, and the
 * failure output names the row. Others build a tree by hand and compare it with a parsed one, or
 * send text through the parser and writer and compare again. The locale test changes settings of
 * the whole process and has to put them back.
 */
#include "core/Json.h"
#include "core/Log.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Uses EXPECT rather than ASSERT because an ASSERT can only stand in a function that returns void.
// After a failed parse the caller therefore still gets a value and the test goes on, with the text
// and the message in the output. A successful parse must also leave the error empty.
ClsJson ParseOk(const std::string& text)
{
    ClsJson value;
    ClsString error;
    ClsJsonParser parser;
    EXPECT_TRUE(parser.Parse(text.c_str(), value, error)) << text << " -> " << error.CStr();
    EXPECT_TRUE(error.IsEmpty());
    return value;
}

// Whatever the parser had filled in before it failed is dropped with the local value; only the
// message goes back to the caller.
std::string ParseError(const std::string& text)
{
    ClsJson value;
    ClsString error;
    ClsJsonParser parser;
    EXPECT_FALSE(parser.Parse(text.c_str(), value, error)) << text;
    return error.CStr();
}

// Returns a std::string so that results compare by content with plain literals.
std::string Write(const ClsJson& value, bool pretty = false)
{
    ClsString out;
    ClsJsonWriter writer;
    EXPECT_TRUE(writer.Write(value, out, pretty));
    return out.CStr();
}

// The object {"a":1,"b":{"c":2}}.
ClsJson Nested()
{
    ClsJson value;
    value.SetMember("a", ClsJson(1));
    // GetOrAddMember creates "b" as a fresh value, and the SetMember call on it turns that value
    // into an object.
    value.GetOrAddMember("b").SetMember("c", ClsJson(2));
    return value;
}
} // namespace

TEST(JsonParserTest, Scalars)
{
    // Only the field that matches the type is compared: integer for kInteger rows, real for
    // kDouble rows. The other one is a filler 0.
    struct Case
    {
        const char* text;
        int32_t type;
        int64_t integer;
        double real;
    };
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Taken from numeric_limits because the lowest value cannot be spelled as a plain literal: C++
    // reads the digits first, and they exceed the type before the minus applies.
    const int64_t min = std::numeric_limits<int64_t>::min();
    // A decimal point makes a number a double; an exponent alone does not. So "1.5e2" is the
    // double 150, "2e3" is the integer 2000, and "5e-1" is an integer whose 0.5 is cut to 0.
    // Leading zeros are accepted and do not mean octal: "0012" is 12. Text after a complete scalar
    // is ignored, as the last row shows.
    const Case cases[] = {
        {"  42  ", ClsJson::kInteger, 42, 0},
        {"-0.50", ClsJson::kDouble, 0, -0.5},
        {"1.5e2", ClsJson::kDouble, 0, 150},
        {"1e-3", ClsJson::kInteger, 0, 0},
        {"0012", ClsJson::kInteger, 12, 0},
        {"00.25", ClsJson::kDouble, 0, 0.25},
        {"2e3", ClsJson::kInteger, 2000, 0},
        {"2E+3", ClsJson::kInteger, 2000, 0},
        {"5e-1", ClsJson::kInteger, 0, 0},
        {"-0", ClsJson::kInteger, 0, 0},
        {"0.1", ClsJson::kDouble, 0, 0.1},
        {"123.456789012345678901234567890", ClsJson::kDouble, 0, 123.45678901234568},
        {"9223372036854775807", ClsJson::kInteger, max, 0},
        {"-9223372036854775808", ClsJson::kInteger, min, 0},
        // Beyond 64 bits the nearest limit, never a wrapped value.
        {"9223372036854775808", ClsJson::kInteger, max, 0},
        {"18446744073709551617", ClsJson::kInteger, max, 0},
        {"123456789012345678901234567890", ClsJson::kInteger, max, 0},
        {"-99999999999999999999999", ClsJson::kInteger, min, 0},
        {"1e400", ClsJson::kInteger, max, 0},
        {"-1e400", ClsJson::kInteger, min, 0},
        {"1e99999999999999999999999", ClsJson::kInteger, max, 0},
        {"1e-99999999999999999999999", ClsJson::kInteger, 0, 0},
        {"1.0e-400", ClsJson::kDouble, 0, 0.0},
        {"1 trailing text", ClsJson::kInteger, 1, 0},
    };
    for (const Case& c : cases)
    {
        ClsJson value = ParseOk(c.text);
        // A wrong type ends the test here, since the getter chosen below would then read the wrong
        // kind of value.
        ASSERT_EQ(value.GetType(), c.type) << c.text;
        if (c.type == ClsJson::kInteger)
            EXPECT_EQ(value.GetInteger(), c.integer) << c.text;
        else
            EXPECT_DOUBLE_EQ(value.GetReal(), c.real) << c.text;
    }
    // With a decimal point an overflow gives infinity, where the integer form "1e400" stops at the
    // 64-bit limit. EXPECT_EQ is stricter than EXPECT_DOUBLE_EQ here, which would also accept the
    // largest finite double as close enough.
    EXPECT_EQ(ParseOk("1.0e400").GetReal(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseOk("-1.0e400").GetReal(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(ParseOk("true").GetBool());
    EXPECT_EQ(ParseOk("false").GetType(), ClsJson::kBool);
    EXPECT_FALSE(ParseOk("false").GetBool());
    EXPECT_TRUE(ParseOk(" null ").IsNull());
}

TEST(JsonParserTest, EmptyTextIsNull)
{
    // Both outputs start out filled, so the test shows that a parse of empty text clears them.
    // Text made only of spaces is different: it is an error, as the failure table shows.
    ClsJson value("was a string");
    ClsString error("old error");
    ClsJsonParser parser;
    EXPECT_TRUE(parser.Parse("", value, error));
    EXPECT_TRUE(value.IsNull());
    EXPECT_TRUE(error.IsEmpty());
}

TEST(JsonParserTest, Strings)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Raw literals hand the backslashes to the parser instead of letting the compiler decode them.
    // For the first surrogate pair, 0xD83D gives 0x3D and 0xDE00 gives 0x200, so the code point is
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. In the row that ends in a separate "b" literal,
    // the split keeps the compiler from taking that b as another hex digit. Inside single quotes a
    // backslash still keeps the next quote from ending the string, but it stays in the result.
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\u0041")", "A"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},         // U+1F600 from a surrogate pair
        {R"("\ud840\udc00")", "\xF0\xA0\x80\x80"},         // U+20000 survives too
        {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},     // two- and three-byte forms
        {R"("a\ud800b")", "ab"},                           // a lone high surrogate is dropped
        {R"("a\udc00b")", "ab"},                           // so is a lone low one
        {R"("a\u0000b")", "ab"},                           // NUL cannot live in a string
        {R"("\x")", ""},                                   // unknown escapes vanish
        {"\"a\\\xC3\xA9" "b\"", "ab"},                      // the whole escaped character goes
        {"\"\\\xE2\x82\xAC\\\xF0\x9F\x98\x80.\"", "."},     // three- and four-byte ones too
        {R"("a\\")", "a\\"},                               // escaped backslash before the quote
        {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
        {R"("\u41z")", "Az"},                              // fewer than four digits
        {R"('single \n "quoted"')", "single \\n \"quoted\""}, // taken raw
        {R"('it\'s')", "it\\'s"},
        {"\"raw \xC3\xA9 and \xF0\xA0\x80\x80 bytes\"", "raw \xC3\xA9 and \xF0\xA0\x80\x80 bytes"},
    };
    for (const Case& c : cases)
    {
        ClsJson value = ParseOk(c.text);
        ASSERT_EQ(value.GetType(), ClsJson::kString) << c.text;
        // The expected side is a plain pointer, so the std::string on the left is what makes this
        // a comparison of bytes and not of addresses.
        EXPECT_EQ(std::string(value.GetString().CStr()), c.expected) << c.text;
    }
}

TEST(JsonParserTest, Failures)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[1,]", "Error: invalid Json (line 1)"},
        {"[,1]", "Error: invalid Json (line 1)"},
        {"[1 2]", "Error: invalid Json (line 1)"},
        {"\"abc", "End of statement reached"},
        {"\"abc\\", "End of statement reached"},
        {"'abc", "End of statement reached"},
        {"[\"abc", "Error: invalid Json (line 1)"},
        {"\n\n x", "Error: invalid Json (line 3)"},
        {"   ", "Error: invalid Json (line 1)"},
        {"{\n\"a\":1\n,\"b\" 2}", "Error: invalid Json (line 3)"},
        {"[\"a\nb\" x]", "Error: invalid Json (line 2)"},
        {"{\"abc:1}", "Error on line 1, Could not find '\"'"},
        {"{'abc:1}", "Error on line 1, Could not find '''"},
        {"[{\"abc:1}]", "Error: invalid Json (line 1)"},
        {"{a:1}", "Error: invalid Json (line 1)"},
        {"{\"a\" 1}", "Error: invalid Json (line 1)"},
        {"{\"a\":1 \"b\":2}", "Error: invalid Json (line 1)"},
        {"{", "Error: invalid Json (line 1)"},
        {"[", "Error: invalid Json (line 1)"},
        {"-", "Error: invalid Json (line 1)"},
        {"-x", "Error: invalid Json (line 1)"},
        {"1.", "Error: invalid Json (line 1)"},
        {"1.e5", "Error: invalid Json (line 1)"},
        {"1e", "Error: invalid Json (line 1)"},
        {"1e+", "Error: invalid Json (line 1)"},
        {"+1", "Error: invalid Json (line 1)"},
        {".5", "Error: invalid Json (line 1)"},
        {"tru", "Error: invalid Json (line 1)"},
        {"nul", "Error: invalid Json (line 1)"},
        {"[true false]", "Error: invalid Json (line 1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

TEST(JsonParserTest, NestingIsBounded)
{
    const int32_t limit = ClsJsonParser::kMaxDepth;
    std::string atLimit = std::string(limit, '[') + std::string(limit, ']');
    // The outermost array holds one element, the next array, so its size is 1 at the deepest
    // nesting allowed. One more level must fail.
    EXPECT_EQ(ParseOk(atLimit).Size(), 1u);
    // Built from the constant, so a change of kMaxDepth needs no change here.
    std::string expected = "Error: Json nested deeper than " + std::to_string(limit) + " levels (line 1)";
    EXPECT_EQ(ParseError(std::string(limit + 1, '[') + std::string(limit + 1, ']')), expected);
    // Far deeper than any stack could take: still a clean error, whatever the mix of levels.
    std::string deep;
    // The brackets are never closed. A parser that went on to the end of this text would find it
    // incomplete and give another message, so the expected one shows that it stopped at the limit.
    for (int i = 0; i < 200000; ++i)
        deep += i % 2 == 0 ? "[" : "{\"k\":";
    EXPECT_EQ(ParseError(deep), expected);
}

TEST(JsonParserTest, ByteOrderMarkAndStartOffset)
{
    // The two bytes of the mark are skipped, and what follows is still read as single bytes.
    ClsJson value = ParseOk("\xFE\xFF[1]");
    EXPECT_EQ(value.Size(), 1u);

    ClsJson tail;
    ClsString error;
    ClsJsonParser parser;
    // The offset 7 is the length of "ignored", so reading starts at the opening brace.
    EXPECT_TRUE(parser.Parse("ignored{\"a\":2}", tail, error, 7));
    EXPECT_EQ(tail.GetMember("a").GetInteger(), 2);
    EXPECT_FALSE(parser.Parse("abc", tail, error, 100)); // past the end: nothing to read
}

TEST(JsonParserTest, FillsTheGivenValue)
{
    // Repeated keys parse into the first member: scalars replace, objects merge, arrays are
    // overwritten element by element.
    ClsJson value = ParseOk(R"({"a":1,"a":2,"o":{"x":1},"o":{"y":2},"l":[1,2,3],"l":[9]})");
    EXPECT_EQ(value.GetMember("a").GetInteger(), 2);
    EXPECT_EQ(value.GetMember("o").GetMember("x").GetInteger(), 1);
    EXPECT_EQ(value.GetMember("o").GetMember("y").GetInteger(), 2);
    // The second "l" has one element, so it replaces only index 0: [1,2,3] becomes [9,2,3] and the
    // size stays 3.
    ASSERT_EQ(value.GetMember("l").Size(), 3u);
    EXPECT_EQ(value.GetMember("l").GetElement(0).GetInteger(), 9);
    EXPECT_EQ(value.GetMember("l").GetElement(2).GetInteger(), 3);

    // An empty object or array in the text adds nothing and does not change the type of the
    // target: a string stays a string, and a fresh value stays null. A caller who reuses a value
    // cannot count on "{}" to clear it.
    ClsJson target("kept");
    ClsString error;
    ClsJsonParser parser;
    EXPECT_TRUE(parser.Parse("{}", target, error));
    EXPECT_EQ(target.GetString(), "kept");
    EXPECT_TRUE(parser.Parse("[]", target, error));
    EXPECT_EQ(target.GetString(), "kept");
    EXPECT_TRUE(ParseOk("{}").IsNull());
    EXPECT_TRUE(ParseOk("[ ]").IsNull());

    // Parsing into an object that already has members adds to it; the old members stay.
    ClsJson merged;
    merged.SetMember("old", ClsJson(true));
    EXPECT_TRUE(parser.Parse("{\"new\":1,}", merged, error)); // trailing comma in an object
    EXPECT_TRUE(merged.GetMember("old").GetBool());
    EXPECT_EQ(merged.GetMember("new").GetInteger(), 1);
}

TEST(JsonParserTest, PartsTakenFromAParsedTreeOutliveIt)
{
    // A parsed tree keeps its nodes and texts in one arena; whatever leaves the tree (a text
    // moved out, an object or array moved or swapped out, a copy) stays whole after the tree
    // has gone. AddressSanitizer watches the memory.
    ClsJson name;
    // These live outside the inner block on purpose: the tree is destroyed at the end of that
    // block, and the checks after it read only what was taken out.
    ClsJson object;
    ClsJson array;
    ClsJson copy;
    // Starts with content of its own so that the swap is tested in both directions: a text from
    // outside enters the parsed tree while a parsed one leaves it.
    ClsJson swapped("outside");
    ClsString text;
    {
        ClsJson tree = ParseOk(R"({"name":"Amazing grace","object":{"key":"inner value","list":[1,"x y"]},)"
                               R"("array":["first page","second page"],"text":"a text","swap":"swapped in",)"
                               R"("gone":"removed"})");
        // These edits mix content made after parsing with content that came from the text, so the
        // copy and the moves below have to handle both kinds in one tree.
        tree.GetOrAddMember("added").SetString("added later");
        tree.GetOrAddMember("object").GetOrAddMember("key").SetString("changed");
        tree.AsObject().RemoveKey("gone");
        // The place of this copy matters. It comes after the edits and the removal, so it has
        // "added" and lacks "gone", and before the moves and swaps, which take "name", "object"
        // and "array" out of the tree.
        copy = tree;
        name = std::move(tree.GetOrAddMember("name"));
        object = std::move(tree.GetOrAddMember("object"));
        array.Swap(tree.GetOrAddMember("array"));
        text = tree.GetMember("text").GetString();
        tree.GetOrAddMember("swap").Swap(swapped);
        EXPECT_EQ(tree.GetMember("swap").GetString(), "outside");
    }
    EXPECT_EQ(name.GetString(), "Amazing grace");
    EXPECT_EQ(object.GetMember("key").GetString(), "changed");
    EXPECT_EQ(object.GetMember("list").GetElement(1).GetString(), "x y");
    ASSERT_EQ(array.Size(), 2u);
    EXPECT_EQ(array.GetElement(1).GetString(), "second page");
    EXPECT_EQ(text, "a text");
    EXPECT_EQ(swapped.GetString(), "swapped in");
    EXPECT_EQ(copy.GetMember("added").GetString(), "added later");
    EXPECT_EQ(copy.GetMember("object").GetMember("list").GetElement(1).GetString(), "x y");
    EXPECT_TRUE(copy.GetMember("gone").IsNull());
    EXPECT_EQ(Write(copy.GetMember("array")), R"(["first page","second page"])");
    // What was taken out can still change and grow.
    object.GetOrAddMember("list").GetOrAddElement(2).SetString("third");
    object.GetOrAddMember("new").SetInteger(7);
    EXPECT_EQ(object.GetMember("list").Size(), 3u);
    EXPECT_EQ(object.GetMember("new").GetInteger(), 7);
}

TEST(JsonValueTest, Access)
{
    ClsJson array = ParseOk("[1,\"two\",null]");
    // Compares addresses, not content: a missing member or element gives the one shared null
    // value. A check with IsNull could not tell that from an element that is there and null, such
    // as the one at index 2.
    EXPECT_EQ(&array.GetMember("x"), &ClsJson::Null());
    EXPECT_EQ(&array.GetElement(3), &ClsJson::Null());
    EXPECT_EQ(array.GetElement(1).GetString(), "two");
    EXPECT_EQ(Nested().Size(), 0u); // objects have no size
    // The Get functions do not convert. A value of another type gives the default, here an empty
    // string and 0; the As functions are the ones that convert.
    EXPECT_EQ(ClsJson(5).GetString(), "");
    EXPECT_EQ(ClsJson("5").GetInteger(), 0);

    ClsJson grown;
    // Asking for index 3 of a null value turns it into an array of four elements, with nulls at 0
    // to 2.
    grown.GetOrAddElement(3) = ClsJson(7);
    ASSERT_EQ(grown.Size(), 4u);
    EXPECT_TRUE(grown.GetElement(0).IsNull());
    EXPECT_EQ(grown.GetElement(3).GetInteger(), 7);
    grown.Resize(2);
    EXPECT_EQ(grown.Size(), 2u);

    ClsJson object;
    ClsJson value("new");
    // SetMember swaps when it is given a variable: the member takes the new content and the
    // variable gets what the member held before. The first call hands back null for the new
    // member, the second hands back "new". Do not expect the variable to keep its content after
    // the call.
    object.SetMember("k", value);
    EXPECT_TRUE(value.IsNull()); // the member's old content
    ClsJson again("newer");
    object.SetMember("k", again);
    EXPECT_EQ(again.GetString(), "new");
    EXPECT_EQ(object.GetMember("k").GetString(), "newer");

    // A value that becomes another type loses its old content.
    object.SetType(ClsJson::kArray);
    EXPECT_EQ(object.Size(), 0u);
    // Going back to the object type does not bring the members back, because the change to an
    // array dropped them.
    object.SetType(ClsJson::kObject);
    EXPECT_TRUE(object.GetMember("k").IsNull());
}

TEST(JsonValueTest, CopiesMovesAndEquality)
{
    ClsJson original = ParseOk(R"({"a":[1,2.5,"s",{"b":null}],"c":true})");
    ClsJson copy(original);
    EXPECT_EQ(copy, original);
    // Changes a nested element of the copy. The original must keep its 1, so the copy has to be
    // deep and not share the inner array.
    copy.GetOrAddMember("a").GetOrAddElement(0) = ClsJson(9);
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.GetMember("a").GetElement(0).GetInteger(), 1);

    ClsJson moved(std::move(copy));
    // Reading a value after it was moved from is intended here: the type promises to leave null
    // behind.
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(moved.GetMember("a").GetElement(0).GetInteger(), 9);

    // Assigning a part of a value to the value itself.
    ClsJson whole = ParseOk(R"({"inner":{"x":[1,2]}})");
    // The source lies inside the target. If the assignment released the old content first, the
    // part to be copied would be gone before it was read.
    whole = whole.GetMember("inner");
    EXPECT_EQ(whole.GetMember("x").Size(), 2u);

    // The order of members does not count for equality, so tests that care about order compare the
    // written text instead.
    EXPECT_EQ(ParseOk(R"({"x":1,"y":2})"), ParseOk(R"({"y":2,"x":1})"));
    EXPECT_NE(ParseOk("1"), ParseOk("1.0")); // integer and double are different types
    EXPECT_EQ(ParseOk("1.50"), ParseOk("1.5"));
    EXPECT_NE(ParseOk("[1,2]"), ParseOk("[1,2,3]"));
    EXPECT_NE(ParseOk(R"({"x":1})"), ParseOk(R"({"x":1,"y":2})"));
    EXPECT_EQ(ClsJson(), ClsJson::Null());
    ClsJson nan(std::nan(""));
    // A NaN is unequal even to itself, and the comparison of values follows that rule, with no
    // shortcut for the same object.
    EXPECT_NE(nan, nan);
}

TEST(JsonValueTest, LargeCopiesAreLogged)
{
    TempFolder folder;
    OpenLogFile((folder / "log.txt").c_str(), false);
    ClsJson object;
    ClsJson array;
    // Ten entries are enough for the copy constructors below to write their warnings. The log has
    // to be open before the copies are made.
    for (int i = 0; i < 10; ++i)
    {
        object.SetMember(ClsString(std::to_string(i).c_str()), ClsJson(i));
        array.GetOrAddElement(static_cast<uint32_t>(i)) = ClsJson(i);
    }
    ClsJson objectCopy(object);
    ClsJson arrayCopy(array);
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "log.txt");
    EXPECT_NE(log.find("Warning map copy\n"), std::string::npos);
    EXPECT_NE(log.find("Warning array copy\n"), std::string::npos);
}

TEST(JsonValueTest, LooseReadings)
{
    const int64_t max = std::numeric_limits<int64_t>::max();
    // A null asString skips the comparison of the text, which the row with 1e300 uses.
    struct Case
    {
        ClsJson value;
        int64_t asInt;
        double asDouble;
        const char* asString;
    };
    // Texts are read as far as they make a number. For "2.5e1x" the integer reading stops at the
    // point and gives 2, while the real reading takes the exponent too and gives 25. Integers stop
    // at the 64-bit limit, so twenty nines give max but 1e20 as a double. Doubles are cut toward
    // zero, so -2.9 gives -2, and as text they have six decimals.
    const Case cases[] = {
        {ClsJson("12abc"), 12, 12, "12abc"},
        {ClsJson(" -7"), -7, -7, " -7"},
        {ClsJson("abc"), 0, 0, "abc"},
        {ClsJson("2.5e1x"), 2, 25, "2.5e1x"},
        {ClsJson("99999999999999999999"), max, 1e20, "99999999999999999999"},
        {ClsJson(int64_t(-5)), -5, -5, "-5"},
        {ClsJson(2.9), 2, 2.9, "2.900000"},
        {ClsJson(-2.9), -2, -2.9, "-2.900000"},
        {ClsJson(0.5), 0, 0.5, "0.500000"},
        {ClsJson(1e300), max, 1e300, nullptr},
        {ClsJson(true), 1, 1, "true"},
        {ClsJson(false), 0, 0, "false"},
        {ClsJson(), 0, 0, "null"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value.AsInt64(), c.asInt) << c.value.AsString().CStr();
        EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.asDouble) << c.value.AsString().CStr();
        if (c.asString != nullptr)
        {
            EXPECT_EQ(c.value.AsString(), c.asString);
        }
    }
    // Converting a NaN to an integer is undefined in C++, so this result cannot come from a plain
    // cast; the expected value is 0.
    EXPECT_EQ(ClsJson(std::nan("")).AsInt64(), 0);

    // Objects and arrays render without escapes: a quote inside a string stays bare.
    ClsJson object;
    object.SetMember("a", ClsJson("x\"y"));
    object.SetMember("b", ParseOk("[1,\"s\",2.5,null]"));
    // The same tree goes through both paths. AsString gives 2.500000 and a bare quote, which the
    // parser could not read back as the same string; the writer escapes the quote and gives 2.5.
    EXPECT_EQ(object.AsString(), "{\"a\":\"x\"y\",\"b\":[1,\"s\",2.500000,null]}");
    EXPECT_EQ(Write(object), "{\"a\":\"x\\\"y\",\"b\":[1,\"s\",2.5,null]}");
}

TEST(JsonValueTest, Conversions)
{
    // Only the exact lower-case text counts as true. A number is true when it is not zero, and 0.1
    // shows that it is not cut to an integer first. An array is false even when it has elements.
    EXPECT_TRUE(JsonToBool(ClsJson("true")));
    EXPECT_FALSE(JsonToBool(ClsJson("TRUE")));
    EXPECT_TRUE(JsonToBool(ClsJson(2)));
    EXPECT_TRUE(JsonToBool(ClsJson(0.1)));
    EXPECT_FALSE(JsonToBool(ClsJson(0.0)));
    EXPECT_FALSE(JsonToBool(ClsJson()));
    EXPECT_FALSE(JsonToBool(ParseOk("[1]")));

    EXPECT_EQ(JsonToInt64(ClsJson()), 0);
    EXPECT_EQ(JsonToInt64(ClsJson("42")), 42);
    // 0x100000005 is 2^32 + 5, so 5 remains. This conversion drops the high bits, where AsInt64
    // would stop at a limit.
    EXPECT_EQ(JsonToInt(ClsJson(int64_t(0x100000005))), 5); // the low 32 bits
    EXPECT_DOUBLE_EQ(JsonToDouble(ClsJson("1.25")), 1.25);
    // Null becomes an empty string here, while AsString gives the word "null".
    EXPECT_EQ(JsonToString(ClsJson()), "");
    EXPECT_EQ(JsonToString(ClsJson(5)), "5");
    EXPECT_EQ(JsonToString(ClsJson("text")), "text");

    // An id of 0 becomes null, and other ids stay integers. The value 2^40 shows that nothing is
    // cut to 32 bits on the way.
    EXPECT_EQ(ClsJson::FromId(0), ClsJson());
    EXPECT_EQ(ClsJson::FromId(int64_t(1) << 40), ClsJson(int64_t(1) << 40));
}

TEST(JsonValueTest, DatesAndTimestamps)
{
    ClsDateTime moment(2023, 5, 1, 10, 20, 30);
    ClsJson stamp = ClsJson::FromTimestamp(moment);
    EXPECT_EQ(stamp.GetString(), "2023-05-01T10:20:30Z");
    // An empty moment is stored as null, and null reads back as an empty moment, so a missing time
    // survives both directions.
    EXPECT_TRUE(ClsJson::FromTimestamp(ClsDateTime()).IsNull());

    // Both text forms and the day-number form read back.
    EXPECT_EQ(JsonToDateTime(stamp), moment);
    EXPECT_EQ(JsonToDateTime(ClsJson("2023-05-01 10:20:30")), moment);
    // The whole part counts days and the fraction is the time of day: day 45000 is 15 March 2023
    // and .5 is noon.
    EXPECT_EQ(JsonToDateTime(ClsJson(45000.5)), ClsDateTime(2023, 3, 15, 12, 0, 0));
    EXPECT_TRUE(JsonToDateTime(ClsJson()).IsEmpty());
    // Text that is no date gives an empty result; the conversion has no other way here to report
    // it.
    EXPECT_TRUE(JsonToDateTime(ClsJson("not a date")).IsEmpty());

    // Through text and back.
    ClsJson record;
    record.SetMember("modified", ClsJson::FromTimestamp(moment));
    ClsJson read = ParseOk(Write(record));
    EXPECT_EQ(JsonToDateTime(read.GetMember("modified")), moment);

    ClsDate day;
    day.Set(2023, 5, 1);
    EXPECT_EQ(ClsJson::FromDate(day).GetString(), "2023-05-01");
    EXPECT_TRUE(ClsJson::FromDate(ClsDate()).IsNull());
    EXPECT_EQ(JsonToDate(ClsJson("2023-05-01")), day);
    EXPECT_TRUE(JsonToDate(ClsJson()).IsEmpty());

    ClsCalendarDate calendar;
    calendar.year = 2023;
    calendar.month = 2;
    calendar.day = 30; // never checked
    EXPECT_EQ(ClsJson::FromCalendarDate(calendar).GetString(), "2023-02-30");
    EXPECT_TRUE(ClsJson::FromCalendarDate(ClsCalendarDate()).IsNull());
    // Reading back does not normalise either: 30 February stays as it is and does not turn into a
    // day in March.
    ClsCalendarDate back = JsonToCalendarDate(ClsJson("2023-02-30"));
    EXPECT_EQ(back.year, 2023);
    EXPECT_EQ(back.day, 30);
    EXPECT_TRUE(JsonToCalendarDate(ClsJson()).IsEmpty());
}

TEST(JsonWriterTest, CompactAndPretty)
{
    EXPECT_EQ(Write(Nested()), R"({"a":1,"b":{"c":2}})");
    // Each member starts on a new line with two spaces per level, but a nested closing bracket
    // follows its last member directly. Only the outermost closing bracket gets a line of its own.
    EXPECT_EQ(Write(Nested(), true), "{\n  \"a\":1,\n  \"b\":{\n    \"c\":2}\n}");
    EXPECT_EQ(Write(ParseOk("[1,[2,3]]"), true), "[\n  1,\n  [\n    2,\n    3]\n]");

    ClsJson emptyObject;
    // Called only for its effect: it turns the null value into an empty object, as Resize(0) below
    // makes an empty array. Parsing "{}" or "[]" would not do, since that leaves a fresh value
    // null.
    emptyObject.AsObject();
    ClsJson emptyArray;
    emptyArray.Resize(0);
    EXPECT_EQ(Write(emptyObject), "{}");
    EXPECT_EQ(Write(emptyObject, true), "{\n}");
    EXPECT_EQ(Write(emptyArray, true), "[\n]");
    ClsJson holder;
    // This swaps the empty object into the holder and leaves null in the variable, so the checks
    // that use emptyObject have to come before it. Nested, the empty object is written as "{}"
    // without the line break it gets as the outermost value.
    holder.SetMember("e", emptyObject);
    EXPECT_EQ(Write(holder, true), "{\n  \"e\":{}\n}");
    EXPECT_EQ(Write(ClsJson(5), true), "5");
    EXPECT_EQ(Write(ClsJson()), "null");
    EXPECT_EQ(Write(ClsJson(false)), "false");
}

TEST(JsonWriterTest, Numbers)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // A double without a fraction loses its point, so 3.0 is written as 3 and would read back as
    // an integer. Very small values are written as 0. Between 1e41 and 1e42 the output changes
    // from the fixed form to an exponent. Infinity and NaN have no JSON form and become null.
    const Case cases[] = {
        {3.0, "3"},
        {0.0000001, "0"},
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {123456.789, "123456.789"},
        {1e41, "100000000000000000620008645040778319495168"}, // the fixed form, as printf writes it
        {1e42, "1.0e+42"},
        {-2.5e300, "-2.5e+300"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(ClsJson(c.value)), c.text) << c.value;
    EXPECT_EQ(Write(ClsJson(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    // The long forms still read back as doubles.
    EXPECT_EQ(ParseOk(Write(ClsJson(1e42))), ClsJson(1e42));
}

TEST(JsonWriterTest, StringEscapes)
{
    EXPECT_EQ(Write(ClsJson("a/b")), "\"a\\/b\"");
    EXPECT_EQ(Write(ClsJson("q\"\\\b\f\n\r\t\x01\x1f\x7f")), "\"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001F\x7f\"");
    EXPECT_EQ(Write(ClsJson("\xC3\xA9\xF0\x9F\x98\x80")), "\"\xC3\xA9\xF0\x9F\x98\x80\"");
}

TEST(JsonWriterTest, KeysAreWrittenAsRead)
{
    // Keys are read raw, so an escape inside one survives parsing and writing unchanged.
    ClsJson value = ParseOk(R"({"line\nbreak":1})");
    // The doubled backslash in this literal means that the key holds a backslash and an n, not a
    // line feed.
    EXPECT_EQ(value.GetMember("line\\nbreak").GetInteger(), 1);
    EXPECT_EQ(Write(value), R"({"line\nbreak":1})");

    // What would end the key early or break the document is escaped.
    struct Case
    {
        const char* key;
        const char* written;
        bool rereads; // keys are read up to the next quote, so an escaped quote cannot come back
    };
    const Case cases[] = {
        {"a\"b", R"({"a\"b":1})", false},
        {"a\\", R"({"a\\":1})", true},
        {"a\\x", R"({"a\\x":1})", true},
        {"a\\u12", R"({"a\\u12":1})", true},
        {"a\\u12aF", R"({"a\u12aF":1})", true},
        {"tab\there", R"({"tab\there":1})", true},
        {"bell\x07", R"({"bell\u0007":1})", true},
    };
    for (const Case& c : cases)
    {
        ClsJson object;
        object.SetMember(c.key, ClsJson(1));
        std::string text = Write(object);
        EXPECT_EQ(text, c.written) << c.key;
        ClsJson reread;
        ClsString error;
        ClsJsonParser parser;
        // Compares only whether the text parses, not which key comes back. For the key with a
        // quote, reading stops at the escaped quote and finds b where a colon should be, so the
        // parse fails.
        EXPECT_EQ(parser.Parse(text.c_str(), reread, error), c.rereads) << text;
    }
}

TEST(JsonWriterTest, ParsedObjectsOfEverySizeKeepTheOrderOfBuiltOnes)
{
    // Objects read from text keep their first members in a list and those built member by
    // member a bucket table from the start: for sizes around the step between the two, with a
    // key repeated (the last one counts), nested and after members are added to and taken from
    // a parsed object, both write the same text.
    for (int size : {1, 2, 15, 16, 17, 18, 40, 150})
    {
        std::string text = "{";
        ClsJson built;
        built.SetType(ClsJson::kObject);
        for (int i = 0; i < size; ++i)
        {
            // The number repeats every 23 steps and the count of x every 3, so a key first comes
            // back after 69 steps. Within this loop only the size 150 has repeated keys.
            std::string key = "m" + std::to_string(i * 7 % 23) + std::string(static_cast<size_t>(i % 3), 'x');
            text += (i == 0 ? "\"" : ",\"") + key + "\":" + std::to_string(i);
            ClsJson value(i);
            built.SetMember(key.c_str(), value);
        }
        // Repeats the key of the first member, "m0", with an object as its value, so its number 0
        // has to be replaced in both trees. The object inside uses "m0" again, one level down.
        text += size > 1 ? ",\"m0\":{\"m0\":null,\"b\":[{\"c\":1,\"a\":2}]}}" : "}";
        if (size > 1)
        {
            ClsJson inner = ParseOk(R"({"m0":null,"b":[{"c":1,"a":2}]})");
            built.SetMember("m0", inner);
        }
        ClsJson parsed = ParseOk(text.c_str());
        // The text shows the order of the members, which the equality check after it ignores.
        EXPECT_EQ(Write(parsed), Write(built)) << size;
        EXPECT_TRUE(parsed == built) << size;

        // Twenty more members take even the one-member object to 21, past the sizes around the
        // step, so a small parsed object has to grow across it.
        for (int extra = 0; extra < 20; ++extra)
        {
            std::string key = "e" + std::to_string(extra);
            // Two values are needed because SetMember swaps its argument: a single one would reach
            // the second object with whatever the first had given back.
            ClsJson one(extra), two(extra);
            parsed.SetMember(key.c_str(), one);
            built.SetMember(key.c_str(), two);
        }
        ASSERT_TRUE(parsed.AsObject().RemoveKey("e3"));
        ASSERT_TRUE(built.AsObject().RemoveKey("e3"));
        EXPECT_EQ(Write(parsed), Write(built)) << size;
    }
}

TEST(JsonWriterTest, TextSurvivesARoundTrip)
{
    std::string all;
    // Starts at 1 because a zero byte would end the C string.
    for (int c = 1; c < 0x80; ++c)
        all += static_cast<char>(c);
    all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\xA0\x80\x80"; // é € U+1F600 U+20000
    ClsJson value;
    value.SetMember("text", ClsJson(all.c_str()));
    // The doubles here have a fraction. One like 3.0 would be written as 3 and come back as an
    // integer, which is not equal to a double.
    value.SetMember("list", ParseOk(R"([0,-1,9223372036854775807,-9223372036854775808,0.5,-1.25,true,null,"",{}])"));
    for (bool pretty : {false, true})
    {
        ClsJson back = ParseOk(Write(value, pretty));
        EXPECT_EQ(std::string(back.GetMember("text").GetString().CStr()), all);
        // "{}" reads back as null (it leaves a fresh element as it was).
        ClsJson expected(value);
        expected.GetOrAddMember("list").GetOrAddElement(9).SetNull();
        EXPECT_EQ(back, expected) << pretty;
    }
}

TEST(JsonTest, NumbersIgnoreTheProcessLocale)
{
    // A locale whose decimal mark is a comma, made for this test.
    TempFolder folder;
    // The tool may be missing or lack the source of the locale; the test is then skipped and does
    // not fail. The output is silenced because only the exit code matters.
    std::string command = "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    const char* oldPath = std::getenv("LOCPATH");
    // The text is copied because the setenv call below may invalidate the pointer from getenv.
    // After that, oldPath is only tested for null, to choose between restoring the variable and
    // removing it.
    std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("LOCPATH", folder.Path().c_str(), 1);
    // Kept as a copy, since a later setlocale call may overwrite the returned text.
    std::string oldLocale = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
    {
        // GTEST_SKIP returns from the test, so the environment has to be restored before it.
        oldPath != nullptr ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
        GTEST_SKIP() << "the test locale did not load";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is really in force

    // A conversion that followed the locale would stop at the point and read 1.5 as 1. On output
    // it would write 1,5, which in an array means two elements.
    ClsJson value = ParseOk("[1.5,\"2.25\"]");
    EXPECT_EQ(value.GetElement(0).GetReal(), 1.5);
    EXPECT_EQ(value.GetElement(1).AsDouble(), 2.25);
    EXPECT_EQ(Write(value), "[1.5,\"2.25\"]");
    EXPECT_EQ(value.GetElement(0).AsString(), "1.500000");

    // Only EXPECT checks stand between the change of the locale and this line. An ASSERT there
    // would return early and leave the comma locale to the tests that follow.
    std::setlocale(LC_NUMERIC, oldLocale.c_str());
    oldPath != nullptr ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
}

TEST(JsonSplitTest, AnArrayIsCutBetweenItsTopLevelElementsOnly)
{
    struct Case
    {
        const char* name;
        std::string text;
        int32_t parts;
        bool cut;
        std::vector<std::string> pieces;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Each cut comes at the first comma between top-level elements at or past an even share of
    // the text.
    const std::vector<Case> cases = {
        {"numbers in two", "[1,2,3,4]", 2, true, {"[1,2,3]", "[4]"}},
        {"fewer pieces where the elements run out", "[1,2,3]", 3, true, {"[1,2]", "[3]"}},
        {"fewer elements than parts", "[10,20]", 4, true, {"[10]", "[20]"}},
        {"commas and brackets inside strings",
         R"([{"a":"x,]}"},{"b":"[,{"},{"c":1}])", 2, true, {R"([{"a":"x,]}"},{"b":"[,{"}])", R"([{"c":1}])"}},
        {"escaped quotes and backslashes", R"(["a\",b","c\\",",d"])", 3, true,
         {R"(["a\",b"])", R"(["c\\"])", R"([",d"])"}},
        {"nested lists stay whole", "[[1,2],[3,[4,5]],6]", 2, true, {"[[1,2],[3,[4,5]]]", "[6]"}},
        {"a byte-order mark and white space", bom + " \n\t[1, 2, 3]", 2, true, {"[1, 2]", "[ 3]"}},
        {"what follows the array is left out", "[1,2,3,4,5,6] t", 2, true, {"[1,2,3,4]", "[5,6]"}},
        {"one element", "[{\"a\":[1,2,3]}]", 2, false, {}},
        {"an empty array", "[]", 2, false, {}},
        {"an object", "{\"a\":1,\"b\":2}", 2, false, {}},
        {"one part asked for", "[1,2]", 1, false, {}},
        {"a string that does not end", "[\"a,b,c]", 2, false, {}},
        {"a quote escaped to its end", R"(["a\", 1, 2])", 2, false, {}},
        {"brackets that do not close", "[1,[2,3]", 2, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<ClsString> pieces;
        ASSERT_EQ(SplitJsonArray(ClsString(c.text.data(), c.text.size()), c.parts, pieces), c.cut);
        std::vector<std::string> texts;
        for (const ClsString& piece : pieces)
            texts.emplace_back(piece.CStr());
        EXPECT_EQ(texts, c.pieces);
    }
}

TEST(JsonSplitTest, PiecesOfALongArrayAreOfAboutEvenSizeAndHoldEveryElementInOrder)
{
    std::string text = "[";
    for (int32_t i = 0; i < 1000; ++i)
        text += (i > 0 ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) +
                "\"}";
    text += "]";
    std::vector<ClsString> pieces;
    ASSERT_TRUE(SplitJsonArray(ClsString(text.c_str()), 4, pieces));
    ASSERT_EQ(pieces.size(), 4u);
    // Runs on across the pieces instead of starting again for each, so an element that is lost,
    // repeated or out of order breaks the sequence of ids.
    int64_t next = 0;
    for (const ClsString& piece : pieces)
    {
        // Allows a twentieth of the whole text either way, so each piece may hold from 20 to 30
        // percent of it.
        EXPECT_NEAR(static_cast<double>(piece.Length()), text.size() / 4.0, text.size() / 20.0);
        ClsJson value = ParseOk(piece.CStr());
        ASSERT_EQ(value.GetType(), ClsJson::kArray);
        for (uint32_t i = 0; i < value.Size(); ++i)
            EXPECT_EQ(value.GetElement(i).GetMember("id").GetInteger(), next++);
    }
    // Catches elements missing at the end, which the comparison inside the loop would not notice.
    EXPECT_EQ(next, 1000);
}
