/*
 * Checks the conversion between hue, saturation and brightness and the byte channels, the
 * arithmetic on hue and brightness, and the timed move from one colour to another. Tables of cases
 * go through the constructors and are read back as bytes by the helpers at the top. The timed test
 * pins the clock, so progress depends on its own advances, and it calls Update after each advance
 * before reading the bytes.
 */
#include "ui/draw/AnimatedColour.h"
#include "support/PinnedClock.h"

#include <gtest/gtest.h>

namespace
{
struct Rgb
{
    // Wider than the bytes they hold, so a failure prints numbers and not characters.
    int32_t r, g, b;
};

Rgb BytesOf(const ClsAnimatedColour& colour)
{
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

void ExpectRgb(const ClsAnimatedColour& colour, Rgb expected, const char* what)
{
    Rgb actual = BytesOf(colour);
    EXPECT_EQ(actual.r, expected.r) << what;
    EXPECT_EQ(actual.g, expected.g) << what;
    EXPECT_EQ(actual.b, expected.b) << what;
}
} // namespace

TEST(AnimatedColourTest, HsvToRgbBySector)
{
    // Channels are cut off, not rounded. The accent lies halfway through its sector, so its green
    // is 255 * (1 - 0.7 * 0.5) = 165.75, expected as 165, and its red 76.5, expected as 76.
    struct Case
    {
        float hue, saturation, brightness;
        Rgb rgb;
        const char* what;
    } cases[] = {
        {0, 1, 1, {255, 0, 0}, "red"},
        {60, 1, 1, {255, 255, 0}, "yellow"},
        {120, 1, 1, {0, 255, 0}, "green"},
        {180, 1, 1, {0, 255, 255}, "cyan"},
        {240, 1, 1, {0, 0, 255}, "blue"},
        {300, 1, 1, {255, 0, 255}, "magenta"},
        {359.9f, 1, 1, {255, 0, 0}, "last sector"},
        // The program's theme: accent, white, black, panel, light panel, dark, accent dark,
        // green, red, yellow, and white lowered to a mid grey.
        {210, 0.7f, 1.0f, {76, 165, 255}, "accent"},
        {210, 0, 1.0f, {255, 255, 255}, "white"},
        {210, 0, 0, {0, 0, 0}, "black"},
        {30, 0.1f, 0.15f, {38, 36, 34}, "panel"},
        {210, 0.1f, 0.3f, {68, 72, 76}, "light panel"},
        {210, 0.1f, 0.1f, {22, 24, 25}, "dark"},
        {210, 0.7f, 0.9f, {68, 149, 229}, "accent dark"},
        {120, 0.7f, 0.7f, {53, 178, 53}, "theme green"},
        {0, 0.7f, 0.9f, {229, 68, 68}, "theme red"},
        {60, 0.9f, 0.8f, {204, 204, 20}, "theme yellow"},
        {210, 0, 0.6f, {153, 153, 153}, "mid grey"},
    };
    for (const Case& c : cases)
    {
        ClsAnimatedColour colour(c.hue, c.saturation, c.brightness);
        EXPECT_TRUE(colour.isSet);
        // A colour built from values is there at once, with no move under way.
        EXPECT_FALSE(colour.red.IsRunning());
        ExpectRgb(colour, c.rgb, c.what);
    }
}

TEST(AnimatedColourTest, RgbToHsv)
{
    // Greys have no hue of their own and report 0 for both hue and saturation; black does so too,
    // with no division by its zero maximum showing in the result.
    struct Case
    {
        int32_t r, g, b;
        float hue, saturation, brightness;
    } cases[] = {
        {255, 255, 255, 0, 0, 1},
        {255, 0, 0, 0, 1, 1},
        {0, 255, 0, 120, 1, 1},
        {0, 0, 255, 240, 1, 1},
        {255, 0, 255, 300, 1, 1},
        {0, 0, 0, 0, 0, 0},
        {128, 128, 128, 0, 0, 128.0f / 255.0f},
    };
    for (const Case& c : cases)
    {
        ClsAnimatedColour colour(c.r, c.g, c.b);
        EXPECT_TRUE(colour.isSet);
        EXPECT_NEAR(colour.hue, c.hue, 1e-4) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(colour.saturation, c.saturation, 1e-6);
        EXPECT_NEAR(colour.brightness, c.brightness, 1e-6);
        // The given bytes come back unchanged and are not recomputed with a loss from the derived
        // values.
        ExpectRgb(colour, {c.r, c.g, c.b}, "channels as given");
    }
    // Bytes and ints build the same colour; the accent's bytes give back its hue.
    ClsAnimatedColour accent(static_cast<uint8_t>(76), static_cast<uint8_t>(165), static_cast<uint8_t>(255));
    // The tolerance covers the fractions lost in the bytes: 76, 165, 255 works out at about 210.2
    // degrees and a saturation of 0.702.
    EXPECT_NEAR(accent.hue, 210.0f, 0.5f);
    EXPECT_NEAR(accent.saturation, 0.7f, 0.01f);
}

TEST(AnimatedColourTest, DefaultIsUnsetBlack)
{
    ClsAnimatedColour colour;
    EXPECT_FALSE(colour.isSet);
    ExpectRgb(colour, {0, 0, 0}, "default");
}

TEST(AnimatedColourTest, WhiteAndBlackCarryTheAccentHue)
{
    ExpectRgb(ClsAnimatedColour::White, {255, 255, 255}, "white");
    ExpectRgb(ClsAnimatedColour::Black, {0, 0, 0}, "black");
    // White and black bytes show no hue, so the field is read directly.
    EXPECT_EQ(ClsAnimatedColour::White.hue, 210.0f);
    EXPECT_EQ(ClsAnimatedColour::Black.hue, 210.0f);
    // White lowered by 0.4 is the mid grey of the toolkit's titles.
    ExpectRgb(ClsAnimatedColour::White.Darker(0.4f), {153, 153, 153}, "white darker");
}

TEST(AnimatedColourTest, RotatingTheHue)
{
    ClsAnimatedColour colour(210.0f, 0.1f, 0.15f);
    // The sum wraps at 360: 210 + 180 = 390 becomes 30, and 30 + 350 = 380 becomes 20 below. The
    // bytes follow without a separate call.
    colour.RotateHue(180);
    EXPECT_FLOAT_EQ(colour.hue, 30.0f);
    ExpectRgb(colour, {38, 36, 34}, "panel");
    colour.RotateHue(350);
    EXPECT_FLOAT_EQ(colour.hue, 20.0f);
    // Backwards past 0 continues from 360.
    colour.RotateHue(-50);
    // 20 - 50 = -30, which wraps to 330.
    EXPECT_FLOAT_EQ(colour.hue, 330.0f);
}

TEST(AnimatedColourTest, DarkerAndContrast)
{
    ClsAnimatedColour panel(30.0f, 0.1f, 0.15f);
    ClsAnimatedColour contrast = panel.Contrast(0.6f);
    // A dark colour is raised, 0.15 + 0.6, and a light one lowered, 0.8 - 0.6 = 0.2. The result is
    // a new colour; the panel keeps its brightness.
    EXPECT_FLOAT_EQ(contrast.brightness, 0.75f);
    EXPECT_FLOAT_EQ(panel.brightness, 0.15f);
    EXPECT_FLOAT_EQ(ClsAnimatedColour(30.0f, 0.1f, 0.8f).Contrast(0.6f).brightness, 0.2f);
    // Just below the middle the colour goes up, 0.45 + 0.8, and is held at 1. Exactly 0.5 counts
    // as light and goes down, held at 0.
    EXPECT_FLOAT_EQ(ClsAnimatedColour(30.0f, 0.1f, 0.45f).Contrast(0.8f).brightness, 1.0f);
    EXPECT_FLOAT_EQ(ClsAnimatedColour(30.0f, 0.1f, 0.5f).Contrast(0.8f).brightness, 0.0f);
    EXPECT_FLOAT_EQ(panel.Darker(0.5f).brightness, 0.0f);
    // Half of 255 is 127.5, cut to 127.
    ExpectRgb(ClsAnimatedColour(0.0f, 1.0f, 1.0f).Darker(0.5f), {127, 0, 0}, "half red");
}

TEST(AnimatedColourTest, ApplyingOverTimeMovesTheChannels)
{
    PinnedClock clock;
    ClsAnimatedColour colour(0.0f, 1.0f, 1.0f);
    // Setting the field alone leaves the channels as they are; ApplyHsv starts them towards the
    // new hue, here over 200 units of the pinned clock.
    colour.hue = 240;
    colour.ApplyHsv(200);
    ExpectRgb(colour, {255, 0, 0}, "at the start");
    EXPECT_TRUE(colour.red.IsRunning());
    EXPECT_FALSE(colour.green.IsRunning()); // green stays 0

    clock.Advance(100);
    EXPECT_TRUE(colour.Update());
    Rgb half = BytesOf(colour);
    EXPECT_GT(half.r, 0);
    EXPECT_LT(half.r, 128);               // easing 2 is past its middle at half time
    // Red falls by as much as blue rises, so the exact values add up to 255, and cutting off both
    // fractions can lose 1.
    EXPECT_NEAR(half.r + half.b, 255, 1); // each channel truncated on its own

    // A copy made now (as a draw node's) finishes the move by itself.
    ClsAnimatedColour copy(colour);
    clock.Advance(100);
    // The update that reaches the end still reports a change; the one after it has nothing left to
    // do and returns false.
    EXPECT_TRUE(copy.Update());
    ExpectRgb(copy, {0, 0, 255}, "copy at the end");
    EXPECT_FALSE(copy.Update());
    // The original has its own progress: finishing the copy did not finish it, so its last step is
    // still to come.
    EXPECT_TRUE(colour.Update());
    ExpectRgb(colour, {0, 0, 255}, "at the end");
}
