#pragma once

#include "core/Json.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// One audio file that sounds during a state, a row of Regions: the file's name inside the
// song's audio folder and the moment of the state at which its first sample sounds.
class ClsRegion : public ClsDataObject<ClsRegion>
{
public:
    // Which track of the recording the file holds; other values are kept but play silent.
    enum Type : int32_t
    {
        kMain = 1,
        kAcoustic = 2,
        kVocal = 3,
    };

    int64_t idState = 0;
    int32_t type = kMain;
    ClsString filename;
    double offset = 0.0; // seconds after the start of the state

    static const ClsDataTable<ClsRegion>& Table();
};

// A state's regions keyed by id.
class ClsRegionSet : public ClsDataObjectSet<ClsRegion>
{
public:
    // True when the two hold different regions (by id and every column).
    bool Differs(const ClsRegionSet& other) const;
    // Replaces the content with the regions of a JSON array (a later element with the same id
    // replaces an earlier one); anything but an array leaves the set empty.
    bool FromJson(const ClsJson& array);
    ClsJson ToJson() const;
};
