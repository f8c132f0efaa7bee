// The Ogg Vorbis track reader against `oggdec` on the same 60-second stereo file, in the same
// run. Prints each one's time and the ratio (ours / oggdec; below 1 means ours is faster).
#include "audio/AudioVorbisUnit.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSeconds = 60;
constexpr int32_t kRate = 44100;

std::string folder;
std::string oggPath;

// Written as a WAVE file and encoded with oggenc.
bool MakeOggFile()
{
    folder = MakeTempFolder("oggbench");
    if (folder.empty())
        return false;
    std::string wavePath = folder + "/source.wav";
    oggPath = folder + "/source.ogg";
    if (!WriteWaveFile(wavePath, MusicLike(kSeconds, 1.0, 99), 2, kRate))
        return false;
    bool encoded = RunProgram({"oggenc", "-Q", "-q", "5", "-o", oggPath, wavePath}) == 0;
    std::remove(wavePath.c_str());
    return encoded;
}

void TrackReader(benchmark::State& state)
{
    ClsAudioBuffer block;
    block.Resize(2205, 2);
    int64_t frames = 0;
    for (auto _ : state)
    {
        ClsAudioVorbisUnit unit;
        if (!unit.Open(ClsString(oggPath.c_str()), 0))
        {
            state.SkipWithError("the reader could not open the file");
            return;
        }
        uint64_t position = 0;
        while (!unit.IsFinished())
        {
            unit.Render(position, &block);
            position += 2205;
        }
        frames = static_cast<int64_t>(unit.GetDecodedPosition());
        benchmark::DoNotOptimize(block.samples[0]);
    }
    state.counters["seconds"] = static_cast<double>(frames) / kRate;
}

void Oggdec(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (RunProgram({"oggdec", "-Q", "-R", "-o", "/dev/null", oggPath}) != 0)
        {
            state.SkipWithError("oggdec failed (package vorbis-tools)");
            return;
        }
    }
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
} // namespace

// Both are timed on the wall clock: oggdec's work happens in a child process.
BENCHMARK(TrackReader)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Oggdec)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeOggFile())
    {
        std::fprintf(stderr, "could not make the test file (oggenc from vorbis-tools is needed)\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.times.find("TrackReader/real_time");
    auto theirs = reporter.times.find("Oggdec/real_time");
    std::fflush(stdout);
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
    {
        std::error_code ignored;
        auto bytes = std::filesystem::file_size(oggPath, ignored);
        std::printf(
            "\n60 s stereo Ogg Vorbis at %.0f kbit/s: track reader / oggdec = %.2f (target: at most 1.10)\n",
            static_cast<double>(bytes) * 8.0 / kSeconds / 1000.0, ours->second / theirs->second);
    }
    RemoveFolder(folder);
    benchmark::Shutdown();
    return 0;
}
