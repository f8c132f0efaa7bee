#include "ui/draw/MeasuredText.h"
#include "support/Fonts.h"
#include "ui/draw/FontFace.h"

#include <gtest/gtest.h>

TEST(MeasuredTextTest, MeasuresWithItsFont)
{
    ClsFontHandle font;
    ASSERT_TRUE(font.Open(FontFile(kSansRegular), 20));
    ClsMeasuredText label;
    label.SetText("Amazing\ngrace");
    EXPECT_EQ(label.width, 0); // no font yet
    EXPECT_EQ(label.height, 0);
    label.SetFont(&font);
    EXPECT_EQ(label.width, font.GetTextWidth("Amazing"));
    EXPECT_EQ(label.height, font.GetFace()->GetCharHeight('g'));
    EXPECT_EQ(label.font.Raw(), &font);
    EXPECT_FALSE(label.font.IsCounted()); // the owner's handle, not shared
}

TEST(MeasuredTextTest, MeasuresAgainOnlyWhenSomethingChanged)
{
    ClsFontHandle font;
    ASSERT_TRUE(font.Open(FontFile(kSansRegular), 20));
    ClsMeasuredText label;
    label.SetFont(&font);
    label.SetText("Hosanna");
    int32_t small = label.width;
    ASSERT_GT(small, 0);

    // The handle grows behind the label's back: the same text keeps its old measure, a new
    // text is measured in the new size.
    font.SetSize(40);
    label.SetText("Hosanna");
    EXPECT_EQ(label.width, small);
    label.SetFont(&font);
    EXPECT_EQ(label.width, small);
    label.SetText("Hosanna!");
    EXPECT_GT(label.width, small * 2 - 4);
}

TEST(MeasuredTextTest, WithoutAFontEverythingIsZero)
{
    ClsFontHandle font;
    ASSERT_TRUE(font.Open(FontFile(kSansRegular), 20));
    ClsMeasuredText label;
    label.SetFont(&font);
    label.SetText("Text");
    label.SetFont(nullptr);
    EXPECT_EQ(label.width, 0);
    EXPECT_EQ(label.height, 0);
    // Reading the font of a label without one gives an empty handle.
    EXPECT_FALSE(label.font->IsOpen());
    EXPECT_EQ(label.font->GetLineHeight(), 0);

    // A handle that is not open measures 0.
    ClsFontHandle closed;
    label.SetFont(&closed);
    EXPECT_EQ(label.width, 0);
    EXPECT_EQ(label.height, 0);
}
