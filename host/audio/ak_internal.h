#pragma once
// Shared between the kit's parts; not for the program.

#include <cstdint>
#include <functional>
#include <string>

#include "host/audio/ak_sound_engine.h"
#include "host/os/host_allocator.h"

// Reads a whole file on the streaming device's I/O thread: opens it through
// the resolver (by name, or by ID when `name` is empty), takes its bytes from
// `allocate` (null: failure) and reads them through the device's hook in
// pieces of the device's granularity, then closes it. `done` runs on the I/O
// thread with the block (null on failure, already given back through
// `release`) and its size. False when no device or resolver exists (nothing
// is called then).
struct AkFileRead {
  HostString name;
  AkFileID fileID = 0;
  std::function<void*(uint32_t size)> allocate;
  std::function<void(void* memory)> release;
  std::function<void(void* data, uint32_t size)> done;
};
bool akQueueFileRead(AkFileRead request);

// Largest file the kit reads whole (banks and streamed sounds).
inline constexpr int64_t kAkMaxFileSize = 64 << 20;

// The output device (ak_output.cpp): opened by SoundEngine::Init before the
// audio thread starts, closed by Term after it has stopped; the audio thread
// hands every rendered quantum (interleaved stereo) to akOutputMix.
void akOpenOutput();
void akCloseOutput();
void akOutputMix(const float* stereo, int frames);
