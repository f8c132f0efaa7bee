// The audio and display settings screens and their advanced pages in process: the rows they
// show for what is stored (nothing, or values no control offers), what each change stores in the
// Settings table, and what it hands to the multiplayer, the projection window and the operator
// window's lyric views.
#include "core/Application.h"
#include "core/Globals.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "player/MultiPlayer.h"
#include "screens/AdvancedSettingsView.h"
#include "screens/AudioSettingsView.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/DisplaySettingsView.h"
#include "shell/CoreControl.h"
#include "shell/PlayingView.h"
#include "shell/projection/BackgroundView.h"
#include "player/ArrangementPlayer.h"
#include "support/OnLoop.h"
#include "support/TestDatabase.h"
#include "support/TestServers.h"
#include "ui/display/Display.h"
#include "ui/draw/ViewDraw.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/FocusView.h"
#include "ui/views/StackView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A projection display with three monitors and no window.
class ThreeMonitors : public ClsDisplay
{
public:
    // Three monitors give the monitor toggle five options: 0 "Off", 1 "Auto", and 2 to 4 for the
    // monitors themselves.
    int32_t GetMonitorCount() override { return 3; }
};

// The screen that pushed a settings screen (the settings tab's place).
class Opener : public ClsStackableView
{
};

// Fixture for the settings screens: a real database, a view stack with an opener at its root, and
// the application object whose projection and operator windows the screens change. Tests write
// rows into the Settings table, open a screen, work its controls through Choose and Slide, and
// then compare the table with the live objects.
class SettingsViewsTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The database has to be there first, because the screens and the settings object read and
        // write its Settings table.
        DatabaseTest::SetUp();
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        stack->SetSelf(stack);
        stack->SetSize(400, 2000, 0, 1.2);
        stack->InitBackButton();
        // The opener is entry one of the stack, so a settings screen on top of it makes two
        // entries and an advanced page three. The tests count on these numbers.
        stack->SetRootView(opener);
        // The projection's page hears the player as the program's does.
        external.page->Register(true);
    }
    // Takes things down in the reverse direction: player, views and focus first, then the shared
    // instances, and the database last, so that nothing that may still use the Settings table
    // outlives it.
    void TearDown() override
    {
        ClsArrangementPlayer::FreeInstance();
        // A test may have pointed this at a ThreeMonitors in its own body. That object is already
        // gone here, and a failed ASSERT can leave the test before it resets the pointer itself.
        control.GetExternalView().display = nullptr;
        ClsFocusView::ClearFocus();
        ClsKeyboardManager::FreeInstance();
        stack = ClsPointer<ClsStackView>();
        ClsMultiPlayer::FreeInstance();
        ClsDataManager::Free();
        // Dropped so that the next test gets a settings object of its own and not one that has
        // seen this test's database.
        ClsSettings::Free();
        DatabaseTest::TearDown();
    }

    // Stored as the web service's settings reply or an older program would leave them: text.
    void Store(const std::string& key, const std::string& value)
    {
        // The row is written behind the settings object's back, so the old object goes first and
        // the next Instance() starts with the new row in the table.
        ClsSettings::Free();
        Sql("INSERT OR REPLACE INTO Settings (key, value) VALUES ('" + key + "', '" + value + "');");
    }
    // Unlike Store, this makes the settings object before it writes the rows and frees it
    // afterwards, so the screen under test meets the rows with a fresh object. An empty list is
    // fine and leaves the table as it is.
    void StoreAll(const std::vector<std::pair<std::string, std::string>>& values)
    {
        ClsSettings::Instance();
        for (const auto& [key, value] : values)
            Sql("INSERT OR REPLACE INTO Settings (key, value) VALUES ('" + key + "', '" + value + "');");
        ClsSettings::Free();
    }
    // The Settings row as the table holds it ("" when there is none).
    std::string Stored(const std::string& key)
    {
        return Scalar("SELECT value FROM Settings WHERE key = '" + key + "'");
    }

    // A stored double, as its text reads (the store writes six decimals).
    double StoredNumber(const std::string& key)
    {
        // A missing row gives -1.0, which no test expects, so a value that was not stored shows up
        // as a failed comparison and not as an exception from stod. Six decimals are enough for
        // the numbers used here: 2.37 is stored as 2.370000 and reads back as the same double.
        const std::string text = Stored(key);
        return text.empty() ? -1.0 : std::stod(text);
    }

    // Opens a screen as the program would: Setup, then a push on top of the opener, then a size.
    // The size comes last and matters to the callers, because Choose needs toggles that have a
    // width.
    template <class Screen> ClsPointer<Screen> Open(ClsPointer<Screen> screen)
    {
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(screen->Setup());
        stack->Push(ClsPointer<ClsStackableView>(screen), ClsPointer<ClsStackableView>(opener));
        screen->SetSize(400, 2000, 0, 1.2);
        return screen;
    }
    // Finds a row by its place and casts it to the type the test expects, so a row of the wrong
    // kind fails with its section and row in the message. The reference points into the table's
    // own row: after the table has been rebuilt, the row has to be looked up again.
    template <class Row> static Row& RowAt(ClsTableView& table, int32_t section, int32_t row)
    {
        ClsPointer<ClsTableRowView> found;
        EXPECT_TRUE(table.GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), found))
            << section << "/" << row;
        auto* typed = dynamic_cast<Row*>(found.Raw());
        EXPECT_NE(typed, nullptr) << section << "/" << row;
        return *typed;
    }
    // A click in the middle of the option, as the pointer gives it.
    static void Choose(ClsTableToggleRowView& row, int32_t option)
    {
        // The toggle itself says where its options lie, so the click follows the real layout and
        // needs no pixel numbers in the tests. An option that starts at 60 and is 60 wide is
        // clicked at 90.
        std::vector<int32_t> lefts;
        std::vector<int32_t> widths;
        row.toggle.Spans(lefts, widths);
        ASSERT_LT(static_cast<size_t>(option), lefts.size());
        // Fails when the table was not given a size before the click. Without this check the click
        // would land on nothing and the test would fail later with a less clear message.
        ASSERT_GT(widths[static_cast<size_t>(option)], 0) << "the toggle has no width";
        row.toggle.OnClick(lefts[static_cast<size_t>(option)] + widths[static_cast<size_t>(option)] / 2,
                           row.toggle.GetHeight() / 2);
    }
    // Sets the value and calls the slider's callback directly, without a pointer drag. The screen
    // therefore gets exactly the number the test names, such as 2.37, with no rounding to a pixel
    // position.
    static void Slide(ClsTableSliderRowView& row, double value)
    {
        row.slider.value = value;
        ASSERT_TRUE(row.slider.callback.IsSet()) << "the slider reports to nobody";
        row.slider.callback.Call(row.slider);
    }
    // The texts come in the toggle's order, so a text's index here is the number that
    // toggle.selected and Choose use for it.
    static std::vector<std::string> Options(ClsTableToggleRowView& row)
    {
        std::vector<std::string> texts;
        for (const ClsToggleOption& option : row.toggle.options)
            texts.push_back(option.label.text.CStr());
        return texts;
    }
    // The screen that was pushed last, cast to the type the test expects to find there. It stays
    // owned by the stack, so the reference ends with its pop.
    template <class Screen> Screen& Top()
    {
        auto* top = dynamic_cast<Screen*>(stack->entries.back().view.Raw());
        EXPECT_NE(top, nullptr);
        return *top;
    }

    // The program's application object, never started: its two root views are what the screens
    // change.
    ClsCoreControl control;
    // Bound to a part of control, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    ClsExternalView& external = control.GetExternalView();
    ClsPointer<Opener> opener{new Opener};
    ClsPointer<ClsStackView> stack;
    // SDL reads this variable when its audio starts, and its dummy driver needs no sound device.
    // As a member it is set before SetUp runs and lasts until the fixture is destroyed.
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};

// ------------------------------------------------------------------------------ audio page

struct AudioPageRows
{
    // One case: the rows put into the table, and then what the page has to show for them. The
    // whole numbers below are option indexes of the toggles, which need not equal the stored
    // values.
    std::vector<std::pair<std::string, std::string>> stored;
    double fadeTime;
    const char* fadeLabel;
    // The stored choice plus one: -1, 0 and 1 are the options 0 "Fast", 1 "Auto" and 2 "Quality".
    int32_t pitch;
    int32_t buffering;
    int32_t highPriority;
    // Follows the buffering toggle: the high-priority row is shown while buffering is on and
    // hidden while it is off.
    bool highPriorityShown;
};

TEST_F(SettingsViewsTest, TheAdvancedAudioPageShowsDefaultsForWhatNoControlOffers)
{
    // A number outside the slider's range gives the default and not the nearest end: 0.2 shows as
    // 2.0 seconds, not 1.0. A fraction for a toggle (0.5) also gives its default, while plain text
    // reads as 0 and so switches buffering off and hides the row below. The label for 4.25 is
    // "4.2" because 4.25 is an exact half in binary and the formatting rounds it to the even
    // digit.
    const AudioPageRows cases[] = {
        {{}, 2.0, "2.0 Seconds", 1, 1, 1, true},
        {{{"fadeTime", "4.25"}, {"pitchChoice", "-1"}, {"useDoubleBuffer", "0"}, {"useHighPriorityDoubleBuffer", "0"}},
         4.25, "4.2 Seconds", 0, 0, 0, false},
        {{{"fadeTime", "1"}, {"pitchChoice", "1"}}, 1.0, "1.0 Seconds", 2, 1, 1, true},
        // Values no control offers show its default, and nothing is written back.
        {{{"fadeTime", "nan"}, {"pitchChoice", "7"}, {"useDoubleBuffer", "5"}, {"useHighPriorityDoubleBuffer", "-3"}},
         2.0, "2.0 Seconds", 1, 1, 1, true},
        {{{"fadeTime", "0.2"}, {"pitchChoice", "-2"}, {"useDoubleBuffer", "0.5"}}, 2.0, "2.0 Seconds", 1, 1, 1, true},
        {{{"fadeTime", "inf"}, {"pitchChoice", "1e12"}, {"useDoubleBuffer", "text"}}, 2.0, "2.0 Seconds", 1, 0, 1,
         false},
    };
    for (const AudioPageRows& c : cases)
    {
        // Each case starts from an empty table, so that a key it leaves out is really unset and
        // not left over from the case before.
        Sql("DELETE FROM Settings;");
        StoreAll(c.stored);
        // Build alone makes the rows from the stored values. The page needs no stack and no size
        // here, because nothing is clicked.
        ClsAudioAdvancedSettingsView page;
        page.Build();
        SCOPED_TRACE(c.fadeLabel + std::string(" ") + std::to_string(c.stored.size()));
        ASSERT_EQ(page.sections.size(), 2u);
        EXPECT_EQ(page.sections[0].header->title, "FADE TIME");
        EXPECT_EQ(page.sections[0].footer->title, "Fade time when switching track or acoustic guitars on/off.");
        EXPECT_TRUE(page.sections[1].header.IsEmpty());
        EXPECT_EQ(page.sections[1].footer->title,
                  "If there is any audio 'stuttering' please try changing these to suit your device");
        auto& fade = RowAt<ClsTableSliderRowView>(page, 0, 0);
        EXPECT_EQ(fade.label.text, c.fadeLabel);
        EXPECT_EQ(fade.slider.value, c.fadeTime);
        EXPECT_EQ(fade.slider.minimum, 1.0);
        EXPECT_EQ(fade.slider.maximum, 5.0);
        auto& pitch = RowAt<ClsTableToggleRowView>(page, 1, 0);
        EXPECT_EQ(Options(pitch), (std::vector<std::string>{"Fast", "Auto", "Quality"}));
        EXPECT_EQ(pitch.toggle.selected, c.pitch);
        EXPECT_EQ(pitch.controlWidth, 180);
        EXPECT_EQ(RowAt<ClsTableToggleRowView>(page, 1, 1).toggle.selected, c.buffering);
        auto& high = RowAt<ClsTableToggleRowView>(page, 1, 2);
        EXPECT_EQ(high.toggle.selected, c.highPriority);
        // A hidden row stays in its section and keeps its index and its selection; just this flag
        // changes. That is why RowAt finds it in either state.
        EXPECT_EQ(high.shownInTable, c.highPriorityShown);
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(Stored(key), value) << key;
    }
}

// Opens the page through its row in the audio settings, then follows each change into the table
// and, for the fade time, on to the multiplayer.
TEST_F(SettingsViewsTest, TheAdvancedAudioPageStoresEachChangeAndHandsTheFadeTimeOver)
{
    // With both values stored as off, the high-priority row starts hidden, and the test can tell a
    // kept "0" from the default, which is on.
    Store("useDoubleBuffer", "0");
    Store("useHighPriorityDoubleBuffer", "0");
    ClsPointer<ClsAudioSettingsView> audio = Open(ClsPointer<ClsAudioSettingsView>(new ClsAudioSettingsView));
    // Section 3, row 0 is the "Advanced Settings" row. Selecting it pushes the page on top of the
    // audio settings.
    ASSERT_TRUE(audio->OnRowSelected(3, 0));
    ASSERT_EQ(stack->entries.size(), 3u);
    auto& page = Top<ClsAudioAdvancedSettingsView>();
    EXPECT_EQ(page.titleLabel.text, "Advanced Settings");
    // Open sized just the audio settings. The page needs a size of its own before its toggles can
    // be clicked.
    page.SetSize(400, 2000, 0, 1.2);

    // The value as the slider gives it; the label with one decimal.
    Slide(RowAt<ClsTableSliderRowView>(page, 0, 0), 2.37);
    EXPECT_DOUBLE_EQ(StoredNumber("fadeTime"), 2.37);
    EXPECT_EQ(RowAt<ClsTableSliderRowView>(page, 0, 0).label.text, "2.4 Seconds");
    // The player holds a float, and 2.37 has no exact float, so the comparison allows for the
    // rounding. The label check above rounds the same value to "2.4".
    EXPECT_FLOAT_EQ(ClsMultiPlayer::GetInstance()->fadeTime, 2.37f);

    Choose(RowAt<ClsTableToggleRowView>(page, 1, 0), 0);
    // The page stores the option index minus one: option 0 is kept as -1 and option 2 as 1.
    EXPECT_EQ(Stored("pitchChoice"), "-1");
    Choose(RowAt<ClsTableToggleRowView>(page, 1, 0), 2);
    EXPECT_EQ(Stored("pitchChoice"), "1");

    // Buffering on brings the high-priority row below it, off hides it again; its value stays.
    auto& high = RowAt<ClsTableToggleRowView>(page, 1, 2);
    // This reference is used to the end of the test. That works because switching the buffering
    // shows or hides the row without making a new one.
    EXPECT_FALSE(high.shownInTable);
    Choose(RowAt<ClsTableToggleRowView>(page, 1, 1), 1);
    EXPECT_EQ(Stored("useDoubleBuffer"), "1");
    EXPECT_TRUE(high.shownInTable);
    Choose(RowAt<ClsTableToggleRowView>(page, 1, 1), 0);
    EXPECT_EQ(Stored("useDoubleBuffer"), "0");
    EXPECT_FALSE(high.shownInTable);
    EXPECT_EQ(Stored("useHighPriorityDoubleBuffer"), "0");
    // Buffering goes on again first, because the high-priority row has to be shown before the
    // operator could click it.
    Choose(RowAt<ClsTableToggleRowView>(page, 1, 1), 1);
    Choose(high, 1);
    EXPECT_EQ(Stored("useHighPriorityDoubleBuffer"), "1");

    // A change for a row that is gone is ignored.
    EXPECT_TRUE(page.OnRowChanged(1, 9));
    // Neither place exists: section 1 has the rows 0 to 2, and there is no section -1. Both calls
    // still have to answer true and leave the page standing.
    EXPECT_TRUE(page.OnRowChanged(-1, 0));
}

// ---------------------------------------------------------------------------- display page

struct DisplayPageRows
{
    // One case for the advanced display page. For its toggles the stored number and the option
    // index are the same, so "smoothChanges" 2 is option 2, "On".
    std::vector<std::pair<std::string, std::string>> stored;
    int32_t chords;
    int32_t smooth;
    double brightness;
    double zoom;
    // Checked just in the pass that has the screen row, since the other pass has no such toggle.
    int32_t showScreen;
};

TEST_F(SettingsViewsTest, TheAdvancedDisplayPageShowsDefaultsForWhatNoControlOffers)
{
    // The brightness is good from 0 to 1 and the zoom from 0.9 to 1. Anything else, such as 1.5,
    // -0.1 or a zoom of 0.5, shows as 1.0, which is the default and not the nearest end: a zoom of
    // 0.5 does not become 0.9. For "smoothChanges" the default is option 1, so 3 and -1 both show
    // "Auto".
    const DisplayPageRows cases[] = {
        {{}, 0, 1, 1.0, 1.0, 1},
        {{{"showChordsExternal", "1"}, {"smoothChanges", "2"}, {"brightnessExternal", "0.25"}, {"zoom", "0.95"},
          {"showExternalAlways", "0"}},
         1, 2, 0.25, 0.95, 0},
        {{{"smoothChanges", "0"}}, 0, 0, 1.0, 1.0, 1},
        {{{"showChordsExternal", "3"}, {"smoothChanges", "3"}, {"brightnessExternal", "nan"}, {"zoom", "0"},
          {"showExternalAlways", "-1"}},
         0, 1, 1.0, 1.0, 1},
        {{{"smoothChanges", "-1"}, {"brightnessExternal", "1.5"}, {"zoom", "0.5"}}, 0, 1, 1.0, 1.0, 1},
        {{{"brightnessExternal", "-0.1"}, {"zoom", "inf"}}, 0, 1, 1.0, 1.0, 1},
    };
    for (const DisplayPageRows& c : cases)
    {
        Sql("DELETE FROM Settings;");
        StoreAll(c.stored);
        // The page exists with and without the choice of when the projection is shown. The first
        // two sections have to be the same in both forms.
        for (bool screenRow : {false, true})
        {
            SCOPED_TRACE(std::to_string(c.stored.size()) + (screenRow ? " with the screen row" : ""));
            ClsDisplayAdvancedSettingsView page;
            // Has to be set before Build, which decides there whether to make the third section.
            page.showScreenRow = screenRow;
            page.Build();
            ASSERT_EQ(page.sections.size(), screenRow ? 3u : 2u);
            auto& chords = RowAt<ClsTableToggleRowView>(page, 0, 0);
            EXPECT_EQ(Options(chords), (std::vector<std::string>{"Off", "On"}));
            EXPECT_EQ(chords.toggle.selected, c.chords);
            auto& smooth = RowAt<ClsTableToggleRowView>(page, 0, 1);
            EXPECT_EQ(Options(smooth), (std::vector<std::string>{"Off", "Auto", "On"}));
            EXPECT_EQ(smooth.toggle.selected, c.smooth);
            EXPECT_EQ(smooth.controlWidth, 150);
            EXPECT_EQ(RowAt<ClsTableSliderRowView>(page, 0, 2).slider.value, c.brightness);
            EXPECT_EQ(page.sections[1].header->title, "OVERSCAN");
            EXPECT_EQ(page.sections[1].footer->title,
                      "Some displays show the output too large. Use slider to reduce the size to fit.");
            auto& zoom = RowAt<ClsTableSliderRowView>(page, 1, 0);
            EXPECT_EQ(zoom.label.text, "Zoom");
            EXPECT_EQ(zoom.slider.value, c.zoom);
            EXPECT_EQ(zoom.slider.minimum, 0.9);
            EXPECT_EQ(zoom.slider.maximum, 1.0);
            if (screenRow)
            {
                auto& screen = RowAt<ClsTableToggleRowView>(page, 2, 0);
                EXPECT_EQ(Options(screen), (std::vector<std::string>{"When playing", "Always"}));
                EXPECT_EQ(screen.toggle.selected, c.showScreen);
                EXPECT_EQ(screen.controlWidth, 200);
            }
        }
    }
}

// Each change on this page has to reach the projection window in the same call, without the page
// being closed first. The test reads the live objects straight after every change.
TEST_F(SettingsViewsTest, TheAdvancedDisplayPageChangesTheProjectionAtOnce)
{
    // A full HD projection gives whole numbers for the zoom checks further down.
    external.SetSize(1920, 1080, 0, 1.2);
    ClsPointer<ClsDisplaySettingsView> display = Open(ClsPointer<ClsDisplaySettingsView>(new ClsDisplaySettingsView));
    // Section 2, row 1 of the display settings is the "Advanced Settings" row.
    ASSERT_TRUE(display->OnRowSelected(2, 1));
    ASSERT_EQ(stack->entries.size(), 3u);
    auto& page = Top<ClsDisplayAdvancedSettingsView>();
    // The display settings ask for the screen row when they open the page; a page made directly
    // gets it just when its maker sets the flag.
    EXPECT_TRUE(page.showScreenRow);
    EXPECT_EQ(page.titleLabel.text, "Advanced Settings");
    page.SetSize(400, 2000, 0, 1.2);

    Choose(RowAt<ClsTableToggleRowView>(page, 0, 0), 1);
    EXPECT_EQ(Stored("showChordsExternal"), "1");
    EXPECT_TRUE(external.page->showChords);
    Choose(RowAt<ClsTableToggleRowView>(page, 0, 0), 0);
    EXPECT_FALSE(external.page->showChords);

    // "Auto" and "On" cross-fade alike.
    for (const auto& [option, fade] : {std::pair{0, 0}, std::pair{2, 750}, std::pair{0, 0}, std::pair{1, 750}})
    {
        // "Off" comes before "On" and before "Auto" in the list, so each 750 has to come from the
        // click just made and cannot be left over from the other option.
        Choose(RowAt<ClsTableToggleRowView>(page, 0, 1), option);
        EXPECT_EQ(Stored("smoothChanges"), std::to_string(option));
        EXPECT_EQ(external.page->fadeTime, fade) << option;
    }

    Slide(RowAt<ClsTableSliderRowView>(page, 0, 2), 0.4);
    EXPECT_DOUBLE_EQ(StoredNumber("brightnessExternal"), 0.4);
    // Compared exactly, because the page's brightness is a double and takes the slider's number
    // unchanged.
    EXPECT_EQ(external.page->brightness, 0.4);

    // Zoom 0.9 shrinks the page at once and centres it between black bands.
    Slide(RowAt<ClsTableSliderRowView>(page, 1, 0), 0.9);
    EXPECT_DOUBLE_EQ(StoredNumber("zoom"), 0.9);
    EXPECT_EQ(external.zoom, 0.9);
    // Nine tenths of the window: 1920 * 0.9 = 1728 and 1080 * 0.9 = 972.
    EXPECT_EQ(external.page->GetWidth(), 1728);
    EXPECT_EQ(external.page->GetHeight(), 972);
    // Half of what is left over on each side: (1920 - 1728) / 2 = 96 and (1080 - 972) / 2 = 54.
    // GetFinal gives the place where the page ends up.
    EXPECT_EQ(static_cast<int32_t>(external.page->x.GetFinal()), 96);
    EXPECT_EQ(static_cast<int32_t>(external.page->y.GetFinal()), 54);
    Slide(RowAt<ClsTableSliderRowView>(page, 1, 0), 1.0);
    // Zoom 1.0 brings back the full width, so the size is worked out from the window and not from
    // the page as it was already shrunk.
    EXPECT_EQ(external.page->GetWidth(), 1920);

    // Nothing plays: "When playing" hides the window at once, "Always" shows it.
    Choose(RowAt<ClsTableToggleRowView>(page, 2, 0), 0);
    EXPECT_EQ(Stored("showExternalAlways"), "0");
    EXPECT_EQ(external.shown, 0);
    Choose(RowAt<ClsTableToggleRowView>(page, 2, 0), 1);
    EXPECT_EQ(Stored("showExternalAlways"), "1");
    EXPECT_EQ(external.shown, 1);
}

// ------------------------------------------------------------------------- audio settings

struct AudioRows
{
    // One case for the audio settings. The track and guitar values are option indexes, 0 "Off" and
    // 1 "On"; the three volumes are fractions from 0 to 1.
    std::vector<std::pair<std::string, std::string>> stored;
    int32_t track;
    int32_t acoustic;
    double vocals;
    double volume;
    double talk;
    const char* talkLabel;
};

TEST_F(SettingsViewsTest, AudioSettingsShowTheStoredValuesOrTheDefaults)
{
    // Both ends of a volume's range are real choices: a talk volume of 0 shows as "0%" and not as
    // the default of 50%. Just beyond the end, 1.01 falls back to the default. An invalid main
    // track counts as on, so in the last case the unset guitars follow it and are on too.
    const AudioRows cases[] = {
        {{}, 1, 1, 1.0, 1.0, 0.5, "50%"},
        {{{"trackMain", "1"}, {"trackAcoustic", "0"}, {"trackVocals", "0.3"}, {"mainVolume", "0.8"},
          {"talkVolume", "0.25"}},
         1, 0, 0.3, 0.8, 0.25, "25%"},
        // Unset, the guitars follow the main track, as the multiplayer plays them.
        {{{"trackMain", "0"}}, 0, 0, 1.0, 1.0, 0.5, "50%"},
        {{{"trackMain", "7"}, {"trackAcoustic", "nan"}, {"trackVocals", "nan"}, {"mainVolume", "-1"},
          {"talkVolume", "2"}},
         1, 1, 1.0, 1.0, 0.5, "50%"},
        {{{"trackMain", "-1"}, {"trackVocals", "1.01"}, {"mainVolume", "inf"}, {"talkVolume", "0"}}, 1, 1, 1.0, 1.0,
         0.0, "0%"},
    };
    for (const AudioRows& c : cases)
    {
        Sql("DELETE FROM Settings;");
        StoreAll(c.stored);
        SCOPED_TRACE(std::to_string(c.stored.size()) + " " + c.talkLabel);
        ClsPointer<ClsAudioSettingsView> view(new ClsAudioSettingsView);
        ASSERT_TRUE(view->Setup());
        EXPECT_EQ(view->titleLabel.text, "Audio Settings");
        ASSERT_EQ(view->sections.size(), 4u);
        EXPECT_EQ(view->sections[0].header->title, "TRACKS");
        auto& track = RowAt<ClsTableToggleRowView>(*view, 0, 0);
        EXPECT_EQ(track.label.text, "Track");
        EXPECT_EQ(Options(track), (std::vector<std::string>{"Off", "On"}));
        EXPECT_EQ(track.toggle.selected, c.track);
        // The screen keeps its own pointers to these two rows beside the table's. They have to be
        // the very rows in the table, or a change made through them would not show.
        EXPECT_EQ(view->trackRow.Raw(), &track);
        auto& acoustic = RowAt<ClsTableToggleRowView>(*view, 0, 1);
        EXPECT_EQ(acoustic.label.text, "Acoustic guitars");
        EXPECT_EQ(acoustic.toggle.selected, c.acoustic);
        EXPECT_EQ(view->acousticRow.Raw(), &acoustic);
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 0, 2).label.text, "Vocals");
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 0, 2).slider.value, c.vocals);
        EXPECT_EQ(view->sections[1].header->title, "MAIN VOLUME");
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 1, 0).label.text, "");
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 1, 0).slider.value, c.volume);
        EXPECT_EQ(view->sections[1].footer->title,
                  "(This is the overall volume of the app. It may be preferrable to leave this on maximum and control "
                  "the volume using your sound system's own settings.)");
        EXPECT_EQ(view->sections[2].header->title, "TALK VOLUME");
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 2, 0).label.text, c.talkLabel);
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 2, 0).slider.value, c.talk);
        EXPECT_EQ(view->sections[2].footer->title, "(This is the relative volume when the 'Talk' button is pressed.)");
        auto& advanced = RowAt<ClsTableTextRowView>(*view, 3, 0);
        EXPECT_EQ(advanced.textLabel.text, "Advanced Settings");
        // This row opens another page, so it carries an accessory and can be selected, unlike the
        // toggles and sliders above it.
        EXPECT_EQ(advanced.accessory, 1);
        EXPECT_TRUE(advanced.selectable);
        EXPECT_EQ(view->sections[3].footer->title, " ");
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(Stored(key), value) << key;
    }
}

// Switching one of the two off while the other is off turns the other on. The test checks the
// three places that have to agree after each click: the table, the toggles and the player's gains.
TEST_F(SettingsViewsTest, TheMainTrackAndTheGuitarsAreNeverBothOff)
{
    // Just the guitars are stored as off. The main track is unset and therefore on, so the next
    // click would leave both off.
    Store("trackAcoustic", "0");
    ClsPointer<ClsAudioSettingsView> view = Open(ClsPointer<ClsAudioSettingsView>(new ClsAudioSettingsView));
    ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
    auto& track = RowAt<ClsTableToggleRowView>(*view, 0, 0);
    auto& acoustic = RowAt<ClsTableToggleRowView>(*view, 0, 1);
    EXPECT_EQ(acoustic.toggle.selected, 0);

    // "Track" off with the guitars off turns the guitars on.
    Choose(track, 0);
    EXPECT_EQ(Stored("trackMain"), "0");
    EXPECT_EQ(Stored("trackAcoustic"), "1");
    // The toggle that was not clicked has to move as well. The reference taken before the click
    // still shows the change, so the row was updated in place.
    EXPECT_EQ(acoustic.toggle.selected, 1);
    // The gains are exactly 0 or 1 here, which a float holds without rounding, so plain equality
    // is enough.
    EXPECT_EQ(player->mainGain, 0.0f);
    EXPECT_EQ(player->acousticGain, 1.0f);

    // The guitars off while the track is off turn the track on.
    Choose(acoustic, 0);
    EXPECT_EQ(Stored("trackAcoustic"), "0");
    EXPECT_EQ(Stored("trackMain"), "1");
    EXPECT_EQ(track.toggle.selected, 1);
    EXPECT_EQ(player->mainGain, 1.0f);
    EXPECT_EQ(player->acousticGain, 0.0f);

    // The guitars on and off again while the track is on leave the track alone.
    Choose(acoustic, 1);
    // After this click the guitars are off and the track is on, which is allowed. The rule must
    // act on the state of the other toggle and not on every "Off".
    Choose(acoustic, 0);
    EXPECT_EQ(track.toggle.selected, 1);
    EXPECT_EQ(Stored("trackMain"), "1");
    EXPECT_EQ(player->mainGain, 1.0f);
    EXPECT_EQ(player->acousticGain, 0.0f);
}

// Moves the three sliders and checks where each value goes: vocals and main volume to the table
// and the player, the talk volume to the table and its own label.
TEST_F(SettingsViewsTest, AudioSlidersStoreAndReachTheMultiplayer)
{
    ClsPointer<ClsAudioSettingsView> view = Open(ClsPointer<ClsAudioSettingsView>(new ClsAudioSettingsView));
    ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
    Slide(RowAt<ClsTableSliderRowView>(*view, 0, 2), 0.35);
    EXPECT_DOUBLE_EQ(StoredNumber("trackVocals"), 0.35);
    // 0.35 has no exact float and needs the tolerant comparison, while the 0.5 used for the main
    // volume is exact and does not.
    EXPECT_FLOAT_EQ(player->vocalsGain, 0.35f);
    Slide(RowAt<ClsTableSliderRowView>(*view, 1, 0), 0.5);
    EXPECT_DOUBLE_EQ(StoredNumber("mainVolume"), 0.5);
    EXPECT_EQ(player->GetRequestedVolume(), 0.5f);
    // The talk volume's label follows the slider as it moves; nothing else changes.
    for (const auto& [value, label] : {std::pair{0.25, "25%"}, std::pair{0.254, "25%"}, std::pair{0.755, "76%"}})
    {
        // The label is a rounded percentage: 0.254 is 25.4 and shows "25%", 0.755 is 75.5 and
        // shows "76%". The table keeps the unrounded value, as the check after the loop shows.
        Slide(RowAt<ClsTableSliderRowView>(*view, 2, 0), value);
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 2, 0).label.text, label);
    }
    EXPECT_DOUBLE_EQ(StoredNumber("talkVolume"), 0.755);
    // Still the main volume from above: moving the talk slider does not change the volume asked of
    // the player.
    EXPECT_EQ(player->GetRequestedVolume(), 0.5f);

    // Changed data elsewhere (a synchronisation) rebuilds the rows from the store.
    ClsSettings::Instance()->SetDouble("talkVolume", 0.1);
    // The notification makes the screen read the store again. Its rows are new afterwards, so the
    // next line looks the row up afresh and does not use an earlier reference.
    ClsDataManager::Instance()->NotifyDataChanged();
    EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 2, 0).label.text, "10%");
    EXPECT_TRUE(view->OnRowChanged(7, 0));
    // Row 0 of section 0 is a toggle. Selecting it is accepted but opens nothing, so the stack
    // stays at the opener and this screen.
    EXPECT_TRUE(view->OnRowSelected(0, 0));
    EXPECT_EQ(stack->entries.size(), 2u);
}

// ----------------------------------------------------------------------- display settings

TEST_F(SettingsViewsTest, DisplaySettingsWithNothingStored)
{
    ClsPointer<ClsDisplaySettingsView> view(new ClsDisplaySettingsView);
    ASSERT_TRUE(view->Setup());
    EXPECT_EQ(view->titleLabel.text, "Display Settings");
    ASSERT_EQ(view->sections.size(), 4u);
    EXPECT_EQ(view->sections[0].header->title, "DEFAULT BACKGROUND");
    auto& background = RowAt<ClsTableGenericRowView>(*view, 0, 0);
    EXPECT_TRUE(background.selectable);
    // The row holds the screen's own preview object, so a change made to the preview shows in the
    // row.
    EXPECT_EQ(background.contentView.Raw(), view->preview.Raw());
    EXPECT_EQ(view->preview->GetWidth(), 300);
    // The preview has the 16:9 shape of a projection: 300 * 9 / 16 = 168.75, rounded to 169.
    EXPECT_EQ(view->preview->GetHeight(), 169);
    // With no background name stored, the preview falls back to a gradient.
    EXPECT_EQ(view->preview->GetMode(), ClsBackgroundView::kGradient);

    EXPECT_EQ(view->sections[1].header->title, "DEVICE DISPLAY");
    EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 1, 0).label.text, "Show chords");
    EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 1, 0).toggle.selected, 0);
    EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 1, 1).label.text, "Background Brightness");
    EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 1, 1).slider.value, 1.0);
    EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 1, 2).label.text, "Always show extra sections");
    EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 1, 2).toggle.selected, 0);

    EXPECT_EQ(view->sections[2].header->title, "EXTERNAL TV OR PROJECTOR");
    EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 2, 0).label.text, "Show lyrics");
    EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 2, 0).toggle.selected, 1);
    EXPECT_EQ(RowAt<ClsTableTextRowView>(*view, 2, 1).textLabel.text, "Advanced Settings");
    auto& monitor = RowAt<ClsTableToggleRowView>(*view, 2, 2);
    EXPECT_EQ(monitor.label.text, "Display choice");
    // No display is attached to the projection window in this test, and the toggle still offers
    // one monitor after "Off" and "Auto".
    EXPECT_EQ(Options(monitor), (std::vector<std::string>{"Off", "Auto", "  1  "}));
    EXPECT_EQ(monitor.toggle.selected, 1);
    auto& type = RowAt<ClsTableToggleRowView>(*view, 2, 3);
    EXPECT_EQ(Options(type), (std::vector<std::string>{"Window", "Full Screen"}));
    EXPECT_EQ(type.toggle.selected, 1);
    EXPECT_EQ(view->sections[2].footer->title, "Using window can be useful when using with Zoom.");

    EXPECT_TRUE(view->sections[3].header.IsEmpty());
    auto& ccli = RowAt<ClsTableEditRowView>(*view, 3, 0);
    EXPECT_EQ(ccli.label.text, "CCLI Number");
    EXPECT_EQ(ccli.edit.GetText(), "");
    EXPECT_EQ(ccli.edit.placeholder, "Enter here");
    EXPECT_EQ(view->sections[3].footer->title, "To display lyrics, please enter your CCLI license number here.");
    // Opening the screen shows defaults without storing them, so a setting the operator has not
    // touched stays unset.
    EXPECT_EQ(Count("Settings"), 0);
}

struct DisplayRows
{
    // One case for the display settings. The toggle values are option indexes, which here equal
    // the stored numbers.
    std::vector<std::pair<std::string, std::string>> stored;
    int32_t chords;
    double brightness;
    int32_t extra;
    int32_t lyrics;
    // -1 means that no option is selected, which the toggle has to bear when the chosen monitor is
    // not there.
    int32_t monitor;
    int32_t fullScreen;
};

TEST_F(SettingsViewsTest, DisplaySettingsShowDefaultsForWhatNoControlOffersAndKeepAnUnpluggedMonitor)
{
    ThreeMonitors monitors;
    // With three monitors the highest option is 4, the third monitor. A stored 5 or 999 still
    // counts as a monitor, one that is not plugged in, so it selects nothing and does not turn
    // into "Auto". -2 and 1e9 do not count as a monitor choice and show "Auto", option 1.
    const DisplayRows cases[] = {
        {{{"showChordsInternal", "1"}, {"brightnessInternal", "0.5"}, {"alwaysShowExtraSections", "1"},
          {"showLyrics", "0"}, {"monitorSelection", "4"}, {"monitorFullScreen", "0"}},
         1, 0.5, 1, 0, 4, 0},
        {{{"monitorSelection", "0"}}, 0, 1.0, 0, 1, 0, 1},
        {{{"showChordsInternal", "2"}, {"brightnessInternal", "nan"}, {"alwaysShowExtraSections", "-1"},
          {"showLyrics", "9"}, {"monitorSelection", "-2"}, {"monitorFullScreen", "3"}},
         0, 1.0, 0, 1, 1, 1},
        // A monitor that is not there now selects nothing, and its choice stays stored.
        {{{"monitorSelection", "5"}, {"brightnessInternal", "1.5"}}, 0, 1.0, 0, 1, -1, 1},
        {{{"monitorSelection", "999"}}, 0, 1.0, 0, 1, -1, 1},
        {{{"monitorSelection", "1e9"}}, 0, 1.0, 0, 1, 1, 1},
    };
    for (const DisplayRows& c : cases)
    {
        Sql("DELETE FROM Settings;");
        StoreAll(c.stored);
        SCOPED_TRACE(c.stored.front().first + "=" + c.stored.front().second);
        // Has to be in place before Setup, because the toggle's monitor options are made from the
        // display's count there.
        external.display = &monitors;
        ClsPointer<ClsDisplaySettingsView> view(new ClsDisplaySettingsView);
        ASSERT_TRUE(view->Setup());
        view->SetSize(400, 2000, 0, 1.2);
        EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 1, 0).toggle.selected, c.chords);
        EXPECT_EQ(RowAt<ClsTableSliderRowView>(*view, 1, 1).slider.value, c.brightness);
        EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 1, 2).toggle.selected, c.extra);
        EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 2, 0).toggle.selected, c.lyrics);
        auto& monitor = RowAt<ClsTableToggleRowView>(*view, 2, 2);
        EXPECT_EQ(Options(monitor), (std::vector<std::string>{"Off", "Auto", "  1  ", "  2  ", "  3  "}));
        EXPECT_EQ(monitor.toggle.selected, c.monitor);
        EXPECT_EQ(RowAt<ClsTableToggleRowView>(*view, 2, 3).toggle.selected, c.fullScreen);
        // Drawing a toggle that selects nothing is safe.
        ClsViewDraw node(ClsAnimatedValue(1.0), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(200),
                         ClsAnimatedValue(30));
        EXPECT_TRUE(monitor.toggle.Draw(node));
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(Stored(key), value) << key;
        external.display = nullptr;
    }
}

// Checks that the operator window's settings and the projection's stay apart: section 1 changes
// the two lyric pages of the operator window, section 2 the projection.
TEST_F(SettingsViewsTest, DisplaySettingsChangeTheWindowsAtOnce)
{
    ThreeMonitors monitors;
    external.display = &monitors;
    ClsPointer<ClsDisplaySettingsView> view = Open(ClsPointer<ClsDisplaySettingsView>(new ClsDisplaySettingsView));
    // The operator window's two lyric pages: the preview beside the panel and the playing screen's.
    ClsInternalView& window = control.GetInternalView();
    // Build makes the preview and the playing screen, so the two references below can be taken
    // just after it has succeeded.
    ASSERT_TRUE(window.Build());
    ClsLyricsView& preview = *window.preview;
    ClsLyricsView& playing = *window.playing->lyrics;

    Choose(RowAt<ClsTableToggleRowView>(*view, 1, 0), 1);
    EXPECT_EQ(Stored("showChordsInternal"), "1");
    EXPECT_TRUE(preview.showChords);
    EXPECT_TRUE(playing.showChords);
    // "Show chords" in the device section must not reach the projection, which has its own setting
    // on the advanced page.
    EXPECT_FALSE(external.page->showChords);
    Slide(RowAt<ClsTableSliderRowView>(*view, 1, 1), 0.3);
    EXPECT_DOUBLE_EQ(StoredNumber("brightnessInternal"), 0.3);
    EXPECT_EQ(preview.brightness, 0.3);
    EXPECT_EQ(playing.brightness, 0.3);
    // The projection keeps its own brightness of 1.0 while both pages of the operator window are
    // dimmed to 0.3.
    EXPECT_EQ(external.page->brightness, 1.0);
    Choose(RowAt<ClsTableToggleRowView>(*view, 1, 2), 1);
    EXPECT_EQ(Stored("alwaysShowExtraSections"), "1");

    Choose(RowAt<ClsTableToggleRowView>(*view, 2, 0), 0);
    EXPECT_EQ(Stored("showLyrics"), "0");
    EXPECT_FALSE(external.page->showLyrics);
    Choose(RowAt<ClsTableToggleRowView>(*view, 2, 0), 1);
    EXPECT_TRUE(external.page->showLyrics);

    // The second of three monitors is option 3.
    Choose(RowAt<ClsTableToggleRowView>(*view, 2, 2), 3);
    // The stored number is the option index, so monitor n is kept as n + 1, after 0 for "Off" and
    // 1 for "Auto". The projection window is given the same number.
    EXPECT_EQ(Stored("monitorSelection"), "3");
    EXPECT_EQ(external.monitor, 3);
    Choose(RowAt<ClsTableToggleRowView>(*view, 2, 2), 0);
    EXPECT_EQ(external.monitor, 0);
    Choose(RowAt<ClsTableToggleRowView>(*view, 2, 3), 0);
    EXPECT_EQ(Stored("monitorFullScreen"), "0");
    EXPECT_EQ(external.fullScreen, 0);
    Choose(RowAt<ClsTableToggleRowView>(*view, 2, 3), 1);
    EXPECT_EQ(external.fullScreen, 1);
    // The sections are 0 to 3, so section 4 has no rows. The change is accepted and ignored, as is
    // the selection of a toggle row in the next line.
    EXPECT_TRUE(view->OnRowChanged(4, 0));
    EXPECT_TRUE(view->OnRowSelected(1, 0));
    EXPECT_EQ(stack->entries.size(), 2u);
}

TEST_F(SettingsViewsTest, ACcliNumberTypedJustBeforeBackIsStored)
{
    // The fixture's own application object is the one the program's code finds through
    // GetInstance, so the loop started below is the loop the views meet too.
    ClsApplication* none = ClsApplication::GetInstance();
    ASSERT_EQ(none, &control);
    ASSERT_TRUE(control.GetLoop().Start());
    // Filled when the stack reports the pop. If no report came, or the number was stored after it,
    // this would stay empty and the check at the end would fail.
    std::string storedWhenPopped;
    // Stands in for the settings tab and lets the test look at the table at the very moment the
    // screen above it is popped.
    class Told : public ClsStackableView
    {
    public:
        bool OnChildPopped(ClsPointer<ClsView>) override
        {
            // The function is unset until the test fills it in, and calling an empty std::function
            // throws.
            if (popped)
                popped();
            return true;
        }
        std::function<void()> popped;
    };
    ClsPointer<Told> tab(new Told);
    // The views are used on the loop's own thread, where the program would use them. The lambda
    // captures the test's locals by reference, and its result is read right after, so the call has
    // to wait until the work is done.
    ASSERT_TRUE(RunOnLoop(control.GetLoop(),
                          [&]
                          {
                              // Takes the place of the fixture's opener, so that the pop is
                              // reported to this object.
                              stack->SetRootView(tab);
                              ClsPointer<ClsDisplaySettingsView> view(new ClsDisplaySettingsView);
                              view->Setup();
                              stack->Push(ClsPointer<ClsStackableView>(view), ClsPointer<ClsStackableView>(tab));
                              view->SetSize(400, 2000, 0, 1.2);
                              tab->popped = [&] { storedWhenPopped = Stored("ccliNumber"); };
                              ClsEditView& edit = RowAt<ClsTableEditRowView>(*view, 3, 0).edit;
                              // The edit has the focus while the text arrives, as it has when the
                              // operator types.
                              edit.SetFocus();
                              ClsString typed("1234567");
                              edit.OnText(&typed);
                              // Nothing ends the edit between the typing and this pop: no Enter
                              // and no move to another field. Leaving the screen has to store the
                              // number by itself, and before the screen below is told.
                              stack->Pop(ClsPointer<ClsView>());
                          }));
    EXPECT_EQ(storedWhenPopped, "1234567");
    // The stack and its views are released on the loop's thread too, and so before the loop stops.
    // TearDown then clears a pointer that is already empty.
    ASSERT_TRUE(RunOnLoop(control.GetLoop(), [&] { stack = ClsPointer<ClsStackView>(); }));
    control.GetLoop().Stop();
}

// Follows one choice from a chooser's callback into the table, the preview, the stack and the
// projection.
TEST_F(SettingsViewsTest, AChosenBackgroundIsStoredShownAndTheChooserLeaves)
{
    ClsPointer<ClsDisplaySettingsView> view = Open(ClsPointer<ClsDisplaySettingsView>(new ClsDisplaySettingsView));
    ASSERT_TRUE(view->OnRowSelected(0, 0));
    ASSERT_EQ(stack->entries.size(), 3u);
    auto& chooser = Top<ClsBackgroundChoiceView>();
    // A sub-folder's chooser above the first one.
    ClsPointer<ClsBackgroundChoiceView> folder(new ClsBackgroundChoiceView);
    // The folder's chooser reports to the same callback as the first one, so a picture picked
    // deeper down reaches the display settings directly.
    folder->SetCallback(chooser.callback);
    stack->Push(ClsPointer<ClsStackableView>(folder), ClsPointer<ClsStackableView>(stack->entries.back().view));
    ASSERT_EQ(stack->entries.size(), 4u);

    folder->background = "Nature/hills.jpg";
    folder->backgroundSmall = "Nature/hills(sm).jpg";
    const uint8_t from[3] = {0xC0, 0x10, 0x20};
    const uint8_t to[3] = {0x01, 0x02, 0xFF};
    std::copy(from, from + 3, folder->colourFrom);
    std::copy(to, to + 3, folder->colourTo);
    // Reports a choice the way a chooser does: the names and colours are set on it first, and the
    // callback then reads them from the object it is given.
    ASSERT_TRUE(folder->callback.Call(*folder));
    EXPECT_EQ(Stored("background"), "Nature/hills.jpg");
    EXPECT_EQ(Stored("backgroundSmall"), "Nature/hills(sm).jpg");
    // The three colour bytes are packed as red, green, blue and a zero byte. C0 10 20 becomes
    // 0xC0102000, whose top bit is set, so the stored signed number is negative: -1072685056. The
    // other colour, 01 02 FF, stays positive at 16973568.
    EXPECT_EQ(Stored("colourFrom"), std::to_string(static_cast<int32_t>(0xC0102000u)));
    EXPECT_EQ(Stored("colourTo"), std::to_string(0x0102FF00));
    // The preview shows the small picture, and the stack is back at the settings.
    EXPECT_EQ(view->preview->GetMode(), ClsBackgroundView::kPicture);
    // The row's preview uses the small picture, while the projection's check further down expects
    // the full one.
    EXPECT_EQ(view->preview->GetName(), "Nature/hills(sm).jpg");
    // Both choosers have left at once, from four entries to two, however deep the choice was made.
    EXPECT_EQ(stack->entries.size(), 2u);
    EXPECT_EQ(stack->entries.back().view.Raw(), view.Raw());
    // The projection's page heard of the new default background (no song gives one).
    ClsPointer<ClsBackgroundViewEx> shown = external.page->backgrounds.Tail()->value;
    EXPECT_EQ(shown->GetName(), "Nature/hills.jpg");

    // With no background name the preview is the stored gradient, whatever the small name says.
    ClsSettings::Instance()->SetString("background", "");
    // The small name is still stored at this point; just the full name was cleared. Build reads
    // the store again, and the full name alone decides between picture and gradient.
    view->Build();
    EXPECT_EQ(view->preview->GetMode(), ClsBackgroundView::kGradient);
}

// ------------------------------------------------------------------- two places, one setting

struct ChangedElsewhere
{
    // One case: which screen, which of its toggles, the option to choose there, and what the table
    // holds afterwards.
    const char* screen;
    // Called twice for a case, once for the waiting screen and once for the panel, so the two
    // share nothing but the settings.
    std::function<ClsPointer<ClsTableView>()> make;
    int32_t section;
    int32_t row;
    int32_t option;
    const char* key;
    // The stored text can differ from the option index: option 2 of the pitch toggle is stored as
    // "1".
    const char* stored;
};

// The settings tab's screen waits on its stack while the playing screen's quick panel (or the
// panel's advanced page) changes the same setting; when the operator comes back to the tab, the
// screen shows what is stored now.
TEST_F(SettingsViewsTest, AScreenThatComesBackIntoViewShowsWhatWasStoredMeanwhile)
{
    auto display = []
    {
        ClsPointer<ClsDisplaySettingsView> view(new ClsDisplaySettingsView);
        view->Setup();
        return ClsPointer<ClsTableView>(view);
    };
    auto audio = []
    {
        ClsPointer<ClsAudioSettingsView> view(new ClsAudioSettingsView);
        view->Setup();
        return ClsPointer<ClsTableView>(view);
    };
    auto displayPage = []
    {
        ClsPointer<ClsDisplayAdvancedSettingsView> page(new ClsDisplayAdvancedSettingsView);
        // Set before Build, or the page would lack section 2, which one of the cases clicks.
        page->showScreenRow = true;
        page->Build();
        page->Init();
        return ClsPointer<ClsTableView>(page);
    };
    auto audioPage = []
    {
        ClsPointer<ClsAudioAdvancedSettingsView> page(new ClsAudioAdvancedSettingsView);
        page->Build();
        page->Init();
        return ClsPointer<ClsTableView>(page);
    };
    // Each option differs from what the screen shows for an empty table, so choosing it is a real
    // change.
    const ChangedElsewhere cases[] = {
        {"display", display, 1, 0, 1, "showChordsInternal", "1"},
        {"display", display, 2, 3, 0, "monitorFullScreen", "0"},
        {"audio", audio, 0, 1, 0, "trackAcoustic", "0"},
        {"display page", displayPage, 0, 1, 2, "smoothChanges", "2"},
        {"display page", displayPage, 2, 0, 0, "showExternalAlways", "0"},
        {"audio page", audioPage, 1, 0, 2, "pitchChoice", "1"},
    };
    for (const ChangedElsewhere& c : cases)
    {
        SCOPED_TRACE(std::string(c.screen) + " " + c.key);
        Sql("DELETE FROM Settings;");
        // The rows were deleted directly in the table, so the settings object goes too and cannot
        // hand the values of the last case to the new screen.
        ClsSettings::Free();
        // The operator window, shown, holds the settings tab's stack with the screen on top.
        ClsPointer<ClsView> window(new ClsView);
        window->SetSelf(window);
        // The window counts as shown, so that adding the stack to it brings the screen into view
        // and removing the stack takes it out again.
        window->SetActive(true);
        window->AddSubview(ClsPointer<ClsView>(stack));
        ClsPointer<ClsTableView> tab = c.make();
        stack->Push(ClsPointer<ClsStackableView>(tab), ClsPointer<ClsStackableView>(opener));
        tab->SetSize(400, 2000, 0, 1.2);
        const int32_t before = RowAt<ClsTableToggleRowView>(*tab, c.section, c.row).toggle.selected;
        // If the option were already selected, the case would pass without showing that the screen
        // had caught up.
        ASSERT_NE(before, c.option);

        // The quick panel covers the operator window (which leaves the shown window) and the
        // operator changes the setting there.
        window->RemoveSubview(ClsPointer<ClsView>(stack));
        // A second screen of the same kind, made while the first is out of view. It is not put on
        // the stack; it needs just a size, so that its toggle can be clicked.
        ClsPointer<ClsTableView> panel = c.make();
        panel->SetSize(400, 2000, 0, 1.2);
        Choose(RowAt<ClsTableToggleRowView>(*panel, c.section, c.row), c.option);
        EXPECT_EQ(Stored(c.key), c.stored);

        // Back in the window, the tab's screen shows the stored choice, and choosing the old
        // one again stores it.
        window->AddSubview(ClsPointer<ClsView>(stack));
        // Looked up again and not kept from before, because the screen may have made new rows on
        // its return.
        auto& shown = RowAt<ClsTableToggleRowView>(*tab, c.section, c.row);
        EXPECT_EQ(shown.toggle.selected, c.option);
        // The old option is chosen on the waiting screen itself. This works just when its toggle
        // has moved on, so that going back is a change to store.
        Choose(shown, before);
        EXPECT_NE(Stored(c.key), c.stored);

        // Leaves the shared stack with just the opener and outside any window, since the next case
        // makes a new window and adds the same stack to it.
        stack->Pop(ClsPointer<ClsView>());
        window->RemoveSubview(ClsPointer<ClsView>(stack));
    }
}
} // namespace
