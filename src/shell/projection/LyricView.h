#pragma once

#include "core/List.h"
#include "core/String.h"
#include "shell/projection/LyricLayout.h"
#include "ui/views/View.h"

#include <cstdint>

// One lyric page of the projection as a view: the page's lines centred in the view, chords over
// their syllables (see ClsLyricLayout). The owner opens the fonts, sets the size, the chord
// settings (on `layout`) and then lays the page out; the view does nothing on resize by itself.
//
// The projection page also keeps one such view unshown to measure a song's font size.
class ClsLyricView : public ClsView
{
public:
    ~ClsLyricView() override;

    // The regular font at 100 and the bold one at 80 pixels; false when either did not load.
    bool InitFonts();
    // The regular font to n pixels and the bold one to int(n x 0.8); 0 changes nothing. True.
    bool SetFontSize(int32_t n);
    // Lays the text out for the view's final size (with fit, shrunk to fit it) and asks for a
    // redraw.
    void Layout(const ClsString& text, bool fit);
    // One font size for every page at which none overflows the view's final size; afterwards
    // the regular font's size (GetFontSize) is the song's size. Nothing while the view has no
    // size.
    void FitPages(const ClsList<ClsString>& pages);
    int32_t GetFontSize() const { return layout.regularFont.GetPixelSize(); }

    bool Draw(ClsViewDraw& node) override;

    ClsLyricLayout layout;
};

// The projection page's lyric view, with the mark the page sets while the view fades out and
// the page it was made for (laid out again with it when the page is resized).
class ClsLyricViewEx : public ClsLyricView
{
public:
    bool retiring = false;
    ClsString text;
};
