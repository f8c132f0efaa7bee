#include "ui/tables/ProgressRowView.h"

#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"

ClsProgressRowView::ClsProgressRowView() : progress(0), barColour(0.0f, 0.0f, 0.0f)
{
}

ClsProgressRowView::~ClsProgressRowView()
{
    progress.Stop();
}

bool ClsProgressRowView::SetProgress(double from, double to, int32_t ms)
{
    progress.Stop();
    progress.value = scale * from;
    if (ms != 0)
        progress.AddTransition(ms, 0, 1.2, scale * to);
    SetNeedsRedraw(true);
    return true;
}

bool ClsProgressRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // A row squeezed to nothing keeps its bar in the old scale: multiplied by 0, the fraction
    // would be lost for good and the bar would stay empty once the row had a width again.
    if (newWidth > 0)
    {
        if (scale != 0 && newWidth != scale)
        {
            const double factor = static_cast<double>(newWidth) / scale;
            progress.value *= factor;
            for (ClsValueTransition& transition : progress.transitions)
            {
                transition.from *= factor;
                transition.to *= factor;
            }
        }
        scale = newWidth;
    }
    return ClsTableTextRowView::OnResize(newWidth, newHeight);
}

bool ClsProgressRowView::Draw(ClsViewDraw& node)
{
    ClsTableTextRowView::Draw(node);
    if (GetWidth() <= 0)
        return true;
    // The node takes its own copy of the value with its transitions: the render thread moves
    // the bar on it while SetProgress and OnResize change this row's on the application thread.
    ClsAnimatedValue right;
    right.value = progress.value;
    right.lastUpdate = progress.lastUpdate;
    right.CopyTransitions(progress);
    auto* bar = new ClsRectDraw(ClsAnimatedValue(0), 0, right, static_cast<int32_t>(height.GetFinal()), barColour,
                                ClsAnimatedValue(kAlpha));
    bar->frameInterval = kFrameIntervalMs;
    node.AddDraw(bar);
    return true;
}
