#pragma once

#include "core/Pointer.h"

class ClsView;

// The pointer state that the views of both displays share, on the application thread: the view
// that may turn the current press into a drag, the view that will get its click, and whether a
// drag has started.
ClsPointer<ClsView>& DragCandidate();
ClsPointer<ClsView>& ClickCandidate();
bool& Dragging();

// Ends a drag in progress: the drag candidate is let go (a modal view appears, say).
void CancelDrag();
// A view going away stops being a candidate.
void ForgetInputCandidate(const ClsView* view);

// The view holding the keyboard focus (null for none), and letting it go.
ClsView* CurrentFocusView();
void ClearFocusView();
