/*
 * Maps purchase items to their table and ties them to the current user in both directions of JSON.
 * The set and the list differ in how they hold the rows, but both narrow the caller's condition
 * with CurrentUserCondition before the base class runs the query.
 */
#include "online/TransactionItem.h"

#include "online/OwnedRecords.h"

const ClsDataTable<ClsTransactionItem>& ClsTransactionItem::Table()
{
    using Column = ClsDataColumn<ClsTransactionItem>;
    // An item names a product or a plan, so the ids that may be absent are stored as NULL when 0;
    // idTransaction and idUser have no such flag and are written as they are.
    static const ClsDataTable<ClsTransactionItem> table(
        "TransactionItems", {{"idTransaction", &ClsTransactionItem::idTransaction},
                             {"idUser", &ClsTransactionItem::idUser},
                             {"idProduct", &ClsTransactionItem::idProduct, Column::kNullWhenZero},
                             {"idSubscribable", &ClsTransactionItem::idSubscribable, Column::kNullWhenZero},
                             {"idPlan", &ClsTransactionItem::idPlan, Column::kNullWhenZero},
                             {"externalID", &ClsTransactionItem::externalID},
                             {"idCurrency", &ClsTransactionItem::idCurrency},
                             {"amount", &ClsTransactionItem::amount},
                             {"fxRate", &ClsTransactionItem::fxRate},
                             {"datetime", &ClsTransactionItem::datetime}});
    return table;
}

bool ClsTransactionItem::FromJson(const ClsJson& in)
{
    Table().FromJson(*this, in);
    // Set after the table has read the JSON, so an idUser found there cannot remain.
    idUser = ClsSession::GetCurrent()->idUser;
    return true;
}

bool ClsTransactionItem::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    // Replaces the table's idUser in the output; the item's own field is left unchanged.
    out.SetMember(ClsString("idUser"), ClsJson::FromId(ClsSession::GetCurrent()->idUser));
    return true;
}

bool ClsTransactionItemSet::Select(const ClsString& where)
{
    return ClsDataObjectSet<ClsTransactionItem>::Select(CurrentUserCondition(where));
}

bool ClsTransactionItemList::Select(const ClsString& where, const ClsString& orderBy)
{
    return ClsDataObjectList<ClsTransactionItem>::Select(CurrentUserCondition(where), orderBy);
}
