/*
 * Arranges the operator's window and handles the input that belongs to the window as a whole.
 * Build creates the screens once; after that OnResize chooses between the preview alone, the stack
 * alone and the two side by side, from layoutFlag, the width and panelShown. Pointer movement
 * arrives in OnHover, which brings up the hide button and recognises swipes between InterceptDown
 * and InterceptUp. The hide timer and the crash report's mail thread both answer through
 * OnMessage, so Free ends them before the view goes.
 */
#include "shell/InternalView.h"

#include "core/Application.h"
#include "core/DateTime.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Settings.h"
#include "net/DiagnosticsMail.h"
#include "online/OnlinePrompts.h"
#include "online/ServiceVersion.h"
#include "platform/Files.h"
#include "platform/Signals.h"
#include "screens/DataView.h"
#include "shell/PaneIcons.h"
#include "shell/PlayingView.h"
#include "shell/PlaylistDownloads.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"
#include "ui/views/View.h"

#include <mutex>

namespace
{
constexpr int32_t kEasing = 3;
constexpr double kParam = 1.2;
constexpr const char kShortcuts[] =
    "Enter or Space - Start song or move to next slide\nEscape - Fade/stop song\n\nRight or Down Arrow - Move to "
    "next section or slide\nLeft or Up Arrow - Move to previous section or slide\n\nSwipe Left - Move to previous "
    "section or slide\nSwipe Right - Move to next section or slide\n\nF11 - Toggle Full Screen";

// The window's background until the screens arrive: HSV(210, 0.1, 0.1).
const ClsAnimatedColour& DarkColour()
{
    static const ClsAnimatedColour colour(210.0f, 0.1f, 0.1f);
    return colour;
}

// Guards lineUpMove, which SetLineUpMove writes and OnHover copies.
std::mutex lineUpMoveMutex;
std::function<void(int32_t)> lineUpMove;

template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    pointer->SetSelf(pointer);
    return pointer;
}
} // namespace

// The preview exists from the start, unlike the other views, so its look can be set before Build.
ClsInternalView::ClsInternalView() : preview(Own(new ClsLyricsView))
{
}

// Before Build there is no playing screen and only the preview takes the values; Build then copies
// them from the preview to the playing screen's lyrics. Both copies therefore agree whichever
// comes first.
void ClsInternalView::SetPreviewLook(bool showChords, double brightness)
{
    preview->SetShowChords(showChords);
    preview->SetBrightness(brightness);
    if (!playing.IsEmpty())
    {
        playing->lyrics->SetShowChords(showChords);
        playing->lyrics->SetBrightness(brightness);
    }
}

void ClsInternalView::SetPreviewChords(bool showChords)
{
    preview->SetShowChords(showChords);
    if (!playing.IsEmpty())
        playing->lyrics->SetShowChords(showChords);
}

void ClsInternalView::SetPreviewBrightness(double brightness)
{
    preview->SetBrightness(brightness);
    if (!playing.IsEmpty())
        playing->lyrics->SetBrightness(brightness);
}

ClsPointer<ClsInternalView> ClsInternalView::GetPointer()
{
    ClsPointer<ClsView> root = InternalRootView;
    auto* view = dynamic_cast<ClsInternalView*>(root.Raw());
    // Made from the root pointer together with the cast address; empty when there is no root view
    // or it is of another type.
    return view != nullptr ? ClsPointer<ClsInternalView>(root, view) : ClsPointer<ClsInternalView>();
}

ClsInternalView::~ClsInternalView()
{
    // The timer and the mail thread both deliver to this view, so they end before anything else is
    // taken down. The hide button is empty if Build never ran.
    Free();
    Detach();
    if (!hideButton.IsEmpty())
        hideButton->ClearCallback();
}

void ClsInternalView::Free()
{
    hideTimer.Stop();
    if (mailer_.IsRunning())
    {
        Log("ClsInternalView::Free() waits for the crash report\n");
        // Free may run inside a handler of the application loop: the mail thread gives up its
        // answer rather than wait for the loop, and a report that went is set aside here.
        int32_t sent = 0;
        // The dump moves only when the report is known to have gone; otherwise it keeps its name.
        if (mailer_.Abandon(&sent) && sent != 0)
            SetCrashDumpAside();
    }
}

// Replaces the function a swipe calls. An empty one brings back the default, a move in the playing
// screen's list.
void ClsInternalView::SetLineUpMove(std::function<void(int32_t)> move)
{
    std::lock_guard<std::mutex> lock(lineUpMoveMutex);
    lineUpMove = std::move(move);
}

bool ClsInternalView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(), DarkColour(),
                                 ClsAnimatedValue(255)));
    return true;
}

// With libraryLater the library screen is created and placed but not built; BuildLibrary does that
// at the first press in the window. The preview and the hide button are not added here: OnResize
// adds the first when the layout has room for it, RevealHideButton the second when the pointer
// moves.
bool ClsInternalView::Build(bool libraryLater)
{
    ClsLogScope scope("ClsInternalView::Build()\n");
    if (built_)
        return true;
    // The parent of the program's message and question boxes: the boxes of start-up are shown
    // before the window exists and are centred when it gets its size.
    SetSelf(ClsPointer<ClsView>(this, false));
    // A root view that is already set stays.
    if (InternalRootView.IsEmpty())
        InternalRootView = GetSelf();

    stack = Own(new ClsStackView);
    panes = Own(new ClsLeftRightView);
    ClsPointer<ClsDataView> libraryScreen = Own(new ClsDataView);
    library = ClsPointer<ClsStackableView>(libraryScreen);
    playing = Own(new ClsPlayingView);
    // The playing screen's own copy of the projection looks like the preview beside the panel.
    playing->lyrics->SetShowChords(preview->showChords);
    playing->lyrics->SetBrightness(preview->brightness);
    hideButton = Own(new ClsButtonView);

    stack->InitBackButton();
    panes->Init();
    // The operator's copy of the projection switches pages at once.
    preview->Register(false);
    AddSubview(ClsPointer<ClsView>(stack));
    stack->SetRootView(ClsPointer<ClsStackableView>(panes));
    panes->SetLeft(ClsPointer<ClsView>(library), false, "Songs", ColourAccent);
    panes->SetRight(ClsPointer<ClsView>(playing), false, "Playing", ClsAnimatedColour(0.0f, 0.0f, 0.0f));
    playing->Build();
    if (!libraryLater)
        libraryScreen->Build();

    hideButton->LoadFonts();
    hideButton->SetBackgroundColour(ColourAccent);
    hideButton->SetText("Hide");
    SetButtonIcon(*hideButton, 1);
    hideButton->SetCallback(&ClsInternalView::OnHideClicked, ClsPointer<ClsInternalView>(GetSelf(), this));
    // Starts invisible, so that the first reveal is a fade in.
    hideButton->opacity.Set(0, kEasing, kParam, 0);

    ClsKeyboardManager::GetInstance()->AddTarget(this);
    // Set before the layout, because OnResize does nothing until it is true.
    built_ = true;
    OnResize(GetWidth(), GetHeight());
    return true;
}

bool ClsInternalView::IsChild(const ClsView* view) const
{
    for (const ClsPointer<ClsView>& child : children)
    {
        if (child.Raw() == view)
            return true;
    }
    return false;
}

// The cases are tried in order of precedence: a non-zero layoutFlag gives the preview the whole
// window at any width, then a width up to and including kNarrowest gives it to the stack, and only
// a wider window looks at panelShown.
bool ClsInternalView::OnResize(int32_t w, int32_t h)
{
    if (!built_)
        return true;
    if (layoutFlag != 0)
    {
        preview->SetPosition(0, 0, 0, 2, kParam);
        preview->SetSize(w, h, 0, kParam);
        return true;
    }
    if (w <= kNarrowest)
    {
        RemoveSubview(preview);
        RemoveSubview(ClsPointer<ClsView>(hideButton));
        // Narrow, the stack is all there is: a panel hidden in a wider window comes back.
        if (!panelShown)
        {
            panelShown = true;
            ShowPanelLook();
        }
        if (!IsChild(stack.Raw()))
            AddSubview(ClsPointer<ClsView>(stack), preview);
        stack->SetPosition(0, 0, 0, 2, kParam);
        stack->SetSize(w, h, 0, kParam);
        return true;
    }
    if (!IsChild(preview.Raw()))
        AddSubview(preview, IsChild(hideButton.Raw()) ? ClsPointer<ClsView>(hideButton) : ClsPointer<ClsView>());
    // Done even while the panel is hidden and the stack is no child: OnHideClicked adds it back
    // without setting its bounds and relies on these.
    stack->SetPosition(0, 0, 0, 2, kParam);
    stack->SetSize(kPanelWidth, h, 0, kParam);
    if (panelShown)
    {
        preview->SetPosition(kPanelWidth, 0, 0, 2, kParam);
        preview->SetSize(w - kPanelWidth, h, 0, kParam);
        hideButton->SetPosition(kPanelWidth + 5, 5, 0, 2, kParam);
        hideButton->SetSize(80, 30, 0, kParam);
    }
    else
    {
        preview->SetPosition(0, 0, 0, 2, kParam);
        preview->SetSize(w, h, 0, kParam);
        hideButton->SetPosition(5, 5, 0, 2, kParam);
        hideButton->SetSize(22, 30, 0, kParam);
    }
    return true;
}

// Changes the children for the new layout and leaves the placing to OnResize. That method reads
// layoutFlag, not the argument, so the field must already hold the new value when this is called.
bool ClsInternalView::OnLayoutFlag(uint8_t flag)
{
    if (!built_)
        return true;
    if (flag != 0)
    {
        RemoveSubview(ClsPointer<ClsView>(stack));
        if (!IsChild(preview.Raw()))
            AddSubview(preview);
    }
    else
    {
        if (!IsChild(stack.Raw()))
            AddSubview(ClsPointer<ClsView>(stack), preview);
        // Out only for the moment: OnResize below adds the preview again in a wide window and
        // leaves it out in a narrow one.
        RemoveSubview(preview);
    }
    // The size may stay as it is: the views take their places for the new layout now.
    OnResize(GetWidth(), GetHeight());
    SetNeedsRedraw(true);
    return true;
}

// Resets text and icon only; the button's bounds are the caller's business.
void ClsInternalView::ShowPanelLook()
{
    hideButton->SetText("Hide");
    SetButtonIcon(*hideButton, 1);
}

// Switches the panel at once, without going through OnResize. The bounds here repeat those of its
// wide layouts, so a change to one has to be made in the other, or the next resize makes the views
// jump.
bool ClsInternalView::OnHideClicked(ClsPointer<ClsView>)
{
    panelShown = !panelShown;
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    if (!panelShown)
    {
        RemoveSubview(ClsPointer<ClsView>(stack));
        preview->SetPosition(0, 0, 0, 2, kParam);
        preview->SetSize(w, h, 0, kParam);
        hideButton->SetPosition(5, 5, 0, 2, kParam);
        hideButton->SetSize(22, 30, 0, kParam);
        hideButton->SetText("");
        SetButtonIcon(*hideButton, 2);
        // DontShowShortcutsAgain stores 0 here, and from then on hiding the panel opens no box.
        int32_t show = 1;
        ClsSettings::Instance()->GetInt("showKeyboardShortcuts", show);
        if (show != 0)
            ShowShortcuts();
    }
    else
    {
        if (!IsChild(stack.Raw()))
            AddSubview(ClsPointer<ClsView>(stack), preview);
        preview->SetPosition(kPanelWidth, 0, 0, 2, kParam);
        preview->SetSize(w - kPanelWidth, h, 0, kParam);
        hideButton->SetPosition(kPanelWidth + 5, 5, 0, 2, kParam);
        hideButton->SetSize(80, 30, 0, kParam);
        ShowPanelLook();
    }
    SetNeedsRedraw(true);
    return true;
}

// With the panel shown, only a pointer over the preview counts; with it hidden, the whole window
// does. Each accepted movement restarts the timer, so the button stays as long as the pointer
// keeps moving.
void ClsInternalView::RevealHideButton(int32_t px)
{
    if (!built_ || GetWidth() <= kNarrowest || layoutFlag != 0 || (panelShown && px < kPanelWidth))
        return;
    if (!IsChild(hideButton.Raw()))
    {
        AddSubview(ClsPointer<ClsView>(hideButton));
        SetNeedsRedraw(true);
    }
    // Goes by the fade's target: a fade in under way is left alone, and a fade out is turned back.
    if (hideButton->opacity.GetFinal() < 1.0)
    {
        hideButton->opacity.Set(kFadeMs, kEasing, kParam, 1.0);
        hideButton->SetNeedsRedraw(true);
        SetNeedsRedraw(true);
    }
    StartHideTimer(kFadeTick);
}

// Packs phase and kind into one message number, phase * 2 + kind, which OnMessage takes apart:
// phase 5 with kind 1 is sent as 11, and 11 / 2 is 5, 11 % 2 is 1. This needs kinds of 0 and 1.
// The mask keeps 30 bits of the phase, so the largest number is 0x7fffffff, which still fits a
// positive int32_t.
void ClsInternalView::StartHideTimer(int32_t kind)
{
    ++hidePhase_;
    hideKind_ = kind;
    hideTimer.Stop();
    ClsApplication* application = ClsApplication::GetInstance();
    // Without an application there is no loop to tick on, and the button simply stays.
    if (application != nullptr)
        hideTimer.Start(&application->GetLoop(), this, (hidePhase_ & 0x3fffffff) * 2 + kind, kHideDelayMs);
}

// Hiding the button takes two ticks: the first starts the fade out and sets the timer for the
// second, which removes the button. A pointer movement between them starts a new phase, so the
// removal no longer matches and is dropped.
bool ClsInternalView::OnMessage(int32_t type, int32_t data)
{
    if (type == kCrashReportDone)
    {
        // The late answer of a report that Free already waited for was taken there.
        if (!mailer_.IsRunning())
            return true;
        mailer_.Finish();
        // data is the 1 or 0 that the work in SendCrashReport returned.
        if (data != 0)
            SetCrashDumpAside();
        else
            AskAboutFailedReport();
        return true;
    }
    // A tick of an earlier phase (queued before the timer restarted) is not this phase's.
    if (type < 0 || type / 2 != (hidePhase_ & 0x3fffffff) || type % 2 != hideKind_)
        return true;
    if (hideKind_ == kFadeTick)
    {
        hideButton->opacity.Set(kFadeMs, kEasing, kParam, 0.0);
        hideButton->SetNeedsRedraw(true);
        SetNeedsRedraw(true);
        StartHideTimer(kRemoveTick);
        return true;
    }
    RemoveSubview(ClsPointer<ClsView>(hideButton));
    SetNeedsRedraw(true);
    hideTimer.Stop();
    // A tick may already be queued when the timer stops; the new phase makes the test above reject
    // it.
    ++hidePhase_;
    return true;
}

void ClsInternalView::BuildLibrary()
{
    // The cast gives null before Build has made the library, and nothing happens. InterceptDown
    // calls this at every press, so the screen's Build has to bear being called again.
    if (auto* screen = dynamic_cast<ClsDataView*>(library.Raw()))
        screen->Build();
}

bool ClsInternalView::InterceptDown(int32_t x, int32_t y)
{
    // Comes before the press is handed on, so that a library left for later is there to receive
    // it.
    BuildLibrary();
    pressX = x;
    pressY = y;
    tracking = true;
    swiped = false;
    return false;
}

bool ClsInternalView::OnHover(int32_t x, int32_t y)
{
    RevealHideButton(x);
    // A box over the window takes the input: a press that began under it is no swipe.
    if (!GetTopOverlay().IsEmpty())
        tracking = false;
    if (!tracking || swiped)
        return false;
    const int32_t dx = x - pressX;
    const int32_t dy = y - pressY;
    // A swipe is at least kSwipe sideways and less than kSwipe up or down, both measured from the
    // press. It counts once: swiped stays true until the next press, however far the pointer goes
    // on.
    if ((dx >= kSwipe || dx <= -kSwipe) && dy < kSwipe && dy > -kSwipe)
    {
        swiped = true;
        std::function<void(int32_t)> move;
        {
            // Copied under the lock and called outside it, so the function may itself call
            // SetLineUpMove without a deadlock.
            std::lock_guard<std::mutex> lock(lineUpMoveMutex);
            move = lineUpMove;
        }
        // Left is -1, the previous section or slide, and right is 1, as the shortcuts text says.
        // The list takes the same choice as a flag that is true for going back.
        const int32_t step = x <= pressX ? -1 : 1;
        if (move)
            move(step);
        else if (ClsPlayingView* screen = ClsPlayingView::Get())
            screen->list->Move(step < 0);
    }
    return false;
}

bool ClsInternalView::InterceptUp(int32_t, int32_t)
{
    tracking = false;
    return false;
}

bool ClsInternalView::OnText(ClsString*)
{
    return false;
}

bool ClsInternalView::OnKey(int32_t code, bool, bool)
{
    // F11 is the one key handled here; for the rest, false reports it as not taken.
    if (code != KeyF11)
        return false;
    SetFullScreen(fullScreen == 0);
    return true;
}

bool ClsInternalView::OnCommand(int32_t, ClsString*)
{
    return false;
}

void ClsInternalView::ShowShortcuts()
{
    ClsPointer<ClsQuestionView> box = ClsQuestionView::Make();
    box->maxWidth = 450;
    box->messageAlignment = -1;
    box->SetTitle("Shortcuts");
    box->SetMessage(kShortcuts);
    ClsPointer<ClsInternalView> self(GetSelf(), this);
    box->AddButton("OK", ClsViewCallback(&ClsInternalView::Dismiss, self), true);
    int32_t show = 1;
    // Read here again because the box can also be opened with the setting at 0; the button that
    // would store 0 is then left out.
    ClsSettings::Instance()->GetInt("showKeyboardShortcuts", show);
    if (show != 0)
        box->AddButton("Don't Show Again", ClsViewCallback(&ClsInternalView::DontShowShortcutsAgain, self), false);
    box->Show();
}

bool ClsInternalView::DontShowShortcutsAgain(ClsPointer<ClsView>)
{
    ClsSettings::Instance()->SetInt("showKeyboardShortcuts", 0);
    return true;
}

bool ClsInternalView::Dismiss(ClsPointer<ClsView>)
{
    return true;
}

void ClsInternalView::Quit()
{
    Log("ClsInternalView::Quit()\n");
    RequestQuitNow();
}

ClsString ClsInternalView::CrashDumpName()
{
    return ClsString(ApplicationName, ".dmp");
}

// Does nothing while a report is still on its way, so there is one mail at a time.
void ClsInternalView::SendCrashReport()
{
    ClsLogScope scope("ClsInternalView::SendCrashReport()\n");
    ClsApplication* application = ClsApplication::GetInstance();
    if (mailer_.IsRunning() || application == nullptr)
        return;
    // The mail may take a minute a step against a server that does not answer: the window
    // goes on meanwhile, and the answer comes back on the application thread.
    ClsMessageLoop* loop = &application->GetLoop();
    // Copies for the work to own: the lambda runs on the mail thread and itself reads neither the
    // view nor these globals.
    ClsString folder = ContentFolder;
    ClsString file = CrashDumpName();
    ClsString subject("Crash Report ", ClsString(ApplicationVersion));
    mailer_.Start(loop, this, kCrashReportDone,
                  [folder, file, subject] { return SendDiagnosticsEmail(folder, file, subject) ? 1 : 0; });
}

void ClsInternalView::AskAboutFailedReport()
{
    // The order fixes the numbers the answer comes back with: "Yes" is 0 and "No" is 1.
    ClsList<ClsString> buttons;
    buttons.Append("Yes");
    buttons.Append("No");
    ClsOnlinePrompts::Get().AskQuestion(
        "Diagnostics",
        ClsString(ClsString(ApplicationName, " failed to send information to "),
                  ClsString(ApplicationName, ".\n\nDo you want to retry again next time?")),
        buttons,
        [this](int32_t button)
        {
            // "Yes" keeps the dump for the next start's question.
            if (button == 1)
                SetCrashDumpAside();
        });
}

// Renames the dump within its folder so that the next start does not find it under the name
// CrashDumpName gives.
void ClsInternalView::SetCrashDumpAside()
{
    ClsString from(ContentFolder, CrashDumpName());
    ClsString dated = ClsDateTime::Now().Format("cantilune-(%Y-%m-%d-%H-%M-%S)");
    // Never over an earlier dump: a second one set aside within the same second gets a number.
    for (int32_t attempt = 1; attempt <= 100; ++attempt)
    {
        ClsString name(dated, ".dmp");
        if (attempt > 1)
        {
            ClsString number;
            number.Format("-%d.dmp", static_cast<int>(attempt));
            name = ClsString(dated, number);
        }
        ClsString to(ContentFolder, name);
        if (FileExists(to))
            continue;
        Log("ClsInternalView::SetCrashDumpAside() %s\n", to.CStr());
        if (!RenameFile(from, to))
            Log("Error: cannot move the crash dump %s to %s\n", from.CStr(), to.CStr());
        // Ends after the first free name even if the rename failed: that is logged, not tried
        // under another name, and the dump stays where it was.
        return;
    }
    Log("Error: no free name to set the crash dump %s aside\n", from.CStr());
}

void ClsInternalView::DownloadPlaylistSongs()
{
    ClsLogScope scope("ClsInternalView::DownloadPlaylistSongs()\n");
    QueuePlaylistSongs();
}
