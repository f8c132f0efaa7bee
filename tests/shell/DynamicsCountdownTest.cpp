// The number a dynamics button shows from the player's schedule: whole seconds left at the
// tempo, counting the one under way, down to 1 and never below it.
#include "shell/DynamicsCountdown.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(DynamicsCountdownTest, TheCountIsTheWholeSecondsLeftAtTheTempoCountingTheOneUnderWay)
{
    struct Case
    {
        int64_t due;
        int64_t position;
        double ratio;
        int64_t seconds;
    };
    const Case cases[] = {
        // At the song's own pace: 3 from three seconds before the change to just over two.
        {12500, 10000, 1.0, 3},
        {13000, 10000, 1.0, 4},
        {12999, 10000, 1.0, 3},
        {12000, 10000, 1.0, 3},
        {11999, 10000, 1.0, 2},
        {10500, 10000, 1.0, 1},
        {10001, 10000, 1.0, 1},
        // Due now, overdue, or not known: 1, never 0 or less.
        {10000, 10000, 1.0, 1},
        {7000, 10000, 1.0, 1},
        {0, 10000, 1.0, 1},
        // Ten seconds of song at a tempo 25% slower take 12.5 s; at 10% faster, 9.09 s.
        {20000, 10000, 1.25, 13},
        {20000, 10000, 1.0 / 1.1, 10},
        {18800, 10000, 1.0 / 1.1, 9},
        // A ratio that cannot be (no tempo read yet) says nothing wrong: 1.
        {20000, 10000, 0.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClsDynamicsCountdown::Seconds(c.due, c.position, c.ratio), c.seconds)
            << c.due << " " << c.position << " " << c.ratio;
}

// For one moment the count only goes down as the song plays on, and reaches 1 in its last
// second: at any tempo, the count's zero is the change.
TEST(DynamicsCountdownTest, ForOneMomentTheCountOnlyGoesDownAndReachesOneInTheLastSecond)
{
    for (double ratio : {0.8, 1.0, 1.0 / 1.1, 1.25})
    {
        SCOPED_TRACE(ratio);
        const int64_t due = 40000;
        int64_t last = ClsDynamicsCountdown::Seconds(due, 20000, ratio);
        for (int64_t position = 20000; position <= due; position += 7)
        {
            const int64_t seconds = ClsDynamicsCountdown::Seconds(due, position, ratio);
            EXPECT_LE(seconds, last) << position;
            last = seconds;
            // Wall time left, in the second the count names.
            const double left = static_cast<double>(due - position) * ratio;
            EXPECT_GE(left, static_cast<double>(seconds - 1) * 1000.0 - 1.0) << position;
            EXPECT_LE(left, static_cast<double>(seconds) * 1000.0) << position;
        }
        EXPECT_EQ(last, 1);
    }
}
