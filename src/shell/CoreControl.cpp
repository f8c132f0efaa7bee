#include "shell/CoreControl.h"

#include "core/Log.h"

ClsCoreControl::~ClsCoreControl()
{
    // The overrides must not run once this part is gone.
    loop_.Stop();
}

bool ClsCoreControl::CanClose()
{
    return true;
}

bool ClsCoreControl::Init()
{
    ClsLogScope scope("ClsCoreControl::Init()\n");
    return ClsApplication::Init();
}

bool ClsCoreControl::Free()
{
    ClsLogScope scope("ClsCoreControl::Free()\n");
    return ClsApplication::Free();
}
