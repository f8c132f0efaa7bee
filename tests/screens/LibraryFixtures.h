#pragma once

#include "screens/PurchaseListView.h"
#include "support/OnlineFixtures.h"
#include "ui/views/StackView.h"

#include <cstdint>
#include <string>
#include <vector>

// A song of the library tests: stored with its default arrangement (id = song id + 100000), its
// themes and genre as facts, its lyrics as one page of one state, and one region per file.
struct LibrarySong
{
    int64_t id = 0;
    std::string title;
    std::string subtitle;
    std::string composer;
    std::string key;
    std::string genre;
    std::string themes; // one "Theme" fact, comma-separated
    std::string lyrics;
    bool downloaded = false;
    int32_t version = 1;
    std::vector<std::string> files; // region file names
    std::string directory;          // "song-<id>" when empty
};

LibrarySong Song(int64_t id, const std::string& title, const std::string& subtitle = "",
                 const std::string& composer = "", const std::string& key = "", const std::string& genre = "",
                 const std::string& themes = "", const std::string& lyrics = "", bool downloaded = false,
                 int32_t version = 1);

// The library screens in process: the program's own database, the application loop running with
// the data manager on it, the content folder in the test's folder, the resources of the build,
// and a stack holding the screen under test (sized so that every row is in the view tree).
class LibraryTest : public OnlineTest
{
protected:
    static constexpr int64_t kArrangementOffset = 100000;
    static constexpr int32_t kWidth = 400;
    static constexpr int32_t kHeight = 4000;

    void SetUp() override;
    void TearDown() override;

    static std::string DirectoryOf(const LibrarySong& song);
    // Stores the song and its default arrangement (before the data manager's first look).
    void Store(const LibrarySong& song);
    // Writes the song's files into the content folder (each holding its name).
    void PlaceFiles(const LibrarySong& song);

    // Makes the songs tab's root screen on a stack (on the loop) and builds it.
    void MakeScreen();
    // The texts of the song section's rows: all of them, or only the shown ones.
    std::vector<std::string> RowTexts(bool shownOnly);
    // Every row of the songs section, each made when the table kept it as a record (application
    // thread).
    static std::vector<ClsPointer<ClsTableRowView>> SongRows(ClsPurchaseListView& list);
    // The song row whose text begins with the title (on the loop).
    ClsPointer<ClsPurchaseRowView> RowOf(const std::string& title);
    // A press and release at the middle of the view, through the stack's view tree as the
    // window delivers them (on the loop).
    static void Click(ClsView& root, ClsView& view);
    // The last message box's "title|text", or "" when none was shown.
    static std::string LastMessage();

    ClsString oldContent;
    ClsPointer<ClsStackView> stack;
    ClsPointer<ClsPurchaseListView> screen;
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};
