#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/views/FocusView.h"
#include "ui/views/ViewCallback.h"

// A small clickable glyph of an icon font, on a rounded backing or bare, whose glyph always
// fills the view's height. Hovering lightens it while its callback has a function.
class ClsIconView : public ClsView
{
public:
    ClsIconView();
    ~ClsIconView() override;

    bool SetIcon(int32_t codePoint);
    // Opens the font file (in the font folder) at 20 px; a resize then reopens it at the view's
    // height.
    bool SetIconFont(const ClsString& fileName);
    template <class T> bool SetCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        if (callback.Set(function, target))
            CallbackChanged();
        return true;
    }
    bool ClearCallback();

    bool Draw(ClsViewDraw& node) override;
    bool DrawOverlay(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool OnHoverEnter() override;
    bool OnHoverLeave() override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;

    ClsFontHandle iconFont;
    ClsAnimatedColour glyphColour;
    ClsAnimatedColour backingColour;
    bool showBacking = true;
    ClsMeasuredText iconLabel;
    ClsAnimatedValue hoverLevel; // 0 or 128
    ClsViewCallback callback;

private:
    void CallbackChanged();
    ClsString fontFile_;
};

// A button showing a glyph followed by a caption that can be marked as highlighted (a ring in
// its ink colour). Without a callback its body and ink are shown dimmed.
class ClsButtonIconTextView : public ClsFocusView
{
public:
    ClsButtonIconTextView();
    ~ClsButtonIconTextView() override;

    // Opens the caption font (bold, 13 px) and the icon font file (in the font folder) at the size.
    bool SetIconFont(const ClsString& fileName, int32_t pixelSize);
    bool SetColour(const ClsAnimatedColour& colour);
    bool SetIcon(int32_t codePoint, int32_t offsetX, int32_t offsetY);
    // The caption as given; nothing when it is the caption already.
    bool SetText(const ClsString& text);
    template <class T> bool SetCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        if (callback.Set(function, target))
            CallbackChanged();
        return true;
    }
    bool ClearCallback();
    bool SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return highlightLevel.GetFinal() != 0; }

    bool Draw(ClsViewDraw& node) override;
    bool DrawOverlay(ClsViewDraw& node) override;
    bool OnHoverEnter() override;
    bool OnHoverLeave() override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;

    ClsFontHandle textFont;
    ClsFontHandle iconFont;
    ClsMeasuredText textLabel;
    ClsMeasuredText iconLabel;
    int32_t glyphOffsetX = 0;
    int32_t glyphOffsetY = 0;
    ClsAnimatedColour bodyColour;
    ClsAnimatedColour inkColour;
    ClsAnimatedColour shownBodyColour;
    ClsAnimatedColour shownInkColour;
    ClsAnimatedValue hoverLevel;     // 0 or 92
    ClsAnimatedValue highlightLevel; // 0 or 255
    ClsViewCallback callback;
    float bodyDimming = 0.2f;
    float inkDimming = 0.2f;

private:
    void CallbackChanged();
    // Moves the shown colours to the body and ink colours, dimmed without a callback.
    void ShowColours();
};

// UTF-8 text of one code point.
ClsString GlyphText(int32_t codePoint);
// Moves the colour to the target's hue, saturation and brightness along its channels.
void MoveColour(ClsAnimatedColour& colour, const ClsAnimatedColour& target, int32_t durationMs);
