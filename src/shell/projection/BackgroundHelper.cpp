#include "shell/projection/BackgroundHelper.h"

#include "core/DeploymentSettings.h"
#include "core/File.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "net/HttpMessage.h"
#include "platform/Files.h"
#include "shell/ProgramConstants.h"
#include "ui/draw/PictureFiles.h"

#include <utility>

namespace
{
bool EndsWith(const ClsString& text, const char* ending)
{
    return text.Length() >= 4 && text.Right(4) == ending;
}

// Reads the picture file into a fresh surface; the target changes only when it loaded.
bool ReadPicture(const ClsString& name, ClsSurface& picture)
{
    if (name.IsEmpty() || !IsSafeRelativePath(name))
        return false;
    ClsString path = ClsBackgroundHelper::LocalPath(name);
    ClsSurface loaded;
    bool ok = false;
    if (EndsWith(name, ".jpg"))
        ok = LoadJpeg(path, loaded);
    if (!ok && EndsWith(name, ".png"))
    {
        loaded.Free();
        ok = LoadPng(path, loaded);
    }
    if (ok)
        picture = std::move(loaded);
    return ok;
}
} // namespace

ClsBackgroundHelper::ClsBackgroundHelper()
{
    connection_.SetTarget(this, 0);
}

ClsBackgroundHelper::~ClsBackgroundHelper()
{
    // A download still on its way must never call back into a loader that is gone.
    connection_.SetTarget(nullptr, 0);
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
    decoder_.Close();
    targets_.Clear();
}

ClsString ClsBackgroundHelper::LocalPath(const ClsString& name)
{
    return ClsString(ClsString(ContentFolder, VisualFolder), name);
}

ClsString ClsBackgroundHelper::RequestPath(const ClsString& name)
{
    return ClsString("/contentV1/visual2/", UrlEncode(name));
}

bool ClsBackgroundHelper::LoadPicture(const ClsString& name, bool download)
{
    ClsLogScope scope("ClsBackgroundHelper::LoadPicture(%s, %d)\n", name.CStr(), download ? 1 : 0);
    video_ = false;
    if (ReadPicture(name, picture_))
    {
        NotifyTargets();
        return true;
    }
    if (!download)
        return false;
    return StartDownload(name);
}

bool ClsBackgroundHelper::LoadVideo(const ClsString& name, bool download)
{
    ClsLogScope scope("ClsBackgroundHelper::LoadVideo(%s, %d)\n", name.CStr(), download ? 1 : 0);
    video_ = true;
    if (!name.IsEmpty() && IsSafeRelativePath(name) && decoder_.Open(LocalPath(name)))
    {
        NotifyTargets();
        return true;
    }
    if (download)
        StartDownload(name);
    return true;
}

bool ClsBackgroundHelper::AddTarget(ClsBackgroundHelperTarget* target)
{
    targets_.Append(target);
    return true;
}

bool ClsBackgroundHelper::RemoveTarget(ClsBackgroundHelperTarget* target)
{
    for (auto* node = targets_.Head(); node != nullptr; node = node->next)
    {
        if (node->value == target)
        {
            targets_.Remove(node);
            return true;
        }
    }
    return false;
}

bool ClsBackgroundHelper::StartDownload(const ClsString& name)
{
    // Only names inside the folder are fetched: the file is written under the same name.
    if (name.IsEmpty() || !IsSafeRelativePath(name))
    {
        Log("Error: ClsBackgroundHelper the background name \"%s\" is not a file inside the folder\n", name.CStr());
        return false;
    }
    // One attempt per loader: a download that failed is not tried again.
    if (attempted_)
        return !finished_;
    attempted_ = true;
    downloadName_ = name;
    ClsString host = ClsDeploymentSettings::Get().GetString("ContentHost");
    if (!connection_.Open(false, true))
    {
        Log("Error: ClsBackgroundHelper cannot open a connection\n");
        finished_ = true;
        return false;
    }
    if (!connection_.Connect(host, false))
    {
        Log("Error: ClsBackgroundHelper cannot connect to %s\n", host.CStr());
        finished_ = true;
        if (connection_.IsOpen())
            connection_.Close(kCloseTimeoutMs);
        return false;
    }
    return true;
}

void ClsBackgroundHelper::OnConnect(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsBackgroundHelper::OnConnect(%d, %d)\n", id, result);
    if (requested_)
        return;
    if (result != 0)
    {
        Log("Error: ClsBackgroundHelper could not connect for %s\n", downloadName_.CStr());
        finished_ = true;
        if (connection_.IsOpen())
            connection_.Close(kCloseTimeoutMs);
        return;
    }
    requested_ = true;
    ClsHttpMessage get;
    get.method = "GET";
    get.host = ClsDeploymentSettings::Get().GetString("ContentHost");
    get.path = RequestPath(downloadName_);
    connection_.SendRequest(get, nullptr, 0);
}

void ClsBackgroundHelper::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    if (ok)
        return;
    Log("Error: ClsBackgroundHelper::OnSentRequest(%d) the request for %s could not be sent\n", id,
        downloadName_.CStr());
    finished_ = true;
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
}

void ClsBackgroundHelper::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                             bool*)
{
    ClsLogScope scope("ClsBackgroundHelper::OnReceivedResponse(%d, %s, %d)\n", id, ok ? "yes" : "no",
                      response != nullptr ? response->status : 0);
    std::weak_ptr<char> alive = life_;
    finished_ = true;
    if (ok && response != nullptr && response->status >= 200 && response->status <= 299)
        StoreDownload(body, size);
    else
        Log("Error: ClsBackgroundHelper could not fetch %s\n", downloadName_.CStr());
    // Nothing more comes on this connection.
    if (!alive.expired() && connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
}

void ClsBackgroundHelper::StoreDownload(const void* body, size_t size)
{
    ClsString path = LocalPath(downloadName_);
    // The file is written even when one is there: the fetch was made because it did not load.
    if (!WriteFileWhole(path, body, size))
        return;
    bool loaded = video_ ? decoder_.Open(path) : ReadPicture(downloadName_, picture_);
    if (!loaded)
    {
        // Left in place it would be taken for the background in every later run.
        Log("Error: ClsBackgroundHelper the download of %s does not load; removed\n", downloadName_.CStr());
        RemoveFile(path);
        return;
    }
    NotifyTargets();
}

void ClsBackgroundHelper::NotifyTargets()
{
    // The calls may change the list: walk a copy and skip targets that left meanwhile.
    ClsList<ClsBackgroundHelperTarget*> targets(targets_);
    std::weak_ptr<char> alive = life_;
    for (ClsBackgroundHelperTarget* target : targets)
    {
        bool registered = false;
        for (ClsBackgroundHelperTarget* present : targets_)
            registered = registered || present == target;
        if (!registered)
            continue;
        target->OnBackgroundLoaded();
        if (alive.expired())
            return;
    }
}
