#include "support/SurfacePictures.h"

#include "support/PictureFixtures.h"
#include "support/TempFolder.h"
#include "ui/draw/Surface.h"

#include <sys/stat.h>

std::string WriteActual(const ClsSurface& surface, const std::string& name)
{
    std::string folder = std::string(CANTILUNE_BINARY_DIR) + "/test-output/";
    mkdir(folder.c_str(), 0755);
    PngFixture picture;
    picture.width = surface.right;
    picture.height = surface.bottom;
    picture.colourType = 2;
    for (int32_t y = 0; y < surface.bottom; ++y)
    {
        for (int32_t x = 0; x < surface.right; ++x)
        {
            const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
            picture.samples.insert(picture.samples.end(), {p[0], p[1], p[2]});
        }
    }
    std::string path = folder + name;
    WriteWholeFile(path, EncodePng(picture));
    return path;
}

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
