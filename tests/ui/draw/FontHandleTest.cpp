/*
 * Handles are opened, copied, resized and closed while the tests watch which face each one points
 * to and how many faces are open or idle. Handles with the same file path and pixel size share one
 * face. When the last handle of a loaded face closes, the face leaves the open count and rests in
 * a limited idle store, from which a later Open takes it back. A face whose file did not load is
 * shared while held but never rests. The counts are static and outlive a test, so open counts are
 * compared with a value read at its start.
 */
#include "ui/draw/FontHandle.h"
#include "core/Globals.h"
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
    // Three handles but two faces: one shared at 20 px, one at 21 px.
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before + 2);

    // Closing one keeps the face for the other; closing both frees it.
    ClsFontFace* shared = a.GetFace();
    EXPECT_TRUE(a.Close());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.GetFace(), shared);
    // The width of a single line is the plain sum of its character advances, with no kerning
    // between letters. Measuring through b after a has closed also shows that the face is still
    // usable.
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
        // Assignment has to let go of the 30 px face and then count as one more holder of the 18
        // px face. If the old face were kept, the open count below would be before + 2.
        assigned = original;
        EXPECT_EQ(assigned.GetFace(), original.GetFace());
        EXPECT_EQ(assigned.GetPixelSize(), 18);
        EXPECT_EQ(ClsFontHandle::OpenFaceCount(), before + 1); // the 30 px face went with the assignment
        original.Close();
        copy.Close();
        EXPECT_TRUE(assigned.GetFace()->IsLoaded());
        // By now this handle is the only holder. An assignment that let go of its own face before
        // taking the source's would drop the last hold on it.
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
    // The result is true because the handle is open, not because the requested file is in use. To
    // change files, a caller has to Close first.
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
    // Asking for the size already in use keeps the same face.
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
    // CR, LF and CR LF each end a line, and the result is the maximum over the lines, never their
    // sum. The break characters add no width of their own.
    EXPECT_EQ(handle.GetTextWidth("ab\rabcdef"), longLine);
    EXPECT_EQ(handle.GetTextWidth("abcdef\r\nab"), longLine);
    EXPECT_EQ(handle.GetTextWidth(""), 0);
    EXPECT_EQ(handle.GetTextWidth("\n"), 0);
}

TEST(FontHandleTest, LineHeights)
{
    ClsFontHandle handle;
    // Without a face there is nothing to measure, so a closed handle answers 0.
    EXPECT_EQ(handle.GetLineHeight(), 0);
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 20));
    EXPECT_EQ(handle.GetLineHeight(), 24);
    handle.SetSize(72);
    // The expected heights are 6/5 of the pixel size, rounded down: 72 gives 86.4 and so 86, 20
    // gives 24 and 5 gives 6.
    EXPECT_EQ(handle.GetLineHeight(), 86);
    handle.SetSize(5);
    EXPECT_EQ(handle.GetLineHeight(), 6);
}

TEST(FontHandleTest, AFileThatDoesNotLoadStillGivesAnOpenHandle)
{
    TempFolder folder;
    // Failed loads are counted through the log, which goes to a file in the temporary folder for
    // the length of this test.
    OpenLogFile(ClsString((folder / "test.log").c_str()), false);
    ClsFontHandle handle;
    // Open reports success even for a missing file. Callers that need to know whether there are
    // glyphs must ask the face with IsLoaded; measuring just yields 0.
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
    // The first and last positions of the message agree as long as it does not occur twice. A
    // second attempt at the file would log it again and set them apart.
    EXPECT_EQ(log.find("Could not create font face"), log.rfind("Could not create font face")) << log;
}

TEST(FontHandleTest, AFaceLetGoRestsForTheNextHandleAmongTheFewLetGoLast)
{
    const int32_t open = ClsFontHandle::OpenFaceCount();
    ClsFontHandle handle;
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 23));
    ClsFontFace* face = handle.GetFace();
    const int32_t width = handle.GetTextWidth("rested");
    handle.Close();
    // A resting face counts as idle, not as open.
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), open);
    EXPECT_GE(ClsFontHandle::IdleFaceCount(), 1);

    // Opened again, it is the same face, measuring as before.
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 23));
    EXPECT_EQ(handle.GetFace(), face);
    EXPECT_EQ(handle.GetTextWidth("rested"), width);
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), open + 1);
    handle.Close();

    // More faces let go than are kept: the unused ones stay few, each still opens and measures.
    for (int32_t size = 40; size < 40 + 2 * ClsFontHandle::kIdleFaces; ++size)
    {
        // Each pass uses a new size, and the handle's destructor lets that face go at the end of
        // the pass. Twice as many faces are released as the idle store holds, so older ones must
        // make room.
        ClsFontHandle other;
        ASSERT_TRUE(other.Open(FontFile(kSansBold), size));
        EXPECT_GT(other.GetTextWidth("x"), 0);
    }
    EXPECT_EQ(ClsFontHandle::IdleFaceCount(), ClsFontHandle::kIdleFaces);
    EXPECT_EQ(ClsFontHandle::OpenFaceCount(), open);
    ASSERT_TRUE(handle.Open(FontFile(kSansRegular), 23));
    EXPECT_TRUE(handle.GetFace()->IsLoaded());
    // The 23 px face was let go before all those others and may have been loaded anew. That is why
    // the width is compared here and not the pointer.
    EXPECT_EQ(handle.GetTextWidth("rested"), width);
}

TEST(FontHandleTest, AFileThatDidNotLoadIsTriedAgainOnceItsHandlesClosed)
{
    TempFolder folder;
    OpenLogFile(ClsString((folder / "test.log").c_str()), false);
    // Earlier tests may have left faces resting, so the idle count need not start at 0.
    const int32_t idle = ClsFontHandle::IdleFaceCount();
    {
        ClsFontHandle handle;
        EXPECT_TRUE(handle.Open(ClsString((folder / "missing.ttf").c_str()), 20));
    }
    EXPECT_EQ(ClsFontHandle::IdleFaceCount(), idle);
    ClsFontHandle again;
    EXPECT_TRUE(again.Open(ClsString((folder / "missing.ttf").c_str()), 20));
    CloseLogFile();
    std::string log = ReadWholeFile(folder / "test.log");
    // Two different positions mean at least two messages: the second Open went to the file again
    // instead of finding the failed face.
    EXPECT_NE(log.find("Could not create font face"), log.rfind("Could not create font face")) << log;
}

TEST(FontHandleTest, OpeningInTheFontFolderIsOpeningItsPath)
{
    // The folder is a global, so its old value is kept here and put back at the end.
    const ClsString saved = ResourceFolder;
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsFontHandle byPath;
    ASSERT_TRUE(byPath.Open(FontFile(kSansRegular), 25));
    ClsFontHandle inFolder;
    ASSERT_TRUE(inFolder.OpenInFontFolder(kSansRegular, 25));
    // Opening by name and opening by path meet in one face, so the order in which the two are used
    // does not matter.
    EXPECT_EQ(inFolder.GetFace(), byPath.GetFace());
    EXPECT_EQ(inFolder.GetFileName(), FontFile(kSansRegular));
    EXPECT_EQ(inFolder.GetPixelSize(), 25);
    // Not yet in the table: opened by its path.
    ClsFontHandle first;
    ASSERT_TRUE(first.OpenInFontFolder(kSansBold, 25));
    EXPECT_TRUE(first.GetFace()->IsLoaded());
    EXPECT_EQ(first.GetFileName(), FontFile(kSansBold));
    EXPECT_NE(first.GetFace(), byPath.GetFace());

    // Another font folder: its own file, not the face of the same name elsewhere.
    TempFolder folder;
    ResourceFolder = ClsString(folder.Path().c_str());
    ClsFontHandle elsewhere;
    // The temporary folder holds no such font, so a face that is not loaded proves that the new
    // folder was searched.
    EXPECT_TRUE(elsewhere.OpenInFontFolder(kSansRegular, 25));
    EXPECT_NE(elsewhere.GetFace(), byPath.GetFace());
    EXPECT_FALSE(elsewhere.GetFace()->IsLoaded());
    EXPECT_EQ(elsewhere.GetFileName(), ClsString((folder / kSansRegular).c_str()));
    ResourceFolder = saved;
}
