// Feeds arbitrary bytes to the XML parser and reads whatever tree it built as a property list.
// Any sanitizer report or crash is a fault; so is a parse that answers true with an error text,
// a tree whose links disagree, or one nested deeper than the parser's bound.
#include "core/Plist.h"
#include "core/Variant.h"
#include "core/Xml.h"
#include "core/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void CheckLinks(const ClsXml& node, int32_t depth)
{
    if (depth > 2 * ClsXmlParser::kMaxDepth + 4)
        std::abort();
    const ClsXml* previous = nullptr;
    for (const ClsXml* child = node.firstChild; child != nullptr; child = child->nextSibling)
    {
        if (child->parent != &node || child->prevSibling != previous)
            std::abort();
        CheckLinks(*child, depth + 1);
        previous = child;
    }
    if (node.lastChild != previous)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsString text(data, size);
    ClsXml document;
    ClsString error;
    bool ok = ClsXmlParser().Parse(text, document, error);
    if (ok && !error.IsEmpty())
        std::abort();
    CheckLinks(document, 0);
    // Whatever was built, even after a failure, must read (or be refused) safely.
    for (const ClsXml* child = document.firstChild; child != nullptr; child = child->nextSibling)
    {
        ClsVariant value;
        ReadPlistNode(child, value);
        value.AsString();
    }
    return 0;
}
