// Key and tempo through the whole output graph against the `rubberband` command line, in the
// same run and on one core. The graph renders 60 s of two decks of three Ogg Vorbis stems each
// at key +3 and tempo +10, offline (the output unit on a device without a clock, through the
// double buffer), once on the finer engine and once on the faster one. The command line does
// the same work for the same audio: it stretches each deck's three stems mixed (the graph
// stretches the deck mixes too) with the same options, and `oggdec` decodes the six stems (the
// graph decodes them as it plays); the same programs on inputs without a frame give their
// start-up, which is taken off. The stretcher library alone, on the deck mixes already decoded
// and in memory and fed as the pitch unit feeds it, is the floor: the graph's ratio to it is
// what the graph adds (decoding, mixing, volumes, the double buffer). All four run in the same
// interleaved rounds; the ratios are of their medians of processor time: on a busy machine the
// wall clock favours the graph, whose threads each take their turn on the shared processor while
// the library alone has one. Each side's processor time is that of the threads doing its work
// and no other: the command line's finished processes, and the graph and the library each run in
// a child process of its own (forked, so it starts with everything made), whose every thread is
// the work's. The same child with no work, in the same rounds, gives what a child costs itself,
// which is taken off both.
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
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/StretchCommandLine.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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
// The deck mixes in memory, interleaved, for the library alone.
std::vector<float> deckSamples[kDecks];
ClsStretchCommandLine commandLine;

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
        deckSamples[deck] = std::move(mixed);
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

bool Graph(int32_t choice)
{
    const char* failure = "";
    if (PlayThroughGraph(choice, &failure))
        return true;
    std::fprintf(stderr, "the graph failed: %s\n", failure);
    return false;
}

// The command line: rubberband on both deck mixes, one after the other, with the options of the
// engine, and oggdec on the six stems. With empty set, the same programs on inputs without a
// frame: their start-up alone.
bool CommandLine(int32_t choice, bool empty)
{
    for (int32_t deck = 0; deck < kDecks; ++deck)
    {
        std::vector<std::string> arguments = {"rubberband"};
        for (const std::string& flag : commandLine.Flags(choice))
            arguments.push_back(flag);
        arguments.insert(arguments.end(), {"-p", std::to_string(kKey), "-T", std::to_string(1.0 + kTempo / 100.0),
                                           empty ? commandLine.emptyWave : deckMixes[static_cast<size_t>(deck)],
                                           folder + "/stretched.wav"});
        // A fresh output each time, so that no run pays for dropping the last one's (removed by this
        // process, outside the tools' processor time).
        std::remove((folder + "/stretched.wav").c_str());
        if (RunProgram(arguments) != 0)
            return false;
    }
    for (const std::string& stem : stems)
    {
        if (RunProgram({"oggdec", "-Q", "-R", "-o", "/dev/null", empty ? commandLine.emptyOgg : stem}) != 0)
            return false;
    }
    return true;
}

// The library alone: a stretcher per deck made as the pitch unit makes it, given the deck's mix
// in the pieces it asks for (as the pitch unit gives them) and emptied of all it returns.
bool LibraryAlone(int32_t choice)
{
    using RubberBand::RubberBandStretcher;
    // The ratios are read back from a pitch unit set to the key and tempo.
    ClsAudioPitchUnit unit;
    unit.CreateStretcher(choice);
    unit.SetPitch(kKey);
    unit.SetTempo(kTempo);
    for (int32_t deck = 0; deck < kDecks; ++deck)
    {
        RubberBandStretcher stretcher(44100, 2,
                                      static_cast<RubberBandStretcher::Options>(ClsAudioPitchUnit::OptionsFor(choice)),
                                      unit.GetTimeRatio(), unit.GetPitchScale());
        const std::vector<float>& samples = deckSamples[deck];
        const size_t frames = samples.size() / 2;
        std::vector<float> left, right;
        size_t at = 0;
        bool final = false;
        size_t out = 0;
        while (true)
        {
            const int available = stretcher.available();
            if (available > 0)
            {
                const size_t take = static_cast<size_t>(available);
                if (left.size() < take)
                {
                    left.resize(take);
                    right.resize(take);
                }
                float* channels[2] = {left.data(), right.data()};
                out += stretcher.retrieve(channels, take);
                continue;
            }
            if (final)
                break;
            size_t required = stretcher.getSamplesRequired();
            if (required == 0)
                required = kBlock;
            required = std::min(required, frames - at);
            if (left.size() < required)
            {
                left.resize(required);
                right.resize(required);
            }
            for (size_t i = 0; i < required; ++i)
            {
                left[i] = samples[2 * (at + i)];
                right[i] = samples[2 * (at + i) + 1];
            }
            at += required;
            final = at >= frames;
            const float* channels[2] = {left.data(), right.data()};
            stretcher.process(channels, required, final);
        }
        // Roughly the deck's length at its tempo must have come out.
        if (out < frames * 8 / 10)
            return false;
    }
    return true;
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

double ProcessorMs(const rusage& usage)
{
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The processor time of the processes this one started and waited for, so far.
double ChildrenProcessorMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return ProcessorMs(usage);
}

// Runs the work in a child process of its own and gives that process's processor time, all its
// threads and nothing else of this one; false when the work failed.
bool InChildProcess(const std::function<bool()>& work, double& processorMs)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    processorMs = ProcessorMs(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A contender of the rounds: its work, whether it runs in a child process of its own (else its
// work starts processes, whose time is counted), and its times.
struct Contender
{
    const char* name;
    std::function<bool()> run;
    bool inChild;
    std::vector<double> ms;
};

// One untimed run of each, then the rounds, interleaved; false when a run failed.
bool RunRounds(std::vector<Contender>& contenders, int32_t rounds)
{
    for (int32_t round = -1; round < rounds; ++round)
    {
        for (Contender& contender : contenders)
        {
            double ms = 0;
            if (contender.inChild)
            {
                if (!InChildProcess(contender.run, ms))
                    return false;
            }
            else
            {
                const double before = ChildrenProcessorMs();
                if (!contender.run())
                    return false;
                ms = ChildrenProcessorMs() - before;
            }
            if (round >= 0)
                contender.ms.push_back(ms);
        }
    }
    return true;
}
} // namespace

int main()
{
    if (!MakeStems() || !MakeDeckMixes() || !commandLine.Make(folder))
    {
        std::fprintf(stderr, "could not make the stems (oggenc from vorbis-tools is needed)\n");
        RemoveFolder(folder);
        return 1;
    }
    int cpu = PinToOneCore();
    std::printf("%d s of song, %d decks of %d stems, key %+d, tempo %+d, %s; command line = rubberband on the %d "
                "deck mixes + oggdec on the %d stems\n",
                kSeconds, kDecks, kStemsPerDeck, kKey, kTempo, cpu >= 0 ? "all on one CPU" : "not pinned", kDecks,
                kDecks * kStemsPerDeck);
    int32_t rounds = BenchRounds(5);
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceQuality, ClsAudioPitchUnit::ChoiceFast})
    {
        const std::string engine = choice == ClsAudioPitchUnit::ChoiceFast ? "R2" : "R3";
        std::vector<Contender> contenders = {
            {"graph", [choice] { return Graph(choice); }, true, {}},
            {"command line", [choice] { return CommandLine(choice, false); }, false, {}},
            {"command line start-up", [choice] { return CommandLine(choice, true); }, false, {}},
            {"library alone", [choice] { return LibraryAlone(choice); }, true, {}},
            {"child process alone", [] { return true; }, true, {}}};
        const std::string againstLine =
            "Key +3, tempo +10, " + engine + " engine: graph vs command line (processor ms)";
        const std::string againstLibrary =
            "Key +3, tempo +10, " + engine + " engine: graph vs the stretcher library alone (processor ms)";
        if (!RunRounds(contenders, rounds))
        {
            std::fprintf(stderr, "the %s runs failed (rubberband-cli and vorbis-tools are needed)\n", engine.c_str());
            ReportComparison(againstLine, 0, "command line less start-up", 0, 1.2);
            ReportComparison(againstLibrary, 0, "library alone", 0, 1.2);
            continue;
        }
        std::printf("%s engine, processor time, medians of %d interleaved rounds:\n", engine.c_str(), rounds);
        for (const Contender& contender : contenders)
        {
            const auto [low, high] = std::minmax_element(contender.ms.begin(), contender.ms.end());
            std::printf("  %-34s median %9.1f ms  (%.1f to %.1f)\n", contender.name, MedianOf(contender.ms),
                        *low, *high);
        }
        const double child = MedianOf(contenders[4].ms);
        const double graph = MedianOf(contenders[0].ms) - child;
        const double line = MedianOf(contenders[1].ms) - MedianOf(contenders[2].ms);
        const double library = MedianOf(contenders[3].ms) - child;
        std::printf("song seconds per processor second: graph %.1fx, command line (less its start-up) %.1fx, "
                    "library alone %.1fx (each child process's own %.1f ms taken off)\n",
                    kSeconds * 1000.0 / graph, kSeconds * 1000.0 / line, kSeconds * 1000.0 / library, child);
        ReportComparison(againstLine, graph, "command line less start-up", line, 1.2);
        ReportComparison(againstLibrary, graph, "library alone", library, 1.2);
    }
    RemoveFolder(folder);
    return BenchExitStatus();
}
