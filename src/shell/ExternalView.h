#pragma once

#include "core/Pointer.h"
#include "shell/LogoView.h"
#include "shell/projection/LyricsView.h"
#include "ui/views/DisplayView.h"

#include <cstdint>

// The projection window's root view: the projection page scaled by the zoom factor and centred,
// black bands around it when the factor is below 1, and the logo in the page's bottom-left
// corner while nothing plays. Start-up adds the page and the logo as children (the logo above)
// and reads the zoom.
class ClsExternalView : public ClsDisplayView
{
public:
    static constexpr int32_t kLogoFadeMs = 1000;
    static constexpr int32_t kLogoSize = 100;
    static constexpr int32_t kLogoInset = 15;

    ClsExternalView();
    ~ClsExternalView() override;

    // The bands outside the page, under the children.
    bool Draw(ClsViewDraw& node) override;
    // The page and the logo to their places at once.
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    // Fades the logo in or out over a second; nothing when it is already on its way there.
    void ShowLogo(bool show);
    // The page's size at the zoom for a window of the size, and where it sits.
    void PageFrame(int32_t w, int32_t h, int32_t& pageX, int32_t& pageY, int32_t& pageWidth,
                   int32_t& pageHeight) const;

    ClsPointer<ClsLyricsView> page;
    ClsPointer<ClsLogoView> logo;
    // 1.0 until start-up reads the setting "zoom"; within (0, 1].
    double zoom = 1.0;
};
