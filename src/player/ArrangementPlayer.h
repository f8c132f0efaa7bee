#pragma once

#include "core/DateTime.h"
#include "core/List.h"
#include "core/MessageLoop.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Timer.h"
#include "model/Arrangement.h"
#include "model/ArrangementSection.h"
#include "model/Section.h"
#include "model/State.h"
#include "player/ArrangementPlayerTargets.h"
#include "player/PlayerShell.h"
#include "player/SongClock.h"

#include <cstdint>

class ClsMultiPlayer;
class ClsPowerRequest;

// What is to be played: an arrangement section (an entry of the arrangement) leading to a song
// section, with the background wanted while it plays when the arrangement has none of its own
// (a playlist item's, or a pause item's, which has no arrangement).
struct ClsPlayRequest
{
    ClsPointer<ClsArrangement> arrangement;
    ClsPointer<ClsArrangementSection> arrangementSection;
    ClsPointer<ClsSection> section;
    ClsString backgroundName;
    uint8_t colourFrom[3] = {0, 0, 0};
    uint8_t colourTo[3] = {0, 0, 0};

    void Clear() { *this = ClsPlayRequest(); }
    // A name, or a colour byte that is not 0.
    bool HasBackground() const;
};

// Turns the operator's line-up into music. A song is recorded as states; its transitions say
// which states play on leaving a state for a section. Lining up a section queues the states that
// lead there from where playing stands; the 100 ms tick starts each queued state's tracks on the
// multiplayer's current deck slightly before it is due, follows the lyric pages and tells the
// listeners what changed. A new arrangement starts on the other deck, at its own key and tempo,
// while the previous one's tail plays out.
//
// Timing is kept in song time (the current deck's clock, in milliseconds), which runs with the
// tempo rather than the wall clock. The marks: state start (the current state's tracks begin),
// change-over (it ends and the first queued state begins), shown start (the state start when the
// marks were last computed), target start (the start of the line-up's last state) and target
// vocal entry (where that state's vocals come in).
//
// A singleton of the application thread; the tick arrives as a message on the application's
// loop.
class ClsArrangementPlayer : public ClsMessageTarget
{
public:
    static constexpr int32_t TickPeriodMs = 100;
    // A state's tracks are started when it is due within this much song time.
    static constexpr int64_t StartAheadMs = 600;
    // The first state after a standstill begins this long after the tick that starts it.
    static constexpr int64_t FirstStartMs = 500;
    // LineUpNow starts its path no sooner than this.
    static constexpr int64_t ShortestLeadMs = 3500;

    static ClsArrangementPlayer* GetInstance();
    // Null when none exists.
    static ClsArrangementPlayer* GetExisting();
    static void FreeInstance();
    // Shut-down: stops the tick and drops a tick already queued, so that nothing plays or makes
    // the multiplayer again afterwards.
    static void StopTicks();

    ~ClsArrangementPlayer() override;
    ClsArrangementPlayer(const ClsArrangementPlayer&) = delete;
    ClsArrangementPlayer& operator=(const ClsArrangementPlayer&) = delete;

    // Listeners. A display target is sent the current lyric, next lyric and background at once.
    void AddDisplayTarget(ClsArrangementPlayerDisplayTarget* target);
    void RemoveDisplayTarget(ClsArrangementPlayerDisplayTarget* target);
    void SetController(ClsArrangementPlayerControllerTarget* controller) { controller_ = controller; }
    ClsArrangementPlayerControllerTarget* GetController() const { return controller_; }
    // Multiplies the level of the tracks of every state started from now on (the talk section
    // plays quieter); 1 normally.
    void SetVolumeFactor(float factor) { volumeFactor_ = factor; }
    float GetVolumeFactor() const { return volumeFactor_; }
    // The shell's side of things; null goes back to doing nothing. Not owned.
    void SetShell(ClsPlayerShell* shell);
    // The loop that receives the ticks; by default the application's.
    void SetLoop(ClsMessageLoop* loop) { loop_ = loop; }

    bool Play();
    // Stops the line-up; with stopAudio the tracks stop at once, else they play out.
    bool Stop(bool stopAudio);
    bool EnterPause();
    bool LineUp(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsArrangementSection>& entry,
                const ClsPointer<ClsSection>& section, const ClsString& backgroundName = ClsString(),
                const uint8_t colourFrom[3] = nullptr, const uint8_t colourTo[3] = nullptr);
    // Whether LineUp would accept the arrangement and section now; nothing changes.
    bool CanLineUp(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& section);
    // The song time at which the section would begin if it were lined up at the coming change-over
    // (as what is asked for while the line-up's last state is already on its way): that state
    // plays to its end first, and the path from it follows. False when it could not be lined up
    // then.
    bool GetStartAfterChangeOver(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& section,
                                 int64_t& start) const;
    // Lines up and jumps: the current tracks glide out and the path starts no sooner than 3.5 s
    // of song time later. False, changing nothing, when LineUp would refuse.
    bool LineUpNow(const ClsPointer<ClsArrangement>& arrangement,
                   const ClsPointer<ClsArrangementSection>& entry, const ClsPointer<ClsSection>& section,
                   const ClsString& backgroundName = ClsString(), const uint8_t colourFrom[3] = nullptr,
                   const uint8_t colourTo[3] = nullptr);
    bool ShowPreview(const ClsPointer<ClsArrangement>& arrangement,
                     const ClsPointer<ClsArrangementSection>& entry, const ClsPointer<ClsSection>& section);
    bool ClearPreview();
    bool RefreshDisplays();
    bool Reset();
    // The arrangement shown now: the playing one, else the previewed one, else the lined-up one.
    ClsPointer<ClsArrangement> GetArrangement() const;

    // The tick.
    bool OnMessage(int32_t type, int32_t data) override;
    // Song time in milliseconds: while playing, the current deck's clock run on between the
    // audio graph's steps (ClsSongClock).
    int64_t GetPosition();
    // The current state's start and the change-over to the line-up's last state, moved from
    // song time into wall-clock time from now, for countdowns.
    int64_t GetStateStartTime();
    int64_t GetChangeOverTime();
    // The three at once, from one reading of the position: the playing row's bar asks for them
    // together, and each reading waits for the audio render under way.
    void GetCountdown(int64_t& position, int64_t& stateStart, int64_t& changeOver);

    bool IsPlaying() const { return playing_; }
    bool IsPaused() const { return paused_; }
    bool IsAdvanced() const { return advanced_; }
    bool IsTicking() const { return timer_.IsRunning(); }
    // Why playing last stopped by itself, or why a track could not be played.
    const ClsString& GetFailureText() const { return failure_; }

    // For inspection: the marks, the current state and the queue.
    int64_t GetStateStart() const { return stateStart_; }
    int64_t GetChangeOver() const { return changeOver_; }
    int64_t GetShownStart() const { return shownStart_; }
    int64_t GetTargetStart() const { return targetStart_; }
    int64_t GetTargetVocalEntry() const { return targetVocalEntry_; }
    const ClsPointer<ClsState>& GetCurrentState() const { return currentState_; }
    const ClsList<ClsPointer<ClsState>>& GetQueue() const { return queue_; }
    const ClsPlayRequest& GetPlayingRequest() const { return playingRequest_; }
    const ClsPlayRequest& GetLinedUpRequest() const { return linedUpRequest_; }
    // The song time of the page change that the next tick was brought forward for (0: none).
    int64_t GetLyricWake() const { return lyricWake_; }

    // Seconds of the song model to milliseconds, truncated toward zero.
    static int64_t Milliseconds(double seconds);

private:
    ClsArrangementPlayer();

    // Finds the path that LineUp would queue; false when the line-up is refused.
    bool FindPath(const ClsPointer<ClsArrangement>& arrangement, const ClsPointer<ClsSection>& section,
                  const ClsStatePath*& path);
    void ActivateLinedUp();
    // Tells the display targets of the arrangement lined up, once, so that its pages are ready
    // when it starts.
    void AnnounceLinedUp();
    void RecordPlay();
    void ComputeTimes();
    void AdvanceState();
    void StartRegionAudio();
    // Keeps the deck's clock running until the change-over while a state waits to begin there.
    void HoldUntilChangeOver();
    void UpdateLyrics(int64_t now);
    // The earliest song time after now at which the page shown may change without the marks
    // moving; -1 when there is none.
    int64_t NextLyricChange(int64_t now) const;
    // Brings the next tick forward to the next page change when that comes before it.
    void WakeForLyric(int64_t now);
    void UpdateKey();
    void UpdateBackground();
    void UpdateCredits();
    void SendLyric(const ClsString& lyric);
    void SendNextLyric(const ClsString& lyric);
    void SendBackground();
    void ClearMarks();
    void SetKeepAwake(bool awake);
    // The lyrics of a state at t seconds, through the entry's own pages when there is one.
    static ClsString LyricsAt(const ClsPointer<ClsArrangementSection>& entry,
                              const ClsPointer<ClsState>& state, double t);
    // The start of each queued state's earliest region.
    int64_t EarliestQueuedStart() const;
    // Logs where the states started are heard, for those whose deck's clock is known by now.
    // Without wait, while the filler renders a piece the rest waits for a later tick: a tick
    // that waited for the piece held back the page it was to send (a third of a second as a
    // song starts on a loaded machine, when the stretchers' first pieces are slow).
    void LogClocks(bool wait = false);
    // Logs what it can and forgets the rest: the multiplayer is about to stop.
    void SettleClocks();
    ClsMultiPlayer* MultiPlayer();

    ClsArrangementPlayerControllerTarget* controller_ = nullptr;
    ClsList<ClsArrangementPlayerDisplayTarget*> displayTargets_;
    ClsPlayRequest playingRequest_;
    ClsPlayRequest linedUpRequest_;
    ClsPointer<ClsState> currentState_;
    ClsList<ClsPointer<ClsState>> queue_;
    ClsPlayRequest previewedRequest_;
    // The arrangement last announced as lined up.
    ClsPointer<ClsArrangement> announced_;
    bool playing_ = false;
    bool paused_ = false;
    bool advanced_ = false;
    float volumeFactor_ = 1.0f;
    int64_t shownStart_ = 0;
    int64_t targetStart_ = 0;
    int64_t stateStart_ = 0;
    int64_t changeOver_ = 0;
    int64_t targetVocalEntry_ = 0;
    // Once a fade out has gone silent: the output frame the device must have played before the
    // stop (0: none pending).
    uint64_t silentFrom_ = 0;
    ClsString lastLyric_;
    ClsString lastNextLyric_;
    ClsString lastBackground_;
    uint8_t lastColourFrom_[3] = {0, 0, 0};
    uint8_t lastColourTo_[3] = {0, 0, 0};
    ClsString lastKey_;
    int32_t lastPitchChange_ = 0;
    int32_t lastCapoPosition_ = 0;
    bool logoShown_ = true;
    ClsTimer timer_;
    ClsSongClock clock_;
    // The current deck's time ratio, read at each tick.
    double timeRatio_ = 1.0;
    // The page change the next tick was brought forward for, and when (the tick count) that
    // was first asked for it.
    int64_t lyricWake_ = 0;
    uint64_t lyricWakeSince_ = 0;
    // When the playing arrangement began: on the wall clock (the play's date) and the tick count
    // (its length).
    ClsDateTime playStart_;
    uint64_t playStartTick_ = 0;
    ClsPlayerShell defaultShell_;
    ClsPlayerShell* shell_ = &defaultShell_;
    ClsMessageLoop* loop_ = nullptr;
    ClsPowerRequest* powerRequest_ = nullptr;
    ClsString failure_;
    // The track files of the playing arrangement already reported as failing.
    ClsList<ClsString> reportedFiles_;
    // A state started on a deck (at song time `start`, ms), logged once its place in the output
    // is known: a deck that has just taken over knows where its clock began only once it has
    // rendered. Tracks that started late have lost their beginnings.
    struct StartedState
    {
        int32_t deck = 0;
        int64_t state = 0;
        ClsString name;
        int64_t start = 0;
        int32_t lateTracks = 0;
    };
    ClsList<StartedState> startedStates_;
    // The deck's hold last asked for: its song frame, on which deck, in which run of the output.
    struct Hold
    {
        uint64_t frame = 0;
        int32_t deck = -1;
        uint32_t run = 0;
    };
    Hold held_;
};
