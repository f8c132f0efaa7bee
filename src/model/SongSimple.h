#pragma once

#include "core/Json.h"
#include "core/List.h"
#include "core/SlabPool.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>
#include <vector>

// A song without its children, for lists and search: the row of Songs plus the texts the
// lists show and search (the chord-free lyrics of its pages, its themes, description, CCLI
// number and genre). From the database the texts are derived at every Select; from the web
// service's catalogue they arrive as they are. A library's songs are made by the ten thousand
// at start-up and kept: they take their memory from a slab pool.
class ClsSongSimple : public ClsDataObject<ClsSongSimple>, public ClsSlabPooled<ClsSongSimple>
{
public:
    // What Matches searches.
    enum SearchKind : int32_t
    {
        kByTitle = 0,
        kByLyrics = 1,
        kByKey = 2,
        kByTheme = 3,
        kByGenre = 4,
    };

    int32_t cnlID = 0;
    ClsString productID;
    ClsString directory;
    ClsString title;
    ClsString subtitle;
    ClsString composer;
    int32_t version = 0;
    bool downloaded = false;
    ClsString key;
    ClsList<ClsString> lyrics;
    ClsList<ClsString> themes;
    ClsString description;
    ClsString ccli;
    ClsString genre;

    // The row only, in a transaction of its own.
    bool Insert() override;
    // The row only.
    bool Update() override;
    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;
    // Writes the other copy's row when anything differs; the texts live only in memory.
    // downloaded is never taken from the other copy.
    bool UpdateFrom(ClsSongSimple& other) override;
    bool Differs(const ClsSongSimple& other) const;

    // Whether the song is found by a search text of a kind: title, a lyrics text, a theme or
    // the genre containing it ignoring case, or the key equal to it. An empty text, or an
    // unknown kind, finds every song.
    bool Matches(const ClsString& text, int32_t kind) const;

    static const ClsDataTable<ClsSongSimple>& Table();
};

class ClsSongSimpleSet : public ClsDataObjectSet<ClsSongSimple>
{
public:
    // Whether Select also reads the texts. Reading the facts and the pages' lyrics is most of
    // the time of a large library's read, so a list that shows only the rows may leave them for
    // later (SelectTexts).
    bool withTexts = true;

    // False only when the songs' statement cannot run.
    bool Select(const ClsString& where) override;
    // Reads the texts of the songs meeting where into the songs the set holds (read without
    // them); songs stored since the set was read are left out. The statements run on the
    // database given (a worker thread's own connection), else on the process's one.
    bool SelectTexts(const ClsString& where, ClsDatabase* database = nullptr);
};

// The texts of one song that the lists search (those of ClsSongSimple, by the same names), read
// apart from the song itself: what a read on another thread fills before the songs take them.
struct ClsSongTexts
{
    int64_t id = 0;
    ClsList<ClsString> lyrics;
    ClsList<ClsString> themes;
    ClsString description;
    ClsString ccli;
    ClsString genre;
};

// Reads the texts of the songs meeting where into texts, which name the songs by id in ascending
// order, through the database given; songs stored since the ids were taken are left out.
bool SelectSongTexts(const ClsString& where, std::vector<ClsSongTexts>& texts, ClsDatabase& database);
