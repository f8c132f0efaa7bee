/*
 * Maps the fields of a Subscribables row to its columns; the table object is built once, on the
 * first call.
 */
#include "online/Subscribable.h"

const ClsDataTable<ClsSubscribable>& ClsSubscribable::Table()
{
    static const ClsDataTable<ClsSubscribable> table("Subscribables", {{"name", &ClsSubscribable::name},
                                                                       {"stripeCode", &ClsSubscribable::stripeCode},
                                                                       {"bits", &ClsSubscribable::bits}});
    return table;
}
