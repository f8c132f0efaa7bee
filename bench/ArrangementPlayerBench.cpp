// The arrangement player in real time, on SDL's disk driver, against the command line and a bare
// SDL client, interleaved in one run (ours, theirs, ours, theirs ...).
//
// 1. Cost: two arrangements of one song back to back, the first at key +3 and tempo +10, the
//    second, lined up once the first reaches its End, at key -2 and tempo -5 on the other deck
//    while the first one's tails play out. Every state has three stems (main, acoustic guitar,
//    vocals) that ring on half a second past it. Theirs: `rubberband` with the same options on
//    each arrangement's stems mixed as the player lays them out, and `oggdec` on every stem the
//    player decodes; the same programs on inputs without a frame, in each round, give their
//    start-up, which is taken off. Processor seconds of each side divided by the same seconds of
//    song (both arrangements at their tempo), as multiples of real time, and the ratio of the
//    medians.
// 2. Latency: from LineUpNow to the first frame in which the glide of the playing tone is heard,
//    found in the recording, beside a bare SDL client on the same driver and callback size that
//    keeps four 50 ms blocks queued and switches its tone on command. Milliseconds of sound
//    handed to the device between the command and the change, medians and their ratio.
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "audio/AudioVorbisUnit.h"
#include "core/Application.h"
#include "core/Globals.h"
#include "core/Json.h"
#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "platform/AudioDevice.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchLoop.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/StretchCommandLine.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kLatencyRounds = 7;
constexpr double kStateSeconds = 2.0;
constexpr double kStemSeconds = 2.5;
constexpr int32_t kStates = 3; // One, Two, End
constexpr int32_t kStems = 3;
struct Setting
{
    int32_t key;
    int32_t tempo;
};
constexpr Setting kArrangements[2] = {{3, 10}, {-2, -5}};

std::string folder;
std::string content;
// stems[state][kind]
std::string stems[kStates][kStems];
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

ClsJson Parse(const std::string& text)
{
    ClsJson json;
    ClsString error;
    if (!ClsJsonParser().Parse(ClsString(text.c_str()), json, error))
        std::fprintf(stderr, "JSON: %s\n", error.CStr());
    return json;
}

ClsApplication* application = nullptr;

// The songs: "bench" with three states of three stems each and two arrangements; "latency" with a
// held tone and a state to jump to.
bool MakeSongs()
{
    const std::string audio = content + "audio/bench/";
    const std::string latencyAudio = content + "audio/latency/";
    if (RunProgram({"mkdir", "-p", audio, latencyAudio}) != 0)
        return false;
    for (int32_t state = 0; state < kStates; ++state)
    {
        for (int32_t kind = 0; kind < kStems; ++kind)
        {
            const std::string name = "s" + std::to_string(state) + "k" + std::to_string(kind);
            const std::string wave = folder + "/" + name + ".wav";
            std::vector<float> samples =
                MusicLike(3, 1.0 + 0.05 * (state * kStems + kind), 77u + state * 10 + kind);
            samples.resize(static_cast<size_t>(kStemSeconds * 44100) * 2);
            if (!WriteWaveFile(wave, samples, 2, 44100))
                return false;
            stems[state][kind] = audio + name + ".ogg";
            if (RunProgram({"oggenc", "-Q", "-q", "5", "-o", stems[state][kind], wave}) != 0)
                return false;
            std::remove(wave.c_str());
        }
    }
    if (!WriteOggFile(latencyAudio + "hold.ogg", Tone(8 * 44100, 2, 440.0, 0.3), 2) ||
        !WriteOggFile(latencyAudio + "jump.ogg", Tone(1 * 44100, 2, 660.0, 0.3), 2))
        return false;

    // Rows as the web service would send them.
    std::string states;
    std::string transitions;
    int32_t region = 9000;
    const char* names[kStates] = {"One", "Two", "End"};
    states += "{\"id\":5000,\"idSong\":1,\"name\":\"Start\",\"duration\":0,\"levelAcoustic\":1,\"regions\":[]"
              ",\"pages\":[]}";
    for (int32_t state = 0; state < kStates; ++state)
    {
        std::string regions;
        for (int32_t kind = 0; kind < kStems; ++kind)
        {
            if (!regions.empty())
                regions += ",";
            regions += "{\"id\":" + std::to_string(region++) +
                       ",\"idState\":" + std::to_string(5001 + state) +
                       ",\"type\":" + std::to_string(kind + 1) + ",\"filename\":\"s" + std::to_string(state) +
                       "k" + std::to_string(kind) + ".ogg\",\"offset\":0}";
        }
        states += ",{\"id\":" + std::to_string(5001 + state) + ",\"idSong\":1,\"name\":\"" + names[state] +
                  "\",\"duration\":" + std::to_string(kStateSeconds) +
                  ",\"levelAcoustic\":0.8,\"regions\":[" + regions + "],\"pages\":[]}";
    }
    // Start -> One, One -> Two, Two -> End.
    transitions = "{\"id\":7000,\"fromState\":5000,\"toSection\":6001,\"state\":5001,\"sequence\":0},"
                  "{\"id\":7001,\"fromState\":5001,\"toSection\":6002,\"state\":5002,\"sequence\":0},"
                  "{\"id\":7002,\"fromState\":5002,\"toSection\":6003,\"state\":5003,\"sequence\":0}";
    const std::string song =
        "{\"id\":1,\"directory\":\"bench\",\"title\":\"Bench\",\"key\":\"C\",\"facts\":[],"
        "\"sections\":[{\"id\":6001,\"idSong\":1,\"name\":\"One\",\"sequence\":0},"
        "{\"id\":6002,\"idSong\":1,\"name\":\"Two\",\"sequence\":1},{\"id\":6003,\"idSong\":1,\"name\":"
        "\"End\",\"sequence\":2}],"
        "\"states\":[" +
        states + "],\"transitions\":[" + transitions + "]}";
    const std::string latency =
        "{\"id\":2,\"directory\":\"latency\",\"title\":\"Latency\",\"key\":\"C\",\"facts\":[],"
        "\"sections\":[{\"id\":6101,\"idSong\":2,\"name\":\"Hold\",\"sequence\":0},"
        "{\"id\":6102,\"idSong\":2,\"name\":\"Jump\",\"sequence\":1}],"
        "\"states\":[{\"id\":5100,\"idSong\":2,\"name\":\"Start\",\"duration\":0,\"levelAcoustic\":1,"
        "\"regions\":[],\"pages\":[]},"
        "{\"id\":5101,\"idSong\":2,\"name\":\"Hold\",\"duration\":8,\"levelAcoustic\":1,\"regions\":"
        "[{\"id\":9100,\"idState\":5101,\"type\":1,\"filename\":\"hold.ogg\",\"offset\":0}],\"pages\":[]},"
        "{\"id\":5102,\"idSong\":2,\"name\":\"Jump\",\"duration\":1,\"levelAcoustic\":1,\"regions\":"
        "[{\"id\":9101,\"idState\":5102,\"type\":1,\"filename\":\"jump.ogg\",\"offset\":0}],\"pages\":[]}],"
        "\"transitions\":[{\"id\":7100,\"fromState\":5100,\"toSection\":6101,\"state\":5101,\"sequence\":0},"
        "{\"id\":7101,\"fromState\":5101,\"toSection\":6102,\"state\":5102,\"sequence\":0}]}";
    for (const std::string* text : {&song, &latency})
    {
        ClsSong row;
        row.FromJson(Parse(*text));
        if (!row.Insert())
        {
            std::fprintf(stderr, "could not store the song: %s\n", row.error.CStr());
            return false;
        }
    }
    auto arrangement =
        [](int32_t id, int32_t song, const Setting& setting, const std::vector<int32_t>& sections)
    {
        std::string entries;
        for (size_t i = 0; i < sections.size(); ++i)
        {
            if (!entries.empty())
                entries += ",";
            entries += "{\"id\":" + std::to_string(id * 10 + static_cast<int32_t>(i)) +
                       ",\"idArrangement\":" + std::to_string(id) +
                       ",\"idSection\":" + std::to_string(sections[i]) +
                       ",\"sequence\":" + std::to_string(i) +
                       ",\"name\":\"\",\"playVocals\":true,\"overriddenPages\":[]}";
        }
        return "{\"id\":" + std::to_string(id) + ",\"idSong\":" + std::to_string(song) +
               ",\"idUser\":null,\"name\":\"A\",\"background\":\"\",\"colourFrom\":0,\"colourTo\":0,"
               "\"capoPosition\":0,\"pitchChange\":" +
               std::to_string(setting.key) + ",\"tempoChange\":" + std::to_string(setting.tempo) +
               ",\"sections\":[" + entries + "],\"unusedSections\":[]}";
    };
    const std::string texts[3] = {arrangement(101, 1, kArrangements[0], {6001, 6002, 6003}),
                                  arrangement(102, 1, kArrangements[1], {6001, 6002, 6003}),
                                  arrangement(103, 2, {0, 0}, {6101, 6102})};
    for (const std::string& text : texts)
    {
        ClsArrangement row;
        row.FromJson(Parse(text));
        if (!row.Insert())
        {
            std::fprintf(stderr, "could not store the arrangement: %s\n", row.error.CStr());
            return false;
        }
    }
    return true;
}

// What each arrangement's deck stretches: its states' stems decoded and mixed where the player
// places them, one state every two seconds, each ringing on past its state.
bool MakeMixes()
{
    const int64_t frames = static_cast<int64_t>((kStates * kStateSeconds + kStemSeconds) * 44100);
    std::vector<float> mixed(static_cast<size_t>(frames) * 2, 0.0f);
    for (int32_t state = 0; state < kStates; ++state)
    {
        ClsAudioVorbisUnit decoders[kStems];
        ClsAudioMixerUnit mixer;
        const uint64_t start = static_cast<uint64_t>(state * kStateSeconds * 44100);
        for (int32_t kind = 0; kind < kStems; ++kind)
        {
            if (!decoders[kind].Open(ClsString(stems[state][kind].c_str()), start))
                return false;
            mixer.AddSource(&decoders[kind]);
        }
        ClsAudioBuffer block;
        block.Resize(2205, 2);
        for (uint64_t position = 0; position + 2205 <= static_cast<uint64_t>(frames); position += 2205)
        {
            mixer.Render(position, &block);
            for (int64_t i = 0; i < block.SampleCount(); ++i)
                mixed[position * 2 + static_cast<uint64_t>(i)] += block.samples[i];
        }
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        mixes[i] = folder + "/mix" + std::to_string(i) + ".wav";
        if (!WriteWaveFile(mixes[i], mixed, 2, 44100))
            return false;
    }
    return true;
}

// The playing screen's part: the next section at each OnStateAdvanced, the second arrangement
// once the first has reached its End, Stop (false) after the second.
class Screen : public ClsArrangementPlayerControllerTarget
{
public:
    void OnStateAdvanced() override
    {
        ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
        if (step >= 6)
        {
            if (player->IsPlaying())
                player->Stop(false);
            return;
        }
        const ClsPointer<ClsArrangement>& arrangement = step < 3 ? first : second;
        auto* node = arrangement->sections.Head();
        for (int32_t i = 0; i < step % 3; ++i)
            node = node->next;
        if (player->LineUp(arrangement, node->value, node->value->section))
            ++step;
    }
    ClsPointer<ClsArrangement> first;
    ClsPointer<ClsArrangement> second;
    int32_t step = 0;
};

struct Result
{
    double cpuPerSecond = 0.0;
    double playedSeconds = 0.0; // ours: the sound handed to the device
    uint64_t dryFrames = 0;
    bool ok = false;
};

// Both arrangements' length at their tempo, beginning to end with the last stems' tails: the
// song seconds that either side's processor time is divided by.
double SongSeconds()
{
    double seconds = 0.0;
    for (const Setting& setting : kArrangements)
        seconds += (kStates * kStateSeconds + kStemSeconds - kStateSeconds) / (1.0 + setting.tempo / 100.0);
    return seconds;
}

Result PlayBackToBack(int32_t choice, ClsArrangementSet& arrangements)
{
    Result result;
    Screen screen;
    uint64_t handedBefore = 0;
    uint64_t dryBefore = 0;
    const double cpu = ProcessorSeconds(RUSAGE_SELF);
    OnLoop(
        [&]
        {
            // The device stays open from round to round: its report counts on.
            const ClsAudioDeviceReport before =
                ClsMultiPlayer::GetInstance()->GetOutput()->GetDevice()->GetReport();
            handedBefore = before.framesHanded;
            for (uint32_t i = 0; i < before.drySpells.Count(); ++i)
                dryBefore += before.drySpells[i].frames;
            ClsSettings::Instance()->Put("pitchChoice", ClsVariant(choice));
            ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
            player->SetController(&screen);
            screen.first = *arrangements.Lookup(101);
            screen.second = *arrangements.Lookup(102);
            screen.OnStateAdvanced();
            player->Play();
        });
    bool done = false;
    while (!done)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        OnLoop([&] { done = !ClsArrangementPlayer::GetInstance()->IsTicking(); });
    }
    OnLoop(
        [&]
        {
            ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetInstance();
            // The tick has stopped the output once it played out (its position is back at 0): the
            // device's report tells how much was played.
            ClsAudioDeviceReport report = multiPlayer->GetOutput()->GetDevice()->GetReport();
            result.playedSeconds = static_cast<double>(report.framesHanded - handedBefore) / 44100.0;
            for (uint32_t i = 0; i < report.drySpells.Count(); ++i)
                result.dryFrames += report.drySpells[i].frames;
            result.dryFrames -= dryBefore;
            multiPlayer->Stop();
            ClsArrangementPlayer::GetInstance()->SetController(nullptr);
            result.ok = screen.step == 6;
        });
    result.cpuPerSecond = (ProcessorSeconds(RUSAGE_SELF) - cpu) / SongSeconds();
    return result;
}

// The same work on the command line. With empty set, the same programs run on inputs without a
// frame: their start-up alone.
Result CommandLine(int32_t choice, bool empty)
{
    Result result;
    const double cpu = ProcessorSeconds(RUSAGE_CHILDREN);
    for (int32_t i = 0; i < 2; ++i)
    {
        std::vector<std::string> arguments = {"rubberband"};
        for (const std::string& flag : commandLine.Flags(choice))
            arguments.push_back(flag);
        const double tempo = 1.0 + kArrangements[i].tempo / 100.0;
        arguments.insert(arguments.end(), {"-p", std::to_string(kArrangements[i].key), "-T", std::to_string(tempo),
                                           empty ? commandLine.emptyWave : mixes[i], folder + "/stretched.wav"});
        // A fresh output each time, so that no run pays for dropping the last one's (removed by this
        // process, outside the tools' processor time).
        std::remove((folder + "/stretched.wav").c_str());
        if (RunProgram(arguments) != 0)
        {
            std::fprintf(stderr, "rubberband failed (package rubberband-cli)\n");
            return result;
        }
        for (int32_t state = 0; state < kStates; ++state)
        {
            for (int32_t kind = 0; kind < kStems; ++kind)
            {
                if (RunProgram({"oggdec", "-Q", "-R", "-o", "/dev/null",
                                empty ? commandLine.emptyOgg : stems[state][kind]}) != 0)
                {
                    std::fprintf(stderr, "oggdec failed (package vorbis-tools)\n");
                    return result;
                }
            }
        }
    }
    result.cpuPerSecond = (ProcessorSeconds(RUSAGE_CHILDREN) - cpu) / SongSeconds();
    result.ok = true;
    return result;
}

// Where a steady tone starts to fade, in a recording: the flat level before `from` meets the
// straight line (in dB) the fade follows.
int64_t FadeStart(const std::vector<float>& samples, int64_t from)
{
    const int64_t window = 441;
    auto level = [&](int64_t at)
    {
        return 20.0 *
               std::log10(std::max(GoertzelAmplitude(samples.data() + at * 2, window, 2, 0, 440.0), 1e-9));
    };
    double flat = 0.0;
    int32_t count = 0;
    for (int64_t at = from - 22050; at < from; at += window, ++count)
        flat += level(at);
    flat /= count;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int64_t at = from; at + window < from + 44100; at += window)
    {
        const double y = level(at);
        if (y > flat - 0.5 || y < flat - 3.0)
            continue;
        const double x = static_cast<double>(at + window / 2);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n < 3)
        return -1;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - slope * sx) / n;
    return static_cast<int64_t>((flat - offset) / slope);
}

// Milliseconds of sound handed to the device from LineUpNow to the glide's first audible frame.
double PlayerLatency(ClsArrangementSet& arrangements, const std::string& capture)
{
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    uint64_t handedAtCall = 0;
    OnLoop(
        [&]
        {
            ClsMultiPlayer::FreeInstance();
            ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
            ClsPointer<ClsArrangement> latency = *arrangements.Lookup(103);
            auto* hold = latency->sections.Head();
            player->LineUp(latency, hold->value, hold->value->section);
            player->Play();
        });
    // A second into the held tone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    OnLoop(
        [&]
        {
            ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
            ClsPointer<ClsArrangement> latency = *arrangements.Lookup(103);
            auto* jump = latency->sections.Head()->next;
            handedAtCall = ClsMultiPlayer::GetInstance()->GetOutput()->GetDevice()->GetReport().framesHanded;
            player->LineUpNow(latency, jump->value, jump->value->section);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    OnLoop(
        [&]
        {
            ClsArrangementPlayer::GetInstance()->Stop(true);
            ClsMultiPlayer::FreeInstance();
        });
    ClsAudioDeviceReport report = LastClosedAudioDeviceReport();
    std::ifstream in(capture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        int16_t value;
        std::memcpy(&value, bytes.data() + 2 * i, 2);
        samples[i] = value / 32768.0f;
    }
    const int64_t lead = static_cast<int64_t>(samples.size() / 2) - static_cast<int64_t>(report.framesHanded);
    const int64_t call = lead + static_cast<int64_t>(handedAtCall);
    const int64_t fade = FadeStart(samples, call);
    if (fade < 0)
        return -1.0;
    return static_cast<double>(fade - call) * 1000.0 / 44100.0;
}

// A bare SDL client: four 50 ms blocks kept queued, the tone switched on command.
double BareClientLatency()
{
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0)
        return -1.0;
    SDL_PauseAudioDevice(device, 0);
    const Uint32 block = 2205 * 4;
    std::vector<int16_t> samples(2205 * 2);
    double phase = 0.0;
    double frequency = 440.0;
    auto top = [&]
    {
        while (SDL_GetQueuedAudioSize(device) < 4 * block)
        {
            for (int32_t i = 0; i < 2205; ++i)
            {
                int16_t value = static_cast<int16_t>(0.3 * 32767 * std::sin(phase));
                phase += 2.0 * M_PI * frequency / 44100.0;
                samples[static_cast<size_t>(2 * i)] = samples[static_cast<size_t>(2 * i + 1)] = value;
            }
            SDL_QueueAudio(device, samples.data(), block);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000))
    {
        top();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The command: everything queued from now on is the new tone.
    const double queued = SDL_GetQueuedAudioSize(device) / 4.0;
    frequency = 660.0;
    top();
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return queued * 1000.0 / 44100.0;
}
} // namespace

int main()
{
    const int32_t rounds = BenchRounds(5);
    folder = MakeTempFolder("arrangementbench");
    if (folder.empty())
        return 1;
    content = folder + "/content/";
    ContentFolder = ClsString(content.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ClsString error;
    if (!ClsDatabase::Instance()->Open(ClsString((folder + "/client.db").c_str()), 30000) ||
        !UpgradeDatabase(error))
    {
        std::fprintf(stderr, "could not make the database: %s\n", error.CStr());
        return 1;
    }
    // The device's registered client id: rows keep the ids the web service gave them.
    ClsDatabase::Instance()->SetClientId(7);
    if (!MakeSongs() || !MakeMixes() || !commandLine.Make(folder))
    {
        std::fprintf(stderr, "could not make the songs\n");
        RemoveFolder(folder);
        return 1;
    }
    application = new ClsApplication();
    application->GetLoop().Start();
    ClsArrangementSet* arrangements = nullptr;
    OnLoop(
        [&]
        {
            arrangements = new ClsArrangementSet();
            arrangements->selectDefault = true;
            arrangements->Select(ClsString());
        });

    std::printf("Two arrangements back to back in real time (key %+d tempo %+d, then key %+d tempo %+d), %d "
                "states of %d stems each, both decks across the hand-over.\n",
                kArrangements[0].key, kArrangements[0].tempo, kArrangements[1].key, kArrangements[1].tempo,
                kStates, kStems);
    std::printf(
        "Processor seconds per song second as x real time (higher is cheaper); %d rounds, interleaved; "
        "ratio of medians.\n",
        rounds);
    std::printf("%-6s %12s %14s %16s %12s %12s %12s\n", "engine", "player", "command line", "ours / theirs",
                "dry frames", "start-up", "ours played");
    bool failed = false;
    for (int32_t choice : {ClsAudioPitchUnit::ChoiceQuality, ClsAudioPitchUnit::ChoiceFast})
    {
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> startUp;
        std::vector<double> played;
        uint64_t dry = 0;
        for (int32_t round = 0; round < rounds && !failed; ++round)
        {
            Result mine = PlayBackToBack(choice, *arrangements);
            Result peer = CommandLine(choice, false);
            Result idle = CommandLine(choice, true);
            failed = !mine.ok || !peer.ok || !idle.ok;
            ours.push_back(mine.cpuPerSecond);
            theirs.push_back(peer.cpuPerSecond);
            startUp.push_back(idle.cpuPerSecond);
            played.push_back(mine.playedSeconds);
            dry += mine.dryFrames;
        }
        if (failed)
            break;
        const double o = MedianOf(ours);
        const double t = MedianOf(theirs) - MedianOf(startUp);
        std::printf("%-6s %11.1fx %13.1fx %16.2f %12llu %10.0f%% %10.2f s\n", choice < 0 ? "R2" : "R3",
                    1.0 / o, 1.0 / t, o / t, static_cast<unsigned long long>(dry),
                    100.0 * MedianOf(startUp) / MedianOf(theirs), MedianOf(played));
        ReportComparison(std::string("Arrangement player, two arrangements back to back, ") +
                             (choice < 0 ? "R2" : "R3") + " (processor ms per song second) vs command line",
                         o * 1000, "rubberband + oggdec", t * 1000, 1.25);
        ReportCount(std::string("Arrangement player, two arrangements back to back, ") +
                        (choice < 0 ? "R2" : "R3") + ": output ran dry",
                    dry, "frames", 0);
    }
    std::printf("The command line's figures leave out its start-up (the same programs on inputs without a frame;\n"
                "its share of their whole time is the start-up column). Both sides are divided by the %.2f s of\n"
                "song; the last column is how much sound our player handed to the device.\n",
                SongSeconds());
    std::printf("Targets: ours / theirs at most 1.25, no dry frames.\n\n");

    OnLoop([] { ClsSettings::Instance()->Put("pitchChoice", ClsVariant(0)); });
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int32_t round = 0; round < kLatencyRounds && !failed; ++round)
    {
        const double mine = PlayerLatency(*arrangements, folder + "/latency.raw");
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        const double bare = BareClientLatency();
        failed = mine < 0 || bare < 0;
        ours.push_back(mine);
        theirs.push_back(bare);
    }
    if (!failed)
        std::printf(
            "Latency from LineUpNow to the glide's first audible frame: %.0f ms; bare SDL client (4 x 50 ms "
            "queued) switching tone: %.0f ms; ratio of medians %.2f (target at most 2.5).\n",
            MedianOf(ours), MedianOf(theirs), MedianOf(ours) / MedianOf(theirs));
    if (!failed)
        ReportComparison(
            "Arrangement player, LineUpNow to the glide's first audible frame (ms) vs bare SDL client",
            MedianOf(ours), "bare SDL client", MedianOf(theirs), 2.5);
    OnLoop(
        [&]
        {
            ClsArrangementPlayer::FreeInstance();
            ClsMultiPlayer::FreeInstance();
            delete arrangements;
        });
    application->GetLoop().Stop();
    delete application;
    ClsSettings::Free();
    ClsDatabase::Free();
    RemoveFolder(folder);
    return failed ? 1 : BenchExitStatus();
}
