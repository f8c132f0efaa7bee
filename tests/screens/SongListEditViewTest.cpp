// The song removal list in process: what a removal deletes and what it never touches (a
// sentinel folder beside the content folder stays as it was), the downloaded flag as the sqlite3
// shell reads it, and the songs that are not removed under the player's feet.
#include "core/Globals.h"
#include "model/Arrangement.h"
#include "online/DownloadManager.h"
#include "player/ArrangementPlayer.h"
#include "screens/LibraryFixtures.h"
#include "screens/SongListEditView.h"
#include "support/ModelFixtures.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Fixture for the removal tests. Each test starts with a small sentinel tree beside the content
// folder and ends with a comparison against the snapshot taken at the start, so a delete that
// strays out of the content folder fails even a test that never looks for it.
class SongListEditViewTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Makes both sentinel and inner, so the three writes below find their folders.
        fs::create_directories(folder / "sentinel/inner");
        WriteWholeFile(folder / "sentinel/a.ogg", "sentinel a");
        WriteWholeFile(folder / "sentinel/x", "sentinel x");
        WriteWholeFile(folder / "sentinel/inner/b.ogg", "sentinel b");
        // Taken after the last write into the tree. Anything a test itself put there later would
        // count as damage in TearDown.
        sentinelBefore = Snapshot(folder / "sentinel");
    }
    void TearDown() override
    {
        // The hook is set through a static method and so outlives the test. A lambda left in it
        // would refer to the locals of a test that has ended.
        ClsSongListEditView::SetRemoveFileForTests(nullptr);
        // The views are touched on the loop only, so the list is let go there, before the base
        // fixture takes down what it stands on.
        OnLoop([this] { list.Release(); });
        // The sentinel folder is byte for byte what it was, whatever the test did.
        EXPECT_EQ(Snapshot(folder / "sentinel"), sentinelBefore);
        LibraryTest::TearDown();
    }
    // Maps each path under root to its content, and a folder to "<dir>", so a vanished empty
    // folder shows up as well as a changed file. The map sorts by path, so two snapshots compare
    // equal whatever order the directory is walked in.
    static std::map<std::string, std::string> Snapshot(const std::string& root)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            files[entry.path().string()] = entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "<dir>";
        return files;
    }
    // Puts a list on a stack as its root screen. Songs have to be stored before this call to get a
    // row; a test that stores one later calls Build again.
    void MakeList()
    {
        OnLoop(
            [&]
            {
                stack = ClsPointer<ClsStackView>(new ClsStackView);
                stack->SetSelf(ClsPointer<ClsView>(stack));
                stack->SetSize(kWidth, kHeight, 0, 1.2);
                list = ClsPointer<ClsSongListEditView>(new ClsSongListEditView);
                list->SetSelf(ClsPointer<ClsView>(list));
                list->SetTitle("Edit Songs");
                list->Build();
                list->Init();
                stack->SetRootView(ClsPointer<ClsStackableView>(list));
                stack->SetActive(true);
            });
    }
    // Reads the titles from the rows themselves, not from the database, so it shows whether the
    // list was really rebuilt. The strings are copied on the loop and may be used after it. The
    // cast needs every row of section 0 to be a text row.
    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        OnLoop(
            [&]
            {
                for (const ClsPointer<ClsTableRowView>& row : list->sections[0].rows)
                    titles.push_back(static_cast<ClsTableTextRowView*>(row.Raw())->textLabel.text.CStr());
            });
        return titles;
    }
    // Presses the row's "Remove" as the operator does.
    void Remove(const std::string& title)
    {
        OnLoop(
            [&]
            {
                // Updated before the click, so that Click also meets a current list when it
                // follows straight after a Build.
                list->UpdateWindow();
                for (const ClsPointer<ClsTableRowView>& row : list->sections[0].rows)
                {
                    auto* edit = static_cast<ClsSongListEditRowView*>(row.Raw());
                    if (title == edit->textLabel.text.CStr())
                    {
                        // A pointer of our own is held through the click, because a successful
                        // removal rebuilds the rows that hold the button.
                        ClsPointer<ClsButtonView> button = edit->removeButton;
                        Click(*stack, *button);
                        // Leaves the loop at once: after the click the rows being iterated may
                        // have been replaced, and row and edit with them.
                        return;
                    }
                }
                // Without this a mistyped or missing title would press nothing, and a test
                // expecting that nothing changes would pass.
                ADD_FAILURE() << "no row " << title;
            });
    }
    // Gives the column as the shell prints it, with its line end: "1\n" or "0\n". An id without a
    // row gives neither.
    std::string Downloaded(int64_t id) { return Rows("SELECT downloaded FROM Songs WHERE id = " + std::to_string(id) + ";"); }
    // Ends in a slash, so callers append a file name directly.
    std::string SongFolder(const LibrarySong& song) { return folder / ("content/audio/" + DirectoryOf(song) + "/"); }

    std::map<std::string, std::string> sentinelBefore;
    ClsPointer<ClsSongListEditView> list;
};
} // namespace

TEST_F(SongListEditViewTest, RemovingDeletesTheSongsFilesAndOnlyThose)
{
    LibrarySong plain = Song(1, "Alpha", "One", "", "", "", "", "", true);
    plain.files = {"a.ogg", "b.ogg"};
    LibrarySong other = Song(2, "Beta", "", "", "", "", "", "", true);
    other.files = {"c.ogg"};
    // Stored without the downloaded flag, so it never gets a row: the list starts with Alpha and
    // Beta only.
    Store(Song(3, "Gamma"));
    Store(plain);
    Store(other);
    PlaceFiles(plain);
    PlaceFiles(other);
    // Not among the song's files. It shows that a removal goes by the track names and does not
    // empty the folder.
    WriteWholeFile(SongFolder(plain) + "Preview.mp3", "preview");
    MakeList();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    Remove("Alpha");
    EXPECT_EQ(Downloaded(1), "0\n");
    EXPECT_EQ(Downloaded(2), "1\n");
    EXPECT_FALSE(fs::exists(SongFolder(plain) + "a.ogg"));
    EXPECT_FALSE(fs::exists(SongFolder(plain) + "b.ogg"));
    EXPECT_TRUE(fs::exists(SongFolder(plain) + "Preview.mp3")) << "the preview stays";
    EXPECT_TRUE(fs::is_directory(SongFolder(plain))) << "the folder stays";
    EXPECT_TRUE(fs::exists(SongFolder(other) + "c.ogg"));
    // No Build is called between the removal and this line, so the shorter list comes from the
    // removal itself.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Beta"})) << "the notice rebuilt the list";
    EXPECT_EQ(LastMessage(), "");
    // Files deleted outside the program: the removal still succeeds.
    fs::remove(SongFolder(other) + "c.ogg");
    Remove("Beta");
    EXPECT_EQ(Downloaded(2), "0\n");
    EXPECT_TRUE(Titles().empty());
}

// Runs one removal for each kind of name that could lead outside. The sentinel tree is compared
// after each case as well as in TearDown, so the trace names the case that did the damage.
TEST_F(SongListEditViewTest, NamesThatLeadOutOfTheSongsFolderDeleteNothingThere)
{
    const std::string sentinel = folder / "sentinel";
    struct Case
    {
        const char* name;
        // Empty for a song with an ordinary folder, which the loop below then creates. A value
        // that leads outside gets no files made for it.
        std::string directory;
        // The track names as stored with the song. Only own.ogg and what prepare makes really
        // exist in the song's folder.
        std::vector<std::string> files;
        // Made before the removal, inside the content folder.
        std::function<void(const std::string& songFolder)> prepare;
        std::vector<std::string> gone;  // in the song's folder after the removal
        std::vector<std::string> stays; // in the song's folder after the removal
    };
    // The paths are counted from the song's folder. From content/audio/<song>/ three steps up
    // reach the test's folder, so "../../../sentinel/a.ogg" is the sentinel's a.ogg. A song's
    // directory hangs below content/audio/, so there two steps are enough for "../../sentinel".
    const std::vector<Case> cases = {
        {"../ in a file name", "", {"../../../sentinel/a.ogg", "own.ogg"}, nullptr, {"own.ogg"}, {}},
        {"an absolute file name", "", {sentinel + "/x", "own.ogg"}, nullptr, {"own.ogg"}, {}},
        // An empty or "." name names no file, and the folder stays; a name with a "." or an
        // empty part still names the song's own file inside it.
        {"empty and dot parts", "", {"", ".", "inner/./b.ogg", "inner//b.ogg", "own.ogg"},
         [](const std::string& at)
         {
             // Both spellings in this case, "inner/./b.ogg" and "inner//b.ogg", name this one
             // file. The folder around it has to stay.
             fs::create_directories(at + "inner");
             WriteWholeFile(at + "inner/b.ogg", "own b");
         },
         {"own.ogg", "inner/b.ogg"}, {"inner"}},
        {"a link to a file outside", "", {"link.ogg"},
         [sentinel](const std::string& at) { fs::create_symlink(sentinel + "/a.ogg", at + "link.ogg"); }, {"link.ogg"}, {}},
        // The link goes itself; what it leads to stays.
        {"a linked folder leading outside", "", {"inner/b.ogg", "own.ogg"},
         [sentinel](const std::string& at) { fs::create_directory_symlink(sentinel + "/inner", at + "inner"); },
         {"own.ogg", "inner"}, {}},
        {"a directory named ../", "../../sentinel", {"a.ogg"}, nullptr, {}, {}},
    };
    // Songs of earlier cases stay in the database, so each case takes the next id and with it a
    // title of its own for Remove to find.
    int64_t id = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LibrarySong song = Song(id, "Song " + std::to_string(id), "", "", "", "", "", "", true);
        song.files = c.files;
        song.directory = c.directory;
        Store(song);
        std::string at = SongFolder(song);
        // For the directory "../../sentinel" this path is the sentinel folder itself, and writing
        // own.ogg into it would spoil the snapshot.
        if (c.directory.empty())
        {
            // The files are made by hand and not from c.files, since some of those names lead into
            // the sentinel folder.
            fs::create_directories(at);
            WriteWholeFile(at + "own.ogg", "own");
            // Cases given nullptr hold an empty function, and calling that would throw.
            if (c.prepare)
                c.prepare(at);
        }
        // The list is made once, after the first song is stored. Later cases rebuild the same list
        // so that the new song gets its row.
        if (list.IsEmpty())
            MakeList();
        else
            OnLoop([&] { list->Build(); });
        Remove(song.title);
        for (const std::string& name : c.gone)
            EXPECT_FALSE(fs::exists(fs::symlink_status(at + name))) << name;
        for (const std::string& name : c.stays)
            EXPECT_TRUE(fs::exists(fs::symlink_status(at + name))) << name;
        EXPECT_EQ(Snapshot(sentinel), sentinelBefore);
        // Expected of every case, also of the last, where no file is deleted at all.
        EXPECT_EQ(Downloaded(id), "0\n") << "its files are no longer all there";
        ++id;
    }
}

// A folder inside the song's folder that is a link into another song's folder (a middle part of
// a track's path): Remove takes the link away and never the other song's file, which stays with
// its song downloaded and listed.
TEST_F(SongListEditViewTest, ALinkInTheMiddleOfATracksPathNeverTakesAnotherSongsFile)
{
    LibrarySong mine = Song(1, "Alpha", "", "", "", "", "", "", true);
    // "stems" is to be a link, so the first track's path runs through it into Beta's folder;
    // own.ogg is an ordinary file beside it.
    mine.files = {"stems/a.ogg", "own.ogg"};
    LibrarySong theirs = Song(2, "Beta", "", "", "", "", "", "", true);
    theirs.files = {"a.ogg"};
    Store(mine);
    Store(theirs);
    // Only Beta's files are placed this way. Alpha's folder is built by hand, because "stems" must
    // be a link there and not a real folder.
    PlaceFiles(theirs);
    const std::string at = SongFolder(mine);
    fs::create_directories(at);
    WriteWholeFile(at + "own.ogg", "own");
    // Relative, as a link made inside the content folder would be.
    fs::create_directory_symlink("../" + DirectoryOf(theirs), at + "stems");
    // Makes sure the relative link resolves: it is read from the folder that holds it, so "../" is
    // content/audio/. With a broken link the test would prove nothing about Beta's file.
    ASSERT_TRUE(fs::exists(at + "stems/a.ogg"));
    const std::string theirFile = SongFolder(theirs) + "a.ogg";
    // Kept to compare the content later, as a file emptied or replaced would still exist.
    const std::string before = ReadWholeFile(theirFile);
    MakeList();
    Remove("Alpha");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at + "stems"))) << "the link goes";
    EXPECT_FALSE(fs::exists(at + "own.ogg"));
    ASSERT_TRUE(fs::exists(theirFile)) << "the other song's file stays";
    EXPECT_EQ(ReadWholeFile(theirFile), before);
    EXPECT_EQ(Downloaded(1), "0\n");
    EXPECT_EQ(Downloaded(2), "1\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(LastMessage(), "");
}

// Covers both outcomes of a failed delete. With two of three files gone the song loses its
// downloaded flag; with none of one gone it keeps it.
TEST_F(SongListEditViewTest, AFailedDeleteIsNamedAndTheRestIsDeleted)
{
    LibrarySong song = Song(1, "Alpha", "", "", "", "", "", "", true);
    song.files = {"a.ogg", "b.ogg", "c.ogg"};
    Store(song);
    PlaceFiles(song);
    std::vector<std::string> tried;
    // Stands in for the real delete. It gets the song's folder and the track's relative name, and
    // returning false reports a failure.
    ClsSongListEditView::SetRemoveFileForTests(
        [&tried](const ClsString& folder, const ClsString& relative)
        {
            // Joined without a separator: the folder arrives with its slash at the end.
            const std::string path = std::string(folder.CStr()) + relative.CStr();
            tried.push_back(path);
            // Matches by name in whatever folder, so the same hook also refuses Beta's b.ogg
            // further down.
            if (path.find("b.ogg") != std::string::npos)
                return false;
            return fs::remove(path);
        });
    MakeList();
    Remove("Alpha");
    // The refusal comes second of three, so a count of 3 shows that the removal goes on after a
    // failure.
    EXPECT_EQ(tried.size(), 3u) << "every file is tried";
    EXPECT_FALSE(fs::exists(SongFolder(song) + "a.ogg"));
    EXPECT_TRUE(fs::exists(SongFolder(song) + "b.ogg"));
    EXPECT_FALSE(fs::exists(SongFolder(song) + "c.ogg"));
    // The message names only the refused file, by its track name and not its full path.
    // LastMessage puts the title before the bar.
    EXPECT_EQ(LastMessage(), "Error|Failed to remove the file \"b.ogg\" of \"Alpha\".");
    EXPECT_EQ(Downloaded(1), "0\n") << "a song with holes is not downloaded";

    // When nothing could be deleted the song keeps every file and stays downloaded.
    LibrarySong whole = Song(2, "Beta", "", "", "", "", "", "", true);
    // Its one file is the one the hook refuses, so nothing of this song can be deleted.
    whole.files = {"b.ogg"};
    Store(whole);
    PlaceFiles(whole);
    // The list was built before Beta was stored and has no row for it until now.
    OnLoop([&] { list->Build(); });
    Remove("Beta");
    EXPECT_EQ(Downloaded(2), "1\n");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Beta"}));
}

TEST_F(SongListEditViewTest, ASongLinedUpOnThePlayerIsNotRemoved)
{
    OnLoop(
        [&]
        {
            ClsSong song;
            // A failing ASSERT inside the lambda leaves only the lambda; the test goes on after
            // OnLoop.
            ASSERT_TRUE(song.FromJson(FixtureSong::Json()));
            // Set before Insert, because the list shows downloaded songs only and the row is
            // needed for the click.
            song.downloaded = true;
            ASSERT_TRUE(song.Insert()) << song.error.CStr();
            ClsArrangement arrangement;
            arrangement.FromJson(FixtureSong::ArrangementJson());
            ASSERT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
        });
    // Spelled out, since this song comes from the fixture's JSON and not from a LibrarySong that
    // SongFolder could take.
    const std::string songFolder = folder / "content/audio/morning-light/";
    fs::create_directories(songFolder);
    WriteWholeFile(songFolder + "intro_main.ogg", "intro");
    MakeList();
    OnLoop(
        [&]
        {
            ClsArrangementSet set;
            set.selectDefault = true;
            ClsPointer<ClsArrangement> arrangement;
            ASSERT_TRUE(set.SelectById(8001, arrangement));
            // The first section is lined up and nothing is started: being lined up is already
            // enough for the refusal.
            ClsPointer<ClsArrangementSection> entry = arrangement->sections.Head()->value;
            ASSERT_TRUE(ClsArrangementPlayer::GetInstance()->LineUp(arrangement, entry, entry->section));
        });
    Remove("Morning Light");
    EXPECT_EQ(LastMessage(),
              "Error|\"Morning Light\" is playing or lined up. Stop it before removing its files.");
    // The refusal comes before the first delete, so both the file and the flag are as they were.
    EXPECT_TRUE(fs::exists(songFolder + "intro_main.ogg"));
    EXPECT_EQ(Downloaded(1001), "1\n");
    // The player is a single shared instance. Left alone, it would carry the lined-up song into
    // the next test.
    OnLoop([] { ClsArrangementPlayer::FreeInstance(); });
}

TEST_F(SongListEditViewTest, AQueuedDownloadIsWithdrawnBeforeTheFilesGo)
{
    // The web service answers the arrangement late: the song stays queued meanwhile.
    ASSERT_TRUE(StartService());
    // Set before the song is queued. The delay has to outlast the removal below, or the queue
    // could be empty for another reason.
    service.SetFaults(R"([{"path": "/arrangements/*", "delay": 2000}])");
    LibrarySong song = Song(1, "Alpha", "", "", "", "", "", "", true);
    song.files = {"a.ogg"};
    Store(song);
    PlaceFiles(song);
    MakeList();
    OnLoop(
        [&]
        {
            ClsArrangementSet set;
            set.selectDefault = true;
            ClsPointer<ClsArrangement> arrangement;
            // Store gives song n the arrangement n + kArrangementOffset, here that of song 1.
            ASSERT_TRUE(set.SelectById(1 + kArrangementOffset, arrangement));
            ClsDownloadManager::Instance()->AddSong(arrangement);
            // Checked before the removal, since the later check would also pass for a song that
            // was never queued.
            EXPECT_TRUE(ClsDownloadManager::Instance()->IsQueued("song-1"));
        });
    Remove("Alpha");
    // A song still queued could have its files fetched again after they were removed.
    OnLoop([] { EXPECT_FALSE(ClsDownloadManager::Instance()->IsQueued("song-1")); });
    // Unlike a song on the player, a queued one is not refused: its place in the queue is given up
    // and the files go.
    EXPECT_FALSE(fs::exists(SongFolder(song) + "a.ogg"));
    EXPECT_EQ(Downloaded(1), "0\n");
}

// Calls the handler directly with senders that a click on a listed row would not give it.
TEST_F(SongListEditViewTest, ARowWithoutItsArrangementOrASenderWithoutARowChangesNothing)
{
    LibrarySong song = Song(1, "Alpha", "", "", "", "", "", "", true);
    song.files = {"a.ogg"};
    Store(song);
    PlaceFiles(song);
    MakeList();
    OnLoop(
        [&]
        {
            // A fresh button belongs to no row, so no song can be found from it; the next call
            // passes an empty pointer. Both must return false.
            EXPECT_FALSE(list->OnRemove(ClsPointer<ClsView>(new ClsButtonView)));
            EXPECT_FALSE(list->OnRemove(ClsPointer<ClsView>()));
        });
    // A complete, downloaded song is in the list, so a handler that fell back on some row would be
    // seen here.
    EXPECT_TRUE(fs::exists(SongFolder(song) + "a.ogg"));
    EXPECT_EQ(Downloaded(1), "1\n");
}
