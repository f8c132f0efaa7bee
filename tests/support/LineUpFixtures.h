#pragma once

#include "core/Json.h"
#include "core/List.h"
#include "core/Pointer.h"
#include "model/PlaylistItem.h"

#include <cstdint>
#include <string>

// What the line-up's tests play: the arrangement player's song "Evening Song" (see
// PlayerFixtures.h) with its two arrangements, a third one, Short (1103: Intro and Chorus, so
// Verse and End are its unused sections), a fourth without entries (Bare, 1104), the song's track files, and a picture
// "lineup/green.png" (a plain green 64 x 40) in the content folder's visual folder.
namespace LineUpSong
{
constexpr int64_t kShort = 1103;
constexpr int64_t kShortFirstEntry = 1221;
// An arrangement without entries, as the web service may send one.
constexpr int64_t kBare = 1104;
constexpr const char* kPicture = "lineup/green.png";

// Stores the song (or the song given, a variant of it) and the four arrangements in the open
// database, and writes the track files and the picture under the content folder (ending in
// "/"). False, with the reason, on a failure.
bool Store(const std::string& contentFolder, std::string& failure, const ClsJson* song = nullptr);
// The built program's library on the device: its own database made by its upgrade in the data
// folder (this device registered as 11) with the song stored and downloaded, the track files and
// the picture under the content folder, and, when items are given, a playlist "Sunday" of them.
// Both folders are made; the database is closed again. False, with the reason, on a failure.
bool StoreOnDevice(const std::string& dataFolder, const std::string& contentFolder,
                   const ClsList<ClsPointer<ClsPlaylistItem>>& playlist, std::string& failure);
// Playlist items as the database holds them: an arrangement by id, a pause, a picture by name or
// a gradient (colours packed 0xRRGGBB00).
ClsPointer<ClsPlaylistItem> SongItem(int64_t idArrangement, int32_t sequence);
ClsPointer<ClsPlaylistItem> PauseItem(int32_t sequence);
ClsPointer<ClsPlaylistItem> PictureItem(const char* name, int32_t colourFrom, int32_t colourTo, int32_t sequence);
} // namespace LineUpSong
