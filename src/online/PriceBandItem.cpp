/*
 * Describes a price item's columns in a static table, built on the first call and shared by later
 * ones.
 */
#include "online/PriceBandItem.h"

const ClsDataTable<ClsPriceBandItem>& ClsPriceBandItem::Table()
{
    // The extra name on dbAmount spares this class a ToJson override.
    static const ClsDataTable<ClsPriceBandItem> table("PriceBandItems",
                                                      {{"idPriceBand", &ClsPriceBandItem::idPriceBand},
                                                       {"idCurrency", &ClsPriceBandItem::idCurrency},
                                                       {"idSubscribable", &ClsPriceBandItem::idSubscribable},
                                                       {"dbAmount", &ClsPriceBandItem::dbAmount, 0, "amount"}});
    return table;
}
