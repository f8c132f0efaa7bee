#include "support/AudioCapture.h"

#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

DiskCapture::DiskCapture(const std::string& capturePath) : path(capturePath)
{
    Aim();
}

void DiskCapture::Aim() const
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
}

bool DiskCapture::Load()
{
    std::string bytes = ReadWholeFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    // An empty capture leaves both pointers null: memcpy may not be handed those.
    if (!pcm.empty())
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    samples.resize(pcm.size() & ~static_cast<size_t>(1));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(pcm[i]) / 32768.0f;
    return !samples.empty();
}

double DiskCapture::Amplitude(double frequency, int64_t from, int64_t count, int32_t channel) const
{
    from = std::max<int64_t>(from, 0);
    count = std::min(count, Frames() - from);
    if (count < 16)
        return 0.0;
    return GoertzelAmplitude(At(from), count, 2, channel, frequency);
}

int64_t DiskCapture::Onset(double frequency, double level, int64_t from, int64_t window, int32_t channel) const
{
    // Coarse steps first, then frame by frame back from the first window that holds the tone.
    const int64_t step = 64;
    for (int64_t centre = std::max(from, window / 2); centre + window / 2 < Frames(); centre += step)
    {
        if (Amplitude(frequency, centre - window / 2, window, channel) < level / 2)
            continue;
        int64_t frame = std::max(centre - step, from);
        while (frame < centre && Amplitude(frequency, frame - window / 2, window, channel) < level / 2)
            ++frame;
        return frame;
    }
    return -1;
}

int64_t DiskCapture::Offset(double frequency, double level, int64_t from, int64_t to, int64_t window) const
{
    to = std::min(to, Frames() - window / 2);
    int64_t end = from;
    for (int64_t centre = std::max(from, window / 2); centre < to; centre += 16)
    {
        if (Amplitude(frequency, centre - window / 2, window) >= level / 2)
            end = centre + 1;
    }
    return end;
}

int64_t DiskCapture::SilentFrom(int64_t from, int64_t to) const
{
    int64_t last = from - 1;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, Frames()); ++i)
    {
        if (samples[static_cast<size_t>(2 * i)] != 0.0f || samples[static_cast<size_t>(2 * i + 1)] != 0.0f)
            last = i;
    }
    return last + 1;
}

bool DiskCapture::IsSilent(int64_t from, int64_t to) const
{
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, Frames()); ++i)
    {
        if (samples[static_cast<size_t>(2 * i)] != 0.0f || samples[static_cast<size_t>(2 * i + 1)] != 0.0f)
            return false;
    }
    return true;
}

bool DiskCapture::Load(const ClsAudioDeviceReport& finalReport)
{
    if (!Load())
        return false;
    report = finalReport;
    lead = std::max<int64_t>(Frames() - static_cast<int64_t>(report.framesHanded), 0);
    return true;
}

int64_t DiskCapture::Heard(uint32_t run, uint64_t frame) const
{
    return lead + static_cast<int64_t>(report.HandedFrameOf(run, frame));
}

DiskCapture DiskCapture::Played(uint32_t run) const
{
    DiskCapture played;
    played.path = path;
    if (run >= report.runStarts.Count())
        return played;
    const int64_t end = run + 1 < report.runStarts.Count()
                            ? lead + static_cast<int64_t>(report.runStarts[run + 1])
                            : Frames();
    int64_t at = lead + static_cast<int64_t>(report.runStarts[run]);
    uint64_t frame = 0;
    for (uint32_t i = 0; i <= report.drySpells.Count(); ++i)
    {
        // The next dry spell of this run, or the end.
        int64_t stop = end;
        uint64_t skip = 0;
        if (i < report.drySpells.Count())
        {
            const ClsAudioDrySpell& spell = report.drySpells[i];
            if (spell.run != run)
                continue;
            stop = std::min(end, at + static_cast<int64_t>(spell.playedBefore - frame));
            skip = spell.frames;
        }
        for (int64_t k = at; k < stop; ++k)
        {
            played.samples.push_back(samples[static_cast<size_t>(2 * k)]);
            played.samples.push_back(samples[static_cast<size_t>(2 * k + 1)]);
        }
        frame += static_cast<uint64_t>(std::max<int64_t>(stop - at, 0));
        at = stop + static_cast<int64_t>(skip);
        if (at >= end)
            break;
    }
    return played;
}

std::string DescribeDropouts(const ClsAudioDeviceReport& report)
{
    std::string text;
    for (uint32_t i = 0; i < report.drySpells.Count(); ++i)
    {
        const ClsAudioDrySpell& spell = report.drySpells[i];
        text += "run " + std::to_string(spell.run) + " ran dry for " + std::to_string(spell.frames) +
                " frames after " + std::to_string(spell.playedBefore) + "; ";
    }
    if (report.lostSpells > 0)
        text += std::to_string(report.lostSpells) + " more dry spells";
    return text;
}
