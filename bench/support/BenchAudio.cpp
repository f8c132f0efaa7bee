/*
 * Synthesises repeatable stereo test audio from a seed, and makes and deletes the scratch folders
 * a run writes into.
 */
#include "support/BenchAudio.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

std::vector<float> MusicLike(int32_t seconds, double lift, uint32_t seed)
{
    const int32_t rate = 44100;
    const int64_t frames = static_cast<int64_t>(seconds) * rate;
    std::vector<float> samples;
    samples.reserve(static_cast<size_t>(frames * 2));
    const double partials[] = {110.0, 220.5, 330.0, 443.0, 587.3, 880.0, 1318.5, 2637.0};
    for (int64_t i = 0; i < frames; ++i)
    {
        double t = static_cast<double>(i) / rate;
        double left = 0.0, right = 0.0;
        for (int p = 0; p < 8; ++p)
        {
            double drift = 1.0 + 0.01 * std::sin(0.3 * t + p);
            double value =
                std::sin(2.0 * M_PI * partials[p] * lift * drift * t) * 0.06 * (1.0 + std::sin(t * (p + 1)));
            left += value;
            // Odd-numbered partials are inverted on the right, so the two channels really differ.
            right += (p % 2 == 0) ? value : -value;
        }
        // Unsigned arithmetic wraps, so a seed gives the same noise in every run; the 16 bits
        // taken scale to between -0.05 and 0.05.
        seed = seed * 1103515245u + 12345u;
        double noise = (static_cast<double>((seed >> 8) & 0xffff) / 65535.0 - 0.5) * 0.1;
        samples.push_back(static_cast<float>((left + noise) * 0.5));
        samples.push_back(static_cast<float>((right - noise) * 0.5));
    }
    return samples;
}

std::string MakeTempFolder(const char* name)
{
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = std::string("/tmp/cantilune-") + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

void RemoveFolder(const std::string& folder)
{
    // Filesystem errors land here instead of being thrown, so a failed delete does not end the
    // benchmark.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
