#include "player/ArrangementPlayer.h"

#include "audio/AudioBuffer.h"
#include "core/Application.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Settings.h"
#include "model/Change.h"
#include "model/Play.h"
#include "model/Song.h"
#include "online/Session.h"
#include "platform/PowerRequest.h"
#include "platform/TickCount.h"
#include "player/MultiPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
ClsArrangementPlayer* instance = nullptr;

// The projection shows a state's words this long before its vocals come in, and the operator
// sees the next page this far ahead.
constexpr int64_t kLyricLeadMs = 500;
constexpr int64_t kNextLyricLeadMs = 5000;
// The deck's clock moves by whole rendered blocks (some 60 ms apart): a tick brought forward for
// a page that finds the clock still short of it looks again this much later, rather than a whole
// period later, until the clock has stood still for kLyricGiveUpMs (a device that takes no sound).
constexpr int32_t kLyricRetryMs = 5;
constexpr uint64_t kLyricGiveUpMs = 1000;

void Unpack(int32_t colour, uint8_t out[3])
{
    const uint32_t bits = static_cast<uint32_t>(colour);
    out[0] = static_cast<uint8_t>(bits >> 24);
    out[1] = static_cast<uint8_t>(bits >> 16);
    out[2] = static_cast<uint8_t>(bits >> 8);
}

bool SameColour(const uint8_t a[3], const uint8_t b[3])
{
    return std::memcmp(a, b, 3) == 0;
}

void CopyColour(uint8_t to[3], const uint8_t from[3])
{
    if (from != nullptr)
        std::memcpy(to, from, 3);
    else
        std::memset(to, 0, 3);
}

int32_t SettingInt(const char* key, int32_t value)
{
    ClsSettings::Instance()->GetInt(key, value);
    return value;
}

double SettingDouble(const char* key, double value)
{
    ClsSettings::Instance()->GetDouble(key, value);
    return value;
}

// The song of a state: the one it was loaded with, else the arrangement's.
ClsSong* SongOf(const ClsPointer<ClsState>& state, const ClsPointer<ClsArrangement>& arrangement)
{
    if (!state.IsEmpty() && state->song != nullptr)
        return state->song;
    return arrangement.IsEmpty() ? nullptr : arrangement->song.Raw();
}

// The value of the song's last fact of that name; "" when it has none.
ClsString FactValue(const ClsSong& song, const char* name)
{
    ClsString value;
    for (const ClsPointer<ClsSongFact>& fact : song.facts)
    {
        if (fact->name == name)
            value = fact->value;
    }
    return value;
}
} // namespace

bool ClsPlayRequest::HasBackground() const
{
    static const uint8_t black[3] = {0, 0, 0};
    return !backgroundName.IsEmpty() || !SameColour(colourFrom, black) || !SameColour(colourTo, black);
}

ClsArrangementPlayer* ClsArrangementPlayer::GetInstance()
{
    if (instance == nullptr)
        instance = new ClsArrangementPlayer();
    return instance;
}

ClsArrangementPlayer* ClsArrangementPlayer::GetExisting()
{
    return instance;
}

void ClsArrangementPlayer::FreeInstance()
{
    delete instance;
    instance = nullptr;
}

void ClsArrangementPlayer::StopTicks()
{
    if (instance == nullptr)
        return;
    instance->timer_.Stop();
    // A tick that waits in the loop would make the multiplayer again after it has gone.
    instance->timer_.Detach();
}

ClsArrangementPlayer::ClsArrangementPlayer()
{
    Log("ClsArrangementPlayer::ClsArrangementPlayer()\n");
    // Its ticks send each page at the moment it falls due, whatever else the machine does.
    timer_.SetUrgent(true);
    ClsSettings* settings = ClsSettings::Instance();
    settings->GetString("background", lastBackground_);
    settings->GetColour("colourFrom", lastColourFrom_[0], lastColourFrom_[1], lastColourFrom_[2]);
    settings->GetColour("colourTo", lastColourTo_[0], lastColourTo_[1], lastColourTo_[2]);
}

ClsArrangementPlayer::~ClsArrangementPlayer()
{
    timer_.Stop();
    timer_.Detach();
    Detach();
    // Requests live for the run; one left set would keep the screen on for good.
    PowerClearRequest(powerRequest_);
}

int64_t ClsArrangementPlayer::Milliseconds(double seconds)
{
    return static_cast<int64_t>(seconds * 1000.0);
}

ClsMultiPlayer* ClsArrangementPlayer::MultiPlayer()
{
    return ClsMultiPlayer::GetInstance();
}

void ClsArrangementPlayer::AddDisplayTarget(ClsArrangementPlayerDisplayTarget* target)
{
    displayTargets_.Append(target);
    target->OnLyric(lastLyric_);
    target->OnNextLyric(lastNextLyric_);
    target->OnBackground(lastBackground_, lastColourFrom_, lastColourTo_);
}

void ClsArrangementPlayer::RemoveDisplayTarget(ClsArrangementPlayerDisplayTarget* target)
{
    for (auto* node = displayTargets_.Head(); node != nullptr; node = node->next)
    {
        if (node->value == target)
        {
            displayTargets_.Remove(node);
            return;
        }
    }
}

void ClsArrangementPlayer::SetShell(ClsPlayerShell* shell)
{
    shell_ = shell != nullptr ? shell : &defaultShell_;
}

void ClsArrangementPlayer::ClearMarks()
{
    shownStart_ = targetStart_ = stateStart_ = changeOver_ = targetVocalEntry_ = 0;
}

void ClsArrangementPlayer::SetKeepAwake(bool awake)
{
    if (powerRequest_ == nullptr)
        powerRequest_ = PowerCreateRequest("App is busy.");
    if (awake)
        PowerSetRequest(powerRequest_);
    else
        PowerClearRequest(powerRequest_);
}

bool ClsArrangementPlayer::FindPath(const ClsPointer<ClsArrangement>& arrangement,
                                    const ClsPointer<ClsSection>& section, const ClsStatePath*& path)
{
    path = nullptr;
    // The playing song is in its last section: anything may follow, from its first state.
    const bool atEnd = !playingRequest_.section.IsEmpty() && playingRequest_.section->name == "End";
    const bool samePlaying = arrangement == playingRequest_.arrangement;
    if (!atEnd && !samePlaying && !playingRequest_.arrangement.IsEmpty())
        return false;
    if (arrangement.IsEmpty())
        return true;
    if (!atEnd && samePlaying)
    {
        // Once a queued state has been taken, what comes next follows the last state queued; with
        // nothing queued behind the state taken (one that does not repeat by itself), that state
        // plays last, so it is where the line-up goes on from.
        ClsPointer<ClsState> origin = advanced_ && !queue_.IsEmpty() ? queue_.Tail()->value : currentState_;
        if (origin.IsEmpty())
            return false;
        path = origin->GetTransitionStates(section);
        return path != nullptr;
    }
    if (arrangement->song.IsEmpty())
        return false;
    ClsPointer<ClsState> first = arrangement->song->GetFirstState();
    if (first.IsEmpty())
        return false;
    path = first->GetTransitionStates(section);
    return path != nullptr;
}

bool ClsArrangementPlayer::CanLineUp(const ClsPointer<ClsArrangement>& arrangement,
                                     const ClsPointer<ClsSection>& section)
{
    const ClsStatePath* path = nullptr;
    return FindPath(arrangement, section, path);
}

bool ClsArrangementPlayer::GetStartAfterChangeOver(const ClsPointer<ClsArrangement>& arrangement,
                                                   const ClsPointer<ClsSection>& section, int64_t& start) const
{
    // At the change-over the line-up's last state is the one playing, and the lined-up request
    // the playing one: FindPath's rules as they will stand then.
    const ClsPointer<ClsState> last = !queue_.IsEmpty() ? queue_.Tail()->value : currentState_;
    const ClsPlayRequest& then = linedUpRequest_;
    const bool atEnd = !then.section.IsEmpty() && then.section->name == "End";
    const bool same = arrangement == then.arrangement;
    if (last.IsEmpty() || (!atEnd && !same && !then.arrangement.IsEmpty()))
        return false;
    start = targetStart_ + Milliseconds(last->duration);
    if (arrangement.IsEmpty())
        return true;
    ClsPointer<ClsState> origin = last;
    if (atEnd || !same)
    {
        if (arrangement->song.IsEmpty())
            return false;
        origin = arrangement->song->GetFirstState();
        if (origin.IsEmpty())
            return false;
    }
    const ClsStatePath* path = origin->GetTransitionStates(section);
    if (path == nullptr)
        return false;
    // As ComputeTimes counts them once it is lined up: every state of the path but its last.
    for (auto* node = path->Head(); node != nullptr && node->next != nullptr; node = node->next)
        start += Milliseconds(node->value->duration);
    return true;
}

bool ClsArrangementPlayer::LineUp(const ClsPointer<ClsArrangement>& arrangement,
                                  const ClsPointer<ClsArrangementSection>& entry,
                                  const ClsPointer<ClsSection>& section, const ClsString& backgroundName,
                                  const uint8_t colourFrom[3], const uint8_t colourTo[3])
{
    ClsLogScope scope("ClsArrangementPlayer::LineUp(%lld, %lld)\n",
                      static_cast<long long>(arrangement.IsEmpty() ? 0 : arrangement->id),
                      static_cast<long long>(section.IsEmpty() ? 0 : section->id));
    const ClsStatePath* path = nullptr;
    if (!FindPath(arrangement, section, path))
    {
        Log("Refused\n");
        return false;
    }
    linedUpRequest_.arrangement = arrangement;
    linedUpRequest_.arrangementSection = entry;
    linedUpRequest_.section = section;
    linedUpRequest_.backgroundName = backgroundName;
    CopyColour(linedUpRequest_.colourFrom, colourFrom);
    CopyColour(linedUpRequest_.colourTo, colourTo);
    queue_.Clear();
    if (path != nullptr)
        queue_ = *path;
    ComputeTimes();
    HoldUntilChangeOver();
    AnnounceLinedUp();
    return true;
}

void ClsArrangementPlayer::AnnounceLinedUp()
{
    const ClsPointer<ClsArrangement>& arrangement = linedUpRequest_.arrangement;
    if (arrangement.IsEmpty() || arrangement == announced_ ||
        (playing_ && arrangement == playingRequest_.arrangement))
        return;
    announced_ = arrangement;
    const ClsString key = arrangement->song.IsEmpty() ? ClsString() : arrangement->song->key;
    const ClsList<ClsString>& pages = arrangement->GetLyricPages();
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnSongLinedUp(pages, key, arrangement->pitchChange, arrangement->capoPosition);
}

bool ClsArrangementPlayer::LineUpNow(const ClsPointer<ClsArrangement>& arrangement,
                                     const ClsPointer<ClsArrangementSection>& entry,
                                     const ClsPointer<ClsSection>& section, const ClsString& backgroundName,
                                     const uint8_t colourFrom[3], const uint8_t colourTo[3])
{
    ClsLogScope scope("ClsArrangementPlayer::LineUpNow()\n");
    // A refused jump must not silence what plays nor move the change-over.
    if (!CanLineUp(arrangement, section))
        return false;
    MultiPlayer()->GlideOutCurrentDeck();
    LineUp(arrangement, entry, section, backgroundName, colourFrom, colourTo);
    int64_t lead = 0;
    for (auto* node = queue_.Head(); node != nullptr; node = node->next)
    {
        const ClsState& state = *node->value;
        for (auto* region = state.regions.First(); region != nullptr; region = state.regions.Next(region))
            lead = std::max(lead, -Milliseconds(region->value->offset));
        if (node->next != nullptr)
            lead += Milliseconds(state.duration);
    }
    lead = std::max(lead, ShortestLeadMs);
    changeOver_ = GetPosition() + lead;
    ComputeTimes();
    // The gliding tracks may end well before the path begins.
    HoldUntilChangeOver();
    return true;
}

bool ClsArrangementPlayer::Play()
{
    ClsLogScope scope("ClsArrangementPlayer::Play()\n");
    // A section to play means the logo goes: its fade starts now, before the song's pages are laid
    // out and its first tracks opened, so the projection answers the press at once. A start that
    // fails brings it back with the stop.
    if (!linedUpRequest_.section.IsEmpty() && logoShown_)
    {
        logoShown_ = false;
        shell_->ShowLogo(false);
    }
    SetKeepAwake(true);
    failure_ = "";
    reportedFiles_.Clear();
    ActivateLinedUp();
    if (linedUpRequest_.section.IsEmpty())
    {
        if (controller_ != nullptr)
            controller_->OnStateAdvanced();
        return true;
    }
    // The first state is where the line-up starts from: its own tracks do not play.
    ClsSong* song = linedUpRequest_.section->song;
    if (song == nullptr && !linedUpRequest_.arrangement.IsEmpty())
        song = linedUpRequest_.arrangement->song.Raw();
    currentState_ = song != nullptr ? song->GetFirstState() : ClsPointer<ClsState>();
    clock_.Reset();
    playing_ = true;
    paused_ = false;
    advanced_ = false;
    ClearMarks();
    ClsMultiPlayer* multiPlayer = MultiPlayer();
    if (silentFrom_ != 0)
    {
        // The tail of a finished fade out is given up for what starts now.
        silentFrom_ = 0;
        SettleClocks();
        multiPlayer->Stop();
        held_ = Hold();
    }
    multiPlayer->SetMainVolumeForNewStart(static_cast<float>(SettingDouble("mainVolume", 1.0)));
    ClsMessageLoop* loop = loop_;
    if (loop == nullptr && ClsApplication::GetInstance() != nullptr)
        loop = &ClsApplication::GetInstance()->GetLoop();
    if (loop != nullptr)
        timer_.Start(loop, this, 0, TickPeriodMs);
    else
        Log("Error: ClsArrangementPlayer::Play no loop for the tick\n");
    OnMessage(0, 0);
    return true;
}

void ClsArrangementPlayer::ActivateLinedUp()
{
    if (!playingRequest_.arrangement.IsEmpty())
        RecordPlay();
    playingRequest_ = linedUpRequest_;
    if (!playingRequest_.arrangement.IsEmpty())
    {
        ClsArrangement& arrangement = *playingRequest_.arrangement;
        Log("ClsArrangementPlayer::ActivateLinedUp(%lld)\n", static_cast<long long>(arrangement.id));
        playStart_ = ClsDateTime::NowUtc();
        playStartTick_ = GetTickCountMs();
        reportedFiles_.Clear();
        ClsMultiPlayer* multiPlayer = MultiPlayer();
        multiPlayer->SwitchDeck(arrangement.pitchChange, arrangement.tempoChange);
        shell_->SetShowChordsInternal(SettingInt("showChordsInternal", 0) != 0);
        shell_->SetShowChordsExternal(SettingInt("showChordsExternal", 0) != 0);
        multiPlayer->SetTrackGainsFromSettings();
        const ClsList<ClsString>& pages = arrangement.GetLyricPages();
        for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
            target->OnSong(pages);
    }
    else if (playingRequest_.HasBackground() && (playingRequest_.backgroundName != lastBackground_ ||
                                                 !SameColour(playingRequest_.colourFrom, lastColourFrom_) ||
                                                 !SameColour(playingRequest_.colourTo, lastColourTo_)))
    {
        lastBackground_ = playingRequest_.backgroundName;
        CopyColour(lastColourFrom_, playingRequest_.colourFrom);
        CopyColour(lastColourTo_, playingRequest_.colourTo);
        SendBackground();
    }
    if (SettingInt("showExternalAlways", 1) == 0)
        shell_->SetExternalShown(!playingRequest_.arrangement.IsEmpty() ||
                                 !playingRequest_.backgroundName.IsEmpty());
}

bool ClsArrangementPlayer::Stop(bool stopAudio)
{
    ClsLogScope scope("ClsArrangementPlayer::Stop(%s)\n", stopAudio ? "true" : "false");
    RecordPlay();
    silentFrom_ = 0;
    if (stopAudio)
    {
        SettleClocks();
        MultiPlayer()->Stop();
        held_ = Hold();
        timer_.Stop();
    }
    else if (ClsMultiPlayer::GetExisting() != nullptr)
    {
        // Nothing is to follow what plays out.
        ClsMultiPlayer::GetExisting()->ReleaseHolds();
        held_ = Hold();
    }
    playing_ = paused_ = advanced_ = false;
    ClearMarks();
    playingRequest_.Clear();
    linedUpRequest_.Clear();
    previewedRequest_.Clear();
    announced_ = ClsPointer<ClsArrangement>();
    currentState_ = ClsPointer<ClsState>();
    queue_.Clear();
    lastLyric_ = "";
    lastNextLyric_ = "";
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
    {
        target->OnLyric(lastLyric_);
        target->OnNextLyric(lastNextLyric_);
    }
    UpdateKey();
    UpdateBackground();
    UpdateCredits();
    if (controller_ != nullptr)
        controller_->OnStopped();
    if (SettingInt("showExternalAlways", 1) == 0)
        shell_->SetExternalShown(false);
    SetKeepAwake(false);
    shell_->RequestSync();
    shell_->OnPlayingEnded();
    return true;
}

bool ClsArrangementPlayer::EnterPause()
{
    ClsLogScope scope("ClsArrangementPlayer::EnterPause()\n");
    // The tracks play out, and nothing of this song follows them.
    if (ClsMultiPlayer::GetExisting() != nullptr)
        ClsMultiPlayer::GetExisting()->ReleaseHolds();
    held_ = Hold();
    playing_ = false;
    paused_ = true;
    advanced_ = false;
    ClearMarks();
    currentState_ = ClsPointer<ClsState>();
    queue_.Clear();
    previewedRequest_.Clear();
    lastLyric_ = "";
    lastNextLyric_ = "";
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
    {
        target->OnLyric(lastLyric_);
        target->OnNextLyric(lastNextLyric_);
    }
    UpdateKey();
    UpdateBackground();
    UpdateCredits();
    if (controller_ != nullptr)
        controller_->OnPaused();
    shell_->OnPlayingEnded();
    return true;
}

bool ClsArrangementPlayer::ShowPreview(const ClsPointer<ClsArrangement>& arrangement,
                                       const ClsPointer<ClsArrangementSection>& entry,
                                       const ClsPointer<ClsSection>& section)
{
    if (playing_)
        return false;
    if (!arrangement.IsEmpty() && arrangement != previewedRequest_.arrangement)
    {
        previewedRequest_.arrangement = arrangement;
        const ClsList<ClsString>& pages = arrangement->GetLyricPages();
        for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
            target->OnSong(pages);
        UpdateKey();
        UpdateBackground();
    }
    if (!entry.IsEmpty())
        lastLyric_ = entry->GetLyrics();
    else if (!section.IsEmpty())
        lastLyric_ = section->GetFirstLyrics();
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnLyric(lastLyric_);
    return true;
}

bool ClsArrangementPlayer::ClearPreview()
{
    if (playing_)
        return false;
    previewedRequest_.Clear();
    UpdateKey();
    UpdateBackground();
    SendLyric("");
    return true;
}

bool ClsArrangementPlayer::RefreshDisplays()
{
    UpdateKey();
    UpdateBackground();
    UpdateCredits();
    return true;
}

bool ClsArrangementPlayer::Reset()
{
    playing_ = paused_ = advanced_ = false;
    ClearMarks();
    lastLyric_ = "";
    lastNextLyric_ = "";
    playingRequest_.Clear();
    linedUpRequest_.Clear();
    previewedRequest_.Clear();
    announced_ = ClsPointer<ClsArrangement>();
    currentState_ = ClsPointer<ClsState>();
    queue_.Clear();
    return true;
}

ClsPointer<ClsArrangement> ClsArrangementPlayer::GetArrangement() const
{
    if (!playingRequest_.arrangement.IsEmpty())
        return playingRequest_.arrangement;
    if (!previewedRequest_.arrangement.IsEmpty())
        return previewedRequest_.arrangement;
    return linedUpRequest_.arrangement;
}

void ClsArrangementPlayer::RecordPlay()
{
    const int64_t idUser = ClsSession::GetCurrent()->idUser;
    if (idUser == 0 || playingRequest_.arrangement.IsEmpty())
        return;
    ClsPlay play;
    play.idSong = playingRequest_.arrangement->idSong;
    play.idUser = idUser;
    play.datetime = playStart_;
    // Timed on the monotonic clock, to the nearest whole second: the wall clock may be stepped while
    // a song plays (a machine that starts with a wrong clock is set right by the network's time
    // service), which would put the play down as negative or hours long. The wall clock dates it.
    play.length = static_cast<double>((GetTickCountMs() - playStartTick_ + 500) / 1000);
    play.externalScreen = shell_->IsExternalActive();
    // The subscription of the time is not known here; the web service has it.
    play.subscribed = false;
    ClsChange change;
    change.idTable = kChangeTablePlays;
    change.idUser = idUser;
    change.change = kChangeInsert;
    const bool stored = ClsChange::Commit(&change, play,
                                          [&]
                                          {
                                              if (!play.Insert())
                                                  return false;
                                              change.idObject = play.id;
                                              return true;
                                          });
    if (!stored)
        Log("Error: ClsArrangementPlayer::RecordPlay %s %s\n", play.error.CStr(), change.error.CStr());
}

int64_t ClsArrangementPlayer::GetPosition()
{
    const auto graph =
        static_cast<int64_t>(MultiPlayer()->GetPosition() * 1000 / static_cast<uint64_t>(AudioSampleRate));
    if (!playing_)
    {
        clock_.Reset();
        return graph;
    }
    return clock_.Read(graph, GetTickCountMs(), timeRatio_);
}

int64_t ClsArrangementPlayer::GetStateStartTime()
{
    const int64_t p = GetPosition();
    const double r = MultiPlayer()->GetTimeRatio();
    return p - static_cast<int64_t>(static_cast<double>(p - shownStart_) * r);
}

int64_t ClsArrangementPlayer::GetChangeOverTime()
{
    const int64_t p = GetPosition();
    const double r = MultiPlayer()->GetTimeRatio();
    return p + static_cast<int64_t>(static_cast<double>(targetStart_ - p) * r);
}

void ClsArrangementPlayer::GetCountdown(int64_t& position, int64_t& stateStart, int64_t& changeOver)
{
    position = GetPosition();
    const double r = MultiPlayer()->GetTimeRatio();
    stateStart = position - static_cast<int64_t>(static_cast<double>(position - shownStart_) * r);
    changeOver = position + static_cast<int64_t>(static_cast<double>(targetStart_ - position) * r);
}

void ClsArrangementPlayer::ComputeTimes()
{
    shownStart_ = stateStart_;
    targetStart_ = targetVocalEntry_ = changeOver_;
    for (auto* node = queue_.Head(); node != nullptr; node = node->next)
    {
        const ClsState& state = *node->value;
        if (node->next == nullptr)
        {
            for (auto* region = state.regions.First(); region != nullptr; region = state.regions.Next(region))
            {
                if (region->value->type == ClsRegion::kVocal)
                    targetVocalEntry_ = targetStart_ + Milliseconds(region->value->offset);
            }
        }
        else
        {
            targetStart_ += Milliseconds(state.duration);
        }
    }
}

int64_t ClsArrangementPlayer::EarliestQueuedStart() const
{
    int64_t earliest = changeOver_;
    int64_t start = changeOver_;
    for (auto* node = queue_.Head(); node != nullptr; node = node->next)
    {
        const ClsState& state = *node->value;
        for (auto* region = state.regions.First(); region != nullptr; region = state.regions.Next(region))
            earliest = std::min(earliest, start + Milliseconds(region->value->offset));
        start += Milliseconds(state.duration);
    }
    return earliest;
}

void ClsArrangementPlayer::AdvanceState()
{
    advanced_ = true;
    if (!queue_.IsEmpty())
        currentState_ = queue_.PopFront();
    else
        currentState_ = ClsPointer<ClsState>();
    if (queue_.IsEmpty())
    {
        if (linedUpRequest_.arrangement != playingRequest_.arrangement)
            ActivateLinedUp();
        playingRequest_.arrangementSection = linedUpRequest_.arrangementSection;
        playingRequest_.section = linedUpRequest_.section;
        if (!currentState_.IsEmpty())
        {
            const ClsStatePath* path = currentState_->GetTransitionStates(linedUpRequest_.section);
            if (path != nullptr)
            {
                // A loop of states without length would never let song time catch up with it.
                int64_t length = 0;
                for (const ClsPointer<ClsState>& state : *path)
                    length += Milliseconds(state->duration);
                if (length > 0)
                    queue_ = *path;
                else
                    Log("Error: ClsArrangementPlayer::AdvanceState the path from state %lld to section %lld "
                        "lasts %lld ms: the line-up ends here\n",
                        static_cast<long long>(currentState_->id),
                        static_cast<long long>(linedUpRequest_.section->id), static_cast<long long>(length));
            }
        }
    }
    if (!currentState_.IsEmpty())
        StartRegionAudio();
}

void ClsArrangementPlayer::LogClocks(bool wait)
{
    if (startedStates_.IsEmpty() || ClsMultiPlayer::GetExisting() == nullptr)
        return;
    ClsMultiPlayer* multiPlayer = MultiPlayer();
    while (!startedStates_.IsEmpty())
    {
        const StartedState& started = startedStates_.Head()->value;
        const uint64_t songFrame =
            static_cast<uint64_t>(std::max<int64_t>(started.start, 0)) * static_cast<uint64_t>(AudioSampleRate) / 1000;
        uint64_t outputFrame = 0;
        uint32_t run = 0;
        if (!multiPlayer->FindOutputFrame(started.deck, songFrame, outputFrame, run, wait))
            return;
        Log("Deck %d clock: state %lld (%s) from song frame %llu at output frame %llu of run %u, %d tracks late\n",
            started.deck, static_cast<long long>(started.state), started.name.CStr(),
            static_cast<unsigned long long>(songFrame), static_cast<unsigned long long>(outputFrame), run,
            started.lateTracks);
        startedStates_.PopFront();
    }
}

void ClsArrangementPlayer::HoldUntilChangeOver()
{
    // A deck whose tracks have all ended stops its clock, and the tick then takes the finished
    // output for a line-up run dry: it would stop it and start the queued state afresh from song
    // time 0, half a second on, rather than at its change-over (the countdowns jumping back, a
    // jump's 3.5 s lead cut short). The end of the line-up (nothing queued) still runs dry.
    if (!playing_ || queue_.IsEmpty() || changeOver_ <= 0)
        return;
    ClsMultiPlayer* multiPlayer = MultiPlayer();
    const uint64_t frame = static_cast<uint64_t>(changeOver_) * static_cast<uint64_t>(AudioSampleRate) / 1000;
    const int32_t deck = multiPlayer->GetCurrentDeck();
    const uint32_t run = multiPlayer->GetOutput()->GetRun();
    // Held already (a line-up that left the change-over where it was): the decks' lock would only
    // wait for the piece being rendered.
    if (frame == held_.frame && deck == held_.deck && run == held_.run)
        return;
    held_ = {frame, deck, run};
    multiPlayer->HoldCurrentDeckUntil(frame);
}

void ClsArrangementPlayer::SettleClocks()
{
    LogClocks(true);
    startedStates_.Clear();
}

void ClsArrangementPlayer::StartRegionAudio()
{
    if (currentState_.IsEmpty())
        return;
    const ClsState& state = *currentState_;
    const int64_t now = GetPosition();
    if (changeOver_ == 0)
    {
        int64_t preRoll = 0;
        for (auto* region = state.regions.First(); region != nullptr; region = state.regions.Next(region))
            preRoll = std::min(preRoll, Milliseconds(region->value->offset));
        changeOver_ = now + FirstStartMs - preRoll;
    }
    stateStart_ = changeOver_;
    ClsMultiPlayer* multiPlayer = MultiPlayer();
    ClsSong* song = SongOf(currentState_, playingRequest_.arrangement);
    const bool mutedVocals =
        !playingRequest_.arrangementSection.IsEmpty() && !playingRequest_.arrangementSection->playVocals;
    int32_t started = 0;
    int32_t failed = 0;
    const int32_t lateBefore = multiPlayer->GetLateStarts();
    ClsString lastFailure;
    for (auto* node = state.regions.First(); node != nullptr && playing_; node = state.regions.Next(node))
    {
        const ClsRegion& region = *node->value;
        if (region.type == ClsRegion::kVocal && mutedVocals)
            continue;
        const int64_t at = std::max<int64_t>(stateStart_ + Milliseconds(region.offset), 0);
        const uint64_t startFrame = static_cast<uint64_t>(at) * static_cast<uint64_t>(AudioSampleRate) / 1000;
        if (!multiPlayer->IsOpen())
        {
            failure_ = ClsString("No audio output: ", multiPlayer->GetOutput()->GetFailureText());
            Log("Error: ClsArrangementPlayer::StartRegionAudio %s\n", failure_.CStr());
            if (controller_ != nullptr)
                controller_->OnPlayFailed(failure_);
            Stop(true);
            return;
        }
        ClsString path;
        bool added = false;
        if (song == nullptr)
            failure_.Format("The track file \"%s\" has no song", region.filename.CStr());
        else if (!song->GetAudioFilePath(ContentFolder, region, path))
            failure_.Format("The track file \"%s\" lies outside the song's folder", region.filename.CStr());
        else if (!(added = multiPlayer->AddTrack(path, startFrame, region.type,
                                                 static_cast<float>(state.levelAcoustic), volumeFactor_)))
            failure_.Format("The track file \"%s\" cannot be played: %s", region.filename.CStr(),
                            multiPlayer->GetFailureText().CStr());
        if (added)
        {
            ++started;
            continue;
        }
        // One file that cannot play leaves the others playing at their frames.
        ++failed;
        lastFailure = failure_;
        Log("Error: ClsArrangementPlayer::StartRegionAudio %s\n", failure_.CStr());
        // A state that loops would repeat the same report at every pass.
        bool reported = false;
        for (const ClsString& file : reportedFiles_)
            reported = reported || file == region.filename;
        if (reported)
            continue;
        reportedFiles_.Append(region.filename);
        if (controller_ != nullptr)
            controller_->OnPlayFailed(failure_);
    }
    if (!playing_)
        return;
    if (started > 0 && IsLogOpen())
    {
        StartedState entry;
        entry.deck = multiPlayer->GetCurrentDeck();
        entry.state = state.id;
        entry.name = state.name;
        entry.start = stateStart_;
        entry.lateTracks = multiPlayer->GetLateStarts() - lateBefore;
        startedStates_.Append(entry);
        LogClocks();
    }
    changeOver_ += Milliseconds(state.duration);
    HoldUntilChangeOver();
    // Only when nothing at all can sound does playing stop.
    if (failed > 0 && started == 0 && !multiPlayer->HasSoundingTracks())
    {
        failure_ = lastFailure;
        Log("Error: ClsArrangementPlayer::StartRegionAudio nothing can play\n");
        Stop(true);
    }
}

bool ClsArrangementPlayer::OnMessage(int32_t, int32_t)
{
    ClsMultiPlayer* multiPlayer = MultiPlayer();
    timeRatio_ = multiPlayer->GetTimeRatio();
    int64_t now = GetPosition();
    LogClocks();
    if (multiPlayer->IsFinished())
    {
        SettleClocks();
        multiPlayer->Stop();
        held_ = Hold();
        ClearMarks();
    }
    const float gain = multiPlayer->GetMasterGain();
    const int32_t fade = multiPlayer->GetFadeState();
    // A fade out that has reached silence in the graph is still on its way to the speakers (the
    // ring and the device's queue, up to half a second): the stop waits until the device has
    // played the last frame rendered before the silence, so that the end of the fade is heard.
    // From then on the fade is over: a fade in cannot lift a silent master any more.
    if (silentFrom_ == 0 && gain == 0.0f && fade < 0)
    {
        silentFrom_ = std::max<uint64_t>(multiPlayer->GetGraphFrame(), 1);
        Log("ClsArrangementPlayer::OnMessage() faded out, the tail plays to frame %llu\n",
            static_cast<unsigned long long>(silentFrom_));
    }
    if (silentFrom_ != 0)
    {
        if (!multiPlayer->IsPlaying() || multiPlayer->GetPlayedFrame() >= silentFrom_)
        {
            if (!playing_ && !paused_)
            {
                // Stopped already (the line-up ran out while the fade went on): only the silent
                // tracks end. Stopping again would clear what the operator lined up since.
                silentFrom_ = 0;
                multiPlayer->Stop();
                held_ = Hold();
                timer_.Stop();
                return true;
            }
            Stop(true);
            if (controller_ != nullptr)
            {
                controller_->OnFadeDone(false);
                controller_->OnStopped();
            }
        }
    }
    else if (gain == multiPlayer->GetRequestedVolume() && fade > 0 && controller_ != nullptr)
    {
        controller_->OnFadeDone(true);
    }
    while (playing_)
    {
        if (EarliestQueuedStart() > now + StartAheadMs)
            break;
        AdvanceState();
        now = GetPosition();
        if (currentState_.IsEmpty() || !playing_)
            break;
    }
    if (playing_ && now >= targetStart_)
    {
        ComputeTimes();
        advanced_ = false;
        if (controller_ != nullptr)
            controller_->OnStateAdvanced();
    }
    if (playing_)
    {
        UpdateLyrics(now);
        WakeForLyric(now);
        UpdateKey();
        UpdateBackground();
        UpdateCredits();
    }
    else
    {
        lyricWake_ = 0;
    }
    if (!playing_ && multiPlayer->IsFinished())
    {
        SettleClocks();
        multiPlayer->Stop();
        held_ = Hold();
        // Called on the loop's thread: the timer ends after this tick.
        timer_.Stop();
    }
    return true;
}

ClsString ClsArrangementPlayer::LyricsAt(const ClsPointer<ClsArrangementSection>& entry,
                                         const ClsPointer<ClsState>& state, double t)
{
    if (!entry.IsEmpty())
        return entry->GetLyricsAt(false, state, t);
    return state->GetLyricsAt(t);
}

void ClsArrangementPlayer::UpdateLyrics(int64_t now)
{
    ClsString lyric;
    ClsString nextLyric;
    const ClsPointer<ClsState> lastQueued = queue_.IsEmpty() ? ClsPointer<ClsState>() : queue_.Tail()->value;
    bool lyricDone = false;
    if (now + kLyricLeadMs >= targetVocalEntry_)
    {
        const double t = std::max(0.0, static_cast<double>(now - targetVocalEntry_ + kLyricLeadMs) / 1000.0);
        const ClsPointer<ClsState>& state = advanced_ ? currentState_ : lastQueued;
        if (!state.IsEmpty())
            lyric = LyricsAt(playingRequest_.arrangementSection, state, t);
        lyricDone = true;
    }
    else if (now + kNextLyricLeadMs >= targetVocalEntry_)
    {
        if (!lastQueued.IsEmpty())
        {
            const double t =
                std::max(0.0, static_cast<double>(now - targetVocalEntry_ + kNextLyricLeadMs) / 1000.0);
            nextLyric = LyricsAt(linedUpRequest_.arrangementSection, lastQueued, t);
        }
    }
    else if (!currentState_.IsEmpty())
    {
        const double t1 = static_cast<double>(now - stateStart_) / 1000.0;
        const double t2 = static_cast<double>(now - stateStart_ + kNextLyricLeadMs) / 1000.0;
        for (const ClsPointer<ClsPage>& page : currentState_->pages)
        {
            if (page->offset > t1 && page->offset < t2)
                nextLyric = page->lyrics;
        }
    }
    if (!lyricDone)
    {
        if (currentState_.IsEmpty())
        {
            lyric = "";
        }
        else if (currentState_->duration <= 0.1)
        {
            lyric = lastLyric_;
        }
        else
        {
            double t = static_cast<double>(now - stateStart_) / 1000.0;
            if (t < 0)
                t = static_cast<double>(now - targetVocalEntry_ + kLyricLeadMs) / 1000.0;
            lyric = t < 0 ? lastLyric_ : LyricsAt(playingRequest_.arrangementSection, currentState_, t);
        }
    }
    if (lyric != lastLyric_)
        SendLyric(lyric);
    if (nextLyric != lastNextLyric_)
        SendNextLyric(nextLyric);
}

int64_t ClsArrangementPlayer::NextLyricChange(int64_t now) const
{
    int64_t next = -1;
    auto consider = [&](int64_t at)
    {
        if (at > now && (next < 0 || at < next))
            next = at;
    };
    // A page shows from the moment its offset is reached, counted from origin.
    auto pagesOf = [&](const ClsPointer<ClsState>& state, int64_t origin)
    {
        if (state.IsEmpty())
            return;
        for (const ClsPointer<ClsPage>& page : state->pages)
            consider(origin + static_cast<int64_t>(std::ceil(page->offset * 1000.0)));
        const ClsPointer<ClsArrangementSection>& entry = playingRequest_.arrangementSection;
        if (entry.IsEmpty())
            return;
        for (const ClsPointer<ClsPage>& page : entry->overriddenPages)
        {
            if (page->idState == state->id)
                consider(origin + static_cast<int64_t>(std::ceil(page->offset * 1000.0)));
        }
    };
    // UpdateLyrics counts the current state's pages from its start, and the target state's from
    // just before its vocals come in; the marks themselves are where it switches between them,
    // and where the tick moves them (the next state taken on, the target reached).
    const int64_t vocals = targetVocalEntry_ - kLyricLeadMs;
    consider(vocals);
    consider(stateStart_);
    consider(targetStart_);
    if (!queue_.IsEmpty())
        consider(EarliestQueuedStart() - StartAheadMs);
    pagesOf(currentState_, stateStart_);
    pagesOf(currentState_, vocals);
    if (!queue_.IsEmpty())
        pagesOf(queue_.Tail()->value, vocals);
    return next;
}

void ClsArrangementPlayer::WakeForLyric(int64_t now)
{
    // The tick reads the song every 100 ms: a page that falls due just after one would wait for
    // the next, up to a whole period late on the projection. When the next page change comes
    // before the next tick, the tick is brought forward to it (the period runs on from there).
    const int64_t due = NextLyricChange(now);
    if (due < 0 || !timer_.IsRunning())
    {
        lyricWake_ = 0;
        return;
    }
    const auto waitMs = static_cast<int64_t>(std::ceil(static_cast<double>(due - now) * timeRatio_));
    if (waitMs >= TickPeriodMs)
    {
        lyricWake_ = 0;
        return;
    }
    const uint64_t tick = GetTickCountMs();
    int64_t delayMs = std::max<int64_t>(waitMs, 1);
    if (due != lyricWake_)
    {
        lyricWake_ = due;
        lyricWakeSince_ = tick;
    }
    else
    {
        // The clock was still short of the page when the tick came for it.
        if (tick - lyricWakeSince_ > kLyricGiveUpMs + static_cast<uint64_t>(waitMs))
            return; // it stands still: the period's own ticks go on
        delayMs = std::max<int64_t>(delayMs, kLyricRetryMs);
    }
    timer_.WakeAfter(static_cast<int32_t>(delayMs));
}

void ClsArrangementPlayer::SendLyric(const ClsString& lyric)
{
    lastLyric_ = lyric;
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnLyric(lastLyric_);
}

void ClsArrangementPlayer::SendNextLyric(const ClsString& lyric)
{
    lastNextLyric_ = lyric;
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnNextLyric(lastNextLyric_);
}

void ClsArrangementPlayer::SendBackground()
{
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnBackground(lastBackground_, lastColourFrom_, lastColourTo_);
}

void ClsArrangementPlayer::UpdateKey()
{
    const ClsPointer<ClsArrangement>& arrangement =
        playing_ ? playingRequest_.arrangement : previewedRequest_.arrangement;
    ClsString key;
    int32_t pitchChange = 0;
    int32_t capoPosition = 0;
    if (!arrangement.IsEmpty())
    {
        if (!arrangement->song.IsEmpty())
            key = arrangement->song->key;
        pitchChange = arrangement->pitchChange;
        capoPosition = arrangement->capoPosition;
    }
    if (key == lastKey_ && pitchChange == lastPitchChange_ && capoPosition == lastCapoPosition_)
        return;
    lastKey_ = key;
    lastPitchChange_ = pitchChange;
    lastCapoPosition_ = capoPosition;
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnKey(lastKey_, lastPitchChange_, lastCapoPosition_);
}

void ClsArrangementPlayer::UpdateBackground()
{
    ClsString name;
    uint8_t from[3] = {0, 0, 0};
    uint8_t to[3] = {0, 0, 0};
    auto fromArrangement = [&](const ClsArrangement& arrangement)
    {
        if (arrangement.background.IsEmpty() && arrangement.colourFrom == 0 && arrangement.colourTo == 0)
            return false;
        name = arrangement.background;
        Unpack(arrangement.colourFrom, from);
        Unpack(arrangement.colourTo, to);
        return true;
    };
    if (playing_ && !playingRequest_.arrangement.IsEmpty() && fromArrangement(*playingRequest_.arrangement))
    {
    }
    else if (playingRequest_.HasBackground())
    {
        name = playingRequest_.backgroundName;
        CopyColour(from, playingRequest_.colourFrom);
        CopyColour(to, playingRequest_.colourTo);
    }
    else if (!playing_ && !previewedRequest_.arrangement.IsEmpty() &&
             fromArrangement(*previewedRequest_.arrangement))
    {
    }
    else
    {
        ClsSettings* settings = ClsSettings::Instance();
        settings->GetString("background", name);
        settings->GetColour("colourFrom", from[0], from[1], from[2]);
        settings->GetColour("colourTo", to[0], to[1], to[2]);
    }
    if (name != lastBackground_ || !SameColour(from, lastColourFrom_) || !SameColour(to, lastColourTo_))
    {
        lastBackground_ = name;
        CopyColour(lastColourFrom_, from);
        CopyColour(lastColourTo_, to);
        SendBackground();
    }
    const bool logo = !playing_ && !paused_;
    if (logo != logoShown_)
    {
        logoShown_ = logo;
        shell_->ShowLogo(logo);
    }
}

void ClsArrangementPlayer::UpdateCredits()
{
    ClsString credits;
    if (playing_)
    {
        ClsSong* song = currentState_.IsEmpty() ? nullptr : currentState_->song;
        if (!currentState_.IsEmpty() && currentState_->name == "Intro" && song != nullptr)
        {
            ClsString writers = song->composer;
            ClsString fact = FactValue(*song, "Writer(s)");
            bool hasWriters = false;
            for (const ClsPointer<ClsSongFact>& item : song->facts)
                hasWriters = hasWriters || item->name == "Writer(s)";
            if (hasWriters)
                writers = fact;
            ClsString publishing = FactValue(*song, "Publishing");
            ClsString ccli = FactValue(*song, "CCLI");
            credits = song->title;
            if (!writers.IsEmpty())
                credits = ClsString(ClsString(credits, "\n"), writers);
            if (!publishing.IsEmpty())
                credits = ClsString(ClsString(credits, "\n"), publishing);
            if (!ccli.IsEmpty())
                credits = ClsString(ClsString(credits, "\nCCLI #"), ccli);
        }
        else
        {
            ClsString number;
            ClsSettings::Instance()->GetString("ccliNumber", number);
            if (!number.IsEmpty())
                credits.Format("\n\n\nCCLI: #%s", number.CStr());
        }
    }
    for (ClsArrangementPlayerDisplayTarget* target : displayTargets_)
        target->OnCredits(credits);
}
