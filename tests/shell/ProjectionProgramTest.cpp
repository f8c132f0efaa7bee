// The projection window of the built program on the harness's second monitor while a song plays,
// as the operator plays one: the song lined up on the playing screen (as the songs tab lines one
// up) and started with Enter. Its arrangement is two semitones up with chords on the projection,
// and its background is the setting "background", a picture that only the content stand-in has.
// Before play the picture shows with the logo; then the song's pages show in turn, each one's
// lyric area after its fade equal to the same page drawn in this process by the same views; the
// Verse's second page is announced in the strip before it comes; the logo leaves and comes back
// after the end, which leaves the picture alone. The sound comes from SDL's disk driver two
// semitones up.
#include "core/Globals.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "shell/ExternalView.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/ModelFixtures.h"
#include "support/PictureFixtures.h"
#include "support/PinnedClock.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/Wait.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The song's pages with chords, so that the chord rows show (and move with the key).
std::string WithChords(std::string json)
{
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"\"Intro page\"", "\"[%B]Intro [%4]page\""},
        {"\"Verse line one\"", "\"[%B]Verse line [%6]one\""},
        {"\"Verse line two\"", "\"[%4]Verse line [%B]two\""},
        {"\"Override chorus\"", "\"[%6]Override [%B]chorus\""},
        {"\"End page\"", "\"[%B]End page\""},
    };
    for (const auto& [from, to] : pages)
    {
        for (size_t at = json.find(from); at != std::string::npos; at = json.find(from, at + to.size()))
            json.replace(at, from.size(), to);
    }
    return json;
}

// The pages the arrangement shows, in order. The Pre state between the Verse and the Chorus lasts
// a tenth of a second, and a state that short keeps the page before: its own page never shows.
const std::vector<std::string> kShown = {"[%B]Intro [%4]page", "[%B]Verse line [%6]one",
                                         "[%4]Verse line [%B]two", "[%6]Override [%B]chorus", "[%B]End page"};

// The fixture song with its states long enough that each page stands whole for seconds after its
// fade, even when a slow build on a busy machine lags the sound by seconds: Intro 8 s, Verse 12 s
// (its second page at 6 s), Chorus 8 s, End 10 s; the track files as long as their states. The
// player announces in the strip the next state's first page once it is less than 5 s away, else
// the state's own next page within 5 s: a long Verse lets its second page be announced for
// seconds before the Chorus's takes over.
struct Lengths
{
    const char* file;
    double seconds;
};
const Lengths kTrackSeconds[] = {
    {"intro_main.ogg", 8.0},  {"verse_main.ogg", 12.0},   {"verse_vocals.ogg", 14.0}, {"pre_main.ogg", 0.1},
    {"chorus_main.ogg", 8.0}, {"chorus_vocals.ogg", 8.0}, {"end_main.ogg", 10.0}};

ClsJson LongerSong()
{
    ClsJson song = ParseJson(WithChords(WriteJson(EveningSong::Json())));
    ClsJson& states = song.GetOrAddMember(ClsString("states"));
    for (uint32_t i = 0; i < states.Size(); ++i)
    {
        ClsJson& state = states.GetOrAddElement(i);
        const ClsString name = state.GetMember(ClsString("name")).GetString();
        if (name == "Intro")
            state.GetOrAddMember(ClsString("duration")).SetReal(8.0);
        if (name == "Verse")
        {
            state.GetOrAddMember(ClsString("duration")).SetReal(12.0);
            state.GetOrAddMember(ClsString("pages"))
                .GetOrAddElement(1)
                .GetOrAddMember(ClsString("offset"))
                .SetReal(6.0);
        }
        if (name == "Chorus")
            state.GetOrAddMember(ClsString("duration")).SetReal(8.0);
        if (name == "End")
            state.GetOrAddMember(ClsString("duration")).SetReal(10.0);
    }
    return song;
}

bool WriteTracks(const std::string& contentFolder)
{
    const std::string folder = contentFolder + "/audio/evening-song";
    std::filesystem::create_directories(folder);
    for (const Lengths& track : kTrackSeconds)
    {
        const int64_t frames = static_cast<int64_t>(track.seconds * 44100);
        if (!WriteOggFile(folder + "/" + track.file,
                          Tone(frames, 2, EveningSong::FrequencyOf(track.file), EveningSong::kToneLevel), 2))
            return false;
    }
    return true;
}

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

// Stores the song (with its chords, downloaded) and its arrangements as a synchronisation would
// have, the plain one two semitones up, and the settings; answers the plain arrangement's pages
// as the player gives them to its display targets at the song's start.
std::vector<std::string> Seed(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::string> pages;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000));
    ClsString error;
    EXPECT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ClsDatabase::Instance()->SetClientId(11);
    ClsSong song;
    EXPECT_TRUE(song.FromJson(LongerSong()));
    song.downloaded = true;
    EXPECT_TRUE(song.Insert()) << song.error.CStr();
    const ClsJson arrangements = ParseJson(WithChords(WriteJson(EveningSong::ArrangementsJson())));
    for (uint32_t i = 0; i < arrangements.Size(); ++i)
    {
        ClsArrangement arrangement;
        arrangement.FromJson(arrangements.GetElement(i));
        if (arrangement.id == EveningSong::kPlain)
            arrangement.pitchChange = 2;
        EXPECT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
    }
    for (const auto& [key, value] : settings)
        ClsSettings::Instance()->SetString(ClsString(key.c_str()), ClsString(value.c_str()));
    ClsArrangementSet set;
    set.selectDefault = true;
    EXPECT_TRUE(set.Select(ClsString()));
    if (set.Lookup(EveningSong::kPlain) != nullptr)
        for (const ClsString& page : (*set.Lookup(EveningSong::kPlain))->GetLyricPages())
            pages.push_back(page.CStr());
    ClsSettings::Free();
    ClsDatabase::Free();
    return pages;
}

using Picture = std::vector<XColour>;

// The projection as the program builds it, in this process: its root, page and bare logo, the
// background picture from a folder of this test. The clock is pinned while it draws, so that
// each picture is the page after its fade has ended.
class Reference
{
public:
    Reference(const std::string& contentFolder, const std::vector<std::string>& songPages)
    {
        oldResources_ = ResourceFolder;
        oldContent_ = ContentFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        ContentFolder = ClsString((contentFolder + "/").c_str());
        root_.SetSelf(ClsPointer<ClsView>(&root_, false));
        root_.logo->background = false;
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

// Pixels of the area (less the part it shares with `leave`) that differ from the reference by
// more than a little; counting stops past `enough`.
int32_t Differences(const Picture& seen, const Picture& reference, const ClsLyricsView::Area& area,
                    const ClsLyricsView::Area& leave = {}, int32_t enough = 1 << 30)
{
    int32_t differ = 0;
    for (int32_t y = area.y; y < area.y + area.height && differ <= enough; ++y)
        for (int32_t x = area.x; x < area.x + area.width; ++x)
        {
            if (x >= leave.x && x < leave.x + leave.width && y >= leave.y && y < leave.y + leave.height)
                continue;
            const XColour& a = seen[static_cast<size_t>(y) * kWidth + x];
            const XColour& b = reference[static_cast<size_t>(y) * kWidth + x];
            differ += std::abs(a.r - b.r) > 24 || std::abs(a.g - b.g) > 24 || std::abs(a.b - b.b) > 24;
        }
    return differ;
}

// White ink of the logo's "C" at the page's bottom-left corner (100 x 100 at 15, h - 115), left
// of where the credits begin (their text is white too, and shows at the start of a song). The
// picture has no white of its own.
int32_t LogoInk(const Picture& seen, int32_t creditsLeft)
{
    int32_t ink = 0;
    for (int32_t y = kHeight - 115; y < kHeight - 15; ++y)
        for (int32_t x = 15; x < creditsLeft; ++x)
        {
            const XColour& c = seen[static_cast<size_t>(y) * kWidth + x];
            ink += c.r > 240 && c.g > 240 && c.b > 240;
        }
    return ink;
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
        ASSERT_TRUE(WriteTracks(run.ContentFolder()));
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

    // Every picture to compare with, drawn before the program starts: the page without lyrics,
    // each shown page after its fade, and each page's first line in the next-lyric strip.
    Picture empty;
    std::vector<Picture> pages;
    std::vector<Picture> ahead;
    ClsLyricsView::Area lyricArea;
    ClsLyricsView::Area creditsArea;
    ClsLyricsView::Area stripArea;
    {
        Reference reference(local.Path(), songPages);
        ClsLyricsView& page = reference.Page();
        lyricArea = page.LyricArea();
        creditsArea = page.CreditsArea();
        stripArea = page.NextLyricArea();
        // The lyric area reaches down into the strip's top margin: the strip is compared apart.
        lyricArea.height = stripArea.y - lyricArea.y;
        empty = reference.Draw();
        for (const std::string& text : kShown)
        {
            page.OnNextLyric(ClsString(text.c_str()));
            ahead.push_back(reference.Draw());
            page.OnNextLyric(ClsString());
            page.OnLyric(ClsString(text.c_str()));
            pages.push_back(reference.Draw());
        }
    }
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
            return differ == 0 && LogoInk(seen, creditsArea.x) > 20;
        },
        60000))
        << differ << " pixels differ, logo ink " << LogoInk(seen, creditsArea.x) << " reference "
        << SavePicture(empty, "Projection-before-reference") << "\n"
        << Shot("Projection-before");
    ASSERT_FALSE(content.Requests().empty());

    // Enter plays the song lined up.
    const size_t started = run.Log().size();
    run.MoveOperator(200, 300);
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(run.WaitForLog("ClsPlayingView buttons: End Song | Playing")) << Shot("Projection-started");
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return Projection(seen) && LogoInk(seen, creditsArea.x) == 0; }, 60000))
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
        WaitUntil(
            [&]
            {
                if (!Projection(seen))
                    return false;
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
        bool logged = false;
        for (size_t k = 1; k < count; ++k)
        {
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
        // The Verse's second page is announced for seconds from the Verse's start. (A next state's
        // first page shows in the strip only from when the player takes that state, a second or two
        // ahead for most states, too short to be sure of catching.)
        EXPECT_TRUE(announced[2]) << kShown[2] << " not shown in the strip ahead; reference "
                                  << SavePicture(ahead[2], "Projection-ahead-2-reference");
        // Each page is logged with the tick count and the player's position.
        EXPECT_NE(run.Log().find("ClsLyricsView::OnLyric([%6]Override [%B]chorus) smooth 1 tick "),
                  std::string::npos);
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
            return differ == 0 && LogoInk(seen, creditsArea.x) > 20;
        },
        30000))
        << differ << " pixels differ, logo ink " << LogoInk(seen, creditsArea.x) << "\n"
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
