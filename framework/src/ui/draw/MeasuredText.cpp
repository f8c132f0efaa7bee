/*
 * Keeps a text's width and height in step with its font and string, measuring again only when one
 * of them changes.
 */
#include "ui/draw/MeasuredText.h"

#include "ui/draw/FontFace.h"

void ClsMeasuredText::SetFont(ClsFontHandle* newFont)
{
    if (newFont == font.Raw())
        return;
    font = ClsPointer<ClsFontHandle>(newFont, false);
    Measure();
}

void ClsMeasuredText::SetText(const ClsString& newText)
{
    if (newText == text)
        return;
    text = newText;
    // Without a font there is nothing to measure with; SetFont measures the stored text later.
    if (!font.IsEmpty())
        Measure();
}

void ClsMeasuredText::Measure()
{
    ClsFontHandle* handle = font.Raw();
    if (handle == nullptr)
    {
        width = 0;
        height = 0;
        return;
    }
    width = handle->GetTextWidth(text);
    ClsFontFace* face = handle->GetFace();
    height = face != nullptr ? face->GetTextHeight(text) : 0;
}
