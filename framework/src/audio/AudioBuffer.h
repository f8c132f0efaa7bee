#pragma once

#include <cstdint>

// Every audio unit works on this one format; no unit converts rates or channel counts.
constexpr int32_t AudioSampleRate = 44100;
constexpr int32_t AudioChannels = 2;

// A block of interleaved 32-bit float frames (left, right, left, ...). A buffer either owns its
// samples or is a view onto memory that belongs to someone else (owns false).
class ClsAudioBuffer
{
public:
    ClsAudioBuffer() = default;
    // A view: borrows the samples, never frees them.
    ClsAudioBuffer(float* viewSamples, int32_t viewFrames, int32_t viewChannels)
        : samples(viewSamples), frames(viewFrames), channels(viewChannels)
    {
    }
    ~ClsAudioBuffer() { Free(); }
    ClsAudioBuffer(const ClsAudioBuffer&) = delete;
    ClsAudioBuffer& operator=(const ClsAudioBuffer&) = delete;

    // Frees owned memory, then allocates frames x channels zeroed samples. Zero frames leave the
    // buffer empty and succeed; a failed allocation (or a negative size) leaves it empty and
    // answers false.
    bool Resize(int32_t newFrames, int32_t newChannels);
    // Resizes only when the shape differs; scratch buffers use this between renders.
    bool Fit(int32_t newFrames, int32_t newChannels);
    // Frees owned memory and empties the buffer.
    void Free();
    // Sets every sample to 0.0, from frame `from` to the end.
    void Silence(int32_t from = 0);
    int64_t SampleCount() const { return static_cast<int64_t>(frames) * channels; }

    float* samples = nullptr;
    int32_t frames = 0;
    int32_t channels = 0;
    bool owns = false;
};
