#include "platform/AudioDevice.h"
#include "core/String.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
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
