/*
 * Turns a parsed XML property-list tree into a ClsVariant by recursion. ReadPlistNode chooses by
 * element name, reads numbers and booleans itself and hands strings, dictionaries and arrays to
 * helpers. The dictionary and array helpers call it back for their values, so a failure deep in
 * the tree ends the whole walk.
 */
#include "core/Plist.h"

#include "core/Log.h"
#include "core/Numbers.h"
#include "core/Variant.h"
#include "core/Xml.h"


namespace
{
// The text a predefined entity stands for, or null.
const char* PredefinedEntity(const ClsString& name)
{
    static const struct
    {
        const char* name;
        const char* text;
    } kEntities[] = {{"quot", "\""}, {"amp", "&"}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"}};
    for (const auto& entity : kEntities)
    {
        if (name == entity.name)
            return entity.text;
    }
    return nullptr;
}

bool ReadString(const ClsXml* node, ClsVariant& value)
{
    ClsString joined;
    for (const ClsXml* child = node->firstChild; child != nullptr; child = child->nextSibling)
    {
        if (child->type == ClsXml::kText)
            joined.Append(child->text);
        else if (child->type == ClsXml::kReference)
        {
            // An unknown entity is logged and left out, but the string still reads successfully.
            const char* text = PredefinedEntity(child->text);
            if (text != nullptr)
                joined.Append(text);
            else
                Log("Unhandled entity reference: %s\n", child->text.CStr());
        }
        else
            return false;
    }
    // Stored only once all children are accepted, so a failed string leaves value untouched. The
    // children "a", the entity amp and "b" join to "a&b".
    value.SetString(joined);
    return true;
}

bool ReadDictionary(const ClsXml* node, ClsVariant& value)
{
    const ClsXml* child = node->firstChild;
    // Each round consumes two siblings, a key and its value. A text node where a key is expected,
    // even plain white space, makes the dictionary fail.
    while (child != nullptr)
    {
        if (child->type != ClsXml::kElement || child->text != "key" || child->firstChild == nullptr)
            return false;
        // The key is the key element's first child, whatever it is.
        ClsVariant key(child->firstChild->text);
        const ClsXml* member = child->nextSibling;
        if (member == nullptr)
            return false; // a key without a value
        // Fresh for each pair: an empty dict or array leaves its variant unset, and a shared one
        // would carry the previous member's value over.
        ClsVariant read;
        if (!ReadPlistNode(member, read))
            return false;
        value.SetMember(key, read);
        child = member->nextSibling;
    }
    return true;
}

bool ReadArray(const ClsXml* node, ClsVariant& value)
{
    for (const ClsXml* child = node->firstChild; child != nullptr; child = child->nextSibling)
    {
        // Fresh for each child for the same reason; a child that is accepted without being read
        // still adds an unset element.
        ClsVariant element;
        if (!ReadPlistNode(child, element))
            return false;
        value.Append(element);
    }
    return true;
}
} // namespace

bool ReadPlistNode(const ClsXml* node, ClsVariant& value)
{
    if (node == nullptr)
        return false;
    if (node->type != ClsXml::kElement)
        return true;
    const ClsString& name = node->text;
    if (name == "plist")
    {
        for (const ClsXml* child = node->firstChild; child != nullptr; child = child->nextSibling)
        {
            if (child->type == ClsXml::kElement)
                return ReadPlistNode(child, value);
        }
        return false;
    }
    if (name == "string")
        return ReadString(node, value);
    if (name == "integer")
    {
        int32_t number = 0;
        // An element without children reads as 0. Only the first child is looked at, and only its
        // leading number counts: "12abc" gives 12, and 3000000000 is limited to 2147483647.
        if (node->firstChild != nullptr &&
            (node->firstChild->type != ClsXml::kText || !ReadInt32Prefix(node->firstChild->text.CStr(), number)))
            return false;
        value.SetInt(number);
        return true;
    }
    if (name == "real")
    {
        double number = 0.0;
        // As for integers, no child means 0.0 and text after the number is ignored, so "1.5x"
        // gives 1.5.
        if (node->firstChild != nullptr &&
            (node->firstChild->type != ClsXml::kText || !ReadDoublePrefix(node->firstChild->text.CStr(), number)))
            return false;
        value.SetDouble(number);
        return true;
    }
    if (name == "true" || name == "false")
    {
        value.SetBool(name == "true");
        return true;
    }
    if (name == "dict")
        return ReadDictionary(node, value);
    if (name == "array")
        return ReadArray(node, value);
    Log("Unhandled type: %s", name.CStr());
    return false;
}
