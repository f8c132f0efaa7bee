#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// A country of the store's catalogue, a row of Countries, with its default currency.
class ClsCountry : public ClsDataObject<ClsCountry>
{
public:
    ClsString name;
    int64_t idDefaultCurrency = 0;

    static const ClsDataTable<ClsCountry>& Table();
};

class ClsCountrySet : public ClsDataObjectSet<ClsCountry>
{
};
