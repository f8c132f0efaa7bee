// A projected lyric line, drawn as the projection draws it, compared pixel for pixel with a
// stored picture. The picture was made once with Debian 12's FreeType from the build's font
// files; a difference means that drawing, the fonts or FreeType changed. The actual picture is
// then written to the build folder ("test-output/") to be looked at, and, when the change is
// meant, copied over the stored one.
#include "core/String.h"
#include "support/Fonts.h"
#include "support/SurfacePictures.h"
#include "support/TempFolder.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
void CompareWithReference(const ClsSurface& actual, const std::string& name)
{
    std::string reference = std::string(CANTILUNE_TEST_FIXTURES) + "/fonts/" + name;
    ClsSurface expected;
    bool loaded = LoadPng(ClsString(reference.c_str()), expected);
    bool sameSize = loaded && expected.right == actual.right && expected.bottom == actual.bottom;
    int32_t differences = sameSize ? CountDifferences(actual, expected) : -1;
    if (differences != 0)
    {
        std::string written = WriteActual(actual, name);
        ADD_FAILURE() << (loaded ? sameSize ? std::to_string(differences) + " pixels differ from "
                                            : std::string("the size differs from ")
                                 : std::string("cannot read "))
                      << reference << "; the actual picture is " << written;
    }
}
} // namespace

TEST(FontRenderTest, LyricLineWithChordsAndShadow)
{
    ClsFontFace lyrics;
    ClsFontFace chords;
    ASSERT_TRUE(lyrics.Load(FontFile(kSansRegular), 72));
    ASSERT_TRUE(chords.Load(FontFile(kSansBold), 40));
    ClsSurface surface;
    ASSERT_TRUE(surface.Create(1280, 150, 1));
    FillRect(surface, 0, 0, 1280, 150, 24, 38, 64, 255);
    const uint8_t white[3] = {255, 255, 255};
    const uint8_t accent[3] = {76, 165, 255};
    chords.DrawText(surface, "G", 30, 4, accent, 255, 3, 0, nullptr, nullptr);
    chords.DrawText(surface, "D/F#", 420, 4, accent, 255, 3, 0, nullptr, nullptr);
    chords.DrawText(surface, "Em", 900, 4, accent, 255, 3, 0, nullptr, nullptr);
    lyrics.DrawText(surface, "Amazing grace, how sweet the sound", 30, 52, white, 255, 4, 0, nullptr,
                    nullptr);
    CompareWithReference(surface, "lyric-line.png");
}
