#include "platform/AudioDevice.h"
#include "core/Log.h"
#include "core/String.h"
#include "support/AudioCapture.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class CountingTarget : public ClsAudioDeviceTarget
{
public:
    void OnBlockDone() override { ++done; }
    std::atomic<int32_t> done{0};
};

// The system's device on SDL's disk driver, writing what it plays to the file; null when it
// does not open.
std::unique_ptr<ClsAudioDevice> OpenOnDisk(const std::string& file, ClsAudioDeviceTarget& target)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::unique_ptr<ClsAudioDevice> device(CreateSystemAudioDevice());
    ClsString failure;
    if (device->Open(&target, failure) != ClsAudioDeviceOpenResult::Opened)
    {
        ADD_FAILURE() << failure.CStr();
        return nullptr;
    }
    return device;
}
} // namespace

TEST(AudioDeviceTest, PlayedBlocksComeBackDone)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<ClsAudioDevice> device(CreateSystemAudioDevice());
    CountingTarget target;
    ClsString failure;
    ASSERT_EQ(device->Open(&target, failure), ClsAudioDeviceOpenResult::Opened) << failure.CStr();

    std::vector<int16_t> memory(3 * 2205 * 2, 1000);
    ClsAudioDeviceBlock blocks[3];
    for (int i = 0; i < 3; ++i)
    {
        blocks[i].samples = memory.data() + i * 2205 * 2;
        blocks[i].frames = 2205;
        ASSERT_TRUE(device->Write(&blocks[i]));
    }
    ASSERT_TRUE(WaitUntil([&] { return target.done.load() == 3; }));
    for (const ClsAudioDeviceBlock& block : blocks)
        EXPECT_TRUE(block.done.load());

    // A reset hands back what is still queued, at once and without telling the target.
    for (ClsAudioDeviceBlock& block : blocks)
        ASSERT_TRUE(device->Write(&block));
    device->Reset();
    for (const ClsAudioDeviceBlock& block : blocks)
        EXPECT_TRUE(block.done.load());
    device->Close();
    EXPECT_LE(target.done.load(), 4);
    EXPECT_FALSE(device->Write(&blocks[0])) << "a closed device takes nothing";
}

TEST(AudioDeviceTest, MissingDriverFailsWithAReason)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<ClsAudioDevice> device(CreateSystemAudioDevice());
    CountingTarget target;
    ClsString failure;
    EXPECT_EQ(device->Open(&target, failure), ClsAudioDeviceOpenResult::Failed);
    EXPECT_FALSE(failure.IsEmpty());
    device->Close();
}

// The report tells where each block was heard: the disk driver's file holds every frame handed
// over, the silence before the first block and while the queue ran dry included.
TEST(AudioDeviceTest, TheReportPlacesEveryBlockInWhatWasHeard)
{
    TempFolder folder;
    const std::string captured = folder / "captured.raw";
    CountingTarget target;
    std::unique_ptr<ClsAudioDevice> device = OpenOnDisk(captured, target);
    ASSERT_NE(device, nullptr);
    constexpr int32_t kFrames = 2205;
    std::vector<int16_t> memory(3 * kFrames * 2);
    ClsAudioDeviceBlock blocks[3];
    for (int i = 0; i < 3; ++i)
    {
        std::fill(memory.begin() + i * kFrames * 2, memory.begin() + (i + 1) * kFrames * 2,
                  static_cast<int16_t>(1000 * (i + 1)));
        blocks[i].samples = memory.data() + i * kFrames * 2;
        blocks[i].frames = kFrames;
    }
    ASSERT_TRUE(device->Write(&blocks[0]));
    ASSERT_TRUE(device->Write(&blocks[1]));
    ASSERT_TRUE(WaitUntil([&] { return target.done.load() == 2; }));
    // The queue runs dry before the third block comes.
    ASSERT_TRUE(WaitUntil([&] { return !device->GetReport().drySpells.IsEmpty(); }));
    ASSERT_TRUE(device->Write(&blocks[2]));
    ASSERT_TRUE(WaitUntil([&] { return target.done.load() == 3; }));
    device->Reset();
    device->Close();
    // Complete once the device is closed.
    ClsAudioDeviceReport report = device->GetReport();

    ASSERT_EQ(report.runStarts.Count(), 1u);
    // Dry after the second block, and maybe after the third until the reset came.
    ASSERT_GE(report.drySpells.Count(), 1u);
    ASSERT_LE(report.drySpells.Count(), 2u);
    EXPECT_EQ(report.drySpells[0].playedBefore, 2u * kFrames);
    if (report.drySpells.Count() == 2)
    {
        EXPECT_EQ(report.drySpells[1].playedBefore, 3u * kFrames);
    }
    EXPECT_GT(report.drySpells[0].frames, 0u);
    EXPECT_EQ(report.lostSpells, 0u);
    std::string bytes = ReadWholeFile(captured);
    std::vector<int16_t> heard(bytes.size() / 2);
    std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
    ASSERT_GE(heard.size() / 2, report.framesHanded);
    // SDL writes silence of its own while the device opens, before the first frame it asks for.
    const uint64_t lead = heard.size() / 2 - report.framesHanded;
    for (int i = 0; i < 3; ++i)
    {
        for (uint64_t frame : {uint64_t(0), uint64_t(kFrames - 1)})
        {
            uint64_t at = lead + report.HandedFrameOf(0, static_cast<uint64_t>(i) * kFrames + frame);
            EXPECT_EQ(heard[at * 2], 1000 * (i + 1)) << "block " << i << " frame " << frame;
        }
    }
    // Silence before the run (when the first callback came before the first block) and in the
    // dry spell.
    if (lead + report.runStarts[0] > 0)
    {
        EXPECT_EQ(heard[(lead + report.runStarts[0] - 1) * 2], 0);
    }
    EXPECT_EQ(heard[(lead + report.HandedFrameOf(0, 2 * kFrames - 1)) * 2 + 2], 0);
}

// A run ends at a Reset only when something of it was heard: blocks written after a Reset that
// came before any was played still begin the same run. The device says which run it writes to
// without waiting on its queue, and its closing report in the log reads back as the report.
TEST(AudioDeviceTest, TellsTheRunItWritesToAndLogsItsReportAsItCloses)
{
    TempFolder folder;
    const std::string captured = folder / "captured.raw";
    const std::string log = folder / "device.log";
    OpenLogFile(ClsString(log.c_str()), false);
    CountingTarget target;
    std::unique_ptr<ClsAudioDevice> device = OpenOnDisk(captured, target);
    ASSERT_NE(device, nullptr);
    std::vector<int16_t> memory(2205 * 2, 500);
    ClsAudioDeviceBlock block;
    block.samples = memory.data();
    block.frames = 2205;

    EXPECT_EQ(device->GetWritingRun(), 0u);
    device->Reset(); // nothing played yet
    EXPECT_EQ(device->GetWritingRun(), 0u);
    for (uint32_t run = 0; run < 3; ++run)
    {
        ASSERT_TRUE(device->Write(&block));
        const int32_t before = target.done.load();
        ASSERT_TRUE(WaitUntil([&] { return target.done.load() > before; }));
        EXPECT_EQ(device->GetWritingRun(), run);
        // The queue runs dry in the run: the report has a dry spell to log.
        ASSERT_TRUE(WaitUntil([&] { return device->GetReport().drySpells.Count() > run; }));
        device->Reset();
        EXPECT_EQ(device->GetWritingRun(), run + 1);
        device->Reset();
        EXPECT_EQ(device->GetWritingRun(), run + 1);
    }
    device->Close();
    CloseLogFile();
    const ClsAudioDeviceReport report = device->GetReport();
    ASSERT_EQ(report.runStarts.Count(), 3u);

    ClsAudioDeviceReport logged;
    ASSERT_TRUE(ReportFromLog(ReadWholeFile(log), logged)) << ReadWholeFile(log);
    EXPECT_EQ(logged.framesHanded, report.framesHanded);
    ASSERT_EQ(logged.runStarts.Count(), report.runStarts.Count());
    for (uint32_t i = 0; i < report.runStarts.Count(); ++i)
        EXPECT_EQ(logged.runStarts[i], report.runStarts[i]) << i;
    ASSERT_EQ(logged.drySpells.Count(), report.drySpells.Count());
    for (uint32_t i = 0; i < report.drySpells.Count(); ++i)
    {
        EXPECT_EQ(logged.drySpells[i].run, report.drySpells[i].run) << i;
        EXPECT_EQ(logged.drySpells[i].playedBefore, report.drySpells[i].playedBefore) << i;
        EXPECT_EQ(logged.drySpells[i].frames, report.drySpells[i].frames) << i;
    }
}
