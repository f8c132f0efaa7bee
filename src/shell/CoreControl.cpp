#include "shell/CoreControl.h"

#include "core/DateTime.h"
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "net/FileDownloader.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "online/OnlinePrompts.h"
#include "platform/Files.h"
#include "platform/HeldKeys.h"
#include "platform/Memory.h"
#include "player/ArrangementPlayer.h"
#include "shell/PlaylistDownloads.h"
#include "ui/controls/MessageView.h"
#include "ui/views/InputState.h"
#include "player/MultiPlayer.h"
#include "player/PreviewPlayer.h"
#include "screens/UserLoginView.h"
#include "platform/Signals.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int32_t kDatabaseBusyTimeoutMs = 30000;
// Lets tests meet a locked database without waiting the whole time-out.
constexpr const char kBusyTimeoutVariable[] = "CANTILUNE_DATABASE_BUSY_TIMEOUT_MS";
constexpr const char kDatabaseInUse[] =
    "Failed to open database: it is in use by another program.\n\nPlease close the other program and "
    "start again.";

std::atomic<ClsCoreControl::HeldKeysCheck> resetKeysCheck{&AreShiftAndCtrlHeld};

int32_t DatabaseBusyTimeoutMs()
{
    const char* text = std::getenv(kBusyTimeoutVariable);
    if (text == nullptr || *text == 0)
        return kDatabaseBusyTimeoutMs;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (*end != 0 || value < 0 || value > kDatabaseBusyTimeoutMs)
        return kDatabaseBusyTimeoutMs;
    return static_cast<int32_t>(value);
}

// Stored settings come from this program and from the web service's settings reply alike: a
// value that cannot mean what the key says (not a number, not finite, out of its range) counts
// as absent, so the caller's default holds.
bool ReadDouble(ClsSettings* settings, const char* key, double lowest, double highest, double& value)
{
    double stored = 0.0;
    if (!settings->GetDouble(key, stored))
        return false;
    if (!std::isfinite(stored) || stored < lowest || stored > highest)
    {
        Log("Warning setting %s out of range (%g): %g used\n", key, stored, value);
        return false;
    }
    value = stored;
    return true;
}

bool ReadInt(ClsSettings* settings, const char* key, int32_t lowest, int32_t highest, int32_t& value)
{
    int32_t stored = 0;
    if (!settings->GetInt(key, stored))
        return false;
    if (stored < lowest || stored > highest)
    {
        Log("Warning setting %s out of range (%d): %d used\n", key, static_cast<int>(stored),
            static_cast<int>(value));
        return false;
    }
    value = stored;
    return true;
}

constexpr int32_t kAnyInt = 0x7fffffff;
// Far beyond any monitor count, small enough for every sum made of it.
constexpr int32_t kLargestMonitorSelection = 1000;
} // namespace

ClsCoreControl::ClsCoreControl()
{
    SetPrompts(&shellPrompts_);
    // A box raised by work in the background waits while a song plays: it would take the
    // operator's keys in the middle of it.
    shellPrompts_.SetHoldCheck(
        []
        {
            const ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
            return player != nullptr && player->IsPlaying();
        });
    // The application thread builds every frame and hands each page to the projection: on a
    // machine busy with other work it must not wait its turn behind that work.
    loop_.SetUrgent(true);
}

ClsCoreControl::~ClsCoreControl()
{
    // The overrides must not run once this part is gone.
    loop_.Stop();
    CloseDisplays();
    if (prompts_ != nullptr)
        ClsOnlinePrompts::Set(nullptr);
}

ClsCoreControl* ClsCoreControl::Get()
{
    return dynamic_cast<ClsCoreControl*>(ClsApplication::GetInstance());
}

void ClsCoreControl::SetPrompts(ClsOnlinePrompts* prompts)
{
    prompts_ = prompts;
    ClsOnlinePrompts::Set(prompts);
}

void ClsCoreControl::SetResetKeysCheck(HeldKeysCheck check)
{
    resetKeysCheck.store(check != nullptr ? check : &AreShiftAndCtrlHeld);
}

bool ClsCoreControl::OpenDisplays()
{
    ClsLogScope scope("ClsCoreControl::OpenDisplays()\n");
    // The root views are members: the displays borrow them.
    ClsPointer<ClsDisplayView> internal(&internalView_, false);
    ClsPointer<ClsDisplayView> external(&externalView_, false);
    bool ok = internalDisplay_.Init(internal, false, ApplicationName, 107);
    ok = externalDisplay_.Init(external, true, ApplicationName, 107) && ok;
    return ok;
}

void ClsCoreControl::CloseDisplays()
{
    internalDisplay_.Close();
    externalDisplay_.Close();
}

bool ClsCoreControl::CanClose()
{
    // A player that does not exist yet plays nothing: it is not made just to be asked.
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player == nullptr || !player->IsPlaying())
        return true;
    ClsOnlinePrompts::Get().ShowReply(ApplicationName, "Please stop playback before closing.");
    return false;
}

void ClsCoreControl::SetExternalShown(bool shown)
{
    externalView_.SetShown(shown);
}

bool ClsCoreControl::IsExternalActive()
{
    return externalView_.active != 0;
}

void ClsCoreControl::SetShowChordsInternal(bool show)
{
    internalView_.SetPreviewChords(show);
}

void ClsCoreControl::SetBrightnessInternal(double brightness)
{
    internalView_.SetPreviewBrightness(brightness);
}

void ClsCoreControl::SetShowChordsExternal(bool show)
{
    externalView_.page->SetShowChords(show);
}

void ClsCoreControl::ShowLogo(bool show)
{
    externalView_.ShowLogo(show);
}

void ClsCoreControl::RequestSync()
{
    ClsDataManager::Instance()->RequestSync(false, false);
}

void ClsCoreControl::OnPlayingEnded()
{
    shellPrompts_.ShowHeld();
}

bool ClsCoreControl::Init()
{
    ClsLogScope scope("ClsCoreControl::Init()\n");
    ClsApplication::Init();

    ClsString path(DataFolder, "client.db");
    ResetDatabaseWhenAsked(path);
    ClsString failure;
    bool haveDatabase = OpenDatabase(failure);
    // Without a database no setting is read: the defaults hold, no sound output is made and
    // the device does not register.
    ApplySettings(haveDatabase);
    if (haveDatabase)
    {
        ClsArrangementPlayer::GetInstance()->SetShell(this);
        // A synchronisation waits while a song plays, or while a pause shows its background.
        ClsDataManager::SetPlayerBusyCheck(
            []
            {
                const ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
                return player->IsPlaying() ||
                       (player->IsPaused() && !player->GetPlayingRequest().backgroundName.IsEmpty());
            });
        // The data manager's question about the playlists' songs: its "Yes" queues them.
        ClsDataManager::SetDownloadPlaylistSongs(&QueuePlaylistSongs);
        ClsDataManager::Instance()->RegisterClient();
    }

    // The projection page follows the player, cross-fading when the settings say so; the logo
    // lies bare over its bottom-left corner.
    externalView_.page->Register(true);
    externalView_.logo->background = false;
    externalView_.AddSubview(ClsPointer<ClsView>(externalView_.page));
    externalView_.AddSubview(ClsPointer<ClsView>(externalView_.logo));
    if (haveDatabase)
    {
        // A zoom of 0 or less would leave no page (or one turned inside out), one above 1 a page
        // larger than the window.
        double zoom = externalView_.zoom;
        if (ReadDouble(ClsSettings::Instance(), "zoom", std::nextafter(0.0, 1.0), 1.0, zoom))
            externalView_.zoom = zoom;
    }
    // The library is not on show at first: its screens, a large library's catalogue above all,
    // are read once the window has shown its first frame (the watch below), not before it.
    internalView_.Build(haveDatabase);
    // What start-up reported before the window's views existed (a failed registration) is shown
    // now, under the boxes below.
    shellPrompts_.ShowHeld();

    if (!startNotice_.IsEmpty())
    {
        Log("Warning %s\n", startNotice_.CStr());
        if (prompts_ != nullptr)
            ClsOnlinePrompts::Get().ShowMessage("Error", startNotice_, ClsString());
    }
    if (!failure.IsEmpty())
        ShowStartError(failure);
    OfferCrashDump();
    if (haveDatabase)
        firstFrameWatch_.Start(&loop_, this, kMessageFirstFrameWatch, kFirstFrameWatchMs);
    return true;
}

bool ClsCoreControl::OnMessage(int32_t type, int32_t data)
{
    if (type == kMessageKeysChecked)
    {
        keysCheck_.Finish();
        Log("ClsCoreControl: the database's foreign keys were checked\n");
        return true;
    }
    if (type != kMessageFirstFrameWatch)
        return ClsApplication::OnMessage(type, data);
    if (internalDisplay_.PresentCount() == 0)
        return true;
    firstFrameWatch_.Stop();
    AfterFirstFrame();
    return true;
}

void ClsCoreControl::AfterFirstFrame()
{
    internalView_.BuildLibrary();
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->IsOpen())
        return;
    // The decks' stretchers, made now rather than at the first song's start.
    if (ClsMultiPlayer* player = ClsMultiPlayer::GetExisting())
        player->PrepareDecks();
    ClsDataManager::Instance()->ReadArrangementTextsInBackground();
    const ClsString path(database->GetPath().CStr());
    const int32_t busyTimeoutMs = DatabaseBusyTimeoutMs();
    keysCheck_.Start(&loop_, this, kMessageKeysChecked,
                     [path, busyTimeoutMs]
                     {
                         ClsDatabase reader;
                         if (reader.OpenForReading(path, busyTimeoutMs))
                             reader.CheckForeignKeys();
                         reader.Close();
                         // The pages that the look read and let go are not kept.
                         ReleaseFreeMemory();
                         return 0;
                     });
}

bool ClsCoreControl::Stop()
{
    ClsLogScope scope("ClsCoreControl::Stop()\n");
    ClsDataManager::Instance()->Stop();
    return true;
}

bool ClsCoreControl::Free()
{
    ClsLogScope scope("ClsCoreControl::Free()\n");
    // A player tick, a timer tick or input queued from here on would make the sound output or
    // the database anew after they have gone: nothing more is delivered on this thread.
    loop_.Close();
    firstFrameWatch_.Stop();
    keysCheck_.Abandon();
    ClsArrangementPlayer::StopTicks();
    // The focused view is counted by the focus itself; let go here, while its screen and the
    // keyboard manager still exist, it is not left to the program's exit to delete.
    ClearFocusView();

    Log("ClsPreviewPlayer::Free()\n");
    ClsPreviewPlayer::FreeInstance();
    ClsMultiPlayer::FreeInstance();
    ClsArrangementPlayer::FreeInstance();
    // The login form goes with its connection and the opener it holds.
    ClsUserLoginView::Free();
    // The boxes go before what their answers would reach; a message still up is dismissed.
    if (prompts_ != nullptr)
    {
        prompts_ = nullptr;
        ClsOnlinePrompts::Set(nullptr);
    }
    ClsMessageView::Free();
    // A crash report still on its way is waited for; the Hide button's timer stops.
    internalView_.Free();
    ClsSettings::Free();
    ClsDataManager::Free();
    ClsDownloadManager::FreeInstance();
    ClsFileDownloader::FreeInstance();
    RunHook(ClsApplicationHook::FreeRemoteControlManager);
    RunHook(ClsApplicationHook::FreeKeyboardManager);
    timer_.Stop();
    RunHook(ClsApplicationHook::FreeDatabase);
    return true;
}

void ClsCoreControl::ResetDatabaseWhenAsked(const ClsString& path)
{
    if (!resetKeysCheck.load()())
        return;
    Log("ClsCoreControl::Init Shift and Ctrl held: the database is set aside\n");
    if (!FileExists(path))
        return;
    ClsString aside(DataFolder, SetAsideName());
    ClsString failure;
    if (!ClsDatabase::MoveFiles(path, aside, failure))
        Log("Error: cannot set the database aside: %s\n", failure.CStr());
}

void ClsCoreControl::ApplySettings(bool haveDatabase)
{
    int32_t showChordsInternal = 0;
    double brightnessInternal = 1.0;
    int32_t showLyrics = 1;
    int32_t showChordsExternal = 0;
    double brightnessExternal = 1.0;
    int32_t showExternalAlways = 1;
    int32_t monitorSelection = 1;
    int32_t monitorFullScreen = 1;
    int32_t trackMain = 1;
    int32_t trackAcoustic = 1;
    double trackVocals = 1.0;
    double mainVolume = 1.0;
    double fadeTime = 2.0;
    if (haveDatabase)
    {
        ClsSettings* settings = ClsSettings::Instance();
        ReadInt(settings, "showChordsInternal", -kAnyInt, kAnyInt, showChordsInternal);
        ReadDouble(settings, "brightnessInternal", 0.0, 1.0, brightnessInternal);
        ReadInt(settings, "showLyrics", -kAnyInt, kAnyInt, showLyrics);
        ReadInt(settings, "showExternalAlways", -kAnyInt, kAnyInt, showExternalAlways);
        ReadInt(settings, "monitorSelection", 0, kLargestMonitorSelection, monitorSelection);
        ReadInt(settings, "monitorFullScreen", -kAnyInt, kAnyInt, monitorFullScreen);
        ReadInt(settings, "showChordsExternal", -kAnyInt, kAnyInt, showChordsExternal);
        ReadDouble(settings, "brightnessExternal", 0.0, 1.0, brightnessExternal);
        ReadInt(settings, "trackMain", -kAnyInt, kAnyInt, trackMain);
        // Unset, the guitar follows the main track.
        trackAcoustic = trackMain;
        ReadInt(settings, "trackAcoustic", -kAnyInt, kAnyInt, trackAcoustic);
        ReadDouble(settings, "trackVocals", 0.0, 1.0, trackVocals);
        ReadDouble(settings, "mainVolume", 0.0, 1.0, mainVolume);
        ReadDouble(settings, "fadeTime", 0.0, HUGE_VAL, fadeTime);
    }
    // The windows do not exist yet: they are placed with these values when they are made.
    internalView_.SetPreviewLook(showChordsInternal != 0, brightnessInternal);
    externalView_.page->SetShowLyrics(showLyrics != 0);
    externalView_.page->SetShowChords(showChordsExternal != 0);
    externalView_.page->SetBrightness(brightnessExternal);
    externalView_.SetShown(showExternalAlways != 0);
    externalView_.SetMonitor(monitorSelection);
    externalView_.SetFullScreen(monitorFullScreen != 0);
    if (!haveDatabase)
        return;

    ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
    player->mainGain = trackMain != 0 ? 1.0f : 0.0f;
    player->ApplyTrackGains();
    player->acousticGain = trackAcoustic != 0 ? 1.0f : 0.0f;
    player->ApplyTrackGains();
    player->vocalsGain = static_cast<float>(trackVocals);
    player->ApplyTrackGains();
    player->SetMainVolume(static_cast<float>(mainVolume));
    player->fadeTime = static_cast<float>(fadeTime);
}

ClsString ClsCoreControl::SetAsideName()
{
    return ClsDateTime::NowUtc().Format("client_%Y_%m_%d_%H_%M_%S.db");
}

bool ClsCoreControl::OpenDatabase(ClsString& failure)
{
    ClsString path(DataFolder, "client.db");
    ClsDatabase* database = ClsDatabase::Instance();
    // The look for broken foreign keys reads the whole file: it waits for the first frame.
    if (!database->Open(path, DatabaseBusyTimeoutMs(), false))
    {
        Log("Failed to open database %s\n", path.CStr());
        failure = "Failed to open database";
        return false;
    }

    ClsString error;
    if (UpgradeDatabase(error))
        return true;

    Log("Database error : %s", error.CStr());
    int32_t code = database->GetLastFailure();
    database->Close();
    ClsSettings::Free();
    if (ClsDatabase::IsUnavailable(code))
    {
        // Nothing says the file is damaged: it stays as it is, and the next start uses it.
        Log("Failed to open database %s\n", path.CStr());
        if (ClsDatabase::IsBusy(code))
            failure = kDatabaseInUse;
        else
            failure = ClsString("Failed to open database: ", ClsDatabase::DescribeFailure(code));
        return false;
    }

    // The next start begins with a new, empty database; the old file stays beside it.
    ClsString aside(DataFolder, SetAsideName());
    ClsString moveFailure;
    if (!ClsDatabase::MoveFiles(path, aside, moveFailure))
        Log("Error: cannot set the database aside: %s\n", moveFailure.CStr());
    failure = error;
    return false;
}

void ClsCoreControl::ShowStartError(const ClsString& text)
{
    startErrorUnseen_ = prompts_ == nullptr;
    startFailure_ = text;
    // A failure text that ends its line (as the upgrade's do) would leave a blank line more
    // before the support line.
    size_t length = text.Length();
    while (length > 0 && text.CStr()[length - 1] == '\n')
        --length;
    ClsString message(text.Left(length), "\n\nPlease contact ");
    message = ClsString(message, ClsString(ApplicationName, " support at "));
    message = ClsString(message, ClsDeploymentSettings::Get().GetString("SupportAddress"));
    ClsList<ClsString> buttons;
    buttons.Append("Quit");
    // Without a box to show it in, the text has gone to the standard error and the program ends.
    ClsOnlinePrompts::Get().AskQuestion("Error", message, buttons, [this](int32_t) { internalView_.Quit(); });
}

void ClsCoreControl::OfferCrashDump()
{
    ClsString dump(ContentFolder, ClsInternalView::CrashDumpName());
    if (!FileExists(dump))
        return;
    if (prompts_ == nullptr)
    {
        // Nobody could answer: the dump waits for a start that can ask.
        Log("Crash dump %s kept for a later start\n", dump.CStr());
        return;
    }
    ClsList<ClsString> buttons;
    buttons.Append("Yes");
    buttons.Append("No");
    ClsString message(ApplicationName, " quit unexpectedly.\n\nDo you want to send information back to ");
    message = ClsString(message, ClsString(ApplicationName, " to help fix this issue?\n\n(This contains no user "
                                                            "information.)"));
    ClsOnlinePrompts::Get().AskQuestion("Diagnostics", message, buttons,
                                        [this](int32_t button)
                                        {
                                            if (button == 0)
                                                internalView_.SendCrashReport();
                                            else
                                                internalView_.SetCrashDumpAside();
                                        });
}
