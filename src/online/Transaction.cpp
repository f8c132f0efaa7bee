/*
 * Stores purchase transactions together with their items and keeps both tied to the current user.
 * Insert writes the row and then its items inside one database transaction, whereas Update and
 * Delete leave the items to the table, which knows them as a child list. JSON input is checked
 * first, then read, and its items are put in id order. The set's Select reads the transactions
 * with one query and the items with a second, then joins them in memory.
 */
#include "online/Transaction.h"

#include "data/Database.h"
#include "online/OwnedRecords.h"
#include "online/RecordItems.h"

const ClsDataTable<ClsTransaction>& ClsTransaction::Table()
{
    using Column = ClsDataColumn<ClsTransaction>;
    // The last argument ties items to this table: their idTransaction names the parent row, and
    // "id" is the order they load in.
    static const ClsDataTable<ClsTransaction> table(
        "Transactions",
        {{"idUser", &ClsTransaction::idUser},
         {"externalSource", &ClsTransaction::externalSource},
         {"externalID", &ClsTransaction::externalID},
         {"idOrder", &ClsTransaction::idOrder, Column::kNullWhenZero},
         {"idGrossCurrency", &ClsTransaction::idGrossCurrency},
         {"grossAmount", &ClsTransaction::grossAmount},
         {"idNetCurrency", &ClsTransaction::idNetCurrency},
         {"netAmount", &ClsTransaction::netAmount},
         {"datetime", &ClsTransaction::datetime}},
        {ClsDataChildTable(&ClsTransaction::items, "items", &ClsTransactionItem::idTransaction, "id")});
    return table;
}

bool ClsTransaction::Insert()
{
    ClsDatabase* database = ClsDatabase::Instance();
    if (!database->BeginTransaction())
    {
        error = "Failed to insert transaction";
        return false;
    }
    const char* failure = nullptr;
    if (!database->NextId("Transactions", id))
        failure = "Failed to generate transaction id";
    // The time is filled in before the row is written, because the items below copy it and should
    // carry the same one.
    if (failure == nullptr && datetime.IsEmpty())
        datetime = ClsDateTime::NowUtc();
    if (failure == nullptr && !Table().InsertRow(*this))
        failure = "Failed to insert transaction";
    // The loop ends at the first item that fails, and the abort below then takes back the row and
    // the items already written.
    for (auto* node = items.Head(); failure == nullptr && node != nullptr; node = node->next)
    {
        ClsTransactionItem& item = *node->value;
        // The id is known only after NextId, so the link to the parent is set here, just before
        // the item is written.
        item.idTransaction = id;
        if (item.datetime.IsEmpty())
            item.datetime = datetime;
        if (!item.Insert())
            failure = "Failed to insert transaction item";
    }
    if (failure != nullptr)
    {
        database->AbortTransaction();
        error = failure;
        return false;
    }
    if (database->EndTransaction())
        return true;
    error = "Failed to insert transaction";
    return false;
}

bool ClsTransaction::Update()
{
    if (id == 0)
        return false;
    if (Table().Update(*this))
        return true;
    error = "Failed to update transaction";
    return false;
}

bool ClsTransaction::Delete()
{
    if (Table().Delete(*this))
        return true;
    error = "Failed to delete transaction";
    return false;
}

bool ClsTransaction::FromJson(const ClsJson& in)
{
    // Checked before anything is read, so damaged items leave this transaction's fields as they
    // were.
    if (!CheckItemArray(in, "items", error))
        return false;
    Table().FromJson(*this, in);
    idUser = ClsSession::GetCurrent()->idUser;
    // Has to follow the table's FromJson, which reads the id that is handed to the items here.
    TakeItems(items, &ClsTransactionItem::idTransaction, id);
    // Stored items load in id order; kept so, a reply listing them otherwise still compares equal.
    ClsTransactionItemList sorted;
    // Insertion sort, walking back from the tail. Ids 5, 3, 4 give 5, then 3 5, then 3 4 5. Items
    // with equal ids keep their order, as the walk passes only greater ids, and input already in
    // order needs one comparison per item.
    while (!items.IsEmpty())
    {
        ClsPointer<ClsTransactionItem> item = items.PopFront();
        auto* after = sorted.Tail();
        while (after != nullptr && after->value->id > item->id)
            after = after->prev;
        if (after == nullptr)
            sorted.InsertBefore(sorted.Head(), item);
        else
            sorted.InsertAfter(after, item);
    }
    items.Swap(sorted);
    return true;
}

bool ClsTransaction::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    // Overwrites the idUser the table wrote, so the JSON names the current user even if the field
    // holds another id.
    out.SetMember(ClsString("idUser"), ClsJson::FromId(ClsSession::GetCurrent()->idUser));
    return true;
}

bool ClsTransactionSet::Select(const ClsString& where)
{
    const ClsString condition = CurrentUserCondition(where);
    // Plain pointers for finding a transaction by id; the set holds the objects while the items
    // are handed out.
    ClsMap<int64_t, ClsTransaction*> selected(ClsDataObjectList<ClsTransaction>::kMatchBuckets);
    if (!ClsTransaction::Table().SelectOwnRows(condition, ClsString(),
                                               [&](const ClsPointer<ClsTransaction>& transaction)
                                               {
                                                   Add(transaction);
                                                   selected.Set(transaction->id, transaction.Get());
                                               }))
        return false;
    if (selected.IsEmpty())
        return true;
    // Only the current user's items, even under the current user's transactions.
    ClsTransactionItemList items;
    // One query fetches the items of all selected transactions by reusing their condition in a
    // subselect. Because the result is in id order, appending keeps each transaction's items in
    // that order.
    if (!items.Select(ClsString("idTransaction IN (SELECT id FROM Transactions WHERE ", ClsString(condition, ")")),
                      ClsString("id")))
    {
        error = "Failed to load transactions";
        return false;
    }
    for (const ClsPointer<ClsTransactionItem>& item : items)
    {
        ClsTransaction* const* owner = selected.Lookup(item->idTransaction);
        if (owner != nullptr)
            (*owner)->items.Append(item);
    }
    return true;
}
