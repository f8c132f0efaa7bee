/*
 * Shows the stored display settings as table rows and stores each change at once, also passing
 * several of them to the running windows. Build reads the settings and gives each row a tag;
 * OnRowChanged and OnRowSelected find the row again and act on that tag. The background row opens
 * a chooser, whose choice comes back through OnBackgroundChosen, is stored and leads to another
 * Build. The core control can be absent, and a change is then only stored.
 */
#include "screens/DisplaySettingsView.h"

#include "core/Log.h"
#include "data/Settings.h"
#include "player/ArrangementPlayer.h"
#include "screens/AdvancedSettingsView.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/SettingsRows.h"
#include "shell/CoreControl.h"
#include "shell/projection/BackgroundView.h"
#include "ui/display/Display.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/ThemeColours.h"

namespace
{
// The colour packed as the settings hold it: red << 24 | green << 16 | blue << 8.
int32_t PackColour(const uint8_t colour[3])
{
    // Each byte is widened to unsigned before the shift, since 255 << 24 does not fit a signed
    // int. Red 255, green 128, blue 0 gives 0xFF800000, which is stored as the negative number
    // -8388608; the low byte stays 0.
    const uint32_t packed = static_cast<uint32_t>(colour[0]) << 24 | static_cast<uint32_t>(colour[1]) << 16 |
                            static_cast<uint32_t>(colour[2]) << 8;
    return static_cast<int32_t>(packed);
}

// The colour is set to black first, so a channel that GetColour does not fill in has a defined
// value.
void StoredColour(const char* key, uint8_t colour[3])
{
    colour[0] = colour[1] = colour[2] = 0;
    ClsSettings::Instance()->GetColour(key, colour[0], colour[1], colour[2]);
}
} // namespace

ClsDisplaySettingsView::ClsDisplaySettingsView() = default;

ClsDisplaySettingsView::~ClsDisplaySettingsView()
{
    preview.Release();
    titleFont.Close();
    Clear();
    EndUpdate();
}

bool ClsDisplaySettingsView::Setup()
{
    SetTitle("Display Settings");
    Build();
    return Init();
}

// Loads the display pointer once, so the null test and the call use the same one. Without a
// control or a display the answer is 1, and Build still offers one numbered monitor.
int32_t ClsDisplaySettingsView::MonitorCount()
{
    ClsCoreControl* control = ClsCoreControl::Get();
    ClsDisplay* const display = control != nullptr ? control->GetExternalView().display.load() : nullptr;
    return display != nullptr ? display->GetMonitorCount() : 1;
}

void ClsDisplaySettingsView::Build()
{
    ClsSettings* settings = ClsSettings::Instance();
    Clear();

    // 0: the default background's preview.
    SetSectionHeader(SettingsHeader("Default Background"));
    preview = ClsPointer<ClsBackgroundView>(new ClsBackgroundView());
    preview->SetSize(kPreviewWidth, kPreviewHeight, 0, 1.2);
    ClsString background;
    settings->GetString("background", background);
    // The name alone decides: the chooser empties it for a gradient and zeroes the colours for a
    // picture, so the two never compete. Only the small image is loaded here, as the preview does
    // not need the full one.
    if (!background.IsEmpty())
    {
        ClsString small;
        settings->GetString("backgroundSmall", small);
        preview->SetBackground(small);
    }
    else
    {
        uint8_t from[3];
        uint8_t to[3];
        StoredColour("colourFrom", from);
        StoredColour("colourTo", to);
        preview->SetGradient(from, to);
    }
    ClsPointer<ClsTableGenericRowView> backgroundRow(new ClsTableGenericRowView());
    backgroundRow->SetContentView(ClsPointer<ClsView>(preview), false);
    backgroundRow->SetAccessoryType(1);
    backgroundRow->SetSelectable(true);
    // The handlers switch on this tag, not on the position, so a row can move to another section
    // without a change there. The tag must still match the row's class, which some cases cast to
    // unchecked.
    backgroundRow->tag = kBackground;
    AddRow(true, backgroundRow);

    // 1: the operator window.
    AddSection();
    SetSectionHeader(SettingsHeader("Device Display"));
    AddRow(true, MakeOnOffRow("Show chords", StoredChoice("showChordsInternal", 0, 1, 0), kShowChords));
    AddRow(true, MakeSliderRow("Background Brightness", 0.0, 1.0, StoredLevel("brightnessInternal", 0.0, 1.0, 1.0),
                               kBrightness));
    AddRow(true, MakeOnOffRow("Always show extra sections", StoredChoice("alwaysShowExtraSections", 0, 1, 0),
                              kExtraSections));

    // 2: the projection window.
    AddSection();
    SetSectionHeader(SettingsHeader("External TV or Projector"));
    AddRow(true, MakeOnOffRow("Show lyrics", StoredChoice("showLyrics", 0, 1, 1), kShowLyrics));
    AddRow(true, MakeDisclosureRow("Advanced Settings", kAdvanced));
    const int32_t monitors = MonitorCount();
    ClsPointer<ClsTableToggleRowView> monitor = MakeToggleRow("Display choice", 200, kMonitor);
    monitor->SetOption(0, "Off", OptionGrey);
    monitor->SetOption(1, "Auto", ColourAccent);
    // Monitor number i is option i + 1, after Off and Auto. With two monitors the options run from
    // 0 to 3, and a stored 3 means monitor 2; a stored 4 is above monitors + 1 and selects
    // nothing.
    for (int32_t i = 1; i <= monitors; ++i)
    {
        ClsString label;
        label.Format("  %d  ", static_cast<int>(i));
        monitor->SetOption(i + 1, label, ColourAccent);
    }
    // A monitor that is not plugged in now selects nothing; its choice stays stored for when it
    // is back.
    int32_t choice = StoredChoice("monitorSelection", 0, kLargestMonitorChoice, 1);
    if (choice > monitors + 1)
        choice = -1;
    ShowChoice(*monitor, choice);
    AddRow(true, monitor);
    ClsPointer<ClsTableToggleRowView> type = MakeToggleRow("Display type", 200, kFullScreen);
    type->SetOption(0, "Window", OptionGrey);
    type->SetOption(1, "Full Screen", ColourAccent);
    ShowChoice(*type, StoredChoice("monitorFullScreen", 0, 1, 1));
    AddRow(true, type);
    SetSectionFooter(SettingsFooter("Using window can be useful when using with Zoom."));

    // 3: the licence number shown with the credits.
    AddSection();
    ClsPointer<ClsTableEditRowView> ccli(new ClsTableEditRowView());
    ccli->label.SetText("CCLI Number");
    ccli->SetPlaceholder("Enter here");
    ClsString number;
    settings->GetString("ccliNumber", number);
    ccli->edit.SetText(number);
    ccli->tag = kCcliNumber;
    AddRow(true, ccli);
    SetSectionFooter(SettingsFooter("To display lyrics, please enter your CCLI license number here."));
    EndUpdate();
    MarkBuilt();
}

void ClsDisplaySettingsView::OnDataChanged()
{
    Build();
}

// Stores the new value first and then hands it to the running windows where the setting has a
// setter there. The extra sections and the CCLI number are only stored. A row that cannot be found
// is ignored, and the answer is true in every case.
bool ClsDisplaySettingsView::OnRowChanged(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    ClsSettings* settings = ClsSettings::Instance();
    ClsCoreControl* control = ClsCoreControl::Get();
    auto* toggleRow = dynamic_cast<ClsTableToggleRowView*>(found.Raw());
    // Stays 0 for a row that is no toggle; the brightness and CCLI cases do not use it and read
    // their own control instead.
    const int32_t choice = toggleRow != nullptr ? toggleRow->toggle.selected : 0;
    switch (found->tag)
    {
    case kShowChords:
        settings->SetInt("showChordsInternal", choice);
        if (control != nullptr)
            control->SetShowChordsInternal(choice != 0);
        break;
    case kBrightness:
    {
        // The unchecked cast relies on Build giving this tag to a slider row and to no other.
        const double value = static_cast<ClsTableSliderRowView*>(found.Raw())->slider.value;
        settings->SetDouble("brightnessInternal", value);
        if (control != nullptr)
            control->SetBrightnessInternal(value);
        break;
    }
    case kExtraSections:
        settings->SetInt("alwaysShowExtraSections", choice);
        break;
    case kShowLyrics:
        settings->SetInt("showLyrics", choice);
        if (control != nullptr)
            control->GetExternalView().page->SetShowLyrics(choice != 0);
        break;
    case kMonitor:
        // The option index is stored as it is: 0 for Off, 1 for Auto, 2 for the first monitor.
        // SetMonitor gets the same number, so both follow the option order set in Build.
        settings->SetInt("monitorSelection", choice);
        if (control != nullptr)
            control->GetExternalView().SetMonitor(choice);
        break;
    case kFullScreen:
        settings->SetInt("monitorFullScreen", choice);
        if (control != nullptr)
            control->GetExternalView().SetFullScreen(choice != 0);
        break;
    case kCcliNumber:
        // As with the slider, the cast holds because only the edit row has this tag.
        settings->SetString("ccliNumber", static_cast<ClsTableEditRowView*>(found.Raw())->edit.GetText());
        break;
    default:
        break;
    }
    return true;
}

bool ClsDisplaySettingsView::OnRowSelected(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    // Only these two rows lead to another page; a click on any other row ends here, before the
    // stack is looked up.
    if (found->tag != kBackground && found->tag != kAdvanced)
        return true;
    ClsStackView* stack = StackOfScreen(*this);
    if (stack == nullptr)
    {
        Log("Error: ClsDisplaySettingsView::OnRowSelected the screen is on no stack\n");
        return true;
    }
    ClsPointer<ClsStackableView> self(GetSelf(), this);
    if (found->tag == kBackground)
    {
        ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView());
        chooser->Show("");
        // Choosers opened for sub-folders copy this callback, so a choice made deep in the folders
        // arrives at the same method.
        chooser->SetCallback(&ClsDisplaySettingsView::OnBackgroundChosen,
                             ClsPointer<ClsDisplaySettingsView>(GetSelf(), this));
        stack->Push(ClsPointer<ClsStackableView>(chooser), self);
        return true;
    }
    ClsPointer<ClsDisplayAdvancedSettingsView> page(new ClsDisplayAdvancedSettingsView());
    // Set before Build, while the page's rows are still to be made.
    page->showScreenRow = true;
    page->SetTitle("Advanced Settings");
    page->Build();
    page->Init();
    stack->Push(ClsPointer<ClsStackableView>(page), self);
    return true;
}

// Runs with the chooser as sender and reads its four results while it is still on the stack. The
// pop comes last, because it takes that chooser away.
bool ClsDisplaySettingsView::OnBackgroundChosen(ClsPointer<ClsView> sender)
{
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(sender.Raw());
    if (chooser == nullptr)
        return true;
    ClsSettings* settings = ClsSettings::Instance();
    settings->SetString("backgroundSmall", chooser->backgroundSmall);
    settings->SetString("background", chooser->background);
    settings->SetInt("colourFrom", PackColour(chooser->colourFrom));
    settings->SetInt("colourTo", PackColour(chooser->colourTo));
    // Comes after all four values are stored, so whatever reads the settings during the refresh
    // finds a complete choice and not a new picture with old colours.
    ClsArrangementPlayer::GetInstance()->RefreshDisplays();
    // Makes the rows again, so the preview shows the new background when this screen comes back
    // into view.
    Build();
    // The chooser chosen from may be a folder's, pushed above the first.
    ClsStackView* stack = StackOfScreen(*chooser);
    // Going back to this screen by name removes every chooser above it at once: after a choice in
    // "Nature/" both that chooser and the root one go. A single pop would leave the root chooser
    // showing.
    if (stack != nullptr)
        stack->PopTo(GetSelf());
    return true;
}
