#pragma once

#include "ui/views/DisplayView.h"

// The operator window's root view. Until the playing and library screens arrive it shows the
// panel colour over the whole window.
class ClsInternalView : public ClsDisplayView
{
public:
    bool Draw(ClsViewDraw& node) override;
};
