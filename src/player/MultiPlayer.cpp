#include "player/MultiPlayer.h"

#include "audio/AudioVorbisUnit.h"
#include "core/Log.h"
#include "data/Settings.h"

#include <cmath>
#include <mutex>

namespace
{
ClsMultiPlayer* instance = nullptr;

// A track: its volume, tagged with kind and level, over its own reader.
class ClsTrack : public ClsAudioVolumeUnitEx
{
public:
    ClsTrack() { source = &decoder; }
    ClsAudioVorbisUnit decoder;
};

bool WithinUnit(float value)
{
    return value >= 0.0f && value <= 1.0f;
}

// Output frames per song frame at a tempo (percent).
double TimeRatioOf(int32_t tempo)
{
    return tempo == 0 ? 1.0 : 1.0 / (1.0 + static_cast<double>(tempo) / 100.0);
}
} // namespace

// Whatever was changed under the locks is published before they go, so that the readers without
// them (the playing tick) never see a state older than the change.
class ClsMultiPlayer::DeckLock
{
public:
    explicit DeckLock(ClsMultiPlayer& player)
        : player_(player), graph_(player.output_->GetMutex()), render_(player.doubleBuffer_.GetRenderMutex())
    {
    }
    ~DeckLock() { player_.PublishLocked(); }
    DeckLock(const DeckLock&) = delete;
    DeckLock& operator=(const DeckLock&) = delete;

private:
    ClsMultiPlayer& player_;
    std::lock_guard<std::recursive_mutex> graph_;
    std::lock_guard<std::mutex> render_;
};

void ClsMultiPlayer::PublishLocked()
{
    master_.PublishGain();
    doubleBuffer_.PublishSourceState();
}

ClsMultiPlayer* ClsMultiPlayer::GetInstance()
{
    if (instance == nullptr)
        instance = new ClsMultiPlayer();
    return instance;
}

ClsMultiPlayer* ClsMultiPlayer::GetExisting()
{
    return instance;
}

void ClsMultiPlayer::FreeInstance()
{
    delete instance;
    instance = nullptr;
}

ClsMultiPlayer::ClsMultiPlayer()
{
    ClsLogScope scope("ClsMultiPlayer::ClsMultiPlayer()\n");
    output_ = ClsAudioPlayerUnitWindows::Create();
    for (int32_t deck = 0; deck < Decks; ++deck)
    {
        pitch_[deck].SetSource(&decks_[deck]);
        deckVolume_[deck].source = &pitch_[deck];
        top_.AddSource(&deckVolume_[deck]);
    }
    master_.source = &top_;
    doubleBuffer_.SetSource(&master_);
    std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
    output_->SetSource(&doubleBuffer_);
}

ClsMultiPlayer::~ClsMultiPlayer()
{
    ClsLogScope scope("ClsMultiPlayer::~ClsMultiPlayer()\n");
    Stop();
    // The output's thread renders the units below; it ends before they go.
    delete output_;
    output_ = nullptr;
}

void ClsMultiPlayer::DeleteTrack(ClsAudioUnit* track)
{
    delete static_cast<ClsTrack*>(track);
}

void ClsMultiPlayer::ApplyPitchChoice()
{
    int32_t choice = 0;
    ClsSettings::Instance()->GetInt("pitchChoice", choice);
    for (ClsAudioPitchUnit& pitch : pitch_)
        pitch.CreateStretcher(choice);
}

void ClsMultiPlayer::PrepareDecks()
{
    DeckLock lock(*this);
    if (!output_->IsPlaying())
        ApplyPitchChoice();
}

ClsAudioVolumeUnitEx* ClsMultiPlayer::TakeFinishedTrack()
{
    for (ClsAudioMixerUnit& deck : decks_)
    {
        for (ClsAudioUnit* unit : deck.GetSources())
        {
            if (!unit->IsFinished())
                continue;
            deck.RemoveSource(unit);
            unit->Reset();
            return static_cast<ClsTrack*>(unit);
        }
    }
    return nullptr;
}

bool ClsMultiPlayer::AddTrack(const ClsString& path, uint64_t startFrame, int32_t trackKind, float level,
                              float factor)
{
    ClsLogScope scope("ClsMultiPlayer::AddTrack(%s, %llu, %d, %g, %g)\n", path.CStr(),
                      static_cast<unsigned long long>(startFrame), trackKind, static_cast<double>(level),
                      static_cast<double>(factor));
    // Without a device nothing would ever play: say so before a file is even opened.
    if (!output_->IsOpen())
    {
        failure_ = ClsString("No audio output: ", output_->GetFailureText());
        Log("Error: %s\n", failure_.CStr());
        return false;
    }
    ClsTrack* track = nullptr;
    {
        std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
        if (!output_->IsPlaying())
        {
            // The output is idle, so no filler runs: settings take effect as playing restarts.
            int32_t useDoubleBuffer = 1;
            int32_t highPriority = 1;
            ClsSettings::Instance()->GetInt("useDoubleBuffer", useDoubleBuffer);
            ClsSettings::Instance()->GetInt("useHighPriorityDoubleBuffer", highPriority);
            ApplyPitchChoice();
            output_->SetSource(useDoubleBuffer != 0 ? static_cast<ClsAudioUnit*>(&doubleBuffer_) : &master_);
            doubleBuffer_.SetPriority(highPriority != 0 ? 1 : 0);
        }
        std::lock_guard<std::mutex> render(doubleBuffer_.GetRenderMutex());
        track = static_cast<ClsTrack*>(TakeFinishedTrack());
    }
    const bool made = track == nullptr;
    if (made)
    {
        track = new ClsTrack();
        ++tracksMade_;
    }
    track->trackKind = trackKind;
    track->level = level;
    float gain = GetTrackGain(trackKind, level) * factor;
    if (WithinUnit(gain))
        track->SetLevel(gain);
    if (!track->decoder.Open(path, startFrame))
    {
        failure_.Format("Cannot play the track file %s: %s", path.CStr(),
                        track->decoder.GetFailureText().CStr());
        delete track;
        if (made)
            --tracksMade_;
        return false;
    }
    DeckLock lock(*this);
    ContinueGlide(*track, gain);
    decks_[currentDeck_].AddSource(track);
    // The deck has already taken its frames beyond the start: the track plays from where the deck
    // stands, in step with the others, but its beginning is lost (the machine fell behind).
    const ClsAudioPitchUnit& pitch = pitch_[currentDeck_];
    if (pitch.IsStarted() && pitch.GetPosition() > startFrame)
    {
        ++lateStarts_;
        Log("Warning: the track file %s started %llu ms late\n", path.CStr(),
            static_cast<unsigned long long>((pitch.GetPosition() - startFrame) * 1000 / AudioSampleRate));
    }
    if (!output_->Play())
    {
        failure_ = ClsString("No audio output: ", output_->GetFailureText());
        return false;
    }
    return true;
}

void ClsMultiPlayer::ContinueGlide(ClsAudioVolumeUnitEx& track, float gain)
{
    // A level change still gliding when the next state's tracks come in goes on in them, on
    // whichever deck they play: started at the glide's end, a track switched off shortly before
    // a change-over would drop from its remaining level to silence there in one step.
    if (track.trackKind == TrackVocals)
        return;
    for (ClsAudioMixerUnit& deck : decks_)
    {
        for (ClsAudioUnit* unit : deck.GetSources())
        {
            auto* other = static_cast<ClsAudioVolumeUnitEx*>(unit);
            if (other == &track || other->trackKind != track.trackKind || other->step == 0.0f ||
                other->target != gain || other->IsFinished())
                continue;
            track.gain = other->gain;
            track.step = other->step;
            track.rate = 1.0f;
            track.target = gain;
            return;
        }
    }
}

bool ClsMultiPlayer::SwitchDeck(int32_t keyShift, int32_t tempo)
{
    ClsLogScope scope("ClsMultiPlayer::SwitchDeck(%d, %d)\n", keyShift, tempo);
    {
        DeckLock lock(*this);
        uint64_t position = pitch_[currentDeck_].GetPosition();
        const int32_t next = 1 - currentDeck_;
        ClsAudioPitchUnit& pitch = pitch_[next];
        // The next deck's clock is set before it becomes current, so that a reader without the
        // locks never sees its old clock.
        pitch.RestartAt(position);
        deckVolume_[next].SetLevel(1.0f);
        pitch.SetPitch(keyShift);
        pitch.SetTempo(tempo);
        currentDeck_ = next;
    }
    ApplyTrackGains();
    return true;
}

bool ClsMultiPlayer::Fade(bool in)
{
    ClsLogScope scope("ClsMultiPlayer::Fade(%s)\n", in ? "in" : "out");
    if (fadeIndex_ == (in ? 3 : -3))
        return false;
    // The master's glide changes from the next frame the graph renders: where it is heard is
    // logged (outside the locks) so that a recording of the output can be read against it.
    bool changed = false;
    bool playing = false;
    uint64_t from = 0;
    uint32_t run = 0;
    float factor = 1.0f;
    {
        DeckLock lock(*this);
        if (in)
        {
            fadeIndex_ = fadeIndex_ <= 0 ? 1 : fadeIndex_ + 1;
            factor = FadeFactors[fadeIndex_];
            if (WithinUnit(requestedVolume_))
            {
                master_.rate = requestedVolume_ > master_.target ? factor : 1.0f / factor;
                master_.target = requestedVolume_;
                changed = true;
            }
        }
        else
        {
            fadeIndex_ = fadeIndex_ >= 0 ? -1 : fadeIndex_ - 1;
            factor = FadeFactors[-fadeIndex_];
            master_.rate = master_.target < 0.0f ? factor : 1.0f / factor;
            master_.target = 0.0f;
            changed = true;
        }
        playing = output_->IsPlaying();
        if (changed && playing)
        {
            from = GraphFrameLocked();
            run = output_->GetRun();
        }
    }
    if (changed && playing)
        Log("Fade speed %d %s (%g per ms) from output frame %llu of run %u\n",
            fadeIndex_ < 0 ? -fadeIndex_ : fadeIndex_, in ? "in" : "out", static_cast<double>(factor),
            static_cast<unsigned long long>(from), run);
    return true;
}

bool ClsMultiPlayer::SetMainVolume(float volume)
{
    DeckLock lock(*this);
    requestedVolume_ = volume;
    if (WithinUnit(volume))
        master_.SetLevel(volume);
    return true;
}

bool ClsMultiPlayer::SetMainVolumeForNewStart(float volume)
{
    DeckLock lock(*this);
    if (fadeIndex_ < 0 && WithinUnit(volume))
    {
        // Behind the decks' stretchers: a gain moved onto the tracks would reach the output only
        // after the stretcher's latency, and what it holds would come out at full volume first.
        for (int32_t deck = 0; deck < Decks; ++deck)
        {
            if (deck == currentDeck_)
                continue;
            ClsAudioVolumeUnit& tail = deckVolume_[deck];
            tail.gain *= master_.gain;
            tail.step = 0.0f;
            tail.rate = 1.0f / FadeFactors[-fadeIndex_];
            tail.target = 0.0f;
        }
        fadeIndex_ = 0;
    }
    requestedVolume_ = volume;
    if (WithinUnit(volume))
        master_.SetLevel(volume);
    return true;
}

bool ClsMultiPlayer::Stop()
{
    ClsLogScope scope("ClsMultiPlayer::Stop()\n");
    std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
    // Resets the whole graph: the filler ends, the stretchers empty, the readers close. The
    // render mutex is not held here, as the filler may be waiting for it to finish its piece.
    output_->Stop();
    std::lock_guard<std::mutex> render(doubleBuffer_.GetRenderMutex());
    for (ClsAudioMixerUnit& deck : decks_)
    {
        while (!deck.GetSources().IsEmpty())
        {
            ClsAudioUnit* track = deck.GetSources().Head()->value;
            deck.RemoveSource(track);
            DeleteTrack(track);
        }
    }
    for (ClsAudioVolumeUnit& volume : deckVolume_)
        volume.SetLevel(1.0f);
    PublishLocked();
    fadeIndex_ = 0;
    return true;
}

uint64_t ClsMultiPlayer::GetPosition()
{
    // The render thread publishes the clock after each block: waiting here for the render lock
    // would hold the application thread up for a whole block on a loaded machine.
    return pitch_[currentDeck_].GetPublishedPosition();
}

int32_t ClsMultiPlayer::GetPitchChoice()
{
    DeckLock lock(*this);
    if (!output_->IsPlaying())
        ApplyPitchChoice();
    int32_t choice = pitch_[currentDeck_].GetEngineChoice();
    return choice == ClsAudioPitchUnit::ChoiceAuto ? ClsAudioPitchUnit::ChoiceQuality : choice;
}

float ClsMultiPlayer::GetTrackGain(int32_t trackKind, float level)
{
    DeckLock lock(*this);
    return TrackGainLocked(trackKind, level);
}

float ClsMultiPlayer::TrackGainLocked(int32_t trackKind, float level)
{
    // While idle the setting may have changed since the decks were last set up.
    if (trackKind == TrackVocals && !output_->IsPlaying())
        ApplyPitchChoice();
    switch (trackKind)
    {
    case TrackMain:
        return mainGain;
    case TrackAcoustic:
        // With the main track on, the guitar never plays louder than the state's own level.
        return mainGain != 0.0f && level < acousticGain ? level : acousticGain;
    case TrackVocals:
    {
        int32_t choice = pitch_[currentDeck_].GetEngineChoice();
        int32_t allowed = choice >= ClsAudioPitchUnit::ChoiceAuto ? 2 : 0;
        int32_t key = pitch_[currentDeck_].GetKeyShift();
        return key >= -allowed && key <= allowed ? vocalsGain : 0.0f;
    }
    default:
        return 0.0f;
    }
}

void ClsMultiPlayer::ApplyTrackGains()
{
    DeckLock lock(*this);
    ApplyTrackGainsLocked();
}

void ClsMultiPlayer::SetTrackGainsFromSettings()
{
    ClsSettings* settings = ClsSettings::Instance();
    int32_t trackMain = 1;
    settings->GetInt("trackMain", trackMain);
    int32_t trackAcoustic = trackMain;
    settings->GetInt("trackAcoustic", trackAcoustic);
    double trackVocals = 1.0;
    settings->GetDouble("trackVocals", trackVocals);
    mainGain = trackMain != 0 ? 1.0f : 0.0f;
    ApplyTrackGains();
    acousticGain = trackAcoustic != 0 ? 1.0f : 0.0f;
    ApplyTrackGains();
    vocalsGain = static_cast<float>(trackVocals);
    ApplyTrackGains();
}

bool ClsMultiPlayer::SetTrackLevel(int32_t trackKind, float level)
{
    if (!WithinUnit(level))
        return false;
    DeckLock lock(*this);
    switch (trackKind)
    {
    case TrackMain:
        mainGain = level;
        break;
    case TrackAcoustic:
        acousticGain = level;
        break;
    case TrackVocals:
        vocalsGain = level;
        break;
    default:
        return false;
    }
    ApplyTrackGainsLocked();
    return true;
}

bool ClsMultiPlayer::SetFadeTime(float seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0.0f)
        return false;
    DeckLock lock(*this);
    fadeTime = seconds;
    return true;
}

void ClsMultiPlayer::ApplyTrackGainsLocked()
{
    for (ClsAudioUnit* unit : decks_[currentDeck_].GetSources())
    {
        auto* track = static_cast<ClsTrack*>(unit);
        float gain = TrackGainLocked(track->trackKind, track->level);
        if (gain == track->target || !WithinUnit(gain))
            continue;
        if (track->trackKind == TrackVocals)
        {
            track->gain = gain;
            track->rate = 1.0f;
            track->step = 0.0f;
        }
        else
        {
            float step = 1.0f / (fadeTime * 100.0f);
            track->step = gain < track->target ? -step : step;
        }
        track->target = gain;
    }
}

void ClsMultiPlayer::SetPitch(int32_t keyShift)
{
    DeckLock lock(*this);
    pitch_[currentDeck_].SetPitch(keyShift);
    ApplyTrackGainsLocked();
}

void ClsMultiPlayer::SetTempo(int32_t tempo)
{
    DeckLock lock(*this);
    pitch_[currentDeck_].SetTempo(tempo);
    ApplyTrackGainsLocked();
}

int32_t ClsMultiPlayer::GetKeyShift()
{
    DeckLock lock(*this);
    return pitch_[currentDeck_].GetKeyShift();
}

int32_t ClsMultiPlayer::GetTempo()
{
    DeckLock lock(*this);
    return pitch_[currentDeck_].GetTempo();
}

double ClsMultiPlayer::GetTimeRatio()
{
    // The tempo changes only under the locks, and the next deck's before it becomes current.
    return TimeRatioOf(pitch_[currentDeck_].GetTempo());
}

void ClsMultiPlayer::GlideOutCurrentDeck()
{
    DeckLock lock(*this);
    for (ClsAudioUnit* unit : decks_[currentDeck_].GetSources())
    {
        auto* track = static_cast<ClsTrack*>(unit);
        track->rate = track->target < 0.0f ? GlideFactor : 1.0f / GlideFactor;
        track->target = 0.0f;
    }
}

void ClsMultiPlayer::HoldCurrentDeckUntil(uint64_t songFrame)
{
    DeckLock lock(*this);
    // An idle output starts its next run from frame 0: a hold left from this one would keep it
    // going for nothing.
    if (output_->IsPlaying())
        decks_[currentDeck_].HoldUntil(songFrame);
}

void ClsMultiPlayer::ReleaseHolds()
{
    DeckLock lock(*this);
    for (ClsAudioMixerUnit& deck : decks_)
        deck.HoldUntil(0);
}

bool ClsMultiPlayer::IsFinished()
{
    // Behind the double buffer the answer comes from what the filler and the last change
    // published: asking the graph would wait for the piece being rendered. The source is set
    // only by this thread.
    if (output_->GetSource() == &doubleBuffer_)
        return doubleBuffer_.IsFinishedPublished();
    std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
    return output_->IsFinished();
}

bool ClsMultiPlayer::HasSoundingTracks(int32_t which)
{
    DeckLock lock(*this);
    for (int32_t deck = 0; deck < Decks; ++deck)
    {
        if (which >= 0 && which != deck)
            continue;
        for (ClsAudioUnit* unit : decks_[deck].GetSources())
        {
            if (!unit->IsFinished())
                return true;
        }
    }
    return false;
}

bool ClsMultiPlayer::IsPlaying()
{
    return output_->IsPlaying();
}

float ClsMultiPlayer::GetMasterGain()
{
    return master_.GetPublishedGain();
}

void ClsMultiPlayer::Inspect(const std::function<void()>& function)
{
    DeckLock lock(*this);
    function();
}

uint64_t ClsMultiPlayer::GetGraphFrame()
{
    DeckLock lock(*this);
    return GraphFrameLocked();
}

uint64_t ClsMultiPlayer::GraphFrameLocked()
{
    if (output_->GetSource() == &doubleBuffer_ && doubleBuffer_.IsFilling())
        return doubleBuffer_.GetFillPosition();
    return output_->GetPosition();
}

bool ClsMultiPlayer::FindOutputFrame(int32_t deck, uint64_t songFrame, uint64_t& outputFrame, uint32_t& run,
                                     bool wait)
{
    // Only read: nothing to publish when the locks go.
    std::unique_lock<std::recursive_mutex> graph(output_->GetMutex(), std::defer_lock);
    std::unique_lock<std::mutex> render(doubleBuffer_.GetRenderMutex(), std::defer_lock);
    if (wait)
    {
        graph.lock();
        render.lock();
    }
    else if (!graph.try_lock() || !render.try_lock())
        return false;
    const ClsAudioPitchUnit& pitch = pitch_[deck & 1];
    if (!output_->IsPlaying() || !pitch.IsClockStarted())
        return false;
    // The deck renders its song frames at its tempo from where its clock began.
    const double ratio = TimeRatioOf(pitch.GetTempo());
    const double frame = static_cast<double>(pitch.GetClockStartRender()) +
                         (static_cast<double>(songFrame) - static_cast<double>(pitch.GetClockStartPosition())) * ratio;
    outputFrame = frame > 0.0 ? static_cast<uint64_t>(frame + 0.5) : 0;
    run = output_->GetRun();
    return true;
}

int32_t ClsMultiPlayer::GetTrackCount(int32_t deck)
{
    DeckLock lock(*this);
    return static_cast<int32_t>(decks_[deck & 1].GetSources().Count());
}

bool ClsMultiPlayer::HasTrack(int32_t deck, const ClsAudioVolumeUnitEx* track)
{
    DeckLock lock(*this);
    for (ClsAudioUnit* unit : decks_[deck & 1].GetSources())
    {
        if (static_cast<ClsTrack*>(unit) == track)
            return true;
    }
    return false;
}

ClsAudioVolumeUnitEx* ClsMultiPlayer::GetTrack(int32_t deck, int32_t index)
{
    DeckLock lock(*this);
    int32_t i = 0;
    for (ClsAudioUnit* unit : decks_[deck & 1].GetSources())
    {
        if (i++ == index)
            return static_cast<ClsTrack*>(unit);
    }
    return nullptr;
}
