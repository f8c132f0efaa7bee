#include "ui/display/DisplayWindows.h"

#include "core/Application.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/DisplayView.h"

#include <chrono>
#include <thread>

namespace
{
// Main thread: the windows of the process, set when each is created.
ClsDisplayWindows* internalWindows = nullptr;
ClsDisplayWindows* externalWindows = nullptr;

constexpr int32_t kInternalInset = 100;
constexpr int32_t kExternalInset = 10;
// The projection's first frame follows the operator's by at least this much.
constexpr int32_t kExternalStartDelayMs = 1000;

ClsRect Inset(const ClsRect& r, int32_t by)
{
    return ClsRect(r.left + by, r.top + by, r.right - by, r.bottom - by);
}
} // namespace

ClsDisplayWindows* InternalDisplayWindows()
{
    return internalWindows;
}

ClsDisplayWindows* ExternalDisplayWindows()
{
    return externalWindows;
}

ClsDisplayWindows::ClsDisplayWindows() = default;

ClsDisplayWindows::~ClsDisplayWindows()
{
    Close();
}

bool ClsDisplayWindows::Init(const ClsPointer<ClsDisplayView>& rootView, bool isExternal, const ClsString& title,
                             int32_t)
{
    external = isExternal ? 1 : 0;
    title_ = title;
    // A window's frames, the projection's pages above all, are drawn when they are due even on
    // a machine busy with other work.
    thread.SetUrgent(true);
    SetView(rootView);
    PlaceWindow();
    return window.Exists();
}

void ClsDisplayWindows::Close()
{
    if (window.Exists())
        window.Hide();
    if (internalWindows == this)
        internalWindows = nullptr;
    if (externalWindows == this)
        externalWindows = nullptr;
    // The render thread presents into the window: it stops before the window goes.
    CloseDisplay();
    nativeWindow.store(0);
    window.Destroy();
}

void ClsDisplayWindows::RequestPlacement()
{
    PostPlacementRequest(this);
}

ClsWindowPlacement ClsDisplayWindows::ComputePlacement(const ClsList<ClsMonitor>& monitors, bool isExternal,
                                                       bool isShown, int32_t monitorSelection, bool isFullScreen,
                                                       bool fileDialogOpen)
{
    ClsWindowPlacement placement;
    if (!isExternal)
    {
        ClsRect primary;
        for (const ClsMonitor& monitor : monitors)
        {
            if (monitor.primary)
            {
                primary = monitor.bounds;
                break;
            }
        }
        if (isFullScreen && !fileDialogOpen)
        {
            placement.style = ClsWindowStyle::Popup;
            placement.rect = primary;
        }
        else
        {
            placement.style = ClsWindowStyle::Framed;
            placement.rect = Inset(primary, kInternalInset);
        }
        return placement;
    }
    if (!isShown)
        return placement;
    const int32_t selection = fileDialogOpen ? 0 : monitorSelection;
    int32_t number = 2;
    for (const ClsMonitor& monitor : monitors)
    {
        if (number == selection || (selection == 1 && !monitor.primary))
        {
            placement.rect = monitor.bounds;
            break;
        }
        ++number;
    }
    // No monitor matches: nothing to show the projection on, full screen or not (a window
    // cannot be shown without an area).
    if (placement.rect.IsEmpty())
    {
        placement.rect = ClsRect();
        return placement;
    }
    if (isFullScreen && !fileDialogOpen)
    {
        placement.style = ClsWindowStyle::Popup;
        return placement;
    }
    placement.style = ClsWindowStyle::Framed;
    placement.rect = Inset(placement.rect, kExternalInset);
    return placement;
}

void ClsDisplayWindows::PlaceWindow()
{
    GetMonitors(monitors);
    monitorCount.store(monitors.Count());
    bool fullScreen = false;
    int32_t selection = 0;
    bool shown = false;
    const bool dialog = IsFileDialogOpen();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!view.IsEmpty())
        {
            fullScreen = view->fullScreen != 0;
            selection = view->monitor;
        }
    }
    if (external != 0)
        shown = IsShown();
    ClsWindowPlacement placement = ComputePlacement(monitors, external != 0, shown, selection, fullScreen, dialog);

    if (!window.Exists())
    {
        ClsString failure;
        if (!window.Create(title_, external != 0, placement.style, placement.rect, this, failure))
        {
            Log("Error: ClsDisplayWindows::PlaceWindow cannot create the window: %s\n", failure.CStr());
            return;
        }
        (external != 0 ? externalWindows : internalWindows) = this;
        nativeWindow.store(window.GetNativeId());
        if (placement.style != ClsWindowStyle::Hidden)
            window.Place(placement.style, placement.rect);
    }
    else if (placement.style != ClsWindowStyle::Hidden)
    {
        // The projection goes behind the operator's window before it moves: moved first onto
        // the operator's monitor, it would cover the operator's window (and take its clicks)
        // until the restack.
        if (external != 0 && internalWindows != nullptr && internalWindows->window.Exists())
            window.StackBehind(internalWindows->window);
        window.Place(placement.style, placement.rect);
        if (external == 0)
            window.Raise();
    }

    if (placement.style != ClsWindowStyle::Hidden)
    {
        PostShown(true);
        window.Show();
        int32_t w = 0, h = 0;
        if (window.GetClientSize(w, h))
            OnWindowSize(w, h);
    }
    else
    {
        window.Hide();
        PostShown(false);
    }
    if (internalWindows != nullptr && externalWindows != nullptr && internalWindows->window.Exists() &&
        externalWindows->window.Exists())
        externalWindows->window.StackBehind(internalWindows->window);
}

int32_t ClsDisplayWindows::GetMonitorCount()
{
    return monitorCount.load();
}

void ClsDisplayWindows::ShownChanged()
{
    RequestPlacement();
}

void ClsDisplayWindows::MonitorChanged()
{
    RequestPlacement();
}

void ClsDisplayWindows::FullScreenChanged()
{
    RequestPlacement();
}

// ---------------------------------------------------------------------------- render thread

void ClsDisplayWindows::OnThreadStart()
{
    // The projection's connection is made after its wait, not while the operator's window draws
    // its first frame.
    if (external != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kExternalStartDelayMs));
    if (!presenter_.Open(GetWindowSystemDisplayName()))
        Log("Error: the %s window cannot be presented to\n", external != 0 ? "projection" : "operator");
}

void ClsDisplayWindows::OnThreadStop()
{
    presenter_.Close();
}

void ClsDisplayWindows::Present(const ClsSurface& frame, const ClsRect& dirty)
{
    // An error (a window going away) drops this frame; the next one tries again.
    presenter_.Present(nativeWindow.load(), frame, dirty);
}

void ClsDisplayWindows::PresentParts(const ClsSurface& frame, const ClsRectSet& parts)
{
    // An empty area still sends what the window lost. The frame is on its way when this
    // returns; FinishPresents tells when the window shows it.
    presenter_.Send(nativeWindow.load(), frame, parts.begin(), parts.Count());
}

bool ClsDisplayWindows::FinishPresents(bool wait)
{
    return presenter_.Finish(wait);
}

void ClsDisplayWindows::ForgetShown(const ClsRect& area)
{
    presenter_.ForgetShown(area, GetScale());
}

// ------------------------------------------------------------------------ the window's events

void ClsDisplayWindows::OnWindowSize(int32_t newWidth, int32_t newHeight)
{
    StoreSize(newWidth, newHeight);
}

bool ClsDisplayWindows::OnWindowClose()
{
    if (IsFileDialogOpen())
        return true;
    return AskCanClose();
}

void ClsDisplayWindows::OnWindowActivated()
{
    if (external == 0 && externalWindows != nullptr && externalWindows->window.Exists())
        externalWindows->window.StackBehind(window);
}

void ClsDisplayWindows::OnWindowShown(bool isShown)
{
    if (!isShown && GetCursorKind() == 3)
        SetCursorKind(0);
}

void ClsDisplayWindows::OnWindowExposed(const ClsRect& area)
{
    RequestExpose(area);
}

void ClsDisplayWindows::OnPointerEnter(int32_t, int32_t)
{
    // One pointer shape serves every window: show this window's as the pointer comes in.
    SetCursorKind(IsFileDialogOpen() ? 0 : GetCursorKind());
}

void ClsDisplayWindows::OnPointerMove(int32_t px, int32_t py, int32_t time)
{
    SetCursorKind(IsFileDialogOpen() ? 0 : GetCursorKind());
    const int32_t s = GetScale();
    PostMouseMove(px / s, py / s, time);
}

void ClsDisplayWindows::OnButtonDown(int32_t px, int32_t py, int32_t time)
{
    const int32_t s = GetScale();
    PostMouseDown(px / s, py / s, time);
}

void ClsDisplayWindows::OnButtonUp(int32_t px, int32_t py, int32_t time)
{
    const int32_t s = GetScale();
    PostMouseUp(px / s, py / s, time);
}

void ClsDisplayWindows::OnWheel(int32_t px, int32_t py, int32_t delta)
{
    const int32_t s = GetScale();
    PostWheel(px / s, py / s, delta);
}

int32_t ClsDisplayWindows::AcceleratorOf(ClsVirtualKey key, bool shift, bool ctrl)
{
    if (!ctrl)
        return shift && key == ClsVirtualKey::Insert ? CommandIdPaste : 0;
    if (shift)
        return key == ClsVirtualKey::Z ? CommandIdRedo : 0;
    switch (key)
    {
    case ClsVirtualKey::X:
        return CommandIdCut;
    case ClsVirtualKey::C:
    case ClsVirtualKey::Insert:
        return CommandIdCopy;
    case ClsVirtualKey::V:
        return CommandIdPaste;
    case ClsVirtualKey::Z:
        return CommandIdUndo;
    case ClsVirtualKey::Y:
        return CommandIdRedo;
    case ClsVirtualKey::A:
        return CommandIdSelectAll;
    default:
        return 0;
    }
}

int32_t ClsDisplayWindows::KeyCodeOf(ClsVirtualKey key)
{
    switch (key)
    {
    case ClsVirtualKey::Tab:
        return KeyTab;
    case ClsVirtualKey::Return:
        return KeyEnter;
    case ClsVirtualKey::Back:
        return KeyBackspace;
    case ClsVirtualKey::Delete:
        return KeyDelete;
    case ClsVirtualKey::Left:
        return KeyLeft;
    case ClsVirtualKey::Right:
        return KeyRight;
    case ClsVirtualKey::Up:
        return KeyUp;
    case ClsVirtualKey::Down:
        return KeyDown;
    case ClsVirtualKey::End:
        return KeyEnd;
    case ClsVirtualKey::Home:
        return KeyHome;
    case ClsVirtualKey::PageUp:
        return KeyPageUp;
    case ClsVirtualKey::PageDown:
        return KeyPageDown;
    case ClsVirtualKey::Escape:
        return KeyEscape;
    case ClsVirtualKey::F11:
        return KeyF11;
    default:
        return -1;
    }
}

void ClsDisplayWindows::OnKeyDown(ClsVirtualKey key, bool shift, bool ctrl)
{
    // The accelerator table comes first, as it does for every message of the loop.
    if (const int32_t command = AcceleratorOf(key, shift, ctrl))
    {
        OnCommandId(command);
        return;
    }
    if (key == ClsVirtualKey::Delete && shift)
    {
        OnCommandId(CommandIdCut);
        return;
    }
    const int32_t code = KeyCodeOf(key);
    if (code < 0)
        return;
    ClsKeyboardManager::GetInstance()->PostKey(code, code == KeyDelete ? false : shift, ctrl);
}

void ClsDisplayWindows::OnText(const char* text)
{
    if (text == nullptr || text[0] == 0)
        return;
    // Their keys arrive as key codes.
    if (text[1] == 0 && (text[0] == 8 || text[0] == 9 || text[0] == 13 || text[0] == 27))
        return;
    ClsKeyboardManager::GetInstance()->PostText(ClsString(text));
}

void ClsDisplayWindows::OnCommandId(int32_t commandId)
{
    ClsKeyboardManager* manager = ClsKeyboardManager::GetInstance();
    switch (commandId)
    {
    case CommandIdCut:
    case CommandIdCopy:
    {
        ClsString text;
        // A cut or copy that gives up no text leaves the clipboard as it was.
        if (manager->RequestText(text, commandId == CommandIdCut ? CommandCut : CommandCopy) && !text.IsEmpty())
            SetClipboardText(text);
        break;
    }
    case CommandIdPaste:
    {
        ClsString text;
        if (GetClipboardText(text))
            manager->PostCommand(CommandPaste, &text);
        break;
    }
    case CommandIdUndo:
        manager->PostCommand(CommandUndo, nullptr);
        break;
    case CommandIdRedo:
        manager->PostCommand(CommandRedo, nullptr);
        break;
    case CommandIdSelectAll:
        manager->PostCommand(CommandSelectAll, nullptr);
        break;
    default:
        break;
    }
}

void ClsDisplayWindows::OnPlacementRequest()
{
    PlaceWindow();
}

void ClsDisplayWindows::OnDisplayChanged()
{
    PlaceWindow();
    // The tree is built on the application thread: a resize message does it there.
    int32_t w = 0, h = 0;
    if (window.GetClientSize(w, h))
        StoreSize(w, h);
}
