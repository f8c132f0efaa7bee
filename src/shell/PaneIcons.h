#pragma once

#include "ui/controls/ButtonView.h"

// The icon font's two arrows on the shell's buttons: 1 folds away to the left (drawn before the
// caption), 2 brings back from the right (drawn after it); 0 takes the icon off.
void SetButtonIcon(ClsButtonView& button, int32_t icon);
