/*
 * Defines the shared theme colours: four follow one accent hue, the last is a fixed grey.
 */
#include "ui/views/ThemeColours.h"

namespace
{
constexpr float kAccentHue = 210.0f;
// 210 gives 30; an accent hue below 180 would make this negative.
constexpr float kPanelHue = kAccentHue - 180.0f;
} // namespace

const ClsAnimatedColour ColourAccent(kAccentHue, 0.7f, 1.0f);
const ClsAnimatedColour ColourWhite(kAccentHue, 0.0f, 1.0f);
const ClsAnimatedColour ColourDark(kPanelHue, 0.1f, 0.15f);
const ClsAnimatedColour ColourDarkGrey(kPanelHue, 0.1f, 0.3f);
const ClsAnimatedColour ColourGrey(192, 192, 192);
