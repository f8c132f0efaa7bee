#pragma once

#include "player/MultiPlayer.h"
#include "support/AudioCapture.h"
#include "support/TestDatabase.h"

#include <memory>
#include <string>

// The multiplayer on a real SDL device whose sound goes to the disk driver's file (the
// capture), over a client.db in a temporary folder: tests add Ogg Vorbis tracks of one tone
// each, play, and read back what was heard. The player opens in SetUp with the capture aimed at
// it; StopAndLoad closes it and reads the capture.
class MultiPlayerCaptureTest : public DatabaseTest
{
public:
    static constexpr int64_t kRate = 44100;

protected:

    void SetUp() override;
    void TearDown() override;

    // A track file in the test's folder: one tone on both channels, `seconds` long.
    std::string ToneFile(const std::string& name, double frequency, double seconds, double level);
    // Waits until everything the output queued so far has been heard, stops, closes the device
    // and reads what it played: `report` is the device's, `played` its first run frame by frame
    // as the graph rendered it.
    void StopAndLoad();

    std::unique_ptr<DiskCapture> capture;
    DiskCapture played;
    ClsMultiPlayer* player = nullptr;
    ClsAudioDeviceReport report;
};
