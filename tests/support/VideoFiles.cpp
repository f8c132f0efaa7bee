/*
 * Makes small video files for tests and takes them apart again, with ffmpeg for real encoding and
 * decoding and with string-building functions for WebM written by hand. The EBML functions nest
 * from the inside out: a body is finished first, then EbmlElement puts the ID and the measured
 * size before it. WebmFile joins header, Info, tracks and clusters that way, and WebmClustersOf
 * supplies clusters from compressed frames such as those of SmallVp9Frames. Functions that depend
 * on ffmpeg report failure as false or an empty list.
 */
#include "support/VideoFiles.h"

#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <cstring>
#include <filesystem>

bool RunFfmpeg(const std::vector<std::string>& arguments)
{
    // With -y an existing output file is overwritten without a question, and -nostdin keeps ffmpeg
    // from reading the test program's input.
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command) == 0;
}

bool MakeTestVideo(const std::string& path, const std::string& codec, int32_t width, int32_t height,
                   int32_t frames, int32_t rate, const std::string& pixelFormat)
{
    // For 32 x 24 at 25 this gives "testsrc2=size=32x24:rate=25". The source has no end of its
    // own; -frames:v below stops it.
    std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                         ":rate=" + std::to_string(rate);
    return RunFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", std::to_string(frames), "-c:v", codec,
                      "-pix_fmt", pixelFormat, "-b:v", "2M", path});
}

// Decodes into a raw file beside the input, which is read and then removed. Nothing here scales,
// so width and height must be those of the stream, or the pictures are cut at the wrong places.
std::vector<std::string> DecodeWithFfmpeg(const std::string& path, int32_t stream, int32_t width,
                                          int32_t height)
{
    std::string raw = path + ".rgba";
    std::vector<std::string> pictures;
    if (!RunFfmpeg(
            {"-i", path, "-map", "0:v:" + std::to_string(stream), "-pix_fmt", "rgba", "-f", "rawvideo", raw}))
        return pictures;
    std::string bytes = ReadWholeFile(raw);
    std::remove(raw.c_str());
    // Four bytes per pixel: a 32 x 24 picture takes 3072 bytes, so six of them make 18432. The
    // loop drops an incomplete picture at the end, and its size > 0 test keeps a zero width or
    // height from looping forever.
    size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    for (size_t at = 0; size > 0 && at + size <= bytes.size(); at += size)
        pictures.push_back(bytes.substr(at, size));
    return pictures;
}

namespace
{
// Reads four bytes, lowest first, by starting at the highest: 78 56 34 12 gives 0x12345678. The
// cast to uint8_t keeps bytes from 0x80 up from being sign-extended. The caller makes sure that
// four bytes are there.
uint32_t Little32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}
} // namespace

std::vector<std::string> CompressedFrames(const std::string& path)
{
    std::string ivf = path + ".ivf";
    std::vector<std::string> frames;
    if (!RunFfmpeg({"-i", path, "-map", "0:v:0", "-c", "copy", "-f", "ivf", ivf}))
        return frames;
    std::string bytes = ReadWholeFile(ivf);
    std::remove(ivf.c_str());
    // IVF: a header whose length is at byte 6, then frames of a 12-byte header (size, time).
    if (bytes.size() < 32 || bytes.compare(0, 4, "DKIF") != 0)
        return frames;
    // The length is two bytes, low one first, so 20 00 (hex) means 32. The size check above
    // guarantees that both can be read.
    size_t at = static_cast<uint8_t>(bytes[6]) | static_cast<uint8_t>(bytes[7]) << 8;
    while (at + 12 <= bytes.size())
    {
        size_t size = Little32(bytes, at);
        at += 12;
        // A frame cut off by the end of the file ends the walk; the complete ones before it are
        // still returned.
        if (at + size > bytes.size())
            break;
        frames.push_back(bytes.substr(at, size));
        at += size;
    }
    return frames;
}

std::string WriteVideoFile(const std::string& path, const std::string& bytes)
{
    WriteWholeFile(path, bytes);
    return path;
}

const std::vector<std::string>& SmallVp9Frames()
{
    // The initialiser of a static local runs once, even with several threads calling. A failure is
    // kept as well: the list then stays empty for the rest of the program.
    static const std::vector<std::string> frames = []
    {
        TempFolder folder;
        if (!MakeTestVideo(folder / "frames.webm", "libvpx-vp9", 32, 24, 6, 25))
            return std::vector<std::string>();
        return CompressedFrames(folder / "frames.webm");
    }();
    return frames;
}

std::string EbmlId(uint32_t id)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        uint8_t byte = static_cast<uint8_t>(id >> shift);
        // Skips only leading zero bytes: 0x4282 becomes 42 82, while a zero after the first
        // written byte stays.
        if (byte != 0 || !bytes.empty())
            bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Big-endian with a length marker in the first byte: 126 is FE, 127 would be the reserved FF and
// so becomes 40 7F, and 300 becomes 41 2C. Sizes must stay below 2^56 - 1, the reserved value of
// the longest form.
std::string EbmlSize(uint64_t size)
{
    int length = 1;
    // A length of n bytes holds 7n bits; all ones is reserved for the unknown size.
    while (length < 8 && size >= (1ull << (7 * length)) - 1)
        ++length;
    std::string bytes(static_cast<size_t>(length), '\0');
    for (int i = length - 1; i >= 0; --i)
    {
        bytes[static_cast<size_t>(i)] = static_cast<char>(size & 0xFF);
        size >>= 8;
    }
    // The position of the highest set bit tells a reader the length: 0x80 for one byte, 0x40 for
    // two, down to 0x01 for eight.
    bytes[0] = static_cast<char>(static_cast<uint8_t>(bytes[0]) | (0x80 >> (length - 1)));
    return bytes;
}

std::string EbmlUnknownSize()
{
    return std::string(1, static_cast<char>(0xFF));
}

std::string EbmlElement(uint32_t id, const std::string& body)
{
    return EbmlId(id) + EbmlSize(body.size()) + body;
}

std::string EbmlElementClaiming(uint32_t id, uint64_t declaredSize, const std::string& body)
{
    return EbmlId(id) + EbmlSize(declaredSize) + body;
}

std::string EbmlUInt(uint32_t id, uint64_t value)
{
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8)
    {
        uint8_t byte = static_cast<uint8_t>(value >> shift);
        // The shift == 0 case gives the value 0 a body of one zero byte instead of none; 256
        // becomes 01 00.
        if (byte != 0 || !body.empty() || shift == 0)
            body.push_back(static_cast<char>(byte));
    }
    return EbmlElement(id, body);
}

std::string EbmlFloat(uint32_t id, double value)
{
    uint64_t bits = 0;
    // Copies the bit pattern rather than converting the number. The bytes follow highest first, so
    // 25.0 is written as 40 39 and six zero bytes.
    std::memcpy(&bits, &value, sizeof bits);
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>(static_cast<uint8_t>(bits >> shift)));
    return EbmlElement(id, body);
}

std::string EbmlString(uint32_t id, const std::string& text)
{
    return EbmlElement(id, text);
}

std::string WebmHeader(const std::string& docType)
{
    return EbmlElement(EbmlIds::Ebml, EbmlString(EbmlIds::DocType, docType));
}

std::string WebmTracks(const std::vector<WebmTestTrack>& tracks)
{
    std::string entries;
    for (const WebmTestTrack& track : tracks)
    {
        std::string video =
            EbmlUInt(EbmlIds::PixelWidth, track.width) + EbmlUInt(EbmlIds::PixelHeight, track.height);
        if (track.frameRate != 0.0)
            video += EbmlFloat(EbmlIds::FrameRate, track.frameRate);
        entries += EbmlElement(EbmlIds::TrackEntry, EbmlUInt(EbmlIds::TrackNumber, track.number) +
                                                        EbmlUInt(EbmlIds::TrackType, track.type) +
                                                        EbmlString(EbmlIds::CodecId, track.codecId) +
                                                        EbmlElement(EbmlIds::Video, video));
    }
    return EbmlElement(EbmlIds::Tracks, entries);
}

// A block on track 1 at relative timecode 0 starts with 81 00 00 80, followed by its data. Every
// block is flagged as a key frame, whatever its data holds.
std::string WebmCluster(const WebmTestCluster& cluster)
{
    std::string body = EbmlUInt(EbmlIds::Timecode, cluster.timecode);
    for (const WebmTestBlock& block : cluster.blocks)
    {
        // Track number as a one-byte EBML number, the relative timecode, flags (a key frame).
        std::string header = EbmlSize(block.track);
        // The conversion to uint16_t keeps the two's complement bits of a negative timecode: -2 is
        // written as FF FE.
        header.push_back(static_cast<char>(static_cast<uint16_t>(block.timecode) >> 8));
        header.push_back(static_cast<char>(static_cast<uint16_t>(block.timecode) & 0xFF));
        header.push_back(static_cast<char>(0x80));
        body += EbmlElement(EbmlIds::SimpleBlock, header + block.data);
    }
    return EbmlElement(EbmlIds::Cluster, body);
}

std::string WebmFile(const std::vector<WebmTestTrack>& tracks, const std::vector<WebmTestCluster>& clusters,
                     uint64_t timecodeScale)
{
    std::string segment =
        EbmlElement(EbmlIds::Info, EbmlUInt(EbmlIds::TimecodeScale, timecodeScale)) + WebmTracks(tracks);
    for (const WebmTestCluster& cluster : clusters)
        segment += WebmCluster(cluster);
    // The segment is put together by hand because EbmlElement would write its real size.
    return WebmHeader() + EbmlId(EbmlIds::Segment) + EbmlUnknownSize() + segment;
}

std::vector<WebmTestCluster> WebmClustersOf(const std::vector<std::string>& frames, double rate)
{
    std::vector<WebmTestCluster> clusters;
    // Milliseconds, which fits WebmFile's default scale of 1000000 ns per tick. Fractions are cut
    // off: a rate of 25 gives 0, 40, 80, a rate of 30 gives 0, 33, 66. The rate must not be 0.
    for (size_t i = 0; i < frames.size(); ++i)
        clusters.push_back(WebmTestCluster{static_cast<uint64_t>(static_cast<double>(i) * 1000.0 / rate),
                                           {WebmTestBlock{1, 0, frames[i]}}});
    return clusters;
}
