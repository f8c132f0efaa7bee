#pragma once

#include "platform/AudioDevice.h"

#include <cstdint>
#include <string>
#include <vector>

// What an output played on SDL's disk driver. Made before the output: it points the driver at
// a file of its own (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE), read back once the device has
// been closed (the driver buffers the file). Each output opens its own device: a capture must
// be made (or Aim called again) before each.
class DiskCapture
{
public:
    DiskCapture() = default;
    explicit DiskCapture(const std::string& path);
    // Points the driver at the capture's file again, for the next device to open.
    void Aim() const;
    // Reads the file: 16-bit stereo frames, as floats.
    bool Load();
    // Reads the file of a device that has been closed, with the device's complete report
    // (LastClosedAudioDeviceReport), so that frames of its blocks can be found in it: the sound
    // system may have written silence of its own before the first frame the device handed over.
    bool Load(const ClsAudioDeviceReport& finalReport);
    // Where frame `frame` of run `run` of the device's blocks was heard.
    int64_t Heard(uint32_t run, uint64_t frame) const;
    // The frames of one run as they were written to the device: the dry spells cut out, so that
    // frame f is frame f of the output since its Play.
    DiskCapture Played(uint32_t run) const;

    int64_t Frames() const { return static_cast<int64_t>(samples.size() / 2); }
    const float* At(int64_t frame) const { return samples.data() + frame * 2; }

    // The amplitude of a tone (full scale 1.0) over frames [from, from + count) of one channel.
    double Amplitude(double frequency, int64_t from, int64_t count, int32_t channel = 0) const;
    // The first frame at or after `from` at which a window centred on it holds the tone at
    // half of `level` or more: where a tone of that level sets in. -1 when it never does.
    int64_t Onset(double frequency, double level, int64_t from, int64_t window = 512, int32_t channel = 0) const;
    // The first frame from which the tone stays below half of `level` up to `to`: where it ends.
    int64_t Offset(double frequency, double level, int64_t from, int64_t to, int64_t window = 512) const;
    // The frame after the last one in [from, to) that is not silent; `from` when all are.
    int64_t SilentFrom(int64_t from, int64_t to) const;
    // Whether frames [from, to) are all silent.
    bool IsSilent(int64_t from, int64_t to) const;

    std::string path;
    std::vector<float> samples;
    ClsAudioDeviceReport report;
    // Frames of silence the sound system wrote before the device's first one.
    int64_t lead = 0;
};

// The dry spells of a report as text for a failure message ("" when the device never ran dry).
std::string DescribeDropouts(const ClsAudioDeviceReport& report);

// What the program logs of its output, read back so that a capture can be read against it.
// A state whose tracks started on a deck ("Deck N clock: ..."): its first frame of song time,
// the output frame (counted from the output's Play) of the device's run where it is heard, and
// how many of its tracks started late (their beginnings lost: the program fell behind).
struct LoggedStateStart
{
    int32_t deck = 0;
    int64_t state = 0;
    std::string name;
    uint64_t songFrame = 0;
    uint64_t frame = 0;
    uint32_t run = 0;
    int32_t lateTracks = 0;
};
// A change of the master fade ("Fade speed ..."): its speed (1 to 3), direction and factor per
// millisecond, heard from that output frame of that run.
struct LoggedFade
{
    int32_t speed = 0;
    bool in = false;
    double factor = 1.0;
    uint64_t frame = 0;
    uint32_t run = 0;
};
std::vector<LoggedStateStart> StateStartsFromLog(const std::string& log);
std::vector<LoggedFade> FadesFromLog(const std::string& log);
// The last report a closed device logged ("Audio device closed: ..." and its dry spells). False
// when there is none, or when it names fewer run starts or dry spells than the device had (the
// report is then incomplete: frames of its runs cannot all be placed).
bool ReportFromLog(const std::string& log, ClsAudioDeviceReport& report);
