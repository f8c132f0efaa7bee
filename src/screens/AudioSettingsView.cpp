/*
 * Builds the table of audio settings from the stored values and saves each change as soon as a row
 * reports it. Setup calls Build, which tags the rows, and OnRowChanged uses the tags to pick the
 * setting; track levels and the main volume also go straight to the multiplayer, while the talk
 * volume is only stored. Switching off one of the two guitar tracks switches the other on. The
 * last row opens the advanced settings on the same stack.
 */
#include "screens/AudioSettingsView.h"

#include "core/Log.h"
#include "data/Settings.h"
#include "player/MultiPlayer.h"
#include "screens/AdvancedSettingsView.h"
#include "screens/SettingsRows.h"

ClsAudioSettingsView::ClsAudioSettingsView() = default;

ClsAudioSettingsView::~ClsAudioSettingsView()
{
    trackRow.Release();
    acousticRow.Release();
    titleFont.Close();
    Clear();
    EndUpdate();
}

bool ClsAudioSettingsView::Setup()
{
    SetTitle("Audio Settings");
    Build();
    return Init();
}

// Turns a level from 0 to 1 into whole percents, so 0.5 reads "50%"; the doubled percent sign
// prints a single one.
ClsString ClsAudioSettingsView::TalkVolumeLabel(double volume)
{
    ClsString label;
    label.Format("%.0lf%%", volume * 100.0);
    return label;
}

void ClsAudioSettingsView::Build()
{
    Clear();
    // Unset, the guitars follow the main track, as the multiplayer plays them.
    const int32_t main = StoredChoice("trackMain", 0, 1, 1);
    const int32_t acoustic = StoredChoice("trackAcoustic", 0, 1, main);

    SetSectionHeader(SettingsHeader("Tracks"));
    // This row and the acoustic one are kept in members because SwitchTrack may have to move the
    // toggle the user did not touch.
    trackRow = MakeOnOffRow("Track", main, kTrackMain);
    AddRow(true, trackRow);
    acousticRow = MakeOnOffRow("Acoustic guitars", acoustic, kTrackAcoustic);
    AddRow(true, acousticRow);
    AddRow(true, MakeSliderRow("Vocals", 0.0, 1.0, StoredLevel("trackVocals", 0.0, 1.0, 1.0), kVocals));

    AddSection();
    SetSectionHeader(SettingsHeader("Main Volume"));
    AddRow(true, MakeSliderRow("", 0.0, 1.0, StoredLevel("mainVolume", 0.0, 1.0, 1.0), kMainVolume));
    SetSectionFooter(SettingsFooter("(This is the overall volume of the app. It may be preferrable to leave this on "
                                    "maximum and control the volume using your sound system's own settings.)"));

    AddSection();
    SetSectionHeader(SettingsHeader("Talk Volume"));
    const double talk = StoredLevel("talkVolume", 0.0, 1.0, 0.5);
    AddRow(true, MakeSliderRow(TalkVolumeLabel(talk), 0.0, 1.0, talk, kTalkVolume));
    SetSectionFooter(SettingsFooter("(This is the relative volume when the 'Talk' button is pressed.)"));

    AddSection();
    SetSectionHeader(SettingsHeader(""));
    AddRow(true, MakeDisclosureRow("Advanced Settings", kAdvanced));
    SetSectionFooter(SettingsFooter(" "));
    EndUpdate();
    MarkBuilt();
}

// Build reads every value from the settings again, so the rows catch up with changes made
// elsewhere.
void ClsAudioSettingsView::OnDataChanged()
{
    Build();
}

// Stores and applies one track's switch and makes sure that switching it off leaves the other on.
// Turning "Track" off stores trackMain as 0 and sets its level to 0.0, then stores trackAcoustic
// as 1 at level 1.0, whatever it was before.
void ClsAudioSettingsView::SwitchTrack(int32_t tag, int32_t on)
{
    ClsSettings* settings = ClsSettings::Instance();
    ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
    const bool main = tag == kTrackMain;
    settings->SetInt(main ? "trackMain" : "trackAcoustic", on);
    player->SetTrackLevel(main ? ClsMultiPlayer::TrackMain : ClsMultiPlayer::TrackAcoustic, on != 0 ? 1.0f : 0.0f);
    if (on != 0)
        return;
    settings->SetInt(main ? "trackAcoustic" : "trackMain", 1);
    player->SetTrackLevel(main ? ClsMultiPlayer::TrackAcoustic : ClsMultiPlayer::TrackMain, 1.0f);
    ClsPointer<ClsTableToggleRowView>& other = main ? acousticRow : trackRow;
    // Moves the toggle to match what was just stored. Should this report a change of its own, the
    // call comes back with 1 and ends at the early return above.
    if (!other.IsEmpty())
        other->toggle.SetSelection(1);
}

bool ClsAudioSettingsView::OnRowChanged(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    ClsSettings* settings = ClsSettings::Instance();
    // The casts below are unchecked, so each tag must stay on the kind of row Build gives it:
    // toggles for the two tracks, sliders for the levels.
    switch (found->tag)
    {
    case kTrackMain:
    case kTrackAcoustic:
        SwitchTrack(found->tag, static_cast<ClsTableToggleRowView*>(found.Raw())->toggle.selected);
        break;
    case kVocals:
    {
        const double value = static_cast<ClsTableSliderRowView*>(found.Raw())->slider.value;
        settings->SetDouble("trackVocals", value);
        ClsMultiPlayer::GetInstance()->SetTrackLevel(ClsMultiPlayer::TrackVocals, static_cast<float>(value));
        break;
    }
    case kMainVolume:
    {
        const double value = static_cast<ClsTableSliderRowView*>(found.Raw())->slider.value;
        settings->SetDouble("mainVolume", value);
        ClsMultiPlayer::GetInstance()->SetMainVolume(static_cast<float>(value));
        break;
    }
    case kTalkVolume:
    {
        auto* slider = static_cast<ClsTableSliderRowView*>(found.Raw());
        const double value = slider->slider.value;
        // This slider's label is its value, so it is rewritten with each movement.
        slider->SetText(TalkVolumeLabel(value));
        settings->SetDouble("talkVolume", value);
        break;
    }
    default:
        break;
    }
    return true;
}

bool ClsAudioSettingsView::OnRowSelected(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found) || found->tag != kAdvanced)
        return true;
    ClsStackView* stack = StackOfScreen(*this);
    if (stack == nullptr)
    {
        Log("Error: ClsAudioSettingsView::OnRowSelected the screen is on no stack\n");
        return true;
    }
    // The page is given its title, rows and Init before the push, so the stack receives it
    // complete.
    ClsPointer<ClsAudioAdvancedSettingsView> page(new ClsAudioAdvancedSettingsView());
    page->SetTitle("Advanced Settings");
    page->Build();
    page->Init();
    stack->Push(ClsPointer<ClsStackableView>(page), ClsPointer<ClsStackableView>(GetSelf(), this));
    return true;
}
