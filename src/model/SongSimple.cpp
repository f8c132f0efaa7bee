#include "model/SongSimple.h"

#include "core/Log.h"
#include "data/Recordset.h"
#include "model/Chords.h"
#include "model/Page.h"
#include "model/SongFact.h"
#include "model/State.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
void ReadTexts(const ClsJson& array, ClsList<ClsString>& texts)
{
    for (uint32_t i = 0; i < array.Size(); ++i)
        texts.Append(array.GetElement(i).AsString());
}

ClsJson TextsToJson(const ClsList<ClsString>& texts)
{
    ClsJson array;
    array.SetType(ClsJson::kArray);
    uint32_t index = 0;
    for (const ClsString& text : texts)
        array.GetOrAddElement(index++).SetString(text);
    return array;
}

bool SameTexts(const ClsList<ClsString>& a, const ClsList<ClsString>& b)
{
    if (a.Count() != b.Count())
        return false;
    for (auto *x = a.Head(), *y = b.Head(); x != nullptr; x = x->next, y = y->next)
    {
        if (x->value != y->value)
            return false;
    }
    return true;
}

bool AnyContains(const ClsList<ClsString>& texts, const ClsString& text)
{
    for (const ClsString& entry : texts)
    {
        if (entry.Find(text, true) >= 0)
            return true;
    }
    return false;
}

bool HasText(const ClsList<ClsString>& texts, const ClsString& text)
{
    for (const ClsString& entry : texts)
    {
        if (entry == text)
            return true;
    }
    return false;
}

// Themes are one fact's value cut at every comma, each piece trimmed; empty pieces count.
void AddThemes(ClsList<ClsString>& themes, const ClsString& value)
{
    auto* before = themes.Tail();
    value.Split(",", themes);
    auto* piece = before != nullptr ? before->next : themes.Head();
    if (piece == nullptr)
        themes.Append(ClsString());
    for (; piece != nullptr; piece = piece->next)
        piece->value.Trim();
}

// Whether a fact's name is the given one (of length bytes), as comparing the texts would
// answer; a name read from a row knows its length, which settles most names at once.
bool IsName(const ClsString& name, const char* wanted, uint32_t length)
{
    return name.Length() == length ? std::memcmp(name.CStr(), wanted, length) == 0 : name == wanted;
}

// Finds the songs (or their texts, T) of the children's rows. The songs of one statement mostly
// come by id (the table's own order), and the children of most passes come ordered by song: the
// songs just read are then searched in row order, the next child's song usually the one after
// the last, without a look-up in the set's index. Any song not among them (one the set held
// before, or none) is looked up in the set when there is one, as is every song when the rows did
// not come by id.
template <class T> class ClsSongFinder
{
public:
    ClsSongFinder() = default;
    explicit ClsSongFinder(ClsSongSimpleSet& set) : set_(&set) {}

    // A song just read and added to the set, in row order.
    void Read(int64_t id, T* song)
    {
        if (!rows_.empty() && rows_.back().id >= id)
            byId_ = false;
        rows_.push_back({id, song});
    }

    T* Find(int64_t idSong)
    {
        if (cached_ != nullptr && cachedId_ == idSong)
            return cached_;
        cachedId_ = idSong;
        if (byId_ && !rows_.empty())
        {
            // The ids are unique, so the set holds each of these songs under its id.
            if (last_ + 1 < rows_.size() && rows_[last_ + 1].id == idSong)
                return cached_ = rows_[++last_].song;
            auto at = std::lower_bound(rows_.begin(), rows_.end(), idSong,
                                       [](const Row& row, int64_t id) { return row.id < id; });
            if (at != rows_.end() && at->id == idSong)
            {
                last_ = static_cast<size_t>(at - rows_.begin());
                return cached_ = at->song;
            }
        }
        return cached_ = Lookup(idSong);
    }

private:
    struct Row
    {
        int64_t id;
        T* song;
    };
    T* Lookup(int64_t idSong)
    {
        if constexpr (std::is_same_v<T, ClsSongSimple>)
        {
            ClsPointer<ClsSongSimple>* found = set_ != nullptr ? set_->Lookup(idSong) : nullptr;
            if (found != nullptr)
                return found->Get();
        }
        else if (!byId_)
        {
            for (Row& row : rows_)
                if (row.id == idSong)
                    return row.song;
        }
        return nullptr;
    }

    ClsSongSimpleSet* set_ = nullptr;
    std::vector<Row> rows_;
    bool byId_ = true;
    size_t last_ = 0;
    T* cached_ = nullptr;
    int64_t cachedId_ = 0;
};
} // namespace

const ClsDataTable<ClsSongSimple>& ClsSongSimple::Table()
{
    static const ClsDataTable<ClsSongSimple> table(
        "Songs", {{"cnlID", &ClsSongSimple::cnlID},
                  {"productID", &ClsSongSimple::productID},
                  {"directory", &ClsSongSimple::directory},
                  {"title", &ClsSongSimple::title},
                  {"subtitle", &ClsSongSimple::subtitle},
                  {"composer", &ClsSongSimple::composer},
                  {"version", &ClsSongSimple::version},
                  {"downloaded", &ClsSongSimple::downloaded, ClsDataColumn<ClsSongSimple>::kLocal},
                  {"key", &ClsSongSimple::key}});
    return table;
}

bool ClsSongSimple::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert into Songs";
        return false;
    }
    if (!Table().InsertRow(*this))
    {
        database->AbortTransaction();
        return false;
    }
    if (!database->EndTransaction())
    {
        error = "Failed to insert into Songs";
        return false;
    }
    return true;
}

bool ClsSongSimple::Update()
{
    return Table().UpdateRow(*this);
}

bool ClsSongSimple::FromJson(const ClsJson& in)
{
    Table().FromJson(*this, in);
    // Every element is a text of its own: the search looks at each entry.
    ReadTexts(in.GetMember(ClsString("lyrics")), lyrics);
    ReadTexts(in.GetMember(ClsString("themes")), themes);
    description = JsonToString(in.GetMember(ClsString("description")));
    ccli = JsonToString(in.GetMember(ClsString("ccli")));
    genre = JsonToString(in.GetMember(ClsString("genre")));
    return true;
}

bool ClsSongSimple::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    out.SetMember(ClsString("lyrics"), TextsToJson(lyrics));
    out.SetMember(ClsString("themes"), TextsToJson(themes));
    out.SetMember(ClsString("description"), ClsJson(description));
    out.SetMember(ClsString("ccli"), ClsJson(ccli));
    out.SetMember(ClsString("genre"), ClsJson(genre));
    return true;
}

bool ClsSongSimple::Differs(const ClsSongSimple& other) const
{
    return !Table().Same(*this, other) || !SameTexts(lyrics, other.lyrics) ||
           !SameTexts(themes, other.themes) || description != other.description || ccli != other.ccli ||
           genre != other.genre;
}

bool ClsSongSimple::UpdateFrom(ClsSongSimple& other)
{
    Table().KeepLocalColumns(other, *this);
    if (!Differs(other))
        return true;
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    if (!other.Update())
    {
        database->AbortTransaction();
        error = "Failed to update Songs";
        return false;
    }
    return database->EndTransaction();
}

bool ClsSongSimple::Matches(const ClsString& text, int32_t kind) const
{
    if (text.IsEmpty())
        return true;
    switch (kind)
    {
    case kByTitle:
        return title.Find(text, true) >= 0;
    case kByLyrics:
        return AnyContains(lyrics, text);
    case kByKey:
        return key == text;
    case kByTheme:
        return AnyContains(themes, text);
    case kByGenre:
        return genre.Find(text, true) >= 0;
    default:
        return true;
    }
}

namespace
{
// Reads the texts (facts and the lyrics of the states' pages) of the songs meeting where into the
// songs the finder holds (ClsSongSimple or ClsSongTexts, whose texts have the same names). A
// child whose song is not held is logged as an orphan only when the songs were read by the same
// where just before (a song stored since a set was read is simply not among its songs). The
// statements run on the database given.
template <class T>
void ReadSongTexts(const ClsString& where, ClsSongFinder<T>& songs, bool logOrphans, ClsDatabase& database)
{
    ClsString children;
    if (!where.IsEmpty())
        children.Format("idSong IN (SELECT id FROM Songs WHERE %s)", where.CStr());

    // Facts are only looked at: each is read into the same object, its texts left in the row
    // and the value copied only where a song keeps it.
    ClsSongFact::Table().PeekRowsOn(database, children, ClsString("idSong, sequence"),
                                  [&](ClsSongFact& fact)
                                  {
                                      T* song = songs.Find(fact.idSong);
                                      if (song == nullptr)
                                      {
                                          if (logOrphans)
                                              ClsSongFact::Table().LogOrphan(fact.id);
                                          return;
                                      }
                                      // Most facts are none of these: the first letter tells.
                                      switch (fact.name.CStr()[0])
                                      {
                                      case 'T':
                                          if (IsName(fact.name, "Theme", 5))
                                              AddThemes(song->themes, fact.value);
                                          break;
                                      case 'D':
                                          if (IsName(fact.name, "Description", 11))
                                              song->description.Swap(fact.value);
                                          break;
                                      case 'C':
                                          if (IsName(fact.name, "CCLI", 4))
                                              song->ccli.Swap(fact.value);
                                          break;
                                      case 'G':
                                          if (IsName(fact.name, "Genre", 5))
                                              song->genre.Swap(fact.value);
                                          break;
                                      default:
                                          break;
                                      }
                                  });

    // The lyrics come from the pages of the songs' states: the states are read in the order a
    // set of them would hold (101 buckets, newest first), each page appended to its state in
    // offset order. Neither is kept as an object: only the song and the texts matter here. Each
    // page's text is made plain (chords out, lines trimmed) as it is read; an empty page gives
    // nothing, a page of chords only gives an empty text.
    struct StateLyrics
    {
        int64_t idSong = 0;
        ClsList<ClsString> texts;
    };
    ClsMap<int64_t, StateLyrics> states(101);
    ClsState::Table().PeekRowsOn(database, children, ClsString(),
                               [&](ClsState& state) { states.GetOrAdd(state.id)->idSong = state.idSong; });
    ClsString pageWhere("idArrangementSection IS NULL");
    if (!children.IsEmpty())
        pageWhere.Format("idArrangementSection IS NULL AND idState IN (SELECT id FROM States WHERE %s)",
                         children.CStr());
    ClsPage::Table().PeekRowsOn(database, pageWhere, ClsString("offset"),
                              [&](ClsPage& page)
                              {
                                  StateLyrics* state = states.Lookup(page.idState);
                                  if (state == nullptr)
                                  {
                                      ClsPage::Table().LogOrphan(page.id);
                                      return;
                                  }
                                  if (page.lyrics.IsEmpty())
                                      return;
                                  ClsString text =
                                      ClsPage::HasLineBreaksToNormalise(page.lyrics)
                                          ? RemoveChords(ClsPage::NormaliseLineBreaks(page.lyrics))
                                          : RemoveChords(page.lyrics);
                                  text.Trim(true);
                                  state->texts.Append(std::move(text));
                              });
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        T* song = songs.Find(node->value.idSong);
        if (song == nullptr)
        {
            if (logOrphans)
                ClsState::Table().LogOrphan(node->key);
            continue;
        }
        for (ClsString& text : node->value.texts)
        {
            if (!HasText(song->lyrics, text))
                song->lyrics.Append(std::move(text));
        }
    }
}
} // namespace

bool ClsSongSimpleSet::Select(const ClsString& where)
{
    bool any = false;
    ClsSongFinder<ClsSongSimple> songs(*this);
    auto keep = [&](const ClsPointer<ClsSongSimple>& song)
    {
        if (Add(song))
            songs.Read(song->id, song.Get());
        any = true;
    };
    if (!ClsSongSimple::Table().SelectOwnRows(where, ClsString(), keep))
        return false;
    if (!any || !withTexts)
        return true;
    ReadSongTexts(where, songs, true, *ClsDatabase::Instance());
    return true;
}

bool ClsSongSimpleSet::SelectTexts(const ClsString& where, ClsDatabase* database)
{
    if (IsEmpty())
        return true;
    // The songs in id order, so that the children (ordered by song) find theirs in one pass.
    std::vector<std::pair<int64_t, ClsSongSimple*>> held;
    held.reserve(Count());
    for (auto* node = First(); node != nullptr; node = Next(node))
        held.emplace_back(node->key, node->value.Get());
    std::sort(held.begin(), held.end());
    ClsSongFinder<ClsSongSimple> songs(*this);
    for (const auto& [id, song] : held)
        songs.Read(id, song);
    ReadSongTexts(where, songs, false, database != nullptr ? *database : *ClsDatabase::Instance());
    return true;
}

bool SelectSongTexts(const ClsString& where, std::vector<ClsSongTexts>& texts, ClsDatabase& database)
{
    if (texts.empty())
        return true;
    ClsSongFinder<ClsSongTexts> songs;
    for (ClsSongTexts& song : texts)
        songs.Read(song.id, &song);
    ReadSongTexts(where, songs, false, database);
    return true;
}
