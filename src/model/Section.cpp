/*
 * Works out which states and lyrics belong to a section from its song's transitions. A state files
 * its paths by the section they lead to, and the last state of such a path is the section's own.
 * Both methods walk all the song's states looking for paths under this section's id, so they need
 * the song link and the loaded paths.
 */
#include "model/Section.h"

#include "model/Song.h"
#include "model/State.h"

const ClsDataTable<ClsSection>& ClsSection::Table()
{
    static const ClsDataTable<ClsSection> table(
        "Sections",
        {{"idSong", &ClsSection::idSong}, {"name", &ClsSection::name}, {"sequence", &ClsSection::sequence}},
        {}, "Error: Orphaned section %lld\n");
    return table;
}

ClsString ClsSection::GetFirstLyrics() const
{
    if (song == nullptr)
        return ClsString();
    for (auto* node = song->states.First(); node != nullptr; node = song->states.Next(node))
    {
        const ClsStatePath* path = node->value->GetTransitionStates(id);
        if (path == nullptr || path->IsEmpty())
            continue;
        const ClsState& own = *path->Tail()->value;
        // Just the first page counts: if it has no text, the search moves on to the next state
        // with a path here.
        if (!own.pages.IsEmpty() && !own.pages.Head()->value->lyrics.IsEmpty())
            return own.pages.Head()->value->lyrics;
    }
    return ClsString();
}

void ClsSection::GetStates(ClsMap<int64_t, ClsPointer<ClsState>>& out) const
{
    if (song == nullptr)
        return;
    // Kept apart from out, which may already hold states of other sections whose ways out must not
    // be followed. Several paths may end in the same state; the key holds it once.
    ClsMap<int64_t, ClsPointer<ClsState>> own(101);
    for (auto* node = song->states.First(); node != nullptr; node = song->states.Next(node))
    {
        const ClsStatePath* path = node->value->GetTransitionStates(id);
        if (path == nullptr || path->IsEmpty())
            continue;
        const ClsPointer<ClsState>& last = path->Tail()->value;
        own.Set(last->id, last);
        out.Set(last->id, last);
    }
    for (auto* node = own.First(); node != nullptr; node = own.Next(node))
    {
        const auto& paths = node->value->transitions;
        for (auto* entry = paths.First(); entry != nullptr; entry = paths.Next(entry))
        {
            // Stops short of the last step, which is the next section's own state: a path 4, 5, 9
            // adds 4 and 5, and a path of one step adds nothing.
            for (auto* step = entry->value.Head(); step != nullptr && step->next != nullptr;
                 step = step->next)
                out.Set(step->value->id, step->value);
        }
    }
}
