#pragma once

#include "core/DateTime.h"
#include "data/DataTable.h"

#include <cstdint>

// One time a signed-in user played a song through, a row of Plays: who, which song, when it
// began (UTC), for how long, whether the projection was showing, and when the web service
// accepted it (empty until then). The player stores it; the change log carries it to the
// user's other devices.
class ClsPlay : public ClsDataObject<ClsPlay>
{
public:
    int64_t idUser = 0;
    int64_t idSong = 0;
    ClsDateTime datetime; // when playing began, UTC
    double length = 0.0;  // seconds played
    bool externalScreen = false;
    bool subscribed = false;
    ClsDateTime uploaded; // empty until the web service has it

    static const ClsDataTable<ClsPlay>& Table();
};

// The signed-in user's plays keyed by id (while nobody is signed in, those of user 0).
class ClsPlaySet : public ClsDataObjectSet<ClsPlay>
{
public:
    bool Select(const ClsString& where) override;
};
