/*
 * Holds the process-wide settings as plain objects and, behind two functions, an atomic flag that
 * threads share without a lock.
 */
#include "core/Globals.h"

#include <atomic>

ClsString ApplicationName;
ClsString ContentFolder;
ClsString DataFolder;
ClsString ResourceFolder;
ClsString& FontFolder = ResourceFolder;
ClsString ProxyHost;
int32_t ProxyPort = 0;
ClsString ProxyBypass;

namespace
{
std::atomic<bool> fileDialogOpen{false};
}

bool IsFileDialogOpen()
{
    return fileDialogOpen.load();
}

void SetFileDialogOpen(bool open)
{
    fileDialogOpen.store(open);
}
