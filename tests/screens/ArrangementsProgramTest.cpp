// The arrangements tab and the arrangement editor in the built program, signed in against the
// web service's and object store's stand-ins, as the operator uses them: a song downloaded from
// the songs tab, a new arrangement of it named, transposed and re-ordered by dragging a section
// by its handle, and what the next change upload carries; then the arrangement played and its
// key raised from the line-up's header during playback (the temporary mode), heard in the sound
// capture while the database keeps its own key. The test build of the program logs where rows,
// buttons and tabs are (tests/support/probes/HookedProgram.cpp, "screens").
#include "support/ModelFixtures.h"
#include "support/ObjectStoreStandIn.h"
#include "support/AudioCapture.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/SignedInProgram.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "support/WebServiceStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
constexpr int32_t kSliderKnob = 18;

std::string Read(const std::string& database, const std::string& sql)
{
    return SqliteShell(database, ".timeout 10000\n" + sql);
}

// The place the program logged last after the text, "x y w h".
bool LoggedRect(const ProgramRun& run, const std::string& text, XRect& rect)
{
    const std::string log = run.Log();
    const size_t at = log.rfind(text);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + text.size(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height) == 4;
}

bool Xdotool(ProgramRun& run, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunOnDisplay(run.server.Display(), command) == 0;
}

class ArrangementsProgramTest : public ::testing::Test
{
protected:
    // Waits until the program logs the place after the text (once more than before, when a
    // count is given) and gives it.
    XRect Place(const std::string& text)
    {
        XRect rect{};
        EXPECT_TRUE(WaitUntil([&] { return LoggedRect(run, text, rect); }, 30000)) << text << "\n" << run.Log();
        return rect;
    }
    // Waits until the text has been logged more often than `before` times.
    bool WaitForCount(const std::string& text, size_t before)
    {
        return WaitUntil([&] { return Count(text) > before; }, 30000);
    }
    size_t Count(const std::string& text)
    {
        const std::string log = run.Log();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    void Click(const XRect& rect) { run.ClickOperator(rect.x + rect.width / 2, rect.y + rect.height / 2); }
    // Clicks the slider's track where it shows the value (a press sets the value at once).
    void ClickSlider(const XRect& track, double minimum, double maximum, double value)
    {
        const double share = (value - minimum) / (maximum - minimum);
        const int32_t x = track.x + kSliderKnob / 2 + static_cast<int32_t>((track.width - kSliderKnob) * share);
        run.ClickOperator(x, track.y + track.height / 2);
    }
    // The screen's logged places are new once "screen <title> done" was logged once more.
    void WaitForScreen(const std::string& title, size_t before)
    {
        ASSERT_TRUE(WaitForCount("screen " + title + " done", before)) << title << "\n" << run.Log();
    }

    ProgramRun run;
};
} // namespace

TEST_F(ArrangementsProgramTest, ANewArrangementIsUploadedAndItsKeyMovesFromTheLineUpWhilePlaying)
{
    using namespace EveningSong;
    // The account's song: the player's test song with its tone files in the store.
    TempFolder storeRoot;
    ASSERT_TRUE(WriteTrackFiles(storeRoot / "contentV2/"));
    ClsJson data = ParseJson(StandInAccountData());
    ClsJson& songs = data.GetOrAddMember(ClsString("songs"));
    songs.GetOrAddElement(songs.Size()) = Json();
    ClsJson& arrangements = data.GetOrAddMember(ClsString("arrangements"));
    arrangements.GetOrAddElement(arrangements.Size()) = ArrangementsJson().GetElement(0); // Plain
    WebServiceStandIn service;
    ObjectStoreStandIn store;
    const ClsSignedInProgram signedIn;
    std::string failure;
    ASSERT_TRUE(signedIn.Start(run, service, store, storeRoot.Path(), data, "screens", failure)) << failure;
    const std::string database = run.DataFolder() + "/client.db";
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM Arrangements;") == "2\n"; }, 60000))
        << run.Log();

    // The songs tab ("Evening Song" before "Morning Light"): the song's download button (at the
    // row's right end) fetches it.
    run.ClickOperator(47, 20);
    // The screen is logged again once the pane has slid in: the first tab then starts at the
    // window's left edge, and the row's last logged place is where it stays.
    XRect first{};
    ASSERT_TRUE(WaitUntil([&] { return LoggedRect(run, "library tab 0 ", first) && first.x == 0; }, 30000))
        << run.Log();
    const XRect songRow = Place("screen Songs row 2 0 ");
    ASSERT_TRUE(run.WaitUntilStill());
    run.ClickOperator(songRow.x + songRow.width - 34, songRow.y + songRow.height / 2);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT downloaded FROM Songs WHERE id = " + std::to_string(kSong) + ";") == "1\n"; }, 60000))
        << run.Log();

    // The arrangements tab: "Create New Arrangement..." opens the song chooser, whose row makes
    // the arrangement and opens it in the editor (titled with its empty name).
    Click(Place("library tab 1 "));
    Click(Place("screen Arrangements row 0 0 "));
    const XRect chosen = Place("screen Choose song... row 1 0 ");
    ASSERT_TRUE(run.WaitUntilStill());
    Click(chosen);
    ASSERT_TRUE(WaitUntil([&] { return Read(database, "SELECT COUNT(*) FROM Arrangements WHERE idUser = 31;") == "1\n"; },
                          20000))
        << run.Log();
    const std::string id = Read(database, "SELECT id FROM Arrangements WHERE idUser = 31;");
    WaitForScreen("", 0);
    ASSERT_TRUE(run.WaitUntilStill());

    // "Evening" typed into the name, the key two semitones up.
    const XRect name = Place("screen  row 1 0 ");
    run.ClickOperator(name.x + name.width * 3 / 4, name.y + name.height / 2);
    ASSERT_TRUE(Xdotool(run, {"type", "--delay", "60", "Evening"}));
    ClickSlider(Place("screen  slider 3 0 "), -3.0, 3.0, 2.0);
    ASSERT_TRUE(WaitUntil(
        [&] { return Read(database, "SELECT name, pitchChange FROM Arrangements WHERE idUser = 31;") == "Evening|2\n"; },
        20000))
        << Read(database, "SELECT name, pitchChange FROM Arrangements WHERE idUser = 31;");

    // "Edit" opens the order; the Available Chorus is dragged by its handle in before the End.
    const size_t orders = Count("screen Sections done");
    Click(Place("screen  button 2 "));
    WaitForScreen("Sections", orders);
    ASSERT_TRUE(run.WaitUntilStill());
    const XRect end = Place("screen Sections row 0 3 ");
    const XRect chorus = Place("screen Sections row 1 2 ");
    const int32_t x = chorus.x + chorus.width - 20;
    run.MoveOperator(x, chorus.y + chorus.height / 2);
    ASSERT_TRUE(run.WaitUntilStill());
    run.session->Button(1, true);
    run.session->Sync();
    ASSERT_TRUE(run.WaitUntilStill());
    // A few small steps within the Chorus's own row, each seen by the program, so that the
    // drag begins on it; then up to just above the End's middle: it goes in before the End.
    // Where a row lands follows the last place only (the program may hear just the last of a
    // burst of moves), so the way up needs no wait.
    const int32_t start = chorus.y + chorus.height / 2;
    for (int32_t y = start; y > start - 24; y -= 6)
    {
        run.MoveOperator(x, y);
        run.session->Sync();
        ASSERT_TRUE(run.WaitUntilStill());
    }
    const int32_t target = end.y + end.height / 2 - 8;
    for (int32_t y = start - 24; y > target; y -= 6)
        run.MoveOperator(x, y);
    run.MoveOperator(x, target);
    run.session->Sync();
    ASSERT_TRUE(run.WaitUntilStill());
    run.session->Button(1, false);
    run.session->Sync();
    ASSERT_TRUE(run.WaitUntilStill());
    run.SaveShot("Arrangements-order");
    // "Done", then "Back": the order is stored and the change goes up.
    Click(Place("screen Sections back "));
    const std::string order = std::to_string(kIntro) + "\n" + std::to_string(kVerse) + "\n" +
                              std::to_string(kChorus) + "\n" + std::to_string(kChorus) + "\n" + std::to_string(kEnd) +
                              "\n";
    const std::string entries = "SELECT idSection FROM ArrangementSections WHERE idArrangement = " + id.substr(0, id.size() - 1) +
                                " ORDER BY sequence;";
    ASSERT_TRUE(WaitUntil([&] { return Read(database, entries) == order; }, 20000))
        << Read(database, entries) << run.Log();
    ASSERT_TRUE(run.WaitUntilStill());
    Click(Place("screen  back "));

    // The next change upload holds the arrangement with its key and order.
    const std::string wanted = "\"pitchChange\":2";
    std::string upload;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const StandInRequest& request : service.Requests())
                if (request.method == "PATCH" && request.target.rfind("/changes/", 0) == 0 &&
                    request.body.find(wanted) != std::string::npos)
                {
                    upload = request.body;
                    return true;
                }
            return false;
        },
        30000))
        << run.Log();
    ClsJson changes = ParseJson(upload);
    bool found = false;
    for (uint32_t i = 0; i < changes.Size(); ++i)
    {
        const ClsJson& object = changes.GetElement(i).GetMember(ClsString("object"));
        if (object.GetMember(ClsString("pitchChange")).AsDouble() != 2.0)
            continue;
        found = true;
        EXPECT_STREQ(object.GetMember(ClsString("name")).GetString().CStr(), "Evening");
        const ClsJson& sections = object.GetMember(ClsString("sections"));
        std::string uploaded;
        for (uint32_t s = 0; s < sections.Size(); ++s)
            uploaded += std::to_string(sections.GetElement(s).GetMember(ClsString("idSection")).GetInteger()) + "\n";
        EXPECT_EQ(uploaded, order);
    }
    EXPECT_TRUE(found) << upload;

    // Opened again, "Play Arrangement" lines it up and the playing pane shows; Enter plays it.
    const XRect listed = Place("screen Arrangements row 1 0 ");
    ASSERT_TRUE(run.WaitUntilStill());
    const size_t editors = Count("screen Evening done");
    Click(listed);
    WaitForScreen("Evening", editors);
    ASSERT_TRUE(run.WaitUntilStill());
    Click(Place("screen Evening row 0 0 "));
    const XRect edit = Place("line-up edit 0 ");
    ASSERT_TRUE(run.WaitUntilStill());
    ASSERT_TRUE(Xdotool(run, {"key", "Return"}));
    ASSERT_TRUE(run.WaitForLog("ClsArrangementPlayer::Play")) << run.Log();
    // During the Verse, the header's edit button opens the editor in its temporary mode: the
    // key goes up one more.
    ASSERT_TRUE(run.WaitForLog("ClsArrangementPlayer::LineUp(")) << run.Log();
    const size_t temporaries = Count("screen Evening done");
    Click(edit);
    WaitForScreen("Evening", temporaries);
    // The song plays on beside the editor, its pages changing on the preview: what must have
    // come to rest is the key's slider, where the click goes, once the editor has slid in.
    const XRect key = Place("screen Evening slider 0 0 ");
    ASSERT_TRUE(run.WaitUntilStill(key)) << "shot " << run.SaveShot("Arrangements-temporary");
    const size_t lineUps = Count("ClsArrangementPlayer::LineUp(");
    ClickSlider(key, -3.0, 3.0, 3.0);
    // It plays on in the new key until the next section is lined up.
    EXPECT_TRUE(WaitForCount("ClsArrangementPlayer::LineUp(", lineUps)) << run.Log();
    EXPECT_EQ(Read(database, "SELECT pitchChange FROM Arrangements WHERE idUser = 31;"), "2\n");
    // The item's header says the key it plays in now, while the change holds.
    EXPECT_TRUE(run.WaitForLog("ClsPlayingListView header 0: EVENING  +3 [")) << run.Log();

    int status = run.End(SIGTERM);
    (void)status;
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(capture.Load());
    // Every tone of the song two semitones up, and, after the change, three.
    double two = 0.0;
    double three = 0.0;
    for (const Track& track : kTracks)
    {
        const double up2 = track.frequency * std::pow(2.0, 2.0 / 12.0);
        const double up3 = track.frequency * std::pow(2.0, 3.0 / 12.0);
        for (int64_t from = 0; from + 8192 <= capture.Frames(); from += 4096)
        {
            two = std::max(two, capture.Amplitude(up2, from, 8192));
            three = std::max(three, capture.Amplitude(up3, from, 8192));
        }
    }
    EXPECT_GT(two, kToneLevel * 0.4) << two;
    EXPECT_GT(three, kToneLevel * 0.4) << three;
}
