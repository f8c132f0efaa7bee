#pragma once

#include "screens/SettingsRows.h"

#include <cstdint>

// The two "Advanced Settings" pages, for what an operator rarely changes. Each row writes its
// setting as soon as its control moves and hands the value to whatever uses it at once. The
// creating screen sets the title, builds the page, initialises the table and pushes it; a page
// that comes back into view after leaving it is built again from what is stored then.

// Fade time of the track switches, the pitch-shift engine and the audio buffering. The engine
// and the buffering are read by the multiplayer when it next starts from idle.
//
// Section 0: [0] fade time. Section 1: [1] engine, [2] buffering, [3] high-priority buffering
// (shown only while buffering is on).
class ClsAudioAdvancedSettingsView : public ClsSettingsTableView
{
public:
    enum Tag : int32_t
    {
        kFadeTime = 0,
        kPitchChoice = 1,
        kDoubleBuffer = 2,
        kHighPriorityBuffer = 3,
    };
    static constexpr double kDefaultFadeTime = 2.0;

    ~ClsAudioAdvancedSettingsView() override;
    void Build() override;
    bool OnRowChanged(int32_t section, int32_t row) override;

    // "%.1lf Seconds".
    static ClsString FadeTimeLabel(double seconds);
};

// The projection window's chords, smooth changes, background brightness and zoom, and (with
// showScreenRow) whether the window shows only while something plays.
//
// Section 0: [0] chords, [1] smooth changes, [2] brightness. Section 1: [3] zoom. Section 2:
// [4] when the window shows.
class ClsDisplayAdvancedSettingsView : public ClsSettingsTableView
{
public:
    enum Tag : int32_t
    {
        kShowChords = 0,
        kSmoothChanges = 1,
        kBrightness = 2,
        kZoom = 3,
        kShowScreen = 4,
    };
    static constexpr double kLeastZoom = 0.9;

    ~ClsDisplayAdvancedSettingsView() override;
    void Build() override;
    bool OnRowChanged(int32_t section, int32_t row) override;

    bool showScreenRow = false;
};
