/*
 * Runs the operator's playing screen: a line-up list, a lyrics view or a welcome view between two
 * bands, with transport and dynamics buttons in the lower one. Build fills the child views once
 * and makes the screen the arrangement player's controller; before that, layout and button updates
 * return at once. Buttons, keys and player callbacks change the player or the line-up and mostly
 * end in UpdateButtons, which derives labels, callbacks and visible content from the current
 * state. Two timers come back through OnMessage, one to detach views that have faded out and one
 * to refresh the dynamics countdown. The last part reads arrangements afresh from the database
 * before they are lined up.
 */
#include "shell/PlayingView.h"

#include "core/Application.h"
#include "core/Log.h"
#include "model/ArrangementSimple.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "shell/DynamicsCountdown.h"
#include "shell/InternalView.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>

namespace
{
// Set by the constructor, so the screen made last is the one Get answers with; null before the
// first and after that one is gone.
ClsPlayingView* playingScreen = nullptr;

constexpr int32_t kEasing = 2;
constexpr double kParam = 1.2;
constexpr int32_t kButtonHeight = 44;
constexpr int32_t kDynamicsHeight = 40;
constexpr int32_t kGap = 8;
constexpr const char kIconFont[] = "material_icons.ttf";

// Glyphs of the icon font.
constexpr int32_t kStopGlyph = 0xE047;
constexpr int32_t kPlayGlyph = 0xE037;
constexpr int32_t kClearGlyph = 0xE5CD;
constexpr int32_t kTalkGlyph = 0xE0B7;
constexpr int32_t kSoftGlyph = 0xE04D;
constexpr int32_t kFullGlyph = 0xE050;
constexpr int32_t kDisplayGlyph = 0xEB97;
constexpr int32_t kAudioGlyph = 0xE429;

// The dark of the operator window, a little darker: HSV(210, 0.1, 0.05).
const ClsAnimatedColour& BandColour()
{
    static const ClsAnimatedColour colour = ClsAnimatedColour(210.0f, 0.1f, 0.1f).Darker(0.05f);
    return colour;
}

// The loaded arrangement's id wins over the stored one. LoadPlaylistItems takes 0 to mean an item
// that plays no arrangement.
int64_t ArrangementIdOf(const ClsPlaylistItem& item)
{
    return !item.arrangement.IsEmpty() ? item.arrangement->id : item.idArrangement;
}

// For a view just created with new: wraps it and tells it its own pointer, which GetSelf needs
// later when callbacks are bound.
template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    pointer->SetSelf(pointer);
    return pointer;
}

// Both transport widths from the room they share: the wide one takes 1.2 times half of it.
int32_t WideWidth(int32_t room)
{
    // The halving is done in whole pixels and the result is cut, not rounded: a room of 394 gives
    // 197 * 1.2 = 236.4, so 236. Callers give the other button what is left, here 158, so the two
    // widths add up to the room exactly.
    return static_cast<int32_t>(static_cast<float>(room >> 1) * 1.2f);
}

// UpdateButtons runs on every countdown tick, so the font is set again only when the size really
// changes, as between the stop glyph at 46 and the clear glyph at 42.
void SetIconFontSize(ClsButtonIconTextView& button, int32_t pixelSize)
{
    if (button.iconFont.GetPixelSize() != pixelSize)
        button.SetIconFont(kIconFont, pixelSize);
}
} // namespace

// The child views exist from here on, but they get their fonts, callbacks and places on the screen
// only in Build.
ClsPlayingView::ClsPlayingView()
    : leftButton(Own(new ClsButtonIconTextView)), rightButton(Own(new ClsButtonIconTextView)),
      talkButton(Own(new ClsButtonIconTextView)), softButton(Own(new ClsButtonIconTextView)),
      fullButton(Own(new ClsButtonIconTextView)), modeButton(Own(new ClsButtonView)),
      displayIcon(Own(new ClsIconView)), audioIcon(Own(new ClsIconView)), welcome(Own(new ClsEmptyView)),
      list(Own(new ClsPlayingListView)), lyrics(Own(new ClsLyricsView)), displayPanel(Own(new ClsDisplaySettingsView)),
      audioPanel(Own(new ClsAudioSettingsView))
{
    playingScreen = this;
}

ClsPlayingView::~ClsPlayingView()
{
    // A screen made later has already put itself here, and its entry must survive the end of this
    // one.
    if (playingScreen == this)
        playingScreen = nullptr;
    // Both timers deliver to this object, so they stop before anything they would touch is taken
    // apart.
    countdownTimer.Stop();
    fadeAwayTimer.Stop();
    Detach();
    // GetExisting, so that no player is made just to be left. The controller is cleared only while
    // it is still this screen, as another may have taken over.
    if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
    {
        if (player->GetController() == this)
            player->SetController(nullptr);
    }
    // The keyboard manager may have gone first at shut-down; none is made just to leave it.
    if (keyboardRegistered_)
    {
        if (ClsKeyboardManager* keyboard = ClsKeyboardManager::GetExisting())
            keyboard->RemoveTarget(this);
    }
    keyboardRegistered_ = false;
    // The buttons and icons hold this screen through their callbacks.
    for (ClsButtonIconTextView* button :
         {leftButton.Raw(), rightButton.Raw(), talkButton.Raw(), softButton.Raw(), fullButton.Raw()})
        button->ClearCallback();
    // Apart from the loop above because it is a plain ClsButtonView and does not fit that list's
    // type.
    modeButton->ClearCallback();
    displayIcon->ClearCallback();
    audioIcon->ClearCallback();
    RemoveAllSubviews();
    CompactSubviews();
}

ClsPlayingView* ClsPlayingView::Get()
{
    return playingScreen;
}

// Compares by identity among the direct children only; a view nested deeper is not found.
bool ClsPlayingView::IsChild(const ClsView* view) const
{
    for (const ClsPointer<ClsView>& child : children)
    {
        if (child.Raw() == view)
            return true;
    }
    return false;
}

// The width that decides whether the mode button is needed is that of the whole internal window,
// not of this pane. Without a root view the screen's own width stands in.
int32_t ClsPlayingView::RootWidth() const
{
    if (!InternalRootView.IsEmpty())
        return InternalRootView->GetWidth();
    return GetWidth();
}

// Runs once; a later call changes nothing and answers true. Fonts, icons and callbacks are in
// place before the screen becomes the player's controller, since callbacks may arrive from then
// on.
bool ClsPlayingView::Build()
{
    ClsLogScope scope("ClsPlayingView::Build()\n");
    if (built_)
        return true;
    ClsPointer<ClsPlayingView> self(GetSelf(), this);

    leftButton->SetIconFont(kIconFont, 46);
    rightButton->SetIconFont(kIconFont, 50);
    talkButton->SetIconFont(kIconFont, 32);
    softButton->SetIconFont(kIconFont, 36);
    fullButton->SetIconFont(kIconFont, 36);
    modeButton->LoadFonts();
    displayIcon->SetIconFont(kIconFont);
    audioIcon->SetIconFont(kIconFont);

    welcome->Build();

    list->SetTitle("Cantilune");
    list->titleBarColour = ClsAnimatedColour(0, 0, 0);
    list->titleTextColour = ClsAnimatedColour(255, 255, 255);
    list->SetNeedsRedraw(true);
    // The screen takes the keys ahead of its line-up, however often the list leaves the window
    // and comes back (panes slide, panels open and close): the arrows step the line-up, and the
    // list gets the page keys from the screen.
    list->scrollView.ownKeys = false;
    list->Init();

    // The operator's copy of the projection switches pages at once.
    lyrics->Register(false);

    const ClsAnimatedColour glyph = ClsAnimatedColour(210.0f, 0.0f, 1.0f).Darker(0.25f);
    const ClsAnimatedColour backing = ClsAnimatedColour(210.0f, 0.1f, 0.1f).Darker(0.05f);
    displayIcon->SetIcon(kDisplayGlyph);
    displayIcon->glyphColour = glyph;
    displayIcon->backingColour = backing;
    displayIcon->showBacking = true;
    displayIcon->SetCallback(&ClsPlayingView::OnDisplaySettingsButton, self);
    // Set up here a first time; the button's handler does it again at each opening, so the rows
    // follow the settings.
    displayPanel->Setup();
    audioIcon->SetIcon(kAudioGlyph);
    audioIcon->glyphColour = glyph;
    audioIcon->backingColour = backing;
    audioIcon->showBacking = true;
    audioIcon->SetCallback(&ClsPlayingView::OnAudioSettingsButton, self);
    audioPanel->Setup();

    // Without a callback a button shows dimmed by these amounts (face, label).
    leftButton->bodyDimming = 0.2f;
    leftButton->inkDimming = 0.5f;
    rightButton->bodyDimming = 0.2f;
    rightButton->inkDimming = 0.4f;
    for (ClsButtonIconTextView* button : {talkButton.Raw(), softButton.Raw(), fullButton.Raw()})
    {
        button->bodyDimming = 0.15f;
        button->inkDimming = 0.75f;
        button->SetColour(ClsAnimatedColour(219.0f, 0.182f, 0.302f));
    }
    leftButton->SetColour(ClsAnimatedColour(2.0f, 0.59f, 0.871f));
    rightButton->SetColour(ClsAnimatedColour(84.0f, 0.515f, 0.671f));

    leftButton->SetIcon(kStopGlyph, 0, -11);
    rightButton->SetIcon(kPlayGlyph, 0, -10);
    talkButton->SetIcon(kTalkGlyph, -4, -1);
    softButton->SetIcon(kSoftGlyph, -2, -5);
    fullButton->SetIcon(kFullGlyph, -2, -4);
    talkButton->SetText("Talk");
    softButton->SetText("Soft");
    fullButton->SetText("Full");
    // Matches the level a fresh line-up position starts with, 0 or Full, until
    // UpdateDynamicsButtons derives the highlight from the list.
    fullButton->SetHighlighted(true);

    modeButton->SetBackgroundColour(ColourAccent);
    modeButton->SetCallback(&ClsPlayingView::OnModeButton, self);

    // Later ones on top; the content views come in below the mode button.
    AddSubview(ClsPointer<ClsView>(displayIcon));
    AddSubview(ClsPointer<ClsView>(audioIcon));
    AddSubview(ClsPointer<ClsView>(leftButton));
    AddSubview(ClsPointer<ClsView>(rightButton));
    AddSubview(ClsPointer<ClsView>(talkButton));
    AddSubview(ClsPointer<ClsView>(softButton));
    AddSubview(ClsPointer<ClsView>(fullButton));
    // Added last to lie on top. UpdateButtons later passes it as the view to insert before, which
    // keeps the content below it.
    AddSubview(ClsPointer<ClsView>(modeButton));

    ClsArrangementPlayer::GetInstance()->SetController(this);

    // Must be set before the two calls below: OnResize and UpdateButtons both return at once while
    // it is false, and the screen would stay without layout and content.
    built_ = true;
    viewMode = 1;
    fadingOut = false;
    OnResize(GetWidth(), GetHeight());
    UpdateButtons();
    return true;
}

// Paints just the two bands, the top one kTopBand high and the lower one kButtonBand high. What
// lies between is left to the content views.
bool ClsPlayingView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(
        new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), kTopBand, BandColour(), ClsAnimatedValue(255)));
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), h - kButtonBand, ClsAnimatedValue(w), h, BandColour(),
                                 ClsAnimatedValue(255)));
    return true;
}

// Lays out every child at once (duration 0), also those not on the screen at the moment, so that a
// view shown later already has its place. UpdateButtons is what moves the transport buttons with
// an animation.
bool ClsPlayingView::OnResize(int32_t w, int32_t h)
{
    if (!built_)
        return true;
    const int32_t rootWidth = RootWidth();
    if (rootWidth > kNarrowest)
    {
        // A window wider than kNarrowest has no mode button. The lyrics mode must end with it,
        // because the operator would have no button left to return to the line-up.
        if (IsChild(modeButton.Raw()))
            RemoveSubview(ClsPointer<ClsView>(modeButton));
        if (viewMode == 0)
        {
            viewMode = 1;
            UpdateButtons();
        }
    }
    else if (!IsChild(modeButton.Raw()))
    {
        AddSubview(ClsPointer<ClsView>(modeButton));
    }

    const int32_t b = h - kButtonBand;
    const int32_t y0 = b + 10;
    // At a width of 500 the room is 500 - 106 = 394, split into 236 and 158.
    const int32_t wide = WideWidth(w - 106);
    const int32_t narrow = w - 106 - wide;
    // With nothing going on the right button, "Start", is the likely one and gets the wide part;
    // while playing or paused the left one does. UpdateButtons makes the same choice for its
    // animated move.
    const bool idle = GetTransport() == Transport::Idle || GetTransport() == Transport::Empty;
    const int32_t leftWidth = idle ? narrow : wide;
    PlaceTransport(leftWidth, idle ? wide : narrow, 50, y0, 0);

    // Three equal buttons around the middle. At a width of 500, t is 154 and m is 250: Talk starts
    // at 11, Soft at 173 and Full at 335, ending at 489, with gaps of 8 between them.
    const int32_t t = (w - 36) / 3;
    const int32_t m = w >> 1;
    const int32_t dy = y0 + 52;
    // Below a width of 36 the third can turn negative, which must not reach SetSize.
    const int32_t tw = std::max(0, t);
    talkButton->SetPosition(m - (t >> 1) - t - kGap, dy, 0, kEasing, kParam);
    softButton->SetPosition(m - (t >> 1), dy, 0, kEasing, kParam);
    fullButton->SetPosition(m + (t >> 1) + kGap, dy, 0, kEasing, kParam);
    for (ClsButtonIconTextView* button : {talkButton.Raw(), softButton.Raw(), fullButton.Raw()})
        button->SetSize(tw, kDynamicsHeight, 0, kParam);

    modeButton->SetSize(80, 32, 0, kParam);
    modeButton->SetPosition(w - 80 - 4, 4, 0, kEasing, kParam);
    displayIcon->SetSize(32, 32, 0, kParam);
    displayIcon->SetPosition(10, y0 + 6, 0, kEasing, kParam);
    audioIcon->SetSize(30, 30, 0, kParam);
    audioIcon->SetPosition(w - 40, y0 + 7, 0, kEasing, kParam);

    const int32_t contentHeight = std::max(0, b - kTopBand);
    welcome->SetPosition(0, kTopBand, 0, kEasing, kParam);
    welcome->SetSize(std::max(0, w), contentHeight, 0, kParam);
    // Starts at the very top, unlike the welcome and lyrics views, because the list draws a title
    // bar of its own there.
    list->SetPosition(0, 0, 0, kEasing, kParam);
    list->SetSize(std::max(0, w), std::max(0, b), 0, kParam);
    lyrics->SetPosition(0, kTopBand, 0, kEasing, kParam);
    lyrics->SetSize(std::max(0, w), contentHeight, 0, kParam);

    // Only this mode's label depends on the window width; in mode 0 it reads "Sections" at any
    // width.
    if (viewMode == 1)
        modeButton->SetText(rootWidth > kNarrowest ? "Both" : "Lyrics");
    return true;
}

// Places both transport buttons in one go with the same duration, so that during an animated swap
// of the widths the two move together.
void ClsPlayingView::PlaceTransport(int32_t leftWidth, int32_t rightWidth, int32_t x0, int32_t y, int32_t durationMs)
{
    // Clamped before use, since the right button's position is worked out from the left one's
    // width.
    leftWidth = std::max(0, leftWidth);
    rightWidth = std::max(0, rightWidth);
    leftButton->SetPosition(x0, y, durationMs, kEasing, kParam);
    leftButton->SetSize(leftWidth, kButtonHeight, durationMs, kParam);
    rightButton->SetPosition(x0 + leftWidth + kGap, y, durationMs, kEasing, kParam);
    rightButton->SetSize(rightWidth, kButtonHeight, durationMs, kParam);
}

// ------------------------------------------------------------------------------- content

void ClsPlayingView::ShowView(const ClsPointer<ClsView>& view, bool show, const ClsPointer<ClsView>& before)
{
    // Fades a content view in or out. Calls that repeat the present wish change nothing, which
    // matters because UpdateButtons makes them on every refresh.
    if (view.IsEmpty())
        return;
    if (show)
    {
        if (view->GetParent().IsEmpty())
        {
            // While the mode button is off the screen it cannot serve as the place to insert
            // before, so an empty pointer is passed instead.
            AddSubview(view, IsChild(before.Raw()) ? before : ClsPointer<ClsView>());
            SetNeedsRedraw(true);
        }
        view->UpdateAnimations();
        // Tests where the opacity is heading, not where it is: a fade-in under way is not started
        // again, while a view caught fading out is turned round and stays a child.
        if (view->opacity.GetFinal() != 1.0)
        {
            view->opacity.Set(kFadeMs, kEasing, kParam, 1.0);
            view->SetNeedsRedraw(true);
        }
        return;
    }
    if (view->GetParent().IsEmpty())
        return;
    view->UpdateAnimations();
    // The view stays a child while it fades; RemoveHiddenViews detaches it once its opacity has
    // reached 0.
    if (view->opacity.GetFinal() != 0.0)
    {
        view->opacity.Set(kFadeMs, kEasing, kParam, 0.0);
        view->SetNeedsRedraw(true);
        // One timer serves all fading views, so a second view hidden meanwhile joins the ticks
        // already running.
        if (!fadeAwayTimer.IsRunning())
        {
            if (ClsApplication* application = ClsApplication::GetInstance())
                fadeAwayTimer.Start(&application->GetLoop(), this, kRemoveHiddenViews, kFadeAwayTickMs);
        }
    }
}

// Called on each tick of fadeAwayTimer. It brings each view's opacity up to date first, as the
// tests below read the current value.
void ClsPlayingView::RemoveHiddenViews()
{
    bool fading = false;
    for (const ClsPointer<ClsView>& view : {ClsPointer<ClsView>(welcome), ClsPointer<ClsView>(list),
                                            ClsPointer<ClsView>(lyrics), ClsPointer<ClsView>(modeButton)})
    {
        view->UpdateAnimations();
        if (view->opacity.value == 0.0 && IsChild(view.Raw()))
        {
            RemoveSubview(view);
            SetNeedsRedraw(true);
        }
        if (view->opacity.IsRunning())
            fading = true;
    }
    // The tick ends itself when no view is fading any more, and the list of children is compacted
    // only then.
    if (!fading)
    {
        fadeAwayTimer.Stop();
        CompactSubviews();
    }
}

// Both timers arrive here and are told apart by the type they were started with. Other types are
// ignored, yet also answered with true.
bool ClsPlayingView::OnMessage(int32_t type, int32_t)
{
    if (type == kRemoveHiddenViews)
        RemoveHiddenViews();
    else if (type == kUpdateButtons)
        UpdateButtons();
    return true;
}

// ------------------------------------------------------------------------------ buttons

ClsPlayingView::Transport ClsPlayingView::GetTransport() const
{
    // An empty line-up decides before the player is asked, so it reads as Empty whatever the
    // player does.
    if (!list->HasItems())
        return Transport::Empty;
    // A mere query must not create the player; without one, nothing can be playing.
    const ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player == nullptr)
        return Transport::Idle;
    if (player->IsPlaying())
        return Transport::Playing;
    // Paused has two faces: with a background on show the right button offers "Next", at a plain
    // pause it offers "Resume".
    if (player->IsPaused())
        return player->GetPlayingRequest().HasBackground() ? Transport::Showing : Transport::Pausing;
    return Transport::Idle;
}

// The same conditions OnFadeButton checks before it calls EndSong, so the label "End Song" agrees
// with what a press does. This one only asks and lines nothing up. Talk rules it out both while in
// force and while merely asked for. Change the two together.
bool ClsPlayingView::MayEndSong() const
{
    return !list->IsAtEnd() && list->CanEndSong() && list->GetDynamics() != kTalk &&
           list->GetPendingDynamics() != kTalk;
}

// Brings the whole screen in line with the list and the player. It keeps no record of what
// changed, so it may be called after any event and as often as needed.
void ClsPlayingView::UpdateButtons()
{
    if (!built_)
        return;
    ClsPointer<ClsPlayingView> self(GetSelf(), this);
    const ClsPointer<ClsView> before(modeButton);

    // What the content area shows, and the keys once something is lined up.
    if (list->HasItems())
    {
        ShowView(ClsPointer<ClsView>(welcome), false, before);
        ShowView(ClsPointer<ClsView>(lyrics), viewMode == 0, before);
        ShowView(ClsPointer<ClsView>(list), viewMode != 0, before);
        // The result is kept, so a registration that failed is tried again at the next update.
        // Once made it lasts until the destructor, even if the line-up is emptied in between.
        if (!keyboardRegistered_)
            keyboardRegistered_ = ClsKeyboardManager::GetInstance()->AddTarget(this);
    }
    else
    {
        ShowView(ClsPointer<ClsView>(welcome), true, before);
        ShowView(ClsPointer<ClsView>(list), false, before);
        ShowView(ClsPointer<ClsView>(lyrics), false, before);
    }

    // The transport buttons.
    const Transport transport = GetTransport();
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    // At a width of 500, e is 400, the wide button 235, the narrow one 400 - 235 - 8 = 157 and x0
    // is 50.
    const int32_t e = w - 100;
    const int32_t wide = WideWidth(e - kGap);
    const int32_t narrow = e - wide - kGap;
    const int32_t x0 = (w >> 1) - (e >> 1);
    const int32_t y = h - 102;
    switch (transport)
    {
    // Both buttons lose their callbacks and so show dimmed. They keep the place they had, as this
    // case does not call PlaceTransport.
    case Transport::Empty:
        SetIconFontSize(*leftButton, 46);
        leftButton->SetIcon(kStopGlyph, 0, -11);
        leftButton->SetText("Stop");
        leftButton->ClearCallback();
        rightButton->SetText("Start");
        rightButton->ClearCallback();
        break;
    case Transport::Playing:
    {
        SetIconFontSize(*leftButton, 46);
        leftButton->SetIcon(kStopGlyph, 0, -11);
        const ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetExisting();
        // The state picks the wording for the next press: below -1 "Stop Quickly", at -1 "Stop",
        // otherwise "Fade". Without a multi-player it counts as 0 and reads "Fade".
        const int32_t fade = multiPlayer != nullptr ? multiPlayer->GetFadeState() : 0;
        if (MayEndSong())
            leftButton->SetText("End Song");
        else if (fade < -1)
            leftButton->SetText("Stop Quickly");
        else if (fade == -1)
            leftButton->SetText("Stop");
        else
            leftButton->SetText("Fade");
        leftButton->SetCallback(&ClsPlayingView::OnFadeButton, self);
        // A fade-out comes first, because OnPlayButton also tests it first; the label has to name
        // the branch that a press will take. With neither a fade-out nor a song to resume, the
        // button is only a dimmed "Playing".
        if (fadingOut)
        {
            rightButton->SetText("Play");
            rightButton->SetCallback(&ClsPlayingView::OnPlayButton, self);
        }
        else if (list->IsAtEnd() && list->CanResume())
        {
            rightButton->SetText("Resume");
            rightButton->SetCallback(&ClsPlayingView::OnPlayButton, self);
        }
        else
        {
            rightButton->SetText("Playing");
            rightButton->ClearCallback();
        }
        PlaceTransport(wide, narrow, x0, y, kFadeMs);
        break;
    }
    case Transport::Showing:
    case Transport::Pausing:
        SetIconFontSize(*leftButton, 46);
        // The stop glyph sits as in every other state: without its lift it was drawn low
        // and cut off at a pause.
        leftButton->SetIcon(kStopGlyph, 0, -11);
        leftButton->SetText("Stop");
        leftButton->SetCallback(&ClsPlayingView::OnFadeButton, self);
        rightButton->SetText(transport == Transport::Showing ? "Next" : "Resume");
        rightButton->SetCallback(&ClsPlayingView::OnPlayButton, self);
        PlaceTransport(wide, narrow, x0, y, kFadeMs);
        break;
    case Transport::Idle:
        SetIconFontSize(*leftButton, 42);
        leftButton->SetIcon(kClearGlyph, 2, -8);
        leftButton->SetText("Clear");
        leftButton->SetCallback(&ClsPlayingView::OnClearButton, self);
        rightButton->SetText("Start");
        rightButton->SetCallback(&ClsPlayingView::OnPlayButton, self);
        PlaceTransport(narrow, wide, x0, y, kFadeMs);
        break;
    }

    // Has to run before the log text below is put together, since that reads the three dynamics
    // labels too.
    UpdateDynamicsButtons();

    if (viewMode == 0)
        modeButton->SetText("Sections");
    else
        modeButton->SetText(RootWidth() > kNarrowest ? "Both" : "Lyrics");
    SetNeedsRedraw(true);

    // What the operator was offered, in the log whenever it changes.
    ClsString shown;
    // Gives for example "Fade | Playing, Talk | Soft in 7 | Full". A countdown alters a label, so
    // each new number shown writes a line.
    shown.Format("%s | %s, %s | %s | %s", leftButton->textLabel.text.CStr(), rightButton->textLabel.text.CStr(),
                 talkButton->textLabel.text.CStr(), softButton->textLabel.text.CStr(),
                 fullButton->textLabel.text.CStr());
    if (shown != loggedButtons_)
    {
        loggedButtons_ = shown;
        Log("ClsPlayingView buttons: %s\n", shown.CStr());
    }
}

// Separate from the labels so that OnStateAdvanced can refresh the callbacks alone. Talk loses its
// callback, and with it its lit look, for an arrangement without a talk section.
void ClsPlayingView::SetDynamicsCallbacks()
{
    ClsPointer<ClsPlayingView> self(GetSelf(), this);
    if (list->HasSoftBreakDown())
        talkButton->SetCallback(&ClsPlayingView::OnTalkButton, self);
    else
        talkButton->ClearCallback();
    softButton->SetCallback(&ClsPlayingView::OnSoftButton, self);
    fullButton->SetCallback(&ClsPlayingView::OnFullButton, self);
}

void ClsPlayingView::UpdateDynamicsButtons()
{
    if (!list->HasItems())
    {
        talkButton->ClearCallback();
        softButton->ClearCallback();
        fullButton->ClearCallback();
        // The countdown timer must not go on ticking for a line-up that is gone.
        if (countdownTimer.IsRunning())
            countdownTimer.Stop();
        return;
    }
    SetDynamicsCallbacks();
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    // The level asked for gets the highlight; it differs from the one in force until its row takes
    // over.
    const int32_t pending = list->GetPendingDynamics();
    const int32_t inForce = list->GetDynamics();
    struct Entry
    {
        ClsButtonIconTextView* button;
        int32_t level;
        const char* text;
        const char* countdown;
    };
    const Entry entries[] = {{talkButton.Raw(), kTalk, "Talk", "Talk in %lld"},
                             {softButton.Raw(), kSoft, "Soft", "Soft in %lld"},
                             {fullButton.Raw(), kFull, "Full", "Full in %lld"}};
    bool counting = false;
    for (const Entry& entry : entries)
    {
        if (pending != entry.level)
        {
            if (entry.button->IsHighlighted())
                entry.button->SetHighlighted(false);
            entry.button->SetText(entry.text);
            continue;
        }
        if (!entry.button->IsHighlighted())
            entry.button->SetHighlighted(true);
        // A countdown shows only between the request and the change-over. Stopped or paused, the
        // button carries its plain name, because song time is not running.
        if (player->IsPlaying() && inForce != entry.level)
        {
            ClsMultiPlayer* multiPlayer = ClsMultiPlayer::GetExisting();
            const double ratio = multiPlayer != nullptr ? multiPlayer->GetTimeRatio() : 1.0;
            const int64_t seconds =
                ClsDynamicsCountdown::Seconds(list->GetPendingDynamicsTime(), player->GetPosition(), ratio);
            ClsString text;
            // The cast matches %lld: int64_t is long on some platforms and long long on others.
            text.Format(entry.countdown, static_cast<long long>(seconds));
            entry.button->SetText(text);
            counting = true;
        }
        else
        {
            entry.button->SetText(entry.text);
        }
    }
    // The timer sends kUpdateButtons, which leads back here through UpdateButtons. So the tick
    // that finds nothing left to count also stops the timer.
    if (counting)
    {
        if (!countdownTimer.IsRunning())
        {
            if (ClsApplication* application = ClsApplication::GetInstance())
                countdownTimer.Start(&application->GetLoop(), this, kUpdateButtons, kCountdownTickMs);
        }
    }
    else if (countdownTimer.IsRunning())
    {
        countdownTimer.Stop();
    }
}

// Serves the button, the space bar and Enter. It starts or continues a player that is not playing,
// else turns a fade-out back, else resumes a song whose "End" is lined up; in plain playing it
// only refreshes the buttons.
bool ClsPlayingView::OnPlayButton(ClsPointer<ClsView>)
{
    ClsLogScope scope("ClsPlayingView::OnPlayButton()\n");
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    if (!player->IsPlaying())
    {
        failureShown = false;
        player->Play();
        // Play can fail, so the state is read again instead of taken for granted. After a failure
        // the labels stay as they were.
        if (player->IsPlaying())
        {
            // A start at a pause takes over from a fade-out still under way there: the song
            // before fades on by itself, and the new one plays at full volume, so the button
            // must not offer to fade it in.
            fadingOut = false;
            UpdateButtons();
        }
        return true;
    }
    if (fadingOut)
    {
        // fadingOut stays set here; OnFadeDone clears it when the volume is back, and until then
        // the button goes on reading "Play".
        ClsMultiPlayer::GetInstance()->Fade(true);
        UpdateButtons();
        return true;
    }
    if (list->IsAtEnd() && list->CanResume())
    {
        // A copy, because lining this row up makes the list forget its resume position, and the
        // row is still needed for scrolling.
        const ClsLineUpPosition resume = list->resume;
        if (list->LineUpRow(resume))
            ScrollToRow(resume);
    }
    UpdateButtons();
    return true;
}

void ClsPlayingView::ScrollToRow(const ClsLineUpPosition& position)
{
    // RowAt also vouches for the indexes used below: an unset position holds -1, which as a size_t
    // would point far outside the list.
    if (list->RowAt(position) == nullptr)
        return;
    ClsPointer<ClsTableRowView> row(
        list->sections[static_cast<size_t>(position.section)].rows[static_cast<size_t>(position.row)]);
    list->ScrollRowIntoView(row);
}

// Repeated presses escalate. The first lines up the song's "End" where that is possible; with
// "End" lined up the next ones fade, and when Fade refuses to go faster the player is stopped.
// Escape takes the same path. False only when the player neither plays nor is paused.
bool ClsPlayingView::OnFadeButton(ClsPointer<ClsView>)
{
    ClsLogScope scope("ClsPlayingView::OnFadeButton()\n");
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    // Only a song that plays is ended: paused at a picture or pause the button reads "Stop" and
    // stops, and idle there is nothing to end (the End of the song lined up next is not asked for).
    if (player->IsPlaying() && !list->IsAtEnd() && list->GetDynamics() != kTalk &&
        list->GetPendingDynamics() != kTalk && list->EndSong())
    {
        UpdateButtons();
        return true;
    }
    if (player->IsPlaying())
    {
        if (ClsMultiPlayer::GetInstance()->Fade(false))
        {
            fadingOut = true;
            UpdateButtons();
            return true;
        }
        // Already at its fastest: stop now.
        player->Stop(true);
        UpdateButtons();
        return true;
    }
    if (player->IsPaused())
    {
        player->Stop(true);
        UpdateButtons();
        return true;
    }
    return false;
}

bool ClsPlayingView::OnClearButton(ClsPointer<ClsView>)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    // Asked again at the press, since the player may have started after the button was last
    // labelled "Clear".
    if (player->IsPlaying() || player->IsPaused())
        return false;
    if (!list->Clear())
        return false;
    UpdateButtons();
    return true;
}

// Compared with the level asked for, not the one in force, so pressing a level that is already
// counting down does not line it up again.
bool ClsPlayingView::OnTalkButton(ClsPointer<ClsView>)
{
    if (list->GetPendingDynamics() != kTalk)
    {
        list->SetDynamics(kTalk);
        UpdateButtons();
    }
    return true;
}

bool ClsPlayingView::OnSoftButton(ClsPointer<ClsView>)
{
    if (list->GetPendingDynamics() != kSoft)
    {
        list->SetDynamics(kSoft);
        UpdateButtons();
    }
    return true;
}

// Full is how a pending change is taken back: with Full in force and Soft asked for, the pending
// level is Soft, so the press goes through and asks for Full.
bool ClsPlayingView::OnFullButton(ClsPointer<ClsView>)
{
    if (list->GetPendingDynamics() != kFull)
    {
        list->SetDynamics(kFull);
        UpdateButtons();
    }
    return true;
}

// Switches between the lyrics (0) and the line-up (1); UpdateButtons does the cross-fade and the
// new label.
bool ClsPlayingView::OnModeButton(ClsPointer<ClsView>)
{
    viewMode = viewMode == 0 ? 1 : 0;
    UpdateButtons();
    return true;
}

// ---------------------------------------------------------------------------- quick panels

void ClsPlayingView::PushPanel(const ClsPointer<ClsTableView>& panel)
{
    ClsPointer<ClsInternalView> root = ClsInternalView::GetPointer();
    // Without a window stack there is nowhere to show the panel, and the press has no effect.
    if (root.IsEmpty() || root->stack.IsEmpty())
        return;
    root->stack->PushModal(ClsPointer<ClsStackableView>(panel),
                           ClsPointer<ClsStackableView>(GetSelf(), static_cast<ClsStackableView*>(this)));
}

// Each opening titles the panel and builds its rows from the settings as they stand now. A panel
// already on its way up or showing is not pushed a second time.
bool ClsPlayingView::OnDisplaySettingsButton(ClsPointer<ClsView>)
{
    if (!displayPanel->GetParent().IsEmpty())
        return true;
    displayPanel->Setup();
    PushPanel(ClsPointer<ClsTableView>(displayPanel));
    return true;
}

bool ClsPlayingView::OnAudioSettingsButton(ClsPointer<ClsView>)
{
    if (!audioPanel->GetParent().IsEmpty())
        return true;
    audioPanel->Setup();
    PushPanel(ClsPointer<ClsTableView>(audioPanel));
    return true;
}

// -------------------------------------------------------------------------------- keyboard

bool ClsPlayingView::OnText(ClsString* text)
{
    // The whole text must be one space; anything else is reported as unhandled.
    if (text == nullptr || *text != " ")
        return false;
    OnPlayButton(ClsPointer<ClsView>());
    return true;
}

bool ClsPlayingView::OnKey(int32_t code, bool, bool)
{
    switch (code)
    {
    // Claimed without doing anything, so it counts as handled.
    case KeyTab:
        return true;
    case KeyEnter:
        OnPlayButton(ClsPointer<ClsView>());
        return true;
    case KeyLeft:
    case KeyUp:
        list->Move(true);
        return true;
    case KeyRight:
    case KeyDown:
        list->Move(false);
        return true;
    case KeyEscape:
        // Handled even when there was nothing to fade or stop, unlike the answer OnFadeButton
        // itself gives.
        OnFadeButton(ClsPointer<ClsView>());
        return true;
    case KeyHome:
    case KeyEnd:
    case KeyPageUp:
    case KeyPageDown:
    {
        // The line-up's list scrolls by them; a key that moved nothing stays unhandled here, as
        // any other key the screen does not use.
        if (list->GetParent().IsEmpty())
            return false;
        // The list's own answer is not used; the offset before and after tells whether the key
        // moved anything. At the top of the list, Home therefore comes back as unhandled.
        const int32_t before = list->scrollView.offset;
        list->scrollView.OnKey(code, false, false);
        return list->scrollView.offset != before;
    }
    default:
        return false;
    }
}

bool ClsPlayingView::OnCommand(int32_t, ClsString*)
{
    return false;
}

// ---------------------------------------------------------------------------------- player

void ClsPlayingView::OnStateAdvanced()
{
    // Read before Advance, which moves the lined-up position. The full refresh is needed here only
    // when "End" came or went, as that changes the transport labels.
    const bool wasAtEnd = list->IsAtEnd();
    list->Advance();
    if (list->IsAtEnd() != wasAtEnd)
        UpdateButtons();
    // The row now playing may belong to another arrangement, with or without a talk section, so
    // Talk is enabled or disabled anew.
    if (list->HasItems())
        SetDynamicsCallbacks();
    SetNeedsRedraw(true);
}

// Either direction ends the fade. Only a finished fade-in refreshes the labels here, turning
// "Play" back into "Playing" or "Resume".
void ClsPlayingView::OnFadeDone(bool fadedIn)
{
    fadingOut = false;
    if (fadedIn)
        UpdateButtons();
}

void ClsPlayingView::OnRefresh()
{
    UpdateButtons();
}

void ClsPlayingView::OnPaused()
{
    UpdateButtons();
}

void ClsPlayingView::OnStopped()
{
    // Whatever stopped it, no fade-out is under way any more.
    fadingOut = false;
    // Before the buttons, because their labels are derived from the positions that this resets.
    list->Reset();
    UpdateButtons();
}

void ClsPlayingView::OnPlayFailed(const ClsString& reason)
{
    // The operator pressed Start and heard nothing: the log alone would leave them guessing.
    if (failureShown)
        return;
    // OnPlayButton clears this before each start, so one press shows at most one message, however
    // many failures it reports.
    failureShown = true;
    ClsMessageView::Show("Error", "%s", reason.CStr());
}

// Nothing is reloaded here; arrangements are read from the database when they are added.
void ClsPlayingView::OnDataChanged()
{
}

// --------------------------------------------------------------------------------- lining up

ClsPointer<ClsArrangement> ClsPlayingView::LoadArrangement(ClsPointer<ClsArrangement> arrangement)
{
    // Only the id of the arrangement passed in is used. The result is read afresh, or empty when
    // the id is not found among the default and user arrangements.
    if (arrangement.IsEmpty())
        return ClsPointer<ClsArrangement>();
    ClsArrangementSet set;
    set.selectDefault = true;
    set.selectUser = true;
    ClsList<int64_t> ids;
    ids.Append(arrangement->id);
    set.SelectByIds(ids);
    // Points into the local set, so the pointer it holds is copied out before the set goes.
    if (ClsPointer<ClsArrangement>* found = set.Lookup(arrangement->id))
        return *found;
    return ClsPointer<ClsArrangement>();
}

bool ClsPlayingView::AddArrangement(ClsPointer<ClsArrangement> arrangement)
{
    ClsLogScope scope("ClsPlayingView::AddArrangement(%lld)\n",
                      static_cast<long long>(arrangement.IsEmpty() ? 0 : arrangement->id));
    ClsPointer<ClsArrangement> fresh = LoadArrangement(arrangement);
    // Loading comes before clearing: an arrangement that cannot be found leaves the present
    // line-up untouched.
    if (fresh.IsEmpty())
        return false;
    // Only an idle player gives the line-up up: one paused at a picture or pause between songs
    // still has the rest of the service to play.
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
    // Taken once, before the line-up is touched, so that clearing and resetting below go by the
    // same answer.
    const bool idle = !player->IsPlaying() && !player->IsPaused();
    if (idle)
        list->Clear();
    ClsLineUpItem item;
    item.arrangement = fresh;
    list->AppendItem(list->items.Tail(), item);
    list->Rebuild();
    // After Rebuild, since Reset lines up the first row and that row has to exist. While something
    // plays or is paused the positions stay as they are and the song is just added at the end.
    if (idle)
        list->Reset();
    UpdateButtons();
    return true;
}

// Collects the ids first, so one selection serves the whole playlist, then copies item by item.
// The result has the length and order of the input: arrangement 12, an empty pointer and a picture
// give the summary of 12, a blank item and a copy of the picture's fields.
ClsList<ClsPointer<ClsPlaylistItem>> ClsPlayingView::LoadPlaylistItems(
    const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems)
{
    ClsList<int64_t> ids;
    for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
    {
        if (!item.IsEmpty() && ArrangementIdOf(*item) != 0)
            ids.Append(ArrangementIdOf(*item));
    }
    ClsArrangementSimpleSet arrangements;
    arrangements.selectDefault = true;
    arrangements.selectUser = true;
    arrangements.SelectByIds(ids);

    ClsList<ClsPointer<ClsPlaylistItem>> copy;
    for (const ClsPointer<ClsPlaylistItem>& item : playlistItems)
    {
        ClsPointer<ClsPlaylistItem> fresh(new ClsPlaylistItem);
        // An empty pointer still yields a blank item, so the items after it keep their index.
        if (item.IsEmpty())
        {
            copy.Append(fresh);
            continue;
        }
        const int64_t id = ArrangementIdOf(*item);
        // An arrangement item carries over only its arrangement; its own id, playlist and sequence
        // stay at their defaults. The other branch copies the fields of a background or pause.
        if (id != 0)
        {
            // Only the summary: an arrangement the database no longer has leaves an empty item.
            if (ClsPointer<ClsArrangementSimple>* found = arrangements.Lookup(id))
                fresh->arrangement = *found;
        }
        else
        {
            fresh->id = item->id;
            fresh->idPlaylist = item->idPlaylist;
            fresh->sequence = item->sequence;
            fresh->idArrangement = item->idArrangement;
            fresh->background = item->background;
            fresh->colourFrom = item->colourFrom;
            fresh->colourTo = item->colourTo;
        }
        copy.Append(fresh);
    }
    return copy;
}
