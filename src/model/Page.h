#pragma once

#include "core/Json.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// One screenful of lyrics with inline chords, a row of Pages, shown from a moment of a state
// on. A state's own page has no arrangement section; a page that an arrangement section keeps
// for a state (its own words for that state) names the section.
class ClsPage : public ClsDataObject<ClsPage>
{
public:
    int64_t idState = 0;
    int64_t idArrangementSection = 0; // 0 is NULL: the state's own page
    ClsString lyrics;                 // lines separated by line feeds
    double offset = 0.0;              // seconds after the start of the state

    // Lyrics are read with every line break as one line feed, whichever form they arrive in,
    // so that a stored page and the same page received again compare equal.
    bool FromJson(const ClsJson& in) override;

    // Carriage return with line feed, a lone carriage return and U+2028 each become one line
    // feed.
    static ClsString NormaliseLineBreaks(const ClsString& text);
    // Whether NormaliseLineBreaks would change the text.
    static bool HasLineBreaksToNormalise(const ClsString& text);
    // Normalises the page's own lyrics; lyrics already plain stay as they are, uncopied.
    void NormaliseLyrics();

    static const ClsDataTable<ClsPage>& Table();
};

// Pages in order: a state's own pages by offset, or the pages of arrangement sections.
class ClsPageList : public ClsDataObjectList<ClsPage>
{
public:
    bool Select(const ClsString& where, const ClsString& orderBy) override;
    // True when the lists differ in length or in any page at the same position.
    bool Differs(const ClsPageList& other) const;
    // Replaces the content with the pages of a JSON array, in order; anything but an array
    // leaves the list empty.
    bool FromJson(const ClsJson& array);
    ClsJson ToJson() const;
};
