// Start-up: from exec to the operator window's first frame on screen, with libraries of 1,000,
// 10,000, 50,000 and 100,000 songs (a default arrangement per song, one song in 25 with its
// states and lyric pages), beside a minimal SDL program that reads the same database with SQLite
// (version, settings, default arrangements with their songs), opens a window of the same size at
// the same place (SDL's framebuffer filled by the processor, as the program fills its own: no
// OpenGL) and presents one frame of the same colour. Both run on one processor (taskset) under a
// private Xvfb with two monitors; a frame counts once a pixel of the operator window's panel (the
// left column, beside the welcome page and away from the preview) shows the colour (XGetImage
// polled), and the process's resident memory is read the moment it does. Interleaved rounds;
// each run is ended and its windows gone before the next (untimed). Before ours is ended, the
// work it leaves until after its first frame (the library's screens, the songs' texts and the
// look at the database's foreign keys, which its log reports) is waited for, and its memory read
// again: the time from exec to then is printed beside the start-up.
//
// Then, per library, in process: the songs tab's build as start-up makes it (the data manager's
// catalogue loaded by that first build) and a title search's change to the presented frame,
// from every row shown. A scale table of all four figures ends the run.
#include "support/BenchAudio.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/SongsTabWindow.h"
#include "support/TempFolder.h"
#include "support/XServer.h"

#include "core/Globals.h"
#include "ui/draw/AnimatedColour.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Inside the operator window (100, 100, 1400, 1000): its left column's panel, below the welcome
// page's buttons and above the playing controls (the right of the window shows the preview).
constexpr int32_t kProbeX = 300;
constexpr int32_t kProbeY = 900;
constexpr int32_t kSizes[] = {1000, 10000, 50000, 100000};
// What the program logs once its reads after the first frame have ended.
const char* const kDeferredEnds[] = {"the songs' texts were read in the background",
                                     "the database's foreign keys were checked"};

using Clock = BenchClock;

std::string folder;
XvfbServer* server = nullptr;
XSession* session = nullptr;
XColour panel; // the operator window's background
pid_t running = -1;
bool runningIsOurs = false;
Clock::time_point spawned;
int32_t processor = 0;
// The resident memory of the run just timed, read when its frame showed (MB), per side.
std::vector<double>* oursMemory = nullptr;
std::vector<double>* peerMemory = nullptr;
// Ours once its reads after the first frame had ended: the resident memory (MB) and the time
// from exec (ms).
std::vector<double>* settledMemory = nullptr;
std::vector<double>* settledMs = nullptr;

// The process's resident set in MB (VmRSS), 0 when it cannot be read.
double ResidentMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Starts the program with the environment's variables replaced by those given.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& variables)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string& variable : variables)
            replaced = replaced || text.compare(0, variable.find('=') + 1, variable, 0, variable.find('=') + 1) == 0;
        if (!replaced)
            environment.push_back(text);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = {"/usr/bin/taskset", "-c", std::to_string(processor)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : command)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool PixelIs(const XColour& colour)
{
    XColour seen;
    return session->ScreenPixel(kProbeX, kProbeY, seen) && seen == colour;
}

// Waits for ours to log the end of every read it leaves until after its first frame, then reads
// its memory; false when that did not come within the limit.
bool WaitForDeferredReads()
{
    const std::string log = folder + "/data/Cantilune/Cantilune.log";
    auto limit = Clock::now() + std::chrono::seconds(60);
    for (;;)
    {
        const std::string text = ReadWholeFile(log);
        bool all = true;
        for (const char* line : kDeferredEnds)
            all = all && text.find(line) != std::string::npos;
        if (all)
            break;
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (settledMs != nullptr)
        settledMs->push_back(MsSince(spawned));
    if (settledMemory != nullptr)
        settledMemory->push_back(ResidentMb(running));
    return true;
}

// Ends the run before and waits until its windows are gone (untimed).
bool Clear()
{
    if (running > 0 && runningIsOurs && !WaitForDeferredReads())
    {
        std::fprintf(stderr, "the program did not log the end of its reads after the first frame\n");
        return false;
    }
    if (running > 0)
    {
        kill(running, SIGTERM);
        if (WaitForExit(running, 30000) < 0)
            return false;
        running = -1;
    }
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PixelIs(XColour{0, 0, 0}))
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Polls the screen until the operator window's background shows there, then reads the run's
// memory (taskset runs the program in its own process).
bool WaitForFrame(std::vector<double>* memory)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!PixelIs(panel))
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
    }
    if (memory != nullptr)
        memory->push_back(ResidentMb(running));
    return true;
}

bool Ours()
{
    runningIsOurs = true;
    spawned = Clock::now();
    running = Spawn({CANTILUNE_PROGRAM}, {"DISPLAY=" + server->Display(), "HOME=" + folder,
                                          "XDG_CONFIG_HOME=" + folder + "/config", "XDG_DATA_HOME=" + folder + "/data",
                                          "XDG_RUNTIME_DIR=" + folder + "/run",
                                          "CANTILUNE_MONITORS=0,0,1600,1200;1600,0,1600,1200",
                                          "CANTILUNE_DEPLOYMENT=" + folder + "/deployment.conf",
                                          "SDL_AUDIODRIVER=dummy",
                                          // Offline: a refused connection would put its message box,
                                          // and the veil under it, over the probed pixel.
                                          "CANTILUNE_INTERNET_CONNECTED=0"});
    return running > 0 && WaitForFrame(oursMemory);
}

bool Peer()
{
    runningIsOurs = false;
    running = Spawn({CANTILUNE_STARTUP_PEER, folder + "/config/Cantilune/client.db", "100", "100", "1400", "1000",
                     std::to_string(panel.r), std::to_string(panel.g), std::to_string(panel.b)},
                    {"DISPLAY=" + server->Display()});
    return running > 0 && WaitForFrame(peerMemory);
}

struct Scale
{
    int32_t songs = 0;
    ClsBenchResult startUp;
    double oursMb = 0;
    double peerMb = 0;
    double settledMb = 0;
    double settledMs = 0;
    double buildMs = 0;
    double searchMs = 0;
};

// The songs tab's first build and a title search's change to the frame, in process, over the
// library (the medians of the rounds); false when the tab did not list every song.
bool InProcess(const std::string& path, int32_t rounds, Scale& scale)
{
    ClsSongsTabWindow window(1400, 1000);
    if (!window.Open(path, scale.songs))
    {
        window.Close();
        return false;
    }
    std::vector<double> builds, searches;
    for (int32_t round = 0; round < rounds; ++round)
    {
        window.Reset();
        Clock::time_point start = Clock::now();
        window.BuildFromStart();
        builds.push_back(MsSince(start));
        window.Frame();
        window.Type("");
        window.Frame();
        start = Clock::now();
        window.Type("grace");
        window.Frame();
        searches.push_back(MsSince(start));
        window.Type("");
    }
    window.Close();
    scale.buildMs = MedianOf(builds);
    scale.searchMs = MedianOf(searches);
    return true;
}
} // namespace

int main()
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    folder = MakeTempFolder("cantilune-startupbench");
    if (folder.empty())
        return 1;
    std::filesystem::create_directories(folder + "/config/Cantilune");
    std::filesystem::create_directories(folder + "/run");
    WriteWholeFile(folder + "/deployment.conf", "WebHost=127.0.0.1:9\nContentHost=127.0.0.1:9\n");
    ContentFolder = ClsString((folder + "/content/").c_str());
    processor = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)) - 1;

    XvfbServer xvfb({3200, 1200, true});
    if (!xvfb.IsRunning())
    {
        std::fprintf(stderr, "no Xvfb: %s\n", xvfb.Failure().c_str());
        return 1;
    }
    XSession xsession(xvfb.Display());
    server = &xvfb;
    session = &xsession;
    uint8_t bytes[3];
    // The operator window's background (the peer draws the same).
    ClsAnimatedColour(210.0f, 0.1f, 0.1f).GetBytes(bytes);
    panel = XColour{bytes[0], bytes[1], bytes[2]};

    const std::string database = folder + "/config/Cantilune/client.db";
    const int32_t rounds = BenchRounds(7);
    std::vector<Scale> table;
    bool ok = true;
    for (int32_t songs : kSizes)
    {
        std::filesystem::remove(database);
        ClsSongLibraryShape shape;
        shape.songs = songs;
        shape.fullSongs = songs / 25;
        shape.defaultArrangements = true;
        if (!MakeSongLibrary(database, shape))
        {
            ok = false;
            break;
        }
        Scale scale;
        scale.songs = songs;
        std::vector<double> ours, theirs, settled, settledAt;
        oursMemory = &ours;
        peerMemory = &theirs;
        settledMemory = &settled;
        settledMs = &settledAt;
        char title[96];
        std::snprintf(title, sizeof title, "Start-up to the first frame, %d songs", songs);
        ClsBenchComparison comparison;
        comparison.title = title;
        comparison.ours = {"cantilune", Ours, Clear};
        comparison.peer = {"SDL + SQLite", Peer, Clear};
        // Within 1.5 times the peer at every size (every row has a target); a library of
        // 100,000 songs is also held to a second (below).
        comparison.target = 1.5;
        comparison.rounds = rounds;
        scale.startUp = RunComparison(comparison);
        ok = Clear() && scale.startUp.ok && ok;
        oursMemory = peerMemory = settledMemory = settledMs = nullptr;
        runningIsOurs = false;
        scale.oursMb = MedianOf(ours);
        scale.peerMb = MedianOf(theirs);
        scale.settledMb = MedianOf(settled);
        scale.settledMs = MedianOf(settledAt);
        if (!InProcess(database, std::max(5, rounds), scale))
        {
            std::fprintf(stderr, "the songs tab did not list %d songs\n", songs);
            ok = false;
        }
        table.push_back(scale);
        if (songs == 100000 && scale.startUp.ok)
        {
            // Within a second, beside the peer's start-up from the same rounds: on a loaded machine
            // the peer's own start-up passes the second too, and the verdict says so.
            ReportMillisecondsBeside("Start-up to the first frame, 100,000 songs (within a second)",
                                     scale.startUp.oursMs, "SDL + SQLite", scale.startUp.peerMs, 1000);
        }
        if (songs == 50000 && scale.startUp.ok)
        {
            ReportAmount("Memory at the first frame, 50,000 songs (ours)", scale.oursMb, "MB", 150);
            ReportAmount("Memory once the reads after the first frame ended, 50,000 songs (ours)", scale.settledMb,
                         "MB", 150);
        }
    }
    RemoveFolder(folder);

    std::printf("\n%8s %12s %10s %7s %10s %9s %12s %12s %14s %14s\n", "songs", "start-up ms", "peer ms", "ratio",
                "memory MB", "peer MB", "settled ms", "settled MB", "songs tab ms", "search frame");
    for (const Scale& scale : table)
        std::printf("%8d %12.1f %10.1f %7.2f %10.1f %9.1f %12.1f %12.1f %14.1f %14.2f\n", scale.songs,
                    scale.startUp.oursMs, scale.startUp.peerMs, scale.startUp.ratio, scale.oursMb, scale.peerMb,
                    scale.settledMs, scale.settledMb, scale.buildMs, scale.searchMs);
    std::printf("(medians of %d interleaved rounds; memory is the resident set when the first frame showed, and "
                "ours again once its reads after the first frame had ended (\"settled\", timed from exec); the "
                "songs tab's build and the search to the frame are timed in process)\n",
                rounds);
    return ok ? 0 : 1;
}
