#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// The account of a person who signs in to the web service, a row of Users: the signed-in user
// and the users of the sessions this device knows, as the web service reports them. A new
// account's registration sends a user's JSON with the typed password; it is not stored here.
class ClsUser : public ClsDataObject<ClsUser>
{
public:
    ClsString email;
    // What the web service sent (a digest), stored protected like every credential.
    ClsString password;
    ClsString salt;
    ClsString name;
    int64_t idCountry = 0;       // 0 is NULL
    int64_t idCurrency = 0;      // 0 is NULL
    ClsString stripeID;          // the account at the payment provider
    int64_t idPaymentMethod = 0; // 0 is NULL
    int32_t maxClients = 0;

    // Reads the row of the id into this user (id included). False, changing nothing, when
    // there is no such row.
    bool Load(int64_t userId);

    // Insert gives a 0 id one of this device's range and writes the row ("Failed to insert
    // user"); Update refuses id 0 ("Failed to update user"); UpdateFrom writes the other copy
    // when any field differs. JSON: "id", "email", "password", "salt", "name", "idCountry",
    // "idCurrency", "stripeID", "idPaymentMethod" (ids 0 as null) and "maxClients".
    bool Insert() override;
    bool Update() override;

    static const ClsDataTable<ClsUser>& Table();
    // The table's schema step from one version to the next (see model/schema/SchemaSteps.h).
    static bool Upgrade(int32_t from, int32_t to);
};

// Users keyed by id.
class ClsUserSet : public ClsDataObjectSet<ClsUser>
{
};
