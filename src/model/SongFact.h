#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

class ClsSong;

// One named text about a song (writers, publishing, CCLI number, themes, genre, description),
// a row of SongFacts. A song keeps its facts in "sequence" order.
class ClsSongFact : public ClsDataObject<ClsSongFact>
{
public:
    int64_t idSong = 0;
    ClsString name;
    ClsString value;
    int32_t sequence = 0;
    // The owning song while it is loaded from the database; neither counted nor owned.
    ClsSong* song = nullptr;

    static const ClsDataTable<ClsSongFact>& Table();
};

class ClsSongFactList : public ClsDataObjectList<ClsSongFact>
{
};
