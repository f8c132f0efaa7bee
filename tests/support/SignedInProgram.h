#pragma once

#include "core/Json.h"
#include "support/ObjectStoreStandIn.h"
#include "support/ProgramRun.h"
#include "support/WebServiceStandIn.h"

#include <string>

// The built program signed in against the stand-ins, as a login leaves a device: the web
// service's stand-in serves the account data given (with session 4242 of user 31 under the cookie
// and device 11 added), the object store's stand-in serves the files under its root, the
// program's database is seeded signed in with the cookie, and the deployment file names both
// stand-ins (with the store's bucket and keys), trusted through the test authority and online.
struct ClsSignedInProgram
{
    std::string cookie = "SESSION-signed-in-6161";
    std::string bucket = "cantilune-content";
    std::string accessKey = "AKIDSIGNEDIN";
    std::string secret = "signed-in-secret-7d20";
    // The start of the web service's upload clock ("YYYY-MM-DD hh:mm:ss"), empty for the
    // stand-in's own.
    std::string clock;

    // Starts both stand-ins and the program (the hooked test build when hook is not empty); false
    // with the reason in failure.
    bool Start(ProgramRun& run, WebServiceStandIn& service, ObjectStoreStandIn& store, const std::string& storeRoot,
               ClsJson data, const std::string& hook, std::string& failure) const;
};
