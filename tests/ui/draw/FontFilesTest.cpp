// The font files the build makes: each opens in FreeType and holds a real glyph at every code
// point the program draws.
#include "support/Fonts.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <vector>

namespace
{
class FontFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
    void TearDown() override { FT_Done_FreeType(library); }

    // Every code point maps to a glyph other than .notdef, with an outline that has points.
    void ExpectGlyphs(const char* file, const std::vector<uint32_t>& codePoints)
    {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, FontPath(file).c_str(), 0, &face), 0) << file;
        EXPECT_TRUE(FT_IS_SFNT(face)) << file;
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 20), 0);
        for (uint32_t codePoint : codePoints)
        {
            FT_UInt index = FT_Get_Char_Index(face, codePoint);
            EXPECT_NE(index, 0u) << file << " U+" << std::hex << codePoint;
            if (index == 0)
                continue;
            ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING), 0);
            if (codePoint != ' ')
            {
                EXPECT_GT(face->glyph->outline.n_points, 0) << file << " U+" << std::hex << codePoint;
            }
            EXPECT_GT(face->glyph->advance.x, 0) << file << " U+" << std::hex << codePoint;
        }
        FT_Done_Face(face);
    }

    FT_Library library = nullptr;
};

std::vector<uint32_t> PrintableLatin()
{
    std::vector<uint32_t> codePoints;
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        codePoints.push_back(c);
    // Letters of the languages songs are sung in here, typographic quotes and dashes.
    for (uint32_t c : {0xE9u, 0xE8u, 0xEAu, 0xE4u, 0xF6u, 0xFCu, 0xDFu, 0xE7u, 0xF1u, 0xC9u, 0x2019u, 0x201Cu,
                       0x201Du, 0x2013u, 0x2014u, 0xA9u, 0x2026u})
        codePoints.push_back(c);
    return codePoints;
}
} // namespace

TEST_F(FontFilesTest, TextFontsAreTrueTypeWithLatinText)
{
    for (const char* file : {kSansRegular, kSansBold})
    {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, FontPath(file).c_str(), 0, &face), 0) << file;
        // TrueType outlines (a glyf table), as the file names say.
        FT_ULong length = 0;
        EXPECT_EQ(FT_Load_Sfnt_Table(face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length), 0) << file;
        EXPECT_GT(length, 0u);
        FT_Done_Face(face);
        ExpectGlyphs(file, PrintableLatin());
    }
}

TEST_F(FontFilesTest, IconFontsHoldEveryIconTheProgramDraws)
{
    // Row accessories (disclosure, check mark, drag handle) and the back arrow.
    ExpectGlyphs(kIconsFat, {0xE00B, 0xE013, 0xE016, 0xE01B});
    // Transport and dynamics buttons, settings, information, add, the purchase list.
    ExpectGlyphs(kIconsMaterial, {0xE88E, 0xE147, 0xEB97, 0xE429, 0xE037, 0xE047, 0xE04D, 0xE050, 0xE0B7,
                                  0xE5CD, 0xF000, 0xEF71, 0xE1C4, 0xE923});
}
