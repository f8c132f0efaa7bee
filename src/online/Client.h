#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// One device (one installation of the program) known to the web service, a row of Clients.
// The table holds the devices the web service last reported; this device registers itself and
// keeps its build and database versions up to date there.
class ClsClient : public ClsDataObject<ClsClient>
{
public:
    ClsString name;
    int32_t buildVersion = 0;
    int32_t databaseVersion = 0;

    // An id of 0 is left to the database to choose; the record takes the id stored ("Failed to
    // insert client"). Update refuses id 0 without a text ("Failed to update client" when the
    // statement fails). Delete: "Failed to delete client". JSON: "id" (0 as null), "name",
    // "buildVersion", "databaseVersion".
    bool Insert() override;
    bool Update() override;
    bool Delete() override;

    // The current-client record of the web service's own request handling; it stays empty here.
    static ClsClient* GetCurrent();

    static const ClsDataTable<ClsClient>& Table();
};

// Devices keyed by id.
class ClsClientSet : public ClsDataObjectSet<ClsClient>
{
public:
    // "Failed to load clients" when the statement cannot be prepared.
    bool Select(const ClsString& where) override;
};
