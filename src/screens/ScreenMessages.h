#pragma once

#include "core/MessageLoop.h"
#include "core/Timer.h"

#include <cstdint>

// A list screen's messages to itself: posted to the application loop, so that a rebuild runs
// after the handler that asked for it has returned; handled at once when there is no loop.
void PostToScreen(ClsMessageTarget& screen, int32_t type);
// The one-shot search delay: (re)starts the timer that sends the type to the screen; at once
// when there is no loop.
void StartSearchDelay(ClsTimer& timer, ClsMessageTarget& screen, int32_t type, int32_t delayMs);
