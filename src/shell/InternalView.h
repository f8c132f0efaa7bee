#pragma once

#include "core/LoopWorker.h"
#include "core/MessageLoop.h"
#include "core/Timer.h"
#include "shell/LeftRightView.h"
#include "shell/PlayingView.h"
#include "shell/projection/LyricsView.h"
#include "ui/controls/ButtonView.h"
#include "ui/display/KeyboardManager.h"
#include "ui/views/DisplayView.h"
#include "ui/views/StackView.h"

#include <functional>

// The operator window's root view: the navigation stack with the two panes ("Songs" on the
// left, "Playing" on the right) and, when the window is wider than 700, a 400-wide panel for
// the stack beside the operator's copy of the projection (the preview), with a "Hide" button
// that folds the panel away. It takes F11 (full screen) and horizontal swipes (the line-up one
// step back or forth), shows the keyboard shortcuts, quits the program and answers the
// crash-dump question of start-up and the question about downloading playlists' songs.
//
// The left pane is the library browser (ClsDataView), the right pane the playing screen
// (ClsPlayingView). A swipe moves the playing screen's line-up (a test may install its own
// handler with SetLineUpMove).
class ClsInternalView : public ClsDisplayView, public ClsMessageTarget, public ClsKeyboardTarget
{
public:
    static constexpr int32_t kPanelWidth = 400;
    static constexpr int32_t kNarrowest = 700; // at or below it only the stack shows
    static constexpr int32_t kSwipe = 100;
    static constexpr int32_t kHideDelayMs = 2000;
    static constexpr int32_t kFadeMs = 400;

    ClsInternalView();
    ~ClsInternalView() override;

    bool Draw(ClsViewDraw& node) override;

    // Builds the window's screens, once, at start-up. With libraryLater the library (the Songs
    // pane, which is not on show at first) waits for BuildLibrary, which start-up calls once the
    // window shows its first frame: reading a large library is most of a start-up. A press in
    // the window before then builds it first, so that the pane never slides in empty.
    bool Build(bool libraryLater = false);
    void BuildLibrary();
    // The preview's chords and background brightness, from the settings at start-up.
    void SetPreviewLook(bool showChords, double brightness);
    // Chords on or off in the preview (the player applying its settings).
    void SetPreviewChords(bool showChords);
    // The background brightness of both lyric pages (the display settings).
    void SetPreviewBrightness(double brightness);
    bool IsBuilt() const { return built_; }
    // The operator window's root view, or an empty pointer before it is built.
    static ClsPointer<ClsInternalView> GetPointer();
    // Shut-down: waits for a crash report still being mailed (one that went is set aside here,
    // as its answer no longer comes) and stops the timer.
    void Free();

    bool OnResize(int32_t width, int32_t height) override;
    bool OnLayoutFlag(uint8_t flag) override;
    // The press, the pointer's moves (with or without a press) and the release, seen first by
    // this root view. A press that a control takes for its own drag never reaches the moves.
    bool InterceptDown(int32_t x, int32_t y) override;
    bool OnHover(int32_t x, int32_t y) override;
    bool InterceptUp(int32_t x, int32_t y) override;

    // The Hide button's callback: folds the panel away or brings it back.
    bool OnHideClicked(ClsPointer<ClsView> sender);
    // Every pointer move: over the preview the Hide button comes back for two seconds.
    void RevealHideButton(int32_t x);
    // The Hide button's timer (fade, then removal) and the crash report's answer.
    bool OnMessage(int32_t type, int32_t data) override;

    bool OnText(ClsString* text) override;
    // F11 toggles the window's full screen.
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

    // The keyboard shortcuts' help, with "Don't Show Again" while the setting allows it.
    void ShowShortcuts();
    bool DontShowShortcutsAgain(ClsPointer<ClsView> sender);
    bool Dismiss(ClsPointer<ClsView> sender);

    // Ends the program: the window loop ends without asking whether it may close, and the
    // program shuts down in order with status 0.
    void Quit();
    // The crash-dump question's "Yes": mails the dump on a worker thread while the window goes
    // on; once it went, it is set aside. When it could not be sent the operator chooses between
    // keeping it for the next start and setting it aside.
    void SendCrashReport();
    bool IsSendingCrashReport() const { return mailer_.IsRunning(); }
    // The message type of the Hide button's next tick (fade, then removal).
    int32_t HideTick() const { return (hidePhase_ & 0x3fffffff) * 2 + hideKind_; }
    // The crash-dump question's "No": the dump keeps its contents under a dated name, so that
    // the question does not come back; an earlier dump of that name is never replaced.
    void SetCrashDumpAside();
    // The data manager's "Yes" to downloading the songs of playlists: each song that a playlist
    // needs and that is not on this device is queued once.
    void DownloadPlaylistSongs();

    // The crash dump looked for at start: the content folder's file named after the program,
    // as the crash handler writes it.
    static ClsString CrashDumpName();
    // What a swipe moves: -1 a step back (a swipe to the left), 1 a step on. Without one a swipe
    // moves the playing screen's line-up.
    static void SetLineUpMove(std::function<void(int32_t)> move);

    ClsPointer<ClsStackView> stack;
    ClsPointer<ClsLeftRightView> panes;
    ClsPointer<ClsStackableView> library;
    ClsPointer<ClsPlayingView> playing;
    ClsPointer<ClsLyricsView> preview;
    ClsPointer<ClsButtonView> hideButton;
    bool panelShown = true;
    ClsTimer hideTimer;
    bool tracking = false;
    int32_t pressX = 0;
    int32_t pressY = 0;
    bool swiped = false;

private:
    enum : int32_t
    {
        // Timer ticks carry their phase's number: one queued before a restart is ignored.
        kFadeTick = 0,
        kRemoveTick = 1,
        // The crash report's answer: data 1 when it was sent.
        kCrashReportDone = -1
    };
    void StartHideTimer(int32_t kind);
    void ShowPanelLook();
    bool IsChild(const ClsView* view) const;
    void AskAboutFailedReport();

    bool built_ = false;
    int32_t hidePhase_ = 0;
    int32_t hideKind_ = 0;
    ClsLoopWorker mailer_;
};
