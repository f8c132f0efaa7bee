/*
 * Builds the rows of the line-up and draws their status. Each constructor fixes a row's texts and
 * what it plays; the list then sets its status and colours, and Draw puts the status over the base
 * row. Having the thumbnail as a child is what marks a background row. On a rebuild the list can
 * take an entry row again: it checks StandsAsNew, compares the texts with those from EntryTexts
 * and calls Renew.
 */
#include "shell/PlayingListRowView.h"

#include "model/Chords.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/ViewDraw.h"

#include <algorithm>

namespace
{
constexpr double kEase = 1.2;

// The first line of lyrics as a row shows it: chords removed, cut before the first of the
// line ends given, spaces and tabs trimmed.
ClsString FirstLine(const ClsString& lyrics, bool carriageReturnEnds)
{
    ClsString text = RemoveChords(lyrics);
    int32_t end = text.Find("\n");
    if (carriageReturnEnds)
    {
        const int32_t cr = text.Find("\r");
        // The earlier line end wins. "Holy\r\nLord" is cut at 4 and gives "Holy"; without the
        // carriage return rule it is cut at 5 and keeps the "\r". Lyrics that begin with a line
        // end give an empty text.
        if (cr >= 0 && (end < 0 || cr < end))
            end = cr;
    }
    if (end >= 0)
        text = text.Left(static_cast<size_t>(end));
    text.Trim();
    return text;
}
} // namespace

ClsPlayingListRowView::ClsPlayingListRowView()
{
    OpenStatusFont();
    textLabel.SetText("(Pause)");
}

ClsPlayingListRowView::ClsPlayingListRowView(const ClsPointer<ClsArrangement>& rowArrangement,
                                             const ClsPointer<ClsArrangementSection>& entry)
    : arrangementSection(entry), arrangement(rowArrangement)
{
    OpenStatusFont();
    if (entry.IsEmpty())
        return;
    section = entry->section;
    ClsString text;
    ClsString detail;
    EntryTexts(*entry, text, detail);
    textLabel.SetText(text);
    if (!detail.IsEmpty())
        SetDetailText(detail);
}

void ClsPlayingListRowView::EntryTexts(const ClsArrangementSection& entry, ClsString& text, ClsString& detail)
{
    text = !entry.name.IsEmpty() ? entry.name : (entry.section.IsEmpty() ? ClsString() : entry.section->name);
    detail = FirstLine(entry.GetLyrics(), true);
}

bool ClsPlayingListRowView::StandsAsNew() const
{
    // Having the resting value is not enough: an animation may only be passing through it, so none
    // may be running either.
    auto still = [](const ClsAnimatedValue& value, double rest)
    { return value.value == rest && !value.IsRunning(); };
    return hovered == 0 && active == 0 && still(highlight, 0) && still(veil, 0) && still(opacity, 1.0) &&
           children.IsEmpty() && overlays.IsEmpty() && GetParent().IsEmpty() && leftView.IsEmpty() &&
           rightView.IsEmpty() && innerRightView.IsEmpty() && thumbnail.IsEmpty();
}

void ClsPlayingListRowView::Renew()
{
    separator = false;
    SetNeedsRedraw(true);
}

// arrangementSection stays empty, which tells this row from an entry row that plays the same
// section.
ClsPlayingListRowView::ClsPlayingListRowView(const ClsPointer<ClsArrangement>& rowArrangement,
                                             const ClsPointer<ClsSection>& extraSection)
    : arrangement(rowArrangement), section(extraSection)
{
    OpenStatusFont();
    if (extraSection.IsEmpty())
        return;
    textLabel.SetText(extraSection->name);
    // Only a line feed ends the line here: a carriage return before it stays in the text.
    const ClsString detail = FirstLine(extraSection->GetFirstLyrics(), false);
    if (!detail.IsEmpty())
        SetDetailText(detail);
}

ClsPlayingListRowView::ClsPlayingListRowView(const ClsString& backgroundName, const uint8_t colourFrom[3],
                                             const uint8_t colourTo[3])
{
    OpenStatusFont();
    thumbnail = ClsPointer<ClsBackgroundView>(new ClsBackgroundView);
    thumbnail->SetPosition(20, 0, 0, 2, kEase);
    thumbnail->SetSize(kThumbnailWidth, kThumbnailHeight, 0, kEase);
    backgroundName_ = backgroundName;
    // The name decides: the colours are stored only when it is empty, so a named background
    // reports zero colours.
    if (!backgroundName.IsEmpty())
    {
        thumbnail->SetBackground(backgroundName);
    }
    else
    {
        std::copy(colourFrom, colourFrom + 3, colourFrom_);
        std::copy(colourTo, colourTo + 3, colourTo_);
        thumbnail->SetGradient(colourFrom, colourTo);
    }
    // Without this the row would count as a pause, because IsBackgroundRow asks for the
    // thumbnail's parent.
    AddSubview(ClsPointer<ClsView>(thumbnail));
    textLabel.SetText(" ");
}

ClsPlayingListRowView::~ClsPlayingListRowView()
{
    if (!thumbnail.IsEmpty())
    {
        // Only a thumbnail that is still this row's child is removed here.
        if (thumbnail->GetParent().Raw() == this)
        {
            RemoveSubview(ClsPointer<ClsView>(thumbnail));
            CompactSubviews();
        }
        thumbnail->Clear();
    }
    // The text holds a pointer to the font, so it lets go before the font closes.
    statusText.SetFont(nullptr);
    statusFont.Close();
}

void ClsPlayingListRowView::OpenStatusFont()
{
    statusFont.OpenInFontFolder("nimbus_sans_l_bold.ttf", 18);
    statusText.SetFont(&statusFont);
}

bool ClsPlayingListRowView::IsBackgroundRow() const
{
    return !thumbnail.IsEmpty() && thumbnail->GetParent().Raw() == this;
}

bool ClsPlayingListRowView::GetBackground(ClsString& name, uint8_t colourFrom[3], uint8_t colourTo[3]) const
{
    // Everything is cleared before the test because the list ignores the result and may fill the
    // same request from several rows in turn: nothing of an earlier background may remain.
    name = ClsString();
    std::fill(colourFrom, colourFrom + 3, static_cast<uint8_t>(0));
    std::fill(colourTo, colourTo + 3, static_cast<uint8_t>(0));
    if (!IsBackgroundRow())
        return false;
    name = backgroundName_;
    if (backgroundName_.IsEmpty())
    {
        std::copy(colourFrom_, colourFrom_ + 3, colourFrom);
        std::copy(colourTo_, colourTo_ + 3, colourTo);
    }
    return true;
}

void ClsPlayingListRowView::SetStatus(const char* text)
{
    // The list sets every row's status again on each pass, mostly to the same text.
    if (statusText.text == text)
        return;
    statusText.SetText(text);
    SetNeedsRedraw(true);
}

// The base class goes first, so the height tested is the one it leaves. A lower row is raised to
// 64 and a higher one is kept.
void ClsPlayingListRowView::SetWidth(int32_t newWidth)
{
    ClsProgressRowView::SetWidth(newWidth);
    if (IsBackgroundRow() && newWidth > 0 && GetHeight() < kThumbnailHeight)
        SetSize(newWidth, kThumbnailHeight, 0, kEase);
}

bool ClsPlayingListRowView::Draw(ClsViewDraw& node)
{
    ClsProgressRowView::Draw(node);
    if (statusText.text.IsEmpty())
        return true;
    static const ClsAnimatedColour kStatusColour(192, 192, 192);
    // Uses the width the row is heading for, so the status does not move while the width is
    // animated. A final width of 600 and a text 80 wide give 600 - 80 - 30 = 490.
    const int32_t x = static_cast<int32_t>(width.GetFinal()) - statusText.width - kStatusRightMargin;
    node.AddDraw(new ClsFontDraw(statusFont, statusText.text, ClsAnimatedValue(x), 15, kStatusColour,
                                 ClsAnimatedValue(255), 0, 0));
    return true;
}

ClsPlayingListHeaderView::ClsPlayingListHeaderView() : ClsTableHeaderButtonView(true, "material_icons.ttf")
{
}

ClsPlayingListHeaderView::~ClsPlayingListHeaderView() = default;
