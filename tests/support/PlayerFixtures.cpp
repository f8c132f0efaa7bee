/*
 * Loads the test song's JSON fixtures and writes its audio as generated tones. kTracks drives both
 * WriteTrackFiles and FrequencyOf, and its frequencies all differ, so a tone identifies its track.
 */
#include "support/PlayerFixtures.h"

#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

namespace EveningSong
{
const Track kTracks[7] = {
    {"intro_main.ogg", 200.0, 3.0}, {"verse_main.ogg", 300.0, 3.0},  {"verse_vocals.ogg", 650.0, 5.0},
    {"pre_main.ogg", 450.0, 0.1},   {"chorus_main.ogg", 400.0, 5.5}, {"chorus_vocals.ogg", 750.0, 5.5},
    {"end_main.ogg", 600.0, 2.5},
};

namespace
{
ClsJson Parse(const std::string& name)
{
    ClsJson json;
    ClsString error;
    std::string text = ReadWholeFile(std::string(CANTILUNE_TEST_FIXTURES) + "/player/" + name);
    ClsJsonParser().Parse(ClsString(text.c_str()), json, error);
    return json;
}
} // namespace

ClsJson Json()
{
    return Parse("song.json");
}

ClsJson ArrangementsJson()
{
    return Parse("arrangements.json");
}

double FrequencyOf(const std::string& file)
{
    for (const Track& track : kTracks)
    {
        if (file == track.file)
            return track.frequency;
    }
    return 0.0;
}

bool WriteTrackFiles(const std::string& contentFolder)
{
    // contentFolder must end with a slash, as none is added here. With -p an existing folder is no
    // error.
    const std::string folder = contentFolder + "audio/evening-song";
    if (RunProgram({"mkdir", "-p", folder}) != 0)
        return false;
    for (const Track& track : kTracks)
    {
        // Frames per channel at 44100 Hz: 5.5 s gives 242550, for each of the two channels.
        const int64_t frames = static_cast<int64_t>(track.seconds * 44100);
        if (!WriteOggFile(folder + "/" + track.file, Tone(frames, 2, track.frequency, kToneLevel), 2))
            return false;
    }
    return true;
}
} // namespace EveningSong
