#pragma once
// WAV (RIFF, PCM 16-bit) images for sound fixtures and sample data.

#include <cstdint>
#include <vector>

// Interleaved 16-bit samples (frames x channels) as a WAV image.
std::vector<uint8_t> writeWav(const std::vector<int16_t>& samples, int channels, int sampleRate);
// A sine tone: `seconds` long, peak `amplitude` (0..1 of full scale), mono.
std::vector<uint8_t> writeToneWav(double frequency, double seconds, double amplitude, int sampleRate);
