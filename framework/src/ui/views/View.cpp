#include "ui/views/View.h"

#include "core/Round.h"
#include "platform/TickCount.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/InputState.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_map>
#include <vector>

ClsPointer<ClsView> InternalRootView;

namespace
{
constexpr int32_t kVeilAlpha = 128;
constexpr int32_t kVeilMs = 400;
constexpr double kEaseParam = 1.2;

std::atomic<uint64_t> lastSerial{0};

int32_t Within32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The entry of the list that holds the view, or null.
ClsListNode<ClsPointer<ClsView>>* FindEntry(const ClsList<ClsPointer<ClsView>>& list, const ClsView* view)
{
    for (auto* node = list.Head(); node != nullptr; node = node->next)
    {
        if (!node->value.IsEmpty() && node->value.Raw() == view)
            return node;
    }
    return nullptr;
}

void Compact(ClsList<ClsPointer<ClsView>>& list)
{
    for (auto* node = list.Head(); node != nullptr;)
    {
        auto* next = node->next;
        if (node->value.IsEmpty())
            list.Remove(node);
        node = next;
    }
}
// An animated value's transitions, into a digest.
void AddTransitions(const ClsAnimatedValue& value, ClsDrawDigest& digest)
{
    digest.AddInt(static_cast<int64_t>(value.transitions.Count()));
    for (const ClsValueTransition& t : value.transitions)
    {
        digest.AddDouble(t.from);
        digest.AddDouble(t.to);
        digest.AddInt(static_cast<int64_t>(t.start));
        digest.AddInt(static_cast<int64_t>(t.end));
        digest.AddInt(t.easing);
        digest.AddDouble(t.param);
    }
}

// The opacity's running transitions, 0 without any: two builds with the same digest saw one
// fade going on.
uint64_t FadeDigest(const ClsAnimatedValue& opacity)
{
    if (!opacity.IsRunning())
        return 0;
    ClsDrawDigest digest;
    AddTransitions(opacity, digest);
    return digest.Get();
}

// The moves and resizes a view is on its way through, 0 at rest: likewise, two builds with the
// same digest saw one move going on.
uint64_t MotionDigest(const ClsView& view)
{
    if (!view.x.IsRunning() && !view.y.IsRunning() && !view.width.IsRunning() && !view.height.IsRunning())
        return 0;
    ClsDrawDigest digest;
    AddTransitions(view.x, digest);
    AddTransitions(view.y, digest);
    AddTransitions(view.width, digest);
    AddTransitions(view.height, digest);
    return digest.Get();
}

// The snapshots of the views a build walks, one stack per thread: each level of a build appends
// its children's pointers and takes them off again when done, so that a build of a whole window
// allocates nothing for them once the stack has grown to the tree's depth and width.
std::vector<ClsPointer<ClsView>>& SnapshotStack()
{
    thread_local std::vector<ClsPointer<ClsView>> stack;
    return stack;
}

// Appends a list's non-empty entries to the stack; ends with the stack as it found it.
class ClsStackedSnapshot
{
public:
    explicit ClsStackedSnapshot(const ClsList<ClsPointer<ClsView>>& list)
        : stack_(SnapshotStack()), first_(stack_.size())
    {
        for (const ClsPointer<ClsView>& entry : list)
        {
            if (!entry.IsEmpty())
                stack_.push_back(entry);
        }
        last_ = stack_.size();
    }
    ~ClsStackedSnapshot() { stack_.resize(first_); }
    ClsStackedSnapshot(const ClsStackedSnapshot&) = delete;
    ClsStackedSnapshot& operator=(const ClsStackedSnapshot&) = delete;

    size_t Count() const { return last_ - first_; }
    // The entry's pointer, taken out of the stack: the stack may move while the entry is built.
    ClsPointer<ClsView> Take(size_t index) { return std::move(stack_[first_ + index]); }

private:
    std::vector<ClsPointer<ClsView>>& stack_;
    size_t first_ = 0;
    size_t last_ = 0;
};

// CompareShown's marks of the entries of last time that were matched (it never nests).
std::vector<uint8_t>& MatchedScratch()
{
    thread_local std::vector<uint8_t> matched;
    return matched;
}
} // namespace

void SnapshotViews(const ClsList<ClsPointer<ClsView>>& list, ClsList<ClsPointer<ClsView>>& copy)
{
    copy.Clear();
    for (const ClsPointer<ClsView>& entry : list)
    {
        if (!entry.IsEmpty())
            copy.Append(entry);
    }
}

ClsView::ClsView() : opacity(1.0), self(this), serial_(++lastSerial)
{
}

ClsView::~ClsView()
{
    // Nothing done here may ask for a redraw.
    updateBatch = 1;
    ClsPointer<ClsView> parentView = parent.Lock();
    if (!parentView.IsEmpty())
    {
        // An overlay's entry is emptied in place (a view being destroyed is no longer counted
        // there, so the release deletes nothing).
        if (!parentView->RemoveSubview(self.Lock()))
        {
            if (auto* entry = FindEntry(parentView->overlays, this))
                entry->value.Release();
        }
        parent.Clear();
    }
    for (ClsList<ClsPointer<ClsView>>* list : {&children, &overlays})
    {
        for (ClsPointer<ClsView>& entry : *list)
        {
            if (entry.IsEmpty())
                continue;
            // An overlay that outlives its host is shown no more (a box stops owning the keys).
            if (list == &overlays && entry->parent == this)
                entry->OnModal(false);
            if (entry->parent == this)
                entry->parent.Clear();
            entry.Release();
        }
        list->Clear();
    }
    ForgetInputCandidate(this);
    if (InternalRootView.Raw() == this)
        InternalRootView = ClsPointer<ClsView>();
}

int32_t ClsView::GetScale()
{
    ClsPointer<ClsView> parentView = parent.Lock();
    return parentView.IsEmpty() ? 1 : parentView->GetScale();
}

bool ClsView::WantsDrag(int32_t, int32_t)
{
    return false;
}

bool ClsView::Invalidate()
{
    return true;
}

bool ClsView::OnActive(bool)
{
    return true;
}

bool ClsView::OnModal(bool)
{
    return true;
}

bool ClsView::Draw(ClsViewDraw&)
{
    return true;
}

bool ClsView::DrawOverlay(ClsViewDraw&)
{
    return true;
}

bool ClsView::OnResize(int32_t, int32_t)
{
    return true;
}

bool ClsView::OnLayoutFlag(uint8_t)
{
    return true;
}

bool ClsView::OnScaleChanged()
{
    return true;
}

bool ClsView::OnHoverEnter()
{
    return true;
}

bool ClsView::OnHoverLeave()
{
    return true;
}

bool ClsView::InterceptDown(int32_t, int32_t)
{
    return false;
}

bool ClsView::OnHover(int32_t, int32_t)
{
    return false;
}

bool ClsView::InterceptUp(int32_t, int32_t)
{
    return false;
}

bool ClsView::IsClickable(int32_t, int32_t)
{
    return false;
}

bool ClsView::OnClick(int32_t, int32_t)
{
    return true;
}

bool ClsView::OnDrag(int32_t, int32_t, int32_t, int32_t)
{
    return true;
}

bool ClsView::OnDragEnd(int32_t, int32_t, float, float)
{
    return true;
}

bool ClsView::OnWheel(int32_t)
{
    return false;
}

bool ClsView::QueryCursor(int32_t, int32_t, int32_t* kind)
{
    if (kind != nullptr)
        *kind = 0;
    return false;
}

// ------------------------------------------------------------------------ frame and opacity

int32_t ClsView::GetWidth() const
{
    return Round(width.GetFinal());
}

int32_t ClsView::GetHeight() const
{
    return Round(height.GetFinal());
}

void ClsView::SetPosition(int32_t newX, int32_t newY, int32_t durationMs, int32_t easing, double param)
{
    if (x.GetFinal() == newX && y.GetFinal() == newY)
        return;
    if (durationMs > 0)
    {
        x.AddTransition(durationMs, easing, param, newX);
        y.AddTransition(durationMs, easing, param, newY);
        return;
    }
    x.Stop();
    y.Stop();
    x.value = newX;
    y.value = newY;
}

void ClsView::SetX(int32_t newX, int32_t durationMs, double param)
{
    if (x.GetFinal() == newX)
        return;
    if (durationMs > 0)
    {
        x.AddTransition(durationMs, 2, param, newX);
        return;
    }
    x.Stop();
    x.value = newX;
}

void ClsView::SetSize(int32_t newWidth, int32_t newHeight, int32_t durationMs, double param)
{
    if (width.GetFinal() == newWidth && height.GetFinal() == newHeight)
        return;
    if (durationMs > 0)
    {
        width.AddTransition(durationMs, 2, param, newWidth);
        height.AddTransition(durationMs, 2, param, newHeight);
    }
    else
    {
        width.Stop();
        height.Stop();
        width.value = newWidth;
        height.value = newHeight;
    }
    OnResize(newWidth, newHeight);
    ClsList<ClsPointer<ClsView>> shown;
    SnapshotViews(overlays, shown);
    for (ClsPointer<ClsView>& overlay : shown)
        overlay->SetPosition((GetWidth() - overlay->GetWidth()) / 2, (GetHeight() - overlay->GetHeight()) / 2, 0, 2,
                             kEaseParam);
}

void ClsView::UpdateAnimations()
{
    opacity.Update();
    x.Update();
    y.Update();
    width.Update();
    height.Update();
}

// --------------------------------------------------------------------------------- the tree

bool ClsView::IsThisOrAncestor(const ClsView* view) const
{
    for (ClsPointer<ClsView> at = self.Lock(); !at.IsEmpty(); at = at->parent.Lock())
    {
        if (at.Raw() == view)
            return true;
    }
    return false;
}

bool ClsView::HoldsInSubtree(const ClsView* view) const
{
    for (ClsPointer<ClsView> at(const_cast<ClsView*>(view), false); !at.IsEmpty(); at = at->parent.Lock())
    {
        if (at.Raw() == this)
            return true;
    }
    return false;
}

bool ClsView::AddSubview(const ClsPointer<ClsView>& child, const ClsPointer<ClsView>& before)
{
    if (child.IsEmpty())
        return false;
    child->SetSelf(child);
    if (IsThisOrAncestor(child.Raw()) || HoldsInSubtree(child.Raw()))
        return false;
    ClsPointer<ClsView> keep(child);
    const int32_t oldScale = keep->GetScale();
    auto* beforeEntry = before.IsEmpty() ? nullptr : FindEntry(children, before.Raw());
    if (beforeEntry != nullptr)
        children.InsertBefore(beforeEntry, keep);
    else
        children.Append(keep);
    ClsPointer<ClsView> oldParent = keep->parent.Lock();
    if (!oldParent.IsEmpty())
        oldParent->RemoveSubview(keep);
    keep->parent = self;
    if (keep->GetScale() != oldScale)
        keep->NotifyScaleChanged();
    keep->SetActive(active != 0);
    // A view that comes into the tree is drawn there: a mark kept from an earlier place (or from
    // before it had one) would stop its later redraw requests on their way up.
    keep->ClearDirtyMarks();
    keep->SetNeedsRedraw(true);
    return true;
}

bool ClsView::RemoveSubview(const ClsPointer<ClsView>& child)
{
    auto* entry = child.IsEmpty() ? nullptr : FindEntry(children, child.Raw());
    if (entry == nullptr)
        return false;
    // Held until the end: emptying the entry may release the last reference.
    ClsPointer<ClsView> keep(entry->value);
    keep->LeaveHover();
    keep->SetActive(false);
    if (keep->parent == this)
        keep->parent.Clear();
    entry->value.Release();
    return true;
}

bool ClsView::RemoveAllSubviews()
{
    for (auto* entry = children.Head(); entry != nullptr; entry = entry->next)
    {
        if (entry->value.IsEmpty())
            continue;
        ClsPointer<ClsView> keep(entry->value);
        keep->LeaveHover();
        keep->SetActive(false);
        if (keep->parent == this)
            keep->parent.Clear();
        entry->value.Release();
    }
    SetNeedsRedraw(true);
    return true;
}

void ClsView::CompactSubviews()
{
    Compact(children);
    Compact(overlays);
    ClsList<ClsPointer<ClsView>> all;
    SnapshotViews(children, all);
    for (ClsPointer<ClsView>& child : all)
        child->CompactSubviews();
    SnapshotViews(overlays, all);
    for (ClsPointer<ClsView>& overlay : all)
        overlay->CompactSubviews();
}

void ClsView::SetSelf(const ClsPointer<ClsView>& pointer)
{
    if (pointer.Raw() == this)
        self = ClsWeakPointer<ClsView>(pointer);
}

// A view taken out of the tree under the pointer never hears the pointer go: without this it
// would come back later still lit, though nothing points at it any more.
void ClsView::LeaveHover()
{
    if (hovered != 0)
    {
        hovered = 0;
        OnHoverLeave();
    }
    ClsList<ClsPointer<ClsView>> all;
    SnapshotViews(children, all);
    for (ClsPointer<ClsView>& child : all)
        child->LeaveHover();
}

bool ClsView::SetActive(bool isActive)
{
    if ((active != 0) == isActive)
        return true;
    active = isActive ? 1 : 0;
    OnActive(isActive);
    ClsList<ClsPointer<ClsView>> all;
    SnapshotViews(children, all);
    for (ClsPointer<ClsView>& child : all)
        child->SetActive(isActive);
    return true;
}

void ClsView::SetLayoutFlag(uint8_t flag)
{
    if (layoutFlag == flag)
        return;
    layoutFlag = flag;
    OnLayoutFlag(flag);
    ClsList<ClsPointer<ClsView>> all;
    SnapshotViews(children, all);
    for (ClsPointer<ClsView>& child : all)
        child->SetLayoutFlag(flag);
}

void ClsView::NotifyScaleChanged()
{
    OnScaleChanged();
    ClsList<ClsPointer<ClsView>> all;
    SnapshotViews(children, all);
    for (ClsPointer<ClsView>& child : all)
        child->NotifyScaleChanged();
}

// ---------------------------------------------------------------------------------- redraw

void ClsView::PassRedrawOn()
{
    ClsPointer<ClsView> parentView = parent.Lock();
    if (!parentView.IsEmpty())
        parentView->MarkDirty();
    else
        Invalidate();
}

void ClsView::SetNeedsRedraw(bool needs)
{
    if (!needs)
    {
        dirty = 0;
        return;
    }
    contentChanged = 1;
    MarkDirty();
}

void ClsView::MarkDirty()
{
    if (dirty != 0)
        return;
    dirty = 1;
    if (updateBatch == 0)
        PassRedrawOn();
}

void ClsView::BeginUpdate()
{
    ++updateBatch;
}

bool ClsView::EndUpdate()
{
    if (updateBatch > 0)
        --updateBatch;
    if (updateBatch == 0 && dirty != 0)
    {
        PassRedrawOn();
        CompactSubviews();
    }
    return true;
}

void ClsView::ClearDirtyMarks()
{
    dirty = 0;
    contentChanged = 0;
    ClsList<ClsPointer<ClsView>> all;
    SnapshotViews(children, all);
    for (ClsPointer<ClsView>& child : all)
        child->ClearDirtyMarks();
    SnapshotViews(overlays, all);
    for (ClsPointer<ClsView>& overlay : all)
        overlay->ClearDirtyMarks();
}

// ---------------------------------------------------------------------------------- overlays

bool ClsView::ShowModal(const ClsPointer<ClsView>& overlay)
{
    if (overlay.IsEmpty())
        return false;
    CancelDrag();
    pressX = 0;
    pressY = 0;
    overlay->SetSelf(overlay);
    // What may not be a child may not be an overlay: a cycle would make drawing recurse for ever.
    if (IsThisOrAncestor(overlay.Raw()) || HoldsInSubtree(overlay.Raw()) || FindEntry(overlays, overlay.Raw()))
        return false;
    ClsPointer<ClsView> keep(overlay);
    overlays.Append(keep);
    keep->parent = self;
    keep->SetPosition((GetWidth() - keep->GetWidth()) / 2, (GetHeight() - keep->GetHeight()) / 2, 0, 2, kEaseParam);
    veil.Set(kVeilMs, 2, kEaseParam, kVeilAlpha);
    SetNeedsRedraw(true);
    keep->OnModal(true);
    return true;
}

bool ClsView::DismissModal()
{
    return DismissModal(nullptr);
}

bool ClsView::DismissModal(const ClsView* overlay)
{
    ClsListNode<ClsPointer<ClsView>>* top = nullptr;
    for (auto* entry = overlays.Head(); entry != nullptr; entry = entry->next)
    {
        if (!entry->value.IsEmpty() && (overlay == nullptr || entry->value.Raw() == overlay))
            top = entry;
    }
    if (top == nullptr)
        return false;
    ClsPointer<ClsView> keep(top->value);
    if (keep->parent == this)
        keep->parent.Clear();
    top->value.Release();
    if (GetTopOverlay().IsEmpty())
        veil.Set(kVeilMs, 2, kEaseParam, 0);
    SetNeedsRedraw(true);
    keep->OnModal(false);
    return true;
}

ClsPointer<ClsView> ClsView::GetTopOverlay() const
{
    ClsPointer<ClsView> top;
    for (const ClsPointer<ClsView>& entry : overlays)
    {
        if (!entry.IsEmpty())
            top = entry;
    }
    return top;
}

// --------------------------------------------------------------------------------- drawing

bool ClsView::BuildChild(ClsViewDraw& node, const ClsPointer<ClsView>& child, const ClsTrack* track,
                         std::vector<ClsShownChild>* now)
{
    child->UpdateAnimations();
    const double finalOpacity = child->opacity.GetFinal();
    if (std::max(child->opacity.value, finalOpacity) <= 0)
        return false;
    // Seen now or at the end of its animations, anywhere along the way.
    const double right = std::max(child->x.value, child->x.GetFinal()) + child->width.GetFinal();
    const double left = std::min(child->x.value, child->x.GetFinal());
    const double bottom = std::max(child->y.value, child->y.GetFinal()) + child->height.GetFinal();
    const double top = std::min(child->y.value, child->y.GetFinal());
    if (right < 0 || left >= GetWidth() || bottom < 0 || top >= GetHeight())
        return false;
    auto* childNode = new ClsViewDraw(child->opacity, child->x, child->y, child->width, child->height);
    node.AddDraw(childNode);
    if (track == nullptr)
    {
        child->BuildNode(*childNode, nullptr);
        return true;
    }
    // Every place the child's node can draw at until its values come to rest, as the node
    // itself reports it while it moves; only what the ancestors show of it counts.
    double x0, x1, y0, y1, w0, w1, h0, h1;
    child->x.GetRange(&x0, &x1);
    child->y.GetRange(&y0, &y1);
    child->width.GetRange(&w0, &w1);
    child->height.GetRange(&h0, &h1);
    // (Summed in 64 bits: a far-off view must not wrap around into sight.)
    const int64_t ox = track->originX;
    const int64_t oy = track->originY;
    ClsTrack inner = *track;
    inner.area = ClsRect(Within32(ox + Round(x0)), Within32(oy + Round(y0)),
                         Within32(ox + Round(x1) + std::max(Round(w1), 0)),
                         Within32(oy + Round(y1) + std::max(Round(h1), 0)));
    inner.area.Intersect(track->area);
    inner.originX = Within32(ox + Round(child->x.value));
    inner.originY = Within32(oy + Round(child->y.value));
    ClsShownChild shown;
    shown.serial = child->serial_;
    shown.area = inner.area;
    shown.opacity = child->opacity.value;
    shown.finalOpacity = finalOpacity;
    shown.fade = FadeDigest(child->opacity);
    shown.motion = MotionDigest(*child);
    for (const ClsValueTransition& t : child->opacity.transitions)
        shown.fadeEnd = std::max(shown.fadeEnd, t.end);
    now->push_back(shown);
    child->BuildNode(*childNode, &inner);
    return true;
}

void ClsView::BuildDraw(ClsViewDraw& node)
{
    BuildNode(node, nullptr);
}

void ClsView::BuildDraw(ClsViewDraw& node, ClsRect& changed)
{
    ClsRectSet parts;
    BuildDraw(node, parts);
    changed.Union(parts.Bounds());
}

void ClsView::BuildDraw(ClsViewDraw& node, ClsRectSet& changed)
{
    int32_t nx = 0, ny = 0, nw = 0, nh = 0;
    node.GetRect(&nx, &ny, &nw, &nh);
    ClsRectSet found;
    ClsTrack track;
    track.area = ClsRect(0, 0, std::max(nw, 0), std::max(nh, 0));
    track.changed = &found;
    // A first build, or one at another size, draws everything.
    if (shownArea_.IsEmpty() || shownArea_ != track.area)
        found.Union(track.area);
    shownArea_ = track.area;
    BuildNode(node, &track);
    found.Intersect(track.area);
    changed.Union(found);
}

namespace
{
// Adds the digests of the nodes after `after` (from the first when null) up to and including
// `last` (none when last is after); false when one of them cannot give a digest.
bool DigestNodes(const ClsList<ClsDraw*>& nodes, ClsListNode<ClsDraw*>* after, ClsListNode<ClsDraw*>* last,
                 ClsDrawDigest& digest)
{
    bool known = true;
    if (last == after)
        return known;
    for (auto* entry = after == nullptr ? nodes.Head() : after->next; entry != nullptr; entry = entry->next)
    {
        const uint64_t signature = entry->value->Signature();
        known = known && signature != 0;
        digest.AddInt(static_cast<int64_t>(signature));
        if (entry == last)
            break;
    }
    return known;
}
} // namespace

void ClsView::BuildNode(ClsViewDraw& node, const ClsTrack* track)
{
    dirty = 0;
    ClsTrack mine;
    if (track != nullptr)
    {
        mine = *track;
        mine.marked = track->marked || contentChanged != 0;
        contentChanged = 0;
    }
    // What the children show now goes into the vector that held the build before last's, so
    // that a tracked build allocates none once the vectors have grown.
    std::vector<ClsShownChild> now;
    if (track != nullptr)
    {
        now.swap(spareShown_);
        now.clear();
    }
    auto* const start = node.children.Tail();
    Draw(node);
    auto* const ownEnd = node.children.Tail();
    {
        ClsStackedSnapshot all(children);
        if (track != nullptr)
            now.reserve(all.Count() + static_cast<size_t>(overlays.Count()));
        for (size_t i = 0; i < all.Count(); ++i)
        {
            const ClsPointer<ClsView> child = all.Take(i);
            if (!BuildChild(node, child, track != nullptr ? &mine : nullptr, &now))
                child->ClearDirtyMarks();
        }
    }
    auto* const childrenEnd = node.children.Tail();
    DrawOverlay(node);

    // The veil under the overlays, only while it shows or moves: a view that never had one
    // (nearly all of them) adds nothing to draw, copy, compare and free at every build.
    if (veil.IsRunning() || veil.value > 0)
    {
        ClsAnimatedColour veilColour(ColourAccent.hue, 0.5f, 0.2f);
        node.AddDraw(
            new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(), veilColour, veil));
    }
    auto* const overEnd = node.children.Tail();

    {
        ClsStackedSnapshot all(overlays);
        for (size_t i = 0; i < all.Count(); ++i)
        {
            const ClsPointer<ClsView> overlay = all.Take(i);
            if (!BuildChild(node, overlay, track != nullptr ? &mine : nullptr, &now))
                overlay->ClearDirtyMarks();
        }
    }
    if (track == nullptr)
        return;

    // The view's own nodes, under and over its children: drawn again where they differ from
    // last time, or (not telling) when a redraw was asked for here or above.
    ClsDrawDigest digest;
    bool known = DigestNodes(node.children, start, ownEnd, digest);
    digest.AddInt(-1);
    known = DigestNodes(node.children, childrenEnd, overEnd, digest) && known;
    const uint64_t signature = known ? digest.Get() : 0;
    if (signature == 0 ? mine.marked : signature != ownSignature_)
        mine.changed->Union(mine.area);
    ownSignature_ = signature;
    CompareShown(mine, now);
    // now holds what the last build showed: its vector serves the next build.
    spareShown_.swap(now);
}

void ClsView::CompareShown(const ClsTrack& track, std::vector<ClsShownChild>& now)
{
    ClsRectSet& changed = *track.changed;
    std::vector<uint8_t>& matched = MatchedScratch();
    matched.assign(shown_.size(), 0);
    std::unordered_map<uint64_t, size_t> index; // built at the first entry out of order
    size_t hint = 0;
    size_t previous = 0;
    bool anyMatched = false;
    bool restacked = false;
    for (const ClsShownChild& entry : now)
    {
        size_t found = shown_.size();
        if (hint < shown_.size() && shown_[hint].serial == entry.serial)
            found = hint;
        else
        {
            if (index.empty())
            {
                for (size_t i = 0; i < shown_.size(); ++i)
                    index.emplace(shown_[i].serial, i);
            }
            auto at = index.find(entry.serial);
            if (at != index.end() && matched[at->second] == 0)
                found = at->second;
        }
        if (found == shown_.size())
        {
            // New here: drawn wherever it can be.
            changed.Union(entry.area);
            continue;
        }
        matched[found] = 1;
        hint = found + 1;
        if (anyMatched && found < previous)
            restacked = true;
        previous = found;
        anyMatched = true;
        const ClsShownChild& old = shown_[found];
        // A fade that was running last time and runs on unchanged is reported by the tree
        // drawing it (only where the child draws), pass by pass: the frame already holds it.
        // So was one that has ended since at the opacity it was going to.
        const bool sameFade = old.fade != 0 && (old.fade == entry.fade || (entry.fade == 0 &&
                                                                          entry.opacity == old.finalOpacity));
        // A move that has just begun: a child larger than what shows of it (a scroll view's
        // content) covers the same area wherever it is, and its nodes sit where they were until
        // the move gets under way; the tree draws the move pass by pass only once it is drawn.
        const bool newMotion = entry.motion != 0 && entry.motion != old.motion;
        if (old.area != entry.area || old.finalOpacity != entry.finalOpacity ||
            (old.opacity != entry.opacity && !sameFade) || newMotion)
        {
            changed.Union(old.area);
            changed.Union(entry.area);
        }
    }
    // Gone, hidden or out of sight: what they covered shows what lies under them now. A child
    // whose fade out has ended by now draws nothing either way, and the trees drawing the fade
    // reported it to its end.
    const uint64_t tick = GetTickCountMs();
    for (size_t i = 0; i < shown_.size(); ++i)
    {
        const ClsShownChild& old = shown_[i];
        const bool fadedOut = old.fade != 0 && old.finalOpacity <= 0 && tick >= old.fadeEnd;
        if (matched[i] == 0 && !fadedOut)
            changed.Union(old.area);
    }
    // Children in another order overlap otherwise.
    if (restacked)
        changed.Union(track.area);
    shown_.swap(now);
}

// ------------------------------------------------------------------------------------ input

namespace
{
// The point in the child's coordinates: the child's current position, rounded, after its
// animations were brought up to date.
void ToChild(ClsView& child, int32_t x, int32_t y, int32_t& cx, int32_t& cy)
{
    child.UpdateAnimations();
    cx = x - Round(child.x.value);
    cy = y - Round(child.y.value);
}

bool Inside(const ClsView& view, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < view.GetWidth() && y < view.GetHeight();
}

// The children from the top of the drawing order down, as counted copies: handlers may change
// the list while the walk goes on.
void TopFirst(const ClsList<ClsPointer<ClsView>>& list, std::vector<ClsPointer<ClsView>>& out)
{
    out.clear();
    for (auto* node = list.Tail(); node != nullptr; node = node->prev)
    {
        if (!node->value.IsEmpty())
            out.push_back(node->value);
    }
}

// A child of the walk's copy that a handler has taken out of the view meanwhile is passed over:
// it can no longer be pressed, hovered or become a candidate.
bool Detached(const ClsView& child, const ClsView* parentView)
{
    return child.parent != parentView;
}
} // namespace

bool ClsView::PressWalk(int32_t px, int32_t py)
{
    if (!Inside(*this, px, py))
        return false;
    ClsPointer<ClsView> keep = GetSelf();
    ClsPointer<ClsView> overlay = GetTopOverlay();
    if (!overlay.IsEmpty())
    {
        int32_t ox = 0, oy = 0;
        ToChild(*overlay, px, py, ox, oy);
        if (overlay->PressWalk(ox, oy))
            return true;
    }
    else
    {
        if (InterceptDown(px, py))
            return true;
        std::vector<ClsPointer<ClsView>> all;
        TopFirst(children, all);
        for (ClsPointer<ClsView>& child : all)
        {
            if (Detached(*child, this))
                continue;
            int32_t cx = 0, cy = 0;
            ToChild(*child, px, py, cx, cy);
            // A child made inactive under an active view is on its way out (a screen or pane
            // sliding away). It is done with, so it takes no press; and it is still drawn on
            // top, so a press on it must not reach a control hidden beneath it either.
            if (child->active == 0 && active != 0)
            {
                if (Inside(*child, cx, cy))
                    return true;
                continue;
            }
            if (child->PressWalk(cx, cy))
                return true;
        }
    }
    // Nothing inside took the press: this view may be a candidate (the innermost willing one,
    // as children decided first).
    if (DragCandidate().IsEmpty() && WantsDrag(px, py))
    {
        DragCandidate() = keep;
        pressX = px;
        pressY = py;
    }
    if (ClickCandidate().IsEmpty() && IsClickable(px, py))
    {
        ClickCandidate() = keep;
        pressX = px;
        pressY = py;
    }
    return false;
}

bool ClsView::MouseDown(int32_t px, int32_t py)
{
    ClsPointer<ClsView> keep = GetSelf();
    Dragging() = false;
    // A candidate left from a press whose release never came through (its view was taken out
    // of the tree meanwhile) must not block this press.
    DragCandidate().Release();
    ClickCandidate().Release();
    bool result = PressWalk(px, py);

    ClsView* focusBefore = CurrentFocusView();
    ClsPointer<ClsView> click = ClickCandidate();
    if (!click.IsEmpty() && (DragCandidate().IsEmpty() || DragCandidate() == click))
    {
        // The point in the candidate's coordinates, through its ancestors below this root.
        int32_t cx = px, cy = py;
        for (ClsPointer<ClsView> at = click; !at.IsEmpty() && at.Raw() != this; at = at->GetParent())
        {
            cx -= static_cast<int32_t>(at->x.value);
            cy -= static_cast<int32_t>(at->y.value);
        }
        ClickCandidate().Release();
        result = click->OnClick(cx, cy);
    }
    // Pressing anything but the focus view takes the focus away, unless the press's own click
    // gave it to another view.
    if (!click.IsEmpty() && click.Raw() != focusBefore && CurrentFocusView() == focusBefore)
        ClearFocusView();
    return result;
}

bool ClsView::MoveWalk(int32_t px, int32_t py)
{
    ClsPointer<ClsView> keep = GetSelf();
    if (DragCandidate().Raw() == this)
    {
        const int32_t dx = px - pressX;
        const int32_t dy = py - pressY;
        if (dx > 5 || dx < -5 || dy > 5 || dy < -5 || ClickCandidate().IsEmpty())
        {
            Dragging() = true;
            OnDrag(px, py, dx, dy);
            ClickCandidate().Release();
        }
        return false;
    }
    const bool inside = Inside(*this, px, py);
    const bool wasHovered = hovered != 0;
    if (DragCandidate().IsEmpty())
    {
        if (inside)
        {
            if (hovered == 0)
            {
                hovered = 1;
                OnHoverEnter();
            }
            if (OnHover(px, py))
                return true;
        }
        else if (hovered != 0)
        {
            hovered = 0;
            OnHoverLeave();
        }
    }
    if (!inside && DragCandidate().IsEmpty() && !wasHovered)
        return false;
    ClsPointer<ClsView> overlay = GetTopOverlay();
    if (!overlay.IsEmpty())
    {
        int32_t ox = 0, oy = 0;
        ToChild(*overlay, px, py, ox, oy);
        return overlay->MoveWalk(ox, oy);
    }
    std::vector<ClsPointer<ClsView>> all;
    TopFirst(children, all);
    for (ClsPointer<ClsView>& child : all)
    {
        if (Detached(*child, this))
            continue;
        int32_t cx = 0, cy = 0;
        ToChild(*child, px, py, cx, cy);
        if (child->MoveWalk(cx, cy))
            return true;
    }
    return false;
}

bool ClsView::MouseMove(int32_t px, int32_t py)
{
    return MoveWalk(px, py);
}

bool ClsView::ReleaseWalk(int32_t px, int32_t py, float vx, float vy)
{
    ClsPointer<ClsView> keep = GetSelf();
    if (DragCandidate().Raw() == this)
    {
        pressX = 0;
        pressY = 0;
        OnDragEnd(px, py, vx, vy);
        DragCandidate().Release();
    }
    if (ClickCandidate().Raw() == this)
    {
        const bool clicked = Inside(*this, px, py) && OnClick(px, py);
        ClickCandidate().Release();
        if (clicked)
            return true;
    }
    ClsPointer<ClsView> overlay = GetTopOverlay();
    if (!overlay.IsEmpty())
    {
        int32_t ox = 0, oy = 0;
        ToChild(*overlay, px, py, ox, oy);
        return overlay->ReleaseWalk(ox, oy, vx, vy);
    }
    if (InterceptUp(px, py))
        return true;
    std::vector<ClsPointer<ClsView>> all;
    TopFirst(children, all);
    for (ClsPointer<ClsView>& child : all)
    {
        if (Detached(*child, this))
            continue;
        int32_t cx = 0, cy = 0;
        ToChild(*child, px, py, cx, cy);
        if (child->ReleaseWalk(cx, cy, vx, vy))
            return true;
    }
    return false;
}

bool ClsView::MouseUp(int32_t px, int32_t py, float vx, float vy)
{
    ClsPointer<ClsView> keep = GetSelf();
    ClsPointer<ClsView> click = ClickCandidate();
    if (!Dragging() && !click.IsEmpty() && click.Raw() != CurrentFocusView())
        ClearFocusView();
    const bool result = ReleaseWalk(px, py, vx, vy);
    Dragging() = false;
    // Whatever the walk did not reach (a candidate taken out of the tree) is let go too.
    DragCandidate().Release();
    ClickCandidate().Release();
    return result;
}

bool ClsView::MouseWheel(int32_t px, int32_t py, int32_t delta)
{
    if (!Inside(*this, px, py))
        return false;
    ClsPointer<ClsView> keep = GetSelf();
    ClsPointer<ClsView> overlay = GetTopOverlay();
    if (!overlay.IsEmpty())
    {
        int32_t ox = 0, oy = 0;
        ToChild(*overlay, px, py, ox, oy);
        return overlay->MouseWheel(ox, oy, delta);
    }
    // The outermost view that wants the wheel takes it.
    if (OnWheel(delta))
        return true;
    std::vector<ClsPointer<ClsView>> all;
    TopFirst(children, all);
    for (ClsPointer<ClsView>& child : all)
    {
        if (Detached(*child, this))
            continue;
        int32_t cx = 0, cy = 0;
        ToChild(*child, px, py, cx, cy);
        if (child->MouseWheel(cx, cy, delta))
            return true;
    }
    return false;
}

bool ClsView::QueryCursorAt(int32_t px, int32_t py, int32_t* kind)
{
    if (!Inside(*this, px, py))
        return false;
    ClsPointer<ClsView> keep = GetSelf();
    auto contains = [](ClsView& view, int32_t cx, int32_t cy) { return Inside(view, cx, cy); };
    ClsPointer<ClsView> overlay = GetTopOverlay();
    if (!overlay.IsEmpty())
    {
        int32_t ox = 0, oy = 0;
        ToChild(*overlay, px, py, ox, oy);
        if (contains(*overlay, ox, oy) && overlay->QueryCursorAt(ox, oy, kind))
            return true;
    }
    if (QueryCursor(px, py, kind))
        return true;
    std::vector<ClsPointer<ClsView>> all;
    TopFirst(children, all);
    for (ClsPointer<ClsView>& child : all)
    {
        if (Detached(*child, this))
            continue;
        int32_t cx = 0, cy = 0;
        ToChild(*child, px, py, cx, cy);
        if (!contains(*child, cx, cy))
            continue;
        child->QueryCursorAt(cx, cy, kind);
        // An opaque child hides what lies behind it; a partly transparent one lets those
        // behind have their say too.
        if (child->opacity.value == 1.0)
            return true;
    }
    return false;
}
