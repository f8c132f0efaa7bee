#include "ui/draw/FontHandle.h"
#include "core/Log.h"
#include "support/Fonts.h"
#include "support/TempFolder.h"
#include "ui/draw/FontFace.h"

#include <gtest/gtest.h>

TEST(FontHandleTest, HandlesOfOneFileAndSizeShareAFace)
{
    const int32_t before = ClsFontHandle::OpenFaceCount();
    ClsFontHandle a;
    ClsFontHandle b;
    ClsFontHandle other;
    ASSERT_TRUE(a.Open(FontFile(kSansRegular), 20));
    ASSERT_TRUE(b.Open(FontFile(kSansRegular), 20));
    ASSERT_TRUE(other.Open(FontFile(kSansRegular), 21));
    EXPECT_EQ(a.GetFace(), b.GetFace());
    EXPECT_NE(a.GetFace(), other.GetFace());
    EXPECT_TRUE(a.GetFace()->IsLoaded());
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before + 2);

    // Closing one keeps the face for the other; closing both frees it.
    ClsFontFace* shared = a.GetFace();
    EXPECT_TRUE(a.Close());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.GetFace(), shared);
    EXPECT_EQ(b.GetTextWidth("shared"), shared->GetCharAdvance('s') + shared->GetCharAdvance('h') +
                                            shared->GetCharAdvance('a') + shared->GetCharAdvance('r') +
                                            shared->GetCharAdvance('e') + shared->GetCharAdvance('d'));
    EXPECT_TRUE(b.Close());
    EXPECT_TRUE(b.Close()); // closing a closed handle is harmless
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before + 1);
    other.Close();
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before);
}

TEST(FontHandleTest, CopiesCountOnTheirOwn)
{
    const int32_t before = ClsFontHandle::OpenFaceCount();
    {
        ClsFontHandle original;
        original.Open(FontFile(kSansBold), 18);
        ClsFontHandle copy(original);
        EXPECT_EQ(copy.GetFace(), original.GetFace());
        ClsFontHandle assigned;
        assigned.Open(FontFile(kSansRegular), 30);
        assigned = original;
        EXPECT_EQ(assigned.GetFace(), original.GetFace());
        EXPECT_EQ(assigned.GetPixelSize(), 18);
        EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before + 1); // the 30 px face went with the assignment
        original.Close();
        copy.Close();
        EXPECT_TRUE(assigned.GetFace()->IsLoaded());
        assigned = assigned;
        EXPECT_TRUE(assigned.IsOpen());
    }
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before);
}

TEST(FontHandleTest, OpenOnAnOpenHandleChangesNothing)
{
    ClsFontHandle handle;
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 20));
    ClsFontFace* face = handle.GetFace();
    EXPECT_TRUE(handle.Open(FontFile(kSansBold), 30));
    EXPECT_EQ(handle.GetFace(), face);
    EXPECT_EQ(handle.GetPixelSize(), 20);
    EXPECT_EQ(handle.GetFileName(), FontFile(kSansRegular));
}

TEST(FontHandleTest, SetSizeReopensTheFile)
{
    ClsFontHandle handle;
    EXPECT_FALSE(handle.SetSize(12)); // no file yet
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 20));
    ClsFontFace* face = handle.GetFace();
    EXPECT_TRUE(handle.SetSize(20));
    EXPECT_EQ(handle.GetFace(), face);
    EXPECT_TRUE(handle.SetSize(40));
    EXPECT_EQ(handle.GetPixelSize(), 40);
    EXPECT_EQ(handle.GetFace()->GetPixelSize(), 40);
    EXPECT_EQ(handle.GetLineHeight(), 48);
}

TEST(FontHandleTest, TextWidthIsTheWidestLine)
{
    ClsFontHandle handle;
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 20));
    int32_t shortLine = handle.GetTextWidth("ab");
    int32_t longLine = handle.GetTextWidth("abcdef");
    EXPECT_GT(longLine, shortLine);
    EXPECT_EQ(handle.GetTextWidth("ab\nabcdef"), longLine);
    EXPECT_EQ(handle.GetTextWidth("abcdef\nab"), longLine);
    EXPECT_EQ(handle.GetTextWidth("ab\rabcdef"), longLine);
    EXPECT_EQ(handle.GetTextWidth("abcdef\r\nab"), longLine);
    EXPECT_EQ(handle.GetTextWidth(""), 0);
    EXPECT_EQ(handle.GetTextWidth("\n"), 0);
}

TEST(FontHandleTest, LineHeights)
{
    ClsFontHandle handle;
    EXPECT_EQ(handle.GetLineHeight(), 0);
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 20));
    EXPECT_EQ(handle.GetLineHeight(), 24);
    handle.SetSize(72);
    EXPECT_EQ(handle.GetLineHeight(), 86);
    handle.SetSize(5);
    EXPECT_EQ(handle.GetLineHeight(), 6);
}

TEST(FontHandleTest, AFileThatDoesNotLoadStillGivesAnOpenHandle)
{
    TempFolder folder;
    OpenLogFile(ClsString((folder / "test.log").c_str()), false);
    ClsFontHandle handle;
    EXPECT_TRUE(handle.Open(ClsString((folder / "missing.ttf").c_str()), 20));
    EXPECT_TRUE(handle.IsOpen());
    EXPECT_FALSE(handle.GetFace()->IsLoaded());
    EXPECT_EQ(handle.GetTextWidth("text"), 0);
    EXPECT_EQ(handle.GetLineHeight(), 0);
    // A second handle shares the failed face: the file is not tried again.
    ClsFontHandle second;
    EXPECT_TRUE(second.Open(ClsString((folder / "missing.ttf").c_str()), 20));
    EXPECT_EQ(second.GetFace(), handle.GetFace());
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "test.log");
    EXPECT_EQ(log.find("Could not create font face"), log.rfind("Could not create font face")) << log;
}
