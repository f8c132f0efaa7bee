/*
 * Holds the press and drag state in file-wide variables and hands out references, so callers read
 * and change the shared state directly.
 */
#include "ui/views/InputState.h"

#include "platform/TickCount.h"
#include "ui/views/View.h"

namespace
{
ClsPointer<ClsView> dragCandidate;
ClsPointer<ClsView> clickCandidate;
bool dragging = false;
uint64_t inputTick = 0;
} // namespace

ClsPointer<ClsView>& DragCandidate()
{
    return dragCandidate;
}

ClsPointer<ClsView>& ClickCandidate()
{
    return clickCandidate;
}

bool& Dragging()
{
    return dragging;
}

void CancelDrag()
{
    // The click candidate stays, so ending a drag here does not by itself cancel the click.
    dragCandidate.Release();
    dragging = false;
}

void ForgetInputCandidate(const ClsView* view)
{
    if (dragCandidate.Raw() == view)
        dragCandidate.Release();
    if (clickCandidate.Raw() == view)
        clickCandidate.Release();
}

uint64_t InputTick()
{
    return inputTick != 0 ? inputTick : GetTickCountMs();
}

void SetInputTick(uint64_t tick)
{
    inputTick = tick;
}
