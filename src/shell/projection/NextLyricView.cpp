#include "shell/projection/NextLyricView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "model/Chords.h"
#include "shell/ProgramConstants.h"
#include "shell/projection/LyricLayout.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/ViewDraw.h"

ClsNextLyricView::~ClsNextLyricView()
{
    text.SetFont(nullptr);
    font.Close();
}

bool ClsNextLyricView::Setup(bool isOneLine, int32_t pixelSize)
{
    oneLine = isOneLine;
    size = pixelSize;
    if (font.IsOpen())
        font.SetSize(pixelSize);
    else
        font.Open(ClsString(FontFolder, FontBold), pixelSize);
    ClsFontFace* face = font.GetFace();
    if (face == nullptr || !face->IsLoaded())
    {
        Log("Error: ClsNextLyricView::Setup the font %s did not load\n", FontBold);
        return false;
    }
    // Measured again even when the handle is the same: its size may have changed.
    text.SetFont(nullptr);
    text.SetFont(&font);
    return true;
}

bool ClsNextLyricView::SetFontSize(int32_t pixelSize)
{
    if (!font.IsOpen())
        return false;
    if (pixelSize == size)
        return true;
    const bool ok = Setup(oneLine, pixelSize);
    SetNeedsRedraw(true);
    return ok;
}

void ClsNextLyricView::SetText(const ClsString& newText)
{
    // NUL and 0xF8 to 0xFF start no character: read as the text's end they would cut it short.
    ClsString plain = RemoveChords(WithoutStrayBytes(newText));
    if (oneLine)
    {
        // Lyrics end their lines with CR LF as often as with LF alone.
        const char* bytes = plain.CStr();
        size_t end = 0;
        while (end < plain.Length() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (end < plain.Length())
            plain = plain.Left(end);
    }
    plain.Trim(false);
    text.SetText(plain);
    SetNeedsRedraw(true);
}

bool ClsNextLyricView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    const ClsAnimatedValue alpha(255);
    if (oneLine)
    {
        node.AddDraw(new ClsFontDraw(font, text.text, ClsAnimatedValue(w - text.width),
                                     h - static_cast<int32_t>(size * 1.5), colour, alpha, 0, 0));
        return true;
    }
    ClsFontFace* face = font.GetFace();
    const int32_t blockHeight =
        face != nullptr && face->IsLoaded() ? face->MeasureWrappedHeight(text.text, w) : 0;
    node.AddDraw(new ClsFontWrappedDraw(font, text.text, 0, h - blockHeight, colour, alpha, 0, w, -1));
    return true;
}
