/*
 * Builds RIFF/WAVE images of 16-bit PCM in memory with a 44-byte header. writeToneWav synthesises
 * a sine wave into samples and hands them to writeWav, which lays out the RIFF, fmt and data
 * chunks little-endian.
 */
#include "tools/wav_writer.h"

#include <cmath>

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void tag(std::vector<uint8_t>& out, const char* t) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
}
}  // namespace

std::vector<uint8_t> writeWav(const std::vector<int16_t>& samples, int channels, int sampleRate) {
  std::vector<uint8_t> out;
  uint32_t dataBytes = uint32_t(samples.size() * 2);
  tag(out, "RIFF");
  // The RIFF size counts everything after this field: the WAVE tag, the 24-byte fmt chunk and the
  // 8-byte data header make 36, plus the sample bytes.
  put32(out, 36 + dataBytes);
  tag(out, "WAVE");
  tag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);
  put16(out, uint16_t(channels));
  put32(out, uint32_t(sampleRate));
  // Byte rate and block align for 16-bit samples; 22050 Hz stereo gives 88200 bytes per second and
  // a 4-byte frame.
  put32(out, uint32_t(sampleRate * channels * 2));
  put16(out, uint16_t(channels * 2));
  put16(out, 16);
  tag(out, "data");
  put32(out, dataBytes);
  for (int16_t s : samples) put16(out, uint16_t(s));
  return out;
}

std::vector<uint8_t> writeToneWav(double frequency, double seconds, double amplitude, int sampleRate) {
  // Rounds to the nearest frame: 0.5 s at 22050 Hz gives 11025 frames.
  size_t frames = size_t(seconds * sampleRate + 0.5);
  std::vector<int16_t> samples(frames);
  for (size_t i = 0; i < frames; ++i)
    samples[i] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * double(i) / sampleRate)));
  return writeWav(samples, 1, sampleRate);
}
