#pragma once

#include "core/DateTime.h"
#include "core/Pointer.h"
#include "model/Arrangement.h"
#include "model/Play.h"
#include "model/Playlist.h"
#include "support/ModelFixtures.h"
#include "support/PinnedClock.h"

#include <cstdint>
#include <string>

// A change-log test: the owned model with the fixture song's default arrangement stored, the
// owner signed in and the wall clock pinned at 2024-03-10 10:00:00 UTC. The settings are read
// from this test's database (and let go afterwards).
class ChangeLogTest : public OwnedModelTest
{
protected:
    static constexpr int64_t kDefault = 8001; // the fixture song's default arrangement

    ChangeLogTest();
    void SetUp() override;
    void TearDown() override;

    // "YYYY-MM-DD hh:mm:ss".
    static ClsDateTime Utc(const char* text);
    void SetClock(const char* text) { clock.Set(Utc(text)); }

    // The owner's play of the fixture song (not stored).
    static ClsPointer<ClsPlay> NewPlay(double length = 245.5);
    // The owner's playlist (not stored): the default arrangement, then a pause.
    static ClsPointer<ClsPlaylist> NewPlaylist(const char* name);

    // Stores the owner's copy of the default arrangement under the name, with a capo on fret 2
    // (the owner must be signed in).
    static ClsPointer<ClsArrangement> InsertUserArrangement(const char* name);

    // The rows of Changes by id, one line each, "id|idTable|idObject|idUser|datetime|change|uploaded"
    // (NULL as "NULL"); "" when there are none.
    std::string ChangeRows();

    PinnedWallClock clock;
};
