#pragma once

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>
#include <cstdio>
#include <memory>

// One track of a WebM file as the file's header describes it.
struct ClsWebmTrack
{
    uint64_t number = 0;
    uint64_t type = 0; // 1 video, 2 audio
    ClsString codecId; // "V_VP8", "V_VP9", ...
    uint64_t width = 0;
    uint64_t height = 0;
    double frameRate = 0.0; // the track's FrameRate element, 0 when it has none
};

// Reads the frames of one track of a WebM file in order, over libwebm's incremental parser.
// Open reads the header up to the first cluster; ReadFrame then hands out the frames of the
// track asked for, one per call, and Rewind goes back to the first cluster.
//
// Everything in the file is outside input: an element that claims more bytes than the file has
// left is refused, except the clusters and blocks that a file cut short ends inside, and a frame
// that claims more than the rest of the file is skipped without being read. Sizes and positions
// are 64-bit throughout.
class ClsWebmReader
{
public:
    ClsWebmReader();
    ~ClsWebmReader();
    ClsWebmReader(const ClsWebmReader&) = delete;
    ClsWebmReader& operator=(const ClsWebmReader&) = delete;

    // Opens a file (Close first); false, with a line in the log, when it cannot be read, is no
    // WebM file or has no cluster after its tracks.
    bool Open(const ClsString& path);
    // The same over a stream that the reader takes over and closes (for example fmemopen).
    bool Open(FILE* stream, const ClsString& name);
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }

    const ClsArray<ClsWebmTrack>& Tracks() const { return tracks_; }
    // Nanoseconds per timecode unit (1,000,000 unless the file says otherwise).
    uint64_t TimecodeScale() const { return timecodeScale_; }

    // The next frame of the track: its bytes in frame (grown as needed, never shrunk; frameSize
    // tells how many are valid) and its time in nanoseconds. With frame null the bytes are
    // skipped. False at the end of the file, at a broken element and after a read error; the
    // reader then stays at its end until Rewind.
    bool ReadFrame(uint64_t track, ClsArray<uint8_t>* frame, uint64_t& frameSize, double& timeNs);
    // Back to the first cluster. False when the file can no longer be positioned.
    bool Rewind();
    // True while nothing has been read since Open or Rewind.
    bool AtFirstCluster() const { return atFirstCluster_; }

    // The rate that the first second of the track's frames shows: (count - 1) x 10^9 / span over
    // at most 100 frames whose span stays below one second. Not a number when fewer than two
    // frames or no span could be measured. Rewinds before and after.
    double MeasureFrameRate(uint64_t track);

    // Bytes in the file.
    uint64_t FileSize() const { return fileSize_; }

private:
    class ClsCallback;
    class ClsSource;

    bool ReadHeader();

    std::unique_ptr<ClsSource> source_;
    std::unique_ptr<ClsCallback> callback_;
    FILE* stream_ = nullptr;
    ClsString name_;
    uint64_t fileSize_ = 0;
    ClsArray<ClsWebmTrack> tracks_;
    uint64_t timecodeScale_ = 1000000;
    uint64_t firstClusterPosition_ = 0;
    bool atFirstCluster_ = false;
    bool ended_ = false;
};
