#pragma once

#include "core/Pointer.h"

#include <cstdint>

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

// When the input being handled reached the program: the tick count (ms) at which the window
// thread took it from the window system, or now while no input is handled. What is judged by
// the time between two inputs (a double click) takes this rather than the moment the
// application thread got to each of them: a busy moment between the two would part them.
uint64_t InputTick();
// Set by a display while it hands an input to its views (0 when it has done so).
void SetInputTick(uint64_t tick);
