#include "ui/views/ThemeColours.h"

namespace
{
constexpr float kAccentHue = 210.0f;
constexpr float kPanelHue = kAccentHue - 180.0f;
} // namespace

const ClsAnimatedColour AccentColour(kAccentHue, 0.7f, 1.0f);
const ClsAnimatedColour TextColour(kAccentHue, 0.0f, 1.0f);
const ClsAnimatedColour PanelColour(kPanelHue, 0.1f, 0.15f);
const ClsAnimatedColour LightPanelColour(kPanelHue, 0.1f, 0.3f);
const ClsAnimatedColour SelectionColour(192, 192, 192);
