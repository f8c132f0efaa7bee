#pragma once

#include "core/String.h"
#include "platform/MainLoop.h"
#include "ui/draw/Rect.h"

#include <cstdint>

// The program's windows on the desktop's window system. The main thread owns every window and
// runs the event loop; what happens in a window reaches its listener there, on the main thread.
// Other threads may only ask for a placement (PostPlacementRequest).

enum class ClsWindowStyle : int32_t
{
    Hidden = 0, // not shown
    Framed = 1, // an ordinary window with a frame, resizable
    Popup = 2   // no frame: covers its rectangle exactly (full screen on a monitor)
};

// The keys the display cares about (every other key is Other).
enum class ClsVirtualKey : int32_t
{
    Other = 0,
    Tab,
    Return,
    Back,
    Delete,
    Left,
    Right,
    Up,
    Down,
    End,
    Home,
    PageUp,
    PageDown,
    Escape,
    F11,
    Insert,
    A,
    C,
    V,
    X,
    Y,
    Z
};

// What a window reports, on the main thread. Times are the event's milliseconds.
class ClsWindowListener
{
public:
    virtual ~ClsWindowListener() = default;
    // The client area's size in pixels.
    virtual void OnWindowSize(int32_t width, int32_t height) = 0;
    // The user (or the window manager) asks to close: true ends the event loop.
    virtual bool OnWindowClose() = 0;
    virtual void OnWindowActivated() = 0;
    // The window was hidden or shown.
    virtual void OnWindowShown(bool shown) = 0;
    // The window's contents were lost (mapped, uncovered): the area to show again.
    virtual void OnWindowExposed(const ClsRect& area) = 0;
    // The pointer moved into the window.
    virtual void OnPointerEnter(int32_t x, int32_t y) = 0;
    virtual void OnPointerMove(int32_t x, int32_t y, int32_t time) = 0;
    // The left button only.
    virtual void OnButtonDown(int32_t x, int32_t y, int32_t time) = 0;
    virtual void OnButtonUp(int32_t x, int32_t y, int32_t time) = 0;
    // 120 per notch, positive away from the user.
    virtual void OnWheel(int32_t x, int32_t y, int32_t delta) = 0;
    // Also for each repeat of a held key.
    virtual void OnKeyDown(ClsVirtualKey key, bool shift, bool ctrl) = 0;
    // Typed text, UTF-8.
    virtual void OnText(const char* text) = 0;
    // A placement asked for with PostPlacementRequest.
    virtual void OnPlacementRequest() = 0;
    // Monitors were added, removed or changed.
    virtual void OnDisplayChanged() = 0;
};

class ClsNativeWindowData;

// One window. Main thread only.
class ClsNativeWindow
{
public:
    ClsNativeWindow() = default;
    ~ClsNativeWindow();
    ClsNativeWindow(const ClsNativeWindow&) = delete;
    ClsNativeWindow& operator=(const ClsNativeWindow&) = delete;

    // Creates the window hidden with the style's frame over the rectangle. A window that must
    // not take the focus when shown (the projection) says so with noActivate.
    bool Create(const ClsString& title, bool noActivate, ClsWindowStyle style, const ClsRect& rect,
                ClsWindowListener* listener, ClsString& failure);
    bool Exists() const { return data_ != nullptr; }
    // Sets the frame style and moves and sizes the window (Hidden changes nothing).
    void Place(ClsWindowStyle style, const ClsRect& rect);
    void Show();
    void Hide();
    // Brings the window to the top of the stack.
    void Raise();
    // Puts this window directly behind the other one, without activating either.
    void StackBehind(ClsNativeWindow& front);
    bool GetClientSize(int32_t& width, int32_t& height) const;
    // The window system's id of the window, for presenting into it from another connection.
    uint64_t GetNativeId() const;
    void Destroy();

private:
    ClsNativeWindowData* data_ = nullptr;
    bool noActivate_ = false;
};

// Starts the window system on the main thread; false, with the system's reason, when there is
// no display to show windows on.
bool StartWindowSystem(ClsString& failure);
void StopWindowSystem();
bool IsWindowSystemStarted();
// The name of the display the windows are on, for other connections to it ("" when unknown).
ClsString GetWindowSystemDisplayName();

// The window system's own error box, for the one failure that comes before the program can show
// anything of its own; it waits until the user closes it. Usable before StartWindowSystem. False
// when no box could be shown (no display).
bool ShowSystemErrorBox(const char* title, const char* text);

// From any thread: makes the listener's OnPlacementRequest run on the main thread. Ignored
// once the listener's window is gone.
void PostPlacementRequest(ClsWindowListener* listener);

// From any thread, after pushing an event of its own onto the window system's queue: the main
// thread's loop, which waits on the display's connection, takes it at once.
void WakeWindowLoop();

// Main thread: the pointer's shape over the program's windows: 0 arrow, 1 text, 2 hand,
// 3 hidden.
void SetCursorKind(int32_t kind);
// Main thread: the clipboard as UTF-8 text.
bool SetClipboardText(const ClsString& text);
bool GetClipboardText(ClsString& text);

// The window system's event loop: runs until a window's close is accepted, or a quit request
// (SIGINT, SIGTERM, RequestQuit) is accepted by the application.
class ClsWindowMainLoop : public ClsMainLoop
{
public:
    void Run(ClsApplication& application) override;
};
