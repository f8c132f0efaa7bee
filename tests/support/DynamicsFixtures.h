#pragma once

#include "support/LineUpFixtures.h"
#include "support/PlayerFixtures.h"

#include <cstdint>
#include <string>

// "Evening Song" (PlayerFixtures.h) with what the dynamics play: two more sections, "Soft
// Chorus" (a 2 s state of its own tone, 500 Hz) and "Soft Break Down" (the talk section: a 2 s
// state of its own tone, 350 Hz), each reachable from every state but End, repeating by itself
// and leading on to Verse, Chorus and End. The End leads nowhere: a song's line-up runs dry
// after it. Stored with LineUpFixtures' arrangements (Plain, Raised, Short, Bare: each now
// leaves the two new sections out) and two more:
// - Long (1105): Intro, Verse, Chorus, Verse, Chorus, Verse, End, for steps over many rows. The
//   Verse's vocals start 2 s before it, so the player takes it (the change-over) 2.6 s ahead:
//   a window a test can hit also on a slow machine;
// - Dynamic (1106): Intro, Verse, Chorus, an entry of the Soft Chorus named "Soft Chorus" of its
//   own, the Soft Break Down, End.
namespace DynamicsSong
{
constexpr int64_t kSoftChorus = 605; // sections
constexpr int64_t kBreakDown = 606;
constexpr int64_t kSoftChorusState = 707; // states
constexpr int64_t kBreakDownState = 708;
constexpr int64_t kLong = 1105; // arrangements
constexpr int64_t kLongFirstEntry = 1241;
constexpr int64_t kDynamic = 1106;
constexpr int64_t kDynamicFirstEntry = 1251;
constexpr double kSoftChorusTone = 500.0;
constexpr double kBreakDownTone = 350.0;
constexpr double kStateSeconds = 2.0;

// Stores the song with all its arrangements in the open database and writes the track files
// (Evening Song's and the two new ones) and LineUpFixtures' picture under the content folder
// (ending in "/"). False, with the reason, on a failure.
bool Store(const std::string& contentFolder, std::string& failure);
} // namespace DynamicsSong
