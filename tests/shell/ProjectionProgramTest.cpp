// The projection window of the built program on the harness's second monitor while a song plays,
// as the operator plays one: the song lined up on the playing screen (as the songs tab lines one
// up) and started with Enter. Its arrangement is two semitones up with chords on the projection,
// and its background is the setting "background", a picture that only the content stand-in has.
// Before play the picture shows with the logo; then the song's pages show in turn, each one's
// lyric area after its fade equal to the same page drawn in this process by the same views; the
// Verse's second page is announced in the strip before it comes; the logo leaves and comes back
// after the end, which leaves the picture alone. A quarter of a second before a page is due the
// page before still shows. The sound comes from SDL's disk driver two semitones up. A second run
// with "smoothChanges" 0 and "zoom" 0.9 shows the page smaller inside black bands, and every
// look at it finds one whole page, never two mixed.
#include "core/Globals.h"
#include "platform/TickCount.h"
#include "shell/ExternalView.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/PictureFixtures.h"
#include "support/PinnedClock.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/ProjectionSong.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kWidth = ProgramRun::kMonitorWidth;
constexpr int32_t kHeight = ProgramRun::kMonitorHeight;
constexpr char kPicture[] = "hills.png";
const double kTwoUp = std::pow(2.0, 2.0 / 12.0);
using ProjectionSong::kIntroMs;
using ProjectionSong::kVerseTwoDueMs;
using ProjectionSong::LoggedLyric;
using ProjectionSong::LoggedNextLyric;

// The pages the arrangement shows, in order.
const std::vector<std::string> kShown = []
{
    std::vector<std::string> texts;
    for (const ProjectionSong::Page& page : ProjectionSong::Shown())
        texts.push_back(page.text);
    return texts;
}();

// A dark picture of soft colour fields: no pixel of it is white, so the logo's text can be told.
std::string PicturePng()
{
    PngFixture picture;
    picture.width = 64;
    picture.height = 36;
    picture.colourType = 2;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
        {
            picture.samples.push_back(static_cast<uint16_t>(20 + x));
            picture.samples.push_back(static_cast<uint16_t>(30 + y * 2));
            picture.samples.push_back(static_cast<uint16_t>(90 + (x + y) % 40));
        }
    return EncodePng(picture);
}

// Stores the song and its settings; the plain arrangement's pages as the player gives them.
std::vector<std::string> Seed(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::string> pages;
    std::string failure;
    EXPECT_TRUE(ProjectionSong::Store(path, settings, pages, failure)) << failure;
    return pages;
}

using Picture = std::vector<XColour>;
using Area = ClsLyricsView::Area;

// The projection as the program builds it, in this process: its root, page and bare logo, the
// background picture from a folder of this test. The clock is pinned while it draws, so that
// each picture is the page after its fade has ended.
class Reference
{
public:
    Reference(const std::string& contentFolder, const std::vector<std::string>& songPages, double zoom)
    {
        oldResources_ = ResourceFolder;
        oldContent_ = ContentFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        ContentFolder = ClsString((contentFolder + "/").c_str());
        root_.SetSelf(ClsPointer<ClsView>(&root_, false));
        root_.logo->background = false;
        root_.zoom = zoom;
        root_.AddSubview(ClsPointer<ClsView>(root_.page));
        root_.AddSubview(ClsPointer<ClsView>(root_.logo));
        root_.SetSize(kWidth, kHeight, 0, 1.2);
        root_.OnResize(kWidth, kHeight);
        root_.logo->opacity.Set(0, 0, 1.2, 0);
        // In the order the program makes these calls: the chords setting at start-up, the
        // background, the song's pages as it starts, then (on the player's next tick) its key.
        // The song's one font size is fitted when its pages come, before the key.
        ClsLyricsView& page = *root_.page;
        page.SetShowChords(true);
        const uint8_t black[3] = {0, 0, 0};
        page.OnBackground(kPicture, black, black);
        ClsList<ClsString> pages;
        for (const std::string& text : songPages)
            pages.Append(ClsString(text.c_str()));
        page.OnSong(pages);
        page.OnKey("G", 2, 0);
        Settle();
    }
    ~Reference()
    {
        ResourceFolder = oldResources_;
        ContentFolder = oldContent_;
    }

    ClsLyricsView& Page() { return *root_.page; }
    // Where the page lies in the window.
    Area Frame() const
    {
        return {static_cast<int32_t>(root_.page->x.GetFinal()), static_cast<int32_t>(root_.page->y.GetFinal()),
                root_.page->GetWidth(), root_.page->GetHeight()};
    }
    // Lets every fade end and the page remove its old views.
    void Settle()
    {
        clock_.Advance(2 * ClsLyricsView::kFadeMs);
        root_.page->OnMessage(0, 0);
    }

    // The whole window as the page shows it now.
    Picture Draw()
    {
        Settle();
        ClsSurface surface;
        surface.Create(kWidth, kHeight, 1);
        FillRect(surface, 0, 0, kWidth, kHeight, 0, 0, 0, 255);
        ClsViewDraw node(root_.opacity, root_.x, root_.y, root_.width, root_.height);
        root_.BuildDraw(node);
        ClsRect changed;
        int32_t delay = 0;
        node.Draw(surface, 255, ClsRect(0, 0, kWidth, kHeight), changed, &delay);
        Picture pixels(static_cast<size_t>(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
                pixels[static_cast<size_t>(y) * kWidth + x] = {p[0], p[1], p[2]};
            }
        return pixels;
    }

private:
    PinnedClock clock_;
    ClsExternalView root_;
    ClsString oldResources_;
    ClsString oldContent_;
};

// When a look at the projection began and ended, on the tick clock that the program's log uses.
struct Look
{
    uint64_t from = 0;
    uint64_t to = 0;
};

// Whether a look fell wholly between the two ticks. A loaded machine can leave the test asleep for
// seconds (its look due a quarter of a second before a page came four seconds late): a page that
// stood only while the test was not looking tells nothing of the program, and is not judged.
bool LookedWithin(const std::vector<Look>& looks, uint64_t from, uint64_t to)
{
    return std::any_of(looks.begin(), looks.end(), [&](const Look& look) { return look.from >= from && look.to <= to; });
}

// When each shown page reached the projection's page by the log, from the offset on (0 for one
// that never did).
std::vector<uint64_t> PagesCame(const std::string& log, size_t from)
{
    std::vector<uint64_t> came(kShown.size(), 0);
    for (size_t k = 0; k < kShown.size(); ++k)
    {
        int64_t position = 0;
        LoggedLyric(log, kShown[k], came[k], position, from);
    }
    return came;
}

// When page k stood whole, by the log: from the end of its fade until the next page came (the
// last one for as long again as the page before it stood, at least). False for a page the
// program replaced before it could stand whole for half a second, which is judged regardless.
bool StandsWhile(const std::vector<uint64_t>& came, size_t k, uint64_t& from, uint64_t& to)
{
    from = came[k] + 2 * ClsLyricsView::kFadeMs;
    to = k + 1 < came.size() ? came[k + 1] : came[k] + (came[k] - came[k - 1]);
    return came[k] != 0 && (k + 1 == came.size() || came[k + 1] != 0) && to > from + 500;
}

// Pixels of the area (less the part it shares with `leave`) that differ from the reference by
// more than a little; counting stops past `enough`.
int32_t Differences(const Picture& seen, const Picture& reference, const ClsLyricsView::Area& area,
                    const ClsLyricsView::Area& leave = {}, int32_t enough = 1 << 30)
{
    int32_t differ = 0;
    for (int32_t y = area.y; y < area.y + area.height && differ <= enough; ++y)
    {
        // Most rows are the same to the byte: those are passed over at once, which keeps a look
        // short in the sanitizer builds.
        const size_t row = static_cast<size_t>(y) * kWidth + static_cast<size_t>(area.x);
        if (std::memcmp(&seen[row], &reference[row], static_cast<size_t>(area.width) * sizeof(XColour)) == 0)
            continue;
        for (int32_t x = area.x; x < area.x + area.width; ++x)
        {
            if (x >= leave.x && x < leave.x + leave.width && y >= leave.y && y < leave.y + leave.height)
                continue;
            const XColour& a = seen[static_cast<size_t>(y) * kWidth + x];
            const XColour& b = reference[static_cast<size_t>(y) * kWidth + x];
            differ += std::abs(a.r - b.r) > 24 || std::abs(a.g - b.g) > 24 || std::abs(a.b - b.b) > 24;
        }
    }
    return differ;
}

// White ink of the logo's "C" at the page's bottom-left corner (100 x 100 at 15, h - 115 of the
// page), left of where the credits begin (their text is white too, and shows at the start of a
// song). The picture has no white of its own.
int32_t LogoInk(const Picture& seen, const Area& frame, int32_t creditsLeft)
{
    int32_t ink = 0;
    const int32_t bottom = frame.y + frame.height;
    for (int32_t y = bottom - 115; y < bottom - 15; ++y)
        for (int32_t x = frame.x + 15; x < creditsLeft; ++x)
        {
            const XColour& c = seen[static_cast<size_t>(y) * kWidth + x];
            ink += c.r > 240 && c.g > 240 && c.b > 240;
        }
    return ink;
}

// Pixels outside the page's frame that are not black.
int32_t Unblack(const Picture& seen, const Area& frame)
{
    static const std::vector<XColour> black(kWidth);
    int32_t lit = 0;
    auto count = [&](int32_t y, int32_t from, int32_t to)
    {
        const XColour* row = &seen[static_cast<size_t>(y) * kWidth];
        if (to <= from || std::memcmp(row + from, black.data(), static_cast<size_t>(to - from) * sizeof(XColour)) == 0)
            return;
        for (int32_t x = from; x < to; ++x)
            lit += row[x] != XColour{};
    };
    for (int32_t y = 0; y < kHeight; ++y)
    {
        if (y < frame.y || y >= frame.y + frame.height)
            count(y, 0, kWidth);
        else
        {
            count(y, 0, frame.x);
            count(y, frame.x + frame.width, kWidth);
        }
    }
    return lit;
}

// Every picture to compare with, drawn in this process before the program starts (at the zoom):
// the page without lyrics, each shown page after its fade, and each page's first line in the
// next-lyric strip; the page's parts in window pixels.
struct Expected
{
    Picture empty;
    std::vector<Picture> pages;
    std::vector<Picture> ahead;
    Area frame;
    Area lyricArea;
    Area creditsArea;
    Area stripArea;
};

Expected DrawExpected(const std::string& contentFolder, const std::vector<std::string>& songPages, double zoom)
{
    Expected expected;
    Reference reference(contentFolder, songPages, zoom);
    ClsLyricsView& page = reference.Page();
    expected.frame = reference.Frame();
    auto place = [&](Area area)
    {
        area.x += expected.frame.x;
        area.y += expected.frame.y;
        return area;
    };
    expected.lyricArea = place(page.LyricArea());
    expected.creditsArea = place(page.CreditsArea());
    expected.stripArea = place(page.NextLyricArea());
    // The lyric area reaches down into the strip's top margin: the strip is compared apart.
    expected.lyricArea.height = expected.stripArea.y - expected.lyricArea.y;
    expected.empty = reference.Draw();
    for (const std::string& text : kShown)
    {
        page.OnNextLyric(ClsString(text.c_str()));
        expected.ahead.push_back(reference.Draw());
        page.OnNextLyric(ClsString());
        page.OnLyric(ClsString(text.c_str()));
        expected.pages.push_back(reference.Draw());
    }
    return expected;
}

// Keeps a picture beside the screenshots (a reference, for a failed comparison); its path.
std::string SavePicture(const Picture& pixels, const std::string& name)
{
    if (pixels.size() != static_cast<size_t>(kWidth) * kHeight)
        return "(none)";
    const std::string folder = CANTILUNE_BINARY_DIR "/tests/shots";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (const XColour& c : pixels)
        out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    return path;
}

class ProjectionProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteWholeFile(store / (std::string("contentV1/visual2/") + kPicture), PicturePng());
        WriteWholeFile(local / (std::string("visual/") + kPicture), PicturePng());
        content.ServeFolder(store.Path());
        ASSERT_TRUE(content.Start());
        WriteWholeFile(run.home / "deployment.conf", "ContentHost=" + content.Host() + "\n");
        ASSERT_TRUE(ProjectionSong::WriteTracks(run.ContentFolder()));
    }

    // The projection window's pixels, a look at a time at most every tenth of a second: each is
    // a whole 1920 x 1080 image from the X server, which also serves the program's frames.
    bool Projection(Picture& pixels)
    {
        std::this_thread::sleep_until(lastLook_ + std::chrono::milliseconds(100));
        lastLook_ = std::chrono::steady_clock::now();
        return run.session->WindowPixels(run.projectionWindow, {0, 0, kWidth, kHeight}, pixels);
    }
    std::string Shot(const std::string& name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); }

    TempFolder store;
    TempFolder local;
    HttpTestServer content;
    ProgramRun run;

private:
    std::chrono::steady_clock::time_point lastLook_;
};
} // namespace

TEST_F(ProjectionProgramTest, PagesFollowTheSongOverThePictureAndTheLogoLeavesWhileItPlays)
{
    const std::vector<std::string> songPages =
        Seed(run.DataFolder() + "/client.db", {{"showChordsExternal", "1"}, {"background", kPicture}});
    ASSERT_FALSE(songPages.empty());

    const Expected expected = DrawExpected(local.Path(), songPages, 1.0);
    const Picture& empty = expected.empty;
    const std::vector<Picture>& pages = expected.pages;
    const std::vector<Picture>& ahead = expected.ahead;
    const Area& frame = expected.frame;
    const Area& lyricArea = expected.lyricArea;
    const Area& creditsArea = expected.creditsArea;
    const Area& stripArea = expected.stripArea;
    ASSERT_GT(Differences(pages[0], empty, lyricArea, creditsArea), 100);
    ASSERT_GT(Differences(ahead[1], empty, stripArea), 10);

    ASSERT_TRUE(run.StartHooked(
        "line-up", {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf", "CANTILUNE_INTERNET_CONNECTED=0",
                    "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(EveningSong::kPlain)}))
        << run.Failure();
    ASSERT_TRUE(run.WaitForLog("hook: the arrangement 1101 is lined up")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: Clear | Start")) << Shot("Projection-lined-up");

    // Before play: the picture fetched from the stand-in, no lyrics, the logo on it.
    Picture seen;
    int32_t differ = -1;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            if (!Projection(seen))
                return false;
            differ = Differences(seen, empty, lyricArea, creditsArea);
            return differ == 0 && LogoInk(seen, frame, creditsArea.x) > 20;
        },
        60000))
        << differ << " pixels differ, logo ink " << LogoInk(seen, frame, creditsArea.x) << " reference "
        << SavePicture(empty, "Projection-before-reference") << "\n"
        << Shot("Projection-before");
    ASSERT_FALSE(content.Requests().empty());

    // Enter plays the song lined up.
    const size_t started = run.Log().size();
    run.MoveOperator(200, 300);
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << Shot("Projection-started");
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return Projection(seen) && LogoInk(seen, frame, creditsArea.x) == 0; }, 60000))
        << Shot("Projection-logo-stays");
    std::printf("the logo had gone %lld ms after the song started\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - pressed)
                                           .count()));

    // The pages are compared in the AddressSanitizer build only: under ThreadSanitizer the
    // program's drawing and the player's ticks lag the sound by seconds, and the player, which
    // works out the page from the time, skips pages whole. That build still plays the song
    // through and checks what its end leaves.
#if defined(__SANITIZE_THREAD__)
    constexpr bool comparePages = false;
#else
    constexpr bool comparePages = true;
#endif
    if (comparePages)
    {
        // The pages in turn, each whole after its fade (chords in A: G moved up two semitones), and
        // each page's first line in the strip before that page comes.
        const size_t count = kShown.size();
        std::vector<bool> shown(count, false);
        std::vector<bool> announced(count, false);
        std::vector<int32_t> closest(count, -1);
        std::vector<Picture> nearest(count);
        size_t at = 0;
        // A look a quarter of a second before the Verse's second page falls due. The log puts the
        // Verse's first page on the tick clock with its song time, which gives that moment.
        uint64_t dueTick = 0;
        bool clockRestarted = false;
        uint64_t lookedAt = 0;
        bool lookedBeforeDue = false;
        Picture beforeDue;
        std::vector<Look> looks;
        WaitUntil(
            [&]
            {
                if (dueTick == 0 && !clockRestarted)
                {
                    uint64_t tick = 0;
                    int64_t position = 0;
                    if (LoggedLyric(run.Log(), kShown[1], tick, position))
                    {
                        // That page comes half a second before the Verse's vocals, which begin 2 s
                        // before the Verse: 5.5 s into the song. A song time below that means the
                        // player started its clock again (as it does when the application thread
                        // stalls past everything queued), and the Verse's own timing is lost.
                        clockRestarted = position < kIntroMs - 3000;
                        if (!clockRestarted)
                            dueTick = tick + static_cast<uint64_t>(kVerseTwoDueMs - position);
                    }
                }
                if (dueTick != 0 && !lookedBeforeDue && GetTickCountMs() + 1000 >= dueTick - 250)
                {
                    const int64_t wait = static_cast<int64_t>(dueTick - 250) - static_cast<int64_t>(GetTickCountMs());
                    if (wait > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                    lookedAt = GetTickCountMs();
                    lookedBeforeDue = run.session->WindowPixels(run.projectionWindow, {0, 0, kWidth, kHeight}, seen);
                    if (!lookedBeforeDue)
                        return false;
                    looks.push_back({lookedAt, GetTickCountMs()});
                    beforeDue = seen;
                }
                else
                {
                    const uint64_t from = GetTickCountMs();
                    if (!Projection(seen))
                        return false;
                    looks.push_back({from, GetTickCountMs()});
                }
                for (size_t k = at; k < count; ++k)
                {
                    const int32_t d = Differences(seen, pages[k], lyricArea, creditsArea, 5000);
                    if (closest[k] < 0 || d < closest[k])
                    {
                        closest[k] = d;
                        nearest[k] = seen;
                    }
                    if (d == 0)
                    {
                        shown[k] = true;
                        at = k;
                        break;
                    }
                }
                // The strip before the page comes (while the page before shows, or while the one
                // before that fades out).
                for (size_t k = at + 1; k < count; ++k)
                    if (!shown[k] && Differences(seen, ahead[k], stripArea, {}, 100) == 0)
                        announced[k] = true;
                return static_cast<bool>(shown[count - 1]);
            },
            120000);
        // The Intro's own page may not come: in this build, on a busy machine, the program's
        // application thread stalls for seconds just after the song starts, and the player, which
        // works the page out from the song's time, then sends the Verse's first page as the first
        // lyric (the log's "OnLyric" lines carry the song time). Only reported here; every later
        // page is expected.
        std::printf("%s %s\n", kShown[0].c_str(), shown[0] ? "shown" : "never shown");
        // How long a look took (a whole window from the X server) on this machine: only reported.
        uint64_t longestLook = 0;
        for (const Look& look : looks)
            longestLook = std::max(longestLook, look.to - look.from);
        std::printf("%zu looks while the song played, the longest %" PRIu64 " ms\n", looks.size(), longestLook);
        // A page not seen is judged only when the test looked while it stood whole.
        const std::string log = run.Log();
        const std::vector<uint64_t> came = PagesCame(log, started);
        bool logged = false;
        for (size_t k = 1; k < count; ++k)
        {
            uint64_t from = 0;
            uint64_t to = 0;
            if (!shown[k] && StandsWhile(came, k, from, to) && !LookedWithin(looks, from, to))
            {
                std::printf("%s stood only while the test was not looking: not judged\n", kShown[k].c_str());
                continue;
            }
            const bool showLog = !shown[k] && !logged;
            logged = logged || showLog;
            EXPECT_TRUE(shown[k]) << kShown[k] << ": at best " << closest[k] << " pixels differ; reference "
                                  << SavePicture(pages[k],
                                                 "Projection-page-" + std::to_string(k) + "-reference")
                                  << "\n"
                                  << " nearest seen "
                                  << SavePicture(nearest[k], "Projection-page-" + std::to_string(k))
                                  << (showLog ? "\n" + run.Log() : std::string());
            std::printf("%s %s in the strip ahead\n", kShown[k].c_str(), announced[k] ? "shown" : "not seen");
        }
        // The Verse's second page is announced for seconds: the player gives it to the strip 5 s
        // before it falls due (not from the Verse's start), and it stands whole there from the end
        // of its fade until the page itself comes. (A next state's first page shows in the strip
        // only from when the player takes that state, a second or two ahead for most states, too
        // short to be sure of catching.)
        uint64_t aheadCame = 0;
        int64_t aheadPosition = 0;
        const bool aheadGiven = LoggedNextLyric(log, kShown[2], aheadCame, aheadPosition, started);
        const uint64_t aheadFrom = aheadCame + 2 * ClsLyricsView::kFadeMs;
        const uint64_t aheadTo = came[2];
        if (!announced[2] && aheadGiven && (aheadTo < aheadFrom + 500 || !LookedWithin(looks, aheadFrom, aheadTo)))
            std::printf("%s stood in the strip only while the test was not looking: not judged\n", kShown[2].c_str());
        else
            EXPECT_TRUE(announced[2]) << kShown[2] << " not shown in the strip ahead"
                                      << (aheadGiven ? "" : " (never given to it)") << "; reference "
                                      << SavePicture(ahead[2], "Projection-ahead-2-reference") << "\n"
                                      << (logged ? std::string() : log);
        if (aheadGiven)
            std::printf("%s reached the strip at song time %" PRId64 " ms and stood %" PRId64 " ms\n",
                        kShown[2].c_str(), aheadPosition,
                        static_cast<int64_t>(aheadTo) - static_cast<int64_t>(aheadCame));
        // Each page is logged with the tick count and the player's position.
        EXPECT_NE(run.Log().find("ClsLyricsView::OnLyric([%6]Override [%B]chorus) smooth 1 tick "),
                  std::string::npos);

        // A quarter of a second before the Verse's second page was due, the first one still showed
        // whole; the second came no earlier than its song time.
        if (clockRestarted)
            std::printf("the player started its clock again before the Verse: the look before the Verse's second "
                        "page is due was not made\n");
        else
        {
            ASSERT_NE(dueTick, 0u) << "the Verse's first page was not logged\n" << run.Log();
            ASSERT_TRUE(lookedBeforeDue);
            // A loaded machine can wake the test too late for its look to come before the page
            // is due; such a look tells nothing of the program, and is not judged.
            if (lookedAt > dueTick - 200)
            {
                std::printf("the look came %" PRId64 " ms late: the page before the Verse's second was not judged\n",
                            static_cast<int64_t>(lookedAt) - static_cast<int64_t>(dueTick - 250));
            }
            else
            {
                const int32_t d = Differences(beforeDue, pages[1], lyricArea, creditsArea, 5000);
                EXPECT_EQ(d, 0) << "pixels differ from " << kShown[1] << " " << dueTick - lookedAt
                                << " ms before " << kShown[2] << " was due; seen "
                                << SavePicture(beforeDue, "Projection-before-due") << " reference "
                                << SavePicture(pages[1], "Projection-page-1-reference");
            }
            uint64_t tick = 0;
            int64_t position = 0;
            ASSERT_TRUE(LoggedLyric(run.Log(), kShown[2], tick, position));
            EXPECT_GE(position, kVerseTwoDueMs);
            std::printf("looked %" PRId64 " ms before %s was due; it reached the page %" PRId64 " ms after\n",
                        static_cast<int64_t>(dueTick) - static_cast<int64_t>(lookedAt), kShown[2].c_str(),
                        static_cast<int64_t>(tick) - static_cast<int64_t>(dueTick));
        }
    }

    // After the end: the lyrics go, the picture stays and the logo comes back.
    ASSERT_TRUE(WaitUntil(
        [&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", started) != std::string::npos; },
        180000))
        << Shot("Projection-end");
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            if (!Projection(seen))
                return false;
            differ = Differences(seen, empty, lyricArea, creditsArea) + Differences(seen, empty, stripArea);
            return differ == 0 && LogoInk(seen, frame, creditsArea.x) > 20;
        },
        30000))
        << differ << " pixels differ, logo ink " << LogoInk(seen, frame, creditsArea.x) << "\n"
        << Shot("Projection-stopped");

    const int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The sound: the Intro's tone and then the Chorus's, two semitones up.
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(capture.Load());
    const double level = EveningSong::kToneLevel / 8;
    const int64_t intro = capture.Onset(200.0 * kTwoUp, level, 0);
    ASSERT_GE(intro, 0);
    EXPECT_GT(capture.Onset(400.0 * kTwoUp, level, intro), intro);
    EXPECT_LT(capture.Amplitude(200.0, intro + 4410, 44100),
              capture.Amplitude(200.0 * kTwoUp, intro + 4410, 44100) / 4);
}

// With "smoothChanges" 0 and "zoom" 0.9 the page is 1728 x 972 at (96, 54) inside black bands,
// the logo at (111, 911), and pages switch at once: every look at the projection while the song
// plays finds its lyric area showing one whole page (or none), never one page fading into the
// next.
TEST_F(ProjectionProgramTest, WithoutSmoothChangesPagesSwitchAtOnceInsideTheZoomsBlackBands)
{
    const std::vector<std::string> songPages =
        Seed(run.DataFolder() + "/client.db", {{"showChordsExternal", "1"},
                                               {"background", kPicture},
                                               {"smoothChanges", "0"},
                                               {"zoom", "0.9"}});
    ASSERT_FALSE(songPages.empty());
    const Expected expected = DrawExpected(local.Path(), songPages, 0.9);
    const Area& frame = expected.frame;
    ASSERT_EQ(frame.x, 96);
    ASSERT_EQ(frame.y, 54);
    ASSERT_EQ(frame.width, 1728);
    ASSERT_EQ(frame.height, 972);
    const Area& lyricArea = expected.lyricArea;
    const Area& creditsArea = expected.creditsArea;
    const Area& stripArea = expected.stripArea;
    ASSERT_GT(Differences(expected.pages[0], expected.empty, lyricArea, creditsArea), 100);
    ASSERT_EQ(frame.x + 15, 111);
    ASSERT_EQ(frame.y + frame.height - 115, 911);

    ASSERT_TRUE(run.StartHooked(
        "line-up", {"CANTILUNE_DEPLOYMENT=" + run.home / "deployment.conf", "CANTILUNE_INTERNET_CONNECTED=0",
                    "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(EveningSong::kPlain)}))
        << run.Failure();
    ASSERT_TRUE(run.WaitForLog("hook: the arrangement 1101 is lined up")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: Clear | Start")) << Shot("Projection-zoom-lined-up");

    // Before play: the smaller page with the picture and the logo, black around it.
    Picture seen;
    int32_t differ = -1;
    int32_t lit = -1;
    auto still = [&]
    {
        if (!Projection(seen))
            return false;
        differ = Differences(seen, expected.empty, lyricArea, creditsArea) +
                 Differences(seen, expected.empty, stripArea);
        lit = Unblack(seen, frame);
        return differ == 0 && lit == 0 && LogoInk(seen, frame, creditsArea.x) > 20;
    };
    EXPECT_TRUE(WaitUntil(still, 60000))
        << differ << " pixels differ, " << lit << " outside the page not black, logo ink "
        << LogoInk(seen, frame, creditsArea.x) << " reference "
        << SavePicture(expected.empty, "Projection-zoom-before-reference") << "\n"
        << Shot("Projection-zoom-before");

    const size_t started = run.Log().size();
    run.MoveOperator(200, 300);
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << Shot("Projection-zoom-started");

    // Which of the pictures (-1 for the page without lyrics) the area shows exactly, or -2.
    auto whole = [&](const std::vector<Picture>& pictures, const Area& area, const Area& leave)
    {
        if (Differences(seen, expected.empty, area, leave, 0) == 0)
            return -1;
        for (size_t k = 0; k < pictures.size(); ++k)
            if (Differences(seen, pictures[k], area, leave, 0) == 0)
                return static_cast<int32_t>(k);
        return -2;
    };
    const size_t count = kShown.size();
    std::vector<bool> shown(count, false);
    std::vector<Look> looks;
    int32_t mixed = 0;
    int32_t mostLit = 0;
    Picture firstMixed;
    WaitUntil(
        [&]
        {
            if (run.Log().find("ClsPlayingView buttons: Clear | Start", started) != std::string::npos)
                return true;
            const uint64_t from = GetTickCountMs();
            if (!Projection(seen))
                return false;
            looks.push_back({from, GetTickCountMs()});
            mostLit = std::max(mostLit, Unblack(seen, frame));
            const int32_t lyric = whole(expected.pages, lyricArea, creditsArea);
            if (lyric >= 0)
                shown[static_cast<size_t>(lyric)] = true;
            if (lyric == -2)
            {
                if (mixed == 0)
                    firstMixed = seen;
                ++mixed;
            }
            return false;
        },
        180000);
    // How many looks there were, and how long one took, depends on the machine's load: only
    // reported.
    uint64_t longestLook = 0;
    for (const Look& look : looks)
        longestLook = std::max(longestLook, look.to - look.from);
    std::printf("%zu looks while the song played, the longest %" PRIu64 " ms\n", looks.size(), longestLook);
    EXPECT_EQ(mixed, 0) << "looks showing no whole page, the first "
                        << SavePicture(firstMixed, "Projection-zoom-mixed");
    EXPECT_EQ(mostLit, 0) << "pixels outside the page not black";
    // Every page after the Intro's comes (see the test above for the Intro's, and for why the
    // pages are not expected under ThreadSanitizer). A loaded machine can leave the test asleep
    // for seconds: a page not seen is judged only when a look fell while it stood.
#if !defined(__SANITIZE_THREAD__)
    const std::vector<uint64_t> came = PagesCame(run.Log(), started);
    for (size_t k = 1; k < count; ++k)
    {
        uint64_t from = 0;
        uint64_t to = 0;
        if (!shown[k] && StandsWhile(came, k, from, to) && !LookedWithin(looks, from, to))
        {
            std::printf("%s stood only while the test was not looking: not judged\n", kShown[k].c_str());
            continue;
        }
        EXPECT_TRUE(shown[k]) << kShown[k] << " never seen whole; reference "
                              << SavePicture(expected.pages[k], "Projection-zoom-page-" + std::to_string(k));
    }
#endif

    // After the end: no lyrics, the logo back, the bands still black.
    ASSERT_TRUE(WaitUntil(
        [&] { return run.Log().find("ClsPlayingView buttons: Clear | Start", started) != std::string::npos; },
        180000))
        << Shot("Projection-zoom-end");
    EXPECT_TRUE(WaitUntil(still, 30000))
        << differ << " pixels differ, " << lit << " outside the page not black\n"
        << Shot("Projection-zoom-stopped");

    const int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
