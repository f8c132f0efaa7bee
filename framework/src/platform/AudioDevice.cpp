#include "platform/AudioDevice.h"

#include "audio/AudioBuffer.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/String.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
// Frames per device callback: small enough that blocks come back soon after they were played.
constexpr Uint16 kCallbackFrames = 1024;
constexpr int32_t kBytesPerFrame = 4;
// A device that keeps running dry reports the first of its dry spells and counts the rest.
constexpr uint32_t kMaxDrySpells = 4096;
// The closing report names this many run starts and dry spells at most; the counts are whole.
constexpr uint32_t kLoggedRuns = 64;
constexpr uint32_t kLoggedSpells = 256;

std::mutex lastClosedMutex;
ClsAudioDeviceReport lastClosed; // under lastClosedMutex

// Where a closed device's sound went, so that a recording of it can be read beside the log: the
// frames handed over (the recording may start with silence of the sound system's own before
// them), where each run began among them and where a run waited for its next block.
void LogClosedReport(const ClsAudioDeviceReport& report)
{
    ClsString starts;
    for (uint32_t i = 0; i < report.runStarts.Count() && i < kLoggedRuns; ++i)
    {
        char number[32];
        std::snprintf(number, sizeof number, " %llu", static_cast<unsigned long long>(report.runStarts[i]));
        starts.Append(number);
    }
    Log("Audio device closed: %llu frames handed over; %llu dry spells; %u runs from frames%s%s\n",
        static_cast<unsigned long long>(report.framesHanded),
        static_cast<unsigned long long>(report.drySpells.Count() + report.lostSpells), report.runStarts.Count(),
        starts.CStr(), report.runStarts.Count() > kLoggedRuns ? " ..." : "");
    for (uint32_t i = 0; i < report.drySpells.Count() && i < kLoggedSpells; ++i)
    {
        const ClsAudioDrySpell& spell = report.drySpells[i];
        Log("Audio device dry spell: run %u after %llu frames, %llu frames\n", spell.run,
            static_cast<unsigned long long>(spell.playedBefore), static_cast<unsigned long long>(spell.frames));
    }
}

class ClsSdlAudioDevice : public ClsAudioDevice
{
public:
    ~ClsSdlAudioDevice() override { Close(); }

    ClsAudioDeviceOpenResult Open(ClsAudioDeviceTarget* target, ClsString& failure) override
    {
        Close();
        target_ = target;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            failure = SDL_GetError();
            return ClsAudioDeviceOpenResult::Failed;
        }
        SDL_AudioSpec wanted;
        SDL_zero(wanted);
        wanted.freq = AudioSampleRate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = AudioChannels;
        wanted.samples = kCallbackFrames;
        wanted.callback = &ClsSdlAudioDevice::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained;
        SDL_zero(obtained);
        // No changes allowed: SDL converts to whatever the hardware wants.
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            report_ = ClsAudioDeviceReport();
            inRun_ = false;
            dry_ = false;
            writingRun_.store(0);
        }
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device_ == 0)
        {
            failure = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return ClsAudioDeviceOpenResult::Failed;
        }
        if (obtained.freq != AudioSampleRate || obtained.format != AUDIO_S16SYS ||
            obtained.channels != AudioChannels)
        {
            Close();
            return ClsAudioDeviceOpenResult::FormatNotSupported;
        }
        Log("Audio device open (%s)\n", SDL_GetCurrentAudioDriver());
        SDL_PauseAudioDevice(device_, 0);
        return ClsAudioDeviceOpenResult::Opened;
    }

    bool Write(ClsAudioDeviceBlock* block) override
    {
        if (device_ == 0)
            return false;
        block->done.store(false);
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.Append(block);
        return true;
    }

    void Reset() override
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (ClsAudioDeviceBlock* block : queue_)
            block->done.store(true);
        queue_.Clear();
        offset_ = 0;
        // The run ends here; blocks written from now on begin the next one.
        if (inRun_)
            writingRun_.store(report_.runStarts.Count());
        inRun_ = false;
        dry_ = false;
    }

    ClsAudioDeviceReport GetReport() override
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        return report_;
    }

    uint32_t GetWritingRun() const override { return writingRun_.load(); }

    void Close() override
    {
        if (device_ == 0)
            return;
        // Closing waits for a running callback to end; none runs afterwards.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        Reset();
        const ClsAudioDeviceReport report = GetReport();
        {
            std::lock_guard<std::mutex> lock(lastClosedMutex);
            lastClosed = report;
        }
        LogClosedReport(report);
    }

private:
    static void Callback(void* self, Uint8* stream, int length)
    {
        static_cast<ClsSdlAudioDevice*>(self)->Fill(stream, static_cast<size_t>(length));
    }

    // Notes silence handed over while a run waits for its next block.
    void NoteDry(uint64_t frames)
    {
        if (!inRun_)
            return;
        uint32_t count = report_.drySpells.Count();
        if (dry_ && count > 0 && report_.drySpells[count - 1].run + 1 == report_.runStarts.Count())
        {
            report_.drySpells[count - 1].frames += frames;
            return;
        }
        dry_ = true;
        if (count >= kMaxDrySpells)
        {
            ++report_.lostSpells;
            return;
        }
        ClsAudioDrySpell spell;
        spell.run = report_.runStarts.Count() - 1;
        spell.playedBefore = playedInRun_;
        spell.frames = frames;
        report_.drySpells.Add(spell);
    }

    // On SDL's audio thread: plays queued blocks in order, silence when there are none.
    void Fill(Uint8* stream, size_t length)
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        while (length > 0)
        {
            auto* node = queue_.Head();
            if (node == nullptr)
            {
                std::memset(stream, 0, length);
                NoteDry(length / kBytesPerFrame);
                report_.framesHanded += length / kBytesPerFrame;
                return;
            }
            if (!inRun_)
            {
                inRun_ = true;
                playedInRun_ = 0;
                report_.runStarts.Add(report_.framesHanded);
            }
            dry_ = false;
            ClsAudioDeviceBlock* block = node->value;
            size_t size = static_cast<size_t>(block->frames) * kBytesPerFrame;
            size_t count = std::min(length, size - offset_);
            std::memcpy(stream, reinterpret_cast<const Uint8*>(block->samples) + offset_, count);
            report_.framesHanded += count / kBytesPerFrame;
            playedInRun_ += count / kBytesPerFrame;
            stream += count;
            length -= count;
            offset_ += count;
            if (offset_ >= size)
            {
                offset_ = 0;
                queue_.Remove(node);
                block->done.store(true);
                if (target_ != nullptr)
                    target_->OnBlockDone();
            }
        }
    }

    ClsAudioDeviceTarget* target_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    std::mutex queueMutex_;
    ClsList<ClsAudioDeviceBlock*> queue_;
    size_t offset_ = 0; // bytes of the first queued block already played
    // Under queueMutex_: what was handed over, whether a run is on and has run dry.
    ClsAudioDeviceReport report_;
    bool inRun_ = false;
    bool dry_ = false;
    uint64_t playedInRun_ = 0;
    // Written under queueMutex_, read by anyone.
    std::atomic<uint32_t> writingRun_{0};
};
} // namespace

uint64_t ClsAudioDeviceReport::DryFrames(uint32_t run) const
{
    uint64_t frames = 0;
    for (uint32_t i = 0; i < drySpells.Count(); ++i)
    {
        if (drySpells[i].run == run)
            frames += drySpells[i].frames;
    }
    return frames;
}

uint64_t ClsAudioDeviceReport::HandedFrameOf(uint32_t run, uint64_t frame) const
{
    if (run >= runStarts.Count())
        return 0;
    uint64_t handed = runStarts[run] + frame;
    for (uint32_t i = 0; i < drySpells.Count(); ++i)
    {
        if (drySpells[i].run == run && drySpells[i].playedBefore <= frame)
            handed += drySpells[i].frames;
    }
    return handed;
}

ClsAudioDeviceReport LastClosedAudioDeviceReport()
{
    std::lock_guard<std::mutex> lock(lastClosedMutex);
    return lastClosed;
}

ClsAudioDevice* CreateSystemAudioDevice()
{
    return new ClsSdlAudioDevice();
}

void SetAudioThreadPriority()
{
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) != 0)
        Log("Audio thread keeps its priority: %s\n", SDL_GetError());
}

void SetLowAudioThreadPriority()
{
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW) != 0)
        Log("Audio thread keeps its priority: %s\n", SDL_GetError());
}

void ReleaseAudioThread()
{
    SDL_TLSCleanup();
}
