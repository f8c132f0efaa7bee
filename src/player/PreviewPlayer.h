#pragma once

#include "audio/AudioMP3Unit.h"
#include "audio/AudioPlayerUnitWindows.h"
#include "core/String.h"
#include "net/FileDownloader.h"

#include <cstdint>

// Plays a song's short MP3 preview from the library screens, apart from the arrangement player:
// it has its own output, whose only source is one MP3 unit. A preview already in the content
// folder ("audio/<directory>/Preview.mp3") plays at once; otherwise it is downloaded from the
// preview content host first and played when it has arrived.
//
// Only the latest Play's file plays: a download that answers after a later Play or a Stop is
// left alone. The directory comes from the web service; one that would lead out of the content
// folder is refused and nothing is requested or written.
//
// A singleton of the application thread.
class ClsPreviewPlayer : public ClsFileDownloaderTarget
{
public:
    // Songs from this id on have their previews under "/contentV2/".
    static constexpr int64_t FirstSecondVersionSong = 291;

    static ClsPreviewPlayer* GetInstance();
    // Null when none exists (shut-down code must not make one).
    static ClsPreviewPlayer* GetExisting();
    static void FreeInstance();

    ~ClsPreviewPlayer() override;
    ClsPreviewPlayer(const ClsPreviewPlayer&) = delete;
    ClsPreviewPlayer& operator=(const ClsPreviewPlayer&) = delete;

    bool Play(int64_t idSong, const ClsString& directory);
    bool Stop();
    // The downloader's answer; Play calls it too for a file that is already there.
    void OnDownloaded(bool ok, const ClsString& localPath) override;

    // The file and the request path of a song's preview.
    static ClsString LocalPath(const ClsString& directory);
    static ClsString RemotePath(int64_t idSong, const ClsString& directory);

    // Why the last preview could not play ("" when it plays).
    const ClsString& GetFailureText() const { return failure_; }
    // The file the player waits for ("" when none).
    const ClsString& GetAwaitedFile() const { return awaited_; }
    ClsAudioPlayerUnitWindows* GetOutput() const { return output_; }
    bool IsSounding();
    // The preview asked for last opened and has played to its end by itself.
    bool HasPlayedOut();

private:
    ClsPreviewPlayer();

    ClsAudioPlayerUnitWindows* output_ = nullptr;
    ClsAudioMP3Unit* unit_ = nullptr;
    ClsString awaited_;
    ClsString failure_;
};
