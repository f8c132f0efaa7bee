#pragma once

#include "audio/AudioDoubleBufferUnit.h"
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "audio/AudioPlayerUnitWindows.h"
#include "audio/AudioVolumeUnit.h"
#include "core/String.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The audio graph arrangements play on: two decks, each a mixer of track units behind its own
// key and tempo unit, summed into a master volume and played by the output, through the double
// buffer unless the "useDoubleBuffer" setting is 0:
//
//   output <- double buffer <- master volume <- top mixer <- deck volume 0 <- pitch 0 <- deck mixer 0
//                                                          <- deck volume 1 <- pitch 1 <- deck mixer 1
//   (each deck mixer summing its tracks)
//
// Tracks are added to the current deck. Switching decks lets the previous arrangement's tracks
// play out on the other deck at their own key while the next one starts at its own; the clock
// (the current deck's pitch position, in song frames) goes on from the same frame. A track is a
// volume unit tagged with its kind over an Ogg Vorbis reader; its gain follows its kind.
//
// Locks. The output's mutex is the graph lock; behind the double buffer the filler thread
// renders the decks holding only the double buffer's render mutex. So every change or read of
// the decks here takes the graph lock and then the render mutex, in that order; stopping the
// output (which waits for the filler to end) takes the graph lock alone. What the playing tick
// reads (the song position, the time ratio, the master gain and whether the output has finished)
// is read without them: the render thread publishes it after each block, and every change under
// the locks publishes it before letting them go. Callers never touch the units themselves: key,
// tempo and the glide of the current tracks are operations of their own.
//
// A singleton of the application thread; every operation runs there.
class ClsMultiPlayer
{
public:
    // Track kinds, as the regions give them.
    enum : int32_t
    {
        TrackMain = 1,
        TrackAcoustic = 2,
        TrackVocals = 3,
    };
    static constexpr int32_t Decks = 2;
    // Per-millisecond factors of the master fades, by speed 1 to 3.
    static constexpr float FadeFactors[4] = {1.0f, 1.0004f, 1.002f, 1.01f};
    // LineUpNow's glide of the current tracks to silence, per millisecond.
    static constexpr float GlideFactor = 1.0004f;

    // Made on first use; its output opens the sound device then.
    static ClsMultiPlayer* GetInstance();
    // Null when none exists (shut-down code must not make one).
    static ClsMultiPlayer* GetExisting();
    static void FreeInstance();

    virtual ~ClsMultiPlayer();
    ClsMultiPlayer(const ClsMultiPlayer&) = delete;
    ClsMultiPlayer& operator=(const ClsMultiPlayer&) = delete;

    // Adds a track of the file to the current deck, its first frame at startFrame of song time,
    // and starts the output. False, with the reason in the failure text, when there is no sound
    // device (nothing is opened then) or the file cannot be played (the track is dropped).
    bool AddTrack(const ClsString& path, uint64_t startFrame, int32_t trackKind, float level, float factor);
    // Makes the other deck current at the key and tempo given; its clock goes on from the song
    // frame the previous deck had reached.
    bool SwitchDeck(int32_t keyShift, int32_t tempo);
    // One press towards full volume (in) or silence; false at the fastest speed already.
    bool Fade(bool in);
    int32_t GetFadeState() const { return fadeIndex_; }
    bool SetMainVolume(float volume);
    // A new start (Resume at a pause, Start): the master goes back to the volume given. A fade
    // out still under way goes on in the other deck's volume (the tail of what played before),
    // from the level it is heard at and at the fade's speed: the master alone would bring the
    // faded tail back at full volume in one step, a loud jump just before the new song begins.
    bool SetMainVolumeForNewStart(float volume);
    float GetRequestedVolume() const { return requestedVolume_; }
    // Stops the output, which resets the whole graph, and deletes every track.
    bool Stop();

    // The current deck's clock in song frames, as the render thread left it after its last
    // block (and exact after a deck switch or a stop). Takes no lock: the clock is read without
    // waiting for a block being rendered, from any thread.
    uint64_t GetPosition();
    // The current deck's engine choice ("pitchChoice": -1 fast, 0 auto, 1 quality), Auto
    // answered as Quality; while the output is idle the setting is read again first.
    int32_t GetPitchChoice();
    // The gain a track of this kind and level plays at on the current deck.
    float GetTrackGain(int32_t trackKind, float level);
    // Moves every track of the current deck toward its gain: vocals at once, the others
    // gliding over the fade time.
    void ApplyTrackGains();
    // The track gains from the settings ("trackMain" and "trackAcoustic" on or off, the guitar
    // following the main track when unset; "trackVocals" a level), each applied as it is set.
    void SetTrackGainsFromSettings();
    // The level of a kind's tracks (main, acoustic or vocals, 0 to 1), set and applied under the
    // locks; a level outside 0 to 1 (or not a number) changes nothing and answers false.
    bool SetTrackLevel(int32_t trackKind, float level);
    // The time in seconds over which later track-gain changes glide; false, changing nothing,
    // unless it is a positive finite number.
    bool SetFadeTime(float seconds);

    // The current deck's key (semitones) and tempo (percent), changed while it plays; the track
    // gains follow (vocals may go quiet or come back).
    void SetPitch(int32_t keyShift);
    void SetTempo(int32_t tempo);
    int32_t GetKeyShift();
    int32_t GetTempo();
    // The current deck's time ratio (1 / (1 + tempo / 100)). Takes no lock.
    double GetTimeRatio();
    // Every track of the current deck starts gliding to silence.
    void GlideOutCurrentDeck();
    // While the output plays, the current deck's clock runs on (in silence where no track sounds)
    // at least until its song frame, so that tracks added later start where they were timed:
    // without it a deck whose tracks have all ended stops its clock, the output finishes, and
    // the line-up starts again from a standstill. Replaces the deck's earlier hold; Stop ends it.
    void HoldCurrentDeckUntil(uint64_t songFrame);
    // Ends both decks' holds: what plays now plays out and the output finishes after it.
    void ReleaseHolds();

    // Whether the output has nothing more to play, as of the render thread's last piece or the
    // last change; takes no lock behind the double buffer.
    bool IsFinished();
    // Whether any track of the deck (of either deck: -1) still has something to play.
    bool HasSoundingTracks(int32_t deck = -1);
    bool IsPlaying();
    // The master volume's gain as the last block (or change) left it. Takes no lock.
    float GetMasterGain();
    // The output frame (counted from the output's Play) the graph renders next: a change made now
    // is heard from this frame on.
    uint64_t GetGraphFrame();
    // The output frame (counted from the output's Play) up to which the device has played what
    // was rendered: a sound rendered before it is no longer waiting in the ring or the device's
    // queue. 0 while the output is idle.
    uint64_t GetPlayedFrame() const { return output_->GetPlayedPosition(); }
    // Where a frame of a deck's song time is heard: the output frame (counted as GetGraphFrame
    // counts) and the sound device's run that plays it. False until the deck has rendered since
    // it last took over, as its clock's start is not known before. Without wait it is false too
    // while the graph is held (the filler rendering a piece, say) rather than waiting for it.
    bool FindOutputFrame(int32_t deck, uint64_t songFrame, uint64_t& outputFrame, uint32_t& run,
                         bool wait = true);

    // Makes the decks' stretchers for the engine the setting chooses, unless the output plays
    // (they exist then). The player is made without them, as start-up comes before any song;
    // start-up calls this once the window shows its first frame, and the first track added
    // makes them when nothing did before.
    void PrepareDecks();

    // False when the sound device could not be opened; the failure text then says why.
    bool IsOpen() const { return output_->IsOpen(); }
    // Why the last AddTrack failed.
    const ClsString& GetFailureText() const { return failure_; }

    // Track gains by kind and the fade time of their changes (seconds); application thread.
    // Screens change them through SetTrackLevel and SetFadeTime, which hold the locks.
    float mainGain = 0.0f;
    float acousticGain = 0.0f;
    float vocalsGain = 0.0f;
    float fadeTime = 0.0f;

    // For inspection: runs the function with the decks locked, so that it may read the units.
    void Inspect(const std::function<void()>& function);
    int32_t GetCurrentDeck() const { return currentDeck_; }
    int32_t GetTrackCount(int32_t deck);
    int32_t GetTracksMade() const { return tracksMade_; }
    // Tracks added after their deck had passed their start frame.
    int32_t GetLateStarts() const { return lateStarts_; }
    bool HasTrack(int32_t deck, const ClsAudioVolumeUnitEx* track);
    ClsAudioVolumeUnitEx* GetTrack(int32_t deck, int32_t index);
    ClsAudioPitchUnit& GetPitchUnit(int32_t deck) { return pitch_[deck & 1]; }
    ClsAudioDoubleBufferUnit& GetDoubleBuffer() { return doubleBuffer_; }
    ClsAudioVolumeUnit& GetMasterVolume() { return master_; }
    ClsAudioPlayerUnitWindows* GetOutput() const { return output_; }

private:
    // The graph lock and then the render mutex.
    class DeckLock;

    ClsMultiPlayer();
    // Reads the engine choice and applies it to both decks; callers hold the locks.
    void ApplyPitchChoice();
    // Publishes the master gain and whether the graph is finished; callers hold the locks.
    void PublishLocked();
    // Called holding the locks.
    void ApplyTrackGainsLocked();
    float TrackGainLocked(int32_t trackKind, float level);
    // Starts a new track where a glide of its kind's level stands, gliding on to its gain;
    // callers hold the locks.
    void ContinueGlide(ClsAudioVolumeUnitEx& track, float gain);
    uint64_t GraphFrameLocked();
    // Unlinks and resets the first finished track of deck 0, then deck 1; null when none.
    ClsAudioVolumeUnitEx* TakeFinishedTrack();
    static void DeleteTrack(ClsAudioUnit* track);

    ClsAudioPlayerUnitWindows* output_ = nullptr;
    ClsAudioDoubleBufferUnit doubleBuffer_;
    ClsAudioVolumeUnit master_;
    ClsAudioMixerUnit top_;
    ClsAudioPitchUnit pitch_[Decks] = {ClsAudioPitchUnit(false), ClsAudioPitchUnit(false)};
    // Each deck's level after its stretcher: full, except for the tail of a song still fading out
    // when the next one starts (SetMainVolumeForNewStart).
    ClsAudioVolumeUnit deckVolume_[Decks];
    ClsAudioMixerUnit decks_[Decks];
    // Changed by the application thread under the locks; read without them by GetPosition.
    std::atomic<int32_t> currentDeck_{0};
    int32_t fadeIndex_ = 0;
    float requestedVolume_ = 0.0f;
    int32_t tracksMade_ = 0;
    int32_t lateStarts_ = 0;
    ClsString failure_;
};
