#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "data/DataObject.h"

#include <cstdint>

// One sign-in of a user on this device. The current session answers, for the whole program,
// whether somebody is signed in and who: the selections of a user's own rows read its idUser,
// which is 0 while nobody is signed in. The session's id is the data object's.
class ClsSession : public ClsDataObject<ClsSession>
{
public:
    // The cookie value the web service identifies the session by: a credential, never logged.
    ClsString value;
    int64_t idUser = 0;
    int64_t idClient = 0;
    ClsDateTime timeout;

    // The process-wide current session (application thread only). It starts empty and lives
    // for the whole run; callers may change it in place.
    static ClsSession* GetCurrent();
    // Copies the given session's fields into the current session.
    static bool SetCurrent(ClsSession session);

    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};
