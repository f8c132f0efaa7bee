/*
 * Loads, stores, copies and walks through a song's arrangement: a row, an ordered list of entries
 * and the lyric pages those entries override. The set's Select joins songs, entries, sections and
 * pages into linked objects, and the reading methods depend on those links. Playability and the
 * plain lyrics text are both worked out by walking from the song's first state along its
 * transition paths, entry by entry. Writes run in one transaction each, with the row written
 * before the entries that carry its id. Copies made with Assign share their entries, so an entry's
 * owner may be a different arrangement from the one listing it.
 */
#include "model/Arrangement.h"

#include "core/Map.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "model/Chords.h"

namespace
{
using EntryIndex = ClsMap<int64_t, ClsArrangementSection*>;

// Hands each selected override page to the indexed entry it names; pages of other entries are
// dropped.
void AttachOverridePages(const EntryIndex& entries, const ClsString& where)
{
    // The index holds plain pointers, so the list that owns the entries must still be alive here.
    // Sorting by offset within an entry makes the appends below leave its override pages in
    // reading order.
    ClsPageList pages;
    pages.Select(where, ClsString("idArrangementSection, offset"));
    for (ClsPointer<ClsPage>& page : pages)
    {
        if (ClsArrangementSection* const* entry = entries.Lookup(page->idArrangementSection))
            (*entry)->overriddenPages.Append(page);
    }
}

// A page's text for reading: no chords, no blanks at the ends of its lines, no empty lines.
void CollapseEmptyLines(ClsString& text)
{
    // Repeated until no pair is left, because one pass over a run of four newlines can still leave
    // two.
    while (text.Find("\n\n") >= 0)
        text.Replace("\n\n", "\n");
}

// The order of the steps matters: removing chords can leave blanks behind, trimming turns blank
// lines into empty ones, and only then can the empty lines be collapsed. A page that held nothing
// but chords adds nothing.
void AppendPageText(const ClsPage& page, ClsString& text)
{
    ClsString plain = RemoveChords(page.lyrics);
    plain.Trim(true);
    CollapseEmptyLines(plain);
    if (!plain.IsEmpty() && plain != "\n")
    {
        text.Append(plain);
        text.Append("\n");
    }
}

// The state where a section plays when the song is entered at it: the last state of the first
// path into it among the song's states; empty when no state leads there.
ClsPointer<ClsState> OwnStateOf(const ClsSong& song, int64_t idSection)
{
    // States are tried in the map's own order, and an empty path counts as no path, so the search
    // goes on to the next state.
    for (auto* node = song.states.First(); node != nullptr; node = song.states.Next(node))
    {
        const ClsStatePath* path = node->value->GetTransitionStates(idSection);
        if (path != nullptr && !path->IsEmpty())
            return path->Tail()->value;
    }
    return ClsPointer<ClsState>();
}

// Closes the transaction its caller opened. True means the commit itself succeeded; on false the
// caller still has to supply the error text.
bool Finish(ClsDatabase* database, bool ok)
{
    if (!ok)
    {
        database->AbortTransaction();
        return false;
    }
    return database->EndTransaction();
}
} // namespace

ClsArrangement::~ClsArrangement()
{
    ReleaseSections();
}

void ClsArrangement::ReleaseSections()
{
    // Entries may be held elsewhere a while longer (an editor's copy): they must not point at an
    // arrangement that no longer holds them.
    for (ClsPointer<ClsArrangementSection>& entry : sections)
    {
        // An entry shared through Assign may belong to another arrangement, whose link must
        // survive this one's release.
        if (entry->owner == this)
            entry->owner = nullptr;
    }
    sections.Clear();
}

bool ClsArrangement::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert into Arrangements";
        return false;
    }
    bool ok = InsertRow(id, error);
    // Runs after InsertRow because the entries take the new row's id. The loop stops at the first
    // entry that fails and passes on its error, which the general message below does not replace.
    for (auto* node = sections.Head(); ok && node != nullptr; node = node->next)
    {
        node->value->idArrangement = id;
        ok = node->value->Insert();
        if (!ok)
            error = node->value->error;
    }
    if (!Finish(database, ok))
    {
        if (error.IsEmpty())
            error = "Failed to insert into Arrangements";
        return false;
    }
    return true;
}

bool ClsArrangement::Update()
{
    // An id of 0 is refused before a transaction is opened, and error is left untouched.
    if (id == 0)
        return false;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to update Arrangements";
        return false;
    }
    bool ok = UpdateRow(id, error);
    if (ok)
    {
        ClsString where;
        where.Format("idArrangement = %lld", static_cast<long long>(id));
        // A fresh copy of what the database holds, against which the in-memory sections are
        // compared. It must outlive the index, which points into it.
        ClsArrangementSectionList stored;
        stored.Select(where, ClsString("sequence"));
        EntryIndex index(101);
        for (ClsPointer<ClsArrangementSection>& entry : stored)
            index.Set(entry->id, entry.Get());
        where.Format(
            "idArrangementSection IN (SELECT id FROM ArrangementSections WHERE idArrangement = %lld)",
            static_cast<long long>(id));
        // The stored pages have to be attached before Synchronise, or the stored side would appear
        // to have no overrides.
        AttachOverridePages(index, where);
        ok = stored.Synchronise(sections, kSynchroniseAll);
    }
    if (!Finish(database, ok))
    {
        error = "Failed to update Arrangements";
        return false;
    }
    return true;
}

bool ClsArrangement::Delete()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to delete from Arrangements";
        return false;
    }
    // Children go before parents: the Pages statement finds its rows through ArrangementSections,
    // so deleting the entries first would leave it nothing to match. The arrangement's own row
    // goes last so that the changed-row count speaks for it alone.
    const char* const statements[] = {"DELETE FROM PlaylistItems WHERE idArrangement = %lld",
                                      "DELETE FROM Pages WHERE idArrangementSection IN (SELECT id FROM "
                                      "ArrangementSections WHERE idArrangement = "
                                      "%lld)",
                                      "DELETE FROM ArrangementSections WHERE idArrangement = %lld",
                                      "DELETE FROM Arrangements WHERE id = %lld"};
    bool ok = true;
    for (const char* statement : statements)
    {
        ClsString sql;
        sql.Format(statement, static_cast<long long>(id));
        // After one failure the remaining statements are skipped, not run.
        ok = ok && database->Execute(sql.CStr());
    }
    // The last statement deleted the row itself: none means it had gone already.
    const bool found = ok && database->ChangedRows() > 0;
    if (!ok || !found)
    {
        // Also taken when the row was missing, so playlist items, pages or entries deleted by the
        // earlier statements come back.
        database->AbortTransaction();
        error = ok ? "Not Found" : "Failed to delete from Arrangements";
        return false;
    }
    song.Release();
    ReleaseSections();
    unusedSections.Clear();
    if (!database->EndTransaction())
    {
        error = "Failed to delete from Arrangements";
        return false;
    }
    return true;
}

bool ClsArrangement::FromJson(const ClsJson& in)
{
    RowFromJson(in, id);
    // Reading replaces the old entries instead of adding to them. The new ones get neither owner
    // nor section here, so the lyric methods pass over them until sections are linked.
    ReleaseSections();
    const ClsJson& entries = in.GetMember(ClsString("sections"));
    for (uint32_t i = 0; i < entries.Size(); ++i)
    {
        ClsPointer<ClsArrangementSection> entry(new ClsArrangementSection());
        entry->FromJson(entries.GetElement(i));
        sections.Append(entry);
    }
    unusedSections.Clear();
    const ClsJson& unused = in.GetMember(ClsString("unusedSections"));
    for (uint32_t i = 0; i < unused.Size(); ++i)
    {
        ClsPointer<ClsSection> section(new ClsSection());
        section->FromJson(unused.GetElement(i));
        unusedSections.Append(section);
    }
    // Cached texts came from the entries just replaced; keeping them would make GetLyricPages
    // return the old words.
    pageTexts.Clear();
    return true;
}

bool ClsArrangement::ToJson(ClsJson& out) const
{
    RowToJson(id, out);
    ClsJson entries;
    // Setting the type first makes an arrangement without entries write an empty array.
    entries.SetType(ClsJson::kArray);
    uint32_t index = 0;
    for (auto* node = sections.Head(); node != nullptr; node = node->next)
        node->value->ToJson(entries.GetOrAddElement(index++));
    out.SetMember(ClsString("sections"), std::move(entries));
    ClsJson unused;
    unused.SetType(ClsJson::kArray);
    index = 0;
    for (auto* node = unusedSections.Head(); node != nullptr; node = node->next)
        node->value->ToJson(unused.GetOrAddElement(index++));
    out.SetMember(ClsString("unusedSections"), std::move(unused));
    return true;
}

// The checks stop at the first difference, so the entry lists are compared only when id and row
// agree.
bool ClsArrangement::Differs(const ClsArrangement& other) const
{
    return id != other.id || !SameRow(other) || sections.Differs(other.sections);
}

// Unlike Update, this takes its own sections as the stored state and loads nothing, so they must
// match the database before the call.
bool ClsArrangement::UpdateFrom(ClsArrangement& other)
{
    if (!Differs(other))
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to update Arrangements";
        return false;
    }
    // Only the other's row: its own Update would load the stored entries again.
    bool ok = other.UpdateRow(other.id, error) && sections.Synchronise(other.sections, kSynchroniseAll);
    if (!Finish(database, ok))
    {
        error = "Failed to update Arrangements";
        return false;
    }
    return true;
}

ClsArrangement& ClsArrangement::Assign(const ClsArrangement& other)
{
    if (this == &other)
        return *this;
    id = other.id;
    ClsArrangementRow::operator=(other);
    song = other.song;
    // Both lists then point at the same entry objects: a change made to an entry through one
    // arrangement shows in the other, and the entry's owner stays as it was.
    sections.Assign(other.sections);
    unusedSections.Assign(other.unusedSections);
    return *this;
}

// The source must be a different object, since this arrangement's own entries are released before
// the source's are read.
bool ClsArrangement::InsertWithSectionsOf(const ClsArrangement& source)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert into Arrangements";
        return false;
    }
    // Set before InsertRow so that the new row names its song; a failed insert puts it back to 0.
    idSong = source.idSong;
    userOwned = true;
    if (!InsertRow(id, error))
    {
        idSong = 0;
        database->AbortTransaction();
        return false;
    }

    // The source's entries and pages stay the source's: the copies get ids of their own, so the
    // copy never collides with the rows it was made from.
    ReleaseSections();
    bool ok = true;
    for (auto* node = source.sections.Head(); ok && node != nullptr; node = node->next)
    {
        const ClsArrangementSection& original = *node->value;
        ClsPointer<ClsArrangementSection> entry(new ClsArrangementSection());
        // The id exists only since InsertRow succeeded, which is why the entries are built after
        // the row.
        entry->idArrangement = id;
        entry->idSection = original.idSection;
        entry->sequence = original.sequence;
        entry->name = original.name;
        entry->playVocals = original.playVocals;
        // The section is shared with the source, while the entry and its override pages are new
        // objects.
        entry->section = original.section;
        entry->owner = this;
        for (const ClsPointer<ClsPage>& page : original.overriddenPages)
        {
            // Only state, words and offset are carried over. The page's own id and the id of its
            // old entry are left behind, so the copy is not tied to the source's rows.
            ClsPointer<ClsPage> copy(new ClsPage());
            copy->idState = page->idState;
            copy->lyrics = page->lyrics;
            copy->offset = page->offset;
            entry->overriddenPages.Append(copy);
        }
        // Appended before it is stored, so a failed entry is in the list too; the release after a
        // failed Finish clears it along with the earlier ones.
        sections.Append(entry);
        ok = entry->Insert();
        if (!ok)
            error = entry->error;
    }
    if (!Finish(database, ok))
    {
        ReleaseSections();
        if (error.IsEmpty())
            error = "Failed to insert into Arrangements";
        return false;
    }
    // Taken over only after the commit, so a failed call leaves the song and unused sections as
    // they were.
    song = source.song;
    unusedSections.Assign(source.unusedSections);
    return true;
}

// A user's arrangement passes without entries. A default one without entries passes only when its
// song has no sections either.
bool ClsArrangement::HasContent(const ClsString& base) const
{
    if (song.IsEmpty() || !song->HasAudioFiles(base))
        return false;
    // A default arrangement without entries of a song that has sections is one whose download
    // was cut off between the song and its arrangement.
    return idUser != 0 || !sections.IsEmpty() || song->sections.IsEmpty();
}

bool ClsArrangement::IsPlayableSequence(const ClsArrangementSectionList& entries) const
{
    if (song.IsEmpty())
        return false;
    // Each step continues from the last state of the path just taken. If the first state reaches a
    // section through states 4 and 5, the next entry's section is looked up from state 5.
    ClsPointer<ClsState> current = song->GetFirstState();
    for (const ClsPointer<ClsArrangementSection>& entry : entries)
    {
        if (entry.IsEmpty() || current.IsEmpty())
            return false;
        const ClsStatePath* path = current->GetTransitionStates(entry->section);
        if (path == nullptr || path->IsEmpty())
            return false;
        current = path->Tail()->value;
    }
    // With no entries the walk never leaves the first state, so the answer is true only if that
    // state has no transitions.
    return !current.IsEmpty() && current->transitions.IsEmpty();
}

bool ClsArrangement::CanMoveSection(int32_t from, int32_t to) const
{
    if (from < 0 || to < 0)
        return false;
    // A scratch list sharing the entries, so the trial move leaves the order in sections alone.
    ClsArrangementSectionList moved;
    for (const ClsPointer<ClsArrangementSection>& entry : sections)
        moved.Append(entry);
    auto* node = moved.Head();
    for (int32_t i = 0; node != nullptr && i < from; ++i)
        node = node->next;
    if (node == nullptr)
        return false;
    // Keeps the entry alive once its node has been removed from the list.
    ClsPointer<ClsArrangementSection> entry = node->value;
    moved.Remove(node);
    // Positions are counted after the entry is taken out, so to is the index where it ends up.
    // With A B C D, from 0 and to 2, the shortened list is B C D, before is D and the result is B
    // C A D. Equal values give back the original order.
    auto* before = moved.Head();
    for (int32_t i = 0; before != nullptr && i < to; ++i)
        before = before->next;
    moved.InsertBefore(before, entry);
    return IsPlayableSequence(moved);
}

const ClsList<ClsString>& ClsArrangement::GetLyricPages()
{
    // Later changes to entries or pages do not show once the cache is filled. An empty result is
    // not remembered, so it is worked out again on the next call.
    if (!pageTexts.IsEmpty())
        return pageTexts;
    for (const ClsPointer<ClsArrangementSection>& entry : sections)
    {
        if (entry.IsEmpty() || entry->section.IsEmpty())
            continue;
        ClsMap<int64_t, ClsPointer<ClsState>> states(101);
        entry->section->GetStates(states);
        for (auto* node = states.First(); node != nullptr; node = states.Next(node))
        {
            const int64_t idState = node->key;
            bool overridden = false;
            for (const ClsPointer<ClsPage>& page : entry->overriddenPages)
            {
                if (page->idState == idState)
                {
                    pageTexts.Append(page->lyrics);
                    overridden = true;
                }
            }
            // One override page replaces the whole set for its state: a state with three pages of
            // its own and one override contributes one text.
            if (overridden)
                continue;
            for (const ClsPointer<ClsPage>& page : node->value->pages)
                pageTexts.Append(page->lyrics);
        }
    }
    return pageTexts;
}

ClsString& ClsArrangement::GetLyricsText(ClsString& out) const
{
    out = ClsString();
    if (song.IsEmpty())
        return out;
    ClsPointer<ClsState> current = song->GetFirstState();
    for (const ClsPointer<ClsArrangementSection>& entry : sections)
    {
        // Skipped without moving the walk, so the next entry still starts from the current state.
        if (entry.IsEmpty() || entry->section.IsEmpty())
            continue;
        const ClsStatePath* path = current.IsEmpty() ? nullptr : current->GetTransitionStates(entry->section);
        if (path != nullptr && !path->IsEmpty())
        {
            current = path->Tail()->value;
        }
        else
        {
            // An order the paths cannot play (the editors refuse those): the entry shows the
            // words of the state where its section plays, and the walk goes on from there.
            ClsPointer<ClsState> own = OwnStateOf(*song, entry->section->id);
            // No state leads to this section, so the entry gives no text and the walk stays where
            // it was.
            if (own.IsEmpty())
                continue;
            current = own;
        }

        ClsString text;
        bool overridden = false;
        // Only overrides for the state reached count here, whereas GetLyricPages covers the
        // section's other states as well.
        for (const ClsPointer<ClsPage>& page : entry->overriddenPages)
        {
            if (page->idState == current->id)
            {
                AppendPageText(*page, text);
                overridden = true;
            }
        }
        if (!overridden)
        {
            for (const ClsPointer<ClsPage>& page : current->pages)
                AppendPageText(*page, text);
        }
        // A page that already ended in a newline gets a second one from AppendPageText; this
        // removes such gaps between pages.
        CollapseEmptyLines(text);
        // An entry without words gets no heading either, though the walk has already moved on
        // through it.
        if (text.IsEmpty() || text == "\n")
            continue;
        out.Append("(");
        out.Append(entry->section->name);
        out.Append(")\n");
        out.Append(text);
        // The text already ends in a newline, so this one makes the blank line between entries.
        // Pages "one" and "two" of a section Verse come out as "(Verse)", "one", "two" and an
        // empty line.
        out.Append("\n");
    }
    return out;
}

bool ClsArrangementSet::Select(const ClsString& where)
{
    ClsString filter;
    if (!ClsArrangementRow::BuildFilter(selectDefault, selectUser, selectNeeded, where, filter))
        return false;

    // Songs come first so that the rows read below can be linked at once, with arrangements of the
    // same song sharing one object.
    ClsSongSet songs;
    ClsString sql;
    sql.Format("id IN (SELECT idSong FROM Arrangements WHERE %s)", filter.CStr());
    songs.Select(sql);

    // Only the arrangements of this call get entries: an object selected earlier and replaced
    // now must not be given them as well.
    ClsMap<int64_t, ClsArrangement*> loaded(101);
    sql.Format("%s WHERE %s", ClsArrangementRow::kSelectSql, filter.CStr());
    ClsRecordset rs;
    if (rs.Prepare(sql))
    {
        while (rs.Next())
        {
            ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
            arrangement->ReadRow(rs, arrangement->id);
            ClsPointer<ClsSong>* found = songs.Lookup(arrangement->idSong);
            // Left out of loaded as well, so its entries and their pages are dropped further down.
            if (found == nullptr)
                continue;
            arrangement->song = *found;
            Add(arrangement);
            loaded.Set(arrangement->id, arrangement.Get());
        }
    }
    rs.Finalize();
    // Nothing matched, which still counts as success; the entry and page queries are spared.
    if (loaded.IsEmpty())
        return true;

    ClsArrangementSectionList entries;
    sql.Format("idArrangement IN (SELECT id FROM Arrangements WHERE %s)", filter.CStr());
    // Sorting by sequence within an arrangement lets the plain appends below produce the playing
    // order.
    entries.Select(sql, ClsString("idArrangement, sequence"));
    EntryIndex index(101);
    for (ClsPointer<ClsArrangementSection>& entry : entries)
    {
        ClsArrangement* const* owner = loaded.Lookup(entry->idArrangement);
        if (owner == nullptr)
            continue;
        entry->owner = *owner;
        (*owner)->sections.Append(entry);
        index.Set(entry->id, entry.Get());
    }

    for (auto* node = loaded.First(); node != nullptr; node = loaded.Next(node))
    {
        ClsArrangement& arrangement = *node->value;
        // Links entries to the song's section objects by id; repeats share one object. With song
        // sections 1, 2, 3 and entries playing 1, 2, 1, section 3 becomes the unused one. An entry
        // whose idSection matches no section of the song keeps an empty section.
        for (ClsPointer<ClsSection>& section : arrangement.song->sections)
        {
            bool used = false;
            for (ClsPointer<ClsArrangementSection>& entry : arrangement.sections)
            {
                if (entry->idSection == section->id)
                {
                    entry->section = section;
                    used = true;
                }
            }
            if (!used)
                arrangement.unusedSections.Append(section);
        }
    }

    sql.Format(
        "idArrangementSection IN (SELECT id FROM ArrangementSections WHERE idArrangement IN (SELECT id "
        "FROM Arrangements WHERE %s))",
        filter.CStr());
    // Comes after the index is filled, and while the local entry list still keeps the indexed
    // entries alive.
    AttachOverridePages(index, sql);
    return true;
}
