/*
 * Loads products together with their items, from JSON or from the database. The database path
 * reads the products first, then their items in a second query, and matches the two through a map
 * keyed by product id.
 */
#include "online/Product.h"

#include "online/RecordItems.h"

const ClsDataTable<ClsProduct>& ClsProduct::Table()
{
    static const ClsDataTable<ClsProduct> table(
        "Products",
        {{"name", &ClsProduct::name},
         {"appleCode", &ClsProduct::appleCode},
         {"stripeCode", &ClsProduct::stripeCode},
         {"idPriceBand", &ClsProduct::idPriceBand}},
        {ClsDataChildTable(&ClsProduct::items, "items", &ClsProductItem::idProduct)});
    return table;
}

bool ClsProduct::FromJson(const ClsJson& in)
{
    if (!CheckItemArray(in, "items", error))
        return false;
    Table().FromJson(*this, in);
    TakeItems(items, &ClsProductItem::idProduct, id);
    return true;
}

bool ClsProduct::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    // Added beside the table's own members, so the same value also leaves under "code".
    out.SetMember(ClsString("code"), ClsJson(appleCode));
    return true;
}

bool ClsProductSet::Select(const ClsString& where)
{
    // The items come with their songs' directories, which the plain child select cannot join.
    ClsMap<int64_t, ClsProduct*> selected(ClsDataObjectList<ClsProduct>::kMatchBuckets);
    // The map holds raw pointers, so the products must stay in the set until the items are handed
    // out.
    ClsProduct::Table().SelectOwnRows(where, ClsString(),
                                      [&](const ClsPointer<ClsProduct>& product)
                                      {
                                          Add(product);
                                          selected.Set(product->id, product.Get());
                                      });
    if (selected.IsEmpty())
        return true;
    ClsProductItemSet items;
    // A where of "idPriceBand = 3" becomes "idProduct IN (SELECT id FROM Products WHERE
    // idPriceBand = 3)", so the condition must make sense against Products alone.
    if (where.IsEmpty())
        items.Select(ClsString());
    else
        items.Select(ClsString("idProduct IN (SELECT id FROM Products WHERE ", ClsString(where, ")")));
    for (auto* node = items.First(); node != nullptr; node = items.Next(node))
    {
        // An item whose product was not selected is skipped.
        ClsProduct* const* owner = selected.Lookup(node->value->idProduct);
        if (owner != nullptr)
            (*owner)->items.Add(node->value);
    }
    return true;
}
