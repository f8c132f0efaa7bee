/*
 * Turns what the player reports into layered views: backgrounds, lyric pages, next-lyric strips
 * and credits, each kind in a list whose tail is the newest. A change fades the tail out and
 * appends any successor; timer messages sweep the lists, removing views whose fade-out has ended,
 * until nothing moves and the timer idles. Lyric views share one font size measured over all pages
 * of the song, so a change of size, pages or chord display measures again. In smooth mode a posted
 * message lays out present and lined-up pages unseen and has the display prepare their texts.
 */
#include "shell/projection/LyricsView.h"

#include "core/Application.h"
#include "core/Log.h"
#include "data/Settings.h"
#include "model/Chords.h"
#include "platform/TickCount.h"
#include "player/ArrangementPlayer.h"
#include "ui/display/Display.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/DisplayView.h"

namespace
{
constexpr int32_t kLinear = 0;
constexpr double kParam = 1.2;
constexpr int32_t kArrow = 0;
constexpr int32_t kHidden = 3;
// The fade timer's messages are 0.
constexpr int32_t kPrepareMessage = 1;

// Whether chords in the key, moved by the key change and capo, are written with sharps.
bool SharpsFor(const ClsString& key, int32_t pitchChange, int32_t capoPosition)
{
    return KeyUsesSharps(TokensToChords(ChordsToTokens(key), pitchChange + capoPosition, KeyUsesSharps(key)));
}

template <class T> void Place(const ClsPointer<T>& view, const ClsLyricsView::Area& area)
{
    view->SetPosition(area.x, area.y, 0, 2, kParam);
    view->SetSize(area.width, area.height, 0, kParam);
}
} // namespace

ClsLyricsView::~ClsLyricsView()
{
    // The player keeps plain pointers to its display targets.
    if (registered_)
    {
        if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
            player->RemoveDisplayTarget(this);
    }
    // Stopped before the lists are emptied, because a tick walks all four of them.
    StopTimer();
    Detach();
    for (ClsPointer<ClsBackgroundViewEx>& view : backgrounds)
        view->Clear();
    backgrounds.Clear();
    lyricViews.Clear();
    nextLyricViews.Clear();
    creditsViews.Clear();
}

bool ClsLyricsView::Register(bool isSmooth)
{
    ClsLogScope scope("ClsLyricsView::Register(%s)\n", isSmooth ? "true" : "false");
    smooth = isSmooth;
    fadeTime = 0;
    if (smooth)
    {
        int32_t changes = 1;
        ClsSettings::Instance()->GetInt("smoothChanges", changes);
        // 1 is "Auto" and 2 "On"; anything else switches at once.
        if (changes == 1 || changes == 2)
            fadeTime = kFadeMs;
    }
    if (registered_)
        return true;
    // Set before the call below, which may already run the On handlers; fadeTime is settled by
    // then too, since the views they make fade with it.
    registered_ = true;
    // The player sends what it shows now at once.
    ClsArrangementPlayer::GetInstance()->AddDisplayTarget(this);
    return true;
}

// --------------------------------------------------------------------------------- layout

void ClsLyricsView::ComputeLayout(int32_t w, int32_t h)
{
    // At 1920 by 1080 the margin is 27, the indent 384, the small font 48 and the strip 72 high. w
    // / 40 drops its fraction before the factor 1.5 applies: a width of 1279 gives 31 and a strip
    // of 46, not 47.
    margin = h / 40;
    indent = w / 5;
    smallFontSize = w / 40;
    stripHeight = static_cast<int32_t>((w / 40) * 1.5);
}

ClsLyricsView::Area ClsLyricsView::LyricArea() const
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    return {margin, margin, w - 2 * margin, h - stripHeight - margin};
}

ClsLyricsView::Area ClsLyricsView::NextLyricArea() const
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    // Indented on the left only: at 1920 by 1080, x is 411 and the width 1482, so the right edge
    // at 1893 still keeps the margin of 27.
    return {margin + indent, h - stripHeight - margin, w - 2 * margin - indent, stripHeight};
}

ClsLyricsView::Area ClsLyricsView::CreditsArea() const
{
    const int32_t h = GetHeight();
    return {margin, h - 4 * stripHeight - margin, 4 * indent, 4 * stripHeight};
}

bool ClsLyricsView::SetUpMeasure(ClsLyricViewEx& measure, const Area& area) const
{
    return SetUpMeasure(measure, area, pitchChange - capoPosition, sharps);
}

// Shift and spelling are parameters so that a lined-up song can be measured in its own key while
// another is on show. The size must be set before FitPages, which does nothing in a view without
// one.
bool ClsLyricsView::SetUpMeasure(ClsLyricViewEx& measure, const Area& area, int32_t keyShift,
                                 bool useSharps) const
{
    if (!measure.InitFonts())
        return false;
    measure.SetSize(area.width, area.height, 0, kParam);
    measure.layout.showChords = showChords;
    measure.layout.keyShift = keyShift;
    measure.layout.sharps = useSharps;
    return true;
}

void ClsLyricsView::MeasureSongFontSize()
{
    songFontSize = FitFontSize(pages);
}

// Gives 0 when there are no texts, no area or no fonts; callers take 0 as not measured. Pages that
// all measure 0 wide leave the opening size of 100.
int32_t ClsLyricsView::FitFontSize(const ClsList<ClsString>& texts) const
{
    const Area area = LyricArea();
    if (texts.IsEmpty() || area.width < 1 || area.height < 1)
        return 0;
    ClsLyricViewEx measure;
    if (!SetUpMeasure(measure, area))
        return 0;
    measure.FitPages(texts);
    return measure.GetFontSize();
}

bool ClsLyricsView::OnResize(int32_t newWidth, int32_t newHeight)
{
    ComputeLayout(newWidth, newHeight);
    for (ClsPointer<ClsBackgroundViewEx>& view : backgrounds)
        Place(view, {0, 0, newWidth, newHeight});
    MeasureSongFontSize();
    const Area lyricArea = LyricArea();
    for (ClsPointer<ClsLyricViewEx>& view : lyricViews)
    {
        // Fading views too: they keep showing while the new size is already there.
        Place(view, lyricArea);
        // Layout with fit only shrinks the fonts, so the song's size is put back first; otherwise
        // a page once shrunk would stay small after the view grows.
        if (songFontSize != 0)
            view->SetFontSize(songFontSize);
        // A view fading out keeps its own page.
        view->Layout(view->text, true);
    }
    const Area nextArea = NextLyricArea();
    for (ClsPointer<ClsNextLyricViewEx>& view : nextLyricViews)
    {
        Place(view, nextArea);
        view->SetFontSize(smallFontSize);
    }
    const Area creditsArea = CreditsArea();
    for (ClsPointer<ClsNextLyricViewEx>& view : creditsViews)
    {
        Place(view, creditsArea);
        view->SetFontSize(smallFontSize);
    }
    SetNeedsRedraw(true);
    PrepareSoon();
    return true;
}

bool ClsLyricsView::QueryCursor(int32_t x, int32_t y, int32_t* kind)
{
    (void)x;
    (void)y;
    *kind = smooth ? kHidden : kArrow;
    return true;
}

// ------------------------------------------------------------------------------ the views

template <class T> void ClsLyricsView::AddView(ClsList<ClsPointer<T>>& list, const ClsPointer<T>& view)
{
    // Jumps to 0 first, so that the fade starts from transparent. While lyrics are hidden the
    // target is 0 as well: the view is in its list but unseen.
    view->opacity.Set(0, kLinear, kParam, 0);
    view->opacity.Set(fadeTime, kLinear, kParam, showLyrics ? 1.0 : 0.0);
    view->retiring = false;
    AddSubview(ClsPointer<ClsView>(view));
    list.Append(view);
    StartTimer();
}

template <class T> void ClsLyricsView::RetireNewest(ClsList<ClsPointer<T>>& list)
{
    if (list.IsEmpty())
        return;
    // Takes the tail, so it must run before AddView appends the successor. The view stays listed
    // until Sweep finds its fade finished; the mark tells it apart from a page merely hidden at
    // opacity 0.
    ClsPointer<T>& newest = list.Tail()->value;
    newest->opacity.Set(fadeTime, kLinear, kParam, 0);
    newest->retiring = true;
}

ClsPointer<ClsLyricViewEx> ClsLyricsView::MakeLyricView(bool mayFit)
{
    ClsPointer<ClsLyricViewEx> view(new ClsLyricViewEx);
    view->InitFonts();
    Place(view, LyricArea());
    view->layout.showChords = showChords;
    view->layout.keyShift = pitchChange - capoPosition;
    view->layout.sharps = sharps;
    // With no size measured yet, the view fits the song's pages itself and leaves the result for
    // later views. Without pages it starts from the opening size of 100.
    if (songFontSize != 0)
        view->SetFontSize(songFontSize);
    else if (mayFit && !pages.IsEmpty())
    {
        view->FitPages(pages);
        // FitPages does nothing without an area, and the opening size of 100 must not then pass
        // for the song's size.
        if (view->GetWidth() > 0 && view->GetHeight() > 0)
            songFontSize = view->GetFontSize();
    }
    // Kept on the view because lyric may have moved on when OnResize lays a fading view out again.
    // Layout comes last since it measures with the chord settings and fonts set above.
    view->text = lyric;
    view->Layout(lyric, true);
    return view;
}

ClsPointer<ClsNextLyricViewEx> ClsLyricsView::MakeTextView(bool oneLine, const Area& area, const ClsString& text)
{
    ClsPointer<ClsNextLyricViewEx> view(new ClsNextLyricViewEx);
    view->Setup(oneLine, smallFontSize);
    Place(view, area);
    view->SetText(text);
    return view;
}

void ClsLyricsView::LogLyric(const char* what, const ClsString& text) const
{
    // The moment each page (and each text of the strip ahead) reaches the page, on the tick clock
    // and in song time, so that the time from a page falling due to its first frame can be
    // measured from outside.
    int64_t position = -1;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player != nullptr && player->IsPlaying())
        position = player->GetPosition();
    size_t end = 0;
    while (end < text.Length() && end < 40 && text.CStr()[end] != '\n' && text.CStr()[end] != '\r')
        ++end;
    Log("ClsLyricsView::%s(%s) smooth %d tick %llu position %lld\n", what, text.Left(end).CStr(), smooth ? 1 : 0,
        static_cast<unsigned long long>(GetTickCountMs()), static_cast<long long>(position));
}

void ClsLyricsView::OnSong(const ClsList<ClsString>& newPages)
{
    pages.Assign(newPages);
    MeasureSongFontSize();
    PrepareSoon();
}

void ClsLyricsView::OnSongLinedUp(const ClsList<ClsString>& linedUpPages, const ClsString& key,
                                  int32_t linedUpPitchChange, int32_t linedUpCapoPosition)
{
    if (!smooth)
        return;
    linedUpPages_.Assign(linedUpPages);
    linedUpKeyShift_ = linedUpPitchChange - linedUpCapoPosition;
    linedUpSharps_ = SharpsFor(key, linedUpPitchChange, linedUpCapoPosition);
    PrepareSoon();
}

void ClsLyricsView::OnLyric(const ClsString& text)
{
    if (text == lyric)
        return;
    LogLyric("OnLyric", text);
    // An empty lyric has no view of its own, so the tail, if there is one, is already retiring and
    // is left alone.
    if (!lyric.IsEmpty())
        RetireNewest(lyricViews);
    lyric = text;
    if (!lyric.IsEmpty())
        AddView(lyricViews, MakeLyricView(true));
    // Needed even when the new lyric is empty: the retired view goes only when a tick sweeps it.
    StartTimer();
    SetNeedsRedraw(true);
}

void ClsLyricsView::OnNextLyric(const ClsString& text)
{
    if (text == nextLyric)
        return;
    LogLyric("OnNextLyric", text);
    if (!nextLyric.IsEmpty())
        RetireNewest(nextLyricViews);
    nextLyric = text;
    if (!nextLyric.IsEmpty())
        AddView(nextLyricViews, MakeTextView(true, NextLyricArea(), nextLyric));
    StartTimer();
    SetNeedsRedraw(true);
}

void ClsLyricsView::OnCredits(const ClsString& text)
{
    if (text == credits)
        return;
    if (!credits.IsEmpty())
        RetireNewest(creditsViews);
    credits = text;
    if (!credits.IsEmpty())
        AddView(creditsViews, MakeTextView(false, CreditsArea(), credits));
    StartTimer();
    SetNeedsRedraw(true);
}

void ClsLyricsView::OnBackground(const ClsString& name, const uint8_t from[3], const uint8_t to[3])
{
    ClsPointer<ClsBackgroundViewEx> old;
    if (!backgrounds.IsEmpty())
    {
        old = backgrounds.Tail()->value;
        RetireNewest(backgrounds);
    }
    ClsPointer<ClsBackgroundViewEx> view(new ClsBackgroundViewEx);
    view->SetPosition(0, 0, 0, 2, kParam);
    view->SetSize(GetWidth(), GetHeight(), 0, kParam);
    if (!name.IsEmpty())
        view->SetBackground(name);
    else
    {
        view->Clear();
        view->SetGradient(from, to);
    }
    if (view->brightness != brightness)
    {
        view->brightness = brightness;
        view->SetNeedsRedraw(true);
    }
    view->retiring = false;
    // Never faded in: the old one fades out above it.
    AddSubview(ClsPointer<ClsView>(view), ClsPointer<ClsView>(old));
    backgrounds.Append(view);
    SetNeedsRedraw(true);
    StartTimer();
}

void ClsLyricsView::OnKey(const ClsString& key, int32_t newPitchChange, int32_t newCapoPosition)
{
    const bool newSharps = SharpsFor(key, newPitchChange, newCapoPosition);
    if (newPitchChange == pitchChange && newCapoPosition == capoPosition && newSharps == sharps)
        return;
    pitchChange = newPitchChange;
    capoPosition = newCapoPosition;
    sharps = newSharps;
    if (!lyricViews.IsEmpty())
    {
        // Chord names are made from shift and spelling at drawing time, so a redraw shows the new
        // key. Only the newest view changes; older ones fade out in the key they had.
        ClsPointer<ClsLyricViewEx>& newest = lyricViews.Tail()->value;
        newest->layout.sharps = sharps;
        newest->layout.keyShift = pitchChange - capoPosition;
        newest->SetNeedsRedraw(true);
    }
    SetNeedsRedraw(true);
    PrepareSoon();
}

void ClsLyricsView::SetShowLyrics(bool show)
{
    if (show == showLyrics)
        return;
    showLyrics = show;
    const double target = show ? 1.0 : 0.0;
    // A view on its way out stays on its way out.
    if (!lyricViews.IsEmpty() && !lyricViews.Tail()->value->retiring)
        lyricViews.Tail()->value->opacity.Set(fadeTime, kLinear, kParam, target);
    if (!nextLyricViews.IsEmpty() && !nextLyricViews.Tail()->value->retiring)
        nextLyricViews.Tail()->value->opacity.Set(fadeTime, kLinear, kParam, target);
    StartTimer();
    SetNeedsRedraw(true);
}

void ClsLyricsView::SetShowChords(bool show)
{
    if (show == showChords)
        return;
    showChords = show;
    // Showing chords changes the fonts and row heights a page needs, so the song is measured
    // before the replacement is made; MakeLyricView(false) then need not fit it again.
    MeasureSongFontSize();
    PrepareSoon();
    if (!lyricViews.IsEmpty())
    {
        RetireNewest(lyricViews);
        // An empty lyric has no view of its own to replace; one made for it would never retire.
        if (!lyric.IsEmpty())
            AddView(lyricViews, MakeLyricView(false));
    }
    StartTimer();
    SetNeedsRedraw(true);
}

void ClsLyricsView::SetBrightness(double value)
{
    if (value == brightness)
        return;
    brightness = value;
    // Fading backgrounds are included, so that a cross-fade does not mix two brightnesses.
    for (ClsPointer<ClsBackgroundViewEx>& view : backgrounds)
    {
        if (view->brightness != brightness)
        {
            view->brightness = brightness;
            view->SetNeedsRedraw(true);
        }
    }
}

// ------------------------------------------------------------------------------ the timer

void ClsLyricsView::StartTimer()
{
    if (ticking_)
        return;
    ticking_ = true;
    // The timer's thread waits, idle, between fades: a page change wakes it rather than making a
    // thread, whose start the page would wait for (on a busy machine a new thread may not run
    // for a few hundred milliseconds, and the page comes on the tick that falls due).
    if (fadeTimer_.IsRunning())
    {
        // IdleTimer left the period at 0, so it is put back before the wake.
        fadeTimer_.SetPeriod(kTickMs);
        fadeTimer_.WakeAfter(kTickMs);
        return;
    }
    ClsMessageLoop* loop = loop_;
    if (loop == nullptr && ClsApplication::GetInstance() != nullptr)
        loop = &ClsApplication::GetInstance()->GetLoop();
    if (loop != nullptr)
        fadeTimer_.Start(loop, this, 0, kTickMs);
}

void ClsLyricsView::StopTimer()
{
    ticking_ = false;
    fadeTimer_.Stop();
}

void ClsLyricsView::IdleTimer()
{
    // No ticks until the next fade; the thread stays for it.
    ticking_ = false;
    fadeTimer_.SetPeriod(0);
}

template <class T> bool ClsLyricsView::Sweep(ClsList<ClsPointer<T>>& list, bool isBackground)
{
    bool busy = false;
    for (auto* node = list.Head(); node != nullptr;)
    {
        auto* next = node->next;
        ClsPointer<T> view = node->value;
        // Drawing is what usually moves a fade along; a page that is not drawn moves it here.
        view->UpdateAnimations();
        if (view->opacity.IsRunning())
        {
            busy = true;
            SetNeedsRedraw(true);
        }
        else if (isBackground ? view->opacity.GetFinal() <= 0 : view->retiring)
        {
            // Pages, strip texts and credits go by their mark, not by opacity: with lyrics hidden
            // the current page rests at 0 and must stay for SetShowLyrics to fade in. A background
            // gets a target of 0 only from RetireNewest.
            RemoveSubview(ClsPointer<ClsView>(view));
            list.Remove(node);
        }
        node = next;
    }
    return busy;
}

void ClsLyricsView::PrepareSoon()
{
    // One message covers the requests made before it arrives, such as a resize followed by a new
    // key. The flag is set only after a successful post, so a failed one can be tried again.
    if (!smooth || preparePosted_)
        return;
    ClsMessageLoop* loop = loop_;
    if (loop == nullptr && ClsApplication::GetInstance() != nullptr)
        loop = &ClsApplication::GetInstance()->GetLoop();
    // Later in the loop, not now: the song's start also brings its first page, which goes first.
    if (loop != nullptr && loop->Post(this, kPrepareMessage, 0, 0))
        preparePosted_ = true;
}

void ClsLyricsView::PreparePages()
{
    // The display hangs on the topmost view. A page not under a ClsDisplayView, or under one
    // without a display, prepares nothing.
    ClsView* top = this;
    for (ClsPointer<ClsView> up = GetParent(); !up.IsEmpty(); up = up->GetParent())
        top = up.Raw();
    auto* root = dynamic_cast<ClsDisplayView*>(top);
    ClsDisplay* display = root != nullptr ? root->display.load() : nullptr;
    if (display == nullptr)
        return;
    PrepareTexts(*display, pages, songFontSize, pitchChange - capoPosition, sharps);
    // Last, so that they are kept: the display keeps only the newest requests. Their size is the
    // one the start will measure, with the chords as they stand when its pages arrive.
    PrepareTexts(*display, linedUpPages_, FitFontSize(linedUpPages_), linedUpKeyShift_, linedUpSharps_);
}

void ClsLyricsView::PrepareTexts(ClsDisplay& display, const ClsList<ClsString>& texts, int32_t fontSize,
                                 int32_t keyShift, bool useSharps) const
{
    const Area area = LyricArea();
    if (texts.IsEmpty() || fontSize == 0 || area.width < 1 || area.height < 1)
        return;
    // The texts as MakeLyricView's view draws them.
    ClsLyricViewEx measure;
    if (!SetUpMeasure(measure, area, keyShift, useSharps))
        return;
    for (const ClsString& page : texts)
    {
        // Set again for each page, because Layout may have shrunk the fonts for the page before.
        measure.SetFontSize(fontSize);
        measure.Layout(page, true);
        // This tree is never shown: the page is drawn into it by the same code as on screen, so
        // the font, size, shadow and text pieces asked for match those of the real view, chord
        // names included.
        ClsViewDraw node(measure.opacity, measure.x, measure.y, measure.width, measure.height);
        measure.Draw(node);
        for (ClsDraw* child : node.children)
        {
            if (auto* text = dynamic_cast<ClsFontDraw*>(child))
                display.PrepareText(text->font.fileName, text->font.pixelSize, text->text, text->shadow);
        }
    }
}

bool ClsLyricsView::OnMessage(int32_t type, int32_t data)
{
    (void)data;
    if (type == kPrepareMessage)
    {
        // Cleared first, so that a request made from here on posts a new message.
        preparePosted_ = false;
        PreparePages();
        return true;
    }
    // In the lines below Sweep stands left of the ||, so that it runs for each list even when an
    // earlier one is busy.
    bool busy = Sweep(backgrounds, true);
    busy = Sweep(lyricViews, false) || busy;
    busy = Sweep(nextLyricViews, false) || busy;
    busy = Sweep(creditsViews, false) || busy;
    CompactSubviews();
    // Finished views were removed in this same pass, so with no fade running there is nothing left
    // for a tick to do.
    if (!busy)
        IdleTimer();
    return true;
}
