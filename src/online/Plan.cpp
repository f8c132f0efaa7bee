/*
 * Maps a plan to its columns and adjusts the JSON the table writes for it.
 */
#include "online/Plan.h"

const ClsDataTable<ClsPlan>& ClsPlan::Table()
{
    static const ClsDataTable<ClsPlan> table("Plans", {{"idSubscribable", &ClsPlan::idSubscribable},
                                                       {"idCurrency", &ClsPlan::idCurrency},
                                                       {"interval", &ClsPlan::interval},
                                                       {"dbAmount", &ClsPlan::dbAmount},
                                                       {"stripeCode", &ClsPlan::stripeCode}});
    return table;
}

bool ClsPlan::ToJson(ClsJson& out) const
{
    Table().ToJson(*this, out);
    // The table writes the amount under its column name, so that member goes before "amount" is
    // set; a price of 9.5 leaves once, as "amount": 9.5.
    out.AsObject().RemoveKey(ClsString("dbAmount"));
    out.SetMember(ClsString("amount"), ClsJson(dbAmount));
    return true;
}
