#pragma once

#include "core/Json.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataTable.h"
#include "model/Page.h"
#include "model/Section.h"
#include "model/State.h"

#include <cstdint>

class ClsArrangement;

// One entry of an arrangement, a row of ArrangementSections: which section of the song plays
// at this point of the arrangement, under which name, whether its vocal track sounds, and the
// lyric pages that replace the song's own pages while it plays (rows of Pages that name the
// entry, each for one state of the section).
class ClsArrangementSection : public ClsDataObject<ClsArrangementSection>
{
public:
    int64_t idArrangement = 0;
    int64_t idSection = 0;
    int32_t sequence = 0; // entries play in ascending order of it
    ClsString name;       // "" shows the section's own name
    bool playVocals = true;
    // The song's section of idSection, set when the arrangement is loaded with its song.
    ClsPointer<ClsSection> section;
    // The arrangement whose list holds the entry; neither counted nor owned.
    ClsArrangement* owner = nullptr;
    // The entry's own pages, for any of the states its section plays, by offset when loaded.
    ClsPageList overriddenPages;

    // The row, then every override page (given this entry's id), in one transaction.
    bool Insert() override;
    // The row only: the override pages are brought in line by UpdateFrom.
    bool Update() override;
    // The override pages, then the row; runs inside the caller's transaction.
    bool Delete() override;
    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;
    // Writes the other copy's row and brings the stored override pages in line with its pages,
    // in one transaction; nothing is written when the two do not differ.
    bool UpdateFrom(ClsArrangementSection& other) override;
    // The columns, the id and the override pages; not the section or the owner.
    bool Differs(const ClsArrangementSection& other) const;

    // The text shown at t seconds into the state: the last page whose offset has been reached,
    // an override page for the state beating the state's own pages. With firstWhenEarly the
    // first page counts even before its offset, so a first override page replaces the state's
    // own pages entirely.
    ClsString GetLyricsAt(bool firstWhenEarly, const ClsPointer<ClsState>& state, double t) const;
    // The text the entry shows as it starts, in the state where its section plays (the first
    // of the song's states with a path into the section). "" without an owner arrangement with
    // its song, or when no state leads to the section.
    ClsString GetLyrics() const;

    static const ClsDataTable<ClsArrangementSection>& Table();
};

// An arrangement's entries in play order.
class ClsArrangementSectionList : public ClsDataObjectList<ClsArrangementSection>
{
public:
    // Appends the selected rows only: the arrangement's loaders attach pages, sections and
    // owners.
    bool Select(const ClsString& where, const ClsString& orderBy) override;
    // True when the lists differ in length or in any entry at the same position (override pages
    // included).
    bool Differs(const ClsArrangementSectionList& other) const;
};
