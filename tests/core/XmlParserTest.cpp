/*
 * Feeds texts to ClsXmlParser and checks the tree it builds or the exact error it reports, then
 * checks the tree class by itself. ParseOk and ParseError each parse into a fresh document;
 * ParseOk turns the result into a short picture through Dump, so that cases fit into tables of
 * text pairs. ExpectLinked follows the parent and sibling pointers, which the picture does not
 * fully show. Parsing a text with content appends to the document passed in, so a test that reuses
 * one also sees the nodes of earlier parses.
 */
#include "core/Xml.h"
#include "core/XmlParser.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A compact picture of a tree: element a(...), attribute @x(...), text "...", CDATA [...],
// reference &name, processing instruction ?target(...), comment !"...".
std::string Dump(const ClsXml& node)
{
    std::string out;
    switch (node.type)
    {
    case ClsXml::kElement:
        out = node.text.CStr();
        break;
    case ClsXml::kAttribute:
        out = std::string("@") + node.text.CStr();
        break;
    case ClsXml::kText:
        return std::string("\"") + node.text.CStr() + "\"";
    case ClsXml::kCData:
        return std::string("[") + node.text.CStr() + "]";
    case ClsXml::kReference:
        return std::string("&") + node.text.CStr();
    case ClsXml::kProcessingInstruction:
        out = std::string("?") + node.text.CStr();
        break;
    case ClsXml::kComment:
        return std::string("!\"") + node.text.CStr() + "\"";
    // The document node ends up here and adds no name, so its picture is just its children in
    // brackets, such as (a b), or nothing when it is empty.
    default:
        break;
    }
    // Attribute values are child nodes, so x='1' gives @x("1"), while an empty value or element
    // leaves the bare name.
    if (node.firstChild != nullptr)
    {
        out += "(";
        for (const ClsXml* child = node.firstChild; child != nullptr; child = child->nextSibling)
        {
            if (child != node.firstChild)
                out += " ";
            out += Dump(*child);
        }
        out += ")";
    }
    return out;
}

// Parses text that must be well-formed and answers the document's picture.
std::string ParseOk(const std::string& text)
{
    ClsXml document;
    ClsString error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that answers a string.
    EXPECT_TRUE(ClsXmlParser().Parse(text.c_str(), document, error)) << text << " -> " << error.CStr();
    EXPECT_STREQ(error.CStr(), "") << text;
    return Dump(document);
}

// Parses text that must be rejected and answers the message, which may be empty.
std::string ParseError(const std::string& text)
{
    ClsXml document;
    ClsString error;
    EXPECT_FALSE(ClsXmlParser().Parse(text.c_str(), document, error)) << text;
    return error.CStr();
}

// Every link of the tree agrees with its neighbours.
void ExpectLinked(const ClsXml& node)
{
    const ClsXml* previous = nullptr;
    for (const ClsXml* child = node.firstChild; child != nullptr; child = child->nextSibling)
    {
        EXPECT_EQ(child->parent, &node);
        EXPECT_EQ(child->prevSibling, previous);
        ExpectLinked(*child);
        previous = child;
    }
    // After the loop previous is the last child, or null when there are none, which is what
    // lastChild must hold.
    EXPECT_EQ(node.lastChild, previous);
}
} // namespace

TEST(XmlParserTest, EmptyTextEmptiesTheDocument)
{
    ClsXml document;
    // Starts with a text so that the test notices if success does not clear it.
    ClsString error("old");
    ASSERT_TRUE(ClsXmlParser().Parse("<a/>", document, error));
    ASSERT_TRUE(ClsXmlParser().Parse("", document, error));
    EXPECT_EQ(document.firstChild, nullptr);
    EXPECT_EQ(document.lastChild, nullptr);
    EXPECT_TRUE(error.IsEmpty());
}

TEST(XmlParserTest, TextsWithoutARootFailWithoutAnErrorText)
{
    // Blank text, loose characters, a lone comment and a byte order mark before the root all fail
    // with an empty message, so a caller has to go by the result of Parse.
    for (const char* text : {" \r\n\t ", "x", "<!-- only a comment -->", "\xEF\xBB\xBF<a/>"})
        EXPECT_EQ(ParseError(text), "") << text;
}

TEST(XmlParserTest, ParsesAppendAfterWhatTheDocumentHolds)
{
    ClsXml document;
    ClsString error;
    ASSERT_TRUE(ClsXmlParser().Parse("<a/>", document, error));
    ASSERT_TRUE(ClsXmlParser().Parse("<b/>", document, error));
    EXPECT_EQ(Dump(document), "(a b)");
    ExpectLinked(document);
}

// References are not resolved: they split the surrounding text into sibling nodes, and the picture
// shows character references by their digits alone, &65 for the decimal and &41 for the
// hexadecimal form of the same letter. White space on its own between tags leaves no node, but
// blanks around text are kept, as are CR LF pairs. An XML declaration leaves no node either.
TEST(XmlParserTest, TreesOfContent)
{
    struct Case
    {
        const char* text;
        const char* tree;
    };
    // End tags are matched loosely. An element may be left open at the end of the text, and an end
    // tag named ab closes a, since it begins with that name. The content of a script element is
    // taken whole, so that a less-than sign and && stay text, up to an end tag in capital letters;
    // the start tag may be written Script.
    const Case cases[] = {
        {"<a>x &amp; y</a>", "(a(\"x \" &amp \" y\"))"},
        {"<a>&#65;&#x41;</a>", "(a(&65 &41))"},
        {"<r>\n  <b/>\n  <c></c>\n</r>", "(r(b c))"},
        {"<a> b </a>", "(a(\" b \"))"},
        {"<a>x\r\ny</a>", "(a(\"x\r\ny\"))"},
        {"<a x='1' y = \"2\"/>", "(a(@x(\"1\") @y(\"2\")))"},
        {"<a href=\"p?x=1&amp;y=2\" e='' n='&#10;'/>", "(a(@href(\"p?x=1\" &amp \"y=2\") @e @n(&10)))"},
        {"<a x='say \"hi\"'/>", "(a(@x(\"say \"hi\"\")))"},
        {"<a><![CDATA[<b>&amp;]]></a>", "(a([<b>&amp;]))"},
        {"<a><!-- note --><?pi  some data ?></a>", "(a(!\" note \" ?pi(\"some data \")))"},
        {"<?pi?><a/><!--end-->", "(?pi a !\"end\")"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a/>", "(a)"},
        {"<?xml version='1.1'?><a/>", "(a)"},
        {"<a>h\xC3\xA9llo</a>", "(a(\"h\xC3\xA9llo\"))"},
        {"<a></ab>", "(a)"},
        {"<a>", "(a)"},
        {"<a></a  >", "(a)"},
        {"<Script>if (a < b && c) go();</SCRIPT>", "(Script(\"if (a < b && c) go();\"))"},
        {"<ns:a xml:lang='en'><ns:b/></ns:a>", "(ns:a(@xml:lang(\"en\") ns:b))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOk(c.text), c.tree) << c.text;
}

TEST(XmlParserTest, ErrorsNameTheProductionAndWhatWasExpected)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // In this table, a failure inside the root's content is reported by the text left over: an
    // unquoted 1 in element b gives the rest from that 1 on. If the text ends at the failure, the
    // specific message comes through instead, so &amp with nothing after it asks for ';'. What was
    // found is quoted in bytes, which is why a two-byte letter shows just its first byte, C3.
    const Case cases[] = {
        {" <?xml version=\"1.0\"?><a/>", "Error on line 1, Cannot have processing instructions starting with 'xml' 'xml'"},
        {"<?xmlish?><a/>", "Error on line 1 parsing XmlDecl, expected VersionInfo got 'i'"},
        {"<a x='1'y='2'/>", "Error on line 1 parsing StartTag, expected > or /> got 'y'"},
        {"<a x=1/>", "Error on line 1 parsing StartTag, expected > or /> got '1'"},
        {"<a x=\"<\"/>", "Error on line 1 parsing StartTag, expected > or /> got '<'"},
        {"< a/>", "Error on line 1 parsing StartTag, expected Name got ' '"},
        {"<1a/>", "Error on line 1 parsing StartTag, expected Name got '1'"},
        {"<\xC3\xA9/>", "Error on line 1 parsing StartTag, expected Name got '\xC3'"},
        {"<a></b>", "Error on line 1, Unexpected character(s) at end-of-file '</b>'"},
        {"<a/><b/>", "Error on line 1, Unexpected character(s) at end-of-file '<b/>'"},
        {"<a/>x", "Error on line 1, Unexpected character(s) at end-of-file 'x'"},
        {"<!-- a -- b --><a/>", "Error on line 1 parsing Comment, expected '>' got ' '"},
        {"<!-- open", "Error on line 1, Could not find '--'"},
        {"<? x?><a/>", "Error on line 1 parsing ProcessingInstruction, expected PITarget got ' '"},
        {"<?pi data", "Error on line 1, Could not find '?>'"},
        {"<?pi!?><a/>", "Error on line 1 parsing ProcessingInstruction, expected '?>' got '!?'"},
        {"<a><b x=1/></a>", "Error on line 1, Unexpected character(s) at end-of-file '1/></a>'"},
        {"<a>\n<b>\r\n<c x=1/></b></a>", "Error on line 3, Unexpected character(s) at end-of-file '1/></b></a>'"},
        {"<a><![CDATA[x</a>", "Error on line 1, Unexpected character(s) at end-of-file 'x</a>'"},
        {"<a><![CDATA[", "Error on line 1, Could not find ']]>'"},
        {"<a>&#x", "Error on line 1 parsing CharRef, expected hexidecimal number got ''"},
        {"<a>&#", "Error on line 1 parsing CharRef, expected Number got ''"},
        {"<a>&#12", "Error on line 1 parsing CharRef, expected ';' got ''"},
        {"<a>&", "Error on line 1 parsing EntityRef, expected Name got ''"},
        {"<a>&amp", "Error on line 1 parsing EntityRef, expected ';' got ''"},
        {"<a>&amp</a>", "Error on line 1, Unexpected character(s) at end-of-file '</a>'"},
        {"<a></a ", "Error on line 1 parsing EndTag, expected '>' got ''"},
        {"<script>x</script>", "Error on line 1, Unexpected character(s) at end-of-file 'x</script>'"},
        {"<script>", "Error on line 1, Could not find '</SCRIPT>'"},
        {"\n\n<a x=\"1/>", "Error on line 3 parsing StartTag, expected > or /> got ''"},
    };
    // Both texts must agree in every character, so a change to the wording or punctuation of a
    // message in the parser has to be made here too.
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

// The version is required and comes first. A value must close with the quote that opened it, so
// "1.0' still asks for the double quote.
TEST(XmlParserTest, XmlDeclarationErrors)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // What was found is quoted at the length of the expected mark: for '?>' two characters such as
    // 'wh' are shown, or one when no more text is left. An encoding name cannot start with a
    // digit, and a blank ends it, so 'UTF 8' fails for want of the closing quote.
    const Case cases[] = {
        {"<?xml encoding='UTF-8'?><a/>", "Error on line 1 parsing XmlDecl, expected VersionInfo got 'e'"},
        {"<?xml version '1.0'?><a/>", "Error on line 1 parsing VersionInfo, expected Equals got '''"},
        {"<?xml version=1.0?><a/>", "Error on line 1 parsing VersionInfo, expected \" or ' got '1'"},
        {"<?xml version=''?><a/>", "Error on line 1 parsing VersionInfo, expected VersionNum got '''"},
        {"<?xml version=\"1.0'?><a/>", "Error on line 1 parsing VersionInfo, expected '\"' got '''"},
        {"<?xml version='1.0' encoding='8bit'?><a/>", "Error on line 1 parsing EncodingDecl, expected EncName got '8'"},
        {"<?xml version='1.0' encoding='UTF 8'?><a/>", "Error on line 1 parsing EncodingDecl, expected ''' got ' '"},
        {"<?xml version='1.0' encoding=UTF-8?><a/>", "Error on line 1 parsing EncodingDecl, expected \" or ' got 'U'"},
        {"<?xml version='1.0' standalone='maybe'?><a/>", "Error on line 1 parsing SDDecl, expected yes or no got 'm'"},
        {"<?xml version='1.0' standalone 'no'?><a/>", "Error on line 1 parsing SDDecl, expected Equals got '''"},
        {"<?xml version='1.0' ?", "Error on line 1 parsing XmlDecl, expected '?>' got '?'"},
        {"<?xml version='1.0' what='x'?><a/>", "Error on line 1 parsing XmlDecl, expected '?>' got 'wh'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

TEST(XmlParserTest, LinesCountEveryLineFeedOutsideQuotedAndOpaqueText)
{
    // LFs inside comments, attribute values and CDATA sections do not count; the rest do.
    EXPECT_EQ(ParseError("<!--\n\n-->\n<a x='\n'>\n<![CDATA[\n]]>\ntext\n<b x=1/></a>"),
              "Error on line 5, Unexpected character(s) at end-of-file '1/></a>'");
}

TEST(XmlParserTest, KeepsTheNodesBuiltBeforeAFailure)
{
    ClsXml document;
    ClsString error;
    EXPECT_FALSE(ClsXmlParser().Parse("<a><b/><c x=1/></a>", document, error));
    // The parser does not take back what it has built: c stays in the tree, and its attribute x
    // has a node but no value, since the unquoted 1 was refused.
    EXPECT_EQ(Dump(document), "(a(b c(@x)))");
    ExpectLinked(document);
}

TEST(XmlParserTest, NestingIsBounded)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    ClsXml document;
    ClsString error;
    EXPECT_TRUE(ClsXmlParser().Parse(nested(ClsXmlParser::kMaxDepth).c_str(), document, error)) << error.CStr();
    ClsXml deeper;
    EXPECT_FALSE(ClsXmlParser().Parse(nested(ClsXmlParser::kMaxDepth + 1).c_str(), deeper, error));
    // The message holds the limit as a number, so another limit needs another text here and in the
    // content model test below.
    EXPECT_STREQ(error.CStr(), "Error on line 1, Nesting deeper than 256 levels");
    // Far deeper input fails the same way instead of running out of stack.
    EXPECT_FALSE(ClsXmlParser().Parse(nested(200000).c_str(), deeper, error));
    EXPECT_STREQ(error.CStr(), "Error on line 1, Nesting deeper than 256 levels");
}

TEST(XmlParserTest, LongRemaindersAreCutInTheErrorText)
{
    std::string text = "<a/>" + std::string(5000, 'x');
    std::string error = ParseError(text);
    // The part up to and including the quote takes 57 characters, so a message of 1023 has room
    // for 966 of the 5000 x's.
    EXPECT_EQ(error.size(), 1023u);
    EXPECT_EQ(error.rfind("Error on line 1, Unexpected character(s) at end-of-file 'xxx", 0), 0u);
}

TEST(XmlTest, DeletesTreesOfAnyDepth)
{
    // A tree built by hand can be deeper than the parser allows; deleting it must not recurse.
    ClsXml* document = new ClsXml();
    ClsXml* node = document;
    for (int i = 0; i < 500000; ++i)
    {
        ClsXml* child = new ClsXml(ClsXml::kElement, "a");
        // AppendChild hands the node over to its parent, so deleting the document frees the whole
        // tree.
        node->AppendChild(child);
        // The sibling makes deletion deal with breadth as well as depth.
        node->AppendChild(new ClsXml(ClsXml::kText, "t"));
        node = child;
    }
    EXPECT_EQ(document->CountChildren(), 2);
    delete document;
}

TEST(XmlTest, NodesKeepTheirLinks)
{
    ClsXml document;
    ClsXml* a = new ClsXml(ClsXml::kElement, "a");
    ClsXml* b = new ClsXml(ClsXml::kElement, "b");
    document.AppendChild(a);
    document.AppendChild(b);
    a->AppendChild(new ClsXml(ClsXml::kText, "x"));
    ExpectLinked(document);
    EXPECT_EQ(a->nextSibling, b);
    EXPECT_EQ(b->prevSibling, a);
    // Frees a and b, so neither pointer may be used after this.
    document.DeleteChildren();
    EXPECT_EQ(document.CountChildren(), 0);
    EXPECT_EQ(document.lastChild, nullptr);
}

// Document type declarations are checked and dropped; only comments, processing instructions,
// default attribute values and entity-value references leave nodes, under the document.
TEST(XmlDocTypeTest, DeclarationsThatParse)
{
    struct Case
    {
        const char* text;
        const char* tree;
    };
    // Default attribute values leave their text and references, so 'a&lt;b' gives three nodes.
    // Entity values leave just the references, here &amp and &65, without the text or the tag
    // around them; the parameter entity p and its use leave nothing. These nodes stand in front of
    // the root element a. The types IDREFS, IDREF and ID begin alike, so the parser has to tell
    // the longer ones from the shorter.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"/>",
         "(plist(@version(\"1.0\")))"},
        {"<!DOCTYPE a SYSTEM 'a.dtd'><a/>", "(a)"},
        {"<!DOCTYPE a><a/>", "(a)"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ATTLIST a x CDATA #FIXED \"v\">]><a/>", "(\"v\" a)"},
        {"<!DOCTYPE a [\n<!ATTLIST a r IDREFS #IMPLIED s IDREF #REQUIRED t NMTOKENS #IMPLIED u ID #IMPLIED>\n]><a/>",
         "(a)"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*>]><a/>", "(a)"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA | b | c)* >]><a/>", "(a)"},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ELEMENT b ANY>]><a/>", "(a)"},
        {"<!DOCTYPE a [<!ELEMENT a (b, (c | d)*, e?)+>]><a/>", "(a)"},
        {"<!DOCTYPE a [<!ATTLIST a k (x|y | z) 'x' n NOTATION (gif|png) #IMPLIED e ENTITY #IMPLIED "
         "f ENTITIES #IMPLIED>]><a/>",
         "(\"x\" a)"},
        {"<!DOCTYPE a [<!-- inside --><?pi data?>]><a/>", "(!\" inside \" ?pi(\"data\") a)"},
        {"<!DOCTYPE a [<!ENTITY e \"x&amp;y&#65;<b/>\"><!ENTITY % p 'q'>%p;<!ENTITY f SYSTEM \"f.bin\" NDATA gif>"
         "<!ENTITY g PUBLIC \"-//G//EN\" \"g.xml\"><!NOTATION gif PUBLIC \"image/gif\">"
         "<!NOTATION png SYSTEM \"png\">]><a/>",
         "(&amp &65 a)"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA 'a&lt;b'>]>\n<!-- after -->\n<a/>", "(\"a\" &lt \"b\" !\" after \" a)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOk(c.text), c.tree) << c.text;
}

TEST(XmlDocTypeTest, ErrorsNameTheProductionAndWhatWasExpected)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"<!DOCTYPE>", "Error on line 1 parsing DocType, expected whitepace got '>'"},
        {"<!DOCTYPE  >", "Error on line 1 parsing DocType, expected name got '>'"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED]><a/>", "Error on line 1 parsing AttlistDecl, expected '>' got ']'"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>", "Error on line 1 parsing DocType, expected ']' got ''"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>] x><a/>", "Error on line 1 parsing DocType, expected '>' got 'x'"},
        {"<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", "Error on line 1 parsing ElementDecl, expected whitespace got ','"},
        {"<!DOCTYPE a [<!ELEMENT a foo>]><a/>", "Error on line 1 parsing ElementDecl, expected whitespace got 'f'"},
        {"<!DOCTYPE a [<!ELEMENT a(b)>]><a/>", "Error on line 1 parsing ElementDecl, expected whitespace got '('"},
        {"<!DOCTYPE a [<!ELEMENT  >]><a/>", "Error on line 1 parsing ElementDecl, expected Name got '>'"},
        {"<!DOCTYPE a [<!ELEMENT a ANY]><a/>", "Error on line 1 parsing ElementDecl, expected '>' got ']'"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA>]><a/>", "Error on line 1 parsing AttDef, expected whitespace got '>'"},
        {"<!DOCTYPE a [<!ATTLIST a x WHAT #IMPLIED>]><a/>", "Error on line 1 parsing AttDef, expected whitespace got 'W'"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #FIXED>]><a/>", "Error on line 1 parsing AttDef, expected DefaultDecl got '>'"},
        {"<!DOCTYPE a [<!ATTLIST a x (a|) #IMPLIED>]><a/>", "Error on line 1 parsing AttDef, expected whitespace got ')'"},
        {"<!DOCTYPE a [%p]><a/>", "Error on line 1 parsing PEReference, expected ';' got ']'"},
        {"<!DOCTYPE a [% p;]><a/>", "Error on line 1 parsing PEReference, expected Name got ' '"},
        {"<!DOCTYPE a SYSTEM><a/>", "Error on line 1 parsing ExternalID, expected whitespace got '>'"},
        {"<!DOCTYPE a SYSTEM \"a.dtd", "Error on line 1 parsing ExternalID, expected name got ''"},
        {"<!DOCTYPE a SYSTEM a.dtd><a/>", "Error on line 1 parsing ExternalID, expected name got 'a'"},
        {"<!DOCTYPE a PUBLIC \"a{b\" \"c\"><a/>", "Error on line 1 parsing ExternalID, expected PubidLiteral got '{'"},
        {"<!DOCTYPE a PUBLIC \"p\"><a/>", "Error on line 1 parsing ExternalID, expected whitespace got '>'"},
        {"<!DOCTYPE a PUBLIC \"p\" c><a/>", "Error on line 1 parsing ExternalID, expected SystemLiteral got 'c'"},
        {"<!DOCTYPE a [<!ENTITY e \"x\"]><a/>", "Error on line 1 parsing EntityDecl, expected '>' got ']'"},
        {"<!DOCTYPE a [<!ENTITY e x>]><a/>", "Error on line 1 parsing EntityDecl, expected EntityDef got 'x'"},
        {"<!DOCTYPE a [<!ENTITY % e x>]><a/>", "Error on line 1 parsing EntityDecl, expected PEDef got 'x'"},
        {"<!DOCTYPE a [<!ENTITY e \"a&b\">]><a/>", "Error on line 1 parsing AttValue, expected '\"' got '\"'"},
        {"<!DOCTYPE a [<!NOTATION n x>]><a/>", "Error on line 1 parsing NotationDecl, expected ExternalID or PublicID got 'x'"},
        {"<!DOCTYPE a [\n\n<!ELEMENT a\n(b|)>]><a/>", "Error on line 4 parsing ElementDecl, expected whitespace got ')'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

TEST(XmlDocTypeTest, ContentModelNestingIsBounded)
{
    // The brackets balance, so the depth is the one thing wrong. With 100000 levels, the limit
    // must stop the descent before the stack runs out.
    std::string text = "<!DOCTYPE a [<!ELEMENT a " + std::string(100000, '(') + "b" + std::string(100000, ')') + ">]><a/>";
    EXPECT_EQ(ParseError(text), "Error on line 1, Nesting deeper than 256 levels");
}
