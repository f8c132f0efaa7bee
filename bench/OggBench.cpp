// The Ogg Vorbis track reader against `oggdec` on the same 60-second stereo file, in interleaved
// rounds. oggdec's own start-up (a process, its libraries, the headers) is measured on a file
// of a single frame and taken off its time.
#include "audio/AudioVorbisUnit.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/BenchAudio.h"
#include "support/Rounds.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kSeconds = 60;
constexpr int32_t kRate = 44100;

std::string folder;
std::string oggPath;
std::string tinyPath;

// Written as a WAVE file and encoded with oggenc.
bool Encode(const std::vector<float>& samples, const std::string& path)
{
    std::string wavePath = folder + "/source.wav";
    if (!WriteWaveFile(wavePath, samples, 2, kRate))
        return false;
    bool encoded = RunProgram({"oggenc", "-Q", "-q", "5", "-o", path, wavePath}) == 0;
    std::remove(wavePath.c_str());
    return encoded;
}

bool MakeOggFiles()
{
    folder = MakeTempFolder("oggbench");
    if (folder.empty())
        return false;
    oggPath = folder + "/source.ogg";
    tinyPath = folder + "/tiny.ogg";
    return Encode(MusicLike(kSeconds, 1.0, 99), oggPath) && Encode(std::vector<float>(2, 0.0f), tinyPath);
}

// The whole file through the reader in blocks of 50 ms, as the player pulls it.
bool TrackReader()
{
    ClsAudioBuffer block;
    block.Resize(2205, 2);
    ClsAudioVorbisUnit unit;
    if (!unit.Open(ClsString(oggPath.c_str()), 0))
        return false;
    uint64_t position = 0;
    while (!unit.IsFinished())
    {
        unit.Render(position, &block);
        position += 2205;
    }
    return unit.GetDecodedPosition() >= static_cast<uint64_t>(kSeconds - 1) * kRate;
}

bool Oggdec(const std::string& path)
{
    return RunProgram({"oggdec", "-Q", "-R", "-o", "/dev/null", path}) == 0;
}
} // namespace

int main()
{
    if (!MakeOggFiles())
    {
        std::fprintf(stderr, "could not make the test files (oggenc from vorbis-tools is needed)\n");
        return 1;
    }
    std::error_code ignored;
    auto bytes = std::filesystem::file_size(oggPath, ignored);
    std::printf("60 s stereo Ogg Vorbis at %.0f kbit/s\n", static_cast<double>(bytes) * 8.0 / kSeconds / 1000.0);
    ClsBenchComparison comparison;
    comparison.title = "Ogg Vorbis decode of 60 s vs oggdec";
    comparison.ours = {"track reader", TrackReader, nullptr};
    comparison.peer = {"oggdec", [] { return Oggdec(oggPath); }, nullptr};
    comparison.peerOverhead = {"oggdec start-up", [] { return Oggdec(tinyPath); }, nullptr};
    comparison.target = 1.1;
    comparison.rounds = BenchRounds(7);
    RunComparison(comparison);
    RemoveFolder(folder);
    return BenchExitStatus();
}
