#include "ui/views/InputState.h"

#include "ui/views/View.h"

namespace
{
ClsPointer<ClsView> dragCandidate;
ClsPointer<ClsView> clickCandidate;
bool dragging = false;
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
