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

void ClsDraw::RequestFrame(int32_t* delay, int32_t interval)
{
    if (delay == nullptr || interval == 0)
        return;
    if (*delay == 0 || interval < *delay)
        *delay = interval;
}
