// The operator's keys in the built program, pressed (xdotool) as the operator presses them: the
// arrows step the line-up however the panes slide and the panels open and close (Up and Down stay
// in the list in front: the Songs list, a quick panel, the arrangement editor), and while a box
// is on show it takes every key, answers Enter, Space and Escape, and nothing reaches the playing
// screen behind it. What the keys did comes from the program's log, the boxes from the screen.
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "support/DynamicsFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
constexpr int32_t kPane = 400;
constexpr int32_t kButtonBand = 112;

// The song with its talk section on the device; the shortcuts help after "Hide" as asked.
void MakeLibrary(ProgramRun& run, bool showShortcuts)
{
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString((run.DataFolder() + "/client.db").c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ASSERT_TRUE(ClsDatabase::Instance()->Execute(
        "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)"));
    ClsDatabase::Instance()->SetClientId(11);
    std::string failure;
    ASSERT_TRUE(DynamicsSong::Store(run.ContentFolder() + "/", failure)) << failure;
    ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1"));
    ClsSettings::Instance()->SetInt("showKeyboardShortcuts", showShortcuts ? 1 : 0);
    ClsSettings::Free();
    ClsDatabase::Free();
}

void Key(ProgramRun& run, const char* key)
{
    RunOnDisplay(run.server.Display(), {"xdotool", "key", key});
}

bool StartLinedUp(ProgramRun& run)
{
    return run.StartHooked("line-up-screens", {"CANTILUNE_INTERNET_CONNECTED=0",
                                               "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(DynamicsSong::kDynamic)}) &&
           run.WaitForLog("hook: the arrangement " + std::to_string(DynamicsSong::kDynamic) + " is lined up");
}

// Whether the playing pane shows rows of the line-up (in the "Next" colour).
bool LineUpShows(ProgramRun& run)
{
    std::vector<XColour> pixels;
    XRect window;
    if (!run.OperatorPixels(pixels, window))
        return false;
    const XColour next = ScreenColour(ColourAccent.hue, 0.1f, 0.4f);
    for (const XRect& block : FindColourBlocks(pixels, window.width, next, 200))
        if (block.x < kPane && block.y >= 40)
            return true;
    return false;
}

// The answer buttons of a box on show (centred in the window, beside the panel): the highlighted
// ones (the accent colour) and the plain ones.
struct BoxButtons
{
    std::vector<XRect> highlighted;
    std::vector<XRect> plain;
    bool Any() const { return !highlighted.empty() || !plain.empty(); }
};

BoxButtons SeenBoxButtons(ProgramRun& run)
{
    BoxButtons seen;
    std::vector<XColour> pixels;
    XRect area;
    if (!run.OperatorPixels(pixels, area))
        return seen;
    for (const XRect& block : FindColourBlocks(pixels, area.width, ScreenColour(ColourAccent), 95))
        if (block.x > kPane)
            seen.highlighted.push_back(block);
    for (const XRect& block : FindColourBlocks(pixels, area.width, ScreenColour(0.0f, 0.0f, 0.7f), 95))
        if (block.x > kPane)
            seen.plain.push_back(block);
    return seen;
}

// What the box probe reads now, for a failure message: whether the window's pixels could be read,
// its size, and the blocks of each button colour at any width beside the panel (a button drawn
// narrower, in another shade or not at all tells a different fault from a window not read).
std::string DescribeBoxProbe(ProgramRun& run)
{
    std::vector<XColour> pixels;
    XRect area;
    if (!run.OperatorPixels(pixels, area))
        return "the operator window's pixels could not be read";
    std::string text = "the probe read " + std::to_string(area.width) + "x" + std::to_string(area.height) + ";";
    for (const auto& [name, colour] : {std::pair<const char*, XColour>{"accent", ScreenColour(ColourAccent)},
                                       std::pair<const char*, XColour>{"plain", ScreenColour(0.0f, 0.0f, 0.7f)}})
        for (const XRect& block : FindColourBlocks(pixels, area.width, colour, 20))
            if (block.x > kPane)
                text += std::string(" ") + name + " " + std::to_string(block.x) + "," + std::to_string(block.y) + " " +
                        std::to_string(block.width) + "x" + std::to_string(block.height) + ";";
    return text;
}

// A place the screen driver logged after `from`: the last line matching the pattern, whose last
// four numbers are x, y, width and height.
bool LoggedPlace(ProgramRun& run, const std::string& pattern, size_t from, XRect& place)
{
    const std::regex line(pattern + R"( (-?\d+) (-?\d+) (\d+) (\d+)\n)");
    return WaitUntil(
        [&]
        {
            const std::string log = run.Log();
            if (from > log.size())
                return false;
            bool found = false;
            for (auto at = std::sregex_iterator(log.cbegin() + static_cast<std::ptrdiff_t>(from), log.cend(), line);
                 at != std::sregex_iterator(); ++at)
            {
                const std::smatch& match = *at;
                place = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
                found = true;
            }
            return found;
        },
        30000);
}

void ClickCentre(ProgramRun& run, const XRect& place)
{
    run.ClickOperator(place.x + place.width / 2, place.y + place.height / 2);
}

// The text logged after `from`, once it came.
bool LoggedAfter(ProgramRun& run, const std::string& text, size_t from, int32_t limitMs = 30000)
{
    return WaitUntil([&] { return run.Log().find(text, from) != std::string::npos; }, limitMs);
}

// The line-up's steps in the log, in order: "Move(true)" back, "Move(false)" on.
std::vector<std::string> Steps(const std::string& log)
{
    std::vector<std::string> steps;
    const std::regex step(R"(ClsPlayingListView::(Move\((true|false)\)))");
    for (auto at = std::sregex_iterator(log.cbegin(), log.cend(), step); at != std::sregex_iterator(); ++at)
        steps.push_back((*at)[1].str());
    return steps;
}

std::string StoredSetting(ProgramRun& run, const std::string& key)
{
    return SqliteShell(run.DataFolder() + "/client.db", "SELECT value FROM Settings WHERE key = '" + key + "';");
}
} // namespace

// Each way the playing pane goes and comes back, one after the other in one run: after each the
// arrows still step the line-up (the list's own scrolling never takes them from the screen).
TEST(OperatorKeysProgramTest, TheArrowsStepTheLineUpHoweverThePanesAndPanelsGoAndComeBack)
{
    ProgramRun run;
    MakeLibrary(run, false);
    ASSERT_TRUE(StartLinedUp(run)) << run.Failure() << run.Log();
    auto shot = [&](const std::string& name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    ASSERT_TRUE(WaitUntil([&] { return LineUpShows(run); })) << shot("Keys-idle");
    const XRect window = run.OperatorRect();
    const int32_t iconsY = window.height - kButtonBand + 10;

    struct Way
    {
        const char* name;
        std::function<void(size_t)> go;
        std::function<void(size_t)> comeBack;
        // The pane that comes in front has a list of its own that keeps the arrows.
        bool listKeepsTheArrows = false;
    };
    // Back or Done, and then the wait until the screen it closed has slid away: the playing
    // pane shows its rows while the screen still covers its buttons, and a click on one of them
    // meanwhile meets the screen on its way out.
    const std::regex gone(R"(screen [^\n]* gone\n)");
    auto back = [&](size_t from)
    {
        XRect done{};
        ASSERT_TRUE(LoggedPlace(run, R"(screen [^\n]* back)", from, done)) << run.Log();
        const size_t clicked = run.Log().size();
        ClickCentre(run, done);
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                const std::string log = run.Log();
                return std::regex_search(log.cbegin() + static_cast<std::ptrdiff_t>(clicked), log.cend(),
                                         gone);
            },
            30000))
            << shot("Keys-not-gone");
    };
    const std::vector<Way> ways = {
        {"Songs, then Playing", [&](size_t) { run.ClickOperator(44, 16); },
         [&](size_t) { run.ClickOperator(kPane - 91 + 40, 16); }, true},
        {"Hide, then the button that shows the panel",
         [&](size_t)
         {
             ASSERT_TRUE(run.WaitForBlockAfterMoves(800, 400, ScreenColour(ColourAccent), XRect{kPane, 0, 100, 45}));
             run.ClickOperator(445, 20);
         },
         [&](size_t)
         {
             run.MoveOperator(600, 400);
             run.MoveOperator(16, 20);
             run.ClickOperator(16, 20);
         }},
        {"the display panel and its Done", [&](size_t) { run.ClickOperator(26, iconsY + 6 + 16); }, back, true},
        {"the sound panel and its Done", [&](size_t) { run.ClickOperator(kPane - 40 + 15, iconsY + 7 + 15); }, back,
         true},
        {"the arrangement editor from the item's header and back",
         [&](size_t)
         {
             XRect edit{};
             ASSERT_TRUE(LoggedPlace(run, "line-up edit 0", 0, edit)) << run.Log();
             ClickCentre(run, edit);
         },
         back, true},
    };
    // One way after the other: each coming back is one more time the list comes into the window.
    for (const Way& way : ways)
    {
        SCOPED_TRACE(way.name);
        const size_t before = run.Log().size();
        way.go(before);
        ASSERT_TRUE(WaitUntil([&] { return !LineUpShows(run); })) << shot("Keys-gone");
        // Up, Down, Home, End and the page keys, at either end of the list in front (the Songs
        // list fits: it cannot scroll), are the list's: they never step the line-up behind it;
        // Left and Right are not, and step it. The keys are handled before the click that brings
        // the playing pane back, so once it is back they are all in the log.
        const size_t listKeys = run.Log().size();
        std::vector<std::string> steps;
        if (way.listKeepsTheArrows)
        {
            for (const char* key : {"Down", "Down", "Up", "End", "Next", "Home", "Prior"})
                Key(run, key);
            Key(run, "Left");
            Key(run, "Right");
            steps = {"Move(true)", "Move(false)"};
            ASSERT_TRUE(WaitUntil([&] { return Steps(run.Log().substr(listKeys)).size() >= steps.size(); }))
                << shot("Keys-behind-list");
        }
        way.comeBack(before);
        ASSERT_TRUE(WaitUntil([&] { return LineUpShows(run); })) << shot("Keys-back");
        EXPECT_EQ(Steps(run.Log().substr(listKeys)), steps) << run.Log();
        for (const auto& [key, step] : std::vector<std::pair<const char*, const char*>>{
                 {"Down", "Move(false)"}, {"Up", "Move(true)"}, {"Right", "Move(false)"}, {"Left", "Move(true)"}})
        {
            const size_t pressed = run.Log().size();
            Key(run, key);
            ASSERT_TRUE(LoggedAfter(run, std::string("ClsPlayingListView::") + step, pressed))
                << key << "\n"
                << shot("Keys-step");
        }
    }
    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace
{
// Shows the box three times, answering it with Enter, Space and Escape: the arrows, Tab, typed
// text and F11 pressed while it is up do nothing behind it (nothing steps, starts, fades or
// leaves the window's place), the answer takes it away, and then `afterwards` runs.
void AnswerEachWay(ProgramRun& run, const std::function<void()>& show, const std::function<void()>& afterwards)
{
    auto shot = [&](const std::string& name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    const XRect window = run.OperatorRect();
    for (const char* answer : {"Return", "space", "Escape"})
    {
        SCOPED_TRACE(std::string("answered with ") + answer);
        const size_t before = run.Log().size();
        show();
        ASSERT_TRUE(WaitUntil([&] { return SeenBoxButtons(run).Any(); }))
            << DescribeBoxProbe(run) << "\n"
            << shot("Boxes-shown");
        for (const char* key : {"Down", "Right", "Tab", "a", "F11"})
            Key(run, key);
        EXPECT_TRUE(SeenBoxButtons(run).Any()) << DescribeBoxProbe(run) << "\n" << shot("Boxes-after-keys");
        Key(run, answer);
        ASSERT_TRUE(WaitUntil([&] { return !SeenBoxButtons(run).Any(); })) << shot("Boxes-answered");
        const std::string log = run.Log().substr(before);
        for (const char* behind :
             {"ClsPlayingListView::Move(", "ClsPlayingView::OnPlayButton()", "ClsPlayingView::OnFadeButton()"})
            EXPECT_EQ(log.find(behind), std::string::npos) << behind << "\n" << log;
        EXPECT_TRUE(run.OperatorRect() == window);
        afterwards();
    }
    // With no box on show the keys reach the playing screen again.
    const size_t before = run.Log().size();
    Key(run, "Down");
    EXPECT_TRUE(LoggedAfter(run, "ClsPlayingListView::Move(false)", before)) << run.Log();
}
} // namespace

// The close refusal, a message box, while the song plays and talks on (so that it still plays
// whenever the window is closed): Escape and Enter behind it would end or start songs.
TEST(OperatorKeysProgramTest, TheCloseRefusalTakesEveryKeyAndAnswersEnterSpaceAndEscape)
{
    ProgramRun run;
    MakeLibrary(run, false);
    ASSERT_TRUE(StartLinedUp(run)) << run.Failure() << run.Log();
    ASSERT_TRUE(WaitUntil([&] { return LineUpShows(run); })) << run.Log();
    const XRect window = run.OperatorRect();
    Key(run, "Return");
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << run.Log();
    const int32_t t = (kPane - 36) / 3;
    run.ClickOperator(kPane / 2 - t / 2 - t - 8 + t / 2, window.height - kButtonBand + 10 + 52 + 20);
    ASSERT_TRUE(run.WaitForLog(", Talk in ")) << run.Log();
    AnswerEachWay(run, [&] { run.session->SendClose(run.operatorWindow); }, [] {});
    EXPECT_NE(run.Log().find("ClsMessageView::Show(\"Please stop playback before closing.\")"), std::string::npos);
    run.End(SIGTERM);
}

// The shortcuts help, a question, after "Hide": its OK is both the highlighted answer and the one
// Escape presses, so "Don't Show Again" is never pressed from the keyboard.
TEST(OperatorKeysProgramTest, TheShortcutsHelpTakesEveryKeyAndAnswersEnterSpaceAndEscape)
{
    ProgramRun run;
    MakeLibrary(run, true);
    ASSERT_TRUE(StartLinedUp(run)) << run.Failure() << run.Log();
    ASSERT_TRUE(WaitUntil([&] { return LineUpShows(run); })) << run.Log();
    AnswerEachWay(
        run,
        [&]
        {
            ASSERT_TRUE(run.WaitForBlockAfterMoves(800, 400, ScreenColour(ColourAccent), XRect{kPane, 0, 100, 45}));
            run.ClickOperator(445, 20);
        },
        [&]
        {
            EXPECT_NE(StoredSetting(run, "showKeyboardShortcuts"), "0\n");
            run.MoveOperator(600, 400);
            run.MoveOperator(16, 20);
            run.ClickOperator(16, 20);
            ASSERT_TRUE(WaitUntil([&] { return LineUpShows(run); })) << "shot " << run.SaveShot("Boxes-panel-back");
        });
    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
