/*
 * Stores, compares and converts the entries of an arrangement together with their override pages,
 * and finds the lyrics an entry shows. The columns go through the one description in Table(),
 * while the pages are handled beside it in each operation, so a change to one side usually needs a
 * look at the other. Insert and UpdateFrom bracket row and pages in a transaction; Delete relies
 * on the caller's. The lyrics depend on owner and its song, which neither the table nor JSON fills
 * in.
 */
#include "model/ArrangementSection.h"

#include "model/Arrangement.h"
#include "model/Song.h"

// Built on the first call and shared from then on. A member listed here takes part in reading,
// writing, JSON and comparison alike, so adding a column means adding one line.
const ClsDataTable<ClsArrangementSection>& ClsArrangementSection::Table()
{
    static const ClsDataTable<ClsArrangementSection> table(
        "ArrangementSections",
        {{"idArrangement", &ClsArrangementSection::idArrangement},
         {"idSection", &ClsArrangementSection::idSection},
         {"sequence", &ClsArrangementSection::sequence},
         {"name", &ClsArrangementSection::name},
         {"playVocals", &ClsArrangementSection::playVocals}},
        {}, "Error: Orphaned arrangement section %lld\n");
    return table;
}

bool ClsArrangementSection::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert into ArrangementSections";
        return false;
    }
    // The row goes first because the pages need its id: whatever idArrangementSection they
    // carried, for instance from JSON, is replaced by it.
    bool ok = Table().InsertRow(*this);
    for (auto* node = overriddenPages.Head(); ok && node != nullptr; node = node->next)
    {
        node->value->idArrangementSection = id;
        ok = node->value->Insert();
    }
    if (!ok)
    {
        database->AbortTransaction();
        error = "Failed to insert into ArrangementSections";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to insert into ArrangementSections";
        return false;
    }
    return true;
}

bool ClsArrangementSection::Update()
{
    return Table().UpdateRow(*this);
}

// Pages go first because they refer to the entry. If the second statement fails, the pages are
// already gone within the transaction, so on false the caller has to abort it.
bool ClsArrangementSection::Delete()
{
    ClsDatabase* database = ClsDatabase::Instance();
    ClsString sql;
    sql.Format("DELETE FROM Pages WHERE idArrangementSection = %lld", static_cast<long long>(id));
    if (!database->Execute(sql.CStr()))
        return false;
    sql.Format("DELETE FROM ArrangementSections WHERE id = %lld", static_cast<long long>(id));
    return database->Execute(sql.CStr());
}

bool ClsArrangementSection::FromJson(const ClsJson& in)
{
    Table().FromJson(*this, in);
    overriddenPages.FromJson(in.GetMember(ClsString("overriddenPages")));
    return true;
}

bool ClsArrangementSection::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    out.SetMember(ClsString("overriddenPages"), overriddenPages.ToJson());
    return true;
}

bool ClsArrangementSection::Differs(const ClsArrangementSection& other) const
{
    return !Table().Same(*this, other) || overriddenPages.Differs(other.overriddenPages);
}

// This object stands for what is stored and other for what is wanted: other's row is written under
// other's own id, and this object's pages are the base that Synchronise compares with. Errors are
// set on this object, not on other.
bool ClsArrangementSection::UpdateFrom(ClsArrangementSection& other)
{
    if (!Differs(other))
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to update ArrangementSections";
        return false;
    }
    if (!other.Update() || !overriddenPages.Synchronise(other.overriddenPages, kSynchroniseAll))
    {
        database->AbortTransaction();
        error = "Failed to update ArrangementSections";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to update ArrangementSections";
        return false;
    }
    return true;
}

// Neither loop stops early: the last page that qualifies wins, so both lists must be in ascending
// order of offset. The override loop runs second and replaces the state's choice. With state pages
// at 0 and 10 and an override at 15, t = 12 gives the page at 10 and t = 16 the override; with
// firstWhenEarly the override is shown at 12 too. The state must not be empty.
ClsString ClsArrangementSection::GetLyricsAt(bool firstWhenEarly, const ClsPointer<ClsState>& state,
                                             double t) const
{
    const ClsPage* shown = nullptr;
    bool first = true;
    for (auto* node = state->pages.Head(); node != nullptr; node = node->next)
    {
        if (node->value->offset <= t || (firstWhenEarly && first))
            shown = node->value.Get();
        first = false;
    }
    first = true;
    const int64_t idState = state->id;
    for (auto* node = overriddenPages.Head(); node != nullptr; node = node->next)
    {
        // Skipped before first is cleared, so "first" means the first override of this state, not
        // the first of the entry.
        if (node->value->idState != idState)
            continue;
        if (node->value->offset <= t || (firstWhenEarly && first))
            shown = node->value.Get();
        first = false;
    }
    return shown != nullptr ? shown->lyrics : ClsString();
}

ClsString ClsArrangementSection::GetLyrics() const
{
    // An entry made from JSON or by an editor has no owner until its arrangement is loaded
    // again: without the song there is no state to ask.
    if (owner == nullptr || owner->song.IsEmpty())
        return ClsString();
    const ClsStateSet& states = owner->song->states;
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        // The path's last state is the one in which the section plays. The first state with a path
        // that is not empty settles the answer, even when its text is "".
        const ClsStatePath* path = node->value->GetTransitionStates(idSection);
        if (path != nullptr && !path->IsEmpty())
            return GetLyricsAt(true, path->Tail()->value, 0.0);
    }
    return ClsString();
}

bool ClsArrangementSectionList::Select(const ClsString& where, const ClsString& orderBy)
{
    ClsArrangementSection::Table().Select(
        where, orderBy, [this](const ClsPointer<ClsArrangementSection>& entry) { Append(entry); });
    return true;
}

// Compares by position, so the same entries in another order count as a difference. The equal
// counts checked first mean that both walks end together.
bool ClsArrangementSectionList::Differs(const ClsArrangementSectionList& other) const
{
    if (Count() != other.Count())
        return true;
    for (auto *a = Head(), *b = other.Head(); a != nullptr && b != nullptr; a = a->next, b = b->next)
    {
        if (a->value->Differs(*b->value))
            return true;
    }
    return false;
}
