/*
 * Builds the rows of a table from one song, reached through an arrangement. SetArrangement keeps
 * the arrangement and runs Build, which empties the table and adds its sections one after another,
 * so the order of the calls is the order of the sections. Build walks the song's facts three
 * times: for the descriptions, for the first theme fact and for what is left, where ShownElsewhere
 * keeps the last walk from repeating the other two.
 */
#include "screens/SongInfoView.h"

#include "core/Log.h"
#include "ui/tables/TableRowKinds.h"

namespace
{
ClsPointer<ClsTableHeaderFooterView> Header(const char* title)
{
    ClsPointer<ClsTableHeaderFooterView> header(new ClsTableHeaderFooterView(1, false));
    header->SetTitle(title);
    return header;
}

ClsPointer<ClsTableRowView> TextRow(const ClsString& text, const ClsString& detail)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->textLabel.SetText(text);
    if (!detail.IsEmpty())
        row->SetDetailText(detail);
    return ClsPointer<ClsTableRowView>(row);
}

// Facts that the sections above already show, or that are the writers under another name.
bool ShownElsewhere(const ClsString& name)
{
    // "Description" has to be the whole name, while the other words may stand anywhere in it:
    // "Original Key" is left out, "Description 2" is not.
    return name == "Description" || name.Find("Key") >= 0 || name.Find("Theme") >= 0 ||
           name.Find("Writer") >= 0;
}
} // namespace

ClsSongInfoView::~ClsSongInfoView()
{
    arrangement.Release();
}

bool ClsSongInfoView::SetArrangement(ClsPointer<ClsArrangement> shown)
{
    arrangement = shown;
    SetTitle("Song");
    Build();
    return Init();
}

void ClsSongInfoView::Build()
{
    Clear();
    if (arrangement.IsEmpty() || arrangement->song.IsEmpty())
    {
        EndUpdate();
        return;
    }
    const ClsSong& song = *arrangement->song;

    AddSection();
    SetSectionHeader(Header(""));
    AddRow(true, TextRow(song.title, song.subtitle));
    if (!song.composer.IsEmpty())
        AddRow(true, TextRow(ClsString("Writers: ", song.composer), ClsString()));
    if (!song.key.IsEmpty())
        AddRow(true, TextRow(ClsString("Key: ", song.key), ClsString()));

    for (auto* fact = song.facts.Head(); fact != nullptr; fact = fact->next)
    {
        if (fact->value->name != "Description")
            continue;
        AddSection();
        SetSectionHeader(Header(fact->value->name.CStr()));
        AddRow(true, TextRow(fact->value->value, ClsString()));
    }
    for (auto* fact = song.facts.Head(); fact != nullptr; fact = fact->next)
    {
        if (fact->value->name != "Themes" && fact->value->name != "Theme")
            continue;
        AddSection();
        SetSectionHeader(Header("Themes"));
        AddRow(true, TextRow(fact->value->value, ClsString()));
        // Only the first theme fact gets a section; the loop over the descriptions has no such
        // break and gives each its own.
        break;
    }

    AddSection();
    SetSectionHeader(Header("Lyrics"));
    ClsString lyrics;
    arrangement->GetLyricsText(lyrics);
    AddRow(true, TextRow(lyrics, ClsString()));

    AddSection();
    SetSectionHeader(Header(""));
    for (auto* fact = song.facts.Head(); fact != nullptr; fact = fact->next)
    {
        const ClsSongFact& shown = *fact->value;
        if (ShownElsewhere(shown.name))
            continue;
        // A fact without a name would leave the row's main text blank, so its value takes that
        // place.
        if (shown.name.IsEmpty())
            AddRow(true, TextRow(shown.value, ClsString()));
        else
            AddRow(true, TextRow(shown.name, shown.value));
    }

    // Room below the last rows.
    AddSection();
    SetSectionHeader(Header(""));
    EndUpdate();
}
