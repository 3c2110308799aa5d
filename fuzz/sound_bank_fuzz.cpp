// Loads arbitrary bytes as a sound bank image, posts its events (the seed
// names' IDs and every aligned word of the input, so that a mutated bank's
// own event IDs are reached), renders a few audio frames with the manual
// clock and unloads the bank. Streamed media find no file. The bank reader
// must refuse or load, and nothing may read outside the image or its sounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/audio/ak_sound_engine.h"

namespace {

class NoFiles final : public IAkFileLocationResolver, public IAkIOHookDeferred {
public:
  AKRESULT Open(const char*, AkOpenMode, AkFileSystemFlags*, bool&, AkFileDesc&) override { return AK_Fail; }
  AKRESULT Open(AkFileID, AkOpenMode, AkFileSystemFlags*, bool&, AkFileDesc&) override { return AK_Fail; }
  AKRESULT Close(AkFileDesc&) override { return AK_Success; }
  uint32_t GetBlockSize(AkFileDesc&) override { return 32; }
  void* GetDeviceData() override { return nullptr; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  AKRESULT Read(AkFileDesc&, const AkIoHeuristics&, AkAsyncIOTransferInfo&) override { return AK_Fail; }
  AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, AkAsyncIOTransferInfo&) override { return AK_Fail; }
  void Cancel(AkFileDesc&, AkAsyncIOTransferInfo&, bool&) override {}
};

constexpr AkGameObjectID kObject = 7;
AK::IAkStreamMgr* gStreams = nullptr;
AkDeviceID gDevice = AK_INVALID_DEVICE_ID;

// The kit's threads wait on its globals: stop them before those are destroyed
// at exit (registered after them, so run first).
void stopKit() {
  AK::SoundEngine::ClearBanks();
  AK::SoundEngine::Term();
  AK::StreamMgr::DestroyDevice(gDevice);
  AK::StreamMgr::SetFileLocationResolver(nullptr);
  if (gStreams) gStreams->Destroy();
  AK::MemoryMgr::Term();
}

bool startKit() {
  static NoFiles files;
  AkMemSettings mem{10};
  AK::MemoryMgr::Init(&mem);
  AkStreamMgrSettings stm;
  AK::StreamMgr::GetDefaultSettings(stm);
  gStreams = AK::StreamMgr::Create(stm);
  AK::StreamMgr::SetFileLocationResolver(&files);
  AkDeviceSettings dev;
  AK::StreamMgr::GetDefaultDeviceSettings(dev);
  gDevice = AK::StreamMgr::CreateDevice(dev, &files);
  hostAudioSetManualClock(true);
  AkInitSettings init;
  AkPlatformInitSettings platform;
  AK::SoundEngine::GetDefaultInitSettings(init);
  AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
  if (AK::SoundEngine::Init(&init, &platform) != AK_Success) __builtin_trap();
  AK::SoundEngine::RegisterGameObj(kObject, "fuzz");
  std::atexit(&stopKit);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  static const bool started = startKit();
  (void)started;
  // The kit keeps the image while the bank is loaded.
  std::vector<uint8_t> image(data, data + size);
  AkBankID id = 0;
  if (AK::SoundEngine::LoadBank(image.data(), uint32_t(image.size()), id) == AK_Success) {
    std::vector<AkUniqueID> events;
    for (const char* name : {"Play_Tone", "Play_Loop", "Stop_All"}) events.push_back(AK::SoundEngine::GetIDFromString(name));
    for (size_t at = 0; at + 4 <= size && events.size() < 64; at += 4) {
      uint32_t word;
      std::memcpy(&word, data + at, 4);
      events.push_back(word);
    }
    for (AkUniqueID e : events) AK::SoundEngine::PostEvent(e, kObject, 0, nullptr, nullptr);
    AK::SoundEngine::RenderAudio();
    hostAudioAdvance(512);
    AK::SoundEngine::StopAll();
    AK::SoundEngine::RenderAudio();
    hostAudioAdvance(64);
    AK::SoundEngine::UnloadBank(id);
    // Nobody reads the record of posted events here; left alone it grows
    // with every input.
    (void)hostAudioTakePostedEvents();
  }
  return 0;
}
