#pragma once

#include "core/Json.h"
#include "core/List.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataObject.h"
#include "data/DataObjectSet.h"
#include "model/ArrangementRow.h"
#include "model/ArrangementSection.h"
#include "model/Section.h"
#include "model/Song.h"

#include <cstdint>

// One way of performing a song, a row of Arrangements with its entries: the order in which the
// song's sections play (each entry may repeat a section, rename it, mute its vocals and
// override its lyric pages), with its own key and tempo change, capo and background. A song's
// default arrangement comes from the web service and has no owner; a signed-in user's own
// arrangements are copies of another arrangement of the song (InsertWithSectionsOf).
//
// Loaded by ClsArrangementSet::Select, an arrangement is complete: its song (shared with every
// other arrangement of the song loaded by the same call), its entries with their sections,
// owner and stored override pages, and the song's sections that no entry plays. Built from
// JSON it has its row, its entries (without section or owner) and its unused sections, but no
// song.
class ClsArrangement : public ClsDataObject<ClsArrangement>, public ClsArrangementRow
{
public:
    ClsPointer<ClsSong> song; // never stored
    ClsArrangementSectionList sections;
    // The song's sections that no entry plays, in the song's order; carried in JSON, not stored.
    ClsSectionList unusedSections;
    // The texts of every lyric page, filled by the first GetLyricPages; emptied only by
    // FromJson.
    ClsList<ClsString> pageTexts;

    ClsArrangement() = default;
    ~ClsArrangement() override;
    // Entries point back at their arrangement: copies are made with Assign.
    ClsArrangement(const ClsArrangement&) = delete;
    ClsArrangement& operator=(const ClsArrangement&) = delete;

    // The row, then every entry with its override pages, in one transaction. Entries keep
    // their own sequence numbers.
    bool Insert() override;
    // The row, then the stored entries (and their override pages) brought in line with
    // sections, in one transaction. A new entry is written with the idArrangement it carries.
    // An arrangement no longer stored fails ("Not Found") and writes nothing.
    bool Update() override;
    // The playlist items that play the arrangement (in any playlist), the override pages, the
    // entries and the row, in one transaction; then lets go of the song and the entries. An
    // arrangement no longer stored fails ("Not Found") and changes nothing.
    bool Delete() override;
    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;
    // Writes the other copy's row and brings the stored entries in line with its entries, in
    // one transaction; nothing is written when the two do not differ. This object is normally
    // a loaded one, the other one read from JSON.
    bool UpdateFrom(ClsArrangement& other) override;
    // The row and the entries (override pages included); not the song, the unused sections or
    // the cache.
    bool Differs(const ClsArrangement& other) const;

    // The in-memory copy an editor works on: the row, the song and both lists, whose entries
    // and sections are shared rather than duplicated. The page-text cache is not copied.
    ClsArrangement& Assign(const ClsArrangement& other);

    // Stores this arrangement (whose owner, name, background, colours, capo, key and tempo the
    // caller has set) as a new arrangement of the source's song, owned as it says, with a copy
    // of each of the source's entries and of their override pages, all under new ids, in one
    // transaction. The source is left as it was. On failure nothing is stored: a failed row
    // leaves idSong at 0, a failed entry leaves sections empty.
    bool InsertWithSectionsOf(const ClsArrangement& source);

    // Whether the song is here to be played through this arrangement: every track file of the
    // song under base, and for a default arrangement its entries (a downloaded song whose
    // default arrangement has none was stored only halfway and must be downloaded again).
    bool HasContent(const ClsString& base) const;
    // Whether the song's paths play these entries in this order from the song's first state,
    // ending in a state that leads nowhere (the end of the song).
    bool IsPlayableSequence(const ClsArrangementSectionList& entries) const;
    // Whether sections stays playable with the entry at from moved before the entry now at to
    // (at the end when to is past it). The arrangement is not changed.
    bool CanMoveSection(int32_t from, int32_t to) const;
    // The texts of all lyric pages as stored (chords included), entry by entry: for each state
    // of the entry's section, the entry's override pages for it, else the state's own pages.
    // Built on the first call and kept.
    const ClsList<ClsString>& GetLyricPages();
    // The lyrics as one plain text for reading: per entry, its section's name in brackets and
    // the chord-free lines of the pages of the state the walk through the paths reaches.
    ClsString& GetLyricsText(ClsString& out) const;

private:
    // Forgets the entries, clearing the owner of those that still point here.
    void ReleaseSections();
};

// Arrangements keyed by id, selected with their songs, entries and override pages, under the
// ownership options, which the caller sets before selecting.
class ClsArrangementSet : public ClsDataObjectSet<ClsArrangement>
{
public:
    bool selectDefault = false; // arrangements without owner
    bool selectUser = false;    // the signed-in user's own
    bool selectNeeded = false;  // only those the user owns or plays in one of their playlists

    // False, selecting nothing, when neither selectDefault nor selectUser is set. An
    // arrangement whose song is not loaded is left out.
    bool Select(const ClsString& where) override;
};
