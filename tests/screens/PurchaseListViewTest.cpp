// The songs tab in process: row texts and buttons, the orders of its filters, the search and the
// groupings, previews, and the buttons' handlers rebuilding the table under the pressed row.
#include "data/Database.h"
#include "data/Settings.h"
#include "online/Session.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "player/PreviewPlayer.h"
#include "screens/DataView.h"
#include "screens/PlaylistListView.h"
#include "screens/LibraryFixtures.h"
#include "screens/SongInfoView.h"
#include "shell/InternalView.h"
#include "shell/PlayingView.h"
#include "support/AudioCapture.h"
#include "support/AudioFiles.h"
#include "support/SqliteShell.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"
#include "ui/display/KeyboardManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

// Helpers that work the songs screen from the test's thread. They touch the views inside OnLoop
// and bring results back through captured locals, so a test's own lines compare plain values and
// hold no rows.
class PurchaseListViewTest : public LibraryTest
{
protected:
    // Chooses the toggle option of the control row with the tag, as a click on it would.
    void Toggle(int32_t tag, int32_t option)
    {
        OnLoop(
            [&]
            {
                // Section 1 holds the control rows. They are found by tag, not by position, since
                // a group's list has fewer of them.
                for (const ClsPointer<ClsTableRowView>& row : screen->sections[1].rows)
                {
                    if (row->tag != tag)
                        continue;
                    auto* toggle = static_cast<ClsTableToggleRowView*>(row.Raw());
                    toggle->toggle.SetSelection(option);
                    // The screen is told by section and row index, as the table would tell it,
                    // after the toggle already holds the new choice.
                    screen->OnRowChanged(row->section, row->row);
                }
            });
        // The change arrives as a message to the screen: one turn of the loop delivers it.
        OnLoop([] {});
    }
    // Gives the glyph of the outer (preview) button or of the inner (download, cancel,
    // information) one. A title without a row leaves -1, so the comparison fails instead of the
    // program stopping on an empty pointer.
    int32_t Glyph(const std::string& title, bool outer)
    {
        int32_t glyph = -1;
        OnLoop(
            [&]
            {
                ClsPointer<ClsPurchaseRowView> row = RowOf(title);
                if (!row.IsEmpty())
                    glyph = outer ? row->OuterRightGlyph() : row->RightGlyph();
            });
        return glyph;
    }
    // The titles of the rows whose outer button is the stop glyph.
    Strings Stopping()
    {
        Strings titles;
        OnLoop(
            [&]
            {
                for (const ClsPointer<ClsTableRowView>& row : SongRows(*screen))
                {
                    auto* song = dynamic_cast<ClsPurchaseRowView*>(row.Raw());
                    // The glyph by itself is not enough: the outer button must also be the view
                    // placed in the row, otherwise a button that is not shown would be counted.
                    if (song != nullptr && song->OuterRightGlyph() == ClsPurchaseRowView::kStopGlyph &&
                        song->innerRightView.Raw() == song->outerRightButton.Raw())
                        titles.push_back(song->textLabel.text.CStr());
                }
            });
        return titles;
    }
    // The song rows as objects, to tell a refilter (the same rows) from a rebuild: the records
    // the table keeps them as (a row's view comes and goes with the window).
    std::vector<const void*> SongRowObjects()
    {
        std::vector<const void*> rows;
        OnLoop(
            [&]
            {
                const int32_t count = screen->GetRowCount(ClsPurchaseListView::kSongSection);
                for (int32_t index = 0; index < count; ++index)
                {
                    // A row without a record is told by its view instead, so the list has one
                    // entry for each song row either way.
                    const void* record = screen->GetRecord(ClsPurchaseListView::kSongSection, static_cast<uint32_t>(index));
                    rows.push_back(record != nullptr ? record
                                                     : screen->sections[ClsPurchaseListView::kSongSection].rows[index].Raw());
                }
            });
        return rows;
    }
    void ClickButton(const std::string& title, bool outer)
    {
        OnLoop(
            [&]
            {
                // Rows are made for the part of the table in the window, so that is brought up to
                // date before the row is looked up.
                screen->UpdateWindow();
                ClsPointer<ClsPurchaseRowView> row = RowOf(title);
                ASSERT_FALSE(row.IsEmpty()) << title;
                ClsPointer<ClsIconView> button = outer ? row->outerRightButton : row->rightButton;
                // The row is let go before the click, so the test does not keep it alive when the
                // handler rebuilds the table. The button is still held, because Click works on it.
                row.Release();
                Click(*stack, *button);
            });
    }
};
} // namespace

TEST_F(PurchaseListViewTest, RowTextsJoinTitleAndSubtitle)
{
    struct Case
    {
        const char* title;
        const char* subtitle;
        const char* shown;
    };
    // A subtitle is shown in brackets unless it has its own or already ends the title. "Acoustic
    // Version" shrinks to "Acoustic" when a subtitle follows or contains it: "Found Acoustic
    // Version" with "Demo" gives "Found Acoustic (Demo)", while the same words without a subtitle
    // stay whole. The titles begin with A to G, so the table's title order is also the order of
    // this list.
    const std::vector<Case> cases = {
        {"Amazing Grace", "Acoustic Version", "Amazing Grace (Acoustic)"},
        {"Bright Day", "(Live)", "Bright Day (Live)"},
        {"Come Thou Fount (Live)", "(Live)", "Come Thou Fount (Live)"},
        {"Deep River", "", "Deep River"},
        {"Each Morning Acoustic Version", "", "Each Morning Acoustic Version"},
        {"Found Acoustic Version", "Demo", "Found Acoustic (Demo)"},
        {"Grace Alone", "Acoustic Version (Live)", "Grace Alone (Acoustic (Live))"},
    };
    int64_t id = 1;
    for (const Case& c : cases)
    {
        // The writer carries the id, which ties a row to its song: "Deep River" is the fourth case
        // and must show "Writer 4".
        Store(Song(id, c.title, c.subtitle, "Writer " + std::to_string(id)));
        ++id;
    }
    MakeScreen();
    Strings expected;
    for (const Case& c : cases)
        expected.push_back(c.shown);
    EXPECT_EQ(RowTexts(false), expected);
    OnLoop(
        [&]
        {
            ClsPointer<ClsPurchaseRowView> row = RowOf("Deep River");
            EXPECT_EQ(std::string(row->detailLabel.text.CStr()), "Writer 4");
            EXPECT_EQ(row->tag, ClsPurchaseListView::kSongTag);
            // Filled with ones, a value that is not expected in any of the three places, so a call
            // that left a byte untouched would be noticed.
            uint8_t rgb[3] = {1, 1, 1};
            row->barColour.GetBytes(rgb);
            EXPECT_EQ(rgb[0], 0);
            EXPECT_EQ(rgb[1], 255);
            EXPECT_EQ(rgb[2], 0);
        });
}

// With nothing stored the table keeps its four sections: store and login buttons, the controls, an
// empty song section and a last one that has a header with an empty title.
TEST_F(PurchaseListViewTest, AnAccountWithoutSongsShowsTheStoreLoginAndControlRowsOnly)
{
    MakeScreen();
    OnLoop(
        [&]
        {
            ASSERT_EQ(screen->sections.size(), 4u);
            ASSERT_EQ(screen->sections[0].rows.size(), 2u);
            EXPECT_EQ(std::string(static_cast<ClsTableButtonRowView*>(screen->sections[0].rows[0].Raw())->label.text.CStr()),
                      "Visit the Cantilune Song Store...");
            EXPECT_EQ(std::string(static_cast<ClsTableButtonRowView*>(screen->sections[0].rows[1].Raw())->label.text.CStr()),
                      "Please login to your Cantilune account...");
            ASSERT_EQ(screen->sections[1].rows.size(), 3u);
            // The three control rows carry consecutive tags beginning at the filter's, in the
            // order they stand in the table.
            int32_t tag = ClsPurchaseListView::kFilterTag;
            for (const ClsPointer<ClsTableRowView>& row : screen->sections[1].rows)
            {
                EXPECT_EQ(row->tag, tag++);
                EXPECT_FALSE(row->separator);
            }
            EXPECT_TRUE(screen->sections[2].rows.empty());
            auto* trailer = dynamic_cast<ClsTableHeaderButtonView*>(screen->sections[3].header.Raw());
            ASSERT_NE(trailer, nullptr);
            EXPECT_EQ(std::string(trailer->title.CStr()), "");
        });
}

// The ids run against the title order, so the two sortings cannot be mistaken for each other.
// Songs 10, 12 and 14 are downloaded; 11 and 13 share a title and are told apart by their
// subtitles.
TEST_F(PurchaseListViewTest, FiltersOrderByTitleBytesByNewestAndKeepOnlyDownloaded)
{
    Store(Song(10, "beta", "", "", "", "", "", "", true));
    Store(Song(11, "Alpha", "Y", "", "", "", "", "", false));
    Store(Song(12, "\xC3\x89toile", "", "", "", "", "", "", true));
    Store(Song(13, "Alpha", "X", "", "", "", "", "", false));
    Store(Song(14, "Zulu", "", "", "", "", "", "", true));
    MakeScreen();
    // Bytes are compared, not letters of a language: the accented title comes first, its lead byte
    // counting as negative, and "Zulu" stands before "beta" because capitals have the lower codes.
    EXPECT_EQ(RowTexts(false), (Strings{"\xC3\x89toile", "Alpha (X)", "Alpha (Y)", "Zulu", "beta"}));
    Toggle(ClsPurchaseListView::kFilterTag, ClsPurchaseListView::kLatest);
    // Newest means highest id: 14, 13, 12, 11, 10.
    EXPECT_EQ(RowTexts(false), (Strings{"Zulu", "Alpha (X)", "\xC3\x89toile", "Alpha (Y)", "beta"}));
    Toggle(ClsPurchaseListView::kFilterTag, ClsPurchaseListView::kDownloaded);
    // The downloaded filter keeps songs 12, 14 and 10 and goes back to the title order.
    EXPECT_EQ(RowTexts(false), (Strings{"\xC3\x89toile", "Zulu", "beta"}));
    // Downloaded songs are chosen with a click (selectable) and show the information glyph.
    OnLoop(
        [&]
        {
            EXPECT_TRUE(RowOf("Zulu")->selectable);
            EXPECT_EQ(RowOf("Zulu")->RightGlyph(), ClsPurchaseRowView::kInfoGlyph);
            EXPECT_EQ(RowOf("Zulu")->OuterRightGlyph(), ClsPurchaseRowView::kPlayGlyph);
        });
    Toggle(ClsPurchaseListView::kFilterTag, ClsPurchaseListView::kAll);
    OnLoop(
        [&]
        {
            // A song that is not downloaded cannot be chosen with a click; its inner button offers
            // the download instead.
            EXPECT_FALSE(RowOf("Alpha (X)")->selectable);
            EXPECT_EQ(RowOf("Alpha (X)")->RightGlyph(), ClsPurchaseRowView::kDownloadGlyph);
        });
}

TEST_F(PurchaseListViewTest, TitlesOrderByAllTheirBytesWhereverTheyDiffer)
{
    // Titles alike in their first sixteen bytes and beyond, one ending there, bytes above 127
    // (taken as signed: before every plain letter, and before a title's end) at the start and
    // after a common beginning, and no title.
    Store(Song(1, "abcdefghijklmnopq2"));
    // Exactly sixteen bytes long: it has to come before the two titles that go on from the same
    // beginning with "q1" and "q2".
    Store(Song(2, "abcdefghijklmnop"));
    Store(Song(3, "abcdefghijklmnopq1"));
    // The literal is cut in two because a hex escape takes in every hex digit that follows, and
    // the "be" of "ber" would be read as part of it.
    Store(Song(4, "\xC3\x9C" "ber"));
    Store(Song(5, "\xC3\x89" "clat"));
    Store(Song(6, "zeta"));
    Store(Song(7, "Zeta"));
    Store(Song(8, "ab"));
    // Titles that are equal to the end are ordered by subtitle, so "a (A)" comes before "a (B)"
    // although it is stored later.
    Store(Song(9, "a", "B"));
    Store(Song(10, "a", "A"));
    // As a signed byte 0xC3 is -61, below the 0 that ends a title, so this one comes before plain
    // "abcdefgh".
    Store(Song(11, "abcdefgh\xC3\x89"));
    Store(Song(12, "abcdefgh"));
    Store(Song(13, ""));
    MakeScreen();
    // The empty title leads the whole list. Of the next two, alike in their first byte, 0x89 is
    // -119 and 0x9C is -100, which puts "clat" before "ber".
    EXPECT_EQ(RowTexts(false),
              (Strings{"", "\xC3\x89" "clat", "\xC3\x9C" "ber", "Zeta", "a (A)", "a (B)", "ab", "abcdefgh\xC3\x89",
                       "abcdefgh", "abcdefghijklmnop", "abcdefghijklmnopq1", "abcdefghijklmnopq2", "zeta"}));
}

TEST_F(PurchaseListViewTest, ANewerCatalogueVersionOffersTheDownloadAgain)
{
    Store(Song(20, "Old", "", "", "", "", "", "", true, 1));
    MakeScreen();
    // The catalogue (the data manager's copy) knows a later version than the stored song.
    OnLoop(
        [&]
        {
            // The catalogue is keyed by arrangement; in these fixtures an arrangement's id is its
            // song's id plus kArrangementOffset. The change is made in memory alone, so the stored
            // song stays at its older version.
            ClsArrangementSimpleSet& catalogue = ClsDataManager::Instance()->GetArrangements();
            (*catalogue.Lookup(20 + kArrangementOffset))->song->version = 2;
            screen->Build();
        });
    // The outer button is the one that tells of the newer version. The inner one keeps the
    // information glyph, because the song is still on the device and usable.
    EXPECT_EQ(Glyph("Old", true), ClsPurchaseRowView::kNewerGlyph);
    EXPECT_EQ(Glyph("Old", false), ClsPurchaseRowView::kInfoGlyph);
}

// Searches hide rows of one list, while groupings replace the songs by values, each opening a list
// of its own. The first table below covers the searches, the second the groupings.
TEST_F(PurchaseListViewTest, SearchKindsAndGroupsPickTheirSongs)
{
    Store(Song(30, "Amazing Grace", "", "", "G", "Hymn", "Grace, Love", "Amazing grace how sweet the sound"));
    Store(Song(31, "Grace Alone", "", "", "D", "Contemporary Worship", "Grace", "Only by grace"));
    Store(Song(32, "Holy Night", "", "", "g", "Hymn", "Christmas", "O holy night the stars"));
    Store(Song(33, "River", "", "", "E", "", "Gracefulness", "Flowing sweet river"));
    MakeScreen();
    struct Case
    {
        int32_t groupBy;
        const char* text;
        Strings shown;
    };
    // Case does not matter in either search: "grace" finds "Amazing Grace" by title, and "SWEET"
    // finds it and "River" by their lyrics. Themes are not looked at: "River" has the theme
    // "Gracefulness" and is not found by "grace". An empty text shows all four.
    const std::vector<Case> cases = {
        {ClsPurchaseListView::kByTitle, "grace", {"Amazing Grace", "Grace Alone"}},
        {ClsPurchaseListView::kByTitle, "", {"Amazing Grace", "Grace Alone", "Holy Night", "River"}},
        {ClsPurchaseListView::kByTitle, "zzz", {}},
        {ClsPurchaseListView::kByLyrics, "SWEET", {"Amazing Grace", "River"}},
        {ClsPurchaseListView::kByLyrics, "grace", {"Amazing Grace", "Grace Alone"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.groupBy) + " " + c.text);
        Toggle(ClsPurchaseListView::kGroupTag, c.groupBy);
        OnLoop(
            [&]
            {
                screen->searchText = c.text;
                // Sends the refilter message directly, so the case need not wait for the pause
                // that follows typing.
                screen->OnMessage(ClsPurchaseListView::kRefilter, 0);
            });
        EXPECT_EQ(RowTexts(true), c.shown);
        // Hidden songs stay in the table: the full list still has its four rows, whatever the
        // search shows.
        EXPECT_EQ(RowTexts(false).size(), 4u);
    }

    struct Group
    {
        int32_t groupBy;
        Strings values;
        const char* chosen;
        const char* title;
        Strings listed;
    };
    // "River" has no genre and adds no value. Keys are told apart by case, so "G" and "g" are two
    // values and the first lists one song. "Grace, Love" is split at the comma into two themes. A
    // theme's list takes songs whose themes contain the text, which brings "River" in under
    // "Grace" through "Gracefulness".
    const std::vector<Group> groups = {
        {ClsPurchaseListView::kByGenre, {"Contemporary Worship", "Hymn"}, "Hymn", "Genre: Hymn", {"Amazing Grace", "Holy Night"}},
        {ClsPurchaseListView::kByKey, {"D", "E", "G", "g"}, "G", "Key: G", {"Amazing Grace"}},
        {ClsPurchaseListView::kByTheme, {"Christmas", "Grace", "Gracefulness", "Love"}, "Grace", "Theme: Grace",
         {"Amazing Grace", "Grace Alone", "River"}},
    };
    for (const Group& g : groups)
    {
        SCOPED_TRACE(g.title);
        Toggle(ClsPurchaseListView::kGroupTag, g.groupBy);
        OnLoop(
            [&]
            {
                EXPECT_EQ(screen->searchRow->GetParent().Raw(), nullptr) << "no search field over group values";
                Strings values;
                // Remembers the row of the wanted value while the values are gathered, so that it
                // can be chosen by its own section and index afterwards.
                ClsPointer<ClsTableRowView> chosen;
                for (const ClsPointer<ClsTableRowView>& row : screen->sections[ClsPurchaseListView::kSongSection].rows)
                {
                    auto* text = static_cast<ClsTableTextRowView*>(row.Raw());
                    values.push_back(text->textLabel.text.CStr());
                    EXPECT_EQ(row->tag, ClsPurchaseListView::kGroupValueTag);
                    EXPECT_EQ(text->accessory, 1);
                    if (values.back() == g.chosen)
                        chosen = row;
                }
                EXPECT_EQ(values, g.values);
                // Needed before the next line, which reads through the pointer.
                ASSERT_FALSE(chosen.IsEmpty());
                // Choosing a value pushes a second list of the same class onto the tab's stack,
                // restricted to the songs of that value.
                screen->OnRowSelected(chosen->section, chosen->row);
                ASSERT_EQ(stack->entries.size(), 2u);
                auto* group = dynamic_cast<ClsPurchaseListView*>(stack->entries.back().view.Raw());
                ASSERT_NE(group, nullptr);
                EXPECT_EQ(std::string(group->titleLabel.text.CStr()), g.title);
                EXPECT_FALSE(group->IsRoot());
                EXPECT_EQ(group->sections[0].rows.size(), 0u) << "no store or login rows in a group list";
                EXPECT_EQ(group->sections[1].rows.size(), 2u) << "grouping and search only";
                Strings listed;
                for (const ClsPointer<ClsTableRowView>& row : SongRows(*group))
                    listed.push_back(static_cast<ClsTableTextRowView*>(row.Raw())->textLabel.text.CStr());
                EXPECT_EQ(listed, g.listed);
                // Back to the tab's own list, so that the next grouping again finds one screen on
                // the stack and two after its choice.
                stack->PopTo(ClsPointer<ClsView>(screen));
            });
    }
}

// "sweet" is in the title of one song and in the lyrics of the other, so the switch must exchange
// the visible row. The records compared before and after show that the table was filtered, not
// built again.
TEST_F(PurchaseListViewTest, TitleAndLyricsSwitchOnlyRefiltersTheSameRows)
{
    Store(Song(40, "Amazing Grace", "", "", "", "", "", "sweet"));
    Store(Song(41, "Sweet Hour", "", "", "", "", "", "hour of prayer"));
    MakeScreen();
    const std::vector<const void*> before = SongRowObjects();
    OnLoop(
        [&]
        {
            screen->searchText = "sweet";
            screen->Refilter();
        });
    EXPECT_EQ(RowTexts(true), (Strings{"Sweet Hour"}));
    Toggle(ClsPurchaseListView::kGroupTag, ClsPurchaseListView::kByLyrics);
    EXPECT_EQ(RowTexts(true), (Strings{"Amazing Grace"}));
    EXPECT_EQ(SongRowObjects(), before);
    OnLoop([&] { EXPECT_EQ(std::string(screen->searchRow->edit.placeholder.CStr()), "Search by lyrics"); });
}

// Five keys are typed and the clock is taken at the last. The records are kept from before the
// typing, to show at the end that hiding rows left the table itself in place.
TEST_F(PurchaseListViewTest, TypingHidesRowsEightHundredMillisecondsAfterTheLastKeyAndNeverSooner)
{
    Store(Song(50, "Amazing Grace", "", "", "", "", "", ""));
    Store(Song(51, "Holy Night", "", "", "", "", "", ""));
    MakeScreen();
    const std::vector<const void*> before = SongRowObjects();
    // Taken before the last key is typed, so that it is never later than the key itself.
    std::chrono::steady_clock::time_point lastKey;
    for (const char* key : {"g", "r", "a", "c", "e"})
    {
        lastKey = std::chrono::steady_clock::now();
        OnLoop(
            [&]
            {
                ClsString text(key);
                // The keys go through the search field's own text handler, one turn of the loop
                // each, so the pause is started the way typing starts it.
                screen->searchRow->edit.OnText(&text);
            });
    }
    // Until 800 ms after the last key every row shows; look often while that holds.
    std::chrono::steady_clock::time_point hiddenAt;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const auto now = std::chrono::steady_clock::now();
            // Both songs show until the filter has run, so a single visible row marks the moment
            // it did.
            if (RowTexts(true).size() == 1)
            {
                hiddenAt = now;
                return true;
            }
            return false;
        },
        10000));
    EXPECT_GE(hiddenAt - lastKey, std::chrono::milliseconds(800));
    EXPECT_EQ(RowTexts(true), (Strings{"Amazing Grace"}));
    // The five separate keys have come together as one search text.
    OnLoop([&] { EXPECT_EQ(std::string(screen->searchText.CStr()), "grace"); });
    EXPECT_EQ(SongRowObjects(), before) << "refiltered, not rebuilt";
}

// Follows previewSongId, where 0 means that no preview is on, along with the stop glyphs in the
// rows, through each way a preview can end: another one, its own stop button, a search, a change
// of tab, and a screen on top.
TEST_F(PurchaseListViewTest, OnePreviewStopGlyphAtATimeAndLeavingSilencesIt)
{
    Store(Song(60, "Alpha", "", "", "", "", "", ""));
    Store(Song(61, "Beta", "", "", "", "", "", ""));
    Store(Song(62, "Gamma", "", "", "", "", "", "", true));
    MakeScreen();
    ClickButton("Alpha", true);
    EXPECT_EQ(Stopping(), (Strings{"Alpha"}));
    ClickButton("Beta", true);
    EXPECT_EQ(Stopping(), (Strings{"Beta"}));
    OnLoop([&] { EXPECT_EQ(screen->previewSongId, 61); });
    // A second press on the sounding row finds the stop button and ends the preview without
    // starting another.
    ClickButton("Beta", true);
    EXPECT_TRUE(Stopping().empty());
    OnLoop([&] { EXPECT_EQ(screen->previewSongId, 0); });

    // A search that hides the previewed row stops it.
    ClickButton("Gamma", true);
    OnLoop(
        [&]
        {
            // "alpha" hides the row of Gamma, whose preview was just started. The stop is checked
            // in the same turn of the loop, so it belongs to the refilter itself and not to a
            // later message.
            screen->searchText = "alpha";
            screen->Refilter();
            EXPECT_EQ(screen->previewSongId, 0);
        });
    EXPECT_TRUE(Stopping().empty());
    OnLoop(
        [&]
        {
            // Every row is shown again, or the next clicks would find their rows hidden.
            screen->searchText = "";
            screen->Refilter();
        });

    // Leaving the screen (another tab) stops it, and the rebuild follows the walk.
    ClickButton("Alpha", true);
    OnLoop([&] { stack->SetActive(false); });
    // Gives the rebuild that leaving has queued its turn before the state is read.
    OnLoop([] {});
    OnLoop([&] { EXPECT_EQ(screen->previewSongId, 0); });
    EXPECT_TRUE(Stopping().empty());
    OnLoop([&] { stack->SetActive(true); });

    // Opening the information of a song covers the screen: once covered the preview stops.
    ClickButton("Alpha", true);
    // Gamma is downloaded, so its inner button opens the information and not a download.
    ClickButton("Gamma", false);
    OnLoop([&] { ASSERT_EQ(stack->entries.size(), 2u); });
    // The preview ends when the new screen covers the tab, not at the click, so the state is
    // polled for up to five seconds.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            int64_t id = -1;
            OnLoop([&] { id = screen->previewSongId; });
            return id == 0;
        },
        5000));
    EXPECT_TRUE(Stopping().empty());
}

namespace
{
// The songs tab with the preview player on SDL's disk driver: each song's preview is an MP3 of
// one tone, made with lame, already in the content folder.
class PurchasePreviewSoundTest : public PurchaseListViewTest
{
protected:
    // The amplitude of the tones written into the previews; what the capture is measured against
    // is given as a share of it.
    static constexpr double kLevel = 0.3;
    static constexpr int64_t kRate = 44100;
    // The player's block, used as the measure for where the tone is sampled in the capture.
    static constexpr int32_t kBlock = ClsAudioPlayerUnitWindows::BlockFrames;

    // Writes the song's preview into the directory the song itself is stored under. Twelve seconds
    // is far more than the quarter of a second the waits ask for, so by default a preview is ended
    // by the test and not by running out.
    void PlacePreview(const LibrarySong& song, double frequency, double seconds = 12.0)
    {
        const std::string path = folder / ("content/audio/" + DirectoryOf(song) + "/Preview.mp3");
        std::filesystem::create_directories(folder / ("content/audio/" + DirectoryOf(song)));
        ASSERT_TRUE(WriteMp3File(path, Tone(static_cast<int64_t>(seconds * kRate), 2, frequency, kLevel), 2));
    }
    ClsAudioDeviceReport Report()
    {
        // Stays at its initial state while there is no player, output or device yet, which lets
        // the waits poll from before the first sound.
        ClsAudioDeviceReport report;
        OnLoop(
            [&]
            {
                ClsPreviewPlayer* player = ClsPreviewPlayer::GetExisting();
                if (player != nullptr && player->GetOutput() != nullptr && player->GetOutput()->GetDevice() != nullptr)
                    report = player->GetOutput()->GetDevice()->GetReport();
            });
        return report;
    }
    // Waits until the device has handed over a quarter of a second of the preview run `run`.
    void WaitPlaying(uint32_t run)
    {
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                ClsAudioDeviceReport now = Report();
                // Runs are counted from 0, so run 2 needs exactly three starts; a preview started
                // once too often makes the wait fail. A quarter of a second is 11025 frames,
                // counted from where the run began.
                return now.runStarts.Count() == run + 1 && now.framesHanded >= now.HandedFrameOf(run, kRate / 4);
            },
            30000))
            << "run " << run;
    }
    // Where the device is now, once the preview has been left, and a quarter of a second later.
    uint64_t LeftAt()
    {
        // The count is taken first and given back; the further 11025 frames only make sure that
        // the capture has a stretch after it that can be examined for silence.
        const uint64_t at = Report().framesHanded;
        EXPECT_TRUE(WaitUntil([&] { return Report().framesHanded >= at + kRate / 4; }, 30000));
        return at;
    }

    // The folder belongs to a base class and is therefore already there when this member is made.
    DiskCapture capture{folder / "capture.raw"};
};
} // namespace

// Four previews are played in turn, runs 0 to 3: Alpha, Beta, Alpha, Alpha. While they play, only
// the device's frame counts are noted; the sound itself is examined at the end, once the capture
// is complete.
TEST_F(PurchasePreviewSoundTest, OnePreviewSoundsAtATimeAndEachWayOfLeavingItSilencesIt)
{
    const LibrarySong alpha = Song(60, "Alpha");
    const LibrarySong beta = Song(61, "Beta");
    const LibrarySong gamma = Song(62, "Gamma", "", "", "", "", "", "", true);
    for (const LibrarySong& song : {alpha, beta, gamma})
        Store(song);
    // Two tones, so the capture tells which preview is heard. Gamma gets no preview file, since
    // just its information button is used.
    PlacePreview(alpha, 440.0);
    PlacePreview(beta, 660.0);
    MakeScreen();

    // Alpha sounds; Beta's play button stops it and Beta sounds alone.
    ClickButton("Alpha", true);
    // Waiting for each run to be heard before it is left gives the capture enough of its tone to
    // measure.
    WaitPlaying(0);
    ClickButton("Beta", true);
    EXPECT_EQ(Stopping(), (Strings{"Beta"}));
    WaitPlaying(1);

    // Leaving the tab.
    OnLoop([&] { stack->SetActive(false); });
    OnLoop([&] { EXPECT_EQ(screen->previewSongId, 0); });
    // Taken after the turn that shows the preview as ended, so that any sound beyond this frame
    // came after the stop.
    const uint64_t leftTab = LeftAt();
    OnLoop([&] { stack->SetActive(true); });
    EXPECT_TRUE(Stopping().empty());

    // A search that hides the row.
    ClickButton("Alpha", true);
    WaitPlaying(2);
    OnLoop(
        [&]
        {
            screen->searchText = "beta";
            screen->Refilter();
            EXPECT_EQ(screen->previewSongId, 0);
        });
    const uint64_t hidden = LeftAt();
    OnLoop(
        [&]
        {
            screen->searchText = "";
            screen->Refilter();
        });

    // The information of another song, once it covers the tab.
    ClickButton("Alpha", true);
    // The fourth run must be under way before the information is opened, otherwise there would be
    // nothing to silence.
    WaitPlaying(3);
    ClickButton("Gamma", false);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            int64_t id = -1;
            OnLoop([&] { id = screen->previewSongId; });
            return id == 0;
        },
        5000));
    const uint64_t informed = LeftAt();

    // Freeing the player closes its device, and the report of the last closed device is what the
    // capture is loaded with.
    OnLoop([] { ClsPreviewPlayer::FreeInstance(); });
    ASSERT_TRUE(capture.Load(LastClosedAudioDeviceReport()));
    const ClsAudioDeviceReport& report = capture.report;
    // An assertion, not an expectation: the entries of runStarts used below depend on there being
    // four.
    ASSERT_EQ(report.runStarts.Count(), 4u) << DescribeDropouts(report);
    struct Run
    {
        const char* way;
        double frequency;
        uint64_t left; // the device's frame count once the preview had been left
    };
    // Beta's run ends where the next begins; the others where they were left.
    const Run runs[] = {{"followed by another preview", 440.0, report.runStarts[1]},
                        {"leaving the tab", 660.0, leftTab},
                        {"hiding the row", 440.0, hidden},
                        {"opening information", 440.0, informed}};
    // For each run: its own tone is there, the other is not, and silence follows from where it was
    // left.
    for (uint32_t r = 0; r < 4; ++r)
    {
        SCOPED_TRACE(runs[r].way);
        // The part of the capture that belongs to this run alone, so positions in it count from
        // the run's start.
        const DiskCapture played = capture.Played(r);
        EXPECT_GE(played.Frames(), kRate / 4);
        // The preview's tone while it plays, and nothing of the other one.
        EXPECT_GT(played.Amplitude(runs[r].frequency, kBlock, kBlock), kLevel * 0.8);
        // Alpha sounds at 440 and Beta at 660, so the tone that must be missing is whichever of
        // the two this run does not play.
        const double other = runs[r].frequency == 440.0 ? 660.0 : 440.0;
        // A negative onset means that the tone was not found anywhere in the run.
        EXPECT_LT(played.Onset(other, kLevel, 0, 2048), 0);
        // Silence from the moment it was left to the next preview (or the end of the capture).
        const int64_t from = capture.lead + static_cast<int64_t>(runs[r].left);
        // The device's frame counts are moved by the capture's lead to become positions in it. The
        // last run has no successor, so its silence is checked up to the end of the capture.
        const int64_t to = r + 1 < 4 ? capture.lead + static_cast<int64_t>(report.runStarts[r + 1]) : capture.Frames();
        // Run 0 is left exactly where run 1 starts, so there is no gap between them to examine.
        if (r > 0)
        {
            // Guards the silence check against an empty stretch; LeftAt has waited for at least
            // this many frames.
            EXPECT_GE(to - from, kRate / 4);
            EXPECT_TRUE(capture.IsSilent(from, to)) << "sound until " << capture.SilentFrom(from, to);
        }
    }
}

// A preview that plays to its end gives its row the play button back; one still sounding keeps
// its stop button.
TEST_F(PurchasePreviewSoundTest, APreviewThatEndsByItselfShowsPlayAgain)
{
    const LibrarySong alpha = Song(60, "Alpha");
    const LibrarySong beta = Song(61, "Beta");
    Store(alpha);
    Store(beta);
    // Half a second is longer than the quarter WaitPlaying needs, yet soon over, while Beta keeps
    // the default length and is still sounding at the end of the test.
    PlacePreview(alpha, 440.0, 0.5);
    PlacePreview(beta, 660.0);
    MakeScreen();

    ClickButton("Alpha", true);
    WaitPlaying(0);
    // No button is pressed here: the stop glyph has to go because the preview ran out.
    ASSERT_TRUE(WaitUntil([&] { return Stopping().empty(); }, 30000));
    OnLoop([&] { EXPECT_EQ(screen->previewSongId, 0); });

    ClickButton("Beta", true);
    // Run 1, since Alpha's start was run 0. The end of the earlier preview must not take the stop
    // button from this one.
    WaitPlaying(1);
    EXPECT_EQ(Stopping(), (Strings{"Beta"}));
    OnLoop([&] { EXPECT_EQ(screen->previewSongId, 61); });
    // The player is closed on the loop while the test's folder, where the capture is written,
    // still exists.
    OnLoop([] { ClsPreviewPlayer::FreeInstance(); });
}

// The song is downloaded, so the inner button is the information one. The new screen must carry
// the right arrangement and have the songs screen as its parent on the stack.
TEST_F(PurchaseListViewTest, TheInformationButtonPushesTheSongScreen)
{
    Store(Song(70, "Alpha", "Sub", "Writer", "C", "", "Hope", "la la", true));
    MakeScreen();
    ClickButton("Alpha", false);
    OnLoop(
        [&]
        {
            ASSERT_EQ(stack->entries.size(), 2u);
            auto* info = dynamic_cast<ClsSongInfoView*>(stack->entries.back().view.Raw());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(std::string(info->titleLabel.text.CStr()), "Song");
            // Checked before the id is read through the pointer.
            ASSERT_FALSE(info->arrangement.IsEmpty());
            EXPECT_EQ(info->arrangement->id, 70 + kArrangementOffset);
            EXPECT_EQ(stack->entries.back().parent.Raw(), static_cast<ClsStackableView*>(screen.Raw()));
        });
}

// The handlers are given the pressed button and have to find the song from the row around it. A
// button in no row, and no button at all, must be turned down with false and leave the preview
// state alone.
TEST_F(PurchaseListViewTest, ButtonsOfRowsWithoutARowParentDoNothing)
{
    Store(Song(80, "Alpha", "", "", "", "", "", ""));
    MakeScreen();
    OnLoop(
        [&]
        {
            ClsPointer<ClsView> loose(new ClsIconView);
            EXPECT_FALSE(screen->OnPreviewPlay(loose));
            EXPECT_FALSE(screen->OnPreviewStop(loose));
            EXPECT_FALSE(screen->OnDownload(loose));
            EXPECT_FALSE(screen->OnCancelDownload(loose));
            EXPECT_FALSE(screen->OnSongInfo(loose));
            EXPECT_FALSE(screen->OnPreviewPlay(ClsPointer<ClsView>()));
            EXPECT_EQ(screen->previewSongId, 0);
        });
}

// The bar runs from done/total to (done + 1)/total, the share reached when the next file is in,
// and both ends are kept between 0 and 1.
TEST_F(PurchaseListViewTest, ProgressSharesStayOnTheRow)
{
    struct Case
    {
        int32_t done;
        int32_t total;
        double from;
        double to;
    };
    // 2 of 4 gives 0.5 to 0.75, and 4 of 4 stays at 1 because 5/4 is cut back. A total of zero or
    // less gives 0 and 0 without dividing. -1 of 4 is raised to 0 at its start and has (-1 + 1)/4
    // = 0 as its end; 9 of 4 is cut to 1 at both.
    const std::vector<Case> cases = {
        {2, 4, 0.5, 0.75}, {0, 4, 0.0, 0.25}, {3, 4, 0.75, 1.0}, {4, 4, 1.0, 1.0},
        {1, 1, 1.0, 1.0},  {0, 0, 0.0, 0.0},  {5, 0, 0.0, 0.0},  {-1, 4, 0.0, 0.0},
        {9, 4, 1.0, 1.0},  {0, -3, 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        // Starts outside the range of shares, so that a case which left an output unset would
        // fail.
        double from = -1, to = -1;
        ClsPurchaseListView::ProgressShares(c.done, c.total, from, to);
        EXPECT_DOUBLE_EQ(from, c.from) << c.done << "/" << c.total;
        EXPECT_DOUBLE_EQ(to, c.to) << c.done << "/" << c.total;
    }
}

// The database says downloaded, but the two files named for the song are not placed on disk.
// Choosing it must report that, clear the stored flag and bring the download button back.
TEST_F(PurchaseListViewTest, AChosenSongWithoutItsFilesIsMarkedNotDownloaded)
{
    LibrarySong song = Song(90, "Alpha", "", "", "", "", "", "", true);
    song.files = {"a.ogg", "b.ogg"};
    Store(song);
    MakeScreen();
    OnLoop(
        [&]
        {
            ClsPointer<ClsPurchaseRowView> row = RowOf("Alpha");
            // Before the choice the row goes by the stored flag alone; the files are missed only
            // when the song is chosen.
            ASSERT_TRUE(row->selectable);
            screen->OnRowSelected(row->section, row->row);
        });
    EXPECT_EQ(LastMessage(), "Error|Some songs files are missing. Please download again from the Cantilune store.");
    EXPECT_EQ(Rows("SELECT downloaded FROM Songs WHERE id = 90;"), "0\n");
    EXPECT_EQ(Glyph("Alpha", false), ClsPurchaseRowView::kDownloadGlyph);
}

namespace
{
// The songs tab inside the operator window, beside the playing screen (the real arrangement
// player on the dummy sound driver), with the library pane slid in.
class PurchaseLineUpTest : public PurchaseListViewTest
{
protected:
    // Takes the place of MakeScreen: the inherited screen pointer is set to the songs screen
    // inside the window's library browser, so the helpers written for the tab alone work here too.
    void MakeWindow()
    {
        OnLoop(
            [&]
            {
                window = std::make_unique<ClsInternalView>();
                ASSERT_TRUE(window->Build());
                window->SetSize(1280, 800, 0, 1.2);
                auto* browser = dynamic_cast<ClsDataView*>(window->library.Raw());
                ASSERT_NE(browser, nullptr);
                screen = browser->songsScreen;
                // The library pane starts sliding in here; the wait below lets it come to rest,
                // since a click on a moving row could miss it.
                window->panes->ShowLeft(ClsPointer<ClsView>());
            });
        ASSERT_TRUE(WaitUntil([&] { return !Sliding(); }));
    }
    // Moves the animation on by hand and then asks whether the pane is still on its way. It begins
    // as true, so a turn that could not look is not taken for the end of the slide.
    bool Sliding()
    {
        bool sliding = true;
        OnLoop(
            [&]
            {
                ClsView& left = *window->panes->left.view;
                left.UpdateAnimations();
                sliding = left.x.IsRunning();
            });
        return sliding;
    }
    void TearDown() override
    {
        OnLoop(
            [&]
            {
                // The test's own hold on the screen goes before the window that contains it. The
                // window goes before the players it uses, and the arrangement player is stopped
                // before it is freed. The base's TearDown comes last, when none of these refer to
                // its fixtures any longer.
                screen.Release();
                window.reset();
                if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
                    player->Stop(true);
                ClsArrangementPlayer::FreeInstance();
                ClsMultiPlayer::FreeInstance();
                ClsKeyboardManager::FreeInstance();
                // A global pointer to the root view; left set, it would carry this window's view
                // over into the next test.
                InternalRootView = ClsPointer<ClsView>();
            });
        PurchaseListViewTest::TearDown();
    }
    std::unique_ptr<ClsInternalView> window;
};
} // namespace

// Compares two clicks in one window: a song that is not downloaded changes nothing, and one whose
// files are present is lined up and brings the playing pane in.
TEST_F(PurchaseLineUpTest, ARowClickLinesTheSongUpAndSlidesToThePlayingPane)
{
    LibrarySong song = Song(92, "Morning Light", "", "", "", "", "", "", true);
    song.files = {"a.ogg", "b.ogg"};
    Store(song);
    // Puts the two named files where the song expects them; without them the choice would end in
    // the message about missing files.
    PlaceFiles(song);
    Store(Song(93, "Not Here Yet"));
    MakeWindow();
    OnLoop(
        [&]
        {
            // The starting state is asserted first, so that the pane and the list seen afterwards
            // can only come from the click.
            ASSERT_FALSE(window->panes->IsRightShown());
            ASSERT_EQ(ClsPlayingView::Get(), window->playing.Raw());
            EXPECT_TRUE(window->playing->list->items.IsEmpty());
            // A song that is not on this device is not chosen: nothing is lined up.
            ClsPointer<ClsPurchaseRowView> absent = RowOf("Not Here Yet");
            ASSERT_FALSE(absent.IsEmpty());
            Click(*window, *absent);
            EXPECT_FALSE(window->panes->IsRightShown());
            EXPECT_TRUE(window->playing->list->items.IsEmpty());

            ClsPointer<ClsPurchaseRowView> row = RowOf("Morning Light");
            ASSERT_FALSE(row.IsEmpty());
            // The click goes through the window, so it has to find the row on the screen just as a
            // user's would.
            Click(*window, *row);
            EXPECT_TRUE(window->panes->IsRightShown());
            // Must hold before the next line reads the head of the list.
            ASSERT_EQ(window->playing->list->items.Count(), 1);
            EXPECT_EQ(window->playing->list->items.Head()->value.arrangement->id, 92 + kArrangementOffset);
        });
    EXPECT_EQ(LastMessage(), "");
}

// The counterpart of the row click above: flagged as downloaded but with its file missing, the
// song is not lined up and the view stays on the library pane.
TEST_F(PurchaseLineUpTest, AChosenSongWithoutItsFilesStaysOnTheSongsPane)
{
    LibrarySong song = Song(94, "Evening Hymn", "", "", "", "", "", "", true);
    song.files = {"a.ogg"};
    Store(song);
    MakeWindow();
    OnLoop(
        [&]
        {
            ClsPointer<ClsPurchaseRowView> row = RowOf("Evening Hymn");
            ASSERT_FALSE(row.IsEmpty());
            screen->OnRowSelected(row->section, row->row);
            EXPECT_FALSE(window->panes->IsRightShown());
            EXPECT_TRUE(window->playing->list->items.IsEmpty());
        });
    EXPECT_EQ(LastMessage(), "Error|Some songs files are missing. Please download again from the Cantilune store.");
}

// Builds the browser by itself, without the window around it, and checks the tabs, the screens'
// titles and what becomes of a pushed screen when the tab is changed.
TEST_F(PurchaseListViewTest, TheLibraryBrowserOpensOnSongsWithFourEqualTabs)
{
    OnLoop(
        [&]
        {
            ClsPointer<ClsDataView> browser(new ClsDataView);
            // The object gets a pointer to itself before it is built, so that the children made in
            // Build can be tied to it.
            browser->SetSelf(ClsPointer<ClsView>(browser));
            // 400 wide over four tabs makes each 100, with left edges at 0, 100, 200 and 300.
            browser->SetSize(400, 900, 0, 1.2);
            ASSERT_TRUE(browser->Build());
            ASSERT_EQ(browser->tabs->tabs.size(), 4u);
            const char* titles[] = {"Songs", "Arrangements", "Playlists", "Settings"};
            std::vector<int32_t> lefts, widths;
            browser->tabs->Spans(lefts, widths);
            for (size_t i = 0; i < 4; ++i)
            {
                EXPECT_EQ(std::string(browser->tabs->tabs[i].button->title.text.CStr()), titles[i]);
                EXPECT_EQ(widths[i], 100);
                EXPECT_EQ(lefts[i], static_cast<int32_t>(i) * 100);
            }
            // The first tab's stack is both its content and a child of the tab view, which is what
            // makes it the open one.
            EXPECT_EQ(browser->tabs->tabs[0].content.Raw(), static_cast<ClsView*>(browser->stacks[0].Raw()));
            EXPECT_EQ(browser->stacks[0]->GetParent().Raw(), static_cast<ClsView*>(browser->tabs.Raw()));
            EXPECT_EQ(std::string(browser->songsScreen->titleLabel.text.CStr()), "Songs");
            EXPECT_EQ(std::string(browser->arrangementsScreen->titleLabel.text.CStr()), "Arrangements");
            EXPECT_EQ(std::string(browser->playlistsScreen->titleLabel.text.CStr()), "Playlists");
            EXPECT_EQ(std::string(browser->settingsScreen->titleLabel.text.CStr()), "Settings");

            // A screen pushed in the songs tab stays while another tab is looked at.
            ClsPointer<ClsSongInfoView> info(new ClsSongInfoView);
            info->SetSelf(ClsPointer<ClsView>(info));
            // The parent is named along with the pushed screen, as the information button does it;
            // the stack then holds two entries.
            browser->stacks[0]->Push(ClsPointer<ClsStackableView>(info),
                                     ClsPointer<ClsStackableView>(browser->songsScreen));
            browser->tabs->SelectTab(2);
            // The third stack now hangs in the tab view, so the change of tab really took place
            // before the first is opened again.
            EXPECT_EQ(browser->stacks[2]->GetParent().Raw(), static_cast<ClsView*>(browser->tabs.Raw()));
            browser->tabs->SelectTab(0);
            ASSERT_EQ(browser->stacks[0]->entries.size(), 2u);
            EXPECT_EQ(browser->stacks[0]->entries.back().view.Raw(), static_cast<ClsStackableView*>(info.Raw()));
        });
}

TEST_F(PurchaseListViewTest, OnlyTheRowsInTheWindowAreMadeEachAtItsRecordsHeight)
{
    // Long titles that wrap, subtitles, writers (a detail line) and downloaded songs, mixed.
    for (int64_t id = 1; id <= 400; ++id)
    {
        // From 1001 to 1400 the numbers all have four digits, so the byte order of the titles is
        // also the order of the ids.
        const std::string number = std::to_string(1000 + id);
        const std::string title = id % 7 == 0 ? "Song " + number + " whose title runs long enough to wrap twice over"
                                              : "Song " + number;
        // The steps 7, 4, 3 and 5 have no common factor, so rows of many different makes stand
        // side by side. Song 84, for one, has a long title, a subtitle and a writer but is not
        // downloaded.
        Store(Song(id, title, id % 4 == 0 ? "Live" : "", id % 3 == 0 ? "A. Writer" : "", "", "", "", "",
                   id % 5 == 0));
    }
    MakeScreen();
    OnLoop(
        [&]
        {
            const auto& rows = screen->sections[ClsPurchaseListView::kSongSection].rows;
            ASSERT_EQ(rows.size(), 400u);
            // The table has an entry for each of the 400 songs, and an entry stays empty until its
            // row is made.
            const auto made = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return !row.IsEmpty(); });
            EXPECT_GT(made, 0);
            // Reckons with rows 50 high, plus one cut off at each edge of the window.
            EXPECT_LE(made, kHeight / 50 + 2) << "only the rows the window meets";
            // Every row, once made, is as high as the layout took its record to be, and sits
            // where the rows before it end.
            int32_t top = -1;
            // Negative until the first row has been measured, which has no row before it to join
            // on to.
            int32_t previousBottom = -1;
            for (uint32_t index = 0; index < rows.size(); ++index)
            {
                ClsPointer<ClsTableRowView> row;
                // Asking for a row makes it if it is not there yet, so this walk reaches also
                // those far below the window.
                ASSERT_TRUE(screen->GetRow(ClsPurchaseListView::kSongSection, index, row));
                ClsTableRowRecord* record = screen->GetRecord(ClsPurchaseListView::kSongSection, index);
                ASSERT_NE(record, nullptr);
                // The layout places rows by the height reckoned from their records. If a finished
                // row came out different, the rows after it would overlap or leave a gap.
                EXPECT_EQ(row->GetHeight(), screen->RecordHeight(*record, row->GetWidth())) << index;
                // Where the row will come to rest, in case its position is still being animated.
                top = static_cast<int32_t>(row->y.GetFinal());
                if (previousBottom >= 0)
                {
                    EXPECT_EQ(top, previousBottom) << index;
                }
                previousBottom = top + row->GetHeight();
            }
        });
    EXPECT_EQ(RowTexts(false).size(), 400u);
}

// The list may share its objects with the catalogue as long as the database has not changed since
// they were read. A write, whichever connection it comes from, must make the next build read
// again.
TEST_F(PurchaseListViewTest, TheCatalogueIsTheStoredCopyUntilTheDatabaseIsWritten)
{
    Store(Song(1, "Amazing Grace"));
    Store(Song(2, "Be Thou My Vision"));
    MakeScreen();
    auto sharedWithCatalogue = [&](const std::string& title)
    {
        bool shared = false;
        OnLoop(
            [&]
            {
                ClsPointer<ClsPurchaseRowView> row = RowOf(title);
                ASSERT_FALSE(row.IsEmpty());
                ClsPointer<ClsArrangementSimple>* catalogue =
                    ClsDataManager::Instance()->ReadArrangements().Lookup(row->arrangement->id);
                ASSERT_NE(catalogue, nullptr);
                // Compares the addresses, not the contents: sharing means that the row and the
                // catalogue hold the very same object.
                shared = catalogue->Raw() == row->arrangement.Raw();
            });
        return shared;
    };
    EXPECT_TRUE(sharedWithCatalogue("Amazing Grace")) << "read once at the first build";

    // Written by another connection: the next build reads the stored songs anew.
    SqliteShell(DbPath(), "UPDATE Songs SET downloaded = 1 WHERE id = 1;");
    // Nothing tells the screen of the outside write; the build has to notice by itself that the
    // database has changed.
    OnLoop([&] { screen->Build(); });
    // The row now holds a newly read object, and its information glyph shows that the new flag
    // came with it.
    EXPECT_FALSE(sharedWithCatalogue("Amazing Grace"));
    EXPECT_EQ(Glyph("Amazing Grace", false), ClsPurchaseRowView::kInfoGlyph);

    // Written through the program's own connection: the same.
    OnLoop(
        [&]
        {
            ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1 WHERE id = 2"));
            screen->Build();
        });
    EXPECT_EQ(Glyph("Be Thou My Vision", false), ClsPurchaseRowView::kInfoGlyph);
}

// Lyrics, themes and genre are left out of the first read and fetched when something needs them.
// The steps go from the plain list over a title search, which must not fetch them, to a lyrics
// search, which must.
TEST_F(PurchaseListViewTest, TheCataloguesTextsAreReadOnlyWhenASearchOrGroupingLooksAtThem)
{
    Store(Song(1, "Amazing Grace", "", "", "G", "Hymn", "Grace, Love", "how sweet the sound"));
    Store(Song(2, "Be Thou My Vision", "", "", "D", "Celtic", "Vision", "be thou my vision"));
    MakeScreen();
    // Gives the catalogue's own song, or an empty pointer when there is none. It reads the
    // manager's data and is therefore called on the loop.
    auto song = [](int64_t id)
    {
        ClsPointer<ClsArrangementSimple>* arrangement =
            ClsDataManager::Instance()->ReadArrangements().Lookup(id + kArrangementOffset);
        return arrangement != nullptr ? (*arrangement)->song : ClsPointer<ClsSongSimple>();
    };
    OnLoop(
        [&]
        {
            ASSERT_FALSE(song(1).IsEmpty());
            EXPECT_TRUE(ClsDataManager::Instance()->ArrangementTextsPending()) << "the list shows only rows";
            EXPECT_TRUE(song(1)->lyrics.IsEmpty());
            EXPECT_TRUE(song(1)->themes.IsEmpty());
            EXPECT_TRUE(song(1)->genre.IsEmpty());
            screen->searchText = "vision";
            screen->Refilter();
            EXPECT_TRUE(ClsDataManager::Instance()->ArrangementTextsPending()) << "a title search needs no texts";
        });
    EXPECT_EQ(RowTexts(true), (Strings{"Be Thou My Vision"}));

    // Switching to lyrics is what brings the texts into play; the search that follows needs them
    // to find "sweet".
    Toggle(ClsPurchaseListView::kGroupTag, ClsPurchaseListView::kByLyrics);
    OnLoop([&] { screen->searchText = "SWEET"; });
    OnLoop([&] { screen->Refilter(); });
    EXPECT_EQ(RowTexts(true), (Strings{"Amazing Grace"}));
    OnLoop(
        [&]
        {
            EXPECT_FALSE(ClsDataManager::Instance()->ArrangementTextsPending());
            EXPECT_EQ(song(1)->lyrics.Count(), 1u);
            EXPECT_EQ(std::string(song(1)->genre.CStr()), "Hymn");
            EXPECT_EQ(song(1)->themes.Count(), 2u);
            // Read once: asking again adds nothing.
            ClsDataManager::Instance()->ReadArrangementTexts();
            // A second reading that added to the lists would give 2 lyrics lines and 4 themes.
            EXPECT_EQ(song(1)->lyrics.Count(), 1u);
            EXPECT_EQ(song(1)->themes.Count(), 2u);
        });

    // A rebuild after a write keeps the catalogue's texts for the search.
    OnLoop(
        [&]
        {
            ASSERT_TRUE(ClsDatabase::Instance()->Execute("UPDATE Songs SET downloaded = 1 WHERE id = 2"));
            // The grouping is still by lyrics, so "thou" is found only if the texts outlived the
            // rebuild; just the second song has the word there.
            screen->searchText = "thou";
            screen->Build();
        });
    EXPECT_EQ(RowTexts(true), (Strings{"Be Thou My Vision"}));
}

// The order of events is forced: the file is locked, the background read starts and cannot finish,
// the search comes and waits, and only then is the lock let go. The search must then answer from
// the complete texts.
TEST_F(PurchaseListViewTest, ALyricsSearchTypedWhileTheTextsAreReadInTheBackgroundWaitsForThem)
{
    // The chord mark stands directly before the word; the search for "SWEET" still has to find it.
    Store(Song(1, "Amazing Grace", "", "", "G", "Hymn", "Grace, Love", "how [G]sweet the sound"));
    Store(Song(2, "Be Thou My Vision", "", "", "D", "Celtic", "Vision", "be thou my vision"));
    Store(Song(3, "Sweet Hour", "", "", "C", "Hymn", "Prayer", "hour of prayer"));
    MakeScreen();
    Toggle(ClsPurchaseListView::kGroupTag, ClsPurchaseListView::kByLyrics);
    ClsDataManager* manager = nullptr;
    // Fetched once on the loop and kept for the rest of the test, where it is again used on the
    // loop.
    OnLoop([&] { manager = ClsDataManager::Instance(); });

    // Another program holds the file: the background read cannot get at the texts until it
    // lets go, so they are certainly not ready when the search comes.
    auto lock = std::make_unique<SqliteLockHolder>(DbPath());
    // Without the lock the read could be over before the search begins, and the waiting would not
    // be tested.
    ASSERT_TRUE(lock->IsHolding());
    OnLoop(
        [&]
        {
            ASSERT_TRUE(manager->ArrangementTextsPending());
            EXPECT_TRUE(manager->ReadArrangementTextsInBackground());
            EXPECT_TRUE(manager->IsReadingArrangementTexts());
            EXPECT_FALSE(manager->ReadArrangementTextsInBackground()) << "one read at a time";
        });
    // Set on the loop and read from the test's thread, hence atomic.
    std::atomic<bool> searching{false};
    // The search holds up the loop until the texts are there, and OnLoop returns only when it is
    // done. Called from this thread it would never get to the release of the lock, so a second
    // thread makes the call.
    std::thread typing(
        [&]
        {
            OnLoop(
                [&]
                {
                    // Set as the first thing in the turn, before Refilter can begin to wait, since
                    // after that nothing else on the loop could set it.
                    searching = true;
                    screen->searchText = "SWEET";
                    screen->Refilter();
                });
        });
    // The search is on the loop (waiting for the read) before the file is let go.
    ASSERT_TRUE(WaitUntil([&] { return searching.load(); }));
    // Letting go of the file allows the read to finish, and with it the waiting search; the join
    // then makes sure the search is over before its result is looked at.
    lock.reset();
    typing.join();

    // By lyrics only: "Sweet Hour" has the word in its title, not in its lyrics.
    EXPECT_EQ(RowTexts(true), (Strings{"Amazing Grace"}));
    OnLoop(
        [&]
        {
            EXPECT_FALSE(manager->ArrangementTextsPending());
            EXPECT_FALSE(manager->IsReadingArrangementTexts());
        });
    // The read's own answer, late on the loop, gives nothing twice.
    OnLoop([] {});
    OnLoop(
        [&]
        {
            ClsPointer<ClsArrangementSimple>* arrangement =
                manager->ReadArrangements().Lookup(1 + kArrangementOffset);
            ASSERT_NE(arrangement, nullptr);
            const ClsSongSimple& song = *(*arrangement)->song;
            // One lyrics line and two themes: had the waiting search and the read's late answer
            // both delivered, the counts would be 2 and 4.
            EXPECT_EQ(song.lyrics.Count(), 1u);
            EXPECT_EQ(song.themes.Count(), 2u);
            EXPECT_EQ(std::string(song.genre.CStr()), "Hymn");
        });
    Toggle(ClsPurchaseListView::kGroupTag, ClsPurchaseListView::kByGenre);
    // Two of the three songs are hymns, but a genre is listed once.
    EXPECT_EQ(RowTexts(true), (Strings{"Celtic", "Hymn"}));
}

// Measures the background read against a set read whole from the same database, song by song and
// text by text.
TEST_F(PurchaseListViewTest, TheTextsReadInTheBackgroundAreThoseOfAWholeRead)
{
    Store(Song(1, "Amazing Grace", "", "", "G", "Hymn", "Grace, Love", "how [G]sweet the [C]sound"));
    // The awkward forms are here: spaces on both sides of a theme and a line break within the
    // lyrics. The first song has chord marks, and the third has neither genre, themes nor lyrics.
    Store(Song(2, "Be Thou My Vision", "", "", "D", "Celtic", " Vision ,Light", "be thou my vision\r\nO Lord"));
    Store(Song(3, "Come Thou Fount", "", "", "E", "", "", ""));
    MakeScreen();
    ClsDataManager* manager = nullptr;
    OnLoop(
        [&]
        {
            manager = ClsDataManager::Instance();
            ASSERT_TRUE(manager->ArrangementTextsPending());
            ASSERT_TRUE(manager->ReadArrangementTextsInBackground());
        });
    // The read gives its texts to the catalogue on its own, with no search asking.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            bool done = false;
            // The question is put on the loop, which also gives the read's answer its turns to be
            // delivered between the polls.
            OnLoop([&] { done = !manager->IsReadingArrangementTexts(); });
            return done;
        }));
    OnLoop(
        [&]
        {
            EXPECT_FALSE(manager->ArrangementTextsPending());
            // Separate from the manager's catalogue, so the comparison is between two independent
            // reads.
            ClsArrangementSimpleSet whole;
            whole.selectDefault = true;
            ASSERT_TRUE(whole.Select(ClsString()));
            ClsArrangementSimpleSet& catalogue = manager->ReadArrangements();
            // Equal counts first: the walk below goes through the whole read's songs, and would
            // not notice a song that only the catalogue has.
            ASSERT_EQ(catalogue.Count(), whole.Count());
            // Copies a list into plain strings, so that order and number are compared together and
            // a difference is printed readably.
            auto texts = [](const ClsList<ClsString>& list)
            {
                Strings out;
                for (const ClsString& text : list)
                    out.push_back(text.CStr());
                return out;
            };
            for (auto* node = whole.First(); node != nullptr; node = whole.Next(node))
            {
                // Matched by key, so the comparison does not depend on the order in which either
                // set is walked.
                ClsPointer<ClsArrangementSimple>* mine = catalogue.Lookup(node->key);
                ASSERT_NE(mine, nullptr);
                const ClsSongSimple& read = *(*mine)->song;
                const ClsSongSimple& expected = *node->value->song;
                EXPECT_EQ(texts(read.lyrics), texts(expected.lyrics)) << expected.title.CStr();
                EXPECT_EQ(texts(read.themes), texts(expected.themes)) << expected.title.CStr();
                EXPECT_EQ(std::string(read.genre.CStr()), expected.genre.CStr());
                EXPECT_EQ(std::string(read.description.CStr()), expected.description.CStr());
                EXPECT_EQ(std::string(read.ccli.CStr()), expected.ccli.CStr());
            }
        });
    Toggle(ClsPurchaseListView::kGroupTag, ClsPurchaseListView::kByTheme);
    // " Vision ,Light" has come out as two themes without their spaces, sorted in with the first
    // song's; the third song adds no empty value.
    EXPECT_EQ(RowTexts(true), (Strings{"Grace", "Light", "Love", "Vision"}));
    OnLoop([&] { EXPECT_FALSE(manager->ArrangementTextsPending()); });
}
