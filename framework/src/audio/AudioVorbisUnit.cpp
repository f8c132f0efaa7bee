/*
 * Decodes an Ogg Vorbis file into interleaved float samples as blocks are asked for. Open reads
 * the three Vorbis headers and leaves the decoder ready for its first audio page. Render then runs
 * a state machine that pulls file bytes into pages, pages into packets and packets into samples
 * until the block is full. At the end of the stream the unit closes itself, which is also what
 * IsFinished reports, so it needs a new Open before it can play again.
 */
#include "audio/AudioVorbisUnit.h"

#include "core/Log.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t kReadSize = 4096;

// What the Render loop has to do next. When a step runs dry it falls back towards the file: from
// samples to a packet, then a page, then more bytes. EndOfFile lasts for one pass of the loop,
// which closes the unit.
enum DecodeState
{
    NeedsPage = 0,
    NeedsData = 1,
    NeedsPacket = 2,
    HasSamples = 3,
    EndOfFile = 4,
    Closed = 5,
};
} // namespace

// The libogg and libvorbis state, with a flag for each part that has been set up so that a
// failure half way through opening releases exactly what was made.
struct ClsAudioVorbisUnit::Decoder
{
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    int state = Closed;

    bool syncReady = false;
    bool streamReady = false;
    bool infoReady = false;
    bool commentReady = false;
    bool dspReady = false;
    bool blockReady = false;

    Decoder()
    {
        std::memset(&sync, 0, sizeof sync);
        std::memset(&stream, 0, sizeof stream);
        std::memset(&page, 0, sizeof page);
        std::memset(&packet, 0, sizeof packet);
        std::memset(&info, 0, sizeof info);
        std::memset(&comment, 0, sizeof comment);
        std::memset(&dsp, 0, sizeof dsp);
        std::memset(&block, 0, sizeof block);
    }

    // Reads up to kReadSize bytes of the file into the sync layer; the count read.
    size_t Feed(ClsFile& file)
    {
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(kReadSize));
        if (buffer == nullptr)
            return 0;
        // A count of 0 means no progress: Open then fails, and Render takes it as the end of the
        // file.
        size_t bytes = file.Read(buffer, kReadSize);
        ogg_sync_wrote(&sync, static_cast<long>(bytes));
        return bytes;
    }

    void Clear()
    {
        // The block refers to the dsp state and the dsp state to the info, so they go in that
        // order, with the info last. The flags are reset afterwards, which makes a second Clear do
        // nothing.
        if (blockReady)
            vorbis_block_clear(&block);
        if (dspReady)
            vorbis_dsp_clear(&dsp);
        if (streamReady)
            ogg_stream_clear(&stream);
        if (syncReady)
            ogg_sync_clear(&sync);
        if (commentReady)
            vorbis_comment_clear(&comment);
        if (infoReady)
            vorbis_info_clear(&info);
        blockReady = dspReady = streamReady = syncReady = commentReady = infoReady = false;
        state = Closed;
    }
};

ClsAudioVorbisUnit::ClsAudioVorbisUnit() : decoder_(std::make_unique<Decoder>()) {}

ClsAudioVorbisUnit::~ClsAudioVorbisUnit()
{
    Close();
}

void ClsAudioVorbisUnit::Close()
{
    // The failure text and the two positions are left alone, so the reason for a failed Open can
    // still be read after this.
    file_.Close();
    decoder_->Clear();
}

bool ClsAudioVorbisUnit::FailOpen(const char* message)
{
    Log("%s", message);
    failure_ = message;
    failure_.Trim();
    Close();
    return false;
}

bool ClsAudioVorbisUnit::Open(const ClsString& path, uint64_t startFrame)
{
    Close();
    failure_ = "";
    Decoder& d = *decoder_;
    ogg_sync_init(&d.sync);
    d.syncReady = true;
    if (!file_.Open(path, false))
    {
        Log("Failed to open file: %s\n", path.CStr());
        failure_ = "The file cannot be opened";
        Close();
        return false;
    }
    startFrame_ = startFrame;
    // Positions are counted in graph frames, so the first decoded sample of the file stands at
    // startFrame, not at 0.
    decodedPosition_ = startFrame;

    // The first page of a Vorbis stream holds just the short identification header, so one read is
    // enough to find it.
    d.Feed(file_);
    if (ogg_sync_pageout(&d.sync, &d.page) != 1)
        return FailOpen("Input does not appear to be an Ogg bitstream.\n");

    // The stream takes the serial number of the first page; libogg refuses pages with another
    // number later.
    ogg_stream_init(&d.stream, ogg_page_serialno(&d.page));
    d.streamReady = true;
    vorbis_info_init(&d.info);
    d.infoReady = true;
    vorbis_comment_init(&d.comment);
    d.commentReady = true;
    if (ogg_stream_pagein(&d.stream, &d.page) < 0)
        return FailOpen("Error reading first page of Ogg bitstream data.\n");
    if (ogg_stream_packetout(&d.stream, &d.packet) != 1)
        return FailOpen("Error reading initial header packet.\n");
    if (vorbis_synthesis_headerin(&d.info, &d.comment, &d.packet) < 0)
        return FailOpen("This Ogg bitstream does not contain Vorbis audio data.\n");

    // The comment and setup headers may share pages with each other and with audio.
    int headers = 0;
    // Three nested levels: packets from the stream, pages from the sync layer, bytes from the
    // file. A result of 0 means that level is empty and breaks out to the next one. A negative
    // page result means bytes were skipped to find a page again, so the page is asked for once
    // more.
    while (headers < 2)
    {
        while (headers < 2)
        {
            int result = ogg_sync_pageout(&d.sync, &d.page);
            if (result == 0)
                break;
            if (result != 1)
                continue;
            ogg_stream_pagein(&d.stream, &d.page); // pages of other streams are ignored
            while (headers < 2)
            {
                result = ogg_stream_packetout(&d.stream, &d.packet);
                if (result == 0)
                    break;
                if (result < 0 || vorbis_synthesis_headerin(&d.info, &d.comment, &d.packet) < 0)
                    return FailOpen("Corrupt secondary header. Exiting.\n");
                ++headers;
            }
        }
        if (headers < 2 && d.Feed(file_) == 0)
            return FailOpen("End of file before finding all Vorbis headers!\n");
    }

    if (d.info.rate != AudioSampleRate || d.info.channels < 1)
    {
        Log("Unsupported Vorbis stream (%ld Hz, %d channels) in %s\n", d.info.rate, d.info.channels,
            path.CStr());
        failure_.Format("Unsupported Vorbis stream (%ld Hz, %d channels)", d.info.rate, d.info.channels);
        Close();
        return false;
    }

    // The tags are not used for playback. The flag has to drop with them, or Clear would release
    // them twice. The info stays, because the dsp state keeps pointing to it.
    vorbis_comment_clear(&d.comment);
    d.commentReady = false;
    if (vorbis_synthesis_init(&d.dsp, &d.info) != 0)
        return FailOpen("Error: Corrupt header during playback initialization.\n");
    d.dspReady = true;
    vorbis_block_init(&d.dsp, &d.block);
    d.blockReady = true;
    // Pages already buffered behind the headers are used before the file is read again.
    d.state = NeedsPage;
    return true;
}

bool ClsAudioVorbisUnit::Render(uint64_t position, ClsAudioBuffer* buffer)
{
    Decoder& d = *decoder_;
    const int32_t frames = buffer->frames;
    const int32_t channels = buffer->channels;
    // A closed unit answers false here, while the block in which the stream ends still answers
    // true.
    if (d.state == Closed)
    {
        buffer->Silence();
        return false;
    }
    // With a start at 1000 and blocks of 512, the block at 0 is silent and decodes nothing. The
    // block at 512 gets 488 silent frames, then the first 24 of the track.
    if (startFrame_ >= position + static_cast<uint64_t>(frames))
    {
        buffer->Silence();
        return true;
    }

    int32_t written = 0;
    if (startFrame_ > position)
    {
        written = static_cast<int32_t>(startFrame_ - position);
        std::memset(buffer->samples, 0, static_cast<size_t>(written) * channels * sizeof(float));
    }
    // A decoder at 1000 asked for 1500 has 500 frames to drop. A position behind the decoder gives
    // 0, and playback goes on from the next decoded frame.
    uint64_t discard = decodedPosition_ < position ? position - decodedPosition_ : 0;
    if (discard > 0)
        Log("Skipping:%zu,", static_cast<size_t>(discard));

    while (written < frames)
    {
        switch (d.state)
        {
        case NeedsPage:
        {
            int result = ogg_sync_pageout(&d.sync, &d.page);
            if (result == 1)
            {
                ogg_stream_pagein(&d.stream, &d.page);
                d.state = NeedsPacket;
            }
            else
            {
                if (result < 0)
                    Log("Corrupt or missing data in bitstream continuing...\n");
                d.state = NeedsData;
            }
            break;
        }
        case NeedsData:
            d.state = d.Feed(file_) == 0 ? EndOfFile : NeedsPage;
            break;
        case NeedsPacket:
        {
            int result = ogg_stream_packetout(&d.stream, &d.packet);
            if (result == 1)
            {
                // A packet that cannot be decoded is not handed on; HasSamples then finds nothing
                // new and asks for the next packet.
                if (vorbis_synthesis(&d.block, &d.packet) == 0)
                    vorbis_synthesis_blockin(&d.dsp, &d.block);
                d.state = HasSamples;
            }
            else if (result == 0)
            {
                // After the page marked as the last of its stream no more bytes are read.
                d.state = ogg_page_eos(&d.page) ? EndOfFile : NeedsPage;
            }
            // A hole in the data (result < 0): the next packet follows on the next call.
            break;
        }
        case HasSamples:
        {
            float** pcm = nullptr;
            int available = vorbis_synthesis_pcmout(&d.dsp, &pcm);
            // This is normal after the first audio packet, since Vorbis overlaps neighbouring
            // blocks and needs two for output.
            if (available <= 0)
            {
                d.state = NeedsPacket;
                break;
            }
            // With 500 frames to discard, an empty block of 512 and 576 available, wanted is 1012:
            // take is 576, skipped 500 and copied 76.
            uint64_t wanted = discard + static_cast<uint64_t>(frames - written);
            int take = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(available), wanted));
            int skipped = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(take), discard));
            discard -= static_cast<uint64_t>(skipped);
            int copied = take - skipped;
            // libvorbis gives one array per channel; the loop below interleaves them.
            float* out = buffer->samples + static_cast<size_t>(written) * channels;
            for (int k = 0; k < channels; ++k)
            {
                // A mono file feeds every channel; extra channels of a file are left out.
                const float* in = pcm[std::min(k, d.info.channels - 1)] + skipped;
                for (int i = 0; i < copied; ++i)
                    out[static_cast<size_t>(i) * channels + k] = in[i];
            }
            written += copied;
            // Skipped frames count too, as they were passed in the song. The library must be told
            // the same number, or it would return these samples again.
            decodedPosition_ += static_cast<uint64_t>(take);
            vorbis_synthesis_read(&d.dsp, take);
            break;
        }
        case EndOfFile:
            // Close sets the state to Closed, so the next pass silences what is left of the block.
            Close();
            break;
        default: // closed: the rest of the block is silent
            buffer->Silence(written);
            return true;
        }
    }
    return true;
}

bool ClsAudioVorbisUnit::IsFinished()
{
    return decoder_->state == Closed;
}

void ClsAudioVorbisUnit::Reset()
{
    Close();
}
