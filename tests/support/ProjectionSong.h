#pragma once

#include "core/Json.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The song the projection is watched with while the built program plays it: the player's test
// song (PlayerFixtures.h) with chords on its pages, so that the chord rows show, and its states
// long enough that each page stands whole for seconds after its fade, even when a slow build on a
// busy machine lags the sound by seconds: Intro 8 s, Verse 12 s (its second page at 6 s), Pre
// 0.1 s, Chorus 8 s, End 10 s; the track files as long as their states. Its plain arrangement
// (1101) is stored two semitones up. The player announces in the strip the next state's first
// page once it is less than 5 s away, else the state's own next page within 5 s: a long Verse
// lets its second page be announced for seconds before the Chorus's takes over.
namespace ProjectionSong
{
// Song times count from the Intro's start, which the player puts a little way into the song's
// position (SongStart below).
constexpr int64_t kIntroMs = 8000;
constexpr int64_t kVerseTwoOffsetMs = 6000;
// Song time at which the Verse's second page falls due: the Verse follows the Intro.
constexpr int64_t kVerseTwoDueMs = kIntroMs + kVerseTwoOffsetMs;

struct Page
{
    std::string text; // as the page gets it, chords inline
    int64_t dueMs;    // song time from which the player shows it
};
// The pages the plain arrangement shows, in order. The Pre state between the Verse and the Chorus
// lasts a tenth of a second, and a state that short keeps the page before: its own page never
// shows.
const std::vector<Page>& Shown();

// The song as the web service gives it.
ClsJson Json();
// Every track file of the song under contentFolder + "/audio/evening-song"; false on a failure.
bool WriteTracks(const std::string& contentFolder);
// Stores the song (downloaded) and its arrangements in a new database at the path, as a
// synchronisation would have, and the settings; the plain arrangement's pages as the player gives
// them to its display targets at the song's start through pages. False with the reason.
bool Store(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings,
           std::vector<std::string>& pages, std::string& failure);

// A line the projection's page (not the operator copies) logs as a lyric (or the strip's text)
// reaches it: the text, the tick count and the song position then, and where the line begins in
// the log.
struct LoggedPage
{
    std::string text;
    uint64_t tick = 0;
    int64_t position = 0;
    size_t at = 0;
};
// The player's song position (ms) at which the Intro began, from the clock line it logs for the
// Intro's start after the offset; false while it has not come.
bool SongStart(const std::string& log, int64_t& positionMs, size_t from = 0);
// Every such line from the offset on, in order.
std::vector<LoggedPage> LoggedLyrics(const std::string& log, size_t from = 0);
// The first line for the text (from the offset on); false while it has not come.
bool LoggedLyric(const std::string& log, const std::string& text, uint64_t& tick, int64_t& position,
                 size_t from = 0);
// The same for the strip ahead: the first time the text reached it.
bool LoggedNextLyric(const std::string& log, const std::string& text, uint64_t& tick, int64_t& position,
                     size_t from = 0);
} // namespace ProjectionSong
