#pragma once

#include "core/List.h"
#include "core/MessageLoop.h"
#include "core/Pointer.h"
#include "core/Timer.h"
#include "model/Arrangement.h"
#include "model/PlaylistItem.h"
#include "online/DataManager.h"
#include "player/ArrangementPlayerTargets.h"
#include "screens/AudioSettingsView.h"
#include "screens/DisplaySettingsView.h"
#include "shell/EmptyView.h"
#include "shell/PlayingListView.h"
#include "shell/projection/LyricsView.h"
#include "ui/controls/ButtonView.h"
#include "ui/controls/IconView.h"
#include "ui/display/KeyboardManager.h"
#include "ui/tables/TableView.h"
#include "ui/views/StackView.h"

#include <cstdint>

// The operator's playing screen, the right-hand pane of the operator window: the line-up list
// (or, on a narrow window, the operator's copy of the projection page) above a band with the two
// transport buttons and the dynamics buttons Talk, Soft and Full; the welcome page while nothing
// is lined up; two icons that open the display and audio settings as quick panels.
//
// It is the arrangement player's one controller target and, once something is lined up, a
// keyboard target (Enter and Space play, Escape ends, fades and stops, the arrows step through
// the line-up). Other screens reach the one playing screen through Get to line songs and
// playlists up.
//
// Application thread only.
class ClsPlayingView : public ClsStackableView,
                       public ClsArrangementPlayerControllerTarget,
                       public ClsMessageTarget,
                       public ClsKeyboardTarget,
                       public ClsDataManagerTarget
{
public:
    // The band under the content that the buttons sit in, and the band above.
    static constexpr int32_t kButtonBand = 112;
    static constexpr int32_t kTopBand = 40;
    // Above this width of the operator window the line-up always shows (the lyrics have the
    // preview beside the panel), and the mode button goes.
    static constexpr int32_t kNarrowest = 700;
    static constexpr int32_t kFadeMs = 400;
    static constexpr int32_t kFadeAwayTickMs = 500;
    static constexpr int32_t kCountdownTickMs = 200;
    enum : int32_t
    {
        kRemoveHiddenViews = 0,
        kUpdateButtons = 1
    };
    enum : int32_t
    {
        kFull = 0,
        kTalk = 1,
        kSoft = 2
    };

    ClsPlayingView();
    ~ClsPlayingView() override;

    // The playing screen, or null while there is none.
    static ClsPlayingView* Get();

    // Builds the screen once; the view needs its own counted pointer first. Always true.
    bool Build();
    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    // Lines an arrangement up as the database has it now: while a song plays it is queued at the
    // end of the line-up, otherwise it replaces the line-up. False, changing nothing, when the
    // database no longer holds it.
    bool AddArrangement(ClsPointer<ClsArrangement> arrangement);
    // The same arrangement read again from the database (the default ones and the signed-in
    // user's own), or an empty pointer.
    ClsPointer<ClsArrangement> LoadArrangement(ClsPointer<ClsArrangement> arrangement);
    // A fresh copy of a playlist's items to hand to the line-up: an item with an arrangement
    // holds only that arrangement's summary as the database has it now (nothing at all when the
    // database no longer has it); a picture or pause keeps its columns.
    ClsList<ClsPointer<ClsPlaylistItem>> LoadPlaylistItems(const ClsList<ClsPointer<ClsPlaylistItem>>& playlistItems);

    // Fades a content view in (added in front of `before` when it is not a child) or out (it
    // leaves the screen once its fade has ended).
    void ShowView(const ClsPointer<ClsView>& view, bool show, const ClsPointer<ClsView>& before);
    // The views whose fade-out has ended leave the screen.
    void RemoveHiddenViews();
    // The content, the buttons' texts, actions and places, from the player and the line-up.
    void UpdateButtons();

    // Buttons.
    bool OnPlayButton(ClsPointer<ClsView> sender);
    bool OnFadeButton(ClsPointer<ClsView> sender);
    bool OnClearButton(ClsPointer<ClsView> sender);
    bool OnTalkButton(ClsPointer<ClsView> sender);
    bool OnSoftButton(ClsPointer<ClsView> sender);
    bool OnFullButton(ClsPointer<ClsView> sender);
    bool OnModeButton(ClsPointer<ClsView> sender);
    bool OnDisplaySettingsButton(ClsPointer<ClsView> sender);
    bool OnAudioSettingsButton(ClsPointer<ClsView> sender);

    // Timers: type 0 the fade-away tick, type 1 the countdown tick.
    bool OnMessage(int32_t type, int32_t data) override;

    // Keyboard: Enter and Space play, Escape fades, the arrows step through the line-up.
    bool OnText(ClsString* text) override;
    bool OnKey(int32_t code, bool shift, bool ctrl) override;
    bool OnCommand(int32_t type, ClsString* text) override;

    // The player.
    void OnStateAdvanced() override;
    void OnFadeDone(bool fadedIn) override;
    void OnRefresh() override;
    void OnStopped() override;
    void OnPaused() override;
    // Shows why a start did not sound (no sound output, a track that cannot play): the first
    // failure of each press of Start, so a section of six damaged tracks brings one box.
    void OnPlayFailed(const ClsString& reason) override;

    void OnDataChanged() override;

    // The transport state the buttons show, in the order it is decided.
    enum class Transport
    {
        Empty,
        Playing,
        Showing,
        Pausing,
        Idle
    };
    Transport GetTransport() const;
    // The width of the operator window's root view (this screen's own without one).
    int32_t RootWidth() const;

    ClsPointer<ClsButtonIconTextView> leftButton;
    ClsPointer<ClsButtonIconTextView> rightButton;
    ClsPointer<ClsButtonIconTextView> talkButton;
    ClsPointer<ClsButtonIconTextView> softButton;
    ClsPointer<ClsButtonIconTextView> fullButton;
    ClsPointer<ClsButtonView> modeButton;
    ClsPointer<ClsIconView> displayIcon;
    ClsPointer<ClsIconView> audioIcon;
    ClsPointer<ClsEmptyView> welcome;
    ClsPointer<ClsPlayingListView> list;
    ClsPointer<ClsLyricsView> lyrics;
    ClsPointer<ClsDisplaySettingsView> displayPanel;
    ClsPointer<ClsAudioSettingsView> audioPanel;
    ClsTimer countdownTimer;
    // 0: the lyrics in the content area, 1: the line-up.
    int32_t viewMode = 1;
    // A fade-out started from the left transport button has not finished yet.
    bool fadingOut = false;
    // The failure of the current start is on screen already.
    bool failureShown = false;
    ClsTimer fadeAwayTimer;

private:
    bool IsChild(const ClsView* view) const;
    // Pushes the quick panel modally on the operator window's stack.
    void PushPanel(const ClsPointer<ClsTableView>& panel);
    void PlaceTransport(int32_t leftWidth, int32_t rightWidth, int32_t x0, int32_t y, int32_t durationMs);
    void UpdateDynamicsButtons();
    void SetDynamicsCallbacks();
    // Whether the line-up may end the song now, as the left button's "End Song" offers it.
    bool MayEndSong() const;
    void ScrollToRow(const ClsLineUpPosition& position);

    bool built_ = false;
    bool keyboardRegistered_ = false;
    ClsString loggedButtons_;
};
