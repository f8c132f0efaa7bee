// The Ogg Vorbis track reader against `oggdec` on the same 60-second stereo file, in the same
// run. Prints each one's time and the ratio (ours / oggdec; below 1 means ours is faster).
#include "audio/AudioVorbisUnit.h"
#include "core/String.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int32_t kSeconds = 60;
constexpr int32_t kRate = 44100;

std::string folder;
std::string oggPath;

int Run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void Put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Music-like material (a few drifting partials over noise) so the encoder spends a realistic
// number of bits; written as a WAVE file and encoded with oggenc.
bool MakeOggFile()
{
    char pattern[] = "/tmp/cantilune-oggbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    folder = pattern;
    std::string wavePath = folder + "/source.wav";
    oggPath = folder + "/source.ogg";

    const uint32_t frames = kSeconds * kRate;
    std::string wave = "RIFF";
    Put(wave, 36 + frames * 4, 4);
    wave += "WAVEfmt ";
    Put(wave, 16, 4);
    Put(wave, 1, 2);
    Put(wave, 2, 2);
    Put(wave, kRate, 4);
    Put(wave, kRate * 4, 4);
    Put(wave, 4, 2);
    Put(wave, 16, 2);
    wave += "data";
    Put(wave, frames * 4, 4);
    wave.reserve(wave.size() + frames * 4);
    uint32_t seed = 99;
    const double partials[] = {110.0, 220.5, 330.0, 443.0, 587.3, 880.0, 1318.5, 2637.0};
    for (uint32_t i = 0; i < frames; ++i)
    {
        double t = static_cast<double>(i) / kRate;
        double left = 0.0, right = 0.0;
        for (int p = 0; p < 8; ++p)
        {
            double drift = 1.0 + 0.01 * std::sin(0.3 * t + p);
            double value =
                std::sin(2.0 * M_PI * partials[p] * drift * t) * 0.06 * (1.0 + std::sin(t * (p + 1)));
            left += value;
            right += (p % 2 == 0) ? value : -value;
        }
        seed = seed * 1103515245u + 12345u;
        double noise = (static_cast<double>((seed >> 8) & 0xffff) / 65535.0 - 0.5) * 0.1;
        Put(wave, static_cast<uint32_t>(static_cast<int32_t>((left + noise) * 16000.0)), 2);
        Put(wave, static_cast<uint32_t>(static_cast<int32_t>((right - noise) * 16000.0)), 2);
    }
    FILE* out = std::fopen(wavePath.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::fwrite(wave.data(), 1, wave.size(), out);
    std::fclose(out);
    bool encoded = Run({"oggenc", "-Q", "-q", "5", "-o", oggPath, wavePath}) == 0;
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
        if (Run({"oggdec", "-Q", "-R", "-o", "/dev/null", oggPath}) != 0)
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
    std::remove(oggPath.c_str());
    rmdir(folder.c_str());
    benchmark::Shutdown();
    return 0;
}
