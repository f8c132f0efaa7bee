#include "core/Log.h"
#include "core/String.h"
#include "shell/Version.h"

#include <cstdlib>

int main()
{
    // The full start-up (folders, single instance, application thread, windows) grows here.
    const char* home = std::getenv("HOME");
    ClsString logPath(ClsString(home != nullptr ? home : "/tmp"), "/" CANTILUNE_APPLICATION_NAME ".log");
    OpenLogFile(logPath, false);
    Log("%s %s\n", ProgramName(), ProgramVersion());
    CloseLogFile();
    return 0;
}
