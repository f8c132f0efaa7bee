#pragma once

#include "core/Json.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataObject.h"
#include "data/Database.h"

#include <cstdint>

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
        int64_t id = 0;
        if (element.GetType() != ClsJson::kObject)
            return FailReading("A record of the reply is not an object");
        if (!ClsJsonRecordId(element, id))
            return FailReading("A record of the reply has an id that is not a positive integer");
        if (id == 0 && !inArray)
            return FailReading("The record of the reply has no id");
        ClsPointer<T> record(new T());
        if (!record->FromJson(element))
        {
            error = record->error.IsEmpty() ? ClsString("A record of the reply cannot be read") : record->error;
            return false;
        }
        if (id == 0)
        {
            Log("Warning: a record without id dropped from a reply\n");
            ++dropped;
            return true;
        }
        // The id checked above is the one the record is kept under, whatever its reader made of it.
        record->id = id;
        Add(record);
        return true;
    }
};
