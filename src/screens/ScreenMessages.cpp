#include "screens/ScreenMessages.h"

#include "core/Application.h"

void PostToScreen(ClsMessageTarget& screen, int32_t type)
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr || !application->GetLoop().Post(&screen, type, 0, 0))
        screen.OnMessage(type, 0);
}

void StartSearchDelay(ClsTimer& timer, ClsMessageTarget& screen, int32_t type, int32_t delayMs)
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr)
    {
        screen.OnMessage(type, 0);
        return;
    }
    timer.Start(&application->GetLoop(), &screen, type, delayMs);
}
