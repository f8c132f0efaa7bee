#pragma once

#include "ui/tables/TableView.h"

#include <cstdint>

// "Acknowledgements", pushed from the settings tab: the product's rights notice, who made it
// (music production and application development) and the notice the time-stretching library
// asks its users to show. The texts of the notice and the names are deployment settings
// ("RightsNotice", "MusicProductionCredit", "ApplicationDevelopmentCredit"). Nothing in it is
// selectable.
class ClsAcknowledgementsView : public ClsTableView
{
public:
    static constexpr const char* kRubberBandNotice =
        "This product uses the Rubber Band Library audio timestretcher by Breakfast Quay.";

    ~ClsAcknowledgementsView() override;

    void Build();
    // A new width builds the rows again so that the long ones wrap to it; a height alone only
    // lays the table out.
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

private:
    int32_t builtWidth_ = -1;
};
