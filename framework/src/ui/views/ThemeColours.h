#pragma once

#include "ui/draw/AnimatedColour.h"

// The program's theme, shared by every view. Built once at start-up from the accent hue and
// only read afterwards, on the application thread.

// Hue 210 degrees, saturation 0.7, value 1.0.
extern const ClsAnimatedColour ColourAccent;
// White with the accent hue.
extern const ClsAnimatedColour ColourWhite;
// The accent hue turned half way round (30 degrees), saturation 0.1, value 0.15: the operator
// window's background.
extern const ClsAnimatedColour ColourDark;
// The panel's hue, saturation 0.1, value 0.3.
extern const ClsAnimatedColour ColourDarkGrey;
// Grey 192, 192, 192.
extern const ClsAnimatedColour ColourGrey;
