// The playing screen's answer to a key while the web service's name look-up hangs, beside the
// same answer with the network idle: a slow or dead name service must not delay a frame.
//
// Two copies of the program (the tests' hooked program, an arrangement of the line-up tests' song
// lined up as the songs tab lines one up) run side by side on one private Xvfb of four 1920 x 1080
// monitors, each in a mount namespace of its own with its own resolver files (as the network
// tests run it; this needs root):
// - "hanging": online, its web service a name that only a name server on 127.0.0.1 could answer,
//   and that server reads every question and never answers. Its start-up's requests wait on the
//   look-up; when the request's time-out (a minute) ends one with the failure box, the box is
//   closed and a song started and stopped, whose synchronisation looks the name up again. Rounds
//   of this copy are only timed while a look-up has hung for less than 40 s, and only counted
//   when it still hangs at their end (a round that outlasts it runs again);
// - "idle": offline, no request at all. It is started and stopped alike, untimed.
// Each round presses Right four times and Left four times on each copy's operator window and times
// each press to the first frame where the "Next" label has moved to the row lined up (a column of
// pixels through the label in every row, read back with XGetImage). The copies take turns step by
// step (hanging, idle, hanging, idle ...), each given the keyboard and let come to rest first. The X server and both programs share one processor; the screen is
// read from the others when there are any. Prints medians and 95th percentiles and the ratio of
// the medians (hanging / idle: "ours" is the hanging copy, "peer" the idle one).
//
//   bench_HangingLookupBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/DynamicsFixtures.h"
#include "support/DynamicsLibrary.h"
#include "support/ResolverSandbox.h"
#include "support/Rounds.h"
#include "support/ScreenBench.h"
#include "support/TempFolder.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int32_t kMonitorWidth = 1920;
constexpr int32_t kMonitorHeight = 1080;
constexpr int32_t kStepsPerRound = 8; // four on, four back
constexpr int32_t kPanel = 400;       // the panel of the operator window beside the preview
// A round of the hanging copy starts only while its look-up has hung for less than this: a round
// takes a few seconds, the request's time-out a minute.
constexpr double kFreshLookupMs = 40000;
constexpr int32_t kTimeOutWaitMs = 150000; // the time-out of a look-up and its box, with room
constexpr char kWebHost[] = "service.cantilune.test";
constexpr char kConnecting[] = "ClsSocket::Connect(service.cantilune.test";
constexpr char kLookupEnded[] = "ClsSocket::Resolve2(";
constexpr char kFailureBox[] = "ClsMessageView::Show(\"Connection to Cantilune server failed\")";
constexpr char kIdleButtons[] = "ClsPlayingView buttons: Clear | Start";

XColour Of(const ClsAnimatedColour& colour)
{
    ClsAnimatedColour c = colour;
    uint8_t bytes[3];
    c.GetBytes(bytes);
    return {bytes[0], bytes[1], bytes[2]};
}

bool Near(const XColour& a, const XColour& b)
{
    return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
}

// One copy of the program: its windows, where a step shows, and how it is started and stopped.
struct Copy
{
    Copy(const char* copyName, const char* prefix, XSession& xsession)
        : name(copyName), session(xsession), program(prefix)
    {
    }

    const char* name;
    XSession& session;
    BenchProgram program;
    uint64_t operatorWindow = 0;
    XRect operatorRect;
    std::unique_ptr<ScreenWatch> watch;
    XRect stepArea; // a column through the "Next" label in every row
    std::string failure;

    bool Fail(const std::string& why)
    {
        failure = std::string(name) + ": " + why;
        return false;
    }

    void FocusKeys()
    {
        session.MovePointer(operatorRect.x + kPanel + 300, operatorRect.y + 250);
        session.Focus(operatorWindow);
    }

    void Tap(const char* key)
    {
        session.Key(key, true);
        session.Key(key, false);
    }

    // The column through the "Next" label: the row lined up (its colour, in the middle of the
    // panel), then in its right part the column with the most pixels of the label's light grey.
    bool FindNextLabel()
    {
        watch = std::make_unique<ScreenWatch>(session, operatorWindow);
        const XRect rows{kPanel / 2, 40, 1, operatorRect.height - 160};
        std::vector<XColour> column;
        watch->Still(rows, 300);
        watch->Grab(rows, column);
        const XColour next = Of(ClsAnimatedColour(ColourAccent.hue, 0.1f, 0.4f));
        int32_t nextTop = -1;
        for (size_t y = 0; y < column.size() && nextTop < 0; ++y)
            if (Near(column[y], next))
                nextTop = static_cast<int32_t>(y) + rows.y;
        const XRect search{kPanel - 150, std::max(0, nextTop), 150, 40};
        std::vector<XColour> pixels;
        int32_t labelX = -1;
        int32_t most = 0;
        if (nextTop >= 0 && watch->Grab(search, pixels))
        {
            const XColour grey{192, 192, 192};
            for (int32_t x = 0; x < search.width; ++x)
            {
                int32_t count = 0;
                for (int32_t y = 0; y < search.height; ++y)
                {
                    const size_t at = static_cast<size_t>(y * search.width + x);
                    count += at < pixels.size() && Near(pixels[at], grey) ? 1 : 0;
                }
                if (count > most)
                {
                    most = count;
                    labelX = search.x + x;
                }
            }
        }
        if (nextTop < 0 || most < 5)
            return Fail("no row shows \"Next\"");
        stepArea = {labelX, 40, 1, operatorRect.height - 160};
        return true;
    }

    // Step i of a round (four Right, then four Left), timed from the key to the frame that shows
    // it. The copy takes the keyboard first and is let come to rest: the other copy had it for
    // the step before.
    bool Step(int32_t i, std::vector<double>& into)
    {
        FocusKeys();
        const char* key = i < kStepsPerRound / 2 ? "Right" : "Left";
        std::vector<XColour> shown;
        if (!watch->Still({0, 0, operatorRect.width, operatorRect.height}) || !watch->Still(stepArea) ||
            !watch->Grab(stepArea, shown))
            return Fail("the line-up did not come to rest");
        const BenchClock::time_point start = BenchClock::now();
        session.Key(key, true);
        const double ms = watch->WaitForChange(stepArea, shown, start, 3000);
        session.Key(key, false);
        if (ms < 0)
            return Fail("a step did not show");
        into.push_back(ms);
        return true;
    }

    // Starts the song lined up with Enter and stops it with Escape until the buttons offer
    // "Start" again (the song may also end by itself meanwhile); the stop asks for a
    // synchronisation.
    bool Play()
    {
        FocusKeys();
        const size_t started = program.Log().size();
        Tap("Return");
        if (program.WaitForLog("ClsPlayingView::OnPlayButton()", started, 10000) == std::string::npos)
            return Fail("Enter started nothing");
        size_t pressedAt = started;
        for (int32_t press = 0; press < 10; ++press)
        {
            size_t stopped = program.WaitForLog(kIdleButtons, started, 500);
            if (stopped == std::string::npos)
            {
                Tap("Escape");
                const size_t pressed = program.WaitForLog("ClsPlayingView::OnFadeButton()", pressedAt, 10000);
                if (pressed == std::string::npos)
                    return Fail("Escape stopped nothing");
                pressedAt = pressed + 1;
                stopped = program.WaitForLog(kIdleButtons, started, 1500);
            }
            if (stopped != std::string::npos)
                return watch->Still(stepArea, 300) || Fail("the line-up did not come to rest after a stop");
        }
        return Fail("the song did not stop");
    }
};

// The look-up the hanging copy waits on: where its connection began in the log, and when.
struct Lookup
{
    size_t at = std::string::npos;
    BenchClock::time_point since;
};

int Run(int32_t rounds)
{
    if (geteuid() != 0)
    {
        std::fprintf(stderr,
                     "needs root: each copy runs in a mount namespace with resolver files of its own\n");
        return 1;
    }
    ResolverSandbox sandbox("127.0.0.1 localhost\n");
    if (!sandbox.IsReady())
    {
        std::fprintf(stderr, "%s\n", sandbox.Failure().c_str());
        return 1;
    }
    SilentNameServer nameServer(sandbox);
    if (!nameServer.IsRunning())
    {
        std::fprintf(stderr, "no name server on the sandbox's 127.0.0.1:53\n");
        return 1;
    }
    int32_t processor = -1;
    const bool single = LimitChildrenToOneProcessor(processor);
    XvfbServer server({4 * kMonitorWidth, kMonitorHeight, true});
    if (!server.IsRunning())
    {
        RestoreProcessors();
        std::fprintf(stderr, "no Xvfb: %s\n", server.Failure().c_str());
        return 1;
    }
    XSession session(server.Display());
    Copy hanging("hanging", "cantilune-lookup-hanging", session);
    Copy idle("idle", "cantilune-lookup-idle", session);
    if (!MakeDynamicsLibrary(hanging.program) || !MakeDynamicsLibrary(idle.program))
    {
        RestoreProcessors();
        return 1;
    }
    const std::string deployment = hanging.program.DataFolder() + "/online.conf";
    WriteWholeFile(deployment, std::string("WebHost=") + kWebHost + ":443\nContentHost=127.0.0.1:9\n");
    const std::string lineUp = "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(DynamicsSong::kDynamic);
    const BenchClock::time_point launched = BenchClock::now();
    hanging.program.Start(sandbox.Wrap({CANTILUNE_HOOKED, "line-up"}), server.Display(),
                          "0,0,1920,1080;1920,0,1920,1080",
                          {lineUp, "CANTILUNE_DEPLOYMENT=" + deployment, "CANTILUNE_INTERNET_CONNECTED=1"});
    idle.program.Start(sandbox.Wrap({CANTILUNE_HOOKED, "line-up"}), server.Display(),
                       "3840,0,1920,1080;5760,0,1920,1080", {lineUp});
    RestoreProcessors();
    if (single)
        std::printf("The X server and both copies run on processor %d.\n", processor);
    else
        std::printf("The X server and both copies share all processors (one could not be set aside).\n");

    // Four windows titled "Cantilune": each copy's operator window is on its first monitor.
    for (uint64_t window : session.WaitForWindows("Cantilune", 4, 60000))
    {
        XRect rect;
        if (!session.Geometry(window, rect))
            continue;
        const bool first = rect.x < 2 * kMonitorWidth;
        Copy& copy = first ? hanging : idle;
        if (rect.x < (first ? 0 : 2 * kMonitorWidth) + kMonitorWidth)
        {
            copy.operatorWindow = window;
            copy.operatorRect = rect;
        }
    }
    for (Copy* copy : {&hanging, &idle})
    {
        if (copy->operatorWindow == 0 ||
            copy->program.WaitForLog(kIdleButtons, 0, 60000) == std::string::npos || !copy->FindNextLabel())
        {
            std::fprintf(stderr, "%s: the window or the line-up did not come (%s):\n%s\n", copy->name,
                         copy->failure.c_str(), copy->program.Log().c_str());
            return 1;
        }
    }
    std::printf("The \"Next\" label is timed through x = %d.\n", hanging.stepArea.x);

    // The start-up's requests look the name up first.
    Lookup lookup;
    lookup.at = hanging.program.WaitForLog(kConnecting, 0, 30000);
    lookup.since = launched;
    if (lookup.at == std::string::npos)
    {
        std::fprintf(stderr, "the hanging copy never looked its web service up:\n%s\n",
                     hanging.program.Log().c_str());
        return 1;
    }
    int32_t lookups = 1;
    // The look-up has ended once the connection takes its answer or its time-out.
    auto lookupEnded = [&]
    { return hanging.program.Log().find(kLookupEnded, lookup.at) != std::string::npos; };
    // Before a round of the hanging copy: a look-up hangs, with most of its time-out ahead. A
    // look-up too old is waited out (its box closed with Escape); then both copies play and
    // stop, and the hanging copy's synchronisation looks the name up anew.
    auto freshLookup = [&]
    {
        if (!lookupEnded() && MsSince(lookup.since) < kFreshLookupMs)
            return true;
        if (hanging.program.WaitForLog(kFailureBox, lookup.at, kTimeOutWaitMs) == std::string::npos)
            return hanging.Fail("the look-up did not fail at its time-out");
        hanging.FocusKeys();
        hanging.Tap("Escape");
        if (!hanging.watch->Still({0, 0, hanging.operatorRect.width, hanging.operatorRect.height}, 300))
            return hanging.Fail("the box did not close");
        const size_t from = hanging.program.Log().size();
        if (!hanging.Play() || !idle.Play())
            return false;
        lookup.at = hanging.program.WaitForLog(kConnecting, from, 30000);
        lookup.since = BenchClock::now();
        ++lookups;
        return lookup.at != std::string::npos ||
               hanging.Fail("the stop's synchronisation did not look the name up");
    };

    // The copies take turns step by step (hanging, idle, hanging ...), so that whatever the
    // shared processor does meanwhile falls on both alike.
    // A round is the look-up's only while it still hung at the round's end. One that outlasted it
    // (a loaded machine runs the steps slowly) is not counted and is run again after a fresh
    // look-up; counted tells which it was.
    auto round = [&](std::vector<double>& hangingInto, std::vector<double>& idleInto, bool& counted)
    {
        std::vector<double> hangingRound;
        std::vector<double> idleRound;
        bool stepped = freshLookup();
        for (int32_t i = 0; stepped && i < kStepsPerRound; ++i)
            stepped = hanging.Step(i, hangingRound) && idle.Step(i, idleRound);
        counted = stepped && !lookupEnded();
        if (counted)
        {
            hangingInto.insert(hangingInto.end(), hangingRound.begin(), hangingRound.end());
            idleInto.insert(idleInto.end(), idleRound.begin(), idleRound.end());
        }
        return stepped;
    };
    // One untimed round first (caches, first frames).
    std::vector<double> warm;
    bool counted = false;
    bool ok = round(warm, warm, counted);
    std::vector<double> hangingMs;
    std::vector<double> idleMs;
    int32_t outlasted = 0;
    for (int32_t r = 0; ok && r < rounds;)
    {
        ok = round(hangingMs, idleMs, counted);
        if (counted)
            ++r;
        else if (ok && ++outlasted > rounds)
            ok = hanging.Fail("the look-up ended within every round");
    }
    if (!ok)
    {
        for (Copy* copy : {&hanging, &idle})
        {
            const std::string log = copy->program.Log();
            std::fprintf(stderr, "%s\n%s's log ends:\n%s\n", copy->failure.c_str(), copy->name,
                         log.substr(log.size() > 8000 ? log.size() - 8000 : 0).c_str());
        }
        return 1;
    }

    std::printf("Playing screen while the web service's name look-up hangs (%d look-ups), beside the network "
                "idle, %d interleaved rounds (%d more outlasted their look-up and were not counted):\n",
                lookups, rounds, outlasted);
    PrintLatencies("Right/Left, \"Next\" moves", hangingMs, idleMs);
    // Into the table at the end of bench/run.sh: the two must be alike.
    ReportComparison("Playing: Right/Left to \"Next\", look-up hanging vs idle", MedianOf(hangingMs),
                     "network idle", MedianOf(idleMs), 1.2);
    return BenchExitStatus();
}
} // namespace

int main(int argc, char** argv)
{
    int32_t rounds = BenchRounds(7);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);
    return Run(rounds);
}
