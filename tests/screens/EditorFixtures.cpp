/*
 * Stores the default arrangement before each test and gives tests model objects read back from the
 * database. MakeOwn builds on Load, and Entry and State look inside the arrangement these return.
 * A failed lookup is recorded as a test failure without stopping the test.
 */
#include "screens/EditorFixtures.h"

#include "core/Globals.h"
#include "data/Settings.h"
#include "support/SqliteShell.h"
#include "ui/controls/MessageView.h"

void EditorModelTest::SetUp()
{
    OwnedModelTest::SetUp();
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsArrangement arrangement;
    arrangement.FromJson(FixtureSong::ArrangementJson());
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_TRUE(arrangement.Insert()) << arrangement.error.CStr();
}

void EditorModelTest::TearDown()
{
    ClsMessageView::Free();
    ClsSettings::Free();
    OwnedModelTest::TearDown();
}

ClsPointer<ClsArrangement> EditorModelTest::Load(int64_t id)
{
    ClsArrangementSet set;
    set.selectDefault = true;
    set.selectUser = true;
    ClsPointer<ClsArrangement> found;
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(set.SelectById(id, found)) << id;
    return found;
}

ClsPointer<ClsArrangement> EditorModelTest::MakeOwn()
{
    SignIn(kOwner);
    ClsPointer<ClsArrangement> source = Load(kDefault);
    ClsArrangement copy;
    copy.idUser = kOwner;
    copy.name = "Mine";
    EXPECT_TRUE(copy.InsertWithSectionsOf(*source)) << copy.error.CStr();
    return Load(copy.id);
}

ClsPointer<ClsArrangementSection> EditorModelTest::Entry(const ClsPointer<ClsArrangement>& arrangement, int32_t index)
{
    auto* node = arrangement->sections.Head();
    // Index 2 takes two steps from the head, to Verse 2; an index past the end stops at null.
    for (int32_t i = 0; node != nullptr && i < index; ++i)
        node = node->next;
    EXPECT_NE(node, nullptr) << index;
    return node != nullptr ? node->value : ClsPointer<ClsArrangementSection>();
}

ClsPointer<ClsState> EditorModelTest::State(const ClsPointer<ClsArrangement>& arrangement, int64_t id)
{
    ClsPointer<ClsState>* state = arrangement->song->states.Lookup(id);
    EXPECT_NE(state, nullptr) << id;
    return state != nullptr ? *state : ClsPointer<ClsState>();
}

std::string EditorModelTest::PagesOf(int64_t idState)
{
    // Sorted by section before offset; the id settles ties, so the text compared keeps a fixed
    // order.
    return SqliteShell(DbPath(), "SELECT idState, idArrangementSection, offset, lyrics FROM Pages WHERE idState = " +
                                     std::to_string(idState) + " ORDER BY idArrangementSection, offset, id;");
}

void EditorModelTest::ShowChords(bool show)
{
    ASSERT_TRUE(ClsSettings::Instance()->SetInt("showChordsInternal", show ? 1 : 0));
}
