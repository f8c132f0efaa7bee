/*
 * Records what SDL's disk driver plays and measures tones and silence in it. The capture is aimed
 * through the environment before a device opens and loaded once that device has closed. Loading
 * with the device's report also works out the lead, which turns the report's frame counts into
 * positions in the capture. The log parsers at the end recover the same report, along with deck
 * starts and fades, from the program's text output, so that a test can look up where each should
 * be heard.
 */
#include "support/AudioCapture.h"

#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

DiskCapture::DiskCapture(const std::string& capturePath) : path(capturePath)
{
    Aim();
}

void DiskCapture::Aim() const
{
    // The environment belongs to the whole process and is overwritten here, so the capture aimed
    // last gets the next device.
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
    // Clearing the lowest bit keeps whole stereo pairs: 7 samples become 6. The loops that read 2
    // * i + 1 rely on this.
    samples.resize(pcm.size() & ~static_cast<size_t>(1));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(pcm[i]) / 32768.0f;
    return !samples.empty();
}

double DiskCapture::Amplitude(double frequency, int64_t from, int64_t count, int32_t channel) const
{
    from = std::max<int64_t>(from, 0);
    count = std::min(count, Frames() - from);
    // Also catches a start beyond the end, where count has become negative. The measurement
    // divides by count - 1, so very short stretches must not reach it.
    if (count < 16)
        return 0.0;
    return GoertzelAmplitude(At(from), count, 2, channel, frequency);
}

int64_t DiskCapture::Onset(double frequency, double level, int64_t from, int64_t window, int32_t channel) const
{
    // Coarse steps first, then frame by frame back from the first window that holds the tone.
    const int64_t step = 64;
    // Starting half a window in keeps the first window inside the capture: with a window of 512
    // and from 0 the centres are 256, 320, 384 and so on.
    for (int64_t centre = std::max(from, window / 2); centre + window / 2 < Frames(); centre += step)
    {
        // The Hann window is symmetric, so a tone that sets in right at the centre fills half its
        // weight and measures about half its level. For a level of 0.5 the threshold is 0.25.
        if (Amplitude(frequency, centre - window / 2, window, channel) < level / 2)
            continue;
        // The coarse centre before this one was still below the threshold, so only the last 64
        // frames need the fine search. It ends at centre at the latest, which is known to hold the
        // tone.
        int64_t frame = std::max(centre - step, from);
        while (frame < centre && Amplitude(frequency, frame - window / 2, window, channel) < level / 2)
            ++frame;
        return frame;
    }
    return -1;
}

int64_t DiskCapture::Offset(double frequency, double level, int64_t from, int64_t to, int64_t window) const
{
    // Keeps the second half of each window inside the capture.
    to = std::min(to, Frames() - window / 2);
    int64_t end = from;
    for (int64_t centre = std::max(from, window / 2); centre < to; centre += 16)
    {
        // Each later window that holds the tone moves the end on, so a gap in the tone does not
        // end it. Centres are 16 frames apart, which limits the precision; if no window holds the
        // tone, from is returned.
        if (Amplitude(frequency, centre - window / 2, window) >= level / 2)
            end = centre + 1;
    }
    return end;
}

int64_t DiskCapture::SilentFrom(int64_t from, int64_t to) const
{
    // Starting one before from makes a silent range return from itself: 99 + 1 = 100 for from 100.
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
    // Silence means exact zeros in both channels. An empty range, or one beyond the capture,
    // counts as silent.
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
    // Whatever the file holds beyond the frames handed over came first: 10240 frames in the file
    // and 9216 handed over give a lead of 1024.
    lead = std::max<int64_t>(Frames() - static_cast<int64_t>(report.framesHanded), 0);
    return true;
}

int64_t DiskCapture::Heard(uint32_t run, uint64_t frame) const
{
    return lead + static_cast<int64_t>(report.HandedFrameOf(run, frame));
}

DiskCapture DiskCapture::Played(uint32_t run) const
{
    // The copy gets only path and samples. Its lead stays 0 and its report empty, so index it by
    // frame directly and not through Heard.
    DiskCapture played;
    played.path = path;
    if (run >= report.runStarts.Count())
        return played;
    // A run lasts until the next one starts, the last run until the end of the capture.
    const int64_t end = run + 1 < report.runStarts.Count()
                            ? lead + static_cast<int64_t>(report.runStarts[run + 1])
                            : Frames();
    int64_t at = lead + static_cast<int64_t>(report.runStarts[run]);
    uint64_t frame = 0;
    // The extra pass after the last dry spell copies the rest of the run.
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
            // The counter playedBefore leaves out earlier gaps, as does frame, so their difference
            // is what remains to copy. From at 1000, a spell of 50 after 300 frames copies 1000 to
            // 1299 and resumes at 1350; a spell after 500 then stops at 1550. This needs a run's
            // spells in ascending order.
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

namespace
{
// Each line of the log that holds the text, from the text on.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    {
        const size_t end = log.find('\n', at);
        // A last line without its newline may be cut short, so it is dropped.
        if (end == std::string::npos)
            break;
        lines.push_back(log.substr(at, end - at));
    }
    return lines;
}
} // namespace

std::vector<LoggedStateStart> StateStartsFromLog(const std::string& log)
{
    std::vector<LoggedStateStart> starts;
    for (const std::string& line : LinesWith(log, "Deck "))
    {
        LoggedStateStart start;
        int64_t state = 0;
        int32_t name = 0;
        // The %n conversion stores the offset of the name and is not counted in the result. It
        // stays 0 unless the bracket matched: "Deck 1 clock: state 7 (" gives 23.
        if (std::sscanf(line.c_str(), "Deck %" SCNd32 " clock: state %" SCNd64 " (%n", &start.deck, &state,
                        &name) < 2 ||
            name == 0)
            continue;
        // Searching from the back lets the name contain brackets or even this same text.
        const size_t close = line.rfind(") from song frame ");
        if (close == std::string::npos || close < static_cast<size_t>(name))
            continue;
        start.state = state;
        start.name = line.substr(static_cast<size_t>(name), close - static_cast<size_t>(name));
        if (std::sscanf(line.c_str() + close,
                        ") from song frame %" SCNu64 " at output frame %" SCNu64 " of run %" SCNu32 ", %" SCNd32
                        " tracks late",
                        &start.songFrame, &start.frame, &start.run, &start.lateTracks) == 4)
            starts.push_back(start);
    }
    return starts;
}

std::vector<LoggedFade> FadesFromLog(const std::string& log)
{
    std::vector<LoggedFade> fades;
    for (const std::string& line : LinesWith(log, "Fade speed "))
    {
        LoggedFade fade;
        // Seven characters at most are read, leaving room for the terminator.
        char direction[8] = {};
        if (std::sscanf(line.c_str(),
                        "Fade speed %" SCNd32 " %7s (%lf per ms) from output frame %" SCNu64 " of run %" SCNu32,
                        &fade.speed, direction, &fade.factor, &fade.frame, &fade.run) != 5)
            continue;
        fade.in = std::strcmp(direction, "in") == 0;
        fades.push_back(fade);
    }
    return fades;
}

bool ReportFromLog(const std::string& log, ClsAudioDeviceReport& report)
{
    const std::string head = "Audio device closed: ";
    // Earlier devices may have logged reports too; the last one counts.
    const size_t at = log.rfind(head);
    if (at == std::string::npos)
        return false;
    const size_t end = log.find('\n', at);
    if (end == std::string::npos)
        return false;
    report = ClsAudioDeviceReport();
    // "<frames> frames handed over; <spells> dry spells; <runs> runs from frames <start>..."
    std::istringstream line(log.substr(at + head.size(), end - at - head.size()));
    std::string word;
    uint64_t spells = 0;
    uint32_t runs = 0;
    // The words between the numbers are skipped by count, not compared, so a change in the number
    // of words in the log line must be matched here.
    if (!(line >> report.framesHanded >> word >> word >> word >> spells >> word >> word >> runs >> word >> word >>
          word))
        return false;
    while (line >> word)
    {
        if (word.find_first_not_of("0123456789") != std::string::npos)
            return false; // more runs than the line names
        report.runStarts.Add(std::stoull(word));
    }
    // The dry spells follow, a line each.
    for (const std::string& spellLine : LinesWith(log.substr(end), "Audio device dry spell: "))
    {
        ClsAudioDrySpell spell;
        if (std::sscanf(spellLine.c_str(),
                        "Audio device dry spell: run %" SCNu32 " after %" SCNu64 " frames, %" SCNu64 " frames",
                        &spell.run, &spell.playedBefore, &spell.frames) == 3)
            report.drySpells.Add(spell);
    }
    // The lists must be as long as the line announced. On false the report may already be partly
    // filled.
    return report.runStarts.Count() == runs && report.drySpells.Count() == spells;
}
