#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Audio made at test time: interleaved float frames, Ogg Vorbis and MP3 files written from them,
// and measurements of what a unit rendered.

// A sine tone: `frames` frames of `channels` channels, each channel at the same frequency and
// peak amplitude (1.0 is full scale).
std::vector<float> Tone(int64_t frames, int32_t channels, double frequency, double amplitude,
                        int32_t rate = 44100);
// One tone per channel (left at leftFrequency, right at rightFrequency).
std::vector<float> StereoTones(int64_t frames, double leftFrequency, double rightFrequency, double amplitude);

// Encodes interleaved frames with libvorbisenc (variable bit rate, quality 0.4). Answers false
// when encoding fails.
bool WriteOggFile(const std::string& path, const std::vector<float>& samples, int32_t channels,
                  int32_t rate = 44100);
// Writes a 16-bit PCM WAVE file.
bool WriteWaveFile(const std::string& path, const std::vector<float>& samples, int32_t channels,
                   int32_t rate);
// Encodes through the `lame` command (constant 320 kbit/s, with the gapless tag).
bool WriteMp3File(const std::string& path, const std::vector<float>& samples, int32_t channels,
                  int32_t rate = 44100);

// Runs a program with an argument vector (no shell) and waits; its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments);

// The amplitude of the `frequency` component of one channel, from a Goertzel filter over the
// whole stretch (a full-scale sine measures 1.0).
double GoertzelAmplitude(const float* samples, int64_t frames, int32_t channels, int32_t channel,
                         double frequency, int32_t rate = 44100);
double ToDecibels(double amplitude);
