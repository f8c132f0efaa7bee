#pragma once

#include "audio/AudioUnit.h"
#include "core/File.h"
#include "core/String.h"

#include <cstdint>
#include <memory>

// Decodes one Ogg Vorbis track file and places its first frame at a graph position. Before that
// position it renders silence; asked for a later position than it has reached, it decodes and
// discards the frames in between; it never seeks backwards.
//
// Tracks are 44,100 Hz. A mono file plays on both channels; a file of any other rate is refused
// at Open (there is no rate conversion, and a track at the wrong speed would drift off the song).
class ClsAudioVorbisUnit : public ClsAudioUnit
{
public:
    ClsAudioVorbisUnit();
    ~ClsAudioVorbisUnit() override;
    ClsAudioVorbisUnit(const ClsAudioVorbisUnit&) = delete;
    ClsAudioVorbisUnit& operator=(const ClsAudioVorbisUnit&) = delete;

    // Opens the file and reads its headers; the unit may be reused for another file. Every
    // failure is logged and leaves the unit closed, with the reason in the failure text.
    bool Open(const ClsString& path, uint64_t startFrame);
    const ClsString& GetFailureText() const { return failure_; }

    bool Render(uint64_t position, ClsAudioBuffer* buffer) override;
    bool IsFinished() override;
    void Reset() override;

    uint64_t GetStartFrame() const { return startFrame_; }
    // The graph position of the next frame the decoder will deliver.
    uint64_t GetDecodedPosition() const { return decodedPosition_; }

private:
    struct Decoder;
    bool FailOpen(const char* message);
    void Close();

    ClsFile file_;
    uint64_t startFrame_ = 0;
    uint64_t decodedPosition_ = 0;
    std::unique_ptr<Decoder> decoder_;
    ClsString failure_;
};
