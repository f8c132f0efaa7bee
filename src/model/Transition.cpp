/*
 * Maps transitions to their table and converts them to and from JSON. The array form depends on
 * position alone, so FromJson and ToJson must keep the same order of fields.
 */
#include "model/Transition.h"

const ClsDataTable<ClsTransition>& ClsTransition::Table()
{
    static const ClsDataTable<ClsTransition> table("Transitions", {{"fromState", &ClsTransition::fromState},
                                                                   {"toSection", &ClsTransition::toSection},
                                                                   {"state", &ClsTransition::state},
                                                                   {"sequence", &ClsTransition::sequence}});
    return table;
}

bool ClsTransition::FromJson(const ClsJson& in)
{
    if (in.GetType() == ClsJson::kObject)
        return ClsDataObject<ClsTransition>::FromJson(in);
    if (in.GetType() == ClsJson::kArray)
    {
        // The array [12, 3, 7, 5, 0] gives row 12: leaving state 3 for section 7, state 5 plays at
        // position 0.
        id = JsonToInt64(in.GetElement(0));
        fromState = JsonToInt64(in.GetElement(1));
        toSection = JsonToInt64(in.GetElement(2));
        state = JsonToInt64(in.GetElement(3));
        sequence = JsonToInt(in.GetElement(4));
    }
    return true;
}

bool ClsTransition::ToJson(ClsJson& out) const
{
    // Whatever out held before is dropped first, so only the five elements set below remain.
    out.SetNull();
    out.Resize(5);
    out.GetOrAddElement(0) = ClsJson::FromId(id);
    out.GetOrAddElement(1) = ClsJson::FromId(fromState);
    out.GetOrAddElement(2) = ClsJson::FromId(toSection);
    out.GetOrAddElement(3) = ClsJson::FromId(state);
    out.GetOrAddElement(4) = ClsJson(sequence);
    return true;
}
