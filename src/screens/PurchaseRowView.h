#pragma once

#include "core/Pointer.h"
#include "model/ArrangementSimple.h"
#include "ui/controls/IconView.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/tables/ProgressRowView.h"

#include <cstdint>

// One song of the songs tab: its title and writers, a green bar while its audio is being
// downloaded, and up to two glyph buttons at the right end: the right one downloads, cancels the
// download or opens the song's information; the one beside it plays or stops the preview or
// offers a newer version. Every button works on the row's arrangement, the song's default
// arrangement as the database had it when the row was built.
//
// The buttons are views of their own (counted), so that a click that rebuilds the table holding
// the row cannot take the pressed button away under its own feet.
class ClsPurchaseRowView : public ClsProgressRowView
{
public:
    static constexpr int32_t kButtonSize = 40;
    static constexpr int32_t kTag = 5;

    // Glyphs of the icon font.
    static constexpr int32_t kDownloadGlyph = 0xF000;
    static constexpr int32_t kCancelGlyph = 0xEF71;
    static constexpr int32_t kInfoGlyph = 0xE88E;
    static constexpr int32_t kPlayGlyph = 0xE1C4;
    static constexpr int32_t kStopGlyph = 0xEF71;
    static constexpr int32_t kNewerGlyph = 0xE923;

    ClsPurchaseRowView();
    ~ClsPurchaseRowView() override;

    template <class T>
    void SetRightButton(const ClsPointer<ClsArrangementSimple>& shown, int32_t glyph, const ClsAnimatedColour& colour,
                        bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        arrangement = shown;
        Prepare(*rightButton, glyph, colour);
        rightButton->SetCallback(function, target);
        SetRightView(ClsPointer<ClsView>(rightButton));
    }
    template <class T>
    void SetOuterRightButton(const ClsPointer<ClsArrangementSimple>& shown, int32_t glyph,
                             const ClsAnimatedColour& colour, bool (T::*function)(ClsPointer<ClsView>),
                             const ClsPointer<T>& target)
    {
        arrangement = shown;
        Prepare(*outerRightButton, glyph, colour);
        outerRightButton->SetCallback(function, target);
        SetInnerRightView(ClsPointer<ClsView>(outerRightButton));
    }
    // Whether the button (right or outer right) is on the row, and with which glyph.
    int32_t RightGlyph() const;
    int32_t OuterRightGlyph() const;

    ClsPointer<ClsArrangementSimple> arrangement;
    // The song as the catalogue had it when the row was built: what a search looks at (the
    // catalogue holds the lyrics and facts). Empty searches the row's own song.
    ClsPointer<ClsSongSimple> catalogueSong;
    ClsPointer<ClsIconView> rightButton;
    ClsPointer<ClsIconView> outerRightButton;

private:
    static void Prepare(ClsIconView& button, int32_t glyph, const ClsAnimatedColour& colour);
};
