#include "online/DataManager.h"

#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Json.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "model/ChangeList.h"
#include "model/Playlist.h"
#include "online/Client.h"
#include "online/ClientId.h"
#include "online/OnlinePrompts.h"
#include "online/ServiceVersion.h"
#include "online/Session.h"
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
constexpr char kConnectionFailed[] = "Connection to Cantilune server failed";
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

ClsDataManager::ClsDataManager() : store_(this)
{
    Log("ClsDataManager::ClsDataManager()\n");
    connection_.SetTarget(this, 0);
}

ClsDataManager::~ClsDataManager()
{
    Log("ClsDataManager::~ClsDataManager()\n");
    syncTimer_.Stop();
    store_.Drop();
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
    connection_.SetTarget(this, kLiveConnection);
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
        ClsOnlinePrompts::Get().ShowConnectionFailure(kConnectionFailed);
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
    if (head.writtenWhenSent)
    {
        // Built once: a resend after a lost connection goes as it went.
        head.writtenWhenSent = false;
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
    if (id == kForgottenConnection)
        return;
    if (queue_.IsEmpty())
    {
        CloseConnection();
        return;
    }
    // A reply is still being stored: the head request goes once it is.
    if (store_.IsStoring())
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
    ClsOnlinePrompts::Get().ShowConnectionFailure(kConnectionFailed);
    ClearQueue();
    CloseConnection();
    NotifyDataChanged();
}

void ClsDataManager::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    if (ok || id == kForgottenConnection)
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
        ShowRequestError(request, kTimedOut, std::strlen(kTimedOut), true);
    else
        ShowRequestError(request, body, size, true);
    ClearQueue();
    CarryOn();
}

void ClsDataManager::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                        bool* freeBody)
{
    const uint64_t start = GetTickCountMs();
    // The answer of a request of an account signed out since: no answer of the queue's head.
    if (id == kForgottenConnection)
        return;
    if (queue_.IsEmpty())
    {
        CloseConnection();
        return;
    }
    if (store_.IsStoring())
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
        ClsOnlinePrompts::Get().ResetConnectionFailures();
        if (request.takesMark && markAwaited_)
        {
            pendingMark_ = ServiceMark(*response);
            markAwaited_ = false;
        }
        if (store_.Start(request, body, size, freeBody, start))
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
    if (id == kForgottenConnection)
        connection_.SetTarget(this, kLiveConnection);
    if (!queue_.IsEmpty() && !connection_.IsOpen() && !store_.IsStoring())
        OpenConnection();
}

void ClsDataManager::ShowError(const char* text)
{
    ClsOnlinePrompts::Get().ShowMessage("Error", text, ClsString());
}

void ClsDataManager::ShowRequestError(const ClsDataManagerRequest& request, const void* body, size_t size,
                                      bool connectionFailure)
{
    const bool update = request.request.method == "POST" || request.request.method == "PUT";
    // The reply's text is shown as it came, never used as a format.
    ClsString text(update ? "Failed to update " : "Failed to retrieve ", request.name);
    text.Append("\n\nError; ");
    if (body != nullptr)
        text.Append(ClsString(body, size < kErrorBodyBytes ? size : kErrorBodyBytes));
    if (connectionFailure)
        ClsOnlinePrompts::Get().ShowConnectionFailure(text);
    else
        ClsOnlinePrompts::Get().ShowMessage("Error", text, ClsString());
}

void ClsDataManager::ClearQueue()
{
    queue_.Clear();
    pendingMark_.Clear();
    markAwaited_ = false;
    store_.ForgetNeeded();
}

void ClsDataManager::Stop()
{
    store_.Drop();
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
    if (path == "/sessions/")
    {
        SessionsReply(body);
    }
    else if (path == "/subscribables/")
    {
        if (!store_.StoreSubscribables(request, body))
        {
            ClsDataManagerRequest again = request;
            again.resent = false;
            queue_.Append(again);
        }
    }
    else if (StartsWith(path, "/changes/"))
    {
        ChangesReply(request, body);
    }
    else if (!store_.Store(request, body))
    {
        ClsOnlinePrompts::Get().ShowMessage("Error", ClsString("Unknown response ", path), ClsString());
    }
    StoreMarkAfter(request);
}

void ClsDataManager::OnReplyStored(const ClsDataManagerRequest& request, uint64_t start)
{
    StoreMarkAfter(request);
    CarryOn();
    // The reply's whole handling, as for a reply handled at once.
    if (start != 0)
        Log("\t%lld\n", static_cast<long long>(GetTickCountMs() - start));
}

void ClsDataManager::StoreMarkAfter(const ClsDataManagerRequest& request)
{
    if (request.storesMark && !store_.NeededFailed() && !pendingMark_.IsEmpty())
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
    sessionId_ = 0;
}

void ClsDataManager::ForgetAccount()
{
    Log("ClsDataManager::ForgetAccount(): %d requests dropped\n", static_cast<int>(queue_.Count()));
    sessionId_ = ClsSession::GetCurrent()->id;
    store_.Drop();
    ClearQueue();
    if (connection_.IsOpen())
    {
        connection_.SetTarget(this, kForgottenConnection);
        connection_.Close(kCloseTimeoutMs);
    }
}

void ClsDataManager::ChangesReply(const ClsDataManagerRequest& request, const ClsString& body)
{
    store_.StoreChanges(body, ClsChange::GetLastSynchronisation());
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
    sessionId_ = ClsSession::GetCurrent()->id;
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
    if (ClsSession::GetCurrent()->id != sessionId_)
        ForgetAccount();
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
    // The operator asked for this one and waits for it: its failure is shown, whatever was shown
    // before.
    ClsOnlinePrompts::Get().ResetConnectionFailures();
    if (resetMark)
        ClsChange::SetLastSynchronisation(ClsDateTime());
    return SyncRequest(askDownload);
}

bool ClsDataManager::OnMessage(int32_t, int32_t)
{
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
    // every upload go again or let other devices' changes fall before the mark. The upload
    // takes it as it goes out (SendHead): the mark of the needed data of a synchronisation
    // still under way, else the last exchange's.
    if (pendingMark_.IsEmpty() && !markAwaited_ && ClsChange::GetLastSynchronisation() <= ClsChange::GetCutoff())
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
        store_.ForgetNeeded();
    }
    Queue("changes", "PATCH", ClsString("/changes/"), true);
    queue_.Tail()->value.askDownload = askDownload;
    queue_.Tail()->value.writtenWhenSent = true;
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

