/*
 * Fills a searchable list with arrangements or with theme names and passes the chosen arrangement
 * to a target. Build gets the arrangements from ReadList and, unless themes are shown, keeps them
 * in a vector in step with the rows of the list section. OnRowChanged takes over a new search kind
 * or text and starts the search timer or posts a rebuild; Refilter shows or hides the rows that
 * exist. A selected row goes through Choose to the target, or through OpenTheme to a second list
 * of this class. Finished downloads, changed data and a popped child lead back to Build.
 */
#include "screens/SongListView.h"

#include "core/Log.h"
#include "model/Arrangement.h"
#include "screens/PurchaseListView.h"
#include "screens/SongInfoView.h"
#include "ui/views/StackView.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cstring>

namespace
{
ClsStackView* StackOf(const ClsView& view)
{
    // Null both when the list has no parent and when the parent is another kind of view; the
    // callers test for it.
    return dynamic_cast<ClsStackView*>(view.GetParent().Raw());
}

ClsAnimatedColour Muted()
{
    return ClsAnimatedColour(ColourAccent.hue, 0.1f, 0.5f);
}

// -1, 0 or 1 as SQLite's own text order (bytes unsigned, a prefix first) orders the two.
int32_t TextOrder(const ClsString& a, const ClsString& b)
{
    // Only the common length is compared byte by byte: "Amen" and "Amen 2" agree in four bytes, so
    // the lengths decide and the answer is -1. With an empty string memcmp is not called at all.
    const uint32_t shorter = std::min(a.Length(), b.Length());
    const int32_t bytes = shorter == 0 ? 0 : std::memcmp(a.CStr(), b.CStr(), shorter);
    if (bytes != 0)
        return bytes < 0 ? -1 : 1;
    return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}
} // namespace

ClsSongListRowView::~ClsSongListRowView()
{
    // The icon's callback leads to the list. An icon that outlives its row must not call it any
    // more.
    if (auto* icon = dynamic_cast<ClsIconView*>(rightView.Raw()))
        icon->ClearCallback();
    arrangement.Release();
}

ClsSongListView::ClsSongListView() = default;

ClsSongListView::~ClsSongListView()
{
    // Stopped before the members go, so that no search falls due in a list that is being taken
    // apart.
    searchTimer.Stop();
    Detach();
}

ClsPointer<ClsSongListView> ClsSongListView::Self()
{
    return ClsPointer<ClsSongListView>(GetSelf(), this);
}

bool ClsSongListView::Setup(bool arrangements)
{
    // OpenTheme does not use Setup for its list, since this would clear closeOnChoice and replace
    // the theme as title.
    closeOnChoice = false;
    arrangementMode = arrangements;
    SetTitle(arrangements ? "Arrangements" : "Songs");
    Build();
    return Init();
}

void ClsSongListView::Build()
{
    ClsLogScope scope("ClsSongListView::Build()\n");
    ClsPointer<ClsSongListView> self = Self();
    Clear();
    // Emptied together with the rows, because Choose uses a row's number as its index here. Change
    // one without the other and a click reports the wrong arrangement.
    arrangements.clear();

    ClsArrangementSimpleList list;
    ReadList(list);

    // While this is set, section 0 holds the hint row instead of the search rows. OnRowChanged and
    // OnRowSelected then ignore what they are told, as their casts would not fit that row.
    empty_ = list.IsEmpty();
    AddSection();
    if (empty_)
    {
        ClsPointer<ClsTableButtonRowView> none(new ClsTableButtonRowView);
        none->label.SetText("Download songs from the purchases view...");
        AddRow(true, ClsPointer<ClsTableRowView>(none));
        EndUpdate();
        return;
    }
    // A theme list gets no search rows, but its section 0 has been added all the same, so that the
    // list section keeps the index kListSection.
    if (!closeOnChoice)
    {
        ClsPointer<ClsTableToggleRowView> kinds(new ClsTableToggleRowView);
        kinds->SetText("Search by");
        kinds->SetToggleWidth(260);
        const char* const names[] = {"Title", "Lyrics", "Key", "Theme"};
        // The option's index is the search kind itself: OnRowChanged copies the toggle's selection
        // into searchKind. The order of the names must therefore follow the kinds of
        // ClsSongSimple.
        for (int32_t index = 0; index < 4; ++index)
            kinds->SetOption(index, names[index], Muted());
        kinds->toggle.SetSelection(searchKind);
        AddRow(true, ClsPointer<ClsTableRowView>(kinds));
        ClsPointer<ClsTableEditRowView> search(new ClsTableEditRowView);
        // A rebuild makes new search rows, so the kind and the text are put back from the members.
        search->edit.SetText(searchText);
        search->edit.changeDelay = kEditDelayMs;
        AddRow(true, ClsPointer<ClsTableRowView>(search));
    }

    AddSection();
    if (ListsThemes())
    {
        ClsMap<ClsString, ClsString> themes(101);
        for (const ClsPointer<ClsArrangementSimple>& arrangement : list)
        {
            // Here the vector does not match the rows, which are themes. That does no harm because
            // OnRowSelected turns to OpenTheme before an index would be used.
            arrangements.push_back(arrangement);
            if (arrangement->song.IsEmpty())
                continue;
            for (const ClsString& theme : arrangement->song->themes)
            {
                // Keyed by the theme itself, so two songs that share the theme "Grace" give one
                // row.
                if (!theme.IsEmpty())
                    themes.Set(theme, theme);
            }
        }
        std::vector<ClsString> sorted;
        for (auto* node = themes.First(); node != nullptr; node = themes.Next(node))
            sorted.push_back(node->value);
        std::sort(sorted.begin(), sorted.end(),
                  [](const ClsString& a, const ClsString& b)
                  { return ClsPurchaseListView::CompareGroupValues(a, b) < 0; });
        for (const ClsString& theme : sorted)
        {
            ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
            row->textLabel.SetText(theme);
            row->accessory = 1;
            row->SetSelectable(true);
            AddRow(true, ClsPointer<ClsTableRowView>(row));
        }
    }
    else
    {
        for (const ClsPointer<ClsArrangementSimple>& arrangement : list)
        {
            // Such an arrangement gets neither a row nor a place in the vector, which keeps the
            // two in step.
            if (arrangement->song.IsEmpty())
                continue;
            const ClsSongSimple& song = *arrangement->song;
            ClsPointer<ClsSongListRowView> row(new ClsSongListRowView);
            row->arrangement = arrangement;
            row->textLabel.SetText(song.title);
            // The arrangement's own name comes before the song's subtitle; if the one chosen is
            // empty, the row has no detail text.
            const ClsString& detail = arrangement->name.IsEmpty() ? song.subtitle : arrangement->name;
            if (!detail.IsEmpty())
                row->SetDetailText(detail);
            // Arrangement mode does not limit its query to downloaded songs, so these rows do
            // occur there.
            if (!song.downloaded)
                row->SetTextColour(ClsAnimatedColour(128, 128, 128));
            ClsPointer<ClsIconView> info(new ClsIconView);
            info->SetSelf(ClsPointer<ClsView>(info));
            info->SetIconFont("material_icons.ttf");
            info->SetIcon(kInfoGlyph);
            info->SetSize(25, 25, 0, 1.2);
            info->SetCallback(&ClsSongListView::OnSongInfo, self);
            row->SetRightView(ClsPointer<ClsView>(info));
            row->SetSelectable(true);
            // A row that does not match is added too, only hidden. Refilter can then show it later
            // without a rebuild, and the row numbers still fit the vector.
            AddRow(song.Matches(searchText, searchKind), ClsPointer<ClsTableRowView>(row));
            arrangements.push_back(arrangement);
        }
    }

    ClsPointer<ClsTableHeaderButtonView> trailer(new ClsTableHeaderButtonView(false, ClsString()));
    trailer->SetTitle(" ");
    AddSection();
    SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(trailer));
    EndUpdate();
}

bool ClsSongListView::NeedsTexts() const
{
    // Titles and keys can be searched without the texts. Lyrics need them once there is something
    // to look for, themes also with an empty search text when the themes themselves are the list:
    // with "", Lyrics gives false and Theme in the main list gives true.
    return searchKind != ClsSongSimple::kByTitle && searchKind != ClsSongSimple::kByKey &&
           (!searchText.IsEmpty() || ListsThemes());
}

void ClsSongListView::ReadList(ClsArrangementSimpleList& list)
{
    // Reset on each read, since Refilter relies on it to know whether the rows shown come from the
    // catalogue.
    fromCatalogue_ = false;
    if (!arrangementMode)
    {
        // The songs tab has read the default arrangements at start-up: while the database still
        // holds them as read, the downloaded songs' are taken from there instead of read again.
        ClsDataManager* manager = ClsDataManager::Instance();
        ClsArrangementSimpleSet& catalogue = manager->ReadArrangements();
        if (manager->ArrangementsAreStored())
        {
            fromCatalogue_ = true;
            // Loaded now because Build matches these same songs, or collects their themes, right
            // after this returns.
            if (NeedsTexts())
                manager->ReadArrangementTexts();
            std::vector<ClsPointer<ClsArrangementSimple>> chosen;
            for (auto* node = catalogue.First(); node != nullptr; node = catalogue.Next(node))
            {
                if (!node->value->song.IsEmpty() && node->value->song->downloaded)
                    chosen.push_back(node->value);
            }
            // As the database's query orders them: by title, then by name.
            std::sort(chosen.begin(), chosen.end(),
                      [](const ClsPointer<ClsArrangementSimple>& a, const ClsPointer<ClsArrangementSimple>& b)
                      {
                          int32_t order = TextOrder(a->song->title, b->song->title);
                          if (order == 0)
                              order = TextOrder(a->name, b->name);
                          // The id settles equal titles and names. std::sort does not keep equal
                          // elements in their order, so without it such rows could change places
                          // between two builds.
                          return order != 0 ? order < 0 : a->id < b->id;
                      });
            for (const ClsPointer<ClsArrangementSimple>& arrangement : chosen)
                list.Append(arrangement);
            return;
        }
    }
    if (arrangementMode)
        list.selectUser = true;
    else
        list.selectDefault = true;
    // Reached in arrangement mode, and in song mode when the catalogue no longer matches the
    // database. Only song mode asks for downloaded songs.
    list.SelectWithSongs(ClsString(), arrangementMode ? ClsString() : ClsString("downloaded=1"),
                         ClsString("Songs.title, name"));
}

void ClsSongListView::Refilter()
{
    // An empty list was built with a single section, so there is no list section to filter.
    if (sections.size() < 2)
        return;
    // The kind or text may have changed since the rows were built: a list built for titles has not
    // asked for the lyrics yet.
    if (fromCatalogue_ && NeedsTexts())
        ClsDataManager::Instance()->ReadArrangementTexts();
    ShowSectionRows(kListSection,
                    [&](ClsTableRowView& row)
                    {
                        auto* songRow = dynamic_cast<ClsSongListRowView*>(&row);
                        // Rows that stand for no song, such as the theme rows, keep the state they
                        // have.
                        if (songRow == nullptr || songRow->arrangement.IsEmpty() ||
                            songRow->arrangement->song.IsEmpty())
                            return row.shownInTable;
                        return songRow->arrangement->song->Matches(searchText, searchKind);
                    });
}

bool ClsSongListView::OnRowChanged(int32_t section, int32_t row)
{
    if (section != 0 || empty_)
        return false;
    ClsPointer<ClsTableRowView> changed;
    if (!GetRow(0, static_cast<uint32_t>(row), changed))
        return false;
    if (row == 0)
    {
        const bool themesBefore = searchKind == ClsSongSimple::kByTheme;
        // The cast rests on the order in which Build adds the search rows: the toggle is row 0,
        // the edit field row 1.
        searchKind = static_cast<ClsTableToggleRowView*>(changed.Raw())->toggle.selected;
        const bool themesNow = searchKind == ClsSongSimple::kByTheme;
        // Between Title and Key the same rows stay and only their visibility changes. From Key to
        // Theme the rows turn from songs into theme names, which takes a rebuild.
        if (themesBefore == themesNow)
            StartSearchTimer();
        else
        {
            // The rebuild applies the new kind and text itself, so a waiting search is dropped. It
            // is posted rather than called, as Build would clear the rows while the toggle is
            // still reporting its change.
            searchTimer.Stop();
            PostMessage(kRebuild);
        }
    }
    else if (row == 1)
    {
        searchText = static_cast<ClsTableEditRowView*>(changed.Raw())->edit.GetText();
        StartSearchTimer();
    }
    return true;
}

bool ClsSongListView::OnRowSelected(int32_t section, int32_t row)
{
    if (empty_ || section != kListSection)
        return false;
    if (ListsThemes())
    {
        ClsPointer<ClsTableRowView> chosen;
        if (!GetRow(kListSection, static_cast<uint32_t>(row), chosen))
            return false;
        // OpenTheme gets the text by reference; chosen holds the row, and so the text, until it
        // returns.
        OpenTheme(static_cast<ClsTableTextRowView*>(chosen.Raw())->textLabel.text);
        return true;
    }
    return Choose(row);
}

bool ClsSongListView::Choose(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= arrangements.size())
        return false;
    // Popping a theme list may let it go: what the choice needs is taken first.
    ClsPointer<ClsSongListView> keep = Self();
    ClsPointer<ClsArrangementSimple> chosen = arrangements[static_cast<size_t>(index)];
    ClsSongListViewTarget* owner = target;
    if (closeOnChoice)
    {
        ClsStackView* stack = StackOf(*this);
        if (stack != nullptr)
            stack->Pop(ClsPointer<ClsView>());
    }
    if (owner == nullptr)
    {
        Log("Error: ClsSongListView::Choose without an owner\n");
        return false;
    }
    return owner->OnArrangementChosen(chosen);
}

void ClsSongListView::OpenTheme(const ClsString& theme)
{
    ClsStackView* stack = StackOf(*this);
    if (stack == nullptr)
        return;
    // Everything is set before Build, which reads it: closeOnChoice makes ListsThemes false, so
    // the new list shows arrangements, and the theme as search text decides which of them are
    // visible. SetSelf has to come first because Build uses the list's own pointer for the
    // callbacks.
    ClsPointer<ClsSongListView> list(new ClsSongListView);
    list->SetSelf(ClsPointer<ClsView>(list));
    list->closeOnChoice = true;
    list->arrangementMode = arrangementMode;
    list->searchKind = ClsSongSimple::kByTheme;
    list->searchText = theme;
    list->target = target;
    list->SetTitle(theme);
    list->Build();
    list->Init();
    stack->Push(ClsPointer<ClsStackableView>(list), ClsPointer<ClsStackableView>(Self()));
}

bool ClsSongListView::OnSongInfo(ClsPointer<ClsView> sender)
{
    if (sender.IsEmpty())
        return false;
    ClsPointer<ClsView> parentView = sender->GetParent();
    auto* row = dynamic_cast<ClsSongListRowView*>(parentView.Raw());
    ClsStackView* stack = StackOf(*this);
    if (row == nullptr || stack == nullptr || row->arrangement.IsEmpty())
        return false;
    ClsArrangementSet set;
    set.selectDefault = true;
    set.selectUser = true;
    ClsPointer<ClsArrangement> found;
    // An arrangement that is no longer stored still opens the screen, which then shows an empty
    // table.
    if (!set.SelectById(row->arrangement->id, found))
        found.Release();
    ClsPointer<ClsSongInfoView> info(new ClsSongInfoView);
    info->SetSelf(ClsPointer<ClsView>(info));
    info->SetArrangement(found);
    stack->Push(ClsPointer<ClsStackableView>(info), ClsPointer<ClsStackableView>(Self()));
    return true;
}

bool ClsSongListView::OnChildPopped(ClsPointer<ClsView> child)
{
    (void)child;
    Build();
    return true;
}

// Which arrangement was finished does not matter here: the whole list is read again, as a newly
// downloaded song may now belong in it.
void ClsSongListView::OnDownloadFinished(ClsArrangement* arrangement)
{
    (void)arrangement;
    Build();
}

void ClsSongListView::OnDataChanged()
{
    Build();
}
