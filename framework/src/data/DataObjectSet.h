#pragma once

#include "core/List.h"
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

    void Add(const ClsPointer<T>& object) { this->Set(object->id, object); }

    // "Not Found" after a SelectById that found nothing.
    ClsString error;
    // Set when the set was read from JSON that did not carry it (its key missing or holding
    // something other than a list): such a copy says nothing about these rows, so
    // synchronising with it keeps the stored ones.
    bool notSent = false;
};
