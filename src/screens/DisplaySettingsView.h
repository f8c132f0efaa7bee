#pragma once

#include "online/DataManager.h"
#include "screens/SettingsRows.h"

#include <cstdint>

class ClsBackgroundView;

// "Display Settings": the projection's default background, what the operator window shows
// (chords, background brightness, extra sections), what the projection window shows and where
// (lyrics, monitor, full screen or window), the CCLI licence number for the credits, and the way
// to the advanced display page. Every change is stored at once and reaches the running windows
// at once.
//
// Pushed from the settings tab, and held by the playing screen as its display quick panel. The
// rows are rebuilt from the stored settings on Setup, on Build, after a background was chosen,
// when the data manager reports changed data and when the screen comes back into view after
// leaving it.
class ClsDisplaySettingsView : public ClsSettingsTableView, public ClsDataManagerTarget
{
public:
    enum Tag : int32_t
    {
        kBackground = 0,
        kShowChords = 1,
        kBrightness = 2,
        kExtraSections = 3,
        kShowLyrics = 4,
        kAdvanced = 5,
        kMonitor = 6,
        kFullScreen = 7,
        kCcliNumber = 8,
    };
    static constexpr int32_t kPreviewWidth = 300;
    static constexpr int32_t kPreviewHeight = 169;
    // Beyond any monitor count: a larger stored choice is no monitor at all.
    static constexpr int32_t kLargestMonitorChoice = 1000;

    ClsDisplaySettingsView();
    ~ClsDisplaySettingsView() override;

    // Titled "Display Settings", built and initialised.
    bool Setup();
    void Build() override;

    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    // The background chooser's answer (the sender is the chooser): stored, shown and sent to the
    // projection.
    bool OnBackgroundChosen(ClsPointer<ClsView> sender);
    void OnDataChanged() override;

    // The monitors the projection window can go to: its display's count, 1 without a display.
    static int32_t MonitorCount();

    // The preview of the current build.
    ClsPointer<ClsBackgroundView> preview;
};
