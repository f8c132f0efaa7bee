/*
 * Carries a list screen's rebuild and refilter requests through the application loop.
 */
#include "screens/ScreenMessages.h"

#include "core/Application.h"

bool ClsScreenMessages::OnMessage(int32_t type, int32_t data)
{
    (void)data;
    searchTimer.Stop();
    if (type == kRebuild)
        Build();
    else if (type == kRefilter)
        Refilter();
    return true;
}

void ClsScreenMessages::PostMessage(int32_t type)
{
    ClsApplication* application = ClsApplication::GetInstance();
    // A post the loop refuses is handled at once instead of being lost; Build or Refilter then
    // runs inside the caller, before PostMessage returns.
    if (application == nullptr || !application->GetLoop().Post(this, type, 0, 0))
        OnMessage(type, 0);
}

void ClsScreenMessages::StartSearchTimer()
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr)
    {
        OnMessage(kRefilter, 0);
        return;
    }
    searchTimer.Start(&application->GetLoop(), this, kRefilter, kSearchDelayMs);
}
