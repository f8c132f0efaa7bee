#pragma once

#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

class ClsSong;
class ClsState;

// A named part of a song as a musician counts it (intro, verse, chorus, "End"), a row of
// Sections: what arrangements put in order. It owns no audio: the song's transitions say which
// states play when the music moves into it.
class ClsSection : public ClsDataObject<ClsSection>
{
public:
    int64_t idSong = 0;
    ClsString name;
    int32_t sequence = 0;
    // The owning song while loaded from the database with it; neither counted nor owned.
    ClsSong* song = nullptr;

    // The lyrics the section opens with: the first page of the state that ends a path into it,
    // from the first of the song's states with such a path whose page has text. "" without the
    // song link or without such a page.
    ClsString GetFirstLyrics() const;
    // Adds to out (keyed by id) the section's own states (the last states of the paths into
    // it) and the states played on the way out of them. Nothing without the song link.
    void GetStates(ClsMap<int64_t, ClsPointer<ClsState>>& out) const;

    static const ClsDataTable<ClsSection>& Table();
};

class ClsSectionList : public ClsDataObjectList<ClsSection>
{
};
