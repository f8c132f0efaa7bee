#pragma once

#include "ui/draw/FontHandle.h"
#include "ui/views/View.h"

#include <cstdint>

// The product's name as the logo: "C", "anti" and "lune" in white, set from the view's height,
// on an accent-coloured rounded rectangle unless the owner clears `background` (the projection
// shows it bare over the page). The welcome page shows it too.
class ClsLogoView : public ClsView
{
public:
    ~ClsLogoView() override;

    bool Draw(ClsViewDraw& node) override;
    // Opens the three fonts at sizes taken from the height.
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    bool background = true;
    ClsFontHandle fontC;
    ClsFontHandle fontAnti;
    ClsFontHandle fontLune;
};
