/*
 * Exercises the host audio kit end to end: memory pools, the stream manager reading banks and
 * streamed sounds from in-memory files, bank parsing, posted events and their callbacks, mix
 * levels, markers and beats, actions, pause, the remote speakers, source plugins and the manual
 * clock. The fixture brings up the memory manager, then the stream manager with one MemoryFiles
 * object as both resolver and device hook, then the manual clock, the sound engine and one game
 * object, and tears them down in reverse. Time moves only through hostAudioAdvance, and results
 * are read back as interleaved stereo from the capture. Callbacks arrive on the kit's own threads,
 * so each record they write is taken under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/ak_bank_format.h"
#include "host/audio/ak_sound_engine.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"

namespace {

// Files held in memory, served through the resolver and a deferred hook that
// records each transfer.
class MemoryFiles final : public IAkFileLocationResolver, public IAkIOHookDeferred {
public:
  // Files by name; each transfer's requested size and the thread of the latest read are kept for
  // the bank test's checks.
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<uint32_t> transfers;
  std::thread::id ioThread;
  int opens = 0, closes = 0;

  // An unknown name fails with AK_Fail; a found file's descriptor carries its size and a pointer
  // to its bytes, which Read takes back as the custom parameter.
  AKRESULT Open(const char* name, AkOpenMode, AkFileSystemFlags*, bool&, AkFileDesc& desc) override {
    auto it = files.find(name);
    if (it == files.end()) return AK_Fail;
    ++opens;
    desc = AkFileDesc{int64_t(it->second.size()), 0, 0, &it->second, 0};
    return AK_Success;
  }
  // A file opened by ID is looked up as "<id>.wem", so the streamed test stores its sound under
  // "123.wem".
  AKRESULT Open(AkFileID id, AkOpenMode mode, AkFileSystemFlags* flags, bool& sync, AkFileDesc& desc) override {
    return Open((std::to_string(id) + ".wem").c_str(), mode, flags, sync, desc);
  }
  AKRESULT Close(AkFileDesc&) override { return ++closes, AK_Success; }
  uint32_t GetBlockSize(AkFileDesc&) override { return 32; }
  void* GetDeviceData() override { return nullptr; }
  void GetDeviceDesc(AkDeviceDesc&) override {}
  // Each request is served at once: the bytes at the requested position are copied and the
  // transfer's callback is called before returning, on whatever thread the kit reads from.
  AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics&, AkAsyncIOTransferInfo& t) override {
    auto* bytes = static_cast<std::vector<uint8_t>*>(desc.pCustomParam);
    ioThread = std::this_thread::get_id();
    transfers.push_back(t.uRequestedSize);
    std::memcpy(t.pBuffer, bytes->data() + t.uFilePosition, t.uRequestedSize);
    t.pCallback(&t, AK_Success);
    return AK_Success;
  }
  AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, AkAsyncIOTransferInfo&) override { return AK_Fail; }
  void Cancel(AkFileDesc&, AkAsyncIOTransferInfo&, bool&) override {}
};

struct Seen {
  std::mutex lock;
  std::vector<std::pair<uint32_t, AkCallbackInfo>> calls;
  std::vector<std::string> labels;
  std::thread::id thread;
};
// Runs on the kit's threads: copies the whole info with its type, keeps the label as a string
// (empty when there is none) and notes the thread of the latest call.
void record(uint32_t type, AkCallbackInfo* info) {
  auto* seen = static_cast<Seen*>(info->pCookie);
  std::lock_guard<std::mutex> lock(seen->lock);
  seen->calls.push_back({type, *info});
  seen->labels.push_back(info->strLabel ? info->strLabel : "");
  seen->thread = std::this_thread::get_id();
}

struct BankDone {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  // Waits for the bank thread's callback (never a sleep, never the clock).
  bool wait() {
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [&] { return done; });
    return true;
  }
  AKRESULT result = 0;
  AkBankID id = 0;
};
// Bank-thread callback: stores result and ID and wakes wait under the lock, so the test reads them
// only after done is set.
void bankDone(AkBankID id, AKRESULT result, AkMemPoolId, void* cookie) {
  auto* d = static_cast<BankDone*>(cookie);
  std::lock_guard<std::mutex> lock(d->lock);
  d->done = true;
  d->result = result;
  d->id = id;
  d->changed.notify_all();
}

constexpr AkGameObjectID kObject = 100;

class AudioKit : public ::testing::Test {
protected:
  void SetUp() override {
    AkMemSettings mem{10};
    ASSERT_EQ(AK::MemoryMgr::Init(&mem), AK_Success);
    AkStreamMgrSettings stm;
    AK::StreamMgr::GetDefaultSettings(stm);
    streamMgr_ = AK::StreamMgr::Create(stm);
    ASSERT_NE(streamMgr_, nullptr);
    // The resolver and the device hook are the same object, so a file found by name or by ID is
    // read through that object's Read.
    AK::StreamMgr::SetFileLocationResolver(&files_);
    AkDeviceSettings dev;
    AK::StreamMgr::GetDefaultDeviceSettings(dev);
    device_ = AK::StreamMgr::CreateDevice(dev, &files_);
    ASSERT_NE(device_, AK_INVALID_DEVICE_ID);
    // With the manual clock on, nothing is rendered between calls to hostAudioAdvance.
    hostAudioSetManualClock(true);
    AkInitSettings init;
    AkPlatformInitSettings platform;
    AK::SoundEngine::GetDefaultInitSettings(init);
    AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
    ASSERT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(kObject, "Test"), AK_Success);
    // Emptied so capture reads see only what this test renders.
    hostAudioClearCapture();
  }
  void TearDown() override {
    // Reverse of SetUp: banks and engine go before the stream device and resolver they read
    // through, and the memory manager goes last.
    AK::SoundEngine::ClearBanks();
    AK::SoundEngine::Term();
    AK::StreamMgr::DestroyDevice(device_);
    AK::StreamMgr::SetFileLocationResolver(nullptr);
    if (streamMgr_) streamMgr_->Destroy();
    hostAudioSetManualClock(false);
    AK::MemoryMgr::Term();
  }
  void loadFromMemory(const std::vector<uint8_t>& bank) {
    // A copy is kept in the fixture so the loaded bytes stay in place for the rest of the test.
    images_.push_back(bank);
    AkBankID id;
    ASSERT_EQ(AK::SoundEngine::LoadBank(images_.back().data(), uint32_t(images_.back().size()), id), AK_Success);
  }
  // Reads up to frames stereo frames from the capture and takes the root mean square of one
  // channel (0 left, 1 right) over the frames actually read; none read gives 0. A sine of peak 0.5
  // gives about 0.354.
  double rms(int frames, int channel) {
    std::vector<float> out(size_t(frames) * 2);
    int n = hostAudioReadCapture(out.data(), frames);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += double(out[2 * size_t(i) + size_t(channel)]) * out[2 * size_t(i) + size_t(channel)];
    return n ? std::sqrt(sum / n) : 0.0;
  }

  MemoryFiles files_;
  AkDeviceID device_ = AK_INVALID_DEVICE_ID;
  AK::IAkStreamMgr* streamMgr_ = nullptr;
  std::vector<std::vector<uint8_t>> images_;
};

TEST(AudioKitNames, IdIsFnv1OfTheLowerCasedName) {
  uint32_t h = 2166136261u;
  // FNV-1 over the lower-cased name: multiply by the prime, then xor in the byte.
  for (char c : std::string("play_accept")) h = (h * 16777619u) ^ uint8_t(c);
  EXPECT_EQ(AK::SoundEngine::GetIDFromString("Play_Accept"), h);
  EXPECT_EQ(AK::SoundEngine::GetIDFromString("PLAY_ACCEPT"), h);
  // Empty and null names give 0, not the offset basis an FNV-1 of nothing would give.
  EXPECT_EQ(AK::SoundEngine::GetIDFromString(""), 0u);
  EXPECT_EQ(AK::SoundEngine::GetIDFromString(nullptr), 0u);
}

TEST_F(AudioKit, PoolsHandOutWholeBlocksUntilFull) {
  // A 0x10000 pool of 0x4000 blocks holds four blocks.
  AkMemPoolId pool = AK::MemoryMgr::CreatePool(nullptr, 0x10000, 0x4000, 0, 32);
  ASSERT_NE(pool, AK_INVALID_POOL_ID);
  void* a = AK::MemoryMgr::Malign(pool, 1, 32);
  // One byte still takes a whole block and 0x4001 takes two, so three of the four are used:
  // 0xC000.
  void* b = AK::MemoryMgr::Malign(pool, 0x4001, 32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(AK::MemoryMgr::GetPoolUsed(pool), 0xC000u);
  // 0x8000 needs two blocks with one left, so it fails until b's two come back.
  EXPECT_EQ(AK::MemoryMgr::Malign(pool, 0x8000, 32), nullptr);
  EXPECT_EQ(AK::MemoryMgr::Falign(pool, b), AK_Success);
  EXPECT_NE(AK::MemoryMgr::Malign(pool, 0x8000, 32), nullptr);
  // Freeing an address that is not a block's start is refused.
  EXPECT_NE(AK::MemoryMgr::Falign(pool, static_cast<char*>(a) + 1), AK_Success);
  EXPECT_EQ(AK::MemoryMgr::DestroyPool(pool), AK_Success);
}

// Blocks are laid from the pool's start, so an unaligned start used to leave
// Malign stepping forever in search of an aligned block.
TEST_F(AudioKit, PoolBlocksAreAlignedWhereverThePoolsMemoryStarts) {
  std::vector<uint8_t> storage(0x3000);
  // The first 0x1000-aligned address in storage; 0x3000 bytes leave room for it plus a skewed
  // 0x1000 pool.
  uint8_t* page = storage.data() + (0x1000 - uintptr_t(storage.data()) % 0x1000) % 0x1000;
  struct Case {
    uint32_t skew, poolAlignment, ask, askAlignment;
    bool given;
    uint32_t aligned;  // the address the block must be a multiple of
  } cases[] = {
      {16, 32, 0xF00, 32, true, 32},   // the pool starts at the first aligned byte
      {16, 32, 0xF01, 32, false, 0},   // ...and loses the unaligned head's block
      {16, 16, 1, 32, false, 0},       // no block of this pool is 32-aligned
      {1, 0, 0x1000, 1, true, 1},      // no alignment asked: the whole range
      {1, 3, 1, 8, false, 0},          // a pool alignment that is no power of two means none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skew " << c.skew << ", pool alignment " << c.poolAlignment << ", ask "
                                    << c.ask << " at " << c.askAlignment);
    // Worked trace: skewed by 16 with alignment 32, blocks begin at page+32, leaving 0xFE0 bytes,
    // so 15 blocks of 0x100 (0xF00) fit and 0xF01 does not; with alignment 16 each block sits 16
    // past a multiple of 32; with alignment 3, taken as none, each block sits 1 past a multiple of
    // 0x100 and is never 8-aligned.
    AkMemPoolId pool = AK::MemoryMgr::CreatePool(page + c.skew, 0x1000, 0x100, 0, c.poolAlignment);
    ASSERT_NE(pool, AK_INVALID_POOL_ID);
    auto* block = static_cast<uint8_t*>(AK::MemoryMgr::Malign(pool, c.ask, c.askAlignment));
    EXPECT_EQ(block != nullptr, c.given);
    if (block) {
      // The block is aligned as asked and lies wholly inside the pool's own range.
      EXPECT_EQ(uintptr_t(block) % c.aligned, 0u);
      EXPECT_GE(block, page + c.skew);
      EXPECT_LE(block + c.ask, page + c.skew + 0x1000);
    }
    EXPECT_EQ(AK::MemoryMgr::DestroyPool(pool), AK_Success);
  }
  // Memory the pool takes through the hook is aligned as asked, whatever the
  // hook hands back, and the pool still holds every byte asked for.
  for (uint32_t alignment : {32u, 0x1000u}) {
    for (uint32_t size : {0x4000u, 0x10000u, 0x50000u}) {
      SCOPED_TRACE(testing::Message() << "alignment " << alignment << ", size " << size);
      // With no memory given the pool takes its memory through the hook; the whole size is then
      // asked for as one block.
      AkMemPoolId pool = AK::MemoryMgr::CreatePool(nullptr, size, 0x1000, 0, alignment);
      ASSERT_NE(pool, AK_INVALID_POOL_ID);
      void* whole = AK::MemoryMgr::Malign(pool, size, alignment);
      ASSERT_NE(whole, nullptr);
      EXPECT_EQ(uintptr_t(whole) % alignment, 0u);
      std::memset(whole, 0xA5, size);  // the sanitizer build sees any byte past the hook's block
      EXPECT_EQ(AK::MemoryMgr::Falign(pool, whole), AK_Success);
      EXPECT_EQ(AK::MemoryMgr::DestroyPool(pool), AK_Success);
    }
  }
}

TEST_F(AudioKit, BankByNameIsReadOnTheIoThreadInGranularityPieces) {
  CSoundBankWriter writer("Big");
  writer.playEvent("Play_Big", writeToneWav(440, 0.5, 0.5, 48000));  // ~48 KB: two pieces
  files_.files["Big.bnk"] = writer.bytes();
  AkMemPoolId pool = AK::MemoryMgr::CreatePool(nullptr, 0x40000, 0x4000, 0, 32);
  BankDone done;
  AkBankID id = 0;
  // The ID comes back at once from the name without ".bnk"; the load itself finishes on the bank
  // thread.
  ASSERT_EQ(AK::SoundEngine::LoadBank("Big.bnk", bankDone, &done, pool, id), AK_Success);
  EXPECT_EQ(id, AK::SoundEngine::GetIDFromString("Big"));
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(done.result, AK_Success);
  EXPECT_TRUE(hostAudioIsBankLoaded(id));
  // Two reads, the first 0x8000 bytes, made on a thread other than the test's, with each open
  // matched by a close.
  ASSERT_EQ(files_.transfers.size(), 2u);
  EXPECT_EQ(files_.transfers[0], 0x8000u);
  EXPECT_NE(files_.ioThread, std::this_thread::get_id());
  EXPECT_EQ(files_.opens, files_.closes);
  // The bank's memory comes from the given pool and all of it goes back on unload.
  EXPECT_GT(AK::MemoryMgr::GetPoolUsed(pool), 0u);
  EXPECT_EQ(AK::SoundEngine::UnloadBank(id), AK_Success);
  EXPECT_EQ(AK::MemoryMgr::GetPoolUsed(pool), 0u);
}

TEST_F(AudioKit, MissingBankFileFailsThroughTheCallback) {
  BankDone done;
  AkBankID id;
  // The call itself succeeds; the missing file shows only in the callback's result.
  ASSERT_EQ(AK::SoundEngine::LoadBank("Nowhere.bnk", bankDone, &done, AK_INVALID_POOL_ID, id), AK_Success);
  ASSERT_TRUE(done.wait());
  EXPECT_NE(done.result, AK_Success);
}

TEST_F(AudioKit, EveryTruncationOfABankIsRefused) {
  CSoundBankWriter writer("T");
  SoundBankEvent e;
  e.name = "Play_T";
  e.mediaID = 7;
  e.markers = {{10, "m"}};
  SoundBankMedium m;
  m.id = 7;
  m.wav = writeToneWav(100, 0.01, 0.5, 8000);
  std::vector<uint8_t> bank = writer.medium(m).event(e).bytes();
  // Every cut from 1 byte up to one short of the whole must be refused.
  for (size_t n = 1; n < bank.size(); ++n) {
    AkBankID id;
    std::vector<uint8_t> cut(bank.begin(), bank.begin() + long(n));
    EXPECT_NE(AK::SoundEngine::LoadBank(cut.data(), uint32_t(n), id), AK_Success) << n;
  }
  std::vector<uint8_t> huge = bank;
  huge[16] = 0xFF;  // event count
  huge[17] = 0xFF;
  AkBankID id;
  // An event count far past what the bytes hold is refused too, and none of these attempts leaves
  // a bank loaded.
  EXPECT_NE(AK::SoundEngine::LoadBank(huge.data(), uint32_t(huge.size()), id), AK_Success);
  EXPECT_EQ(hostAudioLoadedBankCount(), 0);
}

TEST_F(AudioKit, NotifiedEventReportsDurationThenEndsWhenItsSamplesEnd) {
  // A 0.5 s tone at 24 kHz on the dialog bus.
  loadFromMemory(CSoundBankWriter("B").playEvent("Play_Line", writeToneWav(440, 0.5, 0.5, 24000), kAkBusDialog).bytes());
  Seen seen;
  AkPlayingID id = AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Line"), kObject,
                                              AK_EndOfEvent | AK_Duration, record, &seen);
  ASSERT_NE(id, AK_INVALID_PLAYING_ID);
  hostAudioAdvance(kAkOutputRate / 2 - kAkFramesPerQuantum);  // not yet at the end
  {
    std::lock_guard<std::mutex> lock(seen.lock);
    // Half a second less one quantum: only the duration call has come, 500 ms for the same playing
    // ID, from a thread other than the test's.
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0].first, AK_Duration);
    EXPECT_EQ(seen.calls[0].second.iDuration, 500);
    EXPECT_EQ(seen.calls[0].second.playingID, id);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
  }
  // Two more quanta pass the end: end of event follows and the voice is gone.
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  std::lock_guard<std::mutex> lock(seen.lock);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[1].first, AK_EndOfEvent);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
}

TEST_F(AudioKit, MixLevelFollowsEventVolumeAndBusParameter) {
  CSoundBankWriter writer("Mix");
  writer.playEvent("Play_Fx", writeToneWav(1000, 1.0, 0.5, 48000), kAkBusEffects, 1.0f);
  writer.playEvent("Play_Vo", writeToneWav(1000, 1.0, 0.5, 48000), kAkBusDialog, 1.0f);
  loadFromMemory(writer.bytes());
  const double full = 0.5 / std::sqrt(2.0);  // a sine of peak 0.5
  struct Case {
    const char* event;
    const char* parameter;
    float value;
    double level;
  } cases[] = {{"Play_Fx", "Effects_Volume", 1.0f, full},
               {"Play_Vo", "Dialog_Volume", 0.5f, full * 0.5},
               {"Play_Vo", "Effects_Volume", 0.25f, full}};  // another bus's volume does not touch it
  for (const Case& c : cases) {
    // Each case starts from silence: stop everything and render one quantum.
    AK::SoundEngine::StopAll();
    hostAudioAdvance(kAkFramesPerQuantum);
    // Set for every game object, not just kObject.
    ASSERT_EQ(AK::SoundEngine::SetRTPCValue(c.parameter, c.value, AK_INVALID_GAME_OBJECT, 0, 4), AK_Success);
    AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString(c.event), kObject, 0, nullptr, nullptr);
    hostAudioAdvance(8 * kAkFramesPerQuantum);
    // Dialog volume 0.5 halves the level: about 0.354 becomes about 0.177.
    EXPECT_NEAR(rms(4 * kAkFramesPerQuantum, 0), c.level, 0.01) << c.event << " " << c.parameter;
    EXPECT_NEAR(rms(4 * kAkFramesPerQuantum, 1), c.level, 0.01);
    // Put back to full so the next case starts from 1.
    AK::SoundEngine::SetRTPCValue(c.parameter, 1.0f, AK_INVALID_GAME_OBJECT, 0, 4);
  }
  // A source to the listener's right is heard on the right only; Remote-only routing is silent.
  AK::SoundEngine::StopAll();
  AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Fx"), kObject, 0, nullptr, nullptr);
  AkSoundPosition right{{10, 0, 0}, {0, 1, 0}};
  AK::SoundEngine::SetPosition(kObject, right, 1);
  hostAudioAdvance(4 * kAkFramesPerQuantum);
  EXPECT_LT(rms(2 * kAkFramesPerQuantum, 0), 0.001);
  EXPECT_NEAR(rms(2 * kAkFramesPerQuantum, 1), full, 0.01);
  AK::SoundEngine::Wii::SetActiveControllers(kObject, 1);
  hostAudioAdvance(4 * kAkFramesPerQuantum);
  EXPECT_LT(rms(2 * kAkFramesPerQuantum, 1), 0.001);
}

TEST_F(AudioKit, MarkersBeatsAndPlayPositionFollowTheSamples) {
  SoundBankMedium m;
  m.id = 1;
  m.wav = writeToneWav(200, 1.0, 0.5, 48000);
  SoundBankEvent e;
  e.name = "Play_Music";
  e.mediaID = 1;
  e.tempo = 240;  // a beat every 250 ms
  e.markers = {{100, "first"}, {600, "second"}};
  loadFromMemory(CSoundBankWriter("M").medium(m).event(e).bytes());
  Seen seen;
  AkPlayingID id = AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Music"), kObject,
                                              0x10104 | AK_EndOfEvent, record, &seen);
  hostAudioAdvance(kAkOutputRate / 2);  // 0.5 s (rounded up to quanta)
  AkTimeMs position = 0;
  ASSERT_EQ(AK::SoundEngine::GetSourcePlayPosition(id, &position, true), AK_Success);
  // Half a second rendered in whole quanta lands a little past 500 ms; 512 give or take 25 allows
  // for that.
  EXPECT_NEAR(position, 512, 25);
  // A further second carries the 1 s sound past its end.
  hostAudioAdvance(kAkOutputRate);
  std::lock_guard<std::mutex> lock(seen.lock);
  std::vector<std::string> markers;
  int beats = 0, ends = 0;
  for (size_t i = 0; i < seen.calls.size(); ++i) {
    if (seen.calls[i].first == AK_Marker) markers.push_back(seen.labels[i]);
    beats += seen.calls[i].first == AK_MusicSyncBeat;
    ends += seen.calls[i].first == AK_EndOfEvent;
  }
  // Both markers (100 and 600 ms) in order, four beats at 250 ms over the 1 s sound, and one end.
  EXPECT_EQ(markers, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(beats, 4);
  EXPECT_EQ(ends, 1);
}

TEST_F(AudioKit, StreamedSoundIsReadThroughTheResolverByFileId) {
  // Stored under the file ID's name, since Open by ID looks up "<id>.wem".
  files_.files["123.wem"] = writeToneWav(500, 0.1, 0.5, 48000);
  SoundBankMedium m;
  m.id = 9;
  m.kind = kAkMediaStreamed;
  m.fileID = 123;
  SoundBankEvent e;
  e.name = "Play_Stream";
  e.mediaID = 9;
  loadFromMemory(CSoundBankWriter("S").medium(m).event(e).bytes());
  Seen seen;
  AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Stream"), kObject, AK_Duration | AK_EndOfEvent,
                             record, &seen);
  // The I/O thread reads the file while the mix goes on without it: let it
  // finish, then play the sound (0.1 s) through.
  hostAudioWaitStreamIdle();
  // A fifth of a second, twice the 0.1 s sound.
  hostAudioAdvance(kAkOutputRate / 5);
  std::lock_guard<std::mutex> lock(seen.lock);
  ASSERT_EQ(seen.calls.size(), 2u);
  // Duration 100 ms first, then the end.
  EXPECT_EQ(seen.calls[0].second.iDuration, 100);
  EXPECT_EQ(seen.calls[1].first, AK_EndOfEvent);
}

TEST_F(AudioKit, ActionsPauseMuteAndStopWhatThe_BanksSay) {
  CSoundBankWriter writer("A");
  writer.playEvent("Play_Loop", writeToneWav(1000, 0.1, 0.5, 48000), kAkBusEffects, 1.0f, true);
  writer.actionEvent("Pause_Audio", kAkActionPauseAll).actionEvent("Unpause_Audio", kAkActionResumeAll);
  writer.actionEvent("Mute_Master_Audio_Bus", kAkActionMuteMaster);
  writer.actionEvent("UnMute_Master_Audio_Bus", kAkActionUnmuteMaster);
  loadFromMemory(writer.bytes());
  auto post = [](const char* name) {
    return AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString(name), kObject, 0, nullptr, nullptr);
  };
  AkPlayingID loop = post("Play_Loop");
  post("Mute_Master_Audio_Bus");
  hostAudioAdvance(4 * kAkFramesPerQuantum);
  EXPECT_TRUE(hostAudioMasterMuted());
  // While muted the left channel is silent; after unmute it rises above 0.3, near the 0.354 of a
  // full 0.5 sine.
  EXPECT_LT(rms(2 * kAkFramesPerQuantum, 0), 0.001);
  post("UnMute_Master_Audio_Bus");
  hostAudioAdvance(4 * kAkFramesPerQuantum);
  EXPECT_GT(rms(2 * kAkFramesPerQuantum, 0), 0.3);
  post("Pause_Audio");
  // Pause and resume show in the kit's state at once, with no audio rendered.
  EXPECT_TRUE(hostAudioPaused());
  post("Unpause_Audio");
  EXPECT_FALSE(hostAudioPaused());
  AK::SoundEngine::StopPlayingID(loop, 0, AkCurveInterpolation_Linear);
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
  // An event in no loaded bank is refused with the invalid playing ID.
  EXPECT_EQ(post("Not_In_Any_Bank"), AK_INVALID_PLAYING_ID);
}

// A long pause must not keep what was stopped meanwhile: a paused kit that
// was sent voices by the thousand, stopped or action-only, held every one of
// them and then ended them one erase at a time under its lock, so the manual
// clock's next advance after the resume waited for ever.
TEST_F(AudioKit, PauseHoldsPlayingVoicesButEndsStoppedOnes) {
  CSoundBankWriter writer("P");
  writer.playEvent("Play_Loop", writeToneWav(1000, 1.0, 0.5, 48000), kAkBusEffects, 1.0f, true);  // no wrap here
  writer.actionEvent("Pause_Audio", kAkActionPauseAll).actionEvent("Unpause_Audio", kAkActionResumeAll);
  loadFromMemory(writer.bytes());
  constexpr AkGameObjectID kOther = kObject + 1;
  ASSERT_EQ(AK::SoundEngine::RegisterGameObj(kOther, "Other"), AK_Success);
  auto id = [](const char* name) { return AK::SoundEngine::GetIDFromString(name); };
  Seen seen;
  // Play position is enabled so the held voice's position can be compared before and after.
  AkPlayingID held = AK::SoundEngine::PostEvent(id("Play_Loop"), kObject, AK_EnableGetSourcePlayPosition | AK_EndOfEvent,
                                                record, &seen);
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  AK::SoundEngine::PostEvent(id("Pause_Audio"), kObject, 0, nullptr, nullptr);
  hostAudioAdvance(kAkFramesPerQuantum);
  AkTimeMs before = -1, after = -1;
  // The position is read after one quantum under the pause.
  ASSERT_EQ(AK::SoundEngine::GetSourcePlayPosition(held, &before, false), AK_Success);

  constexpr int kStopped = 3000;
  // Each round posts a loop and an action-only pause on the other object, each asking for its end
  // of event.
  for (int i = 0; i < kStopped; ++i) {
    AK::SoundEngine::PostEvent(id("Play_Loop"), kOther, AK_EndOfEvent, record, &seen);
    AK::SoundEngine::PostEvent(id("Pause_Audio"), kOther, AK_EndOfEvent, record, &seen);
  }
  // Stops every voice of the other object while the kit is still paused.
  AK::SoundEngine::StopAll(kOther);
  hostAudioAdvance(kAkFramesPerQuantum);
  // Only the held voice is left, and its position has not moved.
  EXPECT_EQ(hostAudioActiveVoiceCount(), 1);
  ASSERT_EQ(AK::SoundEngine::GetSourcePlayPosition(held, &after, false), AK_Success);
  EXPECT_EQ(after, before);
  {
    std::lock_guard<std::mutex> lock(seen.lock);
    // Each of the 6000 posts got its end-of-event call, and none of them was for the held voice.
    EXPECT_EQ(seen.calls.size(), size_t(2 * kStopped));
    for (auto& call : seen.calls) EXPECT_NE(call.second.playingID, held);
  }

  AK::SoundEngine::PostEvent(id("Unpause_Audio"), kObject, 0, nullptr, nullptr);
  hostAudioAdvance(4 * kAkFramesPerQuantum);
  ASSERT_EQ(AK::SoundEngine::GetSourcePlayPosition(held, &after, false), AK_Success);
  // After the resume the held voice moves on and is heard.
  EXPECT_GT(after, before);
  EXPECT_GT(rms(2 * kAkFramesPerQuantum, 0), 0.1);
  AK::SoundEngine::StopPlayingID(held, 0, AkCurveInterpolation_Linear);
  hostAudioAdvance(kAkFramesPerQuantum);
  // Stopping the held voice leaves none.
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
}

TEST_F(AudioKit, RemoteSpeakersAnswerRetryUntilReady) {
  // Two retries set: the first two calls answer AK_Retry, the third succeeds, and all three are
  // counted.
  hostAudioSetRemoteSpeakerRetries(2);
  EXPECT_EQ(AK::SoundEngine::Wii::ActivateRemoteSpeakers(), AK_Retry);
  EXPECT_EQ(AK::SoundEngine::Wii::ActivateRemoteSpeakers(), AK_Retry);
  EXPECT_EQ(AK::SoundEngine::Wii::ActivateRemoteSpeakers(), AK_Success);
  EXPECT_TRUE(hostAudioRemoteSpeakersActive());
  EXPECT_EQ(hostAudioRemoteSpeakerCalls(), 3);
}

// Stereo source at 48 kHz whose every frame is 8192 on the left and -8192 on the right, which the
// capture shows as 0.25 and -0.25.
class ConstantSource final : public AK::IAkSourcePlugin {
public:
  AKRESULT Init(AK::IAkPluginMemAlloc*, AK::IAkSourcePluginContext*, AK::IAkPluginParam*, AkAudioFormat& f) override {
    f.uSampleRate = 48000;
    f.uChannelMask = 0x3;
    return AK_Success;
  }
  // Built by placement new in memory from the plugin allocator, so it ends by running its own
  // destructor and handing that memory back to the same allocator.
  AKRESULT Term(AK::IAkPluginMemAlloc* allocator) override {
    this->~ConstantSource();
    allocator->Free(this);
    return AK_Success;
  }
  AKRESULT Reset() override { return AK_Success; }
  AKRESULT GetPluginInfo(AkPluginInfo& info) override { return info = {AkPluginTypeSource, true, false}, AK_Success; }
  // Fills each channel's full buffer and reports all of it valid and ready on each call, so the
  // source never ends on its own.
  void Execute(AkAudioBuffer* buffer) override {
    for (int c = 0; c < buffer->NumChannels(); ++c)
      for (int i = 0; i < buffer->uMaxFrames; ++i) buffer->GetChannel(c)[i] = c ? -8192 : 8192;
    buffer->uValidFrames = buffer->uMaxFrames;
    buffer->eState = AK_DataReady;
  }
  AkTimeMs GetDuration() const override { return 0; }
  AKRESULT StopLooping() override { return AK_Success; }
};
class NoParams final : public AK::IAkPluginParam {
public:
  IAkPluginParam* Clone(AK::IAkPluginMemAlloc*) override { return nullptr; }
  AKRESULT Init(AK::IAkPluginMemAlloc*, const void*, uint32_t) override { return AK_Success; }
  AKRESULT Term(AK::IAkPluginMemAlloc* allocator) override {
    this->~NoParams();
    allocator->Free(this);
    return AK_Success;
  }
  AKRESULT SetParamsBlock(const void*, uint32_t) override { return AK_Success; }
  AKRESULT SetParam(uint16_t, const void*, uint32_t) override { return AK_Success; }
};

// Factories given to RegisterPlugin; the objects they build are freed by their own Term.
AK::IAkPlugin* createConstantSource(AK::IAkPluginMemAlloc* a) { return new (a->Malloc(sizeof(ConstantSource))) ConstantSource; }
AK::IAkPluginParam* createNoParams(AK::IAkPluginMemAlloc* a) { return new (a->Malloc(sizeof(NoParams))) NoParams; }

// A bank whose "Play_Video_Audio" plays the constant source on the video bus,
// with the master mute and unmute actions.
std::vector<uint8_t> constantSourceBank() {
  // Company 1 and plugin 1 match the registration in the plugin tests.
  SoundBankMedium m;
  m.id = 5;
  m.kind = kAkMediaPlugin;
  m.company = 1;
  m.plugin = 1;
  SoundBankEvent e;
  e.name = "Play_Video_Audio";
  e.mediaID = 5;
  e.bus = kAkBusVideo;
  CSoundBankWriter writer("V");
  writer.medium(m).event(e);
  writer.actionEvent("Mute_Master_Audio_Bus", kAkActionMuteMaster);
  writer.actionEvent("UnMute_Master_Audio_Bus", kAkActionUnmuteMaster);
  return writer.bytes();
}

TEST_F(AudioKit, SourcePluginFeedsTheMix) {
  ASSERT_EQ(AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, 1, 1, createConstantSource, createNoParams),
            AK_Success);
  // Registering the same type, company and plugin a second time is refused.
  EXPECT_NE(AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, 1, 1, createConstantSource, createNoParams),
            AK_Success);
  loadFromMemory(constantSourceBank());
  AkPlayingID id = AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Video_Audio"), kObject, 0,
                                              nullptr, nullptr);
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  float out[2];
  // The first captured frame after two quanta already holds the constant values.
  ASSERT_EQ(hostAudioReadCapture(out, 1), 1);
  EXPECT_NEAR(out[0], 0.25f, 1e-4);
  EXPECT_NEAR(out[1], -0.25f, 1e-4);
  AK::SoundEngine::StopPlayingID(id, 0, 4);
  // One quantum after the stop the voice is gone.
  hostAudioAdvance(kAkFramesPerQuantum);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
}

TEST_F(AudioKit, SourcePluginVoicesFollowTheBusRulesOfEveryVoice) {
  AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, 1, 1, createConstantSource, createNoParams);
  loadFromMemory(constantSourceBank());
  auto post = [](const char* name) {
    return AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString(name), kObject, 0, nullptr, nullptr);
  };
  const struct {
    const char* name;
    bool muted;
    float x;          // the object's position across the listener
    uint32_t speakers;  // SetActiveControllers mask
    float left, right;
  } cases[] = {
      {"centred", false, 0, 0x1000, 0.25f, -0.25f},
      {"master mute", true, 0, 0x1000, 0, 0},
      {"to the right", false, 10, 0x1000, 0, -0.25f},
      {"to the left", false, -10, 0x1000, 0.25f, 0},
      {"Remote speakers only", false, 0, 0x1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AkSoundPosition at{{c.x, 0, 0}, {0, 1, 0}};
    // Each case sets position, speaker mask and master mute before posting.
    AK::SoundEngine::SetPosition(kObject, at, 1);
    AK::SoundEngine::Wii::SetActiveControllers(kObject, c.speakers);
    post(c.muted ? "Mute_Master_Audio_Bus" : "UnMute_Master_Audio_Bus");
    AkPlayingID id = post("Play_Video_Audio");
    hostAudioAdvance(2 * kAkFramesPerQuantum);
    // The capture is emptied after two quanta so the frame read comes from the third, with the
    // case's settings in force: to the right the left is 0 and the right keeps -0.25; muted or
    // Remote-only both are 0.
    hostAudioClearCapture();
    hostAudioAdvance(kAkFramesPerQuantum);
    float out[2];
    ASSERT_EQ(hostAudioReadCapture(out, 1), 1);
    EXPECT_NEAR(out[0], c.left, 1e-4);
    EXPECT_NEAR(out[1], c.right, 1e-4);
    AK::SoundEngine::StopPlayingID(id, 0, 4);
    // Stop and render one quantum so the next case starts with no voice.
    hostAudioAdvance(kAkFramesPerQuantum);
  }
}

}  // namespace

namespace {

// Holds the audio thread inside a notification callback (the kit's lock is
// released there) until the test lets it go.
struct AudioHold {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, released = false;
  // Returns only once the callback has set held.
  bool waitHeld() {
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [&] { return held; });
    return true;
  }
  void release() {
    std::lock_guard<std::mutex> l(lock);
    released = true;
    changed.notify_all();
  }
};
// Runs on the audio thread inside the callback: marks held, wakes the test and blocks until
// release.
void holdAudio(uint32_t, AkCallbackInfo* info) {
  auto* h = static_cast<AudioHold*>(info->pCookie);
  std::unique_lock<std::mutex> l(h->lock);
  h->held = true;
  h->changed.notify_all();
  h->changed.wait(l, [&] { return h->released; });
}

// A thread inside hostAudioAdvance and a wait for its return (a lost wake-up
// hangs it: the test runner's timeout, never a clock that a busy machine beats).
struct Advancer {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  // Declared last, so the lock, condition and flag the thread uses exist before it starts.
  std::thread thread;
  explicit Advancer(int frames)
      : thread([this, frames] {
          // Blocks this thread until the quanta are rendered or its credit is dropped.
          hostAudioAdvance(frames);
          std::lock_guard<std::mutex> l(lock);
          done = true;
          changed.notify_all();
        }) {}
  bool returned() {
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [&] { return done; });
    return true;
  }
};

}  // namespace

// The audio thread is held in the first quantum's notification, so the other
// thread is known to be waiting with one quantum of credit still unspent when
// the clock's state is thrown away under it: by a clock switch, or by a
// restart (whose Term waits for the held audio thread, so the waiter has to
// return before the audio thread is let go).
TEST_F(AudioKit, AdvanceReturnsWhenItsCreditIsDroppedUnderIt) {
  loadFromMemory(CSoundBankWriter("B").playEvent("Play_Line", writeToneWav(440, 0.5, 0.5, 24000)).bytes());
  const struct {
    const char* name;
    void (*drop)();
  } cases[] = {
      {"manual clock set again", [] { hostAudioSetManualClock(true); }},
      {"kit restarted", [] {
         AK::SoundEngine::Term();
         AkInitSettings init;
         AkPlatformInitSettings platform;
         AK::SoundEngine::GetDefaultInitSettings(init);
         AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
         EXPECT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioHold hold;
    // The duration callback comes in the first quantum and holds the audio thread there.
    ASSERT_NE(AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Line"), kObject, AK_Duration,
                                         holdAudio, &hold),
              AK_INVALID_PLAYING_ID);
    // Started only after the event is posted; it blocks inside hostAudioAdvance.
    Advancer waiter(2 * kAkFramesPerQuantum);
    bool held = hold.waitHeld();
    EXPECT_TRUE(held);
    std::thread drop;
    // The drop runs on its own thread because the restart's Term waits for the held audio thread.
    if (held) drop = std::thread(c.drop);
    // The waiter must return while the audio thread is still held; only then is it released.
    bool returned = waiter.returned();
    EXPECT_TRUE(returned) << "hostAudioAdvance missed the dropped credit";
    hold.release();
    if (drop.joinable()) drop.join();
    if (!returned) hostAudioAdvance(2 * kAkFramesPerQuantum);  // let it out to join
    waiter.thread.join();
    // Stop everything and render one quantum so the next case starts with no voice.
    AK::SoundEngine::StopAll();
    hostAudioAdvance(kAkFramesPerQuantum);
  }
}
