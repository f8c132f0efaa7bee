/*
 * Builds the two advanced settings tables from the stored settings and writes each control's
 * change straight back. Build gives every row a tag, and OnRowChanged finds the changed row,
 * switches on that tag, stores the value and, for some settings, passes it on to the running
 * player or projection window. The ranges and option offsets used in Build must match those in
 * OnRowChanged, since both work on the same stored numbers.
 */
#include "screens/AdvancedSettingsView.h"

#include "core/Log.h"
#include "data/Settings.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "screens/SettingsRows.h"
#include "shell/CoreControl.h"
#include "ui/views/ThemeColours.h"

#include <cmath>

namespace
{
// The projection page's fade time in milliseconds whenever smooth changes are not "Off".
constexpr int32_t kSmoothFadeMs = 750;
} // namespace

// ------------------------------------------------------------------------------ audio page

ClsAudioAdvancedSettingsView::~ClsAudioAdvancedSettingsView()
{
    titleFont.Close();
    Clear();
    EndUpdate();
}

ClsString ClsAudioAdvancedSettingsView::FadeTimeLabel(double seconds)
{
    ClsString label;
    // The label rounds to one decimal while the setting keeps the slider's full value: 2.34 is
    // shown as "2.3 Seconds" but stored as 2.34.
    label.Format("%.1lf Seconds", seconds);
    return label;
}

void ClsAudioAdvancedSettingsView::Build()
{
    Clear();
    const double fadeTime = StoredLevel("fadeTime", 1.0, 5.0, kDefaultFadeTime);
    SetSectionHeader(SettingsHeader("Fade Time"));
    // The slider's ends repeat the bounds given to StoredLevel above; change both together, or a
    // stored time could fall outside the slider.
    AddRow(true, MakeSliderRow(FadeTimeLabel(fadeTime), 1.0, 5.0, fadeTime, kFadeTime));
    SetSectionFooter(SettingsFooter("Fade time when switching track or acoustic guitars on/off."));

    AddSection();
    ClsPointer<ClsTableToggleRowView> pitch = MakeToggleRow("Pitch Shift Algorithm", 180, kPitchChoice);
    pitch->SetOption(0, "Fast", OptionGrey);
    pitch->SetOption(1, "Auto", ColourAccent);
    pitch->SetOption(2, "Quality", OptionGrey);
    // The setting runs from -1 to 1 but the options from 0 to 2, hence the 1 added here and taken
    // off again in OnRowChanged. The default 0 selects option 1, "Auto"; a stored 1 selects option
    // 2, "Quality".
    ShowChoice(*pitch, StoredChoice("pitchChoice", -1, 1, 0) + 1);
    AddRow(true, pitch);
    const int32_t buffering = StoredChoice("useDoubleBuffer", 0, 1, 1);
    AddRow(true, MakeOnOffRow("Use advanced buffering", buffering, kDoubleBuffer));
    // Added even while buffering is off, only not shown, so that OnRowChanged can reveal it later
    // without building the page again.
    AddRow(buffering != 0,
           MakeOnOffRow("Use high priority buffering", StoredChoice("useHighPriorityDoubleBuffer", 0, 1, 1),
                        kHighPriorityBuffer));
    SetSectionFooter(SettingsFooter("If there is any audio 'stuttering' please try changing these to suit your device"));
    EndUpdate();
    MarkBuilt();
}

bool ClsAudioAdvancedSettingsView::OnRowChanged(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    // When no row is found at this place nothing is stored, and the result is the same true as on
    // the other paths.
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    ClsSettings* settings = ClsSettings::Instance();
    // Choosing by tag rather than by position keeps this independent of the row order. The casts
    // below rely on Build giving each tag to the matching kind of row: kFadeTime to a slider, the
    // others to toggles.
    switch (found->tag)
    {
    case kFadeTime:
    {
        auto* slider = static_cast<ClsTableSliderRowView*>(found.Raw());
        const double value = slider->slider.value;
        settings->SetDouble("fadeTime", value);
        // The one setting of this page handed to the multiplayer here; the cases below only store
        // theirs.
        ClsMultiPlayer::GetInstance()->SetFadeTime(static_cast<float>(value));
        slider->SetText(FadeTimeLabel(value));
        slider->SetNeedsRedraw(true);
        break;
    }
    case kPitchChoice:
        // Undoes the offset of Build: option 0, "Fast", is stored as -1.
        settings->SetInt("pitchChoice", static_cast<ClsTableToggleRowView*>(found.Raw())->toggle.selected - 1);
        break;
    case kDoubleBuffer:
    {
        const int32_t on = static_cast<ClsTableToggleRowView*>(found.Raw())->toggle.selected;
        settings->SetInt("useDoubleBuffer", on);
        // The function answers for each row whether it is to be shown. Only the high-priority row
        // follows the new choice; the others keep the state they have. Hiding that row leaves its
        // stored setting untouched, so it comes back with the same choice.
        ShowSectionRows(section, [on](ClsTableRowView& other)
                        { return other.tag == kHighPriorityBuffer ? on != 0 : other.shownInTable; });
        break;
    }
    case kHighPriorityBuffer:
        settings->SetInt("useHighPriorityDoubleBuffer",
                         static_cast<ClsTableToggleRowView*>(found.Raw())->toggle.selected);
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------- display page

ClsDisplayAdvancedSettingsView::~ClsDisplayAdvancedSettingsView()
{
    titleFont.Close();
    Clear();
    EndUpdate();
}

void ClsDisplayAdvancedSettingsView::Build()
{
    Clear();
    SetSectionHeader(SettingsHeader(""));
    AddRow(true, MakeOnOffRow("Show chords", StoredChoice("showChordsExternal", 0, 1, 0), kShowChords));
    ClsPointer<ClsTableToggleRowView> smooth = MakeToggleRow("Smooth lyric changes", 150, kSmoothChanges);
    smooth->SetOption(0, "Off", OptionGrey);
    smooth->SetOption(1, "Auto", ColourAccent);
    smooth->SetOption(2, "On", ColourAccent);
    // Stored as the option's own index from 0 to 2, without the offset the pitch choice needs; the
    // default 1 is "Auto".
    ShowChoice(*smooth, StoredChoice("smoothChanges", 0, 2, 1));
    AddRow(true, smooth);
    AddRow(true, MakeSliderRow("Background Brightness", 0.0, 1.0, StoredLevel("brightnessExternal", 0.0, 1.0, 1.0),
                               kBrightness));

    AddSection();
    SetSectionHeader(SettingsHeader("Overscan"));
    // The range 0.9 to 1.0 can only shrink the picture, by a tenth at most, and 1.0 leaves it at
    // full size.
    AddRow(true, MakeSliderRow("Zoom", kLeastZoom, 1.0, StoredLevel("zoom", kLeastZoom, 1.0, 1.0), kZoom));
    SetSectionFooter(SettingsFooter("Some displays show the output too large. Use slider to reduce the size to fit."));

    // Read only during a build, so showScreenRow must be set before Build is called; a later
    // change shows at the next build.
    if (showScreenRow)
    {
        AddSection();
        ClsPointer<ClsTableToggleRowView> screen = MakeToggleRow("Show screen", 200, kShowScreen);
        screen->SetOption(0, "When playing", OptionGrey);
        screen->SetOption(1, "Always", ColourAccent);
        ShowChoice(*screen, StoredChoice("showExternalAlways", 0, 1, 1));
        AddRow(true, screen);
    }
    EndUpdate();
    MarkBuilt();
}

bool ClsDisplayAdvancedSettingsView::OnRowChanged(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    ClsSettings* settings = ClsSettings::Instance();
    ClsCoreControl* control = ClsCoreControl::Get();
    // Null when there is no core control. Each case still stores its setting then and skips the
    // live update.
    ClsExternalView* external = control != nullptr ? &control->GetExternalView() : nullptr;
    // Brightness and zoom come from slider rows, where this cast gives null; choice is then 0 and
    // their cases do not use it.
    auto* toggleRow = dynamic_cast<ClsTableToggleRowView*>(found.Raw());
    const int32_t choice = toggleRow != nullptr ? toggleRow->toggle.selected : 0;
    switch (found->tag)
    {
    case kShowChords:
        settings->SetInt("showChordsExternal", choice);
        if (external != nullptr)
            external->page->SetShowChords(choice != 0);
        break;
    case kSmoothChanges:
        settings->SetInt("smoothChanges", choice);
        // "Off" (0) sets a fade time of 0; "Auto" (1) and "On" (2) both set 750 ms.
        if (external != nullptr)
            external->page->fadeTime = choice == 0 ? 0 : kSmoothFadeMs;
        break;
    case kBrightness:
    {
        const double value = static_cast<ClsTableSliderRowView*>(found.Raw())->slider.value;
        settings->SetDouble("brightnessExternal", value);
        if (external != nullptr)
            external->page->SetBrightness(value);
        break;
    }
    case kZoom:
    {
        const double value = static_cast<ClsTableSliderRowView*>(found.Raw())->slider.value;
        settings->SetDouble("zoom", value);
        // The root's zoom lies within (0, 1]: 0 would leave no page at all.
        if (external != nullptr && value > 0.0 && value <= 1.0 && value != external->zoom)
        {
            // The zoom is set first because the layout is then run again at the unchanged window
            // size, which must see the new value. An unchanged zoom never gets here, which saves a
            // needless layout and redraw.
            external->zoom = value;
            external->OnResize(external->GetWidth(), external->GetHeight());
            external->SetNeedsRedraw(true);
        }
        break;
    }
    case kShowScreen:
    {
        settings->SetInt("showExternalAlways", choice);
        // While a song plays, or a picture or pause holds the projection, the window stays as it
        // is; the player applies the setting when it stops.
        ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
        // A player that was never made counts as idle, so the choice takes effect at once.
        const bool busy = player != nullptr && (player->IsPlaying() || player->IsPaused());
        if (!busy && external != nullptr)
            external->SetShown(choice != 0);
        break;
    }
    default:
        break;
    }
    return true;
}
