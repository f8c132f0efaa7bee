#pragma once

#include "core/String.h"

#include <cstdint>

class ClsDatabase;

// The size the object store announced for each track file this device downloaded, kept in the
// table TrackFiles under the file's name in the content folder's "audio/" folder ("<song
// directory>/<file name>"). A track file counts as present only with that many bytes: one cut
// short after it arrived (a failing disk, a copy or a restore that stopped early) is fetched
// again instead of counting as downloaded for good. A file downloaded before sizes were kept has
// none; it counts unless it is empty. Application thread only.
class ClsTrackFile
{
public:
    // Makes the table when it is missing. Older versions of the program pass it over, so it is
    // an addition that needs no new schema version.
    static bool CreateTable(ClsDatabase& database);
    // Keeps the size announced for the file of that name, in place of one kept before. Kept
    // before the file takes its place, so that no file lies in place with an older size's record
    // standing for it.
    static bool SetAnnouncedSize(const ClsString& name, uint64_t size);
    // False when no size is kept for that name (or none can be read).
    static bool GetAnnouncedSize(const ClsString& name, uint64_t& size);
    // Whether the file at path, named name, is there to be played: a file with bytes in it (no
    // Ogg stream is empty, and an empty file is what a power cut leaves of one that was never
    // flushed), with the announced size when one is kept.
    static bool IsPresent(const ClsString& path, const ClsString& name);
};
