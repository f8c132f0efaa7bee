#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// A currency of the store's catalogue, a row of Currencies: its name, the web service's format
// text for amounts and its code, kept exactly as received.
class ClsCurrency : public ClsDataObject<ClsCurrency>
{
public:
    ClsString name;
    ClsString format;
    ClsString code;

    static const ClsDataTable<ClsCurrency>& Table();
};

class ClsCurrencySet : public ClsDataObjectSet<ClsCurrency>
{
};
