#pragma once

#include "core/Application.h"
#include "core/String.h"
#include "player/PlayerShell.h"
#include "shell/ExternalView.h"
#include "shell/InternalView.h"
#include "ui/display/DisplayWindows.h"

// The program's application object. Its start-up and shut-down steps grow here as the
// program's subsystems arrive. It is also what the arrangement player asks of the shell.
class ClsCoreControl : public ClsApplication, public ClsPlayerShell
{
public:
    ~ClsCoreControl() override;

    // False while the arrangement player plays: the operator is told to stop first.
    bool CanClose() override;
    bool Init() override;
    bool Free() override;

    // Main thread, after Init: the operator's window on the primary monitor, then the projection
    // window. False when a window could not be made.
    bool OpenDisplays();
    // Main thread, after the window loop ended: both windows close, their render threads first.
    void CloseDisplays();

    ClsInternalView& GetInternalView() { return internalView_; }
    ClsExternalView& GetExternalView() { return externalView_; }

    // The arrangement player's side of the shell: the projection window shown or hidden, whether
    // it shows, and a synchronisation after playing. The lyric views' chords and the logo wait for
    // their views.
    void SetExternalShown(bool shown) override;
    bool IsExternalActive() override;
    void RequestSync() override;

    // The name under which a database file that cannot be used is set aside, from the current
    // UTC date and time: "client_%Y_%m_%d_%H_%M_%S.db".
    static ClsString SetAsideName();

    // The process's exit status: 0, or 1 after a start-up step failed and ended the program.
    int32_t GetExitStatus() const { return startFailed_ ? 1 : 0; }

private:
    // Opens "client.db" in the data folder and brings it to the current schema. A file that
    // cannot be upgraded is closed and set aside; one that cannot be used just now (another
    // program holds it, the disk fails) is left as it is. Either way the program quits. False
    // on failure.
    bool OpenDatabase();
    // Makes the multiplayer, and with it the sound output, with the track gains, main volume
    // and fade time of the settings.
    void SetUpAudio();
    // Tells the user of a start-up step that failed and ends the program.
    void FailStart(const ClsString& text);
    // Tells the user. The program has no message box yet: the text goes to the standard error.
    void ShowMessage(const ClsString& text);

    bool startFailed_ = false; // application thread; read by the entry function after Free

    // The root views live as long as the program; the displays go first (declared after them).
    ClsInternalView internalView_;
    ClsExternalView externalView_;
    ClsDisplayWindows internalDisplay_;
    ClsDisplayWindows externalDisplay_;
};
