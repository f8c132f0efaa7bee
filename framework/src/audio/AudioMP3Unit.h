#pragma once

#include "audio/AudioUnit.h"
#include "core/String.h"

#include <memory>

// Plays an MP3 file from beginning to end, decoded to float 44,100 Hz stereo (mono files are
// spread to both channels, other rates converted by the decoder). Playback is strictly
// sequential: the render position is ignored. Once the file has run out, or after Reset, the
// unit is finished for good; a new file uses a new unit.
class ClsAudioMP3Unit : public ClsAudioUnit
{
public:
    ClsAudioMP3Unit();
    ~ClsAudioMP3Unit() override;
    ClsAudioMP3Unit(const ClsAudioMP3Unit&) = delete;
    ClsAudioMP3Unit& operator=(const ClsAudioMP3Unit&) = delete;

    // Reads the whole file into memory and opens the decoder on it, so that the audio thread
    // never waits for the disk. A failure logs "Failed to open file: <path>" and leaves the
    // unit without sound.
    bool Open(const ClsString& path);

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    bool IsFinished() override;
    void Reset() override;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};
