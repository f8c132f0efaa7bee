#pragma once

#include "core/MessageLoop.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "ui/display/DisplayThread.h"
#include "ui/draw/Rect.h"
#include "ui/draw/RectSet.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

class ClsDisplayView;
class ClsDraw;
class ClsSurface;

// One drawing surface with its root view, its render thread and its frame. Three threads meet
// here: the window thread reports sizes and pointer input, the application thread handles the
// messages that carries and builds draw trees, the render thread draws the newest tree into the
// frame buffer and presents it. The mutex guards everything more than one of them touches; the
// frame buffer belongs to the render thread alone.
//
// The base presents nothing: a window display presents on screen, a headless one in memory.
class ClsDisplay : public ClsMessageTarget
{
public:
    // Messages on the application loop.
    enum : int32_t
    {
        MessageShown = 0,     // data: the shown state
        MessageResize = 1,    // the newest size is read under the mutex
        MessagePress = 2,     // data: a message record of a ClsPointerRecord
        MessageMove = 3,      // the newest position is read under the mutex
        MessageRelease = 4,   // the same, with the velocity
        MessageWheel = 5,     // the same, with the wheel delta
        MessageCloseQuery = 6 // data: a message record of a bool for the answer, preset to true
    };
    // What a pointer message carries.
    struct ClsPointerRecord
    {
        int32_t x = 0;
        int32_t y = 0;
        float vx = 0;
        float vy = 0;
        int32_t delta = 0;
        // The tick count when the window thread posted it (see InputTick).
        uint64_t tick = 0;
    };

    ClsDisplay();
    ~ClsDisplay() override;

    bool OnMessage(int32_t type, int32_t data) override;

    // ---- hooks

    // Render thread, before its first and after its last frame.
    virtual void OnThreadStart();
    virtual void OnThreadStop();
    // Gives the render thread the frame buffer as the surface's pixels (render thread).
    virtual void PrepareFrameBuffer(ClsSurface& surface, const ClsRect& dirty);
    // Shows the dirty area of the frame (render thread). The base shows nothing.
    virtual void Present(const ClsSurface& frame, const ClsRect& dirty);
    // Shows an area drawn in parts. The base shows each part with Present. It may return before
    // the window system has the frame: FinishPresents tells when it has.
    virtual void PresentParts(const ClsSurface& frame, const ClsRectSet& parts);
    // Whether the window system has taken every frame presented so far (render thread); with
    // wait, waits until it has. The base presents as it is asked: true.
    virtual bool FinishPresents(bool wait);
    // The window lost what it showed in the area (render thread, before the present that shows
    // it again). The base does nothing.
    virtual void ForgetShown(const ClsRect& area);
    // The time between two frames of an animation: the display's refresh, 60 Hz.
    virtual std::chrono::microseconds RefreshInterval();
    virtual void OnHint(int32_t hint);
    // The root view's shown byte changed: the base posts the shown state.
    virtual void ShownChanged();
    virtual void MonitorChanged();
    virtual void FullScreenChanged();
    virtual void OnViewActivated();
    virtual int32_t GetMonitorCount();

    // ---- operations

    // Makes the view the root (an empty pointer: none) and starts the render thread if it does
    // not run, returning once it has started.
    void SetView(const ClsPointer<ClsDisplayView>& newView);
    // A view is attached, shown and given a monitor (false while a file dialog is open).
    bool IsShown();
    void PostShown(bool isShown);
    // Builds a new draw tree from the root view and hands it to the render thread (application
    // thread). A request made while any display builds is remembered and built after it. The
    // render thread draws the new tree where it differs from the one before (as the views found
    // it), or, for whole, everything; always everything for a first tree, another root view or
    // another size.
    bool Redraw(bool whole = true);
    // The window thread's pointer samples, with the message time in milliseconds.
    void PostMouseMove(int32_t px, int32_t py, int32_t time);
    void PostMouseUp(int32_t px, int32_t py, int32_t time);
    // Stores a press: the velocity starts again from this sample.
    void PostMouseDown(int32_t px, int32_t py, int32_t time);
    void PostWheel(int32_t px, int32_t py, int32_t delta);
    // A new client size in pixels; scale 1. Coalesced: one resize message waits at a time.
    void StoreSize(int32_t newWidth, int32_t newHeight);
    int32_t GetScale();
    // The cursor the view tree asked for at the last move: 0 arrow, 1 text, 2 hand, 3 hidden.
    int32_t GetCursorKind();
    // The window was uncovered: the render thread presents the frame buffer there again.
    void RequestExpose(const ClsRect& area);
    // Stops the render thread and lets the root view go (application or main thread, after the
    // window thread stopped sending input).
    void CloseDisplay();

    // One render pass (render thread): draws the pending tree inside its dirty area, presents
    // it, keeps the tree to animate it, and schedules the next pass the tree asks for.
    void RenderFrame();

    // Application thread: text that a frame will show soon (a page of a song being played). The
    // render thread renders its glyphs in the font at the size (and their shadows, for a
    // positive shadow) between frames, so that the frame that first shows it only blends them.
    // The newest kMaxPreparedTexts requests are kept.
    static constexpr size_t kMaxPreparedTexts = 256;
    void PrepareText(const ClsString& fontFile, int32_t pixelSize, const ClsString& text, int32_t shadow);
    // Render thread, between passes: renders the glyphs of the texts asked for, one text at a
    // time, until none is left or a new tree or an uncovered area waits for a pass.
    void PrepareTexts();
    // For tests: how many texts the render thread has prepared, and how many wait.
    int32_t PreparedTextCount();
    size_t PreparedTextsWaiting();

    // Window thread: asks the application whether the program may close, and waits.
    bool AskCanClose();

    // Under the mutex: stores a root view setting; true when it changed.
    template <class T, class V> bool StoreViewSetting(T& field, V value)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (field == static_cast<T>(value))
            return false;
        field = static_cast<T>(value);
        return true;
    }
    // The root view is going away.
    void ForgetView(ClsDisplayView* gone);
    // The place of the oldest move not yet handled, taken off the list.
    std::pair<int32_t, int32_t> TakePendingMove();

    // For tests: the number of render passes whose present the window system has taken, and
    // whether a tree is pending.
    int32_t PresentCount();
    bool HasPendingTree();

    ClsDisplayThread thread;
    ClsPointer<ClsDisplayView> view; // application thread; its presence is read under the mutex
    int32_t width = 0;
    int32_t height = 0;
    int32_t scale = 1;
    uint8_t layoutFlag = 0;
    uint8_t resizePosted = 0;
    // The places of the moves posted and not yet handled, oldest first. Moves coalesce into the
    // newest entry only until a press, release or wheel is posted after it: a move is never
    // handled at a place the pointer reached after a later press or release.
    std::deque<std::pair<int32_t, int32_t>> pendingMoves;
    bool moveOpen = false;
    int32_t sampleTime = 0;
    int32_t sampleX = 0;
    int32_t sampleY = 0;
    float velocityX = 0;
    float velocityY = 0;
    int32_t cursorKind = 0;
    ClsDraw* pendingTree = nullptr;
    // Trees a newer build replaced before they were drawn: the render thread frees them after
    // its next present, so a build does not wait for a whole tree to be freed before the frame
    // that shows it (under the mutex).
    std::vector<ClsDraw*> retiredTrees;
    // Where the frame must be drawn again: what the trees built since the last pass changed, and
    // what the last pass's tree reported still moving.
    ClsRectSet pendingDirty;
    std::recursive_mutex mutex;
    // The frame: render thread only.
    uint8_t* frameBuffer = nullptr;
    int64_t framePixelCount = 0;
    int32_t frameWidth = 0; // the size the frame buffer was last drawn at, in pixels
    int32_t frameHeight = 0;
    int32_t frameScale = 0;

protected:
    // Posts to the application loop; false when it is not running.
    bool PostToApplication(int32_t type, int32_t data);
    // Posts a pointer message with its record; the record is freed when it cannot be posted.
    bool PostRecord(int32_t type, ClsPointerRecord* record);

private:
    void BuildTree();
    // Frees the trees replaced before they were drawn (the render thread, or the closing one).
    void FreeRetiredTrees();
    // Render thread: counts the presents the window system has taken (with wait, after waiting
    // for it to take them all).
    void ConfirmPresents(bool wait);
    // Render thread: compares the frame just drawn in part with the tree drawn whole (the
    // developers' check CANTILUNE_CHECK_FRAMES=1) and logs where they differ.
    void CheckFrame(ClsDraw& tree, int32_t w, int32_t h, int32_t s);
    // Render thread: false, with a look again asked for, while the window system has not taken
    // the last frame presented.
    bool LastPresentTaken();
    // Render thread: when the next frame of an animation whose last frame was drawn at the
    // moment (and the tick) is due.
    std::chrono::steady_clock::time_point NextFrameDue(std::chrono::steady_clock::time_point drawnAt,
                                                       uint64_t drawnTick);
    // Velocity from a new sample (under the mutex).
    void NextVelocity(int32_t px, int32_t py, int32_t time, float& vx, float& vy) const;

    // Application thread: the next build draws everything; what the last build was for.
    bool wholeRequested_ = true;
    const void* builtRoot_ = nullptr;
    int32_t builtWidth_ = 0;
    int32_t builtHeight_ = 0;
    bool viewAttached_ = false; // under the mutex: the render thread draws only for a root view
    ClsRect exposed_;           // under the mutex: uncovered area to present again
    bool treeWaiting_ = false;  // under the mutex: a tree built and not yet taken by a pass
    struct PreparedText
    {
        ClsString fontFile;
        int32_t pixelSize = 0;
        ClsString text;
        int32_t shadow = 0;
    };
    std::deque<PreparedText> preparing_; // under the mutex
    int32_t prepared_ = 0;               // under the mutex
    int32_t presents_ = 0;      // under the mutex: passes presented that the window system has
    int32_t unconfirmed_ = 0;   // render thread: passes presented that it may not have yet
    // Render thread: when the next frame of the running animation is due (none running: unset),
    // and since when passes have waited for the window system to take the last frame.
    std::chrono::steady_clock::time_point frameDue_{};
    bool frameDueSet_ = false;
    std::chrono::steady_clock::time_point waitingSince_{};
    bool waiting_ = false;
    // Render thread: the tick of the last pass that drew a tree built since the pass before.
    uint64_t changeTick_ = 0;
    bool changeSeen_ = false;
};
