#include "shell/CoreControl.h"

#include "core/DateTime.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "net/FileDownloader.h"
#include "online/DataManager.h"
#include "online/DownloadManager.h"
#include "platform/Files.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "player/PreviewPlayer.h"
#include "platform/Signals.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int32_t kDatabaseBusyTimeoutMs = 30000;
// Lets tests meet a locked database without waiting the whole time-out.
constexpr const char kBusyTimeoutVariable[] = "CANTILUNE_DATABASE_BUSY_TIMEOUT_MS";
constexpr const char kDatabaseInUse[] =
    "Failed to open database: it is in use by another program.\n\nPlease close the other program and "
    "start again.";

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
} // namespace

ClsCoreControl::~ClsCoreControl()
{
    // The overrides must not run once this part is gone.
    loop_.Stop();
    CloseDisplays();
}

bool ClsCoreControl::OpenDisplays()
{
    ClsLogScope scope("ClsCoreControl::OpenDisplays()\n");
    // The root views are members: the displays borrow them.
    ClsPointer<ClsDisplayView> internal(&internalView_, false);
    ClsPointer<ClsDisplayView> external(&externalView_, false);
    InternalRootView = ClsPointer<ClsView>(&internalView_, false);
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
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player == nullptr || !player->IsPlaying())
        return true;
    ShowMessage("Please stop playback before closing.");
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

void ClsCoreControl::RequestSync()
{
    ClsDataManager::Instance()->RequestSync(false, false);
}

bool ClsCoreControl::Init()
{
    ClsLogScope scope("ClsCoreControl::Init()\n");
    bool ok = ClsApplication::Init();
    // Without a database no setting can be read: the sound output is made on first use.
    if (OpenDatabase())
    {
        SetUpAudio();
        ClsArrangementPlayer::GetInstance()->SetShell(this);
        // A synchronisation waits while a song plays, or while a pause shows its background.
        ClsDataManager::SetPlayerBusyCheck(
            []
            {
                const ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
                return player->IsPlaying() ||
                       (player->IsPaused() && !player->GetPlayingRequest().backgroundName.IsEmpty());
            });
        ClsDataManager::Instance()->RegisterClient();
    }
    return ok;
}

bool ClsCoreControl::Free()
{
    ClsLogScope scope("ClsCoreControl::Free()\n");
    // A tick queued behind this step would make the multiplayer again once it is gone.
    ClsArrangementPlayer::StopTicks();
    ClsPreviewPlayer::FreeInstance();
    ClsDataManager::Free();
    ClsDownloadManager::FreeInstance();
    ClsFileDownloader::FreeInstance();
    ClsMultiPlayer::FreeInstance();
    ClsArrangementPlayer::FreeInstance();
    return ClsApplication::Free();
}

void ClsCoreControl::SetUpAudio()
{
    ClsSettings* settings = ClsSettings::Instance();
    double mainVolume = 1.0;
    double fadeTime = 2.0;
    settings->GetDouble("mainVolume", mainVolume);
    settings->GetDouble("fadeTime", fadeTime);

    ClsMultiPlayer* player = ClsMultiPlayer::GetInstance();
    player->SetTrackGainsFromSettings();
    player->SetMainVolume(static_cast<float>(mainVolume));
    player->fadeTime = static_cast<float>(fadeTime);
}

ClsString ClsCoreControl::SetAsideName()
{
    return ClsDateTime::NowUtc().Format("client_%Y_%m_%d_%H_%M_%S.db");
}

bool ClsCoreControl::OpenDatabase()
{
    ClsString path(DataFolder, "client.db");
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(path, DatabaseBusyTimeoutMs()))
    {
        Log("Failed to open database %s\n", path.CStr());
        FailStart("Failed to open database");
        return false;
    }

    ClsString error;
    if (UpgradeDatabase(error))
        return true;

    Log("Database error : %s", error.CStr());
    int32_t failure = database->GetLastFailure();
    database->Close();
    ClsSettings::Free();
    if (ClsDatabase::IsUnavailable(failure))
    {
        // Nothing says the file is damaged: it stays as it is, and the next start uses it.
        Log("Failed to open database %s\n", path.CStr());
        if (ClsDatabase::IsBusy(failure))
            FailStart(kDatabaseInUse);
        else
            FailStart(ClsString("Failed to open database: ", ClsDatabase::DescribeFailure(failure)));
        return false;
    }

    // The next start begins with a new, empty database; the old file stays beside it.
    ClsString aside(DataFolder, SetAsideName());
    if (!RenameFile(path, aside))
        Log("Error: cannot move the database %s to %s\n", path.CStr(), aside.CStr());
    FailStart(error);
    return false;
}

void ClsCoreControl::FailStart(const ClsString& text)
{
    startFailed_ = true;
    ShowMessage(text);
    RequestQuit();
}

void ClsCoreControl::ShowMessage(const ClsString& text)
{
    std::fprintf(stderr, "%s\n", text.CStr());
}
