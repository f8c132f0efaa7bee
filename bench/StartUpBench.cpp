// Start-up: from exec to the operator window's first frame on screen, with a 5,000-song library
// (and a default arrangement per song), beside a minimal SDL program that reads the same database
// with SQLite (version, settings, default arrangements with their songs), opens a window at the
// same place and presents one frame of the same colour. Both run on one processor (taskset)
// under a private Xvfb with two monitors; a frame counts once a pixel inside the window shows the
// colour (XGetImage polled). Interleaved rounds; each run is ended and its windows gone before
// the next (untimed).
#include "support/BenchAudio.h"
#include "support/Rounds.h"
#include "support/SongLibrary.h"
#include "support/TempFolder.h"
#include "support/XServer.h"

#include "ui/draw/AnimatedColour.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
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
constexpr int32_t kProbeX = 800; // inside the operator window (100, 100, 1400, 1000)
constexpr int32_t kProbeY = 600;

std::string folder;
XvfbServer* server = nullptr;
XSession* session = nullptr;
XColour panel; // the operator window's background
pid_t running = -1;
int32_t processor = 0;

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

// Polls the screen until the operator window's background shows there.
bool WaitForFrame()
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PixelIs(panel))
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
    }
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
    return running > 0 && WaitForFrame();
}

bool Peer()
{
    running = Spawn({CANTILUNE_STARTUP_PEER, folder + "/config/Cantilune/client.db", "100", "100", "1400", "1000",
                     std::to_string(panel.r), std::to_string(panel.g), std::to_string(panel.b)},
                    {"DISPLAY=" + server->Display()});
    return running > 0 && WaitForFrame();
}
} // namespace

int main()
{
    folder = MakeTempFolder("cantilune-startupbench");
    if (folder.empty())
        return 1;
    std::filesystem::create_directories(folder + "/config/Cantilune");
    std::filesystem::create_directories(folder + "/run");
    WriteWholeFile(folder + "/deployment.conf", "WebHost=127.0.0.1:9\nContentHost=127.0.0.1:9\n");
    ClsSongLibraryShape shape;
    shape.defaultArrangements = true;
    if (!MakeSongLibrary(folder + "/config/Cantilune/client.db", shape))
        return 1;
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

    ClsBenchComparison comparison;
    comparison.title = "Start-up to the first frame, 5,000 songs";
    comparison.ours = {"cantilune", Ours, Clear};
    comparison.peer = {"SDL + SQLite", Peer, Clear};
    comparison.target = 2.0;
    comparison.rounds = BenchRounds(7);
    ClsBenchResult result = RunComparison(comparison);
    Clear();
    if (result.ok)
        ReportMilliseconds("Start-up to the first frame, 5,000 songs (ours)", result.oursMs, 1000);
    RemoveFolder(folder);
    return result.ok ? 0 : 1;
}
