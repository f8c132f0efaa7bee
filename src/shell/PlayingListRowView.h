#pragma once

#include "core/BlockPool.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "model/Section.h"
#include "shell/projection/BackgroundView.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/tables/ProgressRowView.h"
#include "ui/tables/TableRowView.h"

#include <cstdint>

// One row of the line-up: a section of an arrangement (its name and the first line of its
// lyrics), a section the arrangement leaves out (an extra section), a background item (a
// thumbnail of its picture, video or gradient) or a pause. It carries what selecting it lines
// up (its choice: arrangement, arrangement section, section, each possibly empty), a status
// text drawn at its right, and the progress bar of a playing section.
//
// A line-up is built again whole on every change: the memory of its rows (and headers) is kept
// for the next build rather than given back (a few hundred rows is a long service).
class ClsPlayingListRowView : public ClsProgressRowView, public ClsPooled<ClsPlayingListRowView, 8192>
{
public:
    static constexpr int32_t kThumbnailWidth = 100;
    static constexpr int32_t kThumbnailHeight = 64;
    static constexpr int32_t kStatusRightMargin = 30;

    // A pause row: "(Pause)".
    ClsPlayingListRowView();
    // A row for an entry of the arrangement.
    ClsPlayingListRowView(const ClsPointer<ClsArrangement>& arrangement,
                          const ClsPointer<ClsArrangementSection>& entry);
    // A row for one of the song's sections that the arrangement does not play.
    ClsPlayingListRowView(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& section);
    // A background row: the named picture or video, or with an empty name the gradient between
    // the two colours (bytes red, green, blue).
    ClsPlayingListRowView(const ClsString& backgroundName, const uint8_t colourFrom[3], const uint8_t colourTo[3]);
    ~ClsPlayingListRowView() override;

    // What an entry row shows: the entry's name (its section's when it has none) and the first
    // line of its lyrics ("" for none).
    static void EntryTexts(const ClsArrangementSection& entry, ClsString& text, ClsString& detail);
    // The entry row stands as a new one would, before its statuses: no pointer over it, no
    // press, veil or fade under way, in no view, nothing inside it. With texts equal to
    // EntryTexts' for its own entry, a rebuild may take it again instead of making that row.
    bool StandsAsNew() const;
    // Ready to be added to a table again: the separator its last table gave it goes (the table
    // gives it one again when a row follows), and it is drawn anew.
    void Renew();

    // For a background row, its background (the name empty for a gradient, the colours 0 for a
    // named one) and true; false for every other row.
    bool GetBackground(ClsString& name, uint8_t colourFrom[3], uint8_t colourTo[3]) const;
    bool IsBackgroundRow() const;
    // A row without arrangement that is no background row.
    bool IsPauseRow() const { return arrangement.IsEmpty() && !IsBackgroundRow(); }
    // The status drawn at the right ("" for none); redraws only when it changed.
    void SetStatus(const char* text);
    const ClsString& GetStatus() const { return statusText.text; }

    // A background row is at least as high as its thumbnail.
    void SetWidth(int32_t newWidth) override;
    bool Draw(ClsViewDraw& node) override;

    ClsPointer<ClsArrangementSection> arrangementSection;
    ClsPointer<ClsArrangement> arrangement;
    ClsPointer<ClsSection> section;
    ClsFontHandle statusFont;
    ClsMeasuredText statusText;
    // Made for a background row only: long line-ups are mostly section rows.
    ClsPointer<ClsBackgroundView> thumbnail;

private:
    void OpenStatusFont();

    // What a background row shows: a name, or the gradient's colours.
    ClsString backgroundName_;
    uint8_t colourFrom_[3] = {0, 0, 0};
    uint8_t colourTo_[3] = {0, 0, 0};
};

// The header of a line-up item's table section: for an arrangement, the song's title and the
// arrangement's name with an icon button that opens the arrangement; empty for a background or
// pause item.
class ClsPlayingListHeaderView : public ClsTableHeaderButtonView,
                                 public ClsPooled<ClsPlayingListHeaderView, 2048>
{
public:
    ClsPlayingListHeaderView();
    ~ClsPlayingListHeaderView() override;

    ClsPointer<ClsArrangement> arrangement;
    // The key and tempo the arrangement is stored with: the header shows what differs from them.
    int32_t storedPitch = 0;
    int32_t storedTempo = 0;
};
