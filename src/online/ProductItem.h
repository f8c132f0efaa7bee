#pragma once

#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// One song of a product, a row of ProductItems. directory is the song's content folder: loaded
// from the song's row and carried in JSON, never stored with the item.
class ClsProductItem : public ClsDataObject<ClsProductItem>
{
public:
    int64_t idProduct = 0;
    int64_t idSong = 0;
    ClsString directory;

    bool FromJson(const ClsJson& in) override;
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsProductItem>& Table();
};

// Product items keyed by id, each with its song's directory; an item whose song has no row is
// not loaded.
class ClsProductItemSet : public ClsDataObjectSet<ClsProductItem>
{
public:
    bool Select(const ClsString& where) override;
};
