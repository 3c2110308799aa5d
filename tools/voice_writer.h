#pragma once
// Voice lines for sound banks: a spoken text fitted to the length its
// description states, so that a line lasts the same whether or not a speech
// synthesiser is installed.
//
// With `espeak-ng` on the PATH the text is spoken by it (run without a shell,
// the text on its standard input); without it, or when it fails, the line is
// a chirp: a tone that rises over the line's length. Either way the result is
// exactly round(seconds x sampleRate) frames of 16-bit mono: speech longer
// than that is squeezed to fit, shorter speech is padded with silence.

#include <cstdint>
#include <string>
#include <vector>

// The samples espeak-ng speaks for `text`, at its own rate (written to
// `sampleRate`); empty when it is not installed or fails.
std::vector<int16_t> speakWithEspeak(const std::string& text, int& sampleRate);

// `speech` (at `speechRate`) fitted to `frames` frames at `sampleRate`:
// resampled, squeezed in time when it would run longer, padded with silence.
std::vector<int16_t> fitVoice(const std::vector<int16_t>& speech, int speechRate, size_t frames, int sampleRate);

// The chirp that stands in for speech: `frames` frames rising from 220 Hz to
// 660 Hz, faded in and out.
std::vector<int16_t> chirpVoice(size_t frames, int sampleRate);

// The line as a WAV image: spoken when espeak-ng is there, else the chirp.
// `spoken` (optional) tells which.
std::vector<uint8_t> writeVoiceWav(const std::string& text, double seconds, int sampleRate, bool* spoken = nullptr);

// PCM 16-bit samples of a WAV image, mixed down to mono; false on anything
// else or a malformed image.
bool readWavMono16(const std::vector<uint8_t>& image, std::vector<int16_t>& samples, int& sampleRate);
