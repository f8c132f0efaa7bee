/*
 * Draws and drives two clickable controls built on an icon font: a glyph, bare or on a backing,
 * and a button with a glyph beside a caption. Setters drop values that change nothing; otherwise
 * they store them, start a fade where one is due and ask for a redraw. Draw then advances the
 * colours and builds the picture, and DrawOverlay adds the hover light. That light depends on the
 * callback, so changing the callback goes through CallbackChanged, which brings the light back
 * into line. Labels are given the addresses of the views' own font handles, which ties the order
 * in which labels and fonts are released.
 */
#include "ui/controls/IconView.h"

#include "ui/controls/ButtonView.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

namespace
{
constexpr int32_t kLightMs = 200;
constexpr double kEase = 1.2;
constexpr int32_t kIconSize = 20;
constexpr int32_t kCaptionSize = 13;
} // namespace

// Zero and negative code points give empty text, so SetIcon(0) takes the icon away.
ClsString GlyphText(int32_t codePoint)
{
    ClsString text;
    if (codePoint > 0)
        text.AppendCodePoint(static_cast<uint32_t>(codePoint));
    return text;
}

// Only the three HSV channels are taken over; ApplyHsv then works from them with the given
// duration. The target itself stays as it is.
void MoveColour(ClsAnimatedColour& colour, const ClsAnimatedColour& target, int32_t durationMs)
{
    colour.hue = target.hue;
    colour.saturation = target.saturation;
    colour.brightness = target.brightness;
    colour.ApplyHsv(durationMs);
}

// ---------------------------------------------------------------------------------- icon view

ClsIconView::ClsIconView() : glyphColour(ClsAnimatedColour::White), backingColour(ColourAccent), hoverLevel(0)
{
}

// The label was given iconFont's address, so it lets go of the font before the font is closed.
ClsIconView::~ClsIconView()
{
    callback.Clear();
    iconLabel.SetFont(nullptr);
    iconFont.Close();
}

bool ClsIconView::SetIcon(int32_t codePoint)
{
    ClsString glyph = GlyphText(codePoint);
    if (glyph == iconLabel.text)
        return true;
    iconLabel.SetText(glyph);
    SetNeedsRedraw(true);
    return true;
}

// Opens at 20 px whatever the view's present height. The file name is kept because OnResize needs
// it to open the same font at another size.
bool ClsIconView::SetIconFont(const ClsString& fileName)
{
    fontFile_ = fileName;
    iconFont.Close();
    iconFont.OpenInFontFolder(fileName.CStr(), kIconSize);
    // The handle's address is the same after each reopening, so the label is detached first and
    // then given the font anew, instead of being handed a pointer it already holds.
    iconLabel.SetFont(nullptr);
    iconLabel.SetFont(&iconFont);
    return true;
}

// Does nothing before a font file is set, or when only the width changed. A font opened at 20 px
// in a view resized to a height of 32 is reopened at 32; a second resize to 32 then costs nothing.
bool ClsIconView::OnResize(int32_t, int32_t newHeight)
{
    if (fontFile_.IsEmpty() || newHeight == iconFont.GetPixelSize())
        return true;
    // The glyph fills the height: the same file again at the new size.
    iconFont.Close();
    iconFont.OpenInFontFolder(fontFile_.CStr(), newHeight);
    iconLabel.SetFont(nullptr);
    iconLabel.SetFont(&iconFont);
    return true;
}

bool ClsIconView::ClearCallback()
{
    // Both parts must be absent to skip the work: a callback with only a target left is still
    // cleared.
    if (callback.Target() == nullptr && !callback.HasFunction())
        return true;
    callback.Clear();
    CallbackChanged();
    return true;
}

// With the function gone, OnHoverLeave no longer acts, so a light that was on under the pointer
// would stay on. It is faded out here instead. A replaced callback keeps the light as it is.
void ClsIconView::CallbackChanged()
{
    if (!callback.HasFunction())
        hoverLevel.Set(kLightMs, 2, kEase, 0);
    SetNeedsRedraw(true);
}

bool ClsIconView::Draw(ClsViewDraw& node)
{
    glyphColour.Update();
    backingColour.Update();
    const int32_t wf = GetWidth();
    const int32_t hf = GetHeight();
    // The backing is added before the glyph so that the glyph lies on it.
    if (showBacking)
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(wf),
                                            ClsAnimatedValue(hf), backingColour, ClsAnimatedValue(255), 3));
    node.AddDraw(
        new ClsFontDraw(iconFont, iconLabel.text, ClsAnimatedValue(0), 0, glyphColour, ClsAnimatedValue(255), 0, 0));
    return true;
}

// The light is white with hoverLevel as its alpha. Over a backing it has the same shape and corner
// radius of 3; without one the glyph itself is drawn again in white, so that only the glyph
// lightens and not the empty area around it.
bool ClsIconView::DrawOverlay(ClsViewDraw& node)
{
    if (showBacking)
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(GetWidth()),
                                            ClsAnimatedValue(GetHeight()), ClsAnimatedColour(255, 255, 255), hoverLevel,
                                            3));
    else
        node.AddDraw(new ClsFontDraw(iconFont, iconLabel.text, ClsAnimatedValue(0), 0, ClsAnimatedColour(255, 255, 255),
                                     hoverLevel, 0, 0));
    return true;
}

// 128 of 255 is about half white at full light.
bool ClsIconView::OnHoverEnter()
{
    if (callback.HasFunction())
        MoveLight(*this, hoverLevel, 128);
    return true;
}

bool ClsIconView::OnHoverLeave()
{
    if (callback.HasFunction())
        MoveLight(*this, hoverLevel, 0);
    return true;
}

bool ClsIconView::IsClickable(int32_t, int32_t)
{
    return callback.IsSet();
}

// Passes this view as the sender and hands the callback's result back as the click's result;
// without a callback the click is simply accepted.
bool ClsIconView::OnClick(int32_t, int32_t)
{
    if (!callback.IsSet())
        return true;
    return callback.Call(*this);
}

// ------------------------------------------------------------------------ icon-text button

ClsButtonIconTextView::ClsButtonIconTextView()
    : bodyColour(ClsAnimatedColour::Black), inkColour(ClsAnimatedColour::White),
      shownBodyColour(ClsAnimatedColour::Black.Darker(0.2f)), shownInkColour(ClsAnimatedColour::White.Darker(0.2f)),
      hoverLevel(0), highlightLevel(0)
{
}

ClsButtonIconTextView::~ClsButtonIconTextView()
{
    callback.Clear();
    textLabel.SetFont(nullptr);
    iconLabel.SetFont(nullptr);
    textFont.Close();
    iconFont.Close();
}

// Nothing else in this class opens the caption font, so this is needed for the caption as well as
// for the icon. The pixel size applies to the icon alone.
bool ClsButtonIconTextView::SetIconFont(const ClsString& fileName, int32_t pixelSize)
{
    textFont.Close();
    iconFont.Close();
    textFont.OpenInFontFolder("nimbus_sans_l_bold.ttf", kCaptionSize);
    iconFont.OpenInFontFolder(fileName.CStr(), pixelSize);
    textLabel.SetFont(nullptr);
    iconLabel.SetFont(nullptr);
    textLabel.SetFont(&textFont);
    iconLabel.SetFont(&iconFont);
    return true;
}

// bodyColour and inkColour are the wanted colours, and the shown pair is what Draw uses. Dimming
// is worked out from the wanted colours each time, so repeated calls don't darken the button
// further. The constructor starts the shown pair dimmed, which fits a button that has no callback
// yet.
void ClsButtonIconTextView::ShowColours()
{
    const bool enabled = callback.HasFunction();
    MoveColour(shownBodyColour, enabled ? bodyColour : bodyColour.Darker(bodyDimming), kLightMs);
    MoveColour(shownInkColour, enabled ? inkColour : inkColour.Darker(inkDimming), kLightMs);
}

// Compares with the wanted colour and not the shown one, so setting the same colour again during a
// fade doesn't restart it.
bool ClsButtonIconTextView::SetColour(const ClsAnimatedColour& colour)
{
    if (SameColour(colour, bodyColour))
        return true;
    bodyColour = colour;
    MoveColour(shownBodyColour, callback.HasFunction() ? bodyColour : bodyColour.Darker(bodyDimming), kLightMs);
    SetNeedsRedraw(true);
    return true;
}

// The offsets shift the glyph from its centred place, and a change in either one is enough for a
// redraw. The caption doesn't move with them.
bool ClsButtonIconTextView::SetIcon(int32_t codePoint, int32_t offsetX, int32_t offsetY)
{
    ClsString glyph = GlyphText(codePoint);
    if (glyph == iconLabel.text && offsetX == glyphOffsetX && offsetY == glyphOffsetY)
        return true;
    iconLabel.SetText(glyph);
    glyphOffsetX = offsetX;
    glyphOffsetY = offsetY;
    SetNeedsRedraw(true);
    return true;
}

bool ClsButtonIconTextView::SetText(const ClsString& text)
{
    if (text == textLabel.text)
        return true;
    textLabel.SetText(text);
    SetNeedsRedraw(true);
    return true;
}

bool ClsButtonIconTextView::ClearCallback()
{
    if (callback.Target() == nullptr && !callback.HasFunction())
        return true;
    callback.Clear();
    CallbackChanged();
    return true;
}

// Unlike the icon view, the light goes out even when a new function was set; it comes back with
// the next OnHoverEnter.
void ClsButtonIconTextView::CallbackChanged()
{
    ShowColours();
    hoverLevel.Set(kLightMs, 2, kEase, 0);
    SetNeedsRedraw(true);
}

// A highlighted button gives up its hover light. Taking the highlight away doesn't restore it
// until the pointer enters again. IsHighlighted reads the final level, so it answers for the new
// state while the ring is still fading.
bool ClsButtonIconTextView::SetHighlighted(bool highlighted)
{
    if (highlighted)
    {
        highlightLevel.Set(kLightMs, 2, kEase, 255);
        hoverLevel.Set(kLightMs, 2, kEase, 0);
    }
    else
    {
        highlightLevel.Set(kLightMs, 2, kEase, 0);
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsButtonIconTextView::Draw(ClsViewDraw& node)
{
    highlightLevel.Update();
    shownBodyColour.Update();
    shownInkColour.Update();
    auto rect = [&](double inset, const ClsAnimatedColour& colour, const ClsAnimatedValue& alpha)
    {
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(inset), ClsAnimatedValue(inset), width - inset,
                                            height - inset, colour, alpha, 4));
    };
    // The level was advanced above, so this tells a settled ring from one that is still fading.
    const bool resting = !highlightLevel.IsRunning();
    if (resting && highlightLevel.value == 0)
    {
        rect(0, shownBodyColour, ClsAnimatedValue(255));
    }
    else if (resting && highlightLevel.value == 255)
    {
        // Ink at 255 hides all that is under it, so no body is needed below; the body laid on top
        // with an inset of 2 leaves the ring visible.
        rect(0, shownInkColour, highlightLevel);
        rect(2, shownBodyColour, ClsAnimatedValue(255));
    }
    else
    {
        // The ring fades in or out.
        rect(0, shownBodyColour, ClsAnimatedValue(255));
        // Here the ink is partly transparent and needs the body under it: at a level of 128 the
        // ring is about half ink, half body colour.
        rect(0, shownInkColour, highlightLevel);
        rect(2, shownBodyColour, ClsAnimatedValue(255));
    }
    const int32_t iw = iconLabel.width;
    const int32_t tw = textLabel.width;
    const int32_t hf = GetHeight();
    // Centres glyph and caption as one block: with a width of 200, a glyph of 20 and a caption of
    // 80, the block starts at 50 and the caption at 70. The animated width is used, so the block
    // follows a change of size as it runs.
    const ClsAnimatedValue x0 = (width - static_cast<double>(iw + tw)) / 2.0;
    if (!iconLabel.text.IsEmpty())
        node.AddDraw(new ClsFontDraw(iconFont, iconLabel.text, x0 + static_cast<double>(glyphOffsetX),
                                     (hf - iconLabel.height) / 2 + glyphOffsetY, shownInkColour, ClsAnimatedValue(255),
                                     0, 0));
    // The caption sits 2 px above the exact middle: a label 16 high in a button 40 high starts at
    // 10.
    node.AddDraw(new ClsFontDraw(textFont, textLabel.text, x0 + static_cast<double>(iw), (hf - textLabel.height) / 2 - 2,
                                 shownInkColour, ClsAnimatedValue(255), 0, 0));
    return true;
}

bool ClsButtonIconTextView::DrawOverlay(ClsViewDraw& node)
{
    node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), width, height,
                                        ClsAnimatedColour::White, hoverLevel, 4));
    return true;
}

// Asks for the final highlight level, so a button whose ring is fading out takes the light
// already, and one whose ring is fading in doesn't.
bool ClsButtonIconTextView::OnHoverEnter()
{
    // A highlighted button shows no hover light.
    if (callback.HasFunction() && highlightLevel.GetFinal() == 0)
        MoveLight(*this, hoverLevel, 92);
    return true;
}

bool ClsButtonIconTextView::OnHoverLeave()
{
    if (callback.HasFunction())
        MoveLight(*this, hoverLevel, 0);
    return true;
}

bool ClsButtonIconTextView::IsClickable(int32_t, int32_t)
{
    return callback.IsSet();
}

// Clicks and keys go through shared helpers that get the same callback and the same light.
bool ClsButtonIconTextView::OnClick(int32_t, int32_t)
{
    return ClickWithLight(*this, callback, hoverLevel);
}

bool ClsButtonIconTextView::OnKey(int32_t code, bool shift, bool ctrl)
{
    return KeyWithLight(*this, callback, hoverLevel, code, shift, ctrl);
}
