#pragma once

#include "core/Pointer.h"
#include "online/DataManager.h"
#include "screens/SettingsRows.h"
#include "ui/tables/TableRowKinds.h"

#include <cstdint>

// "Audio Settings": which tracks of a song play (main track, acoustic guitars), the vocals'
// level, the overall volume and the volume while "Talk" is in force, and the way to the
// advanced audio page. Every change is stored at once and reaches the running multiplayer at
// once; the talk volume is read by the line-up when Talk is next asked for. The main track and
// the guitars are never both off: switching one off switches the other on.
//
// Pushed from the settings tab, and held by the playing screen as its audio quick panel. The
// rows are rebuilt from the stored settings on Setup, on Build, when the data manager reports
// changed data and when the screen comes back into view after leaving it.
class ClsAudioSettingsView : public ClsSettingsTableView, public ClsDataManagerTarget
{
public:
    enum Tag : int32_t
    {
        kTrackMain = 0,
        kTrackAcoustic = 1,
        kVocals = 2,
        kMainVolume = 3,
        kTalkVolume = 4,
        kAdvanced = 5,
    };

    ClsAudioSettingsView();
    ~ClsAudioSettingsView() override;

    // Titled "Audio Settings", built and initialised.
    bool Setup();
    void Build() override;

    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    void OnDataChanged() override;

    // "%.0lf%%" of the volume times 100.
    static ClsString TalkVolumeLabel(double volume);

    // The two track rows of the current build.
    ClsPointer<ClsTableToggleRowView> trackRow;
    ClsPointer<ClsTableToggleRowView> acousticRow;

private:
    // Stores the track switch (main or guitars) and hands its level to the multiplayer; switching
    // one off switches the other on.
    void SwitchTrack(int32_t tag, int32_t on);
};
