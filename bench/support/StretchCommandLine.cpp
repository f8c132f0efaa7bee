#include "support/StretchCommandLine.h"

#include "audio/AudioPitchUnit.h"
#include "support/AudioFiles.h"

#include <rubberband/RubberBandStretcher.h>

#include <cstdio>

std::vector<std::string> ClsStretchCommandLine::Flags(int32_t choice) const
{
    using RubberBand::RubberBandStretcher;
    const int32_t options = ClsAudioPitchUnit::OptionsFor(choice);
    std::vector<std::string> flags = {"-q", "--ignore-clipping"};
    flags.push_back((options & RubberBandStretcher::OptionEngineFiner) ? "-3" : "-2");
    if (options & RubberBandStretcher::OptionProcessRealTime)
        flags.push_back("--realtime");
    if (options & RubberBandStretcher::OptionFormantPreserved)
        flags.push_back("--formant");
    if (options & RubberBandStretcher::OptionPitchHighQuality)
        flags.push_back("--pitch-hq");
    // The command line has no flag for the high-consistency pitch method; it takes it (with
    // real-time mode) whenever it is given a pitch map, and a map without lines changes nothing.
    // Without it both engines resample a raised key before they stretch instead of after: at
    // key +3 and tempo +10 the faster engine then stretches 16% fewer frames, 420 a step instead
    // of 236, under half the steps ours takes.
    if (options & RubberBandStretcher::OptionPitchHighConsistency)
        flags.insert(flags.end(), {"--pitchmap", pitchMap});
    if (options & RubberBandStretcher::OptionTransientsMixed)
        flags.push_back("--bl-transients");
    if (options & RubberBandStretcher::OptionChannelsTogether)
        flags.push_back("--centre-focus");
    return flags;
}

bool ClsStretchCommandLine::Make(const std::string& folder)
{
    pitchMap = folder + "/pitchmap.txt";
    emptyWave = folder + "/empty.wav";
    emptyOgg = folder + "/empty.ogg";
    std::FILE* map = std::fopen(pitchMap.c_str(), "we");
    if (map == nullptr || std::fclose(map) != 0)
        return false;
    return WriteWaveFile(emptyWave, {}, 2, 44100) &&
           RunProgram({"oggenc", "-Q", "-q", "5", "-o", emptyOgg, emptyWave}) == 0;
}
