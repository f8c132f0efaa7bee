// A projected lyric line, drawn as the projection draws it, compared pixel for pixel with a
// stored picture. The picture was made once with Debian 12's FreeType from the build's font
// files; a difference means that drawing, the fonts or FreeType changed. The actual picture is
// then written to the build folder ("test-output/") to be looked at, and, when the change is
// meant, copied over the stored one.
#include "core/String.h"
#include "support/Fonts.h"
#include "support/SurfacePictures.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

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
    CompareWithReference(surface, "fonts/lyric-line.png");
}
