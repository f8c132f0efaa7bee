/*
 * Maps pages to their table and brings their lyrics to a single form of line break. A page enters
 * a list here by Select or by FromJson, and both pass through NormaliseLyrics before the page is
 * appended, so Differs does not report a change where just the break style varied. ToJson writes
 * the pages in list order, the order FromJson reads them back in.
 */
#include "model/Page.h"

#include <cstring>

const ClsDataTable<ClsPage>& ClsPage::Table()
{
    static const ClsDataTable<ClsPage> table(
        "Pages",
        {{"idState", &ClsPage::idState},
         {"idArrangementSection", &ClsPage::idArrangementSection, ClsDataColumn<ClsPage>::kNullWhenZero},
         {"lyrics", &ClsPage::lyrics},
         {"offset", &ClsPage::offset}},
        {}, "Error: Orphaned page %lld\n");
    return table;
}

bool ClsPage::HasLineBreaksToNormalise(const ClsString& text)
{
    const char* p = text.CStr();
    // E2 80 A8 is U+2028 in UTF-8.
    return std::strchr(p, '\r') != nullptr || std::strstr(p, "\xE2\x80\xA8") != nullptr;
}

ClsString ClsPage::NormaliseLineBreaks(const ClsString& text)
{
    const char* p = text.CStr();
    if (!HasLineBreaksToNormalise(text))
        return text;
    size_t length = text.Length();
    ClsString result;
    // The text's own length is enough, since a break of one, two or three bytes becomes one byte:
    // "a", CR, LF, "b" goes from 4 bytes to 3. With lone carriage returns nothing shrinks, and the
    // terminator lands at out[length].
    char* out = result.GetBuffer(length);
    if (out == nullptr)
        return text;
    size_t written = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (p[i] == '\r')
        {
            // Steps over the line feed of a pair so that it gives one break, not two. The bound
            // lets a carriage return at the very end still become a line feed.
            if (i + 1 < length && p[i + 1] == '\n')
                ++i;
            out[written++] = '\n';
        }
        else if (p[i] == '\xE2' && i + 2 < length && p[i + 1] == '\x80' && p[i + 2] == '\xA8')
        {
            // Two bytes here and one from the loop take in the whole three-byte sequence.
            i += 2;
            out[written++] = '\n';
        }
        else
        {
            out[written++] = p[i];
        }
    }
    out[written] = 0;
    return result;
}

void ClsPage::NormaliseLyrics()
{
    if (HasLineBreaksToNormalise(lyrics))
        lyrics = NormaliseLineBreaks(lyrics);
}

bool ClsPage::FromJson(const ClsJson& in)
{
    // The columns are read first: normalising earlier would work on the old lyrics.
    ClsDataObject<ClsPage>::FromJson(in);
    NormaliseLyrics();
    return true;
}

bool ClsPageList::Select(const ClsString& where, const ClsString& orderBy)
{
    ClsPage::Table().Select(where, orderBy,
                            [this](const ClsPointer<ClsPage>& page)
                            {
                                // Stored rows may hold other break forms; this changes the loaded
                                // object, not the row.
                                page->NormaliseLyrics();
                                Append(page);
                            });
    return true;
}

bool ClsPageList::Differs(const ClsPageList& other) const
{
    return !ClsDataContainerSame<ClsPage>(*this, other);
}

bool ClsPageList::FromJson(const ClsJson& array)
{
    Clear();
    for (uint32_t i = 0; i < array.Size(); ++i)
    {
        ClsPointer<ClsPage> page(new ClsPage());
        page->FromJson(array.GetElement(i));
        Append(page);
    }
    return true;
}

ClsJson ClsPageList::ToJson() const
{
    ClsJson array;
    // Set before the loop, so that an empty list still gives an array.
    array.SetType(ClsJson::kArray);
    uint32_t index = 0;
    for (Node* node = Head(); node != nullptr; node = node->next)
        node->value->ToJson(array.GetOrAddElement(index++));
    return array;
}
