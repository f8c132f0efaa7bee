/*
 * Reads a band and its prices from JSON, checking the items array before the table reads any
 * field.
 */
#include "online/PriceBand.h"

#include "online/RecordItems.h"

const ClsDataTable<ClsPriceBand>& ClsPriceBand::Table()
{
    static const ClsDataTable<ClsPriceBand> table(
        "PriceBands", {{"name", &ClsPriceBand::name}},
        {ClsDataChildTable(&ClsPriceBand::items, "items", &ClsPriceBandItem::idPriceBand)});
    return table;
}

bool ClsPriceBand::FromJson(const ClsJson& in)
{
    if (!CheckItemArray(in, "items", error))
        return false;
    Table().FromJson(*this, in);
    // Must follow the table's read, which supplies the id the items take.
    TakeItems(items, &ClsPriceBandItem::idPriceBand, id);
    return true;
}
