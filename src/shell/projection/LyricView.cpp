/*
 * Gives a ClsLyricLayout the size of a view: laying out and page fitting take the view's width and
 * height and ask for a redraw, and drawing adds the resulting text nodes, centred in that same
 * area.
 */
#include "shell/projection/LyricView.h"

#include "core/Log.h"

ClsLyricView::~ClsLyricView()
{
    layout.regularFont.Close();
    layout.boldFont.Close();
}

bool ClsLyricView::InitFonts()
{
    return layout.InitFonts();
}

bool ClsLyricView::SetFontSize(int32_t n)
{
    return layout.SetFontSize(n);
}

void ClsLyricView::Layout(const ClsString& text, bool fit)
{
    layout.Layout(text, fit, GetWidth(), GetHeight());
    SetNeedsRedraw(true);
}

void ClsLyricView::FitPages(const ClsList<ClsString>& pages)
{
    if (GetWidth() < 1 || GetHeight() < 1)
        return;
    layout.FitPages(pages, GetWidth(), GetHeight());
    SetNeedsRedraw(true);
}

bool ClsLyricView::Draw(ClsViewDraw& node)
{
    layout.AddDraws(node, GetWidth(), GetHeight());
    return true;
}
