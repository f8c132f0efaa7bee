#pragma once

#include "core/DateTime.h"
#include "core/List.h"
#include "core/MessageLoop.h"
#include "core/String.h"
#include "core/Timer.h"
#include "model/ArrangementSimple.h"
#include "model/SongSimple.h"
#include "net/HttpMessage.h"
#include "net/SocketHttp.h"
#include "online/DataManagerRequest.h"
#include "online/DownloadManager.h"
#include "online/ReplyStore.h"

#include <cstdint>

// A listener of the data manager: told when the account's data is requested again and whenever
// data the manager deals with may have changed (a batch of requests ended or failed, a download
// finished). A listener registers itself on construction and leaves on destruction; listeners
// are told in the order they registered. Application thread only.
class ClsDataManagerTarget
{
public:
    ClsDataManagerTarget();
    virtual ~ClsDataManagerTarget();
    ClsDataManagerTarget(const ClsDataManagerTarget&) = delete;
    ClsDataManagerTarget& operator=(const ClsDataManagerTarget&) = delete;

    virtual void OnDataRequested() {}
    virtual void OnDataChanged() = 0;
};

// The one way to the web service for everything but login, device sessions and song downloads:
// it registers the device, checks the session, fetches the service's settings, the store's
// reference data and the account's records, uploads the change log and merges the replies into
// the database. Requests wait in a queue and go out strictly one at a time over one keep-alive
// HTTPS connection to the deployment's "WebHost"; one failed request (an answer outside 200 to
// 299, or a connection lost twice) drops the rest of its batch. Its reply store stores what comes
// back.
//
// A singleton of the application thread: every call, socket callback and timer tick runs there.
class ClsDataManager : public ClsSocketHttpTarget,
                       public ClsDownloadManagerTarget,
                       public ClsMessageTarget,
                       private ClsReplyStoreTarget
{
public:
    static constexpr uint64_t kCloseTimeoutMs = 60000;
    static constexpr int32_t kSyncDelayMs = 3000;
    static constexpr size_t kErrorBodyBytes = 100;

    // The manager, made on first use.
    static ClsDataManager* Instance();
    // Deletes the manager (at shut-down): its timer stops, its connection closes, listeners
    // are let go without being told.
    static void Free();
    static bool Exists();

    // Whether the arrangement player counts as busy (playing, or paused with a background);
    // synchronisation waits while it is. The player installs its check; without one the
    // player is never busy.
    using BusyCheck = bool (*)();
    static void SetPlayerBusyCheck(BusyCheck check);
    // What "Yes" to the offer to download the songs of the playlists does (the download manager
    // installs it).
    using DownloadPlaylistSongs = void (*)();
    static void SetDownloadPlaylistSongs(DownloadPlaylistSongs download);

    // Tells every listener OnDataChanged.
    bool NotifyDataChanged();

    // At start: registers the device (POST "/clients/" for a new database, PUT "/clients/<id>"
    // when its build or database version changed), checks a stored session ("/sessions/",
    // "/clients/<session's device>"), then queues the service's settings and reference data and,
    // when online, the account's data.
    bool RegisterClient();
    // The account's data again, for the user now signed in (or nobody): the listeners hear
    // OnDataChanged first, the requests go out when online. After a sign-out or a sign-in as
    // another account, what was asked for the account before goes first: its queued requests,
    // the reply being stored and the answer on its way (see ForgetAccount).
    bool RefreshUser();
    // Queues the account's data ("/users/", "/songs/?simple=true", ...) and opens the connection.
    bool UserDataRequest();
    // The default arrangements of the account's songs as last fetched, else as stored. A caller
    // may change what it is handed, so the set no longer counts as the stored copies.
    ClsArrangementSimpleSet& GetArrangements() { return store_.GetArrangements(); }
    // The same set for a caller that only reads it (the songs tab), which leaves it counting as
    // the stored copies while it is that.
    ClsArrangementSimpleSet& ReadArrangements() { return store_.ReadArrangements(); }
    // The same set with its songs' texts (lyrics, themes, genre...), read on the first call
    // after the set was read from the database: what a search or grouping by them asks for.
    ClsArrangementSimpleSet& ReadArrangementTexts() { return store_.ReadArrangementTexts(); }
    // Whether the set read from the database still waits for its songs' texts.
    bool ArrangementTextsPending() const { return store_.ArrangementTextsPending(); }
    // Starts reading the set's texts on a thread of their own when they still wait, so that they
    // are ready before a search or grouping asks for them (ReadArrangementTexts waits for that
    // read rather than reading them again). False when nothing was started.
    bool ReadArrangementTextsInBackground() { return store_.ReadArrangementTextsInBackground(); }
    // Whether such a read is under way.
    bool IsReadingArrangementTexts() const { return store_.IsReadingArrangementTexts(); }
    // Whether GetArrangements holds the database's own default arrangements as they stand: read
    // from it, with nothing written through the connection since. The songs tab then takes them
    // for the stored copies instead of reading every song a second time.
    bool ArrangementsAreStored() { return store_.ArrangementsAreStored(); }
    // The account's songs as last fetched.
    ClsSongSimpleSet& GetAccountSongs() { return store_.GetAccountSongs(); }

    // Asks for a synchronisation: with both flags false it runs 3000 ms after the last such
    // call, otherwise at once. resetMark fetches the needed data again. Nothing happens while
    // the player is busy or the machine is offline.
    bool RequestSync(bool resetMark, bool askDownload);
    // Queues one synchronisation: the daily session check, the needed data when due, and the
    // change upload; opens the connection.
    bool SyncRequest(bool askDownload);
    // Queues "/sessions/" when signed in.
    bool SessionRequest();

    void ClearQueue();
    // The logout or shut-down: the queue is dropped, the connection closed, the listeners told,
    // and the downloads cancelled.
    void Stop();
    // The requests waiting, the one being sent or awaited first.
    const ClsList<ClsDataManagerRequest>& GetQueue() const { return queue_; }
    // Whether the manager has stopped for good because the service does not know the device
    // (the database was closed and set aside).
    bool HasClosedDatabase() const { return databaseClosed_; }

    bool OnMessage(int32_t type, int32_t data) override;
    // A song arrived: the lists that show songs are told.
    void OnDownloadFinished(ClsArrangement* arrangement) override;

protected:
    void OnConnect(int32_t id, int32_t result) override;
    void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size, bool* freeBody) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    void OnClose(int32_t id, int32_t result) override;

private:
    friend class ClsDataManagerTarget;

    ClsDataManager();
    ~ClsDataManager() override;

    void Queue(const char* name, const char* method, const ClsString& path, bool cookie,
               const ClsString& body = ClsString());
    void OpenConnection();
    void CloseConnection();
    bool SendHead();
    // The change upload's target and body: the changes of the log since the mark.
    bool ChangeUpload(const ClsDateTime& mark, ClsString& path, ClsString& body) const;
    // A request answered with a failure: the request error box, and the rest of the batch goes.
    // A connection failure (no reply at all) is shown once until the service answers again.
    void ShowRequestError(const ClsDataManagerRequest& request, const void* body, size_t size,
                          bool connectionFailure = false);
    void ShowError(const char* text);
    // The connection went before the head request's reply: it goes once more on a new
    // connection; lost a second time, it is the request's failure. A request that timed out
    // fails at once, its box saying "timed out".
    void ConnectionLost(const void* body, size_t size);
    // After a reply was handled: the next request goes out, or the batch ends.
    void CarryOn();
    void Dispatch(ClsDataManagerRequest& request, const ClsString& body);
    // A reply its store took is stored: the mark may move, and the batch goes on.
    void OnReplyStored(const ClsDataManagerRequest& request, uint64_t start) override;
    // The mark a synchronisation's needed data sets, once its last reply was stored.
    void StoreMarkAfter(const ClsDataManagerRequest& request);
    void SessionsReply(const ClsString& body);
    void ChangesReply(const ClsDataManagerRequest& request, const ClsString& body);
    void MaybeAskDownload();
    void DeviceUnknown();
    void SignedOutElsewhere();
    // The signed-in account has changed: the requests queued for the one before (which carry its
    // cookie), the reply of it being stored (the catalogue's slices) and the answer of a request
    // on its way are dropped, so that nothing more of that account is stored and nothing asked
    // for it goes out under the new one. The connection closes; what it still reports is ignored.
    void ForgetAccount();
    bool IsPlayerBusy() const;
    // Installs a client id the web service sent; refuses one outside 1 to 2^31 - 1.
    bool InstallClientId(int64_t id);

    ClsSocketHttp connection_;
    ClsList<ClsDataManagerRequest> queue_;
    ClsList<ClsDataManagerTarget*> listeners_;
    ClsTimer syncTimer_;
    // The UTC day of the last daily session check; empty before the first.
    ClsDate lastSessionCheck_;
    bool downloadQuestionAsked_ = false;
    // The mark a synchronisation sets once its needed data is stored; empty when none waits.
    ClsDateTime pendingMark_;
    // Needed data is on its way whose first reply brings the pending mark.
    bool markAwaited_ = false;
    bool databaseClosed_ = false;
    // The session whose account the queued requests are for (0: nobody's).
    int64_t sessionId_ = 0;
    // The connection's target id: kLiveConnection, or kForgottenConnection once it was closed
    // under the requests of an account signed out since, until its close is reported.
    static constexpr int32_t kLiveConnection = 0;
    static constexpr int32_t kForgottenConnection = 1;
    // The request being sent was answered as failed already (through OnSentRequest).
    bool sendAnswered_ = false;
    // Stores the replies. While it stores one off the loop or in slices, the requests after it
    // wait, so replies are stored in the order they were asked for and the synchronisation's
    // mark moves only after everything before it is stored.
    ClsReplyStore store_;
};
