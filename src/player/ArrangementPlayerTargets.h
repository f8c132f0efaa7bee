#pragma once

#include "core/List.h"
#include "core/String.h"

#include <cstdint>

// The arrangement player's listeners. Both are called on the application thread, inside the
// player's own operations; every operation has an empty default, so a listener overrides only
// what it uses. The player keeps plain pointers: a listener that goes away unregisters first.

// A view that shows the song: the lyric views of the projection and of the operator window.
class ClsArrangementPlayerDisplayTarget
{
public:
    virtual ~ClsArrangementPlayerDisplayTarget() = default;

    // The lyric page texts (chords in square brackets) of the arrangement that plays or is
    // previewed, in play order.
    virtual void OnSong(const ClsList<ClsString>& pages) { (void)pages; }
    // The lyric pages of an arrangement lined up to start (once for each arrangement lined up,
    // never for the one playing), with the key it will play in: nothing of it shows yet, but a
    // view may get the pages ready for the moment it starts.
    virtual void OnSongLinedUp(const ClsList<ClsString>& pages, const ClsString& key, int32_t pitchChange,
                               int32_t capoPosition)
    {
        (void)pages;
        (void)key;
        (void)pitchChange;
        (void)capoPosition;
    }
    // The page showing now; empty when stopped or paused.
    virtual void OnLyric(const ClsString& lyric) { (void)lyric; }
    // The page coming next (up to 5 s ahead); empty when stopped or paused.
    virtual void OnNextLyric(const ClsString& lyric) { (void)lyric; }
    // The background picture's name (empty: the gradient) and the gradient's two colours as
    // red, green, blue.
    virtual void OnBackground(const ClsString& name, const uint8_t from[3], const uint8_t to[3])
    {
        (void)name;
        (void)from;
        (void)to;
    }
    // The song's key, and the arrangement's key change (semitones) and capo, for transposing
    // the chords drawn.
    virtual void OnKey(const ClsString& key, int32_t pitchChange, int32_t capoPosition)
    {
        (void)key;
        (void)pitchChange;
        (void)capoPosition;
    }
    virtual void OnCredits(const ClsString& credits) { (void)credits; }
};

// The playing screen, which keeps its line-up list and buttons in step.
class ClsArrangementPlayerControllerTarget
{
public:
    virtual ~ClsArrangementPlayerControllerTarget() = default;

    // Play found nothing lined up, or the song reached the start of the line-up's last state.
    virtual void OnStateAdvanced() {}
    // false once a fade out has reached silence (playing has stopped); true at each tick while
    // a fade in has reached the requested volume.
    virtual void OnFadeDone(bool fadedIn) { (void)fadedIn; }
    // Never sent by the player: the playing screen's own refreshes.
    virtual void OnRefresh() {}
    virtual void OnStopped() {}
    // The line-up reached a pause item.
    virtual void OnPaused() {}
    // A track could not be played (the text names the file and the reason; once per file while
    // one arrangement plays), or nothing can sound (no sound output); in the latter case playing
    // stops right after.
    virtual void OnPlayFailed(const ClsString& reason) { (void)reason; }
};
