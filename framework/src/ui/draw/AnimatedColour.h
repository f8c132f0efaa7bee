#pragma once

#include "ui/draw/AnimatedValue.h"

#include <cstdint>

// A colour kept as hue (degrees), saturation and value (brightness), shown through three
// animated RGB channels of 0 to 255. Changing the HSV side and applying it moves the channels,
// at once or along easing 2 with p = 1.2.
class ClsAnimatedColour
{
public:
    // All zero, not set.
    ClsAnimatedColour() = default;
    // The channels at once, hue, saturation and brightness derived from them.
    ClsAnimatedColour(uint8_t r, uint8_t g, uint8_t b);
    ClsAnimatedColour(int32_t r, int32_t g, int32_t b);
    // From hue (0 to 360), saturation and brightness (0 to 1), channels at once.
    ClsAnimatedColour(float hueDegrees, float saturationValue, float brightnessValue);

    // Recomputes the channels from HSV, over the duration or at once for 0; marks the colour set.
    void ApplyHsv(int32_t durationMs);
    // Turns the hue by degrees (either way round), channels at once.
    void RotateHue(float degrees);
    // A copy with the brightness lowered by amount (not below 0), channels at once.
    ClsAnimatedColour Darker(float amount) const;
    // A copy whose brightness moves away from the middle by amount: down from 0.5 and above,
    // up from below 0.5, within 0 to 1; channels at once.
    ClsAnimatedColour Contrast(float amount) const;
    // Advances the channels; true when any of them was running.
    bool Update();
    // The current channels as bytes (truncated, within 0 to 255).
    void GetBytes(uint8_t* rgb) const;

    // White and black, both with the accent hue (210 degrees) and saturation 0.
    static const ClsAnimatedColour White;
    static const ClsAnimatedColour Black;

    float hue = 0;
    float saturation = 0;
    float brightness = 0;
    ClsAnimatedValue red;
    ClsAnimatedValue green;
    ClsAnimatedValue blue;
    bool isSet = false;

private:
    void DeriveHsv();
};
