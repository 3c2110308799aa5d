// The output device behind the kit's mix: the null device, or SDL2's audio
// device fed by queueing each rendered quantum. The audio thread keeps its own
// pacing either way, so timing is the same on both devices.

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "host/audio/ak_internal.h"
#include "host/audio/ak_sound_engine.h"

namespace {

// Queued ahead of the first quantum, so that a late quantum does not leave
// the card without samples at once.
constexpr int kPrefillQuanta = 2;
// The clock of the card and the thread's clock drift apart; a quantum that
// would make the queue longer than this is dropped, which keeps the latency
// bounded (about 0.17 s).
constexpr int kMaxQueuedQuanta = 8;
constexpr uint32_t kQuantumBytes = uint32_t(kAkFramesPerQuantum) * 2 * sizeof(float);

std::mutex gOutputLock;  // request, note and device; the audio thread only reads the atomics
HostAudioDevice gRequested = HostAudioDevice::Default;
std::string gNote;
std::atomic<HostAudioDevice> gActive{HostAudioDevice::Null};
std::atomic<uint32_t> gSdlDevice{0};
std::atomic<int64_t> gFramesSent{0};

HostAudioDevice deviceFromEnvironment() {
  const char* value = std::getenv("HOST_AUDIO_DEVICE");
  if (!value) return HostAudioDevice::Null;
  std::string name(value);
  for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return name == "sdl" ? HostAudioDevice::Sdl : HostAudioDevice::Null;
}

// Opens SDL2's default audio device; false, with SDL's reason in `note`, when
// it cannot.
bool openSdl(std::string& note) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    note = std::string("SDL2 audio unavailable: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kAkOutputRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = uint16_t(kAkFramesPerQuantum);
  // SDL converts to whatever the card takes.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    note = std::string("SDL2 audio device did not open: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  static const float silence[kAkFramesPerQuantum * 2] = {};
  for (int i = 0; i < kPrefillQuanta; ++i) SDL_QueueAudio(device, silence, kQuantumBytes);
  SDL_PauseAudioDevice(device, 0);
  gSdlDevice = device;
  return true;
}

}  // namespace

void akOpenOutput() {
  std::lock_guard<std::mutex> lock(gOutputLock);
  HostAudioDevice wanted = gRequested == HostAudioDevice::Default ? deviceFromEnvironment() : gRequested;
  gNote.clear();
  gFramesSent = 0;
  if (wanted == HostAudioDevice::Sdl && openSdl(gNote)) {
    gActive = HostAudioDevice::Sdl;
    return;
  }
  if (!gNote.empty()) std::fprintf(stderr, "host audio: %s; using the null device\n", gNote.c_str());
  gActive = HostAudioDevice::Null;
}

void akCloseOutput() {
  std::lock_guard<std::mutex> lock(gOutputLock);
  if (uint32_t device = gSdlDevice.exchange(0)) {
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  gActive = HostAudioDevice::Null;
}

void akOutputMix(const float* stereo, int frames) {
  uint32_t device = gSdlDevice;
  if (device == 0 || frames <= 0) return;
  const uint32_t bytes = uint32_t(frames) * 2 * sizeof(float);
  if (SDL_GetQueuedAudioSize(device) + bytes > kMaxQueuedQuanta * kQuantumBytes) return;
  if (SDL_QueueAudio(device, stereo, bytes) == 0) gFramesSent += frames;
}

void hostAudioRequestDevice(HostAudioDevice device) {
  std::lock_guard<std::mutex> lock(gOutputLock);
  gRequested = device;
}

HostAudioDevice hostAudioActiveDevice() { return gActive; }

void hostAudioDeviceNote(char* out, size_t size) {
  if (!out || size == 0) return;
  std::lock_guard<std::mutex> lock(gOutputLock);
  std::snprintf(out, size, "%s", gNote.c_str());
}

int64_t hostAudioDeviceFramesSent() { return gFramesSent; }
