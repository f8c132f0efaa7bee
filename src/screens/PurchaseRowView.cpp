/*
 * Equips the two glyph buttons of a song row and tells which glyph each one shows. The answer is
 * read back from the button's own label, so there is no second record of the state to keep in
 * step.
 */
#include "screens/PurchaseRowView.h"

namespace
{
// Gives 0 when the button is not the view in its place on the row, even though its label keeps the
// last glyph.
int32_t GlyphOf(const ClsPointer<ClsIconView>& button, const ClsPointer<ClsView>& placed)
{
    if (placed.Raw() != button.Raw())
        return 0;
    // The label holds the glyph's UTF-8 text; decode its one code point.
    const auto* bytes = reinterpret_cast<const unsigned char*>(button->iconLabel.text.CStr());
    if (bytes == nullptr || bytes[0] == 0)
        return 0;
    if (bytes[0] < 0x80)
        return bytes[0];
    if ((bytes[0] & 0xE0) == 0xC0)
        return ((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F);
    // The row's own glyphs take this form: 0xF000 is stored as EF 80 80, which gives 0xF << 12 and
    // two zero groups.
    if ((bytes[0] & 0xF0) == 0xE0)
        return ((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
    return ((bytes[0] & 0x07) << 18) | ((bytes[1] & 0x3F) << 12) | ((bytes[2] & 0x3F) << 6) | (bytes[3] & 0x3F);
}
} // namespace

ClsPurchaseRowView::ClsPurchaseRowView()
    : rightButton(new ClsIconView), outerRightButton(new ClsIconView)
{
    rightButton->SetSelf(ClsPointer<ClsView>(rightButton));
    outerRightButton->SetSelf(ClsPointer<ClsView>(outerRightButton));
    rightButton->SetIconFont("material_icons.ttf");
    outerRightButton->SetIconFont("material_icons.ttf");
    barColour = ClsAnimatedColour(0, 255, 0);
    tag = kTag;
}

ClsPurchaseRowView::~ClsPurchaseRowView()
{
    // The buttons are counted and can outlive the row; without this a late click would still call
    // the target.
    rightButton->ClearCallback();
    outerRightButton->ClearCallback();
    arrangement.Release();
}

void ClsPurchaseRowView::Prepare(ClsIconView& button, int32_t glyph, const ClsAnimatedColour& colour)
{
    button.SetIcon(glyph);
    button.glyphColour = colour;
    button.SetSize(kButtonSize, kButtonSize, 0, 1.2);
    button.SetNeedsRedraw(true);
}

int32_t ClsPurchaseRowView::RightGlyph() const
{
    return GlyphOf(rightButton, rightView);
}

int32_t ClsPurchaseRowView::OuterRightGlyph() const
{
    return GlyphOf(outerRightButton, innerRightView);
}
