#pragma once

#include "core/Pointer.h"
#include "core/String.h"
#include "ui/draw/FontHandle.h"

#include <cstdint>

// A text with its font and its measured size, held by value in views so that layouts place the
// text without measuring it on every pass.
//
// The label holds its font without a reference: the owning view keeps the font handle as a
// member, and the label must never outlive it. Application thread only.
class ClsMeasuredText
{
public:
    // Measures again with another font; null gives width and height 0. The same font does
    // nothing.
    void SetFont(ClsFontHandle* newFont);
    // Measures again when the text differs and a font is set.
    void SetText(const ClsString& newText);

    ClsPointer<ClsFontHandle> font; // not counted
    ClsString text;
    int32_t width = 0;  // pixels: the widest line
    int32_t height = 0; // pixels: the tallest glyph

private:
    void Measure();
};
