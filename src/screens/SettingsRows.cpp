/*
 * Reads stored settings with checks and builds the table rows that show them. The readers fetch a
 * value as a double and hand back the caller's fallback unless it passes, so their results can go
 * straight into a row maker such as MakeOnOffRow or MakeSliderRow. The row makers return new rows
 * for the caller to add to its table. The table class at the end rebuilds its rows when it becomes
 * active after having left the window.
 */
#include "screens/SettingsRows.h"

#include "data/Settings.h"
#include "ui/views/ThemeColours.h"

#include <cmath>

const ClsAnimatedColour OptionGrey(210.0f, 0.1f, 0.5f);

int32_t StoredChoice(const char* key, int32_t lowest, int32_t highest, int32_t fallback)
{
    // Read as a double first: "nan", "1e12" or "2.5" are not choices, where the int getter
    // would turn them into one.
    double stored = 0.0;
    if (!ClsSettings::Instance()->GetDouble(key, stored))
        return fallback;
    // With the range 0 to 3, a stored 3.0 passes and becomes 3, while 2.5 differs from its floor
    // of 2 and 4 lies above the range, so both give the fallback. Only a whole number within
    // int32_t bounds reaches the cast.
    if (!std::isfinite(stored) || stored != std::floor(stored) || stored < lowest || stored > highest)
        return fallback;
    return static_cast<int32_t>(stored);
}

double StoredLevel(const char* key, double lowest, double highest, double fallback)
{
    double stored = 0.0;
    if (!ClsSettings::Instance()->GetDouble(key, stored))
        return fallback;
    // NaN compares false with both bounds, so the range tests alone would let it through.
    if (!std::isfinite(stored) || stored < lowest || stored > highest)
        return fallback;
    return stored;
}

ClsPointer<ClsTableHeaderFooterView> SettingsHeader(const char* title)
{
    ClsPointer<ClsTableHeaderFooterView> header(new ClsTableHeaderFooterView(1, false));
    header->SetTitle(title);
    return header;
}

ClsPointer<ClsTableHeaderFooterView> SettingsFooter(const char* title)
{
    ClsPointer<ClsTableHeaderFooterView> footer(new ClsTableHeaderFooterView(0, false));
    footer->SetTitle(title);
    return footer;
}

ClsPointer<ClsTableToggleRowView> MakeToggleRow(const ClsString& label, int32_t toggleWidth, int32_t tag)
{
    ClsPointer<ClsTableToggleRowView> row(new ClsTableToggleRowView());
    row->SetText(label);
    row->SetToggleWidth(toggleWidth);
    row->tag = tag;
    return row;
}

ClsPointer<ClsTableToggleRowView> MakeOnOffRow(const ClsString& label, int32_t choice, int32_t tag)
{
    ClsPointer<ClsTableToggleRowView> row = MakeToggleRow(label, 100, tag);
    row->SetOption(0, "Off", OptionGrey);
    row->SetOption(1, "On", ColourAccent);
    ShowChoice(*row, choice);
    return row;
}

void ShowChoice(ClsTableToggleRowView& row, int32_t choice)
{
    // A row just built shows its choice without the pill's slide.
    row.toggle.selected = choice;
    row.toggle.Layout(false);
    row.toggle.SetNeedsRedraw(true);
}

ClsPointer<ClsTableSliderRowView> MakeSliderRow(const ClsString& label, double minimum, double maximum,
                                                double value, int32_t tag)
{
    ClsPointer<ClsTableSliderRowView> row(new ClsTableSliderRowView());
    row->SetText(label);
    row->SetRange(minimum, maximum);
    row->SetValue(value);
    row->tag = tag;
    return row;
}

ClsPointer<ClsTableTextRowView> MakeDisclosureRow(const ClsString& text, int32_t tag)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
    row->textLabel.SetText(text);
    row->accessory = 1;
    row->SetSelectable(true);
    row->tag = tag;
    return row;
}

bool FindSettingsRow(ClsTableView& table, int32_t section, int32_t row, ClsPointer<ClsTableRowView>& found)
{
    // A negative index has to stop here: cast to uint32_t, -1 would become 4294967295.
    if (section < 0 || row < 0)
        return false;
    return table.GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), found) && !found.IsEmpty();
}

ClsStackView* StackOfScreen(const ClsView& view)
{
    return dynamic_cast<ClsStackView*>(view.GetParent().Raw());
}

// The first activation does not rebuild, as leftWindow_ starts false. Build has to call MarkBuilt
// to clear the flag, or each later activation would build the table again.
bool ClsSettingsTableView::OnActive(bool isActive)
{
    // The rows are made again before the walk that follows this call reaches them, so the new
    // ones come into the window with the rest.
    if (!isActive)
        leftWindow_ = true;
    else if (leftWindow_)
        Build();
    return ClsTableView::OnActive(isActive);
}
