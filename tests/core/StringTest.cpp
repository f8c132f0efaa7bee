/*
 * Covers ClsString and the UTF-8 and allocation functions beside it. A string may have no buffer,
 * own one or borrow one, and the tests check that each state reads correctly and that edits keep
 * text, length and capacity in step. Lengths and indexes count bytes, so an accented letter takes
 * two places. Several tests reach behind the string, through GetBuffer, Detach or a borrowed
 * array, to check who owns the bytes. Tables hold the cases for searching, replacing, trimming and
 * case mapping.
 */
#include "core/List.h"
#include "core/String.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>

#include <string>
#include <vector>

namespace
{
// Copies the pieces into standard strings, so that a whole result can be compared with a literal
// vector in one check.
std::vector<std::string> Pieces(const ClsString& text, const char* separator)
{
    ClsList<ClsString> list;
    text.Split(separator, list);
    std::vector<std::string> out;
    for (const ClsString& piece : list)
        out.emplace_back(piece.CStr());
    return out;
}

// The mapping overwrites the bytes it is given, so it works on a copy; the argument is usually a
// literal, which must not be written to.
std::string Lower(const char* text)
{
    std::string copy(text);
    Utf8ToLowerInPlace(copy.data());
    return copy;
}

std::string Upper(const char* text)
{
    std::string copy(text);
    Utf8ToUpperInPlace(copy.data());
    return copy;
}
} // namespace

TEST(StringTest, EmptyAndNullTextsHoldNoBuffer)
{
    ClsString text("abc");
    text = "";
    EXPECT_STREQ(text.CStr(), "");
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_TRUE(text.IsEmpty());
    text = static_cast<const char*>(nullptr);
    EXPECT_NE(text.CStr(), nullptr);
    // With a null pointer the length of 5 is ignored, and nothing is read.
    EXPECT_EQ(ClsString(nullptr, 5), "");
    EXPECT_EQ(ClsString(), ClsString(""));
    EXPECT_EQ(ClsString(), static_cast<const char*>(nullptr));
    // A buffer that holds an empty text still reads as empty.
    ClsString raw;
    raw.GetBuffer(10);
    EXPECT_TRUE(raw.IsEmpty());
    EXPECT_EQ(raw, ClsString());
}

TEST(StringTest, ByteRangeKeepsEmbeddedBytes)
{
    const char bytes[] = {'a', '\xff', 'b'};
    // The array has no terminating zero, so the length alone bounds the copy; the string adds its
    // own zero at index 3. The byte 0xFF is kept although it is not valid UTF-8.
    ClsString text(bytes, 3);
    EXPECT_EQ(text.Length(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(text.CStr()[1]), 0xFFu);
    EXPECT_EQ(text.CStr()[3], 0);
}

// Capacity is the length plus the terminating zero, rounded up to a power of two: lengths 2 and 3
// need 3 and 4 bytes and get 4, length 4 needs 5 and gets 8. The allocator may report more than
// was asked for, hence the checks for at least that size.
TEST(StringTest, CapacityFollowsPowersOfTwo)
{
    ClsString text("ab");
    const char* before = text.CStr();
    text.Append("c"); // lengths 2 and 3 share a buffer of 4
    EXPECT_EQ(text.CStr(), before);
    EXPECT_GE(malloc_usable_size(const_cast<char*>(text.CStr())), 4u);
    text.Append("d"); // length 4 needs 8 bytes
    EXPECT_STREQ(text.CStr(), "abcd");
    EXPECT_GE(malloc_usable_size(const_cast<char*>(text.CStr())), 8u);

    ClsString big;
    // 1023 characters and the zero exactly fill 1024 bytes; one more character doubles the buffer.
    for (int i = 0; i < 1023; ++i)
        big.Append("x");
    EXPECT_GE(malloc_usable_size(const_cast<char*>(big.CStr())), 1024u);
    big.Append("y");
    EXPECT_EQ(big.Length(), 1024u);
    EXPECT_GE(malloc_usable_size(const_cast<char*>(big.CStr())), 2048u);
}

TEST(StringTest, CopyMoveSwapAndConcatenation)
{
    ClsString a("left");
    ClsString b(a);
    EXPECT_EQ(b, "left");
    ClsString c(std::move(b));
    EXPECT_EQ(c, "left");
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(ClsString(a, ClsString("+right")), "left+right");
    EXPECT_EQ(ClsString(a, "!"), "left!");
    EXPECT_EQ(ClsString("<", a), "<left");
    ClsString d("other");
    a.Swap(d);
    EXPECT_EQ(a, "other");
    EXPECT_EQ(d, "left");
    a = a; // self-assignment keeps the text
    EXPECT_EQ(a, "other");
    // The source is the string's own buffer, which may move as it grows from 8 to 16 bytes, so
    // Append must not read from the old address afterwards.
    a.Append(a);
    EXPECT_EQ(a, "otherother");
    // The source lies inside the buffer being overwritten: offset 5 is the second "other".
    a.Assign(a.CStr() + 5);
    EXPECT_EQ(a, "other");
}

TEST(StringTest, GetBufferAttachDetach)
{
    ClsString text("hello");
    char* buffer = text.GetBuffer(20);
    ASSERT_NE(buffer, nullptr);
    // The copy needs 19 bytes of the 20 asked for. It goes around the string's own methods, so a
    // length remembered from "hello" would be wrong.
    std::strcpy(buffer, "a longer text here");
    EXPECT_EQ(text.Length(), 18u); // counted on demand
    text.Append("!");
    EXPECT_EQ(text, "a longer text here!");

    // Detach hands the buffer to the caller; Attach below gives it to another string, which then
    // releases it.
    char* taken = text.Detach();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_STREQ(taken, "a longer text here!");
    ClsString owner;
    owner.Attach(taken);
    EXPECT_EQ(owner, "a longer text here!");
    EXPECT_EQ(owner.Length(), 19u);
}

TEST(StringTest, ComparisonsUseSignedAndUnsignedBytes)
{
    // In UTF-8 "é" is the bytes 0xC3 0xA9. As an unsigned byte 0xC3 is 195, above 'z' at 122; as a
    // signed one it is -61.
    ClsString accented("é"), z("z"), none;
    // Three-way compare reads bytes as unsigned: 0xC3 sorts after 'z'.
    EXPECT_EQ(accented.Compare(z), 1);
    EXPECT_EQ(z.Compare(accented), -1);
    // operator< reads them as signed: 0xC3 is negative and sorts first.
    EXPECT_TRUE(accented < z);
    EXPECT_FALSE(z < accented);
    EXPECT_TRUE(z > accented);
    // A missing buffer sorts first, but nothing sorts before a missing buffer.
    EXPECT_TRUE(none < z);
    EXPECT_FALSE(z < none);
    EXPECT_FALSE(none < none);
    EXPECT_FALSE(none > z);
    EXPECT_TRUE(z > none);
    // Order answers as the two operators do, in every case above.
    const ClsString empty("");
    const ClsString* const all[] = {&accented, &z, &none, &empty};
    // All sixteen ordered pairs are tried, each string with itself included, so Order must agree
    // with the operators in both directions and on equality.
    for (const ClsString* a : all)
        for (const ClsString* b : all)
            EXPECT_EQ(a->Order(*b), *a > *b ? 1 : *a < *b ? -1 : 0);
    EXPECT_EQ(ClsString("abc").Compare("abd"), -1);
    EXPECT_EQ(ClsString("abc").Compare("abc"), 0);
    EXPECT_EQ(ClsString("ABC").Compare(ClsString("abc"), true), 0);
    EXPECT_EQ(ClsString("ÀB").Compare(ClsString("àb"), true), 0);
    // The char* form lowers only this side.
    EXPECT_EQ(ClsString("ABC").Compare("abc", true), 0);
    // A char* argument therefore has to be in lower case already: "abc" against an unchanged "ABC"
    // is no match.
    EXPECT_NE(ClsString("abc").Compare("ABC", true), 0);
    EXPECT_TRUE(ClsString("a") != "b");
    EXPECT_FALSE(ClsString("a") != ClsString("a"));
}

// The hash starts at 0 and takes hash * 33 + byte for each byte: "ab" gives 97 * 33 + 98 = 3299. A
// byte above 0x7F counts as negative, so 0xC3 adds -61, and the result wraps as an unsigned 32-bit
// number. Reading bytes as unsigned would change the hash of every text with an accented letter.
TEST(StringTest, HashIsTimesThirtyThreeOverSignedBytes)
{
    EXPECT_EQ(ClsString("a").Hash(), 97u);
    EXPECT_EQ(ClsString("ab").Hash(), 97u * 33 + 98);
    EXPECT_EQ(ClsString().Hash(), 0u);
    EXPECT_EQ(ClsString("\xC3").Hash(), static_cast<uint32_t>(-61));
    EXPECT_EQ(ClsString("a\xC3").Hash(), static_cast<uint32_t>(97 * 33 - 61));
}

TEST(StringTest, Find)
{
    struct Case
    {
        const char* text;
        const char* needle;
        bool ignoreCase;
        int32_t expected;
    };
    // Ignoring case lowers the text but not a char* needle: "É" is not found in "xé", while "é" is
    // found in "xÉ". An empty needle matches at 0 in a text that is not empty.
    const Case cases[] = {
        {"hello world", "world", false, 6}, {"hello", "xyz", false, -1},   {"hello", "", false, 0},
        {"Hello", "hello", false, -1},      {"Hello", "hello", true, 0},  {"xé", "É", true, -1},
        {"xé", "é", true, 1},               {"xÉ", "é", true, 1},         {"aaa", "aa", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClsString(c.text).Find(c.needle, c.ignoreCase), c.expected) << c.text << " / " << c.needle;
    // A string without a buffer finds nothing, not even the empty needle.
    EXPECT_EQ(ClsString().Find(""), -1);
    EXPECT_EQ(ClsString("xÉ").Find(ClsString("É"), true), 1); // both sides lowered
    // The answer counts from the start of the text, not from the offset given: 3, not 2.
    EXPECT_EQ(ClsString("abcabc").FindFrom(1, "abc"), 3);
    EXPECT_EQ(ClsString("abcabc").FindFrom(6, "c"), -1);
    EXPECT_EQ(ClsString("abcabc").FindFrom(4, "a"), -1);
    EXPECT_EQ(ClsString().FindFrom(0, "a"), -1);
}

// Searches that ignore case alternate with edits, so a lowered copy left from an earlier search
// would give a wrong answer. "XYZ" has the length of "ABC" on purpose of the check: an unchanged
// length does not mean an unchanged text.
TEST(StringTest, CaseInsensitiveCacheFollowsEdits)
{
    ClsString text("ABC");
    EXPECT_EQ(text.Find("b", true), 1);
    text = "XYZ";
    EXPECT_EQ(text.Find("b", true), -1);
    EXPECT_EQ(text.Find("y", true), 1);
    text.Append("Q");
    EXPECT_EQ(text.Find("q", true), 3);
    // "XYZQ" becomes "WWYZQ", which moves the Q from 3 to 4.
    text.Replace("X", "WW");
    EXPECT_EQ(text.Find("q", true), 4);
    ClsString copy(text);
    EXPECT_EQ(copy.Find("ww", true), 0);
}

TEST(StringTest, Pieces)
{
    ClsString abc("abc");
    EXPECT_EQ(abc.Left(5), "abc");
    EXPECT_EQ(abc.Left(2), "ab");
    // Right answers an empty text when asked for more than there is, whereas Left gives the whole
    // text.
    EXPECT_EQ(abc.Right(5), "");
    EXPECT_EQ(abc.Right(3), "abc");
    EXPECT_EQ(abc.Right(1), "c");
    // Mid cuts the count to what remains; a start at or past the end gives an empty text.
    EXPECT_EQ(abc.Mid(1, 10), "bc");
    EXPECT_EQ(abc.Mid(1, 0), "");
    EXPECT_EQ(abc.Mid(3, 1), "");
    EXPECT_EQ(abc.Mid(1), "bc");
    EXPECT_EQ(abc.Mid(7), "");
    EXPECT_EQ(ClsString().Mid(0, 2), "");
}

TEST(StringTest, CodePoints)
{
    ClsString text;
    // The four code points take one, two, three and four bytes, which makes the length of 10
    // checked below.
    text.AppendCodePoint(0x41);
    text.AppendCodePoint(0xE9);
    text.AppendCodePoint(0x20AC);
    text.AppendCodePoint(0x1F600);
    EXPECT_EQ(text, "Aé€\xF0\x9F\x98\x80");
    EXPECT_EQ(text.Length(), 1u + 2 + 3 + 4);
    // Zero would end the text, 0xD83D is half of a surrogate pair, and 0x20000 is refused too;
    // each leaves the string as it was.
    for (uint32_t refused : {0u, 0xD83Du, 0x20000u})
    {
        ClsString copy(text);
        copy.AppendCodePoint(refused);
        EXPECT_EQ(copy, text) << refused;
    }
    size_t index = 0;
    std::vector<uint32_t> decoded;
    // Each call moves the index past one character, and 0 marks the end, where the index equals
    // the length.
    for (uint32_t cp = text.NextCodePoint(index); cp != 0; cp = text.NextCodePoint(index))
        decoded.push_back(cp);
    EXPECT_EQ(decoded, (std::vector<uint32_t>{0x41, 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(index, text.Length());

    // A lead byte above 0xF7 stops decoding without moving; a cut sequence stops at the end.
    ClsString bad("a\xF8z");
    index = 1;
    EXPECT_EQ(bad.NextCodePoint(index), 0u);
    EXPECT_EQ(index, 1u);
    // The lead byte 0xE2 announces three bytes but only two are there; the index must stop at 2
    // and not step over the terminating zero.
    ClsString cut("\xE2\x82");
    index = 0;
    cut.NextCodePoint(index);
    EXPECT_EQ(index, 2u);

    // Filled with x so that the zero found at index 2 can only have been written by the encoder.
    char buffer[8] = "xxxxxxx";
    char* cursor = buffer;
    EXPECT_TRUE(Utf8EncodeCodePoint(cursor, 0xE9));
    EXPECT_EQ(cursor, buffer + 2);
    EXPECT_FALSE(Utf8EncodeCodePoint(cursor, 0xDC00));
    EXPECT_EQ(cursor, buffer + 2);
    EXPECT_EQ(buffer[2], 0);
    const char* read = "\xC3\xA9";
    uint32_t cp = 0;
    EXPECT_TRUE(Utf8DecodeCodePoint(read, cp));
    EXPECT_EQ(cp, 0xE9u);
    // The first call moved the pointer onto the terminating zero, where there is nothing left to
    // decode.
    EXPECT_FALSE(Utf8DecodeCodePoint(read, cp));
}

TEST(StringTest, FormatShortAndLong)
{
    ClsString text;
    EXPECT_TRUE(text.Format("%d-%s-%lld-%zu", 7, "x", 1LL << 40, size_t(3)));
    EXPECT_EQ(text, "7-x-1099511627776-3");
    // Long enough to outgrow a small fixed buffer; the brackets at both ends show that nothing was
    // cut, and make the length 5002.
    std::string big(5000, 'q');
    EXPECT_TRUE(text.Format("<%s>", big.c_str()));
    EXPECT_EQ(text.Length(), 5002u);
    EXPECT_EQ(std::string(text.CStr()), "<" + big + ">");
    // An empty result still counts as success and replaces the earlier long text.
    EXPECT_TRUE(text.Format("%s", ""));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(StringTest, Replace)
{
    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // Matches are taken from the left and do not overlap: in "aaa" the first two letters become
    // "b" and the last stays, giving "ba". An empty search text changes nothing, and the
    // replacement may be shorter or much longer than what it replaces.
    const Case cases[] = {
        {"a-b-c", "-", "+", "a+b+c"}, {"aaaa", "aa", "b", "bb"},       {"aaa", "aa", "b", "ba"},
        {"abc", "x", "y", "abc"},     {"abcabc", "bc", "", "aa"},      {"ab", "b", "bbbbbbbbbb", "abbbbbbbbbb"},
        {"ab", "", "x", "ab"},
    };
    for (const Case& c : cases)
    {
        ClsString text(c.text);
        text.Replace(c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(StringTest, SplitAndCountPieces)
{
    // Each separator divides, so two commas give three pieces, and neighbouring or trailing
    // separators give empty ones. An empty text gives no piece at all rather than one empty piece.
    EXPECT_EQ(Pieces("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(ClsString("a,,b").CountPieces(","), 3);
    EXPECT_EQ(Pieces("a,b,", ","), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(ClsString("a,b,").CountPieces(","), 3);
    EXPECT_EQ(Pieces("one::two", "::"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Pieces("plain", ","), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(Pieces("", ","), (std::vector<std::string>{}));
    EXPECT_EQ(ClsString().CountPieces(","), 0);
}

TEST(StringTest, Trim)
{
    struct Case
    {
        const char* text;
        bool eachLine;
        const char* expected;
    };
    // With eachLine the blanks around every line go but the line breaks stay, even those at the
    // end. Without it only the two ends of the whole text are trimmed, so " a \n b " keeps the
    // blanks beside its line feed.
    const Case cases[] = {
        {"  a  b \t", false, "a  b"},
        {" a \r\n  b ", true, "a\r\nb"},
        {" a \n b ", false, "a \n b"},
        {"\t\t", false, ""},
        {" é ", false, "é"},
        {"x \xF8 y", false, "x"}, // undecodable bytes end the text
        {"  \xF0\xA0\x80\x80 ", false, "\xF0\xA0\x80\x80"}, // U+20000 is kept as it was
        {"\x01 a\x7f \x02", false, "\x01 a\x7f \x02"},          // control bytes are characters
        {"a \r b", false, "a \r b"},                            // a line break inside one line
        {"  one two  \n\t three\t\n\n", true, "one two\nthree\n\n"},
        {"\tx y\xC3\xA9z  w\t", true, "x y\xC3\xA9z  w"},         // runs around a two-byte character
        {"lead  \xE2\x82\xAC  trail ", false, "lead  \xE2\x82\xAC  trail"},
    };
    for (const Case& c : cases)
    {
        ClsString text(c.text);
        text.Trim(c.eachLine);
        EXPECT_EQ(text, c.expected) << c.text;
        // Checks the length separately, because one remembered from before the trim would not show
        // in a comparison of the text.
        EXPECT_EQ(text.Length(), std::strlen(c.expected));
    }
}

TEST(StringTest, CaseMapping)
{
    // The dotted capital İ lowers to the dotless ı and not to i; both take two bytes.
    EXPECT_EQ(Lower("ÀÉÖ ΑΒΓ АБВ Ÿ İ"), "àéö αβγ абв ÿ ı");
    EXPECT_EQ(Upper("ß ı ǆ"), "ß İ Ǆ");
    struct Case
    {
        const char* from;
        const char* lower;
        const char* upper;
    };
    // Mapping in place can only swap characters of equal byte length: Ⱥ takes two bytes and its
    // lower case three, so it stays. Each row maps the same source both ways. In the last row the
    // literal is split because an "a" directly after \xF8 would be read as another hex digit.
    const Case cases[] = {
        {"ǅ", "ǆ", "Ǆ"},                // title-case digraph
        {"ᾀ", "ᾀ", "ᾈ"},                // ypogegrammeni follows the simple fields
        {"Ⴀ", "ა", "Ⴀ"},                // Asomtavruli folds to Mkhedruli
        {"ⴀ", "ა", "ⴀ"},                // Nuskhuri too, without an upper case
        {"Ა", "ა", "Ა"},                // Mtavruli
        {"ა", "ა", "Ა"},                // Mkhedruli uppers to Mtavruli
        {"ſ", "ſ", "ſ"},                // partner of another length stays
        {"ẞ", "ẞ", "ẞ"},
        {"Ⱥ", "Ⱥ", "Ⱥ"},
        {"Ａｚ", "ａｚ", "ＡＺ"},           // fullwidth Latin
        {"Ⓐ", "Ⓐ", "Ⓐ"},                // enclosed alphanumerics are left alone
        {"Ⅻ", "Ⅻ", "Ⅻ"},                // number forms too
        {"𐐀", "𐐨", "𐐀"},                // Deseret
        {"Ꭰ", "ꭰ", "Ꭰ"},                // Cherokee
        {"\xC3", "\xC3", "\xC3"},       // a cut sequence passes unchanged
        {"\xF8\x41", "\xF8" "a", "\xF8\x41"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Lower(c.from), c.lower) << c.from;
        EXPECT_EQ(Upper(c.from), c.upper) << c.from;
    }
    EXPECT_EQ(Utf8ToLowerInPlace(nullptr), nullptr);
    ClsString text("Straße");
    // ToUpper answers a new string; the next check shows that the source keeps its case.
    EXPECT_EQ(text.ToUpper(), "STRAßE");
    EXPECT_EQ(text, "Straße");
}

TEST(StringTest, ReallocPowerOfTwoKeepsBlockWithinOneCapacity)
{
    // The arguments are the block, the old count, the new count and the element size. Counts 3 and
    // 4 both round up to 4 elements, so the block stays where it is; 5 rounds up to 8 elements of
    // 4 bytes, or 32.
    void* block = ReallocPowerOfTwo(nullptr, 0, 3, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReallocPowerOfTwo(block, 3, 4, 4), block);
    block = ReallocPowerOfTwo(block, 4, 5, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc_usable_size(block), 32u);
    EXPECT_EQ(ReallocPowerOfTwo(block, 5, 0, 4), nullptr);
}

TEST(StringTest, ABorrowedTextIsCopiedBeforeItChangesOrLeaves)
{
    char storage[] = "  borrowed text ";
    const std::string original = storage;
    // Each call lends the same array to a fresh string, so every operation below starts from a
    // borrowed text. The array is a local variable: no string may free it, and it outlives them
    // all.
    auto borrowed = [&] {
        ClsString text;
        text.Borrow(storage, static_cast<uint32_t>(original.size()));
        return text; // (copy elision: the string itself is not moved here)
    };
    ClsString text = borrowed();
    ASSERT_TRUE(text.IsBorrowed());
    EXPECT_EQ(text.CStr(), storage);
    EXPECT_EQ(text.Length(), original.size());

    ClsString copy(text);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_NE(copy.CStr(), storage);
    // Moving from a borrowed text copies it, since the new string may outlive the lender. The
    // source keeps its text, which is why it can be moved from again and still hands over the
    // original in the swap.
    ClsString moved(std::move(text));
    EXPECT_FALSE(moved.IsBorrowed());
    EXPECT_NE(moved.CStr(), storage);
    EXPECT_EQ(moved, original.c_str());
    ClsString assigned;
    assigned = std::move(text);
    EXPECT_FALSE(assigned.IsBorrowed());
    ClsString swapped("other");
    swapped.Swap(text);
    EXPECT_FALSE(swapped.IsBorrowed());
    EXPECT_FALSE(text.IsBorrowed());
    EXPECT_EQ(swapped, original.c_str());
    EXPECT_EQ(text, "other");

    ClsString appended = borrowed();
    appended.Append("!");
    ClsString trimmed = borrowed();
    trimmed.Trim();
    ClsString replaced = borrowed();
    replaced = "new";
    ClsString formatted = borrowed();
    formatted.Format("%d", 42);
    ClsString detached = borrowed();
    // Detach must give a block of its own, because the caller frees it; the lender's array could
    // not be freed.
    char* buffer = detached.Detach();
    EXPECT_EQ(std::string(buffer), original);
    std::free(buffer);
    EXPECT_EQ(appended, (original + "!").c_str());
    EXPECT_EQ(trimmed, "borrowed text");
    EXPECT_EQ(replaced, "new");
    EXPECT_EQ(formatted, "42");
    EXPECT_EQ(std::string(storage), original) << "the lender's bytes never change";
    EXPECT_EQ(borrowed().Compare(ClsString("  BORROWED TEXT "), true), 0);
}
