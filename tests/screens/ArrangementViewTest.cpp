// The arrangement editor in process: its rows for each mode and owner, the slider labels and
// what moving a slider stores (the sqlite3 shell reads the rows and the change log back), the
// background and "Use default", playing, deleting, the sub-editors' saves, and an arrangement
// that a synchronisation deleted while the editor was open.
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Change.h"
#include "player/MultiPlayer.h"
#include "screens/ArrangementView.h"
#include "screens/BackgroundChoiceView.h"
#include "core/Application.h"
#include "core/Globals.h"
#include "screens/EditorFixtures.h"
#include "support/OnLoop.h"
#include "shell/PlayingListRowView.h"
#include "support/PinnedClock.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "ui/controls/MessageView.h"
#include "ui/views/StackView.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <vector>

using namespace FixtureSong;

namespace
{
// The view that pushed the editor: what was stored when it heard of the pop.
class Opener : public ClsStackableView
{
public:
    bool OnChildPopped(ClsPointer<ClsView> child) override
    {
        if (auto* editor = dynamic_cast<ClsArrangementView*>(child.Raw()))
            editor->CommitPendingEdits();
        if (onPopped)
            onPopped();
        return true;
    }
    std::function<void()> onPopped;
};

class ArrangementViewTest : public EditorModelTest
{
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        stack->SetSelf(stack);
        stack->SetSize(400, 900, 0, 1.2);
        stack->InitBackButton();
        stack->SetRootView(opener);
    }
    void TearDown() override
    {
        stack = ClsPointer<ClsStackView>();
        ClsMultiPlayer::FreeInstance();
        EditorModelTest::TearDown();
    }
    // The editor as the arrangements tab opens it (a change record of the arrangement), or as
    // the line-up opens it (an empty one, temporary).
    ClsPointer<ClsArrangementView> Open(const ClsPointer<ClsArrangement>& arrangement, bool temporary = false,
                                        int32_t code = kChangeUpdate)
    {
        ClsPointer<ClsChange> record(new ClsChange);
        if (!temporary)
        {
            record->change = code;
            record->idTable = kChangeTableArrangements;
            record->idObject = arrangement->id;
            record->idUser = arrangement->idUser;
        }
        ClsPointer<ClsArrangementView> view(new ClsArrangementView);
        view->SetSelf(ClsPointer<ClsView>(view));
        view->SetSize(400, 900, 0, 1.2);
        EXPECT_TRUE(view->Setup(arrangement, record, temporary));
        stack->Push(ClsPointer<ClsStackableView>(view), ClsPointer<ClsStackableView>(opener));
        return view;
    }
    // Every row's tag, section by section ("0|1|2,2,2|...").
    static std::string Tags(ClsArrangementView& view)
    {
        std::string tags;
        for (const ClsTableSection& section : view.sections)
        {
            if (!tags.empty())
                tags += "|";
            std::string block;
            for (const ClsPointer<ClsTableRowView>& row : section.rows)
                block += (block.empty() ? "" : ",") + std::to_string(row->tag);
            tags += block;
        }
        return tags;
    }
    // Where the first row of the tag is.
    static bool Find(ClsArrangementView& view, int32_t tag, int32_t& section, int32_t& row)
    {
        for (size_t s = 0; s < view.sections.size(); ++s)
            for (size_t r = 0; r < view.sections[s].rows.size(); ++r)
                if (view.sections[s].rows[r]->tag == tag)
                {
                    section = static_cast<int32_t>(s);
                    row = static_cast<int32_t>(r);
                    return true;
                }
        return false;
    }
    static ClsTableSliderRowView& Slider(ClsArrangementView& view, int32_t tag)
    {
        int32_t s = 0;
        int32_t r = 0;
        EXPECT_TRUE(Find(view, tag, s, r)) << tag;
        return *static_cast<ClsTableSliderRowView*>(view.sections[static_cast<size_t>(s)].rows[static_cast<size_t>(r)].Raw());
    }
    // The operator moves the slider of the tag to the value and lets go.
    static void Move(ClsArrangementView& view, int32_t tag, double value)
    {
        int32_t s = 0;
        int32_t r = 0;
        ASSERT_TRUE(Find(view, tag, s, r)) << tag;
        Slider(view, tag).slider.value = value;
        view.OnRowChanged(s, r);
    }
    static void Select(ClsArrangementView& view, int32_t tag)
    {
        int32_t s = 0;
        int32_t r = 0;
        ASSERT_TRUE(Find(view, tag, s, r)) << tag;
        view.OnRowSelected(s, r);
    }
    std::string Row(int64_t id)
    {
        return SqliteShell(DbPath(), "SELECT quote(name), quote(background), colourFrom, colourTo, capoPosition, "
                                     "pitchChange, tempoChange FROM Arrangements WHERE id = " +
                                         std::to_string(id) + ";");
    }
    // The change log: "idTable|idObject|change|pitchChange of the object" lines.
    std::string Changes()
    {
        return SqliteShell(DbPath(), "SELECT idTable, idObject, change, json_extract(object, '$.pitchChange') FROM "
                                     "Changes ORDER BY id;");
    }
    std::string Entries(int64_t idArrangement)
    {
        return SqliteShell(DbPath(), "SELECT idSection, sequence FROM ArrangementSections WHERE idArrangement = " +
                                         std::to_string(idArrangement) + " ORDER BY sequence;");
    }
    std::string Message() const { return ClsMessageView::Instance()->message.text.CStr(); }
    std::string MessageTitle() const { return ClsMessageView::Instance()->title.text.CStr(); }

    // The footer asks the multiplayer for its engine: no sound device is needed for that.
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
    PinnedClock clock;
    ClsPointer<Opener> opener{new Opener};
    ClsPointer<ClsStackView> stack;
};
} // namespace

TEST(ArrangementViewLabels, KeysTemposAndRounding)
{
    EXPECT_STREQ(FormatTransposeLabel("G", 0).CStr(), "Original [G]");
    EXPECT_STREQ(FormatTransposeLabel("G", 2).CStr(), "+2 [A]");
    EXPECT_STREQ(FormatTransposeLabel("G", -1).CStr(), "-1 [F#]");
    // A key written with flats keeps flats.
    EXPECT_STREQ(FormatTransposeLabel("Bb", -1).CStr(), "-1 [A]");
    EXPECT_STREQ(FormatTransposeLabel("Bb", 1).CStr(), "+1 [B]");
    EXPECT_STREQ(FormatTransposeLabel("F", 1).CStr(), "+1 [Gb]");
    EXPECT_STREQ(FormatCapoLabel("G", 0, 2).CStr(), "2 [F]");
    EXPECT_STREQ(FormatCapoLabel("G", 2, 2).CStr(), "2 [G]");
    EXPECT_STREQ(FormatCapoLabel("G", 0, 0).CStr(), "0 [G]");
    EXPECT_STREQ(FormatTempoLabel(50).CStr(), "+50%");
    EXPECT_STREQ(FormatTempoLabel(-10).CStr(), "-10%");
    EXPECT_STREQ(FormatTempoLabel(0).CStr(), "Original");
    struct Case
    {
        double value;
        int32_t rounded;
    };
    for (const Case& c : {Case{1.5, 2}, Case{-1.5, -2}, Case{0.4, 0}, Case{-0.4, 0}, Case{2.49, 2}, Case{-2.5, -3},
                          Case{49.6, 50}})
        EXPECT_EQ(RoundSliderValue(c.value), c.rounded) << c.value;
}

TEST_F(ArrangementViewTest, RowsFollowTheModeAndTheOwner)
{
    // A default arrangement: Play Song, the sections without "Edit", the unused Intro.
    ClsPointer<ClsArrangementView> standard = Open(Load(kDefault));
    EXPECT_EQ(Tags(*standard), "0|2,2,2,2,2|9");
    ClsPointer<ClsTableRowView> play;
    ASSERT_TRUE(standard->GetRow(0, 0, play));
    EXPECT_EQ(static_cast<ClsTableButtonRowView*>(play.Raw())->label.text, "Play Song");
    auto* sectionsHeader = static_cast<ClsTableHeaderButtonView*>(standard->sections[1].header.Raw());
    EXPECT_FALSE(sectionsHeader->button.GetParent().Raw() == sectionsHeader);
    auto* firstSection = static_cast<ClsPlayingListRowView*>(standard->sections[1].rows[0].Raw());
    EXPECT_EQ(firstSection->accessory, 1);
    EXPECT_EQ(firstSection->arrangementSection->idSection, kVerse1);
    auto* unused = static_cast<ClsPlayingListRowView*>(standard->sections[2].rows[0].Raw());
    EXPECT_EQ(unused->section->id, kIntro);
    EXPECT_EQ(standard->sections.back().footer->title, " ");

    // The user's own: Play Arrangement, Name, sections with "Edit", transpose, capo, tempo,
    // background (the default one: no "Use default"), Delete.
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementView> mine = Open(own);
    EXPECT_EQ(Tags(*mine), "0|1|2,2,2,2,2|3|4|5|6|8");
    ASSERT_TRUE(mine->GetRow(0, 0, play));
    EXPECT_EQ(static_cast<ClsTableButtonRowView*>(play.Raw())->label.text, "Play Arrangement");
    EXPECT_EQ(static_cast<ClsTableEditRowView*>(mine->sections[1].rows[0].Raw())->edit.GetText(), "Mine");
    EXPECT_EQ(mine->titleLabel.text, "Mine");
    auto* ownHeader = static_cast<ClsTableHeaderButtonView*>(mine->sections[2].header.Raw());
    EXPECT_EQ(ownHeader->button.GetParent().Raw(), ownHeader);
    EXPECT_EQ(mine->sections[3].header->title, "TRANSPOSE (MUSIC KEY)");
    EXPECT_EQ(Slider(*mine, ClsArrangementView::kTransposeTag).label.text, "Original [G]");
    EXPECT_EQ(Slider(*mine, ClsArrangementView::kCapoTag).label.text, "0 [G]");
    EXPECT_EQ(Slider(*mine, ClsArrangementView::kTempoTag).label.text, "Original");
    EXPECT_EQ(Slider(*mine, ClsArrangementView::kTempoTag).slider.maximum, 50.0);
    EXPECT_EQ(mine->sections.back().footer->title, " ");

    // The temporary mode, for either owner: key, capo, tempo, background and its own footer.
    for (const ClsPointer<ClsArrangement>& arrangement : {Load(kDefault), Load(own->id)})
    {
        ClsPointer<ClsArrangementView> temporary = Open(arrangement, true);
        EXPECT_EQ(Tags(*temporary), "3|4|5|6") << arrangement->id;
        EXPECT_EQ(temporary->sections.back().footer->title,
                  "Changes made here are temporary. To make permanent changes please use the main 'Arrangements' "
                  "screen.");
    }
}

TEST_F(ArrangementViewTest, TheTransposeNoteFollowsThePitchEngine)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    const std::string lead = "It is highly recommended to keep the song in the original key as this is the best for "
                             "congregational worship.\n\nHowever the key can be changed here if being used in all "
                             "female or all male groups.";
    struct Case
    {
        int32_t choice;
        const char* note;
    };
    for (const Case& c : {Case{-1, "\n\nPlease note that the vocals only play when in the original key."},
                          Case{0, "\n\nPlease note that the vocals only play two semitones either side of the original "
                                  "key."},
                          Case{1, "\n\nPlease note that the vocals only play two semitones either side of the original "
                                  "key."}})
    {
        ASSERT_TRUE(ClsSettings::Instance()->SetInt("pitchChoice", c.choice));
        ClsPointer<ClsArrangementView> view = Open(own);
        int32_t s = 0;
        int32_t r = 0;
        ASSERT_TRUE(Find(*view, ClsArrangementView::kTransposeTag, s, r));
        EXPECT_EQ(view->sections[static_cast<size_t>(s)].footer->title, ClsString((lead + c.note).c_str()))
            << c.choice;
    }
}

TEST_F(ArrangementViewTest, SlidersStoreWholeStepsAndLogThem)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementView> view = Open(own);
    const std::string id = std::to_string(own->id);

    Move(*view, ClsArrangementView::kTransposeTag, 1.5);
    EXPECT_EQ(Row(own->id), "'Mine'|''|0|0|0|2|0\n");
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).slider.value, 2.0);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).label.text, "+2 [A]");
    // The capo's label follows the key.
    EXPECT_EQ(Slider(*view, ClsArrangementView::kCapoTag).label.text, "0 [A]");
    EXPECT_EQ(Changes(), "3|" + id + "|0|2\n");

    Move(*view, ClsArrangementView::kTransposeTag, -1.5);
    EXPECT_EQ(Row(own->id), "'Mine'|''|0|0|0|-2|0\n");
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).label.text, "-2 [F]");

    Move(*view, ClsArrangementView::kTransposeTag, 0.4);
    EXPECT_EQ(Row(own->id), "'Mine'|''|0|0|0|0|0\n");
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).slider.value, 0.0);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).label.text, "Original [G]");
    // One session, one change row: its object is the latest state.
    EXPECT_EQ(Changes(), "3|" + id + "|0|0\n");

    // A move that rounds to the stored step stores nothing but puts the knob on the step.
    const std::string before = SqliteDump(DbPath());
    Move(*view, ClsArrangementView::kTransposeTag, 0.3);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).slider.value, 0.0);
    EXPECT_EQ(SqliteDump(DbPath()), before);

    Move(*view, ClsArrangementView::kCapoTag, 2.4);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kCapoTag).label.text, "2 [F]");
    Move(*view, ClsArrangementView::kTempoTag, 50.0);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTempoTag).label.text, "+50%");
    EXPECT_EQ(Row(own->id), "'Mine'|''|0|0|2|0|50\n");
    Move(*view, ClsArrangementView::kTempoTag, 0.2);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTempoTag).label.text, "Original");
}

TEST_F(ArrangementViewTest, TheBackgroundAndUseDefault)
{
    ASSERT_TRUE(ClsSettings::Instance()->SetString("background", "defaults/sky.jpg"));
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementView> view = Open(own);
    auto thumbnailOf = [&]() -> ClsBackgroundView*
    {
        int32_t s = 0;
        int32_t r = 0;
        EXPECT_TRUE(Find(*view, ClsArrangementView::kBackgroundTag, s, r));
        auto* row = static_cast<ClsTableGenericRowView*>(view->sections[static_cast<size_t>(s)].rows[static_cast<size_t>(r)].Raw());
        EXPECT_EQ(row->contentView->GetWidth(), 300);
        EXPECT_EQ(row->contentView->GetHeight(), 169);
        return static_cast<ClsBackgroundView*>(row->contentView.Raw());
    };
    // No background of its own: the settings' default, and no "Use default".
    EXPECT_STREQ(thumbnailOf()->GetName().CStr(), "defaults/sky.jpg");
    EXPECT_EQ(Tags(*view), "0|1|2,2,2,2,2|3|4|5|6|8");

    // The chooser's row pushes the chooser on the editor's stack; its choice (a gradient) is
    // stored packed, and "Use default" appears.
    Select(*view, ClsArrangementView::kBackgroundTag);
    ASSERT_EQ(stack->entries.size(), 3u);
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(stack->entries.back().view.Raw());
    ASSERT_NE(chooser, nullptr);
    chooser->background = "";
    const uint8_t from[3] = {0x12, 0x34, 0x56};
    const uint8_t to[3] = {0xff, 0x00, 0x80};
    std::copy(from, from + 3, chooser->colourFrom);
    std::copy(to, to + 3, chooser->colourTo);
    view->OnBackgroundChosen(ClsPointer<ClsView>(stack->entries.back().view));
    EXPECT_EQ(stack->entries.back().view.Raw(), view.Raw());
    EXPECT_EQ(Row(own->id), "'Mine'|''|305419776|-16744448|0|0|0\n");
    EXPECT_EQ(Tags(*view), "0|1|2,2,2,2,2|3|4|5|6,7|8");
    EXPECT_EQ(thumbnailOf()->GetMode(), ClsBackgroundView::kGradient);
    EXPECT_NE(Changes(), "");

    // "Use default" clears it again and the row goes.
    Select(*view, ClsArrangementView::kUseDefaultTag);
    EXPECT_EQ(Row(own->id), "'Mine'|''|0|0|0|0|0\n");
    EXPECT_EQ(Tags(*view), "0|1|2,2,2,2,2|3|4|5|6|8");
    EXPECT_STREQ(thumbnailOf()->GetName().CStr(), "defaults/sky.jpg");
}

TEST_F(ArrangementViewTest, PlayOnASongWithoutItsFiles)
{
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ClsPointer<ClsArrangementView> view = Open(standard);
    // Not downloaded: the store is named.
    Select(*view, ClsArrangementView::kPlayTag);
    EXPECT_EQ(MessageTitle(), "Songs");
    EXPECT_EQ(Message(), "Please download this song again from the Cantilune store.");

    // Marked downloaded, but its files are gone: no longer marked, and the lists are told.
    ClsMessageView::Free();
    Sql("UPDATE Songs SET downloaded = 1");
    view = Open(Load(kDefault));
    Select(*view, ClsArrangementView::kPlayTag);
    EXPECT_EQ(MessageTitle(), "Error");
    EXPECT_EQ(Message(), "Some songs files are missing. Please download again from Cantilune store.");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT downloaded FROM Songs WHERE id = " + std::to_string(kSong) + ";"), "0\n");
}

// Every track file is there, but the default arrangement lost its entries (a download stored
// halfway): the song plays nothing, so it is no longer counted as downloaded and is offered for
// download again.
TEST_F(ArrangementViewTest, PlayOnADownloadedSongWhoseArrangementHasNoEntries)
{
    const ClsString oldContent = ContentFolder;
    ContentFolder = ClsString((folder / "content/").c_str());
    Sql("UPDATE Songs SET downloaded = 1");
    ClsPointer<ClsArrangement> standard = Load(kDefault);
    ASSERT_FALSE(standard->sections.IsEmpty());
    for (auto* state = standard->song->states.First(); state != nullptr; state = standard->song->states.Next(state))
        for (auto* region = state->value->regions.First(); region != nullptr; region = state->value->regions.Next(region))
        {
            ClsString path;
            ASSERT_TRUE(standard->song->GetAudioFilePath(ContentFolder, *region->value, path));
            WriteWholeFile(path.CStr(), "OggS track");
        }
    ClsMessageView::Free();
    ClsPointer<ClsArrangementView> view = Open(standard);
    Select(*view, ClsArrangementView::kPlayTag);
    EXPECT_EQ(Message(), "");

    Sql("DELETE FROM ArrangementSections WHERE idArrangement = " + std::to_string(kDefault));
    view = Open(Load(kDefault));
    Select(*view, ClsArrangementView::kPlayTag);
    EXPECT_EQ(MessageTitle(), "Error");
    EXPECT_EQ(Message(), "Some songs files are missing. Please download again from Cantilune store.");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT downloaded FROM Songs WHERE id = " + std::to_string(kSong) + ";"), "0\n");
    ContentFolder = oldContent;
}

TEST_F(ArrangementViewTest, DeletingLogsTheDeletionAndPops)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    const int64_t id = own->id;
    ClsPointer<ClsArrangementView> view = Open(own);
    Move(*view, ClsArrangementView::kTransposeTag, 1.0);
    ASSERT_EQ(stack->entries.size(), 2u);
    view->OnDeleteConfirmed(ClsPointer<ClsView>());
    EXPECT_EQ(Row(id), "");
    EXPECT_EQ(Entries(id), "");
    // The change of the session becomes the deletion, with the object as it was last logged.
    EXPECT_EQ(Changes(), "3|" + std::to_string(id) + "|-1|1\n");
    EXPECT_EQ(stack->entries.size(), 1u);
}

TEST_F(ArrangementViewTest, ASectionOrderSavedAfterOtherChangesKeepsThemAll)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementView> view = Open(own);
    // Renamed, transposed and given a background while the order editor holds its copy.
    auto* name = static_cast<ClsTableEditRowView*>(view->sections[1].rows[0].Raw());
    name->edit.SetText("Evening");
    view->OnRowChanged(1, 0);
    EXPECT_EQ(view->titleLabel.text, "Evening");
    Move(*view, ClsArrangementView::kTransposeTag, 2.0);
    Select(*view, ClsArrangementView::kBackgroundTag);
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(stack->entries.back().view.Raw());
    ASSERT_NE(chooser, nullptr);
    chooser->background = "hills.jpg";
    view->OnBackgroundChosen(ClsPointer<ClsView>(stack->entries.back().view));

    // The order editor drops the second verse and chorus: Verse 1, Chorus, End.
    ClsSectionListEditView& order = *view->sectionOrder;
    order.workingCopy.sections.Remove(order.workingCopy.sections.Tail()->prev);
    order.workingCopy.sections.Remove(order.workingCopy.sections.Tail()->prev);
    ASSERT_TRUE(order.workingCopy.IsPlayableSequence(order.workingCopy.sections));
    // As a drop does: the rows show the copy, and the entries are taken from them numbered anew.
    order.Build();
    ASSERT_TRUE(order.RebuildFromRows());
    view->OnChildPopped(ClsPointer<ClsView>(view->sectionOrder));
    EXPECT_EQ(Row(own->id), "'Evening'|'hills.jpg'|0|0|0|2|0\n");
    EXPECT_EQ(Entries(own->id), std::to_string(kVerse1) + "|0\n" + std::to_string(kChorus) + "|1\n" +
                                    std::to_string(kEnd) + "|2\n");
    EXPECT_EQ(Tags(*view), "0|1|2,2,2|3|4|5|6,7|8");
    // The change's object is the arrangement with all of it.
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT json_extract(object, '$.name'), json_array_length(object, '$.sections') "
                                    "FROM Changes;"),
              "Evening|3\n");

    // A section editor that changed something logs the arrangement again; one that did not,
    // nothing.
    Select(*view, ClsArrangementView::kSectionTag);
    ASSERT_FALSE(view->sectionEditor.IsEmpty());
    EXPECT_EQ(view->sectionEditor->titleLabel.text, "Verse 1");
    const std::string logged = SqliteDump(DbPath());
    view->OnChildPopped(ClsPointer<ClsView>(view->sectionEditor));
    EXPECT_TRUE(view->sectionEditor.IsEmpty());
    EXPECT_EQ(SqliteDump(DbPath()), logged);
}

TEST_F(ArrangementViewTest, ANameTypedJustBeforeClosingIsStored)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    std::string storedWhenPopped;
    ASSERT_TRUE(RunOnLoop(application.GetLoop(), [&] {
        ClsPointer<ClsArrangementView> view = Open(own);
        opener->onPopped = [&] { storedWhenPopped = Row(own->id); };
        ClsEditView& edit = view->nameRow->edit;
        ClsString typed("Typed");
        edit.OnText(&typed);
        EXPECT_TRUE(edit.IsNotificationPending());
        stack->Pop(ClsPointer<ClsView>());
    }));
    // Typed in front of the name the field held.
    EXPECT_EQ(storedWhenPopped, "'TypedMine'|''|0|0|0|0|0\n");
    EXPECT_EQ(SqliteShell(DbPath(), "SELECT json_extract(object, '$.name') FROM Changes;"), "TypedMine\n");
    ASSERT_TRUE(RunOnLoop(application.GetLoop(), [&] { stack = ClsPointer<ClsStackView>(); }));
    application.GetLoop().Stop();
}

TEST_F(ArrangementViewTest, AnArrangementDeletedMeanwhileStoresAndLogsNothing)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    const int64_t id = own->id;
    ClsPointer<ClsArrangementView> view = Open(own);
    // A synchronisation deletes it while the editor is open.
    Sql("DELETE FROM Pages WHERE idArrangementSection IN (SELECT id FROM ArrangementSections WHERE idArrangement = " +
        std::to_string(id) + ")");
    Sql("DELETE FROM ArrangementSections WHERE idArrangement = " + std::to_string(id));
    Sql("DELETE FROM Arrangements WHERE id = " + std::to_string(id));
    const std::string before = SqliteDump(DbPath());

    Move(*view, ClsArrangementView::kTransposeTag, 2.0);
    Move(*view, ClsArrangementView::kTempoTag, 10.0);
    Select(*view, ClsArrangementView::kBackgroundTag);
    view->OnBackgroundChosen(ClsPointer<ClsView>(stack->entries.back().view));
    auto* name = static_cast<ClsTableEditRowView*>(view->sections[1].rows[0].Raw());
    name->edit.SetText("Gone");
    view->OnRowChanged(1, 0);
    EXPECT_EQ(MessageTitle(), "Error");
    EXPECT_EQ(Message(), "Failed to update Arrangement.");

    // The order editor's save writes no entries of its own.
    ClsMessageView::Free();
    ClsSectionListEditView& order = *view->sectionOrder;
    order.workingCopy.sections.Remove(order.workingCopy.sections.Tail()->prev);
    order.modified = true;
    view->OnChildPopped(ClsPointer<ClsView>(view->sectionOrder));
    EXPECT_EQ(Message(), "Failed to save arrangement.");

    ClsMessageView::Free();
    view->OnDeleteConfirmed(ClsPointer<ClsView>());
    EXPECT_EQ(Message(), "Failed to delete Arrangement.");
    EXPECT_EQ(stack->entries.size(), 2u);
    EXPECT_EQ(SqliteDump(DbPath()), before);
    EXPECT_EQ(Changes(), "");
}

TEST_F(ArrangementViewTest, TheTemporaryModeStoresNothing)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementView> view = Open(own, true);
    const std::string before = SqliteDump(DbPath());
    Move(*view, ClsArrangementView::kTransposeTag, 1.0);
    Move(*view, ClsArrangementView::kCapoTag, 3.0);
    Move(*view, ClsArrangementView::kTempoTag, -10.0);
    EXPECT_EQ(own->pitchChange, 1);
    EXPECT_EQ(own->capoPosition, 3);
    EXPECT_EQ(own->tempoChange, -10);
    EXPECT_EQ(Slider(*view, ClsArrangementView::kCapoTag).label.text, "3 [F]");
    Select(*view, ClsArrangementView::kBackgroundTag);
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(stack->entries.back().view.Raw());
    ASSERT_NE(chooser, nullptr);
    chooser->background = "hills.jpg";
    view->OnBackgroundChosen(ClsPointer<ClsView>(stack->entries.back().view));
    EXPECT_EQ(Tags(*view), "3|4|5|6,7");
    Select(*view, ClsArrangementView::kUseDefaultTag);
    EXPECT_EQ(Tags(*view), "3|4|5|6");
    EXPECT_EQ(SqliteDump(DbPath()), before);
}

namespace
{
// A small file system of its own (tmpfs) mounted on a folder for as long as it lives, to be
// filled to the last byte; unmounted lazily, since the database may still hold a file open.
class SmallDisk
{
public:
    explicit SmallDisk(const std::string& path) : path_(path)
    {
        std::filesystem::create_directories(path_);
        mounted_ = mount("cantilune-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") == 0;
        if (!mounted_)
            failure_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Failure() const { return failure_; }
    // Writes a filler file until the disk refuses another byte.
    bool Fill()
    {
        FILE* file = std::fopen((path_ + "/filler").c_str(), "wbe");
        if (file == nullptr)
            return false;
        std::setvbuf(file, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size())
        {
        }
        std::fwrite(block.data(), 1, 1, file);
        std::fclose(file);
        return true;
    }
    void Empty() { std::remove((path_ + "/filler").c_str()); }

private:
    std::string path_;
    bool mounted_ = false;
    std::string failure_;
};
} // namespace

// The data disk fills up while the operator moves the key, capo and tempo: each move says in a
// box that it was not stored, and the slider goes back to what the database holds. Once there is
// room again the next move is stored.
TEST_F(ArrangementViewTest, AMoveThatCannotBeStoredSaysSoAndShowsWhatIsStored)
{
    ClsPointer<ClsArrangement> own = MakeOwn();
    ClsPointer<ClsArrangementView> view = Open(own);
    Move(*view, ClsArrangementView::kTransposeTag, 2.0);
    Move(*view, ClsArrangementView::kCapoTag, 1.0);
    Move(*view, ClsArrangementView::kTempoTag, 10.0);
    ASSERT_EQ(Row(own->id), "'Mine'|''|0|0|1|2|10\n");

    // The library moved onto a disk of its own, then that disk filled.
    SmallDisk disk(folder / "disk");
    if (!disk.Mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.Failure();
    const std::string path = folder / "disk/client.db";
    ASSERT_TRUE(Db()->Execute(("VACUUM INTO '" + path + "'").c_str()));
    ASSERT_TRUE(Db()->Open(ClsString(path.c_str()), 30000));
    auto stored = [&]
    {
        return SqliteShell(path, "SELECT capoPosition, pitchChange, tempoChange FROM Arrangements WHERE id = " +
                                     std::to_string(own->id) + ";");
    };
    ASSERT_TRUE(disk.Fill());

    struct Case
    {
        int32_t tag;
        double value;
        const char* label; // what the slider shows afterwards
        double knob;
    } cases[] = {{ClsArrangementView::kTransposeTag, 3.0, "+2 [A]", 2.0},
                 {ClsArrangementView::kCapoTag, 4.0, "1 [G#]", 1.0},
                 {ClsArrangementView::kTempoTag, 30.0, "+10%", 10.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        ClsMessageView::Free();
        Move(*view, c.tag, c.value);
        EXPECT_EQ(MessageTitle(), "Error");
        EXPECT_EQ(Message(), "Failed to update Arrangement.");
        EXPECT_EQ(Slider(*view, c.tag).label.text, c.label);
        EXPECT_EQ(Slider(*view, c.tag).slider.value, c.knob);
        EXPECT_EQ(stored(), "1|2|10\n");
    }
    EXPECT_EQ(own->pitchChange, 2);
    EXPECT_EQ(own->capoPosition, 1);
    EXPECT_EQ(own->tempoChange, 10);

    disk.Empty();
    ClsMessageView::Free();
    Move(*view, ClsArrangementView::kTransposeTag, 3.0);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(Slider(*view, ClsArrangementView::kTransposeTag).label.text, "+3 [A#]");
    EXPECT_EQ(stored(), "1|3|10\n");
    ClsDatabase::Free();
    ClsMessageView::Free();
}
