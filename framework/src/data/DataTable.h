#pragma once

#include "core/DateTime.h"
#include "core/Json.h"
#include "core/List.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataObject.h"
#include "data/DataObjectList.h"
#include "data/DataObjectSet.h"
#include "data/Database.h"
#include "data/Recordset.h"

#include <cstdint>
#include <initializer_list>

// How a row class declares its table to the generic row operations: the table's name, its
// columns in INSERT order (the id comes first by itself) and its child tables. From that the
// table builds its statements once and reads, writes, selects, compares and converts rows to
// and from JSON the same way for every class:
//
//     const ClsDataTable<ClsSongFact>& ClsSongFact::Table()
//     {
//         static const ClsDataTable<ClsSongFact> table("SongFacts",
//             {{"idSong", &ClsSongFact::idSong}, {"name", &ClsSongFact::name},
//              {"value", &ClsSongFact::value}, {"sequence", &ClsSongFact::sequence}},
//             {}, "Error: Orphaned song fact %lld\n");
//         return table;
//     }
//
// Every value is bound as a statement parameter; only the table and column names, fixed SQL
// and numbers formatted here ever become SQL text.

// One column: its name (also its JSON key unless another is given) and the field it maps to.
template <class T> class ClsDataColumn
{
public:
    enum Flags : uint32_t
    {
        // A 0 is stored as NULL and NULL reads as 0 (optional references such as idUser).
        kNullWhenZero = 1,
        // A 64-bit number that is not a reference: JSON writes 0 as 0 rather than null.
        kNumber = 2,
        // Describes this device only (such as whether files were downloaded): stored and written
        // by the row's own Insert and Update, but never read from or written to JSON, and never
        // taken from another copy by UpdateFrom.
        kLocal = 4,
        // A credential (text only): stored in its protected form (see Recordset), never in the
        // clear; a stored value that cannot be opened reads as empty text.
        kProtected = 8,
    };

    ClsDataColumn(const char* name, int64_t T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kInt64, flags, jsonKey)
    {
        field_.int64 = field;
    }
    ClsDataColumn(const char* name, int32_t T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kInt32, flags, jsonKey)
    {
        field_.int32 = field;
    }
    ClsDataColumn(const char* name, bool T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kBool, flags, jsonKey)
    {
        field_.boolean = field;
    }
    ClsDataColumn(const char* name, double T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kDouble, flags, jsonKey)
    {
        field_.real = field;
    }
    ClsDataColumn(const char* name, ClsString T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kText, flags, jsonKey)
    {
        field_.text = field;
    }
    ClsDataColumn(const char* name, ClsDateTime T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kDateTime, flags, jsonKey)
    {
        field_.dateTime = field;
    }
    // Stored as its text "YYYY-MM-DD" (empty text for none); JSON the same, null for none.
    ClsDataColumn(const char* name, ClsDate T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kDate, flags, jsonKey)
    {
        field_.date = field;
    }
    ClsDataColumn(const char* name, ClsCalendarDate T::*field, uint32_t flags = 0, const char* jsonKey = nullptr)
        : ClsDataColumn(name, Kind::kCalendarDate, flags, jsonKey)
    {
        field_.calendarDate = field;
    }

    const char* Name() const { return name_; }
    const char* JsonKey() const { return jsonKey_; }
    bool IsLocal() const { return (flags_ & kLocal) != 0; }

    void Copy(T& to, const T& from) const
    {
        switch (kind_)
        {
        case Kind::kInt64:
            to.*field_.int64 = from.*field_.int64;
            break;
        case Kind::kInt32:
            to.*field_.int32 = from.*field_.int32;
            break;
        case Kind::kBool:
            to.*field_.boolean = from.*field_.boolean;
            break;
        case Kind::kDouble:
            to.*field_.real = from.*field_.real;
            break;
        case Kind::kText:
            to.*field_.text = from.*field_.text;
            break;
        case Kind::kDateTime:
            to.*field_.dateTime = from.*field_.dateTime;
            break;
        case Kind::kDate:
            to.*field_.date = from.*field_.date;
            break;
        case Kind::kCalendarDate:
            to.*field_.calendarDate = from.*field_.calendarDate;
            break;
        }
    }
    bool Maps(int64_t T::*field) const { return kind_ == Kind::kInt64 && field_.int64 == field; }

    bool Bind(ClsRecordset& rs, int32_t index, const T& row) const
    {
        switch (kind_)
        {
        case Kind::kInt64:
            return rs.BindInt64(index, row.*field_.int64, (flags_ & kNullWhenZero) != 0);
        case Kind::kInt32:
            return rs.BindInt(index, row.*field_.int32);
        case Kind::kBool:
            return rs.BindBool(index, row.*field_.boolean);
        case Kind::kDouble:
            return rs.BindDouble(index, row.*field_.real);
        case Kind::kText:
            if ((flags_ & kProtected) != 0)
                return rs.BindProtectedText(index, row.*field_.text, name_);
            return rs.BindText(index, row.*field_.text);
        case Kind::kDateTime:
            return rs.BindDateTime(index, row.*field_.dateTime);
        case Kind::kDate:
            return rs.BindText(index, (row.*field_.date).ToString());
        case Kind::kCalendarDate:
            return rs.BindText(index, (row.*field_.calendarDate).ToString());
        }
        return false;
    }

    // A refused type is logged by the recordset and leaves the field at its default. With
    // borrowText a text (other than a credential) points into the statement's current row
    // instead of being copied (see ClsRecordset::BorrowText).
    bool Read(ClsRecordset& rs, int32_t index, T& row, bool borrowText = false) const
    {
        switch (kind_)
        {
        case Kind::kInt64:
            return rs.GetInt64(index, row.*field_.int64, (flags_ & kNullWhenZero) != 0);
        case Kind::kInt32:
            return rs.GetInt(index, row.*field_.int32);
        case Kind::kBool:
            return rs.GetBool(index, row.*field_.boolean);
        case Kind::kDouble:
            return rs.GetDouble(index, row.*field_.real);
        case Kind::kText:
            if ((flags_ & kProtected) != 0)
                return rs.GetProtectedText(index, row.*field_.text, name_);
            return borrowText ? rs.BorrowText(index, row.*field_.text) : rs.GetText(index, row.*field_.text);
        case Kind::kDateTime:
            return rs.GetDateTime(index, row.*field_.dateTime);
        case Kind::kDate:
            return rs.GetDate(index, row.*field_.date);
        case Kind::kCalendarDate:
            return rs.GetCalendarDate(index, row.*field_.calendarDate);
        }
        return false;
    }

    ClsJson ToJson(const T& row) const
    {
        switch (kind_)
        {
        case Kind::kInt64:
            if ((flags_ & kNumber) != 0)
                return ClsJson(row.*field_.int64);
            return ClsJson::FromId(row.*field_.int64);
        case Kind::kInt32:
            return ClsJson(row.*field_.int32);
        case Kind::kBool:
            return ClsJson(row.*field_.boolean);
        case Kind::kDouble:
            return ClsJson(row.*field_.real);
        case Kind::kText:
            return ClsJson(row.*field_.text);
        case Kind::kDateTime:
            return ClsJson::FromTimestamp(row.*field_.dateTime);
        case Kind::kDate:
            return ClsJson::FromDate(row.*field_.date);
        case Kind::kCalendarDate:
            return ClsJson::FromCalendarDate(row.*field_.calendarDate);
        }
        return ClsJson();
    }

    void FromJson(T& row, const ClsJson& value) const
    {
        switch (kind_)
        {
        case Kind::kInt64:
            row.*field_.int64 = JsonToInt64(value);
            break;
        case Kind::kInt32:
            row.*field_.int32 = JsonToInt(value);
            break;
        case Kind::kBool:
            row.*field_.boolean = JsonToBool(value);
            break;
        case Kind::kDouble:
            row.*field_.real = JsonToDouble(value);
            break;
        case Kind::kText:
            row.*field_.text = JsonToString(value);
            break;
        case Kind::kDateTime:
            row.*field_.dateTime = JsonToDateTime(value);
            break;
        case Kind::kDate:
            row.*field_.date = JsonToDate(value);
            break;
        case Kind::kCalendarDate:
            row.*field_.calendarDate = JsonToCalendarDate(value);
            break;
        }
    }

    // Texts byte for byte, doubles by ordinary equality (a NaN never equals anything).
    bool Same(const T& a, const T& b) const
    {
        switch (kind_)
        {
        case Kind::kInt64:
            return a.*field_.int64 == b.*field_.int64;
        case Kind::kInt32:
            return a.*field_.int32 == b.*field_.int32;
        case Kind::kBool:
            return a.*field_.boolean == b.*field_.boolean;
        case Kind::kDouble:
            return a.*field_.real == b.*field_.real;
        case Kind::kText:
            return a.*field_.text == b.*field_.text;
        case Kind::kDateTime:
            return a.*field_.dateTime == b.*field_.dateTime;
        case Kind::kDate:
            return a.*field_.date == b.*field_.date;
        case Kind::kCalendarDate:
        {
            const ClsCalendarDate& x = a.*field_.calendarDate;
            const ClsCalendarDate& y = b.*field_.calendarDate;
            return x.year == y.year && x.month == y.month && x.day == y.day;
        }
        }
        return false;
    }

private:
    enum class Kind : int32_t
    {
        kInt64,
        kInt32,
        kBool,
        kDouble,
        kText,
        kDateTime,
        kDate,
        kCalendarDate
    };
    union Field
    {
        int64_t T::*int64;
        int32_t T::*int32;
        bool T::*boolean;
        double T::*real;
        ClsString T::*text;
        ClsDateTime T::*dateTime;
        ClsDate T::*date;
        ClsCalendarDate T::*calendarDate;
    };

    ClsDataColumn(const char* name, Kind kind, uint32_t flags, const char* jsonKey)
        : name_(name), jsonKey_(jsonKey != nullptr ? jsonKey : name), kind_(kind), flags_(flags)
    {
    }

    const char* name_;
    const char* jsonKey_;
    Kind kind_;
    uint32_t flags_;
    Field field_{};
};

// One child table of row class T: the children are the rows whose owner column holds the
// owner's id, kept in a container member of the owner.
template <class T> class ClsDataChildLink
{
public:
    virtual ~ClsDataChildLink() = default;

    // Inserts the owner's children after the owner row, each given the owner's id (and, when
    // the link numbers them, its 0-based position); the first failure stops.
    virtual bool Insert(T& owner) const = 0;
    // Brings the stored children of the owner in line with those in memory (insert new ones,
    // update changed ones, delete those gone), as written in the child objects.
    virtual bool UpdateStored(T& owner) const = 0;
    // The stored owner's children are brought in line with the other copy's.
    virtual bool SynchroniseFrom(T& stored, T& other) const = 0;
    // Deletes the children (grandchildren first) whose owner column matches the condition
    // ("= 12" or "IN (SELECT id FROM ... WHERE ...)").
    virtual bool Delete(const ClsString& ownerCondition) const = 0;
    // Selects the children of the owners matching the condition (empty: of every owner) and
    // hands each to its owner among those given; a child without one is logged and dropped.
    virtual void Load(const ClsString& ownerCondition, const ClsMap<int64_t, T*>& owners) const = 0;
    virtual void FromJson(T& owner, const ClsJson& in) const = 0;
    virtual void ToJson(const T& owner, ClsJson& out) const = 0;
    virtual bool Same(const T& a, const T& b) const = 0;
};

// Whether a JSON object carries the child list under key. The JSON reader leaves "[]" as null,
// so null is the empty list; a missing key, or a value of any other type, carries nothing, and
// the stored children stay as they are.
inline bool ClsJsonCarriesList(const ClsJson& in, const char* key)
{
    const ClsJson::Members* members = in.GetMembers();
    const ClsJson* value = members != nullptr ? members->Lookup(ClsString(key)) : nullptr;
    return value != nullptr && (value->GetType() == ClsJson::kArray || value->IsNull());
}

// Container helpers shared by the child links: lists keep order, sets key by id.
template <class C> void ClsDataContainerAdd(ClsDataObjectList<C>& list, const ClsPointer<C>& object)
{
    list.Append(object);
}
template <class C> void ClsDataContainerAdd(ClsDataObjectSet<C>& set, const ClsPointer<C>& object)
{
    set.Set(object->id, object);
}
template <class C>
void ClsDataContainerSelect(ClsDataObjectList<C>& list, const ClsString& where, const ClsString& orderBy)
{
    list.Select(where, orderBy);
}
template <class C>
void ClsDataContainerSelect(ClsDataObjectSet<C>& set, const ClsString& where, const ClsString&)
{
    set.Select(where);
}
// The containers hand out their references as they are: the objects stay writable through a
// const container.
template <class C, class F> void ClsDataContainerEach(const ClsDataObjectList<C>& list, F visit)
{
    int32_t position = 0;
    for (auto* node = list.Head(); node != nullptr; node = node->next)
    {
        if (!visit(node->value, position++))
            return;
    }
}
template <class C, class F> void ClsDataContainerEach(const ClsDataObjectSet<C>& set, F visit)
{
    int32_t position = 0;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node))
    {
        if (!visit(node->value, position++))
            return;
    }
}
template <class C> bool ClsDataContainerSame(const ClsDataObjectList<C>& a, const ClsDataObjectList<C>& b)
{
    // A copy that did not carry the children says nothing against the stored ones.
    if (a.notSent || b.notSent)
        return true;
    if (a.Count() != b.Count())
        return false;
    for (auto *x = a.Head(), *y = b.Head(); x != nullptr; x = x->next, y = y->next)
    {
        if (!C::Table().Same(*x->value, *y->value))
            return false;
    }
    return true;
}
template <class C> bool ClsDataContainerSame(const ClsDataObjectSet<C>& a, const ClsDataObjectSet<C>& b)
{
    // A copy that did not carry the children says nothing against the stored ones.
    if (a.notSent || b.notSent)
        return true;
    if (a.Count() != b.Count())
        return false;
    for (auto* node = a.First(); node != nullptr; node = a.Next(node))
    {
        const ClsPointer<C>* other = b.Lookup(node->key);
        if (other == nullptr || !C::Table().Same(*node->value, **other))
            return false;
    }
    return true;
}

template <class T, class Container> class ClsDataChildren final : public ClsDataChildLink<T>
{
public:
    using C = typename Container::Object;

    ClsDataChildren(Container T::*container, const char* jsonKey, int64_t C::*ownerField, const char* orderBy,
                    int32_t C::*numberField)
        : container_(container), jsonKey_(jsonKey), ownerField_(ownerField), orderBy_(orderBy),
          numberField_(numberField), ownerColumn_(C::Table().ColumnOf(ownerField))
    {
    }

    bool Insert(T& owner) const override
    {
        bool ok = true;
        ClsDataContainerEach(owner.*container_,
                             [&](ClsPointer<C>& child, int32_t position)
                             {
                                 (*child).*ownerField_ = owner.id;
                                 if (numberField_ != nullptr)
                                     (*child).*numberField_ = position;
                                 ok = child->Insert();
                                 return ok;
                             });
        return ok;
    }

    bool UpdateStored(T& owner) const override
    {
        if ((owner.*container_).notSent)
            return true;
        Container stored;
        ClsString where;
        where.Format("%s = %lld", ownerColumn_, static_cast<long long>(owner.id));
        ClsDataContainerSelect(stored, where, ClsString(orderBy_ != nullptr ? orderBy_ : ""));
        return stored.Synchronise(owner.*container_, kSynchroniseAll);
    }

    bool SynchroniseFrom(T& stored, T& other) const override
    {
        return (stored.*container_).Synchronise(other.*container_, kSynchroniseAll);
    }

    bool Delete(const ClsString& ownerCondition) const override
    {
        ClsString where;
        where.Format("%s %s", ownerColumn_, ownerCondition.CStr());
        return C::Table().DeleteWhere(where);
    }

    void Load(const ClsString& ownerCondition, const ClsMap<int64_t, T*>& owners) const override
    {
        ClsString where;
        if (!ownerCondition.IsEmpty())
            where.Format("%s %s", ownerColumn_, ownerCondition.CStr());
        ClsString orderBy(ownerColumn_);
        if (orderBy_ != nullptr && *orderBy_ != 0)
        {
            orderBy.Append(", ");
            orderBy.Append(orderBy_);
        }
        C::Table().Select(where, orderBy,
                          [&](const ClsPointer<C>& child)
                          {
                              T* const* owner = owners.Lookup((*child).*ownerField_);
                              if (owner == nullptr)
                                  C::Table().LogOrphan(child->id);
                              else
                                  ClsDataContainerAdd((*owner)->*container_, child);
                          });
    }

    void FromJson(T& owner, const ClsJson& in) const override
    {
        Container& children = owner.*container_;
        children.Clear();
        children.notSent = !ClsJsonCarriesList(in, jsonKey_);
        const ClsJson& array = in.GetMember(jsonKey_);
        for (uint32_t i = 0; i < array.Size(); ++i)
        {
            ClsPointer<C> child(new C());
            child->FromJson(array.GetElement(i));
            ClsDataContainerAdd(children, child);
        }
    }

    void ToJson(const T& owner, ClsJson& out) const override
    {
        // What was not received is not sent on as an empty list.
        if ((owner.*container_).notSent)
            return;
        ClsJson array;
        array.SetType(ClsJson::kArray);
        uint32_t index = 0;
        ClsDataContainerEach(owner.*container_,
                             [&](ClsPointer<C>& child, int32_t)
                             {
                                 child->ToJson(array.GetOrAddElement(index++));
                                 return true;
                             });
        out.SetMember(ClsString(jsonKey_), std::move(array));
    }

    bool Same(const T& a, const T& b) const override
    {
        return ClsDataContainerSame(a.*container_, b.*container_);
    }

private:
    Container T::*container_;
    const char* jsonKey_;
    int64_t C::*ownerField_;
    const char* orderBy_;
    int32_t C::*numberField_;
    const char* ownerColumn_;
};

// A child table of T kept in the container member: its JSON key, the child's owner field, the
// child columns that order the children of one owner (may be null), and, when the children
// are numbered as they are inserted with their owner, the field that takes the position.
template <class T, class Container>
ClsDataChildLink<T>* ClsDataChildTable(Container T::*container, const char* jsonKey,
                                       int64_t Container::Object::*ownerField, const char* orderBy = nullptr,
                                       int32_t Container::Object::*numberField = nullptr)
{
    return new ClsDataChildren<T, Container>(container, jsonKey, ownerField, orderBy, numberField);
}

template <class T> class ClsDataTable
{
public:
    // The orphan format names a child row (its id as %lld) whose owner was not loaded with it.
    ClsDataTable(const char* name, std::initializer_list<ClsDataColumn<T>> columns,
                 std::initializer_list<ClsDataChildLink<T>*> children = {},
                 const char* orphanFormat = nullptr)
        : name_(name), orphanFormat_(orphanFormat)
    {
        // Fails to compile when the class's table was looked for before the class was complete.
        static_assert(ClsHasDataTable<T>, "a row class declares static const ClsDataTable<T>& Table()");
        for (const ClsDataColumn<T>& column : columns)
            columns_.Append(column);
        for (ClsDataChildLink<T>* child : children)
            children_.Append(child);
        BuildStatements();
    }
    ~ClsDataTable()
    {
        for (ClsDataChildLink<T>* child : children_)
            delete child;
    }
    ClsDataTable(const ClsDataTable&) = delete;
    ClsDataTable& operator=(const ClsDataTable&) = delete;

    const char* Name() const { return name_; }
    bool HasChildren() const { return !children_.IsEmpty(); }
    // "SELECT id, a, b FROM Table", "INSERT INTO Table(id, a, b) VALUES(?, ?, ?)",
    // "UPDATE Table SET a = ?, b = ? WHERE id = ?".
    const ClsString& SelectSql() const { return selectSql_; }
    const ClsString& InsertSql() const { return insertSql_; }
    const ClsString& UpdateSql() const { return updateSql_; }

    // The column name of a 64-bit field ("" when the table has none for it).
    const char* ColumnOf(int64_t T::*field) const
    {
        for (const ClsDataColumn<T>& column : columns_)
        {
            if (column.Maps(field))
                return column.Name();
        }
        return "";
    }

    void LogOrphan(int64_t id) const
    {
        if (orphanFormat_ != nullptr)
            Log(orphanFormat_, static_cast<long long>(id));
        else
            Log("Error: Orphaned row %lld of %s\n", static_cast<long long>(id), name_);
    }

    // Gives the row its id and writes it (children not included).
    bool InsertRow(T& row) const
    {
        if (!ClsDatabase::Instance()->NextId(name_, row.id))
            return Fail(row, "Failed to allocate an id in ");
        ClsRecordset rs;
        bool ok = rs.Prepare(insertSql_) && rs.BindInt64(0, row.id, true) && BindColumns(rs, 1, row) &&
                  rs.Execute();
        rs.Finalize();
        return ok || Fail(row, "Failed to insert into ");
    }

    // Writes every column over the stored row (children not included); an id of 0 is refused
    // without SQL.
    bool UpdateRow(T& row) const
    {
        if (row.id == 0)
            return false;
        ClsRecordset rs;
        bool ok = rs.Prepare(updateSql_) && BindColumns(rs, 0, row) &&
                  rs.BindInt64(columns_.Count(), row.id, false) && rs.Execute();
        rs.Finalize();
        return ok || Fail(row, "Failed to update ");
    }

    bool Insert(T& row) const
    {
        ClsDatabase* database = ClsDatabase::Instance();
        if (HasChildren() && !database->BeginTransaction())
            return Fail(row, "Failed to insert into ");
        bool ok = InsertRow(row);
        for (ClsDataChildLink<T>* child : children_)
            ok = ok && child->Insert(row);
        return Finish(row, ok, "Failed to insert into ");
    }

    bool Update(T& row) const
    {
        if (row.id == 0)
            return false;
        ClsDatabase* database = ClsDatabase::Instance();
        if (HasChildren() && !database->BeginTransaction())
            return Fail(row, "Failed to update ");
        bool ok = UpdateRow(row);
        for (ClsDataChildLink<T>* child : children_)
            ok = ok && child->UpdateStored(row);
        return Finish(row, ok, "Failed to update ");
    }

    // Deletes the children's rows (grandchildren first), then the row.
    bool Delete(T& row) const
    {
        ClsDatabase* database = ClsDatabase::Instance();
        if (HasChildren() && !database->BeginTransaction())
            return Fail(row, "Failed to delete from ");
        ClsString condition;
        condition.Format("= %lld", static_cast<long long>(row.id));
        bool ok = true;
        for (ClsDataChildLink<T>* child : children_)
            ok = ok && child->Delete(condition);
        if (ok)
        {
            ClsString sql;
            sql.Format("DELETE FROM %s WHERE id = %lld", name_, static_cast<long long>(row.id));
            ok = database->Execute(sql.CStr());
        }
        return Finish(row, ok, "Failed to delete from ");
    }

    // Deletes the rows matching the WHERE text with all their descendants.
    bool DeleteWhere(const ClsString& where) const
    {
        ClsString condition;
        condition.Format("IN (SELECT id FROM %s WHERE %s)", name_, where.CStr());
        for (ClsDataChildLink<T>* child : children_)
        {
            if (!child->Delete(condition))
                return false;
        }
        ClsString sql;
        sql.Format("DELETE FROM %s WHERE %s", name_, where.CStr());
        return ClsDatabase::Instance()->Execute(sql.CStr());
    }

    // Nothing is written when the other copy equals the stored one; otherwise the other copy
    // is written over the row, and the stored children are brought in line with its children,
    // in one transaction.
    bool UpdateFrom(T& stored, T& other) const
    {
        KeepLocalColumns(other, stored);
        if (Same(stored, other))
            return true;
        ClsDatabase* database = ClsDatabase::Instance();
        if (!database->BeginTransaction())
            return Fail(stored, "Failed to update ");
        bool ok;
        if (HasChildren())
        {
            ok = UpdateRow(other);
            for (ClsDataChildLink<T>* child : children_)
                ok = ok && child->SynchroniseFrom(stored, other);
        }
        else
        {
            ok = other.Update();
        }
        if (!ok)
        {
            database->AbortTransaction();
            if (!other.error.IsEmpty())
                stored.error = other.error;
            return Fail(stored, "Failed to update ");
        }
        return database->EndTransaction() || Fail(stored, "Failed to update ");
    }

    // Columns that describe this device only (whether the files were downloaded) are never
    // taken from another copy: the other copy is given the stored values before it is compared
    // or written.
    void KeepLocalColumns(T& other, const T& stored) const
    {
        for (const ClsDataColumn<T>& column : columns_)
        {
            if (column.IsLocal())
                column.Copy(other, stored);
        }
    }

    bool Same(const T& a, const T& b) const
    {
        if (a.id != b.id)
            return false;
        for (const ClsDataColumn<T>& column : columns_)
        {
            if (!column.Same(a, b))
                return false;
        }
        for (ClsDataChildLink<T>* child : children_)
        {
            if (!child->Same(a, b))
                return false;
        }
        return true;
    }

    // "id", then each column by its JSON key; each child array becomes new child objects.
    bool FromJson(T& row, const ClsJson& in) const
    {
        row.id = JsonToInt64(in.GetMember(ClsString("id")));
        for (const ClsDataColumn<T>& column : columns_)
        {
            if (!column.IsLocal())
                column.FromJson(row, in.GetMember(ClsString(column.JsonKey())));
        }
        for (ClsDataChildLink<T>* child : children_)
            child->FromJson(row, in);
        return true;
    }

    bool ToJson(const T& row, ClsJson& out) const
    {
        out.SetNull();
        out.SetMember(ClsString("id"), ClsJson::FromId(row.id));
        for (const ClsDataColumn<T>& column : columns_)
        {
            if (!column.IsLocal())
                out.SetMember(ClsString(column.JsonKey()), column.ToJson(row));
        }
        for (ClsDataChildLink<T>* child : children_)
            child->ToJson(row, out);
        return true;
    }

    // Reads the id and every column of the current row, in the order of SelectSql.
    void ReadRow(ClsRecordset& rs, T& row, bool borrowTexts = false) const
    {
        rs.GetInt64(0, row.id, false);
        int32_t index = 1;
        for (const ClsDataColumn<T>& column : columns_)
            column.Read(rs, index++, row, borrowTexts);
    }

    // Reads the rows matching where (either text may be empty) without their children and hands
    // each new object to add in row order. False when the statement could not be prepared (the
    // recordset has logged why).
    template <class Add> bool SelectOwnRows(const ClsString& where, const ClsString& orderBy, Add add) const
    {
        ClsRecordset rs;
        if (!rs.Prepare(SelectSqlWhere(where, orderBy)))
            return false;
        while (rs.Next())
        {
            ClsPointer<T> row(new T());
            ReadRow(rs, *row);
            add(row);
        }
        rs.Finalize();
        return true;
    }

    // Reads the rows matching where (either text may be empty), without their children, one
    // after the other into the same object, and hands it to visit in row order: for rows that
    // are only looked at, which then cost no object each. visit may take over the object's
    // fields (the next row replaces them all).
    template <class Visit> bool VisitRows(const ClsString& where, const ClsString& orderBy, Visit visit) const
    {
        return VisitRowsReading(where, orderBy, false, visit);
    }

    // The same without copying the row's texts: each points into the statement's current row,
    // which lasts while visit runs. visit copies, moves or swaps what it keeps (a kept text then
    // becomes its own); for many rows whose texts are mostly only looked at.
    template <class Visit> bool PeekRows(const ClsString& where, const ClsString& orderBy, Visit visit) const
    {
        return VisitRowsReading(where, orderBy, true, visit);
    }
    // The same through another connection than the process's one (a worker thread's own).
    template <class Visit>
    bool PeekRowsOn(ClsDatabase& database, const ClsString& where, const ClsString& orderBy, Visit visit) const
    {
        return VisitRowsReading(where, orderBy, true, visit, &database);
    }

    // Selects the rows matching where (either text may be empty) with their children, one
    // statement per table, and hands each new object to add in row order. A failed statement
    // is logged by the recordset and yields no rows. Rows without children are handed over as
    // they are read (add must not run SQL then); rows with children once all are loaded.
    template <class Add> void Select(const ClsString& where, const ClsString& orderBy, Add add) const
    {
        ClsList<ClsPointer<T>> rows;
        SelectOwnRows(where, orderBy, [&](const ClsPointer<T>& row) {
            // A caller that only looks at each row lets it go at once instead of keeping
            // thousands alive until the end.
            if (HasChildren())
                rows.Append(row);
            else
                add(row);
        });
        if (HasChildren() && !rows.IsEmpty())
        {
            ClsMap<int64_t, T*> owners(ClsDataObjectList<T>::kMatchBuckets);
            for (const ClsPointer<T>& row : rows)
                owners.Set(row->id, row.Get());
            ClsString condition;
            if (!where.IsEmpty())
                condition.Format("IN (SELECT id FROM %s WHERE %s)", name_, where.CStr());
            for (ClsDataChildLink<T>* child : children_)
                child->Load(condition, owners);
        }
        for (const ClsPointer<T>& row : rows)
            add(row);
    }

private:
    // The select of every column with where and orderBy (either may be empty) appended.
    ClsString SelectSqlWhere(const ClsString& where, const ClsString& orderBy) const
    {
        ClsString sql(selectSql_);
        if (!where.IsEmpty())
        {
            sql.Append(" WHERE ");
            sql.Append(where);
        }
        if (!orderBy.IsEmpty())
        {
            sql.Append(" ORDER BY ");
            sql.Append(orderBy);
        }
        return sql;
    }

    template <class Visit>
    bool VisitRowsReading(const ClsString& where, const ClsString& orderBy, bool borrowTexts, Visit& visit,
                          ClsDatabase* database = nullptr) const
    {
        ClsRecordset rs(database != nullptr ? database : ClsDatabase::Instance());
        if (!rs.Prepare(SelectSqlWhere(where, orderBy)))
            return false;
        T row;
        while (rs.Next())
        {
            ReadRow(rs, row, borrowTexts);
            visit(row);
        }
        rs.Finalize();
        return true;
    }

    bool BindColumns(ClsRecordset& rs, int32_t first, const T& row) const
    {
        int32_t index = first;
        for (const ClsDataColumn<T>& column : columns_)
        {
            if (!column.Bind(rs, index++, row))
                return false;
        }
        return true;
    }

    // Ends the transaction of an operation with children: a commit that fails is a failure.
    bool Finish(T& row, bool ok, const char* what) const
    {
        if (!HasChildren())
            return ok;
        ClsDatabase* database = ClsDatabase::Instance();
        if (!ok)
        {
            database->AbortTransaction();
            return Fail(row, what);
        }
        return database->EndTransaction() || Fail(row, what);
    }

    bool Fail(ClsDataObjectBase& row, const char* what) const
    {
        row.error = ClsString(ClsString(what), name_);
        return false;
    }

    void BuildStatements()
    {
        selectSql_ = "SELECT id";
        insertSql_.Format("INSERT INTO %s(id", name_);
        updateSql_.Format("UPDATE %s SET ", name_);
        ClsString values("?");
        bool first = true;
        for (const ClsDataColumn<T>& column : columns_)
        {
            selectSql_.Append(", ");
            selectSql_.Append(column.Name());
            insertSql_.Append(", ");
            insertSql_.Append(column.Name());
            values.Append(", ?");
            if (!first)
                updateSql_.Append(", ");
            updateSql_.Append(column.Name());
            updateSql_.Append(" = ?");
            first = false;
        }
        selectSql_.Append(" FROM ");
        selectSql_.Append(name_);
        insertSql_.Append(") VALUES(");
        insertSql_.Append(values);
        insertSql_.Append(")");
        updateSql_.Append(" WHERE id = ?");
    }

    const char* name_;
    const char* orphanFormat_;
    ClsList<ClsDataColumn<T>> columns_;
    ClsList<ClsDataChildLink<T>*> children_;
    ClsString selectSql_;
    ClsString insertSql_;
    ClsString updateSql_;
};
