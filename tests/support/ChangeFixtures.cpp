/*
 * Prepares what the change-log tests start from and builds the objects they store or alter. SetUp
 * adds the default arrangement that NewPlaylist and InsertUserArrangement refer to, then signs the
 * owner in. The builders return new objects, of which only the arrangement copy is stored, and
 * ChangeRows reads the resulting log back as text.
 */
#include "support/ChangeFixtures.h"

#include "data/Settings.h"

ChangeLogTest::ChangeLogTest() : clock(Utc("2024-03-10 10:00:00")) {}

void ChangeLogTest::SetUp()
{
    OwnedModelTest::SetUp();
    // Settings held from before are dropped once the base set-up is done, so that the next reader
    // loads them afresh.
    ClsSettings::Free();
    ClsArrangement arrangement;
    arrangement.FromJson(FixtureSong::ArrangementJson());
    ASSERT_TRUE(arrangement.Insert());
    SignIn(kOwner);
}

void ChangeLogTest::TearDown()
{
    ClsSettings::Free();
    OwnedModelTest::TearDown();
}

ClsDateTime ChangeLogTest::Utc(const char* text)
{
    ClsDateTime value;
    EXPECT_TRUE(value.Parse(ClsString(text))) << text;
    return value;
}

ClsPointer<ClsPlay> ChangeLogTest::NewPlay(double length)
{
    ClsPointer<ClsPlay> play(new ClsPlay());
    play->idUser = kOwner;
    play->idSong = FixtureSong::kSong;
    // Half an hour before the pinned 10:00 clock, so the play's own time can be told from the time
    // of a change.
    play->datetime = Utc("2024-03-10 09:30:00");
    play->length = length;
    play->externalScreen = true;
    return play;
}

ClsPointer<ClsPlaylist> ChangeLogTest::NewPlaylist(const char* name)
{
    ClsPointer<ClsPlaylist> playlist(new ClsPlaylist());
    playlist->idUser = kOwner;
    playlist->name = name;
    ClsPointer<ClsPlaylistItem> song(new ClsPlaylistItem());
    song->idArrangement = kDefault;
    playlist->items.Append(song);
    // An item without an arrangement is the pause.
    playlist->items.Append(ClsPointer<ClsPlaylistItem>(new ClsPlaylistItem()));
    return playlist;
}

ClsPointer<ClsArrangement> ChangeLogTest::InsertUserArrangement(const char* name)
{
    ClsArrangementSet defaults;
    defaults.selectDefault = true;
    ClsPointer<ClsArrangement> source;
    EXPECT_TRUE(defaults.SelectById(kDefault, source));
    ClsPointer<ClsArrangement> copy(new ClsArrangement());
    copy->idUser = kOwner;
    copy->name = name;
    copy->capoPosition = 2;
    if (!source.IsEmpty())
    {
        EXPECT_TRUE(copy->InsertWithSectionsOf(*source)) << copy->error.CStr();
    }
    return copy;
}

std::string ChangeLogTest::ChangeRows()
{
    // In SQL a NULL joined with || makes the whole line NULL, and group_concat skips such lines,
    // hence the inner ifnull calls. The outer one turns the NULL of an empty table into "".
    return Scalar("SELECT ifnull(group_concat(line, char(10)), '') FROM (SELECT id || '|' || idTable || '|' "
                  "|| idObject || '|' "
                  "|| ifnull(idUser, 'NULL') || '|' || datetime || '|' || change || '|' || ifnull(uploaded, "
                  "'NULL') AS line FROM Changes ORDER BY id)");
}
