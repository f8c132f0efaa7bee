#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Material for the benchmarks that set the program against command-line tools. Files are
// written and tools run with the tests' helpers (support/AudioFiles.h).

// Music-like stereo material, interleaved floats at 44,100 Hz peaking near 0.5: a few drifting
// partials over noise, so that an encoder spends a realistic number of bits. `lift` scales
// every partial (1.0 gives the base set), `seed` the noise.
std::vector<float> MusicLike(int32_t seconds, double lift, uint32_t seed);

// A fresh folder under /tmp named after `name`, or the empty text.
std::string MakeTempFolder(const char* name);
// Removes the folder and everything in it.
void RemoveFolder(const std::string& folder);
