#include "shell/ExternalView.h"

#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"

bool ClsExternalView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                 ClsAnimatedColour(0, 0, 0), ClsAnimatedValue(255)));
    return true;
}
