#pragma once

#include "core/String.h"

#include <cstdint>

// Process-wide values that the entry function sets once at start-up, before the application
// thread starts; afterwards they are only read, from any thread.

// The application's name: the log file, the crash dump and the folders are named after it.
extern ClsString ApplicationName;
// The per-user folder of content (log, crash dumps, downloads), ending in "/".
extern ClsString ContentFolder;
// The per-user folder of the database, ending in "/".
extern ClsString DataFolder;
// The folder of the files shipped with the program, ending in "/". The fonts live in it: the
// toolkit names it the font folder and opens every font as FontFolder + file name.
extern ClsString ResourceFolder;
extern ClsString& FontFolder;
// The system's HTTP proxy; an empty host means no proxy, a port of 0 means none was given.
extern ClsString ProxyHost;
extern int32_t ProxyPort;
// The hosts reached without the proxy (no_proxy): names, their domains and addresses, by commas.
extern ClsString ProxyBypass;

// True while the file-open dialog blocks the application thread: the window and display code
// then skip every step that would wait for that thread.
bool IsFileDialogOpen();
void SetFileDialogOpen(bool open);
