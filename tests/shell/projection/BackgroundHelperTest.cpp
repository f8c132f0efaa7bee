// The background loader against the test HTTP server standing in for the content store: what it
// asks for, what it leaves in the content folder and what it hands its views.
#include "shell/projection/BackgroundHelper.h"

#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "support/PictureFixtures.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/VideoFiles.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives ClsBackgroundHelper through picture and video loads and checks three results: the request
// lines the test store saw, the bytes left under content/visual/, and how often each registered
// target was told. Tests put files on the local side with Local and on the store's side with
// Serve, under the same name. A file on disk is answered inside the load call, while a download
// moves on only as PumpSockets runs, so tests that fetch pump before they look. The content folder
// and the content host are process-wide, so the fixture swaps them in and puts them back around
// every test.
class RecordingTarget : public ClsBackgroundHelperTarget
{
public:
    void OnBackgroundLoaded() override
    {
        // Counted before the hook runs, so the call is on record even when the hook removes
        // targets or deletes the loader.
        ++calls;
        if (then)
            then();
    }
    int32_t calls = 0;
    // Empty unless a test fills it; two tests use it to change the loader's target list or end its
    // life from inside the notice.
    std::function<void()> then;
};

// A 4 x 3 RGB picture, every pixel of its own colour.
std::string SmallPng()
{
    PngFixture picture;
    picture.width = 4;
    picture.height = 3;
    // In PNG, colour type 2 is RGB without alpha, so each pixel takes three samples and an alpha
    // read back later comes from the reader.
    picture.colourType = 2;
    // Pixel i is (20i, 255 - 20i, 7i). The last, i = 11, is (220, 35, 77), so every sample fits a
    // byte; i = 5 gives (100, 155, 35), which the first test looks for.
    for (int32_t i = 0; i < 12; ++i)
        picture.samples.insert(picture.samples.end(), {static_cast<uint16_t>(i * 20), static_cast<uint16_t>(255 - i * 20),
                                                       static_cast<uint16_t>(i * 7)});
    return EncodePng(picture);
}

// Every file under the folder, as paths relative to it, sorted.
void ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>& files)
{
    // A folder that was never made lists as empty, so tests that expect no writes can compare with
    // an empty list.
    DIR* dir = opendir((folder + prefix).c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        // readdir also yields the folder itself and its parent; following those two would recurse
        // without end.
        if (name == "." || name == "..")
            continue;
        // The prefix carries the path so far with its closing slash: Inside.png met under
        // "Folder/" is stored as Folder/Inside.png.
        if (entry->d_type == DT_DIR)
            ListFiles(folder, prefix + name + "/", files);
        else
            files.push_back(prefix + name);
    }
    closedir(dir);
    // readdir promises no order. Inner calls sort too, but the outermost sort comes last and
    // settles the whole list.
    std::sort(files.begin(), files.end());
}

// Holds a temporary folder with both ends of a download, the store's tree and the local content,
// plus the server, which stays off until a test calls StartStore.
class BackgroundHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OpenLogFile(ClsString((folder / "test.log").c_str()), false);
        // ContentFolder is a global that outlives the test, so the old value is kept for TearDown.
        oldContent_ = ContentFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        png = SmallPng();
    }
    void TearDown() override
    {
        // The setting is shared by the process; a host left in it would send a later test's loader
        // to a store that has gone.
        ClsDeploymentSettings::Get().Set("ContentHost", "");
        ContentFolder = oldContent_;
        // The log lies inside the temporary folder, so it is closed here, before the fixture's
        // members are destroyed.
        CloseLogFile();
    }

    // The store's copy of a background name.
    void Serve(const std::string& name, const std::string& bytes)
    {
        // The store keeps these files under visual2/ while the loader saves them under visual/;
        // Serve and Local hide that difference from the tests.
        WriteWholeFile(folder / ("store/contentV1/visual2/" + name), bytes);
    }
    // Call this before the first load that should reach the store. A failed ASSERT leaves only
    // this helper, not the calling test, and the host then stays unset.
    void StartStore()
    {
        store.ServeFolder(folder / "store");
        ASSERT_TRUE(store.Start());
        ClsDeploymentSettings::Get().Set("ContentHost", store.Host().c_str());
    }
    std::string Local(const std::string& name) const { return folder / ("content/visual/" + name); }
    std::vector<std::string> VisualFiles() const
    {
        std::vector<std::string> files;
        ListFiles(folder / "content/visual/", "", files);
        return files;
    }
    // Polls the connection until the loader's download has ended.
    static void Settle(ClsBackgroundHelper& loader) { EXPECT_TRUE(PumpSockets([&] { return !loader.IsDownloading(); })); }

    // Declared before the store, so it is destroyed after it and the served files outlast the
    // server.
    TempFolder folder;
    HttpTestServer store;
    std::string png;

private:
    ClsString oldContent_;
};
} // namespace

TEST_F(BackgroundHelperTest, PictureOnDiskLoadsAtOnceAndTellsTargetsBeforeAnswering)
{
    WriteWholeFile(Local("Sky.png"), png);
    ClsBackgroundHelper loader;
    RecordingTarget first;
    RecordingTarget second;
    loader.AddTarget(&first);
    loader.AddTarget(&second);
    // Nothing is pumped between this call and the counts below: the file is decoded and both
    // targets are told before the call returns.
    EXPECT_TRUE(loader.LoadPicture("Sky.png", true));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(loader.HasRequested());
    EXPECT_FALSE(loader.IsVideo());
    const ClsSurface& picture = loader.GetPicture();
    ASSERT_EQ(picture.right, 4);
    ASSERT_EQ(picture.bottom, 3);
    // Four bytes a pixel, red first. Offset 4 * 5 is pixel 5, which is row 1, column 1 of the 4
    // wide picture: (5 * 20, 255 - 5 * 20, 5 * 7).
    EXPECT_EQ(picture.pixels[4 * 5 + 0], 100);
    EXPECT_EQ(picture.pixels[4 * 5 + 1], 155);
    EXPECT_EQ(picture.pixels[4 * 5 + 2], 35);
    EXPECT_EQ(picture.pixels[4 * 5 + 3], 255);
}

TEST_F(BackgroundHelperTest, EndingsDecideTheReaderAsWritten)
{
    ClsSurface source;
    ASSERT_TRUE(source.Create(8, 8, 1));
    ASSERT_TRUE(SaveJpeg(ClsString(Local("photo.jpg").c_str()), source));
    // The refused names hold the same good bytes as the accepted ones, so only the name can make a
    // load fail.
    WriteWholeFile(Local("photo.JPG"), ReadWholeFile(Local("photo.jpg")));
    WriteWholeFile(Local("photo.jpeg"), ReadWholeFile(Local("photo.jpg")));
    WriteWholeFile(Local("drawn.png"), png);
    WriteWholeFile(Local("drawn.PNG"), png);
    WriteWholeFile(Local("drawn"), png);
    struct Case
    {
        const char* name;
        bool loads;
    } cases[] = {{"photo.jpg", true}, {"photo.JPG", false}, {"photo.jpeg", false},
                 {"drawn.png", true}, {"drawn.PNG", false}, {"drawn", false}, {"", false}};
    for (const Case& c : cases)
    {
        // A new loader for each name keeps a picture from one case out of the next. No host is set
        // in this test, so a name that is not read from disk has no other source.
        ClsBackgroundHelper loader;
        EXPECT_EQ(loader.LoadPicture(c.name, false), c.loads) << c.name;
        EXPECT_EQ(loader.HasPicture(), c.loads) << c.name;
    }
}

// What each name gets from the store: the requests that cross the wire, the files left under
// "visual/" and whether the views get a picture (else they stay black).
TEST_F(BackgroundHelperTest, DownloadTable)
{
    // The transfer of this one succeeds and only the decoding fails, which must still leave no
    // file behind.
    const std::string notPicture = "<html>Sorry</html>";
    Serve("Plain.png", png);
    Serve("Folder/Inside.png", png);
    Serve("Gone.png", png);
    Serve("Broken.png", png);
    Serve("Half.png", png);
    Serve("Page.png", notPicture);
    // These three have good bytes in the store's folder, so their failure comes from the answer
    // set here and not from the content.
    store.AnswerPath("/contentV1/visual2/Gone.png", "404");
    store.AnswerPath("/contentV1/visual2/Broken.png", "500");
    store.AnswerPath("/contentV1/visual2/Half.png", "cut");
    StartStore();
    WriteWholeFile(Local("Here.png"), png);
    // A loadable PNG one level above visual/. If "../secret.png" were followed it would load, and
    // the row's expected false would fail.
    WriteWholeFile(folder / "content/secret.png", png);

    // The rows share one content folder and run in order, so files pile up: Plain.png is listed
    // from the second row on, Folder/Inside.png from the third. Moving a row changes the lists of
    // the others.
    struct Case
    {
        const char* name;
        // True does not promise a picture: Missing.png answers true, since its download has begun,
        // and ends with none. In this table only names that point outside the folder answer false.
        bool answer;                        // LoadPicture's answer
        // A slash in the name crosses the wire as %2F, yet the file is saved in a real subfolder.
        std::vector<std::string> requests;  // what the store saw
        std::vector<std::string> files;     // under visual/ afterwards
        bool picture;                       // the targets were told of a picture
    } cases[] = {
        {"Here.png", true, {}, {"Here.png"}, true},
        {"Plain.png", true, {"GET /contentV1/visual2/Plain.png"}, {"Here.png", "Plain.png"}, true},
        {"Folder/Inside.png", true, {"GET /contentV1/visual2/Folder%2FInside.png"},
         {"Folder/Inside.png", "Here.png", "Plain.png"}, true},
        {"Missing.png", true, {"GET /contentV1/visual2/Missing.png"}, {"Folder/Inside.png", "Here.png", "Plain.png"},
         false},
        {"Gone.png", true, {"GET /contentV1/visual2/Gone.png"}, {"Folder/Inside.png", "Here.png", "Plain.png"}, false},
        {"Broken.png", true, {"GET /contentV1/visual2/Broken.png"}, {"Folder/Inside.png", "Here.png", "Plain.png"},
         false},
        {"Half.png", true, {"GET /contentV1/visual2/Half.png"}, {"Folder/Inside.png", "Here.png", "Plain.png"}, false},
        {"Page.png", true, {"GET /contentV1/visual2/Page.png"}, {"Folder/Inside.png", "Here.png", "Plain.png"}, false},
        {"../secret.png", false, {}, {"Folder/Inside.png", "Here.png", "Plain.png"}, false},
        {"Folder/../../secret.png", false, {}, {"Folder/Inside.png", "Here.png", "Plain.png"}, false},
        {"/etc/hostname.png", false, {}, {"Folder/Inside.png", "Here.png", "Plain.png"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The store's request log runs on over all rows, so this count marks where the row's own
        // requests begin.
        size_t before = store.Requests().size();
        ClsBackgroundHelper loader;
        RecordingTarget target;
        loader.AddTarget(&target);
        EXPECT_EQ(loader.LoadPicture(c.name, true), c.answer);
        // A second view's load never asks again.
        loader.LoadPicture(c.name, true);
        Settle(loader);
        std::vector<std::string> requests = store.Requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(VisualFiles(), c.files);
        // Only whether the target was told is compared, not how often, because each row loads its
        // name twice.
        EXPECT_EQ(target.calls > 0, c.picture);
        EXPECT_EQ(loader.HasPicture(), c.picture);
        if (c.picture)
        {
            EXPECT_EQ(ReadWholeFile(Local(c.name)), png);
        }
    }
    // Nothing was written beside the folder.
    EXPECT_EQ(ReadWholeFile(folder / "content/secret.png"), png);
}

TEST_F(BackgroundHelperTest, RefusedPortAsksNothingAndWritesNothing)
{
    // Nothing is started on this free port, so the connection fails before any request can be
    // sent.
    ClsDeploymentSettings::Get().Set("ContentHost", ("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
    ClsBackgroundHelper loader;
    RecordingTarget target;
    loader.AddTarget(&target);
    loader.LoadPicture("Plain.png", true);
    Settle(loader);
    EXPECT_FALSE(loader.HasRequested());
    EXPECT_EQ(target.calls, 0);
    EXPECT_TRUE(VisualFiles().empty());
    // The loader does not try again.
    EXPECT_FALSE(loader.LoadPicture("Plain.png", true));
}

TEST_F(BackgroundHelperTest, NoContentHostFailsAtOnce)
{
    ClsBackgroundHelper loader;
    // With neither a file nor a host the answer is already final, so this test pumps no sockets.
    EXPECT_FALSE(loader.LoadPicture("Plain.png", true));
    EXPECT_FALSE(loader.HasRequested());
}

TEST_F(BackgroundHelperTest, BrokenFileOnDiskIsReplacedByTheStoresCopy)
{
    // Half of the PNG's bytes: the file is found but does not decode, and that sends the loader to
    // the store.
    WriteWholeFile(Local("Worn.png"), png.substr(0, png.size() / 2));
    Serve("Worn.png", png);
    StartStore();
    ClsBackgroundHelper loader;
    RecordingTarget target;
    loader.AddTarget(&target);
    loader.LoadPicture("Worn.png", true);
    // Waiting for the notice also fixes an order: by the time a target is told, the new bytes must
    // already be on disk.
    ASSERT_TRUE(PumpSockets([&] { return target.calls > 0; }, 10000));
    EXPECT_EQ(ReadWholeFile(Local("Worn.png")), png);
    // Exactly one file, so neither a partial download nor the worn copy is left beside it.
    EXPECT_EQ(VisualFiles(), std::vector<std::string>{"Worn.png"});
}

TEST_F(BackgroundHelperTest, LoaderLetGoDuringItsDownloadWritesNothingAndCallsNobody)
{
    Serve("Late.png", png);
    store.AnswerPath("/contentV1/visual2/Late.png", "slow");
    StartStore();
    RecordingTarget target;
    auto loader = std::make_unique<ClsBackgroundHelper>();
    loader->AddTarget(&target);
    loader->LoadPicture("Late.png", true);
    // The request has to reach the store first; otherwise the loader would go before there was any
    // answer to come back late.
    ASSERT_TRUE(PumpSockets([&] { return !store.Requests().empty(); }, 10000));
    loader.reset();
    ASSERT_TRUE(PumpSockets([&] { return !store.Answered().empty(); }, 10000));
    // The condition never holds, so this pumps for its full limit and gives a late callback the
    // chance to show itself.
    PumpSockets([] { return false; }, 200);
    EXPECT_EQ(target.calls, 0);
    EXPECT_TRUE(VisualFiles().empty());
}

TEST_F(BackgroundHelperTest, TargetsThatLeaveWhileBeingToldAreSkipped)
{
    WriteWholeFile(Local("Sky.png"), png);
    ClsBackgroundHelper loader;
    RecordingTarget first;
    RecordingTarget second;
    RecordingTarget third;
    // Targets are told in the order they were added, so second is removed before its turn. It must
    // be skipped, and third must still be reached in the shortened list.
    first.then = [&] { loader.RemoveTarget(&second); };
    loader.AddTarget(&first);
    loader.AddTarget(&second);
    loader.AddTarget(&third);
    EXPECT_TRUE(loader.LoadPicture("Sky.png", false));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(loader.GetTargetCount(), 2);
    // The answer says whether the target was registered, so the same removal fails the second
    // time.
    EXPECT_TRUE(loader.RemoveTarget(&first));
    EXPECT_FALSE(loader.RemoveTarget(&first));
    EXPECT_EQ(loader.GetTargetCount(), 1);
}

TEST_F(BackgroundHelperTest, TargetMayDeleteTheLoaderWhileBeingTold)
{
    WriteWholeFile(Local("Sky.png"), png);
    // The hook below is this loader's only delete. LoadPicture therefore returns into an object
    // that is gone, and neither it nor the test may touch the loader after the notice.
    auto* loader = new ClsBackgroundHelper();
    RecordingTarget first;
    RecordingTarget second;
    first.then = [&] { delete loader; };
    loader->AddTarget(&first);
    loader->AddTarget(&second);
    loader->LoadPicture("Sky.png", false);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
}

TEST_F(BackgroundHelperTest, VideosOpenFromDiskOrAfterTheirDownload)
{
    // Made outside both the store and visual/, so that this file never shows up in a listing or an
    // answer.
    std::string made = folder / "made.webm";
    ASSERT_TRUE(MakeTestVideo(made, "libvpx-vp9", 64, 36, 5, 25));
    WriteWholeFile(Local("Here.webm"), ReadWholeFile(made));
    Serve("Loop.webm", ReadWholeFile(made));
    // A PNG under a video's name arrives whole, but the decoder cannot open it, so it must not
    // stay on disk.
    Serve("Fake.webm", png);
    StartStore();

    ClsBackgroundHelper here;
    RecordingTarget hereTarget;
    here.AddTarget(&hereTarget);
    EXPECT_TRUE(here.LoadVideo("Here.webm", true));
    EXPECT_TRUE(here.IsVideo());
    EXPECT_EQ(hereTarget.calls, 1);
    EXPECT_TRUE(here.GetVideoDecoder().IsOpen());
    EXPECT_FALSE(here.HasRequested());

    ClsBackgroundHelper fetched;
    RecordingTarget fetchedTarget;
    fetched.AddTarget(&fetchedTarget);
    EXPECT_TRUE(fetched.LoadVideo("Loop.webm", true));
    // The true above means only that the download began; the target hears nothing until the
    // sockets are pumped.
    EXPECT_EQ(fetchedTarget.calls, 0);
    ASSERT_TRUE(PumpSockets([&] { return fetchedTarget.calls > 0; }, 10000));
    EXPECT_TRUE(fetched.GetVideoDecoder().IsOpen());
    EXPECT_EQ(fetched.GetVideoDecoder().GetWidth(), 64);

    ClsBackgroundHelper fake;
    RecordingTarget fakeTarget;
    fake.AddTarget(&fakeTarget);
    EXPECT_TRUE(fake.LoadVideo("Fake.webm", true));
    Settle(fake);
    EXPECT_EQ(fakeTarget.calls, 0);
    EXPECT_FALSE(fake.GetVideoDecoder().IsOpen());
    EXPECT_EQ(VisualFiles(), (std::vector<std::string>{"Here.webm", "Loop.webm"}));

    ClsBackgroundHelper outside;
    // LoadVideo answers true even for a name outside the folder, where LoadPicture answers false.
    // A caller learns the outcome from the decoder or the notice, not from this answer.
    EXPECT_TRUE(outside.LoadVideo("../Here.webm", true));
    EXPECT_FALSE(outside.HasRequested());
    EXPECT_FALSE(outside.GetVideoDecoder().IsOpen());
    EXPECT_EQ(store.Requests(), (std::vector<std::string>{"GET /contentV1/visual2/Loop.webm",
                                                          "GET /contentV1/visual2/Fake.webm"}));
}

// A content host that answers every name with a page (a captive portal, a proxy's error): the
// user's own picture, damaged, is neither asked for nor touched, and a damaged downloaded
// background keeps its bytes rather than taking the page's.
TEST_F(BackgroundHelperTest, DamagedFilesSurviveAHostThatAnswersAPage)
{
    const std::string page = "<html><body>Sign in to the guest network</body></html>";
    const std::string damaged = png.substr(0, png.size() / 2);
    Serve("User/Mine.png", page);
    Serve("User/Clip.webm", page);
    Serve("Worn.png", page);
    Serve("Worn.webm", page);
    StartStore();
    WriteWholeFile(Local("User/Mine.png"), damaged);
    WriteWholeFile(Local("User/Clip.webm"), damaged);
    WriteWholeFile(Local("Worn.png"), damaged);
    WriteWholeFile(Local("Worn.webm"), damaged);

    struct Case
    {
        const char* name;
        bool video;
        bool asked; // the host was asked for it
    } cases[] = {{"User/Mine.png", false, false},
                 {"./User/Mine.png", false, false},
                 {"User/Clip.webm", true, false},
                 {"Worn.png", false, true},
                 {"Worn.webm", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t before = store.Requests().size();
        ClsBackgroundHelper loader;
        RecordingTarget target;
        loader.AddTarget(&target);
        if (c.video)
            loader.LoadVideo(c.name, true);
        else
            loader.LoadPicture(c.name, true);
        Settle(loader);
        EXPECT_EQ(store.Requests().size() - before, c.asked ? 1u : 0u);
        EXPECT_EQ(target.calls, 0);
    }
    // Compared byte for byte, because a page saved under the old name would pass a mere check that
    // the file exists.
    EXPECT_EQ(ReadWholeFile(Local("User/Mine.png")), damaged);
    EXPECT_EQ(ReadWholeFile(Local("User/Clip.webm")), damaged);
    EXPECT_EQ(ReadWholeFile(Local("Worn.png")), damaged);
    EXPECT_EQ(ReadWholeFile(Local("Worn.webm")), damaged);
    EXPECT_EQ(VisualFiles(), (std::vector<std::string>{"User/Clip.webm", "User/Mine.png", "Worn.png", "Worn.webm"}));
}
