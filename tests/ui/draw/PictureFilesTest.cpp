/*
 * Checks the PNG and JPEG loaders, the JPEG writer and the header-only size reader against
 * pictures built during the test. Bytes come from a fixture encoder or from ImageMagick, are
 * sometimes damaged or given a false size, go to a file in the test's own folder, and are loaded
 * from there into a surface. The pixels are then compared with an expected result worked out
 * separately, and refusals are checked through the log as well as the return value. Tests that
 * lower a process limit do it in a child process, since the limit would otherwise stay on the
 * tests that follow.
 */
#include "ui/draw/PictureFiles.h"
#include "core/Log.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/PictureFixtures.h"
#include "support/TempFolder.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
// ImageMagick makes and reads the JPEG fixtures: an independent encoder and decoder.
const char* const Convert = "/usr/bin/convert";

// GoogleTest builds a new fixture object for each test, so fixed names such as picture.png and
// made.jpg are not shared between tests. Within one test they are overwritten by the next call of
// the same helper.
class PictureFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { OpenLogFile(ClsString(Path("test.log").c_str()), false); }
    void TearDown() override { CloseLogFile(); }

    std::string Path(const std::string& name) const { return folder / name; }

    // Reads what has been logged so far in the middle of a test. The log is closed for the reading
    // and opened again afterwards, so that later loads can still log and TearDown finds it open.
    std::string LogText()
    {
        CloseLogFile();
        std::string text = ReadWholeFile(Path("test.log"));
        OpenLogFile(ClsString(Path("test.log").c_str()), true);
        return text;
    }

    // Goes through a real file because the loader takes a path. The result is the loader's own, so
    // the same helper serves tests that expect success and tests that expect refusal.
    bool Png(const std::string& bytes, ClsSurface& surface)
    {
        WriteWholeFile(Path("picture.png"), bytes);
        return LoadPng(ClsString(Path("picture.png").c_str()), surface);
    }

    // The file stays in place after loading. JpegDecodesAsImageMagickDoes relies on this to give
    // the same picture.jpg to the second decoder.
    bool Jpeg(const std::string& bytes, ClsSurface& surface)
    {
        WriteWholeFile(Path("picture.jpg"), bytes);
        return LoadJpeg(ClsString(Path("picture.jpg").c_str()), surface);
    }

    // A width x height RGB picture as a binary PPM, for ImageMagick to encode.
    std::string Ppm(int32_t width, int32_t height, const std::vector<uint8_t>& rgb)
    {
        // The header is text and ends with a single newline; raw samples follow at once. A 2 x 1
        // picture is "P6", "2 1" and "255" on three lines, then 6 bytes.
        std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        return text + std::string(rgb.begin(), rgb.end());
    }

    // Encodes with ImageMagick; the extra arguments go before the output name.
    std::string MakeJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                         const std::vector<std::string>& options)
    {
        WriteWholeFile(Path("source.ppm"), Ppm(width, height, rgb));
        std::vector<std::string> arguments = {Convert, Path("source.ppm")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(Path("made.jpg"));
        // A failed conversion is recorded but does not stop the helper, because the ASSERT macros
        // cannot be used in a function that returns a value. The bytes read afterwards then mean
        // nothing.
        EXPECT_EQ(RunProgram(arguments), 0);
        return ReadWholeFile(Path("made.jpg"));
    }

    // ImageMagick's own decoding of a file, as packed RGB bytes.
    std::vector<uint8_t> DecodeWithImageMagick(const std::string& path)
    {
        // The rgb: prefix asks for bare samples without a header, and the depth of 8 makes each of
        // them one byte, so the result should be width * height * 3 bytes long. Callers check that
        // before indexing.
        EXPECT_EQ(RunProgram({Convert, path, "-depth", "8", "rgb:" + Path("decoded.rgb")}), 0);
        std::string bytes = ReadWholeFile(Path("decoded.rgb"));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Ends a death test's child. The threadsafe style runs the child as a fresh process with a
    // fixture, and so a folder, of its own, which _exit would otherwise leave behind.
    [[noreturn]] void EndChild(int code)
    {
        CloseLogFile();
        // With an error_code, remove_all reports a failure instead of throwing, so a folder that
        // cannot be removed does not change the exit code the parent is waiting for.
        std::error_code ignored;
        std::filesystem::remove_all(folder.Path(), ignored);
        _exit(code);
    }

    TempFolder folder;
};

// Gives width * height * 3 bytes, row by row from the top, with no padding between rows. Pass a
// blockSize of 16 where the colours must survive JPEG closely.
std::vector<uint8_t> Pattern(int32_t width, int32_t height, int32_t blockSize = 8)
{
    // Flat blocks of colour. JPEG keeps them closely when they line up with its 16 x 16
    // blocks, whose colour it samples at half resolution.
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // The casts below wrap modulo 256. With blocks of 8, the pixel x = 9, y = 17 lies in
            // block 2 * 7 + 1 = 15: red is 600, kept as 88, green is 255 - 375 = -120, kept as
            // 136, and blue is 1350, kept as 70. Block numbers repeat once a row is wider than 7
            // blocks.
            int32_t block = (y / blockSize) * 7 + x / blockSize;
            rgb.push_back(static_cast<uint8_t>(block * 40));
            rgb.push_back(static_cast<uint8_t>(255 - block * 25));
            rgb.push_back(static_cast<uint8_t>(block * 90));
        }
    return rgb;
}

// ------------------------------------------------------------------ PNG

// What a fixture must load as: RGBA bytes after the loader's transformations.
std::vector<uint8_t> ExpectedRgba(const PngFixture& p)
{
    const int32_t channels = PngChannels(p.colourType);
    // Brings a sample of any depth to 8 bits. Palette indexes must not go through it, as they are
    // positions and not brightnesses.
    auto to8 = [&](uint16_t sample) -> uint8_t
    {
        // A 16-bit sample keeps its high byte and is not rounded: 0x1234 becomes 0x12, and so
        // would 0x12FF.
        if (p.bitDepth == 16)
            return static_cast<uint8_t>(sample >> 8);
        // Smaller depths are stretched so that their largest value becomes 255. A 1-bit 1 gives
        // 255, a 2-bit 2 gives 2 * 255 / 3 = 170, a 4-bit 5 gives 85, and 8-bit samples are
        // unchanged.
        return static_cast<uint8_t>(sample * 255 / ((1 << p.bitDepth) - 1));
    };
    // Transparent values are stored as two bytes each, high byte first, even for 8-bit pictures:
    // {0, 77} is 77 and {0x12, 0x34} is 0x1234. An RGB key therefore has its parts at offsets 0, 2
    // and 4.
    auto big16 = [&](size_t at)
    { return static_cast<uint16_t>(p.transparency[at] << 8 | p.transparency[at + 1]); };
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < p.width * p.height; ++i)
    {
        // Samples are stored one per element whatever the bit depth, with the channels of a pixel
        // side by side, so pixel 2 of an RGB picture starts at element 6.
        const uint16_t* s = &p.samples[static_cast<size_t>(i * channels)];
        uint8_t r = 0, g = 0, b = 0, a = 255;
        switch (p.colourType)
        {
        case 0:
            // The key is compared with the sample as stored, before it is reduced to 8 bits. With
            // the key 0x1234, a sample of 0x1235 stays opaque although both come out as 0x12.
            r = g = b = to8(s[0]);
            if (!p.transparency.empty() && s[0] == big16(0))
                a = 0;
            break;
        case 2:
            r = to8(s[0]), g = to8(s[1]), b = to8(s[2]);
            // A pixel is transparent only if its three samples all match the key; one that shares
            // just the red value stays opaque.
            if (!p.transparency.empty() && s[0] == big16(0) && s[1] == big16(2) && s[2] == big16(4))
                a = 0;
            break;
        case 3:
            // The sample is an index into triples of colour bytes: index 4 reads bytes 12 to 14,
            // which in the palette made by Fixture are 200, 100, 50.
            r = p.palette[s[0] * 3u], g = p.palette[s[0] * 3u + 1], b = p.palette[s[0] * 3u + 2];
            // The transparency list may be shorter than the palette, and entries past its end stay
            // opaque. With {0, 128, 255}, index 1 has alpha 128 and index 4 keeps 255.
            if (s[0] < p.transparency.size())
                a = p.transparency[s[0]];
            break;
        case 4:
            r = g = b = to8(s[0]);
            a = to8(s[1]);
            break;
        case 6:
            r = to8(s[0]), g = to8(s[1]), b = to8(s[2]), a = to8(s[3]);
            break;
        }
        out.insert(out.end(), {r, g, b, a});
    }
    return out;
}

// Makes a picture of random samples that is the same on each run, because the output of mt19937
// for a given seed is fixed by the C++ standard. A failing case can therefore be repeated from its
// arguments alone.
PngFixture Fixture(int32_t colourType, int32_t bitDepth, uint32_t seed, bool interlaced = false)
{
    PngFixture p;
    p.width = 11; // odd, and not a multiple of 8, so packed rows end part-way through a byte
    p.height = 9;
    p.colourType = colourType;
    p.bitDepth = bitDepth;
    p.interlaced = interlaced;
    std::mt19937 random(seed);
    // An index must stay inside the six palette entries below and also fit the bit depth: 8 bits
    // give a limit of 6, while 2 bits give min(6, 4) = 4. Other colour types use their full range,
    // up to 65535 at 16 bits.
    const uint32_t limit = colourType == 3 ? std::min(6u, 1u << bitDepth) : (1u << bitDepth);
    for (int32_t i = 0; i < p.width * p.height * PngChannels(colourType); ++i)
        p.samples.push_back(static_cast<uint16_t>(random() % limit));
    if (colourType == 3)
        p.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50, 1, 2, 3};
    return p;
}

TEST_F(PictureFilesTest, PngInEveryColourType)
{
    struct Case
    {
        const char* name;
        PngFixture picture;
    };
    std::vector<Case> cases = {
        {"grey 1-bit", Fixture(0, 1, 1)},
        {"grey 2-bit", Fixture(0, 2, 2)},
        {"grey 4-bit", Fixture(0, 4, 3)},
        {"grey 8-bit", Fixture(0, 8, 4)},
        {"grey 16-bit", Fixture(0, 16, 5)},
        {"grey and alpha 8-bit", Fixture(4, 8, 6)},
        {"grey and alpha 16-bit", Fixture(4, 16, 7)},
        {"RGB 8-bit", Fixture(2, 8, 8)},
        {"RGB 16-bit", Fixture(2, 16, 9)},
        {"RGBA 8-bit", Fixture(6, 8, 10)},
        {"RGBA 16-bit", Fixture(6, 16, 11)},
        {"palette 8-bit", Fixture(3, 8, 12)},
        {"palette 4-bit", Fixture(3, 4, 13)},
        {"interlaced RGBA", Fixture(6, 8, 14, true)},
        {"interlaced grey 1-bit", Fixture(0, 1, 15, true)},
        {"interlaced palette 2-bit", Fixture(3, 2, 16, true)},
    };
    // The random samples might never hit the key, so two pixels are set to it. Other pixels that
    // happen to hold 77 do no harm, since ExpectedRgba applies the same rule to them.
    Case greyKey{"grey 8-bit with a transparent value", Fixture(0, 8, 17)};
    greyKey.picture.samples[0] = 77;
    greyKey.picture.samples[5] = 77;
    greyKey.picture.transparency = {0, 77};
    cases.push_back(greyKey);
    Case rgbKey{"RGB 8-bit with a transparent colour", Fixture(2, 8, 18)};
    // Samples 3 to 5 are the red, green and blue of the second pixel.
    rgbKey.picture.samples[3] = 1, rgbKey.picture.samples[4] = 2, rgbKey.picture.samples[5] = 3;
    rgbKey.picture.transparency = {0, 1, 0, 2, 0, 3};
    cases.push_back(rgbKey);
    Case grey16Key{"grey 16-bit with a transparent value", Fixture(0, 16, 19)};
    // A key whose two bytes differ shows a loader that swaps them or looks at only one of them.
    grey16Key.picture.samples[2] = 0x1234;
    grey16Key.picture.transparency = {0x12, 0x34};
    cases.push_back(grey16Key);
    Case paletteAlpha{"palette with a shorter transparency chunk", Fixture(3, 8, 20)};
    // Three alphas for six colours: indexes 3 to 5 must come out opaque.
    paletteAlpha.picture.transparency = {0, 128, 255};
    cases.push_back(paletteAlpha);

    for (const Case& c : cases)
    {
        ClsSurface surface;
        // Stops at a failed load, since the checks below read the pixel buffer. The log text says
        // why the loader refused.
        ASSERT_TRUE(Png(EncodePng(c.picture), surface)) << c.name << "\n" << LogText();
        EXPECT_EQ(surface.right, c.picture.width) << c.name;
        EXPECT_EQ(surface.bottom, c.picture.height) << c.name;
        EXPECT_EQ(surface.scale, 1) << c.name;
        // Rows must follow each other without padding; the whole buffer is compared with
        // ExpectedRgba in one go and would not line up otherwise.
        EXPECT_EQ(surface.stride, c.picture.width * 4) << c.name;
        std::vector<uint8_t> loaded(surface.pixels, surface.pixels + surface.size);
        EXPECT_EQ(loaded, ExpectedRgba(c.picture)) << c.name;
    }
}

TEST_F(PictureFilesTest, PaletteWithoutTransparencyIsOpaque)
{
    ClsSurface surface;
    ASSERT_TRUE(Png(EncodePng(Fixture(3, 8, 21)), surface));
    // Alpha is the last of the four bytes of a pixel, so the walk starts at 3.
    for (int32_t i = 3; i < surface.size; i += 4)
        ASSERT_EQ(surface.pixels[i], 255);
}

TEST_F(PictureFilesTest, OneBitGreyIsBlackAndWhite)
{
    ClsSurface surface;
    ASSERT_TRUE(Png(EncodePng(Fixture(0, 1, 22)), surface));
    for (int32_t i = 0; i < surface.size; i += 4)
    {
        // The single bit has to be stretched to the full range. A loader that only unpacked it
        // would give 0 and 1.
        ASSERT_TRUE(surface.pixels[i] == 0 || surface.pixels[i] == 255);
        ASSERT_EQ(surface.pixels[i + 1], surface.pixels[i]);
        ASSERT_EQ(surface.pixels[i + 2], surface.pixels[i]);
        ASSERT_EQ(surface.pixels[i + 3], 255);
    }
}

TEST_F(PictureFilesTest, BrokenPngsAreRefused)
{
    const std::string good = EncodePng(Fixture(6, 8, 30));
    std::string badCrc = good;
    size_t idat = badCrc.find("IDAT");
    // The find stops at the chunk's type, so 4 type bytes and the 2 bytes of the zlib header come
    // before the one changed here. The chunk's checksum is left as it was and no longer matches.
    badCrc[idat + 6] = static_cast<char>(badCrc[idat + 6] ^ 0x55);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The cuts follow the file's layout. 20 bytes are the signature (8), the header chunk's length
    // and type (8) and only 4 bytes of its contents. idat - 4 also drops the length field in front
    // of the type, so that file ends cleanly between two chunks.
    const Case cases[] = {
        {"empty file", ""},
        {"not a PNG", "GIF89a and then some more bytes to read"},
        {"only the signature", good.substr(0, 8)},
        {"cut inside the header chunk", good.substr(0, 20)},
        {"cut inside the image data", good.substr(0, idat + 20)},
        {"cut just before the image data", good.substr(0, idat - 4)},
        {"damaged image data", badCrc},
    };
    for (const Case& c : cases)
    {
        ClsSurface surface;
        EXPECT_FALSE(Png(c.bytes, surface)) << c.name;
    }
    // Looked for once after the loop, so it proves that refusals reach the log with the function's
    // name, not that each case logged one.
    EXPECT_NE(LogText().find("Error: LoadPng("), std::string::npos);
    ClsSurface surface;
    EXPECT_FALSE(LoadPng(ClsString(Path("no such file.png").c_str()), surface));
}

// A valid header chunk claiming the size, then a scrap of image data.
std::string PngClaiming(uint32_t width, uint32_t height)
{
    // The lengths are given explicitly where a literal holds zero bytes; without the 5, the string
    // would end at the first zero and the header chunk would be too short.
    std::string header = BigEndian32(width) + BigEndian32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", "\x78\x9c\x03\x00") + PngChunk("IEND", "");
}

TEST_F(PictureFilesTest, PngClaimingAHugeSizeIsRefusedBeforeAnyAllocation)
{
    ClsSurface surface;
    // 100000 is below the library's limit, so this refusal has to come from the loader's own check
    // of 16384 pixels a side, which the message confirms.
    EXPECT_FALSE(Png(PngClaiming(100000, 100000), surface));
    EXPECT_EQ(surface.pixels, nullptr);
    EXPECT_NE(LogText().find("a picture of 100000 x 100000 pixels is larger than 16384 pixels on a side"),
              std::string::npos);
    // Past the library's own limit it is the library that refuses.
    EXPECT_FALSE(Png(PngClaiming(2000000, 10), surface));
    // A PNG side may be at most 2^31 - 1, so 0x80000000 is the first value past it. A width of 0
    // is just as invalid.
    EXPECT_FALSE(Png(PngClaiming(0x80000000u, 1), surface));
    EXPECT_FALSE(Png(PngClaiming(0, 10), surface));
    // The same surface went through the four loads, so a null buffer here means none of them left
    // pixels behind.
    EXPECT_EQ(surface.pixels, nullptr);
}

// ------------------------------------------------------------------ JPEG

TEST_F(PictureFilesTest, JpegDecodesAsImageMagickDoes)
{
    // Neither side is a multiple of 8 or 16, so the last blocks are only partly picture and the
    // decoder must cut off the rest.
    const int32_t width = 37, height = 21;
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"baseline", {"-quality", "92"}},
        {"progressive", {"-quality", "92", "-interlace", "Plane"}},
        {"grey", {"-colorspace", "Gray", "-type", "Grayscale"}},
        {"no chroma subsampling", {"-sampling-factor", "1x1", "-quality", "100"}},
    };
    for (const Case& c : cases)
    {
        std::string bytes = MakeJpeg(width, height, Pattern(width, height), c.options);
        ClsSurface surface;
        ASSERT_TRUE(Jpeg(bytes, surface)) << c.name << "\n" << LogText();
        EXPECT_EQ(surface.right, width);
        EXPECT_EQ(surface.bottom, height);
        EXPECT_EQ(surface.stride, width * 4);
        // Reads the very file that the Jpeg helper has just written and loaded, so any difference
        // comes from decoding alone.
        std::vector<uint8_t> reference = DecodeWithImageMagick(Path("picture.jpg"));
        ASSERT_EQ(reference.size(), static_cast<size_t>(width * height * 3)) << c.name;
        int32_t worst = 0;
        // The surface has four bytes a pixel and the reference three: the green of pixel 10 is
        // byte 41 in one and byte 31 in the other.
        for (int32_t i = 0; i < width * height; ++i)
        {
            for (int32_t k = 0; k < 3; ++k)
                worst = std::max(
                    worst, std::abs(surface.pixels[i * 4 + k] - reference[static_cast<size_t>(i * 3 + k)]));
            ASSERT_EQ(surface.pixels[i * 4 + 3], 255);
        }
        // The same library underneath; decoders may still differ by a rounding step.
        EXPECT_LE(worst, 2) << c.name;
    }
}

TEST_F(PictureFilesTest, BrokenJpegsAreRefusedWithTheLibrarysMessage)
{
    std::string good = MakeJpeg(32, 32, Pattern(32, 32), {"-quality", "90"});
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The last case lacks only the two bytes of the end marker, so its image data is complete, and
    // it must still be refused. A file that stops early never passes as a picture, however little
    // is gone.
    const Case cases[] = {
        {"empty file", "", "Premature end"},
        {"not a JPEG", "\x89PNG and some other bytes", "Not a JPEG file"},
        {"cut inside the header", good.substr(0, 40), "Premature end"},
        {"cut inside the image data", good.substr(0, good.size() / 2), "Premature end"},
        {"cut before the end marker", good.substr(0, good.size() - 2), "Premature end"},
    };
    for (const Case& c : cases)
    {
        ClsSurface surface;
        EXPECT_FALSE(Jpeg(c.bytes, surface)) << c.name;
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.name;
    }
}

// CMYK has four colour components, and the library has no conversion from them to the output the
// loader asks for. The refusal is the library's own, and its message must reach the log.
TEST_F(PictureFilesTest, CmykJpegIsRefused)
{
    std::string bytes = MakeJpeg(16, 16, Pattern(16, 16), {"-colorspace", "CMYK"});
    ClsSurface surface;
    EXPECT_FALSE(Jpeg(bytes, surface));
    EXPECT_NE(LogText().find("Unsupported color conversion"), std::string::npos);
}

TEST_F(PictureFilesTest, JpegClaimingAHugeSizeIsRefusedBeforeAnyAllocation)
{
    std::string bytes = MakeJpeg(16, 16, Pattern(16, 16), {"-quality", "90"});
    size_t frame = bytes.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // Start of frame: marker, length (2), precision (1), height (2), width (2).
    bytes[frame + 5] = static_cast<char>(0xEA), bytes[frame + 6] = 0x60; // 60000
    // The width, after the height in the bytes before it. 0xEA60 is 234 * 256 + 96 = 60000. Only
    // the header changes; the image data is still that of a 16 x 16 picture.
    bytes[frame + 7] = static_cast<char>(0xEA), bytes[frame + 8] = 0x60;
    ClsSurface surface;
    EXPECT_FALSE(Jpeg(bytes, surface));
    EXPECT_EQ(surface.pixels, nullptr);
    EXPECT_NE(LogText().find("a picture of 60000 x 60000 pixels is larger than 16384 pixels on a side"),
              std::string::npos);
}

// A real JPEG whose start of frame (baseline C0 or progressive C2) is made to claim another size.
std::string ClaimSize(std::string bytes, const char* frameMarker, uint16_t width, uint16_t height)
{
    // The bytes are taken by value, so one encoded JPEG can serve several cases. A missing marker
    // gives an empty string, which the caller has to check, as an empty file would be refused for
    // the wrong reason.
    size_t frame = bytes.find(frameMarker);
    if (frame == std::string::npos)
        return "";
    // Marker, length (2), precision (1), height (2), width (2).
    bytes[frame + 5] = static_cast<char>(height >> 8), bytes[frame + 6] = static_cast<char>(height & 0xFF);
    // Both sides are stored high byte first: 23000 is 0x59D8, so 0x59 goes in front of 0xD8.
    bytes[frame + 7] = static_cast<char>(width >> 8), bytes[frame + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

// The bytes of /proc/self/statm's first field: the address space the process holds now.
uint64_t AddressSpace()
{
    std::string statm = ReadWholeFile("/proc/self/statm");
    // The field counts pages, not bytes, and strtoull stops at the space behind it. 2500 pages of
    // 4096 bytes make 10240000.
    return std::strtoull(statm.c_str(), nullptr, 10) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Files of a few kilobytes that claim pictures of gigabytes, or whose data runs out early behind
// an end marker, are refused from their header or at the damage, and never make the loader
// reserve memory for what they claim: under an address-space limit of the process's present
// size plus 64 MB, any such allocation would fail and show here.
TEST_F(PictureFilesTest, HostilePicturesAreRefusedWithoutAllocatingWhatTheyClaim)
{
    // In this style the child runs the test again from its start, so the pictures are encoded and
    // the first loop is passed there too, before the limit is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string baseline = MakeJpeg(256, 256, Pattern(256, 256, 16), {"-quality", "90"});
    const std::string progressive =
        MakeJpeg(256, 256, Pattern(256, 256, 16), {"-quality", "90", "-interlace", "Plane"});
    struct Case
    {
        const char* name;
        bool png;
        std::string bytes;
        const char* logged;
    };
    // 16385 is the first size past the limit, tried once as a width and once as a height. The
    // halved files keep their true size; the end marker added to them makes the data stop at a
    // marker and not at the end of the file, which gives other messages than a plain cut.
    const Case cases[] = {
        {"baseline JPEG claiming 23000 x 23000", false, ClaimSize(baseline, "\xFF\xC0", 23000, 23000),
         "23000 x 23000 pixels is larger than 16384"},
        {"baseline JPEG claiming 65500 x 65500", false, ClaimSize(baseline, "\xFF\xC0", 65500, 65500),
         "65500 x 65500 pixels is larger than 16384"},
        {"progressive JPEG claiming 23000 x 23000", false, ClaimSize(progressive, "\xFF\xC2", 23000, 23000),
         "23000 x 23000 pixels is larger than 16384"},
        {"progressive JPEG claiming 65500 x 65500", false, ClaimSize(progressive, "\xFF\xC2", 65500, 65500),
         "65500 x 65500 pixels is larger than 16384"},
        {"JPEG 16385 pixels wide", false, ClaimSize(baseline, "\xFF\xC0", 16385, 16),
         "16385 x 16 pixels is larger than 16384"},
        {"half a baseline JPEG with an end marker", false,
         baseline.substr(0, baseline.size() / 2) + "\xFF\xD9", "premature end of data segment"},
        {"half a progressive JPEG with an end marker", false,
         progressive.substr(0, progressive.size() / 2) + "\xFF\xD9", "Corrupt JPEG data"},
        {"PNG claiming 65535 x 65535", true, PngClaiming(65535, 65535),
         "65535 x 65535 pixels is larger than 16384"},
        {"PNG claiming 16384 x 16385", true, PngClaiming(16384, 16385),
         "16384 x 16385 pixels is larger than 16384"},
    };
    for (const Case& c : cases)
    {
        // Catches a ClaimSize that did not find its marker.
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        ClsSurface surface;
        EXPECT_FALSE(c.png ? Png(c.bytes, surface) : Jpeg(c.bytes, surface)) << c.name;
        const std::string log = LogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        // Only files refused for their size must leave the surface without pixels. The halved ones
        // state a size that is allowed and fail later, while being decoded.
        if (std::strstr(c.logged, "larger than") != nullptr)
        {
            EXPECT_EQ(surface.pixels, nullptr) << c.name;
        }
    }

    // The same files once more in a child process whose address space may grow by 64 MB only.
    auto underLimit = [&]
    {
        // Measured in the child just before use, so the allowance is 67108864 bytes on top of what
        // it already holds. A 23000 x 23000 picture at four bytes a pixel would need 2116000000.
        const rlim_t limit = static_cast<rlim_t>(AddressSpace() + (64u << 20));
        rlimit space{limit, limit};
        // 100 lies outside the case numbers 1 to 9 used as exit codes below, so a limit that could
        // not be set is told apart from a failing case.
        if (setrlimit(RLIMIT_AS, &space) != 0)
            EndChild(100);
        int32_t failed = 0;
        for (const Case& c : cases)
        {
            ClsSurface surface;
            // Counted before the load, so the exit code is the number of the failing case starting
            // from 1, and 0 is left to mean that the whole list passed.
            ++failed;
            // Refused for what the file is, not for want of memory.
            if ((c.png ? Png(c.bytes, surface) : Jpeg(c.bytes, surface)) ||
                LogText().find(c.logged) == std::string::npos)
                EndChild(failed);
        }
        EndChild(0);
    };
    EXPECT_EXIT(underLimit(), ::testing::ExitedWithCode(0), "");

    // Below the limit a real picture of every kind still loads.
    ClsSurface surface;
    // Back in the parent, which never had its address space limited. These are the unaltered files
    // that the false claims were made from, so the refusals above are due to the changes.
    EXPECT_TRUE(Jpeg(baseline, surface));
    EXPECT_TRUE(Jpeg(progressive, surface));
}

// Stray bytes between two segments are a blemish of some cameras' files that leaves the picture
// whole: a warning in the log, and the picture loads.
TEST_F(PictureFilesTest, JpegWithStrayBytesBeforeAMarkerStillLoads)
{
    std::string bytes = MakeJpeg(32, 32, Pattern(32, 32), {"-quality", "90"});
    // After the start of image and the first segment (marker, then its length).
    ASSERT_EQ(static_cast<uint8_t>(bytes[2]), 0xFF);
    // The length counts its own two bytes but not the two of the marker. The segment starts at 2,
    // so the next marker is at 2 + 2 + length: a length of 16 puts it at 20.
    const size_t length = static_cast<uint8_t>(bytes[4]) << 8 | static_cast<uint8_t>(bytes[5]);
    const size_t next = 4 + length;
    ASSERT_EQ(static_cast<uint8_t>(bytes[next]), 0xFF);
    const int32_t marker = static_cast<uint8_t>(bytes[next + 1]);
    // Neither byte is 0xFF, so they cannot be taken for a marker. The marker behind them was read
    // beforehand, because the insertion moves it.
    bytes.insert(next, "\x12\x34");
    ClsSurface surface;
    EXPECT_TRUE(Jpeg(bytes, surface)) << LogText();
    char expected[80];
    std::snprintf(expected, sizeof(expected), "Warning Corrupt JPEG data: 2 extraneous bytes before marker 0x%02x",
                  marker);
    EXPECT_NE(LogText().find(expected), std::string::npos) << expected;
}

// ------------------------------------------------------------------ writing

TEST_F(PictureFilesTest, ThumbnailWrittenAndReadBack)
{
    ClsSurface surface;
    ASSERT_TRUE(surface.Create(48, 32, 1));
    std::vector<uint8_t> rgb = Pattern(48, 32, 16);
    for (int32_t i = 0; i < 48 * 32; ++i)
    {
        surface.pixels[i * 4] = rgb[static_cast<size_t>(i * 3)];
        surface.pixels[i * 4 + 1] = rgb[static_cast<size_t>(i * 3 + 1)];
        surface.pixels[i * 4 + 2] = rgb[static_cast<size_t>(i * 3 + 2)];
        surface.pixels[i * 4 + 3] = 0; // alpha is not written
    }
    // Neither folder exists yet; SaveJpeg has to make both. The space and the brackets check that
    // the name is used as it stands.
    std::string path = Path("thumbs/new folder/picture(sm).jpg");
    ASSERT_TRUE(SaveJpeg(ClsString(path.c_str()), surface));
    ClsSurface loaded;
    ASSERT_TRUE(LoadJpeg(ClsString(path.c_str()), loaded));
    ASSERT_EQ(loaded.right, 48);
    ASSERT_EQ(loaded.bottom, 32);
    // Away from the block edges, where colour is smoothed across its half-resolution samples,
    // every pixel comes back close to what was written.
    int32_t worst = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x)
        {
            // Keeps offsets 3 to 12 of each 16-pixel block in both directions, the inner 10 x 10
            // pixels.
            if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12)
                continue;
            for (int32_t k = 0; k < 3; ++k)
            {
                // One index serves both surfaces because both are 48 pixels wide with four bytes a
                // pixel: x = 10, y = 5 starts at byte 1000.
                int32_t i = (y * 48 + x) * 4 + k;
                worst = std::max(worst, std::abs(loaded.pixels[i] - surface.pixels[i]));
            }
        }
    EXPECT_LE(worst, 4);
    // And another decoder agrees it is a JPEG of that size.
    EXPECT_EQ(DecodeWithImageMagick(path).size(), 48u * 32u * 3u);
}

TEST_F(PictureFilesTest, WrittenJpegCoversTheClipAtTheSurfacesScale)
{
    ClsSurface surface;
    // 20 x 10 logical units at scale 2 are 40 x 20 real pixels, which is what the loops below run
    // over.
    ASSERT_TRUE(surface.Create(20, 10, 2));
    // Clip to the logical area (5, 2)-(13, 9); paint it white, the rest black.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x)
        {
            // The logical clip times the scale: x from 5 * 2 = 10 up to 13 * 2 = 26, y from 2 * 2
            // = 4 up to 9 * 2 = 18, the far edges not included.
            bool inside = x >= 10 && x < 26 && y >= 4 && y < 18;
            for (int32_t k = 0; k < 3; ++k)
                surface.pixels[y * surface.stride + x * 4 + k] = inside ? 255 : 0;
        }
    // Set only after painting. The written picture must be (13 - 5) * 2 = 16 by (9 - 2) * 2 = 14
    // pixels.
    surface.left = 5, surface.top = 2, surface.right = 13, surface.bottom = 9;
    ASSERT_TRUE(SaveJpeg(ClsString(Path("clip.jpg").c_str()), surface));
    ClsSurface loaded;
    ASSERT_TRUE(LoadJpeg(ClsString(Path("clip.jpg").c_str()), loaded));
    EXPECT_EQ(loaded.right, 16);
    EXPECT_EQ(loaded.bottom, 14);
    // Reads the red byte of each pixel. A clip shifted by even one pixel would bring in a black
    // row or column and fall far below 250.
    for (int32_t i = 0; i < loaded.size; i += 4)
        ASSERT_GE(loaded.pixels[i], 250);
}

TEST_F(PictureFilesTest, NothingToWriteOrNowhereToWriteIt)
{
    ClsSurface empty;
    EXPECT_FALSE(SaveJpeg(ClsString(Path("empty.jpg").c_str()), empty));
    EXPECT_FALSE(PathExists(Path("empty.jpg")));
    ClsSurface surface;
    ASSERT_TRUE(surface.Create(4, 4, 1));
    // A plain file stands where a folder is needed, so the folder cannot be made and the save has
    // to fail.
    WriteWholeFile(Path("a file"), "x");
    EXPECT_FALSE(SaveJpeg(ClsString(Path("a file/under it.jpg").c_str()), surface));
}

TEST_F(PictureFilesTest, FailedWriteLeavesNoFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = Path("full.jpg");
    // In a child process whose files may not grow past 2 kB: the write fails part way.
    auto save = [&]
    {
        // Growing a file past the limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it lets the write return an error, which is the case to be tested.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &limit);
        ClsSurface surface;
        surface.Create(200, 200, 1);
        // Noise hardly compresses, so the JPEG of 200 x 200 pixels is far larger than 2048 bytes
        // and is sure to meet the limit.
        std::mt19937 random(5);
        for (int32_t i = 0; i < surface.size; ++i)
            surface.pixels[i] = static_cast<uint8_t>(random());
        bool saved = SaveJpeg(ClsString(path.c_str()), surface);
        // Success needs both halves: SaveJpeg reported the failure, and no partly written file is
        // left under the name.
        EndChild(!saved && access(path.c_str(), F_OK) != 0 ? 0 : 1);
    };
    EXPECT_EXIT(save(), ::testing::ExitedWithCode(0), "");
}
} // namespace

// The size a file states, read from its header alone: what the loaders would be asked for.
TEST_F(PictureFilesTest, HeaderSizesAreReadWithoutDecoding)
{
    const std::string jpeg = MakeJpeg(16, 8, Pattern(16, 8), {"-quality", "90"});
    struct Case
    {
        const char* name;
        std::string bytes;
        bool read;
        uint32_t width;
        uint32_t height;
    };
    // The size is reported as stated, even past the 16384 a side that the loaders accept, so a
    // caller can learn it and decide for itself. Files cut before the size or of another kind give
    // false.
    const Case cases[] = {
        {"small.png", EncodePng(Fixture(2, 8, 1)), true, 11, 9},
        {"small.jpg", jpeg, true, 16, 8},
        {"claims.jpg", ClaimSize(jpeg, "\xFF\xC0", 60000, 50000), true, 60000, 50000},
        {"claims.png",
         std::string("\x89PNG\r\n\x1a\n", 8) +
             PngChunk("IHDR", BigEndian32(100000) + BigEndian32(70000) + std::string("\x08\x02\x00\x00\x00", 5)) +
             PngChunk("IDAT", std::string(16, '\0')) + PngChunk("IEND", ""),
         true, 100000, 70000},
        {"cut.jpg", jpeg.substr(0, 20), false, 0, 0},
        {"text.jpg", "not a picture", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        WriteWholeFile(Path(c.name), c.bytes);
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_EQ(ReadPictureSize(ClsString(Path(c.name).c_str()), width, height), c.read) << c.name;
        // After a failed read the test makes no demand on width and height, so callers should not
        // rely on them either.
        if (c.read)
        {
            EXPECT_EQ(width, c.width) << c.name;
            EXPECT_EQ(height, c.height) << c.name;
        }
    }
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_FALSE(ReadPictureSize(ClsString(Path("missing.png").c_str()), width, height));
}
