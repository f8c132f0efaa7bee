#include "shell/projection/BackgroundHelper.h"

#include "core/DeploymentSettings.h"
#include "core/File.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "net/HttpMessage.h"
#include "platform/Files.h"
#include "shell/ProgramConstants.h"
#include "ui/draw/PictureFiles.h"

#include <cstring>
#include <utility>

namespace
{
bool EndsWith(const ClsString& text, const char* ending)
{
    return text.Length() >= 4 && text.Right(4) == ending;
}

// Reads the picture file into a fresh surface, the reader chosen by the background's name; the
// target changes only when it loaded.
bool ReadPicture(const ClsString& name, const ClsString& path, ClsSurface& picture)
{
    if (name.IsEmpty() || !IsSafeRelativePath(name))
        return false;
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

bool ReadPicture(const ClsString& name, ClsSurface& picture)
{
    return ReadPicture(name, ClsBackgroundHelper::LocalPath(name), picture);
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

bool ClsBackgroundHelper::IsUserPicture(const ClsString& name)
{
    // The first part of the name that is neither empty nor "." decides the folder.
    const ClsString folder(UserPicturesFolder);
    const char* text = name.CStr();
    for (;;)
    {
        if (text[0] == '/')
            text += 1;
        else if (text[0] == '.' && text[1] == '/')
            text += 2;
        else
            break;
    }
    return std::strncmp(text, folder.CStr(), folder.Length()) == 0;
}

bool ClsBackgroundHelper::StartDownload(const ClsString& name)
{
    // Only names inside the folder are fetched: the file is written under the same name.
    if (name.IsEmpty() || !IsSafeRelativePath(name))
    {
        Log("Error: ClsBackgroundHelper the background name \"%s\" is not a file inside the folder\n", name.CStr());
        return false;
    }
    // The user's own pictures were never in the content store: whatever answered for one would
    // be someone else's file (a portal's page at best), written over the user's.
    if (IsUserPicture(name))
    {
        Log("Error: ClsBackgroundHelper the user's picture %s does not load; it is left as it is\n", name.CStr());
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
    const ClsString path = LocalPath(downloadName_);
    // The body is tried under a name of its own and takes the background's place only when it
    // loads: an error page or a cut transfer never replaces a file that is there, nor stays to
    // be taken for the background in a later run.
    const ClsString fresh(path, ".download");
    if (!WriteFileWhole(fresh, body, size))
        return;
    bool loaded = false;
    ClsSurface trial;
    if (video_)
    {
        loaded = decoder_.Open(fresh);
        decoder_.Close();
    }
    else
    {
        loaded = ReadPicture(downloadName_, fresh, trial);
    }
    if (!loaded)
    {
        Log("Error: ClsBackgroundHelper the download of %s does not load; dropped\n", downloadName_.CStr());
        RemoveFile(fresh);
        return;
    }
    if (!ReplaceFileDurably(fresh, path))
    {
        Log("Error: ClsBackgroundHelper the download of %s cannot take its place\n", downloadName_.CStr());
        RemoveFile(fresh);
        return;
    }
    if (!video_)
        picture_ = std::move(trial);
    else if (!decoder_.Open(path))
        return;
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
