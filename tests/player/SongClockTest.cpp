// The song clock between the audio graph's steps, read with made-up graph clocks and tick counts.
#include "player/SongClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// One call of the clock with the answer it must give; the answer depends on the readings before
// it, so the order of a table matters.
struct Reading
{
    int64_t graphMs;
    uint64_t tickMs;
    // Wall milliseconds per millisecond of song: at 0.5, 30 ms of ticks carry the song 60 ms on.
    double ratio;
    int64_t expected;
    const char* what;
};

// Takes the clock by reference so that its state carries from one reading to the next and is still
// there for the caller afterwards. A mismatch does not stop the loop, so one early error can make
// later readings fail too.
void Expect(ClsSongClock& clock, const std::vector<Reading>& readings)
{
    for (const Reading& reading : readings)
        EXPECT_EQ(clock.Read(reading.graphMs, reading.tickMs, reading.ratio), reading.expected)
            << reading.what;
}
} // namespace

TEST(SongClockTest, RunsOnBetweenTheGraphsStepsAndWaitsForAGraphThatStops)
{
    ClsSongClock clock;
    Expect(clock,
           {
               {1000, 5000, 1.0, 1000, "the first reading is the graph's"},
               {1000, 5030, 1.0, 1000, "a graph that has not moved yet (the output has not begun)"},
               {1020, 5040, 1.0, 1020, "the graph moves: on from there"},
               {1020, 5070, 1.0, 1050, "between steps it runs on with the wall clock"},
               {1020, 5085, 1.0, 1065, "still the same step"},
               {1081, 5090, 1.0, 1081, "a step past it: on from there"},
               {1081, 5140, 1.0, 1131, "runs on from the step"},
               {1142, 5150, 1.0, 1142, "the next step"},
               {1142, 5340, 1.0, 1142 + ClsSongClock::kMaxLeadMs, "a graph that stops: no further ahead"},
               {1142, 5940, 1.0, 1142 + ClsSongClock::kMaxLeadMs, "still stopped"},
               {1170, 5950, 1.0, 1272, "moving again: on from where it waited, never back"},
               {1420, 5960, 1.0, 1420, "a burst of steps: on at once"},
           });
}

// A new ratio counts for all the time since the graph's last step, not just from the change. That
// step is 10 at tick 110, so at ratio 2.0 tick 180 gives 10 + 70 / 2 = 45, held at the 70 already
// shown, and tick 260 gives 10 + 150 / 2 = 85.
TEST(SongClockTest, RunsAtTheTempoAndNeverBackUnlessTheGraphStartsAgain)
{
    ClsSongClock clock;
    Expect(clock, {
                      {0, 100, 0.5, 0, "the first reading"},
                      {10, 110, 0.5, 10, "the graph moves"},
                      {10, 140, 0.5, 70, "twice the tempo: two of song a millisecond"},
                      {10, 140, 2.0, 70, "slower from now: the song does not go back"},
                      {10, 180, 2.0, 70, "at the slower pace it has not caught up yet"},
                      {10, 260, 2.0, 85, "and then runs on at the slower pace"},
                      {15, 270, 2.0, 90, "a small step behind it changes nothing"},
                      {0, 300, 1.0, 0, "the graph went back (the output began again): from the graph"},
                      {0, 310, 1.0, 0, "and stands until it moves"},
                      {5, 320, 1.0, 5, "moving"},
                      {5, 330, 1.0, 15, "runs on"},
                  });
    clock.Reset();
    EXPECT_EQ(clock.Read(40, 340, 1.0), 40) << "after a reset: the graph's clock as it stands";
    // Ten ticks pass, but the clock stands until the graph first moves after the reset.
    EXPECT_EQ(clock.Read(40, 350, 1.0), 40);
    EXPECT_EQ(clock.Read(45, 360, 1.0), 45);
    // The step to 45 set it running: 45 + 10 ticks.
    EXPECT_EQ(clock.Read(45, 370, 1.0), 55);
}
