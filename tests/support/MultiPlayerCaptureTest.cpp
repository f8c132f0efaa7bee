/*
 * Runs the multiplayer on an audio device that writes to a file, and gives tests that file to
 * compare with what was rendered. SetUp makes the capture and then the player; a test writes tone
 * files, plays them and calls StopAndLoad. That call waits for the queued sound to be handed over,
 * closes the device and loads the result into report and played. After it player is null, so it
 * comes last in a test's use of the player.
 */
#include "support/MultiPlayerCaptureTest.h"

#include "data/Settings.h"
#include "support/AudioFiles.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdio>

void MultiPlayerCaptureTest::SetUp()
{
    DatabaseTest::SetUp();
    capture = std::make_unique<DiskCapture>(folder / "capture.raw");
    player = ClsMultiPlayer::GetInstance();
    ASSERT_TRUE(player->IsOpen()) << player->GetOutput()->GetFailureText().CStr();
}

void MultiPlayerCaptureTest::TearDown()
{
    ClsMultiPlayer::FreeInstance();
    ClsSettings::Free();
    DatabaseTest::TearDown();
}

std::string MultiPlayerCaptureTest::ToneFile(const std::string& name, double frequency, double seconds, double level)
{
    // The length is cut to whole frames: 0.5 seconds at 44100 make 22050 frames. The path is
    // returned even when writing fails, which marks the test as failed.
    std::string path = folder / name;
    EXPECT_TRUE(WriteOggFile(path, Tone(static_cast<int64_t>(seconds * kRate), 2, frequency, level), 2));
    return path;
}

void MultiPlayerCaptureTest::StopAndLoad()
{
    // Read once, before the wait, so that sound queued later does not push the goal further away.
    const uint64_t queued = player->GetOutput()->GetPosition();
    ClsAudioDevice* device = player->GetOutput()->GetDevice();
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            ClsAudioDeviceReport now = device->GetReport();
            // Until a run has started there is no last run to ask about, and the index Count() - 1
            // would be out of range. The queued position is converted to the device's own count of
            // frames, as counted in the latest run, before the two are compared.
            return now.runStarts.Count() > 0 &&
                   now.framesHanded >= now.HandedFrameOf(now.runStarts.Count() - 1, queued);
        },
        30000));
    player->Stop();
    // Freeing the player closes the device, and the report loaded next is that of the device
    // closed last. The order cannot be swapped.
    ClsMultiPlayer::FreeInstance();
    player = nullptr;
    ASSERT_TRUE(capture->Load(LastClosedAudioDeviceReport()));
    report = capture->report;
    // A loaded machine may make the device run dry; what was played is still compared frame by
    // frame with what the graph rendered.
    if (!report.drySpells.IsEmpty())
        std::printf("The device ran dry (a loaded machine): %s\n", DescribeDropouts(report).c_str());
    played = capture->Played(0);
}
