/*
 * Hands out the name and version macros as C strings.
 */
#include "shell/Version.h"

const char* ProgramName()
{
    return CANTILUNE_APPLICATION_NAME;
}

const char* ProgramVersion()
{
    return CANTILUNE_VERSION;
}
