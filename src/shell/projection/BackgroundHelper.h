#pragma once

#include "core/List.h"
#include "core/String.h"
#include "net/SocketHttp.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A view that waits for a background loader.
class ClsBackgroundHelperTarget
{
public:
    // The loader holds a new picture, or has opened its video.
    virtual void OnBackgroundLoaded() = 0;

protected:
    ~ClsBackgroundHelperTarget() = default;
};

// Gets one named background ready for the views that show it: a JPEG or PNG picture, or a WebM
// video, from the content folder's "visual/" folder. A file that is not there is downloaded from
// the content store ("ContentHost", plain HTTP) as "/contentV1/visual2/<name, percent-encoded>",
// stored there and loaded; then every registered view is told.
//
// All views of one name share one loader, so a background is fetched and decoded once. A loader
// asks the store at most once in its life: a background that cannot be fetched stays black
// until the views let the loader go.
//
// Downloads arrive whole or not at all: the body is written under a temporary name, tried, and
// moved into place (flushed to the disk) only when it loads, so that a cut transfer or an error
// page never replaces a file nor is taken for the background in a later run. The user's own
// pictures ("User/...") are never fetched, so never written or removed. A name that is
// absolute or climbs out of the folder is neither read, fetched nor written.
//
// Application thread only: the connection is polled by the application loop and answers there.
// The video decoder runs its own thread (see ClsVideoDecoder).
class ClsBackgroundHelper : public ClsSocketHttpTarget
{
public:
    // How long a closing connection may take.
    static constexpr uint64_t kCloseTimeoutMs = 60000;

    ClsBackgroundHelper();
    // Drops a download on its way (nothing is written afterwards) and tells nobody.
    virtual ~ClsBackgroundHelper();
    ClsBackgroundHelper(const ClsBackgroundHelper&) = delete;
    ClsBackgroundHelper& operator=(const ClsBackgroundHelper&) = delete;

    // Loads "<name>.jpg" with the JPEG reader or "<name>.png" with the PNG reader (the endings
    // compared as written; no other ending loads). Loaded: the targets are told before the
    // answer, true. Not loaded: false without download; with download the fetch starts (false
    // when the connection cannot be started, or for a name that may not be fetched).
    bool LoadPicture(const ClsString& name, bool download);
    // Opens the video; opened: the targets are told. Not opened and download: the fetch starts.
    // Always true: a video that never comes stays black.
    bool LoadVideo(const ClsString& name, bool download);

    // Appends the target (a plain pointer, not owned). True.
    bool AddTarget(ClsBackgroundHelperTarget* target);
    // Unlinks the first entry of the target; false when there is none.
    bool RemoveTarget(ClsBackgroundHelperTarget* target);
    int32_t GetTargetCount() const { return targets_.Count(); }

    // The connection's answers.
    void OnConnect(int32_t id, int32_t result) override;
    void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size, bool* freeBody) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;

    // Whether the last load asked for a video.
    bool IsVideo() const { return video_; }
    // The decoded picture (no pixels while there is none).
    const ClsSurface& GetPicture() const { return picture_; }
    bool HasPicture() const { return picture_.pixels != nullptr; }
    ClsVideoDecoder& GetVideoDecoder() { return decoder_; }
    // Whether the request went out (it never goes twice).
    bool HasRequested() const { return requested_; }
    // A download was started and has not ended yet.
    bool IsDownloading() const { return attempted_ && !finished_; }

    // The file of a background name.
    static ClsString LocalPath(const ClsString& name);
    // Whether the name is one of the user's own pictures, which the content store never had.
    static bool IsUserPicture(const ClsString& name);
    // The content store's path of a background name.
    static ClsString RequestPath(const ClsString& name);

private:
    bool StartDownload(const ClsString& name);
    // Calls every target in list order; a target that leaves meanwhile is not called, and the
    // loader may be deleted by one of them.
    void NotifyTargets();
    // Puts the downloaded body in place when it loads, and loads it.
    void StoreDownload(const void* body, size_t size);

    ClsList<ClsBackgroundHelperTarget*> targets_;
    bool video_ = false;
    ClsSurface picture_;
    ClsVideoDecoder decoder_;
    ClsString downloadName_;
    ClsSocketHttp connection_;
    bool requested_ = false;
    // A connection was started; the loader never starts another.
    bool attempted_ = false;
    // The download ended, whichever way.
    bool finished_ = false;
    // Expires when the loader is destroyed, so that a notification can tell it is gone.
    std::shared_ptr<char> life_ = std::make_shared<char>();
};
