/*
 * Maps regions to their table, compares sets of them by content and converts the sets to and from
 * JSON arrays.
 */
#include "model/Region.h"

const ClsDataTable<ClsRegion>& ClsRegion::Table()
{
    static const ClsDataTable<ClsRegion> table("Regions",
                                               {{"idState", &ClsRegion::idState},
                                                {"type", &ClsRegion::type},
                                                {"filename", &ClsRegion::filename},
                                                {"offset", &ClsRegion::offset}},
                                               {}, "Error: Orphaned region %lld\n");
    return table;
}

bool ClsRegionSet::Differs(const ClsRegionSet& other) const
{
    return !ClsDataContainerSame<ClsRegion>(*this, other);
}

bool ClsRegionSet::FromJson(const ClsJson& array)
{
    Clear();
    for (uint32_t i = 0; i < array.Size(); ++i)
    {
        // A new object for each element, because the set keeps the objects themselves and reusing
        // one would overwrite the region before.
        ClsPointer<ClsRegion> region(new ClsRegion());
        region->FromJson(array.GetElement(i));
        Add(region);
    }
    return true;
}

ClsJson ClsRegionSet::ToJson() const
{
    ClsJson array;
    array.SetType(ClsJson::kArray);
    uint32_t index = 0;
    // Elements follow the set's own walk, with no sorting; FromJson files them by id again, so
    // their position carries no meaning.
    for (Node* node = First(); node != nullptr; node = Next(node))
        node->value->ToJson(array.GetOrAddElement(index++));
    return array;
}
