#pragma once

#include "core/String.h"

#include <cstdint>

// A node of a parsed XML tree. Elements hold their attributes first, then their content in
// document order; attributes hold their value as text and reference nodes. References stay
// nodes of their own (entity name, or a character reference's digits) instead of being
// expanded. A node owns its children.
class ClsXml
{
public:
    enum Type : int32_t
    {
        kElement = 0,
        kAttribute = 1,
        kText = 2,
        kCData = 3,
        kReference = 4,
        kProcessingInstruction = 6,
        kComment = 7,
        kDocument = 8,
    };

    // A document node: no name, no links.
    ClsXml() = default;
    ClsXml(int32_t nodeType, const ClsString& nodeText) : type(nodeType), text(nodeText) {}
    virtual ~ClsXml();
    ClsXml(const ClsXml&) = delete;
    ClsXml& operator=(const ClsXml&) = delete;

    // Appends child (which must have no parent) after the last child and takes it over.
    void AppendChild(ClsXml* child);
    // Deletes every child (and theirs), without recursing, so any depth is safe.
    void DeleteChildren();
    // The number of children.
    int32_t CountChildren() const;

    int32_t type = kDocument;
    // The element, attribute or processing-instruction name, or the node's content.
    ClsString text;
    ClsXml* firstChild = nullptr;
    ClsXml* lastChild = nullptr;
    ClsXml* nextSibling = nullptr;
    ClsXml* prevSibling = nullptr;
    ClsXml* parent = nullptr;
};
