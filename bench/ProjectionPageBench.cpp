// Render passes of the projection page while it cross-fades, under a private Xvfb: the real
// 1920 x 1080 projection page (its background playing a VP9 video, lyric pages with chords and
// shadows, the next-lyric strip) changes page every 750 ms with 750 ms fades; in the second
// part every change also cross-fades to the other of two videos. Each pass is what a render
// thread does for a frame: draw the newest draw tree into the frame buffer (only the area that
// changes, the video's only once a newer picture has come) and present it with MIT-SHM; passes
// are paced at 60 Hz so that the fades and the video move as they do on the projection; a new
// draw tree is built as the display builds one, adding where it differs from the one before.
// The passes run on one core together with the X server (the core the benchmark starts on: run
// it under taskset -c N); the video decoders run on the other cores.
//
// Beside it, in the same run, rounds alternating, a minimal SDL window whose surface cairo draws
// the same cross-fades: the same video pictures (taken from the same decoders), the old and the
// new page's texts at the fades' alphas at the places our layout gave them, their shadows (cairo
// has no blur: the text again, offset, at the shadow's alpha), presented whole with
// SDL_UpdateWindowSurfaceRects.
//
// Printed per part: mean, 95th percentile and worst pass of each side, and the passes above
// 16.7 ms; for ours also the means of its drawing and of its presenting, and the area a pass
// draws. Targets: every pass of ours within 16.7 ms, our mean at most 1.5x the peer's. The worst
// pass and the 95th percentile are reported beside the peer's from the same rounds: a verdict of
// "missed, peer too" is a miss of ours in rounds where the machine (the scheduler, the X server on
// the same core) held the peer's pass up as well, rather than one that the peer makes in time.
//
//   bench_ProjectionPageBench [rounds, at least 5]
//
// With CANTILUNE_BENCH_PASS_LOG=<file> every pass of ours goes to the file as a line, its start
// on the monotonic clock first, so that slow passes can be laid beside a scheduler trace of the
// core (perf record -k mono -C <core>), and last the processor time the pass took, its page
// faults and how often it was taken off the processor: a pass slow for its own work shows
// there, one that the machine held up does not.
#include "support/BenchAudio.h"
#include "support/BenchTime.h"
#include "support/PresentedWindow.h"
#include "support/Rounds.h"
#include "support/VideoFiles.h"
#include "support/XServer.h"

#include "core/File.h"
#include "core/Globals.h"
#include "core/String.h"
#include "platform/FramePresenter.h"
#include "platform/NativeWindow.h"
#include "shell/ProgramConstants.h"
#include "shell/projection/LyricsView.h"
#include "platform/TickCount.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectSet.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoRenderer.h"
#include "ui/draw/ViewDraw.h"

#include <SDL2/SDL.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;
constexpr int32_t VideoFrames = 100;
constexpr int32_t VideoRate = 25;
constexpr int32_t FadeMs = 750;
constexpr int32_t Shadow = 5;
// One round: 90 passes at 60 Hz, a page change at its start and half way.
constexpr int32_t PassesPerRound = 90;
constexpr int32_t ChangeEvery = 45;
constexpr double PassMs = 1000.0 / 60.0;
constexpr double FrameBudgetMs = 16.7;

const char* const Pages[] = {
    "[%B]Morning light is [%6/%A]breaking\n[%8m]Darkness has [%4]fled",
    "[%B]Every [%6]mercy [%8m]new\n[%4]Great is Your [%6]faithfulness",
    "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light",
    "[%4]All my [%B]days\n[%1m7]Your [%6]love will [%B]stay",
};
constexpr int32_t PageCount = 4;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the calling thread has used so far: processor time, page faults that needed no disk
// (fresh pages among them), and the times it was taken off the processor while it could run.
struct ThreadUse
{
    double cpuMs = 0;
    int64_t faults = 0;
    int64_t preempted = 0;
    static ThreadUse Now()
    {
        ThreadUse use;
        timespec cpu{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            use.cpuMs = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) * 1e-6;
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0)
        {
            use.faults = usage.ru_minflt + usage.ru_majflt;
            use.preempted = usage.ru_nivcsw;
        }
        return use;
    }
};

// The calling thread (and the threads it starts later, the decoders among them) to every
// processor but the core: run under taskset on one core, the decoders would otherwise take that
// core from the passes, which the program's decoders never do to its render thread.
void AvoidCore(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    for (int cpu = 0; cpu < processors && cpu < CPU_SETSIZE; ++cpu)
        if (cpu != core)
            CPU_SET(cpu, &set);
    if (CPU_COUNT(&set) > 0)
        sched_setaffinity(0, sizeof set, &set);
}

// A text as our layout placed it, in frame coordinates.
struct Placed
{
    std::string text;
    bool bold = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t size = 0;
    int32_t shadow = 0;
};

// The texts a view draws, placed in the frame at the view's position.
std::vector<Placed> TextsOf(ClsView& view, const ClsString& boldFile)
{
    std::vector<Placed> placed;
    ClsViewDraw node(view.opacity, view.x, view.y, view.width, view.height);
    view.Draw(node);
    const int32_t left = static_cast<int32_t>(view.x.GetFinal());
    const int32_t top = static_cast<int32_t>(view.y.GetFinal());
    for (ClsDraw* child : node.children)
    {
        auto* text = dynamic_cast<ClsFontDraw*>(child);
        if (text == nullptr)
            continue;
        placed.push_back({text->text.CStr(), text->font.fileName == boldFile, left + static_cast<int32_t>(text->x.value),
                          top + text->y, text->font.pixelSize, text->shadow});
    }
    return placed;
}

// What the display does on its render thread for the song's pages before they are shown: every
// glyph of the view's texts rendered, with its blurred shadow, in the faces this thread draws
// with.
void PrepareTexts(ClsView& view)
{
    ClsViewDraw node(view.opacity, view.x, view.y, view.width, view.height);
    view.Draw(node);
    for (ClsDraw* child : node.children)
        if (auto* text = dynamic_cast<ClsFontDraw*>(child))
            if (ClsFontFace* face = ClsFontDrawCache::GetFontFace(text->font.fileName, text->font.pixelSize))
                face->PrepareText(text->text, text->shadow);
}

struct Stats
{
    std::vector<double> ms;
    double Mean() const
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    }
    double Percentile(double p) const { return PercentileOf(ms, p); }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    int32_t Over(double limit) const
    {
        int32_t n = 0;
        for (double v : ms)
            n += v > limit;
        return n;
    }
};

// ----------------------------------------------------------------------------------- ours

struct Ours
{
    ClsPointer<ClsView> root;
    ClsPointer<ClsLyricsView> page;
    std::unique_ptr<ClsViewDraw> tree;
    ClsSurface frame;
    ClsRectSet dirty;
    Stats build;
};

// A new tree as the display builds one: it adds where it differs from the tree before to what
// is still to be drawn.
void Rebuild(Ours& ours)
{
    const auto start = Clock::now();
    ours.tree = std::make_unique<ClsViewDraw>(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                              ClsAnimatedValue(Width), ClsAnimatedValue(Height));
    ClsRectSet changed;
    ours.root->BuildDraw(*ours.tree, changed);
    ours.build.ms.push_back(Since(start));
    ours.dirty.Union(changed);
}

// ----------------------------------------------------------------------------------- cairo

struct Peer
{
    cairo_surface_t* window = nullptr;
    cairo_t* cr = nullptr;
    FT_Library library = nullptr;
    FT_Face regularFace = nullptr;
    FT_Face boldFace = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;

    bool Open(unsigned char* pixels, int32_t stride)
    {
        window = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, Width, Height, stride);
        cr = cairo_create(window);
        if (FT_Init_FreeType(&library) != 0)
            return false;
        const std::string folder = CANTILUNE_RESOURCE_DIR;
        if (FT_New_Face(library, (folder + FontRegular).c_str(), 0, &regularFace) != 0 ||
            FT_New_Face(library, (folder + FontBold).c_str(), 0, &boldFace) != 0)
            return false;
        regular = cairo_ft_font_face_create_for_ft_face(regularFace, 0);
        bold = cairo_ft_font_face_create_for_ft_face(boldFace, 0);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }

    void Close()
    {
        for (cairo_font_face_t* font : {regular, bold})
            if (font != nullptr)
                cairo_font_face_destroy(font);
        if (cr != nullptr)
            cairo_destroy(cr);
        if (window != nullptr)
            cairo_surface_destroy(window);
        for (FT_Face face : {regularFace, boldFace})
            if (face != nullptr)
                FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    // A video's newest picture over the frame at the alpha.
    void PaintVideo(ClsVideoRenderer* renderer, double alpha)
    {
        if (renderer == nullptr || alpha <= 0)
            return;
        const std::shared_ptr<ClsVideoShownFrame>& shown = renderer->GetShownFrame();
        std::lock_guard<std::mutex> lock(shown->mutex);
        if (shown->frame.pixels == nullptr)
            return;
        cairo_surface_t* picture = cairo_image_surface_create_for_data(
            shown->frame.pixels, CAIRO_FORMAT_RGB24, shown->frame.width, shown->frame.height, shown->frame.stride);
        cairo_set_source_surface(cr, picture, 0, 0);
        if (alpha >= 1)
            cairo_paint(cr);
        else
            cairo_paint_with_alpha(cr, alpha);
        cairo_surface_destroy(picture);
    }

    void Texts(const std::vector<Placed>& texts, double alpha)
    {
        if (alpha <= 0)
            return;
        for (const Placed& text : texts)
        {
            cairo_set_font_face(cr, text.bold ? bold : regular);
            cairo_set_font_size(cr, text.size);
            const double baseline = text.y + text.size;
            if (text.shadow > 0)
            {
                cairo_set_source_rgba(cr, 0, 0, 0, 0.6 * alpha);
                cairo_move_to(cr, text.x + text.shadow, baseline + text.shadow);
                cairo_show_text(cr, text.text.c_str());
            }
            cairo_set_source_rgba(cr, 1, 1, 1, alpha);
            cairo_move_to(cr, text.x, baseline);
            cairo_show_text(cr, text.text.c_str());
        }
    }
};

// The fade's progress at a moment after the change: 0 to 1, linear over the fade time.
double Faded(double sinceChangeMs)
{
    return std::clamp(sinceChangeMs / FadeMs, 0.0, 1.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int32_t rounds = BenchRounds(argc, argv, 5);
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    // The core the passes will run on: the one this starts on (the one taskset gives).
    const int core = sched_getcpu() >= 0 ? sched_getcpu() : 0;
    AvoidCore(core);

    const std::string folder = MakeTempFolder("projectionpagebench");
    if (folder.empty())
        return 1;
    ContentFolder = ClsString((folder + "/").c_str());
    const char* const videoNames[2] = {"first.webm", "second.webm"};
    const char* const sources[2] = {"testsrc2", "smptehdbars"};
    std::printf("encoding two videos of %d frames of VP9 at 1920 x 1080 ...\n", VideoFrames);
    std::fflush(stdout);
    for (int32_t i = 0; i < 2; ++i)
    {
        const std::string video = folder + "/" + VisualFolder + videoNames[i];
        if (!CreateFolders(ClsString(video.c_str())) ||
            !RunFfmpeg({"-f", "lavfi", "-i",
                        std::string(sources[i]) + "=size=1920x1080:rate=" + std::to_string(VideoRate), "-frames:v",
                        std::to_string(VideoFrames), "-c:v", "libvpx-vp9", "-b:v", "6M", "-deadline", "realtime",
                        "-cpu-used", "8", video}))
        {
            std::fprintf(stderr, "could not make the video (ffmpeg with libvpx-vp9 is needed)\n");
            RemoveFolder(folder);
            return 1;
        }
    }

    XvfbServer server({Width, Height * 2, true});
    if (!server.IsRunning())
    {
        std::fprintf(stderr, "Xvfb: %s\n", server.Failure().c_str());
        RemoveFolder(folder);
        return 1;
    }
    ClsString failure;
    if (!StartWindowSystemOn(server.Display(), failure))
    {
        std::fprintf(stderr, "no window system: %s\n", failure.CStr());
        RemoveFolder(folder);
        return 1;
    }

    // The page, shown, with chords, cross-fading as the projection's does.
    Ours ours;
    ours.root = ClsPointer<ClsView>(new ClsView);
    ours.root->SetSelf(ours.root);
    ours.root->SetSize(Width, Height, 0, 1.2);
    ours.page = ClsPointer<ClsLyricsView>(new ClsLyricsView);
    ours.root->AddSubview(ClsPointer<ClsView>(ours.page));
    ours.page->SetSize(Width, Height, 0, 1.2);
    ours.page->fadeTime = FadeMs;
    ours.page->smooth = true;
    ours.root->SetActive(true);
    ours.page->SetShowChords(true);
    ClsList<ClsString> pages;
    for (const char* text : Pages)
        pages.Append(text);
    ours.page->OnSong(pages);
    const uint8_t black[3] = {0, 0, 0};
    ours.page->OnBackground(videoNames[0], black, black);

    // Where the page puts each page's texts and its next-lyric strip, for cairo.
    std::vector<std::vector<Placed>> pageTexts(PageCount);
    std::vector<std::vector<Placed>> stripTexts(PageCount);
    const ClsString boldFile = ClsString(FontFolder, FontBold);
    for (int32_t i = 0; i < PageCount; ++i)
    {
        ours.page->OnLyric(Pages[i]);
        ours.page->OnNextLyric(Pages[(i + 1) % PageCount]);
        pageTexts[i] = TextsOf(*ours.page->lyricViews.Tail()->value, boldFile);
        stripTexts[i] = TextsOf(*ours.page->nextLyricViews.Tail()->value, boldFile);
        // The program prepares the song's pages (not the next-lyric strip) on the render thread
        // before they are shown: the page asks its display when the song comes. Without it the
        // first pass to show a page would render and blur its glyphs, which no pass of the
        // program does.
        PrepareTexts(*ours.page->lyricViews.Tail()->value);
    }

    // The peer's pictures: a background view of each video, shown (so that its renderer takes
    // every picture) but drawn by nobody; the decoders are the page's, one per video.
    ClsPointer<ClsView> peerRoot(new ClsView);
    peerRoot->SetSelf(peerRoot);
    peerRoot->SetSize(Width, Height, 0, 1.2);
    ClsPointer<ClsBackgroundView> peerVideos[2];
    ClsVideoRenderer* renderers[2] = {nullptr, nullptr};
    for (int32_t i = 0; i < 2; ++i)
    {
        peerVideos[i] = ClsPointer<ClsBackgroundView>(new ClsBackgroundView);
        peerRoot->AddSubview(ClsPointer<ClsView>(peerVideos[i]));
        peerVideos[i]->SetSize(Width, Height, 0, 1.2);
    }
    peerRoot->SetActive(true);
    for (int32_t i = 0; i < 2; ++i)
    {
        peerVideos[i]->SetBackground(videoNames[i]);
        renderers[i] = peerVideos[i]->GetRenderer();
        if (renderers[i] == nullptr || !renderers[i]->IsRegistered())
        {
            std::fprintf(stderr, "the decoder cannot open the video\n");
            RemoveFolder(folder);
            return 1;
        }
    }
    auto waitForPicture = [](ClsVideoRenderer* renderer)
    {
        for (int32_t waited = 0; renderer != nullptr && waited < 5000; waited += 10)
        {
            {
                std::lock_guard<std::mutex> lock(renderer->GetShownFrame()->mutex);
                if (renderer->GetShownFrame()->frame.pixels != nullptr)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    if (!waitForPicture(renderers[0]) || !waitForPicture(renderers[1]))
    {
        std::fprintf(stderr, "no picture came from the decoders\n");
        RemoveFolder(folder);
        return 1;
    }

    // The render passes and the X server on one core; the decoders already run elsewhere.
    PinTo(0, core);
    PinTo(server.Pid(), core);

    const ClsRect whole(0, 0, Width, Height);
    PresentedWindow window;
    if (!window.Open(whole, failure))
    {
        std::fprintf(stderr, "%s\n", failure.CStr());
        return 1;
    }
    ClsFramePresenter& presenter = window.presenter;
    const uint64_t windowId = window.Id();
    ours.frame.Create(Width, Height, 1);

    SDL_Window* peerWindow = SDL_CreateWindow("peer", 0, Height, Width, Height, SDL_WINDOW_BORDERLESS);
    SDL_Surface* peerSurface = peerWindow != nullptr ? SDL_GetWindowSurface(peerWindow) : nullptr;
    Peer peer;
    if (peerSurface == nullptr || peerSurface->format->BytesPerPixel != 4 ||
        !peer.Open(static_cast<unsigned char*>(peerSurface->pixels), peerSurface->pitch))
    {
        std::fprintf(stderr, "peer window: %s\n", SDL_GetError());
        return 1;
    }
    const SDL_Rect peerWhole{0, 0, Width, Height};
    SDL_PumpEvents();

    int32_t current = 0;
    int32_t background = 0;
    // Every pass of ours, one line each, when CANTILUNE_BENCH_PASS_LOG names a file: its start on
    // the monotonic clock (to lay beside a scheduler trace of the core), its time, drawing,
    // presenting and area.
    FILE* passLog = nullptr;
    if (const char* logName = std::getenv("CANTILUNE_BENCH_PASS_LOG"); logName != nullptr && *logName != 0)
    {
        passLog = std::fopen(logName, "we");
        if (passLog != nullptr)
            std::fprintf(passLog, "videos pass start_ns pass_ms drawing_ms presenting_ms megapixels built page_changed "
                                  "cpu_ms faults preempted\n");
    }
    // Where our passes spend their time: drawing into the frame, presenting it, and the area
    // each pass draws (the part reported as changing by the pass before).
    struct Split
    {
        Stats draw;
        Stats present;
        Stats megapixels;
        // Per pass: which pass of its round, and whether a tree was built or the page changed
        // just before it (what a slow pass has in common with others shows there).
        std::vector<int32_t> passInRound;
        std::vector<bool> built;
        std::vector<bool> changedPage;
    };
    // One round of ours: the page changes at its start and half way, every pass paced at 60 Hz;
    // the page's 100 ms tick runs between passes as the application thread's would.
    auto oursRound = [&](bool twoVideos, Stats& passes, Split* split)
    {
        const auto start = Clock::now();
        auto lastTick = start;
        for (int32_t pass = 0; pass < PassesPerRound; ++pass)
        {
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(pass * PassMs * 1000)));
            const bool changing = pass % ChangeEvery == 0;
            if (changing)
            {
                current = (current + 1) % PageCount;
                ours.page->OnLyric(Pages[current]);
                ours.page->OnNextLyric(Pages[(current + 1) % PageCount]);
                if (twoVideos && pass == 0)
                {
                    background = 1 - background;
                    ours.page->OnBackground(videoNames[background], black, black);
                }
            }
            if (Clock::now() - lastTick >= std::chrono::milliseconds(ClsLyricsView::kTickMs))
            {
                lastTick = Clock::now();
                ours.page->OnMessage(0, 0);
            }
            const bool building = ours.root->dirty != 0 || !ours.tree;
            if (building)
                Rebuild(ours);
            const ThreadUse before = ThreadUse::Now();
            const auto passStart = Clock::now();
            ClsRectSet changed;
            int32_t wish = 0;
            ClsRect outside;
            ours.tree->CollectChanges(outside, &wish);
            ours.dirty.Union(outside);
            ours.dirty.Intersect(whole);
            {
                ClsFrameTick moment;
                for (const ClsRect& part : ours.dirty)
                    ours.tree->DrawParts(ours.frame, 255, part, changed, &wish);
            }
            const double drawingMs = Since(passStart);
            if (!ours.dirty.IsEmpty())
                presenter.Present(windowId, ours.frame, ours.dirty.begin(), ours.dirty.Count());
            const double passMs = Since(passStart);
            if (split != nullptr)
            {
                split->draw.ms.push_back(drawingMs);
                split->present.ms.push_back(passMs - drawingMs);
                split->megapixels.ms.push_back(static_cast<double>(ours.dirty.Area()) * 1e-6);
                split->passInRound.push_back(pass);
                split->built.push_back(building);
                split->changedPage.push_back(changing);
            }
            passes.ms.push_back(passMs);
            const ThreadUse after = ThreadUse::Now();
            if (passLog != nullptr && split != nullptr)
                std::fprintf(passLog, "%d %d %" PRId64 " %.3f %.3f %.3f %.3f %d %d %.3f %" PRId64 " %" PRId64 "\n",
                             twoVideos ? 2 : 1, pass,
                             static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        passStart.time_since_epoch())
                                                        .count()),
                             passes.ms.back(), split->draw.ms.back(), split->present.ms.back(),
                             split->megapixels.ms.back(), building ? 1 : 0, changing ? 1 : 0,
                             after.cpuMs - before.cpuMs, after.faults - before.faults,
                             after.preempted - before.preempted);
            ours.dirty = changed;
        }
    };
    // The same round drawn by cairo: the old and the new page at the fade's alphas over the
    // video (two videos cross-fading in the second part), the whole frame each pass.
    auto peerRound = [&](bool twoVideos, Stats& passes)
    {
        const auto start = Clock::now();
        int32_t shown = current;
        int32_t previous = current;
        int32_t video = background;
        int32_t previousVideo = background;
        double changedAt = -1e9;
        double videoChangedAt = -1e9;
        for (int32_t pass = 0; pass < PassesPerRound; ++pass)
        {
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(pass * PassMs * 1000)));
            const double now = Since(start);
            if (pass % ChangeEvery == 0)
            {
                previous = shown;
                shown = (shown + 1) % PageCount;
                changedAt = now;
                if (twoVideos && pass == 0)
                {
                    previousVideo = video;
                    video = 1 - video;
                    videoChangedAt = now;
                }
            }
            const auto passStart = Clock::now();
            const double t = Faded(now - changedAt);
            const double tv = Faded(now - videoChangedAt);
            peer.PaintVideo(renderers[video], 1.0);
            if (tv < 1)
                peer.PaintVideo(renderers[previousVideo], 1.0 - tv);
            if (t < 1)
            {
                peer.Texts(pageTexts[previous], 1.0 - t);
                peer.Texts(stripTexts[previous], 1.0 - t);
            }
            peer.Texts(pageTexts[shown], t);
            peer.Texts(stripTexts[shown], t);
            cairo_surface_flush(peer.window);
            SDL_UpdateWindowSurfaceRects(peerWindow, &peerWhole, 1);
            passes.ms.push_back(Since(passStart));
        }
    };

    Stats oursOne, peerOne, oursTwo, peerTwo;
    Split splitOne, splitTwo;
    // A warm-up round of each, not counted.
    {
        Stats ignored;
        oursRound(false, ignored, nullptr);
        peerRound(false, ignored);
    }
    for (int32_t round = 0; round < rounds; ++round)
    {
        oursRound(false, oursOne, &splitOne);
        peerRound(false, peerOne);
        SDL_PumpEvents();
    }
    for (int32_t round = 0; round < rounds; ++round)
    {
        oursRound(true, oursTwo, &splitTwo);
        peerRound(true, peerTwo);
        SDL_PumpEvents();
    }

    std::printf("Projection page render passes at 1920 x 1080 under Xvfb (MIT-SHM), passes and X server on core %d, "
                "%d rounds of %d passes at 60 Hz each side, interleaved; a page change every %d passes with %d ms "
                "fades\n",
                core, rounds, PassesPerRound, ChangeEvery, FadeMs);
    auto line = [](const char* name, const Stats& s)
    {
        std::printf("  %-44s mean %6.2f ms  95th %6.2f ms  worst %6.2f ms  above 16.7 ms: %d of %zu\n", name, s.Mean(),
                    s.Percentile(0.95), s.Worst(), s.Over(FrameBudgetMs), s.ms.size());
    };
    line("ours, one video", oursOne);
    line("SDL + cairo, one video", peerOne);
    line("ours, two videos cross-fading", oursTwo);
    line("SDL + cairo, two videos cross-fading", peerTwo);
    auto splitLine = [](const char* name, const Split& s)
    {
        std::printf("  %-44s drawing %5.2f ms, presenting %5.2f ms (means), %.2f of 2.07 megapixels a pass\n",
                    name, s.draw.Mean(), s.present.Mean(), s.megapixels.Mean());
    };
    splitLine("ours, one video: of a pass", splitOne);
    splitLine("ours, two videos: of a pass", splitTwo);
    auto slowest = [](const char* name, const Stats& passes, const Split& s)
    {
        std::vector<size_t> order(passes.ms.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const size_t shown = std::min<size_t>(3, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(shown), order.end(),
                          [&](size_t a, size_t b) { return passes.ms[a] > passes.ms[b]; });
        std::printf("  %s, slowest passes:", name);
        for (size_t k = 0; k < shown; ++k)
        {
            const size_t i = order[k];
            std::printf("%s %.2f ms (pass %d of its round, drawing %.2f, presenting %.2f, %.2f MP%s%s)",
                        k == 0 ? "" : ";", passes.ms[i], s.passInRound[i], s.draw.ms[i], s.present.ms[i],
                        s.megapixels.ms[i], s.built[i] ? ", after a build" : "",
                        s.changedPage[i] ? ", page changed" : "");
        }
        std::printf("\n");
    };
    slowest("ours, one video", oursOne, splitOne);
    slowest("ours, two videos", oursTwo, splitTwo);
    std::printf("  draw tree built on the application thread: %zu times, mean %.2f ms, worst %.2f ms\n",
                ours.build.ms.size(), ours.build.Mean(), ours.build.Worst());
    std::printf("mean ratio ours / SDL + cairo: one video %.2f, two videos %.2f (target at most 1.5); worst pass of "
                "ours %.2f ms (target within 16.7 ms)\n",
                peerOne.Mean() > 0 ? oursOne.Mean() / peerOne.Mean() : 0.0,
                peerTwo.Mean() > 0 ? oursTwo.Mean() / peerTwo.Mean() : 0.0, std::max(oursOne.Worst(), oursTwo.Worst()));
    // The worst pass and the 95th percentile against the frame's 16.7 ms, each beside the peer's
    // from the same rounds: on a loaded machine a pass that the scheduler or the X server holds
    // up misses the frame whichever program makes it, and the verdict says so beside ours
    // ("missed, peer too") where the peer's misses it as well; the ratio column and the mean
    // ratios below tell what of it is ours.
    ReportMillisecondsBeside("Projection page pass, one video, worst", oursOne.Worst(), "SDL + cairo",
                             peerOne.Worst(), FrameBudgetMs);
    ReportMillisecondsBeside("Projection page pass, two videos, worst", oursTwo.Worst(), "SDL + cairo",
                             peerTwo.Worst(), FrameBudgetMs);
    ReportMillisecondsBeside("Projection page pass, two videos, 95th percentile", oursTwo.Percentile(0.95),
                             "SDL + cairo", peerTwo.Percentile(0.95), FrameBudgetMs);
    ReportComparison("Projection page pass mean, one video vs SDL + cairo", oursOne.Mean(), "SDL + cairo",
                     peerOne.Mean(), 1.5);
    ReportComparison("Projection page pass mean, two videos vs SDL + cairo", oursTwo.Mean(), "SDL + cairo",
                     peerTwo.Mean(), 1.5);

    if (passLog != nullptr)
        std::fclose(passLog);
    peer.Close();
    SDL_DestroyWindow(peerWindow);
    window.Close();
    ours.tree.reset();
    // The views go first: the backgrounds' loaders close the decoders.
    ours.root->RemoveAllSubviews();
    ours.page = ClsPointer<ClsLyricsView>();
    for (ClsPointer<ClsBackgroundView>& view : peerVideos)
        view->Clear();
    peerRoot->RemoveAllSubviews();
    ours.root = ClsPointer<ClsView>();
    StopWindowSystem();
    RemoveFolder(folder);
    return BenchExitStatus();
}
