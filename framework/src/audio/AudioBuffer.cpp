/*
 * Keeps samples, frames, channels and owns in step. Resize goes through Free before it checks
 * anything, so a refused size loses the old samples too.
 */
#include "audio/AudioBuffer.h"

#include <cstdlib>
#include <cstring>

bool ClsAudioBuffer::Resize(int32_t newFrames, int32_t newChannels)
{
    Free();
    if (newFrames == 0)
        return true;
    if (newFrames < 0 || newChannels <= 0)
        return false;
    size_t count = static_cast<size_t>(newFrames) * static_cast<size_t>(newChannels);
    auto* memory = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (memory == nullptr)
        return false;
    samples = memory;
    frames = newFrames;
    channels = newChannels;
    owns = true;
    return true;
}

bool ClsAudioBuffer::Fit(int32_t newFrames, int32_t newChannels)
{
    // A matching shape keeps the old samples, not zeroed; a view never matches and is replaced by
    // owned memory.
    if (owns && frames == newFrames && channels == newChannels)
        return true;
    return Resize(newFrames, newChannels);
}

void ClsAudioBuffer::Free()
{
    if (owns)
        std::free(samples);
    samples = nullptr;
    frames = 0;
    channels = 0;
    owns = false;
}

void ClsAudioBuffer::Silence(int32_t from)
{
    if (samples == nullptr || from >= frames)
        return;
    if (from < 0)
        from = 0;
    // From frame 100 of 400 in stereo, this clears 300 * 2 * 4 = 2,400 bytes, starting at sample
    // 200.
    std::memset(samples + static_cast<size_t>(from) * channels, 0,
                static_cast<size_t>(frames - from) * channels * sizeof(float));
}
