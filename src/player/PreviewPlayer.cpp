/*
 * Plays one song preview at a time from a local MP3, fetching it first when it is not on disk.
 * Play stops the previous preview, records the local path it waits for, and reaches OnDownloaded
 * either directly or through the downloader. OnDownloaded opens the file and starts the output,
 * which is created on first need and kept for later previews. The awaited path ties these steps
 * together: an answer that doesn't match it is dropped.
 */
#include "player/PreviewPlayer.h"

#include "core/File.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "net/HttpMessage.h"
#include "platform/Files.h"

#include <mutex>

namespace
{
ClsPreviewPlayer* instance = nullptr;
} // namespace

ClsPreviewPlayer* ClsPreviewPlayer::GetInstance()
{
    if (instance == nullptr)
        instance = new ClsPreviewPlayer();
    return instance;
}

ClsPreviewPlayer* ClsPreviewPlayer::GetExisting()
{
    return instance;
}

void ClsPreviewPlayer::FreeInstance()
{
    delete instance;
    // Cleared so that GetExisting answers null and a later GetInstance makes a new player.
    instance = nullptr;
}

ClsPreviewPlayer::ClsPreviewPlayer()
{
    Log("ClsPreviewPlayer::ClsPreviewPlayer()\n");
}

ClsPreviewPlayer::~ClsPreviewPlayer()
{
    Stop();
    // A download still on its way must not call back into a player that is gone.
    if (ClsFileDownloader* downloader = ClsFileDownloader::GetExisting())
        downloader->RemoveTarget(this);
    delete output_;
    output_ = nullptr;
}

ClsString ClsPreviewPlayer::LocalPath(const ClsString& directory)
{
    ClsString path;
    path.Format("%saudio/%s/Preview.mp3", ContentFolder.CStr(), directory.CStr());
    return path;
}

// The id alone picks the content root: one below FirstSecondVersionSong is under contentV1, that
// id itself and higher ones under contentV2.
ClsString ClsPreviewPlayer::RemotePath(int64_t idSong, const ClsString& directory)
{
    ClsString path;
    path.Format(idSong < FirstSecondVersionSong ? "/contentV1/audio/%s/Preview.mp3"
                                                : "/contentV2/audio/%s/Preview.mp3",
                UrlEncode(directory).CStr());
    return path;
}

// Answers true even when the folder name is refused; the reason is then left in failure_.
bool ClsPreviewPlayer::Play(int64_t idSong, const ClsString& directory)
{
    Log("ClsPreviewPlayer::Play(%lld, %s\n", static_cast<long long>(idSong), directory.CStr());
    Stop();
    failure_ = "";
    if (!IsSafeRelativePath(directory))
    {
        failure_.Format("The song's folder name \"%s\" is not a folder inside the content folder",
                        directory.CStr());
        Log("Error: ClsPreviewPlayer::Play %s\n", failure_.CStr());
        return true;
    }
    ClsString local = LocalPath(directory);
    // Must be set before OnDownloaded runs, which would otherwise reject the file as no longer
    // wanted.
    awaited_ = local;
    if (FileExists(local))
    {
        OnDownloaded(true, local);
        return true;
    }
    ClsFileDownloader::GetInstance()->AddRequest(this, RemotePath(idSong, directory), local);
    return true;
}

bool ClsPreviewPlayer::Stop()
{
    Log("ClsPreviewPlayer::Stop()\n");
    awaited_ = "";
    // What was queued for an earlier preview is no longer wanted; what others queued still is.
    if (ClsFileDownloader* downloader = ClsFileDownloader::GetExisting())
        downloader->ClearRequests(this);
    if (output_ != nullptr)
    {
        // The output lets go of the unit under its mutex before the unit is deleted, so it never
        // holds a freed source.
        std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
        output_->Stop();
        output_->SetSource(nullptr);
    }
    delete unit_;
    unit_ = nullptr;
    return true;
}

void ClsPreviewPlayer::OnDownloaded(bool ok, const ClsString& localPath)
{
    ClsLogScope scope("ClsPreviewPlayer::OnDownloaded(%s, %s)\n", ok ? "yes" : "no", localPath.CStr());
    // An answer for an earlier Play, or after Stop, must not replace what plays now.
    if (awaited_.IsEmpty() || localPath != awaited_)
    {
        Log("Warning ClsPreviewPlayer::OnDownloaded %s is no longer wanted\n", localPath.CStr());
        return;
    }
    // From here a repeated answer for the same path is ignored, and HasPlayedOut no longer counts
    // the preview as pending.
    awaited_ = "";
    if (output_ == nullptr)
    {
        output_ = ClsAudioPlayerUnitWindows::Create();
    }
    else
    {
        std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
        output_->Stop();
    }
    if (!output_->IsOpen())
    {
        failure_ = ClsString("No audio output: ", output_->GetFailureText());
        Log("Error: ClsPreviewPlayer %s\n", failure_.CStr());
        return;
    }
    // The old unit stays alive until the output has been given the new one.
    ClsAudioMP3Unit* old = unit_;
    unit_ = new ClsAudioMP3Unit();
    if (!unit_->Open(localPath))
        failure_ = ClsString("Failed to open file: ", localPath);
    {
        std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
        output_->SetSource(unit_);
    }
    delete old;
    output_->Play();
}

bool ClsPreviewPlayer::IsSounding()
{
    if (output_ == nullptr || unit_ == nullptr || !output_->IsPlaying())
        return false;
    std::lock_guard<std::recursive_mutex> graph(output_->GetMutex());
    return !output_->IsFinished();
}

// False while a file is awaited, after a failure and after Stop, which leaves no unit; so true
// means a preview was started and has ended.
bool ClsPreviewPlayer::HasPlayedOut()
{
    return awaited_.IsEmpty() && failure_.IsEmpty() && unit_ != nullptr && output_ != nullptr && !IsSounding();
}
