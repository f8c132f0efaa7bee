// Start-up: from exec to the operator window's first frame on screen, with libraries of 1,000,
// 5,000, 10,000 and 50,000 songs (a default arrangement per song, one song in 25 with its states
// and lyric pages), beside a minimal SDL program that reads the same database with SQLite
// (version, settings, default arrangements with their songs), opens a window at the same place
// and presents one frame of the same colour. Both run on one processor (taskset) under a private
// Xvfb with two monitors; a frame counts once a pixel of the operator window's panel (the left
// column, beside the welcome page and away from the preview) shows the colour (XGetImage
// polled), and the process's resident memory is read the moment it does. Interleaved rounds;
// each run is ended and its windows gone before the next (untimed).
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
constexpr int32_t kSizes[] = {1000, 5000, 10000, 50000};

std::string folder;
XvfbServer* server = nullptr;
XSession* session = nullptr;
XColour panel; // the operator window's background
pid_t running = -1;
int32_t processor = 0;
// The resident memory of the run just timed, read when its frame showed (MB), per side.
std::vector<double>* oursMemory = nullptr;
std::vector<double>* peerMemory = nullptr;

using Clock = BenchClock;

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

// Ends the run before and waits until its windows are gone (untimed).
bool Clear()
{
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
        std::vector<double> ours, theirs;
        oursMemory = &ours;
        peerMemory = &theirs;
        char title[96];
        std::snprintf(title, sizeof title, "Start-up to the first frame, %d songs", songs);
        ClsBenchComparison comparison;
        comparison.title = title;
        comparison.ours = {"cantilune", Ours, Clear};
        comparison.peer = {"SDL + SQLite", Peer, Clear};
        comparison.target = 1.5;
        comparison.rounds = rounds;
        scale.startUp = RunComparison(comparison);
        oursMemory = peerMemory = nullptr;
        ok = Clear() && scale.startUp.ok && ok;
        scale.oursMb = MedianOf(ours);
        scale.peerMb = MedianOf(theirs);
        if (!InProcess(database, std::max(5, rounds), scale))
        {
            std::fprintf(stderr, "the songs tab did not list %d songs\n", songs);
            ok = false;
        }
        table.push_back(scale);
        if (songs == 50000 && scale.startUp.ok)
        {
            // Within a second, beside the peer's start-up from the same rounds: on a loaded machine
            // the peer's own start-up passes the second too, and the verdict says so.
            ReportMillisecondsBeside("Start-up to the first frame, 50,000 songs (within a second)",
                                     scale.startUp.oursMs, "SDL + SQLite", scale.startUp.peerMs, 1000);
            ReportAmount("Memory at the first frame, 50,000 songs (ours)", scale.oursMb, "MB", 150);
        }
    }
    RemoveFolder(folder);

    std::printf("\n%8s %14s %14s %8s %12s %12s %16s %16s\n", "songs", "start-up ms", "peer ms", "ratio", "memory MB",
                "peer MB", "songs tab ms", "search frame ms");
    for (const Scale& scale : table)
        std::printf("%8d %14.1f %14.1f %8.2f %12.1f %12.1f %16.1f %16.2f\n", scale.songs, scale.startUp.oursMs,
                    scale.startUp.peerMs, scale.startUp.ratio, scale.oursMb, scale.peerMb, scale.buildMs,
                    scale.searchMs);
    std::printf("(medians of %d interleaved rounds; memory is the resident set when the first frame showed; the "
                "songs tab's build and the search to the frame are timed in process)\n",
                rounds);
    return ok ? 0 : 1;
}
