/*
 * Drives the sound engine through the SoundEngine fixture against the host audio kit. It covers
 * initialisation, bank slots, package chunks, pooled and actor game objects, notified instances,
 * volumes, pause and switches. It also covers the file resolver with its deferred I/O hook,
 * streaming, music and the Theora source plug-in. Banks are built in memory with CSoundBankWriter
 * and tone WAVs. Output time moves only when a test calls hostAudioAdvance, so sounds end at known
 * frame counts. The plug-in tests use plain TEST and create the streaming mutex themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/audio/ak_bank_format.h"
#include "host/disc_test_tree.h"
#include "framework/actor.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "framework/sound_script.h"
#include "platform/theora_source_plugin.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"

#include "sound_fixture.h"

TEST_F(SoundEngine, InitLoadsTheGlobalBanksAndRegistersTheFixedObjects) {
  EXPECT_TRUE(gSound->isInitialized());
  // Init loads three global banks and registers 36 fixed objects, including 3, 6 and the pooled
  // 38.
  EXPECT_EQ(loadedBanks(), 3);
  EXPECT_EQ(hostAudioLoadedBankCount(), 3);
  HostAudioObjectInfo info;
  ASSERT_TRUE(hostAudioGetObject(3, &info));
  EXPECT_STREQ(info.name, "Global ID");
  ASSERT_TRUE(hostAudioGetObject(6, &info));
  EXPECT_STREQ(info.name, "Ambient Object");
  ASSERT_TRUE(hostAudioGetObject(38, &info));
  EXPECT_STREQ(info.name, "Round Robin ID #38");
  EXPECT_EQ(hostAudioRegisteredObjectCount(), 36);
  EXPECT_TRUE(hostAudioRemoteSpeakersActive());
  EXPECT_TRUE(gSound->init(nullptr, false));  // a second init changes nothing
}

TEST_F(SoundEngine, BankSlotsAreNamedByFileNameAndLimited) {
  // Slots are named by file name without folder or extension and match regardless of case, so
  // "LEVEL0" finds this slot.
  ASSERT_TRUE(gSound->loadBank("levels\\Level0.bnk"));
  EXPECT_EQ(loadedBanks(), 4);
  EXPECT_TRUE(gSound->loadBank("LEVEL0"));  // same slot, nothing loaded again
  EXPECT_EQ(loadedBanks(), 4);
  EXPECT_FALSE(gSound->loadBank(""));
  // Names are measured after ".bnk" is appended: 29 + 4 = 33 exceeds the 32 allowed.
  EXPECT_FALSE(gSound->loadBank(std::string(29, 'x').c_str()));  // 33 characters with ".bnk"
  EXPECT_TRUE(redLineContains("The file path is too long. Max(32)"));
  EXPECT_FALSE(gSound->loadBank("Missing"));  // 32 characters pass the length test; the file is absent
  EXPECT_TRUE(redLineContains("Unable to load sound bank Missing.bnk  AK Error"));
  // Level1 to Level28 add 28 slots to the three globals and Level0, filling all 32. Level30 is
  // then refused.
  for (int i = 1; i < 29; ++i) ASSERT_TRUE(gSound->loadBank(("Level" + std::to_string(i)).c_str())) << i;
  EXPECT_EQ(loadedBanks(), 32);
  EXPECT_FALSE(gSound->loadBank("Level30"));
  EXPECT_TRUE(redLineContains("Out of free slots Max(32)"));
  // removeUnused frees every slot but the three globals, and a second unload of the same bank
  // fails.
  gSound->removeUnused();
  EXPECT_EQ(loadedBanks(), 3);
  EXPECT_EQ(hostAudioLoadedBankCount(), 3);
  EXPECT_TRUE(gSound->unloadBank("Global_VO.bnk"));
  EXPECT_FALSE(gSound->unloadBank("Global_VO.bnk"));
}

// A package chunk is a little-endian 32-bit length, here 0xE8 0x03 = 1000, followed by the bank.
// Loading takes at least those bytes from the bank pool. A chunk shorter than its length is
// refused and returns its block, and unloading restores the baseline.
TEST_F(SoundEngine, PackageChunkLoadsABankFromMemoryAndRefusesShortData) {
  std::vector<uint8_t> bank = CSoundBankWriter("Chunk").playEvent("Play_Chunk", writeToneWav(300, 0.01, 0.5, 8000)).bytes();
  bank.resize(1000, 0);  // the length says 1000 bytes
  std::vector<uint8_t> chunk = {0xE8, 0x03, 0, 0};
  chunk.insert(chunk.end(), bank.begin(), bank.end());
  uint32_t baseline = AK::MemoryMgr::GetPoolUsed(gBankMemoryPoolId);  // the global banks'
  CInStreamMemory stream(chunk.data(), int(chunk.size()));
  packageHandler__bnk(0, "Chunk", stream);
  EXPECT_EQ(loadedBanks(), 4);
  EXPECT_TRUE(hostAudioIsBankLoaded(AK::SoundEngine::GetIDFromString("Chunk")));
  uint32_t used = AK::MemoryMgr::GetPoolUsed(gBankMemoryPoolId);
  EXPECT_GE(used, baseline + 1000u);

  std::vector<uint8_t> shortChunk(chunk.begin(), chunk.begin() + 500);  // length says 1000, 496 follow
  CInStreamMemory shortStream(shortChunk.data(), int(shortChunk.size()));
  EXPECT_FALSE(gSound->loadBank("Short", shortStream));
  EXPECT_EQ(loadedBanks(), 4);
  EXPECT_EQ(AK::MemoryMgr::GetPoolUsed(gBankMemoryPoolId), used);  // its block was given back
  EXPECT_TRUE(gSound->unloadBank("Chunk"));
  EXPECT_EQ(AK::MemoryMgr::GetPoolUsed(gBankMemoryPoolId), baseline);
}

TEST_F(SoundEngine, UnownedSoundsCycleThePooledObjectsAndRoutingSetsMasks) {
  HSound sound;
  ASSERT_TRUE(sound.find("Play_Accept"));
  for (int i = 0; i < 40; ++i) {
    HSoundInstance instance = sound.start(static_cast<CActorBase*>(nullptr));
    EXPECT_TRUE(instance.isActive());
    // Unowned starts cycle pooled objects 7 to 38. The 33rd start (i = 32) is posted on 7 again.
    EXPECT_EQ(hostAudioLastPostedObject(), AkGameObjectID(7 + i % 32)) << i;
  }
  struct Case {
    int routing;
    uint32_t mask;
  } cases[] = {{34, 0x1}, {2, 0x1001}, {4 | 8 | 16, 0x100E}};
  // Each routing value sets the controller mask of the object the sound was posted on.
  for (const Case& c : cases) {
    sound.start(static_cast<CActorBase*>(nullptr), nullptr, c.routing);
    HostAudioObjectInfo info;
    ASSERT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &info));
    EXPECT_EQ(info.controllerMask, c.mask) << c.routing;
  }
  HSound empty;
  EXPECT_FALSE(empty.find(""));
  EXPECT_FALSE(empty.start(static_cast<CActorBase*>(nullptr)).isActive());
}

TEST_F(SoundEngine, NotifiedStartPlaysUntilItsSamplesEnd) {
  HSound line;
  ASSERT_TRUE(line.find("Play_Line"));
  HSoundInstance instance;
  line.startNotified(CVector(0, 0, 0), instance);
  ASSERT_NE(instance.playingID.load(), 0u);
  EXPECT_TRUE(instance.isPlaying());
  // Play_Line lasts half a second. It still plays one quantum before the end, and one quantum past
  // it the instance has stopped with playingID cleared.
  hostAudioAdvance(kAkOutputRate / 2 - kAkFramesPerQuantum);
  EXPECT_TRUE(instance.isPlaying());
  EXPECT_FLOAT_EQ(instance.getLengthInSeconds(), 0.5f);
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  EXPECT_FALSE(instance.isPlaying());
  EXPECT_EQ(instance.playingID.load(), 0u);

  // Assignment copies only the playing ID.
  HSoundInstance copy;
  copy.length = 7.0f;
  HSoundInstance source(42);
  source.length = 3.0f;
  copy = source;
  EXPECT_EQ(copy.playingID.load(), 42u);
  // The target keeps its own length of 7, not the source's 3.
  EXPECT_FLOAT_EQ(copy.getLengthInSeconds(), 7.0f);
  // Stopping an instance that never played reports true.
  EXPECT_TRUE(HSoundInstance().stop());
}

TEST_F(SoundEngine, DurationNotificationSetsLengthAndStaleNotificationsAreDropped) {
  HSound line;
  ASSERT_TRUE(line.find("Play_Line"));
  HSoundInstance instance;
  line.startNotified(CVector(0, 0, 0), instance);
  AkCallbackInfo info{};
  info.pCookie = &instance;
  info.playingID = instance.playingID;
  info.iDuration = 2500;
  // Durations arrive in milliseconds, so 2500 gives 2.5 seconds.
  CSoundEngine::SoundInformationNotificationCallback(AK_Duration, &info);
  EXPECT_FLOAT_EQ(instance.getLengthInSeconds(), 2.5f);
  info.playingID = instance.playingID + 1;  // the instance was reused meanwhile
  // The playingID no longer matches the instance, so this end-of-event is ignored and the instance
  // keeps playing.
  CSoundEngine::SoundInformationNotificationCallback(AK_EndOfEvent, &info);
  EXPECT_TRUE(instance.isPlaying());

  // An instance destroyed before its event ends is no longer written to.
  auto doomed = std::make_unique<HSoundInstance>();
  line.startNotified(CVector(0, 0, 0), *doomed);
  AkCallbackInfo late{};
  late.pCookie = doomed.get();
  late.playingID = doomed->playingID;
  doomed.reset();
  CSoundEngine::SoundInformationNotificationCallback(AK_EndOfEvent, &late);  // ASan would see a write here
  // One second of output runs both half-second sounds past their end before the test stops.
  hostAudioAdvance(kAkOutputRate);
  instance.stop();
}

TEST_F(SoundEngine, ChannelVolumesDriveTheBusParameters) {
  // Channel 1 sets Dialog_Volume on the global object 3 and on pooled objects such as 7 and 38.
  // Channel 5 reads 0 here, and restoring the defaults puts Dialog_Volume back to 1.
  gSound->setChannelVolume(1, 0.5f);
  EXPECT_FLOAT_EQ(gSound->getChannelVolume(1), 0.5f);
  for (AkGameObjectID object : {3u, 7u, 38u}) EXPECT_FLOAT_EQ(hostAudioGetRTPC("Dialog_Volume", object, -1), 0.5f);
  EXPECT_FLOAT_EQ(gSound->getCurrentChannelVolume(5), 0.0f);
  gSound->setDefaultChannelVolumes();
  EXPECT_FLOAT_EQ(hostAudioGetRTPC("Dialog_Volume", 3, -1), 1.0f);
}

TEST_F(SoundEngine, PauseAndSwitchesGoThroughTheKit) {
  gSound->pause(true, false);
  // The second pause is not counted: one resume unpauses.
  gSound->pause(true, false);
  EXPECT_TRUE(hostAudioPaused());
  EXPECT_TRUE(g_bAudioPaused);
  gSound->pause(false, false);
  EXPECT_FALSE(hostAudioPaused());
  EXPECT_FALSE(g_bAudioPaused);
  CActorBase* unregistered = reinterpret_cast<CActorBase*>(&gRedLines);
  EXPECT_FALSE(gSound->setSwitch("Surface", "Wood", unregistered));
  // Registering the same actor twice succeeds. Its object is 39, the switch is set there, and
  // unregistering removes the object.
  ASSERT_TRUE(gSound->registerActorGameObject(unregistered, "Actor"));
  ASSERT_TRUE(gSound->registerActorGameObject(unregistered, "Actor"));
  EXPECT_TRUE(gSound->setSwitch("Surface", "Wood", unregistered));
  EXPECT_EQ(hostAudioGetSwitch("Surface", 39), AK::SoundEngine::GetIDFromString("Wood"));
  // Music switches go to object 5.
  EXPECT_TRUE(gSound->setMusicSwitch("Mood", "Calm"));
  EXPECT_EQ(hostAudioGetSwitch("Mood", 5), AK::SoundEngine::GetIDFromString("Calm"));
  gSound->unregisterActorGameObject(unregistered);
  HostAudioObjectInfo info;
  EXPECT_FALSE(hostAudioGetObject(39, &info));
}

TEST_F(SoundEngine, ResolverFindsFilesInTheLanguageThenThePlatformFolder) {
  AkFileDesc desc{};
  bool sync = false;
  // Init.bnk is found in the language folder first. Opening it again returns the same entry, which
  // counts its opens.
  ASSERT_EQ(wwiseFileResolver.Open("Init.bnk", AK_OpenModeRead, nullptr, sync, desc), AK_Success);
  auto* entry = static_cast<CFileLocationResolver::SEntry*>(desc.pCustomParam);
  EXPECT_STREQ(entry->info.name, "sound\\GeneratedSoundBanks\\Wii\\English(US)\\Init.bnk");
  AkFileDesc again{};
  ASSERT_EQ(wwiseFileResolver.Open("Init.bnk", AK_OpenModeRead, nullptr, sync, again), AK_Success);
  EXPECT_EQ(again.pCustomParam, desc.pCustomParam);
  // One close per open: the entry stays while the second descriptor is open.
  wwiseIOHookDeferred.Close(desc);
  EXPECT_EQ(entry->openCount, 1);
  EXPECT_STRNE(entry->info.name, "");
  wwiseIOHookDeferred.Close(again);
  EXPECT_STREQ(entry->info.name, "");

  AkFileDesc wem{};
  // A numeric ID resolves to <id>.wem in the platform folder.
  ASSERT_EQ(wwiseFileResolver.Open(AkFileID(123), AK_OpenModeRead, nullptr, sync, wem), AK_Success);
  EXPECT_STREQ(static_cast<CFileLocationResolver::SEntry*>(wem.pCustomParam)->info.name,
               "sound\\GeneratedSoundBanks\\Wii\\123.wem");
  // Relative escapes, absolute and drive paths, and absent files all fail to open.
  for (const char* outside : {"..\\..\\secret.bnk", "/etc/passwd", "c:evil.bnk", "x/../../y.bnk", "Absent.bnk"})
    EXPECT_EQ(wwiseFileResolver.Open(outside, AK_OpenModeRead, nullptr, sync, desc), AK_Fail) << outside;

  // Transfers: 100 bytes, 0x10000 bytes (two pieces), and past the end of the file.
  std::vector<uint8_t> file = writeToneWav(100, 1.5, 0.5, 32000);
  std::vector<uint8_t> out(0x10000 + 64, 0xCC);
  struct Done {
    int calls = 0;
    AKRESULT result = 0;
  } done;
  // transfer issues one deferred read into out and records each callback's call and result in
  // done.
  auto transfer = [&](uint64_t position, uint32_t size) {
    AkAsyncIOTransferInfo t{};
    t.pBuffer = out.data();
    t.uFilePosition = position;
    t.uBufferSize = t.uRequestedSize = size;
    t.pCallback = [](AkAsyncIOTransferInfo* info, AKRESULT result) {
      auto* d = static_cast<Done*>(info->pCookie);
      ++d->calls;
      d->result = result;
    };
    t.pCookie = &done;
    return wwiseIOHookDeferred.Read(wem, AkIoHeuristics{0, 50}, t);
  };
  EXPECT_EQ(transfer(0, 100), AK_Success);
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, file.begin()));
  EXPECT_EQ(out[100], 0xCC);
  // 0x10000 bytes from offset 4 must arrive contiguous in out.
  EXPECT_EQ(transfer(4, 0x10000), AK_Success);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 0x10000, file.begin() + 4));
  EXPECT_EQ(transfer(file.size() + 64, 32), AK_Fail);  // nothing to read: fails instead of looping
  EXPECT_EQ(done.result, AK_Fail);
  wwiseIOHookDeferred.Close(wem);

  AkDeviceDesc device;
  // The device ID is the one the engine keeps as its streaming device, and the name's first
  // character is 'D'.
  wwiseIOHookDeferred.GetDeviceDesc(device);
  EXPECT_EQ(device.deviceID, gSound->streamingDevice);
  EXPECT_EQ(device.uStringSize, 9u);
  EXPECT_EQ(device.szDeviceName[0], u'D');
}

TEST_F(SoundEngine, StreamedSoundsAreReadThroughTheResolver) {
  SoundBankMedium m;
  m.id = 77;
  m.kind = kAkMediaStreamed;
  m.fileID = 123;
  SoundBankEvent e;
  e.name = "Play_Streamed";
  e.mediaID = 77;
  std::vector<uint8_t> bank = CSoundBankWriter("Streams").medium(m).event(e).bytes();
  // Only the low two length bytes are set, which holds while the bank stays under 65,536 bytes.
  std::vector<uint8_t> chunk = {uint8_t(bank.size()), uint8_t(bank.size() >> 8), 0, 0};
  chunk.insert(chunk.end(), bank.begin(), bank.end());
  CInStreamMemory stream(chunk.data(), int(chunk.size()));
  ASSERT_TRUE(gSound->loadBank("Streams", stream));
  HSound sound;
  ASSERT_TRUE(sound.find("Play_Streamed"));
  HSoundInstance instance;
  sound.startNotified(CVector(0, 0, 0), instance);
  // The kit's I/O thread reads the file through the resolver while the mix
  // goes on without it: once it is in, the first quantum reports its length.
  hostAudioWaitStreamIdle();
  hostAudioAdvance(kAkFramesPerQuantum);
  // The instance reports the 1.5-second length of 123.wem.
  EXPECT_FLOAT_EQ(instance.getLengthInSeconds(), 1.5f);
  // Two seconds of output outlasts the 1.5-second file.
  hostAudioAdvance(2 * kAkOutputRate);
  EXPECT_FALSE(instance.isPlaying());
}

TEST_F(SoundEngine, MusicStopsWhenSetToNothing) {
  // setMusic posts the event on object 5 and keeps its name. Passing nullptr stops it and clears
  // the name, so startMusic has nothing left to start.
  gSound->setMusic("Play_Line");
  EXPECT_EQ(hostAudioLastPostedObject(), 5u);
  EXPECT_STREQ(gSound->music.name, "Play_Line");
  EXPECT_TRUE(gSound->music.instance.isActive());
  gSound->setMusic(nullptr);
  EXPECT_FALSE(gSound->music.instance.isActive());
  EXPECT_STREQ(gSound->music.name, "");
  gSound->startMusic();
  EXPECT_FALSE(gSound->music.instance.isActive());
}

TEST(TheoraSourcePlugin, SilenceWithoutQueuedBuffersInAnyBufferLength) {
  if (!streamingMutex) streamingMutex = createMutex();  // made by the engine's set-up
  std::vector<int16_t> samples(2 * 3000, 123);
  AkAudioBuffer buffer{0x3, 3000, 0, 0, samples.data()};
  CTheoraSourcePlugin plugin;
  // With nothing queued, all 3000 frames of the two-channel buffer become silence and are reported
  // ready.
  plugin.Execute(&buffer);  // longer than the plug-in's 1024-sample scratch
  EXPECT_EQ(buffer.uValidFrames, 3000);
  EXPECT_EQ(buffer.eState, AK_DataReady);
  for (int16_t s : samples) ASSERT_EQ(s, 0);
  AkAudioFormat format{};
  EXPECT_EQ(plugin.Init(nullptr, nullptr, nullptr, format), AK_Success);
  // Init reports 44100 Hz and channel mask 0x3.
  EXPECT_EQ(format.uSampleRate, 44100u);
  EXPECT_EQ(format.uChannelMask, 0x3u);
}

TEST(TheoraSourcePlugin, VoiceReadsQueuedBuffersInOrderAndFreesThem) {
  if (!streamingMutex) streamingMutex = createMutex();
  float first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
  CTheoraVoice voice;
  voice.bufferBytes = 16;
  voice.bufferCount = 2;
  voice.queuedBuffers[0] = first;
  voice.queuedBuffers[1] = second;
  float out[10];
  // Reads 10 floats from two 16-byte buffers of 4 floats each, in queue order, and pads the last 2
  // with zeros. Each drained buffer moves to the free list, so releasing one again returns false.
  voice.consumeData(10, out);
  const float expected[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(voice.freeBuffers[0], first);
  EXPECT_EQ(voice.freeBuffers[1], second);
  EXPECT_EQ(voice.queuedBuffers[0], nullptr);
  EXPECT_FALSE(voice.releaseBuffer(first));
}

namespace {
// An actor that records what the sound engine tells it.
class CListeningActor : public CActor {
public:
  void soundMarkerCallback(const char* label) override { markers.push_back(label); }
  void soundBeatCallback() override { ++beats; }
  // Markers are kept in arrival order and beats are counted, so both can be checked after
  // advancing.
  std::vector<std::string> markers;
  int beats = 0;
};
}  // namespace

// The sound engine reads an actor's placement itself, and calls its marker
// and beat callbacks for events posted on it.
TEST_F(SoundEngine, ActorsArePlacedAndHearTheirMarkersAndBeats) {
  SoundBankEvent song;
  song.name = "Play_Song";
  song.mediaID = 77;
  song.tempo = 240.0f;   // a beat every 0.25 s
  // Both markers must arrive within the first half second of playback.
  song.markers = {{100, "verse"}, {300, "chorus"}};
  std::vector<uint8_t> bank =
      CSoundBankWriter("Songs").medium({77, kAkMediaEmbedded, writeToneWav(220, 1.0, 0.5, 24000)}).event(song).bytes();
  const uint32_t length = uint32_t(bank.size());
  // Unlike the Streams chunk, this one writes all four length bytes, little-endian.
  std::vector<uint8_t> chunk = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  chunk.insert(chunk.end(), bank.begin(), bank.end());
  CInStreamMemory stream(chunk.data(), int(chunk.size()));
  packageHandler__bnk(0, "Songs", stream);

  CListeningActor actor;
  actor.pos.set(10, 20, 30);
  ASSERT_TRUE(gSound->registerActorGameObject(&actor, "Listener"));
  // One process step copies the actor's pos into its game object, found by scanning actorObjects.
  gSound->process(1.0f / 30.0f);
  HostAudioObjectInfo info{};
  int object = -1;
  for (const SGameObjectEntry& entry : gSound->actorObjects)
    if (entry.owner == &actor) object = entry.id;
  ASSERT_TRUE(hostAudioGetObject(AkGameObjectID(object), &info));
  EXPECT_FLOAT_EQ(info.position.Position.X, 10.0f);
  EXPECT_FLOAT_EQ(info.position.Position.Z, 30.0f);

  HSound sound;
  ASSERT_TRUE(sound.find("Play_Song"));
  sound.start(&actor);
  hostAudioAdvance(kAkOutputRate / 2);
  EXPECT_EQ(actor.markers, (std::vector<std::string>{"verse", "chorus"}));
  // At one beat per 0.25 s, half a second must give at least one beat.
  EXPECT_GE(actor.beats, 1);
  // Unregistered before the local actor is destroyed.
  gSound->unregisterActorGameObject(&actor);
}
