#include "ui/draw/Draw.h"

bool ClsDraw::GetRect(int32_t*, int32_t*, int32_t*, int32_t*)
{
    return false;
}

void ClsDraw::Draw(ClsSurface& surface, int32_t alpha, const ClsRect&, ClsRect&, int32_t* delay)
{
    Render(surface, alpha, delay);
}

void ClsDraw::Render(ClsSurface&, int32_t, int32_t*)
{
}

void ClsDraw::CollectChanges(ClsRect&, int32_t*) {}

void ClsDraw::RequestFrame(int32_t* delay, int32_t interval)
{
    if (delay == nullptr || interval == 0)
        return;
    if (*delay == 0 || interval < *delay)
        *delay = interval;
}

int32_t ClsDraw::Truncate(double value)
{
    if (value != value)
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t ClsDraw::WeightAlpha(double ownAlpha, int32_t parentAlpha)
{
    int32_t own = Truncate(ownAlpha);
    own = own < 0 ? 0 : (own > 255 ? 255 : own);
    return (own * (parentAlpha + 1)) >> 8;
}
