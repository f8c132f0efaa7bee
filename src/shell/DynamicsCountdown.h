#pragma once

#include <cstdint>

// The number a dynamics button counts down with ("Soft in 3"): the whole seconds left until the
// player takes the change over, counting the one under way, so that the count reaches zero where
// the change is heard. It reads 3 from three seconds before the change to just over two, and 1
// in the last second; a change that is due already, or whose moment is not known, reads 1.
//
// The moment is a song time: the player's own schedule, in the song's milliseconds, which run
// with the tempo. Given the song's position and the time ratio (the wall time a millisecond of
// song takes at the tempo), the count stays true at any tempo, and for one moment it only ever
// goes down as the song plays on. A pure class: it is given the time rather than reading it.
class ClsDynamicsCountdown
{
public:
    // due: the song time (ms) at which the change takes over, 0 when not known; position: the
    // song time now; ratio: wall milliseconds per millisecond of song (positive).
    static int64_t Seconds(int64_t due, int64_t position, double ratio);
};
