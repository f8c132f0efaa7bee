/*
 * Maps currency records to the Currencies table through one mapping built on first use.
 */
#include "online/Currency.h"

const ClsDataTable<ClsCurrency>& ClsCurrency::Table()
{
    static const ClsDataTable<ClsCurrency> table(
        "Currencies",
        {{"name", &ClsCurrency::name}, {"format", &ClsCurrency::format}, {"code", &ClsCurrency::code}});
    return table;
}
