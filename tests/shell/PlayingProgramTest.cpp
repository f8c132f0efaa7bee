// The playing screen in the program as the operator meets it, signed in: an arrangement lined up
// as the songs tab lines one up, then keys and clicks (XTest) on the operator window start it,
// step on, end the song and take the end back, ask for Soft, Talk and Full and stop it; the
// buttons' texts come from the program's log, the line-up's rows from the screen, the sound from
// SDL's disk driver and the plays from client.db.
#include "audio/AudioDoubleBufferUnit.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Playlist.h"
#include "model/schema/UpgradeDatabase.h"
#include "online/Session.h"
#include "player/MultiPlayer.h"
#include "support/AudioCapture.h"
#include "support/DynamicsFixtures.h"
#include "support/LineUpFixtures.h"
#include "support/ModelFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/ProgramRun.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <sys/wait.h>
#include <vector>

namespace
{
constexpr int32_t kPane = 400;

// The service's own arrangement of the song: four Choruses between Verses, then the End (Intro,
// Verse, Chorus, Verse, Chorus, Verse, Chorus, Verse, Chorus, End). A Chorus row can be clicked
// while it plays for at least 2.9 s of its 5.5 s (the 4.9 s before the End): the screen has
// caught up by then even when the program lags, and each Chorus gives another chance.
constexpr int64_t kService = 1107;
constexpr int64_t kServiceFirstEntry = 1261;

bool StoreServiceArrangement()
{
    using namespace EveningSong;
    const int64_t sections[] = {kIntro, kVerse, kChorus, kVerse, kChorus, kVerse, kChorus, kVerse, kChorus, kEnd};
    std::string text = "{\"id\":" + std::to_string(kService) +
                       ",\"idSong\":501,\"idUser\":null,\"name\":\"Service\",\"background\":\"\",\"colourFrom\":0,"
                       "\"colourTo\":0,\"capoPosition\":0,\"pitchChange\":0,\"tempoChange\":0,\"sections\":[";
    for (size_t i = 0; i < std::size(sections); ++i)
    {
        text += std::string(i > 0 ? "," : "") + "{\"id\":" + std::to_string(kServiceFirstEntry + static_cast<int64_t>(i)) +
                ",\"idArrangement\":" + std::to_string(kService) + ",\"idSection\":" + std::to_string(sections[i]) +
                ",\"sequence\":" + std::to_string(i) + ",\"name\":\"\",\"playVocals\":true,\"overriddenPages\":[]}";
    }
    ClsArrangement arrangement;
    arrangement.FromJson(ParseJson(text + "],\"unusedSections\":[]}"));
    return arrangement.Insert();
}

// The library: the song with its talk section, a playlist of a second arrangement of it (the one
// given), the picture and a pause; signed in (plays are recorded for a user), "talkVolume" 0.25.
void MakeLibrary(ProgramRun& run, int64_t playlistSong = LineUpSong::kShort)
{
    std::filesystem::create_directories(run.DataFolder());
    std::filesystem::create_directories(run.ContentFolder());
    ASSERT_TRUE(ClsDatabase::Instance()->Open(ClsString((run.DataFolder() + "/client.db").c_str()), 30000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    ASSERT_TRUE(ClsDatabase::Instance()->Execute(
        "INSERT INTO Clients(id, name, buildVersion, databaseVersion) VALUES(11, 'Windows PC', 335, 69)"));
    ClsDatabase::Instance()->SetClientId(11);
    std::string failure;
    ASSERT_TRUE(DynamicsSong::Store(run.ContentFolder() + "/", failure)) << failure;
    // Its track files are there: the playlist's "Play Playlist" plays only songs on the device.
    ASSERT_TRUE(StoreServiceArrangement());
    ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1"));
    ClsSession session;
    session.FromJson(ParseJson(R"({"id":4242,"value":"cookie","idUser":31,"idClient":11,)"
                               R"("timeout":"2030-01-01 00:00:00","user":{"id":31,"email":"ann@example.org",)"
                               R"("password":"digest","salt":"s","name":"Ann","maxClients":3}})"));
    ASSERT_TRUE(session.Insert()) << session.error.CStr();
    ClsPlaylist playlist;
    playlist.id = 77;
    playlist.idUser = 31;
    playlist.name = "Sunday";
    playlist.items.Append(LineUpSong::SongItem(playlistSong, 0));
    playlist.items.Append(LineUpSong::PictureItem(LineUpSong::kPicture, 0, 0, 1));
    playlist.items.Append(LineUpSong::PauseItem(2));
    ASSERT_TRUE(playlist.Insert()) << playlist.error.CStr();
    ClsSettings::Instance()->SetInt("session", 4242);
    ClsSettings::Instance()->SetDouble("talkVolume", 0.25);
    ClsSettings::Free();
    ClsDatabase::Free();
}

void Key(ProgramRun& run, const char* key)
{
    RunOnDisplay(run.server.Display(), {"xdotool", "key", key});
}

// The tops of the rows in the "Next" colour ("Next" and "Lined Up") in the playing pane.
std::vector<int32_t> NextRows(ProgramRun& run)
{
    std::vector<int32_t> tops;
    std::vector<XColour> pixels;
    XRect window;
    if (!run.OperatorPixels(pixels, window))
        return tops;
    const XColour next = ScreenColour(ColourAccent.hue, 0.1f, 0.4f);
    for (const XRect& block : FindColourBlocks(pixels, window.width, next, 200))
        if (block.x < kPane && block.y >= 40)
            tops.push_back(block.y);
    return tops;
}

// The Stop button's glyph: the solid white square in the transport band of the playing pane (the
// captions' strokes are thinner), in window coordinates; empty when none shows. Only the band is
// read, quickly: the song plays on meanwhile.
XRect StopGlyph(ProgramRun& run)
{
    const XRect band{0, run.OperatorRect().height - 112, kPane, 112};
    std::vector<XColour> pixels;
    if (!run.session->WindowPixels(run.operatorWindow, band, pixels))
        return {};
    for (XRect block : FindColourBlocks(pixels, band.width, XColour{255, 255, 255}, 15))
    {
        if (block.height < 15)
            continue;
        block.y += band.y;
        return block;
    }
    return {};
}

// The Stop glyph once it has come to rest: the buttons slide when their roles change, and a look
// during the slide finds the glyph on its way.
XRect SettledStopGlyph(ProgramRun& run)
{
    XRect settled{};
    WaitUntil(
        [&]
        {
            const XRect first = StopGlyph(run);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const XRect second = StopGlyph(run);
            if (first.width == 0 || first.x != second.x || first.y != second.y || first.width != second.width ||
                first.height != second.height)
                return false;
            settled = second;
            return true;
        });
    return settled;
}

// The program's log read as it grows: only what was appended since the last look is read.
class LogTail
{
public:
    explicit LogTail(std::string logPath) : path(std::move(logPath)) {}

    const std::string& Text()
    {
        std::ifstream file(path, std::ios::binary);
        if (file)
        {
            file.seekg(static_cast<std::streamoff>(text.size()));
            std::ostringstream more;
            more << file.rdbuf();
            text += more.str();
        }
        return text;
    }
    size_t Size() { return Text().size(); }
    // Waits until one of the texts comes after `from`; its place and which (in `which`), or npos.
    size_t WaitForAny(const std::vector<std::string>& wanted, size_t from, size_t& which, int32_t limitMs = 60000)
    {
        size_t found = std::string::npos;
        WaitUntil(
            [&]
            {
                for (size_t i = 0; i < wanted.size(); ++i)
                {
                    const size_t at = Text().find(wanted[i], from);
                    if (at != std::string::npos && (found == std::string::npos || at < found))
                    {
                        found = at;
                        which = i;
                    }
                }
                if (found == std::string::npos)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return found != std::string::npos;
            },
            limitMs);
        return found;
    }
    // Waits until the text comes after `from`; its place, or npos.
    size_t WaitFor(const std::string& wanted, size_t from, int32_t limitMs = 30000)
    {
        size_t found = std::string::npos;
        WaitUntil(
            [&]
            {
                found = Text().find(wanted, from);
                if (found == std::string::npos)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return found != std::string::npos;
            },
            limitMs);
        return found;
    }
    // The rows' statuses as last logged at or after `from` ("" when none was).
    std::string Statuses(size_t from)
    {
        const std::string mark = "ClsPlayingListView statuses: ";
        const std::string& all = Text();
        const size_t at = all.rfind(mark);
        if (at == std::string::npos || at < from)
            return "";
        const size_t end = all.find('\n', at);
        return all.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
    }
    // Waits until statuses logged at or after `from` (any of them) hold the text; false after
    // the limit.
    bool WaitForStatus(const std::string& wanted, size_t from, int32_t limitMs = 30000)
    {
        const std::string mark = "ClsPlayingListView statuses: ";
        return WaitUntil(
            [&]
            {
                const std::string& all = Text();
                for (size_t at = all.find(mark, from); at != std::string::npos; at = all.find(mark, at + 1))
                {
                    const size_t end = all.find('\n', at);
                    if (all.substr(at, end == std::string::npos ? std::string::npos : end - at).find(wanted) !=
                        std::string::npos)
                        return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            },
            limitMs);
    }

    // The first statuses line logged at or after `from` (waiting for it), and its end in
    // `end`; "" after the limit.
    std::string NextStatuses(size_t from, int32_t limitMs = 60000, size_t* end = nullptr)
    {
        const std::string mark = "ClsPlayingListView statuses: ";
        const size_t at = WaitFor(mark, from, limitMs);
        if (at == std::string::npos)
            return "";
        const size_t lineEnd = WaitFor("\n", at, limitMs);
        if (lineEnd == std::string::npos)
            return "";
        if (end != nullptr)
            *end = lineEnd + 1;
        return Text().substr(at + mark.size(), lineEnd - at - mark.size());
    }

    std::string path;
    std::string text;
};

// The row ("item:row") that a statuses line gives the status, or "".
std::string RowWithStatus(const std::string& statuses, const std::string& status)
{
    const size_t at = statuses.find(" " + status);
    if (at == std::string::npos)
        return "";
    const size_t comma = statuses.rfind(", ", at);
    const size_t start = comma == std::string::npos ? 0 : comma + 2;
    return statuses.substr(start, at - start);
}

// The middle of the row shown in the "Playing" colour in the playing pane, read from one column
// of the window (quick: the list may scroll at any change-over), or -1. The column must show the
// same twice 100 ms apart: rows fade to their colours and the list glides when it scrolls.
int32_t PlayingRowY(ProgramRun& run)
{
    std::vector<XColour> column;
    std::vector<XColour> again;
    const XRect window = run.OperatorRect();
    if (!run.session->WindowPixels(run.operatorWindow, {kPane / 2, 0, 1, window.height}, column))
        return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!run.session->WindowPixels(run.operatorWindow, {kPane / 2, 0, 1, window.height}, again) || again != column)
        return -1;
    // The accent's hue at the "Playing" saturation; the row's bar darkens the part played.
    const XColour playing = ScreenColour(ColourAccent.hue, 0.7f, 0.8f);
    auto isPlaying = [&](const XColour& c)
    {
        const int32_t high = std::max({c.r, c.g, c.b});
        const int32_t low = std::min({c.r, c.g, c.b});
        const bool sameOrder = (c.b >= c.g) == (playing.b >= playing.g) && (c.g >= c.r) == (playing.g >= playing.r);
        const int32_t spread = (high - low) * 10;
        return sameOrder && high >= 140 && high <= 215 && spread >= high * 6 && spread <= high * 8;
    };
    int32_t best = -1;
    int32_t bestLength = 0;
    int32_t runStart = -1;
    for (int32_t y = 40; y <= static_cast<int32_t>(column.size()); ++y)
    {
        const bool in = y < static_cast<int32_t>(column.size()) && isPlaying(column[static_cast<size_t>(y)]);
        if (in && runStart < 0)
            runStart = y;
        if (!in && runStart >= 0)
        {
            if (y - runStart > bestLength)
            {
                bestLength = y - runStart;
                best = (runStart + y) / 2;
            }
            runStart = -1;
        }
    }
    return bestLength >= 15 ? best : -1;
}
// The tone of a state's main track and how long the track sounds from the state's start (the
// End's rings on a second past the state); no tone for the short Pre and the silent Start.
struct MainTrack
{
    double tone = 0.0;
    int64_t frames = 0;
};

MainTrack MainTrackOf(int64_t state)
{
    auto of = [](double tone, double seconds) { return MainTrack{tone, static_cast<int64_t>(seconds * 44100)}; };
    switch (state)
    {
    case EveningSong::kIntroState:
        return of(200.0, 3.0);
    case EveningSong::kVerseState:
        return of(300.0, 3.0);
    case EveningSong::kChorusState:
        return of(400.0, 5.5);
    case EveningSong::kEndState:
        return of(600.0, 2.5);
    case DynamicsSong::kSoftChorusState:
        return of(DynamicsSong::kSoftChorusTone, DynamicsSong::kStateSeconds);
    case DynamicsSong::kBreakDownState:
        return of(DynamicsSong::kBreakDownTone, DynamicsSong::kStateSeconds);
    default:
        return MainTrack();
    }
}

// The places the program logged, for a failure message.
std::string DescribePlaces(const std::vector<LoggedStateStart>& starts, const std::vector<LoggedFade>& fades)
{
    std::string places;
    for (const LoggedStateStart& start : starts)
        places += "run " + std::to_string(start.run) + " frame " + std::to_string(start.frame) + ": state " +
                  std::to_string(start.state) + ", " + std::to_string(start.lateTracks) + " tracks late\n";
    for (const LoggedFade& fade : fades)
        places += "run " + std::to_string(fade.run) + " frame " + std::to_string(fade.frame) + ": fade speed " +
                  std::to_string(fade.speed) + (fade.in ? " in\n" : " out\n");
    return places;
}

// Each state's tone sets in at its change-over, within 2 ms of the output frame logged for it
// (plays: each of the output's plays frame by frame as the graph rendered it). Judged where the
// tone sets in afresh at a steady level: not where the same section goes on from itself (a
// repeat, the deferred Verse), nor under a faster fade, nor where the play stopped first, nor
// where a track of the state started late (the program fell behind and the track lost its
// beginning). Answers how many were judged.
int32_t ExpectStatesOnTime(const std::vector<DiskCapture>& plays, const std::vector<LoggedStateStart>& starts,
                           const std::string& places)
{
    constexpr double kOnTime = 0.002 * 44100.0;
    int32_t judged = 0;
    for (const LoggedStateStart& start : starts)
    {
        const double tone = MainTrackOf(start.state).tone;
        if (start.lateTracks > 0 || tone == 0.0 || start.run >= plays.size())
            continue;
        const DiskCapture& play = plays[start.run];
        const int64_t due = static_cast<int64_t>(start.frame);
        if (due < 8820 || due + 8820 + 8192 > play.Frames())
            continue;
        const double level = play.Amplitude(tone, due + 8820, 8192);
        const double early = play.Amplitude(tone, due + 2205, 4410);
        const double before = play.Amplitude(tone, due - 6615, 4410);
        if (level < EveningSong::kToneLevel * 0.1 || std::fabs(20.0 * std::log10(early / level)) > 1.0 ||
            before > level * 0.1)
            continue;
        ++judged;
        EXPECT_NEAR(static_cast<double>(play.Onset(tone, level, due - 8820, 2048)), static_cast<double>(due), kOnTime)
            << "state " << start.state << " (" << start.name << ") at frame " << due << " of run " << start.run << "\n"
            << places;
    }
    return judged;
}

// The rate at which a fade out lowered the level, in dB per second, measured where it alone was
// at work: from its logged frame to the next fade's (or the end of its play), until the level
// drops below a thousandth of the tone's. The master's gain steps once per piece the graph
// renders, from the logged frame on, so the level is read a piece at a time, each at one gain,
// in stretches over which the same tracks of the tone measured sound (the main track of the
// state the piece lies wholly inside, and any other track of that tone sounding across the whole
// piece: the End rings on into what follows, and the next song may begin with its End). Their
// sum follows the master's gain, so each stretch falls at the fade's rate whatever level it
// starts from: the slope is fitted to all stretches at once, each at a level of its own. The
// pieces read go to `pieces`.
double FadeRate(const DiskCapture& play, const std::vector<LoggedStateStart>& starts, const LoggedFade& fade,
                int64_t to, int32_t& pieces)
{
    const int64_t piece = ClsAudioDoubleBufferUnit::PieceFrames;
    std::vector<std::vector<std::pair<double, double>>> stretches(1);
    std::vector<const LoggedStateStart*> lastSounding;
    for (int64_t at = static_cast<int64_t>(fade.frame); at + piece <= to; at += piece)
    {
        const LoggedStateStart* state = nullptr;
        bool inside = true;
        for (const LoggedStateStart& start : starts)
        {
            if (start.run != fade.run)
                continue;
            const int64_t begins = static_cast<int64_t>(start.frame);
            if (begins <= at && (state == nullptr || begins >= static_cast<int64_t>(state->frame)))
                state = &start;
            if (begins > at && begins < at + piece)
                inside = false;
        }
        const MainTrack track = state != nullptr ? MainTrackOf(state->state) : MainTrack();
        std::vector<const LoggedStateStart*> sounding;
        for (const LoggedStateStart& start : starts)
        {
            const int64_t begins = static_cast<int64_t>(start.frame);
            const int64_t ends = begins + MainTrackOf(start.state).frames;
            if (start.run != fade.run || track.tone == 0.0 || MainTrackOf(start.state).tone != track.tone ||
                ends <= at || begins >= at + piece)
                continue;
            if (begins > at || ends < at + piece)
                inside = false; // a track of the tone begins or ends within the piece
            sounding.push_back(&start);
        }
        if (!inside || track.tone == 0.0 || sounding != lastSounding)
        {
            if (!stretches.back().empty())
                stretches.emplace_back();
            lastSounding = inside ? sounding : std::vector<const LoggedStateStart*>();
            if (!inside || track.tone == 0.0)
                continue;
        }
        const double level = play.Amplitude(track.tone, at, piece);
        if (level < EveningSong::kToneLevel * 0.001)
            break;
        stretches.back().emplace_back(static_cast<double>(at) / 44100.0, 20.0 * std::log10(level));
    }
    // Least squares within the stretches.
    double sxx = 0.0;
    double sxy = 0.0;
    pieces = 0;
    for (const auto& stretch : stretches)
    {
        if (stretch.size() < 2)
            continue;
        double mx = 0.0;
        double my = 0.0;
        for (const auto& [x, y] : stretch)
        {
            mx += x / static_cast<double>(stretch.size());
            my += y / static_cast<double>(stretch.size());
        }
        for (const auto& [x, y] : stretch)
        {
            sxx += (x - mx) * (x - mx);
            sxy += (x - mx) * (y - my);
        }
        pieces += static_cast<int32_t>(stretch.size());
    }
    return sxx > 0.0 ? sxy / sxx : 0.0;
}
} // namespace

TEST(PlayingProgramTest, TheOperatorPlaysEndsTakesBackTalksAndStopsASong)
{
    ProgramRun run;
    MakeLibrary(run);
    ASSERT_TRUE(run.StartHooked("line-up", {"CANTILUNE_INTERNET_CONNECTED=0",
                                            "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(DynamicsSong::kDynamic)}))
        << run.Failure();
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
    // Waits for a line of the buttons' log after everything logged so far.
    size_t seenUpTo = 0;
    auto buttons = [&](const std::string& texts)
    {
        const std::string line = "ClsPlayingView buttons: " + texts + "\n";
        size_t found = std::string::npos;
        WaitUntil(
            [&]
            {
                found = run.Log().find(line, seenUpTo);
                return found != std::string::npos;
            },
            60000);
        if (found != std::string::npos)
            seenUpTo = found + line.size();
        return found != std::string::npos;
    };
    ASSERT_TRUE(run.WaitForLog("hook: the arrangement 1106 is lined up")) << run.Log();
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Playing-idle");
    ASSERT_TRUE(WaitUntil([&] { return !NextRows(run).empty(); })) << shot("Playing-idle-next");
    run.SaveShot("Playing-idle");

    // Enter starts the song; the playlist comes after it.
    Key(run, "Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Playing-started");
    ASSERT_TRUE(run.WaitForLog("hook: the playlist is appended")) << run.Log();
    // Escape lines up the End; Enter takes the song back to where it was. Both within the Chorus
    // (5.5 s: the row after it is lined up as it starts), so that the End cannot play first.
    ASSERT_TRUE(run.WaitForLog("ClsArrangementPlayer::LineUp(1106, " + std::to_string(DynamicsSong::kSoftChorus) +
                               ")"))
        << run.Log();
    Key(run, "Escape");
    ASSERT_TRUE(buttons("Fade | Resume, Talk | Soft | Full")) << shot("Playing-end");
    Key(run, "Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Playing-resumed");

    // Talk, before the song gets to its End: a countdown, then the talk section plays again and
    // again and the End is not offered.
    XRect window = run.OperatorRect();
    const int32_t dynamicsY = window.height - 112 + 10 + 52 + 20;
    const int32_t t = (kPane - 36) / 3;
    const int32_t talkX = kPane / 2 - t / 2 - t - 8 + t / 2;
    const int32_t softX = kPane / 2;
    const int32_t fullX = kPane / 2 + t / 2 + 8 + t / 2;
    run.ClickOperator(talkX, dynamicsY);
    ASSERT_TRUE(run.WaitForLog(", Talk in ")) << shot("Playing-talk-asked");
    ASSERT_TRUE(buttons("Fade | Playing, Talk | Soft | Full")) << shot("Playing-talking");
    run.SaveShot("Playing-talking");
    // The talk section's own row (the fifth) reads "Playing" while it sounds.
    const size_t talkAsked = run.Log().find(", Talk in ");
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find("0:4 Playing", talkAsked) != std::string::npos; }, 30000))
        << shot("Playing-talk-row");
    // On the screen too: a row below the one lined up shows in the "Playing" colour.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            const int32_t playingY = PlayingRowY(run);
            const std::vector<int32_t> next = NextRows(run);
            return playingY >= 0 && !next.empty() && playingY > next.front();
        },
        30000))
        << shot("Playing-talk-row-shown");

    // The arrows reach the line-up's steps (Up and Down too: the list's own scrolling does not
    // take them), and the rows show where the line-up stands. They are pressed as the talk
    // section starts again (the list advances), each back and forth, so that the song goes on
    // talking whenever the program takes them: a step taken in the change-over (the player takes
    // the next repeat 0.6 s before the 2 s section ends) defers the row after the one reached,
    // and the next press takes that back; the line-up never stands on the End, which Soft would
    // play, ending the song before Full.
    const std::string advanced = "ClsPlayingListView::Advance()";
    ASSERT_TRUE(WaitUntil([&] { return run.Log().find(advanced, seenUpTo) != std::string::npos; }, 30000))
        << shot("Playing-talk-repeats");
    seenUpTo = run.Log().find(advanced, seenUpTo) + advanced.size();
    for (const auto& [key, step] : std::vector<std::pair<const char*, const char*>>{
             {"Right", "Move(false)"}, {"Left", "Move(true)"}, {"Down", "Move(false)"}, {"Up", "Move(true)"}})
    {
        Key(run, key);
        const std::string line = std::string("ClsPlayingListView::") + step;
        ASSERT_TRUE(WaitUntil([&] { return run.Log().find(line, seenUpTo) != std::string::npos; })) << key;
        seenUpTo = run.Log().find(line, seenUpTo) + line.size();
    }
    run.SaveShot("Playing-steps");

    // Soft and then Full, each counting down to its change.
    run.ClickOperator(softX, dynamicsY);
    ASSERT_TRUE(run.WaitForLog("| Soft in ")) << shot("Playing-soft");
    run.ClickOperator(fullX, dynamicsY);
    ASSERT_TRUE(run.WaitForLog("| Full in ")) << shot("Playing-full");

    // Escape until playback stops: the End (unless the song has got there by itself), then the
    // fade, faster, and at once.
    const size_t stopping = seenUpTo;
    size_t pressed = stopping;
    for (int32_t press = 0; press < 8 && run.Log().find("ClsPlayingView buttons: Clear | Start", stopping) ==
                                             std::string::npos;
         ++press)
    {
        Key(run, "Escape");
        WaitUntil([&] { return run.Log().find("ClsPlayingView::OnFadeButton()", pressed) != std::string::npos; });
        pressed = run.Log().find("ClsPlayingView::OnFadeButton()", pressed) + 1;
    }
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Playing-stopped");
    EXPECT_NE(run.Log().find("ClsPlayingView buttons: Stop | Play", stopping), std::string::npos);
    run.SaveShot("Playing-stopped");

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The sound: the talk section 12 dB below the Intro ("talkVolume" 0.25). A tone's levels are
    // those of the stretches of 2048 frames in which it sounds alone (the talk section glides
    // out once Full is asked for, under the next section's tone, whose leakage into a short
    // stretch would lift the estimate). The Intro's is its loudest; the talk section's is the
    // middle of its levels, the level it holds while Talk is in force: when an arrow left the
    // talk section's own row lined up, Soft plays that row once at full level, as it should,
    // and its loudest stretch is then that one.
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(capture.Load());
    std::vector<double> songTones = {DynamicsSong::kSoftChorusTone, DynamicsSong::kBreakDownTone};
    for (const EveningSong::Track& track : EveningSong::kTracks)
        songTones.push_back(track.frequency);
    auto aloneLevels = [&](double frequency)
    {
        std::vector<double> levels;
        for (int64_t at = 0; at + 2048 <= capture.Frames(); at += 1024)
        {
            const double own = capture.Amplitude(frequency, at, 2048);
            bool alone = true;
            for (double other : songTones)
            {
                if (other != frequency && capture.Amplitude(other, at, 2048) > own * 0.1)
                    alone = false;
            }
            if (alone)
                levels.push_back(own);
        }
        return levels;
    };
    std::vector<double> introLevels = aloneLevels(200.0);
    ASSERT_FALSE(introLevels.empty());
    const double introLevel = *std::max_element(introLevels.begin(), introLevels.end());
    // Stretches of silence count as "alone" too: only those where the talk section sounds.
    std::vector<double> talkLevels;
    for (double level : aloneLevels(DynamicsSong::kBreakDownTone))
    {
        if (level > introLevel * 0.05)
            talkLevels.push_back(level);
    }
    ASSERT_FALSE(talkLevels.empty());
    std::nth_element(talkLevels.begin(), talkLevels.begin() + talkLevels.size() / 2, talkLevels.end());
    const double talkLevel = talkLevels[talkLevels.size() / 2];
    ASSERT_GT(introLevel, 0.0);
    ASSERT_GT(talkLevel, 0.0);
    EXPECT_NEAR(20.0 * std::log10(talkLevel / introLevel), -12.04, 0.5)
        << introLevel << " " << talkLevel << " of " << talkLevels.size() << " stretches";

    // A play of the song (and of the playlist's, when it got there), on the projection, each with
    // its change record.
    const std::string database = run.DataFolder() + "/client.db";
    EXPECT_EQ(SqliteShell(database, "SELECT COUNT(*) > 0, MIN(externalScreen), MIN(idUser), MAX(idUser), "
                                    "MIN(idSong) FROM Plays;"),
              "1|1|31|31|501\n")
        << SqliteShell(database, "SELECT * FROM Plays;");
    EXPECT_EQ(SqliteShell(database, "SELECT COUNT(*) = (SELECT COUNT(*) FROM Plays) FROM Changes WHERE idTable = 1 "
                                    "AND idObject IN (SELECT id FROM Plays);"),
              "1\n");
}

// The rest of an operator's service in the program: a song lined up (the service's arrangement:
// Intro, Verse and Chorus four times, End) and started, a playlist of a second song, a picture and a
// pause appended; the arrows and a swipe each way; Right while the player takes the next
// section already ("Lined Up"); the playing row clicked until it keeps repeating; the song ended
// and taken back, then ended; the second song ended into the picture ("Showing", "Next") and the
// pause ("Pausing", "Resume") to the end of the line-up; started again and stopped with Escape,
// one Enter on "Play" on the way. Every step waits for what the program logs (the rows'
// statuses, the buttons), never for a time.
TEST(PlayingProgramTest, TheOperatorStepsRepeatsAndPlaysThroughPictureAndPause)
{
#if defined(__SANITIZE_THREAD__)
    // A real-time script that races its songs where it must (the fades after the restart have
    // to come before the second song ends), and under ThreadSanitizer the script is the slow
    // side: the program takes each key and click within tens of milliseconds, but on a heavily
    // loaded machine (load 20 and more on eight processors) the script's own screenshots and
    // log reads fell behind by more than the second song's length after the fade was taken
    // back, so that no stretch of the faster fades was left to measure (one run in seven; the
    // other six passed at load 11 to 20). The AddressSanitizer build runs it; the player's
    // threads are covered in process.
    GTEST_SKIP() << "real-time script, run in the AddressSanitizer build";
#endif
    ProgramRun run;
    MakeLibrary(run, DynamicsSong::kDynamic);
    ASSERT_TRUE(run.StartHooked("line-up", {"CANTILUNE_INTERNET_CONNECTED=0",
                                            "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(kService)}))
        << run.Failure();
    LogTail log(run.LogPath());
    auto shot = [&](const char* name) { return "shot " + run.SaveShot(name) + "\n" + log.Text(); };
    size_t mark = 0;
    // Waits for the buttons after the mark and moves the mark past them.
    auto buttons = [&](const std::string& texts, int32_t limitMs = 60000)
    {
        const std::string line = "ClsPlayingView buttons: " + texts + "\n";
        const size_t found = log.WaitFor(line, mark, limitMs);
        if (found != std::string::npos)
            mark = found + line.size();
        return found != std::string::npos;
    };
    auto key = [&](const char* name) { RunOnDisplay(run.server.Display(), {"xdotool", "key", name}); };
    auto swipe = [&](int32_t dx)
    {
        const int32_t x0 = 1000;
        const int32_t y0 = 450;
        run.MoveOperator(x0, y0);
        run.session->Button(1, true);
        run.session->Sync();
        for (int32_t i = 1; i <= 8; ++i)
            run.MoveOperator(x0 + dx * i / 8, y0);
        run.session->Button(1, false);
        run.session->Sync();
    };
    ASSERT_NE(log.WaitFor("hook: the arrangement " + std::to_string(kService) + " is lined up", 0, 60000),
              std::string::npos)
        << log.Text();
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Service-idle");
    ASSERT_TRUE(log.WaitForStatus("0:0 Next", 0)) << shot("Service-idle");

    // Enter starts the song; the playlist comes after it, its rows after the song's.
    size_t pressed = log.Size();
    key("Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Service-started");
    ASSERT_TRUE(log.WaitForStatus("0:0 Playing", pressed)) << shot("Service-started");
    // The frames the sound device has played so far: the disk driver writes them as it goes.
    // From here on its pace is set against the wall clock's: a loaded machine may hold it up.
    const std::string capturePath = run.home / "capture.raw";
    auto heardFrames = [&]
    {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(capturePath, error);
        return error ? int64_t(0) : static_cast<int64_t>(bytes / 4);
    };
    const auto paceFrom = std::chrono::steady_clock::now();
    const int64_t heardAtStart = heardFrames();
    ASSERT_NE(log.WaitFor("hook: the playlist is appended", 0), std::string::npos) << log.Text();

    // Right while the player has taken a Verse already (its vocals start 2 s ahead, so the
    // player takes it 2.6 s before it plays): the step is deferred, the row "Lined Up". What the
    // step did is read from the statuses the program logs as it takes the key; one it takes after
    // the change-over (it lags) is an ordinary step, and the next Verse gives another chance.
    bool deferred = false;
    size_t verseFrom = pressed;
    for (int32_t attempt = 0; attempt < 4 && !deferred; ++attempt)
    {
        const size_t taken = log.WaitFor("verse_vocals.ogg", verseFrom, 60000);
        ASSERT_NE(taken, std::string::npos) << shot("Service-no-verse");
        verseFrom = taken + 1;
        const size_t stepped = log.Size();
        key("Right");
        const size_t moved = log.WaitFor("ClsPlayingListView::Move(false)", stepped, 60000);
        ASSERT_NE(moved, std::string::npos) << shot("Service-no-step");
        deferred = log.NextStatuses(moved).find(" Lined Up") != std::string::npos;
    }
    ASSERT_TRUE(deferred) << shot("Service-lined-up");
    run.SaveShot("Service-lined-up");

    // The playing row clicked: it plays again ("Play & Repeat"); clicked once more it keeps
    // repeating. A click that the player takes in a change-over is deferred instead; the row
    // that plays then is clicked again.
    // Only a Chorus row is clicked (the service's 0:2, 0:4, 0:6 and 0:8, Dynamic's 1:2): 5.5 s
    // long, the first 2.9 s of it are no change-over (a Verse is taken 2.6 s ahead, so a Verse
    // followed by a Verse is nearly all change-over), and only while the statuses stand as they
    // did when the row was found on the screen. Each click is judged by the statuses the
    // program logs as it selects the row.
    auto clickable = [](const std::string& row)
    { return row == "0:2" || row == "0:4" || row == "0:6" || row == "0:8" || row == "1:2"; };
    // Clicks the row at y; the statuses logged as the program took the click ("" when the click
    // selected no row).
    auto clickRow = [&](int32_t y)
    {
        const size_t clicked = log.Size();
        run.ClickOperator(kPane / 2, y);
        const size_t selected = log.WaitFor("ClsPlayingListView::LineUpRow(", clicked, 20000);
        return selected == std::string::npos ? std::string() : log.NextStatuses(selected);
    };
    std::string repeating;
    for (int32_t click = 0; click < 16 && repeating.empty(); ++click)
    {
        int32_t y = -1;
        std::string statuses;
        std::string row;
        auto since = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                // The screen follows the statuses a little later (rows fade, the list glides; a
                // slow build draws late): only statuses that have stood for a second are used.
                if (log.Statuses(0) != statuses)
                {
                    statuses = log.Statuses(0);
                    since = std::chrono::steady_clock::now();
                    return false;
                }
                if (std::chrono::steady_clock::now() - since < std::chrono::seconds(1))
                    return false;
                row = RowWithStatus(statuses, "Playing").empty() ? RowWithStatus(statuses, "Play & Repeat")
                                                                 : RowWithStatus(statuses, "Playing");
                if (!clickable(row))
                    return false;
                y = PlayingRowY(run);
                return y >= 0 && log.Statuses(0) == statuses;
            },
            120000))
            << shot("Service-no-playing-row");
        // "Play & Repeat": the second click at once, on the same row.
        if (RowWithStatus(clickRow(y), "Play & Repeat") == row)
            clickRow(y);
        repeating = RowWithStatus(log.Statuses(0), "Keep Repeating");
    }
    ASSERT_FALSE(repeating.empty()) << shot("Service-keep-repeating");
    run.SaveShot("Service-keep-repeating");
    // It plays again at the change-over and keeps repeating.
    const size_t repeatFrom = log.Size();
    ASSERT_NE(log.WaitFor("ClsPlayingListView::Advance()", repeatFrom), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return log.Statuses(0).find(repeating + " Keep Repeating") != std::string::npos; },
                          30000))
        << shot("Service-repeated");
    const int32_t repeatedItem = std::stoi(repeating.substr(0, repeating.find(':')));
    const int32_t repeatedRow = std::stoi(repeating.substr(repeating.find(':') + 1));

    // The arrows and a swipe each way step the line-up (the row reached keeps repeating once it
    // plays).
    for (const auto& [step, expected] : std::vector<std::pair<std::function<void()>, const char*>>{
             {[&] { key("Right"); }, "Move(false)"},
             {[&] { key("Left"); }, "Move(true)"},
             {[&] { swipe(150); }, "Move(false)"},
             {[&] { swipe(-150); }, "Move(true)"}})
    {
        const size_t before = log.Size();
        step();
        ASSERT_NE(log.WaitFor(std::string("ClsPlayingListView::") + expected, before), std::string::npos) << expected;
    }
    run.SaveShot("Service-steps");

    // Escape offers the End ("End Song"), Enter takes it back ("Resume"), Escape ends the song.
    auto lastButtons = [&]
    {
        const std::string head = "ClsPlayingView buttons: ";
        const std::string& all = log.Text();
        const size_t at = all.rfind(head);
        if (at == std::string::npos)
            return std::string();
        return all.substr(at + head.size(), all.find('\n', at) - at - head.size());
    };
    ASSERT_TRUE(WaitUntil([&] { return lastButtons().rfind("End Song | ", 0) == 0; }, 30000)) << shot("Service-no-end");
    mark = log.Size();
    const size_t ending = mark;
    key("Escape");
    ASSERT_TRUE(buttons("Fade | Resume, Talk | Soft | Full")) << shot("Service-end");
    key("Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Service-resumed");
    pressed = log.Size();
    key("Escape");
    ASSERT_TRUE(buttons("Fade | Resume, Talk | Soft | Full")) << shot("Service-end-again");

    // The End plays, then the second song; Escape ends it too, and the picture shows.
    auto playingRow = [&]
    {
        const std::string last = log.Statuses(0);
        for (const char* status : {"Playing", "Play & Repeat", "Keep Repeating"})
            if (const std::string row = RowWithStatus(last, status); !row.empty())
                return row;
        return std::string();
    };
    // (When the second song's Chorus was the one that kept repeating, it is the song just ended.)
    if (repeatedItem == 0)
    {
        ASSERT_TRUE(WaitUntil([&] { return playingRow().rfind("1:", 0) == 0; }, 60000)) << shot("Service-second-song");
        run.SaveShot("Service-second-song");
        // Until its End is lined up ("Next", or "Lined Up" when the press came in a change-over),
        // as the statuses logged with each press say.
        for (int32_t press = 0; press < 3 && log.Statuses(0).find("1:5 ") == std::string::npos; ++press)
        {
            const size_t before = log.Size();
            key("Escape");
            const size_t handled = log.WaitFor("ClsPlayingView::OnFadeButton()", before);
            ASSERT_NE(handled, std::string::npos) << shot("Service-second-end");
            log.NextStatuses(handled);
        }
    }
    ASSERT_TRUE(log.WaitForStatus("2:0 Showing", ending, 60000)) << shot("Service-showing");
    ASSERT_TRUE(buttons("Stop | Next, Talk | Soft | Full")) << shot("Service-showing");
    run.SaveShot("Service-showing");
    // Enter goes on to the pause, Enter again to the end of the line-up: it stops and starts
    // again at the top.
    pressed = log.Size();
    key("Return");
    ASSERT_TRUE(log.WaitForStatus("3:0 Pausing", pressed)) << shot("Service-pausing");
    ASSERT_TRUE(buttons("Stop | Resume, Talk | Soft | Full")) << shot("Service-pausing");
    run.SaveShot("Service-pausing");
    // Paused, the Stop button's glyph sits where it sits while a song plays, whole (it was once
    // drawn lower there, cut off by the button's edge).
    const XRect pausedGlyph = SettledStopGlyph(run);
    ASSERT_GT(pausedGlyph.width, 0) << shot("Service-pausing-glyph");
    pressed = log.Size();
    key("Return");
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Service-ended");
    ASSERT_TRUE(log.WaitForStatus("0:0 Next", pressed)) << shot("Service-ended");

    // Start again, then Escape until playback stops, with one Enter on "Play" on the way: the
    // fade is taken back and the songs play on until the next Escapes, in the second song.
    key("Return");
    ASSERT_TRUE(buttons("End Song | Playing, Talk | Soft | Full")) << shot("Service-restarted");
    const XRect playingGlyph = SettledStopGlyph(run);
    ASSERT_GT(playingGlyph.width, 0) << shot("Service-restarted-glyph");
    EXPECT_EQ(pausedGlyph.y, playingGlyph.y) << shot("Service-restarted-glyph");
    EXPECT_EQ(pausedGlyph.height, playingGlyph.height);
    // Each press is judged by what its handling logged: the End lined up, a fade out one step
    // faster, or the stop. Three fade presses in a row reach the fastest fade, which goes silent
    // and stops playing by itself once its end has been heard.
    bool playPressed = false;
    const size_t stopping = mark;
    int32_t fadesOut = 0;
    bool stopped = false;
    for (int32_t press = 0; press < 12 && fadesOut < 3 && !stopped; ++press)
    {
        const size_t before = log.Size();
        key("Escape");
        const size_t handled = log.WaitFor("ClsPlayingView::OnFadeButton()", before);
        ASSERT_NE(handled, std::string::npos) << shot("Service-no-escape");
        size_t what = 0;
        ASSERT_NE(log.WaitForAny({"ClsPlayingListView::EndSong()", "ClsMultiPlayer::Fade(out)",
                                  "ClsArrangementPlayer::Stop("},
                                 handled, what),
                  std::string::npos)
            << shot("Service-escape-unanswered");
        stopped = what == 2;
        if (what == 0)
        {
            // The End lined up, or deferred when the press came in a change-over: the button
            // offers "End Song" again until the End is lined up, so the next press waits for that.
            size_t shown = 0;
            ASSERT_NE(log.WaitForAny({"ClsPlayingView buttons: Fade | ", "ClsPlayingView buttons: Stop",
                                      "ClsPlayingView buttons: Clear | "},
                                     handled, shown),
                      std::string::npos)
                << shot("Service-end-not-lined-up");
        }
        if (what != 1)
            continue;
        ++fadesOut;
        // Some speeds sound for a while before the next press, so that the capture holds a
        // stretch of each to measure: the slowest (the first fade, before Enter takes it back)
        // a second and a half, the middle one six tenths (some ten pieces: a section change
        // that falls at its start leaves too few steady pieces in a shorter stretch to tell its
        // slope within 3%), so that the fastest still has some 40 dB to go. A loaded machine
        // may hold the device up: the wait is for what the device has played, as its file grows.
        const int64_t heardFrom = heardFrames();
        auto letSound = [&](int64_t frames)
        {
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return heardFrames() >= heardFrom + frames;
                },
                60000));
        };
        if (playPressed && fadesOut == 2)
            letSound(26460);
        if (!playPressed)
        {
            playPressed = true;
            ASSERT_TRUE(log.WaitFor("| Play, ", handled) != std::string::npos) << shot("Service-fading");
            letSound(66150);
            const size_t fading = log.Size();
            key("Return");
            ASSERT_NE(log.WaitFor("ClsPlayingView::OnPlayButton()", fading), std::string::npos);
            const size_t fadingIn = log.WaitFor("ClsMultiPlayer::Fade(in)", fading);
            ASSERT_NE(fadingIn, std::string::npos) << shot("Service-faded-in");
            // The screen while the fade is taken back ("Play" until it is done); taken after
            // the key, as a screenshot of a loaded machine can take seconds.
            run.SaveShot("Service-fading");
            // The fade in is let run to its end ("Playing" again), so that the next fades
            // start from full volume; and when the second song has its Chorus still to come,
            // the next presses wait for it: its End is lined up then after 5.5 s, time enough
            // for the three fades at last.
            size_t after = 0;
            ASSERT_NE(log.WaitForAny({" | Playing, ", "ClsPlayingView buttons: Stop | ",
                                      "ClsPlayingView buttons: Clear | "},
                                     fadingIn, after),
                      std::string::npos)
                << shot("Service-faded-in");
            ASSERT_TRUE(WaitUntil(
                [&]
                {
                    const std::string row = playingRow();
                    const size_t colon = row.find(':');
                    if (row.empty() || colon == std::string::npos)
                        return true; // nothing plays any more
                    const int32_t item = std::stoi(row.substr(0, colon));
                    const int32_t at = std::stoi(row.substr(colon + 1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return item > 1 || (item == 1 && at >= 2);
                },
                60000))
                << shot("Service-second-chorus");
            fadesOut = 0;
        }
    }
    EXPECT_TRUE(playPressed) << log.Text();
    mark = stopping;
    ASSERT_TRUE(buttons("Clear | Start, Talk | Soft | Full")) << shot("Service-stopped");
    const double pace = static_cast<double>(heardFrames() - heardAtStart) / 44100.0 /
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - paceFrom).count();
    run.SaveShot("Service-stopped");

    int status = run.End(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // What the program logged of its output: where each state started and each fade changed,
    // counted in frames of the output's plays, and, as the device closed, where each play began
    // among the frames it handed over. A track that started late (the program fell behind)
    // lost its beginning; a device that ran dry played silence between frames; a device held
    // up played slower than the wall clock.
    const std::string logText = log.Text();
    ClsAudioDeviceReport report;
    const bool placed = ReportFromLog(logText, report);
    const bool startedLate = logText.find("Warning: the track file ") != std::string::npos;
    const bool keptUp = placed && report.drySpells.IsEmpty() && !startedLate && pace >= 0.98;
    if (!keptUp)
        std::printf("The program fell behind (a loaded machine): %s; %s; the device played %.1f%% of the wall "
                    "clock's time\n",
                    !placed                     ? "the device's report is incomplete"
                    : report.drySpells.IsEmpty() ? "the device never ran dry"
                                                 : DescribeDropouts(report).c_str(),
                    startedLate ? "tracks started late" : "no track started late", pace * 100.0);

    // The sound: the row that kept repeating sounded at least twice its length without a break
    // (the Verse 3 s, the Chorus 5.5 s: their main tones), and the first song's End rang on
    // into the second song's Intro (the songs overlap at the hand-over).
    DiskCapture capture(run.home / "capture.raw");
    ASSERT_TRUE(placed ? capture.Load(report) : capture.Load());

    // Each play of the output frame by frame as the graph rendered it (the dry spells cut out),
    // so that a logged output frame is a frame of it; read only with the device's whole report.
    std::vector<DiskCapture> plays;
    for (uint32_t play = 0; placed && play < report.runStarts.Count(); ++play)
        plays.push_back(capture.Played(play));

    constexpr int64_t kWindow = 2048;
    const double half = EveningSong::kToneLevel / 2;
    // How long the tone sounded without a break in what the program rendered. Where the device
    // ran dry (a loaded machine), the silence it played is not the program's: the plays are
    // read with it cut out, so that a gap the program itself makes still shows.
    auto longestRun = [&](double frequency)
    {
        int64_t longest = 0;
        auto scan = [&](const DiskCapture& sound)
        {
            int64_t current = 0;
            for (int64_t at = 0; at + kWindow <= sound.Frames(); at += kWindow)
            {
                current = sound.Amplitude(frequency, at, kWindow) >= half ? current + kWindow : 0;
                longest = std::max(longest, current);
            }
        };
        if (plays.empty())
            scan(capture);
        for (const DiskCapture& play : plays)
            scan(play);
        return static_cast<double>(longest) / 44100.0;
    };
    // The main tone and length of each row: the service's (Intro, then Verse and Chorus four
    // times, End), then Dynamic's (Intro, Verse, Chorus, Soft Chorus, Soft Break Down, End).
    const std::vector<std::vector<std::pair<double, double>>> rows = {
        {{200.0, 3.0},
         {300.0, 3.0},
         {400.0, 5.5},
         {300.0, 3.0},
         {400.0, 5.5},
         {300.0, 3.0},
         {400.0, 5.5},
         {300.0, 3.0},
         {400.0, 5.5},
         {600.0, 1.5}},
        {{200.0, 3.0},
         {300.0, 3.0},
         {400.0, 5.5},
         {DynamicsSong::kSoftChorusTone, 2.0},
         {DynamicsSong::kBreakDownTone, 2.0},
         {600.0, 1.5}}};
    ASSERT_TRUE(repeatedItem >= 0 && repeatedItem < 2 && repeatedRow >= 0 &&
                static_cast<size_t>(repeatedRow) < rows[repeatedItem].size())
        << repeating;
    const auto [tone, seconds] = rows[repeatedItem][repeatedRow];
    EXPECT_GE(longestRun(tone), 2 * seconds - 0.2) << repeating;
    // The step lined up in the Verse's change-over played the Verse after the next row's in its
    // place: two Verses without a break (the service's Verses are otherwise apart).
    EXPECT_GE(longestRun(300.0), 2 * 3.0 - 0.2);
    bool overlap = false;
    for (int64_t at = 0; at + kWindow <= capture.Frames() && !overlap; at += kWindow / 2)
        overlap = capture.Amplitude(600.0, at, kWindow) >= half && capture.Amplitude(200.0, at, kWindow) >= half;
    EXPECT_TRUE(overlap);

    const std::vector<LoggedStateStart> starts = StateStartsFromLog(logText);
    const std::vector<LoggedFade> fades = FadesFromLog(logText);
    const std::string places = DescribePlaces(starts, fades);
    if (!placed)
        std::printf("The device's report is incomplete: its sound is not read against the log\n");
    else
    {
        ASSERT_FALSE(starts.empty()) << logText;
        const int32_t judged = ExpectStatesOnTime(plays, starts, places);
        EXPECT_GE(judged, 6) << places;
        std::printf("%d state onsets judged\n", judged);

        // The three fade speeds that Escape steps through, each within 3% of the decibels per
        // second that its factor per millisecond gives. The slowest needs the longest stretch
        // for a fair estimate; the fastest falls 5 dB a piece, so that a few pieces tell it.
        bool measured[4] = {false, false, false, false};
        for (size_t i = 0; i < fades.size(); ++i)
        {
            const LoggedFade& fade = fades[i];
            if (fade.in || fade.run >= plays.size() || fade.speed < 1 || fade.speed > 3)
                continue;
            int64_t to = plays[fade.run].Frames();
            if (i + 1 < fades.size() && fades[i + 1].run == fade.run)
                to = std::min<int64_t>(to, static_cast<int64_t>(fades[i + 1].frame));
            int32_t pieces = 0;
            const double slope = FadeRate(plays[fade.run], starts, fade, to, pieces);
            if (pieces < (fade.speed == 1 ? 15 : fade.speed == 2 ? 5 : 4))
                continue;
            const double expected = -20.0 * std::log10(ClsMultiPlayer::FadeFactors[fade.speed]) * 1000.0;
            EXPECT_NEAR(slope, expected, std::fabs(expected) * 0.03)
                << "speed " << fade.speed << " from frame " << fade.frame << " of run " << fade.run << " over "
                << pieces << " pieces\n"
                << places;
            std::printf("fade speed %d: %.2f dB/s over %d pieces (%.2f dB/s promised)\n", fade.speed, slope, pieces,
                        expected);
            measured[fade.speed] = true;
        }
        for (int32_t speed = 1; speed <= 3; ++speed)
            EXPECT_TRUE(measured[speed]) << "no stretch of fade speed " << speed << " to measure\n" << logText;
    }

    // A play of each song on the projection (the first song again after the restart, and the
    // second once more when the restarted song got to its End before it stopped), each with its
    // change record.
    const std::string database = run.DataFolder() + "/client.db";
    EXPECT_EQ(SqliteShell(database, "SELECT COUNT(*) >= 3, MIN(externalScreen), MIN(idUser), MAX(idUser), "
                                    "MIN(idSong), MAX(idSong) FROM Plays;"),
              "1|1|31|31|501|501\n")
        << SqliteShell(database, "SELECT * FROM Plays;");
    EXPECT_EQ(SqliteShell(database, "SELECT COUNT(*) = (SELECT COUNT(*) FROM Plays) FROM Changes WHERE idTable = 1 "
                                    "AND idObject IN (SELECT id FROM Plays);"),
              "1\n");

    // The plays' lengths against the capture: a song's play begins where its Intro (200 Hz) sets
    // in at its level after a stretch without it. The first song's play ends at the hand-over
    // (the second song's Intro); the plays from the restart on (the first song, and the second
    // when the first got to its End) end where the sound ends, the fade heard to its end.
    // Within 1 s, and a second more for the record's lengths, which are whole seconds.
    std::vector<double> lengths;
    std::istringstream rowsOut(SqliteShell(database, "SELECT length FROM Plays ORDER BY id;"));
    for (std::string line; std::getline(rowsOut, line);)
        lengths.push_back(std::stod(line));
    std::vector<int64_t> intros;
    bool absent = true;
    for (int64_t at = 0; at + kWindow <= capture.Frames(); at += kWindow / 2)
    {
        const double level = capture.Amplitude(200.0, at, kWindow);
        if (absent && level >= half)
        {
            intros.push_back(at);
            absent = false;
        }
        else if (level < EveningSong::kToneLevel * 0.01)
            absent = true;
    }
    ASSERT_GE(lengths.size(), 3u) << SqliteShell(database, "SELECT * FROM Plays;");
    ASSERT_GE(intros.size(), 3u);
    const double first = static_cast<double>(intros[1] - intros[0]) / 44100.0;
    const double restarted = static_cast<double>(lengths.size() == 3 ? lengths[2] : lengths[2] + lengths[3]);
    const double heard = static_cast<double>(capture.SilentFrom(intros[2], capture.Frames()) - intros[2]) / 44100.0;
    std::printf("plays %.1f s and %.1f s; in the capture %.2f s and %.2f s\n", lengths[0], restarted, first, heard);
    // The plays are timed by the tick count, the capture by the frames the device took: the two
    // agree only when the output kept up with real time.
    if (keptUp)
    {
        const double slack = 1.0 + 1.0;
        EXPECT_NEAR(lengths[0], first, slack);
        EXPECT_NEAR(restarted, heard, slack);
    }
}

// Start that cannot sound says why, in a box on the operator window, once for the press: with no
// sound device, and with every track of the song damaged (one empty, the others not Ogg Vorbis).
TEST(PlayingProgramTest, AStartThatCannotSoundSaysWhyOnce)
{
    struct Case
    {
        const char* name;
        bool damaged;
        std::vector<std::string> variables;
        std::string reason; // the start of the box's text
    } cases[] = {
        {"no-sound-device", false, {"SDL_AUDIODRIVER=no-such-driver"}, "No audio output: "},
        {"damaged-tracks", true, {}, "The track file \""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        MakeLibrary(run);
        if (c.damaged)
        {
            bool first = true;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(run.ContentFolder() + "/audio"))
            {
                if (!entry.is_regular_file())
                    continue;
                WriteWholeFile(entry.path().string(), first ? std::string() : std::string("not an Ogg stream\n"));
                first = false;
            }
            ASSERT_FALSE(first);
        }
        std::vector<std::string> variables = {"CANTILUNE_INTERNET_CONNECTED=0",
                                              "CANTILUNE_HOOK_ARRANGEMENT=" + std::to_string(DynamicsSong::kDynamic)};
        variables.insert(variables.end(), c.variables.begin(), c.variables.end());
        ASSERT_TRUE(run.StartHooked("line-up", variables)) << run.Failure();
        auto shot = [&](const std::string& name) { return "shot " + run.SaveShot(name) + "\n" + run.Log(); };
        LogTail log(run.LogPath());
        ASSERT_NE(log.WaitFor("hook: the arrangement 1106 is lined up", 0, 60000), std::string::npos) << run.Log();
        const std::string idle = "ClsPlayingView buttons: Clear | Start";
        ASSERT_NE(log.WaitFor(idle, 0, 60000), std::string::npos) << shot(std::string("Playing-") + c.name);
        const size_t pressed = log.Size();

        Key(run, "Return");
        const std::string box = "ClsMessageView::Show(\"";
        const size_t shown = log.WaitFor(box + c.reason, pressed, 60000);
        ASSERT_NE(shown, std::string::npos) << shot(std::string("Playing-") + c.name + "-nobox");
        // The attempt is over once the player has stopped (nothing can sound); only then is the
        // count of boxes final.
        ASSERT_NE(log.WaitFor("ClsArrangementPlayer::Stop(true)", shown, 60000), std::string::npos)
            << shot(std::string("Playing-") + c.name + "-end");
        ASSERT_TRUE(run.WaitUntilStill()) << shot(std::string("Playing-") + c.name + "-still");
        run.SaveShot(std::string("Playing-") + c.name + "-box");
        const std::string& text = log.Text();
        size_t boxes = 0;
        for (size_t at = text.find(box, pressed); at != std::string::npos; at = text.find(box, at + 1))
            ++boxes;
        EXPECT_EQ(boxes, 1u) << text.substr(pressed);
        // The box names the reason the player logged.
        const size_t end = text.find("\")\n", shown);
        ASSERT_NE(end, std::string::npos);
        const std::string reason = text.substr(shown + box.size(), end - shown - box.size());
        EXPECT_NE(text.find("Error: ClsArrangementPlayer::StartRegionAudio " + reason + "\n", pressed), std::string::npos)
            << reason;
        if (c.damaged)
        {
            EXPECT_NE(reason.find("cannot be played: "), std::string::npos) << reason;
        }
        run.End(SIGTERM);
    }
}
