#pragma once

#include "core/Json.h"

#include <cstdint>
#include <string>

// The arrangement player's test song (tests/fixtures/player/song.json), "Evening Song" in G, in
// the folder "evening-song": a silent first state Start, then Intro (3 s), Verse (3 s, its vocals
// region 2 s before it), Pre (0.1 s), Chorus (5.5 s, vocals from its start) and End (1.5 s, its track
// ringing on a second past it), one
// tone per state and track kind. Verse and Chorus loop on themselves; Verse and Intro lead to the
// Chorus through Pre. Its two arrangements (tests/fixtures/player/arrangements.json): Plain
// (1101: Intro, Verse, Chorus with its own page "Override chorus", End; no key or tempo change)
// and Raised (1102: key +3, tempo +10, capo 2, background "hills.jpg", the Verse's vocals muted).
namespace EveningSong
{
constexpr int64_t kSong = 501;
constexpr int64_t kIntro = 601; // sections
constexpr int64_t kVerse = 602;
constexpr int64_t kChorus = 603;
constexpr int64_t kEnd = 604;
constexpr int64_t kStartState = 701; // states
constexpr int64_t kIntroState = 702;
constexpr int64_t kVerseState = 703;
constexpr int64_t kPreState = 704;
constexpr int64_t kChorusState = 705;
constexpr int64_t kEndState = 706;
constexpr int64_t kPlain = 1101; // arrangements
constexpr int64_t kRaised = 1102;
constexpr int64_t kPlainFirstEntry = 1201; // entries follow the sections: Intro, Verse, Chorus, End
constexpr int64_t kRaisedFirstEntry = 1211;

struct Track
{
    const char* file;
    double frequency;
    double seconds;
};
// Every track file of the song with its tone.
extern const Track kTracks[7];
constexpr double kToneLevel = 0.2;

ClsJson Json();
// An array of the two arrangements.
ClsJson ArrangementsJson();
// The tone of a track file (0 for one that is not the song's).
double FrequencyOf(const std::string& file);
// Writes every track file into contentFolder + "audio/evening-song/"; false on a failure.
bool WriteTrackFiles(const std::string& contentFolder);
} // namespace EveningSong
