#pragma once

#include "core/List.h"
#include "core/MessageLoop.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Timer.h"
#include "player/ArrangementPlayerTargets.h"
#include "shell/projection/BackgroundView.h"
#include "shell/projection/LyricView.h"
#include "shell/projection/NextLyricView.h"
#include "ui/views/View.h"

#include <cstdint>

class ClsDisplay;

// The page that shows what is being sung: the current lyric page with its chords over a
// background, the first line of the next page in a strip at the bottom right and the song's
// credits at the bottom left. It is one of the arrangement player's display targets; every
// change it hears of becomes a new child view that cross-fades with the old one (backgrounds go
// under the old one, which fades out above them; everything else goes on top and fades in).
//
// Three pages exist: the projection window's, registered with smooth changes (the setting
// "smoothChanges" decides whether it cross-fades over 750 ms or switches at once), and the two
// operator copies, which always switch at once.
//
// The projection's page has its render thread render the glyphs of the song's pages ahead, once
// it knows the song, its font size and chord settings: a page's first frame then only blends
// them, instead of rendering and blurring its letters at the moment the page falls due.
//
// A 100 ms fade timer runs while something animates and removes the views whose fade has ended.
// Fades only move when something brings the views to the present, which drawing does; the tick
// does it too, so a page that is never drawn (the projection hidden, an operator copy off
// screen) still lets its old views go and its timer stop.
//
// Application thread only.
class ClsLyricsView : public ClsView, public ClsArrangementPlayerDisplayTarget, public ClsMessageTarget
{
public:
    static constexpr int32_t kFadeMs = 750;
    static constexpr int32_t kTickMs = 100;

    ClsLyricsView() = default;
    // Leaves the player's display targets, then lets every view and its fonts and loaders go.
    ~ClsLyricsView() override;

    // Once per page: smooth changes for the projection, none for the operator copies. Joins the
    // player's display targets (making the player when there is none) and shows at once what it
    // shows now. True.
    bool Register(bool smooth);
    void SetShowLyrics(bool show);
    void SetShowChords(bool show);
    // 0 to 1, given to every background view.
    void SetBrightness(double value);

    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    // Hidden over the projection, an arrow over the operator copies.
    bool QueryCursor(int32_t x, int32_t y, int32_t* kind) override;

    void OnSong(const ClsList<ClsString>& newPages) override;
    // The projection's page has the pages of the song lined up prepared too, at their key: the
    // first page after the start then shows from prepared glyphs like every other.
    void OnSongLinedUp(const ClsList<ClsString>& linedUpPages, const ClsString& key,
                       int32_t linedUpPitchChange, int32_t linedUpCapoPosition) override;
    void OnLyric(const ClsString& text) override;
    void OnNextLyric(const ClsString& text) override;
    void OnBackground(const ClsString& name, const uint8_t from[3], const uint8_t to[3]) override;
    void OnKey(const ClsString& key, int32_t newPitchChange, int32_t newCapoPosition) override;
    void OnCredits(const ClsString& text) override;

    // The fade timer's tick, or the song's pages to prepare.
    bool OnMessage(int32_t type, int32_t data) override;

    // The loop the fade timer posts to; by default the application's. Without one the timer
    // counts as running but ticks only when called.
    void SetLoop(ClsMessageLoop* loop) { loop_ = loop; }
    bool IsTicking() const { return ticking_; }

    // The areas of the page's parts at its final size.
    struct Area
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    Area LyricArea() const;
    Area NextLyricArea() const;
    Area CreditsArea() const;

    ClsList<ClsPointer<ClsBackgroundViewEx>> backgrounds;
    ClsList<ClsPointer<ClsLyricViewEx>> lyricViews;
    ClsList<ClsPointer<ClsNextLyricViewEx>> nextLyricViews;
    ClsList<ClsPointer<ClsNextLyricViewEx>> creditsViews;
    bool showLyrics = true;
    bool showChords = false;
    int32_t fadeTime = 0;
    double brightness = 1.0;
    ClsList<ClsString> pages;
    ClsString lyric;
    ClsString nextLyric;
    int32_t songFontSize = 0;
    int32_t pitchChange = 0;
    int32_t capoPosition = 0;
    bool sharps = false;
    int32_t stripHeight = 0;
    int32_t margin = 0;
    int32_t indent = 0;
    int32_t smallFontSize = 0;
    ClsString credits;
    bool smooth = false;

private:
    // Works out the layout numbers from a width and height.
    void ComputeLayout(int32_t w, int32_t h);
    // A view unshown for measuring pages in the area with the page's chord settings (at the key
    // shift and sharps given); false when its fonts did not load.
    bool SetUpMeasure(ClsLyricViewEx& measure, const Area& area) const;
    bool SetUpMeasure(ClsLyricViewEx& measure, const Area& area, int32_t keyShift, bool useSharps) const;
    // The song's one font size for the lyric area (0 while there are no pages or no area).
    void MeasureSongFontSize();
    // The one font size at which the texts fit the lyric area (0 when there are none or no area).
    int32_t FitFontSize(const ClsList<ClsString>& texts) const;
    // A lyric view for the current lyric at the song's font size (fitting the pages itself when
    // allowed and the size is not known yet).
    ClsPointer<ClsLyricViewEx> MakeLyricView(bool mayFit);
    ClsPointer<ClsNextLyricViewEx> MakeTextView(bool oneLine, const Area& area, const ClsString& text);
    // Fades the new view in (to 0 when lyrics are hidden), puts it on top and keeps it.
    template <class T> void AddView(ClsList<ClsPointer<T>>& list, const ClsPointer<T>& view);
    template <class T> void RetireNewest(ClsList<ClsPointer<T>>& list);
    // Removes the list's finished views; true when one still animates.
    template <class T> bool Sweep(ClsList<ClsPointer<T>>& list, bool isBackground);
    void StartTimer();
    void StopTimer();
    // The fades have settled: the timer stops ticking but keeps its thread for the next one.
    void IdleTimer();
    void LogLyric(const char* what, const ClsString& text) const;
    // Asks for the song's pages to be prepared once the handler running now has ended (the
    // projection's page only).
    void PrepareSoon();
    // Gives the display every text of every page, laid out as a lyric view lays it out now, and
    // those of the song lined up as a lyric view will lay them out once it starts.
    void PreparePages();
    // Gives the display every text of the pages laid out at the font size (0: none) and key shift.
    void PrepareTexts(ClsDisplay& display, const ClsList<ClsString>& texts, int32_t fontSize,
                      int32_t keyShift, bool useSharps) const;

    ClsTimer fadeTimer_;
    ClsMessageLoop* loop_ = nullptr;
    bool ticking_ = false;
    bool registered_ = false;
    bool preparePosted_ = false;
    // The song lined up to start, and how its chords will be transposed.
    ClsList<ClsString> linedUpPages_;
    int32_t linedUpKeyShift_ = 0;
    bool linedUpSharps_ = false;
};
