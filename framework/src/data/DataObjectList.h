#pragma once

#include "core/List.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataObject.h"
#include "data/DataObjectSet.h"
#include "data/Database.h"

#include <cstdint>

// Rows of one table in order (the order of a select's ORDER BY, or of an editor), as counted
// references. Selecting appends to what the list holds, so a row selected twice is there twice.
template <class T> class ClsDataObjectList : public ClsList<ClsPointer<T>>
{
public:
    using Object = T;
    using List = ClsList<ClsPointer<T>>;

    // Lists match thousands of rows by id without quadratic searching.
    static constexpr uint32_t kMatchBuckets = 10001;

    ClsDataObjectList() = default;
    ClsDataObjectList(const ClsDataObjectList&) = default;
    ClsDataObjectList& operator=(const ClsDataObjectList&) = default;
    virtual ~ClsDataObjectList() = default;

    // Appends the rows matching the WHERE text in the ORDER BY order (either may be empty),
    // with their children. Both texts are fixed SQL and numbers the program formats itself.
    virtual bool Select(const ClsString& where, const ClsString& orderBy)
    {
        if constexpr (ClsHasDataTable<T>)
        {
            T::Table().Select(where, orderBy, [this](const ClsPointer<T>& object) { this->Append(object); });
            return true;
        }
        else
        {
            (void)where;
            (void)orderBy;
            return false;
        }
    }
    // Selects the row of the id. True when the list then holds exactly that one object, which
    // found receives; "Not Found" when the list holds no object of the id.
    virtual bool SelectById(int64_t id, ClsPointer<T>& found)
    {
        ClsString where;
        where.Format("id = %lld", static_cast<long long>(id));
        Select(where, ClsString());
        if (this->Count() == 1 && this->Head()->value->id == id)
        {
            found = this->Head()->value;
            return true;
        }
        bool held = false;
        for (const ClsPointer<T>& object : *this)
            held = held || object->id == id;
        if (!held)
            error = "Not Found";
        return false;
    }
    // Request handling of the web service's own; unused here.
    virtual bool SelectByQuery() { return false; }
    virtual bool SelectIn() { return false; }
    virtual bool ParseOptions() { return false; }
    virtual bool CanSynchronise() { return false; }

    // As for sets: makes the database rows of this list's objects agree with the other list,
    // matching objects by id, all or nothing in one transaction. Neither list changes.
    virtual bool Synchronise(ClsDataObjectList& other, int32_t flags)
    {
        if (other.notSent)
            return true;
        ClsDatabase* database = ClsDatabase::Instance();
        if (!database->BeginTransaction())
            return false;
        bool ok = true;
        if ((flags & kSynchroniseDelete) != 0)
        {
            ClsMap<int64_t, bool> wanted(kMatchBuckets);
            for (const ClsPointer<T>& object : other)
                wanted.Set(object->id, true);
            for (auto* node = this->Head(); ok && node != nullptr; node = node->next)
            {
                if (!wanted.Contains(node->value->id))
                    ok = node->value->Delete();
            }
        }
        if (ok)
        {
            ClsMap<int64_t, ClsPointer<T>> mine(kMatchBuckets);
            for (const ClsPointer<T>& object : *this)
                mine.Set(object->id, object);
            for (auto* node = other.Head(); ok && node != nullptr; node = node->next)
            {
                if (ClsPointer<T>* stored = mine.Lookup(node->value->id))
                {
                    if ((flags & kSynchroniseUpdate) != 0)
                        ok = (*stored)->UpdateFrom(*node->value);
                }
                else if ((flags & kSynchroniseInsert) != 0)
                {
                    ok = node->value->Insert();
                }
            }
        }
        if (!ok)
        {
            database->AbortTransaction();
            return false;
        }
        return database->EndTransaction();
    }

    void Add(const ClsPointer<T>& object) { this->Append(object); }

    // Shares the other list's objects (they are not copied) and takes its error text. Copies
    // are meant to be of short lists: a long one is noted in the log.
    void Assign(const ClsDataObjectList& other)
    {
        if (this == &other)
            return;
        if (other.Count() >= 10)
            Log("Warning list copy\n");
        List::Assign(other);
        error = other.error;
        notSent = other.notSent;
    }

    // "Not Found" after a SelectById that found nothing.
    ClsString error;
    // As for sets: read from JSON that did not carry the list, so it says nothing about the
    // stored rows and synchronising with it keeps them.
    bool notSent = false;
};
