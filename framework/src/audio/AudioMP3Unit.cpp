/*
 * Decodes an MP3 held in memory with mpg123, block by block. Open loads and starts a Decoder and
 * stores it in decoder_ only when both succeeded. That pointer is the unit's whole state: Render
 * drops it when the stream gives out, Reset drops it at once, and IsFinished only tests it.
 */
#include "audio/AudioMP3Unit.h"

#include "core/Array.h"
#include "core/File.h"
#include "core/Log.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

namespace
{
// Previews are short; a larger file is refused rather than read whole into memory.
constexpr int32_t kLargestFile = 128 * 1024 * 1024;

std::once_flag libraryReady;
} // namespace

// The decoder over the file's bytes in memory, read through replaced I/O callbacks.
struct ClsAudioMP3Unit::Decoder
{
    mpg123_handle* handle = nullptr;
    ClsArray<unsigned char> bytes;
    // The next byte to hand out, kept within 0..bytes.Count(); ReadBytes subtracts it unsigned and
    // relies on that.
    size_t offset = 0;

    ~Decoder()
    {
        // Null when Load failed, since Start then never ran. The bytes outlive this body, so the
        // handle closes before its input goes.
        if (handle != nullptr)
        {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }

    static mpg123_ssize_t ReadBytes(void* self, void* out, size_t count)
    {
        auto* d = static_cast<Decoder*>(self);
        size_t left = d->bytes.Count() - d->offset;
        // At the end of the bytes this gives 0, which mpg123 takes as the end of the input.
        if (count > left)
            count = left;
        std::memcpy(out, d->bytes.Data() + d->offset, count);
        d->offset += count;
        return static_cast<mpg123_ssize_t>(count);
    }

    static off_t SeekBytes(void* self, off_t offset, int whence)
    {
        auto* d = static_cast<Decoder*>(self);
        // Whatever is neither SEEK_SET nor SEEK_CUR counts from the end: offset -128 in 1,000
        // bytes lands on 872.
        off_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<off_t>(d->offset)
                                          : static_cast<off_t>(d->bytes.Count());
        off_t target = base + offset;
        if (target < 0 || target > static_cast<off_t>(d->bytes.Count()))
            return -1;
        d->offset = static_cast<size_t>(target);
        return target;
    }

    bool Load(const ClsString& path)
    {
        ClsFile file;
        if (!file.Open(path, false))
            return false;
        int32_t size = file.GetSize();
        if (size <= 0 || size > kLargestFile || !bytes.SetCount(static_cast<uint32_t>(size)))
            return false;
        return file.Read(bytes.Data(), bytes.Count()) == bytes.Count();
    }

    bool Start()
    {
        std::call_once(libraryReady, [] { mpg123_init(); });
        int error = MPG123_OK;
        handle = mpg123_new(nullptr, &error);
        if (handle == nullptr)
            return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        // The order matters: all formats are cleared before the single one is allowed, and the
        // callbacks are set before open_handle hands them this object. Asking for the format makes
        // mpg123 read into the stream, so a file without MPEG audio fails here and not in Render.
        return mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
               mpg123_format_none(handle) == MPG123_OK &&
               mpg123_format(handle, AudioSampleRate, MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK &&
               mpg123_replace_reader_handle(handle, ReadBytes, SeekBytes, nullptr) == MPG123_OK &&
               mpg123_open_handle(handle, this) == MPG123_OK &&
               mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
               rate == AudioSampleRate && channels == AudioChannels && encoding == MPG123_ENC_FLOAT_32;
    }
};

ClsAudioMP3Unit::ClsAudioMP3Unit() = default;

ClsAudioMP3Unit::~ClsAudioMP3Unit() = default;

bool ClsAudioMP3Unit::Open(const ClsString& path)
{
    decoder_.reset();
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->Load(path) || !decoder->Start())
    {
        Log("Failed to open file: %s\n", path.CStr());
        return false;
    }
    // Only the pointer moves; the Decoder keeps the address mpg123 was given.
    decoder_ = std::move(decoder);
    return true;
}

bool ClsAudioMP3Unit::Render(uint64_t, ClsAudioBuffer* buffer)
{
    if (!decoder_)
    {
        buffer->Silence();
        return false;
    }
    auto* out = reinterpret_cast<unsigned char*>(buffer->samples);
    size_t wanted = static_cast<size_t>(buffer->SampleCount()) * sizeof(float);
    size_t filled = 0;
    while (filled < wanted)
    {
        size_t done = 0;
        int result = mpg123_read(decoder_->handle, out + filled, wanted - filled, &done);
        filled += done;
        // A new format is only an announcement and may come without bytes, so reading goes on; the
        // end of the stream and errors both stop it.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        // Success without a byte would otherwise loop forever.
        if (done == 0 && result == MPG123_OK)
            break;
    }
    // A file that ends exactly with a block is noticed one block later, and that block is all
    // silence yet still answers true.
    if (filled < wanted)
    {
        decoder_.reset();
        std::memset(out + filled, 0, wanted - filled);
    }
    return true;
}

bool ClsAudioMP3Unit::IsFinished()
{
    return !decoder_;
}

void ClsAudioMP3Unit::Reset()
{
    decoder_.reset();
}
