#include "shell/projection/LyricLayout.h"

#include "core/Globals.h"
#include "model/Chords.h"
#include "shell/ProgramConstants.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/ViewDraw.h"

namespace
{
constexpr int32_t kRegularSize = 100;
constexpr int32_t kBoldSize = 80;
constexpr int32_t kShadow = 5;
// Room below the last line.
constexpr int32_t kBottomRoom = 5;

ClsFontFace* LoadedFace(const ClsFontHandle& font)
{
    ClsFontFace* face = font.GetFace();
    return face != nullptr && face->IsLoaded() ? face : nullptr;
}

// The height of a line in the font: int(size x 1.2) of the loaded face, 0 without one.
int32_t LineHeight(const ClsFontHandle& font)
{
    ClsFontFace* face = LoadedFace(font);
    return face != nullptr ? face->GetLineHeight() : 0;
}

int32_t ScaleBy(int32_t value, float ratio)
{
    return static_cast<int32_t>(static_cast<float>(value) * ratio);
}
} // namespace

ClsString WithoutStrayBytes(const ClsString& text)
{
    const char* bytes = text.CStr();
    const size_t length = text.Length();
    ClsString kept;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte != 0 && byte < 0xF8)
            continue;
        kept.AppendText(bytes + start, i - start);
        start = i + 1;
    }
    if (start == 0)
        return text;
    kept.AppendText(bytes + start, length - start);
    return kept;
}

bool ClsLyricLayout::InitFonts()
{
    if (!regularFont.Open(ClsString(FontFolder, FontRegular), kRegularSize) || LoadedFace(regularFont) == nullptr)
        return false;
    return boldFont.Open(ClsString(FontFolder, FontBold), kBoldSize) && LoadedFace(boldFont) != nullptr;
}

bool ClsLyricLayout::SetFontSize(int32_t n)
{
    if (n == 0)
        return true;
    regularFont.SetSize(n);
    boldFont.SetSize(static_cast<int32_t>(n * 80.0 / 100));
    return true;
}

ClsString ClsLyricLayout::ChordName(const ClsString& token) const
{
    return TokensToChords(token, keyShift, sharps);
}

int32_t ClsLyricLayout::GetMaxWidth() const
{
    int32_t widest = 0;
    for (const ClsLyricLine& line : lines)
    {
        if (line.width > widest)
            widest = line.width;
    }
    return widest;
}

void ClsLyricLayout::Layout(const ClsString& text, bool fit, int32_t areaWidth, int32_t areaHeight)
{
    Read(text);
    if (!fit)
        return;
    const int32_t widest = GetMaxWidth();
    float ratio = 0;
    if (widest > areaWidth)
        ratio = static_cast<float>(areaWidth) / static_cast<float>(widest);
    if (totalHeight > areaHeight)
    {
        float byHeight = static_cast<float>(areaHeight) / static_cast<float>(totalHeight);
        if (ratio == 0 || byHeight < ratio)
            ratio = byHeight;
    }
    // Only shrinks: a block that fits keeps its size.
    if (ratio == 0)
        return;
    regularFont.SetSize(ScaleBy(regularFont.GetPixelSize(), ratio));
    boldFont.SetSize(ScaleBy(boldFont.GetPixelSize(), ratio));
    // Measured again rather than scaled: a smaller font's whole-pixel advances do not add up to
    // the larger one's sums scaled down, and chords would drift off their syllables.
    Read(text);
    while (!Fits(areaWidth, areaHeight) && regularFont.GetPixelSize() > 1)
    {
        SetFontSize(regularFont.GetPixelSize() - 1);
        Read(text);
    }
}

bool ClsLyricLayout::Fits(int32_t areaWidth, int32_t areaHeight) const
{
    return GetMaxWidth() <= areaWidth && totalHeight <= areaHeight;
}

void ClsLyricLayout::Read(const ClsString& text)
{
    ClsString work = WithoutStrayBytes(text);
    if (!showChords)
    {
        work = RemoveChords(work);
        work.Trim(true);
    }
    lines.Clear();
    totalHeight = 0;

    // Lines are measured in the font they are drawn in.
    ClsFontFace* face = LoadedFace(showChords ? regularFont : boldFont);
    ClsLyricLine line;
    bool inChord = false;
    int32_t chordX = 0;
    // The bytes read since the last bracket or line end: lyric text, or a chord's text inside
    // brackets.
    ClsString segment;
    const char* bytes = work.CStr();
    const size_t length = work.Length();
    auto endSegment = [&]
    {
        if (inChord)
            line.chords.Append(ClsLyricChord{segment, chordX, line.text.Length(), 0});
        else
            line.text.Append(segment);
        segment = ClsString();
    };
    for (size_t index = 0; index < length;)
    {
        const size_t at = index;
        const uint32_t codePoint = work.NextCodePoint(index);
        if (index == at)
        {
            // Nothing that starts no character gets here (see WithoutStrayBytes); should one,
            // it is skipped, so that reading neither stops nor stalls there.
            ++index;
            continue;
        }
        if (codePoint == '[')
        {
            if (!inChord)
            {
                line.text.Append(segment);
                segment = ClsString();
                chordX = line.width;
                inChord = true;
                continue;
            }
        }
        else if (codePoint == ']' && inChord)
        {
            line.chords.Append(ClsLyricChord{segment, chordX, line.text.Length(), 0});
            segment = ClsString();
            inChord = false;
            continue;
        }
        else if (codePoint == '\n' || codePoint == '\r')
        {
            // A bracket left open goes on into the next line.
            endSegment();
            EndLine(line);
            line = ClsLyricLine();
            continue;
        }
        else if (!inChord && face != nullptr)
        {
            line.width += face->GetCharAdvance(codePoint);
        }
        segment.AppendText(bytes + at, index - at);
    }
    endSegment();
    EndLine(line);
    totalHeight += kBottomRoom;
}

void ClsLyricLayout::EndLine(ClsLyricLine& line)
{
    if (showChords)
    {
        // Each chord is drawn centred over its mark. One whose left edge would come nearer to
        // the previous chord's right edge than a space is moved right, and everything after its
        // mark with it; a move carries over to the chords after it.
        const int32_t space = boldFont.GetTextWidth(ClsString(" "));
        int32_t push = 0;
        bool first = true;
        int32_t previousRight = 0;
        for (ClsLyricChord& chord : line.chords)
        {
            const int32_t w = boldFont.GetTextWidth(ChordName(chord.text));
            int32_t left = chord.x + push - w / 2;
            if (!first && left < previousRight + space)
            {
                push += previousRight + space - left;
                left = previousRight + space;
            }
            chord.push = push;
            previousRight = left + w;
            first = false;
        }
        line.width += push;
        for (const ClsLyricChord& chord : line.chords)
        {
            const int32_t w = boldFont.GetTextWidth(ChordName(chord.text));
            const int32_t x = chord.x + chord.push;
            // Room for a chord that sticks out at the start or the end of the line.
            if (x - w < 0)
                line.width += w;
            if (x + w > line.width)
                line.width += w;
        }
    }
    if (line.text.IsEmpty() && (!showChords || line.chords.IsEmpty()))
        return;
    totalHeight += showChords ? LineHeight(boldFont) + LineHeight(regularFont) : LineHeight(boldFont);
    lines.Append(line);
}

void ClsLyricLayout::FitPages(const ClsList<ClsString>& pages, int32_t areaWidth, int32_t areaHeight)
{
    if (areaWidth < 1 || areaHeight < 1)
        return;
    regularFont.SetSize(kRegularSize);
    boldFont.SetSize(kBoldSize);
    int32_t widest = 0;
    int32_t tallest = 0;
    for (const ClsString& page : pages)
    {
        Read(page);
        if (GetMaxWidth() > widest)
            widest = GetMaxWidth();
        if (totalHeight > tallest)
            tallest = totalHeight;
    }
    // Unlike the fit of one page this may grow the text as well as shrink it.
    float ratio = widest != 0 ? static_cast<float>(areaWidth) / static_cast<float>(widest) : 0.0f;
    if (tallest != 0)
    {
        const float byHeight = static_cast<float>(areaHeight) / static_cast<float>(tallest);
        if (byHeight < ratio)
            ratio = byHeight;
    }
    if (ratio == 0)
        return;
    // The pages are shown with this size through SetFontSize, so they are measured with exactly
    // the fonts it gives; a page that whole-pixel rounding makes overflow takes the size down
    // a step. The lines hold the last page afterwards.
    SetFontSize(static_cast<int32_t>(ratio * kRegularSize));
    while (regularFont.GetPixelSize() > 1)
    {
        bool fits = true;
        for (const ClsString& page : pages)
        {
            Read(page);
            fits = fits && Fits(areaWidth, areaHeight);
        }
        if (fits)
            break;
        SetFontSize(regularFont.GetPixelSize() - 1);
    }
}

void ClsLyricLayout::AddDraws(ClsViewDraw& node, int32_t areaWidth, int32_t areaHeight) const
{
    const ClsAnimatedValue opaque(255);
    int32_t y = (areaHeight - totalHeight) / 2;
    for (const ClsLyricLine& line : lines)
    {
        const int32_t left = (areaWidth - line.width) / 2;
        if (showChords)
        {
            int32_t shift = 0;
            for (const ClsLyricChord& chord : line.chords)
            {
                const ClsString name = ChordName(chord.text);
                const int32_t half = boldFont.GetTextWidth(name) / 2;
                // A chord at the start of the line is centred over the line's left edge.
                if (chord.x + chord.push - half < 0)
                    shift += half;
                node.AddDraw(new ClsFontDraw(boldFont, name,
                                             ClsAnimatedValue(left - half + shift + chord.x + chord.push), y,
                                             textColour, opaque, kShadow, 0));
            }
            y += LineHeight(boldFont);
            // The lyric in pieces where chords were moved apart: each piece from a moved chord's
            // mark on goes with it, so that the chord stays over its syllable.
            size_t from = 0;
            int32_t fromX = 0;
            int32_t push = 0;
            auto addPiece = [&](size_t to)
            {
                // A line of chords alone still has its (empty) lyric node, as an unmoved line has.
                if (to > from || from == 0)
                    node.AddDraw(new ClsFontDraw(regularFont, line.text.Mid(from, to - from),
                                                 ClsAnimatedValue(left + shift + fromX + push), y, textColour, opaque,
                                                 kShadow, 0));
            };
            for (const ClsLyricChord& chord : line.chords)
            {
                if (chord.push == push)
                    continue;
                addPiece(chord.at);
                from = chord.at;
                fromX = chord.x;
                push = chord.push;
            }
            addPiece(line.text.Length());
            y += LineHeight(regularFont);
        }
        else
        {
            node.AddDraw(new ClsFontDraw(boldFont, line.text, ClsAnimatedValue(left), y, textColour, opaque, kShadow,
                                         0));
            y += LineHeight(boldFont);
        }
    }
}
