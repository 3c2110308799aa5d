#include "tools/voice_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/wav_writer.h"

extern char** environ;

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Runs espeak-ng with the text on its standard input and its WAV on its
// standard output. The program is found on the PATH; no shell sees the text.
bool runEspeak(const std::string& text, std::vector<uint8_t>& wav) {
  int in[2], out[2];
  if (pipe(in) != 0) return false;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = "espeak-ng";
  char stdinFlag[] = "--stdin";
  char stdoutFlag[] = "--stdout";
  char* argv[] = {program, stdinFlag, stdoutFlag, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  // The text is short: it fits the pipe, so writing it all before reading
  // cannot deadlock against the synthesiser's output.
  std::string line = text + "\n";
  for (size_t at = 0; at < line.size();) {
    const ssize_t n = write(in[1], line.data() + at, line.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  close(in[1]);
  uint8_t buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) wav.insert(wav.end(), buffer, buffer + n);
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !wav.empty();
}

}  // namespace

bool readWavMono16(const std::vector<uint8_t>& image, std::vector<int16_t>& samples, int& sampleRate) {
  samples.clear();
  if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(image.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, bits = 0, format = 0;
  sampleRate = 0;
  for (size_t at = 12; at + 8 <= image.size();) {
    const uint8_t* chunk = image.data() + at;
    // A writer streaming to a pipe cannot know its data length: it writes a
    // huge one, and the data runs to the end of the image.
    const uint64_t declared = le32(chunk + 4);
    const uint64_t size = std::min<uint64_t>(declared, image.size() - at - 8);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      format = le16(chunk + 8);
      channels = le16(chunk + 10);
      sampleRate = int(le32(chunk + 12));
      bits = le16(chunk + 22);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (format != 1 || bits != 16 || channels < 1 || sampleRate <= 0) return false;
      const size_t frames = size_t(size) / (2 * size_t(channels));
      samples.resize(frames);
      for (size_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) sum += int16_t(le16(chunk + 8 + (f * channels + c) * 2));
        samples[f] = int16_t(sum / channels);
      }
      return true;
    }
    at += 8 + size_t(size) + (size & 1);
  }
  return false;
}

std::vector<int16_t> speakWithEspeak(const std::string& text, int& sampleRate) {
  std::vector<uint8_t> wav;
  std::vector<int16_t> samples;
  sampleRate = 0;
  if (!runEspeak(text, wav) || !readWavMono16(wav, samples, sampleRate)) samples.clear();
  return samples;
}

std::vector<int16_t> fitVoice(const std::vector<int16_t>& speech, int speechRate, size_t frames, int sampleRate) {
  std::vector<int16_t> out(frames, 0);
  if (speech.empty() || speechRate <= 0 || sampleRate <= 0 || frames == 0) return out;
  // Source samples per output frame: the rate change, and a squeeze when the
  // speech would not fit (the voice then runs faster and higher).
  const double speechSeconds = double(speech.size()) / speechRate;
  const double lineSeconds = double(frames) / sampleRate;
  const double squeeze = speechSeconds > lineSeconds ? speechSeconds / lineSeconds : 1.0;
  const double step = double(speechRate) / sampleRate * squeeze;
  for (size_t i = 0; i < frames; ++i) {
    const double at = double(i) * step;
    const size_t a = size_t(at);
    if (a >= speech.size()) break;
    const double t = at - double(a);
    const double b = a + 1 < speech.size() ? speech[a + 1] : 0.0;
    out[i] = int16_t(std::lround(speech[a] * (1.0 - t) + b * t));
  }
  return out;
}

std::vector<int16_t> chirpVoice(size_t frames, int sampleRate) {
  std::vector<int16_t> out(frames, 0);
  if (frames == 0 || sampleRate <= 0) return out;
  const double seconds = double(frames) / sampleRate;
  const double fade = std::min(0.02, seconds / 4);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / sampleRate;
    // The phase of a linear sweep from 220 Hz to 660 Hz over the line.
    const double phase = 2.0 * M_PI * (220.0 * t + 0.5 * (440.0 / seconds) * t * t);
    double gain = 0.4;
    if (fade > 0) gain *= std::min({1.0, t / fade, (seconds - t) / fade});
    out[i] = int16_t(std::lround(32767.0 * std::max(0.0, gain) * std::sin(phase)));
  }
  return out;
}

std::vector<uint8_t> writeVoiceWav(const std::string& text, double seconds, int sampleRate, bool* spoken) {
  const size_t frames = size_t(std::llround(seconds * sampleRate));
  int speechRate = 0;
  const std::vector<int16_t> speech = speakWithEspeak(text, speechRate);
  if (spoken) *spoken = !speech.empty();
  return writeWav(speech.empty() ? chirpVoice(frames, sampleRate) : fitVoice(speech, speechRate, frames, sampleRate), 1,
                  sampleRate);
}
