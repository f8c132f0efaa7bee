/*
 * Puts one of two arrow glyphs, or none for any other number, beside a button's caption and
 * redraws it.
 */
#include "shell/PaneIcons.h"

namespace
{
constexpr const char kFoldAway[] = "\xee\x80\x96";   // U+E016
constexpr const char kBringBack[] = "\xee\x80\x8b";  // U+E00B
} // namespace

void SetButtonIcon(ClsButtonView& button, int32_t icon)
{
    button.iconTag = icon;
    button.iconOnRight = icon == 2;
    button.iconLabel.SetText(icon == 1 ? kFoldAway : icon == 2 ? kBringBack : "");
    button.SetNeedsRedraw(true);
}
