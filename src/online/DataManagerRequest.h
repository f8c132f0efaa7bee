#pragma once

#include "core/String.h"
#include "net/HttpMessage.h"

// One request of the data manager's queue.
struct ClsDataManagerRequest
{
    // What the request fetches, in the words of the error texts ("currencies"); empty for the
    // device's registration.
    ClsString name;
    ClsHttpMessage request;
    // Sent again as it is when the connection is lost before the reply.
    ClsString body;
    // The change upload that may offer to download the songs of the playlists afterwards.
    bool askDownload = false;
    // The last of the needed-data requests of a synchronisation: its success stores the mark.
    bool storesMark = false;
    // The first of them: the web service's clock when it answered (its Date header) becomes the
    // synchronisation's mark.
    bool takesMark = false;
    // The change upload of a synchronisation whose mark the needed data brings: its "since" and
    // its changes are filled in as it goes out.
    bool sinceFromMark = false;
    // Sent once more already after a lost connection.
    bool resent = false;
};
