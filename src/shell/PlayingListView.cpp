#include "shell/PlayingListView.h"

#include "core/Log.h"
#include "data/Settings.h"
#include "player/ArrangementPlayer.h"
#include "ui/controls/IconView.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

namespace
{
constexpr int32_t kTalk = 1;
constexpr int32_t kColourMs = 200;

// The status colours, from the accent's hue as the theme stands when they are computed.
ClsAnimatedColour AccentHued(float saturation, float value)
{
    return ClsAnimatedColour(AccentColour.hue, saturation, value);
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
    if (!ClsArrangementPlayer::GetInstance()->IsPlaying())
        Reset();
    return true;
}

bool ClsPlayingListView::Clear()
{
    if (items.IsEmpty())
        return true;
    Log("ClsPlayingListView::Clear()\n");
    FreeItems();
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    const int32_t level = linedUp.level;
    if (preview.IsSet())
    {
        player->ClearPreview();
        preview.Unset(level);
    }
    player->Reset();
    for (ClsLineUpPosition* position : {&playing, &linedUp, &deferred, &base, &resume, &preview})
        position->Unset(level);
    scrollView.ScrollTo(0);
    Rebuild();
    SetNeedsRedraw(true);
    return true;
}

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
    ClsTableView::Clear();
    int32_t extras = 0;
    ClsSettings::Instance()->GetInt("alwaysShowExtraSections", extras);
    ClsPointer<ClsPlayingListView> self(GetSelf(), this);
    for (const ClsLineUpItem& item : items)
    {
        AddSection();
        ClsPointer<ClsPlayingListHeaderView> header(new ClsPlayingListHeaderView);
        if (!item.arrangement.IsEmpty())
        {
            const ClsPointer<ClsArrangement>& arrangement = item.arrangement;
            header->SetTitle(arrangement->song.IsEmpty() ? ClsString() : arrangement->song->title);
            header->SetSubtitle(arrangement->name);
            header->arrangement = arrangement;
            header->SetIconButton(&ClsPlayingListView::OnEditButton, self);
            SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(header));
            for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
                AddRow(true, ClsPointer<ClsTableRowView>(new ClsPlayingListRowView(arrangement, entry)));
            if (extras == 0)
                continue;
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
            continue;
        }
        SetSectionHeader(ClsPointer<ClsTableHeaderFooterView>(header));
        if (item.IsPause())
            AddRow(true, ClsPointer<ClsTableRowView>(new ClsPlayingListRowView()));
        else
            AddRow(true, ClsPointer<ClsTableRowView>(
                             new ClsPlayingListRowView(item.background, item.colourFrom, item.colourTo)));
    }

    // Rows may have gone under the positions (extra sections turned off): each finds its own
    // row again within its item, and one whose row is gone names no row rather than another.
    for (size_t i = 0; i < 6; ++i)
    {
        if (!choices[i].held)
            continue;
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
    }

    RefreshStatuses(true);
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
    return true;
}

void ClsPlayingListView::UpdateStatuses()
{
    RefreshStatuses(false);
}

void ClsPlayingListView::RefreshStatuses(bool freshRows)
{
    if (sections.empty())
        return;
    BeginUpdate();
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    const int32_t level = playing.level == kTalk ? levelBeforeTalk : playing.level;
    const ClsAnimatedColour playingColour = PlayingColour();
    const ClsAnimatedColour nextColour = NextColour();
    const ClsAnimatedColour previewColour = PreviewColour();
    const ClsAnimatedColour rowColour = RowColour();
    auto paint = [freshRows](ClsPlayingListRowView& row, const ClsAnimatedColour& colour)
    {
        if (!freshRows)
        {
            row.SetBackgroundColour(colour);
            return;
        }
        row.backgroundColour = colour;
        row.SetNeedsRedraw(true);
    };
    // The player's answer depends only on the arrangement and the section, and nothing changes
    // the player meanwhile: rows of the same song section ask once.
    struct ChoiceHash
    {
        size_t operator()(const std::pair<const void*, const void*>& key) const
        {
            return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
        }
    };
    std::unordered_map<std::pair<const void*, const void*>, bool, ChoiceHash> answers;
    auto canLineUp = [&](const ClsPlayingListRowView& row)
    {
        const std::pair<const void*, const void*> key(row.arrangement.Raw(), row.section.Raw());
        auto found = answers.find(key);
        if (found != answers.end())
            return found->second;
        const bool can = player->CanLineUp(row.arrangement, row.section);
        answers.emplace(key, can);
        return can;
    };
    for (size_t s = 0; s < sections.size(); ++s)
    {
        for (size_t r = 0; r < sections[s].rows.size(); ++r)
        {
            // Only this list adds rows to its table, all of them line-up rows.
            auto* row = static_cast<ClsPlayingListRowView*>(sections[s].rows[r].Raw());
            if (row == nullptr)
                continue;
            const ClsLineUpPosition p(static_cast<int32_t>(s), static_cast<int32_t>(r), level);
            if (canLineUp(*row))
            {
                row->SetSelectable(true);
                row->SetTextColour(LightGrey());
                SetDetailColour(*row, playingColour);
            }
            else
            {
                row->SetSelectable(false);
                row->SetTextColour(DarkGrey());
                SetDetailColour(*row, DarkGrey());
            }

            if (p.SameRow(playing) && playing.level != kTalk)
            {
                paint(*row, playingColour);
                SetDetailColour(*row, LightGrey());
                if (linedUp == playing)
                    row->SetStatus(repeat ? "Keep Repeating" : "Play & Repeat");
                else if (!row->arrangement.IsEmpty())
                    row->SetStatus("Playing");
                else if (row->IsBackgroundRow())
                    row->SetStatus("Showing");
                else
                    row->SetStatus("Pausing");
                // The bar starts at how far the state has got and runs to full at the
                // change-over. Times that say nothing sensible (the change-over not after the
                // start, the position past it) still give a bar within the row.
                const int64_t position = player->GetPosition();
                const int64_t start = player->GetStateStartTime();
                const int64_t changeOver = player->GetChangeOverTime();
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
                paint(*row, nextColour);
                row->SetStatus("Next");
            }
            else if (p == deferred)
            {
                paint(*row, nextColour);
                row->SetStatus("Lined Up");
            }
            else if (p == preview)
            {
                paint(*row, previewColour);
                row->SetStatus("Preview");
            }
            else
            {
                paint(*row, rowColour);
                row->SetStatus("");
            }
            if (row->progress.value != 0 || row->progress.IsRunning())
                row->SetProgress(0, 1.0, 0);
            row->SetNeedsRedraw(true);
        }
    }
    EndUpdate();
}

void ClsPlayingListView::Reset()
{
    ClsLogScope scope("ClsPlayingListView::Reset()\n");
    BeginUpdate();
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    player->Reset();
    const int32_t s = linedUp.section == -1 ? 0 : linedUp.section;
    const int32_t level = linedUp.level;
    playing.Unset(level);
    linedUp = ClsLineUpPosition(s, 0, level);
    deferred.Unset(level);
    base = ClsLineUpPosition(s, 0, level);
    resume.Unset(level);
    preview.Unset(level);
    repeat = false;
    if (ClsPlayingListRowView* row = RowAt(s, 0))
    {
        ClsPointer<ClsTableRowView> held(sections[static_cast<size_t>(s)].rows[0]);
        ScrollRowIntoView(held);
        ClsString name;
        uint8_t from[3];
        uint8_t to[3];
        row->GetBackground(name, from, to);
        if (player->LineUp(row->arrangement, row->arrangementSection, row->section, name, from, to))
            linedUp.time = player->GetChangeOverTime();
    }
    UpdateStatuses();
    EndUpdate();
}
