// The lyric page layout: which text nodes a page gives (text, place and size), how pages fit
// their area, and one size for a whole song.
#include "shell/projection/LyricLayout.h"

#include "core/Globals.h"
#include "core/Json.h"
#include "support/Fonts.h"
#include "support/ModelFixtures.h"
#include "support/SurfacePictures.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct TextNode
{
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
    int32_t size = 0;
    bool operator==(const TextNode& other) const
    {
        return text == other.text && x == other.x && y == other.y && size == other.size;
    }
};

std::ostream& operator<<(std::ostream& out, const TextNode& node)
{
    return out << "{\"" << node.text << "\", " << node.x << ", " << node.y << ", " << node.size << "}";
}

std::vector<TextNode> Nodes(const ClsLyricLayout& layout, int32_t width, int32_t height)
{
    ClsViewDraw view(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(width),
                     ClsAnimatedValue(height));
    layout.AddDraws(view, width, height);
    std::vector<TextNode> nodes;
    for (ClsDraw* child : view.children)
    {
        auto* text = dynamic_cast<ClsFontDraw*>(child);
        if (text == nullptr)
        {
            ADD_FAILURE() << "a node that is not text";
            continue;
        }
        EXPECT_EQ(text->shadow, 5);
        EXPECT_EQ(text->tracking, 0);
        EXPECT_EQ(text->alpha.value, 255);
        nodes.push_back({std::string(text->text.CStr(), text->text.Length()), static_cast<int32_t>(text->x.value),
                         text->y, text->font.pixelSize});
    }
    return nodes;
}

// The lyric texts of the fixture song's pages, in the song's order.
std::vector<std::string> FixturePages()
{
    std::vector<std::string> pages;
    ClsJson song = FixtureSong::Json();
    ClsJson& states = song.GetOrAddMember("states");
    for (uint32_t s = 0; s < states.Size(); ++s)
    {
        ClsJson& statePages = states.GetOrAddElement(s).GetOrAddMember("pages");
        for (uint32_t p = 0; p < statePages.Size(); ++p)
            pages.emplace_back(statePages.GetOrAddElement(p).GetOrAddMember("lyrics").GetString().CStr());
    }
    return pages;
}

class LyricLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldResources_ = ResourceFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        ASSERT_TRUE(layout.InitFonts());
    }
    void TearDown() override { ResourceFolder = oldResources_; }

    ClsLyricLayout layout;

private:
    ClsString oldResources_;
};
} // namespace

// Every case is laid out in an area of 1800 x 900 at the starting sizes (lyrics 100 px, chords
// 80 px) without fitting.
TEST_F(LyricLayoutTest, PagesToTextNodes)
{
    const char* const morning = "[%B]Morning light is [%6/%A]breaking\r\n[%8m]Over the [%4]hills";
    struct Case
    {
        std::string text;
        bool chords;
        int32_t shift;
        bool sharps;
        int32_t height;
        std::vector<TextNode> nodes;
    } cases[] = {
        {morning, true, 0, true, 437, {{"G", 326, 231, 80}, {"D/F#", 972, 231, 80}, {"Morning light is breaking", 356, 327, 100}, {"Em", 545, 447, 80}, {"C", 988, 447, 80}, {"Over the hills", 607, 543, 100}}},
        {morning, true, 0, false, 437, {{"G", 326, 231, 80}, {"D/Gb", 965, 231, 80}, {"Morning light is breaking", 356, 327, 100}, {"Em", 545, 447, 80}, {"C", 988, 447, 80}, {"Over the hills", 607, 543, 100}}},
        {morning, true, 1, false, 437, {{"Ab", 303, 231, 80}, {"Eb/G", 967, 231, 80}, {"Morning light is breaking", 356, 327, 100}, {"Fm", 547, 447, 80}, {"Db", 964, 447, 80}, {"Over the hills", 607, 543, 100}}},
        {morning, true, 2, true, 437, {{"A", 327, 231, 80}, {"E/G#", 968, 231, 80}, {"Morning light is breaking", 356, 327, 100}, {"F#m", 524, 447, 80}, {"D", 989, 447, 80}, {"Over the hills", 607, 543, 100}}},
        {morning, true, -5, true, 437, {{"D", 328, 231, 80}, {"A/C#", 967, 231, 80}, {"Morning light is breaking", 356, 327, 100}, {"Bm", 543, 447, 80}, {"G", 987, 447, 80}, {"Over the hills", 607, 543, 100}}},
        {morning, false, 0, false, 197, {{"Morning light is breaking", 424, 351, 80}, {"Over the hills", 647, 447, 80}}},
        {"[%4]Sing", true, 0, false, 221, {{"C", 770, 339, 80}, {"Sing", 799, 435, 100}}},
        {"[%4]Sing", true, 2, false, 221, {{"D", 771, 339, 80}, {"Sing", 799, 435, 100}}},
        {"[%4]Sing", true, 1, false, 221, {{"Db", 746, 339, 80}, {"Sing", 799, 435, 100}}},
        {"[%4]Sing", true, 1, true, 221, {{"C#", 747, 339, 80}, {"Sing", 799, 435, 100}}},
        {"[%4]Sing", true, -5, false, 221, {{"G", 769, 339, 80}, {"Sing", 799, 435, 100}}},
        {"[%B] [%6/%A] [%8m] [%4]", true, 0, true, 221, {{"G", 570, 339, 80}, {"D/F#", 653, 339, 80}, {"Em", 849, 339, 80}, {"C", 995, 339, 80}, {" ", 600, 435, 100}, {" ", 740, 435, 100}, {" ", 911, 435, 100}}},
        {"[%B] [%6/%A] [%8m] [%4]", false, 0, true, 5, {}},
        {"", true, 0, true, 5, {}},
        {"", false, 0, true, 5, {}},
        {"Grace ] abounds", true, 0, true, 221, {{"Grace ] abounds", 529, 435, 100}}},
        {"Amazing [%4 grace\nhow [sweet] the", true, 0, true, 437, {{"C grace", 817, 231, 80}, {"Amazing ", 544, 327, 100}, {"how [sweet", 590, 447, 80}, {" the", 386, 543, 100}}},
        {std::string("Morning\0light", 13), true, 0, true, 221, {{"Morninglight", 627, 435, 100}}},
        {std::string("Morning\0[%4]light", 17), false, 0, true, 101, {{"Morninglight", 657, 399, 80}}},
        {"Morning\xFFlight", true, 0, true, 221, {{"Morninglight", 627, 435, 100}}},
        {"  Morning\xFF [%4]light  \n  [%8m]  ", false, 0, true, 101, {{"Morning light", 646, 399, 80}}},
    };
    for (const Case& c : cases)
    {
        layout.showChords = c.chords;
        layout.keyShift = c.shift;
        layout.sharps = c.sharps;
        layout.Layout(ClsString(c.text.data(), c.text.size()), false, 1800, 900);
        SCOPED_TRACE(testing::Message() << c.text << (c.chords ? " with chords" : "") << " shift " << c.shift
                                        << (c.sharps ? " sharps" : " flats"));
        EXPECT_EQ(layout.totalHeight, c.height);
        EXPECT_EQ(Nodes(layout, 1800, 900), c.nodes);
    }
}

namespace
{
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Columns of one band of rows that hold white ink (the text, not its black shadow or the dark
// background), as runs: a gap of fewer than `gap` empty columns joins two runs.
std::vector<std::pair<int32_t, int32_t>> InkRuns(const ClsSurface& surface, int32_t top, int32_t bottom, int32_t gap)
{
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 0; x < surface.right; ++x)
    {
        bool ink = false;
        for (int32_t y = std::max(top, 0); y < std::min(bottom, surface.bottom) && !ink; ++y)
        {
            const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
            ink = p[0] >= 128 && p[1] >= 128 && p[2] >= 128;
        }
        if (!ink)
            continue;
        if (!runs.empty() && x - runs.back().second <= gap)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    return runs;
}

// FreeType's own advance and left bearing of a character, in whole pixels.
class FreeTypeMetrics
{
public:
    FreeTypeMetrics(const std::string& file, int32_t size)
    {
        ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, file.c_str(), 0, &face_) == 0 &&
              FT_Set_Char_Size(face_, size * 64, 0, 0, 0) == 0;
    }
    ~FreeTypeMetrics()
    {
        if (face_ != nullptr)
            FT_Done_Face(face_);
        if (library_ != nullptr)
            FT_Done_FreeType(library_);
    }
    bool ok() const { return ok_; }
    int32_t Advance(const std::string& text)
    {
        int32_t sum = 0;
        for (unsigned char c : text)
            if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) == 0)
                sum += static_cast<int32_t>(face_->glyph->advance.x >> 6);
        return sum;
    }
    // From the pen to the first column of ink.
    int32_t LeftBearing(char c)
    {
        if (FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_RENDER) != 0)
            return 0;
        return face_->glyph->bitmap_left;
    }
    // From the last column of ink to the next pen position.
    int32_t RightBearing(char c)
    {
        if (FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_RENDER) != 0)
            return 0;
        return static_cast<int32_t>(face_->glyph->advance.x >> 6) - face_->glyph->bitmap_left -
               static_cast<int32_t>(face_->glyph->bitmap.width);
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

struct ChordMark
{
    std::string chord;    // as shown
    std::string before;   // the lyric before its mark
};

// A page drawn at 1920 x 1080 over a dark blue ground, as the projection shows it.
void DrawPage(ClsLyricLayout& layout, ClsSurface& surface)
{
    ASSERT_TRUE(surface.Create(kWidth, kHeight, 1));
    FillRect(surface, 0, 0, kWidth, kHeight, 24, 38, 64, 255);
    ClsViewDraw view(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(kWidth),
                     ClsAnimatedValue(kHeight));
    layout.AddDraws(view, kWidth, kHeight);
    ClsRect changed;
    int32_t delay = 0;
    view.Draw(surface, 255, ClsRect(0, 0, kWidth, kHeight), changed, &delay);
}

// Checks the drawn rows against FreeType: every lyric row centred (its ink widened by the outer
// glyphs' side bearings, which centring by advances leaves uneven), every chord's ink centred
// over the pen position at which the lyric after its mark starts. rows holds, per line, the
// lyric and its chords.
void CheckInk(const ClsLyricLayout& layout, const ClsSurface& surface,
              const std::vector<std::pair<std::string, std::vector<ChordMark>>>& rows)
{
    const std::vector<TextNode> nodes = Nodes(layout, kWidth, kHeight);
    // Lines are set in the regular font under chords, else in the bold one.
    FreeTypeMetrics regular(FontPath(layout.showChords ? kSansRegular : kSansBold),
                            layout.showChords ? layout.regularFont.GetPixelSize() : layout.boldFont.GetPixelSize());
    ASSERT_TRUE(regular.ok());
    size_t at = 0;
    for (const auto& [lyric, chords] : rows)
    {
        SCOPED_TRACE(lyric);
        ASSERT_LE(at + chords.size() + 1, nodes.size());
        const TextNode& line = nodes[at + chords.size()];
        ASSERT_EQ(line.text, lyric);
        const std::vector<std::pair<int32_t, int32_t>> text =
            InkRuns(surface, line.y + line.size / 10, line.y + line.size, kWidth);
        ASSERT_EQ(text.size(), 1u);
        // The line's pen box: its ink widened by the outer glyphs' side bearings.
        const int32_t pen = text[0].first - regular.LeftBearing(lyric.front());
        const int32_t end = text[0].second + 1 + regular.RightBearing(lyric.back());
        EXPECT_NEAR((pen + end) / 2.0, kWidth / 2.0, 3.0);
        if (!chords.empty())
        {
            const TextNode& first = nodes[at];
            const std::vector<std::pair<int32_t, int32_t>> marks =
                InkRuns(surface, first.y + first.size / 10, first.y + first.size, first.size / 2);
            ASSERT_EQ(marks.size(), chords.size());
            for (size_t i = 0; i < chords.size(); ++i)
            {
                EXPECT_EQ(nodes[at + i].text, chords[i].chord);
                EXPECT_NEAR((marks[i].first + marks[i].second) / 2.0, pen + regular.Advance(chords[i].before), 3.0)
                    << chords[i].chord;
            }
        }
        at += chords.size() + 1;
    }
    EXPECT_EQ(at, nodes.size());
}
} // namespace

TEST_F(LyricLayoutTest, ChorusWithChordsSharpsUnshifted)
{
    layout.showChords = true;
    layout.sharps = true;
    layout.Layout("[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light", true, kWidth, kHeight);
    ClsSurface surface;
    DrawPage(layout, surface);
    CheckInk(layout, surface,
             {{"Sing, my soul", {{"C", ""}, {"G", "Sing, my "}}}, {"Sing of morning light", {{"Em", ""}, {"D", "Sing of "}}}});
    CompareWithReference(surface, "projection/chorus-chords.png");
}

TEST_F(LyricLayoutTest, ChorusWithChordsFlatsOneUp)
{
    layout.showChords = true;
    layout.keyShift = 1;
    layout.Layout("[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light", true, kWidth, kHeight);
    ClsSurface surface;
    DrawPage(layout, surface);
    CheckInk(layout, surface,
             {{"Sing, my soul", {{"Db", ""}, {"Ab", "Sing, my "}}}, {"Sing of morning light", {{"Fm", ""}, {"Eb", "Sing of "}}}});
    CompareWithReference(surface, "projection/chorus-chords-up.png");
}

TEST_F(LyricLayoutTest, ChorusWithoutChords)
{
    layout.Layout("[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light", true, kWidth, kHeight);
    ClsSurface surface;
    DrawPage(layout, surface);
    CheckInk(layout, surface, {{"Sing, my soul", {}}, {"Sing of morning light", {}}});
    CompareWithReference(surface, "projection/chorus-plain.png");
}

TEST_F(LyricLayoutTest, TallPageShrinksByTheHeightRatioAndKeepsChordsOverTheirSyllables)
{
    layout.showChords = true;
    layout.sharps = true;
    const char* page = "[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light\n[%4]All my [%B]days\n"
                       "[%1m7]Your [%6]love holds [%B]true\n[%B]When the night is [%6]long\n[%8m]You are my [%4]song";
    layout.Layout(page, false, kWidth, kHeight);
    const int32_t unfitted = layout.totalHeight;
    ASSERT_GT(unfitted, kHeight);
    ASSERT_LE(layout.GetMaxWidth(), kWidth);
    layout.Layout(page, true, kWidth, kHeight);
    const float ratio = static_cast<float>(kHeight) / static_cast<float>(unfitted);
    EXPECT_EQ(layout.regularFont.GetPixelSize(), static_cast<int32_t>(100 * ratio));
    EXPECT_EQ(layout.boldFont.GetPixelSize(), static_cast<int32_t>(80 * ratio));
    // Measured again at those sizes, the block fills the height but for what whole pixels lose.
    EXPECT_LE(layout.totalHeight, kHeight);
    EXPECT_GE(layout.totalHeight, kHeight * 0.98);
    ClsSurface surface;
    DrawPage(layout, surface);
    CheckInk(layout, surface,
             {{"Sing, my soul", {{"C", ""}, {"G", "Sing, my "}}},
              {"Sing of morning light", {{"Em", ""}, {"D", "Sing of "}}},
              {"All my days", {{"C", ""}, {"G", "All my "}}},
              {"Your love holds true", {{"Am7", ""}, {"D", "Your "}, {"G", "Your love holds "}}},
              {"When the night is long", {{"G", ""}, {"D", "When the night is "}}},
              {"You are my song", {{"Em", ""}, {"C", "You are my "}}}});
    CompareWithReference(surface, "projection/page-shrunk.png");
}

TEST_F(LyricLayoutTest, FitPagesGivesTheSongOneSizeAtWhichNoPageOverflows)
{
    // The lyric area of a 1920 x 1080 projection page.
    const int32_t width = 1920 - 2 * 27;
    const int32_t height = 1080 - 72 - 27;
    ClsList<ClsString> pages;
    for (const std::string& page : FixturePages())
        pages.Append(page.c_str());
    ASSERT_EQ(pages.Count(), 7);
    for (bool chords : {true, false})
    {
        SCOPED_TRACE(chords ? "chords shown" : "chords hidden");
        layout.showChords = chords;
        layout.FitPages(pages, width, height);
        const int32_t size = layout.regularFont.GetPixelSize();
        EXPECT_EQ(layout.boldFont.GetPixelSize(), static_cast<int32_t>(size * 0.8));
        // What the last page gives is what the lines hold.
        const std::vector<TextNode> last = Nodes(layout, width, height);
        double fullest = 0;
        for (const ClsString& page : pages)
        {
            ClsLyricLayout shown;
            shown.showChords = chords;
            ASSERT_TRUE(shown.InitFonts());
            shown.SetFontSize(size);
            shown.Layout(page, true, width, height);
            EXPECT_EQ(shown.regularFont.GetPixelSize(), size) << page.CStr();
            EXPECT_LE(shown.GetMaxWidth(), width) << page.CStr();
            EXPECT_LE(shown.totalHeight, height) << page.CStr();
            fullest = std::max({fullest, shown.GetMaxWidth() / double(width), shown.totalHeight / double(height)});
            if (&page == &pages.Tail()->value)
            {
                EXPECT_EQ(Nodes(shown, width, height), last);
            }
        }
        EXPECT_GE(fullest, 0.98);
        EXPECT_LE(fullest, 1.0);
    }
}

TEST_F(LyricLayoutTest, FitPagesGrowsSmallPagesAndLeavesAnAreaWithoutSizeAlone)
{
    ClsList<ClsString> pages;
    pages.Append("[%4]Joy");
    layout.showChords = true;
    layout.FitPages(pages, 0, 1080);
    EXPECT_EQ(layout.regularFont.GetPixelSize(), 100);
    layout.FitPages(pages, 1920, 1080);
    EXPECT_GT(layout.regularFont.GetPixelSize(), 300);
    EXPECT_LE(layout.totalHeight, 1080);
    // Whole-pixel line heights and the room below the block lose a little.
    EXPECT_GE(layout.totalHeight, 1080 * 0.97);
    // An empty list measures nothing and changes nothing but the starting sizes.
    layout.FitPages(ClsList<ClsString>(), 1920, 1080);
    EXPECT_EQ(layout.regularFont.GetPixelSize(), 100);
    EXPECT_EQ(layout.boldFont.GetPixelSize(), 80);
}

TEST_F(LyricLayoutTest, FittingOnlyShrinks)
{
    layout.showChords = true;
    layout.Layout("[%4]Sing, my [%B]soul", true, 1920, 1080);
    EXPECT_EQ(layout.regularFont.GetPixelSize(), 100);
    EXPECT_EQ(layout.boldFont.GetPixelSize(), 80);
    // Too wide: shrunk by the width ratio.
    layout.Layout("[%4]Sing, my [%B]soul", true, 300, 1080);
    EXPECT_LT(layout.regularFont.GetPixelSize(), 100);
    EXPECT_LE(layout.GetMaxWidth(), 300);
    EXPECT_GE(layout.GetMaxWidth(), 300 * 0.95);
}

TEST_F(LyricLayoutTest, FontSizes)
{
    EXPECT_TRUE(layout.SetFontSize(0));
    EXPECT_EQ(layout.regularFont.GetPixelSize(), 100);
    EXPECT_EQ(layout.boldFont.GetPixelSize(), 80);
    EXPECT_TRUE(layout.SetFontSize(57));
    EXPECT_EQ(layout.regularFont.GetPixelSize(), 57);
    EXPECT_EQ(layout.boldFont.GetPixelSize(), 45);
    EXPECT_EQ(layout.regularFont.GetLineHeight(), 68);

    ResourceFolder = "/nonexistent/";
    ClsLyricLayout missing;
    EXPECT_FALSE(missing.InitFonts());
    EXPECT_FALSE(missing.boldFont.IsOpen());
    // Without faces nothing measures: an empty block of 5.
    missing.showChords = true;
    missing.Layout("[%4]Sing", true, 100, 100);
    EXPECT_EQ(missing.totalHeight, 5);
}

// Chords close together: a line of chords alone, and short syllables under long chord names.
// On the drawn page no two chord names touch (a space's width at least between their ink), each
// stands centred over the start of its syllable, and the lyric is spread to keep it there.
TEST_F(LyricLayoutTest, CloseChordsNeverTouchAndStayOverTheirSyllables)
{
    layout.showChords = true;
    layout.sharps = true;
    layout.Layout("[%B]  [%4]  [%6]  [%B]\n[%B]Al [%6/%A]le [%8m]lu [%1m7]ia", true, kWidth, kHeight);
    ASSERT_EQ(layout.regularFont.GetPixelSize(), 100) << "both lines fit unshrunk";
    ClsSurface surface;
    DrawPage(layout, surface);

    // The rows of chords and of lyrics, top to bottom, from the nodes' places.
    std::vector<int32_t> chordRows;
    std::vector<int32_t> lyricRows;
    for (const TextNode& node : Nodes(layout, kWidth, kHeight))
    {
        std::vector<int32_t>& rows = node.size == layout.boldFont.GetPixelSize() ? chordRows : lyricRows;
        if (rows.empty() || rows.back() != node.y)
            rows.push_back(node.y);
    }
    ASSERT_EQ(chordRows.size(), 2u);
    ASSERT_EQ(lyricRows.size(), 2u);
    const int32_t chordSize = layout.boldFont.GetPixelSize();
    const int32_t lyricSize = layout.regularFont.GetPixelSize();
    FreeTypeMetrics bold(FontPath(kSansBold), chordSize);
    FreeTypeMetrics regular(FontPath(kSansRegular), lyricSize);
    ASSERT_TRUE(bold.ok());
    ASSERT_TRUE(regular.ok());
    const int32_t space = bold.Advance(" ");
    ASSERT_GT(space, 12);

    // Glyphs of one name lie closer together than 12 columns; names are a space apart, and so
    // their ink well over half a space.
    auto chordInk = [&](size_t row) { return InkRuns(surface, chordRows[row] + chordSize / 10, chordRows[row] + chordSize, 12); };
    auto apart = [&](const std::vector<std::pair<int32_t, int32_t>>& runs)
    {
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GE(runs[i].first - runs[i - 1].second - 1, space / 2) << "chord " << i;
    };
    const std::vector<std::pair<int32_t, int32_t>> alone = chordInk(0);
    ASSERT_EQ(alone.size(), 4u) << "G C D G, each on its own";
    apart(alone);

    const std::vector<std::pair<int32_t, int32_t>> close = chordInk(1);
    ASSERT_EQ(close.size(), 4u) << "G D/F# Em Am7, each on its own";
    apart(close);
    // The words of the lyric, each from its pen position (its ink less the first glyph's left
    // bearing): a chord's ink is centred over the start of its word.
    const std::vector<std::pair<int32_t, int32_t>> words =
        InkRuns(surface, lyricRows[1] + lyricSize / 10, lyricRows[1] + lyricSize, regular.Advance(" ") - 4);
    ASSERT_EQ(words.size(), 4u);
    const char firsts[] = {'A', 'l', 'l', 'i'};
    for (size_t i = 0; i < 4; ++i)
    {
        const int32_t pen = words[i].first - regular.LeftBearing(firsts[i]);
        EXPECT_NEAR((close[i].first + close[i].second) / 2.0, pen, 4.0) << "chord " << i;
    }
}
