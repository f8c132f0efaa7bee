#include "shell/InternalView.h"

#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

bool ClsInternalView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(), PanelColour,
                                 ClsAnimatedValue(255)));
    return true;
}
