#pragma once

#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "model/State.h"
#include "support/ModelFixtures.h"

#include <cstdint>
#include <string>

// The editors' model: the fixture song with its default arrangement 8001 stored (Verse 1,
// Chorus, Verse 2, Chorus, End), and on demand a copy of it owned by kOwner. Chords are hidden
// from the user's own arrangements until a test sets "showChordsInternal".
class EditorModelTest : public OwnedModelTest
{
protected:
    static constexpr int64_t kDefault = 8001;

    void SetUp() override;
    void TearDown() override;

    // The arrangement of the id as the editors get it: complete, with song, entries and pages.
    static ClsPointer<ClsArrangement> Load(int64_t id);
    // Signs kOwner in and stores a copy of 8001 of theirs; answers it loaded.
    ClsPointer<ClsArrangement> MakeOwn();
    // The entry at the index of the arrangement's play order.
    static ClsPointer<ClsArrangementSection> Entry(const ClsPointer<ClsArrangement>& arrangement, int32_t index);
    // The song's state of the id, as the arrangement's song holds it.
    static ClsPointer<ClsState> State(const ClsPointer<ClsArrangement>& arrangement, int64_t id);
    // Rows of Pages through the sqlite3 shell: "idState|idArrangementSection|offset|lyrics" lines
    // of the state, ordered by offset.
    std::string PagesOf(int64_t idState);
    void ShowChords(bool show);
};
