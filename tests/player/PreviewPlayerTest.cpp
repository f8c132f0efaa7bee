// The preview player on a real SDL device (the disk driver writes what it plays to a file), with
// MP3 previews made by lame, local or served by the test HTTP server as the preview host.
#include "player/PreviewPlayer.h"
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace
{
constexpr int64_t kRate = 44100;
// Peak of each test tone. The checks ask for more than 0.8 of it, 0.24, because MP3 coding does
// not give back the exact amplitude.
constexpr double kLevel = 0.3;
// The output's own block size, so that RenderedPreview cuts the file as the output does and
// positions in the tests fall on block borders.
constexpr int32_t kBlock = ClsAudioPlayerUnitWindows::BlockFrames;

// Each test gets its own temp folder, log, content folder and capture, but the player, the
// downloader and the settings are process-wide singletons that TearDown has to put back. The usual
// course is Play, a wait for sound or for the download, then StopAndLoad, after which `capture`
// and `report` describe what the device was given.
class PreviewPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OpenLogFile(ClsString((folder / "test.log").c_str()), false);
        oldContent = ContentFolder;
        // The trailing slash belongs to the value. LocalPreview builds the same place,
        // content/audio/<directory>/Preview.mp3, and the two must agree.
        ContentFolder = ClsString((folder / "content/").c_str());
        capture = std::make_unique<DiskCapture>(folder / "capture.raw");
    }
    void TearDown() override
    {
        // Most tests have already freed the player through StopAndLoad, so this also has to work
        // when there is none. The log is closed last because the player and the downloader may
        // still write to it while they go.
        ClsPreviewPlayer::FreeInstance();
        ClsFileDownloader::FreeInstance();
        ClsDeploymentSettings::Get().Set("PreviewContentHost", "");
        ContentFolder = oldContent;
        CloseLogFile();
    }

    // An MP3 preview of one tone, `seconds` long, at `path`.
    void MakePreview(const std::string& path, double frequency, double seconds)
    {
        // `path` must contain a slash: everything before the last one is made as the folder, and
        // mkdir -p accepts folders that exist already.
        size_t slash = path.rfind('/');
        ASSERT_TRUE(RunProgram({"mkdir", "-p", path.substr(0, slash)}) == 0);
        ASSERT_TRUE(WriteMp3File(path, Tone(static_cast<int64_t>(seconds * kRate), 2, frequency, kLevel), 2));
    }
    std::string LocalPreview(const std::string& directory) const
    {
        return folder / ("content/audio/" + directory + "/Preview.mp3");
    }
    // Serves `served/` as the preview host.
    void StartHost()
    {
        // The folder may still be empty here, as files are looked up when a request comes; one
        // test makes its preview after starting the host.
        server.ServeFolder(folder / "served");
        ASSERT_TRUE(server.Start());
        ClsDeploymentSettings::Get().Set("PreviewContentHost", server.Host().c_str());
    }
    ClsPreviewPlayer* Player() { return ClsPreviewPlayer::GetInstance(); }
    // Plays until the preview has sounded to its end and been heard, then stops and reads the
    // capture.
    void PlayOutAndLoad()
    {
        ClsPreviewPlayer* player = Player();
        ASSERT_NE(player->GetOutput(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !player->IsSounding(); }, 30000));
        WaitHeard();
        StopAndLoad();
    }
    // Waits until the device has played `frames` frames of the present preview.
    void WaitPlayed(uint64_t frames)
    {
        ClsAudioPlayerUnitWindows* output = Player()->GetOutput();
        // `frames` counts from the start of the latest run, and HandedFrameOf turns it into the
        // device's running total, which framesHanded is compared with. The check for a run comes
        // first because Count() - 1 has no valid value when there is none.
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                ClsAudioDeviceReport now = output->GetDevice()->GetReport();
                return now.runStarts.Count() > 0 &&
                       now.framesHanded >= now.HandedFrameOf(now.runStarts.Count() - 1, frames);
            },
            30000));
    }
    void WaitHeard()
    {
        ClsAudioPlayerUnitWindows* output = Player()->GetOutput();
        // Read once, before the wait. The output goes on rendering silence after a preview, so a
        // position read afresh in each round would keep moving ahead of the device.
        uint64_t queued = output->GetPosition();
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                ClsAudioDeviceReport now = output->GetDevice()->GetReport();
                return now.runStarts.Count() > 0 &&
                       now.framesHanded >= now.HandedFrameOf(now.runStarts.Count() - 1, queued);
            },
            30000));
    }
    void StopAndLoad()
    {
        ClsPreviewPlayer* player = Player();
        player->Stop();
        // Asked before FreeInstance, since the output goes with the player and `player` dangles
        // afterwards. The report of the closed device can only be had after the player is gone,
        // and only if a device was opened at all.
        const bool opened = player->GetOutput() != nullptr;
        ClsPreviewPlayer::FreeInstance();
        if (opened)
            capture->Load(LastClosedAudioDeviceReport());
        else
            capture->Load();
        report = capture->report;
        // Running dry is printed and does not fail the test, because it depends on the load of the
        // machine and not on the player.
        if (!report.drySpells.IsEmpty())
            std::printf("The device ran dry (a loaded machine): %s\n", DescribeDropouts(report).c_str());
    }
    std::string LogText() const { return ReadWholeFile(folder / "test.log"); }
    bool Requested(const std::string& target) const
    {
        // The target is compared in full and as sent, so a space in a folder name has to be given
        // as %20.
        std::vector<std::string> requests = server.Requests();
        return std::find(requests.begin(), requests.end(), "GET " + target) != requests.end();
    }

    // Declared first and therefore destroyed last: the capture and the server are gone before the
    // folder they use.
    TempFolder folder;
    ClsString oldContent;
    std::unique_ptr<DiskCapture> capture;
    ClsAudioDeviceReport report;
    HttpTestServer server;
};

// What the MP3 unit renders of a file, block by block, as 16-bit samples.
std::vector<int16_t> RenderedPreview(const std::string& path)
{
    std::vector<int16_t> out;
    ClsAudioMP3Unit unit;
    // An unreadable file gives an empty result, which callers have to check for before comparing.
    if (!unit.Open(ClsString(path.c_str())))
        return out;
    ClsAudioBuffer block;
    block.Resize(kBlock, 2);
    std::vector<int16_t> pcm(kBlock * 2);
    // Whole blocks are kept, the last one included, so the result is always a multiple of kBlock *
    // 2 samples and can end in a part beyond the music.
    for (uint64_t position = 0; !unit.IsFinished(); position += kBlock)
    {
        unit.Render(position, &block);
        ClsAudioPlayerUnitWindows::ConvertToPcm16(block.samples, pcm.data(), kBlock * 2);
        out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
}
} // namespace

TEST_F(PreviewPlayerTest, ALocalPreviewPlaysExactlyAsTheMP3UnitRendersIt)
{
    MakePreview(LocalPreview("Morning Light"), 440.0, 1.0);
    std::vector<int16_t> expected = RenderedPreview(LocalPreview("Morning Light"));
    // One second of stereo is 88200 samples. Without this check an empty or cut rendering would
    // make the comparison below pass with little or nothing compared.
    ASSERT_GT(expected.size(), static_cast<size_t>(kRate * 2));

    EXPECT_TRUE(Player()->Play(12, "Morning Light"));
    EXPECT_TRUE(Player()->GetFailureText().IsEmpty()) << Player()->GetFailureText().CStr();
    PlayOutAndLoad();
    ASSERT_EQ(report.runStarts.Count(), 1u);
    // Frame by frame as the output wrote it, whether or not a loaded machine made it run dry.
    const DiskCapture played = capture->Played(0);
    // The capture may be longer, as silence follows the preview, but a shorter one would be read
    // past its end in the loop.
    ASSERT_GE(played.Frames(), static_cast<int64_t>(expected.size() / 2));
    int64_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Scaling by a power of two is exact in float, so a 16-bit sample comes back unchanged:
        // 9830 / 32768 * 32768 is 9830 again. That is why equality can be asked for without a
        // tolerance.
        int16_t heard = static_cast<int16_t>(played.samples[i] * 32768.0f);
        differing += heard != expected[i];
    }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(LogText().find("ClsPreviewPlayer::ClsPreviewPlayer()\n"), std::string::npos);
    EXPECT_NE(LogText().find("ClsPreviewPlayer::Play(12, Morning Light\n"), std::string::npos);
}

TEST_F(PreviewPlayerTest, MissingPreviewsComeFromTheHostByVersionEncodedOnTheWirePlainOnDisk)
{
    MakePreview(folder / "served/contentV1/audio/Song Two/Preview.mp3", 440.0, 0.6);
    MakePreview(folder / "served/contentV2/audio/Song Three/Preview.mp3", 660.0, 0.6);
    StartHost();

    ClsPreviewPlayer* player = Player();
    // The numbers 290 and 291 sit on either side of the border between the two content versions:
    // 290 is fetched from contentV1, 291 from contentV2.
    EXPECT_TRUE(player->Play(290, "Song Two"));
    ASSERT_TRUE(PumpSockets([&] { return player->IsSounding(); }));
    EXPECT_TRUE(Requested("/contentV1/audio/Song%20Two/Preview.mp3"));
    EXPECT_TRUE(PathExists(LocalPreview("Song Two")));
    // Part of the first preview, then a second Play stops it before the second one sounds.
    WaitPlayed(4 * kBlock);
    EXPECT_TRUE(player->Play(291, "Song Three"));
    ASSERT_TRUE(PumpSockets([&] { return player->IsSounding(); }));
    EXPECT_TRUE(Requested("/contentV2/audio/Song%20Three/Preview.mp3"));
    EXPECT_TRUE(PathExists(LocalPreview("Song Three")));
    PlayOutAndLoad();

    ASSERT_EQ(report.runStarts.Count(), 2u);
    const DiskCapture first = capture->Played(0);
    const DiskCapture second = capture->Played(1);
    EXPECT_GT(first.Amplitude(440.0, kBlock, kBlock), kLevel * 0.8);
    // Nothing of the first preview after the second began; the second one sounds whole.
    EXPECT_TRUE(second.Onset(440.0, kLevel, 0, 2048) < 0);
    EXPECT_GT(second.Amplitude(660.0, kBlock, kBlock), kLevel * 0.8);
    // Frame 22050 is half a second in, near the end of the 26460 frames, so a preview that was cut
    // short would fail here.
    EXPECT_GT(second.Amplitude(660.0, 22050, kBlock), kLevel * 0.8);
}

TEST_F(PreviewPlayerTest, APreviewTheHostDoesNotHaveLogsAndStaysSilent)
{
    StartHost();
    ClsPreviewPlayer* player = Player();
    // Play answers true although the file will not come: the failure is known only after the host
    // has answered.
    EXPECT_TRUE(player->Play(300, "Nowhere"));
    // The output stays null until the answer has been dealt with, so its appearance marks that
    // moment.
    ASSERT_TRUE(PumpSockets([&] { return player->GetOutput() != nullptr; }));
    EXPECT_TRUE(Requested("/contentV2/audio/Nowhere/Preview.mp3"));
    std::string expected = "Failed to open file: " + LocalPreview("Nowhere") + "\n";
    EXPECT_NE(LogText().find(expected), std::string::npos) << LogText();
    EXPECT_FALSE(PathExists(LocalPreview("Nowhere")));
    EXPECT_FALSE(player->IsSounding());
    // Eight blocks of silence have to be rendered and heard first, otherwise IsSilent could pass
    // on an empty capture.
    ASSERT_TRUE(WaitUntil([&] { return player->GetOutput()->GetPosition() >= 8 * kBlock; }));
    WaitHeard();
    StopAndLoad();
    EXPECT_TRUE(capture->IsSilent(0, capture->Frames()));
}

TEST_F(PreviewPlayerTest, AnAnswerForAnEarlierPlayOrAfterStopPlaysNothing)
{
    MakePreview(folder / "served/contentV1/audio/Old Song/Preview.mp3", 440.0, 0.6);
    MakePreview(folder / "served/contentV2/audio/After Stop/Preview.mp3", 550.0, 0.6);
    // Two seconds long, so that it is still sounding when the old song's answer arrives and
    // IsSounding() is checked.
    MakePreview(LocalPreview("New Song"), 660.0, 2.0);
    StartHost();
    ClsPreviewPlayer* player = Player();

    // The old song's request is on its way when the new song, already here, starts.
    player->Play(17, "Old Song");
    player->Play(18, "New Song");
    ASSERT_TRUE(PumpSockets([&] { return PathExists(LocalPreview("Old Song")) && player->GetAwaitedFile().IsEmpty(); }));
    // The file on disk does not yet prove that the player has seen the answer; the log line does.
    // Only after it do the checks on IsSounding() mean anything.
    ASSERT_TRUE(PumpSockets([&] { return LogText().find("Old Song/Preview.mp3 is no longer wanted") != std::string::npos; }));
    EXPECT_TRUE(player->IsSounding());
    WaitPlayed(4 * kBlock);

    // Stopped while the download runs: the file arrives, nothing plays.
    player->Play(400, "After Stop");
    player->Stop();
    ASSERT_TRUE(PumpSockets([&] { return PathExists(LocalPreview("After Stop")); }));
    ASSERT_TRUE(PumpSockets([&] { return LogText().find("After Stop/Preview.mp3 is no longer wanted") != std::string::npos; }));
    EXPECT_FALSE(player->IsSounding());
    StopAndLoad();

    // One run in all: neither the old song nor the stopped one ever started. The Onset checks
    // below search the whole capture, where a negative result means the tone was not found.
    ASSERT_EQ(report.runStarts.Count(), 1u);
    EXPECT_GT(capture->Played(0).Amplitude(660.0, kBlock, kBlock), kLevel * 0.8);
    EXPECT_LT(capture->Onset(440.0, kLevel, 0, 2048), 0);
    EXPECT_LT(capture->Onset(550.0, kLevel, 0, 2048), 0);
}

TEST_F(PreviewPlayerTest, AFolderNameThatLeavesTheContentFolderRequestsAndWritesNothing)
{
    StartHost();
    ClsPreviewPlayer* player = Player();
    // One step up, an absolute path, a climb hidden behind a real-looking folder, and no name.
    // Under content/audio/ both "../x" and "a/../../x" would end at content/x, which is checked
    // below.
    for (const char* directory : {"../x", "/etc", "a/../../x", ""})
    {
        // A refused name still answers true; the refusal shows in the failure text and in no file
        // being awaited.
        EXPECT_TRUE(player->Play(5, directory));
        EXPECT_FALSE(player->GetFailureText().IsEmpty()) << directory;
        EXPECT_TRUE(player->GetAwaitedFile().IsEmpty());
    }
    // One request that is answered shows that none was sent before it.
    MakePreview(folder / "served/contentV1/audio/fine/Preview.mp3", 440.0, 0.2);
    player->Play(5, "fine");
    ASSERT_TRUE(PumpSockets([&] { return PathExists(LocalPreview("fine")); }));
    // The whole list is compared, so a request made for one of the refused names would show up as
    // an extra entry.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET /contentV1/audio/fine/Preview.mp3"});
    EXPECT_FALSE(PathExists(folder / "content/x"));
    EXPECT_FALSE(PathExists(folder / "x"));
    EXPECT_NE(LogText().find("Error: ClsPreviewPlayer::Play"), std::string::npos);
}

TEST_F(PreviewPlayerTest, WithoutASoundDeviceAPreviewAnswersAtOnceWithTheReason)
{
    // Set before the first Player() call, because SDL reads the driver name when its audio is
    // started.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MakePreview(LocalPreview("Here"), 440.0, 0.2);
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(Player()->Play(3, "Here"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // driver's own reason open.
    EXPECT_EQ(std::string(Player()->GetFailureText().CStr()).rfind("No audio output: ", 0), 0u)
        << Player()->GetFailureText().CStr();
    EXPECT_FALSE(Player()->IsSounding());
    // The missing device must not leave the player stuck: Stop and another Play still answer true.
    EXPECT_TRUE(Player()->Stop());
    EXPECT_TRUE(Player()->Play(3, "Here"));
}

TEST_F(PreviewPlayerTest, ThePlayerCanGoWhileItsDownloadIsOnItsWayAndBeMadeAgain)
{
    MakePreview(folder / "served/contentV1/audio/Late/Preview.mp3", 440.0, 0.2);
    MakePreview(LocalPreview("Again"), 660.0, 0.3);
    StartHost();
    Player()->Play(9, "Late");
    // The downloader is a separate singleton and lives on, so the file is still written after the
    // player has gone.
    ClsPreviewPlayer::FreeInstance();
    // The answer reaches nobody.
    ASSERT_TRUE(PumpSockets([&] { return PathExists(LocalPreview("Late")); }));
    // The condition never holds, so this pumps for the full time and its result is ignored. It
    // gives a late callback the chance to do harm before the next player is made.
    PumpSockets([] { return false; }, 200);
    capture->Aim();
    Player()->Play(10, "Again");
    PlayOutAndLoad();
    EXPECT_GT(capture->Played(0).Amplitude(660.0, kBlock, kBlock), kLevel * 0.8);
    EXPECT_LT(capture->Onset(440.0, kLevel, 0, 2048), 0);
}

// Stop and Play again while the preview is on its way: the file is fetched once (a second
// download of it would write the same temporary file and cut the first one's copy), and it plays
// whole when it arrives.
TEST_F(PreviewPlayerTest, PlayedAgainWhileItsDownloadRunsAPreviewIsFetchedOnceAndPlaysWhenItArrives)
{
    MakePreview(folder / "served/contentV2/audio/Twice/Preview.mp3", 550.0, 0.6);
    StartHost();
    ClsPreviewPlayer* player = Player();
    player->Play(400, "Twice");
    // Stop gives up the playing but not the download. The second Play has to find that download
    // running and wait for it instead of asking again.
    player->Stop();
    player->Play(400, "Twice");
    ASSERT_TRUE(PumpSockets([&] { return player->IsSounding(); }));
    EXPECT_TRUE(player->GetFailureText().IsEmpty()) << player->GetFailureText().CStr();
    // Time for a second request to reach the server, if one had been sent, before the list is
    // compared.
    PumpSockets([] { return false; }, 200);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET /contentV2/audio/Twice/Preview.mp3"});
    // Compared byte for byte, since a copy cut by a second writer could still start to play.
    EXPECT_EQ(ReadWholeFile(LocalPreview("Twice")),
              ReadWholeFile(folder / "served/contentV2/audio/Twice/Preview.mp3"));
    EXPECT_FALSE(PathExists(LocalPreview("Twice") + ".part"));
    PlayOutAndLoad();
    EXPECT_GT(capture->Played(0).Amplitude(550.0, kBlock, kBlock), kLevel * 0.8);
}
