#pragma once

#include "ui/views/View.h"

#include <cstdint>

// A view that takes every press inside it as a click and counts them: what a press reached.
class Clickable : public ClsView
{
public:
    bool IsClickable(int32_t, int32_t) override { return true; }
    bool OnClick(int32_t, int32_t) override
    {
        ++clicks;
        return true;
    }
    int32_t clicks = 0;
};
