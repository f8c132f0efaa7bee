#pragma once

// What the arrangement player asks of the application shell: the lyric views' chords, the
// projection window and its logo, a synchronisation with the web service, and word that a song
// no longer plays. The shell hands the player an implementation (ClsArrangementPlayer::SetShell);
// until it does, these calls do nothing and the projection counts as not shown.
class ClsPlayerShell
{
public:
    virtual ~ClsPlayerShell() = default;

    // Chords on or off in the operator window's two lyric views.
    virtual void SetShowChordsInternal(bool show) { (void)show; }
    // Chords on or off in the projection's lyric view.
    virtual void SetShowChordsExternal(bool show) { (void)show; }
    // Shows or hides the projection window.
    virtual void SetExternalShown(bool shown) { (void)shown; }
    // Whether the projection window is showing.
    virtual bool IsExternalActive() { return false; }
    // Fades the projection's logo in or out.
    virtual void ShowLogo(bool show) { (void)show; }
    // Asks the data manager for a synchronisation (not a forced one, not a full one).
    virtual void RequestSync() {}
    // Playing has stopped, or the line-up waits at a picture or pause: no song plays now.
    virtual void OnPlayingEnded() {}
};
