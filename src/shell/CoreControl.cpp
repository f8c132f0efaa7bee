#include "shell/CoreControl.h"

#include "core/DateTime.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/schema/UpgradeDatabase.h"
#include "net/FileDownloader.h"
#include "platform/Files.h"
#include "player/MultiPlayer.h"
#include "player/PreviewPlayer.h"
#include "platform/Signals.h"

#include <cstdio>

namespace
{
constexpr int32_t kDatabaseBusyTimeoutMs = 30000;
} // namespace

ClsCoreControl::~ClsCoreControl()
{
    // The overrides must not run once this part is gone.
    loop_.Stop();
}

bool ClsCoreControl::CanClose()
{
    return true;
}

bool ClsCoreControl::Init()
{
    ClsLogScope scope("ClsCoreControl::Init()\n");
    bool ok = ClsApplication::Init();
    // Without a database no setting can be read: the sound output is made on first use.
    if (OpenDatabase())
        SetUpAudio();
    return ok;
}

bool ClsCoreControl::Free()
{
    ClsLogScope scope("ClsCoreControl::Free()\n");
    ClsPreviewPlayer::FreeInstance();
    ClsFileDownloader::FreeInstance();
    ClsMultiPlayer::FreeInstance();
    return ClsApplication::Free();
}

void ClsCoreControl::SetUpAudio()
{
    ClsSettings* settings = ClsSettings::Instance();
    int32_t trackMain = 1;
    int32_t trackAcoustic = 1;
    double trackVocals = 1.0;
    double mainVolume = 1.0;
    double fadeTime = 2.0;
    settings->GetInt("trackMain", trackMain);
    settings->GetInt("trackAcoustic", trackAcoustic);
    settings->GetDouble("trackVocals", trackVocals);
    settings->GetDouble("mainVolume", mainVolume);
    settings->GetDouble("fadeTime", fadeTime);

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

bool ClsCoreControl::OpenDatabase()
{
    ClsString path(DataFolder, "client.db");
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->Open(path, kDatabaseBusyTimeoutMs))
    {
        Log("Failed to open database %s\n", path.CStr());
        ShowMessage("Failed to open database");
        return false;
    }

    ClsString error;
    if (UpgradeDatabase(error))
        return true;

    // The next start begins with a new, empty database; the old file stays beside it.
    Log("Database error : %s", error.CStr());
    database->Close();
    ClsSettings::Free();
    ClsString aside(DataFolder, SetAsideName());
    if (!RenameFile(path, aside))
        Log("Error: cannot move the database %s to %s\n", path.CStr(), aside.CStr());
    ShowMessage(error);
    RequestQuit();
    return false;
}

void ClsCoreControl::ShowMessage(const ClsString& text)
{
    std::fprintf(stderr, "%s\n", text.CStr());
}
