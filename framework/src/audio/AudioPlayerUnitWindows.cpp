#include "audio/AudioPlayerUnitWindows.h"

#include "core/DeploymentSettings.h"
#include "core/Log.h"

#include <algorithm>
#include <new>

ClsAudioPlayerUnitWindows* ClsAudioPlayerUnitWindows::Create(ClsAudioDevice* device)
{
    bool ownsDevice = device == nullptr;
    if (ownsDevice)
        device = CreateSystemAudioDevice();
    auto* unit = new ClsAudioPlayerUnitWindows(device, ownsDevice);
    if (!unit->thread_.Start())
        unit->SetFailure("Failed to start the audio thread");
    // A thread that could not open the device has nothing to do: end it now.
    if (!unit->IsOpen())
    {
        unit->thread_.Stop();
        Log("Error: audio output: %s\n", unit->GetFailureText().CStr());
    }
    return unit;
}

ClsAudioPlayerUnitWindows::ClsAudioPlayerUnitWindows(ClsAudioDevice* device, bool ownsDevice)
    : device_(device), ownsDevice_(ownsDevice), thread_(*this)
{
}

ClsAudioPlayerUnitWindows::~ClsAudioPlayerUnitWindows()
{
    {
        std::lock_guard<std::recursive_mutex> graph(GetMutex());
        Stop();
    }
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        quitSignal_ = true;
        signalled_.notify_all();
    }
    thread_.Stop();
    if (ownsDevice_)
        delete device_;
}

void ClsAudioPlayerUnitWindows::Stop()
{
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        if (playing_.load())
        {
            stopSignal_ = true;
            playing_.store(false);
            position_.store(0);
            played_.store(0);
            signalled_.notify_all();
        }
    }
    if (source_ != nullptr)
        source_->Reset();
}

void ClsAudioPlayerUnitWindows::SetSource(ClsAudioUnit* unit)
{
    source_ = unit;
}

bool ClsAudioPlayerUnitWindows::IsPlaying()
{
    return playing_.load();
}

bool ClsAudioPlayerUnitWindows::Play()
{
    if (!IsOpen())
        return false;
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        if (playing_.load())
            return true;
        playing_.store(true);
        position_.store(0);
    }
    thread_.Wake();
    return true;
}

uint64_t ClsAudioPlayerUnitWindows::GetPosition()
{
    return position_.load();
}

ClsString ClsAudioPlayerUnitWindows::GetFailureText()
{
    std::lock_guard<std::mutex> lock(signalMutex_);
    return failure_;
}

void ClsAudioPlayerUnitWindows::SetFailure(const ClsString& text)
{
    std::lock_guard<std::mutex> lock(signalMutex_);
    failure_ = text;
}

void ClsAudioPlayerUnitWindows::ConvertToPcm16(const float* in, int16_t* out, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
    {
        float value = in[i] * 32768.0f;
        if (!(value == value)) // NaN
            value = 0.0f;
        out[i] = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
    }
}

void ClsAudioPlayerUnitWindows::OpenDevice()
{
    SetAudioThreadPriority();
    ClsString reason;
    switch (device_->Open(this, reason))
    {
    case ClsAudioDeviceOpenResult::Opened:
        if (!block_.Resize(BlockFrames, AudioChannels))
        {
            device_->Close();
            SetFailure("Failed to allocate the audio block");
            return;
        }
        open_.store(true);
        return;
    case ClsAudioDeviceOpenResult::FormatNotSupported:
        SetFailure(ClsString("Audio format is not supported by your system.\n\nPlease contact ",
                             ClsDeploymentSettings::Get().GetString("SupportAddress")));
        return;
    case ClsAudioDeviceOpenResult::Failed:
        SetFailure(reason.IsEmpty() ? ClsString("No audio device") : reason);
        return;
    }
}

// One wake-up of the thread: plays from the start until stopped, and again at once when Play
// came back meanwhile.
void ClsAudioPlayerUnitWindows::PlayWhilePlaying()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(signalMutex_);
            if (quitSignal_ || !playing_.load() || !IsOpen())
            {
                stopSignal_ = false;
                return;
            }
            // Whatever the device reported before this start is past.
            stopSignal_ = false;
            deviceSignal_ = false;
            played_.store(0);
        }
        // The device has dropped the blocks of the play before (the stop reset it).
        for (Header* header : headers_)
            header->end = 0;
        {
            std::lock_guard<std::recursive_mutex> graph(GetMutex());
            position_.store(0);
        }
        // The first blocks are all rendered before the device gets any of them: rendering the
        // first ones can take longer than playing one (the graph behind starts up), and a device
        // handed one block at a time would play a gap after the first.
        Header* first[BlocksAtStart] = {};
        for (int32_t i = 0; i < BlocksAtStart; ++i)
            first[i] = QueueBuffer(false);
        for (Header* header : first)
        {
            if (header != nullptr)
                device_->Write(&header->block);
        }
        for (;;)
        {
            std::unique_lock<std::mutex> lock(signalMutex_);
            signalled_.wait(lock, [this] { return stopSignal_ || quitSignal_ || deviceSignal_; });
            if (stopSignal_ || quitSignal_)
            {
                stopSignal_ = false;
                lock.unlock();
                device_->Reset();
                break;
            }
            deviceSignal_ = false;
            lock.unlock();
            NotePlayed();
            QueueBuffer();
            // Several blocks may have finished behind one signal: come round again at once.
            if (HasDoneHeader())
            {
                std::lock_guard<std::mutex> again(signalMutex_);
                deviceSignal_ = true;
            }
        }
    }
}

void ClsAudioPlayerUnitWindows::CloseDevice()
{
    device_->Close();
    while (!headers_.IsEmpty())
        delete headers_.PopFront();
    block_.Free();
    ReleaseAudioThread();
}

bool ClsAudioPlayerUnitWindows::HasDoneHeader()
{
    for (Header* header : headers_)
    {
        if (header->block.done.load())
            return true;
    }
    return false;
}

void ClsAudioPlayerUnitWindows::NotePlayed()
{
    // Blocks are played in the order they were written: the latest end among the done ones.
    uint64_t played = 0;
    for (Header* header : headers_)
    {
        if (header->block.done.load() && header->end > played)
            played = header->end;
    }
    std::lock_guard<std::mutex> lock(signalMutex_);
    // A stop pending makes the device drop what it holds: nothing more counts as played.
    if (!stopSignal_ && playing_.load() && played > played_.load())
        played_.store(played);
}

ClsAudioPlayerUnitWindows::Header* ClsAudioPlayerUnitWindows::QueueBuffer(bool write)
{
    Header* header = nullptr;
    for (Header* candidate : headers_)
    {
        if (candidate->block.done.load())
        {
            header = candidate;
            break;
        }
    }
    if (header == nullptr)
    {
        header = new (std::nothrow) Header();
        if (header == nullptr)
        {
            SetFailure("Failed to allocate wave header");
            return nullptr;
        }
        header->block.samples = header->samples;
        headers_.Append(header);
    }
    {
        std::lock_guard<std::recursive_mutex> graph(GetMutex());
        // Stopped meanwhile: the device is about to be reset, and the position must stay 0. So
        // also when played again since, before this thread has seen the stop: the block would
        // take the new play's first frames into the stopped run, which the reset drops, and the
        // new run would begin a block into its graph.
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(signalMutex_);
            stopping = stopSignal_;
        }
        if (!playing_.load() || stopping)
            return nullptr;
        Render(position_.load(), &block_);
        header->end = position_.fetch_add(BlockFrames) + BlockFrames;
    }
    ConvertToPcm16(block_.samples, header->samples, static_cast<int64_t>(BlockFrames) * AudioChannels);
    header->block.frames = BlockFrames;
    if (write)
        device_->Write(&header->block);
    else
        header->block.done.store(false); // taken: the next block needs another header
    return header;
}

void ClsAudioPlayerUnitWindows::OnBlockDone()
{
    std::lock_guard<std::mutex> lock(signalMutex_);
    deviceSignal_ = true;
    signalled_.notify_all();
}
