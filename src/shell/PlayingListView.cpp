#include "shell/PlayingListView.h"

#include "core/Log.h"
#include "data/Recordset.h"
#include "data/Settings.h"
#include "player/ArrangementPlayer.h"
#include "screens/ArrangementView.h"
#include "shell/InternalView.h"
#include "ui/controls/IconView.h"
#include "ui/views/InputState.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
constexpr int32_t kTalk = 1;
constexpr int32_t kColourMs = 200;

// The status colours, from the accent's hue as the theme stands when they are computed.
ClsAnimatedColour AccentHued(float saturation, float value)
{
    return ClsAnimatedColour(ColourAccent.hue, saturation, value);
}
ClsAnimatedColour PlayingColour()
{
    return AccentHued(0.7f, 0.8f);
}
ClsAnimatedColour NextColour()
{
    return AccentHued(0.1f, 0.4f);
}
ClsAnimatedColour PreviewColour()
{
    return AccentHued(0.1f, 0.3f);
}
ClsAnimatedColour RowColour()
{
    return AccentHued(0.1f, 0.15f);
}
const ClsAnimatedColour& LightGrey()
{
    static const ClsAnimatedColour colour(192, 192, 192);
    return colour;
}
const ClsAnimatedColour& DarkGrey()
{
    static const ClsAnimatedColour colour(96, 96, 96);
    return colour;
}

// Talk belongs to the song it was asked for in: a line-up that starts again takes the level
// asked for before it.
// An item header's second line: the arrangement's name, then the key and the tempo it plays in
// where they differ from the stored arrangement's, as the editor opened from the header changes
// them for this line-up alone: the operator sees them for as long as they hold.
ClsString HeaderSubtitle(const ClsPlayingListHeaderView& header)
{
    const ClsArrangement& arrangement = *header.arrangement;
    ClsString text = arrangement.name;
    const ClsString key = arrangement.song.IsEmpty() ? ClsString() : arrangement.song->key;
    if (arrangement.pitchChange != header.storedPitch)
        text = ClsString(ClsString(text, "  "), FormatTransposeLabel(key, arrangement.pitchChange));
    if (arrangement.tempoChange != header.storedTempo)
        text = ClsString(ClsString(text, "  "), FormatTempoLabel(arrangement.tempoChange));
    return text;
}

// The key and tempo each arrangement of the line-up is stored with, read for a whole build at
// once: a statement of its own per item took a read transaction (locks and a look for a journal)
// each, most of a long line-up's build.
class StoredShapes
{
public:
    void Read(const ClsList<ClsLineUpItem>& items)
    {
        std::vector<int64_t> ids;
        for (const ClsLineUpItem& item : items)
        {
            if (!item.arrangement.IsEmpty())
                ids.push_back(item.arrangement->id);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // Within the smallest limit of bound values that SQLite builds have had.
        constexpr size_t kChunk = 500;
        for (size_t from = 0; from < ids.size(); from += kChunk)
        {
            const size_t count = std::min(kChunk, ids.size() - from);
            std::string sql = "SELECT id, pitchChange, tempoChange FROM Arrangements WHERE id IN (?";
            for (size_t i = 1; i < count; ++i)
                sql += ",?";
            sql += ")";
            ClsRecordset rs;
            bool bound = rs.Prepare(sql.c_str());
            for (size_t i = 0; i < count && bound; ++i)
                bound = rs.BindInt64(static_cast<int32_t>(i), ids[from + i], false);
            while (bound && rs.Next())
            {
                int64_t id = 0;
                Shape shape;
                if (rs.GetInt64(0, id, false) && rs.GetInt(1, shape.pitch) && rs.GetInt(2, shape.tempo))
                    shapes_[id] = shape;
            }
            rs.Finalize();
        }
    }

    // Those the arrangement has when it is not stored.
    void Apply(ClsPlayingListHeaderView& header) const
    {
        header.storedPitch = header.arrangement->pitchChange;
        header.storedTempo = header.arrangement->tempoChange;
        const auto found = shapes_.find(header.arrangement->id);
        if (found == shapes_.end())
            return;
        header.storedPitch = found->second.pitch;
        header.storedTempo = found->second.tempo;
    }

private:
    struct Shape
    {
        int32_t pitch = 0;
        int32_t tempo = 0;
    };
    std::unordered_map<int64_t, Shape> shapes_;
};

int32_t LevelOutsideTalk(int32_t level, int32_t levelBeforeTalk)
{
    return level == kTalk ? levelBeforeTalk : level;
}

bool Contains(const ClsString& text, const ClsString& part)
{
    return text.Find(part) >= 0;
}

constexpr int32_t kSoft = 2;
constexpr uint64_t kDoubleClickMs = 400;

void SetDetailColour(ClsPlayingListRowView& row, const ClsAnimatedColour& colour)
{
    row.detailColour = colour;
    row.SetNeedsRedraw(true);
}

// A colour stored as 0xRRGGBB00 as three bytes.
void UnpackColour(int32_t packed, uint8_t rgb[3])
{
    const auto bits = static_cast<uint32_t>(packed);
    rgb[0] = static_cast<uint8_t>(bits >> 24);
    rgb[1] = static_cast<uint8_t>(bits >> 16);
    rgb[2] = static_cast<uint8_t>(bits >> 8);
}

// What a row plays, to find the same row again in a new build.
struct RowChoice
{
    bool held = false;
    const ClsArrangement* arrangement = nullptr;
    const ClsArrangementSection* entry = nullptr;
    const ClsSection* section = nullptr;
    bool background = false;

    bool Matches(const ClsPlayingListRowView& row) const
    {
        return row.arrangement.Raw() == arrangement && row.arrangementSection.Raw() == entry &&
               row.section.Raw() == section && row.IsBackgroundRow() == background;
    }
};

// The entry rows of the build before, for the next build to take again: a rebuild (an item
// appended while playing, the extras setting changed, the temporary editor closed) mostly makes
// rows that are there already. Items are only ever appended (or all cleared), so an item's rows
// are looked for in the section the item had in the build before, first at their own place: an
// unchanged line-up takes every row back where it was, touching each once. Found by arrangement
// and entry; a row is taken only when it shows what a new row would, stands as one
// (ClsPlayingListRowView::StandsAsNew) and nothing else holds it (a handler under way keeps the
// row it was called for), else a new row is made.
class SpareRows
{
public:
    // Takes the sections of the table over with their rows, before the table's Clear: the
    // headers and footers go at once (the new build's take their memory), the rows wait for
    // their items.
    void Take(std::vector<ClsTableSection>& sections)
    {
        old_.swap(sections);
        sections.clear();
        // The new build is mostly as long as the old one: its sections are not moved about as
        // the table grows.
        sections.reserve(old_.size());
        for (ClsTableSection& section : old_)
        {
            section.header = ClsPointer<ClsTableHeaderFooterView>();
            section.footer = ClsPointer<ClsTableHeaderFooterView>();
        }
    }

    ClsPointer<ClsPlayingListRowView> Make(size_t item, size_t index, const ClsPointer<ClsArrangement>& arrangement,
                                           const ClsPointer<ClsArrangementSection>& entry)
    {
        if (item < old_.size() && !entry.IsEmpty())
        {
            std::vector<ClsPointer<ClsTableRowView>>& rows = old_[item].rows;
            // At its own place first, then anywhere in the item (entries moved by the editor).
            for (size_t k = 0; k <= rows.size(); ++k)
            {
                const size_t at = k == 0 ? index : k - 1;
                if (at >= rows.size() || (k > 0 && at == index))
                    continue;
                // Only the line-up adds rows to its table, all of them line-up rows.
                auto* row = static_cast<ClsPlayingListRowView*>(rows[at].Raw());
                if (row == nullptr || row->arrangement.Raw() != arrangement.Raw() ||
                    row->arrangementSection.Raw() != entry.Raw())
                    continue;
                ClsPointer<ClsPlayingListRowView> taken(rows[at], row);
                Drop(rows[at]);
                if (Fits(taken, *entry))
                {
                    taken->Renew();
                    return taken;
                }
                // A row of this entry that does not fit: no other row of the item is its.
                break;
            }
        }
        return ClsPointer<ClsPlayingListRowView>(new ClsPlayingListRowView(arrangement, entry));
    }

    // The rows of the item's section before that its new rows did not take go.
    void Done(size_t item)
    {
        if (item >= old_.size())
            return;
        for (ClsPointer<ClsTableRowView>& held : old_[item].rows)
            Drop(held);
        old_[item].rows.clear();
    }

    // Rows of items that are there no longer go too.
    ~SpareRows()
    {
        for (size_t item = 0; item < old_.size(); ++item)
            Done(item);
    }

private:
    // Lets a row of the build before go as the table lets its rows go: it names the table no more.
    static void Drop(ClsPointer<ClsTableRowView>& held)
    {
        if (held.IsEmpty())
            return;
        held->owner = ClsWeakPointer<ClsTableViewBase>();
        held = ClsPointer<ClsTableRowView>();
    }

    bool Fits(const ClsPointer<ClsPlayingListRowView>& row, const ClsArrangementSection& entry)
    {
        if (row.UseCount() != 1 || row->section.Raw() != entry.section.Raw() || !row->StandsAsNew())
            return false;
        const Texts& texts = TextsOf(entry);
        return row->textLabel.text == texts.text && row->detailLabel.text == texts.detail;
    }

    // The texts a new row of the entry would show, worked out once per entry and build (a long
    // line-up plays many songs' entries more than once).
    struct Texts
    {
        ClsString text;
        ClsString detail;
    };
    const Texts& TextsOf(const ClsArrangementSection& entry)
    {
        auto [found, added] = texts_.try_emplace(&entry);
        if (added)
            ClsPlayingListRowView::EntryTexts(entry, found->second.text, found->second.detail);
        return found->second;
    }

    std::vector<ClsTableSection> old_;
    std::unordered_map<const ClsArrangementSection*, Texts> texts_;
};
} // namespace

bool ClsLineUpItem::IsPause() const
{
    return arrangement.IsEmpty() && background.IsEmpty() &&
           std::all_of(colourFrom, colourFrom + 3, [](uint8_t b) { return b == 0; }) &&
           std::all_of(colourTo, colourTo + 3, [](uint8_t b) { return b == 0; });
}

void ClsLineUpPosition::Unset(int32_t newLevel)
{
    section = -1;
    row = -1;
    level = newLevel;
    time = 0;
}

ClsPlayingListView::ClsPlayingListView() = default;

ClsPlayingListView::~ClsPlayingListView()
{
    ClsTableView::Clear();
    ClsTableView::EndUpdate();
    FreeItems();
    iconFace_.Close();
}

void ClsPlayingListView::FreeItems()
{
    items.Clear();
}

ClsPlayingListRowView* ClsPlayingListView::RowAt(int32_t s, int32_t r) const
{
    if (s < 0 || r < 0 || static_cast<size_t>(s) >= sections.size())
        return nullptr;
    const ClsTableSection& section = sections[static_cast<size_t>(s)];
    if (static_cast<size_t>(r) >= section.rows.size() || section.rows[static_cast<size_t>(r)].IsEmpty())
        return nullptr;
    return dynamic_cast<ClsPlayingListRowView*>(section.rows[static_cast<size_t>(r)].Raw());
}

void ClsPlayingListView::AppendItem(ClsListNode<ClsLineUpItem>* after, const ClsLineUpItem& item)
{
    items.InsertAfter(after, item);
}

bool ClsPlayingListView::AddPlaylistItems(const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems)
{
    ClsLogScope scope("ClsPlayingListView::AddPlaylistItems(%d)\n", static_cast<int>(playlistItems.Count()));
    // The playing screen's copies hold only the arrangement's summary (their idArrangement is
    // 0); items read straight from the database may hold only the id.
    auto arrangementId = [](const ClsPointer<ClsPlaylistItem>& item) -> int64_t
    {
        if (item.IsEmpty())
            return 0;
        return !item->arrangement.IsEmpty() ? item->arrangement->id : item->idArrangement;
    };
    ClsList<int64_t> ids;
    for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
    {
        const int64_t id = arrangementId(item);
        if (id != 0)
            ids.Append(id);
    }
    ClsArrangementSet arrangements;
    arrangements.selectDefault = true;
    arrangements.selectUser = true;
    arrangements.selectNeeded = false;
    arrangements.SelectByIds(ids);

    for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
    {
        if (item.IsEmpty())
            continue;
        ClsLineUpItem lineUpItem;
        const int64_t id = arrangementId(item);
        if (id != 0)
        {
            if (ClsPointer<ClsArrangement>* found = arrangements.Lookup(id))
                lineUpItem.arrangement = *found;
        }
        lineUpItem.background = item->background;
        UnpackColour(item->colourFrom, lineUpItem.colourFrom);
        UnpackColour(item->colourTo, lineUpItem.colourTo);
        AppendItem(items.Tail(), lineUpItem);
    }
    Rebuild();
    // Only an idle line-up starts again; one waiting at a picture or pause goes on from there.
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    if (!player->IsPlaying() && !player->IsPaused())
        Reset();
    return true;
}

bool ClsPlayingListView::Clear()
{
    if (items.IsEmpty())
        return true;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    // Emptying the line-up resets the player: while a song plays or the player waits at a
    // picture or pause, that would lose the music under way and the rest of the service.
    if (player->IsPlaying() || player->IsPaused())
    {
        Log("ClsPlayingListView::Clear() refused: the line-up is under way\n");
        return false;
    }
    Log("ClsPlayingListView::Clear()\n");
    FreeItems();
    const int32_t level = LevelOutsideTalk(linedUp.level, levelBeforeTalk);
    if (preview.IsSet())
    {
        player->ClearPreview();
        preview.Unset(level);
    }
    player->Reset();
    for (ClsLineUpPosition* position : {&playing, &linedUp, &deferred, &base, &resume, &preview, &lastClick})
        position->Unset(level);
    linedUpAccepted_ = false;
    repeat = false;
    scrollView.ScrollTo(0);
    Rebuild();
    SetNeedsRedraw(true);
    return true;
}

// What every row's status is worked out from, for one pass over the rows: the player, the level
// and the colours, the player's answers so far, and what the rows say for the log.
struct ClsPlayingListView::ClsStatusPass
{
    // The player's answer depends only on the arrangement and the section, and nothing changes
    // the player meanwhile: rows of the same song section ask once.
    struct ChoiceHash
    {
        size_t operator()(const std::pair<const void*, const void*>& key) const
        {
            return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
        }
    };

    ClsStatusPass(const ClsPlayingListView& list, bool fresh)
        : player(ClsArrangementPlayer::GetInstance()),
          level(list.playing.level == kTalk ? list.levelBeforeTalk : list.playing.level), freshRows(fresh),
          playingColour(PlayingColour()), nextColour(NextColour()), previewColour(PreviewColour()),
          rowColour(RowColour())
    {
    }

    bool CanLineUp(const ClsPlayingListRowView& row)
    {
        const std::pair<const void*, const void*> key(row.arrangement.Raw(), row.section.Raw());
        auto found = answers.find(key);
        if (found != answers.end())
            return found->second;
        const bool can = player->CanLineUp(row.arrangement, row.section);
        answers.emplace(key, can);
        return can;
    }
    // Rows just built take their background at once instead of fading to it.
    void Paint(ClsPlayingListRowView& row, const ClsAnimatedColour& colour) const
    {
        if (!freshRows)
        {
            row.SetBackgroundColour(colour);
            return;
        }
        row.backgroundColour = colour;
        row.SetNeedsRedraw(true);
    }
    void SetStatus(ClsPlayingListRowView& row, size_t item, size_t index, const char* status)
    {
        row.SetStatus(status);
        if (!statuses.empty())
            statuses += ", ";
        statuses += std::to_string(item) + ":" + std::to_string(index) + " " + status;
    }

    ClsArrangementPlayer* player;
    const int32_t level;
    const bool freshRows;
    const ClsAnimatedColour playingColour;
    const ClsAnimatedColour nextColour;
    const ClsAnimatedColour previewColour;
    const ClsAnimatedColour rowColour;
    std::unordered_map<std::pair<const void*, const void*>, bool, ChoiceHash> answers;
    // The talk section's own row of the playing item while Talk plays, found when that item's
    // rows are painted.
    ClsLineUpPosition talking;
    // What the rows say, in the log whenever it changes (as the playing screen logs its buttons).
    std::string statuses;
};

void ClsPlayingListView::Rebuild()
{
    ClsLineUpPosition* positions[] = {&playing, &linedUp, &deferred, &base, &resume, &preview};
    RowChoice choices[6];
    for (size_t i = 0; i < 6; ++i)
    {
        const ClsPlayingListRowView* row = RowAt(*positions[i]);
        if (row == nullptr)
            continue;
        choices[i] = {true, row->arrangement.Raw(), row->arrangementSection.Raw(), row->section.Raw(),
                      row->IsBackgroundRow()};
    }

    if (!iconFace_.IsOpen())
        iconFace_.Open(InFontFolder("material_icons.ttf"), 20);
    SpareRows spare;
    spare.Take(sections);
    StoredShapes shapes;
    shapes.Read(items);
    ClsTableView::Clear();
    int32_t extras = 0;
    ClsSettings::Instance()->GetInt("alwaysShowExtraSections", extras);
    ClsPointer<ClsPlayingListView> self(GetSelf(), this);
    auto addItem = [&](const ClsLineUpItem& item)
    {
        AddSection();
        ClsPointer<ClsPlayingListHeaderView> header(new ClsPlayingListHeaderView);
        if (item.arrangement.IsEmpty())
        {
            SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(header));
            if (item.IsPause())
                AddRow(true, ClsPointer<ClsTableRowView>(new ClsPlayingListRowView()));
            else
                AddRow(true, ClsPointer<ClsTableRowView>(
                                 new ClsPlayingListRowView(item.background, item.colourFrom, item.colourTo)));
            return;
        }
        const ClsPointer<ClsArrangement>& arrangement = item.arrangement;
        header->SetTitle(arrangement->song.IsEmpty() ? ClsString() : arrangement->song->title);
        header->arrangement = arrangement;
        shapes.Apply(*header);
        header->SetSubtitle(HeaderSubtitle(*header));
        header->SetIconButton(&ClsPlayingListView::OnEditButton, self);
        SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(header));
        const size_t built = sections.size() - 1;
        size_t index = 0;
        for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
            AddRow(true, ClsPointer<ClsTableRowView>(spare.Make(built, index++, arrangement, entry)));
        spare.Done(built);
        if (extras == 0)
            return;
        for (const ClsPointer<ClsSection>& unused : arrangement->unusedSections)
        {
            ClsPointer<ClsPlayingListRowView> row(new ClsPlayingListRowView(arrangement, unused));
            ClsPointer<ClsIconView> icon(new ClsIconView);
            icon->SetIconFont("material_icons.ttf");
            icon->SetSize(25, 25, 0, 1.2);
            icon->SetIcon(0xE147);
            icon->showBacking = false;
            icon->glyphColour = icon->backingColour;
            row->SetLeftView(ClsPointer<ClsView>(icon));
            AddRow(true, ClsPointer<ClsTableRowView>(row));
        }
    };
    // Rows may have gone under the positions (extra sections turned off): each finds its own
    // row again within its item, and one whose row is gone names no row rather than another.
    auto findRow = [&](size_t i)
    {
        ClsLineUpPosition& position = *positions[i];
        int32_t found = -1;
        const int32_t count = GetRowCount(static_cast<uint32_t>(position.section));
        for (int32_t r = 0; r < count && found < 0; ++r)
        {
            const ClsPlayingListRowView* row = RowAt(position.section, r);
            if (row != nullptr && choices[i].Matches(*row))
                found = r;
        }
        if (found >= 0)
            position.row = found;
        else
            position.Unset(position.level);
        choices[i].held = false;
    };
    // Each item's rows take their statuses as soon as the item is built, while they are still
    // at hand: a walk over thousands of rows after the build would fetch every one of them
    // again. A row's status depends only on the positions within its own item, found first.
    ClsStatusPass pass(*this, true);
    for (const ClsLineUpItem& item : items)
    {
        addItem(item);
        const int32_t built = static_cast<int32_t>(sections.size()) - 1;
        for (size_t i = 0; i < 6; ++i)
        {
            if (choices[i].held && positions[i]->section == built)
                findRow(i);
        }
        PaintStatuses(pass, static_cast<size_t>(built));
    }
    // Positions in items that are no longer there.
    for (size_t i = 0; i < 6; ++i)
    {
        if (choices[i].held)
            findRow(i);
    }
    if (!sections.empty())
        LogStatuses(pass);
    ClsTableView::EndUpdate();
}

bool ClsPlayingListView::OnEditButton(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsView> parent = sender.IsEmpty() ? ClsPointer<ClsView>() : sender->GetParent();
    auto* header = parent.IsEmpty() ? nullptr : dynamic_cast<ClsPlayingListHeaderView*>(parent.Raw());
    if (header == nullptr)
        return true;
    edited_ = header->arrangement;
    Log("ClsPlayingListView::OnEditButton(%lld)\n",
        static_cast<long long>(edited_.IsEmpty() ? 0 : edited_->id));
    ClsPointer<ClsInternalView> window = ClsInternalView::GetPointer();
    if (edited_.IsEmpty() || window.IsEmpty() || window->stack.IsEmpty())
        return true;
    // The temporary mode: the line-up's own arrangement object changes, never the stored one,
    // so the editor needs no change record of its own.
    ClsPointer<ClsArrangementView> editor(new ClsArrangementView);
    editor->SetSelf(ClsPointer<ClsView>(editor));
    editor->SetSize(window->stack->GetWidth(), window->stack->GetHeight(), 0, 1.2);
    editor->Setup(edited_, ClsPointer<ClsChange>(new ClsChange), true);
    window->stack->PushModal(ClsPointer<ClsStackableView>(editor),
                             ClsPointer<ClsStackableView>(GetSelf(), static_cast<ClsStackableView*>(this)));
    return true;
}

void ClsPlayingListView::UpdateStatuses()
{
    RefreshStatuses(false);
}

bool ClsPlayingListView::OnActive(bool isActive)
{
    ClsTableView::OnActive(isActive);
    if (isActive)
        RefreshHeaders();
    return true;
}

void ClsPlayingListView::RefreshHeaders()
{
    for (size_t s = 0; s < sections.size(); ++s)
    {
        auto* header = dynamic_cast<ClsPlayingListHeaderView*>(sections[s].header.Raw());
        if (header == nullptr || header->arrangement.IsEmpty())
            continue;
        const ClsString before = header->subtitle;
        header->SetSubtitle(HeaderSubtitle(*header));
        if (header->subtitle == before)
            continue;
        header->SetNeedsRedraw(true);
        Log("ClsPlayingListView header %d: %s\n", static_cast<int>(s), header->subtitle.CStr());
    }
}

void ClsPlayingListView::RefreshStatuses(bool freshRows)
{
    if (sections.empty())
        return;
    // A build has just given its headers their subtitles.
    if (!freshRows)
        RefreshHeaders();
    // Statuses, colours and bars change no row's height: the view's own batch, without laying
    // the table out again (a rebuild lays it out once when its rows are all there).
    ClsView::BeginUpdate();
    ClsStatusPass pass(*this, freshRows);
    for (size_t s = 0; s < sections.size(); ++s)
        PaintStatuses(pass, s);
    LogStatuses(pass);
    ClsView::EndUpdate();
}

void ClsPlayingListView::LogStatuses(const ClsStatusPass& pass)
{
    if (pass.statuses != loggedStatuses_)
    {
        loggedStatuses_ = pass.statuses;
        Log("ClsPlayingListView statuses: %s\n", pass.statuses.c_str());
    }
}

void ClsPlayingListView::PaintStatuses(ClsStatusPass& pass, size_t s)
{
    ClsArrangementPlayer* player = pass.player;
    const int32_t level = pass.level;
    // While Talk plays, the talk section sounds: its own row of the playing item, when the item
    // shows one, reads "Playing" (the row Talk was asked at stays "Next": the song goes on there).
    ClsLineUpPosition& talking = pass.talking;
    ClsLineUpChoice talk;
    if (static_cast<int32_t>(s) == playing.section && playing.level == kTalk && ChoiceAt(playing, talk) &&
        !talk.request.section.IsEmpty() && Contains(talk.request.section->name, "Soft Break Down"))
    {
        const auto& rows = sections[s].rows;
        for (size_t r = 0; r < rows.size() && !talking.IsSet(); ++r)
        {
            auto* row = static_cast<ClsPlayingListRowView*>(rows[r].Raw());
            if (row != nullptr && !row->section.IsEmpty() && row->section->id == talk.request.section->id)
                talking = ClsLineUpPosition(playing.section, static_cast<int32_t>(r), level);
        }
    }
    for (size_t r = 0; r < sections[s].rows.size(); ++r)
    {
        // Only this list adds rows to its table, all of them line-up rows.
        auto* row = static_cast<ClsPlayingListRowView*>(sections[s].rows[r].Raw());
        if (row == nullptr)
            continue;
        const ClsLineUpPosition p(static_cast<int32_t>(s), static_cast<int32_t>(r), level);
        if (pass.CanLineUp(*row))
        {
            row->SetSelectable(true);
            row->SetTextColour(LightGrey());
            SetDetailColour(*row, pass.playingColour);
        }
        else
        {
            row->SetSelectable(false);
            row->SetTextColour(DarkGrey());
            SetDetailColour(*row, DarkGrey());
        }

        const bool talkRow = talking.IsSet() && p.SameRow(talking);
        if ((p.SameRow(playing) && playing.level != kTalk) || talkRow)
        {
            pass.Paint(*row, pass.playingColour);
            SetDetailColour(*row, LightGrey());
            if (linedUp == playing && !talkRow)
                pass.SetStatus(*row, s, r, repeat ? "Keep Repeating" : "Play & Repeat");
            else if (!row->arrangement.IsEmpty())
                pass.SetStatus(*row, s, r, "Playing");
            else if (row->IsBackgroundRow())
                pass.SetStatus(*row, s, r, "Showing");
            else
                pass.SetStatus(*row, s, r, "Pausing");
            // The bar starts at how far the state has got and runs to full at the
            // change-over. Times that say nothing sensible (the change-over not after the
            // start, the position past it) still give a bar within the row.
            int64_t position = 0;
            int64_t start = 0;
            int64_t changeOver = 0;
            player->GetCountdown(position, start, changeOver);
            double fraction = position >= changeOver ? 1.0 : 0.0;
            if (changeOver > start)
                fraction = static_cast<double>(position - start) / static_cast<double>(changeOver - start);
            fraction = std::clamp(fraction, 0.0, 1.0);
            const int64_t rest = std::clamp<int64_t>(changeOver - position, 0, std::numeric_limits<int32_t>::max());
            row->SetProgress(fraction, 1.0, static_cast<int32_t>(rest));
            row->SetNeedsRedraw(true);
            continue;
        }
        if (p.SameRow(linedUp) && (linedUp.level != kTalk || playing.level == kTalk))
        {
            pass.Paint(*row, pass.nextColour);
            pass.SetStatus(*row, s, r, "Next");
        }
        else if (p == deferred)
        {
            pass.Paint(*row, pass.nextColour);
            pass.SetStatus(*row, s, r, "Lined Up");
        }
        else if (p == preview)
        {
            pass.Paint(*row, pass.previewColour);
            pass.SetStatus(*row, s, r, "Preview");
        }
        else
        {
            pass.Paint(*row, pass.rowColour);
            row->SetStatus("");
        }
        if (row->progress.value != 0 || row->progress.IsRunning())
            row->SetProgress(0, 1.0, 0);
        row->SetNeedsRedraw(true);
    }
}

int32_t ClsPlayingListView::RowCount(int32_t section) const
{
    if (section < 0 || static_cast<size_t>(section) >= sections.size())
        return 0;
    return static_cast<int32_t>(sections[static_cast<size_t>(section)].rows.size());
}

void ClsPlayingListView::ScrollTo(const ClsLineUpPosition& position, bool toTop)
{
    if (RowAt(position) == nullptr)
        return;
    ClsPointer<ClsTableRowView> held(
        sections[static_cast<size_t>(position.section)].rows[static_cast<size_t>(position.row)]);
    if (toTop)
        ScrollRowToTop(held);
    else
        ScrollRowIntoView(held);
}

bool ClsPlayingListView::IsEndRow(const ClsLineUpPosition& position) const
{
    const ClsPlayingListRowView* row = RowAt(position);
    return row != nullptr && !row->section.IsEmpty() && row->section->name == "End";
}

bool ClsPlayingListView::ChoiceAt(const ClsLineUpPosition& position, ClsLineUpChoice& choice) const
{
    const ClsPlayingListRowView* row = RowAt(position);
    if (row == nullptr)
        return false;
    ClsPlayRequest& request = choice.request;
    request.arrangement = row->arrangement;
    request.arrangementSection = row->arrangementSection;
    request.section = row->section;
    choice.volumeFactor =
        UpdateDynamics(request.arrangement, request.arrangementSection, request.section, position);
    row->GetBackground(request.backgroundName, request.colourFrom, request.colourTo);
    return true;
}

bool ClsPlayingListView::Send(const ClsLineUpChoice& choice, bool now)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    const ClsPlayRequest& r = choice.request;
    const bool accepted =
        now ? player->LineUpNow(r.arrangement, r.arrangementSection, r.section, r.backgroundName, r.colourFrom,
                                r.colourTo)
            : player->LineUp(r.arrangement, r.arrangementSection, r.section, r.backgroundName, r.colourFrom,
                             r.colourTo);
    // The factor applies to every state the player starts from now on: sent with a refused
    // request it would play what is already lined up at the wrong level.
    if (accepted)
        player->SetVolumeFactor(choice.volumeFactor);
    return accepted;
}

int64_t ClsPlayingListView::StartAfterChangeOver(const ClsLineUpChoice& choice) const
{
    int64_t start = 0;
    const ClsPlayRequest& r = choice.request;
    return ClsArrangementPlayer::GetInstance()->GetStartAfterChangeOver(r.arrangement, r.section, start) ? start : 0;
}

void ClsPlayingListView::SetLinedUp(const ClsLineUpPosition& position, bool accepted)
{
    linedUp = position;
    linedUpAccepted_ = accepted;
    if (!IsEndRow(position))
        resume.Unset(resume.level);
}

bool ClsPlayingListView::LineUpRow(ClsLineUpPosition position)
{
    ClsLogScope scope("ClsPlayingListView::LineUpRow(%d, %d, %d)\n", static_cast<int>(position.section),
                      static_cast<int>(position.row), static_cast<int>(position.level));
    ClsLineUpChoice choice;
    if (!ChoiceAt(position, choice))
        return false;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    if (!player->CanLineUp(choice.request.arrangement, choice.request.section))
        return false;
    if (player->IsAdvanced())
    {
        // The player has taken the line-up's last state already: what is asked for now follows
        // at the change-over.
        if (position == linedUp)
            deferred.Unset(position.level);
        else
        {
            deferred = position;
            deferred.time = StartAfterChangeOver(choice);
        }
        repeat = false;
    }
    else if (playing.level == kTalk)
    {
        // The talk section glides out instead of playing to its end.
        if (!Send(choice, true))
            return false;
        position.time = player->GetTargetStart();
        SetLinedUp(position, true);
        repeat = false;
    }
    else
    {
        if (!Send(choice, false))
            return false;
        if (position != linedUp)
        {
            position.time = player->GetTargetStart();
            SetLinedUp(position, true);
            repeat = false;
        }
        else
        {
            linedUpAccepted_ = true;
            if (player->IsPlaying() && position == playing)
                repeat = true;
        }
    }
    UpdateStatuses();
    return true;
}

bool ClsPlayingListView::OnRowSelected(int32_t section, int32_t row)
{
    const ClsLineUpPosition position(section, row, LevelOutsideTalk(linedUp.level, levelBeforeTalk));
    if (!LineUpRow(position))
        return true;
    if (ClsArrangementPlayerControllerTarget* controller = ClsArrangementPlayer::GetInstance()->GetController())
        controller->OnRefresh();
    return true;
}

bool ClsPlayingListView::OnRowClicked(int32_t section, int32_t row)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    if (player->IsPlaying())
        return false;
    const ClsLineUpPosition p(section, row, LevelOutsideTalk(linedUp.level, levelBeforeTalk));
    // When the click came, not when it is handled: a frame drawn between a pair's two clicks
    // must not part them.
    const uint64_t now = InputTick();
    // lastClick.time holds the tick of the last click that was not itself the second of a
    // double click.
    if (p == lastClick && now < static_cast<uint64_t>(lastClick.time) + kDoubleClickMs)
    {
        // The click record stays as it is: a pair's second click starts no new pair.
        if (preview.IsSet())
            preview.Unset(p.level);
        else
            preview = p;
    }
    else
    {
        lastClick = p;
        lastClick.time = static_cast<int64_t>(now);
        if (preview.IsSet())
            preview = p;
    }
    const ClsPlayingListRowView* shown = RowAt(preview);
    if (!preview.IsSet() || shown == nullptr)
        player->ClearPreview();
    else
        player->ShowPreview(shown->arrangement, shown->arrangementSection, shown->section);
    UpdateStatuses();
    return false;
}

void ClsPlayingListView::Move(bool backwards)
{
    ClsLogScope scope("ClsPlayingListView::Move(%s)\n", backwards ? "true" : "false");
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    if (!linedUp.IsSet())
        return;
    ClsLineUpPosition c = linedUp;
    ClsLineUpChoice choice;
    for (;;)
    {
        if (backwards)
        {
            if (c.row > 0)
                --c.row;
            else if (c.section <= 0)
                return;
            else
            {
                --c.section;
                c.row = RowCount(c.section) - 1;
            }
        }
        else
        {
            if (c.row < RowCount(c.section) - 1)
                ++c.row;
            else if (c.section < static_cast<int32_t>(sections.size()) - 1)
            {
                ++c.section;
                c.row = 0;
            }
            else
                return;
        }
        if (c.section < 0 || static_cast<size_t>(c.section) >= sections.size())
            return;
        // An empty item has no row to stop at: the step goes on past it.
        if (RowAt(c) == nullptr)
        {
            if (c.row < 0 || RowCount(c.section) == 0)
                continue;
            return;
        }
        ChoiceAt(c, choice);
        if (player->CanLineUp(choice.request.arrangement, choice.request.section))
            break;
    }
    if (player->IsAdvanced())
    {
        // The lined-up row is on its way already and the row after it would follow by itself:
        // a step either way defers the row after the one reached.
        ClsLineUpPosition next;
        if (c.row < RowCount(c.section) - 1)
            next = ClsLineUpPosition(c.section, c.row + 1, c.level);
        else if (c.section < static_cast<int32_t>(sections.size()) - 1)
            next = ClsLineUpPosition(c.section + 1, 0, c.level);
        else
            next.Unset(c.level);
        deferred = next;
        ClsLineUpChoice deferredChoice;
        deferred.time = ChoiceAt(next, deferredChoice) ? StartAfterChangeOver(deferredChoice) : 0;
    }
    else if (Send(choice, false))
    {
        c.time = player->GetTargetStart();
        SetLinedUp(c, true);
    }
    ScrollTo(c, false);
    UpdateStatuses();
}

ClsLineUpPosition ClsPlayingListView::FollowingRow() const
{
    ClsLineUpPosition next;
    const ClsPlayingListRowView* row = RowAt(playing);
    // While Talk plays, the talk section sounds in the End row's place: the song has not reached
    // its End, so the talk goes on (below) and the End plays once Full or Soft is asked for.
    // Going on to the next item here would be refused, and the song would stop after the talk.
    bool endReached = row != nullptr && !row->section.IsEmpty() && row->section->name == "End";
    if (endReached && playing.level == kTalk)
    {
        ClsLineUpChoice played;
        endReached = ChoiceAt(playing, played) && !played.request.section.IsEmpty() &&
                     played.request.section->name == "End";
    }
    if (row != nullptr && (row->section.IsEmpty() || endReached))
    {
        // The next item starts at the level asked for before any Talk: a talk section belongs
        // to its song.
        const int32_t level = LevelOutsideTalk(playing.level, levelBeforeTalk);
        if (playing.section < static_cast<int32_t>(sections.size()) - 1)
            return ClsLineUpPosition(playing.section + 1, 0, level);
        next.Unset(level);
        return next;
    }
    if (!playing.IsSet() || playing.level == kTalk)
        return linedUp;
    next = ClsLineUpPosition(base.section, base.row + 1, base.level);
    // The last row of a song without "End": nothing follows.
    if (RowAt(next) == nullptr)
        next.Unset(base.level);
    return next;
}

void ClsPlayingListView::Advance()
{
    ClsLogScope scope("ClsPlayingListView::Advance()\n");
    BeginUpdate();
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    const ClsLineUpPosition before = playing;
    // Only a row the player took plays: one it refused, or none at all, leaves nothing playing.
    if (linedUpAccepted_ && RowAt(linedUp) != nullptr)
        playing = linedUp;
    else
        playing.Unset(linedUp.level);
    preview.Unset(linedUp.level);

    const ClsPlayingListRowView* playingRow = RowAt(playing);
    if (playingRow != nullptr)
    {
        ScrollTo(playing, playing.row == 0);
        if (playingRow->leftView.IsEmpty())
            base = playing;
    }

    ClsLineUpPosition next;
    if (repeat)
        next = playing;
    else if (deferred.IsSet())
    {
        next = deferred;
        deferred.Unset(next.level);
    }
    else
        next = FollowingRow();

    if (!playing.IsSet() && !next.IsSet())
    {
        // Past the end of the line-up, or of a song that has no "End": the line-up starts again
        // at the item after the one that played, or at the top after the last one.
        linedUp.Unset(next.level);
        linedUpAccepted_ = false;
        resume.Unset(resume.level);
        if (before.IsSet() && before.section + 1 < static_cast<int32_t>(sections.size()))
            linedUp = ClsLineUpPosition(before.section + 1, 0, LevelOutsideTalk(before.level, levelBeforeTalk));
        player->Stop(false);
        UpdateStatuses();
        EndUpdate();
        return;
    }
    if (playingRow != nullptr && playingRow->arrangement.IsEmpty())
        player->EnterPause();

    // What the player refuses is not lined up: the row that would follow by itself takes its
    // place, and when that is refused too nothing is lined up.
    ClsLineUpChoice choice;
    bool accepted = ChoiceAt(next, choice) && Send(choice, false);
    if (!accepted)
    {
        // A repeat or a deferred row that cannot play gives up its place.
        repeat = false;
        const ClsLineUpPosition following = FollowingRow();
        if (following.IsSet() && following != next && ChoiceAt(following, choice) && Send(choice, false))
        {
            next = following;
            accepted = true;
        }
        else
            next.Unset(next.level);
    }
    if (accepted)
        next.time = player->GetTargetStart();
    SetLinedUp(next, accepted);
    UpdateStatuses();
    EndUpdate();
}

void ClsPlayingListView::Reset()
{
    ClsLogScope scope("ClsPlayingListView::Reset()\n");
    BeginUpdate();
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    player->Reset();
    const int32_t s = linedUp.section == -1 ? 0 : linedUp.section;
    const int32_t level = LevelOutsideTalk(linedUp.level, levelBeforeTalk);
    playing.Unset(level);
    deferred.Unset(level);
    base = ClsLineUpPosition(s, 0, level);
    resume.Unset(level);
    preview.Unset(level);
    lastClick.Unset(level);
    repeat = false;
    SetLinedUp(ClsLineUpPosition(s, 0, level), false);
    ClsLineUpChoice choice;
    if (ChoiceAt(linedUp, choice))
    {
        ScrollTo(linedUp, false);
        if (Send(choice, false))
        {
            linedUp.time = player->GetTargetStart();
            linedUpAccepted_ = true;
        }
    }
    UpdateStatuses();
    EndUpdate();
}

bool ClsPlayingListView::IsAtEnd() const
{
    return IsEndRow(linedUp);
}

bool ClsPlayingListView::CanEndSong()
{
    const int32_t count = RowCount(linedUp.section);
    for (int32_t r = 0; r < count; ++r)
    {
        const ClsLineUpPosition position(linedUp.section, r, linedUp.level);
        if (!IsEndRow(position))
            continue;
        const ClsPlayingListRowView* row = RowAt(position);
        return ClsArrangementPlayer::GetInstance()->CanLineUp(row->arrangement, row->section);
    }
    return false;
}

bool ClsPlayingListView::EndSong()
{
    ClsLogScope scope("ClsPlayingListView::EndSong()\n");
    const ClsLineUpPosition remembered = linedUp;
    const int32_t count = RowCount(linedUp.section);
    for (int32_t r = 0; r < count; ++r)
    {
        const ClsLineUpPosition position(remembered.section, r, remembered.level);
        if (!IsEndRow(position) || !LineUpRow(position))
            continue;
        // Only a song under way can be resumed: an "End" lined up before the start simply
        // plays from there.
        if (ClsArrangementPlayer::GetInstance()->IsPlaying() && !IsEndRow(remembered))
            resume = remembered;
        ScrollTo(position, false);
        return true;
    }
    return false;
}

bool ClsPlayingListView::CanResume() const
{
    const ClsPlayingListRowView* row = RowAt(resume);
    return row != nullptr && !row->section.IsEmpty() && row->section->name != "End";
}

bool ClsPlayingListView::SetDynamics(int32_t level)
{
    ClsLogScope scope("ClsPlayingListView::SetDynamics(%d)\n", static_cast<int>(level));
    if (level == kTalk && linedUp.level != kTalk)
        levelBeforeTalk = linedUp.level;
    LineUpRow(ClsLineUpPosition(linedUp.section, linedUp.row, level));
    return true;
}

int32_t ClsPlayingListView::GetDynamics() const
{
    return ClsArrangementPlayer::GetInstance()->IsPlaying() ? playing.level : linedUp.level;
}

int32_t ClsPlayingListView::GetPendingDynamics() const
{
    return deferred.IsSet() ? deferred.level : linedUp.level;
}

int64_t ClsPlayingListView::GetPendingDynamicsTime() const
{
    return deferred.IsSet() ? deferred.time : linedUp.time;
}

bool ClsPlayingListView::HasSoftBreakDown() const
{
    const ClsLineUpPosition& position = ClsArrangementPlayer::GetInstance()->IsPlaying() ? playing : linedUp;
    const ClsPlayingListRowView* row = RowAt(position);
    if (row == nullptr || row->arrangement.IsEmpty())
        return false;
    for (const ClsPointer<ClsArrangementSection>& entry : row->arrangement->sections)
    {
        if (!entry->section.IsEmpty() && Contains(entry->section->name, "Soft Break Down"))
            return true;
    }
    for (const ClsPointer<ClsSection>& unused : row->arrangement->unusedSections)
    {
        if (Contains(unused->name, "Soft Break Down"))
            return true;
    }
    return false;
}

float ClsPlayingListView::UpdateDynamics(ClsPointer<ClsArrangement>& arrangement,
                                         ClsPointer<ClsArrangementSection>& entry, ClsPointer<ClsSection>& section,
                                         ClsLineUpPosition position) const
{
    if (position.level == kSoft)
    {
        const ClsString name = section.IsEmpty() ? ClsString() : section->name;
        if (Contains(name, "Soft") || arrangement.IsEmpty())
            return 1.0f;
        // The shortest name holding both "Soft" and the section's own name; the first of equal
        // length wins, an arrangement's entry (by its own name) before a section it leaves out.
        size_t best = 0;
        bool found = false;
        for (const ClsPointer<ClsArrangementSection>& candidate : arrangement->sections)
        {
            const ClsString& own = candidate->name;
            if (!Contains(own, "Soft") || !Contains(own, name) || (found && own.Length() >= best))
                continue;
            found = true;
            best = own.Length();
            entry = candidate;
            section = candidate->section;
        }
        for (const ClsPointer<ClsSection>& candidate : arrangement->unusedSections)
        {
            const ClsString& own = candidate->name;
            if (!Contains(own, "Soft") || !Contains(own, name) || (found && own.Length() >= best))
                continue;
            found = true;
            best = own.Length();
            entry = ClsPointer<ClsArrangementSection>();
            section = candidate;
        }
        return 1.0f;
    }
    if (position.level != kTalk || arrangement.IsEmpty())
        return 1.0f;
    bool found = false;
    for (const ClsPointer<ClsArrangementSection>& candidate : arrangement->sections)
    {
        if (!candidate->section.IsEmpty() && Contains(candidate->section->name, "Soft Break Down"))
        {
            entry = candidate;
            section = candidate->section;
            found = true;
            break;
        }
    }
    if (!found)
    {
        for (const ClsPointer<ClsSection>& candidate : arrangement->unusedSections)
        {
            if (Contains(candidate->name, "Soft Break Down"))
            {
                entry = ClsPointer<ClsArrangementSection>();
                section = candidate;
                found = true;
                break;
            }
        }
    }
    if (!found)
        return 1.0f;
    double talkVolume = 0.5;
    if (!ClsSettings::Instance()->GetDouble("talkVolume", talkVolume))
        talkVolume = 0.5;
    return static_cast<float>(talkVolume);
}
