#pragma once

#include "core/Pointer.h"
#include "core/String.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>

// What the settings screens share: reading a stored value as a control can show it, and the
// rows and section texts they are built of.
//
// Stored values come from this program, from older versions of it and from the web service's
// settings reply alike, so a screen never trusts them: a value that is not one of the control's
// choices (or, for a slider, not a finite number within its range) shows the default instead.
// Nothing is written back until the operator moves the control.

// The grey of the options that are not the "on" choice: the accent hue, saturation 0.1,
// value 0.5.
extern const ClsAnimatedColour OptionGrey;

// The stored int of the key when it lies within lowest..highest, else the fallback.
int32_t StoredChoice(const char* key, int32_t lowest, int32_t highest, int32_t fallback);
// The stored double of the key when it is finite and within lowest..highest, else the fallback.
double StoredLevel(const char* key, double lowest, double highest, double fallback);

ClsPointer<ClsTableHeaderFooterView> SettingsHeader(const char* title);
ClsPointer<ClsTableHeaderFooterView> SettingsFooter(const char* title);

// A toggle row of the width with no options yet.
ClsPointer<ClsTableToggleRowView> MakeToggleRow(const ClsString& label, int32_t toggleWidth, int32_t tag);
// A toggle row of two options, 0 "Off" in grey and 1 "On" in the accent colour, showing the
// choice (0 or 1).
ClsPointer<ClsTableToggleRowView> MakeOnOffRow(const ClsString& label, int32_t choice, int32_t tag);
// Shows the option of the index at once (-1: none).
void ShowChoice(ClsTableToggleRowView& row, int32_t choice);
ClsPointer<ClsTableSliderRowView> MakeSliderRow(const ClsString& label, double minimum, double maximum,
                                                double value, int32_t tag);
// A selectable text row with the disclosure mark.
ClsPointer<ClsTableTextRowView> MakeDisclosureRow(const ClsString& text, int32_t tag);

// The table's row at (section, row) with its tag; false for indices that name no row.
bool FindSettingsRow(ClsTableView& table, int32_t section, int32_t row, ClsPointer<ClsTableRowView>& found);
// The stack a screen is shown on (its parent while it is stacked), or null.
ClsStackView* StackOfScreen(const ClsView& view);

// A settings screen's table, built from the stored settings by Build. The same settings are set
// from two places, the settings tab's screens and the playing screen's quick panels, and a
// screen that waits on a stack out of view meanwhile would come back showing (and offering)
// what is no longer stored: one that left a shown window since its last build is built again
// when it comes back.
class ClsSettingsTableView : public ClsTableView
{
public:
    virtual void Build() = 0;
    bool OnActive(bool isActive) override;

protected:
    // Build calls it once the rows show what is stored.
    void MarkBuilt() { leftWindow_ = false; }

private:
    bool leftWindow_ = false;
};
