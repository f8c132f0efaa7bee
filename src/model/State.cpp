/*
 * Maps states to the States table and keeps a state's regions and own pages with it when loading
 * and deleting. ClsStateSet::Select reads the states first and then hands each region and page to
 * its owner by idState, so the children depend on the states already being in the set. Deleting
 * and synchronising run inside a database transaction, and a failed statement aborts it.
 * Synchronising walks the other set by the magnitude of the ids and calls Delete, UpdateFrom or
 * Insert as the flags allow.
 */
#include "model/State.h"

#include "core/Array.h"
#include "data/Recordset.h"
#include "model/Section.h"

#include <algorithm>

namespace
{
// The negation is done on the unsigned value, since negating the lowest int64_t as a signed number
// would overflow. For -3 the cast gives 2^64 - 3, and 0 minus that wraps round to 3.
uint64_t Magnitude(int64_t id)
{
    return id < 0 ? 0 - static_cast<uint64_t>(id) : static_cast<uint64_t>(id);
}
} // namespace

// The table is built at the first call and shared from then on. The child tables name the member
// that holds the children and the column that points back to the state; pages also name offset,
// the column Select orders them by.
const ClsDataTable<ClsState>& ClsState::Table()
{
    static const ClsDataTable<ClsState> table(
        "States",
        {{"idSong", &ClsState::idSong},
         {"name", &ClsState::name},
         {"duration", &ClsState::duration},
         {"levelAcoustic", &ClsState::levelAcoustic}},
        {ClsDataChildTable(&ClsState::regions, "regions", &ClsRegion::idState),
         ClsDataChildTable(&ClsState::pages, "pages", &ClsPage::idState, "offset")},
        "Error: Orphaned state %lld\n");
    return table;
}

bool ClsState::Update()
{
    return Table().UpdateRow(*this);
}

bool ClsState::Delete()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    const char* const statements[] = {"DELETE FROM Regions WHERE idState = %lld",
                                      "DELETE FROM Pages WHERE idState = %lld",
                                      "DELETE FROM States WHERE id = %lld"};
    bool ok = true;
    // Rows that refer to the state go before the state's own row. After the first failure ok stays
    // false, and the remaining statements are skipped.
    for (const char* statement : statements)
    {
        ClsString sql;
        sql.Format(statement, static_cast<long long>(id));
        ok = ok && database->Execute(sql.CStr());
    }
    if (!ok)
    {
        database->AbortTransaction();
        error = "Failed to delete from States";
        return false;
    }
    // Reached only when all three statements ran, so a state whose deletion failed there still has
    // its regions, pages and paths in memory.
    regions.Clear();
    pages.Clear();
    ReleaseTransitions();
    song = nullptr;
    return database->EndTransaction();
}

ClsString ClsState::GetLyricsAt(double seconds) const
{
    const ClsPage* shown = nullptr;
    // The walk does not stop at the first match, because a later page that has also been reached
    // replaces it. With pages at 0, 4 and 8, second 5 shows the page at 4, and second 8 exactly
    // already shows the last.
    for (auto* node = pages.Head(); node != nullptr; node = node->next)
    {
        if (node->value->offset <= seconds)
            shown = node->value.Get();
    }
    return shown != nullptr ? shown->lyrics : ClsString();
}

const ClsStatePath* ClsState::GetTransitionStates(const ClsPointer<ClsSection>& section) const
{
    // An empty pointer has no id to look up, so it is answered like a section without a path.
    if (section.IsEmpty())
        return nullptr;
    return GetTransitionStates(section->id);
}

const ClsStatePath* ClsState::GetTransitionStates(int64_t idSectionWanted) const
{
    return transitions.Lookup(idSectionWanted);
}

int CompareStatesByAbsoluteId(const ClsPointer<ClsState>& a, const ClsPointer<ClsState>& b)
{
    // The magnitudes are compared, not subtracted, as a 64-bit difference need not fit the int
    // result. Ids 5 and -5 compare as equal.
    uint64_t x = Magnitude(a->id);
    uint64_t y = Magnitude(b->id);
    return x > y ? 1 : (x == y ? 0 : -1);
}

bool ClsStateSet::Select(const ClsString& where)
{
    bool any = false;
    ClsState::Table().SelectOwnRows(where, ClsString(), [&](const ClsPointer<ClsState>& state) {
        Add(state);
        any = true;
    });
    // Without states there is nothing to attach children to, so both child queries are skipped;
    // finding no state counts as success.
    if (!any)
        return true;

    ClsString regionWhere;
    // Only the states' own pages are wanted; those that belong to an arrangement section are left
    // out, even when where is empty.
    ClsString pageWhere("idArrangementSection IS NULL");
    if (!where.IsEmpty())
    {
        // The caller's condition is written for columns of States, so it goes into a subquery and
        // is not applied to the child table directly. When where is empty, regionWhere stays empty
        // too and every region is read.
        regionWhere.Format("idState IN (SELECT id FROM States WHERE %s)", where.CStr());
        pageWhere.Format("idArrangementSection IS NULL AND idState IN (SELECT id FROM States WHERE %s)",
                         where.CStr());
    }

    // Children of one state mostly come together: the owner is looked up only when it changes.
    ClsState* owner = nullptr;
    auto ownerOf = [&](int64_t idState)
    {
        if (owner == nullptr || owner->id != idState)
        {
            // A failed lookup leaves owner null, so the next child is looked up afresh, even when
            // it has the same idState.
            ClsPointer<ClsState>* found = Lookup(idState);
            owner = found != nullptr ? found->Get() : nullptr;
        }
        return owner;
    };
    ClsRegion::Table().Select(regionWhere, ClsString(),
                              [&](const ClsPointer<ClsRegion>& region)
                              {
                                  // A region whose state is not in the set is logged and dropped.
                                  // With an empty where this includes rows that refer to a state
                                  // no longer stored.
                                  if (ClsState* state = ownerOf(region->idState))
                                      state->regions.Add(region);
                                  else
                                      ClsRegion::Table().LogOrphan(region->id);
                              });
    // The pages come sorted by offset across all states, so appending them as they arrive leaves
    // each state's list in offset order, which GetLyricsAt relies on.
    ClsPage::Table().Select(pageWhere, ClsString("offset"),
                            [&](const ClsPointer<ClsPage>& page)
                            {
                                page->NormaliseLyrics();
                                if (ClsState* state = ownerOf(page->idState))
                                    state->pages.Append(page);
                                else
                                    ClsPage::Table().LogOrphan(page->id);
                            });
    return true;
}

bool ClsStateSet::SynchroniseInIdOrder(ClsStateSet& other, int32_t flags)
{
    // A set that was not sent says nothing about what exists. Going on would treat it as empty
    // and, with kSynchroniseDelete, delete every state held here.
    if (other.notSent)
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    bool ok = true;
    if ((flags & kSynchroniseDelete) != 0)
    {
        for (Node* node = First(); ok && node != nullptr; node = Next(node))
        {
            if (!other.Contains(node->key))
                ok = node->value->Delete();
        }
    }
    // The sorting is done on an array of pointers, so the other set itself keeps its order.
    ClsArray<ClsPointer<ClsState>> ordered;
    for (Node* node = other.First(); node != nullptr; node = other.Next(node))
        ordered.Add(node->value);
    // Ids -2, 7 and -1 come out as -1, -2, 7. The stable sort leaves ids of equal magnitude in the
    // order the other set gave them.
    std::stable_sort(ordered.Data(), ordered.Data() + ordered.Count(),
                     [](const ClsPointer<ClsState>& a, const ClsPointer<ClsState>& b)
                     { return CompareStatesByAbsoluteId(a, b) < 0; });
    for (uint32_t i = 0; ok && i < ordered.Count(); ++i)
    {
        ClsPointer<ClsState>& theirs = ordered[i];
        // A state known here is never inserted again, even when the update flag is missing; it is
        // then simply passed over.
        if (ClsPointer<ClsState>* mine = Lookup(theirs->id))
        {
            if ((flags & kSynchroniseUpdate) != 0)
                ok = (*mine)->UpdateFrom(*theirs);
        }
        else if ((flags & kSynchroniseInsert) != 0)
        {
            ok = theirs->Insert();
        }
    }
    // One failure undoes the whole synchronisation in the database, including deletions and
    // updates that had succeeded before it.
    if (!ok)
    {
        database->AbortTransaction();
        return false;
    }
    return database->EndTransaction();
}
