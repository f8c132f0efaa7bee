#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Video files made at test time: by ffmpeg (real encoders) and by a small EBML writer for what
// ffmpeg does not write (a FrameRate element, broken files).

// Runs ffmpeg quietly with the arguments after "-y"; true when it succeeded.
bool RunFfmpeg(const std::vector<std::string>& arguments);

// testsrc2 (moving colour bars with a clock) in frames pictures of width x height at rate
// frames per second. codec is "libvpx" (VP8) or "libvpx-vp9"; pixelFormat "yuv420p" or
// "yuv444p".
bool MakeTestVideo(const std::string& path, const std::string& codec, int32_t width, int32_t height,
                   int32_t frames, int32_t rate, const std::string& pixelFormat = "yuv420p");

// What ffmpeg decodes from a file's video stream (0 the first) as R, G, B, A pictures of
// width x height, one string of bytes per picture.
std::vector<std::string> DecodeWithFfmpeg(const std::string& path, int32_t stream, int32_t width,
                                          int32_t height);

// The compressed frames of a file's first video stream, copied out by ffmpeg into IVF and read
// back: exactly the bytes of the file's blocks.
std::vector<std::string> CompressedFrames(const std::string& path);

// Writes bytes (a file the EBML writer made) to path and answers the path.
std::string WriteVideoFile(const std::string& path, const std::string& bytes);

// Six frames of a 32 x 24 VP9 testsrc2 video, made once per test program, for the files the
// EBML writer makes.
const std::vector<std::string>& SmallVp9Frames();

// EBML: IDs are written as their bytes (the marker bits included), sizes in the shortest form
// unless told otherwise.
std::string EbmlId(uint32_t id);
std::string EbmlSize(uint64_t size);
// The unknown size (all ones in one byte).
std::string EbmlUnknownSize();
std::string EbmlElement(uint32_t id, const std::string& body);
// An element whose header claims declaredSize whatever the body holds.
std::string EbmlElementClaiming(uint32_t id, uint64_t declaredSize, const std::string& body);
std::string EbmlUInt(uint32_t id, uint64_t value);
std::string EbmlFloat(uint32_t id, double value);
std::string EbmlString(uint32_t id, const std::string& text);

struct WebmTestTrack
{
    uint64_t number = 1;
    uint64_t type = 1; // video
    std::string codecId = "V_VP9";
    uint64_t width = 0;
    uint64_t height = 0;
    double frameRate = 0.0; // written as a FrameRate element when not 0
};

struct WebmTestBlock
{
    uint64_t track = 1;
    int16_t timecode = 0; // relative to the cluster's
    std::string data;
};

struct WebmTestCluster
{
    uint64_t timecode = 0;
    std::vector<WebmTestBlock> blocks;
};

// The EBML header of a WebM file (or of another document type).
std::string WebmHeader(const std::string& docType = "webm");
std::string WebmTracks(const std::vector<WebmTestTrack>& tracks);
std::string WebmCluster(const WebmTestCluster& cluster);
// A whole file: header, a segment of unknown size with Info, Tracks and the clusters.
std::string WebmFile(const std::vector<WebmTestTrack>& tracks, const std::vector<WebmTestCluster>& clusters,
                     uint64_t timecodeScale = 1000000);
// One cluster per frame, frames 1000 / rate ms apart, all on track 1.
std::vector<WebmTestCluster> WebmClustersOf(const std::vector<std::string>& frames, double rate);

// EBML IDs used by the tests.
namespace EbmlIds
{
constexpr uint32_t Ebml = 0x1A45DFA3;
constexpr uint32_t DocType = 0x4282;
constexpr uint32_t Segment = 0x18538067;
constexpr uint32_t Info = 0x1549A966;
constexpr uint32_t TimecodeScale = 0x2AD7B1;
constexpr uint32_t Tracks = 0x1654AE6B;
constexpr uint32_t TrackEntry = 0xAE;
constexpr uint32_t TrackNumber = 0xD7;
constexpr uint32_t TrackType = 0x83;
constexpr uint32_t CodecId = 0x86;
constexpr uint32_t CodecPrivate = 0x63A2;
constexpr uint32_t Video = 0xE0;
constexpr uint32_t PixelWidth = 0xB0;
constexpr uint32_t PixelHeight = 0xBA;
constexpr uint32_t FrameRate = 0x2383E3;
constexpr uint32_t Cluster = 0x1F43B675;
constexpr uint32_t Timecode = 0xE7;
constexpr uint32_t SimpleBlock = 0xA3;
} // namespace EbmlIds
