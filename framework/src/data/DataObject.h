#pragma once

#include "core/String.h"

#include <concepts>
#include <cstdint>

class ClsJson;
template <class T> class ClsDataTable;

// Whether a row class declares its table (static const ClsDataTable<T>& Table()), which gives
// it the generic row operations.
template <class T>
concept ClsHasDataTable = requires
{
    {
        T::Table()
        } -> std::same_as<const ClsDataTable<T>&>;
};

// The base of every row held in memory: one row of one table, with its id and the failure
// text of the last operation that failed on it. Everything here runs on the application
// thread.
//
// The virtual operations keep this order in every row class: destructor, CanInsert,
// CanUpdate, CanDelete, MayChange, Insert, Update, Delete, FromJson, ToJson (then
// CanUpdateFrom and UpdateFrom of ClsDataObject<T>).
class ClsDataObjectBase
{
public:
    ClsDataObjectBase() = default;
    ClsDataObjectBase(const ClsDataObjectBase&) = default;
    ClsDataObjectBase& operator=(const ClsDataObjectBase&) = default;
    virtual ~ClsDataObjectBase() = default;

    virtual bool CanInsert() { return MayChange(); }
    virtual bool CanUpdate() { return MayChange(); }
    virtual bool CanDelete() { return MayChange(); }
    // Every row may be changed in this program; rows owned by a user may ask more.
    virtual bool MayChange() { return true; }
    virtual bool Insert() { return false; }
    virtual bool Update() { return false; }
    virtual bool Delete() { return false; }
    virtual bool FromJson(const ClsJson& in)
    {
        (void)in;
        return false;
    }
    virtual bool ToJson(ClsJson& out) const
    {
        (void)out;
        return false;
    }

    // The failure text of the last failed operation; empty when none.
    ClsString error;
    // The row's primary key: 0 while not stored, negative for a temporary id given by an editor.
    int64_t id = 0;
};

// A row of one table. A row class T derives from ClsDataObject<T>, declares one public field
// per column after the id and, to get every operation below without writing it, its table:
//
//     static const ClsDataTable<T>& Table();
//
// (see data/DataTable.h). A class with departures overrides the operation concerned and may
// still call the table's pieces (InsertRow, UpdateRow, ...) for the rest.
template <class T> class ClsDataObject : public ClsDataObjectBase
{
public:
    // Insert gives the row its id (a 0 or temporary id gets a new one of this device's range,
    // a positive id is kept) and writes it with its children, in one transaction when it has
    // children.
    bool Insert() override
    {
        if constexpr (ClsHasDataTable<T>)
            return T::Table().Insert(Self());
        else
            return false;
    }
    // Writes every column over the stored row (an id of 0 is refused) and brings the stored
    // children in line with the ones in memory.
    bool Update() override
    {
        if constexpr (ClsHasDataTable<T>)
            return T::Table().Update(Self());
        else
            return false;
    }
    // Deletes the stored children (grandchildren first) and the row. Memory is not changed.
    bool Delete() override
    {
        if constexpr (ClsHasDataTable<T>)
            return T::Table().Delete(Self());
        else
            return false;
    }
    bool FromJson(const ClsJson& in) override
    {
        if constexpr (ClsHasDataTable<T>)
            return T::Table().FromJson(Self(), in);
        else
            return ClsDataObjectBase::FromJson(in);
    }
    bool ToJson(ClsJson& out) const override
    {
        if constexpr (ClsHasDataTable<T>)
            return T::Table().ToJson(static_cast<const T&>(*this), out);
        else
            return ClsDataObjectBase::ToJson(out);
    }

    virtual bool CanUpdateFrom(T& other)
    {
        (void)other;
        return CanUpdate();
    }
    // Brings the stored row (this object, as selected) to the other copy's values: nothing is
    // written when they are equal; otherwise the other copy is written over the row in one
    // transaction. This object's own fields are not changed.
    virtual bool UpdateFrom(T& other)
    {
        if constexpr (ClsHasDataTable<T>)
            return T::Table().UpdateFrom(Self(), other);
        else
            return false;
    }

    // True when any stored field (the id, a column, a child) differs from the other copy's.
    bool Differs(const T& other) const
    {
        if constexpr (ClsHasDataTable<T>)
            return !T::Table().Same(static_cast<const T&>(*this), other);
        else
            return true;
    }

private:
    T& Self() { return static_cast<T&>(*this); }
};
