/*
 * Parses XML text by recursive descent and hangs the resulting nodes under the caller's document
 * node. Parse runs the productions in document order: declaration, comments and instructions,
 * document type, root element, then whatever trails it. The productions consume text through small
 * steps such as Accept and ReadName and share position_, line_, current_ and failed_. AddNode
 * moves current_ down and Ascend moves it back, so the two have to pair up. A false result alone
 * does not say whether a production was absent or broken, which is why callers look at failed_ as
 * well.
 */
#include "core/XmlParser.h"

#include <cstring>
#include <new>

namespace
{
// Character classes work on signed bytes: bytes from 0x80 up (UTF-8 sequences) belong to none.
inline bool IsNameStart(char c)
{
    // The colon counts as a name character, so a prefixed name such as a:b is read as one name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

inline bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

inline bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether c is one of the bytes of set (never the terminating NUL).
inline bool IsOneOf(char c, const char* set)
{
    // strchr also finds the NUL that ends set. Without the first test the end of the text would
    // match, and loops that scan with this function would run past it.
    return c != 0 && std::strchr(set, c) != nullptr;
}

inline bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The longest stretch of the remaining text that an error line quotes.
constexpr size_t kQuotedTail = 1024;

// The values of the three pseudo-attributes of the XML declaration.
enum DeclValue : int32_t
{
    kVersionNum = 0,
    kEncName = 1,
    kYesNo = 2,
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Scanning steps

void ClsXmlParser::AddNode(int32_t type, const ClsString& text)
{
    // Allocates without throwing, so running out of memory becomes a parse failure. current_ then
    // stays where it was, and the caller must not Ascend for this node.
    ClsXml* node = new (std::nothrow) ClsXml(type, text);
    if (node == nullptr)
    {
        Fail("Out of memory");
        return;
    }
    // The tree owns the node from here on, so a parse that fails later leaves the nodes read so
    // far under the document.
    current_->AppendChild(node);
    current_ = node;
}

// Adds a node without making it current, so no Ascend belongs to it.
void ClsXmlParser::AddLeaf(int32_t type, const ClsString& text)
{
    ClsXml* node = new (std::nothrow) ClsXml(type, text);
    if (node == nullptr)
    {
        Fail("Out of memory");
        return;
    }
    current_->AppendChild(node);
}

bool ClsXmlParser::Ascend()
{
    // A null parent means current_ is already the top of the tree, and going further up would
    // leave no node to append to.
    if (current_->parent == nullptr)
    {
        Fail("Xml error");
        return false;
    }
    current_ = current_->parent;
    return true;
}

void ClsXmlParser::ReportExpected(const char* production, const char* expected, bool quoted)
{
    failed_ = true;
    // After the depth limit is hit, the enclosing productions still report failures of their own
    // while they unwind. These keep failed_ set but add no message to the one about nesting.
    if (tooDeep_)
        return;
    // A literal is shown against as many characters as it has, so a missing "?>" is compared with
    // the two found in its place. A described token is shown against one character.
    size_t count = quoted ? std::strlen(expected) : 1;
    ClsString got = SubString(position_, position_ + count);
    if (quoted)
        Fail("Error on line %d parsing %s, expected '%s' got '%.980s'", line_, production, expected, got.CStr());
    else
        Fail("Error on line %d parsing %s, expected %s got '%.980s'", line_, production, expected, got.CStr());
}

void ClsXmlParser::ReportAt(const char* what, const ClsString& detail)
{
    failed_ = true;
    if (!tooDeep_)
        Fail("Error on line %d, %s '%s'", line_, what, detail.CStr());
}

bool ClsXmlParser::EnterLevel()
{
    // Tested before counting, so a refusal leaves depth_ unchanged and must not be followed by
    // LeaveLevel. Nested elements and nested content model groups share this count, which bounds
    // the recursion of both.
    if (depth_ >= kMaxDepth)
    {
        if (!tooDeep_)
            Fail("Error on line %d, Nesting deeper than %d levels", line_, kMaxDepth);
        tooDeep_ = true;
        return false;
    }
    ++depth_;
    return true;
}

bool ClsXmlParser::ReadName(ClsString& name)
{
    // On a mismatch neither name nor position_ changes. failed_ is not looked at here, so callers
    // that need it test it themselves.
    if (!IsNameStart(text_[position_]))
        return false;
    size_t start = position_;
    // The NUL that ends the text is no name character, so the loop stops there without comparing
    // against length_.
    while (IsNameChar(text_[position_]))
        ++position_;
    name = SubString(start, position_);
    return true;
}

bool ClsXmlParser::Accept(const char* literal)
{
    // Refuses everything once the parse has failed, so a chain of alternatives falls through after
    // an error without consuming more text.
    if (failed_ || !LooksAt(literal))
        return false;
    return SkipLiteral(literal);
}

bool ClsXmlParser::AcceptQuote(char& quote)
{
    char c = text_[position_];
    if (failed_ || (c != '"' && c != '\''))
        return false;
    // Handed back because the value has to end with the same quote that opened it.
    quote = c;
    ++position_;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The document

bool ClsXmlParser::Parse(const ClsString& text, ClsXml& document, ClsString& error)
{
    error = ClsString();
    // Empty text is a valid document without content, so the old children go. Other text is
    // appended to the children already there, and a caller that wants a fresh tree empties the
    // node first.
    if (text.CStr()[0] == 0)
    {
        document.DeleteChildren();
        return true;
    }
    Begin(text.CStr());
    current_ = &document;
    depth_ = 0;
    // A flag left over from an earlier text would silence the messages of this one.
    tooDeep_ = false;

    // The declaration is taken only here, ahead of everything else. Further on,
    // ProcessingInstruction refuses the same opening.
    if (LooksAt("<?xml"))
        XmlDecl();
    while (Misc())
    {
    }
    // True means the keyword was seen, even if the declaration then broke. In that case the loop
    // below ends at once, because Misc tests failed_ first.
    if (DocTypeDecl())
    {
        while (Misc())
        {
        }
    }
    // A missing root element makes the parse fail even when no production has set failed_.
    if (!Element())
    {
        error = error_;
        return false;
    }
    while (Misc())
    {
    }
    if (position_ < length_)
    {
        // Quotes a bounded part of the rest: with 5000 bytes left, the first 1024. The subtraction
        // cannot wrap, as position_ is below length_ here.
        size_t end = length_ - position_ > kQuotedTail ? position_ + kQuotedTail : length_;
        ReportAt("Unexpected character(s) at end-of-file", SubString(position_, end));
    }
    error = error_;
    // Element returns true for a root that was opened and then broke inside, so failed_ decides
    // the result.
    return !failed_;
}

bool ClsXmlParser::XmlDecl()
{
    if (!Accept("<?xml"))
        return false;
    SkipWhitespace();
    if (!DeclAttribute("version", "VersionInfo", "VersionNum", kVersionNum))
    {
        // DeclAttribute returns false without a message when the keyword is absent. The missing
        // version is reported for that case, and a more exact message is left to stand.
        if (!failed_)
            ReportExpected("XmlDecl", "VersionInfo", false);
        return false;
    }
    SkipWhitespace();
    // Optional, so false without a failure means absent and parsing moves on. The order is fixed,
    // and the value is checked but not stored.
    if (!DeclAttribute("encoding", "EncodingDecl", "EncName", kEncName) && failed_)
        return false;
    SkipWhitespace();
    if (!DeclAttribute("standalone", "SDDecl", "yes or no", kYesNo) && failed_)
        return false;
    SkipWhitespace();
    if (!Accept("?>"))
    {
        ReportExpected("XmlDecl", "?>", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::DeclAttribute(const char* keyword, const char* production, const char* valueName, int32_t kind)
{
    if (!Accept(keyword))
        return false;
    SkipWhitespace();
    if (!Accept("="))
    {
        ReportExpected(production, "Equals", false);
        return false;
    }
    SkipWhitespace();
    char quote = 0;
    if (!AcceptQuote(quote))
    {
        ReportExpected(production, "\" or '", false);
        return false;
    }
    size_t start = position_;
    switch (kind)
    {
    case kVersionNum:
        while (IsLetter(text_[position_]) || IsDigit(text_[position_]) || IsOneOf(text_[position_], "_.:-"))
            ++position_;
        break;
    case kEncName:
        // An encoding name has to begin with a letter. For "8bit" nothing is consumed, and the
        // test after the switch reports the missing name.
        if (IsLetter(text_[position_]))
        {
            ++position_;
            while (IsLetter(text_[position_]) || IsDigit(text_[position_]) || IsOneOf(text_[position_], "_.-"))
                ++position_;
        }
        break;
    default:
        // The results can be ignored: if neither word is there, position_ has not moved. With
        // "yesterday" the first three letters are taken and the t then fails the closing quote
        // test.
        if (!Accept("yes"))
            Accept("no");
        break;
    }
    if (position_ == start)
    {
        ReportExpected(production, valueName, false);
        return false;
    }
    // The message needs the opening quote as a string, to name the one that has to close the
    // value.
    const char closing[2] = {quote, 0};
    if (text_[position_] != quote)
    {
        ReportExpected(production, closing, true);
        return false;
    }
    ++position_;
    return true;
}

bool ClsXmlParser::Misc()
{
    if (failed_)
        return false;
    if (Comment())
        return true;
    if (failed_)
        return false;
    if (ProcessingInstruction())
        return true;
    if (failed_)
        return false;
    // A true result from Misc means something was consumed, which lets Parse repeat the call until
    // it gets false.
    return SkipWhitespace();
}

bool ClsXmlParser::Comment()
{
    if (!Accept("<!--"))
        return false;
    ClsString body;
    if (!FindText("--", body))
        return false;
    AddLeaf(ClsXml::kComment, body);
    SkipLiteral("--");
    // The body ended at the first "--", so in "<!--a--b-->" the b stands here and is reported. A
    // double hyphen cannot be part of a comment.
    if (!Accept(">"))
    {
        ReportExpected("Comment", ">", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::ProcessingInstruction()
{
    if (!Accept("<?"))
        return false;
    ClsString target;
    if (!ReadName(target))
    {
        ReportExpected("ProcessingInstruction", "PITarget", false);
        return false;
    }
    // Compares the first three bytes, so longer targets such as xmlfoo are refused as well.
    if (std::strncmp(target.CStr(), "xml", 3) == 0)
    {
        ReportAt("Cannot have processing instructions starting with 'xml'", target);
        return false;
    }
    // The node holds the target as its text, and the data that follows becomes a text child. From
    // here on each way out has to Ascend.
    AddNode(ClsXml::kProcessingInstruction, target);
    if (failed_)
        return false;
    if (SkipWhitespace())
    {
        ClsString data;
        if (!FindText("?>", data))
        {
            Ascend();
            return false;
        }
        AddLeaf(ClsXml::kText, data);
    }
    // Kept in a variable because current_ must go back up before returning, whether or not the end
    // was found.
    bool closed = Accept("?>");
    if (!closed && !failed_)
        ReportExpected("ProcessingInstruction", "?>", true);
    Ascend();
    return closed;
}

// ---------------------------------------------------------------------------------------------
// Elements and content

bool ClsXmlParser::Element()
{
    if (failed_)
        return false;
    TagEnd end = StartTag();
    if (end == TagEnd::kNone || end == TagEnd::kBroken)
        return false;
    // From here on the element counts as read, whatever follows.
    if (end == TagEnd::kOpen)
    {
        bool script = current_->text.Compare("script", true) == 0;
        // An open tag can arrive with failed_ set, because StartTag still looks for the tag's end
        // after a bad attribute. Its content is not read then.
        if (failed_)
            ReportExpected("Element", script ? "Script" : "Content", false);
        else if (EnterLevel())
        {
            if (script)
                ScriptContent();
            else
            {
                ClsString name = current_->text;
                Content();
                // The result is not needed. In "<a><b></a>" the end tag does not fit b, so b ends
                // without consuming it; the content of a then stops at the same "</", and the
                // EndTag call for a takes it.
                EndTag(name);
            }
            LeaveLevel();
        }
    }
    // Pairs with the AddNode in StartTag. For a broken tag StartTag has gone up itself or never
    // went down, so Element returned earlier.
    Ascend();
    return true;
}

ClsXmlParser::TagEnd ClsXmlParser::StartTag()
{
    // An end tag is no error here. Reporting nothing lets Content stop and leaves the text for
    // EndTag.
    if (text_[position_] != '<' || LooksAt("</"))
        return TagEnd::kNone;
    SkipLiteral("<");
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("StartTag", "Name", false);
        return TagEnd::kBroken;
    }
    AddNode(ClsXml::kElement, name);
    if (failed_)
        return TagEnd::kBroken;
    // Attributes need white space before them; a bad one stops the list, and the tag's end is
    // still looked for.
    while (SkipWhitespace())
    {
        ClsString attribute;
        if (!ReadName(attribute))
            break;
        AddNode(ClsXml::kAttribute, attribute);
        if (failed_)
            break;
        SkipWhitespace();
        if (!Accept("="))
            ReportExpected("Attribute", "equals", false);
        else
        {
            SkipWhitespace();
            if (!AttributeValue())
                ReportExpected("Attribute", "Value", false);
        }
        // Goes from the attribute back to its element, after a bad value too, so that the next
        // attribute does not become a child of this one.
        Ascend();
    }
    SkipWhitespace();
    if (LooksAt("/>"))
    {
        SkipLiteral("/>");
        return TagEnd::kEmpty;
    }
    if (LooksAt(">"))
    {
        SkipLiteral(">");
        return TagEnd::kOpen;
    }
    ReportExpected("StartTag", "> or />", false);
    // Element does not go up for a broken tag, so the element node is left here.
    Ascend();
    return TagEnd::kBroken;
}

bool ClsXmlParser::AttributeValue()
{
    char quote = 0;
    if (!AcceptQuote(quote))
        return false;
    // Cuts the value into text and reference leaves in order: a&amp;b gives the text a, the
    // reference amp and the text b. A "<" ends the run and is reported below as a missing quote.
    for (;;)
    {
        size_t start = position_;
        char c = text_[position_];
        while (c != 0 && c != quote && c != '<' && c != '&')
            c = text_[++position_];
        // No leaf is made for an empty run, so an attribute with the value "" has no children.
        if (position_ > start)
            AddLeaf(ClsXml::kText, SubString(start, position_));
        if (c == '&' && (CharacterReference() || EntityReference()))
            continue;
        break;
    }
    if (!failed_ && text_[position_] == quote)
    {
        ++position_;
        return true;
    }
    const char closing[2] = {quote, 0};
    ReportExpected("AttValue", closing, true);
    return false;
}

bool ClsXmlParser::ScriptContent()
{
    // Script bodies hold "<" and "&" freely; they end at the first upper-case end tag.
    ClsString body;
    bool found = FindText("</SCRIPT>", body);
    AddLeaf(ClsXml::kText, body);
    // The end tag is consumed here, which is why Element does not call EndTag for a script.
    if (found)
        SkipLiteral("</SCRIPT>");
    return found;
}

void ClsXmlParser::Content()
{
    // Character data runs up to the next "<" or "&", so each round of the loop starts at markup,
    // at a reference or at the end of the text.
    CharacterData();
    while (!failed_)
    {
        // The order matters. EntityReference would take the "&" of "&#65;" and then miss a name,
        // and Element would take the "<" of a comment, instruction or CDATA section and do the
        // same.
        if (!CharacterReference() && !EntityReference() && !CDataSection() && !ProcessingInstruction() && !Comment() &&
            !Element())
            return;
        CharacterData();
    }
}

void ClsXmlParser::CharacterData()
{
    if (failed_)
        return;
    size_t start = position_;
    position_ += std::strcspn(text_ + position_, "<&");
    // strcspn jumped over the line breaks, so they are counted afterwards, before either way out
    // of the loop below.
    CountLines(start, position_);
    // A run of nothing but white space leaves no node. A run with one other character is stored
    // whole, including the white space around it.
    for (size_t i = start; i < position_; ++i)
    {
        if (!IsWhite(text_[i]))
        {
            AddLeaf(ClsXml::kText, SubString(start, position_));
            return;
        }
    }
}

bool ClsXmlParser::CDataSection()
{
    if (!Accept("<![CDATA["))
        return false;
    ClsString body;
    if (!FindText("]]>", body))
        return false;
    // Added even when the body is empty or just white space, unlike the runs in CharacterData.
    AddLeaf(ClsXml::kCData, body);
    return SkipLiteral("]]>");
}

bool ClsXmlParser::CharacterReference()
{
    if (failed_)
        return false;
    bool hex = false;
    // Tried before "&#", which is its beginning. In the other order "&#x41;" would lose its "&#"
    // and then fail because x is no decimal digit.
    if (Accept("&#x"))
        hex = true;
    else if (!Accept("&#"))
        return false;
    size_t start = position_;
    while (hex ? IsHexDigit(text_[position_]) : IsDigit(text_[position_]))
        ++position_;
    // Without this test "&#;" would pass as a reference with no digits.
    if (position_ == start)
    {
        ReportExpected("CharRef", hex ? "hexidecimal number" : "Number", false);
        return false;
    }
    ClsString digits = SubString(start, position_);
    if (!Accept(";"))
    {
        ReportExpected("CharRef", ";", true);
        return false;
    }
    AddLeaf(ClsXml::kReference, digits);
    return true;
}

bool ClsXmlParser::EntityReference()
{
    if (!Accept("&"))
        return false;
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("EntityRef", "Name", false);
        return false;
    }
    if (!Accept(";"))
    {
        ReportExpected("EntityRef", ";", true);
        return false;
    }
    // The name is not looked up, so a reference to an entity that was not declared is kept in the
    // same way.
    AddLeaf(ClsXml::kReference, name);
    return true;
}

bool ClsXmlParser::EndTag(const ClsString& name)
{
    // The end tag only has to begin with the element's name; anything else ends the element
    // without consuming a byte and is left to the enclosing content.
    if (failed_ || !LooksAt("</"))
        return false;
    size_t nameLength = name.Length();
    // LooksAt has established that two bytes are left, so the subtraction cannot wrap. The length
    // test comes first to keep memcmp inside the text.
    if (nameLength > length_ - position_ - 2 || std::memcmp(text_ + position_ + 2, name.CStr(), nameLength) != 0)
        return false;
    SkipLiteral("</");
    ClsString read;
    // Takes the whole name found, which may be longer than the element's: </items> also ends an
    // item element.
    ReadName(read);
    SkipWhitespace();
    if (!Accept(">"))
    {
        ReportExpected("EndTag", ">", true);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The document type declaration: checked, then dropped. Only the productions it shares with the
// content leave nodes (comments, processing instructions, the text and references of default
// attribute values and of entity values), all under the document node.

bool ClsXmlParser::DocTypeDecl()
{
    if (!Accept("<!DOCTYPE"))
        return false;
    // From here on the result is true even after an error, because the keyword has been consumed.
    // failed_ carries the failure to Parse.
    if (!SkipWhitespace())
    {
        ReportExpected("DocType", "whitepace", false);
        return true;
    }
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("DocType", "name", false);
        return true;
    }
    SkipWhitespace();
    // The identifier is optional, so its result is ignored. If it broke, failed_ makes the later
    // Accept calls refuse, and the closing test adds no second message.
    ExternalId(false);
    SkipWhitespace();
    if (Accept("["))
    {
        InternalSubset();
        if (failed_)
            return true;
        if (!Accept("]"))
        {
            ReportExpected("DocType", "]", true);
            return true;
        }
        SkipWhitespace();
    }
    if (!failed_ && !Accept(">"))
        ReportExpected("DocType", ">", true);
    return true;
}

void ClsXmlParser::InternalSubset()
{
    while (!failed_)
    {
        // Each round consumes a declaration, an instruction, a comment, a reference or white
        // space. Anything else, normally the "]", ends the loop and is checked by DocTypeDecl.
        if (!ElementDecl() && !AttlistDecl() && !EntityDecl() && !NotationDecl() && !ProcessingInstruction() &&
            !Comment() && !PEReference() && !SkipWhitespace())
            return;
    }
}

bool ClsXmlParser::PEReference()
{
    if (!Accept("%"))
        return false;
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("PEReference", "Name", false);
        return false;
    }
    if (!Accept(";"))
    {
        ReportExpected("PEReference", ";", true);
        return false;
    }
    // The reference is checked but neither expanded nor recorded in the tree.
    return true;
}

bool ClsXmlParser::ElementDecl()
{
    if (!Accept("<!ELEMENT"))
        return false;
    if (!SkipWhitespace())
    {
        ReportExpected("ElementDecl", "whitespace", false);
        return false;
    }
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("ElementDecl", "Name", false);
        return false;
    }
    if (!SkipWhitespace() || !ContentSpec())
    {
        ReportExpected("ElementDecl", "whitespace", false);
        return false;
    }
    SkipWhitespace();
    if (!Accept(">"))
    {
        ReportExpected("ElementDecl", ">", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::ContentSpec()
{
    // Mixed goes before Children because both open with "(". Mixed puts the position back when no
    // #PCDATA follows, so Children can read the group from its start.
    return Accept("EMPTY") || Accept("ANY") || Mixed() || Children();
}

bool ClsXmlParser::Mixed()
{
    if (failed_ || text_[position_] != '(')
        return false;
    size_t open = position_;
    // Saved along with the position, because line breaks skipped after the "(" are read a second
    // time by Children and would be counted twice.
    int32_t line = line_;
    ++position_;
    SkipWhitespace();
    if (!Accept("#PCDATA"))
    {
        // Not mixed content: the same "(" opens a group of children.
        position_ = open;
        line_ = line;
        return false;
    }
    SkipWhitespace();
    while (Accept("|"))
    {
        SkipWhitespace();
        ClsString name;
        if (!ReadName(name))
        {
            ReportExpected("Mixed", "Name", false);
            return false;
        }
        SkipWhitespace();
    }
    if (!Accept(")"))
    {
        ReportExpected("Mixed", ")", true);
        return false;
    }
    Accept("*");
    return true;
}

bool ClsXmlParser::Children()
{
    if (!ChoiceOrSeq())
        return false;
    // The sign after a group is optional, so Occurrence reports nothing and a missing one is no
    // error.
    Occurrence();
    return true;
}

void ClsXmlParser::Occurrence()
{
    if (!failed_ && IsOneOf(text_[position_], "?*+"))
        ++position_;
}

bool ClsXmlParser::ChoiceOrSeq()
{
    if (failed_ || text_[position_] != '(')
        return false;
    // Groups nest through ContentParticle, so the level is counted before the "(" is consumed. A
    // refusal returns without LeaveLevel.
    if (!EnterLevel())
        return false;
    ++position_;
    SkipWhitespace();
    // From here on failures go through ok instead of an early return, so that LeaveLevel below
    // runs in either case.
    bool ok = ContentParticle();
    if (!ok)
        ReportExpected("ChoiceOrSeq", "CP", false);
    SkipWhitespace();
    // One kind of separator throughout: a choice or a sequence.
    char separator = 0;
    while (ok && (text_[position_] == '|' || text_[position_] == ','))
    {
        // The first separator fixes the kind of group. In (a,b|c) the bar differs from the comma,
        // the loop stops there and the missing ")" is reported.
        if (separator == 0)
            separator = text_[position_];
        else if (text_[position_] != separator)
            break;
        ++position_;
        SkipWhitespace();
        ok = ContentParticle();
        if (!ok)
            ReportExpected("ChoiceOrSeq", "CP", false);
        SkipWhitespace();
    }
    if (ok && !Accept(")"))
    {
        ReportExpected("ChoiceOrSeq", ")", true);
        ok = false;
    }
    LeaveLevel();
    return ok;
}

bool ClsXmlParser::ContentParticle()
{
    ClsString name;
    // The call back into ChoiceOrSeq is the recursion that EnterLevel limits.
    if (failed_ || (!ReadName(name) && !ChoiceOrSeq()))
        return false;
    Occurrence();
    return true;
}

bool ClsXmlParser::AttlistDecl()
{
    if (!Accept("<!ATTLIST"))
        return false;
    if (!SkipWhitespace())
    {
        ReportExpected("AttlistDecl", "whitespace", false);
        return false;
    }
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("AttlistDecl", "Name", false);
        return false;
    }
    // The condition skips the white space before each definition, and also any before the closing
    // ">". A list without definitions passes, and failed_ tells a broken definition from the end
    // of the list.
    while (SkipWhitespace() && AttDef())
    {
    }
    if (failed_)
        return false;
    SkipWhitespace();
    if (!Accept(">"))
    {
        ReportExpected("AttlistDecl", ">", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::AttDef()
{
    ClsString name;
    if (failed_ || !ReadName(name))
        return false;
    if (!SkipWhitespace() || !AttType() || !SkipWhitespace())
    {
        ReportExpected("AttDef", "whitespace", false);
        return false;
    }
    if (!DefaultDecl())
    {
        ReportExpected("AttDef", "DefaultDecl", false);
        return false;
    }
    return true;
}

bool ClsXmlParser::AttType()
{
    // A longer keyword goes before the keyword it begins with.
    static const char* const kKeywords[] = {"CDATA", "IDREFS", "IDREF", "ID", "ENTITY", "ENTITIES", "NMTOKENS", "NMTOKEN"};
    // If ID were tried first, IDREFS would be accepted as ID and leave REFS where white space is
    // expected.
    for (const char* keyword : kKeywords)
    {
        if (Accept(keyword))
            return true;
    }
    return NotationType() || Enumeration();
}

bool ClsXmlParser::NotationType()
{
    if (!Accept("NOTATION"))
        return false;
    if (!SkipWhitespace())
    {
        ReportExpected("NotationType", "whitespace", false);
        return false;
    }
    if (!Accept("("))
        return true;
    SkipWhitespace();
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("NotationType", "Name", false);
        return false;
    }
    // Leaves the loop at the first missing bar, so the test for ")" below covers both the regular
    // end and a stray character.
    for (;;)
    {
        SkipWhitespace();
        if (!Accept("|"))
            break;
        SkipWhitespace();
        if (!ReadName(name))
        {
            ReportExpected("NotationType", "Name", false);
            return false;
        }
    }
    if (!Accept(")"))
    {
        ReportExpected("NotationType", ")", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::Enumeration()
{
    if (!Accept("("))
        return false;
    // An Nmtoken: one or more name characters.
    auto nmtoken = [this] {
        // Unlike ReadName, this accepts a digit, a dot or a hyphen in first place, so (1|2) is a
        // valid enumeration.
        size_t start = position_;
        while (IsNameChar(text_[position_]))
            ++position_;
        return position_ > start;
    };
    SkipWhitespace();
    if (!nmtoken())
    {
        ReportExpected("Enumeration", "Nmtoken", false);
        return false;
    }
    for (;;)
    {
        SkipWhitespace();
        if (!Accept("|"))
            break;
        SkipWhitespace();
        if (!nmtoken())
        {
            ReportExpected("Enumeration", "Nmtoken", false);
            return false;
        }
    }
    if (!Accept(")"))
    {
        ReportExpected("Enumeration", ")", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::DefaultDecl()
{
    if (failed_)
        return false;
    if (Accept("#REQUIRED") || Accept("#IMPLIED"))
        return true;
    // White space is demanded only after #FIXED. Without the keyword the condition stops early,
    // and the value below is read as a plain default.
    if (Accept("#FIXED") && !SkipWhitespace())
    {
        ReportExpected("DefaultDecl", "whitespace", false);
        return false;
    }
    // No node is opened for the declared attribute, so the leaves of its value go straight under
    // current_.
    if (!AttributeValue())
    {
        ReportExpected("DefaultDecl", "AttValue", false);
        return false;
    }
    return true;
}

bool ClsXmlParser::EntityDecl()
{
    // XML 1.0's two forms: "<!ENTITY" S Name S EntityDef S? ">" and
    // "<!ENTITY" S "%" S Name S PEDef S? ">".
    if (!Accept("<!ENTITY"))
        return false;
    if (!SkipWhitespace())
    {
        ReportExpected("EntityDecl", "whitespace", false);
        return false;
    }
    // Remembered because a parameter entity cannot take the NDATA part below, and because the
    // message names a different production for it.
    bool parameter = Accept("%");
    if (parameter && !SkipWhitespace())
    {
        ReportExpected("EntityDecl", "whitespace", false);
        return false;
    }
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("EntityDecl", "Name", false);
        return false;
    }
    if (!SkipWhitespace())
    {
        ReportExpected("EntityDecl", "whitespace", false);
        return false;
    }
    if (!EntityValue())
    {
        // False without a failure means there was no opening quote, so the definition has to be an
        // external identifier instead.
        if (failed_)
            return false;
        if (!ExternalId(false))
        {
            if (!failed_)
                ReportExpected("EntityDecl", parameter ? "PEDef" : "EntityDef", false);
            return false;
        }
        // An unparsed entity names its notation.
        if (!parameter && SkipWhitespace() && Accept("NDATA"))
        {
            if (!SkipWhitespace())
            {
                ReportExpected("EntityDecl", "whitespace", false);
                return false;
            }
            // Reuses name, since the entity's own name is not needed after the check.
            if (!ReadName(name))
            {
                ReportExpected("EntityDecl", "Name", false);
                return false;
            }
        }
    }
    SkipWhitespace();
    if (!Accept(">"))
    {
        ReportExpected("EntityDecl", ">", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::EntityValue()
{
    char quote = 0;
    if (!AcceptQuote(quote))
        return false;
    for (;;)
    {
        char c = text_[position_];
        // "<" may stand in an entity value, unlike in an attribute value. The plain text is passed
        // over without a leaf, while the "&" references in it do leave theirs.
        while (c != 0 && c != quote && c != '%' && c != '&')
            c = text_[++position_];
        if (c == '&' && (CharacterReference() || EntityReference()))
            continue;
        if (c == '%' && PEReference())
            continue;
        break;
    }
    // The loop ends at the closing quote, at the end of the text or at a broken reference. Just
    // the first of these counts as success.
    if (!failed_ && text_[position_] == quote)
    {
        ++position_;
        return true;
    }
    const char closing[2] = {quote, 0};
    ReportExpected("AttValue", closing, true);
    return false;
}

bool ClsXmlParser::NotationDecl()
{
    // XML 1.0's form: "<!NOTATION" S Name S (ExternalID | PublicID) S? ">".
    if (!Accept("<!NOTATION"))
        return false;
    if (!SkipWhitespace())
    {
        ReportExpected("NotationDecl", "whitespace", false);
        return false;
    }
    ClsString name;
    if (!ReadName(name))
    {
        ReportExpected("NotationDecl", "Name", false);
        return false;
    }
    if (!SkipWhitespace())
    {
        ReportExpected("NotationDecl", "whitespace", false);
        return false;
    }
    // True admits a public identifier without a system literal, the form that is allowed for
    // notations alone.
    if (!ExternalId(true))
    {
        if (!failed_)
            ReportExpected("NotationDecl", "ExternalID or PublicID", false);
        return false;
    }
    SkipWhitespace();
    if (!Accept(">"))
    {
        ReportExpected("NotationDecl", ">", true);
        return false;
    }
    return true;
}

bool ClsXmlParser::ExternalId(bool publicIdAlone)
{
    if (Accept("SYSTEM"))
    {
        if (!SkipWhitespace())
        {
            ReportExpected("ExternalID", "whitespace", false);
            return false;
        }
        if (!SystemLiteral())
        {
            ReportExpected("ExternalID", "name", false);
            return false;
        }
        return true;
    }
    // Returns false with failed_ unset when neither keyword is there. DocTypeDecl relies on this
    // to treat the identifier as optional, and EntityDecl and NotationDecl to add their own
    // message.
    if (!Accept("PUBLIC"))
        return false;
    if (!SkipWhitespace())
    {
        ReportExpected("ExternalID", "whitespace", false);
        return false;
    }
    if (!PubidLiteral())
    {
        ReportExpected("ExternalID", "PubidLiteral", false);
        return false;
    }
    // Remembered because the white space is already consumed when the next character is examined.
    // For a notation, PUBLIC "x" followed by a space and ">" ends here successfully; elsewhere
    // both the space and a system literal are required.
    bool spaced = SkipWhitespace();
    if (publicIdAlone && (!spaced || (text_[position_] != '"' && text_[position_] != '\'')))
        return true; // a notation's public identifier without a system literal
    if (!spaced)
    {
        ReportExpected("ExternalID", "whitespace", false);
        return false;
    }
    if (!SystemLiteral())
    {
        ReportExpected("ExternalID", "SystemLiteral", false);
        return false;
    }
    return true;
}

bool ClsXmlParser::SystemLiteral()
{
    char quote = 0;
    if (!AcceptQuote(quote))
        return false;
    const char* closing = std::strchr(text_ + position_, quote);
    const char expected[2] = {quote, 0};
    if (closing == nullptr)
    {
        // Without a closing quote the rest of the text belongs to the open literal, so the
        // position moves to the end before the error is reported.
        position_ = length_;
        ReportExpected("SystemLiteral", expected, true);
        return false;
    }
    // One past the closing quote, so the caller goes on with what follows the literal.
    position_ = static_cast<size_t>(closing - text_) + 1;
    return true;
}

bool ClsXmlParser::PubidLiteral()
{
    char quote = 0;
    if (!AcceptQuote(quote))
        return false;
    // The quote that did not open the literal may stand inside it, while the one that did ends the
    // loop.
    char other = quote == '"' ? '\'' : '"';
    for (char c = text_[position_]; IsLetter(c) || IsDigit(c) || IsOneOf(c, " \r\n[-()+,./:=?;!*#@$_%") || c == other;
         c = text_[++position_])
    {
    }
    // The loop also stops at a character that is not allowed or at the end of the text, so the
    // closing quote still has to be checked.
    if (text_[position_] != quote)
    {
        const char expected[2] = {quote, 0};
        ReportExpected("PubidLiteral", expected, true);
        return false;
    }
    ++position_;
    return true;
}
