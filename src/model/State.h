#pragma once

#include "core/List.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataTable.h"
#include "model/Page.h"
#include "model/Region.h"

#include <cstdint>

class ClsSection;
class ClsSong;
class ClsState;

// The states that play, in order, when the music leaves a state for a section; the last one is
// where the section itself plays.
using ClsStatePath = ClsList<ClsPointer<ClsState>>;

// One stretch of a song's multitrack recording that plays as a unit (an intro, a verse, a
// passage from one part to another), a row of States, with its regions (audio files) and its
// own timed lyric pages. In memory it also carries the paths along which the song may go on
// from it, built by the song from its transitions.
//
// The paths hold counted references to other states of the same song, so a song's states
// refer to each other in cycles: the song empties every state's paths before it lets its
// states go (ClsSong::ReleaseStates).
class ClsState : public ClsDataObject<ClsState>
{
public:
    int64_t idSong = 0;
    // In memory only: the section whose own state this is (the last state of a path into it),
    // set when the song is loaded from the database; 0 for a state that ends no path.
    int64_t idSection = 0;
    ClsString name;
    double duration = 0.0;      // seconds
    double levelAcoustic = 1.0; // the highest level of the acoustic-guitar region
    ClsRegionSet regions;
    ClsPageList pages; // the state's own pages, by offset when loaded
    // Section id -> the path taken when leaving this state for that section.
    ClsMap<int64_t, ClsStatePath> transitions{101};
    // The owning song while loaded with it; neither counted nor owned.
    ClsSong* song = nullptr;

    ClsState() = default;
    ClsState(const ClsState&) = delete;
    ClsState& operator=(const ClsState&) = delete;

    // Writes the row only; the regions and pages are brought in line by UpdateFrom.
    bool Update() override;
    // Deletes the regions, every page of the state (arrangement sections' pages for it too)
    // and the row in one transaction; then lets go of the children, the paths and the song.
    bool Delete() override;

    // The lyrics of the page showing at a moment of the state (seconds from its start): the
    // last page in list order whose offset has been reached; "" before the first page.
    ClsString GetLyricsAt(double seconds) const;
    // The path taken when leaving this state for the section, or null when there is none. The
    // path stays valid until the paths are emptied.
    const ClsStatePath* GetTransitionStates(const ClsPointer<ClsSection>& section) const;
    const ClsStatePath* GetTransitionStates(int64_t idSection) const;
    // Empties the paths (releasing the references they hold).
    void ReleaseTransitions() { transitions.Clear(); }

    static const ClsDataTable<ClsState>& Table();
};

// Three-way order of states by the magnitude of their ids: temporary ids -1, -2, ... come in
// the order they were made, and after stored ids of the same magnitude or less.
int CompareStatesByAbsoluteId(const ClsPointer<ClsState>& a, const ClsPointer<ClsState>& b);

// States keyed by id, loaded with their regions and own pages.
class ClsStateSet : public ClsDataObjectSet<ClsState>
{
public:
    bool Select(const ClsString& where) override;
    // As Synchronise, but writing the other set's states in ascending order of their ids'
    // magnitude, so that states made on this device are stored in the order they were made.
    virtual bool SynchroniseInIdOrder(ClsStateSet& other, int32_t flags);
};
