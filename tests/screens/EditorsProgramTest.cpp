// The editors in the built program, as the operator uses them: the test build of the program
// opens them on the operator window's stack after its ordinary start-up (the screens that will
// open them come later), XTest and xdotool drive them, and the database is read back.
#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "support/ModelFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// A database the program's own upgrade made, with the fixture song and its default arrangement.
void SeedLibrary(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ClsDatabase::Instance()->SetClientId(11);
    ClsSong song;
    song.FromJson(FixtureSong::Json());
    EXPECT_TRUE(song.Insert()) << song.error.CStr();
    ClsArrangement arrangement;
    arrangement.FromJson(FixtureSong::ArrangementJson());
    EXPECT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
    ClsSettings::Free();
    ClsDatabase::Free();
}

// The rectangle the program logged after the text, "x y w h".
bool LoggedRect(const ProgramRun& run, const std::string& text, XRect& rect)
{
    const std::string log = run.Log();
    const size_t at = log.find(text);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + text.size(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height) == 4;
}

bool Xdotool(ProgramRun& run, const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunOnDisplay(run.server.Display(), command, output) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                files.push_back(name);
        }
        closedir(dir);
    }
    return files;
}
} // namespace

TEST(EditorsProgramTest, LyricsTypedInTheSectionEditorAreStoredWhenTheOperatorGoesBack)
{
    ProgramRun run;
    const std::string database = run.DataFolder() + "/client.db";
    SeedLibrary(database);
    ASSERT_TRUE(run.StartHooked("section-editor", {"CANTILUNE_INTERNET_CONNECTED=0"})) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("section editor lyrics row ")) << run.Log();
    XRect row;
    ASSERT_TRUE(LoggedRect(run, "section editor lyrics row ", row)) << run.Log();
    ASSERT_TRUE(run.WaitUntilStill());
    std::vector<XColour> before;
    XRect whole;
    ASSERT_TRUE(run.OperatorPixels(before, whole));

    // The row opens the lyric editor; once its field is in place (a picture that has held still
    // a moment says nothing of a program kept off the processor), the caret goes to the start of
    // the page's second line (under its time line), where a D chord is typed.
    run.ClickOperator(row.x + row.width / 2, row.y + row.height / 2);
    ASSERT_TRUE(run.WaitForLog("lyric editor field ")) << run.Log();
    XRect field;
    ASSERT_TRUE(LoggedRect(run, "lyric editor field ", field)) << run.Log();
    ASSERT_TRUE(run.WaitUntilStill());
    run.ClickOperator(field.x + 2, field.y + 10 + 19 + 9);
    ASSERT_TRUE(Xdotool(run, {"type", "--delay", "40", "[D]"}));
    ASSERT_TRUE(run.WaitUntilStill());
    // Back: the text is read into the song's page.
    run.ClickOperator(40, 20);
    const std::string query = ".timeout 10000\nSELECT lyrics FROM Pages WHERE id = 7002;";
    std::string stored;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            stored = SqliteShell(database, query);
            return stored.find("[%6]") != std::string::npos;
        },
        20000))
        << stored;
    EXPECT_EQ(stored, "[%6][%B]Morning light is [%6/%A]breaking\n[%8m]Over the [%4]hills\n");

    // The section editor shows the row again with its new text.
    ASSERT_TRUE(run.WaitUntilStill());
    std::vector<XColour> after;
    ASSERT_TRUE(run.OperatorPixels(after, whole));
    int32_t changed = 0;
    for (int32_t y = row.y; y < row.y + row.height && y < whole.height; ++y)
        for (int32_t x = row.x; x < row.x + row.width && x < whole.width; ++x)
            changed += before[static_cast<size_t>(y * whole.width + x)] != after[static_cast<size_t>(y * whole.width + x)];
    EXPECT_GT(changed, 20) << run.SaveShot("section-editor-after");
    run.SaveShot("section-editor-lyrics");
}

TEST(EditorsProgramTest, ASectionDraggedByItsHandleToItsOwnPlaceRenumbersTheOrder)
{
    ProgramRun run;
    const std::string database = run.DataFolder() + "/client.db";
    SeedLibrary(database);
    // Stored out of step: the editor's order counts 0, 1, 2... and differs.
    SqliteShell(database, "UPDATE ArrangementSections SET sequence = sequence * (sequence + 3) / 2 "
                          "WHERE idArrangement = 8001;");
    ASSERT_TRUE(run.StartHooked("section-order", {"CANTILUNE_INTERNET_CONNECTED=0"})) << run.Failure();
    ASSERT_TRUE(run.WaitForLog("section order row 2 ")) << run.Log();
    XRect row;
    ASSERT_TRUE(LoggedRect(run, "section order row 2 ", row)) << run.Log();
    ASSERT_TRUE(run.WaitUntilStill());
    // Held by the handle at the right end, moved down and back up in small steps, let go.
    const int32_t x = row.x + row.width - 20;
    const int32_t y = row.y + row.height / 2;
    run.MoveOperator(x, y);
    ASSERT_TRUE(run.WaitUntilStill());
    std::vector<XColour> before;
    XRect whole;
    ASSERT_TRUE(run.OperatorPixels(before, whole));
    // The press is let settle before any move: the projection window may still have the keyboard
    // (focus follows the pointer late here), and the drag must move in the pressed window all the same.
    run.session->Button(1, true);
    run.session->Sync();
    ASSERT_TRUE(run.WaitUntilStill());
    // The program hears only the latest place of a burst of moves, so the row is moved until it
    // shows lifted (a good part of its band changed) before the way back.
    auto lifted = [&](const std::vector<XColour>& now)
    {
        int32_t changed = 0;
        for (int32_t py = row.y; py < row.y + row.height + 20 && py < whole.height; ++py)
            for (int32_t px = row.x; px < row.x + row.width && px < whole.width; ++px)
                changed += before[static_cast<size_t>(py * whole.width + px)] != now[static_cast<size_t>(py * whole.width + px)];
        return changed > row.width * row.height / 8;
    };
    int32_t dy = 16;
    std::vector<XColour> now;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            run.MoveOperator(x, y + dy);
            run.session->Sync();
            dy = dy == 16 ? 17 : 16;
            return run.OperatorPixels(now, whole) && lifted(now);
        },
        20000))
        << run.SaveShot("section-order-held");
    for (int32_t back : {12, 8, 4, 0})
    {
        run.MoveOperator(x, y + back);
        run.session->Sync();
    }
    run.session->Button(1, false);
    run.session->Sync();
    ASSERT_TRUE(run.WaitUntilStill());
    // "Done" closes the editor, which saves.
    run.ClickOperator(40, 20);
    ASSERT_TRUE(run.WaitForLog("section order saved 1")) << run.Log();
    EXPECT_EQ(SqliteShell(database, ".timeout 10000\nSELECT sequence FROM ArrangementSections WHERE idArrangement "
                                    "= 8001 ORDER BY sequence;"),
              "0\n1\n2\n3\n4\n") << run.Log();
    run.SaveShot("section-order-after");
}

TEST(EditorsProgramTest, TheOperatorsOwnPictureComesInThroughTheFileDialog)
{
    ProgramRun run;
    TempFolder store;
    WriteWholeFile(store / "contentV1/visual2/index.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>backgrounds</key><array><dict>"
                   "<key>ColourFrom</key><dict><key>Red</key><integer>200</integer></dict>"
                   "<key>ColourTo</key><dict><key>Blue</key><integer>90</integer></dict></dict></array></dict>"
                   "</plist>");
    HttpTestServer server;
    server.ServeFolder(store / "");
    ASSERT_TRUE(server.Start());
    WriteWholeFile(run.home / "deployment.conf", "ContentHost=" + server.Host() + "\n");
    // The picture the operator picks: a JPEG of the program's own writer.
    const std::string picture = run.home / "Pictures/Beach.jpg";
    ClsSurface photo;
    ASSERT_TRUE(photo.Create(320, 200, 1));
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x)
        {
            uint8_t* p = photo.pixels + static_cast<ptrdiff_t>(y) * photo.stride + x * 4;
            p[0] = static_cast<uint8_t>(x * 255 / 320);
            p[1] = static_cast<uint8_t>(y * 255 / 200);
            p[2] = 90;
            p[3] = 255;
        }
    ASSERT_TRUE(SaveJpeg(ClsString(picture.c_str()), photo));
    ASSERT_TRUE(run.StartHooked("background-chooser", {"CANTILUNE_INTERNET_CONNECTED=0",
                                                       "CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf"}))
        << run.Failure();
    ASSERT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }, 20000));
    ASSERT_TRUE(run.WaitUntilStill());
    // The first tile of the root imports: the real file dialog comes up.
    run.ClickOperator(100, 40 + 63);
    std::string windows;
    ASSERT_TRUE(Xdotool(run, {"search", "--sync", "--onlyvisible", "--class", "zenity"}, &windows)) << run.Log();
    // The last window found is the dialog itself (the first is the toolkit's own leader window).
    while (!windows.empty() && windows.back() == '\n')
        windows.pop_back();
    const std::string dialog = windows.substr(windows.rfind('\n') + 1);
    // Without a window manager nothing gives the new dialog the keyboard: the test does.
    ASSERT_TRUE(Xdotool(run, {"mousemove", "--window", dialog, "200", "200"}));
    ASSERT_TRUE(Xdotool(run, {"windowfocus", "--sync", dialog}));
    // A "/" opens the dialog's location field once the dialog takes keys: typed until the field
    // shows, with the focus ring of the toolkit's theme along its whole width at the dialog's
    // top. Nothing else there draws that blue so wide (the sidebar's selected place is a short
    // one); any other change of the dialog's picture (its look once it has the focus, the
    // recent files drawn late) says nothing of the field. The whole path then replaces the
    // field's text, so a "/" taken twice does no harm.
    XRect area;
    ASSERT_TRUE(run.session->Geometry(std::stoull(dialog), area));
    area.height = std::min(area.height, 80);
    const XColour focusRing{53, 132, 228};
    std::vector<XColour> now;
    auto fieldOpen = [&]
    {
        return run.session->ScreenPixels(area, now) &&
               !FindColourBlocks(now, area.width, focusRing, area.width / 2).empty();
    };
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            Xdotool(run, {"type", "/"});
            return WaitUntil(fieldOpen, 2000);
        },
        20000))
        << run.SaveShot("background-chooser-dialog");
    ASSERT_TRUE(Xdotool(run, {"key", "ctrl+a"}));
    ASSERT_TRUE(Xdotool(run, {"type", "--delay", "30", picture}));
    ASSERT_TRUE(Xdotool(run, {"key", "Return"}));
    const std::string user = run.ContentFolder() + "/visual/User";
    EXPECT_TRUE(WaitUntil([&] { return FilesIn(user).size() == 2; }, 30000)) << run.Log();
    std::vector<std::string> files = FilesIn(user);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].size(), std::string("abcdefgh(sm).jpg").size());
    EXPECT_EQ(files[0].substr(8), "(sm).jpg");
    EXPECT_EQ(files[1], files[0].substr(0, 8) + ".jpg");
    EXPECT_EQ(ReadWholeFile(user + "/" + files[1]), ReadWholeFile(picture));
    run.SaveShot("background-chooser-import");
}
