/*
 * Links child nodes into their parent's list and takes whole trees apart with a loop, each parent
 * owning the nodes reached through firstChild and nextSibling.
 */
#include "core/Xml.h"

ClsXml::~ClsXml()
{
    DeleteChildren();
}

void ClsXml::AppendChild(ClsXml* child)
{
    child->parent = this;
    child->nextSibling = nullptr;
    child->prevSibling = lastChild;
    if (lastChild != nullptr)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
}

void ClsXml::DeleteChildren()
{
    // Each child's own children are moved up in its place before it goes, so the tree is taken
    // apart level by level without one destructor call per level on the stack.
    while (firstChild != nullptr)
    {
        ClsXml* child = firstChild;
        if (child->firstChild != nullptr)
        {
            child->lastChild->nextSibling = child->nextSibling;
            if (child->nextSibling != nullptr)
                child->nextSibling->prevSibling = child->lastChild;
            else
                lastChild = child->lastChild;
            firstChild = child->firstChild;
            firstChild->prevSibling = nullptr;
            // The nodes moved up still name child as their parent. The first one that does not is
            // an old sibling of child, so the walk ends there instead of running through the rest
            // of the list.
            for (ClsXml* moved = child->firstChild; moved != nullptr && moved->parent == child; moved = moved->nextSibling)
                moved->parent = this;
            // Cleared because the destructor calls DeleteChildren again and would otherwise delete
            // the nodes just moved up.
            child->firstChild = nullptr;
            child->lastChild = nullptr;
        }
        else
        {
            firstChild = child->nextSibling;
            if (firstChild != nullptr)
                firstChild->prevSibling = nullptr;
            else
                lastChild = nullptr;
        }
        child->nextSibling = nullptr;
        child->prevSibling = nullptr;
        child->parent = nullptr;
        delete child;
    }
}

int32_t ClsXml::CountChildren() const
{
    int32_t count = 0;
    for (const ClsXml* child = firstChild; child != nullptr; child = child->nextSibling)
        ++count;
    return count;
}
