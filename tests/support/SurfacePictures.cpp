/*
 * Compares a drawn surface with a reference PNG and, when they differ, keeps the drawn one as a
 * file to look at. The size is checked first, then the colours pixel by pixel; a mismatch is
 * reported as a test failure that names both files, and the test goes on.
 */
#include "support/SurfacePictures.h"

#include "support/PictureFixtures.h"
#include "support/TempFolder.h"
#include "core/String.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

std::string WriteActual(const ClsSurface& surface, const std::string& name)
{
    std::string folder = std::string(CANTILUNE_BINARY_DIR) + "/test-output/";
    // The result is ignored because the folder usually exists already.
    mkdir(folder.c_str(), 0755);
    PngFixture picture;
    picture.width = surface.right;
    picture.height = surface.bottom;
    picture.colourType = 2;
    for (int32_t y = 0; y < surface.bottom; ++y)
    {
        for (int32_t x = 0; x < surface.right; ++x)
        {
            // Four bytes a pixel, with stride counting bytes per row; the fourth byte is left out,
            // as colour type 2 is plain RGB.
            const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
            picture.samples.insert(picture.samples.end(), {p[0], p[1], p[2]});
        }
    }
    std::string path = folder + name;
    // Written aside and renamed: two runs of the suite in one build folder may write the same one.
    const std::string part = path + "." + std::to_string(getpid());
    WriteWholeFile(part, EncodePng(picture));
    std::rename(part.c_str(), path.c_str());
    return path;
}

// Walks the size of actual, so expected must be at least as large. A pixel counts once however
// many of its colours differ, and the fourth byte is not compared.
int32_t CountDifferences(const ClsSurface& actual, const ClsSurface& expected)
{
    int32_t differences = 0;
    for (int32_t y = 0; y < actual.bottom; ++y)
    {
        for (int32_t x = 0; x < actual.right; ++x)
        {
            const uint8_t* a = actual.pixels + y * actual.stride + x * 4;
            const uint8_t* e = expected.pixels + y * expected.stride + x * 4;
            if (a[0] != e[0] || a[1] != e[1] || a[2] != e[2])
                ++differences;
        }
    }
    return differences;
}

void CompareWithReference(const ClsSurface& actual, const std::string& fixture)
{
    std::string reference = std::string(CANTILUNE_TEST_FIXTURES) + "/" + fixture;
    ClsSurface expected;
    bool loaded = LoadPng(ClsString(reference.c_str()), expected);
    bool sameSize = loaded && expected.right == actual.right && expected.bottom == actual.bottom;
    // -1 marks an unreadable reference or another size, so that both count as a failure below.
    int32_t differences = sameSize ? CountDifferences(actual, expected) : -1;
    if (differences != 0)
    {
        // Only the file name is kept: "a/b.png" gives "b.png". Without a slash, npos + 1 wraps to
        // 0 and the whole name stays.
        std::string written = WriteActual(actual, fixture.substr(fixture.rfind('/') + 1));
        ADD_FAILURE() << (loaded ? sameSize ? std::to_string(differences) + " pixels differ from "
                                            : std::string("the size differs from ")
                                 : std::string("cannot read "))
                      << reference << "; the actual picture is " << written;
    }
}
