#pragma once

#include "core/MessageLoop.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "support/OnLoop.h"

// Stops the arrangement player and closes its output (the multiplayer and its sound device), so
// that a capture of what the device played can be read. It takes two turns of the loop: a tick of
// the player that the timer queued before the stop (between the loop's messages) then runs while
// the output is still there. Run after the output had gone, it would make the output anew, and
// the new device would start the capture's file afresh under the reader.
inline void StopPlayerAndCloseOutput(ClsMessageLoop& loop)
{
    RunOnLoop(loop,
              []
              {
                  if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
                      player->Stop(true);
              });
    RunOnLoop(loop, [] { ClsMultiPlayer::FreeInstance(); });
}
