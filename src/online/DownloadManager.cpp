/*
 * Fetches queued songs one at a time through a chain of requests: session check, arrangement
 * record, song record, then the missing audio files side by side. Requests under way are kept in
 * requests_ under the exchange's ids; OnReceivedResponse takes the answered one out and starts the
 * step after it. Once no file is missing, the song and its arrangement go into the database, the
 * listeners are told and the next song starts without a new session check. A failure drops the
 * requests under way but leaves queue_ waiting for a later AddSong. Listeners may cancel songs or
 * free the manager while being told, so instance is compared with this afterwards.
 */
#include "online/DownloadManager.h"

#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Json.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/PlaylistItem.h"
#include "model/Song.h"
#include "model/TrackFile.h"
#include "net/SignedUrl.h"
#include "online/DataManager.h"
#include "online/OnlinePrompts.h"
#include "online/Session.h"
#include "platform/Files.h"

#include <cinttypes>
#include <cstdlib>
#include <ctime>

namespace
{
// Null until first use and again from the moment FreeInstance begins. Code that has just called
// listeners compares it with its own this before touching a member.
ClsDownloadManager* instance = nullptr;

constexpr char kLoggedOutText[] = "This device has been logged out by another sign-in.\n\nTo access your songs, "
                                  "playlists and arrangements please login again.";
constexpr char kFileFailed[] = "Failed to download arrangement file";

// Both ends of the range count: 200 and 299 succeed, while 199 and 304 fail. A failed exchange or
// a missing response is a failure whatever the status.
bool Succeeded(bool ok, const ClsHttpResponse* response)
{
    return ok && response != nullptr && response->status >= 200 && response->status <= 299;
}

// For the log lines, which need a string even when there is no response.
const char* Reason(const ClsHttpResponse* response)
{
    return response != nullptr ? response->reason.CStr() : "";
}

// The song's directory stands for the song when entries are compared, cancelled or counted, so two
// arrangements of one song are treated as the same download. Empty when there is no arrangement or
// it has no song yet.
ClsString Directory(const ClsPointer<ClsArrangement>& arrangement)
{
    return arrangement.IsEmpty() || arrangement->song.IsEmpty() ? ClsString() : arrangement->song->directory;
}

// The body as one JSON value; false when it does not parse (an empty body does not).
bool ParseBody(const void* body, size_t size, ClsJson& value)
{
    // Also keeps a null pointer from being handed to the string constructor.
    if (body == nullptr || size == 0)
        return false;
    ClsString error;
    return ClsJsonParser().Parse(ClsString(body, size), value, error);
}

// Skips the four blanks JSON allows between values: for "\r\n []" it returns '['. An empty or
// wholly blank body gives 0, which matches no JSON value.
char FirstSignificantByte(const void* body, size_t size)
{
    const char* text = static_cast<const char*>(body);
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
            return text[i];
    }
    return 0;
}

// A reply that is a non-empty array: its first element.
const ClsJson* FirstElement(const ClsJson& value)
{
    // The pointer refers into value, so value must outlive its use. An empty array gives null,
    // which callers report as a record that was not found.
    if (value.GetType() != ClsJson::kArray || value.Size() == 0)
        return nullptr;
    return &value.GetElement(0);
}

// The arrangement as listeners receive it: null for none.
ClsArrangement* Raw(const ClsPointer<ClsArrangement>& arrangement)
{
    return arrangement.IsEmpty() ? nullptr : arrangement.Get();
}

void ShowError(const ClsString& text)
{
    ClsOnlinePrompts::Get().ShowMessage("Error", text, ClsString());
}

ClsString WebHost()
{
    return ClsDeploymentSettings::Get().GetString("WebHost");
}

// The file of a track in the content folder.
ClsString TrackPath(const ClsString& key)
{
    // The key is the song's directory, a slash and the file name: "abc/drum" becomes
    // "audio/abc/drum" under the content folder.
    return ClsString(ClsString(ContentFolder, "audio/"), key);
}
} // namespace

// Registering makes the manager when it does not exist yet. New listeners go to the end, so they
// are told in the order they registered.
ClsDownloadManagerTarget::ClsDownloadManagerTarget()
{
    ClsDownloadManager::Instance()->listeners_.Append(this);
}

// Looks at instance directly rather than through Instance(), so that a listener destroyed after
// the manager does not create a new one just to leave it.
ClsDownloadManagerTarget::~ClsDownloadManagerTarget()
{
    if (instance == nullptr)
        return;
    ClsList<ClsDownloadManagerTarget*>& listeners = instance->listeners_;
    for (auto* node = listeners.Head(); node != nullptr; node = node->next)
    {
        if (node->value == this)
        {
            // The node is gone after this, so the walk must not go on to node->next.
            listeners.Remove(node);
            return;
        }
    }
}

// Empty defaults, so that a listener overrides only the events it cares about.
void ClsDownloadManagerTarget::OnDownloadProgress(ClsArrangement*, int32_t, int32_t) {}
void ClsDownloadManagerTarget::OnDownloadFinished(ClsArrangement*) {}
void ClsDownloadManagerTarget::OnDownloadFailed(ClsArrangement*) {}

ClsDownloadManager* ClsDownloadManager::Instance()
{
    if (instance == nullptr)
        instance = new ClsDownloadManager();
    return instance;
}

// The pointer is cleared before the deletion, so a listener leaving or a Tell loop resumed during
// or after it finds no manager and does not touch one being destroyed. Safe to call with none:
// deleting null does nothing.
void ClsDownloadManager::FreeInstance()
{
    ClsDownloadManager* manager = instance;
    instance = nullptr;
    delete manager;
}

bool ClsDownloadManager::Exists()
{
    return instance != nullptr;
}

ClsDownloadManager::ClsDownloadManager()
{
    Log("ClsDownloadManager::ClsDownloadManager()\n");
}

ClsDownloadManager::~ClsDownloadManager()
{
    Log("ClsDownloadManager::~ClsDownloadManager()\n");
    // Requests are withdrawn first, while the members an answer would use still exist. Listeners
    // are not told that their downloads ended.
    exchange_.CancelAll(this);
    listeners_.Clear();
    fileProgress_.Clear();
    requests_.Clear();
    queue_.Clear();
}

bool ClsDownloadManager::IsListening(ClsDownloadManagerTarget* listener) const
{
    for (ClsDownloadManagerTarget* current : listeners_)
    {
        if (current == listener)
            return true;
    }
    return false;
}

// Listeners may register, leave or call the manager while being told: a copy is walked, and a
// listener that left meanwhile is skipped.
void ClsDownloadManager::TellProgress(ClsArrangement* arrangement, int32_t done, int32_t total)
{
    ClsList<ClsDownloadManagerTarget*> listeners;
    listeners.Assign(listeners_);
    for (ClsDownloadManagerTarget* listener : listeners)
    {
        // The comparison with instance comes first: when an earlier listener freed the manager,
        // IsListening would read a list that no longer exists.
        if (instance == this && IsListening(listener))
            listener->OnDownloadProgress(arrangement, done, total);
    }
}

// Works on a copy like TellProgress: a listener may queue the next song from here, or leave.
void ClsDownloadManager::TellFinished(ClsArrangement* arrangement)
{
    ClsList<ClsDownloadManagerTarget*> listeners;
    listeners.Assign(listeners_);
    for (ClsDownloadManagerTarget* listener : listeners)
    {
        if (instance == this && IsListening(listener))
            listener->OnDownloadFinished(arrangement);
    }
}

// A null arrangement means that no single song failed: Cancel passes it, and so does a failed
// session check.
void ClsDownloadManager::TellFailed(ClsArrangement* arrangement)
{
    ClsList<ClsDownloadManagerTarget*> listeners;
    listeners.Assign(listeners_);
    for (ClsDownloadManagerTarget* listener : listeners)
    {
        if (instance == this && IsListening(listener))
            listener->OnDownloadFailed(arrangement);
    }
}

// Puts the song at the end of the queue and, when nothing is under way, starts the run with a
// session check. The song taken first is the queue's front, which may be an older one left waiting
// by a failure.
void ClsDownloadManager::AddSong(ClsPointer<ClsArrangement> arrangement)
{
    if (arrangement.IsEmpty())
    {
        Log("ClsDownloadManager::AddSong(%s)\n", "");
        return;
    }
    Log("ClsDownloadManager::AddSong(%s)\n", Directory(arrangement).CStr());
    queue_.Append(arrangement);
    // A run is under way and reaches this song through StartNext, or through the session reply
    // when that is what is awaited.
    if (!requests_.IsEmpty())
        return;
    ClsString error;
    if (!CheckSignedIn(error))
        ShowError(error);
}

// Withdraws a song wherever it stands: being completed, being fetched or waiting. Entries are
// matched by directory, not by arrangement, so other arrangements of the same song go too.
void ClsDownloadManager::CancelSong(ClsPointer<ClsArrangement> arrangement)
{
    const ClsString directory = Directory(arrangement);
    Log("ClsDownloadManager::CancelSong(%s)\n", directory.CStr());
    // While OnReceivedResponse tells listeners of a complete song, that song has neither a request
    // nor a queue entry, so the flag is the way to stop it from being stored. It is reset before
    // the next such notice.
    if (directory == completing_)
        completingWithdrawn_ = true;
    // Noted before the removals, to tell a run that ends here from one that was already idle.
    const bool running = !requests_.IsEmpty();
    for (auto* node = requests_.First(); node != nullptr;)
    {
        // Taken before the node may be removed. The session check carries no arrangement, so it is
        // passed over and goes on for the songs still queued.
        auto* next = requests_.Next(node);
        if (!node->value.arrangement.IsEmpty() && Directory(node->value.arrangement) == directory)
        {
            // The exchange lets go of the request before its partial file is removed, so that
            // nothing is still writing to that file.
            exchange_.Cancel(this, static_cast<uint64_t>(node->key));
            RemovePartial(node->value);
            requests_.Remove(node);
        }
        node = next;
    }
    for (auto* node = queue_.Head(); node != nullptr;)
    {
        auto* next = node->next;
        if (Directory(node->value) == directory)
            queue_.Remove(node);
        node = next;
    }
    // None of its files is being fetched any more.
    fileProgress_.RemoveKey(directory);
    // The song withdrawn was the one under way: the run goes on with the next queued song, which
    // would otherwise wait for some later AddSong. (After a failure nothing is under way and the
    // queue waits, as it does then.)
    if (running && requests_.IsEmpty() && instance == this)
        StartNext();
}

// Drops everything, waiting songs included, unlike Fail, which keeps the queue. Listeners get one
// notice with no arrangement instead of one per song.
bool ClsDownloadManager::Cancel()
{
    Log("ClsDownloadManager::Cancel()\n");
    // Covers a call made by a listener during the notice of a complete song: OnReceivedResponse
    // then does not store it.
    completingWithdrawn_ = true;
    DropAll();
    queue_.Clear();
    TellFailed(nullptr);
    return true;
}

// True for a song being fetched as well as for one waiting. A session check under way belongs to
// no song and is skipped.
bool ClsDownloadManager::IsQueued(const ClsString& directory) const
{
    for (auto* node = requests_.First(); node != nullptr; node = requests_.Next(node))
    {
        if (!node->value.arrangement.IsEmpty() && Directory(node->value.arrangement) == directory)
            return true;
    }
    for (const ClsPointer<ClsArrangement>& arrangement : queue_)
    {
        if (Directory(arrangement) == directory)
            return true;
    }
    return false;
}

// Counts files, not bytes, and has an answer only while files of the song are outstanding. When it
// returns false, done and total are left as the caller had them.
bool ClsDownloadManager::GetFileProgress(const ClsString& directory, int32_t& done, int32_t& total) const
{
    const Progress* progress = fileProgress_.Lookup(directory);
    if (progress == nullptr)
        return false;
    done = progress->done;
    total = progress->total;
    return true;
}

// Hands the request to the exchange and files entry under the id it gives, which is how the answer
// finds its step again. With bodyFile set, the body is written to that file; the other steps pass
// an empty name and read the body from memory.
bool ClsDownloadManager::Add(const ClsHttpMessage& request, const ClsDownloadRequest& entry,
                             const ClsString& bodyFile)
{
    uint64_t id = 0;
    // The exchange may report a failure from inside AddRequest, before the id is in requests_. The
    // flag lets OnReceivedResponse tell that case from an answer nobody asked for, since the false
    // returned here already reports it.
    adding_ = true;
    const bool added = exchange_.AddRequest(this, request, id, bodyFile);
    adding_ = false;
    if (!added)
        return false;
    requests_.Set(static_cast<int64_t>(id), entry);
    return true;
}

// First step of a run started by AddSong. True means that a request is on its way or that there
// was nothing to do; on false, error holds the text to show.
bool ClsDownloadManager::CheckSignedIn(ClsString& error)
{
    Log("ClsDownloadManager::CheckSignedIn()\n");
    ClsSession* session = ClsSession::GetCurrent();
    // With nobody signed in there is no session to ask about, so the run goes straight to the
    // arrangement.
    if (session->idUser == 0)
    {
        if (queue_.IsEmpty())
            return true;
        ClsPointer<ClsArrangement> arrangement = queue_.PopFront();
        return ArrangementRequest(arrangement, error);
    }
    ClsHttpMessage request;
    request.method = "GET";
    request.host = WebHost();
    request.path = "/sessions/";
    request.SetCookie("SESSIONID", session->value);
    ClsDownloadRequest entry;
    entry.kind = ClsDownloadRequest::kSession;
    if (!Add(request, entry, ClsString()))
    {
        error = "Failed to check signed in";
        return false;
    }
    return true;
}

// Signs the device out when the service lists no session, otherwise takes the first song off the
// queue. False is kept for replies that failed or cannot be read; a sign-out is a handled reply
// and returns true.
bool ClsDownloadManager::SessionResponse(bool ok, ClsHttpResponse* response, const void* body, size_t size,
                                         ClsString& error)
{
    Log("ClsDownloadManager::SessionResponse(%d, %s, 0x%" PRIxPTR ", %zu, %s)\n", ok ? 1 : 0, Reason(response),
        reinterpret_cast<uintptr_t>(body), size, error.CStr());
    if (!Succeeded(ok, response))
    {
        error = "Failed to download session data";
        return false;
    }
    // Only an empty list says the device was signed out; an empty body, null or an object is a
    // reply that cannot be read, and signs nobody out.
    // A list whose records were all dropped (none had an id) is not an empty list either.
    ClsSessionSet sessions;
    // The first byte is checked besides the parse: "[]" goes on and means signed out, whereas
    // "null" or "{}" is turned down here even if the set accepts it.
    if (body == nullptr || size == 0 || !sessions.FromJson(ClsString(body, size)) ||
        FirstSignificantByte(body, size) != '[' || (sessions.IsEmpty() && sessions.dropped > 0))
    {
        error = "Failed to parse session data";
        return false;
    }
    if (sessions.IsEmpty())
    {
        SignOut();
        return true;
    }
    // The song may have been cancelled while the check was on its way.
    if (queue_.IsEmpty())
        return true;
    ClsPointer<ClsArrangement> arrangement = queue_.PopFront();
    ClsString failure;
    // Shown here rather than returned: the session reply itself was good, and the songs still
    // queued stay there.
    if (!ArrangementRequest(arrangement, failure))
        ShowError(failure);
    return true;
}

// Forgets the session both in memory and in the settings before anyone is told, so listeners
// reached through Cancel already see nobody signed in.
void ClsDownloadManager::SignOut()
{
    ClsOnlinePrompts::Get().ShowMessage("Login", kLoggedOutText, ClsString());
    ClsSession::GetCurrent()->Delete();
    ClsSession::SetCurrent(ClsSession());
    ClsSettings::Instance()->Remove("session");
    ClsSession::SetCurrent(ClsSession());
    Cancel();
    // A listener told by Cancel may have freed the manager. RefreshUser comes last, so the data
    // manager refreshes for the session as it now stands, after the downloads of the old one are
    // gone.
    if (instance == this)
        ClsDataManager::Instance()->RefreshUser();
}

// Asks the service for the arrangement's current record; id 42 gives "/arrangements/?id=42". The
// entry holds the arrangement, which the reply is then applied to.
bool ClsDownloadManager::ArrangementRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    Log("ClsDownloadManager::ArrangementRequest(%s, %s)\n", Directory(arrangement).CStr(), error.CStr());
    ClsHttpMessage request;
    request.method = "GET";
    request.host = WebHost();
    request.path.Format("/arrangements/?id=%lld", static_cast<long long>(arrangement->id));
    request.SetCookie("SESSIONID", ClsSession::GetCurrent()->value);
    ClsDownloadRequest entry;
    entry.kind = ClsDownloadRequest::kArrangement;
    entry.arrangement = arrangement;
    if (!Add(request, entry, ClsString()))
    {
        error = "Failed to request arrangement";
        return false;
    }
    return true;
}

// Applies the first element of the reply to the queued arrangement object itself, not to a copy,
// so whoever shares that object sees the new values.
bool ClsDownloadManager::ArrangementResponse(const ClsPointer<ClsArrangement>& arrangement, bool ok,
                                             ClsHttpResponse* response, const void* body, size_t size,
                                             ClsString& error)
{
    Log("ClsDownloadManager::ArrangementResponse(%s, %d, %s, 0x%" PRIxPTR ", %zu, %s)\n",
        Directory(arrangement).CStr(), ok ? 1 : 0, Reason(response), reinterpret_cast<uintptr_t>(body), size,
        error.CStr());
    if (!Succeeded(ok, response))
    {
        error = "Failed to download arrangement data";
        return false;
    }
    ClsJson value;
    if (!ParseBody(body, size, value))
    {
        error = "Failed to parse arrangement data";
        return false;
    }
    const ClsJson* element = FirstElement(value);
    if (element == nullptr)
    {
        error = "Failed to find arrangement data";
        return false;
    }
    // The reply must be the arrangement asked for: another would be stored in its place.
    const int64_t id = arrangement->id;
    const ClsPointer<ClsSong> song = arrangement->song;
    if (!arrangement->FromJson(*element) || arrangement->id != id)
    {
        error = "Failed to apply arrangement data";
        return false;
    }
    // A record without a song must not lose the one known before: its directory identifies the
    // download in CancelSong and IsQueued.
    if (arrangement->song.IsEmpty())
        arrangement->song = song;
    return true;
}

// Uses idSong, which the arrangement reply may just have changed, so it has to follow
// ArrangementResponse.
bool ClsDownloadManager::SongRequest(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    Log("ClsDownloadManager::SongRequest(%s, %s)\n", Directory(arrangement).CStr(), error.CStr());
    ClsHttpMessage request;
    request.method = "GET";
    request.host = WebHost();
    request.path.Format("/songs/?id=%lld", static_cast<long long>(arrangement->idSong));
    request.SetCookie("SESSIONID", ClsSession::GetCurrent()->value);
    ClsDownloadRequest entry;
    entry.kind = ClsDownloadRequest::kSong;
    entry.arrangement = arrangement;
    if (!Add(request, entry, ClsString()))
    {
        error = "Failed to request song";
        return false;
    }
    return true;
}

// Fills the arrangement's song from the reply, making one when the arrangement has none. The names
// it brings are checked here because SongFilesRequest builds paths and requests from them
// directly.
bool ClsDownloadManager::SongResponse(const ClsPointer<ClsArrangement>& arrangement, bool ok,
                                      ClsHttpResponse* response, const void* body, size_t size, ClsString& error)
{
    Log("ClsDownloadManager::SongResponse(%s, %d, %s, 0x%" PRIxPTR ", %zu, %s)\n", Directory(arrangement).CStr(),
        ok ? 1 : 0, Reason(response), reinterpret_cast<uintptr_t>(body), size, error.CStr());
    if (!Succeeded(ok, response))
    {
        error = "Failed to download song data";
        return false;
    }
    ClsJson value;
    if (!ParseBody(body, size, value))
    {
        error = "Failed to parse song data";
        return false;
    }
    const ClsJson* element = FirstElement(value);
    if (element == nullptr)
    {
        error = "Failed to find song data";
        return false;
    }
    if (arrangement->song.IsEmpty())
        arrangement->song = ClsPointer<ClsSong>(new ClsSong());
    ClsSong& song = *arrangement->song;
    // The id must be that of the song asked for. A directory is required because file keys,
    // progress and cancelling depend on it; without one, files would land straight in the audio
    // folder.
    if (!song.FromJson(*element) || song.id != arrangement->idSong || song.directory.IsEmpty())
    {
        error = "Failed to apply song data";
        return false;
    }
    // Names from the web service become paths: one that would leave the song's folder is
    // refused before anything is requested or written.
    for (auto* state = song.states.First(); state != nullptr; state = song.states.Next(state))
    {
        const ClsRegionSet& regions = state->value->regions;
        for (auto* region = regions.First(); region != nullptr; region = regions.Next(region))
        {
            ClsString path;
            if (!song.GetAudioFilePath(ContentFolder, *region->value, path))
            {
                error = "Failed to apply song data";
                return false;
            }
        }
    }
    return true;
}

// Requests the files not yet on the disk and records how many are there. When none is missing it
// sets complete instead, and the caller must finish the song, since no file answer will come to do
// it. Otherwise complete keeps the caller's value.
bool ClsDownloadManager::SongFilesRequest(const ClsPointer<ClsArrangement>& arrangement, bool& complete,
                                          ClsString& error)
{
    Log("ClsDownloadManager::SongFilesRequest(%s, %s)\n", Directory(arrangement).CStr(), error.CStr());
    const ClsSong& song = *arrangement->song;
    // Keyed by name so that a file shared by several regions is requested and counted once:
    // regions naming "a", "a" and "b" give a total of 2.
    ClsMap<ClsString, bool> names(101);
    for (auto* state = song.states.First(); state != nullptr; state = song.states.Next(state))
    {
        const ClsRegionSet& regions = state->value->regions;
        for (auto* region = regions.First(); region != nullptr; region = regions.Next(region))
            names.Set(region->value->filename, true);
    }
    int32_t present = 0;
    for (auto* name = names.First(); name != nullptr; name = names.Next(name))
    {
        const ClsString key(ClsString(song.directory, "/"), name->key);
        if (ClsTrackFile::IsPresent(TrackPath(key), key))
            ++present;
        else if (!FileRequest(arrangement, name->key, false, error))
            return false;
    }
    const int32_t total = static_cast<int32_t>(names.Count());
    if (total == 0 || present == total)
    {
        complete = true;
        return true;
    }
    Progress progress;
    // Files already present count as done: with 3 names and 1 present, progress starts at 1 of 3
    // and two answers complete it.
    progress.done = present;
    progress.total = total;
    fileProgress_.Set(song.directory, progress);
    return true;
}

// Requests one file from the content host with a signed address. signedAgain is stored in the
// entry, so that a second refusal fails the song instead of signing without end.
bool ClsDownloadManager::FileRequest(const ClsPointer<ClsArrangement>& arrangement, const ClsString& fileName,
                                     bool signedAgain, ClsString& error)
{
    const ClsString key(ClsString(Directory(arrangement), "/"), fileName);
    Log("ClsDownloadManager::FileRequest(%s, %s, %s)\n", Directory(arrangement).CStr(), fileName.CStr(),
        error.CStr());
    const ClsDeploymentSettings& settings = ClsDeploymentSettings::Get();
    ClsHttpMessage request;
    request.method = "GET";
    request.host = settings.GetString("ContentHost");
    // The signed query is a credential for an hour: the request line is never logged with it.
    request.path = SignContentUrl(settings.GetString("ContentBucket"), ClsString("contentV2/audio/", key),
                                  settings.GetString("AccessKeyId"), storeClockAhead_);
    ClsDownloadRequest entry;
    entry.kind = ClsDownloadRequest::kFile;
    entry.arrangement = arrangement;
    entry.key = key;
    entry.signedAgain = signedAgain;
    // The body goes to a partial file beside the final one, so an interrupted transfer never
    // stands under the track's own name.
    if (!Add(request, entry, PartialPath(TrackPath(key))))
    {
        error = "Failed to request arrangement file";
        return false;
    }
    return true;
}

// Checks and moves one received file into place, then counts it. The answer that brings the count
// to the total also stores the song and sets finished; earlier ones only report progress.
bool ClsDownloadManager::FileResponse(const ClsDownloadRequest& entry, bool ok, ClsHttpResponse* response,
                                      size_t size, bool& finished, ClsString& error)
{
    const ClsString directory = Directory(entry.arrangement);
    Log("ClsDownloadManager::FileResponse(%s, %s, %d, %s, %zu, %s)\n", directory.CStr(), entry.key.CStr(),
        ok ? 1 : 0, Reason(response), size, error.CStr());
    const ClsString path = TrackPath(entry.key);
    const ClsString partial = PartialPath(path);
    // A signature is refused once it expired, and a file that waited behind the others for an
    // hour finds its own expired: it is signed again, once. The store judges the expiry by its
    // own clock, and a PC whose clock is more than the hour behind it (a flat clock battery, a
    // wrong time zone taken for UTC) had every signature refused: the refusal's date tells how
    // far apart the clocks are, and this and later signatures last the hour by the store's.
    if (ok && response != nullptr && response->status == 403 && !entry.signedAgain)
    {
        int64_t storeNow = 0;
        // The difference is in seconds: a store at 12:00 and a PC at 10:30 give 5400, and a PC
        // running ahead gives a negative value. Without a readable date the last known difference
        // stays.
        if (response->GetDate(storeNow))
            storeClockAhead_ = storeNow - static_cast<int64_t>(std::time(nullptr));
        Log("The object store refused the signature of %s: signing it again\n", entry.key.CStr());
        // Cuts the directory and the slash off the key: for "abc/drum" the directory has 3
        // characters, so the name starts at offset 4.
        const ClsString fileName(entry.key.CStr() + directory.Length() + 1);
        return FileRequest(entry.arrangement, fileName, true, error);
    }
    ClsString length;
    // An answer without Content-Length cannot be compared and counts as whole. With one, the
    // number must equal the bytes received, so 900 bytes of an announced 1000 fail.
    const bool whole = Succeeded(ok, response) &&
                       (!response->GetHeader("Content-Length", length) ||
                        std::strtoull(length.CStr(), nullptr, 10) == static_cast<unsigned long long>(size));
    // The file takes its place only once it is on the disk with every byte the store announced
    // (flushed, then its folder flushed after the move): the song is marked downloaded after
    // this, and a power cut must not leave it marked with a track cut short. The announced size
    // is kept first, so that a file cut short later counts as missing. A track there already
    // was found not present (empty or of another size) and is replaced.
    uint64_t written = 0;
    if (!whole || !SyncFile(partial) || !GetFileSize(partial, written) || written != size ||
        !ClsTrackFile::SetAnnouncedSize(entry.key, size) || !ReplaceFileDurably(partial, path))
    {
        RemoveFile(partial);
        error = kFileFailed;
        return false;
    }
    Progress* progress = fileProgress_.Lookup(directory);
    if (progress == nullptr)
        return true;
    ++progress->done;
    if (progress->done < progress->total)
    {
        // Copied out first, because a listener may cancel the song, which removes the entry
        // progress points to.
        const int32_t done = progress->done;
        const int32_t total = progress->total;
        ClsPointer<ClsArrangement> arrangement = entry.arrangement;
        TellProgress(Raw(arrangement), done, total);
        return true;
    }
    // Removed before storing, so GetFileProgress has nothing left to report when listeners hear
    // that the song is finished or failed.
    fileProgress_.RemoveKey(directory);
    if (!ArrangementInsert(entry.arrangement, error))
        return false;
    finished = true;
    return true;
}

// Routes an answer to its step by the kind stored in its entry, then ends in one of three ways:
// the next requests are under way, Finished was called, or Fail drops the run.
void ClsDownloadManager::OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body,
                                            size_t size, bool* freeBody)
{
    Log("ClsDownloadManager::OnReceivedResponse(%" PRIu64 ", %d, %s, 0x%" PRIxPTR ", %zu, %d)\n", id, ok ? 1 : 0,
        Reason(response), reinterpret_cast<uintptr_t>(body), size, freeBody != nullptr && *freeBody ? 1 : 0);
    if (freeBody != nullptr)
        *freeBody = true;
    ClsDownloadRequest* found = requests_.Lookup(static_cast<int64_t>(id));
    if (found == nullptr)
    {
        // A request that failed while it was being added: its step reports the failure.
        if (!adding_)
            ShowError("Unknown download received");
        return;
    }
    // Copied before the removal, which destroys what found points to. The copy also keeps the
    // arrangement at hand while the steps below add new requests to the map.
    const ClsDownloadRequest entry = *found;
    requests_.RemoveKey(static_cast<int64_t>(id));
    ClsString error;
    bool failed = false;
    switch (entry.kind)
    {
    case ClsDownloadRequest::kSession:
        failed = !SessionResponse(ok, response, body, size, error);
        break;
    case ClsDownloadRequest::kArrangement:
        // The second call runs only when the first succeeded, so error holds the text of the step
        // that failed.
        failed = !ArrangementResponse(entry.arrangement, ok, response, body, size, error) ||
                 !SongRequest(entry.arrangement, error);
        break;
    case ClsDownloadRequest::kSong:
    {
        bool complete = false;
        failed = !SongResponse(entry.arrangement, ok, response, body, size, error) ||
                 !SongFilesRequest(entry.arrangement, complete, error);
        if (!failed && complete)
        {
            // Opens the window in which CancelSong can recognise this song; it closes once the
            // listeners have been told.
            completing_ = Directory(entry.arrangement);
            completingWithdrawn_ = false;
            // Every file was there already, so no file answer reports progress; listeners get one
            // full step, 1 of 1.
            TellProgress(Raw(entry.arrangement), 1, 1);
            // A listener that cancelled meanwhile has the last word; a run that goes on takes the
            // next queued song (nothing else is under way when it has withdrawn this one).
            if (instance != this)
                return;
            completing_ = ClsString();
            if (completingWithdrawn_)
            {
                // The withdrawn song is neither stored nor reported as finished; its cancelling
                // has been dealt with already.
                StartNext();
                return;
            }
            failed = !ArrangementInsert(entry.arrangement, error);
            if (!failed)
            {
                Finished(entry.arrangement);
                return;
            }
        }
        break;
    }
    case ClsDownloadRequest::kFile:
    {
        bool finished = false;
        failed = !FileResponse(entry, ok, response, size, finished, error);
        if (!failed && finished)
        {
            Finished(entry.arrangement);
            return;
        }
        break;
    }
    default:
        break;
    }
    // The steps above may have told listeners, so the manager may be gone by now. A failed session
    // check has no arrangement, and listeners then receive null.
    if (failed && instance == this)
        Fail(entry.arrangement, error);
}

void ClsDownloadManager::RemovePartial(const ClsDownloadRequest& entry)
{
    // The connection removes what it wrote when a request ends unanswered; this covers a
    // temporary left from before.
    if (entry.kind == ClsDownloadRequest::kFile)
        RemoveFile(PartialPath(TrackPath(entry.key)));
}

// Ends everything under way but leaves queue_ alone. The exchange is stopped first, then the
// partial files go while requests_ still names them.
void ClsDownloadManager::DropAll()
{
    exchange_.CancelAll(this);
    for (auto* node = requests_.First(); node != nullptr; node = requests_.Next(node))
        RemovePartial(node->value);
    requests_.Clear();
    fileProgress_.Clear();
}

void ClsDownloadManager::Finished(const ClsPointer<ClsArrangement>& arrangement)
{
    // Every request of the arrangement has been answered: the manager is idle when listeners
    // hear of it, and a listener that queues another song starts it itself.
    TellFinished(Raw(arrangement));
    // StartNext does nothing when a listener has already started another song from its notice.
    if (instance == this)
        StartNext();
}

// Goes on with the queue's front, skipping the session check that AddSong makes. It leaves a run
// under way alone, so two songs are never fetched at once.
void ClsDownloadManager::StartNext()
{
    if (!requests_.IsEmpty() || queue_.IsEmpty())
        return;
    ClsPointer<ClsArrangement> next = queue_.PopFront();
    ClsString error;
    if (!ArrangementRequest(next, error))
        Fail(next, error);
}

// The requests are dropped before the listeners hear of it, so one that adds a song again finds
// the manager idle and starts a new run. The message comes last and uses no member, since a
// listener may have freed the manager.
void ClsDownloadManager::Fail(const ClsPointer<ClsArrangement>& arrangement, const ClsString& error)
{
    DropAll();
    ClsPointer<ClsArrangement> kept = arrangement;
    TellFailed(Raw(kept));
    ShowError(error);
}

// Stores a fully fetched song. The usual way updates the stored rows in place; when that fails at
// any step, ReplaceArrangements rewrites the song's arrangements instead. The files are looked for
// once more first.
bool ClsDownloadManager::ArrangementInsert(const ClsPointer<ClsArrangement>& arrangement, ClsString& error)
{
    Log("ClsDownloadManager::ArrangementInsert(%s, %s)\n", Directory(arrangement).CStr(), error.CStr());
    ClsSong& song = *arrangement->song;
    if (!song.HasAudioFiles(ContentFolder))
    {
        // A file could not be written or went away: the song is not stored as downloaded.
        error = kFileFailed;
        return false;
    }
    song.downloaded = true;

    ClsString byId;
    byId.Format("id = %lld", static_cast<long long>(arrangement->id));
    ClsArrangementSet localArrangements;
    // The set loads default arrangements, so a user's own arrangement is not matched here.
    localArrangements.selectDefault = true;
    ClsArrangementSet newArrangements;
    newArrangements.Set(arrangement->id, arrangement);

    ClsString songById;
    songById.Format("id = %lld", static_cast<long long>(song.id));
    ClsSongSet localSongs;
    localSongs.Select(songById);
    ClsSongSet newSongs;
    newSongs.Set(song.id, arrangement->song);

    ClsDatabase* database = ClsDatabase::Instance();
    // The stored copy takes the downloaded flag through its own row: merging never carries it.
    auto markDownloaded = [&]()
    {
        // Read afresh rather than taken from localSongs, because the row may have been inserted
        // only a moment before.
        ClsSongSet stored;
        ClsPointer<ClsSong> row;
        if (!stored.SelectById(song.id, row))
            return false;
        row->downloaded = true;
        return row->Update();
    };

    // The song, its downloaded mark and its arrangement commit together: a song marked
    // downloaded before its arrangement was stored would, after a kill or a failure in between,
    // count as downloaded with an arrangement that plays nothing.
    if (database->BeginTransaction())
    {
        // The song goes first, as markDownloaded needs its row to exist. Once ok is false, the
        // loops below do nothing and the transaction is aborted.
        bool ok = localSongs.Synchronise(newSongs, kSynchroniseAll) && markDownloaded();
        if (ok)
            localArrangements.Select(byId);
        for (auto* node = localArrangements.First(); ok && node != nullptr; node = localArrangements.Next(node))
        {
            if (!newArrangements.Contains(node->key))
                ok = node->value->Delete();
        }
        for (auto* node = newArrangements.First(); ok && node != nullptr; node = newArrangements.Next(node))
        {
            // A stored arrangement takes the downloaded values into its own object; an unknown one
            // is inserted as a new row.
            if (ClsPointer<ClsArrangement>* local = localArrangements.Lookup(node->key))
                ok = (*local)->UpdateFrom(*node->value);
            else
                ok = node->value->Insert();
        }
        if (ok && database->EndTransaction())
            return true;
        if (ok)
            Log("Warning the arrangement of %s could not be stored: replacing the song's arrangements\n",
                song.directory.CStr());
        else
            database->AbortTransaction();
    }
    // Reached when the transaction could not be opened, a step failed or the commit did. The
    // outcome and error text are then those of the replacement.
    return ReplaceArrangements(*arrangement, newArrangements, error);
}

// Replaces the stored arrangements of the song by the downloaded set and points the playlist items
// that used them at the downloaded arrangement. Rows are read and copies prepared first; the
// writes follow in one outer transaction.
bool ClsDownloadManager::ReplaceArrangements(ClsArrangement& arrangement, ClsArrangementSet& downloaded,
                                             ClsString& error)
{
    ClsSong& song = *arrangement.song;
    ClsString bySong;
    bySong.Format("idSong = %lld", static_cast<long long>(song.id));
    ClsArrangementSet existing;
    // Both kinds are loaded, so the song's user arrangements are replaced along with its default
    // ones.
    existing.selectDefault = true;
    existing.selectUser = true;
    existing.Select(bySong);

    ClsString ids;
    for (auto* node = existing.First(); node != nullptr; node = existing.Next(node))
    {
        ClsString id;
        // The comma goes before every id but the first: 7 and 9 give "7,9", and the condition
        // below becomes "idArrangement IN (7,9)".
        id.Format(ids.IsEmpty() ? "%lld" : ",%lld", static_cast<long long>(node->key));
        ids.Append(id);
    }
    ClsPlaylistItemList existingItems;
    // Without stored arrangements there are no items to look for, and the list stays empty.
    if (!ids.IsEmpty())
    {
        ClsString where;
        where.Format("idArrangement IN (%s)", ids.CStr());
        existingItems.Select(where, ClsString());
    }
    ClsPlaylistItemList newItems;
    for (const ClsPointer<ClsPlaylistItem>& item : existingItems)
    {
        // The old rows are deleted below, so position, background and colours are carried over in
        // new objects; the playlists keep their order.
        ClsPointer<ClsPlaylistItem> copy(new ClsPlaylistItem());
        copy->idPlaylist = item->idPlaylist;
        copy->sequence = item->sequence;
        copy->background = item->background;
        copy->colourFrom = item->colourFrom;
        copy->colourTo = item->colourTo;
        // A zero instead of the old row's id, since that row is deleted and the copy is stored as
        // a row of its own.
        copy->id = 0;
        copy->idArrangement = arrangement.id;
        newItems.Append(copy);
    }

    ClsString songById;
    songById.Format("id = %lld", static_cast<long long>(song.id));
    ClsSongSet localSongs;
    localSongs.Select(songById);
    ClsSongSet newSongs;
    newSongs.Set(song.id, arrangement.song);

    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to start transaction";
        return false;
    }
    // Leaves through one place: sets the text, rolls back the outer transaction and returns the
    // false the caller passes on.
    auto fail = [&](const char* text)
    {
        error = text;
        database->AbortTransaction();
        return false;
    };
    // Items go before the arrangements they refer to, and their replacements come after the new
    // arrangement is stored, so no item names an arrangement that is missing.
    if (!existingItems.Synchronise(newItems, kSynchroniseDelete))
        return fail("Failed to delete existing playlist items");
    // Deletes only what the downloaded set lacks: with 7 and 9 stored and 9 downloaded, 7 goes and
    // 9 stays to be updated below.
    if (!existing.Synchronise(downloaded, kSynchroniseDelete))
        return fail("Failed to delete existing arrangements");
    if (!localSongs.Synchronise(newSongs, kSynchroniseAll))
        return fail("Failed to update song");
    {
        ClsSongSet stored;
        ClsPointer<ClsSong> row;
        if (!stored.SelectById(song.id, row))
            return fail("Failed to update song");
        row->downloaded = true;
        if (!row->Update())
            return fail("Failed to update song");
    }
    // A second level inside the open transaction. When it fails, it is aborted here and fail
    // aborts the outer one, matching the two begins.
    bool ok = database->BeginTransaction();
    for (auto* node = downloaded.First(); ok && node != nullptr; node = downloaded.Next(node))
    {
        if (ClsPointer<ClsArrangement>* local = existing.Lookup(node->key))
            ok = (*local)->UpdateFrom(*node->value);
        else
            ok = node->value->Insert();
    }
    if (!ok)
    {
        database->AbortTransaction();
        return fail("Failed to insert default arrangement");
    }
    database->EndTransaction();
    // Compared with an empty list, the prepared copies all count as new and are inserted.
    ClsPlaylistItemList none;
    if (!none.Synchronise(newItems, kSynchroniseInsert | kSynchroniseUpdate))
        return fail("Failed to insert new playlist items");
    if (!database->EndTransaction())
    {
        error = "Failed to insert new playlist items";
        return false;
    }
    return true;
}
