#pragma once

#include "core/Json.h"
#include "support/ModelSchema.h"

#include <cstdint>
#include <string>
#include <vector>

// The fixture song of the model's tests (tests/fixtures/model/song.json), "Morning Light":
// states Intro (the first), Verse 1, Chorus, Verse 2, Tag and End; the paths go Intro -> Verse 1
// -> Chorus -> Verse 2 -> Chorus, and from the Chorus to the End section through Tag and End.
// No state leads into the Intro section.
namespace FixtureSong
{
constexpr int64_t kSong = 1001;
constexpr int64_t kIntro = 2001; // sections
constexpr int64_t kVerse1 = 2002;
constexpr int64_t kChorus = 2003;
constexpr int64_t kVerse2 = 2004;
constexpr int64_t kEnd = 2005;
constexpr int64_t kIntroState = 3001; // states
constexpr int64_t kVerse1State = 3002;
constexpr int64_t kChorusState = 3003;
constexpr int64_t kVerse2State = 3004;
constexpr int64_t kTagState = 3005;
constexpr int64_t kEndState = 3006;

// The fixture as the web service sends it.
ClsJson Json();
// The song's default arrangement 8001 as the web service sends it: Verse 1, Chorus, Verse 2,
// Chorus and End (entries 9001 to 9005), the Intro unused.
ClsJson ArrangementJson();
// The fixture and its default arrangement once more as another song of the same shape: every
// id moved up by copy * 100 (song 1001 + copy * 100, arrangement 8001 + copy * 100), the
// directory "morning-light-<copy>" and the title "Morning Light <copy>". Copies 1 to 9 are
// apart from each other and from the fixture.
ClsJson CopyJson(int copy);
ClsJson CopyArrangementJson(int copy);
// The song directory of a copy ("morning-light-2").
std::string CopyDirectory(int copy);
// The fixture with its thirteen regions spread over that many files in turn ("stem1.ogg",
// "stem2.ogg", ...), so that some files are named by more than one region.
ClsJson JsonWithStems(int stems);
// The track file names of the fixture song (each copy has the same ones), each once, sorted.
std::vector<std::string> TrackNames();
} // namespace FixtureSong

ClsJson ParseJson(const std::string& text);
// Compact JSON text.
std::string WriteJson(const ClsJson& json);

// A model test with the users table (and the other store tables), the users 0 (the placeholder
// the upgrade makes), kOwner and kOther, and the fixture song stored. Nobody is signed in until
// SignIn; the session is signed out again after each test.
class OwnedModelTest : public ModelTest
{
protected:
    static constexpr int64_t kOwner = 7;
    static constexpr int64_t kOther = 8;

    void SetUp() override;
    void TearDown() override;
    // 0 signs out.
    static void SignIn(int64_t idUser);
    void InsertUserRow(int64_t id);
};
