#pragma once

#include "ui/views/DisplayView.h"

#include <cstdint>
#include <functional>
#include <string>

// The scene the display probe shows for pointer and focus tests (PROBE_SCENE=input), and the
// latency benchmark presses on: on the left a list in a scroll view, on the right a button and
// two focus views chained for Tab. Every part shows its state in plain colours that a test reads
// back from the window:
// - the list's content carries a code column at its left edge whose pixel row y has the colour
//   (y & 255, y >> 8, 77), so any pixel of it tells how far the list is scrolled;
// - an item in the list (content 20, 20, 180 x 60) and the button toggle their colour with each
//   click; a focus view is yellow while it holds the focus.
namespace InputScene
{
struct Colour
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

constexpr Colour Background{30, 30, 30};
constexpr Colour RowColours[2] = {{70, 90, 110}, {90, 110, 130}};
constexpr Colour ItemOff{0, 0, 200};
constexpr Colour ItemOn{255, 255, 255};
constexpr Colour ButtonOff{200, 0, 0};
constexpr Colour ButtonOn{0, 200, 0};
constexpr Colour Unfocused{60, 60, 120};
constexpr Colour Focused{240, 200, 0};

constexpr int32_t CodeWidth = 8;
constexpr int32_t ContentHeight = 3000;
constexpr int32_t RowHeight = 40;
// Places in the root view's coordinates, for a root of width w.
constexpr int32_t ListWidth(int32_t w)
{
    return w / 2 < 400 ? w / 2 : 400;
}
constexpr int32_t ItemX = 20;
constexpr int32_t ItemY = 20;
constexpr int32_t ItemWidth = 180;
constexpr int32_t ItemHeight = 60;
constexpr int32_t ControlsX(int32_t w)
{
    return ListWidth(w) + 50;
}
constexpr int32_t ButtonY = 20;
constexpr int32_t FocusAY = 120;
constexpr int32_t FocusBY = 200;
constexpr int32_t ControlWidth = 150;
constexpr int32_t ControlHeight = 60;

// The content row a code pixel stands for, or -1 for a colour that is not a code.
inline int32_t CodeRow(uint8_t r, uint8_t g, uint8_t b)
{
    return b == 77 ? r + 256 * g : -1;
}

// The root view of the scene; it tells what happens through the note function ("click item",
// "click button", "focus a", "blur a", "offset N" when a drag or wheel ends).
class ClsInputRoot : public ClsDisplayView
{
public:
    explicit ClsInputRoot(std::function<void(const std::string&)> note);
    ~ClsInputRoot() override;
    bool OnResize(int32_t width, int32_t height) override;
    bool Draw(ClsViewDraw& node) override;

private:
    struct Parts;
    Parts* parts_;
};
} // namespace InputScene
