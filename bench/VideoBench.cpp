// The video decoder's frame tick against ffmpeg and vpxdec on the same 10-second 1920 x 1080
// 30 fps files, VP9 and VP8, all on one thread, in the same run, interleaved over several
// rounds. Ours opens the file and runs the tick unpaced: decode, convert to R, G, B, A and hand
// the picture to its renderers (none, then one at the picture's size). ffmpeg decodes with
// libvpx and converts to rgba (`-f null`); vpxdec decodes only (`--noblit`), the floor under
// any decoder of these files, which ours is set against too. Each side's start-up is measured
// in each round on a file of a single frame of the same format and taken off its time: for the
// tools the process, its libraries, the file opened and its one picture; for ours the file
// opened and its one picture (one tick), the same way, so that every side is timed on the same
// 299 pictures after the first (the key frame, the dearest to decode, with the decoder's first
// allocations). Prints the median times and the ratios of medians.
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/BenchTime.h"
#include "support/Rounds.h"
#include "support/VideoFiles.h"
#include "ui/draw/VideoDecoder.h"
#include "ui/draw/VideoRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSeconds = 10;
constexpr int32_t kRate = 30;
constexpr int32_t kFrames = kSeconds * kRate;
constexpr int32_t kRounds = 7;

double Seconds(const std::function<bool()>& work, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens the file and ticks frames times on this thread; every tick must show a picture.
bool Ours(const std::string& path, bool withRenderer, int32_t frames)
{
    ClsVideoDecoder decoder;
    decoder.SetDecodeThreads(1);
    if (!decoder.Open(ClsString(path.c_str())))
        return false;
    ClsVideoRenderer renderer(&decoder);
    if (withRenderer)
    {
        renderer.SetFrameSize(decoder.GetWidth(), decoder.GetHeight(), false);
        renderer.Start();
        decoder.Open(ClsString(path.c_str())); // its threads stop; this thread ticks
    }
    for (int32_t i = 0; i < frames; ++i)
        decoder.OnMessage(ClsVideoDecoder::FrameTick, 0);
    if (withRenderer)
    {
        std::lock_guard<std::mutex> lock(renderer.GetShownFrame()->mutex);
        if (renderer.GetShownFrame()->frame.pixels == nullptr)
            return false;
    }
    renderer.Stop();
    return true;
}

bool Ffmpeg(const std::string& path, const std::string& codec)
{
    return RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-benchmark", "-threads", "1",
                       "-filter_threads", "1", "-c:v", codec, "-i", path, "-pix_fmt", "rgba", "-f", "null",
                       "-"}) == 0;
}

bool Vpxdec(const std::string& path)
{
    return RunProgram({"vpxdec", "--noblit", "--summary", "-t", "1", path}) == 0;
}
} // namespace

int main()
{
    std::string folder = MakeTempFolder("videobench");
    if (folder.empty())
        return 1;
    struct Format
    {
        const char* name;
        const char* encoder;
        const char* decoder;
        std::string path;
        std::string onePath; // a single frame
    };
    std::vector<Format> formats = {{"VP9", "libvpx-vp9", "libvpx-vp9", folder + "/vp9.webm", folder + "/vp9-1.webm"},
                                   {"VP8", "libvpx", "libvpx", folder + "/vp8.webm", folder + "/vp8-1.webm"}};
    auto encode = [](const Format& format, int32_t frames, const std::string& path)
    {
        return RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=" + std::to_string(kRate), "-frames:v",
                          std::to_string(frames), "-c:v", format.encoder, "-b:v", "6M", "-deadline", "realtime",
                          "-cpu-used", "8", "-pix_fmt", "yuv420p", path});
    };
    for (Format& format : formats)
    {
        std::printf("encoding %d s of %s at 1920 x 1080, %d fps ...\n", kSeconds, format.name, kRate);
        std::fflush(stdout);
        if (!encode(format, kFrames, format.path) || !encode(format, 1, format.onePath))
        {
            std::fprintf(stderr, "could not make the %s file (ffmpeg with libvpx is needed)\n", format.name);
            RemoveFolder(folder);
            return 1;
        }
    }

    bool ok = true;
    std::map<std::string, std::vector<double>> times;
    for (int32_t round = 0; round < kRounds; ++round)
    {
        for (const Format& format : formats)
        {
            std::string name = format.name;
            times[name + " ours"].push_back(Seconds([&] { return Ours(format.path, false, kFrames); }, ok));
            times[name + " ffmpeg"].push_back(
                Seconds([&] { return Ffmpeg(format.path, format.decoder); }, ok));
            times[name + " ours+renderer"].push_back(
                Seconds([&] { return Ours(format.path, true, kFrames); }, ok));
            times[name + " ours start-up"].push_back(Seconds([&] { return Ours(format.onePath, false, 1); }, ok));
            times[name + " ours+renderer start-up"].push_back(
                Seconds([&] { return Ours(format.onePath, true, 1); }, ok));
            times[name + " vpxdec"].push_back(Seconds([&] { return Vpxdec(format.path); }, ok));
            times[name + " ffmpeg start-up"].push_back(
                Seconds([&] { return Ffmpeg(format.onePath, format.decoder); }, ok));
            times[name + " vpxdec start-up"].push_back(Seconds([&] { return Vpxdec(format.onePath); }, ok));
        }
    }
    RemoveFolder(folder);
    if (!ok)
    {
        std::fprintf(stderr, "a run failed (ffmpeg and vpxdec from vpx-tools are needed)\n");
        return 1;
    }
    std::printf("\nmedians of %d interleaved rounds, one thread each:\n", kRounds);
    for (const Format& format : formats)
    {
        std::string name = format.name;
        double oursWhole = MedianOf(times[name + " ours"]);
        double oursStartUp = MedianOf(times[name + " ours start-up"]);
        double renderedStartUp = MedianOf(times[name + " ours+renderer start-up"]);
        double ffmpegStartUp = MedianOf(times[name + " ffmpeg start-up"]);
        double vpxdecStartUp = MedianOf(times[name + " vpxdec start-up"]);
        double ours = oursWhole - oursStartUp;
        double rendered = MedianOf(times[name + " ours+renderer"]) - renderedStartUp;
        double ffmpeg = MedianOf(times[name + " ffmpeg"]) - ffmpegStartUp;
        double vpxdec = MedianOf(times[name + " vpxdec"]) - vpxdecStartUp;
        std::printf("%s: ours %.3f s, with a 1920 x 1080 renderer %.3f s, ffmpeg (decode and rgba) %.3f s, "
                    "vpxdec (decode only) %.3f s (less their start-up: ours %.3f s, with the renderer %.3f s, "
                    "ffmpeg %.3f s, vpxdec %.3f s)\n",
                    format.name, ours, rendered, ffmpeg, vpxdec, oursStartUp, renderedStartUp, ffmpegStartUp,
                    vpxdecStartUp);
        // Real time is measured on the whole run, the file's opening and first picture included.
        std::printf("%s: ours / ffmpeg = %.2f (target: at most 1.10), with renderer / ffmpeg = %.2f, "
                    "ours / vpxdec = %.2f, real time / ours = %.1fx (target: at least 4x)\n",
                    format.name, ours / ffmpeg, rendered / ffmpeg, ours / vpxdec, kSeconds / oursWhole);
        ReportComparison(name + ": 10 s of 1920 x 1080 decoded to RGBA vs ffmpeg", ours * 1000,
                         "ffmpeg less start-up", ffmpeg * 1000, 1.10);
        // vpxdec leaves out the conversion to R, G, B, A that ours and ffmpeg make: it is the floor
        // printed above, not set against ours.
        ReportMilliseconds(name + ": 10 s of 1920 x 1080 decoded to RGBA, whole (4x real time)",
                           oursWhole * 1000, kSeconds * 1000.0 / 4);
    }
    return BenchExitStatus();
}
