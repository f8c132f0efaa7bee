/*
 * Lists catalogue songs, or their genres, keys or themes, as a table from which songs are
 * previewed, downloaded and opened for playing. Build makes the whole table again from the filter,
 * grouping, search text, previewSongId and download queue, so handlers change that state first and
 * then call Build or post a rebuild. New search text goes through Refilter, which shows or hides
 * existing records. Records pair two copies of a song: the catalogue's is searched and sorted, the
 * stored one gives the row's text and state. Opening a group pushes another view of this class
 * with its own groupSet.
 */
#include "screens/PurchaseListView.h"

#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "online/Session.h"
#include "platform/Internet.h"
#include "platform/Shell.h"
#include "platform/TickCount.h"
#include "player/ArrangementPlayer.h"
#include "player/PreviewPlayer.h"
#include "screens/SongInfoView.h"
#include "screens/UserLoginView.h"
#include "shell/InternalView.h"
#include "shell/PlayingView.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/FontFace.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// The colours are function-local statics, made on the first call and then handed out by reference,
// so nothing here depends on the order in which globals are set up at program start.
const ClsAnimatedColour& ColourAccentDark()
{
    static const ClsAnimatedColour colour(210.0f, 0.7f, 0.9f);
    return colour;
}
const ClsAnimatedColour& ColourRed()
{
    static const ClsAnimatedColour colour(0.0f, 0.7f, 0.9f);
    return colour;
}
const ClsAnimatedColour& ColourGreen()
{
    static const ClsAnimatedColour colour(120.0f, 0.7f, 0.7f);
    return colour;
}
const ClsAnimatedColour& ColourYellow()
{
    static const ClsAnimatedColour colour(60.0f, 0.9f, 0.8f);
    return colour;
}
// The toggles' options other than the filter's first: the accent's hue, muted.
ClsAnimatedColour Muted()
{
    return ClsAnimatedColour(ColourAccent.hue, 0.1f, 0.5f);
}

ClsPointer<ClsTableHeaderFooterView> Spacer()
{
    return ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(1, false));
}

// The row's text: the title, with the subtitle after it unless the title holds it already.
ClsString SongRowText(const ClsSongSimple& song)
{
    ClsString text = song.title;
    if (song.subtitle.IsEmpty())
        return text;
    if (text.Find(song.subtitle) < 0)
    {
        // A subtitle that brings its own bracket is joined with a space, another gets brackets:
        // title "Hold On" gives "Hold On (Live)" for both "(Live)" and "Live". Reading the first
        // character is fine because an empty subtitle has returned above.
        if (song.subtitle.CStr()[0] == '(')
            text = ClsString(ClsString(text, " "), song.subtitle);
        else
            text = ClsString(ClsString(ClsString(text, " ("), song.subtitle), ")");
    }
    text.Replace("Acoustic Version", "Acoustic");
    return text;
}

// The first 16 bytes of a title as two numbers that order as ClsString::Order orders the texts
// (bytes taken as signed, a text before a longer one that begins with it): sorting tens of
// thousands of titles then compares numbers, and reads the texts themselves only where their
// beginnings agree. hasText is false for the text Order puts before any other.
void TitleKey(const ClsString& title, bool& hasText, uint64_t (&key)[2])
{
    // The caller keeps this flag beside the key because an empty title's key is sixteen padding
    // bytes, and SortsBefore settles empty against non-empty before it looks at the numbers.
    hasText = title.Order(ClsString()) != 0;
    const char* text = title.CStr();
    bool ended = false;
    for (int32_t index = 0; index < 16; ++index)
    {
        // Once the terminator is met, the remaining positions count as zero and the text is not
        // read further, so titles shorter than 16 bytes are not overrun. Each key element takes
        // eight shifts of eight bits, which push out whatever it held before. With the sign bit
        // moved, 0x41 becomes 0xC1 and 0xE9 becomes 0x69, so 0xE9 (-23 as signed) orders before
        // 0x41 (65).
        const uint8_t byte = ended ? 0 : static_cast<uint8_t>(text[index]);
        ended = byte == 0;
        // Moving the sign bit makes the bytes' signed order the numbers' unsigned one.
        key[index / 8] = (key[index / 8] << 8) | static_cast<uint8_t>(byte ^ 0x80);
    }
}

// Gives the stack only when it is the view's direct parent, and null otherwise, so callers have to
// test the result before they push anything.
ClsStackView* StackOf(const ClsView& view)
{
    return dynamic_cast<ClsStackView*>(view.GetParent().Raw());
}
} // namespace

ClsPurchaseListView::ClsPurchaseListView() : spinner(new ClsSpinnerView)
{
    spinner->SetSelf(ClsPointer<ClsView>(spinner));
}

ClsPurchaseListView::~ClsPurchaseListView()
{
    // The timers are stopped first so that no tick is sent to a view that is being taken apart.
    searchTimer.Stop();
    previewTimer.Stop();
    Detach();
    // The search row is held by a shared pointer and may outlast this view if something else still
    // holds it; clearing the callback leaves it nothing to call here.
    if (!searchRow.IsEmpty())
        searchRow->edit.callback.Clear();
    rowsByDirectory.Clear();
}

// Makes a typed pointer that shares ownership with the view's own base pointer, instead of
// starting a second owner for the same object. SetSelf has to have been called first, as OpenGroup
// does for the views it makes.
ClsPointer<ClsPurchaseListView> ClsPurchaseListView::Self()
{
    return ClsPointer<ClsPurchaseListView>(GetSelf(), this);
}

// Translates the grouping toggle's options into the kinds that a song's Matches understands. The
// two enumerations are separate, so a new grouping needs a case here or it is searched by title.
int32_t ClsPurchaseListView::SearchKind(int32_t by)
{
    switch (by)
    {
    case kByLyrics:
        return ClsSongSimple::kByLyrics;
    case kByGenre:
        return ClsSongSimple::kByGenre;
    case kByKey:
        return ClsSongSimple::kByKey;
    case kByTheme:
        return ClsSongSimple::kByTheme;
    default:
        return ClsSongSimple::kByTitle;
    }
}

int32_t ClsPurchaseListView::CompareGroupValues(const ClsString& a, const ClsString& b)
{
    return a.Order(b);
}

// Mode 1 puts the higher song id first, so id 12 comes before id 7; otherwise the title decides,
// then the subtitle. Both songs are dereferenced unchecked, which holds because AddSongRows leaves
// out records without a song. Looking at a.mode alone is enough since one sort's records all take
// their mode from the same filter.
int32_t ClsPurchaseListView::CompareSongRecords(const ClsPurchaseRecord& a, const ClsPurchaseRecord& b)
{
    const ClsSongSimple& songA = *a.catalogueArrangement->song;
    const ClsSongSimple& songB = *b.catalogueArrangement->song;
    if (a.mode == 1)
    {
        if (songA.id < songB.id)
            return 1;
        return songA.id > songB.id ? -1 : 0;
    }
    const int32_t title = songA.title.Order(songB.title);
    return title != 0 ? title : songA.subtitle.Order(songB.subtitle);
}

// The strict ordering given to std::sort. It answers from the cheap title keys where they differ
// and falls back on the full comparison where they agree, so two titles with the same first 16
// bytes are still put in order by the rest. Mode 1 skips the keys, which AddSongRows does not fill
// in for it.
bool ClsPurchaseListView::SortsBefore(const ClsPurchaseRecord& a, const ClsPurchaseRecord& b)
{
    if (a.mode != 1)
    {
        // When just one of the two has a title, the one without it goes first.
        if (a.hasTitle != b.hasTitle)
            return !a.hasTitle;
        if (a.titleKey[0] != b.titleKey[0])
            return a.titleKey[0] < b.titleKey[0];
        if (a.titleKey[1] != b.titleKey[1])
            return a.titleKey[1] < b.titleKey[1];
    }
    return CompareSongRecords(a, b) < 0;
}

// Turns a count of finished files into the span that the file in progress covers: done 3 of 10
// gives 0.3 to 0.4. At 10 of 10 the upper end would be 1.1 and is clamped, giving 1.0 to 1.0. A
// total of zero or less gives 0 to 0 and avoids the division.
void ClsPurchaseListView::ProgressShares(int32_t done, int32_t total, double& from, double& to)
{
    if (total <= 0)
    {
        from = to = 0;
        return;
    }
    from = std::clamp(static_cast<double>(done) / total, 0.0, 1.0);
    to = std::clamp((static_cast<double>(done) + 1.0) / total, 0.0, 1.0);
}

// Uses GetExisting so that stopping does not create a player merely to silence it. The id and the
// timer are reset even when there is no player. Rows already made keep their stop button until the
// next Build, which is left to the caller.
void ClsPurchaseListView::StopPreview()
{
    ClsPreviewPlayer* player = ClsPreviewPlayer::GetExisting();
    if (player != nullptr)
        player->Stop();
    previewSongId = 0;
    previewTimer.Stop();
}

// The spinner's parent is the whole record of whether it is shown; there is no separate flag to
// keep in step.
bool ClsPurchaseListView::IsSpinnerShown() const
{
    return spinner->GetParent().Raw() == this;
}

// ------------------------------------------------------------------------------------ build

void ClsPurchaseListView::Build()
{
    ClsLogScope scope("ClsPurchaseListView::Build()\n");
    // Holds the view for the length of the build and serves as the target of the trailer's button.
    ClsPointer<ClsPurchaseListView> self = Self();
    // The search row is reused from build to build, so that typed text is not lost. It is taken
    // out of its old parent before Clear empties the table and AddRow puts it in again.
    if (!searchRow.IsEmpty())
    {
        ClsPointer<ClsView> holder = searchRow->GetParent();
        if (!holder.IsEmpty())
            holder->RemoveSubview(ClsPointer<ClsView>(searchRow));
    }
    Clear();
    // The map points at rows of the table just cleared. FillSongRow enters the new rows of queued
    // songs again further down in this build.
    rowsByDirectory.Clear();

    // The sections are added in a fixed order, whether or not they get rows: store and login,
    // controls, songs or group values, trailer. A view that is not the root leaves the first one
    // empty, which keeps kSongSection valid for both kinds of view.
    AddSection();
    if (IsRoot())
    {
        ClsPointer<ClsTableButtonRowView> store(new ClsTableButtonRowView);
        store->label.SetText("Visit the Cantilune Song Store...");
        store->tag = kStoreTag;
        AddRow(true, ClsPointer<ClsTableRowView>(store));
        ClsPointer<ClsTableButtonRowView> login(new ClsTableButtonRowView);
        // Session id 0 means nobody is logged in, the same test OnRowSelected makes when the row
        // is pressed. The label is fixed at build time, so a login has to be followed by a Build.
        login->label.SetText(ClsSession::GetCurrent()->id == 0 ? "Please login to your Cantilune account..."
                                                                : "Refresh from your Cantilune account");
        login->tag = kLoginTag;
        AddRow(true, ClsPointer<ClsTableRowView>(login));
    }

    AddSection();
    if (IsRoot())
        SetSectionHeader(Spacer());
    std::vector<ClsPointer<ClsTableRowView>> controls;
    // Only the root offers the filter. A group's view gets its filter from the view that opened
    // it, and its song set was already chosen by that filter.
    if (IsRoot())
    {
        ClsPointer<ClsTableToggleRowView> filterRow(new ClsTableToggleRowView);
        filterRow->SetOption(kAll, "      All       ", ColourAccent);
        filterRow->SetOption(kLatest, "     Latest    ", Muted());
        filterRow->SetOption(kDownloaded, "Downloaded", Muted());
        filterRow->toggle.SetSelection(filter);
        filterRow->tag = kFilterTag;
        controls.push_back(ClsPointer<ClsTableRowView>(filterRow));
    }
    ClsPointer<ClsTableToggleRowView> groupRow(new ClsTableToggleRowView);
    const char* const groups[] = {"Title", "Lyrics", "Genre", "Key", "Theme"};
    for (int32_t index = 0; index < 5; ++index)
        groupRow->SetOption(index, groups[index], Muted());
    groupRow->toggle.SetSelection(groupBy);
    groupRow->tag = kGroupTag;
    controls.push_back(ClsPointer<ClsTableRowView>(groupRow));
    if (groupBy == kByTitle || groupBy == kByLyrics)
    {
        if (searchRow.IsEmpty())
        {
            searchRow = ClsPointer<ClsTableEditRowView>(new ClsTableEditRowView);
            searchRow->edit.changeDelay = kEditDelayMs;
            searchRow->tag = kSearchTag;
        }
        searchRow->SetPlaceholder(groupBy == kByTitle ? "Search by title" : "Search by lyrics");
        controls.push_back(ClsPointer<ClsTableRowView>(searchRow));
    }
    for (const ClsPointer<ClsTableRowView>& control : controls)
    {
        AddRow(true, control);
        // This runs over the whole list after each AddRow, so the separators of rows added earlier
        // are switched off again as well as the new row's.
        for (const ClsPointer<ClsTableRowView>& earlier : controls)
            earlier->separator = false;
    }

    AddSection();
    SetSectionHeader(Spacer());
    if (groupBy == kByTitle || groupBy == kByLyrics)
        AddSongRows();
    else
        AddGroupRows();

    const bool listsSongs = groupBy == kByTitle || groupBy == kByLyrics;
    ClsPointer<ClsTableHeaderButtonView> trailer(new ClsTableHeaderButtonView(false, ClsString()));
    AddSection();
    SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(trailer));
    // Editing is offered for a list of downloaded songs that has at least one record. The song
    // section is named by its index because the trailer's section is the last one by now.
    if (filter == kDownloaded && listsSongs && !sections[kSongSection].rows.empty())
    {
        trailer->SetTitle(" ");
        trailer->SetButton("Edit...", &ClsPurchaseListView::OnEditSongs, self);
    }
    EndUpdate();
    // Taking the spinner out and adding it again makes it the last subview, over the rows this
    // build has just added.
    if (IsSpinnerShown())
    {
        RemoveSubview(ClsPointer<ClsView>(spinner));
        AddSubview(ClsPointer<ClsView>(spinner));
    }
}

// Chooses the set that tells what the database holds. If the manager says the catalogue is already
// that, the catalogue itself is returned and fresh stays unused; otherwise fresh is filled and
// returned. The result may therefore refer to the caller's own object, which has to live as long
// as the reference is used.
ClsArrangementSimpleSet& ClsPurchaseListView::StoredArrangements(ClsArrangementSimpleSet& fresh)
{
    ClsDataManager* manager = ClsDataManager::Instance();
    ClsArrangementSimpleSet& catalogue = manager->ReadArrangements();
    if (manager->ArrangementsAreStored())
        return catalogue;
    fresh.selectDefault = true;
    // The stored copies give the rows' state; searches and groupings look at the catalogue's.
    fresh.selectTexts = false;
    fresh.Select(ClsString());
    return fresh;
}

// Title and key can be matched with what the catalogue already holds. Lyrics, genre and theme need
// the texts, so this has to run before Matches or before the values of such a grouping are
// collected.
void ClsPurchaseListView::ReadTextsFor(int32_t kind)
{
    if (kind != ClsSongSimple::kByTitle && kind != ClsSongSimple::kByKey)
        ClsDataManager::Instance()->ReadArrangementTexts();
}

// Works in three steps: pair each source song with its stored copy, sort the pairs, then add one
// table record per pair. The sort works on small temporary records, and the table's own records
// are made afterwards in the final order.
void ClsPurchaseListView::AddSongRows()
{
    ClsArrangementSimpleSet reread;
    ClsArrangementSimpleSet& fresh = StoredArrangements(reread);
    // The root draws on the whole catalogue, a group's view on the songs OpenGroup gave it.
    ClsArrangementSimpleSet& source = IsRoot() ? ClsDataManager::Instance()->ReadArrangements() : groupSet;
    const int32_t kind = SearchKind(groupBy);
    if (!searchText.IsEmpty())
        ReadTextsFor(kind);

    std::vector<ClsPurchaseRecord> records;
    records.reserve(source.Count());
    for (auto* node = source.First(); node != nullptr; node = source.Next(node))
    {
        // At start-up the catalogue is what the database holds: each arrangement is its own
        // stored copy, and 50,000 look-ups of it in the same set are spared.
        ClsPointer<ClsArrangementSimple>* stored = &source == &fresh ? &node->value : fresh.Lookup(node->key);
        // An arrangement with no stored copy, or with no song on either side, gets no record. The
        // sort, the row filling and the height calculation all dereference both songs without
        // testing them again.
        if (stored == nullptr || node->value->song.IsEmpty() || (*stored)->song.IsEmpty())
            continue;
        if (filter == kDownloaded && !(*stored)->song->downloaded)
            continue;
        // The latest filter is the one that sorts by id, as mode 1; the others sort by title and
        // need the key computed below.
        records.push_back({filter == kLatest ? 1 : 0, node->value, *stored});
        ClsPurchaseRecord& record = records.back();
        if (record.mode != 1)
            TitleKey(node->value->song->title, record.hasTitle, record.titleKey);
    }
    std::sort(records.begin(), records.end(), SortsBefore);

    bool previewShown = false;
    ClsDownloadManager* downloads = ClsDownloadManager::Instance();
    // The rows are records: the table makes a row's view when it shows the row. A song being
    // downloaded gets its row now, held by rowsByDirectory for the progress notices.
    for (const ClsPurchaseRecord& record : records)
    {
        auto song = std::make_unique<SongRecord>();
        song->tag = kSongTag;
        song->catalogueSong = record.catalogueArrangement->song;
        song->storedArrangement = record.storedArrangement;
        song->queued = downloads->IsQueued(record.storedArrangement->song->directory);
        // Copied out because the record is moved into the table on the way, after which song no
        // longer points at it.
        const bool queued = song->queued;
        if (previewSongId != 0 && record.storedArrangement->song->id == previewSongId)
            previewShown = true;
        // A song that does not match the search is added too, marked as not shown, so that
        // Refilter can bring it back later without a rebuild.
        AddRecord(record.catalogueArrangement->song->Matches(searchText, kind), std::move(song));
        if (queued)
        {
            ClsPointer<ClsTableRowView> made;
            GetRow(static_cast<uint32_t>(sections.size() - 1),
                   static_cast<uint32_t>(sections.back().rows.size() - 1), made);
        }
    }
    // Without a record in the new list the previewed song would have no row to carry a stop
    // button, so the sound ends with it.
    if (previewSongId != 0 && !previewShown)
        StopPreview();
}

// Lets the table lay out songs whose rows have not been made. The result has to agree with what
// FillSongRow puts in the row: a different text, font or set of buttons there needs the same
// change here.
int32_t ClsPurchaseListView::RecordHeight(ClsTableRowRecord& base, int32_t width)
{
    if (base.tag != kSongTag)
        return ClsTableView::RecordHeight(base, width);
    auto& record = static_cast<SongRecord&>(base);
    // As the row sizes itself (a text row): nothing at no width; the wrapped text between the
    // insets (14 on the left, the right button's 40 + 22, and the outer button's 40 + 8 unless
    // the song is being downloaded) plus 28, at least 50.
    if (width <= 0)
        return 0;
    // The height is kept with the record and measured again only for another width. Build makes
    // new records, so a changed text or queue state does not meet an old height.
    if (record.measuredWidth == width)
        return record.measuredHeight;
    const ClsSongSimple& stored = *record.storedArrangement->song;
    // A row with a composer has a detail line and uses the smaller font for its title, 17 against
    // 18. Both fonts are opened together the first time the chosen one has no face.
    ClsFontHandle& font = stored.composer.IsEmpty() ? rowFont_ : rowDetailFont_;
    if (font.GetFace() == nullptr)
    {
        rowFont_.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
        rowDetailFont_.OpenInFontFolder("nimbus_sans_l_regular.ttf", 17);
    }
    // The inset is 14 + 40 + 22 + 48 = 124 with both buttons and 76 for a queued song, so at a
    // width of 400 the text wraps within 276 or 324.
    const int32_t inset =
        14 + ClsPurchaseRowView::kButtonSize + 22 + (record.queued ? 0 : ClsPurchaseRowView::kButtonSize + 8);
    record.measuredHeight = ClsTableTextRowView::HeightFor(font, SongRowText(stored), width - inset);
    record.measuredWidth = width;
    return record.measuredHeight;
}

ClsPointer<ClsTableRowView> ClsPurchaseListView::MakeRecordRow(ClsTableRowRecord& base)
{
    if (base.tag != kSongTag)
        return ClsTableView::MakeRecordRow(base);
    ClsPointer<ClsPurchaseRowView> row(new ClsPurchaseRowView);
    FillSongRow(row, static_cast<const SongRecord&>(base), Self());
    return ClsPointer<ClsTableRowView>(row);
}

// Sets a row up for one of three states. A queued song has progress and a cancel button; one not
// downloaded has preview and download buttons; a downloaded one has song info plus either the
// newer version or the preview, and can be selected. Text and state come from the stored song,
// while the catalogue's song is used for its version.
void ClsPurchaseListView::FillSongRow(const ClsPointer<ClsPurchaseRowView>& pointer, const SongRecord& record,
                                      const ClsPointer<ClsPurchaseListView>& self)
{
    ClsPurchaseRowView& row = *pointer;
    const ClsSongSimple& stored = *record.storedArrangement->song;
    const ClsSongSimple& catalogue = *record.catalogueSong;
    const ClsPointer<ClsArrangementSimple>& arrangement = record.storedArrangement;
    row.arrangement = arrangement;
    row.catalogueSong = record.catalogueSong;
    row.textLabel.SetText(SongRowText(stored));
    if (!stored.composer.IsEmpty())
        row.SetDetailText(stored.composer);

    // Whether the song is being downloaded is as the build found it.
    if (record.queued)
    {
        ClsDownloadManager* downloads = ClsDownloadManager::Instance();
        // The key is the stored song's directory, the same one OnDownloadProgress looks up, so
        // progress can reach the row without searching the table.
        rowsByDirectory.Set(stored.directory, pointer);
        int32_t done = 0, total = 0;
        // If the manager has no file counts for the song yet, the row still gets its cancel button
        // and waits for the first progress notice.
        if (downloads->GetFileProgress(stored.directory, done, total))
        {
            double from = 0, to = 0;
            ProgressShares(done, total, from, to);
            row.SetProgress(from, to, 500);
        }
        row.SetRightButton(arrangement, ClsPurchaseRowView::kCancelGlyph, ColourRed(),
                           &ClsPurchaseListView::OnCancelDownload, self);
        // A queued row has no stop button, so a preview of the same song could not be ended from
        // it.
        if (previewSongId == stored.id)
            StopPreview();
    }
    else if (!stored.downloaded)
    {
        if (previewSongId == stored.id)
            row.SetOuterRightButton(arrangement, ClsPurchaseRowView::kStopGlyph, ColourRed(),
                                    &ClsPurchaseListView::OnPreviewStop, self);
        else
            row.SetOuterRightButton(arrangement, ClsPurchaseRowView::kPlayGlyph, ColourGreen(),
                                    &ClsPurchaseListView::OnPreviewPlay, self);
        row.SetRightButton(arrangement, ClsPurchaseRowView::kDownloadGlyph, ColourAccentDark(),
                           &ClsPurchaseListView::OnDownload, self);
    }
    else
    {
        // A differing version takes the outer button ahead of the preview. The press goes to
        // OnDownload, the handler that also serves a first download.
        if (stored.version != catalogue.version)
            row.SetOuterRightButton(arrangement, ClsPurchaseRowView::kNewerGlyph, ColourYellow(),
                                    &ClsPurchaseListView::OnDownload, self);
        else if (previewSongId == stored.id)
            row.SetOuterRightButton(arrangement, ClsPurchaseRowView::kStopGlyph, ColourRed(),
                                    &ClsPurchaseListView::OnPreviewStop, self);
        else
            row.SetOuterRightButton(arrangement, ClsPurchaseRowView::kPlayGlyph, ColourGreen(),
                                    &ClsPurchaseListView::OnPreviewPlay, self);
        row.SetRightButton(arrangement, ClsPurchaseRowView::kInfoGlyph, ColourAccentDark(), &ClsPurchaseListView::OnSongInfo,
                           self);
        row.SetSelectable(true);
    }
    row.tag = kSongTag;
}

// Lists the distinct genres, keys or themes of the source songs, sorted. The map is used as a set:
// a value shared by many songs is stored once, and empty values are dropped. A song with two
// themes adds both of them.
void ClsPurchaseListView::AddGroupRows()
{
    ReadTextsFor(SearchKind(groupBy));
    ClsArrangementSimpleSet& source = IsRoot() ? ClsDataManager::Instance()->ReadArrangements() : groupSet;
    ClsMap<ClsString, ClsString> values(101);
    auto collect = [&values](const ClsString& value)
    {
        if (!value.IsEmpty())
            values.Set(value, value);
    };
    for (auto* node = source.First(); node != nullptr; node = source.Next(node))
    {
        if (node->value->song.IsEmpty())
            continue;
        const ClsSongSimple& song = *node->value->song;
        if (groupBy == kByGenre)
            collect(song.genre);
        else if (groupBy == kByKey)
            collect(song.key);
        else
            for (auto* theme = song.themes.Head(); theme != nullptr; theme = theme->next)
                collect(theme->value);
    }
    // The values are copied to a vector because they have to be sorted, and the map's own walk
    // promises no alphabetical order.
    std::vector<ClsString> sorted;
    for (auto* node = values.First(); node != nullptr; node = values.Next(node))
        sorted.push_back(node->value);
    std::sort(sorted.begin(), sorted.end(),
              [](const ClsString& a, const ClsString& b) { return CompareGroupValues(a, b) < 0; });
    for (const ClsString& value : sorted)
    {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        row->textLabel.SetText(value);
        row->accessory = 1;
        row->SetSelectable(true);
        // This tag sends a press on the row to OpenGroup, which takes the label's text as the
        // value to match. The label therefore has to show the value unchanged.
        row->tag = kGroupValueTag;
        AddRow(true, ClsPointer<ClsTableRowView>(row));
    }
}

// Applies the search text to the records already in the table, which spares the sorting and
// pairing that Build does. It relies on Build having added a record for every song the filter
// allows, matching or not.
void ClsPurchaseListView::Refilter()
{
    if (!searchRow.IsEmpty())
        searchRow->SetPlaceholder(groupBy == kByLyrics ? "Search by lyrics" : "Search by title");
    // With fewer than three sections there is no song section yet to go through.
    if (sections.size() < 3)
        return;
    const int32_t kind = SearchKind(groupBy);
    if (!searchText.IsEmpty())
        ReadTextsFor(kind);
    // Only noted during the walk and acted on after it, because Build clears the very records the
    // walk is going over.
    bool previewHidden = false;
    // Only song rows are in this section while a search is offered; another row stays as it is.
    ShowSectionRecords(kSongSection,
                       [&](ClsTableRowRecord& base)
                       {
                           if (base.tag != kSongTag)
                               return base.shownInTable;
                           auto& record = static_cast<SongRecord&>(base);
                           if (record.storedArrangement.IsEmpty())
                               return base.shownInTable;
                           const ClsSongSimple* song = !record.catalogueSong.IsEmpty()
                                                           ? record.catalogueSong.Raw()
                                                           : record.storedArrangement->song.Raw();
                           const bool shown = song == nullptr || song->Matches(searchText, kind);
                           if (!shown && previewSongId != 0 && !record.storedArrangement->song.IsEmpty() &&
                               record.storedArrangement->song->id == previewSongId)
                               previewHidden = true;
                           return shown;
                       });
    if (previewHidden)
    {
        StopPreview();
        Build();
    }
}

// ------------------------------------------------------------------------------------ events

bool ClsPurchaseListView::OnRowChanged(int32_t section, int32_t row)
{
    // Changes of filter and grouping are posted, not carried out here, so the table is not cleared
    // while the toggle row that reported the change is still being dealt with.
    ClsPointer<ClsTableRowView> changed;
    if (!GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), changed))
        return false;
    switch (changed->tag)
    {
    case kFilterTag:
        filter = static_cast<ClsTableToggleRowView*>(changed.Raw())->toggle.selected;
        searchTimer.Stop();
        PostMessage(kRebuild);
        break;
    case kGroupTag:
    {
        const int32_t before = groupBy;
        groupBy = static_cast<ClsTableToggleRowView*>(changed.Raw())->toggle.selected;
        searchTimer.Stop();
        const bool searchedBefore = before == kByTitle || before == kByLyrics;
        const bool searchedNow = groupBy == kByTitle || groupBy == kByLyrics;
        // Title and lyrics list the same songs in the same order and both have the search row, so
        // moving between them needs just a new match. Any move to or from genre, key or theme
        // changes the kind of rows and needs a rebuild.
        PostMessage(searchedBefore && searchedNow ? kRefilter : kRebuild);
        break;
    }
    case kSearchTag:
        // The text is stored at once, so a rebuild that comes before the timer already uses it.
        searchText = static_cast<ClsTableEditRowView*>(changed.Raw())->edit.GetText();
        StartSearchTimer();
        break;
    default:
        break;
    }
    return true;
}

bool ClsPurchaseListView::OnRowSelected(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> chosen;
    if (!GetRow(static_cast<uint32_t>(section), static_cast<uint32_t>(row), chosen))
        return false;
    switch (chosen->tag)
    {
    case kStoreTag:
        OpenUrl(ClsString(ClsString("https://", ClsDeploymentSettings::Get().GetString("WebHost")), "/store.htm"));
        break;
    case kLoginTag:
        // Both the login and the refresh need the network, so the connection is checked before the
        // session decides between them.
        if (!IsInternetConnected())
        {
            ClsMessageView::Show("Network offline", "Please connect to internet and try again.");
            break;
        }
        if (ClsSession::GetCurrent()->id == 0)
            OpenLogin();
        else
        {
            ClsDataManager::Instance()->SessionRequest();
            ClsDataManager::Instance()->RefreshUser();
        }
        break;
    case kSongTag:
    {
        // The new pointer shares ownership with chosen, which keeps the row in being while
        // ChooseSong works, even if the table is rebuilt on the way.
        ClsPointer<ClsPurchaseRowView> songRow(chosen, dynamic_cast<ClsPurchaseRowView*>(chosen.Raw()));
        if (!songRow.IsEmpty())
            ChooseSong(songRow);
        break;
    }
    case kGroupValueTag:
        OpenGroup(static_cast<ClsTableTextRowView*>(chosen.Raw())->textLabel.text);
        break;
    default:
        break;
    }
    return true;
}

// The form comes from Instance and is not made here, so its callbacks are set to this view each
// time it is opened.
void ClsPurchaseListView::OpenLogin()
{
    ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
    form->Show(false);
    form->SetCallbacks(Self(), &ClsPurchaseListView::OnLoggedIn, &ClsPurchaseListView::OnLoginCancelled);
    if (!InternalRootView.IsEmpty())
        InternalRootView->ShowModal(ClsPointer<ClsView>(form));
}

bool ClsPurchaseListView::OnEditSongs(ClsPointer<ClsView> sender)
{
    (void)sender;
    auto* root = dynamic_cast<ClsInternalView*>(InternalRootView.Raw());
    if (root == nullptr || root->stack.IsEmpty())
        return false;
    // The edit view is made on first use and kept; building it again on each opening gives it the
    // current songs.
    if (editSongsView.IsEmpty())
    {
        editSongsView = ClsPointer<ClsSongListEditView>(new ClsSongListEditView);
        editSongsView->SetSelf(ClsPointer<ClsView>(editSongsView));
    }
    editSongsView->SetTitle("Edit Songs");
    editSongsView->Build();
    editSongsView->Init();
    root->stack->PushModal(ClsPointer<ClsStackableView>(editSongsView), ClsPointer<ClsStackableView>(Self()));
    return true;
}

bool ClsPurchaseListView::OnLoggedIn(ClsPointer<ClsView> sender)
{
    // Keeps this view in being until Build has returned, whatever dismissing the form lets go of.
    ClsPointer<ClsPurchaseListView> keep = Self();
    if (!sender.IsEmpty())
    {
        ClsPointer<ClsView> holder = sender->GetParent();
        if (!holder.IsEmpty())
            holder->DismissModal(sender.Raw());
    }
    Build();
    return true;
}

// Nothing about the session has changed, so a redraw is enough and the table stays as it is.
bool ClsPurchaseListView::OnLoginCancelled(ClsPointer<ClsView> sender)
{
    if (!sender.IsEmpty())
    {
        ClsPointer<ClsView> holder = sender->GetParent();
        if (!holder.IsEmpty())
            holder->DismissModal(sender.Raw());
    }
    SetNeedsRedraw(true);
    return true;
}

// Adds a downloaded song to the playing screen. The row holds just the simple arrangement, so the
// full one is loaded by id first, and its files are checked before it is handed over.
void ClsPurchaseListView::ChooseSong(const ClsPointer<ClsPurchaseRowView>& row)
{
    if (row->arrangement.IsEmpty() || row->arrangement->song.IsEmpty() || !row->arrangement->song->downloaded)
        return;
    ClsPointer<ClsArrangement> arrangement = LoadArrangement(*row);
    if (arrangement.IsEmpty() || arrangement->song.IsEmpty())
        return;
    // The database says downloaded but the files are not all there. The song is marked as not
    // downloaded, so that the rebuilt row offers the download button again. A failed update is
    // logged and the rest still runs.
    if (!arrangement->HasContent(ContentFolder))
    {
        ClsSongSimple& song = *row->arrangement->song;
        song.downloaded = false;
        if (!song.Update())
            Log("Error: ClsPurchaseListView::ChooseSong could not mark song %lld not downloaded: %s\n",
                static_cast<long long>(song.id), song.error.CStr());
        ClsDataManager::Instance()->NotifyDataChanged();
        ClsMessageView::Show("Error", "Some songs files are missing. Please download again from the Cantilune store.");
        Build();
        return;
    }
    // The playing screen may refuse it (gone from the database meanwhile): then the operator
    // stays on this screen.
    ClsPlayingView* playing = ClsPlayingView::Get();
    if (playing == nullptr || !playing->AddArrangement(arrangement))
        return;
    ClsPointer<ClsInternalView> root = ClsInternalView::GetPointer();
    if (!root.IsEmpty() && !root->panes.IsEmpty())
        root->panes->ShowRight(ClsPointer<ClsView>());
}

// Collects the songs that match the value into a new view and pushes it on this view's stack.
// Groupings can be nested: a key chosen inside a genre's view searches only that genre's songs.
void ClsPurchaseListView::OpenGroup(const ClsString& value)
{
    ClsStackView* stack = StackOf(*this);
    if (stack == nullptr)
        return;
    const int32_t kind = SearchKind(groupBy);
    // Has to come before the loops below, whose matching by genre or theme needs the texts.
    ReadTextsFor(kind);
    ClsPointer<ClsPurchaseListView> group(new ClsPurchaseListView);
    group->SetSelf(ClsPointer<ClsView>(group));
    // The root applies the filter here, using the stored copy's state, but puts the catalogue's
    // arrangement in the set. A nested view skips the filter because its own groupSet has been
    // through it already.
    if (IsRoot())
    {
        ClsArrangementSimpleSet reread;
        ClsArrangementSimpleSet& fresh = StoredArrangements(reread);
        ClsArrangementSimpleSet& source = ClsDataManager::Instance()->ReadArrangements();
        for (auto* node = source.First(); node != nullptr; node = source.Next(node))
        {
            ClsPointer<ClsArrangementSimple>* stored = fresh.Lookup(node->key);
            if (stored == nullptr || (*stored)->song.IsEmpty() || node->value->song.IsEmpty())
                continue;
            if (filter == kDownloaded && !(*stored)->song->downloaded)
                continue;
            if (node->value->song->Matches(value, kind))
                group->groupSet.Set(node->key, node->value);
        }
    }
    else
    {
        for (auto* node = groupSet.First(); node != nullptr; node = groupSet.Next(node))
        {
            if (!node->value->song.IsEmpty() && node->value->song->Matches(value, kind))
                group->groupSet.Set(node->key, node->value);
        }
    }
    if (group->groupSet.Count() >= 10)
        Log("Warning map copy\n");
    // The filter and the set have to be in place before Build, which reads both.
    group->filter = filter;
    const char* prefix = groupBy == kByGenre ? "Genre: " : groupBy == kByKey ? "Key: " : "Theme: ";
    group->SetTitle(ClsString(prefix, value));
    group->Build();
    group->spinner->startTime = GetTickCountMs();
    group->Init();
    stack->Push(ClsPointer<ClsStackableView>(group), ClsPointer<ClsStackableView>(Self()));
}

// ------------------------------------------------------------------------------------ buttons

ClsPointer<ClsPurchaseRowView> ClsPurchaseListView::RowOf(const ClsPointer<ClsView>& sender)
{
    // A button's parent is its row. The result shares ownership with that parent, so a handler
    // holding it can still use the row after Build has cleared the table. It is empty when there
    // is no sender or the parent is another kind of view.
    if (sender.IsEmpty())
        return ClsPointer<ClsPurchaseRowView>();
    ClsPointer<ClsView> parentView = sender->GetParent();
    auto* row = dynamic_cast<ClsPurchaseRowView*>(parentView.Raw());
    if (row == nullptr)
        return ClsPointer<ClsPurchaseRowView>();
    return ClsPointer<ClsPurchaseRowView>(parentView, row);
}

// Reads the full arrangement from the database by the id of the row's simple one, with both
// default and user arrangements selected. The result is empty if the row has no arrangement or the
// id is not found.
ClsPointer<ClsArrangement> ClsPurchaseListView::LoadArrangement(const ClsPurchaseRowView& row)
{
    ClsPointer<ClsArrangement> found;
    if (row.arrangement.IsEmpty())
        return found;
    ClsArrangementSet set;
    set.selectDefault = true;
    set.selectUser = true;
    if (!set.SelectById(row.arrangement->id, found))
        found.Release();
    return found;
}

bool ClsPurchaseListView::OnPreviewPlay(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsPurchaseRowView> row = RowOf(sender);
    if (row.IsEmpty() || row->arrangement.IsEmpty() || row->arrangement->song.IsEmpty())
        return false;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    // A preview is refused while an arrangement is playing, so the two do not sound together.
    if (player != nullptr && player->IsPlaying())
    {
        ClsMessageView::Show(ApplicationName.CStr(), "Please stop playback before listening to previews.");
        return false;
    }
    const ClsSongSimple& song = *row->arrangement->song;
    ClsPreviewPlayer::GetInstance()->Play(song.id, song.directory);
    // Set before Build, since FillSongRow compares it with each song to choose between stop and
    // play. A row that was being previewed before goes back to play in the same build.
    previewSongId = song.id;
    // The timer's ticks arrive in OnMessage, which finds out by polling when the preview has
    // ended.
    if (ClsApplication* application = ClsApplication::GetInstance())
        previewTimer.Start(&application->GetLoop(), this, kPreviewTick, kPreviewTickMs);
    Build();
    return true;
}

bool ClsPurchaseListView::OnMessage(int32_t type, int32_t data)
{
    if (type != kPreviewTick)
        return ClsScreenMessages::OnMessage(type, data);
    // A tick already on its way when the preview was stopped ends up here and has nothing left to
    // do.
    if (previewSongId == 0)
    {
        previewTimer.Stop();
        return true;
    }
    // Still on its way, or still sounding: the stop button stays.
    ClsPreviewPlayer* player = ClsPreviewPlayer::GetExisting();
    if (player == nullptr || !player->HasPlayedOut())
        return true;
    Log("ClsPurchaseListView: the preview of song %lld ended\n", static_cast<long long>(previewSongId));
    previewTimer.Stop();
    // Cleared before Build, or the finished song's row would be given a stop button again.
    previewSongId = 0;
    Build();
    return true;
}

// The row only confirms that the press came from a song row; what is stopped is whatever
// previewSongId names.
bool ClsPurchaseListView::OnPreviewStop(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsPurchaseRowView> row = RowOf(sender);
    if (row.IsEmpty())
        return false;
    StopPreview();
    Build();
    return true;
}

// Serves both the download button and the newer-version button. Build follows the queueing because
// it asks the download manager which songs are queued, and that turns the row into one with
// progress and a cancel button.
bool ClsPurchaseListView::OnDownload(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsPurchaseRowView> row = RowOf(sender);
    if (row.IsEmpty())
        return false;
    ClsDownloadManager::Instance()->AddSong(LoadArrangement(*row));
    Build();
    return true;
}

// After the cancellation Build asks the queue again, and a song no longer in it gets its ordinary
// buttons back.
bool ClsPurchaseListView::OnCancelDownload(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsPurchaseRowView> row = RowOf(sender);
    if (row.IsEmpty())
        return false;
    ClsDownloadManager::Instance()->CancelSong(LoadArrangement(*row));
    Build();
    return true;
}

// Needs the view to sit directly on a stack, and does nothing when it does not.
bool ClsPurchaseListView::OnSongInfo(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsPurchaseRowView> row = RowOf(sender);
    ClsStackView* stack = StackOf(*this);
    if (row.IsEmpty() || stack == nullptr)
        return false;
    ClsPointer<ClsSongInfoView> info(new ClsSongInfoView);
    info->SetSelf(ClsPointer<ClsView>(info));
    info->SetArrangement(LoadArrangement(*row));
    stack->Push(ClsPointer<ClsStackableView>(info), ClsPointer<ClsStackableView>(Self()));
    return true;
}

// ------------------------------------------------------------------------------------ notices

void ClsPurchaseListView::OnDownloadProgress(ClsArrangement* arrangement, int32_t done, int32_t total)
{
    // Progress is written straight into the existing row, without a rebuild for every file.
    if (arrangement == nullptr || arrangement->song.IsEmpty())
        return;
    // Songs with no row in this view, such as those outside an open group, are not in the map and
    // their notices are ignored.
    ClsPointer<ClsPurchaseRowView>* row = rowsByDirectory.Lookup(arrangement->song->directory);
    if (row == nullptr)
        return;
    double from = 0, to = 0;
    ProgressShares(done, total, from, to);
    (*row)->SetProgress(from, to, 500);
}

// A finished download changes the row's buttons and can change which songs the filter lets
// through, so the whole list is made again.
void ClsPurchaseListView::OnDownloadFinished(ClsArrangement* arrangement)
{
    (void)arrangement;
    Build();
}

void ClsPurchaseListView::OnDownloadFailed(ClsArrangement* arrangement)
{
    (void)arrangement;
    Build();
}

// Covers the view with the spinner until OnDataChanged takes it away. A second request while it is
// showing resizes it but does not add it twice.
void ClsPurchaseListView::OnDataRequested()
{
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(GetWidth(), GetHeight(), 0, 1.2);
    if (!IsSpinnerShown())
        AddSubview(ClsPointer<ClsView>(spinner));
    SetNeedsRedraw(true);
}

void ClsPurchaseListView::OnDataChanged()
{
    // Removed before Build, which would otherwise find it showing and put it back on top.
    if (IsSpinnerShown())
        RemoveSubview(ClsPointer<ClsView>(spinner));
    Build();
}

// The list may be out of date after another screen has been open over it, so it is made again on
// return.
bool ClsPurchaseListView::OnChildPopped(ClsPointer<ClsView> child)
{
    (void)child;
    Build();
    return true;
}

bool ClsPurchaseListView::OnActive(bool isActive)
{
    // Leaving the tab, or a screen sliding over this one, silences the preview. The rebuild
    // comes after the walk that deactivates this screen.
    if (!isActive && previewSongId != 0)
    {
        StopPreview();
        PostMessage(kRebuild);
    }
    return true;
}

// The spinner is sized even while hidden, and when showing it is added again to stay the last
// subview. The table then does its own resizing.
bool ClsPurchaseListView::OnResize(int32_t newWidth, int32_t newHeight)
{
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(newWidth, newHeight, 0, 1.2);
    if (IsSpinnerShown())
    {
        RemoveSubview(ClsPointer<ClsView>(spinner));
        AddSubview(ClsPointer<ClsView>(spinner));
    }
    return ClsTableView::OnResize(newWidth, newHeight);
}
