#pragma once

#include "core/Json.h"
#include "core/Pointer.h"
#include "core/SlabPool.h"
#include "core/String.h"
#include "data/DataObject.h"
#include "data/DataObjectList.h"
#include "data/DataObjectSet.h"
#include "model/ArrangementRow.h"
#include "model/SongSimple.h"

#include <cstdint>
#include <functional>

// An arrangement without entries, for lists: one row of Arrangements with its song's summary.
// It reads and writes the same rows as ClsArrangement. Made by the ten thousand with a library's
// songs, they take their memory from a slab pool.
class ClsArrangementSimple : public ClsDataObject<ClsArrangementSimple>,
                             public ClsArrangementRow,
                             public ClsSlabPooled<ClsArrangementSimple>
{
public:
    ClsPointer<ClsSongSimple> song; // set by the loaders, never stored

    // The row, in a transaction of its own; no entries.
    bool Insert() override;
    // The row only, without a transaction.
    bool Update() override;
    // The row only, in a transaction of its own: refused by the database (false) while entries,
    // override pages or playlist items still refer to the arrangement.
    bool Delete() override;
    // The row's keys of the arrangement JSON; anything else (such as "sections") is ignored.
    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;
    // Writes the other copy's row when anything differs, in one transaction.
    bool UpdateFrom(ClsArrangementSimple& other) override;
    bool Differs(const ClsArrangementSimple& other) const;
};

// Arrangement summaries keyed by id, under the ownership options of ClsArrangementSet.
class ClsArrangementSimpleSet : public ClsDataObjectSet<ClsArrangementSimple>
{
public:
    bool selectDefault = false;
    bool selectUser = false;
    bool selectNeeded = false;
    // Whether Select reads the songs' texts too (see ClsSongSimpleSet::withTexts).
    bool selectTexts = true;

    // False, selecting nothing, when neither selectDefault nor selectUser is set. An
    // arrangement whose song is not found is left out.
    bool Select(const ClsString& where) override;
    // Reads the texts of the songs of the arrangements that the last Select read without them.
    bool SelectSongTexts();
    // The songs' WHERE text of the last Select (empty before one).
    const ClsString& SongsWhere() const { return songsWhere_; }

private:
    // The songs' WHERE text of the last Select.
    ClsString songsWhere_;
};

// Arrangement summaries in an order that may name their songs' columns, filled only by
// SelectWithSongs (the list's own Select answers false).
class ClsArrangementSimpleList : public ClsDataObjectList<ClsArrangementSimple>
{
public:
    bool selectDefault = false;
    bool selectUser = false;

    // Appends the arrangements under the ownership options and the WHERE text whose songs meet
    // songWhere (either text may be empty), joined with their songs, in the order given
    // ("Songs.title, name"). False, appending nothing, when neither option is set.
    bool SelectWithSongs(const ClsString& where, const ClsString& songWhere, const ClsString& order);

    // For lists that show no more than the song's title: the same arrangements as
    // SelectWithSongs (with an empty songWhere), read by one statement into one object after
    // the other and handed to visit with their song's title; nothing is appended or kept, and no
    // song summary is made. False, visiting nothing, when neither option is set.
    bool VisitWithSongTitles(const ClsString& where, const ClsString& order,
                             const std::function<void(const ClsArrangementSimple&, const ClsString&)>& visit) const;
};
