// The start-up's boxes in the operator window of the built program, as the operator meets them:
// a database that cannot be upgraded and a crash dump left from an earlier run bring the
// "Diagnostics" question above the "Error" question; each is answered with a click.
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
XColour Bytes(const ClsAnimatedColour& colour)
{
    ClsAnimatedColour c = colour;
    uint8_t rgb[3];
    c.GetBytes(rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// The answer buttons the operator window shows: the highlighted ones and the plain ones, top
// first.
struct Buttons
{
    std::vector<XRect> highlighted;
    std::vector<XRect> plain;
};

Buttons SeenButtons(ProgramRun& run)
{
    Buttons seen;
    std::vector<XColour> pixels;
    XRect area;
    if (!run.WaitUntilStill() || !run.OperatorPixels(pixels, area))
        return seen;
    // Buttons are 100 wide at least; a title's letters never make such a run.
    seen.highlighted = FindColourBlocks(pixels, area.width, Bytes(AccentColour), 60);
    seen.plain = FindColourBlocks(pixels, area.width, ScreenColour(0.0f, 0.0f, 0.7f), 60);
    return seen;
}

std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

void Click(ProgramRun& run, const XRect& button)
{
    run.ClickOperator(button.x + button.width / 2, button.y + button.height / 2);
}
} // namespace

TEST(StartUpBoxesTest, ADumpLeftBehindIsAskedAboutAboveTheErrorAndQuitEndsTheProgram)
{
    ProgramRun run;
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open((run.DataFolder() + "/client.db").c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection, "CREATE TABLE Tracks (id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(connection);
    WriteWholeFile(run.ContentFolder() + "/Cantilune.dmp", "a crash dump of an earlier run");

    ASSERT_TRUE(run.Start()) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("Question \"Diagnostics\"")) << run.Log();
    std::string log = run.Log();
    EXPECT_NE(log.find("Question \"Error\": Failed to upgrade regions from 0 to 1\n\nPlease contact Cantilune "
                       "support at "),
              std::string::npos)
        << log;
    EXPECT_LT(log.find("Question \"Error\""), log.find("Question \"Diagnostics\"")) << log;

    // The "Diagnostics" box lies over the "Error" box: its "Yes" and "No" show, "Quit" does not.
    Buttons first = SeenButtons(run);
    if (first.highlighted.size() != 1 || first.plain.size() != 1)
    {
        ADD_FAILURE() << "shot " << run.SaveShot("StartUpBoxes-Diagnostics");
        for (const XRect& r : first.highlighted)
            ADD_FAILURE() << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    ASSERT_EQ(first.highlighted.size(), 1u);
    ASSERT_EQ(first.plain.size(), 1u);
    const XRect yes = first.highlighted[0];
    const XRect no = first.plain[0];
    EXPECT_EQ(yes.width, 100);
    EXPECT_EQ(yes.y, no.y);
    EXPECT_EQ(no.x, yes.x + yes.width + 10);
    // Centred in the operator window, which is inset 100 on the primary monitor.
    XRect window = run.OperatorRect();
    EXPECT_TRUE(window == (XRect{100, 100, 1720, 880}));
    EXPECT_NEAR((yes.x + no.x + no.width) / 2, window.width / 2, 2);

    // "No" sets the dump aside under its dated name; the "Error" question stays.
    Click(run, no);
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(run.ContentFolder() + "/Cantilune.dmp"); }, 20000));
    std::vector<std::string> aside = FilesStartingWith(run.ContentFolder(), "cantilune-(");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].size(), std::string("cantilune-(2024-01-02-03-04-05).dmp").size()) << aside[0];
    EXPECT_EQ(ReadWholeFile(run.ContentFolder() + "/" + aside[0]), "a crash dump of an earlier run");

    Buttons second = SeenButtons(run);
    if (second.highlighted.size() != 1 || !second.plain.empty())
        ADD_FAILURE() << "shot " << run.SaveShot("StartUpBoxes-Error");
    ASSERT_EQ(second.highlighted.size(), 1u);
    EXPECT_TRUE(second.plain.empty());
    int status = 0;
    EXPECT_NE(waitpid(run.Pid(), &status, WNOHANG), run.Pid()); // it waits for the operator

    // "Quit" ends the program in order.
    Click(run, second.highlighted[0]);
    status = run.WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    log = run.Log();
    EXPECT_NE(log.find("ClsInternalView::Quit()"), std::string::npos) << log;
    size_t lastLine = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(log.compare(lastLine + 1, 18, "Closing LogFile : "), 0) << log;
    EXPECT_FALSE(PathExists(run.ContentFolder() + "/Cantilune.dmp"));
    // The database was set aside; the next start makes a new one.
    EXPECT_FALSE(PathExists(run.DataFolder() + "/client.db"));
    EXPECT_EQ(FilesStartingWith(run.DataFolder(), "client_").size(), 1u);
}
