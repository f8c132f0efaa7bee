#pragma once

#include "core/List.h"
#include "core/String.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"

#include <cstdint>

class ClsViewDraw;

// The text without NUL bytes and bytes 0xF8 to 0xFF, which start no character: the string
// functions would end the text at them, so a page or line would lose what follows.
ClsString WithoutStrayBytes(const ClsString& text);

// A chord of a laid-out line: the bracket's content, still in token form, the pixel offset in
// the line (measured in the lyric font) at which its mark stood, where in the line's text that
// was, and how far the chord, and the lyric from its mark on, are moved right so that it keeps
// clear of the chord before it.
struct ClsLyricChord
{
    ClsString text;
    int32_t x = 0;
    size_t at = 0;
    int32_t push = 0;
};

// A laid-out line: the lyric without chord marks, its chords in order, and its width in pixels
// (widened where chords stick out at its ends).
struct ClsLyricLine
{
    ClsString text;
    ClsList<ClsLyricChord> chords;
    int32_t width = 0;
};

// The layout of one lyric page with inline chords: a block of centred lines, each with the
// names of its chords in a row above it, every chord over the syllable at which it is marked.
// Lines are never wrapped; a page too large for its area gets smaller fonts. Chords close
// together (a line of chords alone above all) never overlap or touch: a chord that would come
// nearer to the one before than a space's width is moved right, and the lyric from its mark on
// with it, so that it still stands over its syllable; the line is that much wider.
//
// Lyrics spell chords as tokens ("[%B]Morning" is G over "Morning"); the chord row shows them as
// note names moved by the key shift and spelled with sharps or flats.
//
// Sizes: the lyric font is "regular" and the chord font "bold", at 100 and 80 pixels until a
// size is set; with chords hidden the lines are set in the bold font.
//
// Application thread only: it measures with the fonts' shared faces.
class ClsLyricLayout
{
public:
    // Opens the regular font at 100 and the bold font at 80 pixels. True when both loaded; the
    // bold one is not opened when the regular one fails.
    bool InitFonts();
    // The regular font to size n and the bold one to int(n x 0.8); 0 changes nothing. True.
    bool SetFontSize(int32_t n);
    // Replaces the lines with the layout of the text in an area of the width and height. With
    // fit, a block larger than the area gets fonts smaller by the ratio it overflows by (and
    // smaller still, pixel by pixel, while whole-pixel rounding keeps it too large).
    void Layout(const ClsString& text, bool fit, int32_t areaWidth, int32_t areaHeight);
    // Chooses one font size at which the largest of the pages fills the area and none
    // overflows, growing or shrinking: afterwards the regular font's size is the size for every
    // page of the song (SetFontSize). The lines hold the last page laid out at that size.
    void FitPages(const ClsList<ClsString>& pages, int32_t areaWidth, int32_t areaHeight);
    // Adds a text node per chord and per line, the block centred in the area.
    void AddDraws(ClsViewDraw& node, int32_t areaWidth, int32_t areaHeight) const;

    // A chord's name as shown.
    ClsString ChordName(const ClsString& token) const;
    // The widest line of the layout.
    int32_t GetMaxWidth() const;

    ClsFontHandle regularFont;
    ClsFontHandle boldFont;
    ClsAnimatedColour textColour{255, 255, 255};
    bool showChords = false;
    // Semitones added to every chord.
    int32_t keyShift = 0;
    // Spelling of chords: sharps, else flats.
    bool sharps = false;
    ClsList<ClsLyricLine> lines;
    int32_t totalHeight = 0;

private:
    // Lays the text out at the fonts' present sizes.
    void Read(const ClsString& text);
    // Widens the line for its chords and appends it (unless nothing of it shows).
    void EndLine(ClsLyricLine& line);
    bool Fits(int32_t areaWidth, int32_t areaHeight) const;
};
