#include "model/Song.h"

#include "core/Array.h"
#include "core/File.h"
#include "core/Log.h"
#include "data/Recordset.h"
#include "model/TrackFile.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>

namespace
{
// Files each child of a temporary container under its song in the set, looking the song up
// only when the owner id changes (children come ordered by song). A child without its song is
// logged and dropped.
template <class Child, class Filer>
void FileUnderSongs(ClsSongSet& songs, const ClsPointer<Child>& child, int64_t idSong, ClsSong*& cached,
                    int64_t& cachedId, Filer file)
{
    if (cached == nullptr || cachedId != idSong)
    {
        ClsPointer<ClsSong>* found = songs.Lookup(idSong);
        cached = found != nullptr ? found->Get() : nullptr;
        cachedId = idSong;
    }
    if (cached == nullptr)
        Child::Table().LogOrphan(child->id);
    else
        file(*cached);
}

// A list this copy did not carry is not sent on as an empty one.
template <class Container> void AppendJsonArray(ClsJson& out, const char* key, const Container& children)
{
    if (children.notSent)
        return;
    ClsJson array;
    array.SetType(ClsJson::kArray);
    uint32_t index = 0;
    ClsDataContainerEach(children,
                         [&](const auto& child, int32_t)
                         {
                             child->ToJson(array.GetOrAddElement(index++));
                             return true;
                         });
    out.SetMember(ClsString(key), std::move(array));
}

bool IsObject(const ClsJson& value)
{
    return value.GetType() == ClsJson::kObject;
}

// Transitions also come in their short form, an array.
bool IsTransition(const ClsJson& value)
{
    return value.GetType() == ClsJson::kObject || value.GetType() == ClsJson::kArray;
}

bool AllElements(const ClsJson& array, bool (*readable)(const ClsJson&))
{
    for (uint32_t i = 0; i < array.Size(); ++i)
    {
        if (!readable(array.GetElement(i)))
            return false;
    }
    return true;
}

// Reads a child list of the song. A missing key, or a value that is no list, leaves the
// container empty and marked as not sent, so that the stored children stay. False when an
// element cannot be read: the song is then refused whole rather than stored without it.
template <class Container>
bool ReadJsonList(const ClsJson& in, const char* key, Container& children, bool (*readable)(const ClsJson&))
{
    using Object = typename Container::Object;
    children.Clear();
    children.notSent = !ClsJsonCarriesList(in, key);
    const ClsJson& array = in.GetMember(ClsString(key));
    for (uint32_t i = 0; i < array.Size(); ++i)
    {
        const ClsJson& element = array.GetElement(i);
        ClsPointer<Object> object(new Object());
        if (!readable(element) || !object->FromJson(element))
        {
            children.Clear();
            return false;
        }
        ClsDataContainerAdd(children, object);
    }
    return true;
}

// The states of a song as the web service sends them, each with its lists of regions and pages.
bool StatesReadable(const ClsJson& states)
{
    for (uint32_t i = 0; i < states.Size(); ++i)
    {
        const ClsJson& state = states.GetElement(i);
        if (!IsObject(state) || !AllElements(state.GetMember(ClsString("regions")), IsObject) ||
            !AllElements(state.GetMember(ClsString("pages")), IsObject))
            return false;
    }
    return true;
}

// The ids of the song's own parts (0 names nothing).
template <class Container> void CollectIds(const Container& children, ClsMap<int64_t, bool>& ids)
{
    ClsDataContainerEach(children,
                         [&](const auto& child, int32_t)
                         {
                             if (child->id != 0)
                                 ids.Set(child->id, true);
                             return true;
                         });
}

// A child names its song by id, or by nothing until it is stored with it.
bool OwnedBy(int64_t owner, int64_t id)
{
    return owner == 0 || owner == id;
}
} // namespace

const ClsDataTable<ClsSong>& ClsSong::Table()
{
    static const ClsDataTable<ClsSong> table(
        "Songs", {{"cnlID", &ClsSong::cnlID},
                  {"productID", &ClsSong::productID},
                  {"directory", &ClsSong::directory},
                  {"title", &ClsSong::title},
                  {"subtitle", &ClsSong::subtitle},
                  {"composer", &ClsSong::composer},
                  {"version", &ClsSong::version},
                  {"downloaded", &ClsSong::downloaded, ClsDataColumn<ClsSong>::kLocal},
                  {"key", &ClsSong::key}});
    return table;
}

ClsSong::~ClsSong()
{
    ReleaseStates();
    // Sections and facts may be held elsewhere a while longer: they must not point at a song
    // that is gone.
    for (ClsPointer<ClsSection>& section : sections)
    {
        if (section->song == this)
            section->song = nullptr;
    }
    for (ClsPointer<ClsSongFact>& fact : facts)
    {
        if (fact->song == this)
            fact->song = nullptr;
    }
}

void ClsSong::ReleaseStates()
{
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        node->value->ReleaseTransitions();
        if (node->value->song == this)
            node->value->song = nullptr;
    }
    firstState.Release();
    states.Clear();
}

bool ClsSong::Insert()
{
    if (unreadable_ || !CheckParts(&states, &sections))
        return false;
    ClsDatabase* database = ClsDatabase::Instance();
    // Without a transaction the children could not be written with the row: write nothing.
    if (!database->BeginTransaction())
    {
        error = "Failed to insert into Songs";
        return false;
    }
    bool ok = Table().InsertRow(*this);
    for (auto* node = facts.Head(); ok && node != nullptr; node = node->next)
    {
        node->value->idSong = id;
        ok = node->value->Insert();
    }
    for (auto* node = sections.Head(); ok && node != nullptr; node = node->next)
    {
        node->value->idSong = id;
        ok = node->value->Insert();
    }
    if (ok)
    {
        // States first made on this device keep the order they were made in.
        ClsArray<ClsPointer<ClsState>> ordered;
        for (auto* node = states.First(); node != nullptr; node = states.Next(node))
            ordered.Add(node->value);
        std::stable_sort(ordered.Data(), ordered.Data() + ordered.Count(),
                         [](const ClsPointer<ClsState>& a, const ClsPointer<ClsState>& b)
                         { return CompareStatesByAbsoluteId(a, b) < 0; });
        for (uint32_t i = 0; ok && i < ordered.Count(); ++i)
        {
            ordered[i]->idSong = id;
            ok = ordered[i]->Insert();
        }
    }
    // Transitions last: the states and sections they name now exist, and temporary ids among
    // their references are bound as the ids just given.
    for (auto* node = transitions.First(); ok && node != nullptr; node = transitions.Next(node))
        ok = node->value->Insert();
    if (!ok)
    {
        database->AbortTransaction();
        error = "Failed to insert into Songs";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to insert into Songs";
        return false;
    }
    return true;
}

bool ClsSong::Update()
{
    return Table().UpdateRow(*this);
}

bool ClsSong::Delete()
{
    ClsString sql;
    sql.Format("DELETE FROM Songs WHERE id = %lld", static_cast<long long>(id));
    return ClsDatabase::Instance()->Execute(sql.CStr());
}

bool ClsSong::FromJson(const ClsJson& in)
{
    unreadable_ = false;
    if (in.GetType() != ClsJson::kObject)
    {
        ReleaseStates();
        return Refuse("Error: the song is not a JSON object");
    }
    Table().FromJson(*this, in);
    ReleaseStates();
    if (!ReadJsonList(in, "facts", facts, IsObject) || !ReadJsonList(in, "sections", sections, IsObject) ||
        !StatesReadable(in.GetMember(ClsString("states"))) || !ReadJsonList(in, "states", states, IsObject) ||
        !ReadJsonList(in, "transitions", transitions, IsTransition))
    {
        ReleaseStates();
        return Refuse(FormatError("a list of the song holds something that is not one of its parts"));
    }
    // Parts this copy did not carry are checked once the stored song is known (UpdateFrom).
    if (!CheckParts(states.notSent ? nullptr : &states, sections.notSent ? nullptr : &sections))
    {
        ReleaseStates();
        return false;
    }

    for (auto* node = transitions.First(); node != nullptr; node = transitions.Next(node))
    {
        const ClsTransition& transition = *node->value;
        ClsPointer<ClsState>* from = states.Lookup(transition.fromState);
        ClsPointer<ClsState>* to = states.Lookup(transition.state);
        if (from == nullptr || to == nullptr)
            continue;
        if (ClsStatePath* path = (*from)->transitions.GetOrAdd(transition.toSection))
            path->Append(*to);
    }
    return true;
}

ClsString ClsSong::FormatError(const char* what) const
{
    ClsString text;
    text.Format("Error: song %lld refused: %s", static_cast<long long>(id), what);
    return text;
}

bool ClsSong::Refuse(const ClsString& text)
{
    error = text;
    unreadable_ = true;
    Log("%s\n", text.CStr());
    return false;
}

bool ClsSong::CheckParts(const ClsStateSet* knownStates, const ClsSectionList* knownSections)
{
    for (const ClsPointer<ClsSongFact>& fact : facts)
    {
        if (!OwnedBy(fact->idSong, id))
            return Refuse(FormatError("a fact belongs to another song"));
    }
    for (const ClsPointer<ClsSection>& section : sections)
    {
        if (!OwnedBy(section->idSong, id))
            return Refuse(FormatError("a section belongs to another song"));
    }
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        const ClsState& state = *node->value;
        if (!OwnedBy(state.idSong, id))
            return Refuse(FormatError("a state belongs to another song"));
        for (auto* region = state.regions.First(); region != nullptr; region = state.regions.Next(region))
        {
            if (!OwnedBy(region->value->idState, state.id))
                return Refuse(FormatError("a region belongs to another state"));
        }
        for (const ClsPointer<ClsPage>& page : state.pages)
        {
            // A state's own pages only: an arrangement keeps its pages itself.
            if (!OwnedBy(page->idState, state.id) || page->idArrangementSection != 0)
                return Refuse(FormatError("a page belongs to another state or to an arrangement"));
        }
    }

    ClsMap<int64_t, bool> stateIds(101);
    ClsMap<int64_t, bool> sectionIds(101);
    if (knownStates != nullptr)
        CollectIds(*knownStates, stateIds);
    if (knownSections != nullptr)
        CollectIds(*knownSections, sectionIds);
    for (auto* node = transitions.First(); node != nullptr; node = transitions.Next(node))
    {
        const ClsTransition& transition = *node->value;
        if (knownStates != nullptr &&
            (!stateIds.Contains(transition.fromState) || !stateIds.Contains(transition.state)))
            return Refuse(FormatError("a transition names a state outside the song"));
        if (knownSections != nullptr && !sectionIds.Contains(transition.toSection))
            return Refuse(FormatError("a transition names a section outside the song"));
    }
    return true;
}

bool ClsSong::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    AppendJsonArray(out, "facts", facts);
    AppendJsonArray(out, "sections", sections);
    AppendJsonArray(out, "states", states);
    AppendJsonArray(out, "transitions", transitions);
    return true;
}

bool ClsSong::Differs(const ClsSong& other) const
{
    return !Table().Same(*this, other) || !ClsDataContainerSame<ClsSongFact>(facts, other.facts) ||
           !ClsDataContainerSame<ClsSection>(sections, other.sections) ||
           !ClsDataContainerSame<ClsState>(states, other.states) ||
           !ClsDataContainerSame<ClsTransition>(transitions, other.transitions);
}

bool ClsSong::UpdateFrom(ClsSong& other)
{
    // What the other copy did not carry is taken from this stored song.
    if (other.unreadable_ || !other.CheckParts(other.states.notSent ? &states : &other.states,
                                               other.sections.notSent ? &sections : &other.sections))
    {
        error = other.error;
        return false;
    }
    Table().KeepLocalColumns(other, *this);
    if (!Differs(other))
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to update Songs";
        return false;
    }
    // Transitions that are no longer wanted go before the states and sections they name may
    // be deleted; new ones are written once those exist.
    bool ok = other.Update() && facts.Synchronise(other.facts, kSynchroniseAll) &&
              transitions.Synchronise(other.transitions, kSynchroniseDelete) &&
              sections.Synchronise(other.sections, kSynchroniseAll) &&
              states.SynchroniseInIdOrder(other.states, kSynchroniseAll) &&
              transitions.Synchronise(other.transitions, kSynchroniseInsert | kSynchroniseUpdate);
    if (!ok)
    {
        database->AbortTransaction();
        error = "Failed to update Songs";
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to update Songs";
        return false;
    }
    return true;
}

ClsPointer<ClsState> ClsSong::GetFirstState()
{
    if (firstState.IsEmpty())
    {
        for (auto* node = states.First(); node != nullptr; node = states.Next(node))
        {
            if (firstState.IsEmpty() || node->value->id < firstState->id)
                firstState = node->value;
        }
    }
    return firstState;
}

bool ClsSong::GetAudioFilePath(const ClsString& base, const ClsRegion& region, ClsString& path) const
{
    if (!IsSafeRelativePath(directory) || !IsSafeRelativePath(region.filename))
    {
        Log("Error: Song %lld names an audio file outside its folder: '%s' '%s'\n",
            static_cast<long long>(id), directory.CStr(), region.filename.CStr());
        path = ClsString();
        return false;
    }
    path.Format("%saudio/%s/%s", base.CStr(), directory.CStr(), region.filename.CStr());
    return true;
}

bool ClsSong::HasAudioFiles(const ClsString& base) const
{
    for (auto* state = states.First(); state != nullptr; state = states.Next(state))
    {
        const ClsRegionSet& regions = state->value->regions;
        for (auto* region = regions.First(); region != nullptr; region = regions.Next(region))
        {
            ClsString path;
            if (!GetAudioFilePath(base, *region->value, path) ||
                !ClsTrackFile::IsPresent(path, ClsString(ClsString(directory, "/"), region->value->filename)))
                return false;
        }
    }
    return true;
}

bool ClsSong::DeleteAudioFiles(const ClsString& base, ClsString* failed, const FileRemover& remove) const
{
    ClsString audio;
    audio.Format("%saudio/", base.CStr());
    bool ok = true;
    for (auto* state = states.First(); state != nullptr; state = states.Next(state))
    {
        const ClsRegionSet& regions = state->value->regions;
        for (auto* region = regions.First(); region != nullptr; region = regions.Next(region))
        {
            const ClsString& name = region->value->filename;
            // A name that would lead out of the song's folder names nothing of ours.
            ClsString path;
            if (!GetAudioFilePath(base, *region->value, path))
                continue;
            // The preview is kept for the songs tab, whatever a region calls itself.
            const char* slash = std::strrchr(name.CStr(), '/');
            if (std::strcmp(slash != nullptr ? slash + 1 : name.CStr(), "Preview.mp3") == 0)
            {
                Log("Warning song %lld: region file '%s' is not removed\n", static_cast<long long>(id), name.CStr());
                continue;
            }
            // Nor does a link in the song's folder (or the folder itself as a link): it may lead
            // into another song's folder, whose files must stay. The link alone goes.
            ClsString relative;
            relative.Format("%s/%s", directory.CStr(), name.CStr());
            if (remove(audio, relative))
                continue;
            Log("Error: cannot remove %s\n", path.CStr());
            if (ok && failed != nullptr)
                *failed = name;
            ok = false;
        }
    }
    return ok;
}

bool ClsSongSet::Select(const ClsString& where)
{
    bool any = false;
    auto keep = [&](const ClsPointer<ClsSong>& song) {
        Add(song);
        any = true;
    };
    if (!ClsSong::Table().SelectOwnRows(where, ClsString(), keep))
        return false;
    if (!any)
        return true;

    ClsString children;
    if (!where.IsEmpty())
        children.Format("idSong IN (SELECT id FROM Songs WHERE %s)", where.CStr());
    const ClsString bySong("idSong, sequence");

    ClsSong* owner = nullptr;
    int64_t ownerId = 0;
    ClsSongFact::Table().Select(children, bySong,
                                [&](const ClsPointer<ClsSongFact>& fact)
                                {
                                    FileUnderSongs(*this, fact, fact->idSong, owner, ownerId,
                                                   [&](ClsSong& song)
                                                   {
                                                       fact->song = &song;
                                                       song.facts.Append(fact);
                                                   });
                                });

    owner = nullptr;
    ClsSection::Table().Select(children, bySong,
                               [&](const ClsPointer<ClsSection>& section)
                               {
                                   FileUnderSongs(*this, section, section->idSong, owner, ownerId,
                                                  [&](ClsSong& song)
                                                  {
                                                      section->song = &song;
                                                      song.sections.Append(section);
                                                  });
                               });

    owner = nullptr;
    ClsStateSet states;
    states.Select(children);
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        ClsPointer<ClsState>& state = node->value;
        FileUnderSongs(*this, state, state->idSong, owner, ownerId,
                       [&](ClsSong& song)
                       {
                           state->song = &song;
                           song.states.Add(state);
                       });
    }

    ClsString pathWhere;
    if (!children.IsEmpty())
        pathWhere.Format("fromState IN (SELECT id FROM States WHERE %s)", children.CStr());
    // Each path lists its states in ascending sequence (ties in the order the rows come).
    bool ok = true;
    ClsTransition::Table().Select(pathWhere, ClsString("sequence"),
                                  [&](const ClsPointer<ClsTransition>& transition)
                                  {
                                      if (!ok)
                                          return;
                                      ClsPointer<ClsState>* from = states.Lookup(transition->fromState);
                                      ClsPointer<ClsState>* to = states.Lookup(transition->state);
                                      if (from == nullptr || to == nullptr)
                                      {
                                          Log("Error loading songs\n");
                                          ok = false;
                                          return;
                                      }
                                      // The state was filed under its song in this set (song
                                      // is null for an orphan, which Lookup would not find either).
                                      if (ClsSong* song = (*from)->song)
                                          song->transitions.Add(transition);
                                      if (ClsStatePath* path =
                                              (*from)->transitions.GetOrAdd(transition->toSection))
                                          path->Append(*to);
                                  });

    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        ClsState& state = *node->value;
        if (state.song == nullptr)
        {
            // Dropped as an orphan: nothing else will ever break its paths.
            state.ReleaseTransitions();
            continue;
        }
        if (!ok)
            continue;
        // Most states have one or two paths in a table of 101 buckets: the walk ends at the
        // last path rather than at the last bucket.
        uint32_t left = state.transitions.Count();
        for (auto* entry = state.transitions.First(); left > 0 && entry != nullptr;
             entry = --left > 0 ? state.transitions.Next(entry) : nullptr)
        {
            if (!entry->value.IsEmpty())
                entry->value.Tail()->value->idSection = entry->key;
        }
    }
    return ok;
}
