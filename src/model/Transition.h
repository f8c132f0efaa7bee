#pragma once

#include "core/Json.h"
#include "data/DataTable.h"

#include <cstdint>

// One step of a path, a row of Transitions: when the music leaves state fromState for section
// toSection, state plays at position sequence of the path. All rows of one (fromState,
// toSection) pair form that pair's path; its last state is where the section itself plays.
class ClsTransition : public ClsDataObject<ClsTransition>
{
public:
    int64_t fromState = 0;
    int64_t toSection = 0;
    int64_t state = 0;
    int32_t sequence = 0;

    // Reads the object form {"id", "fromState", "toSection", "state", "sequence"} or the short
    // array form [id, fromState, toSection, state, sequence]; any other value changes nothing.
    bool FromJson(const ClsJson& in) override;
    // Writes the short array form.
    bool ToJson(ClsJson& out) const override;

    static const ClsDataTable<ClsTransition>& Table();
};

class ClsTransitionSet : public ClsDataObjectSet<ClsTransition>
{
};

class ClsTransitionList : public ClsDataObjectList<ClsTransition>
{
};
