// Real decoded tones through track volumes and a mixer, measured by frequency.
#include "audio/AudioMixerUnit.h"
#include "audio/AudioVolumeUnit.h"
#include "audio/AudioVorbisUnit.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

// The gained amplitudes are 0.5 * 0.5 = 0.25, 0.4 * 0.75 = 0.3 and 0.3 * 0.5 = 0.15. Together they
// peak at 0.7 at most, below the mixer's clamp at 0.99, so no clipping disturbs the measured
// levels.
TEST(AudioMixTest, EachToneKeepsItsLevelTimesItsGain)
{
    struct Track
    {
        double frequency;
        double amplitude;
        float gain;
        // The output frame at which the track begins, handed to Open.
        uint64_t start;
    };
    const Track tracks[] = {
        {440.0, 0.5, 0.5f, 0}, {1000.0, 0.4, 0.75f, 0}, {660.0, 0.3, 0.5f, 22050}, // joins half a second in
    };
    TempFolder folder;
    ClsAudioVorbisUnit decoders[3];
    ClsAudioVolumeUnitEx volumes[3];
    ClsAudioMixerUnit mixer;
    for (int i = 0; i < 3; ++i)
    {
        std::string path = folder / ("track" + std::to_string(i) + ".ogg");
        ASSERT_TRUE(WriteOggFile(path, Tone(2 * 44100, 2, tracks[i].frequency, tracks[i].amplitude), 2));
        ASSERT_TRUE(decoders[i].Open(ClsString(path.c_str()), tracks[i].start));
        // Each volume unit pulls from its decoder and the mixer pulls from the volume units, all
        // through plain pointers, so the three must live as long as the rendering.
        volumes[i].source = &decoders[i];
        volumes[i].trackKind = 1;
        volumes[i].SetLevel(tracks[i].gain);
        mixer.AddSource(&volumes[i]);
    }

    const int32_t block = 2205;
    std::vector<float> mixed;
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Resize(block, 2));
    // Forty blocks are 88200 frames, two seconds. The measured window covers frames 22050 to
    // 66150, where all three tracks are sounding.
    for (uint64_t position = 0; position < 40 * block; position += block)
    {
        ASSERT_TRUE(mixer.Render(position, &buffer));
        mixed.insert(mixed.end(), buffer.samples, buffer.samples + buffer.SampleCount());
    }
    // Measure one second once all three play.
    const float* window = mixed.data() + 2 * 22050;
    for (const Track& track : tracks)
    {
        for (int32_t channel = 0; channel < 2; ++channel)
        {
            double level = ToDecibels(GoertzelAmplitude(window, 44100, 2, channel, track.frequency));
            EXPECT_NEAR(level, ToDecibels(track.amplitude * track.gain), 0.5) << track.frequency << " Hz";
        }
    }
    // Before the third track starts, its tone is absent.
    EXPECT_LT(GoertzelAmplitude(mixed.data(), 22050, 2, 0, 660.0), 0.005);
}
