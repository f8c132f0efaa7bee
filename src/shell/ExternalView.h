#pragma once

#include "ui/views/DisplayView.h"

// The projection window's root view. Until the lyric, background and logo views arrive it shows
// black.
class ClsExternalView : public ClsDisplayView
{
public:
    bool Draw(ClsViewDraw& node) override;

    // The projection's zoom factor (the "zoom" setting), applied to its page.
    double zoom = 1.0;
};
