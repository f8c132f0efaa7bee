/*
 * Fills a database and a content folder with one song, four arrangements of it, its track files
 * and a picture, so that line-up tests have something to play. Store does this in a database that
 * is already open. StoreOnDevice goes around it: it opens and upgrades a database of its own,
 * calls Store, marks the songs downloaded, adds a playlist when items are given and closes the
 * database again. The item builders at the end make the entries such a playlist takes. A step that
 * fails ends the work, and the caller gets false with a text naming the step.
 */
#include "support/LineUpFixtures.h"

#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Playlist.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "support/PictureFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/TempFolder.h"

#include <filesystem>


namespace LineUpSong
{
namespace
{
// Colour type 2 is PNG's plain RGB without a palette or alpha, so a pixel takes three samples: 64
// * 40 = 2560 pixels make 7680 samples. A change of colour type needs another number of samples in
// the loop.
bool WritePicture(const std::string& path)
{
    PngFixture picture;
    picture.width = 64;
    picture.height = 40;
    picture.colourType = 2;
    for (int32_t i = 0; i < picture.width * picture.height; ++i)
        picture.samples.insert(picture.samples.end(), {20, 200, 60});
    return WriteWholeFile(path, EncodePng(picture));
}
} // namespace

// The files come first and the rows after them, the song before its arrangements because an
// arrangement row refers to its song by id. contentFolder is joined to the names as it stands, so
// it must end in "/".
bool Store(const std::string& contentFolder, std::string& failure, const ClsJson* songJson)
{
    if (!EveningSong::WriteTrackFiles(contentFolder))
    {
        failure = "the track files could not be written";
        return false;
    }
    if (!WritePicture(contentFolder + "visual/" + kPicture))
    {
        failure = "the picture could not be written";
        return false;
    }
    ClsSong song;
    song.FromJson(songJson != nullptr ? *songJson : EveningSong::Json());
    if (!song.Insert())
    {
        failure = std::string("song: ") + song.error.CStr();
        return false;
    }
    ClsJson arrangements = EveningSong::ArrangementsJson();
    // Short: Plain's first and third entries (Intro, Chorus) under new ids.
    ClsJson shortJson = arrangements.GetElement(0);
    shortJson.GetOrAddMember(ClsString("id")).SetInteger(kShort);
    shortJson.GetOrAddMember(ClsString("name")).SetString(ClsString("Short"));
    // A reference into shortJson, so the edits below change Short itself. The two entries are
    // copied out before the Resize, which cuts the list to two and would drop the Chorus at index
    // 2.
    ClsJson& entries = shortJson.GetOrAddMember(ClsString("sections"));
    ClsJson intro = entries.GetElement(0);
    ClsJson chorus = entries.GetElement(2);
    entries.Resize(2);
    int32_t index = 0;
    for (ClsJson* entry : {&intro, &chorus})
    {
        // Both entries get ids of their own, since those of Plain's entries are stored as well:
        // Intro becomes 1221 with sequence 0, Chorus 1222 with sequence 1. idArrangement has to
        // move along, or the entries would still point to Plain.
        entry->GetOrAddMember(ClsString("id")).SetInteger(kShortFirstEntry + index);
        entry->GetOrAddMember(ClsString("idArrangement")).SetInteger(kShort);
        entry->GetOrAddMember(ClsString("sequence")).SetInteger(index);
        // The copied entry would otherwise bring along the pages that Plain's entry overrides.
        entry->GetOrAddMember(ClsString("overriddenPages")).Resize(0);
        entries.GetOrAddElement(static_cast<uint32_t>(index)) = *entry;
        ++index;
    }
    for (uint32_t i = 0; i < arrangements.Size(); ++i)
    {
        ClsArrangement arrangement;
        arrangement.FromJson(arrangements.GetElement(i));
        if (!arrangement.Insert())
        {
            failure = std::string("arrangement: ") + arrangement.error.CStr();
            return false;
        }
    }
    // Taken afresh from the untouched list, since shortJson has been cut down by now. Apart from
    // id, name and sections, Bare keeps Plain's values.
    ClsJson bareJson = arrangements.GetElement(0);
    bareJson.GetOrAddMember(ClsString("id")).SetInteger(kBare);
    bareJson.GetOrAddMember(ClsString("name")).SetString(ClsString("Bare"));
    bareJson.GetOrAddMember(ClsString("sections")).Resize(0);
    ClsArrangement bare;
    bare.FromJson(bareJson);
    if (!bare.Insert())
    {
        failure = std::string("bare arrangement: ") + bare.error.CStr();
        return false;
    }
    ClsArrangement shortArrangement;
    shortArrangement.FromJson(shortJson);
    if (!shortArrangement.Insert())
    {
        failure = std::string("short arrangement: ") + shortArrangement.error.CStr();
        return false;
    }
    return true;
}

// The result is carried in stored from step to step instead of returning early, so that the
// cleanup at the end runs on failure too. Here contentFolder comes without the closing "/", which
// is added for Store.
bool StoreOnDevice(const std::string& dataFolder, const std::string& contentFolder,
                   const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems, std::string& failure)
{
    std::filesystem::create_directories(dataFolder);
    std::filesystem::create_directories(contentFolder);
    ClsDatabase* database = ClsDatabase::Instance();
    bool stored = database->Open(ClsString((dataFolder + "/client.db").c_str()), 30000);
    ClsString error;
    if (!stored)
        failure = "the database could not be opened";
    else if (!(stored = UpgradeDatabase(error)))
        failure = std::string("the database could not be made: ") + error.CStr();
    if (stored)
    {
        database->SetClientId(11);
        // Its track files are there: only songs on the device are played.
        stored = Store(contentFolder + "/", failure) && database->Execute("UPDATE Songs SET downloaded = 1");
    }
    if (stored && !playlistItems.IsEmpty())
    {
        ClsPlaylist playlist;
        playlist.id = 77;
        playlist.name = "Sunday";
        for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
            playlist.items.Append(item);
        // The assignment is meant: stored takes the insert's result and so becomes the return
        // value.
        if (!(stored = playlist.Insert()))
            failure = std::string("the playlist could not be stored: ") + playlist.error.CStr();
    }
    // Reached on success and on failure alike, so the singletons are released before the program
    // under test opens the same client.db.
    ClsSettings::Free();
    ClsDatabase::Free();
    return stored;
}

ClsPointer<ClsPlaylistItem> SongItem(int64_t idArrangement, int32_t sequence)
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->idArrangement = idArrangement;
    item->sequence = sequence;
    return item;
}

// What an item is shows in the fields that are set. A pause has its place in the order and nothing
// else, so the other fields keep the defaults of ClsPlaylistItem.
ClsPointer<ClsPlaylistItem> PauseItem(int32_t sequence)
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->sequence = sequence;
    return item;
}

// Colours are packed as 0xRRGGBB00 in a signed number: the picture's green (20, 200, 60) would be
// 0x14C83C00, while a red of 128 or more gives a negative value.
ClsPointer<ClsPlaylistItem> PictureItem(const char* name, int32_t colourFrom, int32_t colourTo, int32_t sequence)
{
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->background = name;
    item->colourFrom = colourFrom;
    item->colourTo = colourTo;
    item->sequence = sequence;
    return item;
}
} // namespace LineUpSong
