#pragma once

#include "core/Scanner.h"
#include "core/String.h"
#include "core/Xml.h"

#include <cstdint>

// A recursive-descent parser of XML 1.0 text held in memory, one parser per parse. Bytes are
// read as they are (UTF-8 passes through untouched). The XML declaration and the document type
// declaration are checked and dropped (nothing in them changes how the rest is read); entity and
// character references stay nodes of their own. Only the syntax is checked: no validation, no
// entity expansion, no check that end tags match their start tags beyond a prefix.
//
// A failure is one line naming the line number, the XML production being read and what it
// expected:
//   "Error on line %d parsing %s, expected %s got '%.980s'"   (got: the next character)
//   "Error on line %d parsing %s, expected '%s' got '%.980s'" (got: as many characters as expected)
//   "Error on line %d, %s '%s'"   (Could not find / processing instructions named xml... /
//                                  Unexpected character(s) at end-of-file)
// The last report written is the one handed back: a failure inside the root element is reported
// as unexpected text from where parsing stopped.
//
// The text comes from outside: elements and content-model groups nest at most kMaxDepth levels,
// beyond which the parse fails with "Error on line %d, Nesting deeper than %d levels".
class ClsXmlParser : protected ClsScanner
{
public:
    static constexpr int32_t kMaxDepth = 256;

    ClsXmlParser() = default;
    ClsXmlParser(const ClsXmlParser&) = delete;
    ClsXmlParser& operator=(const ClsXmlParser&) = delete;

    // Parses text into document, appending after any children it already has. An empty text
    // empties the document instead and succeeds. error is cleared first and receives the
    // failure's text. After a failure the document keeps what was built up to it.
    bool Parse(const ClsString& text, ClsXml& document, ClsString& error);

private:
    // How a start tag ended.
    enum class TagEnd
    {
        kNone,   // no "<" and name: not a start tag
        kBroken, // neither ">" nor "/>" closed it (an error is recorded)
        kEmpty,  // "/>"
        kOpen,   // ">"
    };

    // Scanning steps on top of the shared scanner.
    void AddNode(int32_t type, const ClsString& text);
    // Appends a node that takes no children, leaving the current node as it is.
    void AddLeaf(int32_t type, const ClsString& text);
    bool Ascend();
    // Form A (quoted false): the single character at the position; form B: as many characters
    // as expected has.
    void ReportExpected(const char* production, const char* expected, bool quoted);
    void ReportAt(const char* what, const ClsString& detail);
    bool EnterLevel();
    void LeaveLevel() { --depth_; }
    bool ReadName(ClsString& name);
    // Matches the literal and moves over it.
    bool Accept(const char* literal);
    bool AcceptQuote(char& quote);

    // The prolog and the content.
    bool XmlDecl();
    bool DeclAttribute(const char* keyword, const char* production, const char* valueName, int32_t kind);
    bool Misc();
    bool Comment();
    bool ProcessingInstruction();
    bool Element();
    TagEnd StartTag();
    bool AttributeValue();
    bool ScriptContent();
    void Content();
    void CharacterData();
    bool CDataSection();
    bool CharacterReference();
    bool EntityReference();
    bool EndTag(const ClsString& name);

    // The document type declaration.
    bool DocTypeDecl();
    void InternalSubset();
    bool PEReference();
    bool ElementDecl();
    bool ContentSpec();
    bool Mixed();
    bool Children();
    bool ChoiceOrSeq();
    bool ContentParticle();
    void Occurrence();
    bool AttlistDecl();
    bool AttDef();
    bool AttType();
    bool NotationType();
    bool Enumeration();
    bool DefaultDecl();
    bool EntityDecl();
    bool EntityValue();
    bool NotationDecl();
    bool ExternalId(bool publicIdAlone);
    bool SystemLiteral();
    bool PubidLiteral();

    ClsXml* current_ = nullptr;
    int32_t depth_ = 0;
    // Set with the nesting error, which no later report replaces.
    bool tooDeep_ = false;
};
