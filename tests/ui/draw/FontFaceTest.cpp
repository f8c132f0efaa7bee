#include "ui/draw/FontFace.h"
#include "ui/draw/FontHandle.h"
#include "core/Log.h"
#include "core/String.h"
#include "support/Fonts.h"
#include "support/TempFolder.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
const uint8_t kWhite[3] = {255, 255, 255};
const uint8_t kGrey = 128;

class FontFaceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(face.Load(FontFile(kSansRegular), 20)); }

    int32_t Width(const char* text)
    {
        int32_t width = 0;
        for (const char* p = text; *p != 0; ++p)
            width += face.GetCharAdvance(static_cast<uint8_t>(*p));
        return width;
    }

    // The lines as "text|width" strings, for readable failures.
    std::vector<std::string> Wrap(const char* text, int32_t width, const ClsSurface& surface)
    {
        ClsList<ClsTextLine> lines;
        face.WrapLines(surface, ClsString(text), width, lines);
        std::vector<std::string> out;
        for (const ClsTextLine& line : lines)
            out.push_back(std::string(line.text.CStr()) + "|" + std::to_string(line.width));
        return out;
    }

    std::vector<std::string> Wrap(const char* text, int32_t width) { return Wrap(text, width, plain); }

    std::string Line(const char* text) { return std::string(text) + "|" + std::to_string(Width(text)); }

    // A grey surface of the size, scale 1.
    static void Grey(ClsSurface& surface, int32_t width, int32_t height)
    {
        ASSERT_TRUE(surface.Create(width, height, 1));
        FillRect(surface, 0, 0, width, height, kGrey, kGrey, kGrey, 255);
    }

    ClsFontFace face;
    ClsSurface plain; // only its scale matters to the wrap
};

bool SamePixels(const ClsSurface& a, const ClsSurface& b)
{
    return a.size == b.size && std::memcmp(a.pixels, b.pixels, static_cast<size_t>(a.size)) == 0;
}

// The box of pixels that differ from the grey background: x0, y0, x1, y1 (exclusive); all -1
// when none does.
struct Box
{
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    // Some pixel is clearly darker than the background. (The glyph blend divides by 256, so a
    // faint edge of light text may come out one step below the background.)
    bool darker = false;
};

Box ChangedBox(const ClsSurface& surface)
{
    Box box;
    for (int32_t y = 0; y < surface.bottom; ++y)
    {
        for (int32_t x = 0; x < surface.right; ++x)
        {
            const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
            if (p[0] == kGrey && p[1] == kGrey && p[2] == kGrey)
                continue;
            if (p[0] < kGrey - 1)
                box.darker = true;
            if (box.x0 < 0)
            {
                box = {x, y, x + 1, y + 1, box.darker};
                continue;
            }
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1);
            box.y1 = std::max(box.y1, y + 1);
        }
    }
    return box;
}
} // namespace

TEST_F(FontFaceTest, MeasuresGlyphs)
{
    EXPECT_TRUE(face.IsLoaded());
    EXPECT_EQ(face.GetPixelSize(), 20);
    EXPECT_EQ(face.GetLineHeight(), 24);
    EXPECT_GT(face.GetCharAdvance('m'), face.GetCharAdvance('i'));
    EXPECT_GT(face.GetCharAdvance(' '), 0);
    EXPECT_GT(face.GetCharHeight('H'), 10);
    EXPECT_LE(face.GetCharHeight('H'), 20);
    EXPECT_EQ(face.GetCharHeight(' '), 0);
    // The tallest glyph decides; a descender makes 'g' taller than 'a'.
    EXPECT_EQ(face.GetTextHeight("aaa"), face.GetCharHeight('a'));
    EXPECT_EQ(face.GetTextHeight("aga"), face.GetCharHeight('g'));
    EXPECT_GT(face.GetCharHeight('g'), face.GetCharHeight('a'));
    EXPECT_EQ(face.GetTextHeight(""), 0);

    // Measuring at twice the size doubles the advances, give or take the hinting.
    ClsFontFace large;
    ASSERT_TRUE(large.Load(FontFile(kSansRegular), 40));
    EXPECT_NEAR(large.GetCharAdvance('m'), 2 * face.GetCharAdvance('m'), 2);
    EXPECT_EQ(large.GetLineHeight(), 48);
}

// Measures are kept once read, in two stores (below and from code point 128); loading the face
// at another size empties both.
TEST_F(FontFaceTest, KeptMeasuresGoWithAReload)
{
    ClsFontFace reloaded;
    ASSERT_TRUE(reloaded.Load(FontFile(kSansRegular), 20));
    const uint32_t codePoints[] = {'m', 'g', 0xE9 /* e acute */, 0x20AC /* euro */};
    for (uint32_t codePoint : codePoints)
    {
        EXPECT_EQ(reloaded.GetCharAdvance(codePoint), face.GetCharAdvance(codePoint)) << codePoint;
        EXPECT_EQ(reloaded.GetCharAdvance(codePoint), face.GetCharAdvance(codePoint)) << codePoint; // kept
        EXPECT_EQ(reloaded.GetCharHeight(codePoint), face.GetCharHeight(codePoint)) << codePoint;
    }
    ClsFontFace large;
    ASSERT_TRUE(large.Load(FontFile(kSansRegular), 40));
    ASSERT_TRUE(reloaded.Load(FontFile(kSansRegular), 40));
    for (uint32_t codePoint : codePoints)
    {
        EXPECT_EQ(reloaded.GetCharAdvance(codePoint), large.GetCharAdvance(codePoint)) << codePoint;
        EXPECT_EQ(reloaded.GetCharHeight(codePoint), large.GetCharHeight(codePoint)) << codePoint;
        EXPECT_GT(reloaded.GetCharAdvance(codePoint), face.GetCharAdvance(codePoint)) << codePoint;
    }
}

TEST_F(FontFaceTest, WrapsAtSpacesAndLineEnds)
{
    const int32_t space = face.GetCharAdvance(' ');
    struct Case
    {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 100, {}},
        {"one two three", 10000, {Line("one two three")}},
        // The space after "two" would pass the width: it is dropped at the break.
        {"one two three", Width("one two"), {Line("one two"), Line("three")}},
        // A word that does not fit goes to the next line; the line keeps its trailing space.
        {"one two three", Width("one tw"), {Line("one "), Line("two "), Line("three")}},
        // A word wider than the width stays whole on a line of its own.
        {"a extraordinarily b", Width("a b"), {Line("a "), Line("extraordinarily"), Line("b")}},
        {"extraordinarily", 5, {Line("extraordinarily")}},
        // Text wider than any line: every word on its own line.
        {"ab cd ef", 0, {Line("ab"), Line("cd"), Line("ef")}},
        // A run of spaces that overflows is dropped whole.
        {"one      two", Width("one") + 2 * space, {Line("one"), Line("two")}},
        {"a\tb", 1000, {Line("a\tb")}},
        // Line ends: LF, CR, CR LF each break once; empty lines stay; a final line end adds none.
        {"one\ntwo", 1000, {Line("one"), Line("two")}},
        {"one\rtwo", 1000, {Line("one"), Line("two")}},
        {"one\r\ntwo", 1000, {Line("one"), Line("two")}},
        {"one\r\n\r\ntwo", 1000, {Line("one"), Line(""), Line("two")}},
        {"one\n\rtwo", 1000, {Line("one"), Line(""), Line("two")}},
        {"one\n", 1000, {Line("one")}},
        {"one\r\n", 1000, {Line("one")}},
        {"\n", 1000, {Line("")}},
        {"one\n\n", 1000, {Line("one"), Line("")}},
        {"\ntwo", 1000, {Line(""), Line("two")}},
        {"  lead", 1000, {Line("  lead")}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Wrap(c.text, c.width), c.lines) << "\"" << c.text << "\" in " << c.width;
        // The measured height is a line height per wrapped line, and one for no line at all.
        int32_t lines = static_cast<int32_t>(c.lines.size());
        EXPECT_EQ(face.MeasureWrappedHeight(ClsString(c.text), c.width), 24 * (lines > 0 ? lines : 1))
            << "\"" << c.text << "\" in " << c.width;
    }
}

TEST_F(FontFaceTest, WrapMeasuresInLogicalUnits)
{
    // At scale 2 the face is opened at twice the size and the wrap halves every advance.
    ClsFontFace large;
    ASSERT_TRUE(large.Load(FontFile(kSansRegular), 40));
    ClsSurface doubled;
    ASSERT_TRUE(doubled.Create(10, 10, 2));
    ClsList<ClsTextLine> lines;
    large.WrapLines(doubled, "mm mm", 10000, lines);
    ASSERT_EQ(lines.Count(), 1);
    int32_t halfM = large.GetCharAdvance('m') / 2;
    int32_t halfSpace = large.GetCharAdvance(' ') / 2;
    EXPECT_EQ(lines.Head()->value.width, 4 * halfM + halfSpace);
    large.WrapLines(doubled, "mm mm", 2 * halfM + halfSpace, lines);
    EXPECT_EQ(lines.Count(), 2);
}

TEST_F(FontFaceTest, BrokenUtf8IsNotTheEndOfTheText)
{
    // A byte that starts no character is drawn and measured as U+FFFD, and the rest follows.
    const char text[] = {'a', 'b', static_cast<char>(0xFF), ' ', 'c', 'd', 0};
    ClsList<ClsTextLine> lines;
    face.WrapLines(plain, ClsString(text), 10000, lines);
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Head()->value.width, Width("ab cd") + face.GetCharAdvance(0xFFFD));
}

TEST_F(FontFaceTest, DrawsTextWhereItSaysAndReportsItsBox)
{
    ClsSurface surface;
    Grey(surface, 200, 60);
    int32_t width = 0;
    int32_t height = 0;
    face.DrawText(surface, "Hg", 10, 5, kWhite, 255, 0, 0, &width, &height);
    EXPECT_EQ(width, Width("Hg"));
    Box box = ChangedBox(surface);
    ASSERT_GE(box.x0, 0) << "nothing drawn";
    EXPECT_FALSE(box.darker);
    EXPECT_GE(box.x0, 10);
    EXPECT_LE(box.x1, 10 + width + 1);
    EXPECT_GE(box.y0, 5);
    // The reported height reaches the bottom of the descender, and no further.
    EXPECT_EQ(box.y1, 5 + height);
    // The baseline lies one pixel size below y: 'H' stands on it.
    ClsSurface h;
    Grey(h, 60, 60);
    face.DrawText(h, "H", 10, 5, kWhite, 255, 0, 0, nullptr, nullptr);
    EXPECT_EQ(ChangedBox(h).y1, 5 + 20);

    // Full coverage writes the colour exactly; the alpha byte is always 255.
    bool exact = false;
    for (int32_t i = 0; i < surface.size; i += 4)
    {
        exact = exact || (surface.pixels[i] == 255 && surface.pixels[i + 1] == 255);
        EXPECT_EQ(surface.pixels[i + 3], 255);
    }
    EXPECT_TRUE(exact);
}

TEST_F(FontFaceTest, TrackingNarrowsEveryAdvance)
{
    ClsSurface surface;
    Grey(surface, 200, 40);
    int32_t width = 0;
    face.DrawText(surface, "abcd", 0, 0, kWhite, 255, 0, 3, &width, nullptr);
    EXPECT_EQ(width, Width("abcd") - 4 * 3);
}

TEST_F(FontFaceTest, ShadowLiesBelowAndRightOfTheText)
{
    ClsSurface plainText;
    Grey(plainText, 120, 60);
    face.DrawText(plainText, "I", 20, 10, kWhite, 255, 0, 0, nullptr, nullptr);
    Box glyph = ChangedBox(plainText);

    ClsSurface shadowed;
    Grey(shadowed, 120, 60);
    int32_t height = 0;
    face.DrawText(shadowed, "I", 20, 10, kWhite, 255, 6, 0, nullptr, &height);
    Box all = ChangedBox(shadowed);
    EXPECT_TRUE(all.darker);
    // The blur spreads 3 pixels around the glyph moved by 6.
    EXPECT_EQ(all.x0, glyph.x0);
    EXPECT_EQ(all.y0, glyph.y0);
    EXPECT_EQ(all.x1, glyph.x1 + 6 + 3);
    EXPECT_EQ(all.y1, glyph.y1 + 6 + 3);
    EXPECT_EQ(10 + height, all.y1);
    // Where the shadow lies alone it is black at most 60 % strong over the grey.
    const uint8_t* p = shadowed.pixels + (glyph.y1 + 3) * shadowed.stride + (glyph.x1 + 3) * 4;
    EXPECT_LT(p[0], kGrey);
    EXPECT_GE(p[0], kGrey * 4 / 10 - 1);
    // The glyph itself is drawn over its shadow.
    int32_t cx = (glyph.x0 + glyph.x1) / 2;
    int32_t cy = (glyph.y0 + glyph.y1) / 2;
    EXPECT_EQ(0, std::memcmp(shadowed.pixels + cy * shadowed.stride + cx * 4,
                             plainText.pixels + cy * plainText.stride + cx * 4, 4));
}

TEST_F(FontFaceTest, AGlyphDrawnForTheFirstTimeHasItsShadow)
{
    ClsSurface surface;
    Grey(surface, 60, 40);
    face.DrawText(surface, "Q", 0, 0, kWhite, 255, 3, 0, nullptr, nullptr);
    ClsFontGlyph* glyph = face.GetGlyph('Q');
    ASSERT_NE(glyph, nullptr);
    EXPECT_FALSE(glyph->shadow.IsEmpty());
    EXPECT_EQ(glyph->shadow.width, glyph->bitmap.width + 6);
    EXPECT_EQ(glyph->shadow.rows, glyph->bitmap.rows + 6);
    // Without a shadow none is made; a space has no rows and never gets one.
    face.DrawText(surface, "W ", 0, 0, kWhite, 255, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(face.GetGlyph('W')->shadow.IsEmpty());
    face.DrawText(surface, " ", 0, 0, kWhite, 255, 3, 0, nullptr, nullptr);
    EXPECT_TRUE(face.GetGlyph(' ')->shadow.IsEmpty());
}

TEST_F(FontFaceTest, TheSameTextDrawsTheSameEveryTime)
{
    // Cold (glyphs rendered now), warm (from the caches), and in a face of its own.
    ClsSurface first, second, third;
    for (ClsSurface* surface : {&first, &second})
    {
        Grey(*surface, 300, 50);
        face.DrawText(*surface, "Grace, how sweet", 4, 6, kWhite, 200, 4, 0, nullptr, nullptr);
    }
    EXPECT_TRUE(SamePixels(first, second));
    ClsFontFace other;
    ASSERT_TRUE(other.Load(FontFile(kSansRegular), 20));
    Grey(third, 300, 50);
    other.DrawText(third, "Grace, how sweet", 4, 6, kWhite, 200, 4, 0, nullptr, nullptr);
    EXPECT_TRUE(SamePixels(first, third));
}

// Text prepared ahead has its glyphs, and with a shadow their shadows, ready; drawn afterwards it
// gives the pixels of the same text drawn cold in a face of its own, and text with glyphs that
// were not prepared still draws whole.
TEST_F(FontFaceTest, PreparedTextHasItsGlyphsReadyAndDrawsAsDrawnCold)
{
    struct Case
    {
        const char* prepared;
        int32_t shadow;
        const char* drawn;
    };
    const Case cases[] = {
        {"Grace, how sweet", 4, "Grace, how sweet"},
        {"Grace, how sweet", 0, "Grace, how sweet"},
        {"Gr\303\242ce", 3, "Gr\303\242ce and more"}, // only some of the drawn glyphs prepared
        {"", 3, "Sound"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.prepared) + " / " + std::to_string(c.shadow));
        ClsFontFace warm;
        ASSERT_TRUE(warm.Load(FontFile(kSansRegular), 20));
        warm.PrepareText(c.prepared, c.shadow);
        uint32_t codePoint = 0;
        for (const char* p = c.prepared; *p != 0 && Utf8DecodeCodePoint(p, codePoint);)
        {
            ClsFontGlyph* glyph = warm.GetGlyph(codePoint);
            ASSERT_NE(glyph, nullptr);
            const bool wantsShadow = c.shadow > 0 && glyph->bitmap.rows > 0;
            EXPECT_EQ(!glyph->shadow.IsEmpty(), wantsShadow) << codePoint;
        }
        ClsSurface prepared, cold;
        Grey(prepared, 300, 50);
        warm.DrawText(prepared, c.drawn, 4, 6, kWhite, 255, c.shadow, 0, nullptr, nullptr);
        ClsFontFace fresh;
        ASSERT_TRUE(fresh.Load(FontFile(kSansRegular), 20));
        Grey(cold, 300, 50);
        fresh.DrawText(cold, c.drawn, 4, 6, kWhite, 255, c.shadow, 0, nullptr, nullptr);
        EXPECT_TRUE(SamePixels(prepared, cold));
    }
    // A face that did not load prepares nothing and does not fail.
    ClsFontFace unloaded;
    unloaded.PrepareText("Grace", 3);
    EXPECT_EQ(unloaded.GetGlyph('G'), nullptr);
}

TEST_F(FontFaceTest, AlphaAndClipLimitTheDrawing)
{
    ClsSurface surface;
    Grey(surface, 100, 40);
    int32_t width = -1;
    face.DrawText(surface, "Hello", 0, 0, kWhite, 0, 4, 0, &width, nullptr);
    EXPECT_EQ(ChangedBox(surface).x0, -1);
    EXPECT_EQ(width, 0);

    // A partly transparent glyph never reaches the full colour.
    face.DrawText(surface, "Hello", 0, 0, kWhite, 128, 0, 0, nullptr, nullptr);
    for (int32_t i = 0; i < surface.size; i += 4)
        EXPECT_LE(surface.pixels[i], 192);

    // Nothing outside the clip changes, also where text runs past the surface's edges.
    ClsSurface clipped;
    Grey(clipped, 100, 40);
    clipped.left = 20;
    clipped.top = 10;
    clipped.right = 50;
    clipped.bottom = 30;
    face.DrawText(clipped, "Hello world", -5, -8, kWhite, 255, 5, 0, nullptr, nullptr);
    face.DrawText(clipped, "Hello world", 40, 20, kWhite, 255, 5, 0, nullptr, nullptr);
    Box box = ChangedBox(clipped);
    ASSERT_GE(box.x0, 0);
    EXPECT_GE(box.x0, 20);
    EXPECT_GE(box.y0, 10);
    EXPECT_LE(box.x1, 50);
    EXPECT_LE(box.y1, 30);
}

// Text placed at the ends of the integer range (a scroll offset gone wild, a node far off the
// screen) walks off the surface and draws nothing, whatever its shadow and tracking; the width
// it reports stops at the range's end.
TEST_F(FontFaceTest, TextAtTheEndsOfTheIntegerRangeDrawsNothing)
{
    struct Case
    {
        int32_t x;
        int32_t y;
        int32_t shadow;
        int32_t tracking;
    };
    const Case cases[] = {
        {INT32_MAX - 5, 0, 0, 0},          {INT32_MAX - 5, 0, 4, 0},   {0, INT32_MAX - 5, 4, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX, 0}, {INT32_MIN, INT32_MIN, 4, 0}, {INT32_MIN + 3, 0, 0, INT32_MAX},
        {INT32_MAX - 5, 0, 0, INT32_MIN},  {0, 0, 0, INT32_MIN},
    };
    for (const Case& c : cases)
    {
        ClsSurface surface;
        Grey(surface, 60, 40);
        int32_t width = 0;
        int32_t height = 0;
        face.DrawText(surface, "Hello world", c.x, c.y, kWhite, 255, c.shadow, c.tracking, &width, &height);
        face.DrawGlyph(surface, 'W', c.x, c.y, kWhite, 255, c.shadow, nullptr, nullptr);
        if (c.x != 0 || c.y != 0)
        {
            EXPECT_EQ(ChangedBox(surface).x0, -1) << c.x << ", " << c.y;
        }
        EXPECT_GE(height, 0);
        face.MeasureInk("Hello world", 1, c.shadow, c.tracking);
    }
    // A tracking that sends the pen right by nearly the whole range: the width holds at its end.
    ClsSurface surface;
    Grey(surface, 60, 40);
    int32_t width = 0;
    face.DrawText(surface, "Hello world", 0, 0, kWhite, 255, 0, INT32_MIN, &width, nullptr);
    EXPECT_EQ(width, INT32_MAX);
}

TEST_F(FontFaceTest, DrawsSingleGlyphs)
{
    ClsFontFace icons;
    ASSERT_TRUE(icons.Load(FontFile(kIconsFat), 20));
    ClsSurface surface;
    Grey(surface, 40, 40);
    int32_t width = 0;
    int32_t height = 0;
    icons.DrawGlyph(surface, 0xE00B, 5, 5, kWhite, 255, 0, &width, &height);
    Box box = ChangedBox(surface);
    ASSERT_GE(box.x0, 0);
    EXPECT_EQ(width, icons.GetCharAdvance(0xE00B));
    EXPECT_EQ(box.y1, 5 + height);
}

TEST(FontFaceFailureTest, AMissingFileDrawsNothingAndIsLoggedOnce)
{
    TempFolder folder;
    std::string log = folder / "test.log";
    OpenLogFile(ClsString(log.c_str()), false);
    ClsString missing((folder / "no-such-font.ttf").c_str());
    ClsFontFace* face = ClsFontDrawCache::GetFontFace(missing, 20);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->IsLoaded());
    // The failed face is kept, so asking again neither reloads nor logs again.
    EXPECT_EQ(ClsFontDrawCache::GetFontFace(missing, 20), face);

    ClsSurface surface;
    ASSERT_TRUE(surface.Create(50, 30, 1));
    int32_t width = -1;
    int32_t height = -1;
    face->DrawText(surface, "Hi", 0, 0, kWhite, 255, 3, 0, &width, &height);
    face->DrawGlyph(surface, 'H', 0, 0, kWhite, 255, 3, nullptr, nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    for (int32_t i = 0; i < surface.size; ++i)
        ASSERT_EQ(surface.pixels[i], 0);
    EXPECT_EQ(face->GetCharAdvance('H'), 0);
    EXPECT_EQ(face->GetTextHeight("Hi"), 0);
    EXPECT_EQ(face->MeasureWrappedHeight("Hi", 100), 0);
    EXPECT_EQ(face->GetLineHeight(), 0);
    ClsList<ClsTextLine> lines;
    face->WrapLines(surface, "Hi there", 100, lines);
    EXPECT_EQ(lines.Count(), 0);
    ClsFontDrawCache::FreeThreadFaces();
    CloseLogFile();

    std::string text = ReadWholeFile(log);
    EXPECT_EQ(text.find("Error: Could not create font face: 0x01\n"),
              text.rfind("Error: Could not create font face"))
        << text;
    EXPECT_NE(text.find("Error: Could not create font face: 0x01\n"), std::string::npos) << text;
}

TEST(FontDrawCacheTest, EachThreadHasItsOwnFaces)
{
    ClsString regular = FontFile(kSansRegular);
    ClsFontFace* mine = ClsFontDrawCache::GetFontFace(regular, 20);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->IsLoaded());
    EXPECT_EQ(ClsFontDrawCache::GetFontFace(regular, 20), mine);
    EXPECT_NE(ClsFontDrawCache::GetFontFace(regular, 21), mine);
    EXPECT_NE(ClsFontDrawCache::GetFontFace(FontFile(kSansBold), 20), mine);

    ClsFontFace* theirs = nullptr;
    std::thread other([&] { theirs = ClsFontDrawCache::GetFontFace(regular, 20); });
    other.join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);

    // A text node's cache takes the file and size of a view's handle and resolves this
    // thread's face once, at pixel size x scale.
    ClsFontHandle handle;
    ASSERT_TRUE(handle.Open(regular, 10));
    ClsFontDrawCache cache(handle);
    EXPECT_EQ(cache.fileName, regular);
    EXPECT_EQ(cache.pixelSize, 10);
    EXPECT_EQ(cache.GetFace(2), mine);
    EXPECT_EQ(cache.face, mine);
    EXPECT_EQ(cache.GetFace(1), mine);
    ClsFontDrawCache::FreeThreadFaces();
}

TEST_F(FontFaceTest, InkCoversEveryPixelTextAndShadowsTouch)
{
    struct Case
    {
        const char* text;
        int32_t shadow;
        int32_t tracking;
    };
    // Shadows reach right of the advance and below the descender; 'j' reaches left of its pen,
    // an accented capital above the line's top.
    const Case cases[] = {{"Hg", 0, 0}, {"Hg", 4, 0}, {"jab", 3, 2}, {"\xc3\x89t\xc3\xa9", 5, 0}, {"", 3, 0}};
    for (const Case& c : cases)
    {
        ClsSurface surface;
        Grey(surface, 200, 80);
        face.DrawText(surface, c.text, 40, 30, kWhite, 255, c.shadow, c.tracking, nullptr, nullptr);
        const ClsRect ink = face.MeasureInk(c.text, 1, c.shadow, c.tracking);
        Box box = ChangedBox(surface);
        if (box.x0 < 0)
        {
            EXPECT_TRUE(ink.IsEmpty()) << c.text;
            continue;
        }
        EXPECT_LE(ink.left + 40, box.x0) << c.text;
        EXPECT_LE(ink.top + 30, box.y0) << c.text;
        EXPECT_GE(ink.right + 40, box.x1) << c.text;
        EXPECT_GE(ink.bottom + 30, box.y1) << c.text;
        // And not much more: the bitmaps' own blank margins at most.
        EXPECT_LE(box.x0 - (ink.left + 40), 3) << c.text;
        EXPECT_LE(ink.bottom + 30 - box.y1, 3) << c.text;
    }
    // A single glyph, the same way.
    ClsSurface surface;
    Grey(surface, 80, 80);
    face.DrawGlyph(surface, 'Q', 20, 20, kWhite, 255, 4, nullptr, nullptr);
    const ClsRect ink = face.MeasureGlyphInk('Q', 1, 4);
    Box box = ChangedBox(surface);
    ASSERT_GE(box.x0, 0);
    EXPECT_LE(ink.left + 20, box.x0);
    EXPECT_LE(ink.top + 20, box.y0);
    EXPECT_GE(ink.right + 20, box.x1);
    EXPECT_GE(ink.bottom + 20, box.y1);
}

TEST_F(FontFaceTest, InkAtScaleTwoIsInLogicalUnits)
{
    ClsFontFace large;
    ASSERT_TRUE(large.Load(FontFile(kSansRegular), 40));
    ClsSurface surface;
    ASSERT_TRUE(surface.Create(100, 50, 2));
    FillRect(surface, 0, 0, 100, 50, kGrey, kGrey, kGrey, 255);
    large.DrawText(surface, "Ag", 10, 5, kWhite, 255, 3, 0, nullptr, nullptr);
    const ClsRect ink = large.MeasureInk("Ag", 2, 3, 0);
    // The changed pixels, in logical units.
    int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
        {
            const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
            if (p[0] == kGrey && p[1] == kGrey && p[2] == kGrey)
                continue;
            x0 = std::min(x0, x / 2);
            y0 = std::min(y0, y / 2);
            x1 = std::max(x1, x / 2 + 1);
            y1 = std::max(y1, y / 2 + 1);
        }
    ASSERT_GE(x1, 0);
    EXPECT_LE(ink.left + 10, x0);
    EXPECT_LE(ink.top + 5, y0);
    EXPECT_GE(ink.right + 10, x1);
    EXPECT_GE(ink.bottom + 5, y1);
}

// Every coverage value blends by the one rule, whatever run of neighbours it sits in and at any
// alpha: after the alpha weighs it, a weight of 0 leaves the pixel as it was (its alpha too), 255
// gives the colour, any other (colour x w + pixel x (255 - w)) >> 8 per channel; a touched pixel
// becomes opaque. The coverage rows hold runs of empty, full and partial pixels of every length
// at every alignment, over pixels of varied colour and alpha.
TEST(FontBlendTest, EveryCoverageBlendsByTheOneRule)
{
    const uint8_t colour[3] = {250, 7, 131};
    const int32_t width = 301;
    const int32_t rows = 8;
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * rows);
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t& v = coverage[static_cast<size_t>(y) * width + x];
            if (y == 0)
                v = static_cast<uint8_t>(x); // each value once, and 0 to 44 again
            else
            {
                const uint32_t kind = (static_cast<uint32_t>(x) / (1u + static_cast<uint32_t>(y))) % 3u;
                v = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(next() & 0xFF);
            }
        }
    ClsGlyphBitmap bitmap;
    bitmap.rows = rows;
    bitmap.width = width;
    bitmap.pitch = width;
    bitmap.buffer = static_cast<uint8_t*>(std::malloc(coverage.size()));
    ASSERT_NE(bitmap.buffer, nullptr);
    std::memcpy(bitmap.buffer, coverage.data(), coverage.size());

    for (const int32_t alpha : {255, 254, 153, 128, 1})
    {
        SCOPED_TRACE(alpha);
        ClsSurface surface;
        ASSERT_TRUE(surface.Create(width + 3, rows, 1));
        for (int32_t i = 0; i < surface.size; ++i)
            surface.pixels[i] = static_cast<uint8_t>(next() & 0xFF);
        const std::vector<uint8_t> before(surface.pixels, surface.pixels + surface.size);
        // One pixel in from the left, so that the rows start off the word boundary.
        ClsFontFace::BlendGlyph(bitmap, surface, 1, 0, 0, 0, colour, alpha);
        int32_t wrong = 0;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < surface.ClipWidth(); ++x)
            {
                const size_t at = static_cast<size_t>(y) * surface.stride + static_cast<size_t>(x) * 4;
                uint8_t expected[4] = {before[at], before[at + 1], before[at + 2], before[at + 3]};
                if (x >= 1 && x < 1 + width)
                {
                    const int32_t v = coverage[static_cast<size_t>(y) * width + (x - 1)];
                    const int32_t w = alpha == 255 ? v : (v * (alpha + 1)) >> 8;
                    for (int32_t c = 0; c < 3 && w != 0; ++c)
                        expected[c] = static_cast<uint8_t>(w == 255 ? colour[c] : (colour[c] * w + before[at + c] * (255 - w)) >> 8);
                    if (w != 0)
                        expected[3] = 255;
                }
                wrong += std::memcmp(expected, surface.pixels + at, 4) != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}
