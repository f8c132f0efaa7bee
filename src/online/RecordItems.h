#pragma once

#include "core/Json.h"
#include "core/String.h"
#include "data/DataObjectSet.h"
#include "data/DataTable.h"

#include <cstdint>

// The items of a record as the web service sends them (a price band's prices, a product's
// songs, a transaction's items): an array under key of objects whose ids are positive integers
// or none. An absent or null key means no items. False, with the reason in error, for anything
// else, so that a damaged reply is refused rather than read as a record without items.
inline bool CheckItemArray(const ClsJson& record, const char* key, ClsString& error)
{
    const ClsJson& items = record.GetMember(ClsString(key));
    if (items.IsNull())
        return true;
    if (items.GetType() != ClsJson::kArray)
    {
        error.Format("The %s of a record are not a list", key);
        return false;
    }
    for (uint32_t i = 0; i < items.Size(); ++i)
    {
        int64_t id = 0;
        if (items.GetElement(i).GetType() != ClsJson::kObject || !ClsJsonRecordId(items.GetElement(i), id))
        {
            error.Format("An entry of the %s of a record is damaged", key);
            return false;
        }
    }
    return true;
}

// Items belong to the record that carried them, whatever parent their own JSON names.
template <class Container, class C> void TakeItems(const Container& items, int64_t C::*ownerField, int64_t ownerId)
{
    ClsDataContainerEach(items,
                         [&](const ClsPointer<C>& item, int32_t)
                         {
                             (*item).*ownerField = ownerId;
                             return true;
                         });
}
