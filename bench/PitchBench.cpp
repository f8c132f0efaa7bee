// Key and tempo through the whole output graph against the `rubberband` command line, in the
// same run and on one core. The graph renders 60 s of two decks of three Ogg Vorbis stems each
// at key +3 and tempo +10, offline (the output unit on a device without a clock, through the
// double buffer), once on the finer engine and once on the faster one. The command line does
// the same work for the same audio: it stretches each deck's three stems mixed (the graph
// stretches the deck mixes too) with the same options, and `oggdec` decodes the six stems (the
// graph decodes them as it plays). Each is printed as a multiple of real time (60 s of song
// divided by the time taken) and as a ratio to the command line, by the wall clock and by the
// processor time used (the graph's threads, or the tools' processes), which a busy machine
// disturbs less.
#include "audio/AudioDoubleBufferUnit.h"
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "audio/AudioPlayerUnitWindows.h"
#include "audio/AudioVolumeUnit.h"
#include "audio/AudioVorbisUnit.h"
#include "audio/OfflineAudioDevice.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr int32_t kSeconds = 60;
constexpr int32_t kDecks = 2;
constexpr int32_t kStemsPerDeck = 3;
constexpr int32_t kKey = 3;
constexpr int32_t kTempo = 10;
constexpr int32_t kBlock = ClsAudioPlayerUnitWindows::BlockFrames;

std::string folder;
std::vector<std::string> stems; // deck d holds stems [d * 3, d * 3 + 3)
std::vector<std::string> deckMixes;

// What one measured job took: wall-clock seconds and processor seconds.
struct Cost
{
    double wall = 0.0;
    double cpu = 0.0;
};
std::map<std::string, Cost> costs;

double ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Measures from construction to Stop; `who` is RUSAGE_SELF for work in this process and
// RUSAGE_CHILDREN for the tools it runs.
class Meter
{
public:
    explicit Meter(int who) : who_(who), wall_(std::chrono::steady_clock::now()), cpu_(ProcessorSeconds(who)) {}
    void Stop(const char* name)
    {
        costs[name] = {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                       ProcessorSeconds(who_) - cpu_};
    }

private:
    int who_;
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// Six stems of different material, encoded as the track files are.
bool MakeStems()
{
    folder = MakeTempFolder("pitchbench");
    if (folder.empty())
        return false;
    for (int32_t i = 0; i < kDecks * kStemsPerDeck; ++i)
    {
        std::string wave = folder + "/stem" + std::to_string(i) + ".wav";
        std::string ogg = folder + "/stem" + std::to_string(i) + ".ogg";
        if (!WriteWaveFile(wave, MusicLike(kSeconds, 1.0 + 0.06 * i, 1000u + static_cast<uint32_t>(i)), 2, 44100))
            return false;
        if (RunProgram({"oggenc", "-Q", "-q", "5", "-o", ogg, wave}) != 0)
            return false;
        std::remove(wave.c_str());
        stems.push_back(ogg);
    }
    return true;
}

// What the graph's deck mixers hand to the stretchers: the deck's stems decoded and mixed, as a
// WAVE file for the command line.
bool MakeDeckMixes()
{
    for (int32_t deck = 0; deck < kDecks; ++deck)
    {
        ClsAudioVorbisUnit decoders[kStemsPerDeck];
        ClsAudioMixerUnit mixer;
        for (int32_t i = 0; i < kStemsPerDeck; ++i)
        {
            if (!decoders[i].Open(ClsString(stems[static_cast<size_t>(deck * kStemsPerDeck + i)].c_str()), 0))
                return false;
            mixer.AddSource(&decoders[i]);
        }
        ClsAudioBuffer block;
        block.Resize(kBlock, 2);
        std::vector<float> mixed;
        for (uint64_t position = 0; !mixer.IsFinished(); position += kBlock)
        {
            mixer.Render(position, &block);
            mixed.insert(mixed.end(), block.samples, block.samples + block.SampleCount());
        }
        mixed.resize(static_cast<size_t>(kSeconds) * 44100 * 2);
        std::string path = folder + "/deck" + std::to_string(deck) + ".wav";
        if (!WriteWaveFile(path, mixed, 2, 44100))
            return false;
        deckMixes.push_back(path);
    }
    return true;
}

// The graph as the player builds it: output <- double buffer <- master volume <- top mixer <-
// (pitch unit <- deck mixer <- track volumes <- decoders) for each deck. The output comes last
// so that it goes first, while everything it renders still exists.
struct Graph
{
    ClsOfflineAudioDevice device;
    ClsAudioDoubleBufferUnit buffer;
    ClsAudioVolumeUnit master;
    ClsAudioMixerUnit top;
    ClsAudioPitchUnit pitch[kDecks];
    ClsAudioMixerUnit decks[kDecks];
    ClsAudioVorbisUnit decoders[kDecks * kStemsPerDeck];
    ClsAudioVolumeUnitEx tracks[kDecks * kStemsPerDeck];
    std::unique_ptr<ClsAudioPlayerUnitWindows> output;
};

// Plays the song through the graph until it has nothing more to play; false on a failure.
bool PlayThroughGraph(int32_t choice, const char** failure)
{
    Graph graph;
    for (int32_t deck = 0; deck < kDecks; ++deck)
    {
        graph.pitch[deck].CreateStretcher(choice);
        graph.pitch[deck].SetPitch(kKey);
        graph.pitch[deck].SetTempo(kTempo);
        graph.pitch[deck].SetSource(&graph.decks[deck]);
        graph.top.AddSource(&graph.pitch[deck]);
        for (int32_t i = 0; i < kStemsPerDeck; ++i)
        {
            int32_t track = deck * kStemsPerDeck + i;
            if (!graph.decoders[track].Open(ClsString(stems[static_cast<size_t>(track)].c_str()), 0))
            {
                *failure = "a stem could not be opened";
                return false;
            }
            graph.tracks[track].source = &graph.decoders[track];
            graph.tracks[track].trackKind = 1;
            graph.decks[deck].AddSource(&graph.tracks[track]);
        }
    }
    graph.master.source = &graph.top;
    graph.buffer.SetSource(&graph.master);
    graph.output.reset(ClsAudioPlayerUnitWindows::Create(&graph.device));
    if (!graph.output->IsOpen())
    {
        *failure = "the output could not open the offline device";
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(graph.output->GetMutex());
        graph.output->SetSource(&graph.buffer);
        graph.output->Play();
    }
    std::vector<int16_t> samples(static_cast<size_t>(kBlock) * 2);
    for (int64_t blocks = 1;; ++blocks)
    {
        if (graph.device.TakeBlock(samples.data(), kBlock, 60000) != kBlock)
        {
            *failure = "the output stopped delivering blocks";
            return false;
        }
        benchmark::DoNotOptimize(samples.data());
        if (blocks % 10 == 0)
        {
            std::lock_guard<std::recursive_mutex> lock(graph.output->GetMutex());
            if (graph.output->IsFinished())
                break;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(graph.output->GetMutex());
    graph.output->Stop();
    return true;
}

void GraphBench(benchmark::State& state, int32_t choice, const char* name)
{
    for (auto _ : state)
    {
        const char* failure = "";
        Meter meter(RUSAGE_SELF);
        if (!PlayThroughGraph(choice, &failure))
        {
            state.SkipWithError(failure);
            return;
        }
        meter.Stop(name);
    }
}

// The command line on both deck mixes, one after the other, with the options of the engine.
void CommandLineBench(benchmark::State& state, bool finer, const char* name)
{
    for (auto _ : state)
    {
        Meter meter(RUSAGE_CHILDREN);
        for (int32_t deck = 0; deck < kDecks; ++deck)
        {
            std::vector<std::string> arguments = {"rubberband", "-q", finer ? "-3" : "-2", "--realtime",
                                                  "--formant", "--pitch-hq"};
            if (!finer)
            {
                arguments.push_back("--centre-focus");
                arguments.push_back("--bl-transients");
            }
            for (const char* more : {"--ignore-clipping", "-p", "3", "-T", "1.1"})
                arguments.push_back(more);
            arguments.push_back(deckMixes[static_cast<size_t>(deck)]);
            arguments.push_back(folder + "/stretched.wav");
            if (RunProgram(arguments) != 0)
            {
                state.SkipWithError("rubberband failed (package rubberband-cli)");
                return;
            }
        }
        meter.Stop(name);
    }
}

void OggdecBench(benchmark::State& state)
{
    for (auto _ : state)
    {
        Meter meter(RUSAGE_CHILDREN);
        for (const std::string& stem : stems)
        {
            if (RunProgram({"oggdec", "-Q", "-R", "-o", "/dev/null", stem}) != 0)
            {
                state.SkipWithError("oggdec failed (package vorbis-tools)");
                return;
            }
        }
        meter.Stop("oggdec");
    }
}

// Everything runs on the CPU this process runs on now; the command-line tools inherit it.
int PinToOneCore()
{
    int cpu = sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

void PrintSummary(int cpu)
{
    auto find = [](const std::string& name) {
        auto found = costs.find(name);
        return found == costs.end() ? Cost() : found->second;
    };
    const Cost oggdec = find("oggdec");
    std::printf("\n%d s of song, %d decks of %d stems, key %+d, tempo %+d, ", kSeconds, kDecks, kStemsPerDeck,
                kKey, kTempo);
    if (cpu >= 0)
        std::printf("all on CPU %d.\n", cpu);
    else
        std::printf("not pinned to one CPU.\n");
    std::printf("x real time = %d s / seconds taken; command line = rubberband on the %d deck mixes + oggdec on "
                "the %d stems.\n",
                kSeconds, kDecks, kDecks * kStemsPerDeck);
    std::printf("%-6s %-6s %8s %12s %10s %14s %12s\n", "engine", "clock", "graph", "rubberband", "+ oggdec",
                "graph / c.l.", "graph / rb");
    for (const char* engine : {"R3", "R2"})
    {
        const Cost graph = find(std::string("graph ") + engine);
        const Cost cli = find(std::string("rubberband ") + engine);
        for (int32_t processor = 0; processor < 2; ++processor)
        {
            double g = processor ? graph.cpu : graph.wall;
            double c = processor ? cli.cpu : cli.wall;
            double o = processor ? oggdec.cpu : oggdec.wall;
            if (g <= 0.0 || c <= 0.0)
                continue;
            std::printf("%-6s %-6s %7.1fx %11.1fx %9.1fx %14.2f %12.2f\n", engine, processor ? "cpu" : "wall",
                        kSeconds / g, kSeconds / c, kSeconds / (c + o), g / (c + o), g / c);
        }
    }
    std::printf("Targets: graph / command line at most 1.20; R2 graph at least 10x real time.\n");
}
} // namespace

BENCHMARK_CAPTURE(GraphBench, R3, ClsAudioPitchUnit::ChoiceQuality, "graph R3")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CommandLineBench, R3, true, "rubberband R3")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(GraphBench, R2, ClsAudioPitchUnit::ChoiceFast, "graph R2")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CommandLineBench, R2, false, "rubberband R2")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(OggdecBench)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeStems() || !MakeDeckMixes())
    {
        std::fprintf(stderr, "could not make the stems (oggenc from vorbis-tools is needed)\n");
        RemoveFolder(folder);
        return 1;
    }
    int cpu = PinToOneCore();
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);
    PrintSummary(cpu);
    RemoveFolder(folder);
    benchmark::Shutdown();
    return 0;
}
