#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The `rubberband` and `oggdec` command lines set beside the player's pitch unit and track
// decoders: the flags that give the command line's stretcher the options our pitch unit uses,
// and inputs without a frame on which the same programs measure their start-up alone.
struct ClsStretchCommandLine
{
    // The flags for the pitch unit's options on the engine of `choice` (the "pitchChoice"
    // values), to go before the key, tempo and file arguments.
    std::vector<std::string> Flags(int32_t choice) const;

    // Writes, into `folder`, the pitch map (without lines), a WAVE file and an Ogg Vorbis file
    // without a frame; false when one could not be written.
    bool Make(const std::string& folder);

    std::string pitchMap;
    std::string emptyWave;
    std::string emptyOgg;
};
