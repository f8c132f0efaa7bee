/*
 * Pins down how a ClsVariant converts, compares and copies itself. A value has one current type,
 * and the conversions render it as a number, text, truth value or date, whatever that type is.
 * GetElement and GetMember also work on values of other types, which then show a view of
 * themselves without changing their type. ArrayOf, DateTimeValue and Text build and print the
 * values that the tests compare. The expected texts are exact, down to separators, decimals and
 * the order of members.
 */
#include "core/Log.h"
#include "core/Variant.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Starts from an empty value and lets Append turn it into an array, so an empty list would give an
// empty value and not an array.
ClsVariant ArrayOf(std::initializer_list<ClsVariant> values)
{
    ClsVariant array;
    for (const ClsVariant& value : values)
        array.Append(value);
    return array;
}

ClsVariant DateTimeValue(int year, int month, int day, int hour, int minute, int second)
{
    ClsVariant value;
    value.SetDateTime(ClsDateTime(year, month, day, hour, minute, second));
    return value;
}

// Copies the characters into a std::string while the temporary from AsString still lives; the
// pointer from CStr is not kept.
std::string Text(ClsVariant value)
{
    return value.AsString().CStr();
}
} // namespace

TEST(VariantTest, NewValueIsEmpty)
{
    ClsVariant value;
    EXPECT_EQ(value.GetType(), ClsVariant::kEmpty);
    EXPECT_EQ(value.AsInt(), 0);
    EXPECT_EQ(value.AsDouble(), 0.0);
    EXPECT_FALSE(value.AsBool());
    EXPECT_EQ(value.AsString(), "");
    EXPECT_TRUE(value.AsDateTime().IsEmpty());
    EXPECT_EQ(ClsVariant(static_cast<const char*>(nullptr)).AsString(), "");
}

TEST(VariantTest, TextConversions)
{
    struct Case
    {
        const char* text;
        int32_t asInt;
        double asDouble;
        bool asBool;
    };
    // Numbers are read from the start of the text as far as they go: "1e3" gives 1 as an integer,
    // which stops at the e, but 1000 as a real. Integers out of range take the nearest limit.
    // Truth looks at the word and not at the number, so "0" is true, while "No", "faLSE" and the
    // empty text are false.
    const Case cases[] = {
        {"12abc", 12, 12, true},
        {"abc", 0, 0, true},
        {" -7", -7, -7, true},
        {"0", 0, 0, true}, // any other non-empty text is true
        {"maybe", 0, 0, true},
        {"No", 0, 0, false},
        {"", 0, 0, false},
        {"TRUE", 0, 0, true},
        {"faLSE", 0, 0, false},
        {"yes", 0, 0, true},
        {"2.75", 2, 2.75, true},
        {"99999999999", INT32_MAX, 99999999999.0, true},
        {"-99999999999", INT32_MIN, -99999999999.0, true},
        {"1e3", 1, 1000, true},
    };
    for (const Case& c : cases)
    {
        ClsVariant value(c.text);
        EXPECT_EQ(value.AsInt(), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(value.AsDouble(), c.asDouble) << c.text;
        EXPECT_EQ(value.AsBool(), c.asBool) << c.text;
        EXPECT_EQ(value.AsString(), c.text);
    }
}

TEST(VariantTest, ScalarConversions)
{
    EXPECT_EQ(Text(ClsVariant(0.5)), "0.500000");
    EXPECT_EQ(Text(ClsVariant(true)), "TRUE");
    EXPECT_EQ(Text(ClsVariant(false)), "FALSE");
    EXPECT_EQ(Text(ClsVariant(-42)), "-42");

    EXPECT_EQ(ClsVariant(2.9).AsInt(), 2);
    EXPECT_EQ(ClsVariant(-2.9).AsInt(), -2);
    EXPECT_EQ(ClsVariant(1e20).AsInt(), INT32_MAX); // out of range: the nearest limit
    EXPECT_EQ(ClsVariant(std::nan("")).AsInt(), 0);
    // NaN is unequal to zero, so it is true even though it reads as the integer 0.
    EXPECT_TRUE(ClsVariant(std::nan("")).AsBool());
    EXPECT_FALSE(ClsVariant(0.0).AsBool());
    EXPECT_EQ(ClsVariant(true).AsInt(), 1);
    EXPECT_EQ(ClsVariant(true).AsDouble(), 1.0);
    EXPECT_TRUE(ClsVariant(7).AsBool());
    EXPECT_TRUE(ClsVariant(true).AsDateTime().IsEmpty());

    // Integers are day numbers, reals days with a fraction.
    EXPECT_EQ(ClsVariant(45000).AsDateTime(), ClsDateTime(2023, 3, 15, 0, 0, 0));
    // The fraction 0.25 is a quarter of 24 hours, so the time is 06:00.
    EXPECT_EQ(ClsVariant(45000.25).AsDateTime(), ClsDateTime(2023, 3, 15, 6, 0, 0));
}

TEST(VariantTest, DateTimes)
{
    // The day comes before the month, and a time of midnight is left out.
    EXPECT_EQ(Text(DateTimeValue(2023, 3, 5, 0, 0, 0)), "05/03/2023");
    EXPECT_EQ(Text(DateTimeValue(2023, 3, 5, 14, 7, 9)), "05/03/2023 14:07:09");
    // The .250 is dropped, and the Z causes no shift to another time zone.
    EXPECT_EQ(ClsVariant("2023-03-05T14:07:09.250Z").AsDateTime(), ClsDateTime(2023, 3, 5, 14, 7, 9));
    EXPECT_EQ(ClsVariant("2023-03-05").AsDateTime(), ClsDateTime(2023, 3, 5, 0, 0, 0));
    EXPECT_TRUE(ClsVariant("").AsDateTime().IsEmpty());
    EXPECT_TRUE(ClsVariant("not a date").AsDateTime().IsEmpty());

    ClsVariant moment = DateTimeValue(2023, 3, 15, 6, 0, 0);
    EXPECT_EQ(moment.AsInt(), 45000);
    EXPECT_DOUBLE_EQ(moment.AsDouble(), 45000.25);
    EXPECT_TRUE(moment.AsBool());
    EXPECT_FALSE(ClsVariant(ClsVariant()).AsBool());

    // The latest element wins.
    ClsVariant dates = ArrayOf({DateTimeValue(2020, 1, 1, 0, 0, 0), DateTimeValue(2023, 1, 1, 0, 0, 0),
                                DateTimeValue(2021, 1, 1, 0, 0, 0)});
    EXPECT_EQ(dates.AsDateTime(), ClsDateTime(2023, 1, 1, 0, 0, 0));
}

TEST(VariantTest, Arrays)
{
    ClsVariant values = ArrayOf({ClsVariant("1.5"), ClsVariant("2")});
    // An array's number is the sum of its elements, texts included: 1.5 + 2 = 3.5.
    EXPECT_DOUBLE_EQ(values.AsDouble(), 3.5);
    EXPECT_EQ(values.AsInt(), 3);
    EXPECT_EQ(values.AsString(), "1.5,2");
    EXPECT_EQ(ArrayOf({ClsVariant(-1)}).AsInt(), -1);
    // One true element is enough to make the array true.
    EXPECT_TRUE(ArrayOf({ClsVariant(0), ClsVariant("yes")}).AsBool());
    EXPECT_FALSE(ArrayOf({ClsVariant(0), ClsVariant("no")}).AsBool());
    // Sums do not stop at the limit as the conversion of a single real does: INT32_MAX + 1 ends at
    // the lowest value.
    EXPECT_EQ(ArrayOf({ClsVariant(INT32_MAX), ClsVariant(1)}).AsInt(), INT32_MIN); // wraps, no overflow

    // Elements keep their own renderings.
    ClsVariant nested = ArrayOf({ClsVariant(1), ArrayOf({ClsVariant(true), ClsVariant(0.25)})});
    // Nested arrays add no brackets; their elements join the outer list with the same comma.
    EXPECT_EQ(nested.AsString(), "1,TRUE,0.250000");
    EXPECT_EQ(nested.GetElements()[1].GetText(), "TRUE,0.250000");

    // Appending to a value that is not an array starts a new array.
    ClsVariant text("x");
    text.Append(ClsVariant(1));
    EXPECT_EQ(text.GetType(), ClsVariant::kArray);
    // The text "x" does not become the first element.
    EXPECT_EQ(text.GetElements().Count(), 1u);
    // Appending an element of the array itself.
    values.Append(values.GetElement(0));
    // GetElement answers a reference into the very array that grows, so the element has to be read
    // correctly even if Append moves the storage.
    EXPECT_EQ(values.AsString(), "1.5,2,1.5");
}

TEST(VariantTest, ArrayView)
{
    ClsVariant empty;
    // Asking for index 4 grows the elements to 5, but the type stays empty.
    ClsVariant& fifth = empty.GetElement(4);
    EXPECT_EQ(fifth.GetType(), ClsVariant::kEmpty);
    EXPECT_EQ(empty.GetElements().Count(), 5u);
    EXPECT_EQ(empty.GetType(), ClsVariant::kEmpty);
    EXPECT_EQ(empty.GetArray().Count(), 0u); // an empty value's view is emptied again

    ClsVariant text("solo");
    // A value that is no array is seen as an array with itself as the one element.
    ClsVariant::Array& view = text.GetArray();
    ASSERT_EQ(view.Count(), 1u);
    EXPECT_EQ(view[0].GetText(), "solo");
    EXPECT_EQ(text.GetType(), ClsVariant::kText);
    EXPECT_EQ(text.GetElement(2).GetType(), ClsVariant::kEmpty);
    EXPECT_EQ(text.GetElements().Count(), 3u);

    // ElementAt never grows an array of loose values.
    ClsVariant list = ArrayOf({ClsVariant(1)});
    ClsVariant::Array& elements = list.GetArray();
    EXPECT_EQ(elements.ElementAt(0).AsInt(), 1);
    EXPECT_EQ(elements.ElementAt(7).GetType(), ClsVariant::kEmpty);
    EXPECT_EQ(elements.Count(), 1u);
    elements.ElementAt(7).SetInt(9); // scribbling on the shared value does not stick
    EXPECT_EQ(elements.ElementAt(8).GetType(), ClsVariant::kEmpty);
}

TEST(VariantTest, Dictionaries)
{
    ClsVariant dictionary;
    dictionary.SetMember(ClsVariant(3), ClsVariant("x"));
    EXPECT_EQ(dictionary.AsString(), "3:x");
    EXPECT_EQ(dictionary.AsInt(), 0);
    EXPECT_EQ(dictionary.AsDouble(), 0.0);
    EXPECT_FALSE(dictionary.AsBool());
    EXPECT_TRUE(dictionary.AsDateTime().IsEmpty());

    // Text keys without a leading number share bucket 0; lookups walk it.
    ClsVariant names;
    names.SetMember(ClsVariant("a"), ClsVariant(1));
    names.SetMember(ClsVariant("b"), ClsVariant(2));
    uint32_t bucket = 99;
    ClsVariant::Node* node = names.FindMember(ClsVariant("b"), &bucket);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(bucket, 0u);
    EXPECT_EQ(node->value.AsInt(), 2);
    EXPECT_EQ(names.GetMember(ClsVariant("b")).AsInt(), 2);
    EXPECT_EQ(names.AsString(), "b:2,a:1"); // newest first within a bucket
    EXPECT_EQ(names.FindMember(ClsVariant("c")), nullptr);
    // Setting an existing key replaces its value, so the count stays at 2.
    names.SetMember(ClsVariant("a"), ClsVariant(5));
    EXPECT_EQ(names.GetMember(ClsVariant("a")).AsInt(), 5);
    EXPECT_EQ(names.GetMembers().Count(), 2u);

    ClsVariant numbered;
    numbered.SetMember(ClsVariant("3x"), ClsVariant(1));
    numbered.FindMember(ClsVariant("3x"), &bucket);
    // The key's leading number chooses the bucket, while the whole text "3x" remains the key.
    EXPECT_EQ(bucket, 3u);
    EXPECT_EQ(numbered.GetMember(ClsVariant("3x")).AsInt(), 1);

    ClsVariant none;
    none.FindMember(ClsVariant(205), &bucket); // no bucket array yet
    EXPECT_EQ(bucket, 3u);
    EXPECT_EQ(none.GetMember(ClsVariant(205)).GetType(), ClsVariant::kEmpty);

    // A missing member reads as a fresh empty value every time.
    names.GetMember(ClsVariant("zzz")).SetInt(4);
    EXPECT_EQ(names.GetMember(ClsVariant("zzz")).GetType(), ClsVariant::kEmpty);
}

TEST(VariantTest, DictionaryView)
{
    ClsVariant text("value");
    // A value that is no dictionary is seen as one with a single member, itself, under the key
    // true.
    ClsVariant& member = text.GetMember(ClsVariant(true));
    EXPECT_EQ(member.GetType(), ClsVariant::kText);
    EXPECT_EQ(member.GetText(), "value");
    EXPECT_EQ(text.GetType(), ClsVariant::kText);
    EXPECT_EQ(text.GetMember(ClsVariant("other")).GetType(), ClsVariant::kEmpty);
    ClsVariant empty;
    EXPECT_EQ(empty.GetMember(ClsVariant(true)).GetType(), ClsVariant::kEmpty);
}

TEST(VariantTest, Comparison)
{
    struct Case
    {
        ClsVariant a;
        ClsVariant b;
        bool differs;
    };
    // The left value's type decides how the two are compared. Text "5.0" is held against
    // "5.000000" and differs, while the real 1.5 reads the text "1.5" as a number and matches.
    // Arrays are compared over the elements that both sides have, so {1, 2} equals {1, 2, 3}, and
    // an empty right side leaves nothing to compare.
    const Case cases[] = {
        {ArrayOf({1, 2}), ArrayOf({1, 2, 3}), false},
        {ArrayOf({1, 2, 3}), ArrayOf({1, 2}), false},
        {ArrayOf({1, 2}), ArrayOf({1, 5}), true},
        {ClsVariant(), ClsVariant(5), true},
        {ClsVariant(), ClsVariant(), false},
        {ClsVariant(5), ClsVariant("5"), false},
        {ClsVariant("5"), ClsVariant(5), false},
        {ClsVariant("5.0"), ClsVariant(5.0), true}, // 5.0 renders as 5.000000
        {ClsVariant(1.5), ClsVariant("1.5"), false},
        {ClsVariant(std::nan("")), ClsVariant(std::nan("")), true},
        {ClsVariant(true), ClsVariant("yes"), false},
        {ClsVariant(true), ClsVariant(0), true},
        {ArrayOf({7}), ClsVariant(7), false},
        {ArrayOf({7}), ClsVariant(8), true},
        {ArrayOf({7}), ClsVariant(), false},
        {DateTimeValue(2023, 3, 15, 0, 0, 0), ClsVariant(45000), false},
        {DateTimeValue(2023, 3, 15, 0, 0, 1), ClsVariant(45000), true},
    };
    for (const Case& c : cases)
    {
        ClsVariant a(c.a);
        EXPECT_EQ(a != c.b, c.differs) << a.AsString().CStr();
    }
    ClsVariant dictionary;
    dictionary.SetMember(ClsVariant(1), ClsVariant(2));
    // With the dictionary on the left no difference is reported; with it on the right the text
    // comparison finds one.
    EXPECT_FALSE(dictionary != ClsVariant("anything"));
    EXPECT_TRUE(ClsVariant("anything") != dictionary);
}

TEST(VariantTest, CopiesAreDeepAndLargeOnesLogged)
{
    TempFolder folder;
    OpenLogFile((folder / "log.txt").c_str(), false);
    ClsVariant array;
    ClsVariant dictionary;
    for (int i = 0; i < 10; ++i)
    {
        array.Append(ClsVariant(i));
        dictionary.SetMember(ClsVariant(i), ClsVariant(i * 2));
    }
    ClsVariant arrayCopy(array);
    ClsVariant dictionaryCopy;
    dictionaryCopy = dictionary;
    // Closed before reading, so that the warnings are in the file.
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "log.txt");
    EXPECT_NE(log.find("Warning array copy\n"), std::string::npos);
    EXPECT_NE(log.find("Warning map copy\n"), std::string::npos);

    arrayCopy.GetElement(0).SetInt(100);
    EXPECT_EQ(array.GetElements()[0].AsInt(), 0);
    EXPECT_EQ(dictionaryCopy.GetMember(ClsVariant(9)).AsInt(), 18);

    // Assigning a part of a value to the value itself.
    ClsVariant holder = ArrayOf({ArrayOf({ClsVariant("inner")})});
    // The source lives inside the target, so the assignment must not destroy the old elements
    // before it has taken the new value.
    holder = holder.GetElements()[0];
    EXPECT_EQ(holder.AsString(), "inner");

    // The setters leave the other members behind.
    ClsVariant value("kept text");
    value.SetInt(3);
    EXPECT_EQ(value.GetText(), "kept text");
    EXPECT_EQ(value.AsString(), "3");
}
