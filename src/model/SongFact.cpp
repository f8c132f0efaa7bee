/*
 * Ties the fields of a song fact to the columns of its SongFacts row.
 */
#include "model/SongFact.h"

const ClsDataTable<ClsSongFact>& ClsSongFact::Table()
{
    // Built once, on the first call, and shared from then on, so callers may keep the reference.
    static const ClsDataTable<ClsSongFact> table("SongFacts",
                                                 {{"idSong", &ClsSongFact::idSong},
                                                  {"name", &ClsSongFact::name},
                                                  {"value", &ClsSongFact::value},
                                                  {"sequence", &ClsSongFact::sequence}},
                                                 {}, "Error: Orphaned song fact %lld\n");
    return table;
}
