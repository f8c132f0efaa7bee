/*
 * Checks a number that moves over time through a chain of timed, eased transitions, with the clock
 * pinned so that each expected value can be worked out by hand. Setting or adding a transition
 * notes the clock's time and the new target; the current value follows when it is updated, as the
 * start value plus the share of its change that each transition has covered so far. The tests
 * therefore share one order: pin the clock, start the transitions, advance, update, then look.
 * Further tests cover the easing formula, dropping of ended transitions, copying, comparison,
 * arithmetic and the range of values still to come.
 */
#include "ui/draw/AnimatedValue.h"
#include "core/Log.h"
#include "core/String.h"
#include "support/PinnedClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{
// The base p of the easing curves in most tests; Ease also takes k, which is p to the power -10.
constexpr double kEaseParam = 1.2;

// Counts the lines of a fresh log that contain the text.
int32_t CountInLog(const std::string& path, const std::string& text)
{
    std::string log = ReadWholeFile(path);
    int32_t count = 0;
    // Resuming one character past each match counts occurrences, so a line that holds the text
    // twice counts twice.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}
} // namespace

TEST(AnimatedValueTest, EasingCurvesRunFromZeroToOne)
{
    for (double p : {1.2, 1.6, 2.0})
    {
        // Ease is handed k beside p, so the two must belong together: for p = 1.2, k is about
        // 0.1615.
        double k = std::pow(p, -10.0);
        for (int32_t easing : {0, 1, 2, 3})
        {
            EXPECT_NEAR(ClsAnimatedValue::Ease(easing, p, k, 0.0), 0.0, 1e-12) << easing << " p " << p;
            EXPECT_NEAR(ClsAnimatedValue::Ease(easing, p, k, 1.0), 1.0, 1e-12) << easing << " p " << p;
        }
        // The step (and any unknown easing) holds the start until the end.
        for (int32_t easing : {4, 9, -1})
            EXPECT_EQ(ClsAnimatedValue::Ease(easing, p, k, 0.999), 0.0);
    }
}

TEST(AnimatedValueTest, EasingMidPoints)
{
    // The expected middles follow from k. For easing 1, 1.2^-5 = 0.401878 less k / 2 = 0.080753
    // gives 0.321125, and easing 2 gives one minus that. Easing 3 is easing 1 at half size
    // followed by easing 2 at half size: at 0.25 it is 0.321125 / 2 = 0.160562.
    const double k = std::pow(1.2, -10.0);
    struct Case
    {
        int32_t easing;
        double w;
        double expected;
    } cases[] = {
        {0, 0.5, 0.5}, {0, 0.25, 0.25},        {1, 0.5, 0.321124781},  {2, 0.5, 0.678875219},
        {3, 0.5, 0.5}, {3, 0.25, 0.160562390}, {3, 0.75, 0.839437610},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ClsAnimatedValue::Ease(c.easing, kEaseParam, k, c.w), c.expected, 1e-8)
            << "easing " << c.easing << " at " << c.w;
    // Ease in and ease out mirror each other.
    for (double w : {0.1, 0.3, 0.7})
        EXPECT_NEAR(ClsAnimatedValue::Ease(1, kEaseParam, k, w),
                    1.0 - ClsAnimatedValue::Ease(2, kEaseParam, k, 1.0 - w), 1e-12);
    // Scrolling's steeper curve is further along at its middle.
    EXPECT_NEAR(ClsAnimatedValue::Ease(2, 1.6, std::pow(1.6, -10.0), 0.5), 0.909180042, 1e-8);
}

TEST(AnimatedValueTest, MovesAlongTheClockAndLandsOnTheTarget)
{
    PinnedClock clock;
    ClsAnimatedValue value(0.0);
    // The arguments are duration, easing, its parameter and the target. Setting leaves the value
    // where it is; the target shows in GetFinal at once.
    value.Set(400, 0, kEaseParam, 100.0);
    EXPECT_EQ(value.value, 0.0);
    EXPECT_EQ(value.GetFinal(), 100.0);

    clock.Advance(100);
    // Linear easing, 100 of 400 ms: a quarter of the way to 100.
    EXPECT_TRUE(value.Update());
    EXPECT_DOUBLE_EQ(value.value, 25.0);
    EXPECT_EQ(value.lastUpdate, clock.Now());

    // Nobody updates for a while: the next update jumps to where the curve is by then.
    clock.Advance(200);
    EXPECT_TRUE(value.Update());
    EXPECT_DOUBLE_EQ(value.value, 75.0);

    clock.Advance(100);
    EXPECT_TRUE(value.Update()); // it was running when this update began
    EXPECT_EQ(value.value, 100.0);
    EXPECT_FALSE(value.IsRunning());
    EXPECT_FALSE(value.Update());
}

TEST(AnimatedValueTest, EaseOutThroughTime)
{
    PinnedClock clock;
    ClsAnimatedValue value(10.0);
    value.Set(200, 2, kEaseParam, 20.0);
    clock.Advance(100);
    value.Update();
    // Half the time has passed, but easing out has already covered 0.6789 of the 10 to go, giving
    // about 16.789.
    EXPECT_NEAR(value.value, 10.0 + 10.0 * 0.678875219, 1e-7);
}

TEST(AnimatedValueTest, LandsExactlyOnTargetsThatSumsWouldMiss)
{
    PinnedClock clock;
    ClsAnimatedValue value(0.1);
    value.Set(100, 2, kEaseParam, 0.3);
    value.AddTransition(100, 2, kEaseParam, 0.7);
    // Far past the end of both transitions, so one update has to finish the whole chain.
    clock.Advance(500);
    value.Update();
    // Compared exactly: adding the rounded differences 0.3 - 0.1 and 0.7 - 0.3 to 0.1 could be off
    // in the last bit, so landing must take over the target itself.
    EXPECT_EQ(value.value, 0.7);
    // So that setting the same target again is recognised as nothing to do.
    value.Set(100, 2, kEaseParam, 0.7);
    EXPECT_FALSE(value.IsRunning());
}

TEST(AnimatedValueTest, NothingToDoForTheFinalValue)
{
    PinnedClock clock;
    ClsAnimatedValue value(5.0);
    // With no transition pending the final value is the current one, 5, so nothing is added.
    value.AddTransition(100, 2, kEaseParam, 5.0);
    EXPECT_FALSE(value.IsRunning());

    value.Set(300, 2, kEaseParam, 50.0);
    // The new target is compared with the final value 50, not with the current value 5.
    value.AddTransition(100, 2, kEaseParam, 50.0);
    EXPECT_EQ(value.transitions.Count(), 1);
    // Set at once to the final value keeps the running transition.
    value.Set(0, 2, kEaseParam, 50.0);
    EXPECT_EQ(value.transitions.Count(), 1);
    EXPECT_EQ(value.value, 5.0);
}

TEST(AnimatedValueTest, ALaterTransitionNeverEndsBeforeAnEarlierOne)
{
    // A start other than zero, so that the start and end checked below are clock times and not
    // offsets.
    PinnedClock clock(5000);
    ClsAnimatedValue value(0.0);
    value.AddTransition(400, 0, kEaseParam, 100.0);
    clock.Advance(100);
    // At 5100 this would end at 5200, before the first one's 5400. Its end is moved back to 5400,
    // and it starts from the first one's target, 100.
    value.AddTransition(100, 0, kEaseParam, 200.0);
    ASSERT_EQ(value.transitions.Count(), 2);
    const ClsValueTransition& second = value.transitions.Tail()->value;
    EXPECT_EQ(second.start, 5100u);
    EXPECT_EQ(second.end, 5400u);
    EXPECT_EQ(second.from, 100.0);

    // One millisecond early the legs give 100 x 399/400 = 99.75 and 100 x 299/300 = 99.67,
    // together just under 200.
    clock.Set(5399);
    value.Update();
    EXPECT_LT(value.value, 200.0);
    clock.Set(5400);
    value.Update();
    EXPECT_EQ(value.value, 200.0);
    EXPECT_FALSE(value.IsRunning());
}

// A value that is never updated itself (a view's, copied into each draw tree) keeps only the
// transitions that have not ended when the next one is added.
TEST(AnimatedValueTest, AddingDropsTheTransitionsThatHaveEnded)
{
    PinnedClock clock(1000);
    ClsAnimatedValue value(0.0);
    for (int32_t i = 1; i <= 20; ++i)
    {
        // Targets alternate between 100 and 0, so none equals the final value and each is really
        // added. Every transition lasts 200 ms and the next comes after 250, so its predecessor
        // has ended by then.
        value.AddTransition(200, 2, kEaseParam, i % 2 == 1 ? 100.0 : 0.0);
        clock.Advance(250);
    }
    EXPECT_EQ(value.transitions.Count(), 1);
    // The 19th transition, to 100, was folded into the value when the 20th, to 0, was added. The
    // 20th has ended too by now, but without an update or another addition it stays in the list.
    EXPECT_EQ(value.value, 100.0);
    EXPECT_EQ(value.GetFinal(), 0.0);

    // One still running stays, with every one added after it.
    value.AddTransition(400, 0, kEaseParam, 40.0); // ends 400 ms on
    clock.Advance(100);
    value.AddTransition(100, 0, kEaseParam, 60.0); // kept to the same end
    EXPECT_EQ(value.transitions.Count(), 2);
    // Now exactly at the common end of both transitions: an end equal to the current time counts
    // as ended, so the next addition drops both and starts from 60.
    clock.Advance(300);
    value.AddTransition(100, 0, kEaseParam, 10.0);
    ASSERT_EQ(value.transitions.Count(), 1);
    EXPECT_EQ(value.value, 60.0);
    EXPECT_EQ(value.transitions.Head()->value.from, 60.0);
    double low = 0, high = 0;
    value.GetRange(&low, &high);
    EXPECT_EQ(low, 10.0);
    EXPECT_EQ(high, 60.0);
    // Half of the 100 ms from 60 to 10 gives 35.
    clock.Advance(50);
    value.Update();
    EXPECT_DOUBLE_EQ(value.value, 35.0);
    clock.Advance(50);
    value.Update();
    EXPECT_EQ(value.value, 10.0);
}

TEST(AnimatedValueTest, ChangedWhileAnimating)
{
    PinnedClock clock;
    ClsAnimatedValue value(0.0);
    value.Set(400, 0, kEaseParam, 100.0);
    clock.Advance(200);
    value.Update();
    ASSERT_DOUBLE_EQ(value.value, 50.0);

    // A new target takes over from where the value is: no jump at the change.
    value.Set(400, 0, kEaseParam, 0.0);
    // No time has passed since the change: the first leg still gives its 50 and the new one, from
    // 100 to 0, nothing yet.
    value.Update();
    EXPECT_DOUBLE_EQ(value.value, 50.0);
    EXPECT_EQ(value.GetFinal(), 0.0);
    clock.Advance(200);
    value.Update();
    EXPECT_DOUBLE_EQ(value.value, 50.0); // the first leg ended (+50), the second is half way (-50)
    clock.Advance(100);
    value.Update();
    // The second leg is three quarters done: 100 - 75 = 25.
    EXPECT_DOUBLE_EQ(value.value, 25.0);
    clock.Advance(100);
    value.Update();
    EXPECT_EQ(value.value, 0.0);
    EXPECT_FALSE(value.IsRunning());

    // Set at once in the middle of a move drops it.
    value.Set(400, 2, kEaseParam, 80.0);
    clock.Advance(100);
    value.Update();
    // The target 10 differs from the pending 80, so a duration of zero clears the chain and
    // applies the target without an update. With an equal target the running transition would have
    // stayed.
    value.Set(0, 2, kEaseParam, 10.0);
    EXPECT_FALSE(value.IsRunning());
    EXPECT_EQ(value.value, 10.0);
    clock.Advance(1000);
    value.Update();
    EXPECT_EQ(value.value, 10.0);
}

TEST(AnimatedValueTest, StopKeepsTheValueAsLastComputed)
{
    PinnedClock clock;
    ClsAnimatedValue value(0.0);
    value.Set(100, 0, kEaseParam, 10.0);
    clock.Advance(30);
    value.Update();
    // Stopped at 30 of 100 ms, the value stays 3; with no transition left, GetFinal gives the
    // value itself.
    value.Stop();
    clock.Advance(1000);
    EXPECT_FALSE(value.Update());
    EXPECT_DOUBLE_EQ(value.value, 3.0);
    EXPECT_EQ(value.GetFinal(), value.value);
}

TEST(AnimatedValueTest, ZeroDurationAndStepApplyAtTheirEnd)
{
    PinnedClock clock;
    ClsAnimatedValue value(1.0);
    // Unlike Set with zero duration, adding one queues it: the value changes at the next update.
    value.AddTransition(0, 2, kEaseParam, 7.0);
    EXPECT_EQ(value.value, 1.0);
    EXPECT_TRUE(value.Update()); // no time has to pass
    EXPECT_EQ(value.value, 7.0);

    value.Set(200, 4, kEaseParam, 9.0);
    // One millisecond before the end the step still holds its start, 7; it jumps at 200 ms
    // exactly.
    clock.Advance(199);
    value.Update();
    EXPECT_EQ(value.value, 7.0);
    clock.Advance(1);
    value.Update();
    EXPECT_EQ(value.value, 9.0);
}

TEST(AnimatedValueTest, CopiesRunOnTheirOwn)
{
    PinnedClock clock;
    ClsAnimatedValue original(0.0);
    original.Set(100, 0, kEaseParam, 10.0);
    // A copy keeps the start times, so it runs in step with the original, but has its own value
    // and list: updating it leaves the original at 0.
    ClsAnimatedValue copy(original);
    ClsAnimatedValue assigned;
    assigned = original;
    clock.Advance(50);
    copy.Update();
    EXPECT_DOUBLE_EQ(copy.value, 5.0);
    EXPECT_EQ(original.value, 0.0);
    EXPECT_TRUE(original.IsRunning());
    EXPECT_TRUE(assigned.Update());
    EXPECT_DOUBLE_EQ(assigned.value, 5.0);

    ClsAnimatedValue other(3.0);
    // Takes over the transitions and so the target, but leaves the value at 3.
    other.CopyTransitions(original);
    EXPECT_EQ(other.value, 3.0);
    EXPECT_EQ(other.GetFinal(), 10.0);
}

TEST(AnimatedValueTest, CopyingALongChainIsLogged)
{
    TempFolder folder;
    std::string log = folder / "test.log";
    OpenLogFile(ClsString(log.c_str()), false);
    PinnedClock clock;
    ClsAnimatedValue nine(0.0);
    // The clock stands still and every target is new, so no transition is dropped or refused and
    // the chain really has nine.
    for (int32_t i = 1; i <= 9; ++i)
        nine.AddTransition(100, 2, kEaseParam, i);
    ClsAnimatedValue ten(nine);
    ten.AddTransition(100, 2, kEaseParam, 10);
    // Nine transitions copy silently and ten do not. The three warnings come from the copy
    // constructor, the assignment and CopyTransitions, each copying ten.
    ClsAnimatedValue a(nine);
    ClsAnimatedValue b(ten);
    ClsAnimatedValue c;
    c = ten;
    ClsAnimatedValue d;
    d.CopyTransitions(ten);
    CloseLogFile();
    EXPECT_EQ(CountInLog(log, "Warning list copy\n"), 3);
}

TEST(AnimatedValueTest, ComparisonLooksAtValuesAndTargets)
{
    PinnedClock clock;
    ClsAnimatedValue a(1.0);
    ClsAnimatedValue b(1.0);
    EXPECT_FALSE(a != b);
    b.value = 2.0;
    EXPECT_TRUE(a != b);
    b.value = 1.0;
    a.Set(100, 2, kEaseParam, 5.0);
    EXPECT_TRUE(a != b);
    // Both values are still 1 and both targets 5, so the different duration, easing and parameter
    // do not count.
    b.Set(300, 0, 1.6, 5.0); // other timing, same target
    EXPECT_FALSE(a != b);
    b.AddTransition(100, 0, 1.6, 6.0);
    EXPECT_TRUE(a != b);
}

TEST(AnimatedValueTest, ArithmeticMovesTheValueAndEveryEnd)
{
    PinnedClock clock;
    ClsAnimatedValue value(10.0);
    value.Set(100, 0, kEaseParam, 30.0);
    value.AddTransition(100, 0, kEaseParam, 50.0);

    // The shift reaches the value and both ends of each leg: 10 to 30 to 50 becomes 15 to 35 to
    // 55. Dividing scales them the same way, to 5, 15 and 25.
    ClsAnimatedValue plus = value + 5.0;
    ClsAnimatedValue minus = value - 5.0;
    ClsAnimatedValue half = value / 2.0;
    EXPECT_EQ(plus.value, 15.0);
    EXPECT_EQ(minus.value, 5.0);
    EXPECT_EQ(half.value, 5.0);
    EXPECT_EQ(plus.transitions.Head()->value.from, 15.0);
    EXPECT_EQ(plus.GetFinal(), 55.0);
    EXPECT_EQ(minus.transitions.Head()->value.to, 25.0);
    EXPECT_EQ(half.GetFinal(), 25.0);
    EXPECT_EQ(value.GetFinal(), 50.0); // the original stays

    // Both legs started together and end together: half way each adds half its change.
    clock.Advance(50);
    // 5, plus half of 10 from each of the two legs, is 15.
    half.Update();
    EXPECT_DOUBLE_EQ(half.value, 15.0);
}

TEST(AnimatedValueTest, TheRangeHoldsEveryValueStillToCome)
{
    struct Case
    {
        const char* name;
        std::function<void(ClsAnimatedValue&, PinnedClock&)> start;
        double low;
        double high;
    };
    const Case cases[] = {
        {"still", [](ClsAnimatedValue&, PinnedClock&) {}, 5, 5},
        {"one leg up, a quarter done",
         [](ClsAnimatedValue& v, PinnedClock& c)
         {
             v.Set(400, 0, kEaseParam, 105);
             c.Advance(100);
         },
         30, 105},
        {"one leg down, eased", [](ClsAnimatedValue& v, PinnedClock&) { v.Set(400, 2, kEaseParam, -45); }, -45, 5},
        {"there and back: up to 85 and down to 25",
         [](ClsAnimatedValue& v, PinnedClock& c)
         {
             v.Set(400, 0, kEaseParam, 85);
             c.Advance(200);
             // The value is 45 here, with 40 still to rise on the first leg and 60 to fall on the
             // second. The range adds each direction by itself: 45 - 60 = -15 and 45 + 40 = 85,
             // wider than the path really taken.
             v.Set(400, 0, kEaseParam, 25);
         },
         -15, 85},
        {"a step waits for its end", [](ClsAnimatedValue& v, PinnedClock&) { v.Set(300, 4, kEaseParam, 50); }, 5,
         50},
    };
    for (const Case& c : cases)
    {
        PinnedClock clock;
        ClsAnimatedValue value(5);
        c.start(value, clock);
        // Brings the value to the time the case left the clock at, since the range starts from the
        // present value.
        value.Update();
        double low = 0, high = 0;
        value.GetRange(&low, &high);
        EXPECT_NEAR(low, c.low, 1e-9) << c.name;
        EXPECT_NEAR(high, c.high, 1e-9) << c.name;
        // Every value from here to the end lies inside.
        for (int32_t step = 0; step < 100 && value.IsRunning(); ++step)
        {
            // Steps of 7 ms fall between the round times of the cases. A hundred of them make 700
            // ms, more than any case needs, and the limit ends the loop even if a value kept
            // running.
            clock.Advance(7);
            value.Update();
            EXPECT_GE(value.value, low - 1e-9) << c.name;
            EXPECT_LE(value.value, high + 1e-9) << c.name;
        }
    }
}
