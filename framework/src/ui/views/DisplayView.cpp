/*
 * Links a view tree to the display it is attached to. Apart from the destructor, each method loads
 * the atomic display pointer once into a local, so the null test and the call that follows use the
 * same pointer. Without a display the setters write their fields directly; with one,
 * StoreViewSetting does the write and the matching changed call follows only when it returns true.
 */
#include "ui/views/DisplayView.h"

#include "core/Globals.h"
#include "ui/display/Display.h"

ClsDisplayView::~ClsDisplayView()
{
    // The exchange empties the pointer before ForgetView runs, so anything that asks this view for
    // its display during that call finds none.
    if (ClsDisplay* attached = display.exchange(nullptr))
        attached->ForgetView(this);
}

int32_t ClsDisplayView::GetScale()
{
    ClsDisplay* const attached = display;
    if (attached == nullptr)
        return 1;
    if (cachedScale != 0)
        return cachedScale;
    const int32_t scale = attached->GetScale();
    // A scale read while a file dialog is open is returned but not kept, so the next call asks the
    // display again.
    if (!IsFileDialogOpen())
        cachedScale = scale;
    return scale;
}

bool ClsDisplayView::Invalidate()
{
    ClsDisplay* const attached = display;
    if (attached != nullptr)
        attached->Redraw(false);
    return true;
}

bool ClsDisplayView::OnActive(bool isActive)
{
    ClsDisplay* const attached = display;
    if (attached == nullptr)
        return true;
    attached->OnViewActivated();
    if (isActive)
        attached->Redraw();
    return true;
}

void ClsDisplayView::SendHint(int32_t hint)
{
    ClsDisplay* const attached = display;
    if (attached != nullptr)
        attached->OnHint(hint);
}

bool ClsDisplayView::SetShown(bool isShown)
{
    const uint8_t value = isShown ? 1 : 0;
    ClsDisplay* const attached = display;
    if (attached == nullptr)
    {
        shown = value;
        return true;
    }
    if (!attached->StoreViewSetting(shown, value))
        return true;
    attached->ShownChanged();
    return true;
}

bool ClsDisplayView::SetMonitor(int32_t selection)
{
    ClsDisplay* const attached = display;
    if (attached == nullptr)
    {
        monitor = selection;
        return true;
    }
    if (!attached->StoreViewSetting(monitor, selection))
        return true;
    attached->MonitorChanged();
    return true;
}

bool ClsDisplayView::SetFullScreen(bool isFullScreen)
{
    const uint8_t value = isFullScreen ? 1 : 0;
    ClsDisplay* const attached = display;
    if (attached == nullptr)
    {
        fullScreen = value;
        return true;
    }
    if (!attached->StoreViewSetting(fullScreen, value))
        return true;
    attached->FullScreenChanged();
    return true;
}
