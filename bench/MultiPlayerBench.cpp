// The multiplayer playing in real time against the `rubberband` and `oggdec` command lines doing
// the same work, interleaved in one run (ours, theirs, ours, theirs ...), on each engine.
//
// Ours: two decks of three Ogg Vorbis stems sounding together through the multiplayer and its
// output on SDL's disk driver (which plays in real time into /dev/null): deck 0 at key +3 and
// tempo +10, deck 1 at key -2 and tempo -5. Theirs: `rubberband` with the same options on each
// deck's three stems mixed, and `oggdec` on the six stems. Each side's processor seconds are
// divided by the same 8 s of song (the stems of each deck are as long as the deck plays in that
// time; ours plays a little longer, the second deck's late start and the stretchers' tails,
// which it must pay for as the command line does), printed as a multiple of real time (how many
// songs one processor could keep up with), with the ratio of the medians over the rounds. The
// device's report tells whether the output ever ran dry.
//
// The command lines' own start-up (the program loaded, the stretcher made, the files opened) is
// not the work: ours makes its stretchers once, outside the rounds. Each round also runs the
// same command lines on empty files, and the median of that is taken off theirs.
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "audio/AudioVorbisUnit.h"
#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "platform/AudioDevice.h"
#include "player/MultiPlayer.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/StretchCommandLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr double kPlaySeconds = 8.0;
constexpr int32_t kStems = 3;
struct Deck
{
    int32_t key;
    int32_t tempo;
};
constexpr Deck kDecks[2] = {{3, 10}, {-2, -5}};

std::string folder;
std::vector<std::string> stems[2];
std::string mixes[2];
// The command lines' flags, and their inputs without a frame for their start-up.
ClsStretchCommandLine commandLine;

double ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each deck's stems last as long as the deck plays in kPlaySeconds at its tempo.
bool MakeStems()
{
    folder = MakeTempFolder("multiplayerbench");
    if (folder.empty())
        return false;
    for (int32_t deck = 0; deck < 2; ++deck)
    {
        const int32_t seconds = static_cast<int32_t>(kPlaySeconds * (1.0 + kDecks[deck].tempo / 100.0) + 0.999);
        for (int32_t i = 0; i < kStems; ++i)
        {
            std::string name = folder + "/deck" + std::to_string(deck) + "-stem" + std::to_string(i);
            if (!WriteWaveFile(name + ".wav", MusicLike(seconds, 1.0 + 0.07 * (deck * kStems + i), 500u + i + deck * 10),
                               2, 44100))
                return false;
            if (RunProgram({"oggenc", "-Q", "-q", "5", "-o", name + ".ogg", name + ".wav"}) != 0)
                return false;
            std::remove((name + ".wav").c_str());
            stems[deck].push_back(name + ".ogg");
        }
        // What the deck's stretcher is given: the three stems decoded and mixed.
        ClsAudioVorbisUnit decoders[kStems];
        ClsAudioMixerUnit mixer;
        for (int32_t i = 0; i < kStems; ++i)
        {
            if (!decoders[i].Open(ClsString(stems[deck][static_cast<size_t>(i)].c_str()), 0))
                return false;
            mixer.AddSource(&decoders[i]);
        }
        ClsAudioBuffer block;
        block.Resize(2205, 2);
        std::vector<float> mixed;
        for (uint64_t position = 0; !mixer.IsFinished(); position += 2205)
        {
            mixer.Render(position, &block);
            mixed.insert(mixed.end(), block.samples, block.samples + block.SampleCount());
        }
        mixes[deck] = folder + "/deck" + std::to_string(deck) + ".wav";
        if (!WriteWaveFile(mixes[deck], mixed, 2, 44100))
            return false;
    }
    return commandLine.Make(folder);
}

struct Result
{
    double cpuPerSecond = 0.0;
    double outputSeconds = 0.0; // ours: how long the output played
    uint64_t dryFrames = 0;
    bool ok = false;
};

// Both decks through the multiplayer until both have played out; processor seconds per second
// of song, the divisor the command line's figure has.
Result PlayThroughMultiPlayer(int32_t choice)
{
    Result result;
    ClsSettings::Instance()->Put("pitchChoice", ClsVariant(choice));
    ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
    if (!player->IsOpen())
    {
        std::fprintf(stderr, "no sound output: %s\n", player->GetOutput()->GetFailureText().CStr());
        return result;
    }
    player->mainGain = player->acousticGain = player->vocalsGain = 1.0f;
    player->fadeTime = 2.0f;
    player->SetMainVolume(0.5f);
    const double cpu = ProcessorSeconds(RUSAGE_SELF);
    // Deck 0 first at its key and tempo, then deck 1 from the same song frame.
    player->SetPitch(kDecks[0].key);
    player->SetTempo(kDecks[0].tempo);
    for (const std::string& stem : stems[0])
        result.ok = player->AddTrack(ClsString(stem.c_str()), 4410, ClsMultiPlayer::TrackMain, 1.0f, 1.0f);
    player->SwitchDeck(kDecks[1].key, kDecks[1].tempo);
    const uint64_t at = player->GetPosition() + 4410;
    for (const std::string& stem : stems[1])
        result.ok = player->AddTrack(ClsString(stem.c_str()), at, ClsMultiPlayer::TrackMain, 1.0f, 1.0f) && result.ok;
    // Looked at as often as the program's own tick looks (every 100 ms): a closer watch would
    // charge the player with the waking of the benchmark's thread.
    while (result.ok && !player->IsFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result.outputSeconds = static_cast<double>(player->GetOutput()->GetPosition()) / 44100.0;
    const uint32_t run = player->GetOutput()->GetRun();
    ClsAudioDeviceReport report = player->GetOutput()->GetDevice()->GetReport();
    player->Stop();
    result.cpuPerSecond = (ProcessorSeconds(RUSAGE_SELF) - cpu) / kPlaySeconds;
    // The device stays open across the rounds and its report keeps every run: this round's alone.
    result.dryFrames = report.DryFrames(run);
    return result;
}

// The same work on the command line: each deck's mix stretched, the six stems decoded. With
// empty set, the same programs run on files without a frame: their start-up alone.
Result CommandLine(int32_t choice, bool empty)
{
    Result result;
    const double cpu = ProcessorSeconds(RUSAGE_CHILDREN);
    for (int32_t deck = 0; deck < 2; ++deck)
    {
        std::vector<std::string> arguments = {"rubberband"};
        for (const std::string& flag : commandLine.Flags(choice))
            arguments.push_back(flag);
        arguments.insert(arguments.end(), {"-p", std::to_string(kDecks[deck].key), "-T",
                                           std::to_string(1.0 + kDecks[deck].tempo / 100.0),
                                           empty ? commandLine.emptyWave : mixes[deck],
                                           folder + "/stretched.wav"});
        // A fresh output each time, so that no run pays for dropping the last one's (removed by this
        // process, outside the tools' processor time).
        std::remove((folder + "/stretched.wav").c_str());
        if (RunProgram(arguments) != 0)
        {
            std::fprintf(stderr, "rubberband failed (package rubberband-cli)\n");
            return result;
        }
        for (const std::string& stem : stems[deck])
        {
            if (RunProgram({"oggdec", "-Q", "-R", "-o", "/dev/null", empty ? commandLine.emptyOgg : stem}) != 0)
            {
                std::fprintf(stderr, "oggdec failed (package vorbis-tools)\n");
                return result;
            }
        }
    }
    result.cpuPerSecond = (ProcessorSeconds(RUSAGE_CHILDREN) - cpu) / kPlaySeconds;
    result.ok = true;
    return result;
}
} // namespace

int main()
{
    if (!MakeStems())
    {
        std::fprintf(stderr, "could not make the stems (oggenc from vorbis-tools is needed)\n");
        RemoveFolder(folder);
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    if (!ClsDatabase::Instance()->Open(ClsString((folder + "/settings.db").c_str()), 30000))
    {
        std::fprintf(stderr, "could not open a database for the settings\n");
        return 1;
    }
    std::printf("Two decks of %d stems sounding together in real time for %.0f s: key %+d tempo %+d, key %+d "
                "tempo %+d.\n",
                kStems, kPlaySeconds, kDecks[0].key, kDecks[0].tempo, kDecks[1].key, kDecks[1].tempo);
    const int32_t rounds = BenchRounds(5);
    std::printf("Processor seconds per song second as x real time (higher is cheaper); %d rounds, interleaved; "
                "ratio of medians.\n",
                rounds);
    std::printf("%-6s %12s %14s %16s %12s %12s %12s\n", "engine", "multiplayer", "command line", "ours / theirs",
                "dry frames", "start-up", "ours played");
    bool failed = false;
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceQuality, ClsAudioPitchUnit::ChoiceFast})
    {
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> startUp;
        std::vector<double> played;
        uint64_t dry = 0;
        for (int32_t round = 0; round < rounds; ++round)
        {
            Result mine = PlayThroughMultiPlayer(choice);
            Result peer = CommandLine(choice, false);
            Result idle = CommandLine(choice, true);
            if (!mine.ok || !peer.ok || !idle.ok)
            {
                failed = true;
                break;
            }
            ours.push_back(mine.cpuPerSecond);
            theirs.push_back(peer.cpuPerSecond);
            startUp.push_back(idle.cpuPerSecond);
            played.push_back(mine.outputSeconds);
            dry += mine.dryFrames;
        }
        if (ours.empty())
            continue;
        const double o = MedianOf(ours);
        const double t = MedianOf(theirs) - MedianOf(startUp);
        std::printf("%-6s %11.1fx %13.1fx %16.2f %12llu %10.0f%% %10.2f s\n", choice < 0 ? "R2" : "R3",
                    1.0 / o, 1.0 / t, o / t, static_cast<unsigned long long>(dry),
                    100.0 * MedianOf(startUp) / MedianOf(theirs), MedianOf(played));
        ReportComparison(std::string("Multiplayer, two decks, ") + (choice < 0 ? "R2" : "R3") +
                             " (processor ms per song second) vs command line",
                         o * 1000, "command line", t * 1000, 1.2);
        ReportCount(std::string("Multiplayer, two decks, ") + (choice < 0 ? "R2" : "R3") + ": output ran dry",
                    dry, "frames", 0);
    }
    std::printf("The command line's figures leave out its start-up (the same programs on empty files; its share\n"
                "of their whole time is the start-up column). Both sides are divided by the %.0f s of song; the\n"
                "last column is how long our output played.\n",
                kPlaySeconds);
    std::printf("Target: ours / theirs at most 1.20, no dry frames.\n");
    ClsMultiPlayer::FreeInstance();
    ClsSettings::Free();
    ClsDatabase::Free();
    RemoveFolder(folder);
    return failed ? 1 : BenchExitStatus();
}
