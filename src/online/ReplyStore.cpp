#include "online/ReplyStore.h"

#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Json.h"
#include "core/Log.h"
#include "data/Recordset.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "model/ChangeList.h"
#include "model/Song.h"
#include "online/Client.h"
#include "online/ClientId.h"
#include "online/OnlinePrompts.h"
#include "online/RecordSetMerges.h"
#include "online/ReplyMerge.h"
#include "online/ServiceVersion.h"
#include "online/Session.h"
#include "online/User.h"
#include "platform/TickCount.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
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
} // namespace

namespace
{
// What a needed-data reply of a synchronisation came to.
enum NeededOutcome : int32_t
{
    kNeededStored = 0,
    // The reply does not read: nothing of it is stored.
    kNeededUnreadable = 1,
    // The database refused it: nothing of it is stored.
    kNeededNotSaved = 2
};
} // namespace

// A needed-data reply stored on a thread of its own: the reply, the objects read from it and
// those selected to be filled, which all go to be freed on another once it is stored.
struct ClsReplyStore::NeededMerge
{
    NeededMerge() = default;
    NeededMerge(const NeededMerge&) = delete;
    NeededMerge& operator=(const NeededMerge&) = delete;
    ~NeededMerge() { std::free(reply); }

    ClsDataManagerRequest request;
    // The reply's bytes as the connection received them (allocated with malloc), taken over
    // rather than copied: a copy of tens of megabytes in fresh memory held the application
    // thread for a fifth of a second on a busy machine.
    void* reply = nullptr;
    size_t size = 0;
    bool songs = true;
    int32_t outcome = kNeededNotSaved;
    // When the reply came.
    uint64_t start = 0;
    ClsSongSet incomingSongs;
    ClsSongSet localSongs;
    ClsArrangementSet incomingArrangements;
    ClsArrangementSet localArrangements;
};

ClsReplyStore::ClsReplyStore(ClsReplyStoreTarget* target) : target_(target) {}

ClsReplyStore::~ClsReplyStore()
{
    Drop();
    freeWorker_.Abandon();
    texts_.Stop();
    Detach();
}

void ClsReplyStore::ShowError(const char* text)
{
    ClsOnlinePrompts::Get().ShowMessage("Error", text, ClsString());
}

void ClsReplyStore::ClientsReply(const ClsString& body)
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
    ClsString error;
    if (!incoming.IsEmpty())
        AdoptClientId(incoming.First()->key, error);
}

void ClsReplyStore::SettingsReply(const ClsString& body)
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

void ClsReplyStore::RecordsReply(const ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsString& path = request.request.path;
    ClsString error;
    const ClsMergeResult result = MergeRecordSetReply(path, body, RecordSetFlags(path), error);
    RecordsMerged(request, result, error);
}

void ClsReplyStore::RecordsMerged(const ClsDataManagerRequest& request, ClsMergeResult result,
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

bool ClsReplyStore::StoreSubscribables(const ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsString& path = request.request.path;
    ClsString error;
    ClsMergeResult result = MergeRecordSetReply(path, body, RecordSetFlags(path), error);
    if (result == ClsMergeResult::kFailed)
        ShowError("Failed to insert or update tiers");
    if (result != ClsMergeResult::kMerged)
        return true;
    // Tiers the reply lacks go in a merge of their own: one that plans still refer to cannot
    // go before the plans' reply, so it is tried once more after the rest of the batch.
    if (MergeRecordSetReply(path, body, kSynchroniseDelete, error) == ClsMergeResult::kMerged)
        return true;
    if (!subscribablesRetried_)
    {
        subscribablesRetried_ = true;
        return false;
    }
    ShowError("Failed to download tiers");
    return true;
}

ClsArrangementSimpleSet& ClsReplyStore::GetArrangements()
{
    ReadArrangements();
    arrangementsReadAt_ = ClsDatabase::WriteMark();
    return defaultArrangements_;
}

ClsArrangementSimpleSet& ClsReplyStore::ReadArrangements()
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

ClsArrangementSimpleSet& ClsReplyStore::ReadArrangementTexts()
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

bool ClsReplyStore::ReadArrangementTextsInBackground()
{
    ClsApplication* application = ClsApplication::GetInstance();
    ClsDatabase* database = ClsDatabase::Instance();
    if (!textsPending_ || texts_.IsRunning() || application == nullptr || !database->IsOpen())
        return false;
    return texts_.Start(&application->GetLoop(), this, kMessageTextsRead, defaultArrangements_, database->GetPath(),
                        kTextsBusyTimeoutMs);
}

bool ClsReplyStore::ArrangementsAreStored()
{
    return !arrangementsReadAt_.IsEmpty() && arrangementsReadAt_ == ClsDatabase::Instance()->MarkWrites();
}

bool ClsReplyStore::StartMerge(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody)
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

bool ClsReplyStore::StartRecordsMerge(const ClsDataManagerRequest& request, const void* body, size_t size,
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

void ClsReplyStore::OnRecordsStored(int32_t generation)
{
    // The late answer of a merge dropped meanwhile.
    if (records_ == nullptr || generation != mergeGeneration_)
        return;
    mergeWorker_.Finish();
    // Its thread waits for no more: it ends here, as a large reply's does.
    mergeWorker_.Abandon();
    std::unique_ptr<RecordsMerge> records = std::move(records_);
    RecordsMerged(records->request, records->result, records->error);
    target_->OnReplyStored(records->request, records->start);
}

void ClsReplyStore::OnMergeRead(int32_t generation)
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

void ClsReplyStore::OnMergeSlice(int32_t generation)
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
        Drop();
        return;
    }
    FinishMerge();
}

bool ClsReplyStore::StoreSliceOnWorker(int32_t generation)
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

void ClsReplyStore::OnMergeStored(int32_t generation)
{
    // The late answer of a merge dropped meanwhile.
    if (merge_ == nullptr || generation != mergeGeneration_)
        return;
    mergeWorker_.Finish();
    OnMergeSlice(generation);
}

void ClsReplyStore::FinishMerge()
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
    target_->OnReplyStored(request, 0);
}

void ClsReplyStore::Drop()
{
    if (merge_ != nullptr || records_ != nullptr || needed_ != nullptr)
        Log("ClsReplyStore::Drop(): the reply of %s is dropped\n",
            (merge_ != nullptr ? mergeRequest_ : records_ != nullptr ? records_->request : needed_->request)
                .request.path.CStr());
    if (merge_ != nullptr)
        merge_->Drop();
    // A reply of record sets or of needed data on a worker is waited for: its one transaction
    // ends either way.
    mergeWorker_.Abandon();
    neededWorker_.Abandon();
    merge_.reset();
    records_.reset();
    needed_.reset();
}

void ClsReplyStore::RetireMerge(std::unique_ptr<ClsReplyMerge> merge)
{
    // One left from before is freed whole: the loop gets to it after the next reply anyway.
    if (retired_ != nullptr)
        retired_->FreeSlice(0, SIZE_MAX);
    retired_ = std::move(merge);
    OnRetiredSlice();
}

void ClsReplyStore::OnRetiredSlice()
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
// Adds an id to "id IN (1,2,3" (begun by the first).
void AppendId(ClsString& condition, int64_t id)
{
    ClsString number;
    number.Format(condition.IsEmpty() ? "id IN (%lld" : ",%lld", static_cast<long long>(id));
    condition.Append(number);
}

// "id IN (1,2,3)" of a set's ids; empty when the set is.
template <class Set> ClsString IdsCondition(const Set& set)
{
    ClsString condition;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
        AppendId(condition, node->key);
    if (!condition.IsEmpty())
        condition.Append(")");
    return condition;
}

// Fills a stored copy without content (a song without sections, an arrangement without
// entries) from the reply's copy; one stored with content or not stored is left alone. False
// when the database refused it.
template <class Object> bool FillStored(ClsPointer<Object>* stored, Object& incoming, int64_t id)
{
    if (stored == nullptr || !(*stored)->sections.IsEmpty())
        return true;
    if ((*stored)->UpdateFrom(incoming))
        return true;
    Log("Error: %lld not stored: %s\n", static_cast<long long>(id), (*stored)->error.CStr());
    return false;
}

// Fills each stored copy without content from the reply's copy. All of it is one transaction,
// so a reply of thousands of objects is one write to disk, and a failure anywhere leaves the
// library as it was before the reply.
template <class Set> bool FillStoredWithoutContentInOneTransaction(Set& incoming, Set& local)
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
        return false;
    for (auto* node = incoming.First(); node != nullptr; node = incoming.Next(node))
    {
        if (!FillStored(local.Lookup(node->key), *node->value, node->key))
        {
            database->AbortTransaction();
            return false;
        }
    }
    return database->EndTransaction();
}

// Runs work with room for a whole transaction in SQLite's page cache: with its usual 2 MiB, a
// reply of thousands of songs spills changed pages to the file half-way, each spill syncing
// the journal first. The cache has its usual size again afterwards, which frees the pages.
template <class Work> bool WithRoomInCache(Work work)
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
    const bool ok = work();
    if (usual != 0)
    {
        ClsString restore;
        restore.Format("PRAGMA cache_size = %d", static_cast<int>(usual));
        database->Execute(restore.CStr());
    }
    return ok;
}

template <class Set> bool FillStoredWithoutContent(Set& incoming, Set& local)
{
    return WithRoomInCache([&] { return FillStoredWithoutContentInOneTransaction(incoming, local); });
}

// Selects the stored copies of a piece's records into local and fills them.
template <class Set>
bool FillPiece(const std::vector<ClsPointer<typename Set::Object>>& records, Set& local)
{
    ClsString condition;
    for (const ClsPointer<typename Set::Object>& record : records)
        AppendId(condition, record->id);
    if (condition.IsEmpty())
        return true;
    condition.Append(")");
    if (!local.Select(condition))
        return false;
    for (const ClsPointer<typename Set::Object>& record : records)
    {
        if (!FillStored(local.Lookup(record->id), *record, record->id))
            return false;
    }
    return true;
}

// Stores a long reply piece by piece as it is read (ReadEachPiece), in one transaction: the
// stored copies of the reply's first records are filled while the rest is still being read.
// They are filled in the reply's order rather than the set's. That writes the same rows
// whenever the reply gives every row its id, and the fill is redone whole (in the set's order,
// as a short reply is stored) when a row needs a new id, or when the reply holds an id twice,
// does not read or is refused, so that what comes of such a reply does not change either.
// False when the reply is to be stored whole: nothing of it is stored then, and the sets are
// empty again; otherwise outcome says how the storing went.
template <class Set>
bool StoreNeededInPieces(const char* reply, size_t length, Set& incoming, Set& local, const char* what,
                         int32_t& outcome)
{
    using PieceOutcome = typename Set::PieceOutcome;
    if (length < Set::kPartsFromBytes)
        return false;
    ClsDatabase* database = ClsDatabase::Instance();
    PieceOutcome read = PieceOutcome::kWhole;
    bool withheld = false;
    bool committed = false;
    bool begun = false;
    WithRoomInCache(
        [&]
        {
            begun = database->BeginTransaction();
            if (!begun)
                return false;
            database->WithholdIds(true);
            read = incoming.ReadEachPiece(reply, length,
                                          [&local](const std::vector<ClsPointer<typename Set::Object>>& records)
                                          { return FillPiece(records, local); });
            withheld = database->WasIdWithheld();
            database->WithholdIds(false);
            if (read == PieceOutcome::kHandled && !withheld)
            {
                committed = database->EndTransaction();
                return committed;
            }
            database->AbortTransaction();
            return false;
        });
    if (begun && read == PieceOutcome::kHandled && !withheld)
    {
        outcome = committed ? kNeededStored : kNeededNotSaved;
        return true;
    }
    if (begun && read != PieceOutcome::kWhole)
        Log("The needed %s are stored again whole: %s\n", what,
            withheld                                ? "a row needs a new id"
            : read == PieceOutcome::kRepeated       ? "an id comes twice"
            : read == PieceOutcome::kUnreadable     ? "a piece does not read"
                                                    : "a piece was refused");
    incoming.Clear();
    incoming.dropped = 0;
    local.Clear();
    return false;
}

// Reads the needed records of a reply (length bytes as they came) into incoming and fills the
// stored copies, selected into local, from them; on whichever thread holds the database.
template <class Set> int32_t StoreNeeded(const char* reply, size_t length, Set& incoming, Set& local, const char* what)
{
    int32_t outcome = kNeededStored;
    // A reply with a zero byte in it is read as the text before it, as it always was.
    if (std::memchr(reply, 0, length) == nullptr &&
        StoreNeededInPieces(reply, length, incoming, local, what, outcome))
        return outcome;
    if (!incoming.FromJsonInParts(ClsString(reply, length)))
    {
        Log("Error: the needed %s cannot be read: %s\n", what, incoming.error.CStr());
        return kNeededUnreadable;
    }
    if (incoming.IsEmpty())
        return kNeededStored;
    // Only the records of the reply are looked at.
    if (!local.Select(IdsCondition(incoming)) || !FillStoredWithoutContent(incoming, local))
        return kNeededNotSaved;
    return kNeededStored;
}

int32_t StoreNeededSongs(const char* reply, size_t length, ClsSongSet& incoming, ClsSongSet& local)
{
    return StoreNeeded(reply, length, incoming, local, "songs");
}

int32_t StoreNeededArrangements(const char* reply, size_t length, ClsArrangementSet& incoming,
                                ClsArrangementSet& local)
{
    local.selectDefault = true;
    local.selectUser = true;
    local.selectNeeded = true;
    return StoreNeeded(reply, length, incoming, local, "arrangements");
}
} // namespace

void ClsReplyStore::NeededStored(int32_t outcome, const char* notSavedText)
{
    if (outcome == kNeededStored)
        return;
    neededFailed_ = true;
    if (outcome == kNeededNotSaved)
        ShowError(notSavedText);
}

void ClsReplyStore::NeededSongsReply(const ClsString& body)
{
    auto needed = std::make_unique<NeededMerge>();
    NeededStored(StoreNeededSongs(body.CStr(), body.Length(), needed->incomingSongs, needed->localSongs),
                 "Failed to save needed songs");
    FreeOnThread(std::move(needed));
}

void ClsReplyStore::NeededArrangementsReply(const ClsString& body)
{
    auto needed = std::make_unique<NeededMerge>();
    NeededStored(
        StoreNeededArrangements(body.CStr(), body.Length(), needed->incomingArrangements, needed->localArrangements),
        "Failed to save needed arrangements");
    FreeOnThread(std::move(needed));
}

bool ClsReplyStore::StartNeededMerge(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody,
                                     uint64_t start)
{
    const ClsString& path = request.request.path;
    const bool songs = path == "/songs/?needed=true";
    if (!songs && path != "/arrangements/?needed=true")
        return false;
    ClsApplication* application = ClsApplication::GetInstance();
    ClsDatabase* database = ClsDatabase::Instance();
    if (application == nullptr || neededWorker_.IsRunning() || !database->Lend())
        return false;
    needed_ = std::make_unique<NeededMerge>();
    needed_->request = request;
    // The connection's buffer is taken when it may be, else copied.
    if (freeBody != nullptr)
    {
        needed_->reply = body;
    }
    else
    {
        needed_->reply = std::malloc(size > 0 ? size : 1);
        if (needed_->reply == nullptr)
        {
            database->EndLoan();
            needed_.reset();
            return false;
        }
        std::memcpy(needed_->reply, body, size);
    }
    needed_->size = size;
    needed_->songs = songs;
    needed_->start = start;
    NeededMerge* needed = needed_.get();
    const int32_t generation = ++mergeGeneration_;
    if (neededWorker_.Start(&application->GetLoop(), this, kMessageNeededStored,
                           [needed, database, generation]
                           {
                               ClsDatabase::Loan loan(database);
                               const char* reply = static_cast<const char*>(needed->reply);
                               needed->outcome =
                                   needed->songs
                                       ? StoreNeededSongs(reply, needed->size, needed->incomingSongs, needed->localSongs)
                                       : StoreNeededArrangements(reply, needed->size, needed->incomingArrangements,
                                                                 needed->localArrangements);
                               return generation;
                           }))
    {
        if (freeBody != nullptr)
            *freeBody = false;
        return true;
    }
    database->EndLoan();
    // The buffer stays the connection's, for the reply to be stored on the loop.
    if (freeBody != nullptr)
        needed_->reply = nullptr;
    needed_.reset();
    return false;
}

void ClsReplyStore::OnNeededStored(int32_t generation)
{
    // The late answer of a merge dropped meanwhile.
    if (needed_ == nullptr || generation != mergeGeneration_)
        return;
    neededWorker_.Finish();
    std::unique_ptr<NeededMerge> needed = std::move(needed_);
    NeededStored(needed->outcome, needed->songs ? "Failed to save needed songs" : "Failed to save needed arrangements");
    const ClsDataManagerRequest request = std::move(needed->request);
    const uint64_t start = needed->start;
    FreeOnThread(std::move(needed));
    target_->OnReplyStored(request, start);
}

void ClsReplyStore::FreeOnThread(std::unique_ptr<NeededMerge> needed)
{
    // The thread frees one at a time.
    if (freeWorker_.IsRunning())
    {
        toFree_.push_back(std::move(needed));
        return;
    }
    ClsApplication* application = ClsApplication::GetInstance();
    NeededMerge* garbage = needed.get();
    const int32_t generation = ++freeGeneration_;
    if (application != nullptr && freeWorker_.Start(&application->GetLoop(), this, kMessageNeededFreed,
                                                    [garbage, generation]
                                                    {
                                                        delete garbage;
                                                        return generation;
                                                    }))
        needed.release();
}

void ClsReplyStore::OnNeededFreed(int32_t generation)
{
    // The late answer of a freeing abandoned meanwhile.
    if (generation != freeGeneration_ || !freeWorker_.IsRunning())
        return;
    freeWorker_.Finish();
    if (toFree_.empty())
        return;
    std::unique_ptr<NeededMerge> next = std::move(toFree_.back());
    toFree_.pop_back();
    FreeOnThread(std::move(next));
}


bool ClsReplyStore::Start(const ClsDataManagerRequest& request, void* body, size_t size, bool* freeBody,
                          uint64_t start)
{
    return StartMerge(request, body, size, freeBody) || StartRecordsMerge(request, body, size, start) ||
           StartNeededMerge(request, body, size, freeBody, start);
}

bool ClsReplyStore::Store(const ClsDataManagerRequest& request, const ClsString& body)
{
    const ClsString& path = request.request.path;
    if (path.Length() >= 9 && std::memcmp(path.CStr(), "/clients/", 9) == 0)
        ClientsReply(body);
    else if (path == "/settings/")
        SettingsReply(body);
    else if (path == "/songs/?needed=true")
        NeededSongsReply(body);
    else if (path == "/arrangements/?needed=true")
        NeededArrangementsReply(body);
    else if (FindRecordReply(path) != nullptr)
        RecordsReply(request, body);
    else
        return false;
    return true;
}

void ClsReplyStore::StoreChanges(const ClsString& body, const ClsDateTime& markBefore)
{
    ClsString error;
    if (!ClsChangeList::ReceiveIncoming(body, error))
    {
        Log("Error: %s\n", error.CStr());
        ShowError("Failed to synchronize changes");
    }
    // Needed data that could not be stored is fetched again at the next synchronisation, and
    // the changes since the old mark with it.
    if (neededFailed_)
        ClsChange::SetLastSynchronisation(markBefore);
    neededFailed_ = false;
}

bool ClsReplyStore::OnMessage(int32_t type, int32_t data)
{
    switch (type)
    {
    case kMessageMergeRead:
        OnMergeRead(data);
        break;
    case kMessageMergeSlice:
        OnMergeSlice(data);
        break;
    case kMessageMergeStored:
        OnMergeStored(data);
        break;
    case kMessageRecordsStored:
        OnRecordsStored(data);
        break;
    case kMessageNeededStored:
        OnNeededStored(data);
        break;
    case kMessageNeededFreed:
        OnNeededFreed(data);
        break;
    case kMessageTextsRead:
        // Texts of a set since replaced are dropped, and those of a set read again are read
        // when asked for.
        if (texts_.Finish(data, defaultArrangements_))
        {
            textsPending_ = false;
            Log("ClsReplyStore: the songs' texts were read in the background\n");
        }
        break;
    case kMessageRetiredSlice:
        OnRetiredSlice();
        break;
    default:
        break;
    }
    return true;
}
