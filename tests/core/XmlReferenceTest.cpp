// The parser's verdict (well-formed or not) beside xmllint's on the same documents. Where the
// two differ by design (the parser checks less than XML 1.0 asks, or reads a few things its own
// way), the table says so, so a change in either shows up.
#include "core/Xml.h"
#include "core/XmlParser.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace
{
struct Case
{
    const char* text;
    bool ours;    // whether our parser accepts it
    bool xmllint; // whether xmllint finds it well-formed
};

const Case kCases[] = {
    // Both well-formed.
    {"<a/>", true, true},
    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key><string>v</string></dict></plist>",
     true, true},
    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<array>\n\t<integer>1</integer>\n"
     "\t<real>2.5</real>\n\t<true/>\n</array>\n</plist>\n",
     true, true},
    {"<a x='1' y=\"2\"><b>text &amp; &lt;more&gt; &#65;&#x42;</b><!-- c --><?pi data?></a>", true, true},
    {"<a><![CDATA[<not markup> & stuff]]></a>", true, true},
    {"<?xml version='1.0' standalone='yes'?><a>h\xC3\xA9llo</a>", true, true},
    {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY><!ATTLIST a x CDATA #FIXED 'v' y (p|q) 'p'>]><a/>", true,
     true},
    {"<!DOCTYPE a [<!ENTITY e \"x\"><!ENTITY % p 'q'><!NOTATION n SYSTEM \"n\">]><a>&e;</a>", true, true},
    {"<!-- before --><?pi?>\n<a>\n  <b/>\n</a>\n<!-- after -->\n", true, true},
    {"<a xmlns:ns='urn:x'><ns:b ns:c='d'/></a>", true, true},
    // Both not well-formed.
    {"   ", false, false},
    {"x<a/>", false, false},
    {"<a", false, false},
    {"<a x='1'y='2'/>", false, false},
    {"<a x=1/>", false, false},
    {"<a x/>", false, false},
    {"<a x=\"<\"/>", false, false},
    {"<a></b>", false, false},
    {"<a/><b/>", false, false},
    {"<!-- a -- b --><a/>", false, false},
    {" <?xml version=\"1.0\"?><a/>", false, false},
    {"<?xml encoding='UTF-8'?><a/>", false, false},
    {"<?xml version='1.0' standalone='maybe'?><a/>", false, false},
    {"<1a/>", false, false},
    {"<a>&#12</a>", false, false},
    {"<a>&amp</a>", false, false},
    {"<a>&</a>", false, false},
    {"<a><![CDATA[x</a>", false, false},
    {"<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED]><a/>", false, false},
    {"<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", false, false},
    {"<!DOCTYPE a SYSTEM><a/>", false, false},
    {"<?pi data", false, false},
    // The parser checks less than XML 1.0 asks: an empty text is an empty document, end tags
    // only need to begin with the element's name and may be missing at the end, entities need
    // no declaration, attributes may repeat, character references are not checked.
    {"", true, false},
    {"<a></ab>", true, false},
    {"<a><b></a>", true, false},
    {"<a>", true, false},
    {"<a>&nbsp;</a>", true, false},
    {"<a x='1' x='2'/>", true, false},
    {"<a>&#0;</a>", true, false},
    // ... and reads a few things its own way: names are ASCII only, a document may not start
    // with a processing instruction named xml-something, script bodies end at "</SCRIPT>".
    {"<\xC3\xA9/>", false, true},
    {"<?xml-stylesheet href='s.css'?><a/>", false, true},
    {"<script>x</script>", false, true},
};

bool XmllintAccepts(const std::string& path)
{
    return RunCommand({"xmllint", "--noout", "--nonet", path});
}
} // namespace

TEST(XmlReferenceTest, WellFormedBesideXmllint)
{
    if (access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint (package libxml2-utils) is not installed";
    TempFolder folder;
    int index = 0;
    for (const Case& c : kCases)
    {
        ClsXml document;
        ClsString error;
        bool ours = ClsXmlParser().Parse(c.text, document, error);
        EXPECT_EQ(ours, c.ours) << c.text << " -> " << error.CStr();
        std::string path = folder / ("case" + std::to_string(index++) + ".xml");
        WriteWholeFile(path, c.text);
        EXPECT_EQ(XmllintAccepts(path), c.xmllint) << c.text;
    }
}

TEST(XmlReferenceTest, NestingLimitBesideXmllint)
{
    if (access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint (package libxml2-utils) is not installed";
    // Both refuse documents nested far beyond what any property list needs.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<a>";
    for (int i = 0; i < 5000; ++i)
        text += "</a>";
    TempFolder folder;
    WriteWholeFile(folder / "deep.xml", text);
    EXPECT_FALSE(XmllintAccepts(folder / "deep.xml"));
    ClsXml document;
    ClsString error;
    EXPECT_FALSE(ClsXmlParser().Parse(text.c_str(), document, error));
}
