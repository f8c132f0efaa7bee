#include "online/DataManager.h"

#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Json.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "model/ChangeList.h"
#include "model/Playlist.h"
#include "model/Song.h"
#include "online/Client.h"
#include "online/ClientId.h"
#include "online/OnlinePrompts.h"
#include "online/RecordSetMerges.h"
#include "online/ReplyMerge.h"
#include "online/ServiceVersion.h"
#include "online/Session.h"
#include "platform/Files.h"
#include "platform/Internet.h"
#include "platform/Signals.h"
#include "platform/TickCount.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
ClsDataManager* instance = nullptr;
ClsDataManager::BusyCheck playerBusyCheck = nullptr;
ClsDataManager::DownloadPlaylistSongs downloadPlaylistSongs = nullptr;

constexpr char kLoggedOutText[] = "This device has been logged out by another sign-in.\n\nTo access your songs, "
                                  "playlists and arrangements please login again.";
// The reason a request's box gives when the service left it unanswered.
constexpr char kTimedOut[] = "timed out";
constexpr char kDeviceUnknownText[] =
    "Client information missing from Cantilune server.\n\nThis is probably due to using a Beta version.\n\n"
    "Please restart and login again.";

bool StartsWith(const ClsString& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return text.Length() >= length && std::memcmp(text.CStr(), prefix, length) == 0;
}

ClsString WebHost()
{
    return ClsDeploymentSettings::Get().GetString("WebHost");
}

// The failure texts of the replies merged into a table: a merge that fails, a reply that does
// not read (null: nothing is shown).
struct ClsReplyTexts
{
    const char* path;
    const char* mergeFailed;
    const char* unreadable;
    bool needed; // part of the needed data of a synchronisation
};

const ClsReplyTexts kRecordReplies[] = {
    {"/currencies/", "Failed to download currencies", nullptr, false},
    {"/countries/", "Failed to download countries", nullptr, false},
    {"/priceBands/", "Failed to download price bands", nullptr, false},
    {"/plans/", "Failed to download plans", nullptr, false},
    {"/users/", "Failed to download users", nullptr, false},
    {"/products/?purchased=true", "Failed to download purchased products", nullptr, false},
    {"/transactions/", "Failed to synchronise transactions", "Failed to download transactions", false},
    {"/subscriptions/", "Failed to synchronise subscriptions", "Failed to download subscriptions", false},
    {"/arrangements/?user=true", "Failed to save user arrangements", nullptr, true},
    {"/playlists/", "Failed to save playlists", nullptr, true},
};

const ClsReplyTexts* FindRecordReply(const ClsString& path)
{
    for (const ClsReplyTexts& texts : kRecordReplies)
    {
        if (path == texts.path)
            return &texts;
    }
    return nullptr;
}

// "a.b.c.d" read as up to four integers; the count read.
int32_t ReadVersion(const char* text, const char* format, int64_t (&parts)[4])
{
    int result = std::sscanf(text, format, &parts[0], &parts[1], &parts[2], &parts[3]);
    return result > 0 ? result : 0;
}

// Whether the version the web service names is newer than the installed one, position by
// position over the positions both have.
bool IsNewerVersion(const ClsString& offered)
{
    int64_t theirs[4] = {};
    int64_t ours[4] = {};
    const int32_t theirCount = ReadVersion(offered.CStr(), "%" SCNd64 ".%" SCNd64 ".%" SCNd64 ".%" SCNd64, theirs);
    const int32_t ourCount =
        ReadVersion(ApplicationVersion, "%" SCNd64 ".%" SCNd64 ".%" SCNd64 " (%" SCNd64 ")", ours);
    for (int32_t i = 0; i < theirCount && i < ourCount; ++i)
    {
        if (ours[i] != theirs[i])
            return ours[i] < theirs[i];
    }
    return false;
}

// The web service's clock when it answered, from the reply's Date header ("Sun, 06 Nov 1994
// 08:49:37 GMT"), a second early: its stamps are whole seconds, and a change stamped in that
// second after the answer must still be newer than the mark (one received twice is merged
// once). Without a readable header, this PC's clock is the best there is.
ClsDateTime ServiceMark(const ClsHttpResponse& response)
{
    int64_t seconds = 0;
    if (response.GetDate(seconds))
    {
        const std::time_t moment = static_cast<std::time_t>(seconds - 1);
        std::tm utc{};
        if (gmtime_r(&moment, &utc) != nullptr)
            return ClsDateTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                               utc.tm_sec);
    }
    Log("Warning: no date in the web service's reply; the synchronisation mark is this PC's time\n");
    return ClsDateTime::NowUtc();
}
} // namespace

ClsDataManagerTarget::ClsDataManagerTarget()
{
    ClsDataManager::Instance()->listeners_.Append(this);
}

ClsDataManagerTarget::~ClsDataManagerTarget()
{
    if (instance == nullptr)
        return;
    ClsList<ClsDataManagerTarget*>& listeners = instance->listeners_;
    for (auto* node = listeners.Head(); node != nullptr; node = node->next)
    {
        if (node->value == this)
        {
            listeners.Remove(node);
            return;
        }
    }
}

ClsDataManager* ClsDataManager::Instance()
{
    if (instance == nullptr)
        instance = new ClsDataManager();
    return instance;
}

void ClsDataManager::Free()
{
    delete instance;
    instance = nullptr;
}

bool ClsDataManager::Exists()
{
    return instance != nullptr;
}

void ClsDataManager::SetPlayerBusyCheck(BusyCheck check)
{
    playerBusyCheck = check;
}

void ClsDataManager::SetDownloadPlaylistSongs(DownloadPlaylistSongs download)
{
    downloadPlaylistSongs = download;
}

ClsDataManager::ClsDataManager()
{
    Log("ClsDataManager::ClsDataManager()\n");
    connection_.SetTarget(this, 0);
}

ClsDataManager::~ClsDataManager()
{
    Log("ClsDataManager::~ClsDataManager()\n");
    syncTimer_.Stop();
    DropMerge();
    texts_.Stop();
    listeners_.Clear();
    queue_.Clear();
    connection_.SetTarget(nullptr, 0);
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
    Detach();
}

bool ClsDataManager::NotifyDataChanged()
{
    // A listener may register or leave while being told: walk a copy.
    ClsList<ClsDataManagerTarget*> listeners;
    listeners.Assign(listeners_);
    for (ClsDataManagerTarget* listener : listeners)
    {
        for (ClsDataManagerTarget* current : listeners_)
        {
            if (current == listener)
            {
                listener->OnDataChanged();
                break;
            }
        }
    }
    return true;
}

bool ClsDataManager::IsPlayerBusy() const
{
    return playerBusyCheck != nullptr && playerBusyCheck();
}

void ClsDataManager::Queue(const char* name, const char* method, const ClsString& path, bool cookie,
                           const ClsString& body)
{
    ClsDataManagerRequest request;
    request.name = name;
    request.request.method = method;
    request.request.host = WebHost();
    request.request.path = path;
    if (cookie)
        request.request.SetCookie("SESSIONID", ClsSession::GetCurrent()->value);
    request.body = body;
    queue_.Append(request);
}

void ClsDataManager::OpenConnection()
{
    if (connection_.IsOpen() || queue_.IsEmpty() || databaseClosed_)
        return;
    if (WebHost().IsEmpty())
    {
        // A deployment without a web service (one set up for trying the program out) has nothing
        // to reach: that is no failure to show at every start.
        Log("No web service host is set; the requests are dropped\n");
        ClearQueue();
        NotifyDataChanged();
        return;
    }
    if (!connection_.Open(true, true))
    {
        ShowError("Connection to Cantilune server failed");
        ClearQueue();
        NotifyDataChanged();
        return;
    }
    // A connection that fails reports through OnConnect.
    connection_.Connect(WebHost(), true);
}

void ClsDataManager::CloseConnection()
{
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
}

bool ClsDataManager::SendHead()
{
    ClsDataManagerRequest& head = queue_.Head()->value;
    if (head.sinceFromMark)
    {
        // Built once: a resend after a lost connection goes as it went.
        head.sinceFromMark = false;
        const ClsDateTime mark = !pendingMark_.IsEmpty() ? pendingMark_ : ClsChange::GetLastSynchronisation();
        if (!ChangeUpload(mark, head.request.path, head.body))
            return false;
    }
    void* body = nullptr;
    if (!head.body.IsEmpty())
    {
        body = std::malloc(head.body.Length());
        if (body == nullptr)
            return false;
        std::memcpy(body, head.body.CStr(), head.body.Length());
    }
    return connection_.SendRequest(head.request, body, head.body.Length());
}

void ClsDataManager::OnConnect(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsDataManager::OnConnect(%d, %d)\n", id, result);
    if (queue_.IsEmpty())
    {
        CloseConnection();
        return;
    }
    // A reply is still being stored: the head request goes once it is.
    if (IsStoring())
    {
        if (result != 0)
            CloseConnection();
        return;
    }
    if (result == 0)
    {
        sendAnswered_ = false;
        if (SendHead() || sendAnswered_)
            return;
    }
    ShowError("Connection to Cantilune server failed");
    ClearQueue();
    CloseConnection();
    NotifyDataChanged();
}

void ClsDataManager::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    if (ok)
        return;
    ClsLogScope scope("ClsDataManager::OnSentRequest(%d, no)\n", id);
    sendAnswered_ = true;
    ConnectionLost(nullptr, 0);
}

void ClsDataManager::ConnectionLost(const void* body, size_t size)
{
    if (queue_.IsEmpty())
        return;
    ClsDataManagerRequest& head = queue_.Head()->value;
    // A request the service left unanswered for the whole time-out is not sent again: the
    // operator would wait as long once more for the same silence.
    const bool timedOut = connection_.HasTimedOut();
    if (!head.resent && !timedOut)
    {
        // Sent once more, as it was: the service may have stored an upload it could not answer,
        // and takes the same changes again without storing them twice.
        head.resent = true;
        Log("The connection was lost before the reply of %s: sending it again\n", head.request.path.CStr());
        if (connection_.IsConnected())
            connection_.Close(kCloseTimeoutMs);
        else if (!connection_.IsOpen())
            OpenConnection();
        return;
    }
    ClsDataManagerRequest request = queue_.PopFront();
    if (timedOut)
        Log("Error: %s %s timed out\n", request.request.method.CStr(), request.request.path.CStr());
    if (timedOut && (body == nullptr || size == 0))
        ShowRequestError(request, kTimedOut, std::strlen(kTimedOut));
    else
        ShowRequestError(request, body, size);
    ClearQueue();
    CarryOn();
}

void ClsDataManager::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                        bool* freeBody)
{
    (void)id;
    const uint64_t start = GetTickCountMs();
    if (queue_.IsEmpty())
    {
        CloseConnection();
        return;
    }
    if (IsStoring())
    {
        // Nothing was asked while a reply is stored: the connection's end, seen as a reply.
        Log("Warning: a reply came while the one before is still stored\n");
        return;
    }
    {
        const ClsHttpMessage& head = queue_.Head()->value.request;
        Log("%s %s\n", head.method.CStr(), head.path.CStr());
    }
    if (!ok || response == nullptr)
    {
        ConnectionLost(body, size);
        Log("\t%lld\n", static_cast<long long>(GetTickCountMs() - start));
        return;
    }
    ClsDataManagerRequest request = queue_.PopFront();
    if (response->status >= 200 && response->status <= 299)
    {
        if (request.takesMark && markAwaited_)
        {
            pendingMark_ = ServiceMark(*response);
            markAwaited_ = false;
        }
        if (StartMerge(request, body, size, freeBody) || StartRecordsMerge(request, body, size, start))
            return;
        Dispatch(request, ClsString(body, size));
    }
    else if (response->status == 401 && request.request.method == "GET" &&
             StartsWith(request.request.path, "/clients/"))
    {
        DeviceUnknown();
    }
    else
    {
        ShowRequestError(request, body, size);
        ClearQueue();
    }
    CarryOn();
    Log("\t%lld\n", static_cast<long long>(GetTickCountMs() - start));
}

void ClsDataManager::CarryOn()
{
    if (queue_.IsEmpty())
    {
        CloseConnection();
        NotifyDataChanged();
        return;
    }
    if (connection_.IsIdle())
    {
        sendAnswered_ = false;
        if (!SendHead() && !sendAnswered_)
            OnConnect(0, -1);
    }
    else if (!connection_.IsOpen())
    {
        OpenConnection();
    }
    // Otherwise the connection is closing (the service ended it): OnClose connects again.
}

void ClsDataManager::OnClose(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsDataManager::OnClose(%d, %d)\n", id, result);
    if (!queue_.IsEmpty() && !connection_.IsOpen() && !IsStoring())
        OpenConnection();
}

void ClsDataManager::ShowError(const char* text)
{
    ClsOnlinePrompts::Get().ShowMessage("Error", text, ClsString());
}

void ClsDataManager::ShowRequestError(const ClsDataManagerRequest& request, const void* body, size_t size)
{
    const bool update = request.request.method == "POST" || request.request.method == "PUT";
    // The reply's text is shown as it came, never used as a format.
    ClsString text(update ? "Failed to update " : "Failed to retrieve ", request.name);
    text.Append("\n\nError; ");
    if (body != nullptr)
        text.Append(ClsString(body, size < kErrorBodyBytes ? size : kErrorBodyBytes));
    ClsOnlinePrompts::Get().ShowMessage("Error", text, ClsString());
}

void ClsDataManager::ClearQueue()
{
    queue_.Clear();
    pendingMark_.Clear();
    markAwaited_ = false;
    neededFailed_ = false;
}

void ClsDataManager::Stop()
{
    DropMerge();
    ClearQueue();
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
    NotifyDataChanged();
    if (ClsDownloadManager::Exists())
        ClsDownloadManager::Instance()->Cancel();
}

void ClsDataManager::Dispatch(ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsString& path = request.request.path;
    if (StartsWith(path, "/clients/"))
        ClientsReply(body);
    else if (path == "/sessions/")
        SessionsReply(body);
    else if (path == "/settings/")
        SettingsReply(body);
    else if (path == "/subscribables/")
        SubscribablesReply(request, body);
    else if (path == "/songs/?needed=true")
        NeededSongsReply(body);
    else if (path == "/arrangements/?needed=true")
        NeededArrangementsReply(body);
    else if (FindRecordReply(path) != nullptr)
        RecordsReply(request, body);
    else if (StartsWith(path, "/changes/"))
        ChangesReply(request, body);
    else
        ClsOnlinePrompts::Get().ShowMessage("Error", ClsString("Unknown response ", path), ClsString());
    StoreMarkAfter(request);
}

void ClsDataManager::StoreMarkAfter(const ClsDataManagerRequest& request)
{
    if (request.storesMark && !neededFailed_ && !pendingMark_.IsEmpty())
    {
        ClsChange::SetLastSynchronisation(pendingMark_);
        pendingMark_.Clear();
    }
}

bool ClsDataManager::InstallClientId(int64_t id)
{
    ClsString error;
    return AdoptClientId(id, error);
}

void ClsDataManager::ClientsReply(const ClsString& body)
{
    ClsClientSet incoming;
    if (!incoming.FromJson(body))
    {
        Log("Error: the device reply cannot be read: %s\n", incoming.error.CStr());
        return;
    }
    ClsClientSet local;
    local.Select(ClsString());
    if (!local.Synchronise(incoming, kSynchroniseAll))
        Log("Error: the device records cannot be stored\n");
    if (!incoming.IsEmpty())
        InstallClientId(incoming.First()->key);
}

void ClsDataManager::SessionsReply(const ClsString& body)
{
    ClsSessionSet sessions;
    if (!sessions.FromJson(body))
    {
        Log("Error: the sessions reply cannot be read: %s\n", sessions.error.CStr());
        return;
    }
    // Only an empty list says the device was signed out. Records that were all dropped (none had
    // an id) say nothing certain: the reply failed and changes nothing.
    if (sessions.IsEmpty() && sessions.dropped > 0)
    {
        Log("Error: the sessions reply cannot be read: no session in it has an id\n");
        return;
    }
    if (sessions.IsEmpty())
    {
        SignedOutElsewhere();
        return;
    }
    // The session this device is signed in with names the device; another device's session
    // must never give this one its id.
    const ClsPointer<ClsSession>* own = sessions.Lookup(ClsSession::GetCurrent()->id);
    const ClsSession& session = own != nullptr ? **own : *sessions.First()->value;
    if (session.idClient != 0)
        InstallClientId(session.idClient);
}

void ClsDataManager::SignedOutElsewhere()
{
    BackupBeforeLogout();
    ClsOnlinePrompts::Get().ShowMessage("Login", kLoggedOutText, ClsString());
    ClsSession::GetCurrent()->Delete();
    ClsSession::SetCurrent(ClsSession());
    ClsSettings::Instance()->Remove("session");
    ClearQueue();
}

void ClsDataManager::SettingsReply(const ClsString& body)
{
    ClsJson value;
    ClsString error;
    if (body.IsEmpty() || !ClsJsonParser().Parse(body, value, error))
    {
        ShowError("Failed to download settings");
        return;
    }
    const ClsJson::Members* members = value.GetMembers();
    if (members == nullptr)
        return;
    ClsSettings* settings = ClsSettings::Instance();
    bool updateShown = false;
    if (const ClsJson* warn = members->Lookup(ClsString("versionWarn")))
    {
        if (IsNewerVersion(JsonToString(*warn)))
        {
            ClsString link(ClsString("https://", WebHost()), "/download.htm");
            ClsOnlinePrompts::Get().ShowMessage(
                "Update", "There is a new version of Cantilune available.\n\nClick HERE to download.", link);
            updateShown = true;
        }
    }
    const ClsJson* news = members->Lookup(ClsString("news"));
    if (!updateShown && news != nullptr && !news->IsNull())
    {
        const ClsString text = JsonToString(*news);
        ClsString stored;
        if (!settings->GetString("news", stored) || stored != text)
        {
            settings->SetString("news", text);
            if (!text.IsEmpty())
                ClsOnlinePrompts::Get().ShowMessage("News", text, ClsString());
        }
    }
    if (const ClsJson* allow = members->Lookup(ClsString("allowRegister")))
        settings->SetString("allowRegister", JsonToString(*allow));
    if (const ClsJson* cutoff = members->Lookup(ClsString("changeCutoff")))
        settings->SetString("changeCutoff", JsonToString(*cutoff));
}

void ClsDataManager::RecordsReply(const ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsString& path = request.request.path;
    ClsString error;
    const ClsMergeResult result = MergeRecordSetReply(path, body, RecordSetFlags(path), error);
    RecordsMerged(request, result, error);
}

void ClsDataManager::RecordsMerged(const ClsDataManagerRequest& request, ClsMergeResult result,
                                   const ClsString& error)
{
    const ClsString& path = request.request.path;
    const ClsReplyTexts* texts = FindRecordReply(path);
    if (result != ClsMergeResult::kMerged)
    {
        Log("Error: reply of %s: %s\n", path.CStr(), error.CStr());
        if (texts->needed)
            neededFailed_ = true;
    }
    if (result == ClsMergeResult::kFailed)
        ShowError(texts->mergeFailed);
    else if (result == ClsMergeResult::kUnreadable && texts->unreadable != nullptr)
        ShowError(texts->unreadable);
    else if (result == ClsMergeResult::kMerged && path == "/users/")
    {
        ClsSession* current = ClsSession::GetCurrent();
        if (current->idUser != 0)
        {
            if (current->user.IsEmpty())
                current->user = ClsPointer<ClsUser>(new ClsUser());
            current->user->Load(current->idUser);
        }
    }
}

void ClsDataManager::SubscribablesReply(const ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsString& path = request.request.path;
    ClsString error;
    ClsMergeResult result = MergeRecordSetReply(path, body, RecordSetFlags(path), error);
    if (result == ClsMergeResult::kFailed)
        ShowError("Failed to insert or update tiers");
    if (result != ClsMergeResult::kMerged)
        return;
    // Tiers the reply lacks go in a merge of their own: one that plans still refer to cannot
    // go before the plans' reply, so it is tried once more after the rest of the batch.
    if (MergeRecordSetReply(path, body, kSynchroniseDelete, error) == ClsMergeResult::kMerged)
        return;
    if (!subscribablesRetried_)
    {
        subscribablesRetried_ = true;
        ClsDataManagerRequest again = request;
        again.resent = false;
        queue_.Append(again);
    }
    else
    {
        ShowError("Failed to download tiers");
    }
}

ClsArrangementSimpleSet& ClsDataManager::GetArrangements()
{
    ReadArrangements();
    arrangementsReadAt_ = ClsDatabase::WriteMark();
    return defaultArrangements_;
}

ClsArrangementSimpleSet& ClsDataManager::ReadArrangements()
{
    if (defaultArrangements_.IsEmpty())
    {
        defaultArrangements_.selectDefault = true;
        defaultArrangements_.selectUser = false;
        // The texts wait until a search or a grouping looks at them: reading them is most of a
        // large library's read, and the first frame needs only the rows.
        defaultArrangements_.selectTexts = false;
        defaultArrangements_.Select(ClsString());
        arrangementsReadAt_ = ClsDatabase::Instance()->MarkWrites();
        textsPending_ = true;
        // A read of texts still under way was for the set before.
        texts_.Forget();
    }
    return defaultArrangements_;
}

ClsArrangementSimpleSet& ClsDataManager::ReadArrangementTexts()
{
    ReadArrangements();
    if (textsPending_)
    {
        textsPending_ = false;
        // The read under way is waited for rather than repeated; without one (or when it
        // failed) they are read here.
        if (!texts_.Wait(defaultArrangements_))
            defaultArrangements_.SelectSongTexts();
    }
    return defaultArrangements_;
}

bool ClsDataManager::ReadArrangementTextsInBackground()
{
    ClsApplication* application = ClsApplication::GetInstance();
    ClsDatabase* database = ClsDatabase::Instance();
    if (!textsPending_ || texts_.IsRunning() || application == nullptr || !database->IsOpen())
        return false;
    return texts_.Start(&application->GetLoop(), this, kMessageTextsRead, defaultArrangements_, database->GetPath(),
                        kTextsBusyTimeoutMs);
}

bool ClsDataManager::ArrangementsAreStored()
{
    return !arrangementsReadAt_.IsEmpty() && arrangementsReadAt_ == ClsDatabase::Instance()->MarkWrites();
}

bool ClsDataManager::StartMerge(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody)
{
    ClsReplyMerge::Kind kind = ClsReplyMerge::Kind::kAccountSongs;
    if (!ClsReplyMerge::KindOf(request.request.path, kind) || freeBody == nullptr)
        return false;
    *freeBody = false;
    merge_ = std::make_unique<ClsReplyMerge>(kind, body, size);
    mergeRequest_ = request;
    mergeStart_ = GetTickCountMs();
    const int32_t generation = ++mergeGeneration_;
    ClsReplyMerge* merge = merge_.get();
    ClsApplication* application = ClsApplication::GetInstance();
    if (application != nullptr && mergeWorker_.Start(&application->GetLoop(), this, kMessageMergeRead,
                                                     [merge, generation]
                                                     {
                                                         merge->Read();
                                                         return generation;
                                                     }))
        return true;
    // No loop to come back to: read and stored here and now.
    Log("Warning: the reply of %s is read and stored at once\n", request.request.path.CStr());
    merge->Read();
    if (!merge->HasRead())
        merge->DropRest();
    while (!merge->StoreSlice(0))
    {
    }
    FinishMerge();
    return true;
}

bool ClsDataManager::StartRecordsMerge(const ClsDataManagerRequest& request, const void* body, size_t size,
                                       uint64_t start)
{
    const ClsString& path = request.request.path;
    ClsApplication* application = ClsApplication::GetInstance();
    ClsDatabase* database = ClsDatabase::Instance();
    if (application == nullptr || FindRecordReply(path) == nullptr || !RecordSetMergesOffLoop(path) ||
        mergeWorker_.IsRunning() || !database->Lend())
        return false;
    records_ = std::make_unique<RecordsMerge>();
    records_->request = request;
    records_->body = ClsString(body, size);
    records_->start = start;
    RecordsMerge* records = records_.get();
    const int32_t generation = ++mergeGeneration_;
    if (mergeWorker_.Start(&application->GetLoop(), this, kMessageRecordsStored,
                           [records, database, generation]
                           {
                               ClsDatabase::Loan loan(database);
                               const ClsString& replyPath = records->request.request.path;
                               records->result = MergeRecordSetReply(replyPath, records->body,
                                                                     RecordSetFlags(replyPath), records->error);
                               return generation;
                           }))
        return true;
    database->EndLoan();
    records_.reset();
    return false;
}

void ClsDataManager::OnRecordsStored(int32_t generation)
{
    // The late answer of a merge dropped meanwhile.
    if (records_ == nullptr || generation != mergeGeneration_)
        return;
    mergeWorker_.Finish();
    // Its thread waits for no more: it ends here, as a large reply's does.
    mergeWorker_.Abandon();
    std::unique_ptr<RecordsMerge> records = std::move(records_);
    RecordsMerged(records->request, records->result, records->error);
    StoreMarkAfter(records->request);
    CarryOn();
    // The reply's whole handling, as for a reply handled at once.
    Log("\t%lld\n", static_cast<long long>(GetTickCountMs() - records->start));
}

void ClsDataManager::OnMergeRead(int32_t generation)
{
    // The late answer of a merge dropped meanwhile.
    if (merge_ == nullptr || generation != mergeGeneration_)
        return;
    mergeWorker_.Finish();
    // Nothing of a reply that does not read is stored: it says nothing certain.
    if (!merge_->HasRead())
        merge_->DropRest();
    OnMergeSlice(generation);
}

void ClsDataManager::OnMergeSlice(int32_t generation)
{
    if (merge_ == nullptr || generation != mergeGeneration_)
        return;
    // The records are stored, a slice at a time on the worker, then the arrangements linked to
    // the songs before the sets take them, a slice at a time here.
    if (!merge_->IsStoreOver() && StoreSliceOnWorker(generation))
        return;
    // A slice the worker could not take is stored here, as the program's other writes are.
    if (!merge_->StoreSlice(kMergeSliceMs) || !merge_->LinkSlice(accountSongs_, kMergeSliceMs))
    {
        // The rest after whatever waits on the loop now (input, drawing, the network).
        ClsApplication* application = ClsApplication::GetInstance();
        if (application != nullptr && application->GetLoop().Post(this, kMessageMergeSlice, generation, 0))
            return;
        // The loop takes nothing more (shut-down): the rest is fetched again next time.
        Log("Error: the reply of %s could not be stored whole\n", mergeRequest_.request.path.CStr());
        DropMerge();
        return;
    }
    FinishMerge();
}

bool ClsDataManager::StoreSliceOnWorker(int32_t generation)
{
    ClsApplication* application = ClsApplication::GetInstance();
    ClsDatabase* database = ClsDatabase::Instance();
    if (application == nullptr)
        return false;
    if (!database->Lend())
    {
        Log("Warning: the database is in use; a slice of %s is stored on the application thread\n",
            mergeRequest_.request.path.CStr());
        return false;
    }
    ClsReplyMerge* merge = merge_.get();
    if (mergeWorker_.Start(&application->GetLoop(), this, kMessageMergeStored,
                           [merge, database, generation]
                           {
                               ClsDatabase::Loan loan(database);
                               merge->StoreSlice(kMergeSliceMs);
                               return generation;
                           }))
        return true;
    database->EndLoan();
    return false;
}

void ClsDataManager::OnMergeStored(int32_t generation)
{
    // The late answer of a merge dropped meanwhile.
    if (merge_ == nullptr || generation != mergeGeneration_)
        return;
    mergeWorker_.Finish();
    OnMergeSlice(generation);
}

void ClsDataManager::FinishMerge()
{
    // The merge's thread has answered its last piece and waits for no more: it ends here.
    mergeWorker_.Abandon();
    std::unique_ptr<ClsReplyMerge> merge = std::move(merge_);
    const ClsDataManagerRequest request = mergeRequest_;
    if (merge->HasFailed())
        ShowError(merge->StoreFailedText());
    // The sets take the reply's records, and the merge the sets' former ones, to free them.
    switch (merge->GetKind())
    {
    case ClsReplyMerge::Kind::kAccountSongs:
        accountSongs_.Swap(merge->GetSongs());
        if (!merge->HasRead())
            ShowError("Failed to download purchased songs");
        break;
    case ClsReplyMerge::Kind::kDefaultArrangements:
        arrangementsReadAt_ = ClsDatabase::WriteMark();
        // The reply carried the songs' texts with their rows.
        textsPending_ = false;
        texts_.Forget();
        // Linked in slices already, unless it was stored at once for want of a loop.
        merge->LinkSlice(accountSongs_, 0, SIZE_MAX);
        defaultArrangements_.Swap(merge->GetArrangements());
        if (!merge->HasRead())
            ShowError("Failed to download default arrangements");
        break;
    }
    Log("%s read and stored in %lld ms, %d slices, their commits %lld ms\n", request.request.path.CStr(),
        static_cast<long long>(GetTickCountMs() - mergeStart_), static_cast<int>(merge->GetSlices()),
        static_cast<long long>(merge->GetCommitMs()));
    RetireMerge(std::move(merge));
    StoreMarkAfter(request);
    CarryOn();
}

void ClsDataManager::DropMerge()
{
    if (merge_ != nullptr)
        merge_->Drop();
    // A reply of record sets on the worker is waited for: its one transaction ends either way.
    mergeWorker_.Abandon();
    merge_.reset();
    records_.reset();
}

void ClsDataManager::RetireMerge(std::unique_ptr<ClsReplyMerge> merge)
{
    // One left from before is freed whole: the loop gets to it after the next reply anyway.
    if (retired_ != nullptr)
        retired_->FreeSlice(0, SIZE_MAX);
    retired_ = std::move(merge);
    OnRetiredSlice();
}

void ClsDataManager::OnRetiredSlice()
{
    if (retired_ == nullptr)
        return;
    if (!retired_->FreeSlice(kMergeSliceMs))
    {
        ClsApplication* application = ClsApplication::GetInstance();
        if (application != nullptr && application->GetLoop().Post(this, kMessageRetiredSlice, 0, 0))
            return;
    }
    retired_.reset();
}

namespace
{
// "id IN (1,2,3)" of a set's ids; empty when the set is.
template <class Set> ClsString IdsCondition(const Set& set)
{
    ClsString condition;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
    {
        ClsString number;
        number.Format(condition.IsEmpty() ? "id IN (%lld" : ",%lld", static_cast<long long>(node->key));
        condition.Append(number);
    }
    if (!condition.IsEmpty())
        condition.Append(")");
    return condition;
}

// Fills each stored copy without content (songs without sections, arrangements without
// entries) from the reply's copy; one stored with content or not stored is left alone. All of
// it is one transaction, so a reply of thousands of objects is one write to disk, and a
// failure anywhere leaves the library as it was before the reply.
template <class Set> bool FillStoredWithoutContentInOneTransaction(Set& incoming, Set& local)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    for (auto* node = incoming.First(); node != nullptr; node = incoming.Next(node))
    {
        auto* stored = local.Lookup(node->key);
        if (stored == nullptr || !(*stored)->sections.IsEmpty())
            continue;
        if (!(*stored)->UpdateFrom(*node->value))
        {
            Log("Error: %lld not stored: %s\n", static_cast<long long>(node->key), (*stored)->error.CStr());
            database->AbortTransaction();
            return false;
        }
    }
    return database->EndTransaction();
}

// The same with room for the whole transaction in SQLite's page cache: with its usual 2 MiB,
// a reply of thousands of songs spills changed pages to the file half-way, each spill syncing
// the journal first. The cache has its usual size again afterwards, which frees the pages.
template <class Set> bool FillStoredWithoutContent(Set& incoming, Set& local)
{
    ClsDatabase* database = ClsDatabase::Instance();
    int32_t usual = 0;
    {
        ClsRecordset rs;
        if (!rs.Prepare("PRAGMA cache_size") || !rs.Next() || !rs.GetInt(0, usual))
            usual = 0;
    }
    if (usual != 0)
        database->Execute("PRAGMA cache_size = -65536");
    const bool ok = FillStoredWithoutContentInOneTransaction(incoming, local);
    if (usual != 0)
    {
        ClsString restore;
        restore.Format("PRAGMA cache_size = %d", static_cast<int>(usual));
        database->Execute(restore.CStr());
    }
    return ok;
}
} // namespace

void ClsDataManager::NeededSongsReply(const ClsString& body)
{
    ClsSongSet incoming;
    if (!incoming.FromJson(body))
    {
        Log("Error: the needed songs cannot be read: %s\n", incoming.error.CStr());
        neededFailed_ = true;
        return;
    }
    if (incoming.IsEmpty())
        return;
    // Only the songs of the reply are looked at.
    ClsSongSet local;
    if (!local.Select(IdsCondition(incoming)) || !FillStoredWithoutContent(incoming, local))
    {
        ShowError("Failed to save needed songs");
        neededFailed_ = true;
    }
}

void ClsDataManager::NeededArrangementsReply(const ClsString& body)
{
    ClsArrangementSet incoming;
    if (!incoming.FromJson(body))
    {
        Log("Error: the needed arrangements cannot be read: %s\n", incoming.error.CStr());
        neededFailed_ = true;
        return;
    }
    if (incoming.IsEmpty())
        return;
    ClsArrangementSet local;
    local.selectDefault = true;
    local.selectUser = true;
    local.selectNeeded = true;
    if (!local.Select(IdsCondition(incoming)) || !FillStoredWithoutContent(incoming, local))
    {
        ShowError("Failed to save needed arrangements");
        neededFailed_ = true;
    }
}

void ClsDataManager::ChangesReply(const ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsDateTime mark = ClsChange::GetLastSynchronisation();
    ClsString error;
    if (!ClsChangeList::ReceiveIncoming(body, error))
    {
        Log("Error: %s\n", error.CStr());
        ShowError("Failed to synchronize changes");
    }
    // Needed data that could not be stored is fetched again at the next synchronisation, and
    // the changes since the old mark with it.
    if (neededFailed_)
        ClsChange::SetLastSynchronisation(mark);
    neededFailed_ = false;
    pendingMark_.Clear();
    if (request.askDownload)
        MaybeAskDownload();
}

void ClsDataManager::MaybeAskDownload()
{
    if (downloadQuestionAsked_)
        return;
    ClsPlaylistSet playlists;
    playlists.Select(ClsString());
    int32_t missing = 0;
    for (auto* node = playlists.First(); node != nullptr; node = playlists.Next(node))
    {
        for (const ClsPointer<ClsPlaylistItem>& item : node->value->items)
        {
            if (!item->arrangement.IsEmpty() && !item->arrangement->song->downloaded)
                ++missing;
        }
    }
    if (missing == 0)
        return;
    downloadQuestionAsked_ = true;
    ClsList<ClsString> buttons;
    buttons.Append("Yes");
    buttons.Append("No");
    ClsOnlinePrompts::Get().AskQuestion(
        "Download", "Do you want to automatically download songs you have in any playlists?", buttons,
        [](int32_t button)
        {
            if (button == 0 && downloadPlaylistSongs != nullptr)
                downloadPlaylistSongs();
        });
}

void ClsDataManager::DeviceUnknown()
{
    ClsDatabase* database = ClsDatabase::Instance();
    const ClsString path = database->GetPath();
    database->Close();
    databaseClosed_ = true;
    if (!path.IsEmpty())
    {
        int32_t slash = -1;
        for (int32_t i = 0; i < static_cast<int32_t>(path.Length()); ++i)
        {
            if (path.CStr()[i] == '/')
                slash = i;
        }
        ClsString aside(path.Left(static_cast<size_t>(slash + 1)),
                        ClsDateTime::NowUtc().Format("client_%Y_%m_%d_%H_%M_%S.db"));
        // Its journal and WAL files go along: left behind, they would be played into the next
        // database of that name.
        ClsString failure;
        if (!ClsDatabase::MoveFiles(path, aside, failure))
            Log("Error: cannot move the database %s to %s: %s\n", path.CStr(), aside.CStr(), failure.CStr());
    }
    CloseConnection();
    ClearQueue();
    ClsList<ClsString> buttons;
    buttons.Append("Quit");
    ClsOnlinePrompts::Get().AskQuestion("Error", kDeviceUnknownText, buttons, [](int32_t) { RequestQuit(); });
}

bool ClsDataManager::RegisterClient()
{
    ClsLogScope scope("ClsDataManager::RegisterClient()\n");
    if (databaseClosed_)
        return false;
    int32_t version = 0;
    ClsSettings* settings = ClsSettings::Instance();
    settings->GetInt("version", version);

    ClsClientSet clients;
    clients.Select(ClsString());
    if (clients.IsEmpty())
    {
        ClsJson device;
        device.SetMember(ClsString("id"), ClsJson());
        device.SetMember(ClsString("name"), ClsJson(kServiceDeviceName));
        device.SetMember(ClsString("buildVersion"), ClsJson(kServiceBuildVersion));
        device.SetMember(ClsString("databaseVersion"), ClsJson(version));
        ClsString body;
        ClsJsonWriter().Write(device, body, false);
        Queue("", "POST", "/clients/", false, body);
    }
    else
    {
        ClsClient& device = *clients.First()->value;
        InstallClientId(device.id);
        if (device.buildVersion != kServiceBuildVersion || device.databaseVersion != version)
        {
            device.buildVersion = kServiceBuildVersion;
            device.databaseVersion = version;
            ClsJson json;
            device.ToJson(json);
            ClsString body;
            ClsJsonWriter().Write(json, body, false);
            ClsString path;
            path.Format("/clients/%lld", static_cast<long long>(device.id));
            Queue("", "PUT", path, false, body);
        }
    }

    // Kept whole: session ids outgrow 32 bits.
    int64_t sessionId = 0;
    if (settings->GetInt64("session", sessionId))
    {
        ClsSession* current = ClsSession::GetCurrent();
        current->id = sessionId;
        // A session that cannot be read (its row, its value or its user) is no session.
        if (!current->Load())
            ClsSession::SetCurrent(ClsSession());
    }
    const bool signedIn = !ClsSession::GetCurrent()->value.IsEmpty();
    if (signedIn)
    {
        Queue("sessions", "GET", "/sessions/", true);
        // The device the session belongs to; a session that names none is this device's.
        int64_t device = ClsSession::GetCurrent()->idClient;
        if (device == 0)
            device = ClsDatabase::Instance()->GetClientId();
        ClsString path;
        path.Format("/clients/%lld", static_cast<long long>(device));
        Queue("client", "GET", path, true);
    }
    Queue("settings", "GET", "/settings/", signedIn);
    Queue("currencies", "GET", "/currencies/", signedIn);
    Queue("countries", "GET", "/countries/", signedIn);
    Queue("subscribables", "GET", "/subscribables/", signedIn);
    Queue("price bands", "GET", "/priceBands/", signedIn);
    Queue("plans", "GET", "/plans/", signedIn);
    if (!IsInternetConnected())
        return true;
    return UserDataRequest();
}

bool ClsDataManager::UserDataRequest()
{
    if (databaseClosed_)
        return true;
    ClsList<ClsDataManagerTarget*> listeners;
    listeners.Assign(listeners_);
    for (ClsDataManagerTarget* listener : listeners)
        listener->OnDataRequested();
    const bool user = ClsSession::GetCurrent()->idUser != 0;
    if (user)
        Queue("users", "GET", "/users/", true);
    Queue("songs", "GET", "/songs/?simple=true", true);
    Queue("arrangements", "GET", "/arrangements/?idUser=0&simple=true", true);
    Queue("products", "GET", "/products/?purchased=true", true);
    if (user)
    {
        Queue("transactions", "GET", "/transactions/", true);
        Queue("subscriptions", "GET", "/subscriptions/", true);
    }
    OpenConnection();
    return true;
}

bool ClsDataManager::RefreshUser()
{
    NotifyDataChanged();
    if (!IsInternetConnected())
        return true;
    return UserDataRequest();
}

bool ClsDataManager::RequestSync(bool resetMark, bool askDownload)
{
    if (IsPlayerBusy())
        return true;
    syncTimer_.Stop();
    if (!resetMark && !askDownload)
    {
        ClsApplication* application = ClsApplication::GetInstance();
        if (application == nullptr)
            return false;
        return syncTimer_.Start(&application->GetLoop(), this, 0, kSyncDelayMs);
    }
    if (!IsInternetConnected())
        return true;
    if (resetMark)
        ClsChange::SetLastSynchronisation(ClsDateTime());
    return SyncRequest(askDownload);
}

bool ClsDataManager::OnMessage(int32_t type, int32_t data)
{
    if (type == kMessageMergeRead)
    {
        OnMergeRead(data);
        return true;
    }
    if (type == kMessageMergeSlice)
    {
        OnMergeSlice(data);
        return true;
    }
    if (type == kMessageMergeStored)
    {
        OnMergeStored(data);
        return true;
    }
    if (type == kMessageRecordsStored)
    {
        OnRecordsStored(data);
        return true;
    }
    if (type == kMessageTextsRead)
    {
        // Texts of a set since replaced are dropped, and those of a set read again are read
        // when asked for.
        if (texts_.Finish(data, defaultArrangements_))
        {
            textsPending_ = false;
            Log("ClsDataManager: the songs' texts were read in the background\n");
        }
        return true;
    }
    if (type == kMessageRetiredSlice)
    {
        OnRetiredSlice();
        return true;
    }
    if (IsPlayerBusy())
        return true;
    syncTimer_.Stop();
    if (IsInternetConnected())
        SyncRequest(false);
    return true;
}

void ClsDataManager::OnDownloadFinished(ClsArrangement*)
{
    NotifyDataChanged();
}

bool ClsDataManager::SessionRequest()
{
    if (!ClsSession::GetCurrent()->value.IsEmpty())
        Queue("sessions", "GET", "/sessions/", true);
    return true;
}

bool ClsDataManager::SyncRequest(bool askDownload)
{
    if (databaseClosed_)
        return true;
    const ClsDate today = ClsDate::TodayUtc();
    if (lastSessionCheck_ != today)
    {
        SessionRequest();
        lastSessionCheck_ = today;
    }
    // The mark is a moment of the web service's clock, never of this PC's: the service stamps
    // the changes it answers with its own, and a PC clock off by hours would otherwise make
    // every upload go again or let other devices' changes fall before the mark.
    ClsDateTime mark = ClsChange::GetLastSynchronisation();
    bool markFromService = false;
    if (!pendingMark_.IsEmpty())
    {
        // The needed data of a synchronisation still under way comes with it.
        mark = pendingMark_;
    }
    else if (markAwaited_)
    {
        markFromService = true;
    }
    else if (mark <= ClsChange::GetCutoff())
    {
        Queue("songs", "GET", "/songs/?needed=true", true);
        // The service's clock as it starts on the needed data: the changes after it come with
        // the upload below.
        queue_.Tail()->value.takesMark = true;
        Queue("arrangements", "GET", "/arrangements/?needed=true", true);
        Queue("arrangements", "GET", "/arrangements/?user=true", true);
        Queue("playlists", "GET", "/playlists/", true);
        // The mark moves once all of it was stored, so that a failure fetches it again.
        queue_.Tail()->value.storesMark = true;
        markAwaited_ = true;
        neededFailed_ = false;
        markFromService = true;
    }
    ClsString path;
    ClsString body;
    if (markFromService || ChangeUpload(mark, path, body))
    {
        Queue("changes", "PATCH", path, true, body);
        queue_.Tail()->value.askDownload = askDownload;
        queue_.Tail()->value.sinceFromMark = markFromService;
    }
    OpenConnection();
    return true;
}

bool ClsDataManager::ChangeUpload(const ClsDateTime& mark, ClsString& path, ClsString& body) const
{
    body = ClsString();
    if (!ClsChangeList::WriteOutgoingSince(mark, body))
        return false;
    path = ClsString("/changes/?since=", UrlEncode(mark.ToString()));
    return true;
}
