#pragma once

#include <cstdint>
#include <string>

// A song library as the web service would have filled it, for the benchmarks: songs with their
// facts, and for every (songs / fullSongs)th song its sections, states with three regions and two
// lyric pages each, and transitions from every state into the next section. Ids are the
// server's own.
struct ClsSongLibraryShape
{
    int32_t songs = 5000;
    int32_t fullSongs = 200;
    int32_t sections = 8;
    int32_t statesPerSong = 12;
    int32_t pagesPerState = 2;
    // A default arrangement (no owner) per song, as the account's songs bring them.
    bool defaultArrangements = false;
};

// Makes the database at path with the program's own schema and fills it; false (with a line on
// the standard error) on failure. The database instance is freed afterwards.
bool MakeSongLibrary(const std::string& path, const ClsSongLibraryShape& shape);
