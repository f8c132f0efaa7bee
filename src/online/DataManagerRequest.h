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
    // A change upload: its "since" and its changes are filled in as it goes out, from the mark
    // and the change log as they stand then. Written when the synchronisation was asked for, it
    // would carry an edit as it was before the exchanges ahead of it: a row they rewrote or
    // kept under a new id would go up in its old form after a later save of the object, and the
    // web service would take the older edit for the newer.
    bool writtenWhenSent = false;
    // Sent once more already after a lost connection.
    bool resent = false;
};
