#pragma once

#include "core/Json.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataObject.h"
#include "data/Database.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// What Synchronise may do to the database rows of a container (combined by or).
enum ClsSynchroniseFlags : int32_t
{
    kSynchroniseInsert = 1, // an object of the other container that is not here is inserted
    kSynchroniseUpdate = 2, // an object in both is brought up to date with UpdateFrom
    kSynchroniseDelete = 4, // an object here that the other container lacks is deleted
    kSynchroniseAll = 7
};

// The id of a record as the web service sent it: a positive JSON integer. Missing, null or 0
// mean none (found stays true, id 0); a negative, fractional, text or out-of-range id is
// refused (found false). An id beyond 64 bits reads as the largest integer and is refused too.
inline bool ClsJsonRecordId(const ClsJson& record, int64_t& id)
{
    id = 0;
    const ClsJson& value = record.GetMember(ClsString("id"));
    if (value.IsNull())
        return true;
    if (value.GetType() != ClsJson::kInteger)
        return false;
    id = value.GetInteger();
    return id >= 0 && id != INT64_MAX;
}

// Rows of one table keyed by id (101 buckets, chained): the map holds counted references, so
// an object lives while any container or pointer refers to it. Selecting adds to what the set
// holds; an object selected again replaces the one under its id.
template <class T> class ClsDataObjectSet : public ClsMap<int64_t, ClsPointer<T>>
{
public:
    using Object = T;
    using Map = ClsMap<int64_t, ClsPointer<T>>;

    ClsDataObjectSet() : Map(101) {}
    ClsDataObjectSet(const ClsDataObjectSet&) = default;
    ClsDataObjectSet& operator=(const ClsDataObjectSet&) = default;
    virtual ~ClsDataObjectSet() = default;

    // Adds the rows matching the WHERE text (fixed SQL and numbers the program formats itself,
    // never a value from outside) with their children. A statement that fails is logged and
    // simply yields no rows. A set class with a fixed restriction overrides this and joins its
    // restriction to the caller's text with " AND ".
    virtual bool Select(const ClsString& where)
    {
        if constexpr (ClsHasDataTable<T>)
        {
            T::Table().Select(where, ClsString(), [this](const ClsPointer<T>& object) { Add(object); });
            return true;
        }
        else
        {
            (void)where;
            return false;
        }
    }
    // Selects the row of the id. True when the set then holds exactly that one object, which
    // found receives; "Not Found" when the set holds no object of the id.
    virtual bool SelectById(int64_t id, ClsPointer<T>& found)
    {
        ClsString where;
        where.Format("id = %lld", static_cast<long long>(id));
        Select(where);
        if (this->Count() == 1 && this->First()->key == id)
        {
            found = this->First()->value;
            return true;
        }
        if (!this->Contains(id))
            error = "Not Found";
        return false;
    }
    // Selects the rows of the ids; an empty list runs no SQL.
    virtual bool SelectByIds(const ClsList<int64_t>& ids)
    {
        if (ids.IsEmpty())
            return true;
        ClsString where("id IN (");
        bool first = true;
        for (int64_t id : ids)
        {
            ClsString number;
            number.Format(first ? "%lld" : ",%lld", static_cast<long long>(id));
            where.Append(number);
            first = false;
        }
        where.Append(")");
        return Select(where);
    }
    // Request handling of the web service's own; unused here.
    virtual bool SelectByQuery() { return false; }
    virtual bool SelectIn() { return false; }
    virtual bool ParseOptions() { return false; }
    virtual bool CanSynchronise() { return false; }

    // Makes the database rows of this set's objects agree with the other set (typically parsed
    // from the web service, while this one was selected from the database), all or nothing in
    // one transaction. Neither set changes in memory.
    virtual bool Synchronise(ClsDataObjectSet& other, int32_t flags)
    {
        if (other.notSent)
            return true;
        ClsDatabase* database = ClsDatabase::Instance();
        if (!database->BeginTransaction())
            return false;
        bool ok = true;
        if ((flags & kSynchroniseDelete) != 0)
        {
            for (auto* node = this->First(); ok && node != nullptr; node = this->Next(node))
            {
                if (!other.Contains(node->key))
                    ok = node->value->Delete();
            }
        }
        for (auto* node = other.First(); ok && node != nullptr; node = other.Next(node))
        {
            if (ClsPointer<T>* mine = this->Lookup(node->key))
            {
                if ((flags & kSynchroniseUpdate) != 0)
                    ok = (*mine)->UpdateFrom(*node->value);
            }
            else if ((flags & kSynchroniseInsert) != 0)
            {
                ok = node->value->Insert();
            }
        }
        if (!ok)
        {
            database->AbortTransaction();
            return false;
        }
        return database->EndTransaction();
    }

    // False only when memory ran out (the set then lacks the object).
    bool Add(const ClsPointer<T>& object) { return this->Set(object->id, object); }

    // Reads a reply of the web service into this set: a JSON array of records, or one record.
    // Each element must be an object with a positive id or none; one without an id is dropped
    // (no later reply could name it again), and a later element with an id replaces an earlier
    // one. False, with the reason in error, when the text is empty or not JSON, is neither an
    // array nor an object, an element is not an object or has an id that is not a positive
    // integer, a lone object has no id, or a record does not read: a reply that says nothing
    // certain must never empty a table. The records read before a failure stay in the set.
    bool FromJson(const ClsString& text)
    {
        ClsJson value;
        if (text.IsEmpty())
            return FailReading("The reply is empty");
        ClsString parseError;
        if (!ClsJsonParser().Parse(text, value, parseError))
            return FailReading(parseError.CStr());
        // The parser leaves its target null for "[]" (and for "{}"): the text tells them apart.
        if (value.IsNull() && FirstSignificantByte(text) == '[')
            return true;
        if (value.GetType() == ClsJson::kArray)
        {
            for (uint32_t i = 0; i < value.Size(); ++i)
            {
                if (!ReadRecord(value.GetElement(i), true))
                    return false;
            }
            return true;
        }
        if (value.GetType() != ClsJson::kObject)
            return FailReading("The reply is not a record or a list of records");
        return ReadRecord(value, false);
    }

    // A reply at least this long is read in parts by FromJsonInParts, one a processor up to
    // kMostReadParts.
    static constexpr size_t kPartsFromBytes = 256 * 1024;
    static constexpr int32_t kMostReadParts = 4;

    // The same for a long reply of many records, read in pieces at once, each on a thread of its
    // own (the pieces' texts cut by SplitJsonArray): parsing and making the records of a large
    // reply (thousands of songs) is much of the time it takes to store it. The set ends as
    // FromJson leaves it, its records added in the reply's order; T::FromJson must touch nothing
    // but the record. A short reply, one that does not cut into pieces, or one with a piece that
    // does not read, is read by FromJson as a whole (which then says why it did not read).
    bool FromJsonInParts(const ClsString& text)
    {
        const int32_t parts = std::min(kMostReadParts, static_cast<int32_t>(std::thread::hardware_concurrency()));
        std::vector<ClsString> pieces;
        if (text.Length() < kPartsFromBytes || parts < 2 || !SplitJsonArray(text, parts, pieces))
            return FromJson(text);
        std::vector<Piece> read(pieces.size());
        std::vector<std::thread> threads;
        for (size_t index = 1; index < pieces.size(); ++index)
        {
            try
            {
                threads.emplace_back([&pieces, &read, index] { ReadPiece(pieces[index], read[index]); });
            }
            catch (const std::system_error&)
            {
                // No thread to be had: this one reads the piece too.
                ReadPiece(pieces[index], read[index]);
            }
        }
        ReadPiece(pieces[0], read[0]);
        for (std::thread& thread : threads)
            thread.join();
        for (const Piece& piece : read)
        {
            if (!piece.ok)
                return FromJson(text);
        }
        for (Piece& piece : read)
        {
            for (ClsPointer<T>& record : piece.records)
                Add(record);
            dropped += piece.dropped;
        }
        return true;
    }

    // How ReadEachPiece went.
    enum class PieceOutcome
    {
        kHandled,    // every piece read and handled
        kWhole,      // the text is for FromJson (short, or it does not cut): nothing was handled
        kUnreadable, // a piece did not read
        kRepeated,   // an id came twice: which of its records counts is known only at the end
        kRefused     // the handler refused a piece
    };
    // A long reply read in pieces of about kPieceBytes on up to kMostPieceReaders threads of
    // their own while this thread hands each piece's records, in the reply's order, to handle
    // as soon as that piece is read: storing the first records then overlaps reading the rest.
    // The records are added to the set piece by piece before they are handled (the set ends as
    // FromJson leaves it when every piece was read). Handling stops at the first piece that does
    // not read, holds an id seen before, or that handle refuses; the pieces after it are then
    // still read, so that the outcome says kUnreadable or kRepeated whenever the reply holds such
    // a piece anywhere. Each piece is written only by the one reader that took it until it is
    // marked read, and only this thread touches it afterwards; the readers are joined before the
    // call returns. T::FromJson must touch nothing but the record.
    static constexpr size_t kPieceBytes = 256 * 1024;
    static constexpr size_t kMostPieces = 64;
    static constexpr int32_t kMostPieceReaders = 3;
    template <class Handle> PieceOutcome ReadEachPiece(const char* text, size_t length, Handle handle)
    {
        const int32_t processors = static_cast<int32_t>(std::thread::hardware_concurrency());
        const int32_t readers = std::min(kMostPieceReaders, processors - 1);
        const size_t wanted = std::min(kMostPieces, length / kPieceBytes);
        std::vector<ClsString> pieces;
        if (length < kPartsFromBytes || readers < 1 || wanted < 2 ||
            !SplitJsonArray(text, length, static_cast<int32_t>(wanted), pieces))
            return PieceOutcome::kWhole;
        std::vector<Piece> read(pieces.size());
        // Which pieces are read (guarded by the mutex), the next piece for a reader to take, and
        // whether the readers are to stop taking pieces.
        std::vector<char> done(pieces.size(), 0);
        std::mutex mutex;
        std::condition_variable pieceDone;
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        auto reader = [&]
        {
            for (;;)
            {
                const size_t index = next.fetch_add(1);
                if (index >= pieces.size() || stop.load())
                    return;
                ReadPiece(pieces[index], read[index]);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    done[index] = 1;
                }
                pieceDone.notify_all();
            }
        };
        std::vector<std::thread> threads;
        for (int32_t i = 0; i < readers; ++i)
        {
            try
            {
                threads.emplace_back(reader);
            }
            catch (const std::system_error&)
            {
                break;
            }
        }
        PieceOutcome outcome = PieceOutcome::kHandled;
        for (size_t index = 0; index < pieces.size(); ++index)
        {
            if (threads.empty())
            {
                // No thread to be had: this one reads each piece before it handles it.
                ReadPiece(pieces[index], read[index]);
            }
            else
            {
                std::unique_lock<std::mutex> lock(mutex);
                pieceDone.wait(lock, [&] { return done[index] != 0; });
            }
            Piece& piece = read[index];
            pieces[index] = ClsString();
            if (!piece.ok)
            {
                outcome = PieceOutcome::kUnreadable;
                break;
            }
            for (const ClsPointer<T>& record : piece.records)
            {
                if (this->Contains(record->id))
                    outcome = PieceOutcome::kRepeated;
                else
                    Add(record);
            }
            dropped += piece.dropped;
            if (outcome == PieceOutcome::kHandled && !handle(piece.records))
                outcome = PieceOutcome::kRefused;
            piece.records.clear();
        }
        stop.store(true);
        for (std::thread& thread : threads)
            thread.join();
        return outcome;
    }

    // "Not Found" after a SelectById that found nothing; why a reply did not read.
    ClsString error;
    // Records of the replies read into this set that were dropped for having no id: a list
    // that comes out empty this way is not an empty list.
    uint32_t dropped = 0;
    // Set when the set was read from JSON that did not carry it (its key missing or holding
    // something other than a list): such a copy says nothing about these rows, so
    // synchronising with it keeps the stored ones.
    bool notSent = false;

private:
    // The records of one piece of a reply read apart (see FromJsonInParts).
    struct Piece
    {
        std::vector<ClsPointer<T>> records;
        uint32_t dropped = 0;
        bool ok = false;
    };

    // Reads one piece's text; everything the reading made but the records is gone on return.
    static void ReadPiece(const ClsString& text, Piece& piece)
    {
        ClsJson value;
        ClsString parseError;
        if (!ClsJsonParser().Parse(text, value, parseError) || value.GetType() != ClsJson::kArray)
            return;
        for (uint32_t i = 0; i < value.Size(); ++i)
        {
            ClsPointer<T> record;
            ClsString failure;
            if (!ReadOne(value.GetElement(i), true, record, failure))
                return;
            if (record.IsEmpty())
                ++piece.dropped;
            else
                piece.records.push_back(record);
        }
        piece.ok = true;
    }

    static char FirstSignificantByte(const ClsString& text)
    {
        const char* p = text.CStr();
        if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
            static_cast<unsigned char>(p[2]) == 0xBF)
            p += 3;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        return *p;
    }

    bool FailReading(const char* reason)
    {
        error = reason;
        return false;
    }

    bool ReadRecord(const ClsJson& element, bool inArray)
    {
        ClsPointer<T> record;
        if (!ReadOne(element, inArray, record, error))
            return false;
        if (record.IsEmpty())
            ++dropped;
        else
            Add(record);
        return true;
    }

    // One element of a reply as its record, left empty when the record has no id (dropped);
    // false with the reason when it does not read. Touches nothing of the set.
    static bool ReadOne(const ClsJson& element, bool inArray, ClsPointer<T>& result, ClsString& failure)
    {
        int64_t id = 0;
        if (element.GetType() != ClsJson::kObject)
        {
            failure = "A record of the reply is not an object";
            return false;
        }
        if (!ClsJsonRecordId(element, id))
        {
            failure = "A record of the reply has an id that is not a positive integer";
            return false;
        }
        if (id == 0 && !inArray)
        {
            failure = "The record of the reply has no id";
            return false;
        }
        ClsPointer<T> record(new T());
        if (!record->FromJson(element))
        {
            failure = record->error.IsEmpty() ? ClsString("A record of the reply cannot be read") : record->error;
            return false;
        }
        if (id == 0)
        {
            Log("Warning: a record without id dropped from a reply\n");
            return true;
        }
        // The id checked above is the one the record is kept under, whatever its reader made of it.
        record->id = id;
        result = record;
        return true;
    }
};
