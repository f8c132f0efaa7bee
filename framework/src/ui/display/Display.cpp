#include "ui/display/Display.h"

#include "core/Application.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/MessageRecords.h"
#include "platform/LargePages.h"
#include "platform/TickCount.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/DisplayView.h"
#include "ui/views/InputState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// While the window system has not taken the last frame, how often a pass looks whether it has,
// and after how long without its word it is asked outright (waiting for its answer).
constexpr std::chrono::microseconds kLookAgain(500);
constexpr std::chrono::milliseconds kLongestSilence(500);
// How long after a change, by the animations' clock, their frames come as fast as they can.
constexpr uint64_t kQuickAfterChangeMs = 16;

// Redraw requests of every display, on the application thread. A build may ask for another
// (one display's tree changing a view of the other): each display that asked is remembered and
// built after the running build, none is lost and none nests.
bool building = false;
std::vector<ClsDisplay*> requested;

// The developers' check of drawing only what changed, on with CANTILUNE_CHECK_FRAMES=1.
bool CheckingFrames()
{
    static const bool on = []
    {
        const char* value = std::getenv("CANTILUNE_CHECK_FRAMES");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void ForgetRequest(ClsDisplay* display)
{
    requested.erase(std::remove(requested.begin(), requested.end(), display), requested.end());
}
} // namespace

ClsDisplay::ClsDisplay() : thread(this)
{
}

ClsDisplay::~ClsDisplay()
{
    CloseDisplay();
    ForgetRequest(this);
    FreeLargePages(frameBuffer, static_cast<size_t>(framePixelCount) * 4);
    frameBuffer = nullptr;
}

// ------------------------------------------------------------------------------------ hooks

void ClsDisplay::OnThreadStart()
{
}

void ClsDisplay::OnThreadStop()
{
}

void ClsDisplay::PrepareFrameBuffer(ClsSurface& surface, const ClsRect&)
{
    const int64_t s = surface.scale;
    const int64_t w = surface.right;
    const int64_t h = surface.bottom;
    const int64_t needed = w * h * s * s;
    if (needed != framePixelCount)
    {
        FreeLargePages(frameBuffer, static_cast<size_t>(framePixelCount) * 4);
        frameBuffer = nullptr;
        framePixelCount = 0;
        // The whole frame is drawn at once into it: in huge pages that costs a few page faults
        // where small ones cost one per 4 KiB (a first frame's largest single cost).
        if (needed > 0 && needed * 4 <= INT32_MAX)
            frameBuffer = static_cast<uint8_t*>(AllocateLargePages(static_cast<size_t>(needed) * 4));
        if (frameBuffer != nullptr)
            framePixelCount = needed;
        else if (needed > 0)
            Log("Error: ClsDisplay frame buffer of %lld pixels not allocated\n", static_cast<long long>(needed));
    }
    surface.pixels = frameBuffer;
    surface.owns = false;
    surface.stride = static_cast<int32_t>(w * s * 4);
    surface.size = frameBuffer != nullptr ? static_cast<int32_t>(h * s * surface.stride) : 0;
}

void ClsDisplay::Present(const ClsSurface&, const ClsRect&)
{
}

void ClsDisplay::PresentParts(const ClsSurface& frame, const ClsRectSet& parts)
{
    if (parts.IsEmpty())
        Present(frame, ClsRect());
    for (const ClsRect& part : parts)
        Present(frame, part);
}

bool ClsDisplay::FinishPresents(bool)
{
    return true;
}

void ClsDisplay::ForgetShown(const ClsRect&)
{
}

std::chrono::microseconds ClsDisplay::RefreshInterval()
{
    return std::chrono::microseconds(16667);
}

void ClsDisplay::OnHint(int32_t)
{
}

void ClsDisplay::ShownChanged()
{
    bool isShown = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        isShown = view.IsEmpty() ? false : view->shown != 0;
    }
    PostToApplication(MessageShown, isShown ? 1 : 0);
}

void ClsDisplay::MonitorChanged()
{
}

void ClsDisplay::FullScreenChanged()
{
}

void ClsDisplay::OnViewActivated()
{
}

int32_t ClsDisplay::GetMonitorCount()
{
    return 1;
}

// ------------------------------------------------------------------------------- operations

bool ClsDisplay::PostToApplication(int32_t type, int32_t data)
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr || !application->GetLoop().IsRunning())
        return false;
    return application->GetLoop().Post(this, type, data, 0);
}

void ClsDisplay::SetView(const ClsPointer<ClsDisplayView>& newView)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!view.IsEmpty() && view.Raw() != newView.Raw())
            view->display = nullptr;
        view = newView;
        viewAttached_ = !view.IsEmpty();
        if (!view.IsEmpty())
            view->display = this;
    }
    thread.Start();
}

void ClsDisplay::ForgetView(ClsDisplayView* gone)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (view.Raw() != gone)
        return;
    // The view is being destroyed: nothing counts it any more, so letting the pointer go
    // deletes nothing.
    view = ClsPointer<ClsDisplayView>();
    viewAttached_ = false;
}

bool ClsDisplay::IsShown()
{
    if (IsFileDialogOpen())
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return !view.IsEmpty() && view->shown != 0 && view->monitor != 0;
}

void ClsDisplay::PostShown(bool isShown)
{
    if (IsFileDialogOpen())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (view.IsEmpty())
            return;
    }
    PostToApplication(MessageShown, isShown ? 1 : 0);
}

int32_t ClsDisplay::GetScale()
{
    if (IsFileDialogOpen())
        return 1;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return scale;
}

int32_t ClsDisplay::GetCursorKind()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return cursorKind;
}

void ClsDisplay::StoreSize(int32_t newWidth, int32_t newHeight)
{
    if (IsFileDialogOpen())
        return;
    bool post = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        width = newWidth;
        height = newHeight;
        scale = 1;
        layoutFlag = 0;
        if (resizePosted == 0)
        {
            resizePosted = 1;
            post = true;
        }
    }
    if (post && !PostToApplication(MessageResize, 0))
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        resizePosted = 0;
    }
}

void ClsDisplay::NextVelocity(int32_t px, int32_t py, int32_t time, float& vx, float& vy) const
{
    const float elapsed = static_cast<float>(std::max(0, time - sampleTime));
    float newX = velocityX;
    float newY = velocityY;
    if (elapsed != 0)
    {
        newX = static_cast<float>(px - sampleX) / elapsed;
        newY = static_cast<float>(py - sampleY) / elapsed;
    }
    // Smoothed while the pointer was already moving along either axis (a vertical flick as
    // much as a sideways one).
    if (velocityX != 0 || velocityY != 0)
    {
        vx = 0.25f * velocityX + 0.75f * newX;
        vy = 0.25f * velocityY + 0.75f * newY;
    }
    else
    {
        vx = newX;
        vy = newY;
    }
}

void ClsDisplay::PostMouseDown(int32_t px, int32_t py, int32_t time)
{
    if (IsFileDialogOpen())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        sampleTime = time;
        sampleX = px;
        sampleY = py;
        velocityX = 0;
        velocityY = 0;
        moveOpen = false;
    }
    auto* record = new ClsPointerRecord;
    record->x = px;
    record->y = py;
    PostRecord(MessagePress, record);
}

std::pair<int32_t, int32_t> ClsDisplay::TakePendingMove()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (pendingMoves.empty())
        return {0, 0};
    const std::pair<int32_t, int32_t> place = pendingMoves.front();
    pendingMoves.pop_front();
    if (pendingMoves.empty())
        moveOpen = false;
    return place;
}

void ClsDisplay::PostMouseMove(int32_t px, int32_t py, int32_t time)
{
    if (IsFileDialogOpen())
        return;
    bool post = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        float vx = 0, vy = 0;
        NextVelocity(px, py, time, vx, vy);
        velocityX = vx;
        velocityY = vy;
        sampleTime = time;
        sampleX = px;
        sampleY = py;
        if (moveOpen && !pendingMoves.empty())
        {
            pendingMoves.back() = {px, py};
        }
        else
        {
            pendingMoves.push_back({px, py});
            moveOpen = true;
            post = true;
        }
    }
    if (post && !PostToApplication(MessageMove, 0))
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!pendingMoves.empty())
            pendingMoves.pop_back();
        moveOpen = false;
    }
}

void ClsDisplay::PostMouseUp(int32_t px, int32_t py, int32_t time)
{
    if (IsFileDialogOpen())
        return;
    auto* record = new ClsPointerRecord;
    record->x = px;
    record->y = py;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        NextVelocity(px, py, time, record->vx, record->vy);
        sampleTime = 0;
        sampleX = 0;
        sampleY = 0;
        velocityX = 0;
        velocityY = 0;
        moveOpen = false;
    }
    PostRecord(MessageRelease, record);
}

void ClsDisplay::PostWheel(int32_t px, int32_t py, int32_t delta)
{
    if (IsFileDialogOpen())
        return;
    auto* record = new ClsPointerRecord;
    record->x = px;
    record->y = py;
    record->delta = delta;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        moveOpen = false;
    }
    PostRecord(MessageWheel, record);
}

void ClsDisplay::RequestExpose(const ClsRect& area)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        exposed_.Union(area);
    }
    thread.Wake();
}

void ClsDisplay::CloseDisplay()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!view.IsEmpty())
            view->display = nullptr;
        viewAttached_ = false;
    }
    thread.Stop();
    ClsPointer<ClsDisplayView> old;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        old.Swap(view);
        delete pendingTree;
        pendingTree = nullptr;
        treeWaiting_ = false;
        pendingDirty.Clear();
        preparing_.clear();
    }
    FreeRetiredTrees();
    Detach();
    ForgetRequest(this);
}

int32_t ClsDisplay::PresentCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return presents_;
}

bool ClsDisplay::HasPendingTree()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return pendingTree != nullptr;
}

// ----------------------------------------------------------------- application-loop messages

bool ClsDisplay::PostRecord(int32_t type, ClsPointerRecord* record)
{
    record->tick = GetTickCountMs();
    const int32_t handle = PutOwnedRecord(this, record);
    if (PostToApplication(type, handle))
        return true;
    delete TakeRecord<ClsPointerRecord>(handle);
    return false;
}

bool ClsDisplay::AskCanClose()
{
    ClsApplication* application = ClsApplication::GetInstance();
    if (application == nullptr || !application->GetLoop().IsRunning())
        return true;
    bool answer = true;
    const int32_t handle = PutBorrowedRecord(this, &answer);
    if (!application->GetLoop().Send(this, MessageCloseQuery, handle))
    {
        TakeRecord<bool>(handle);
        return true;
    }
    return answer;
}

bool ClsDisplay::OnMessage(int32_t type, int32_t data)
{
    const bool carriesRecord = type == MessagePress || type == MessageRelease || type == MessageWheel;
    ClsPointerRecord* record = carriesRecord ? TakeRecord<ClsPointerRecord>(data) : nullptr;
    if (carriesRecord && record == nullptr)
        return false;
    if (type == MessageCloseQuery)
    {
        bool* answer = TakeRecord<bool>(data);
        ClsApplication* application = ClsApplication::GetInstance();
        if (answer != nullptr)
            *answer = application == nullptr || application->CanClose();
        return true;
    }
    if (type == MessageShown)
    {
        if (!view.IsEmpty())
            view->SetActive(data != 0);
        return true;
    }
    if (type < MessageResize || type > MessageWheel)
        return false;
    if (view.IsEmpty())
    {
        if (type == MessageResize || type == MessageMove)
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (type == MessageResize)
                resizePosted = 0;
            else
                TakePendingMove();
        }
        if (carriesRecord)
            delete record;
        return false;
    }

    // The root view is held for the whole message: a handler may let its display go.
    ClsPointer<ClsDisplayView> root(view);
    root->CompactSubviews();
    root->BeginUpdate();
    bool result = true;
    if (carriesRecord)
        SetInputTick(record->tick);
    switch (type)
    {
    case MessageResize:
    {
        uint8_t flag = 0;
        int32_t w = 0, h = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            flag = layoutFlag;
            w = width;
            h = height;
            resizePosted = 0;
        }
        root->SetLayoutFlag(flag);
        root->SetSize(w, h, 0, 1.2);
        root->SetNeedsRedraw(true);
        break;
    }
    case MessagePress:
        result = root->MouseDown(record->x, record->y);
        break;
    case MessageMove:
    {
        int32_t px = 0, py = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            const std::pair<int32_t, int32_t> place = TakePendingMove();
            px = place.first;
            py = place.second;
        }
        root->MouseMove(px, py);
        int32_t kind = 0;
        result = root->QueryCursorAt(px, py, &kind);
        std::lock_guard<std::recursive_mutex> lock(mutex);
        cursorKind = kind;
        break;
    }
    case MessageRelease:
        result = root->MouseUp(record->x, record->y, record->vx, record->vy);
        break;
    case MessageWheel:
        result = root->MouseWheel(record->x, record->y, record->delta);
        break;
    default:
        break;
    }
    if (carriesRecord)
        SetInputTick(0);
    root->EndUpdate();
    root->CompactSubviews();
    if (carriesRecord)
        delete record;
    return result;
}

// ---------------------------------------------------------------------------------- redraw

bool ClsDisplay::Redraw(bool whole)
{
    if (IsFileDialogOpen())
        return false;
    if (whole)
        wholeRequested_ = true;
    if (std::find(requested.begin(), requested.end(), this) == requested.end())
        requested.push_back(this);
    if (building)
        return true;
    building = true;
    while (!requested.empty())
    {
        ClsDisplay* next = requested.front();
        requested.erase(requested.begin());
        next->BuildTree();
    }
    building = false;
    return true;
}

void ClsDisplay::BuildTree()
{
    int32_t w = 0, h = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        w = width;
        h = height;
    }
    if (view.IsEmpty() || w <= 0 || h <= 0)
        return;
    ClsPointer<ClsDisplayView> root(view);
    // The whole tree is built at one moment: every animated value it brings up to date reads the
    // same tick, and the clock once rather than for each value of each view.
    ClsFrameTick moment;
    auto* tree = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(w),
                                 ClsAnimatedValue(h));
    ClsRectSet changed;
    root->BuildDraw(*tree, changed);
    const ClsRect whole(0, 0, w, h);
    if (wholeRequested_ || builtRoot_ != root.Raw() || builtWidth_ != w || builtHeight_ != h)
        changed.Union(whole);
    wholeRequested_ = false;
    builtRoot_ = root.Raw();
    builtWidth_ = w;
    builtHeight_ = h;
    ClsDraw* replaced = nullptr;
    const bool rendering = thread.IsRunning();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // The render thread frees the replaced tree after its present; when it has not run since
        // the last build (it is busy or stopped), the replaced tree is freed here instead, so no
        // more than two ever wait.
        if (pendingTree != nullptr)
        {
            if (retiredTrees.size() >= 2 || !rendering)
                replaced = pendingTree;
            else
                retiredTrees.push_back(pendingTree);
        }
        pendingTree = tree;
        treeWaiting_ = true;
        // What the tree replaced had still to draw stays to be drawn.
        pendingDirty.Union(changed);
        pendingDirty.Intersect(whole);
    }
    if (rendering)
        thread.Wake();
    delete replaced;
}

// --------------------------------------------------------------------------- render thread

void ClsDisplay::RenderFrame()
{
    // A frame presented while the window system still reads the last one would wait for it (the
    // image it travels through is in use) or queue behind it, and the window system would fall
    // further behind with every frame. The pass waits without holding this thread; whatever the
    // trees change meanwhile goes in the one frame drawn once the last has been taken.
    if (!LastPresentTaken())
        return;
    if (frameDueSet_)
    {
        // Woken before an animation's next frame is due with nothing new to draw (texts to
        // prepare, say): the frame stays where it was due.
        bool changes = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            changes = treeWaiting_ || !exposed_.IsEmpty();
        }
        if (!changes && std::chrono::steady_clock::now() < frameDue_)
        {
            thread.WakeAt(frameDue_);
            return;
        }
    }
    ClsDraw* tree = nullptr;
    ClsRectSet dirty;
    ClsRect exposed;
    int32_t w = 0, h = 0, s = 1;
    bool attached = false;
    bool built = false; // a tree built since the last pass: a change
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        tree = pendingTree;
        dirty = pendingDirty;
        built = treeWaiting_;
        treeWaiting_ = false;
        pendingTree = nullptr;
        pendingDirty.Clear();
        w = width;
        h = height;
        s = scale;
        attached = viewAttached_;
        exposed = exposed_;
        exposed_ = ClsRect();
    }
    if (!exposed.IsEmpty())
        ForgetShown(exposed);
    ClsSurface surface;
    surface.left = 0;
    surface.top = 0;
    surface.right = w;
    surface.bottom = h;
    surface.scale = s;
    surface.stride = w * s * 4;

    if (tree == nullptr)
    {
        // Only an uncovered area to show again, from the frame as it was last drawn.
        exposed.Intersect(ClsRect(0, 0, frameWidth, frameHeight));
        if (!exposed.IsEmpty() && frameBuffer != nullptr && frameWidth == w && frameHeight == h)
        {
            PrepareFrameBuffer(surface, exposed);
            Present(surface, exposed);
            ++unconfirmed_;
            ConfirmPresents(true);
        }
        return;
    }

    int32_t tx = 0, ty = 0, tw = 0, th = 0;
    if (!tree->GetRect(&tx, &ty, &tw, &th) || tw != w || th != h)
    {
        // Built for another size: the resize brings a tree of the right one, which draws this
        // one's area too (the size may come back before it is built).
        delete tree;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            pendingDirty.Union(dirty);
        }
        FreeRetiredTrees();
        return;
    }

    const ClsRect whole(0, 0, w, h);
    // A frame of another size (or none yet) holds nothing of this one.
    if (frameWidth != w || frameHeight != h || frameScale != s)
        dirty.Union(whole);
    // What changed outside the tree since its last pass (a video's newer picture) is drawn too.
    int32_t lookAgain = 0;
    ClsRect outside;
    tree->CollectChanges(outside, &lookAgain);
    dirty.Union(outside);
    dirty.Intersect(whole);
    PrepareFrameBuffer(surface, dirty.Bounds());
    ClsRectSet changed;
    int32_t delay = 0;
    const bool drawn = attached && surface.pixels != nullptr;
    const std::chrono::steady_clock::time_point drawnAt = std::chrono::steady_clock::now();
    uint64_t drawnTick = 0;
    if (drawn)
    {
        // Every node of the pass draws at one moment, the parts of the area one by one: each
        // draws the tree from the bottom up inside its own rectangle. An animation's values are
        // taken at this moment, however long after the last frame it comes, so a frame left out
        // or late never slows it down.
        ClsFrameTick moment;
        drawnTick = GetTickCountMs();
        if (built)
        {
            changeTick_ = drawnTick;
            changeSeen_ = true;
        }
        for (const ClsRect& part : dirty)
            tree->DrawParts(surface, 255, part, changed, &delay);
        ClsDraw::RequestFrame(&delay, lookAgain);
        frameWidth = w;
        frameHeight = h;
        frameScale = s;
        if (CheckingFrames() && !dirty.Covers(whole))
            CheckFrame(*tree, w, h, s);
        ClsRectSet shown = dirty;
        shown.Union(exposed);
        shown.Intersect(whole);
        // What earlier passes presented and the window system has taken by now counts (nothing
        // is waited for here: this frame goes first).
        ConfirmPresents(false);
        PresentParts(surface, shown);
        ++unconfirmed_;
    }

    bool newer = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (pendingTree != nullptr)
        {
            // A newer tree arrived meanwhile: it is drawn at once, also where this one was still
            // moving.
            delete tree;
            pendingDirty.Union(drawn ? changed : dirty);
            newer = true;
        }
        else
        {
            pendingTree = tree;
            // Not drawn (no pixels): the same area waits for the next pass.
            pendingDirty = drawn ? changed : dirty;
        }
    }
    if (newer)
        thread.Wake();
    else if (delay < 0)
    {
        // The next frame of an animation, no sooner than the display shows one: more frames
        // than it shows would only keep this thread and the window system busy (and the window
        // system's other clients waiting) for frames nobody sees.
        thread.WakeAt(NextFrameDue(drawnAt, drawnTick));
    }
    else
    {
        frameDueSet_ = false;
        if (delay > 0)
            thread.WakeAfter(delay);
    }
    FreeRetiredTrees();
    // A pass that follows soon (a newer tree, the next frame of an animation) does not wait for
    // the window system to take this frame: the frame is on its way, and the window system is
    // left to show it rather than to answer this thread first; the next pass looks before it
    // draws. Otherwise, with time to spare before the next pass, it is waited for, so that what
    // has been presented has been shown.
    ConfirmPresents(!newer && delay >= 0);
}

void ClsDisplay::PrepareText(const ClsString& fontFile, int32_t pixelSize, const ClsString& text,
                             int32_t shadow)
{
    if (fontFile.IsEmpty() || pixelSize <= 0 || text.IsEmpty())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        preparing_.push_back({fontFile, pixelSize, text, shadow});
        while (preparing_.size() > kMaxPreparedTexts)
            preparing_.pop_front();
    }
    if (thread.IsRunning())
        thread.Wake();
}

void ClsDisplay::PrepareTexts()
{
    for (;;)
    {
        PreparedText next;
        int32_t s = 1;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            // A frame to draw goes first: each text waits at most one other's glyphs.
            if (preparing_.empty() || treeWaiting_ || !exposed_.IsEmpty())
                return;
            next = std::move(preparing_.front());
            preparing_.pop_front();
            s = scale > 0 ? scale : 1;
        }
        // The face the text's draw nodes will find on this thread (ClsFontDrawCache::GetFace).
        if (ClsFontFace* face = ClsFontDrawCache::GetFontFace(next.fontFile, next.pixelSize * s))
            face->PrepareText(next.text, next.shadow);
        std::lock_guard<std::recursive_mutex> lock(mutex);
        ++prepared_;
    }
}

int32_t ClsDisplay::PreparedTextCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return prepared_;
}

size_t ClsDisplay::PreparedTextsWaiting()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return preparing_.size();
}

bool ClsDisplay::LastPresentTaken()
{
    using namespace std::chrono;
    if (unconfirmed_ > 0)
        ConfirmPresents(false);
    if (unconfirmed_ == 0)
    {
        waiting_ = false;
        return true;
    }
    const steady_clock::time_point now = steady_clock::now();
    if (!waiting_)
    {
        waiting_ = true;
        waitingSince_ = now;
    }
    if (now - waitingSince_ < kLongestSilence)
    {
        thread.WakeAt(now + kLookAgain);
        return false;
    }
    // So long without word that it may have been lost: the window system is asked, and answers
    // once it has taken everything.
    ConfirmPresents(true);
    waiting_ = false;
    return true;
}

std::chrono::steady_clock::time_point ClsDisplay::NextFrameDue(std::chrono::steady_clock::time_point drawnAt,
                                                               uint64_t drawnTick)
{
    using namespace std::chrono;
    const microseconds interval = RefreshInterval();
    // Every value of a pass is taken at the pass's millisecond tick of the monotonic clock: a
    // pass within the same millisecond would draw the same frame again. (Now, not when the
    // drawing began: the tick was read after that moment, maybe in the next millisecond.)
    const steady_clock::time_point nextTick(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()) +
                                            milliseconds(1));
    // The first frame after a change shows an animation it starts where it starts: its first
    // movement comes with a later frame. For a refresh's time after a change its frames come as
    // fast as they are taken, so that what answers the operator shows as soon as it moves; the
    // refresh paces the rest.
    if (changeSeen_ && drawnTick - changeTick_ < kQuickAfterChangeMs)
    {
        frameDueSet_ = false;
        return nextTick;
    }
    if (!frameDueSet_ || drawnAt >= frameDue_ + interval / 2)
    {
        // The animation's first frame, or one so late that catching up would bunch frames: the
        // refresh counts from this one.
        frameDue_ = drawnAt + interval;
    }
    else if (drawnAt >= frameDue_)
    {
        // Drawn a little late: the next keeps the refresh's pace by coming that much sooner.
        frameDue_ += interval;
    }
    // (Drawn before its time: the animation's next frame stays where it was due.)
    frameDueSet_ = true;
    return std::max(frameDue_, nextTick);
}

void ClsDisplay::ConfirmPresents(bool wait)
{
    if (unconfirmed_ == 0 || !FinishPresents(wait))
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    presents_ += unconfirmed_;
    unconfirmed_ = 0;
}

void ClsDisplay::FreeRetiredTrees()
{
    std::vector<ClsDraw*> retired;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        retired.swap(retiredTrees);
    }
    for (ClsDraw* tree : retired)
        delete tree;
}

void ClsDisplay::CheckFrame(ClsDraw& tree, int32_t w, int32_t h, int32_t s)
{
    // The same tree drawn whole at the same moment into a fresh frame must give the same pixels
    // as the frame drawn again only where the tree changed.
    ClsSurface whole;
    if (frameBuffer == nullptr || !whole.Create(w, h, s))
        return;
    ClsRect ignored;
    int32_t noDelay = 0;
    tree.Draw(whole, 255, ClsRect(0, 0, w, h), ignored, &noDelay);
    ClsRect differs;
    const int32_t rowBytes = w * s * 4;
    for (int32_t row = 0; row < h * s; ++row)
    {
        const uint8_t* mine = frameBuffer + static_cast<ptrdiff_t>(row) * rowBytes;
        const uint8_t* fresh = whole.pixels + static_cast<ptrdiff_t>(row) * whole.stride;
        if (std::memcmp(mine, fresh, static_cast<size_t>(rowBytes)) == 0)
            continue;
        for (int32_t column = 0; column < w * s; ++column)
        {
            if (std::memcmp(mine + column * 4, fresh + column * 4, 4) != 0)
                differs.Union(ClsRect(column / s, row / s, column / s + 1, row / s + 1));
        }
    }
    if (differs.IsEmpty())
        return;
    Log("Error: ClsDisplay a frame drawn in part differs from it drawn whole in (%d, %d, %d, %d)\n", differs.left,
        differs.top, differs.right, differs.bottom);
    std::fprintf(stderr, "CANTILUNE_CHECK_FRAMES: a %dx%d frame drawn in part differs in (%d, %d, %d, %d)\n", w, h,
                 differs.left, differs.top, differs.right, differs.bottom);
}
