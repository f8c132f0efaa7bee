/*
 * Keeps a colour in two forms: plain hue, saturation and brightness, which change at once, and
 * three channels that may take time to follow. A colour built from bytes derives its HSV side
 * once; the later changes here edit hue or brightness and then call ApplyHsv, which gives the
 * channels new targets. GetBytes reads only the channels, so an edited HSV field shows nothing
 * until ApplyHsv runs, and a running channel moves on only through Update.
 */
#include "ui/draw/AnimatedColour.h"

#include <cmath>

namespace
{
constexpr int32_t kEasing = 2;
constexpr double kEasingParam = 1.2;

// int(component x 255) as a byte; components beyond 0 to 1 stop at the ends.
double ChannelOf(float component)
{
    int32_t value = static_cast<int32_t>(component * 255.0f);
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

uint8_t ByteOf(double channel)
{
    return channel <= 0 ? 0 : (channel >= 255 ? 255 : static_cast<uint8_t>(channel));
}
} // namespace

const ClsAnimatedColour ClsAnimatedColour::White(210.0f, 0.0f, 1.0f);
const ClsAnimatedColour ClsAnimatedColour::Black(210.0f, 0.0f, 0.0f);

ClsAnimatedColour::ClsAnimatedColour(uint8_t r, uint8_t g, uint8_t b) : red(r), green(g), blue(b), isSet(true)
{
    DeriveHsv();
}

// The casts keep the low eight bits and do not clamp: 256 becomes 0 and -1 becomes 255.
ClsAnimatedColour::ClsAnimatedColour(int32_t r, int32_t g, int32_t b)
    : ClsAnimatedColour(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b))
{
}

ClsAnimatedColour::ClsAnimatedColour(float hueDegrees, float saturationValue, float brightnessValue)
    : hue(hueDegrees), saturation(saturationValue), brightness(brightnessValue)
{
    ApplyHsv(0);
}

void ClsAnimatedColour::DeriveHsv()
{
    const float r = static_cast<float>(red.value) / 255.0f;
    const float g = static_cast<float>(green.value) / 255.0f;
    const float b = static_cast<float>(blue.value) / 255.0f;
    const float max = std::fmax(r, std::fmax(g, b));
    const float min = std::fmin(r, std::fmin(g, b));
    const float delta = max - min;
    brightness = max;
    // Greys have no hue, and black would divide by a max of 0. Bytes one step apart differ by
    // about 0.0039 here, so the threshold catches only equal channels.
    if (delta < 0.00001f || max == 0.0f)
    {
        saturation = 0;
        hue = 0;
        return;
    }
    saturation = delta / max;
    float h;
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = (b - r) / delta + 2.0f;
    else
        h = (r - g) / delta + 4.0f;
    hue = 60.0f * h;
    if (hue < 0)
        hue += 360.0f;
}

void ClsAnimatedColour::ApplyHsv(int32_t durationMs)
{
    // Hue 210 with saturation and brightness 1 gives c = 1, x = 0.5 and m = 0, so the channels
    // become 0, 127 and 255. Hue 360 reaches the last branch with x = 0 and gives the same red as
    // hue 0.
    const float c = brightness * saturation;
    const float x = c * (1.0f - std::fabs(std::fmod(hue / 60.0f, 2.0f) - 1.0f));
    const float m = brightness - c;
    float r, g, b;
    if (hue >= 0 && hue < 60)
        r = c, g = x, b = 0;
    else if (hue >= 60 && hue < 120)
        r = x, g = c, b = 0;
    else if (hue >= 120 && hue < 180)
        r = 0, g = c, b = x;
    else if (hue >= 180 && hue < 240)
        r = 0, g = x, b = c;
    else if (hue >= 240 && hue < 300)
        r = x, g = 0, b = c;
    else
        r = c, g = 0, b = x;
    // Set leaves a channel alone when its final value is the target already, so a transition on
    // its way there keeps running.
    red.Set(durationMs, kEasing, kEasingParam, ChannelOf(r + m));
    green.Set(durationMs, kEasing, kEasingParam, ChannelOf(g + m));
    blue.Set(durationMs, kEasing, kEasingParam, ChannelOf(b + m));
    isSet = true;
}

void ClsAnimatedColour::RotateHue(float degrees)
{
    hue = std::fmod(hue + degrees, 360.0f);
    // fmod keeps the sign: a turn backwards past 0 continues from 360.
    if (hue < 0)
        hue += 360.0f;
    ApplyHsv(0);
}

ClsAnimatedColour ClsAnimatedColour::Darker(float amount) const
{
    ClsAnimatedColour copy(*this);
    copy.brightness = std::fmax(0.0f, brightness - amount);
    copy.ApplyHsv(0);
    return copy;
}

ClsAnimatedColour ClsAnimatedColour::Contrast(float amount) const
{
    ClsAnimatedColour copy(*this);
    copy.brightness =
        brightness >= 0.5f ? std::fmax(0.0f, brightness - amount) : std::fmin(1.0f, brightness + amount);
    copy.ApplyHsv(0);
    return copy;
}

bool ClsAnimatedColour::Update()
{
    // Each channel is updated before the results are joined: || between the calls would stop at
    // the first true and leave the other channels behind.
    bool r = red.Update();
    bool g = green.Update();
    bool b = blue.Update();
    return r || g || b;
}

void ClsAnimatedColour::GetBytes(uint8_t* rgb) const
{
    rgb[0] = ByteOf(red.value);
    rgb[1] = ByteOf(green.value);
    rgb[2] = ByteOf(blue.value);
}
