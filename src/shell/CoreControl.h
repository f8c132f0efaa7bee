#pragma once

#include "core/Application.h"
#include "core/LoopWorker.h"
#include "core/Timer.h"
#include "core/String.h"
#include "player/PlayerShell.h"
#include "shell/ExternalView.h"
#include "shell/InternalView.h"
#include "shell/ShellPrompts.h"
#include "ui/display/DisplayWindows.h"

class ClsOnlinePrompts;

// The program's application object: owns the application thread and both root views, runs
// the start-up steps (Init) and the shut-down (Free) there, and answers whether the program may
// close. It is also what the arrangement player asks of the shell.
class ClsCoreControl : public ClsApplication, public ClsPlayerShell
{
public:
    ClsCoreControl();
    ~ClsCoreControl() override;

    // The program's application object, or null when the process's application is another
    // (or none): screens reach the two windows' root views through it.
    static ClsCoreControl* Get();

    // False while the arrangement player plays: the operator is told to stop first.
    bool CanClose() override;
    // The database (set aside first while Shift and Ctrl are held), the stored settings, the
    // sound output, the device's registration, the operator window's screens, then the
    // start-up error and the offer of a leftover crash dump. Always true: a failure is shown.
    bool Init() override;
    // The networking stops: queued requests dropped, the connection closed, downloads cancelled.
    bool Stop() override;
    // Frees the singletons in order; from its start on nothing else is delivered on the
    // application thread, so nothing reopens the sound output or the database afterwards.
    bool Free() override;
    // The application's messages, and the watch for the operator window's first frame.
    bool OnMessage(int32_t type, int32_t data) override;

    // Main thread, after Init: the operator's window on the primary monitor, then the projection
    // window. False when a window could not be made.
    bool OpenDisplays();
    // Main thread, after the window loop ended: both windows close, their render threads first.
    void CloseDisplays();

    ClsInternalView& GetInternalView() { return internalView_; }
    ClsExternalView& GetExternalView() { return externalView_; }

    // The arrangement player's side of the shell: chords in the lyric views, the projection
    // window shown or hidden, whether it shows, its logo, and a synchronisation after playing.
    void SetShowChordsInternal(bool show) override;
    // The background brightness (0 to 1) of the operator window's lyric views.
    void SetBrightnessInternal(double brightness);
    void SetShowChordsExternal(bool show) override;
    void SetExternalShown(bool shown) override;
    void ShowLogo(bool show) override;
    bool IsExternalActive() override;
    void RequestSync() override;
    // What the online managers raised while the song played shows now.
    void OnPlayingEnded() override;

    // The name under which a database file that cannot be used is set aside, from the current
    // UTC date and time: "client_%Y_%m_%d_%H_%M_%S.db".
    static ClsString SetAsideName();
    // The text of the start-up error ("" when start-up went well).
    const ClsString& GetStartFailure() const { return startFailure_; }

    // The boxes that show the start-up error, the crash-dump question and every message of the
    // online managers: the operator window's own from construction on (not owned; null: none,
    // and a start-up error then goes to the standard error and ends the program).
    void SetPrompts(ClsOnlinePrompts* prompts);
    // A notice that Init shows once the windows can show it (the entry function's word about the
    // folders; "" for none). Before Init.
    void SetStartNotice(const ClsString& text) { startNotice_ = text; }
    // How the database reset keys are read (tests hold them in their own way).
    using HeldKeysCheck = bool (*)();
    static void SetResetKeysCheck(HeldKeysCheck check);

    // The process's exit status: 0, or 1 after a start-up error that no box could show.
    int32_t GetExitStatus() const { return startErrorUnseen_ ? 1 : 0; }

private:
    // Sets client.db aside when the reset keys are held.
    void ResetDatabaseWhenAsked(const ClsString& path);
    // Opens "client.db" in the data folder and brings it to the current schema. A file that
    // cannot be upgraded is closed and set aside; one that cannot be used just now (another
    // program holds it, the disk fails) is left as it is. False, with the text to show, on
    // failure.
    bool OpenDatabase(ClsString& failure);
    // The stored settings that start-up applies: the projection's window flags and zoom, the
    // multiplayer (made here, and with it the sound output) with the track gains, main volume
    // and fade time.
    void ApplySettings(bool haveDatabase);
    void ShowStartError(const ClsString& text);
    void OfferCrashDump();
    // What start-up leaves until the operator window shows its first frame: the look for broken
    // foreign keys and the reading of the songs' texts, each on a thread with its own
    // connection.
    void AfterFirstFrame();

    // Messages of the watch and the check's end (beyond the application's own).
    enum : int32_t
    {
        kMessageFirstFrameWatch = 16,
        kMessageKeysChecked = 17
    };
    static constexpr int32_t kFirstFrameWatchMs = 10;
    ClsTimer firstFrameWatch_;
    ClsLoopWorker keysCheck_;

    ClsShellPrompts shellPrompts_;
    ClsOnlinePrompts* prompts_ = nullptr; // application thread
    ClsString startFailure_;              // application thread
    ClsString startNotice_;
    // A start-up error that no box showed (application thread; read by the entry function after
    // Free).
    bool startErrorUnseen_ = false;

    // The root views live as long as the program; the displays go first (declared after them).
    ClsInternalView internalView_;
    ClsExternalView externalView_;
    ClsDisplayWindows internalDisplay_;
    ClsDisplayWindows externalDisplay_;
};
