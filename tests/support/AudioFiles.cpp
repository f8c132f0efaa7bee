/*
 * Makes test tones, writes them as Ogg Vorbis, WAV or MP3 files, and measures how strong a tone is
 * in a block of samples. Samples are interleaved floats with full scale at 1.0 throughout. The MP3
 * writer goes through a temporary WAV file and the external lame program, started by the same
 * helper that tests can use for other programs. The measurement undoes its own window's gain, so a
 * generated tone reads back at about the amplitude it was made with.
 */
#include "support/AudioFiles.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Writes the lowest byte first whatever the host's byte order: 44100 in 4 bytes becomes 44 ac 00
// 00 in hex. Bytes above the requested count are dropped.
void PutLittle(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
} // namespace

std::vector<float> Tone(int64_t frames, int32_t channels, double frequency, double amplitude, int32_t rate)
{
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
    {
        // The phase starts at zero, so the first frame is silent even at full amplitude.
        float value =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(i) / rate));
        for (int32_t k = 0; k < channels; ++k)
            samples[static_cast<size_t>(i * channels + k)] = value;
    }
    return samples;
}

std::vector<float> StereoTones(int64_t frames, double leftFrequency, double rightFrequency, double amplitude)
{
    std::vector<float> samples(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i)
    {
        double t = static_cast<double>(i) / 44100.0;
        samples[static_cast<size_t>(2 * i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * leftFrequency * t));
        samples[static_cast<size_t>(2 * i + 1)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * rightFrequency * t));
    }
    return samples;
}

bool WriteOggFile(const std::string& path, const std::vector<float>& samples, int32_t channels, int32_t rate)
{
    // The "e" flag closes the file on exec, so programs started meanwhile do not inherit it.
    FILE* out = std::fopen(path.c_str(), "wbe");
    if (out == nullptr)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0)
    {
        vorbis_info_clear(&info);
        std::fclose(out);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number only has to tell streams within one file apart, and there is one; a fixed
    // value keeps it the same from run to run.
    ogg_stream_init(&stream, 1234);

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the headers out even if they do not fill a page, because Vorbis audio has to
    // begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
    }

    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    int64_t done = 0;
    bool ended = false;
    while (!ended)
    {
        int64_t chunk = std::min<int64_t>(1024, frames - done);
        if (chunk > 0)
        {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
            // The encoder wants one array per channel, so the interleaved samples are split here.
            for (int64_t i = 0; i < chunk; ++i)
                for (int32_t k = 0; k < channels; ++k)
                    buffer[k][i] = samples[static_cast<size_t>((done + i) * channels + k)];
            vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
            done += chunk;
        }
        else
        {
            // Writing zero frames tells the encoder that the input is over. It then marks its last
            // packet, and the page carrying that mark ends the outer loop.
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
                    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    // The encoder state was set up on info, so info is cleared after it.
    vorbis_info_clear(&info);
    return std::fclose(out) == 0;
}

bool WriteWaveFile(const std::string& path, const std::vector<float>& samples, int32_t channels, int32_t rate)
{
    std::string out = "RIFF";
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    PutLittle(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLittle(out, 16, 4);
    PutLittle(out, 1, 2);
    PutLittle(out, static_cast<uint32_t>(channels), 2);
    PutLittle(out, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 176400 and 4 for stereo at 44100.
    PutLittle(out, static_cast<uint32_t>(rate * channels * 2), 4);
    PutLittle(out, static_cast<uint32_t>(channels * 2), 2);
    PutLittle(out, 16, 2);
    out += "data";
    PutLittle(out, dataBytes, 4);
    for (float sample : samples)
    {
        // Clamping before scaling stops loud samples from wrapping round: 1.5 becomes 32767, not a
        // negative value.
        double scaled = std::round(std::clamp(static_cast<double>(sample), -1.0, 1.0) * 32767.0);
        // Going through a signed integer keeps the two's complement bits: -32767 is stored as 01
        // 80 in hex.
        PutLittle(out, static_cast<uint32_t>(static_cast<int32_t>(scaled)), 2);
    }
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Closing comes first in the expression so that it also happens after a short write.
    return std::fclose(file) == 0 && written;
}

bool WriteMp3File(const std::string& path, const std::vector<float>& samples, int32_t channels, int32_t rate)
{
    std::string wave = path + ".wav";
    if (!WriteWaveFile(wave, samples, channels, rate))
        return false;
    int status = RunProgram({"lame", "--quiet", "-b", "320", "--noreplaygain", wave, path});
    // The temporary file goes whether or not lame succeeded. A lame that cannot be started gives a
    // nonzero status and so false.
    std::remove(wave.c_str());
    return status == 0;
}

int RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call. The list must hold at
    // least the program's name, as argv[0] is what gets started.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; error messages stay visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Keeps the child from holding on to files or pipes the test has open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn call returns its error number directly instead of setting errno.
    if (result != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit code and gives -1, which cannot be confused with a
    // real code of 0 to 255.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs the Goertzel recurrence, which finds the strength of a single frequency without a full
// transform. At least two frames are needed, because the window divides by frames - 1.
double GoertzelAmplitude(const float* samples, int64_t frames, int32_t channels, int32_t channel,
                         double frequency, int32_t rate)
{
    double omega = 2.0 * kPi * frequency / rate;
    double coefficient = 2.0 * std::cos(omega);
    double previous = 0.0, beforePrevious = 0.0;
    for (int64_t i = 0; i < frames; ++i)
    {
        // A Hann window keeps a tone that does not fit the stretch exactly from leaking.
        double window =
            0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(frames - 1));
        double current = window * samples[i * channels + channel] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The last two values are enough for the squared magnitude, whatever the tone's phase. A sine
    // of 0.5 over 1024 frames gives a magnitude of about 128, and 128 / 256 is 0.5 again.
    double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // The Hann window's coherent gain is 0.5: a full-scale sine gives frames / 4.
    return std::sqrt(power) / (static_cast<double>(frames) / 4.0);
}

double ToDecibels(double amplitude)
{
    // An amplitude of 1.0 is 0 dB, 0.5 about -6 dB, and 0 gives minus infinity.
    return 20.0 * std::log10(amplitude);
}
