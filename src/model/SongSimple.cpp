#include "model/SongSimple.h"

#include "core/Log.h"
#include "data/Recordset.h"
#include "model/Chords.h"
#include "model/Page.h"
#include "model/SongFact.h"
#include "model/State.h"

#include <utility>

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
    ClsList<ClsString> pieces;
    value.Split(",", pieces);
    if (pieces.IsEmpty())
        pieces.Append(ClsString());
    for (ClsString& piece : pieces)
    {
        piece.Trim();
        themes.Append(std::move(piece));
    }
}

ClsSongSimple* Owner(ClsSongSimpleSet& set, int64_t idSong, ClsSongSimple*& cached, int64_t& cachedId)
{
    if (cached == nullptr || cachedId != idSong)
    {
        ClsPointer<ClsSongSimple>* found = set.Lookup(idSong);
        cached = found != nullptr ? found->Get() : nullptr;
        cachedId = idSong;
    }
    return cached;
}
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

bool ClsSongSimpleSet::Select(const ClsString& where)
{
    bool any = false;
    auto keep = [&](const ClsPointer<ClsSongSimple>& song) {
        Add(song);
        any = true;
    };
    if (!ClsSongSimple::Table().SelectOwnRows(where, ClsString(), keep))
        return false;
    if (!any)
        return true;

    ClsString children;
    if (!where.IsEmpty())
        children.Format("idSong IN (SELECT id FROM Songs WHERE %s)", where.CStr());

    ClsSongSimple* owner = nullptr;
    int64_t ownerId = 0;
    // Facts are only looked at: each is read into the same object, its text taken over.
    ClsSongFact::Table().VisitRows(children, ClsString("idSong, sequence"),
                                   [&](ClsSongFact& fact)
                                   {
                                       ClsSongSimple* song = Owner(*this, fact.idSong, owner, ownerId);
                                       if (song == nullptr)
                                           ClsSongFact::Table().LogOrphan(fact.id);
                                       else if (fact.name == "Theme")
                                           AddThemes(song->themes, fact.value);
                                       else if (fact.name == "Description")
                                           song->description.Swap(fact.value);
                                       else if (fact.name == "CCLI")
                                           song->ccli.Swap(fact.value);
                                       else if (fact.name == "Genre")
                                           song->genre.Swap(fact.value);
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
    ClsState::Table().VisitRows(children, ClsString(),
                                [&](ClsState& state) { states.GetOrAdd(state.id)->idSong = state.idSong; });
    ClsString pageWhere("idArrangementSection IS NULL");
    if (!children.IsEmpty())
        pageWhere.Format("idArrangementSection IS NULL AND idState IN (SELECT id FROM States WHERE %s)",
                         children.CStr());
    ClsPage::Table().VisitRows(pageWhere, ClsString("offset"),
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
                                   ClsString text = ClsPage::HasLineBreaksToNormalise(page.lyrics)
                                                        ? RemoveChords(ClsPage::NormaliseLineBreaks(page.lyrics))
                                                        : RemoveChords(page.lyrics);
                                   text.Trim(true);
                                   state->texts.Append(std::move(text));
                               });
    owner = nullptr;
    for (auto* node = states.First(); node != nullptr; node = states.Next(node))
    {
        ClsSongSimple* song = Owner(*this, node->value.idSong, owner, ownerId);
        if (song == nullptr)
        {
            ClsState::Table().LogOrphan(node->key);
            continue;
        }
        for (ClsString& text : node->value.texts)
        {
            if (!HasText(song->lyrics, text))
                song->lyrics.Append(std::move(text));
        }
    }
    return true;
}
