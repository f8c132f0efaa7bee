#pragma once

#include "core/DateTime.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataTable.h"
#include "online/User.h"

#include <cstdint>

// One sign-in of a user on this device, a row of Sessions. The current session answers, for
// the whole program, whether somebody is signed in and who: the selections of a user's own rows
// read its idUser, which is 0 while nobody is signed in, and its value goes to the web service
// as the cookie "SESSIONID". The session's id is the data object's (the web service's).
class ClsSession : public ClsDataObject<ClsSession>
{
public:
    // The cookie value the web service identifies the session by: a credential, stored only
    // in its protected form and never logged.
    ClsString value;
    int64_t idUser = 0;
    int64_t idClient = 0; // the device; 0 is NULL
    ClsDateTime timeout;  // the expiry the web service reported
    // The signed-in user, when loaded or received; shared between copies.
    ClsPointer<ClsUser> user;

    // The process-wide current session (application thread only). It starts empty and lives
    // for the whole run; callers may change it in place.
    static ClsSession* GetCurrent();
    // Copies the given session's fields, its user included, into the current session.
    static bool SetCurrent(ClsSession session);

    // Reads the row of this session's id (while the current session has no id, only among the
    // current user's sessions) with its user. False when there is no such row, its value cannot
    // be opened (then the value is left empty: such a session is no session), it has no user or
    // the user's row is missing.
    bool Load();
    // Stores the session (an attached user not yet stored first) and makes it the current
    // session. False, with no row written and the current session unchanged, when the user or
    // the session cannot be stored.
    bool Insert() override;
    // Writes the row (id 0 refused). A failure attaches or stores the user as Load would and
    // still answers false.
    bool Update() override;
    // Removes the row when it belongs to the current user; the current session is then empty.
    bool Delete() override;
    // JSON: "id", "value", "idUser" and "idClient" (0 as null), "timeout" as a day count with
    // the fraction of the day (read from a day count or a date-time text alike) and "user" when
    // one is attached.
    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsSession>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

// The current user's sessions keyed by id, each with its stored user.
class ClsSessionSet : public ClsDataObjectSet<ClsSession>
{
public:
    bool Select(const ClsString& where) override;
};
