/*
 * Maps country records to the Countries table, building the mapping on first use.
 */
#include "online/Country.h"

const ClsDataTable<ClsCountry>& ClsCountry::Table()
{
    static const ClsDataTable<ClsCountry> table(
        "Countries", {{"name", &ClsCountry::name}, {"idDefaultCurrency", &ClsCountry::idDefaultCurrency}});
    return table;
}
