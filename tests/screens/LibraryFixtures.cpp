/*
 * Builds catalogue songs for the library screen tests and drives the screen made from them. A test
 * fills a LibrarySong, stores it as database rows and, if it needs audio, writes its region files,
 * then makes the screen and reads or clicks its rows. Both storing and file writing take the
 * folder name from DirectoryOf, so the row and the disk agree. Storing, making the screen and
 * RowTexts hop onto the application loop themselves, while SongRows, RowOf and Click touch views
 * directly and rely on the caller being on it.
 */
#include "screens/LibraryFixtures.h"

#include "core/Globals.h"
#include "core/Json.h"
#include "data/Database.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "player/PreviewPlayer.h"
#include "support/ModelFixtures.h"
#include "support/TempFolder.h"
#include "ui/controls/MessageView.h"

#include <filesystem>

namespace
{
// Passes the text through the JSON writer, which adds the surrounding quotes and escapes quotes,
// backslashes and line feeds, so titles and lyrics can be spliced into the raw literals in Store.
std::string Quoted(const std::string& text)
{
    return WriteJson(ClsJson(ClsString(text.c_str())));
}
} // namespace

// Files and directory are not parameters: they stay empty until the caller sets them, which gives
// a song without regions in the default folder.
LibrarySong Song(int64_t id, const std::string& title, const std::string& subtitle, const std::string& composer,
                 const std::string& key, const std::string& genre, const std::string& themes,
                 const std::string& lyrics, bool downloaded, int32_t version)
{
    LibrarySong song;
    song.id = id;
    song.title = title;
    song.subtitle = subtitle;
    song.composer = composer;
    song.key = key;
    song.genre = genre;
    song.themes = themes;
    song.lyrics = lyrics;
    song.downloaded = downloaded;
    song.version = version;
    return song;
}

void LibraryTest::SetUp()
{
    OnlineTest::SetUp();
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    // Kept before the global is overwritten, because TearDown puts it back for whatever runs next
    // in the process.
    oldContent = ContentFolder;
    ContentFolder = ClsString((folder / "content/").c_str());
    std::filesystem::create_directories(folder / "content");
    // Songs of the catalogue carry ids outside this device's own range.
    OnLoop([] { ClsDatabase::Instance()->SetClientId(5); });
}

void LibraryTest::TearDown()
{
    OnLoop(
        [this]
        {
            // Views go on the loop they were made on, and before the players they may have asked
            // about playback.
            screen.Release();
            stack.Release();
            ClsPreviewPlayer::FreeInstance();
            // A screen that asked the players about what plays made them: they would outlive the
            // loop they were made on, and a later test's player would be this one, sounding on the
            // driver this test chose.
            if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
                player->Stop(true);
            ClsArrangementPlayer::FreeInstance();
            ClsMultiPlayer::FreeInstance();
            ClsMessageView::Free();
        });
    ContentFolder = oldContent;
    OnlineTest::TearDown();
}

std::string LibraryTest::DirectoryOf(const LibrarySong& song)
{
    // Song 7 without a directory of its own gives "song-7".
    return song.directory.empty() ? "song-" + std::to_string(song.id) : song.directory;
}

// Builds the song as JSON and loads it through the model's own FromJson and Insert. Row ids are
// made by appending digits to the song id, so they stay distinct between songs: song 7 gets facts
// 71 and 72, state 75, page 76 and regions 750, 751 and so on.
void LibraryTest::Store(const LibrarySong& song)
{
    const std::string id = std::to_string(song.id);
    std::string facts = "[";
    if (!song.themes.empty())
        facts += R"({"id": )" + id + R"(1, "idSong": )" + id + R"(, "name": "Theme", "value": )" +
                 Quoted(song.themes) + R"(, "sequence": 0})";
    // The comma depends on whether a theme was written: facts is longer than its opening bracket
    // only then. A song with neither theme nor genre stores an empty list.
    if (!song.genre.empty())
        facts += std::string(facts.size() > 1 ? "," : "") + R"({"id": )" + id + R"(2, "idSong": )" + id +
                 R"(, "name": "Genre", "value": )" + Quoted(song.genre) + R"(, "sequence": 1})";
    facts += "]";
    std::string regions = "[";
    for (size_t i = 0; i < song.files.size(); ++i)
        regions += std::string(i == 0 ? "" : ",") + R"({"id": )" + id + std::to_string(50 + i) + R"(, "idState": )" +
                   id + R"(5, "type": 1, "filename": )" + Quoted(song.files[i]) + R"(, "offset": 0.0})";
    regions += "]";
    const std::string json = R"({"id": )" + id + R"(, "title": )" + Quoted(song.title) + R"(, "subtitle": )" +
                             Quoted(song.subtitle) + R"(, "composer": )" + Quoted(song.composer) +
                             R"(, "key": )" + Quoted(song.key) + R"(, "directory": )" + Quoted(DirectoryOf(song)) +
                             R"(, "version": )" + std::to_string(song.version) + R"(, "facts": )" + facts +
                             R"(, "sections": [], "transitions": [], "states": [{"id": )" + id +
                             R"(5, "idSong": )" + id + R"(, "name": "A", "duration": 4.0, "regions": )" + regions +
                             R"(, "pages": [{"id": )" + id + R"(6, "idState": )" + id +
                             R"(5, "idArrangementSection": null, "lyrics": )" + Quoted(song.lyrics) +
                             R"(, "offset": 0.0}]}]})";
    // The id is a sum here, not appended digits: song 7 gets arrangement 100007.
    const std::string arrangement = R"({"id": )" + std::to_string(song.id + kArrangementOffset) + R"(, "idSong": )" +
                                    id + R"(, "idUser": null, "name": "", "background": "", "colourFrom": 0,)"
                                         R"( "colourTo": 0, "capoPosition": 0, "pitchChange": 0, "tempoChange": 0,)"
                                         R"( "sections": []})";
    OnLoop(
        [&]
        {
            ClsSong stored;
            // A failed ASSERT leaves only this lambda; the test is marked as failed, but Store
            // returns to its caller normally.
            ASSERT_TRUE(stored.FromJson(ParseJson(json))) << stored.error.CStr() << json;
            // The JSON carries no downloaded flag, so it is set by hand, and before Insert so that
            // it reaches the row.
            stored.downloaded = song.downloaded;
            ASSERT_TRUE(stored.Insert()) << stored.error.CStr();
            ClsArrangement row;
            ASSERT_TRUE(row.FromJson(ParseJson(arrangement))) << row.error.CStr();
            ASSERT_TRUE(row.Insert()) << row.error.CStr();
        });
}

void LibraryTest::PlaceFiles(const LibrarySong& song)
{
    // The trailing slash matters, since file names are appended to it directly.
    const std::string base = folder / ("content/audio/" + DirectoryOf(song) + "/");
    std::filesystem::create_directories(base);
    for (const std::string& file : song.files)
        WriteWholeFile(base + file, file);
}

void LibraryTest::MakeScreen()
{
    OnLoop(
        [this]
        {
            stack = ClsPointer<ClsStackView>(new ClsStackView);
            // Each view gets its self pointer before further set-up; Click later starts its walk
            // from GetSelf.
            stack->SetSelf(ClsPointer<ClsView>(stack));
            stack->SetSize(kWidth, kHeight, 0, 1.2);
            stack->InitBackButton();
            screen = ClsPointer<ClsPurchaseListView>(new ClsPurchaseListView);
            screen->SetSelf(ClsPointer<ClsView>(screen));
            screen->SetTitle("Songs");
            screen->Build();
            screen->Init();
            stack->SetRootView(ClsPointer<ClsStackableView>(screen));
            stack->SetActive(true);
            screen->UpdateWindow();
        });
}

std::vector<std::string> LibraryTest::RowTexts(bool shownOnly)
{
    std::vector<std::string> texts;
    OnLoop(
        [&]
        {
            // Without a song section the result is an empty list; this return leaves only the
            // lambda.
            if (screen->sections.size() <= ClsPurchaseListView::kSongSection)
                return;
            for (const ClsPointer<ClsTableRowView>& row : SongRows(*screen))
            {
                if (shownOnly && !row->shownInTable)
                    continue;
                auto* text = dynamic_cast<ClsTableTextRowView*>(row.Raw());
                // A row of another kind shows as "?", so it still counts and keeps its place in
                // the order.
                texts.push_back(text == nullptr ? "?" : text->textLabel.text.CStr());
            }
        });
    return texts;
}

std::vector<ClsPointer<ClsTableRowView>> LibraryTest::SongRows(ClsPurchaseListView& list)
{
    std::vector<ClsPointer<ClsTableRowView>> rows;
    const int32_t count = list.GetRowCount(ClsPurchaseListView::kSongSection);
    for (int32_t index = 0; index < count; ++index)
    {
        ClsPointer<ClsTableRowView> row;
        // Rows the list can't supply are skipped, so a position in the result may differ from the
        // table's row index.
        if (list.GetRow(ClsPurchaseListView::kSongSection, static_cast<uint32_t>(index), row) && !row.IsEmpty())
            rows.push_back(row);
    }
    return rows;
}

ClsPointer<ClsPurchaseRowView> LibraryTest::RowOf(const std::string& title)
{
    ClsPointer<ClsPurchaseRowView> found;
    if (screen->sections.size() <= ClsPurchaseListView::kSongSection)
        return found;
    for (const ClsPointer<ClsTableRowView>& row : SongRows(*screen))
    {
        auto* song = dynamic_cast<ClsPurchaseRowView*>(row.Raw());
        // A prefix match, first hit wins: "Grace" also finds "Grace Alone" if that row comes
        // earlier. The result is an empty pointer when nothing matches, so callers must check it.
        if (song != nullptr && std::string(song->textLabel.text.CStr()).rfind(title, 0) == 0)
            return ClsPointer<ClsPurchaseRowView>(row, song);
    }
    return found;
}

// Turns the view's middle into root coordinates by adding the offset of the view and of each
// ancestor below root. A 100 by 40 view at (10, 20) in a parent at (0, 200) is pressed at (60,
// 240).
void LibraryTest::Click(ClsView& root, ClsView& view)
{
    // A table is updated first, so that the offsets read below come from its current layout.
    if (auto* table = dynamic_cast<ClsTableView*>(&root))
        table->UpdateWindow();
    int32_t x = view.GetWidth() / 2;
    int32_t y = view.GetHeight() / 2;
    for (ClsPointer<ClsView> at(view.GetSelf()); !at.IsEmpty() && at.Raw() != &root; at = at->GetParent())
    {
        // Must precede reading x and y, which are animated values.
        at->UpdateAnimations();
        x += static_cast<int32_t>(at->x.value);
        y += static_cast<int32_t>(at->y.value);
    }
    root.MouseDown(x, y);
    root.MouseUp(x, y, 0, 0);
}

std::string LibraryTest::LastMessage()
{
    ClsMessageView* box = ClsMessageView::Instance();
    // The text decides: a box with a title but an empty message counts as none.
    if (box == nullptr || box->message.text.IsEmpty())
        return "";
    return std::string(box->title.text.CStr()) + "|" + box->message.text.CStr();
}
