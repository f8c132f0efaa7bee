/*
 * Reads the compressed frames of one track out of a WebM stream with libwebm's parser, which runs
 * only while Feed is being called. Opening feeds the parser up to the first cluster, gathering
 * tracks and time scale on the way, then rewinds to that cluster. Each ReadFrame feeds it again
 * until the callback pauses it with one frame of the wanted track. The callback writes into the
 * reader and checks sizes against its file size, so that size must be known before the first Feed.
 * Going back takes a seek and a parser reset together, which Rewind does.
 */
#include "ui/draw/WebmReader.h"

#include "core/Log.h"

#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace
{
// Our own answers to the parser; positive codes are never parsing errors, so the parser keeps
// its place and the next Feed resumes where the answer stopped it.
constexpr int32_t kPaused = 1;  // a frame (or the first cluster) is ready
constexpr int32_t kRefused = 2; // the file is not something we read

// The largest frame read into memory; ClsArray counts in 32 bits.
constexpr uint64_t kMaxFrameBytes = 1ull << 30;

bool MayOutgrowTheFile(webm::Id id)
{
    // A file cut short ends inside its segment, its last cluster and its last block: those may
    // claim more than is left. Everything else is read whole, so it must fit.
    return id == webm::Id::kSegment || id == webm::Id::kCluster || id == webm::Id::kBlockGroup ||
           id == webm::Id::kBlock || id == webm::Id::kSimpleBlock;
}

// Nothing here uses these elements, so their bodies are skipped. The codec's private data sits
// inside a track entry, and the rest of that entry is still read.
bool IsNotNeeded(webm::Id id)
{
    return id == webm::Id::kSeekHead || id == webm::Id::kCues || id == webm::Id::kChapters ||
           id == webm::Id::kTags || id == webm::Id::kCodecPrivate;
}
} // namespace

// The parser's data source: a stream with a position of our own, so that positions and sizes
// stay 64-bit whatever the stream's offsets are.
class ClsWebmReader::ClsSource : public webm::Reader
{
public:
    // The stream must stand at its start, as position_ begins at 0 without asking it. The source
    // does not own the stream; the reader closes it.
    ClsSource(FILE* stream, uint64_t size) : stream_(stream), size_(size) {}

    webm::Status Read(std::size_t count, std::uint8_t* buffer, std::uint64_t* read) override
    {
        size_t got = std::fread(buffer, 1, count, stream_);
        position_ += got;
        *read = got;
        if (got == count)
            return webm::Status(webm::Status::kOkCompleted);
        // Bytes that did arrive are reported as partial, and the end only when none came. With 4
        // bytes left, a read of 10 answers partial with 4, and the next one answers end of file. A
        // read error with no bytes looks like the end too.
        return webm::Status(got > 0 ? webm::Status::kOkPartial : webm::Status::kEndOfFile);
    }

    webm::Status Skip(std::uint64_t count, std::uint64_t* skipped) override
    {
        *skipped = 0;
        // The step is held to the measured size because a seek beyond the end of a file succeeds.
        // At position 900 of 1000, skipping 300 moves 100 bytes and answers partial; the next call
        // answers end of file.
        uint64_t left = size_ > position_ ? size_ - position_ : 0;
        uint64_t step = count < left ? count : left;
        if (step == 0)
            return webm::Status(webm::Status::kEndOfFile);
        if (!SeekTo(position_ + step))
            return webm::Status(webm::Status::kEndOfFile);
        *skipped = step;
        return webm::Status(step == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    std::uint64_t Position() const override { return position_; }

    bool SeekTo(uint64_t position)
    {
        if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
            fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0)
            return false;
        // Changed only after the seek has worked, so that position_ and the stream stay in step.
        position_ = position;
        return true;
    }

    // Answers 0 rather than wrapping when the position has passed the size measured at opening.
    uint64_t Left() const { return size_ > position_ ? size_ - position_ : 0; }

private:
    FILE* stream_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// Receives the parser's events. In the header phase it collects the tracks and the time scale
// and stops at the first cluster; in the frame phase it stops after each frame of the wanted
// track and skips the blocks of every other track unread.
class ClsWebmReader::ClsCallback : public webm::Callback
{
public:
    explicit ClsCallback(ClsWebmReader& owner) : owner_(owner) {}

    webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        // An element of unknown size or position cannot be checked and passes.
        if (metadata.size != webm::kUnknownElementSize &&
            metadata.position != webm::kUnknownElementPosition &&
            metadata.header_size != webm::kUnknownHeaderSize && !MayOutgrowTheFile(metadata.id))
        {
            // In a file of 1000 bytes, an element at 900 with a header of 10 has its body at 910
            // and 90 bytes left, so a claimed size of 91 is refused before the body is read.
            // Comparing with what is left, instead of adding the claimed size to the start, keeps
            // a huge claim from overflowing.
            uint64_t bodyStart = metadata.position + metadata.header_size;
            uint64_t left = owner_.fileSize_ > bodyStart ? owner_.fileSize_ - bodyStart : 0;
            if (metadata.size > left)
            {
                Refuse("an element claims more bytes than the file has left");
                return webm::Status(kRefused);
            }
        }
        if (IsNotNeeded(metadata.id))
            *action = webm::Action::kSkip;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override
    {
        const std::string& type = ebml.doc_type.value();
        // Matroska files pass as well; whether a track's codec can be played is left to the
        // caller.
        if (type != "webm" && type != "matroska")
        {
            Refuse("the document type is not WebM");
            return webm::Status(kRefused);
        }
        ebmlSeen = true;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSegmentBegin(const webm::ElementMetadata&, webm::Action* action) override
    {
        *action = webm::Action::kRead;
        // The EBML header has to come before the segment; OnEbml sets the flag once the document
        // type is accepted.
        if (!ebmlSeen)
        {
            Refuse("the file has no EBML header");
            return webm::Status(kRefused);
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override
    {
        owner_.timecodeScale_ = info.timecode_scale.value();
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override
    {
        ClsWebmTrack track;
        track.number = entry.track_number.value();
        track.type = static_cast<uint64_t>(entry.track_type.value());
        track.codecId = ClsString(entry.codec_id.value().data(), entry.codec_id.value().size());
        if (entry.video.is_present())
        {
            const webm::Video& video = entry.video.value();
            track.width = video.pixel_width.value();
            track.height = video.pixel_height.value();
            // Without a stated rate the track keeps the initial value of ClsWebmTrack.
            if (video.frame_rate.is_present())
                track.frameRate = video.frame_rate.value();
        }
        owner_.tracks_.Add(track);
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata& metadata, const webm::Cluster& cluster,
                                webm::Action* action) override
    {
        *action = webm::Action::kRead;
        if (inHeader)
        {
            clusterFound = true;
            // The position of the cluster's own header, which the source has already read past by
            // now. Rewind seeks back to it, so the cluster is then parsed again from its
            // beginning.
            clusterPosition = metadata.position;
            return webm::Status(kPaused);
        }
        // The base that the block timecodes of this cluster are relative to; OnFrame adds the two.
        clusterTimecode = cluster.timecode.value();
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override
    {
        return BlockBegin(block, action);
    }

    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block,
                              webm::Action* action) override
    {
        return BlockBegin(block, action);
    }

    webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader*, std::uint64_t* remaining) override
    {
        // Resumed after the pause that handed out this frame (or an empty frame): nothing to read.
        if (*remaining == 0)
            return webm::Status(webm::Status::kOkCompleted);
        uint64_t size = *remaining;
        // Checked before the buffer grows, so a false size cannot cause a large allocation. The 1
        // GiB limit applies only when the bytes are wanted. A frame over that limit but within the
        // file is passed over and parsing goes on; one larger than the rest of the file runs the
        // skip into the end, which ends ReadFrame.
        if (size > owner_.source_->Left() || (frame != nullptr && size > kMaxFrameBytes))
        {
            if (!warnedOfSize)
                Log("Warning ClsWebmReader::ReadFrame(%s) a frame of %llu bytes is skipped: the file has "
                    "%llu left\n",
                    owner_.name_.CStr(), static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(owner_.source_->Left()));
            warnedOfSize = true;
            return Skip(owner_.source_.get(), remaining);
        }
        // Without a buffer only the frame's size and time are wanted, as in MeasureFrameRate, so
        // the bytes are skipped unread.
        if (frame == nullptr)
        {
            webm::Status status = Skip(owner_.source_.get(), remaining);
            if (!status.completed_ok())
                return status;
        }
        else
        {
            // The buffer grows but never shrinks here, so it may be longer than the frame;
            // frameSize tells how many bytes count. The limit above makes the cast to 32 bits
            // lossless.
            if (frame->Count() < size && !frame->SetCount(static_cast<uint32_t>(size)))
            {
                Log("Error: ClsWebmReader::ReadFrame(%s) no memory for a frame of %llu bytes\n",
                    owner_.name_.CStr(), static_cast<unsigned long long>(size));
                return Skip(owner_.source_.get(), remaining);
            }
            // A partial read goes round again and writes behind what has arrived: of 1000 bytes
            // with 600 read, 400 remain and the next read starts at offset 600. If the file ends
            // first, the frame is not handed out.
            while (*remaining > 0)
            {
                uint64_t got = 0;
                webm::Status status = owner_.source_->Read(static_cast<size_t>(*remaining),
                                                           frame->Data() + (size - *remaining), &got);
                *remaining -= got;
                if (!status.ok())
                    return status;
            }
        }
        frameSize = size;
        // Timecodes count in units of the time scale, in nanoseconds. Cluster 5000 plus block 40
        // at a scale of 1000000 gives 5.04e9, or 5.04 seconds. The sum is made in double because a
        // block's timecode may be negative and the cluster's is unsigned.
        timeNs = (static_cast<double>(clusterTimecode) + blockTimecode) *
                 static_cast<double>(owner_.timecodeScale_);
        frameReady = true;
        return webm::Status(kPaused);
    }

    void Refuse(const char* reason)
    {
        // The first reason stays; ReadHeader puts it in the log.
        if (!refusal.IsEmpty())
            return;
        refusal = reason;
    }

    ClsWebmReader& owner_;
    // Keeps its place between Feed calls, which is what lets a pause be resumed.
    webm::WebmParser parser;
    // Header phase.
    bool inHeader = true;
    bool ebmlSeen = false;
    bool clusterFound = false;
    uint64_t clusterPosition = 0;
    ClsString refusal;
    // Frame phase.
    uint64_t wantedTrack = 0;
    // Borrowed from the caller of ReadFrame, which sets it anew before feeding; null means that
    // the bytes are not wanted.
    ClsArray<uint8_t>* frame = nullptr;
    bool frameReady = false;
    uint64_t frameSize = 0;
    double timeNs = 0.0;
    uint64_t clusterTimecode = 0;
    int32_t blockTimecode = 0;
    bool warnedOfSize = false;

private:
    webm::Status BlockBegin(const webm::Block& block, webm::Action* action)
    {
        // Skipping the block means OnFrame is not called for it, so every frame that reaches
        // OnFrame belongs to a wanted block. Several frames laced into one block all get that
        // block's timecode.
        if (block.track_number != wantedTrack)
        {
            *action = webm::Action::kSkip;
            return webm::Status(webm::Status::kOkCompleted);
        }
        *action = webm::Action::kRead;
        blockTimecode = block.timecode;
        return webm::Status(webm::Status::kOkCompleted);
    }
};

// Defined here, where ClsSource and ClsCallback are complete types, as destroying the pointers to
// them requires.
ClsWebmReader::ClsWebmReader() = default;

ClsWebmReader::~ClsWebmReader()
{
    Close();
}

bool ClsWebmReader::Open(const ClsString& path)
{
    Close();
    // The e in the mode sets close-on-exec, so a program started by this process does not inherit
    // the file.
    FILE* stream = std::fopen(path.CStr(), "rbe");
    if (stream == nullptr)
    {
        Log("Error: ClsWebmReader::Open(%s) %s\n", path.CStr(), std::strerror(errno));
        return false;
    }
    return Open(stream, path);
}

// Takes over the stream: it is closed by Close, also when the header is refused and this answers
// false.
bool ClsWebmReader::Open(FILE* stream, const ClsString& name)
{
    Close();
    if (stream == nullptr)
        return false;
    stream_ = stream;
    name_ = name;
    struct stat facts;
    if (fstat(fileno(stream), &facts) == 0 && S_ISREG(facts.st_mode))
    {
        fileSize_ = static_cast<uint64_t>(facts.st_size);
    }
    else if (fseeko(stream, 0, SEEK_END) == 0)
    {
        // Streams without a file behind them (fmemopen) answer their size by seeking.
        off_t end = ftello(stream);
        // A stream that cannot seek, such as a pipe, never gets here and keeps size 0, so its
        // first sized element is refused and opening fails.
        fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        fseeko(stream, 0, SEEK_SET);
    }
    source_ = std::make_unique<ClsSource>(stream, fileSize_);
    callback_ = std::make_unique<ClsCallback>(*this);
    if (!ReadHeader())
    {
        Close();
        return false;
    }
    return true;
}

bool ClsWebmReader::ReadHeader()
{
    webm::Status status;
    do
    {
        status = callback_->parser.Feed(callback_.get(), source_.get());
    } while (status.code == webm::Status::kOkPartial);
    // Cleared before Rewind, or the first cluster would pause the parser again instead of giving
    // its frames.
    callback_->inHeader = false;
    if (!callback_->clusterFound)
    {
        const char* reason = "it has no cluster";
        // The most specific reason wins: a refusal also ends the parsing, but says more than the
        // status code.
        if (!callback_->refusal.IsEmpty())
            reason = callback_->refusal.CStr();
        else if (status.is_parsing_error())
            reason = "it is broken";
        else if (!callback_->ebmlSeen)
            reason = "it is no WebM file";
        Log("Error: ClsWebmReader::Open(%s) %s (%d)\n", name_.CStr(), reason, static_cast<int>(status.code));
        return false;
    }
    firstClusterPosition_ = callback_->clusterPosition;
    return Rewind();
}

void ClsWebmReader::Close()
{
    // The callback and the source go before the stream they work on is closed. Closing twice is
    // harmless, since everything returns to its initial state.
    callback_.reset();
    source_.reset();
    if (stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    name_ = "";
    fileSize_ = 0;
    tracks_.Clear();
    // One millisecond per unit, which holds for a file without an info element.
    timecodeScale_ = 1000000;
    firstClusterPosition_ = 0;
    atFirstCluster_ = false;
    ended_ = false;
}

bool ClsWebmReader::Rewind()
{
    if (stream_ == nullptr)
        return false;
    if (!source_->SeekTo(firstClusterPosition_))
    {
        // Keeps ReadFrame from going on at an unknown place until a later Rewind succeeds.
        ended_ = true;
        Log("Error: ClsWebmReader::Rewind(%s) %s\n", name_.CStr(), std::strerror(errno));
        return false;
    }
    // The parser may have paused in the middle of a block; without this it would take the bytes of
    // the first cluster for the rest of that block.
    callback_->parser.DidSeek();
    callback_->clusterTimecode = 0;
    callback_->blockTimecode = 0;
    atFirstCluster_ = true;
    ended_ = false;
    return true;
}

// On false, frameSize and timeNs are left as they were. Once the end or a broken element is met,
// every further call answers false until Rewind.
bool ClsWebmReader::ReadFrame(uint64_t track, ClsArray<uint8_t>* frame, uint64_t& frameSize, double& timeNs)
{
    if (stream_ == nullptr || ended_)
        return false;
    atFirstCluster_ = false;
    ClsCallback& callback = *callback_;
    callback.wantedTrack = track;
    callback.frame = frame;
    callback.frameReady = false;
    webm::Status status;
    do
    {
        status = callback.parser.Feed(&callback, source_.get());
        if (callback.frameReady)
        {
            frameSize = callback.frameSize;
            timeNs = callback.timeNs;
            return true;
        }
    } while (status.code == webm::Status::kOkPartial || status.code == kPaused);
    ended_ = true;
    if (status.is_parsing_error() || status.code == kRefused)
        Log("Warning ClsWebmReader::ReadFrame(%s) the file ends in a broken element (%d)\n", name_.CStr(),
            static_cast<int>(status.code));
    return false;
}

// Moves the reader: any reading position is lost, and it ends at the first cluster again.
double ClsWebmReader::MeasureFrameRate(uint64_t track)
{
    if (!Rewind())
        return std::numeric_limits<double>::quiet_NaN();
    int32_t count = 0;
    double first = 0.0;
    double last = 0.0;
    uint64_t size = 0;
    double time = 0.0;
    while (count < 100 && ReadFrame(track, nullptr, size, time))
    {
        // Stops at the first frame a full second after the first one, without counting it, or
        // after 100 frames.
        if (count == 0)
            first = time;
        else if (time - first >= 1e9)
            break;
        last = time;
        ++count;
    }
    Rewind();
    // Counts the intervals, not the frames: 25 frames from 0 to 960 ms make 24 intervals, and 24e9
    // / 960e6 is 25. A single frame gives 0 / 0, which is NaN, and no frame gives minus infinity,
    // so the caller must check the result before using it.
    return (count - 1) * 1e9 / (last - first);
}
