/*
 * Turns playlist items into table rows, and what the operator picks in a chooser into playlist
 * items. MakePlaylistItemRow goes from item to row and PictureItem from a background chooser to an
 * item; the two agree on colours through one packed layout, which UnpackPlaylistColour reads back.
 * The push functions look for a stack first and return false, with no chooser created or altered,
 * when there is none. Nothing is kept here between calls: what a row or a chooser needs later is
 * stored in it.
 */
#include "screens/PlaylistItemRows.h"

#include "core/Globals.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/SongListView.h"
#include "shell/InternalView.h"
#include "ui/views/StackView.h"

namespace
{
constexpr int32_t kHandleWidth = 45;
constexpr int32_t kThumbnailWidth = 100;
constexpr int32_t kThumbnailHeight = 64;

// The handle is the strip 45 wide at the right edge, and the comparison is strict: in a row 400
// wide, x = 355 is still outside and x = 356 is over it. When the answer is false, kind stays as
// the caller set it.
bool HandCursor(bool handle, int32_t x, int32_t width, int32_t* kind)
{
    if (!handle || x <= width - kHandleWidth)
        return false;
    *kind = 2;
    return true;
}
} // namespace

void UnpackPlaylistColour(int32_t packed, uint8_t rgb[3])
{
    // The low byte carries no colour and is dropped: 0xFF804000 gives 255, 128, 64. Such a value
    // is negative as an int32_t, hence the unsigned copy for the shifts.
    const auto bits = static_cast<uint32_t>(packed);
    rgb[0] = static_cast<uint8_t>(bits >> 24);
    rgb[1] = static_cast<uint8_t>(bits >> 16);
    rgb[2] = static_cast<uint8_t>(bits >> 8);
}

ClsPlaylistItemTextRowView::~ClsPlaylistItemTextRowView() = default;

bool ClsPlaylistItemTextRowView::QueryCursor(int32_t x, int32_t, int32_t* kind)
{
    return HandCursor(handle, x, GetWidth(), kind);
}

ClsPlaylistItemGenericRowView::~ClsPlaylistItemGenericRowView()
{
    // The thumbnail's loader is shared by every view of the picture: it is let go here.
    if (!thumbnail.IsEmpty())
        thumbnail->Clear();
}

bool ClsPlaylistItemGenericRowView::QueryCursor(int32_t x, int32_t, int32_t* kind)
{
    return HandCursor(handle, x, GetWidth(), kind);
}

ClsPointer<ClsTableRowView> MakePlaylistItemRow(const ClsPlaylistItem& item, bool withHandle)
{
    if (item.IsPicture())
    {
        ClsPointer<ClsPlaylistItemGenericRowView> row(new ClsPlaylistItemGenericRowView);
        row->handle = withHandle;
        row->thumbnail = ClsPointer<ClsBackgroundView>(new ClsBackgroundView);
        row->thumbnail->SetSize(kThumbnailWidth, kThumbnailHeight, 0, 1.2);
        // A background takes precedence over the colours, which matter only for a picture item
        // that has none.
        if (!item.background.IsEmpty())
        {
            row->thumbnail->SetBackground(item.background);
        }
        else
        {
            uint8_t from[3];
            uint8_t to[3];
            UnpackPlaylistColour(item.colourFrom, from);
            UnpackPlaylistColour(item.colourTo, to);
            row->thumbnail->SetGradient(from, to);
        }
        if (withHandle)
            row->SetAccessoryType(3);
        row->SetContentView(ClsPointer<ClsView>(row->thumbnail), false);
        return ClsPointer<ClsTableRowView>(row);
    }

    ClsPointer<ClsPlaylistItemTextRowView> row(new ClsPlaylistItemTextRowView);
    row->handle = withHandle;
    // Pauses are tested for before arrangements, because a pause carries no arrangement and would
    // otherwise be shown as unavailable.
    if (item.IsPause())
    {
        row->textLabel.SetText("Pause");
    }
    else if (item.arrangement.IsEmpty() || item.arrangement->song.IsEmpty())
    {
        row->textLabel.SetText("(Unavailable)");
    }
    else
    {
        const ClsArrangementSimple& arrangement = *item.arrangement;
        const ClsSongSimple& song = *arrangement.song;
        row->textLabel.SetText(song.title);
        const ClsString& detail = arrangement.name.IsEmpty() ? song.subtitle : arrangement.name;
        if (!detail.IsEmpty())
            row->SetDetailText(detail);
        if (!song.downloaded)
            row->SetTextColour(ClsAnimatedColour(128, 128, 128));
    }
    if (withHandle)
    {
        row->iconFont.SetSize(28);
        row->accessory = 3;
    }
    return ClsPointer<ClsTableRowView>(row);
}

ClsStackView* OperatorStack()
{
    auto* root = dynamic_cast<ClsInternalView*>(InternalRootView.Raw());
    return root == nullptr ? nullptr : root->stack.Raw();
}

bool PushSongChooser(ClsSongListView& chooser, bool arrangements, ClsSongListViewTarget* target,
                     const ClsPointer<ClsStackableView>& owner)
{
    ClsStackView* stack = OperatorStack();
    if (stack == nullptr)
        return false;
    chooser.target = target;
    chooser.Setup(arrangements);
    chooser.SetTitle(arrangements ? "Choose arrangement..." : "Choose song...");
    // The pointer is made from the chooser's self pointer, so SetSelf must have been called on it
    // earlier, as ClsPlaylistView's constructor does.
    return stack->PushModal(ClsPointer<ClsStackableView>(chooser.GetSelf(), &chooser), owner);
}

ClsPointer<ClsPlaylistItem> PictureItem(const ClsBackgroundChoiceView& chooser, int64_t idPlaylist, int32_t sequence)
{
    // The inverse of UnpackPlaylistColour: 255, 128, 64 becomes 0xFF804000. Each byte is widened
    // to uint32_t before its shift, since a uint8_t would be promoted to int and 255 << 24 does
    // not fit in one.
    auto pack = [](const uint8_t rgb[3])
    {
        return static_cast<int32_t>((static_cast<uint32_t>(rgb[0]) << 24) | (static_cast<uint32_t>(rgb[1]) << 16) |
                                    (static_cast<uint32_t>(rgb[2]) << 8));
    };
    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
    item->idPlaylist = idPlaylist;
    item->sequence = sequence;
    // Background and colours are both copied, whichever was chosen; MakePlaylistItemRow later
    // decides between them by whether the background is empty.
    item->background = chooser.background;
    item->colourFrom = pack(chooser.colourFrom);
    item->colourTo = pack(chooser.colourTo);
    return item;
}

std::vector<ClsPointer<ClsTableRowView>> MakeAddRows()
{
    std::vector<ClsPointer<ClsTableRowView>> rows;
    // The order is a contract: ClsPlaylistView::OnRowSelected tells these rows apart by their
    // index, 0 to 3, so a new or moved text needs a matching change there.
    for (const char* text : {"Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause"})
    {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        row->textLabel.SetText(text);
        row->SetSelectable(true);
        rows.push_back(ClsPointer<ClsTableRowView>(row));
    }
    return rows;
}

bool PushBackgroundChooser(ClsView& owner, const ClsViewCallback& callback)
{
    // The owner has to sit directly on a stack and be stackable itself, because the push names it
    // as the view to tell.
    auto* stack = dynamic_cast<ClsStackView*>(owner.GetParent().Raw());
    auto* stackable = dynamic_cast<ClsStackableView*>(&owner);
    if (stack == nullptr || stackable == nullptr)
        return false;
    ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
    chooser->SetSelf(ClsPointer<ClsView>(chooser));
    chooser->SetSize(stack->GetWidth(), stack->GetHeight(), 0, 1.2);
    chooser->Show(ClsString());
    chooser->SetCallback(callback);
    return stack->Push(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>(owner.GetSelf(), stackable));
}
