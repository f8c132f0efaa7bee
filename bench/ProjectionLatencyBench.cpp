// From the moment a lyric page falls due in the song to the first frame of the projection window
// that shows it, in the built program on a private Xvfb of two 1920 x 1080 monitors while it plays
// the projection tests' song (tests/support/ProjectionSong.h) lined up on the playing screen and
// started with Enter.
//
// The due moment: the projection's page logs each lyric as it reaches it with the tick count (the
// monotonic clock) and the player's song position; the song time at which the page falls due
// (its place in the arrangement) less that position, added to that tick, puts the due moment on
// the same clock. The frame: this process asks the X server for the projection window's damage
// (XDamage) inside the lyric area (above the credits and the strip, which change on their own);
// the server stamps each report with the moment it put the frame on the screen, on the same clock
// (in milliseconds), so that this process's own lateness in reading the reports on a busy machine
// does not count (it is printed apart). The program sends a window only the parts that changed,
// so a report inside the area is a frame that changed it. A page's frame is the first report at
// or after its log line; once reports have stopped for a while the area is read back with
// XGetImage, and as it last settled before the next page's line it must show a page's letters
// and differ from how it stood before the frame. A page with no report before the next page's
// line, or after which the area did not show it, is counted as missed, and counts in the figures
// as the whole time it stood due without a frame (due moment to the next page's line): a page
// that never showed is the worst lateness there is, not one left out. (The area is not read
// after every report: each reading holds up the X server, and during a fade it made the server
// and this process fall behind by hundreds of milliseconds.)
//
// The due moment from the log is checked against the sound the program played (SDL's disk
// driver, whose file grows as the device plays): this process notes when the file reached each
// size, and the pages that a new tone announces (the Verse's and the Chorus's vocals, half a
// second after their pages fall due, and the End, half a second after its page) fall due by the
// sound where that tone sets in. The player times its pages by the song as it renders it, which
// the sound follows by the output's latency (its queued blocks, the double buffer, the
// stretcher): the log's due moment may come before the sound's, never after it, or the figures
// above would leave out lateness that the room sees; and each page's frame must come within the
// budget of the sound's due moment too.
//
// First with "smoothChanges" 0, where a page replaces the one before at once (the frame is the
// switch itself), then with the setting absent (the 750 ms cross-fade), where the first frame of
// the fade counts. Each mode starts the program once and plays the song through to its last page
// a number of times, stopping it with Escape after that page. The X server, the program and this
// process share the processors they are given. Prints the median, 95th percentile and maximum
// over every page of every play, and how the time splits into the player's lateness (song time
// past the due moment when the page was sent) and the page's way to the screen. The song's first
// page is left out: it is due as the song starts, which the start's own benchmark times.
//
//   bench_ProjectionLatencyBench [plays without fades: 5 unless given (CANTILUNE_BENCH_ROUNDS too)]
//                                [plays with fades: 3 unless given; 0 leaves that mode out]
// CANTILUNE_BENCH_PAGES set prints each page's due moment, log line and frame on the monotonic
// clock, to be read beside a scheduler trace (perf record -k CLOCK_MONOTONIC).
#include "support/ProjectionSong.h"
#include "support/Rounds.h"
#include "support/ScreenBench.h"

#include "shell/projection/LyricsView.h"
#include "support/AudioCapture.h"
#include "support/PlayerFixtures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kMonitorWidth = 1920;
constexpr int32_t kMonitorHeight = 1080;
// One tick of the player plus one frame at 60 Hz.
constexpr double kTargetMs = 100.0 + 1000.0 / 60.0;
// How far the log's due moment may come after the sound's: the sound device's blocks (23 ms
// each) as the disk driver writes them, and this process's look at the file every few
// milliseconds.
constexpr double kSoundAgreementMs = 40.0;

// The clock the program's tick count reads, in milliseconds.
double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " " + five;
}

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The damage an X server reports for a window inside an area, each report stamped with the X
// server's own time of it, and the area as it stands once the reports have settled.
//
// The report's time is when the server put the frame on the screen, which is what the operator
// sees; when this process comes round to read it may be long after on a loaded machine. The area
// is read back only once no report has come for a while: every reading makes the server copy the
// area to this process, and a reading after each report (a cross-fade brings one a frame) kept
// the server from the program's frames and this process from the reports.
class DamageWatch
{
public:
    // No report inside the area for this long: the area has settled.
    static constexpr double kSettledMs = 120;

    DamageWatch() = default;
    ~DamageWatch()
    {
        if (display_ != nullptr)
        {
            if (damage_ != 0)
                XDamageDestroy(display_, damage_);
            XCloseDisplay(display_);
        }
    }
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    bool Open(const std::string& name, uint64_t window, const ClsLyricsView::Area& area, std::string& failure)
    {
        display_ = XOpenDisplay(name.c_str());
        if (display_ == nullptr)
        {
            failure = "no connection to " + name;
            return false;
        }
        int errorBase = 0;
        if (!XDamageQueryExtension(display_, &eventBase_, &errorBase))
        {
            failure = "the X server has no damage extension";
            return false;
        }
        window_ = static_cast<Window>(window);
        area_ = area;
        damage_ = XDamageCreate(display_, window_, XDamageReportRawRectangles);
        XSync(display_, False);
        std::vector<char> now;
        if (!Grab(now))
            return false;
        settled_.push_back({NowMs(), Digest(now), Ink(now)});
        return true;
    }

    // Reads the reports for up to waitMs, and the area once they have settled.
    void Pump(int32_t waitMs)
    {
        if (unsettled_)
            waitMs = std::clamp(static_cast<int32_t>(std::ceil(lastReport_ + kSettledMs - NowMs())), 0, waitMs);
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        if (XPending(display_) > 0 || poll(&fd, 1, waitMs) > 0)
        {
            const double read = NowMs();
            while (XPending(display_) > 0)
            {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != eventBase_ + XDamageNotify)
                    continue;
                const auto* report = reinterpret_cast<XDamageNotifyEvent*>(&event);
                const XRectangle& r = report->area;
                if (r.x >= area_.x + area_.width || r.x + r.width <= area_.x || r.y >= area_.y + area_.height ||
                    r.y + r.height <= area_.y)
                    continue;
                reports_.push_back({ServerTime(report->timestamp, read), read});
                lastReport_ = read;
                unsettled_ = true;
            }
        }
        if (!unsettled_ || NowMs() < lastReport_ + kSettledMs)
            return;
        unsettled_ = false;
        std::vector<char> now;
        if (Grab(now))
            settled_.push_back({NowMs(), Digest(now), Ink(now)});
    }

    struct Report
    {
        double shown = 0; // the X server's time of it, on this process's clock
        double read = 0;  // when this process read it
    };
    // The area as it stood once reports had settled.
    struct Settled
    {
        double at = 0;
        uint64_t digest = 0; // of the area's pixels
        int32_t ink = 0;     // white pixels of the area: a page's text
    };
    // The reports inside the area, in order.
    const std::vector<Report>& Reports() const { return reports_; }
    const std::vector<Settled>& Readings() const { return settled_; }

private:
    // The X server stamps its reports with its own milliseconds of the monotonic clock, cut to 32
    // bits: put back on this process's clock by the moment of the reading, which is near it (a
    // report read in the same batch may even have come after that moment).
    static double ServerTime(Time serverMs, double readMs)
    {
        const auto readTick = static_cast<int64_t>(readMs);
        const auto behind = static_cast<int32_t>(static_cast<uint32_t>(readTick) - static_cast<uint32_t>(serverMs));
        return static_cast<double>(readTick - behind);
    }

    bool Grab(std::vector<char>& pixels)
    {
        XImage* image = XGetImage(display_, window_, area_.x, area_.y, static_cast<uint32_t>(area_.width),
                                  static_cast<uint32_t>(area_.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        pixels.assign(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
        fourBytes_ = image->bits_per_pixel == 32;
        XDestroyImage(image);
        return true;
    }

    static uint64_t Digest(const std::vector<char>& pixels)
    {
        uint64_t digest = 14695981039346656037ull;
        for (char byte : pixels)
            digest = (digest ^ static_cast<uint8_t>(byte)) * 1099511628211ull;
        return digest;
    }

    // Near-white pixels: the lyric's letters (the backgrounds have none).
    int32_t Ink(const std::vector<char>& pixels) const
    {
        if (!fourBytes_)
            return std::numeric_limits<int32_t>::max();
        int32_t ink = 0;
        for (size_t at = 0; at + 3 < pixels.size(); at += 4)
        {
            const auto* p = reinterpret_cast<const uint8_t*>(&pixels[at]);
            ink += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
        return ink;
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    Damage damage_ = 0;
    int eventBase_ = 0;
    ClsLyricsView::Area area_;
    std::vector<Report> reports_;
    std::vector<Settled> settled_;
    double lastReport_ = 0;
    bool unsettled_ = false;
    bool fourBytes_ = true;
};

// When the program's sound output played each frame: the capture file's size as this process
// saw it grow. SDL's disk driver writes each block of the device as it plays it.
class SoundClock
{
public:
    explicit SoundClock(std::string path) : path_(std::move(path)) {}

    // Notes the file's size now when it has grown.
    void Look()
    {
        struct stat status{};
        if (stat(path_.c_str(), &status) != 0)
            return;
        const int64_t bytes = static_cast<int64_t>(status.st_size);
        if (!sizes_.empty() && sizes_.back().bytes == bytes)
            return;
        sizes_.push_back({NowMs(), bytes});
    }
    // Frames played so far, as last seen.
    int64_t Frames() const { return sizes_.empty() ? 0 : sizes_.back().bytes / 4; }
    // When frame `frame` was played: the block holding it was written when the file was first
    // seen to hold it, and the frame lies that far into the block. NaN when it was not seen.
    double PlayedAt(int64_t frame) const
    {
        for (size_t i = 1; i < sizes_.size(); ++i)
        {
            if (sizes_[i].bytes / 4 <= frame)
                continue;
            const int64_t blockStart = sizes_[i - 1].bytes / 4;
            return sizes_[i].at + static_cast<double>(frame - blockStart) * 1000.0 / 44100.0;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Frames played by the moment `at` (as last seen before it); -1 before the first look.
    int64_t FramesAt(double at) const
    {
        int64_t frames = -1;
        for (const Size& size : sizes_)
        {
            if (size.at > at)
                break;
            frames = size.bytes / 4;
        }
        return frames;
    }
    const std::string& Path() const { return path_; }

private:
    struct Size
    {
        double at;
        int64_t bytes;
    };
    std::string path_;
    std::vector<Size> sizes_;
};

// One page of one play.
struct Sample
{
    size_t page = 0;
    double dueToSentMs = 0;  // song time past the due moment when the page was sent
    double sentToFrameMs = 0; // the page's log line to its first frame
    double totalMs = 0;       // due moment to first frame (a missed page: to the next page's line)
    double probeMs = 0;       // the frame to this process's reading of it (not counted)
    double dueAt = 0;         // the due moment and the frame, on this process's clock
    double frameAt = 0;
    bool missed = false;
};

// A page checked against the sound.
struct SoundCheck
{
    size_t page = 0;
    double soundLessLogMs = 0; // the due moment by the sound less the one from the log
    double frameMs = 0;        // the due moment by the sound to the page's first frame
    // The same lead counted in the sound's own frames: how much sound still had to play after the
    // log's due moment before the page's tone. The disk driver plays its blocks more slowly than
    // the clock on a busy machine (it sleeps a block's time after writing each), which stretches
    // the lead by the clock; a sound card takes its frames at their rate.
    double soundLessLogFramesMs = 0;
};

struct ModeResult
{
    std::vector<Sample> samples;
    std::vector<SoundCheck> sound;
    int32_t soundUnchecked = 0; // checkable pages whose tone was not found in the sound
    int32_t missed = 0;
    int32_t early = 0; // pages sent before their due moment
    int32_t unshown = 0; // pages with frames after which the area did not show them
    int32_t plays = 0;
    int32_t reports = 0;
};

// The part of the projection page where the lyric shows, in window pixels: the lyric views' area
// down to where the credits (and the logo beside them) begin, which change without a new page.
ClsLyricsView::Area LyricArea()
{
    ClsLyricsView page;
    page.SetSize(kMonitorWidth, kMonitorHeight, 0, 1.2);
    page.OnResize(kMonitorWidth, kMonitorHeight);
    ClsLyricsView::Area area = page.LyricArea();
    area.height = std::min(area.height, page.CreditsArea().y - area.y);
    return area;
}

// Works out each page's time from the log lines from the play's offset on and the reports seen.
// A page's frame is the first report inside the area at or after its line (with a cross-fade,
// the fade's first frame); the area as it last settled before the next page's line must show a
// page's letters, and differ from how it last settled before the frame: else the page is counted
// as not shown.
void Collect(const std::string& log, size_t from, const DamageWatch& watch, ModeResult& into)
{
    constexpr int32_t kPageInk = 500;
    const std::vector<ProjectionSong::Page>& shown = ProjectionSong::Shown();
    const std::vector<ProjectionSong::LoggedPage> lines = ProjectionSong::LoggedLyrics(log, from);
    int64_t start = 0;
    if (!ProjectionSong::SongStart(log, start, from))
    {
        std::printf("  the play logged no start of its Intro\n");
        ++into.missed;
        return;
    }
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const ProjectionSong::LoggedPage& line = lines[i];
        size_t page = shown.size();
        for (size_t k = 0; k < shown.size(); ++k)
            if (shown[k].text == line.text)
                page = k;
        // Left out: the lyric taken away at the end, a page sent while not playing, and the
        // first page, due as the song starts (the start's own time, before the player's first
        // tick can see the song's position).
        if (page == shown.size() || page == 0 || line.position < 0)
            continue;
        const int64_t dueAt = start + shown[page].dueMs;
        const double tick = static_cast<double>(line.tick);
        const double due = tick + static_cast<double>(dueAt - line.position);
        const double next =
            i + 1 < lines.size() ? static_cast<double>(lines[i + 1].tick) : std::numeric_limits<double>::max();
        const DamageWatch::Report* frame = nullptr;
        for (const DamageWatch::Report& report : watch.Reports())
        {
            if (report.shown >= next)
                break;
            if (report.shown >= tick)
            {
                frame = &report;
                break;
            }
        }
        // A page never seen stood due, without a frame, until the next page's line (or the end
        // of what was watched).
        const double unseen =
            (next != std::numeric_limits<double>::max() ? next : NowMs()) - due;
        if (frame == nullptr)
        {
            ++into.missed;
            into.samples.push_back({page, tick - due, 0, unseen, 0, due, 0, true});
            std::printf("  %s: no frame of its own\n", line.text.c_str());
            continue;
        }
        // The area as it last settled before the page's frames, and before the next page's line:
        // on a busy machine frames of a fade may come far enough apart for the area to seem
        // settled half way.
        const DamageWatch::Settled* before = nullptr;
        const DamageWatch::Settled* settled = nullptr;
        for (const DamageWatch::Settled& reading : watch.Readings())
        {
            if (reading.at >= next)
                break;
            if (reading.at <= frame->shown)
                before = &reading;
            else
                settled = &reading;
        }
        if (settled == nullptr || settled->ink < kPageInk ||
            (before != nullptr && before->digest == settled->digest))
        {
            ++into.missed;
            ++into.unshown;
            into.samples.push_back({page, tick - due, 0, unseen, 0, due, 0, true});
            std::printf("  %s: the area settled without its letters\n", line.text.c_str());
            continue;
        }
        if (line.position < dueAt)
            ++into.early;
        into.samples.push_back({page, tick - due, frame->shown - tick, frame->shown - due, frame->read - frame->shown,
                                due, frame->shown, false});
        if (std::getenv("CANTILUNE_BENCH_PAGES") != nullptr)
            std::printf("  page %zu due %.1f sent %.1f frame %.1f read %.1f\n", page, due, tick, frame->shown,
                        frame->read);
    }
}

// The pages of one play (its samples from `first` on) that a tone of the sound announces, checked
// against where that tone sets in after the play's first frame of sound. The arrangement plays
// two semitones up; a page falls due half a second before its tone.
void CheckSound(const SoundClock& clock, int64_t fromFrame, size_t first, ModeResult& into)
{
    struct Marker
    {
        size_t page;
        const char* track;
    };
    const Marker markers[] = {{1, "verse_vocals.ogg"}, {3, "chorus_vocals.ogg"}, {4, "end_main.ogg"}};
    constexpr double kLeadMs = 500;
    // The tones lie 56 and 112 Hz apart at the closest (the Verse vocals' from the End's and from
    // the Chorus vocals', raised two semitones). Over a window of 512 frames the Verse vocals'
    // tone reads at three quarters of its level at the End's pitch and just above the onset's
    // threshold at the Chorus vocals': a page's tone was found seconds before it sounded, while
    // the Verse was still singing. Over 2,048 frames it reads at 2 % of its level at either; the
    // onset is still found to the frame (where the window's centre has the tone fill half of it).
    constexpr int64_t kOnsetWindow = 2048;
    const double shift = std::pow(2.0, 2.0 / 12.0);
    DiskCapture capture(clock.Path());
    if (!capture.Load())
    {
        into.soundUnchecked += 3;
        std::printf("  the sound could not be read\n");
        return;
    }
    int64_t from = fromFrame;
    for (const Marker& marker : markers)
    {
        const Sample* sample = nullptr;
        for (size_t i = first; i < into.samples.size(); ++i)
            if (into.samples[i].page == marker.page && !into.samples[i].missed)
                sample = &into.samples[i];
        const int64_t onset =
            capture.Onset(EveningSong::FrequencyOf(marker.track) * shift, EveningSong::kToneLevel / 2, from, kOnsetWindow);
        const double heard = onset >= 0 ? clock.PlayedAt(onset) : std::numeric_limits<double>::quiet_NaN();
        if (sample == nullptr || std::isnan(heard))
        {
            ++into.soundUnchecked;
            std::printf("  %s: not checked against the sound (%s)\n", ProjectionSong::Shown()[marker.page].text.c_str(),
                        sample == nullptr ? "no frame" : "its tone was not found");
            continue;
        }
        from = onset;
        const double soundDue = heard - kLeadMs;
        const int64_t playedAtDue = clock.FramesAt(sample->dueAt);
        const double framesLead = playedAtDue < 0 ? std::numeric_limits<double>::quiet_NaN()
                                                  : static_cast<double>(onset - playedAtDue) * 1000.0 / 44100.0 - kLeadMs;
        into.sound.push_back({marker.page, soundDue - sample->dueAt, sample->frameAt - soundDue, framesLead});
    }
}

// Presses a key on the operator window.
void Press(XSession& session, uint64_t window, const XRect& rect, const char* key)
{
    session.MovePointer(rect.x + rect.width / 2, rect.y + rect.height / 2);
    session.Focus(window);
    session.Key(key, true);
    session.Key(key, false);
}

// Starts the program with the song lined up and plays it through its pages the given times.
bool RunMode(const char* smoothChanges, int32_t plays, ModeResult& result)
{
    XvfbServer server({2 * kMonitorWidth, kMonitorHeight, true});
    if (!server.IsRunning())
    {
        std::fprintf(stderr, "no Xvfb: %s\n", server.Failure().c_str());
        return false;
    }
    XSession session(server.Display());
    BenchProgram program("cantilune-projectionlatency");
    std::vector<std::pair<std::string, std::string>> settings = {{"showChordsExternal", "1"}};
    if (smoothChanges != nullptr)
        settings.push_back({"smoothChanges", smoothChanges});
    std::vector<std::string> pages;
    std::string failure;
    if (!ProjectionSong::Store(program.DataFolder() + "/client.db", settings, pages, failure) ||
        !ProjectionSong::WriteTracks(program.ContentFolder()))
    {
        std::fprintf(stderr, "library: %s\n", failure.c_str());
        return false;
    }
    program.Start({CANTILUNE_HOOKED, "line-up"}, server.Display(), "0,0,1920,1080;1920,0,1920,1080",
                  {"CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(EveningSong::kPlain)});
    uint64_t operatorWindow = 0;
    uint64_t projectionWindow = 0;
    XRect operatorRect;
    const char* idle = "ClsPlayingView buttons: Clear | Start";
    if (!FindProgramWindows(session, kMonitorWidth, operatorWindow, projectionWindow) ||
        !session.Geometry(operatorWindow, operatorRect) ||
        program.WaitForLog(idle, 0, 60000) == std::string::npos)
    {
        std::fprintf(stderr, "the windows or the line-up did not come:\n%s\n", program.Log().c_str());
        return false;
    }
    // The pointer rests on the operator window's right-hand part, away from its rows.
    const XRect keyRect{operatorRect.x + 500, operatorRect.y + 100, 400, 300};
    DamageWatch watch;
    if (!watch.Open(server.Display(), projectionWindow, LyricArea(), failure))
    {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return false;
    }
    const std::string last = ProjectionSong::Shown().back().text;
    SoundClock sound(program.SoundFile());
    // The sound file is looked at every few milliseconds between the reports.
    auto pumpFor = [&](int32_t ms)
    {
        const double until = NowMs() + ms;
        while (NowMs() < until)
        {
            watch.Pump(static_cast<int32_t>(std::clamp(until - NowMs(), 1.0, 4.0)));
            sound.Look();
        }
    };
    pumpFor(1000);
    for (int32_t play = 0; play < plays; ++play)
    {
        const size_t from = program.Log().size();
        sound.Look();
        const int64_t soundFrom = sound.Frames();
        Press(session, operatorWindow, keyRect, "Return");
        // Until the last page has been sent, and a second for its frame.
        const double limit = NowMs() + 120000;
        bool sent = false;
        while (!sent && NowMs() < limit)
        {
            pumpFor(200);
            for (const ProjectionSong::LoggedPage& line : ProjectionSong::LoggedLyrics(program.Log(), from))
                sent = sent || line.text == last;
        }
        pumpFor(1000);
        if (!sent)
        {
            std::fprintf(stderr, "the last page was not sent; the log from the start:\n%s\n",
                         program.Log().substr(from).c_str());
            return false;
        }
        // Escape fades the song out; the buttons offer "Start" again once it has stopped.
        bool stopped = false;
        for (int32_t press = 0; press < 5 && !stopped; ++press)
        {
            Press(session, operatorWindow, keyRect, "Escape");
            const double until = NowMs() + 8000;
            while (!stopped && NowMs() < until)
            {
                pumpFor(200);
                stopped = program.Log().find(idle, from) != std::string::npos;
            }
        }
        if (!stopped)
        {
            std::fprintf(stderr, "the song did not stop; the log from the start:\n%s\n",
                         program.Log().substr(from).c_str());
            return false;
        }
        pumpFor(1500);
        const size_t first = result.samples.size();
        Collect(program.Log(), from, watch, result);
        CheckSound(sound, soundFrom, first, result);
        ++result.plays;
    }
    result.reports = static_cast<int32_t>(watch.Reports().size());
    return true;
}

// A figure of every page; the parts of the way (withMissed false) of the pages that got a frame.
std::vector<double> Totals(const std::vector<Sample>& samples, double Sample::*field, bool withMissed = false)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        if (withMissed || !sample.missed)
            values.push_back(sample.*field);
    return values;
}

std::vector<double> SoundFigures(const std::vector<SoundCheck>& checks, double SoundCheck::*field)
{
    std::vector<double> values;
    for (const SoundCheck& check : checks)
        values.push_back(check.*field);
    return values;
}

void Print(const char* mode, const ModeResult& result)
{
    const std::vector<double> total = Totals(result.samples, &Sample::totalMs, true);
    const std::vector<double> late = Totals(result.samples, &Sample::dueToSentMs);
    const std::vector<double> way = Totals(result.samples, &Sample::sentToFrameMs);
    std::printf("%s: %zu pages of %d plays (%d missed, %d of them without the page once settled, %d sent before "
                "due), %d reports inside the area\n",
                mode, result.samples.size(), result.plays, result.missed, result.unshown, result.early, result.reports);
    auto line = [](const char* what, const std::vector<double>& values)
    {
        std::printf("  %-26s median %7.1f  p95 %7.1f  max %7.1f ms\n", what, MedianOf(values),
                    PercentileOf(values, 0.95), values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
    };
    line("due moment to frame", total);
    if (result.missed > 0)
        std::printf("  (the %d missed pages count as their whole time due)\n", result.missed);
    line("due moment to page sent", late);
    line("page sent to frame", way);
    line("frame to the probe's read", Totals(result.samples, &Sample::probeMs));
    std::printf("  checked against the sound: %zu pages (%d not checked)\n", result.sound.size(), result.soundUnchecked);
    if (!result.sound.empty())
    {
        const std::vector<double> offsets = SoundFigures(result.sound, &SoundCheck::soundLessLogMs);
        std::printf("  %-26s min %7.1f  median %7.1f  max %7.1f ms\n", "sound's due less log's",
                    *std::min_element(offsets.begin(), offsets.end()), MedianOf(offsets),
                    *std::max_element(offsets.begin(), offsets.end()));
        const std::vector<double> frames = SoundFigures(result.sound, &SoundCheck::soundLessLogFramesMs);
        std::printf("  %-26s min %7.1f  median %7.1f  max %7.1f ms\n", "the same in frames played",
                    *std::min_element(frames.begin(), frames.end()), MedianOf(frames),
                    *std::max_element(frames.begin(), frames.end()));
        line("due by the sound to frame", SoundFigures(result.sound, &SoundCheck::frameMs));
    }
    const std::vector<ProjectionSong::Page>& shown = ProjectionSong::Shown();
    for (size_t k = 0; k < shown.size(); ++k)
    {
        std::vector<double> page;
        for (const Sample& sample : result.samples)
            if (sample.page == k && !sample.missed)
                page.push_back(sample.totalMs);
        if (!page.empty())
            std::printf("  %-26s median %7.1f  max %7.1f ms (%zu)\n", shown[k].text.c_str(), MedianOf(page),
                        *std::max_element(page.begin(), page.end()), page.size());
    }
}

double MaxOf(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}
} // namespace

int main(int argc, char** argv)
{
    XSetErrorHandler(IgnoreXError);
    int32_t plays = BenchRounds(5);
    int32_t fadePlays = 3;
    if (argc > 1 && std::atoi(argv[1]) >= 1)
        plays = std::atoi(argv[1]);
    if (argc > 2)
        fadePlays = std::max(0, std::atoi(argv[2]));
    std::printf("Projection, due page to its first frame under Xvfb; load %s at the start\n", LoadAverage().c_str());

    ModeResult at0;
    if (!RunMode("0", plays, at0) || at0.samples.empty())
        return 1;
    Print("\"smoothChanges\" 0 (pages switch at once)", at0);
    ModeResult faded;
    if (fadePlays > 0)
    {
        if (!RunMode(nullptr, fadePlays, faded) || faded.samples.empty())
            return 1;
        Print("\"smoothChanges\" absent (750 ms cross-fade, its first frame)", faded);
    }
    std::printf("load %s at the end\n", LoadAverage().c_str());

    // Into the table at the end of bench/run.sh: against one tick of the player and one frame.
    // Missed pages count in the figures, as their whole time due.
    const std::vector<double> total = Totals(at0.samples, &Sample::totalMs, true);
    ReportMilliseconds("Projection: due page to frame, no fade (median)", MedianOf(total), kTargetMs);
    ReportMilliseconds("Projection: due page to frame, no fade (p95)", PercentileOf(total, 0.95), kTargetMs);
    ReportMilliseconds("Projection: due page to frame, no fade (max)", MaxOf(total), kTargetMs);
    // What is left of the budget after the tick: the page's way from the player to the screen,
    // a part of the rows above, printed only.
    std::printf("page sent to frame, no fade: %.1f ms (p95)\n",
                PercentileOf(Totals(at0.samples, &Sample::sentToFrameMs), 0.95));
    if (!faded.samples.empty())
    {
        const std::vector<double> fadeTotal = Totals(faded.samples, &Sample::totalMs, true);
        ReportMilliseconds("Projection: due page to first fade frame (p95)", PercentileOf(fadeTotal, 0.95),
                           kTargetMs);
        ReportMilliseconds("Projection: due page to first fade frame (max)", MaxOf(fadeTotal), kTargetMs);
    }
    // The due moments from the log against the sound: the log's may not come after the sound's,
    // and the pages' frames must come within the budget of the sound's moment too (each figure
    // 0 where it comes before). A play that checked nothing fails.
    std::vector<SoundCheck> checks = at0.sound;
    checks.insert(checks.end(), faded.sound.begin(), faded.sound.end());
    double logAfterSound = 0;
    double frameAfterSound = 0;
    for (const SoundCheck& check : checks)
    {
        logAfterSound = std::max(logAfterSound, -check.soundLessLogMs);
        frameAfterSound = std::max(frameAfterSound, check.frameMs);
    }
    // A figure of 0 is a measurement only where every checkable page was checked; otherwise the
    // rows report a failed measurement.
    const bool checked = !checks.empty() && at0.soundUnchecked + faded.soundUnchecked == 0;
    ReportMilliseconds("Projection: log's due moment after the sound's (max)", checked ? logAfterSound : 0,
                       kSoundAgreementMs, checked);
    ReportMilliseconds("Projection: frame after the sound's due moment (max)", checked ? frameAfterSound : 0,
                       kTargetMs, checked);
    return at0.missed == 0 && faded.missed == 0 && checked ? 0 : 1;
}
