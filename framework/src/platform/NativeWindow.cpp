#include "platform/NativeWindow.h"

#include "core/Application.h"
#include "core/Log.h"
#include "platform/FramePresenter.h"
#include "platform/PowerRequest.h"
#include "platform/Signals.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <sys/eventfd.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// SDL's video start leaves a few allocations inside libdbus for the life of the process; they
// are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

// SDL 2.26's X11 event handling now and then measures a string of its own that it did not end
// (seen while the clipboard changes hands). Reports from a C library function that libSDL2 calls
// directly are SDL's, not ours; our own calls into SDL stay checked.
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:libSDL2-2.0.so\n";
}
#endif

class ClsNativeWindowData
{
public:
    SDL_Window* window = nullptr;
    ClsWindowListener* listener = nullptr;
    uint32_t id = 0;
};

namespace
{
// Main thread: the windows that exist, for finding the listener of an event.
std::vector<ClsNativeWindowData*> windows;
// Any thread may ask whether a listener still has a window (a placement request may come late).
std::mutex listenersMutex;
std::vector<ClsWindowListener*> listeners;

bool started = false;
// Wakes the main thread's wait on the display's connection when another thread has pushed an
// event. Made once and kept for the life of the process: other threads may write it any time.
std::atomic<int> wakeFd{-1};
uint32_t placementEvent = 0;
uint32_t quitEvent = 0;
ClsString displayName;
SDL_Cursor* cursors[3] = {nullptr, nullptr, nullptr};
int32_t shownCursor = -1;
// The window the left button went down in: its release belongs to it, also when the pointer was
// let go outside every window (SDL then names no window).
uint32_t pressedWindow = 0;

ClsNativeWindowData* FindWindow(uint32_t id)
{
    for (ClsNativeWindowData* data : windows)
    {
        if (data->id == id)
            return data;
    }
    return nullptr;
}

bool IsListener(ClsWindowListener* listener)
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    for (ClsWindowListener* known : listeners)
    {
        if (known == listener)
            return true;
    }
    return false;
}

bool X11Ids(SDL_Window* window, Display*& display, Window& id)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    id = info.info.x11.window;
    return true;
}

ClsVirtualKey KeyOf(SDL_Keycode code)
{
    switch (code)
    {
    case SDLK_TAB:
        return ClsVirtualKey::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_RETURN2:
        return ClsVirtualKey::Return;
    case SDLK_BACKSPACE:
        return ClsVirtualKey::Back;
    case SDLK_DELETE:
        return ClsVirtualKey::Delete;
    case SDLK_LEFT:
        return ClsVirtualKey::Left;
    case SDLK_RIGHT:
        return ClsVirtualKey::Right;
    case SDLK_UP:
        return ClsVirtualKey::Up;
    case SDLK_DOWN:
        return ClsVirtualKey::Down;
    case SDLK_END:
        return ClsVirtualKey::End;
    case SDLK_HOME:
        return ClsVirtualKey::Home;
    case SDLK_PAGEUP:
        return ClsVirtualKey::PageUp;
    case SDLK_PAGEDOWN:
        return ClsVirtualKey::PageDown;
    case SDLK_ESCAPE:
        return ClsVirtualKey::Escape;
    case SDLK_F11:
        return ClsVirtualKey::F11;
    case SDLK_INSERT:
        return ClsVirtualKey::Insert;
    case SDLK_a:
        return ClsVirtualKey::A;
    case SDLK_c:
        return ClsVirtualKey::C;
    case SDLK_v:
        return ClsVirtualKey::V;
    case SDLK_x:
        return ClsVirtualKey::X;
    case SDLK_y:
        return ClsVirtualKey::Y;
    case SDLK_z:
        return ClsVirtualKey::Z;
    default:
        return ClsVirtualKey::Other;
    }
}

// Turns quit requests (signals, RequestQuit) into events of the loop while it runs.
class ClsQuitWatcher
{
public:
    ClsQuitWatcher()
    {
        thread_ = std::thread(
            [this]
            {
                while (!stop_.load())
                {
                    if (!TakeQuitRequest(100))
                        continue;
                    SDL_Event event;
                    SDL_zero(event);
                    event.type = quitEvent;
                    SDL_PushEvent(&event);
                    WakeWindowLoop();
                }
                // SDL keeps per-thread state for threads it did not create until told.
                SDL_TLSCleanup();
            });
    }
    ~ClsQuitWatcher()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
} // namespace

// ------------------------------------------------------------------------ the window system

bool StartWindowSystem(ClsString& failure)
{
    if (started)
        return true;
    // Render threads present over connections of their own.
    XInitThreads();
    // The program handles SIGINT and SIGTERM itself, and closes its windows itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // X already keeps a pressed window's pointer until the release. SDL's own capture grabs the
    // window that has the keyboard, which can be the projection window: a drag begun in the
    // operator window would then move in the other one.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        failure = SDL_GetError();
        return false;
    }
    InstallXErrorHandler();
    if (wakeFd.load() < 0)
    {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            Log("Warning no wake-up for the window loop (%s): it waits with the window system's own\n",
                std::strerror(errno));
        wakeFd.store(fd);
    }
    placementEvent = SDL_RegisterEvents(2);
    quitEvent = placementEvent + 1;
    const char* name = std::getenv("DISPLAY");
    displayName = name != nullptr ? name : "";
    started = true;
    return true;
}

void StopWindowSystem()
{
    if (!started)
        return;
    for (SDL_Cursor*& cursor : cursors)
    {
        if (cursor != nullptr)
            SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    shownCursor = -1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    started = false;
}

bool ShowSystemErrorBox(const char* title, const char* text)
{
    // SDL picks its video driver for the box as for windows: X11 only.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

bool IsWindowSystemStarted()
{
    return started;
}

ClsString GetWindowSystemDisplayName()
{
    return displayName;
}

void PostPlacementRequest(ClsWindowListener* listener)
{
    if (!started || !IsListener(listener))
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type = placementEvent;
    event.user.data1 = listener;
    SDL_PushEvent(&event);
    WakeWindowLoop();
}

void WakeWindowLoop()
{
    const int fd = wakeFd.load();
    if (fd < 0)
        return;
    const uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

void SetCursorKind(int32_t kind)
{
    if (!started || kind == shownCursor)
        return;
    shownCursor = kind;
    if (kind == 3)
    {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    const int32_t index = kind == 1 ? 1 : kind == 2 ? 2 : 0;
    static const SDL_SystemCursor kinds[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_HAND};
    if (cursors[index] == nullptr)
        cursors[index] = SDL_CreateSystemCursor(kinds[index]);
    if (cursors[index] != nullptr)
        SDL_SetCursor(cursors[index]);
    SDL_ShowCursor(SDL_ENABLE);
}

bool SetClipboardText(const ClsString& text)
{
    return started && SDL_SetClipboardText(text.CStr()) == 0;
}

bool GetClipboardText(ClsString& text)
{
    text = ClsString();
    if (!started || !SDL_HasClipboardText())
        return false;
    char* bytes = SDL_GetClipboardText();
    if (bytes == nullptr)
        return false;
    text = bytes;
    SDL_free(bytes);
    return true;
}

// ----------------------------------------------------------------------------------- windows

ClsNativeWindow::~ClsNativeWindow()
{
    Destroy();
}

bool ClsNativeWindow::Create(const ClsString& title, bool noActivate, ClsWindowStyle style, const ClsRect& rect,
                             ClsWindowListener* listener, ClsString& failure)
{
    Destroy();
    if (!started)
    {
        failure = "the window system is not started";
        return false;
    }
    noActivate_ = noActivate;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // Every window is resizable as far as SDL knows: SDL raises a fixed-size X window each time
    // it is resized or moved, which would lift the projection over the operator's window on a
    // shared monitor. A popup has no frame to be resized by anyway.
    flags |= SDL_WINDOW_RESIZABLE;
    if (style == ClsWindowStyle::Popup)
        flags |= SDL_WINDOW_BORDERLESS;
    const int w = rect.right - rect.left > 0 ? rect.right - rect.left : 1;
    const int h = rect.bottom - rect.top > 0 ? rect.bottom - rect.top : 1;
    SDL_Window* window = SDL_CreateWindow(title.CStr(), rect.left, rect.top, w, h, flags);
    if (window == nullptr)
    {
        failure = SDL_GetError();
        return false;
    }
    data_ = new ClsNativeWindowData;
    data_->window = window;
    data_->listener = listener;
    data_->id = SDL_GetWindowID(window);
    windows.push_back(data_);
    std::lock_guard<std::mutex> lock(listenersMutex);
    listeners.push_back(listener);
    return true;
}

void ClsNativeWindow::Place(ClsWindowStyle style, const ClsRect& rect)
{
    if (data_ == nullptr || style == ClsWindowStyle::Hidden)
        return;
    const bool popup = style == ClsWindowStyle::Popup;
    SDL_SetWindowBordered(data_->window, popup ? SDL_FALSE : SDL_TRUE);
    const int w = rect.right - rect.left > 0 ? rect.right - rect.left : 1;
    const int h = rect.bottom - rect.top > 0 ? rect.bottom - rect.top : 1;
    SDL_SetWindowSize(data_->window, w, h);
    SDL_SetWindowPosition(data_->window, rect.left, rect.top);
}

void ClsNativeWindow::Show()
{
    if (data_ == nullptr)
        return;
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, noActivate_ ? "1" : "0");
    SDL_ShowWindow(data_->window);
}

void ClsNativeWindow::Hide()
{
    if (data_ != nullptr)
        SDL_HideWindow(data_->window);
}

void ClsNativeWindow::Raise()
{
    Display* display = nullptr;
    Window id = 0;
    if (data_ != nullptr && X11Ids(data_->window, display, id))
    {
        XRaiseWindow(display, id);
        XFlush(display);
    }
}

void ClsNativeWindow::StackBehind(ClsNativeWindow& front)
{
    Display* display = nullptr;
    Window back = 0;
    Window top = 0;
    Display* frontDisplay = nullptr;
    if (data_ == nullptr || front.data_ == nullptr || !X11Ids(data_->window, display, back) ||
        !X11Ids(front.data_->window, frontDisplay, top))
        return;
    Window order[2] = {top, back};
    XRestackWindows(display, order, 2);
    XFlush(display);
}

bool ClsNativeWindow::GetClientSize(int32_t& width, int32_t& height) const
{
    if (data_ == nullptr)
        return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(data_->window, &w, &h);
    width = w;
    height = h;
    return true;
}

uint64_t ClsNativeWindow::GetNativeId() const
{
    Display* display = nullptr;
    Window id = 0;
    if (data_ == nullptr || !X11Ids(data_->window, display, id))
        return 0;
    return static_cast<uint64_t>(id);
}

void ClsNativeWindow::Destroy()
{
    if (data_ == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(listenersMutex);
        for (auto it = listeners.begin(); it != listeners.end(); ++it)
        {
            if (*it == data_->listener)
            {
                listeners.erase(it);
                break;
            }
        }
    }
    for (auto it = windows.begin(); it != windows.end(); ++it)
    {
        if (*it == data_)
        {
            windows.erase(it);
            break;
        }
    }
    SDL_DestroyWindow(data_->window);
    delete data_;
    data_ = nullptr;
}

// -------------------------------------------------------------------------------- the loop

namespace
{
int32_t WheelDelta(const SDL_MouseWheelEvent& wheel)
{
    double notches = wheel.preciseY;
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
        notches = -notches;
    return static_cast<int32_t>(std::lround(notches * 120.0));
}

// Handles one event; true when the loop must end.
bool Dispatch(const SDL_Event& event, ClsApplication& application)
{
    if (event.type == placementEvent)
    {
        auto* listener = static_cast<ClsWindowListener*>(event.user.data1);
        if (IsListener(listener))
            listener->OnPlacementRequest();
        return false;
    }
    if (event.type == quitEvent)
    {
        if (IsQuitForced() || AskApplicationCanClose(application))
            return true;
        Log("Quit refused by the application\n");
        return false;
    }
    switch (event.type)
    {
    case SDL_DISPLAYEVENT:
    {
        std::vector<ClsNativeWindowData*> all = windows;
        for (ClsNativeWindowData* data : all)
        {
            if (FindWindow(data->id) != nullptr)
                data->listener->OnDisplayChanged();
        }
        return false;
    }
    case SDL_WINDOWEVENT:
    {
        ClsNativeWindowData* data = FindWindow(event.window.windowID);
        if (data == nullptr)
            return false;
        ClsWindowListener* listener = data->listener;
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            listener->OnWindowSize(event.window.data1, event.window.data2);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            return listener->OnWindowClose();
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            listener->OnWindowActivated();
            break;
        case SDL_WINDOWEVENT_SHOWN:
            listener->OnWindowShown(true);
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            listener->OnWindowShown(false);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        {
            int w = 0, h = 0;
            SDL_GetWindowSize(data->window, &w, &h);
            listener->OnWindowExposed(ClsRect(0, 0, w, h));
            break;
        }
        case SDL_WINDOWEVENT_ENTER:
        {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            listener->OnPointerEnter(x, y);
            break;
        }
        default:
            break;
        }
        return false;
    }
    case SDL_MOUSEMOTION:
        if (ClsNativeWindowData* data = FindWindow(event.motion.windowID))
            data->listener->OnPointerMove(event.motion.x, event.motion.y, static_cast<int32_t>(event.motion.timestamp));
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT)
            return false;
        if (event.type == SDL_MOUSEBUTTONDOWN)
        {
            pressedWindow = event.button.windowID;
            if (ClsNativeWindowData* data = FindWindow(event.button.windowID))
                data->listener->OnButtonDown(event.button.x, event.button.y, static_cast<int32_t>(event.button.timestamp));
        }
        else
        {
            const uint32_t id = pressedWindow != 0 ? pressedWindow : event.button.windowID;
            pressedWindow = 0;
            if (ClsNativeWindowData* data = FindWindow(id))
                data->listener->OnButtonUp(event.button.x, event.button.y, static_cast<int32_t>(event.button.timestamp));
        }
        return false;
    case SDL_MOUSEWHEEL:
        if (ClsNativeWindowData* data = FindWindow(event.wheel.windowID))
        {
            const int32_t delta = WheelDelta(event.wheel);
            if (delta != 0)
                data->listener->OnWheel(event.wheel.mouseX, event.wheel.mouseY, delta);
        }
        return false;
    case SDL_KEYDOWN:
        if (ClsNativeWindowData* data = FindWindow(event.key.windowID))
        {
            const Uint16 mod = event.key.keysym.mod;
            data->listener->OnKeyDown(KeyOf(event.key.keysym.sym), (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0);
        }
        return false;
    case SDL_TEXTINPUT:
        if (ClsNativeWindowData* data = FindWindow(event.text.windowID))
            data->listener->OnText(event.text.text);
        return false;
    default:
        return false;
    }
}
// The next event of the window system, waiting for it as long as it takes. SDL's own wait
// sends the display an event of its own for every event it queues while waiting, and takes it
// back before it answers: a round trip through the X server before each key or click reaches the
// program, and the server working again while the answer to the input is drawn. This loop waits
// on the connection itself (and on the wake-up of other threads' events) and takes events
// without waiting.
bool NextEvent(SDL_Event& event)
{
    for (;;)
    {
        if (SDL_PollEvent(&event) != 0)
            return true;
        Display* display = nullptr;
        Window id = 0;
        for (ClsNativeWindowData* data : windows)
        {
            if (X11Ids(data->window, display, id))
                break;
        }
        const int fd = wakeFd.load();
        if (display == nullptr || fd < 0)
            return SDL_WaitEvent(&event) != 0;
        // Events read off the connection already (by a reply's round trip) would not wake the poll.
        if (XPending(display) > 0)
            continue;
        pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
        {
            Log("Warning waiting for window events failed (%s)\n", std::strerror(errno));
            return SDL_WaitEvent(&event) != 0;
        }
        if ((waits[1].revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t taken = read(fd, &count, sizeof count);
        }
    }
}
} // namespace

void ClsWindowMainLoop::Run(ClsApplication& application)
{
    if (!started)
        return;
    ClsQuitWatcher watcher;
    SDL_StartTextInput();
    for (;;)
    {
        SDL_Event event;
        if (!NextEvent(event))
        {
            Log("Error: SDL_WaitEvent %s\n", SDL_GetError());
            continue;
        }
        if (Dispatch(event, application))
            break;
        // The screen saver follows the keep-awake requests, which wake this loop when they change.
        ApplyPowerRequests();
    }
}
