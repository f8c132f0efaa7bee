/*
 * Loads PNG and JPEG files into surfaces of 4 bytes a pixel, reads a picture's size from its
 * header, and saves a surface as JPEG. A load reads the header, checks the size, creates the
 * surface and only then decodes rows, so an oversized picture takes no pixel memory. Each run
 * keeps its state in a job record, which the library callbacks reach through a stored pointer or
 * by casting a manager back to its enclosing struct. When a library call fails, control jumps to
 * the wrapper that set the jump point, which returns false, and the public function then releases
 * the library state and buffers.
 */
#include "ui/draw/PictureFiles.h"

#include "core/File.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui/draw/Surface.h"

#include <cinttypes>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs the library's types.
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>

// libpng and libjpeg report errors by a long jump out of their handlers. A long jump must not
// cross a frame that holds an object with a destructor, so every library call that can fail
// runs below a small function that only sets the jump point and calls a body of plain code on
// a plain record; the C++ callers (which own files, strings and surfaces) sit above that point
// and are never crossed.

namespace
{
// Each side must lie between 1 and PictureSideLimit. The later casts of width and height to
// int32_t rely on this.
bool FitsLimit(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width <= PictureSideLimit && height <= PictureSideLimit;
}

void LogTooLarge(const char* function, const ClsString& path, uint64_t width, uint64_t height)
{
    Log("Error: %s(%s) a picture of %" PRIu64 " x %" PRIu64 " pixels is larger than %d pixels on a side\n",
        function, path.CStr(), width, height, PictureSideLimit);
}

// ---------------------------------------------------------------- PNG

struct PngJob
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool tooLarge = false; // the header's size is beyond the limit: nothing was set up for it
    size_t rowBytes = 0;
    // A copy, because libpng may have built its text in a frame that the jump abandons. Empty
    // means that libpng reported no error.
    char message[256] = {};
};

// An error handler must not return to libpng. The text is saved before the jump so that LoadPng
// can log it together with the path.
void OnPngError(png_structp png, png_const_charp message)
{
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof(job->message), "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp message)
{
    Log("Warning LoadPng %s\n", message != nullptr ? message : "");
}

void ReadPngBytes(png_structp png, png_bytep data, size_t length)
{
    auto* file = static_cast<ClsFile*>(png_get_io_ptr(png));
    // png_error does not return, so libpng never goes on with a partly filled buffer.
    if (file->Read(data, length) != length)
        png_error(png, "file cut short");
}

// Reads the header and sets up the conversions that bring the different PNG types to 8-bit red,
// green, blue and alpha. An 8-bit grey value of 100 without transparency comes out as 100, 100,
// 100, 255. Must run below a wrapper that has set the jump point.
void PngHeaderBody(PngJob* job)
{
    int bitDepth = 0;
    int colourType = 0;
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &bitDepth, &colourType, nullptr, nullptr,
                 nullptr);
    // Before the transformations are set up: that allocates row buffers for the stated width.
    if (!FitsLimit(job->width, job->height))
    {
        job->tooLarge = true;
        return;
    }
    if (bitDepth == 16)
        png_set_strip_16(job->png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job->png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(job->png);
    // Transparency stored apart from the pixels becomes a real alpha channel; the filler below
    // then serves only pictures that still have none.
    if (png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(job->png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
        colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job->png);
    // An interlaced picture arrives in several passes over the same rows, which is why LoadPng
    // supplies pointers to all rows at once.
    png_set_interlace_handling(job->png);
    // Must follow all the png_set calls: only now does the row size describe converted rows. Ten
    // RGB pixels go from 30 bytes to 40.
    png_read_update_info(job->png, job->info);
    job->rowBytes = png_get_rowbytes(job->png, job->info);
}

bool PngReadHeader(PngJob* job)
{
    // setjmp returns 0 when the point is set and non-zero when an error jumps back to it. The
    // point is valid only while this frame is active, so each phase sets its own.
    if (setjmp(png_jmpbuf(job->png)) != 0)
        return false;
    PngHeaderBody(job);
    return true;
}

bool PngReadImage(PngJob* job, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(job->png)) != 0)
        return false;
    png_read_image(job->png, rows);
    return true;
}

// ---------------------------------------------------------------- JPEG

struct JpegError
{
    jpeg_error_mgr manager; // first: the library hands back a pointer to it
    // Set afresh by each wrapper before its library calls; OnJpegError finds it by casting
    // info->err back to this struct.
    jmp_buf jump;
};

// The library requires that error_exit never returns. The message is formatted and logged before
// the jump, so the callers need not keep it.
void OnJpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Log("%s\n", message);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Log("Warning %s\n", message);
}

// The library goes on past damaged or missing picture data with a warning, filling what it could
// not decode with grey; such a picture is refused like any other broken one. Warnings about the
// file's trimmings (stray bytes between markers, an unknown JFIF version, an odd colour transform
// code or ICC marker) leave the picture whole and stay warnings.
void OnJpegEmit(j_common_ptr info, int level)
{
    // The library passes a negative level for warnings and 0 or more for traces.
    if (level >= 0)
        return; // trace messages
    switch (info->err->msg_code)
    {
    // For these codes error_exit leaves through OnJpegError's jump, so the break after it is not
    // reached.
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        (*info->err->error_exit)(info);
        break;
    default:
        // Every such warning is logged, whereas the library's standard handler shows only the
        // first one by default.
        ++info->err->num_warnings;
        (*info->err->output_message)(info);
        break;
    }
}

constexpr size_t JpegBufferSize = 65536;

struct JpegSource
{
    jpeg_source_mgr manager; // first: the library hands back a pointer to it
    ClsFile* file;
    JOCTET buffer[JpegBufferSize];
};

// Nothing to prepare or finish: the buffer starts out empty, so the first demand for data fills
// it, and the file belongs to the caller.
void InitJpegSource(j_decompress_ptr) {}
void TermJpegSource(j_decompress_ptr) {}

boolean FillJpegInput(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    size_t count = source->file->Read(source->buffer, JpegBufferSize);
    // A file cut short is an error: the library would otherwise pad the picture with grey.
    if (count == 0)
        ERREXIT(info, JERR_INPUT_EOF);
    // A read shorter than the buffer is normal near the end of the file; the library is told just
    // how many bytes are valid.
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = count;
    return TRUE;
}

// The library's interface fixes the type of count.
void SkipJpegInput(j_decompress_ptr info, long count) // NOLINT(google-runtime-int)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    auto remaining = static_cast<size_t>(count);
    // Uses up whole buffers until the target lies in the current one. With 100 bytes left and
    // 70000 to skip, 69900 remain after the first round and 4364 after a full refill of 65536; the
    // next refill then ends the loop. Skipping past the end of the file fails in FillJpegInput.
    while (remaining > source->manager.bytes_in_buffer)
    {
        remaining -= source->manager.bytes_in_buffer;
        FillJpegInput(info);
    }
    source->manager.next_input_byte += remaining;
    source->manager.bytes_in_buffer -= remaining;
}

struct JpegDestination
{
    jpeg_destination_mgr manager; // first: the library hands back a pointer to it
    ClsFile* file;
    JOCTET buffer[JpegBufferSize];
};

void InitJpegDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = JpegBufferSize;
}

boolean EmptyJpegOutput(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    // The library calls this when the buffer is full and expects all of it to be written, whatever
    // free_in_buffer says at that moment.
    if (destination->file->Write(destination->buffer, JpegBufferSize) != JpegBufferSize)
        ERREXIT(info, JERR_FILE_WRITE);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = JpegBufferSize;
    return TRUE;
}

void TermJpegDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    // Called by jpeg_finish_compress to write the unfinished last buffer: with 65000 bytes free,
    // 536 are still to be written. After an error jump it is not called.
    size_t count = JpegBufferSize - destination->manager.free_in_buffer;
    if (count > 0 && destination->file->Write(destination->buffer, count) != count)
        ERREXIT(info, JERR_FILE_WRITE);
}

struct JpegReadJob
{
    jpeg_decompress_struct info;
    JpegError error;
    JpegSource source;
};

void JpegHeaderBody(JpegReadJob* job)
{
    // Clears the info record except for its error manager, so err must be set before this call and
    // src after it.
    jpeg_create_decompress(&job->info);
    job->source.manager.init_source = InitJpegSource;
    job->source.manager.fill_input_buffer = FillJpegInput;
    job->source.manager.skip_input_data = SkipJpegInput;
    job->source.manager.resync_to_restart = jpeg_resync_to_restart;
    job->source.manager.term_source = TermJpegSource;
    // Zero bytes available makes the library call FillJpegInput at its first read.
    job->source.manager.bytes_in_buffer = 0;
    job->source.manager.next_input_byte = nullptr;
    job->info.src = &job->source.manager;
    jpeg_read_header(&job->info, TRUE);
    // Must come after jpeg_read_header, which chooses a default output space, and before
    // decompression starts. Grey pictures are widened to three channels; a colour space the
    // library cannot convert to RGB makes the start fail.
    job->info.out_color_space = JCS_RGB;
}

bool JpegReadHeader(JpegReadJob* job)
{
    if (setjmp(job->error.jump) != 0)
        return false;
    JpegHeaderBody(job);
    return true;
}

// A progressive picture is gathered whole in the library's memory before its first row comes
// out: its coefficients take 2 to 6 bytes a pixel. The library is held to twice what the surface
// takes, and refuses a file whose layout would need more, rather than allocate without bound.
void JpegStartBody(JpegReadJob* job)
{
    // The cast keeps the product from wrapping at 32 bits. A picture of 1000 x 500 gives 2000000
    // bytes, so the limit is 4000000 plus 16777216; the fixed part leaves small pictures room for
    // the library's own buffers.
    const uint64_t outputBytes = static_cast<uint64_t>(job->info.image_width) * job->info.image_height * 4;
    job->info.mem->max_memory_to_use =
        static_cast<decltype(job->info.mem->max_memory_to_use)>(2 * outputBytes + (16u << 20));
    jpeg_start_decompress(&job->info);
}

bool JpegStartDecompress(JpegReadJob* job)
{
    // Set again because the frame of JpegReadHeader has returned, and jumping into it would be
    // undefined.
    if (setjmp(job->error.jump) != 0)
        return false;
    JpegStartBody(job);
    return true;
}

void JpegRowsBody(JpegReadJob* job, uint8_t* pixels, int32_t stride, JSAMPLE* row)
{
    JSAMPROW rows[1] = {row};
    const JDIMENSION width = job->info.output_width;
    while (job->info.output_scanline < job->info.output_height)
    {
        // Worked out before the read, since jpeg_read_scanlines advances output_scanline.
        uint8_t* out = pixels + static_cast<ptrdiff_t>(job->info.output_scanline) * stride;
        if (jpeg_read_scanlines(&job->info, rows, 1) != 1)
            ERREXIT(&job->info, JERR_INPUT_EOF);
        // Widens 3 bytes to 4 with an opaque alpha: pixel 2 is read from row[6] to row[8] and
        // written to out[8] to out[11].
        for (JDIMENSION x = 0; x < width; ++x)
        {
            out[x * 4] = row[x * 3];
            out[x * 4 + 1] = row[x * 3 + 1];
            out[x * 4 + 2] = row[x * 3 + 2];
            out[x * 4 + 3] = 255;
        }
    }
    // Reads on to the end marker, so a file that stops after its last row is still refused.
    jpeg_finish_decompress(&job->info);
}

bool JpegReadRows(JpegReadJob* job, uint8_t* pixels, int32_t stride, JSAMPLE* row)
{
    if (setjmp(job->error.jump) != 0)
        return false;
    JpegRowsBody(job, pixels, stride, row);
    return true;
}

struct JpegWriteJob
{
    jpeg_compress_struct info;
    JpegError error;
    JpegDestination destination;
    const uint8_t* pixels; // the first pixel of the area written
    int32_t stride;
    JDIMENSION width;
    JDIMENSION height;
    // Room for one row of width x 3 bytes, allocated and freed by SaveJpeg.
    JSAMPLE* row;
};

void JpegWriteBody(JpegWriteJob* job)
{
    // As with reading, this clears the record, so dest and the picture's size are filled in
    // afterwards.
    jpeg_create_compress(&job->info);
    job->destination.manager.init_destination = InitJpegDestination;
    job->destination.manager.empty_output_buffer = EmptyJpegOutput;
    job->destination.manager.term_destination = TermJpegDestination;
    job->info.dest = &job->destination.manager;
    job->info.image_width = job->width;
    job->info.image_height = job->height;
    job->info.input_components = 3;
    job->info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, and they include a quality setting, so the colour
    // space comes before this call and the quality after it.
    jpeg_set_defaults(&job->info);
    jpeg_set_quality(&job->info, 90, TRUE);
    jpeg_start_compress(&job->info, TRUE);
    JSAMPROW rows[1] = {job->row};
    while (job->info.next_scanline < job->info.image_height)
    {
        const uint8_t* in = job->pixels + static_cast<ptrdiff_t>(job->info.next_scanline) * job->stride;
        // Drops the fourth byte of each pixel, as JPEG has no alpha.
        for (JDIMENSION x = 0; x < job->width; ++x)
        {
            job->row[x * 3] = in[x * 4];
            job->row[x * 3 + 1] = in[x * 4 + 1];
            job->row[x * 3 + 2] = in[x * 4 + 2];
        }
        // The one row is always taken: EmptyJpegOutput either makes room or jumps out.
        jpeg_write_scanlines(&job->info, rows, 1);
    }
    // Flushes the last bytes through TermJpegDestination, so a write error can still surface here,
    // below the jump point.
    jpeg_finish_compress(&job->info);
}

bool JpegWrite(JpegWriteJob* job)
{
    if (setjmp(job->error.jump) != 0)
        return false;
    JpegWriteBody(job);
    return true;
}

void SetJpegErrors(JpegError& error)
{
    // Fills in all the handlers, so the three replacements must come after it.
    jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = OnJpegMessage;
    error.manager.emit_message = OnJpegEmit;
}
// A zeroed job reading the file, its errors routed to the jump (free it with std::free).
JpegReadJob* NewJpegReadJob(ClsFile& file)
{
    // Zeroing matters for cleanup: jpeg_destroy_decompress does nothing while the record's memory
    // manager is null, so it may be called even when creation failed.
    auto* job = static_cast<JpegReadJob*>(std::calloc(1, sizeof(JpegReadJob)));
    if (job == nullptr)
        return nullptr;
    job->source.file = &file;
    job->info.err = &job->error.manager;
    SetJpegErrors(job->error);
    return job;
}
} // namespace

bool LoadPng(const ClsString& path, ClsSurface& surface)
{
    ClsFile file;
    if (!file.Open(path, false))
        return false;
    PngJob job;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    if (job.png == nullptr)
        return false;
    job.info = png_create_info_struct(job.png);
    if (job.info == nullptr)
    {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(job.png, &file, ReadPngBytes);
    bool ok = PngReadHeader(&job);
    // An oversized picture still has a readable header, so PngReadHeader returns true and only the
    // flag tells.
    if (ok && job.tooLarge)
    {
        LogTooLarge("LoadPng", path, job.width, job.height);
        ok = false;
    }
    else if (ok && job.rowBytes != static_cast<size_t>(job.width) * 4)
    {
        Log("Error: LoadPng(%s) rows of %zu bytes for %u pixels\n", path.CStr(), job.rowBytes,
            static_cast<unsigned>(job.width));
        ok = false;
    }
    else if (ok)
    {
        png_bytepp rows = nullptr;
        // The row pointers below step by rowBytes, the same value passed here, which the check
        // above has fixed at width x 4.
        ok = surface.Create(static_cast<int32_t>(job.width), static_cast<int32_t>(job.height), 1,
                            static_cast<int32_t>(job.rowBytes));
        if (ok)
        {
            rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * job.height));
            ok = rows != nullptr;
        }
        if (ok)
        {
            for (png_uint_32 y = 0; y < job.height; ++y)
                rows[y] = surface.pixels + static_cast<size_t>(y) * job.rowBytes;
            // If decoding fails, the surface has already been created and may hold part of the
            // picture, so callers must go by the result.
            ok = PngReadImage(&job, rows);
        }
        std::free(rows);
    }
    // The message is empty when the failure did not come from libpng, for example when the surface
    // could not be created.
    if (!ok && job.message[0] != 0)
        Log("Error: LoadPng(%s) %s\n", path.CStr(), job.message);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return ok;
}

bool LoadJpeg(const ClsString& path, ClsSurface& surface)
{
    ClsFile file;
    if (!file.Open(path, false))
        return false;
    JpegReadJob* job = NewJpegReadJob(file);
    if (job == nullptr)
        return false;
    bool ok = JpegReadHeader(job);
    JSAMPLE* row = nullptr;
    // Checked before decompression starts, because that is where the library allocates memory
    // according to the picture's size.
    if (ok && !FitsLimit(job->info.image_width, job->info.image_height))
    {
        LogTooLarge("LoadJpeg", path, job->info.image_width, job->info.image_height);
        ok = false;
    }
    ok = ok && JpegStartDecompress(job);
    if (ok)
        ok = surface.Create(static_cast<int32_t>(job->info.output_width),
                            static_cast<int32_t>(job->info.output_height), 1, 0);
    if (ok)
    {
        // output_width is set only by the start of decompression, so the row buffer cannot be
        // allocated earlier.
        row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(job->info.output_width) * 3));
        ok = row != nullptr && JpegReadRows(job, surface.pixels, surface.stride, row);
    }
    std::free(row);
    // Needed after failures too: a jump leaves the library's allocations in place until this call.
    jpeg_destroy_decompress(&job->info);
    std::free(job);
    return ok;
}

bool ReadPictureSize(const ClsString& path, uint32_t& width, uint32_t& height)
{
    ClsFile file;
    if (!file.Open(path, false))
        return false;
    unsigned char signature[8] = {};
    // Only the signature decides, not the file's name. Anything else, including a file shorter
    // than 8 bytes, is tried as JPEG.
    const bool png = file.Read(signature, sizeof signature) == sizeof signature && png_sig_cmp(signature, 0, 8) == 0;
    // Opening the file again starts reading from its first byte, since both libraries expect to
    // see the signature themselves.
    file.Close();
    if (!file.Open(path, false))
        return false;
    bool ok = false;
    if (png)
    {
        PngJob job;
        job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
        if (job.png == nullptr)
            return false;
        job.info = png_create_info_struct(job.png);
        if (job.info != nullptr)
        {
            png_set_read_fn(job.png, &file, ReadPngBytes);
            // tooLarge is not consulted, so a PNG beyond the limit still reports its true size.
            // After a failure, width and height are overwritten all the same and may be 0.
            ok = PngReadHeader(&job);
            width = job.width;
            height = job.height;
        }
        png_destroy_read_struct(&job.png, job.info != nullptr ? &job.info : nullptr, nullptr);
        return ok;
    }
    JpegReadJob* job = NewJpegReadJob(file);
    if (job == nullptr)
        return false;
    ok = JpegReadHeader(job);
    width = job->info.image_width;
    height = job->info.image_height;
    jpeg_destroy_decompress(&job->info);
    std::free(job);
    return ok;
}

bool SaveJpeg(const ClsString& path, const ClsSurface& surface, const char*)
{
    // The surface's bounds are in units of scale pixels: left 10, right 110 and scale 2 make 200
    // pixels.
    int64_t width = static_cast<int64_t>(surface.right - surface.left) * surface.scale;
    int64_t height = static_cast<int64_t>(surface.bottom - surface.top) * surface.scale;
    // Refused before the file is opened, so whatever is at the path stays as it was.
    if (surface.pixels == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION)
    {
        Log("Error: SaveJpeg(%s) nothing to write\n", path.CStr());
        return false;
    }
    ClsFile file;
    if (!file.Open(path, true))
        return false;
    auto* job = static_cast<JpegWriteJob*>(std::calloc(1, sizeof(JpegWriteJob)));
    auto* row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 3));
    bool ok = job != nullptr && row != nullptr;
    if (ok)
    {
        job->destination.file = &file;
        job->info.err = &job->error.manager;
        SetJpegErrors(job->error);
        // Moves to the first pixel of the area: top 5, left 3, scale 2 and stride 800 give 5 * 2 *
        // 800 + 3 * 2 * 4 = 8024 bytes.
        job->pixels = surface.pixels + static_cast<ptrdiff_t>(surface.top) * surface.scale * surface.stride +
                      static_cast<ptrdiff_t>(surface.left) * surface.scale * 4;
        job->stride = surface.stride;
        job->width = static_cast<JDIMENSION>(width);
        job->height = static_cast<JDIMENSION>(height);
        job->row = row;
        ok = JpegWrite(job);
        jpeg_destroy_compress(&job->info);
    }
    std::free(row);
    std::free(job);
    // Closing can fail as well, and the picture then counts as not written.
    if (!file.Close())
        ok = false;
    // A half-written picture is worse than none; only a plain file we wrote is removed.
    struct stat info;
    // This also covers a failed allocation, as the file was already open by then. A device or pipe
    // at the path is left alone.
    if (!ok && stat(path.CStr(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(path.CStr());
    return ok;
}
