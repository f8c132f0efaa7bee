/*
 * Makes the song that a projection test plays and reads from the program's log when its pages
 * came. Json alters the evening song's durations and adds chords; Store puts that song, its
 * arrangements and the settings in a database, and WriteTracks writes tones for the audio files.
 * Shown works out the due times from constants that Json also writes as durations. The log readers
 * look for a page's text with its chords, as Shown has it, and SongStart gives the position to add
 * to a due time.
 */
#include "support/ProjectionSong.h"

#include "core/String.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "support/AudioFiles.h"
#include "support/PlayerFixtures.h"

#include <cstdio>
#include <filesystem>

namespace ProjectionSong
{
namespace
{
// The song's pages with chords: the texts of a list of pages replaced where they have them.
void AddChords(ClsJson& pages)
{
    // The whole text must match, so other pages stay as they are and a second pass changes
    // nothing. The new texts have to equal those in Shown.
    static const std::vector<std::pair<std::string, std::string>> chords = {
        {"Intro page", "[%B]Intro [%4]page"},
        {"Verse line one", "[%B]Verse line [%6]one"},
        {"Verse line two", "[%4]Verse line [%B]two"},
        {"Override chorus", "[%6]Override [%B]chorus"},
        {"End page", "[%B]End page"},
    };
    for (uint32_t i = 0; i < pages.Size(); ++i)
    {
        ClsJson& lyrics = pages.GetOrAddElement(i).GetOrAddMember(ClsString("lyrics"));
        for (const auto& [from, to] : chords)
            if (lyrics.GetString() == from.c_str())
                lyrics.SetString(ClsString(to.c_str()));
    }
}

struct Lengths
{
    const char* file;
    double seconds;
};
// The files last as long as their states, except that the Verse's vocals start 2 s early and need
// 12 + 2 = 14 s.
const Lengths kTrackSeconds[] = {
    {"intro_main.ogg", 8.0},  {"verse_main.ogg", 12.0},   {"verse_vocals.ogg", 14.0}, {"pre_main.ogg", 0.1},
    {"chorus_main.ogg", 8.0}, {"chorus_vocals.ogg", 8.0}, {"end_main.ogg", 10.0}};

constexpr int64_t kLeadMs = 500; // a state's first page comes this long before its vocals
constexpr int64_t kVerseMs = 12000;
// Json does not write this one: it has to match the duration the evening song gives its Pre.
constexpr int64_t kPreMs = 100;
constexpr int64_t kChorusMs = 8000;
constexpr int64_t kVerseVocalsMs = -2000; // the Verse's vocals begin before it
} // namespace

// Times count from the Intro's start, so the first page is due at -500 ms. The others follow at
// 8000 - 2000 - 500 = 5500, at 14000, at 8000 + 12000 + 100 - 500 = 19600 and at 8000 + 12000 +
// 100 + 8000 - 500 = 27600 ms.
const std::vector<Page>& Shown()
{
    // A state's first page falls due half a second before its vocals begin, or before the state
    // itself when it has none; a later page of a state at its offset into the state.
    static const std::vector<Page> pages = {
        {"[%B]Intro [%4]page", -kLeadMs},
        {"[%B]Verse line [%6]one", kIntroMs + kVerseVocalsMs - kLeadMs},
        {"[%4]Verse line [%B]two", kVerseTwoDueMs},
        {"[%6]Override [%B]chorus", kIntroMs + kVerseMs + kPreMs - kLeadMs},
        {"[%B]End page", kIntroMs + kVerseMs + kPreMs + kChorusMs - kLeadMs},
    };
    return pages;
}

ClsJson Json()
{
    ClsJson song = EveningSong::Json();
    ClsJson& states = song.GetOrAddMember(ClsString("states"));
    for (uint32_t i = 0; i < states.Size(); ++i)
    {
        ClsJson& state = states.GetOrAddElement(i);
        AddChords(state.GetOrAddMember(ClsString("pages")));
        const ClsString name = state.GetMember(ClsString("name")).GetString();
        if (name == "Intro")
            state.GetOrAddMember(ClsString("duration")).SetReal(kIntroMs / 1000.0);
        if (name == "Verse")
        {
            // The song counts in seconds and the constants in milliseconds. The offset below runs
            // from the Verse's start: 6.0 s there is 14 s of song time.
            state.GetOrAddMember(ClsString("duration")).SetReal(kVerseMs / 1000.0);
            state.GetOrAddMember(ClsString("pages"))
                .GetOrAddElement(1)
                .GetOrAddMember(ClsString("offset"))
                .SetReal(kVerseTwoOffsetMs / 1000.0);
        }
        if (name == "Chorus")
            state.GetOrAddMember(ClsString("duration")).SetReal(kChorusMs / 1000.0);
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

// After a failure ok keeps the later inserts from running, so failure holds the first reason. The
// database is a singleton of the test process and is freed on each way out.
bool Store(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings,
           std::vector<std::string>& pages, std::string& failure)
{
    pages.clear();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!ClsDatabase::Instance()->Open(ClsString(path.c_str()), 30000))
    {
        failure = "the database did not open";
        ClsDatabase::Free();
        return false;
    }
    ClsString error;
    bool ok = UpgradeDatabase(error);
    if (!ok)
        failure = std::string("upgrade: ") + error.CStr();
    ClsDatabase::Instance()->SetClientId(11);
    ClsSong song;
    if (ok && !song.FromJson(Json()))
    {
        failure = "the song did not read";
        ok = false;
    }
    song.downloaded = true;
    if (ok && !song.Insert())
    {
        failure = std::string("song: ") + song.error.CStr();
        ok = false;
    }
    ClsJson arrangements = EveningSong::ArrangementsJson();
    for (uint32_t i = 0; ok && i < arrangements.Size(); ++i)
    {
        // Sections can carry pages of their own, and these need their chords before FromJson reads
        // the arrangement.
        ClsJson& sections = arrangements.GetOrAddElement(i).GetOrAddMember(ClsString("sections"));
        for (uint32_t k = 0; k < sections.Size(); ++k)
            AddChords(sections.GetOrAddElement(k).GetOrAddMember(ClsString("overriddenPages")));
        ClsArrangement arrangement;
        arrangement.FromJson(arrangements.GetElement(i));
        if (arrangement.id == EveningSong::kPlain)
            arrangement.pitchChange = 2;
        if (!arrangement.Insert())
        {
            failure = std::string("arrangement: ") + arrangement.error.CStr();
            ok = false;
        }
    }
    for (const auto& [key, value] : settings)
        ClsSettings::Instance()->SetString(ClsString(key.c_str()), ClsString(value.c_str()));
    ClsArrangementSet set;
    set.selectDefault = true;
    if (ok && !set.Select(ClsString()))
    {
        failure = "the arrangements did not come back";
        ok = false;
    }
    // The pages are read back from what was stored, not taken from Json. A missing plain
    // arrangement leaves the list empty, which is reported as a failure below.
    if (ok && set.Lookup(EveningSong::kPlain) != nullptr)
        for (const ClsString& page : (*set.Lookup(EveningSong::kPlain))->GetLyricPages())
            pages.push_back(page.CStr());
    ClsSettings::Free();
    ClsDatabase::Free();
    if (ok && pages.empty())
    {
        failure = "the plain arrangement has no pages";
        ok = false;
    }
    return ok;
}

bool SongStart(const std::string& log, int64_t& positionMs, size_t from)
{
    static const std::string line = " (Intro) from song frame ";
    const size_t at = log.find(line, from);
    // The newline must be there too: a line still being written could show only the first digits
    // of its frame number.
    if (at == std::string::npos || log.find('\n', at) == std::string::npos)
        return false;
    unsigned long long frame = 0;
    if (std::sscanf(log.c_str() + at + line.size(), "%llu", &frame) != 1)
        return false;
    // Half of 44100 is added so that the division rounds to the nearest millisecond: frame 22
    // gives 44050 / 44100 = 0, frame 23 gives 45050 / 44100 = 1.
    positionMs = static_cast<int64_t>((frame * 1000 + 22050) / 44100);
    return true;
}

namespace
{
// The projection page's lines for one of its calls ("OnLyric", "OnNextLyric").
std::vector<LoggedPage> LoggedCalls(const std::string& log, const std::string& call, size_t from)
{
    const std::string opening = "ClsLyricsView::" + call + "(";
    // The text ends at this whole phrase, so a bracket inside a lyric does not cut it short.
    static const std::string closing = ") smooth 1 tick ";
    std::vector<LoggedPage> lines;
    for (size_t at = log.find(opening, from); at != std::string::npos; at = log.find(opening, at + 1))
    {
        const size_t text = at + opening.size();
        const size_t end = log.find('\n', text);
        const size_t close = log.find(closing, text);
        if (end == std::string::npos)
            break; // a line still being written
        if (close == std::string::npos || close > end)
            continue; // an operator copy's line
        unsigned long long tick = 0;
        long long position = 0;
        if (std::sscanf(log.c_str() + close + closing.size(), "%llu position %lld", &tick, &position) != 2)
            continue;
        // The last value counts from the log's beginning, not from the offset, so it can serve as
        // a later call's offset; one more leaves this line out.
        lines.push_back({log.substr(text, close - text), tick, position, at});
    }
    return lines;
}

bool FirstLogged(const std::vector<LoggedPage>& lines, const std::string& text, uint64_t& tick, int64_t& position)
{
    // Without a match tick and position keep the caller's values.
    for (const LoggedPage& line : lines)
        if (line.text == text)
        {
            tick = line.tick;
            position = line.position;
            return true;
        }
    return false;
}
} // namespace

std::vector<LoggedPage> LoggedLyrics(const std::string& log, size_t from)
{
    return LoggedCalls(log, "OnLyric", from);
}

bool LoggedLyric(const std::string& log, const std::string& text, uint64_t& tick, int64_t& position, size_t from)
{
    // The log is parsed afresh at each call, so a test can ask again once the log has grown.
    return FirstLogged(LoggedCalls(log, "OnLyric", from), text, tick, position);
}

bool LoggedNextLyric(const std::string& log, const std::string& text, uint64_t& tick, int64_t& position,
                     size_t from)
{
    return FirstLogged(LoggedCalls(log, "OnNextLyric", from), text, tick, position);
}
} // namespace ProjectionSong
