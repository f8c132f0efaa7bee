/*
 * Checks how XML nodes become variant values: scalars, dictionaries and arrays, and what is
 * refused. Each text goes through the XML parser into one document, whose first child is given to
 * the property list reader; the last test calls the reader directly. A refusal can leave a partly
 * filled value, so several tests look at the value as well as at the answer. Elements and entities
 * the reader does not know are checked through a log file in a temporary folder.
 */
#include "core/Log.h"
#include "core/Plist.h"
#include "core/Variant.h"
#include "core/Xml.h"
#include "core/XmlParser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Parses a property list and reads the document's first child, as the background chooser does.
class PlistTest : public ::testing::Test
{
protected:
    void SetUp() override { OpenLogFile(ClsString((folder_ / "plist.log").c_str()), false); }
    void TearDown() override { CloseLogFile(); }

    bool Read(const std::string& text, ClsVariant& value)
    {
        // The document is shared by the reads of one test, so the tree of the previous text has to
        // go before firstChild is used again.
        document_.DeleteChildren();
        ClsString error;
        // Malformed XML fails the test here, so a false from Read stands for a refusal by the
        // property list reader.
        EXPECT_TRUE(ClsXmlParser().Parse(text.c_str(), document_, error)) << text << " -> " << error.CStr();
        return ReadPlistNode(document_.firstChild, value);
    }

    std::string LogText()
    {
        // The log is closed so that its lines are in the file before it is read, and opened again
        // for what the test logs afterwards.
        CloseLogFile();
        std::string text = ReadWholeFile(folder_ / "plist.log");
        OpenLogFile(ClsString((folder_ / "plist.log").c_str()), true);
        return text;
    }

    static size_t Count(const std::string& text, const std::string& needle)
    {
        size_t count = 0;
        // Moves on by one character, so overlapping matches count too: "aa" is found twice in
        // "aaa".
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    TempFolder folder_;
    ClsXml document_;
};

const char kBackgroundIndex[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>version</key>
	<integer>3</integer>
	<key>backgrounds</key>
	<array>
		<dict>
			<key>name</key>
			<string>Sunrise &amp; Hills</string>
			<key>file</key>
			<string>sunrise.jpg</string>
			<key>bytes</key>
			<integer>-1048576</integer>
			<key>ratio</key>
			<real>1.75</real>
			<key>video</key>
			<false/>
		</dict>
		<dict>
			<key>name</key>
			<string>Waves</string>
			<key>file</key>
			<string>waves.webm</string>
			<key>video</key>
			<true/>
			<key>tags</key>
			<array>
				<string>sea</string>
				<string>calm</string>
			</array>
		</dict>
	</array>
</dict>
</plist>
)";
} // namespace

TEST_F(PlistTest, ReadsABackgroundIndex)
{
    ClsVariant index;
    ASSERT_TRUE(Read(kBackgroundIndex, index));
    ASSERT_EQ(index.GetType(), ClsVariant::kDictionary);
    EXPECT_EQ(index.GetMember("version").GetType(), ClsVariant::kInteger);
    EXPECT_EQ(index.GetMember("version").AsInt(), 3);

    // A reference into index, like first, second and tags below, so index has to stay as it is
    // while they are used.
    ClsVariant& backgrounds = index.GetMember("backgrounds");
    ASSERT_EQ(backgrounds.GetType(), ClsVariant::kArray);
    ASSERT_EQ(backgrounds.GetArray().Count(), 2u);

    ClsVariant& first = backgrounds.GetElement(0);
    ASSERT_EQ(first.GetType(), ClsVariant::kDictionary);
    EXPECT_EQ(first.GetMember("name").GetType(), ClsVariant::kText);
    // The parser splits text at an entity, so the reader has to join the text, the decoded
    // ampersand and the rest, spaces included.
    EXPECT_STREQ(first.GetMember("name").AsString().CStr(), "Sunrise & Hills");
    EXPECT_STREQ(first.GetMember("file").AsString().CStr(), "sunrise.jpg");
    EXPECT_EQ(first.GetMember("bytes").AsInt(), -1048576);
    EXPECT_EQ(first.GetMember("ratio").GetType(), ClsVariant::kReal);
    EXPECT_DOUBLE_EQ(first.GetMember("ratio").AsDouble(), 1.75);
    EXPECT_EQ(first.GetMember("video").GetType(), ClsVariant::kBoolean);
    EXPECT_FALSE(first.GetMember("video").AsBool());

    ClsVariant& second = backgrounds.GetElement(1);
    EXPECT_STREQ(second.GetMember("name").AsString().CStr(), "Waves");
    EXPECT_TRUE(second.GetMember("video").AsBool());
    // A key that is not there gives an empty value instead of a failure.
    EXPECT_EQ(second.GetMember("missing").GetType(), ClsVariant::kEmpty);
    ClsVariant& tags = second.GetMember("tags");
    ASSERT_EQ(tags.GetArray().Count(), 2u);
    EXPECT_STREQ(tags.GetElement(0).AsString().CStr(), "sea");
    EXPECT_STREQ(tags.GetElement(1).AsString().CStr(), "calm");
}

TEST_F(PlistTest, DatesAndDataAreRefusedAndLogged)
{
    // The reader knows the types the background index uses; a list holding a date or data
    // element is refused as a whole, keeping what was read before it.
    const std::string text = R"(<plist version="1.0"><dict>
        <key>name</key><string>Sunrise</string>
        <key>added</key><date>2023-03-05T14:07:09Z</date>
        <key>thumbnail</key><data>iVBORw0KGgo=</data>
        </dict></plist>)";
    ClsVariant value;
    EXPECT_FALSE(Read(text, value));
    EXPECT_STREQ(value.GetMember("name").AsString().CStr(), "Sunrise");
    EXPECT_EQ(value.GetMember("added").GetType(), ClsVariant::kEmpty);
    ClsVariant data;
    // The reader takes an element without the plist wrapper around it too.
    EXPECT_FALSE(Read("<data>iVBORw0KGgo=</data>", data));
    std::string log = LogText();
    EXPECT_EQ(Count(log, "Unhandled type: date"), 1u) << log;
    // The one line comes from the second read. The first stopped at the date and never reached its
    // data element, or the count would be 2.
    EXPECT_EQ(Count(log, "Unhandled type: data"), 1u) << log;
}

TEST_F(PlistTest, Scalars)
{
    // One text with the reader's answer, the type left in the value and the value as text.
    struct Case
    {
        const char* text;
        bool ok;
        int32_t type;
        const char* rendered;
    };
    // Numbers are read from the front: " -7 apples" gives -7, an empty element 0, and 99999999999
    // stops at the largest 32-bit value, while text without a leading number is refused. A string
    // may hold text and entities, but CDATA or a comment inside it is refused. Empty dictionaries
    // and arrays succeed yet leave the value empty, without a container type. The plist wrapper
    // skips comments, reads its first element and ignores the next. Element names are
    // case-sensitive.
    const Case cases[] = {
        {"<string>A&amp;B</string>", true, ClsVariant::kText, "A&B"},
        {"<string>&quot;&apos;&lt;&gt;</string>", true, ClsVariant::kText, "\"'<>"},
        {"<string/>", true, ClsVariant::kText, ""},
        {"<string>  two  spaces  </string>", true, ClsVariant::kText, "  two  spaces  "},
        {"<string><![CDATA[x]]></string>", false, ClsVariant::kEmpty, ""},
        {"<string>a<!--c--></string>", false, ClsVariant::kEmpty, ""},
        {"<integer>42</integer>", true, ClsVariant::kInteger, "42"},
        {"<integer> -7 apples</integer>", true, ClsVariant::kInteger, "-7"},
        {"<integer>99999999999</integer>", true, ClsVariant::kInteger, "2147483647"},
        {"<integer/>", true, ClsVariant::kInteger, "0"},
        {"<integer>abc</integer>", false, ClsVariant::kEmpty, ""},
        {"<integer><!--1-->2</integer>", false, ClsVariant::kEmpty, ""},
        {"<real>0.5</real>", true, ClsVariant::kReal, "0.500000"},
        {"<real>-1e3</real>", true, ClsVariant::kReal, "-1000.000000"},
        {"<real></real>", true, ClsVariant::kReal, "0.000000"},
        {"<real>x</real>", false, ClsVariant::kEmpty, ""},
        {"<true/>", true, ClsVariant::kBoolean, "TRUE"},
        {"<false>ignored</false>", true, ClsVariant::kBoolean, "FALSE"},
        {"<dict/>", true, ClsVariant::kEmpty, ""},
        {"<array></array>", true, ClsVariant::kEmpty, ""},
        {"<plist version='1.0'><!-- first --><integer>5</integer><string>x</string></plist>", true, ClsVariant::kInteger,
         "5"},
        {"<plist version='1.0'><!-- nothing --></plist>", false, ClsVariant::kEmpty, ""},
        {"<Integer>1</Integer>", false, ClsVariant::kEmpty, ""},
    };
    for (const Case& c : cases)
    {
        // A new value for each case, so kEmpty after a refusal shows that nothing was stored.
        ClsVariant value;
        EXPECT_EQ(Read(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value.GetType(), c.type) << c.text;
        EXPECT_STREQ(value.AsString().CStr(), c.rendered) << c.text;
    }
}

TEST_F(PlistTest, UnknownEntitiesAddNothingAndAreLogged)
{
    ClsVariant value;
    // The entity is not one of the five XML defines, but the string still reads, as empty text.
    EXPECT_TRUE(Read("<string>&nbsp;</string>", value));
    EXPECT_EQ(value.GetType(), ClsVariant::kText);
    EXPECT_STREQ(value.AsString().CStr(), "");
    // The line break in the search text makes sure the name ends the log line.
    EXPECT_EQ(Count(LogText(), "Unhandled entity reference: nbsp\n"), 1u);
}

TEST_F(PlistTest, DictionariesReadInPairs)
{
    // A comment where a value belongs is an empty value; the element after it then stands
    // where a key must be.
    ClsVariant value;
    // The pairs are a with the comment, then the string element in the place of a key, which ends
    // the read with false.
    EXPECT_FALSE(Read("<dict><key>a</key><!-- c --><string>x</string></dict>", value));
    ASSERT_EQ(value.GetType(), ClsVariant::kDictionary);
    // GetMember gives kEmpty for a missing key as well, so only FindMember proves that the pair
    // was stored before the refusal.
    ASSERT_NE(value.FindMember("a"), nullptr);
    EXPECT_EQ(value.GetMember("a").GetType(), ClsVariant::kEmpty);

    struct Case
    {
        const char* text;
        bool ok;
    };
    // The last case shows a failure deep inside passing up through the dictionary and the array
    // around it.
    const Case cases[] = {
        {"<dict><key>a</key><integer>1</integer><key>b</key><true/></dict>", true},
        {"<dict><key>a</key></dict>", false},                            // a key without a value
        {"<dict><key/><integer>1</integer></dict>", false},              // a key without text
        {"<dict><string>a</string><integer>1</integer></dict>", false},  // no key element
        {"<dict><key>a</key><date>x</date></dict>", false},              // a value that cannot be read
        {"<array><integer>1</integer><dict><key>k</key><bogus/></dict></array>", false},
    };
    for (const Case& c : cases)
    {
        ClsVariant read;
        EXPECT_EQ(Read(c.text, read), c.ok) << c.text;
    }
}

TEST_F(PlistTest, KeysAreTheFirstChildOfTheKeyElement)
{
    ClsVariant value;
    // The first key has three children, the text A, the entity amp and the text B, and only the
    // first counts. The second key begins with an entity, so the entity's name, lt, becomes the
    // key. String values, in contrast, join their children.
    ASSERT_TRUE(Read("<dict><key>A&amp;B</key><integer>1</integer><key>&lt;x</key><integer>2</integer></dict>", value));
    EXPECT_EQ(value.GetMember("A").AsInt(), 1);
    EXPECT_EQ(value.GetMember("lt").AsInt(), 2);
}

TEST_F(PlistTest, KeysThatBeginWithANumberLandInThatBucket)
{
    ClsVariant value;
    ASSERT_TRUE(Read("<dict><key>3x</key><string>three</string><key>b</key><string>bee</string></dict>", value));
    // Filled by FindMember with the place of the key: 3 for "3x", from its leading digit, and 0
    // for "b", which has none.
    uint32_t bucket = 0;
    ASSERT_NE(value.FindMember("3x", &bucket), nullptr);
    EXPECT_EQ(bucket, 3u);
    EXPECT_STREQ(value.GetMember("3x").AsString().CStr(), "three");
    ASSERT_NE(value.FindMember("b", &bucket), nullptr);
    EXPECT_EQ(bucket, 0u);
}

TEST_F(PlistTest, ArraysAppendEveryChild)
{
    // A comment inside an array is an empty element.
    ClsVariant value;
    // Three children make three elements: 1, an empty one for the comment, and the inner array.
    // The comment therefore shifts the index of what follows it, unlike one directly under plist,
    // which is skipped.
    ASSERT_TRUE(Read("<array><integer>1</integer><!-- gap --><array><string>x</string></array></array>", value));
    ASSERT_EQ(value.GetArray().Count(), 3u);
    EXPECT_EQ(value.GetElement(0).AsInt(), 1);
    EXPECT_EQ(value.GetElement(1).GetType(), ClsVariant::kEmpty);
    EXPECT_STREQ(value.GetElement(2).GetElement(0).AsString().CStr(), "x");
}

TEST_F(PlistTest, NodesThatAreNotElementsLeaveTheValueAlone)
{
    // Starts with a number, so a reader that cleared or replaced the value would be noticed.
    ClsVariant value(7);
    ClsXml comment(ClsXml::kComment, "c");
    // A comment counts as read although it stores nothing, whereas a null node is a failure; both
    // leave the decision about a missing value to the caller.
    EXPECT_TRUE(ReadPlistNode(&comment, value));
    EXPECT_EQ(value.AsInt(), 7);
    EXPECT_FALSE(ReadPlistNode(nullptr, value));
}
