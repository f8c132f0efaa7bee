#pragma once

#include "core/String.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/views/View.h"

#include <cstdint>

// A short plain text in the small bold font at the bottom of its area. One line: the projection's
// next-lyric strip (the first line of the page that follows, flush right, its top at
// size x 1.5 above the bottom). Otherwise: the credits box (wrapped at the view's width, flush
// left, its last line on the bottom edge, growing upward).
class ClsNextLyricView : public ClsView
{
public:
    ~ClsNextLyricView() override;

    // Keeps the mode and size and opens the bold font at that size; false when it did not load.
    bool Setup(bool isOneLine, int32_t pixelSize);
    // Another font size (the page was resized): the font reopens and the text is measured again
    // at the new size, so that the strip keeps its right edge. False without a font.
    bool SetFontSize(int32_t pixelSize);
    // The text without chord marks (one line: only what comes before the first line break),
    // trimmed of spaces and tabs at both ends; asks for a redraw.
    void SetText(const ClsString& newText);

    bool Draw(ClsViewDraw& node) override;

    // Declared before the text, which measures with it.
    ClsFontHandle font;
    int32_t size = 0;
    ClsMeasuredText text;
    bool oneLine = false;
    ClsAnimatedColour colour{255, 255, 255};
};

// The projection page's next-lyric or credits view, with the mark the page sets while the view
// fades out.
class ClsNextLyricViewEx : public ClsNextLyricView
{
public:
    bool retiring = false;
};
