#include "ui/views/DisplayView.h"

#include "core/Globals.h"
#include "ui/display/Display.h"

ClsDisplayView::~ClsDisplayView()
{
    if (display != nullptr)
        display->ForgetView(this);
    display = nullptr;
}

int32_t ClsDisplayView::GetScale()
{
    if (display == nullptr)
        return 1;
    if (cachedScale != 0)
        return cachedScale;
    const int32_t scale = display->GetScale();
    if (!IsFileDialogOpen())
        cachedScale = scale;
    return scale;
}

bool ClsDisplayView::Invalidate()
{
    if (display != nullptr)
        display->Redraw(false);
    return true;
}

bool ClsDisplayView::OnActive(bool isActive)
{
    if (display == nullptr)
        return true;
    display->OnViewActivated();
    if (isActive)
        display->Redraw();
    return true;
}

void ClsDisplayView::SendHint(int32_t hint)
{
    if (display != nullptr)
        display->OnHint(hint);
}

bool ClsDisplayView::SetShown(bool isShown)
{
    const uint8_t value = isShown ? 1 : 0;
    if (display == nullptr)
    {
        shown = value;
        return true;
    }
    if (!display->StoreViewSetting(shown, value))
        return true;
    display->ShownChanged();
    return true;
}

bool ClsDisplayView::SetMonitor(int32_t selection)
{
    if (display == nullptr)
    {
        monitor = selection;
        return true;
    }
    if (!display->StoreViewSetting(monitor, selection))
        return true;
    display->MonitorChanged();
    return true;
}

bool ClsDisplayView::SetFullScreen(bool isFullScreen)
{
    const uint8_t value = isFullScreen ? 1 : 0;
    if (display == nullptr)
    {
        fullScreen = value;
        return true;
    }
    if (!display->StoreViewSetting(fullScreen, value))
        return true;
    display->FullScreenChanged();
    return true;
}
