/*
 * Runs the Wwise sound kit for the engine. Start-up builds the kit on a heap taken from engine
 * memory, then loads banks and registers fixed game objects. Banks load by name, with the caller
 * waiting on the kit's bank thread, or from package streams. Actors and other owners are mapped to
 * the kit's game object IDs, events are posted and notified instances are tracked. Parameters,
 * states, switches, music, ambience, channel volumes and environment zones are passed on to the
 * kit. The cookie sets under gCookieLock are how callbacks on the audio thread reach instances and
 * actors that may go away. init must run before any other call, and kill undoes its steps in
 * reverse order.
 */
#include "platform/sound_engine.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/quaternion.h"
#include "core/remote_heap.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "actors/wwise_environment.h"
#include "framework/actor_base.h"
#include "host/settings/sc_settings.h"
#include "core/disc_read.h"
#include "platform/sound_file_resolver.h"

// Carved from one aligned block held in wwiseHeapPtr; both are touched only under wwiseHeapMutex.
CRemoteHeap wwiseHeap;
void* wwiseHeapPtr = nullptr;
std::mutex wwiseHeapMutex;  // the kit allocates from its audio, bank and I/O threads
// Made by init and destroyed by kill, which resets it to the invalid ID.
AkMemPoolId gBankMemoryPoolId = AK_INVALID_POOL_ID;
// Made once by the first init; kill leaves it in place.
MutexHandle streamingMutex = nullptr;
bool bAmPaused = false;
// Copied from bAmPaused at the end of each pause call that runs.
bool g_bAudioPaused = false;

// Indexed by channel number when setChannelVolume sets the matching parameter, so the order must
// follow the channels, and channelCount must not exceed these five names.
const char* const kVolumeControlNames[5] = {"Effects_Volume", "Dialog_Volume", "Music_Volume", "Ambience_Volume",
                                            "FMV_Volume"};

namespace {

// The single engine that gSound and gSoundBase both point to.
CSoundEngine gSoundEngine;

AK::IAkStreamMgr* gStreamManager = nullptr;

// Bank-load completion, signalled by the kit's bank thread.
std::mutex gBankLoadLock;
std::condition_variable gBankLoadSignal;

// Cookies the audio thread may still be handed: instances of notified starts
// and registered actors. The callback acts only on a cookie found here, under
// the lock; an owner withdrawing itself takes the same lock, so once it has
// returned no callback touches the owner.
std::mutex gCookieLock;
std::unordered_set<const void*> gLiveInstances;
std::unordered_set<const void*> gLiveActors;
// Kept equal to the size of gLiveInstances, so soundEngineForgetInstance can skip the lock when no
// instance is registered.
std::atomic<int> gLiveInstanceCount{0};

// Runs on the kit's bank thread, and sets the result and the done flag under one lock, so the
// waiter in loadBank sees both together.
void loadBankCallback(AkBankID, AKRESULT result, AkMemPoolId, void* cookie) {
  auto* engine = static_cast<CSoundEngine*>(cookie);
  std::lock_guard<std::mutex> lock(gBankLoadLock);
  engine->bankLoadResult = result;
  engine->bankLoadDone = true;
  gBankLoadSignal.notify_all();
}

// The bank name of a given name: file name without directory or extension, plus ".bnk".
void bankNameOf(const char* given, char* out, size_t size) {
  // Keeps what follows the last '/', '\\' or ':'; "data\\music.wem" gives "music.bnk" and "Init"
  // gives "Init.bnk", cut to size by snprintf.
  const char* base = given;
  for (const char* p = given; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  // The search starts at the base name, so dots in directory names do not count.
  const char* dot = std::strrchr(base, '.');
  int length = dot ? int(dot - base) : int(std::strlen(base));
  std::snprintf(out, size, "%.*s.bnk", length, base);
}

// removeUnused keeps these three banks loaded.
bool isGlobalBank(const char* name) {
  return __qel_stricmp(name, "Init.bnk") == 0 || __qel_stricmp(name, "Global.bnk") == 0 ||
         __qel_stricmp(name, "Global_VO.bnk") == 0;
}

AkVector akVector(const CVector& v) { return AkVector{v.x, v.y, v.z}; }

}  // namespace

CSoundEngine* gSound = &gSoundEngine;
CSoundEngineBase* gSoundBase = &gSoundEngine;

void wwiseAssertHook(const char*, const char*, int) {}

// ---- Memory hooks ------------------------------------------------------------

namespace {
// The kit's heap is made by the sound engine's start-up, or by the kit's first
// allocation in a program that starts the kit itself: its hooks always have
// the heap to draw from. Called with wwiseHeapMutex held.
void makeWwiseHeap() {
  // Only the first call allocates, so both start-up and the hooks can call it.
  if (wwiseHeapPtr) return;
  wwiseHeapPtr = ourMemAlign2(32, kWwiseHeapSize);
  if (!wwiseHeapPtr) GTFO("[CSoundEngine::init] Unable to allocate Wwise heap size: %d ", kWwiseHeapSize);
  wwiseHeap.init(reinterpret_cast<uintptr_t>(wwiseHeapPtr), kWwiseHeapSize, 32, 256);
}
}  // namespace

namespace AK {
void* AllocHook(size_t size) {
  std::lock_guard<std::mutex> lock(wwiseHeapMutex);
  makeWwiseHeap();
  // A size too large for int is treated as a failed allocation, which is fatal.
  uintptr_t block = size <= size_t(INT32_MAX) ? wwiseHeap.allocMemory(int(size)) : 0;
  if (!block) GTFO("Wwise: Mem1 Heap Unable To Allocate %d bytes!\n", int(size));
  return reinterpret_cast<void*>(block);
}
void FreeHook(void* memory) {
  std::lock_guard<std::mutex> lock(wwiseHeapMutex);
  wwiseHeap.freeMemory(reinterpret_cast<uintptr_t>(memory));
}
// Draws from the same heap as AllocHook.
void* AllocMEM2Hook(size_t size) {
  std::lock_guard<std::mutex> lock(wwiseHeapMutex);
  makeWwiseHeap();
  uintptr_t block = size <= size_t(INT32_MAX) ? wwiseHeap.allocMemory(int(size)) : 0;
  if (!block) GTFO("Wwise: Mem2Heap Unable To Allocate %d bytes!\n", int(size));
  return reinterpret_cast<void*>(block);
}
// Goes through FreeHook, which takes the heap lock.
void FreeMEM2Hook(void* memory) { FreeHook(memory); }
}  // namespace AK

// ---- Set-up and shut-down ------------------------------------------------------

CSoundEngine::CSoundEngine() {
  // A bankID of 0 marks a free slot.
  for (SLoadedBank& bank : banks) bank = SLoadedBank{{0}, 0, nullptr, 0};
  for (auto& zone : environmentZones) zone = nullptr;
  // An ID of -1 marks an entry with no owner.
  for (auto& entry : actorObjects) entry = SGameObjectEntry{nullptr, -1};
  for (auto& entry : nonActorObjects) entry = SGameObjectEntry{nullptr, -1};
  music.name[0] = ambience.name[0] = '\0';
}

bool CSoundEngine::init(const char*, bool) {
  // A second call returns true and does nothing.
  if (initialized) return true;
  {
    // The heap is made before the kit's memory manager starts, so its first allocations have
    // somewhere to go.
    std::lock_guard<std::mutex> lock(wwiseHeapMutex);
    makeWwiseHeap();
  }
  if (!streamingMutex) streamingMutex = createMutex();
  // Each failure from here on returns false and leaves initialized unset.
  AkMemSettings memory{10};
  if (AK::MemoryMgr::Init(&memory) != AK_Success) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "Could not create the Wwise memory manager");
    return false;
  }
  AkStreamMgrSettings streamSettings;
  AK::StreamMgr::GetDefaultSettings(streamSettings);
  streamSettings.uMemorySize = 0x10000;
  gStreamManager = AK::StreamMgr::Create(streamSettings);
  if (!gStreamManager) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "Could not create the Wwise streaming manager");
    return false;
  }
  // Made only when no pool exists, which is again the case after kill.
  if (gBankMemoryPoolId == AK_INVALID_POOL_ID) {
    gBankMemoryPoolId = AK::MemoryMgr::CreatePool(nullptr, kBankPoolSize, kBankPoolBlockSize, 1, 32);
    if (gBankMemoryPoolId == AK_INVALID_POOL_ID) {
      REDTEXT(DEBUG_CHANNEL_SOUND, "Could not create the bank memory pool");
      return false;
    }
    AK::MemoryMgr::SetPoolName(gBankMemoryPoolId, "Bank");
  }
  AK::StreamMgr::SetFileLocationResolver(&wwiseFileResolver);
  AkDeviceSettings device;
  AK::StreamMgr::GetDefaultDeviceSettings(device);
  device.uIOMemorySize = 0x80000;
  device.uGranularity = 0x8000;
  device.uSchedulerTypeFlags = AK_SCHEDULER_DEFERRED_LINED_UP;
  device.threadProperties_uStackSize = 0x4000;
  streamingDevice = AK::StreamMgr::CreateDevice(device, &wwiseIOHookDeferred);
  if (streamingDevice == AK_INVALID_DEVICE_ID) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "Could not create the Wwise streaming device");
    return false;
  }
  AkInitSettings settings;
  AkPlatformInitSettings platform;
  AK::SoundEngine::GetDefaultInitSettings(settings);
  AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
  settings.pfnAssertHook = wwiseAssertHook;
  settings.uDefaultPoolSize = 0x100000;
  settings.uMonitorPoolSize = 0;
  settings.uMonitorQueuePoolSize = 0;
  platform.threadLEngine_uStackSize = 0x4000;
  platform.threadBankManager_uStackSize = 0x4000;
  platform.uLEngineDefaultPoolSize = 0x32000;
  platform.fLEngineDefaultPoolRatioThreshold = 0.9f;
  // Speaker setting 2 when the system sound mode is surround, otherwise 0.
  platform.eSpeakerConfig = SCGetSoundMode() == SC_SOUND_MODE_SURROUND ? 2 : 0;
  platform.uLastSetting = 0;
  if (AK::SoundEngine::Init(&settings, &platform) != AK_Success) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "Could not initialize the Wwise sound engine");
    return false;
  }
  AkMusicSettings musicSettings;
  AK::MusicEngine::GetDefaultInitSettings(musicSettings);
  if (AK::MusicEngine::Init(&musicSettings) != AK_Success) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "Could not initialize the Wwise music engine");
    return false;
  }
  // A failed plugin registration returns false without a message.
  if (AK::SoundEngine::RegisterPlugin(AkPluginTypeSource, 1, 1, CTheoraSourcePlugin::CreatePlugin,
                                      CTheoraSourcePluginParams::CreatePluginParams) != AK_Success)
    return false;
  for (CTheoraVoice& voice : theoraVoices) voice.reset();
  for (SLoadedBank& bank : banks) clearBank(bank);
  // Global.bnk is tried only after Init.bnk loads, and Global_VO.bnk only after both; a failed
  // bank does not fail init.
  if (loadBank("Init.bnk") && loadBank("Global.bnk")) loadBank("Global_VO.bnk");
  // IDs 5 and 6 are the objects that music and ambience are forced onto.
  AK::SoundEngine::RegisterGameObj(3, "Global ID");
  AK::SoundEngine::RegisterGameObj(4, "Video Playback");
  AK::SoundEngine::RegisterGameObj(5, "Music Object");
  AK::SoundEngine::RegisterGameObj(6, "Ambient Object");
  // The round-robin IDs are registered up front, so chooseGameObject can hand them out without
  // registering.
  for (int id = kFirstRoundRobinObject; id < kFirstRoundRobinObject + kRoundRobinObjectCount; ++id) {
    char name[32];
    std::snprintf(name, sizeof name, "Round Robin ID #%d", id);
    AK::SoundEngine::RegisterGameObj(AkGameObjectID(id), name);
  }
  // Blocks until the speakers stop answering retry.
  controllerSpeakerEnable();
  initialized = true;
  return true;
}

void CSoundEngine::kill() {
  // Sounds are stopped before their game objects are unregistered.
  stopAllInstances(nullptr, false);
  AK::SoundEngine::Wii::DeactivateRemoteSpeakers(false);
  AK::SoundEngine::UnregisterAllGameObj();
  {
    // Actors are dropped from the cookie set under the lock, so later markers and beats no longer
    // reach them.
    std::lock_guard<std::mutex> lock(gCookieLock);
    gLiveActors.clear();
  }
  for (auto& entry : actorObjects) entry = SGameObjectEntry{nullptr, -1};
  // Banks, music engine, sound engine, device, stream manager, pool and memory manager are torn
  // down in reverse order of init, and the heap block goes last.
  AK::SoundEngine::ClearBanks();
  AK::MusicEngine::Term();
  AK::SoundEngine::Term();
  AK::StreamMgr::SetFileLocationResolver(nullptr);
  if (streamingDevice != AK_INVALID_DEVICE_ID) AK::StreamMgr::DestroyDevice(streamingDevice);
  streamingDevice = AK_INVALID_DEVICE_ID;
  if (gStreamManager) gStreamManager->Destroy();
  gStreamManager = nullptr;
  if (gBankMemoryPoolId != AK_INVALID_POOL_ID) AK::MemoryMgr::DestroyPool(gBankMemoryPoolId);
  gBankMemoryPoolId = AK_INVALID_POOL_ID;
  AK::MemoryMgr::Term();
  {
    std::lock_guard<std::mutex> lock(wwiseHeapMutex);
    wwiseHeap.kill();
    if (wwiseHeapPtr) ourFree2(wwiseHeapPtr);
    wwiseHeapPtr = nullptr;
  }
  initialized = false;
}

// ---- Banks ---------------------------------------------------------------------

void CSoundEngine::clearBank(SLoadedBank& bank) { bank = SLoadedBank{{0}, 0, nullptr, 0}; }

// Only used slots are compared, and case is ignored.
SLoadedBank* CSoundEngine::findBank(const char* bankName) {
  for (SLoadedBank& bank : banks)
    if (bank.bankID != 0 && __qel_stricmp(bank.name, bankName) == 0) return &bank;
  return nullptr;
}

// Steps shared by both loads: the length limit, an existing slot (returned
// with its ID set), a free slot (returned empty) or null after reporting.
SLoadedBank* CSoundEngine::claimBank(const char* bankName, const char* givenName) {
  // Measured after bankNameOf, so directories do not count against the limit.
  if (std::strlen(bankName) > size_t(kMaxBankNameLength)) {
    REDTEXT(DEBUG_CHANNEL_SOUND,
            "CSoundEngine::loadBank() Unable to load sound bank %s\nThe file path is too long. Max(%d)\n", bankName,
            kMaxBankNameLength);
    return nullptr;
  }
  // An existing slot is found before a free one, so loading the same bank twice uses one slot.
  if (SLoadedBank* existing = findBank(bankName)) return existing;
  for (SLoadedBank& bank : banks)
    if (bank.bankID == 0) return &bank;
  REDTEXT(DEBUG_CHANNEL_SOUND, "CSoundEngine::loadBank() Unable to load sound bank %s\nOut of free slots Max(%d)\n",
          givenName, kMaxSoundBanks);
  return nullptr;
}

bool CSoundEngine::loadBank(const char* name) {
  if (!name || !*name) return false;
  char bankName[256];
  bankNameOf(name, bankName, sizeof bankName);
  SLoadedBank* slot = claimBank(bankName, name);
  if (!slot) return false;
  // A bank already loaded returns true with no reload; there is no load count, so one unloadBank
  // removes it however many loads came first.
  if (slot->bankID != 0) return true;
  // At most 32 characters of the name are stored.
  std::snprintf(slot->name, sizeof slot->name, "%.32s", bankName);
  slot->memory = nullptr;
  {
    std::lock_guard<std::mutex> lock(gBankLoadLock);
    // Cleared before LoadBank starts, so only this load's callback ends the wait below.
    bankLoadDone = false;
  }
  AkBankID id = 0;
  AKRESULT started = AK::SoundEngine::LoadBank(bankName, loadBankCallback, this, gBankMemoryPoolId, id);
  if (started != AK_Success) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "CSoundEngine::loadBank() Unable to start load sound bank %s  AK Error %d\n",
            bankName, started);
    clearBank(*slot);
    return false;
  }
  // The ID is stored before waiting.
  slot->bankID = id;
  // Wait for the bank thread without spinning, keeping the disc poll going.
  for (;;) {
    std::unique_lock<std::mutex> lock(gBankLoadLock);
    // Wakes every 10 ms; the disc poll runs after unlocking, so the callback can take the lock
    // meanwhile.
    if (gBankLoadSignal.wait_for(lock, std::chrono::milliseconds(10), [&] { return bankLoadDone; })) break;
    lock.unlock();
    pollDVDStatus();
  }
  // bankLoadResult was written under the lock before the done flag was set, so reading it here
  // sees this load's result.
  if (bankLoadResult != AK_Success) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "CSoundEngine::loadBank() Unable to load sound bank %s  AK Error %d\n", bankName,
            bankLoadResult);
    clearBank(*slot);
    return false;
  }
  return true;
}

bool CSoundEngine::loadBank(const char* name, CInStream& stream) {
  char bankName[256];
  bankNameOf(name ? name : "", bankName, sizeof bankName);
  SLoadedBank* slot = claimBank(bankName, name ? name : "");
  if (!slot) return false;
  if (slot->bankID != 0) return true;
  uint8_t word[4];
  if (stream.read(word, 4) != 4) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "CSoundEngine::loadBank() Unable to load sound bank %s\nThe bank data is short\n",
            bankName);
    return false;
  }
  // The stream starts with a four-byte little-endian length: bytes 00 10 00 00 give 4096.
  uint32_t count = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
  std::snprintf(slot->name, sizeof slot->name, "%.32s", bankName);
  // A zero length, or one larger than the whole bank pool, is refused before anything is
  // allocated.
  void* block = count > 0 && count <= uint32_t(kBankPoolSize) ? AK::MemoryMgr::Malign(gBankMemoryPoolId, count, 32)
                                                              : nullptr;
  if (!block) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "CSoundEngine::loadBank() Unable to load sound bank %s\nOut of wwise memory\n",
            bankName);
    clearBank(*slot);
    return false;
  }
  AKRESULT result = AK_Fail;
  AkBankID id = 0;
  // A short read leaves the result at AK_Fail, so the block is freed and the slot cleared.
  if (stream.read(block, int(count)) == int(count)) result = AK::SoundEngine::LoadBank(block, count, id);
  if (result != AK_Success) {
    REDTEXT(DEBUG_CHANNEL_SOUND, "CSoundEngine::loadBank() Unable to load sound bank %s  AK Error %d\n", bankName,
            result);
    AK::MemoryMgr::Falign(gBankMemoryPoolId, block);
    clearBank(*slot);
    return false;
  }
  slot->bankID = id;
  // The block stays allocated until unloadBank hands it back to the pool.
  slot->memory = block;
  slot->size = int(count);
  return true;
}

bool CSoundEngine::unloadBank(const char* name) {
  if (!name) return false;
  char bankName[256];
  bankNameOf(name, bankName, sizeof bankName);
  SLoadedBank* slot = findBank(bankName);
  if (!slot) return false;
  // The block is freed and the slot cleared even when the kit's unload fails; the return value
  // only reports that failure.
  AKRESULT result = AK::SoundEngine::UnloadBank(slot->bankID);
  if (slot->memory) AK::MemoryMgr::Falign(gBankMemoryPoolId, slot->memory);
  clearBank(*slot);
  return result == AK_Success;
}

// Script handles and prepared events are released before the banks they may use are unloaded.
void CSoundEngine::removeUnused() {
  releaseScriptHandles();
  AK::SoundEngine::ClearPreparedEvents();
  for (SLoadedBank& bank : banks)
    if (bank.bankID != 0 && !isGlobalBank(bank.name)) unloadBank(bank.name);
}

// The result is ignored; a failure has already been reported by loadBank.
void packageHandler__bnk(int, const char* name, CInStream& stream) { gSound->loadBank(name, stream); }

// ---- Game objects --------------------------------------------------------------

int CSoundEngine::actorObjectID(const void* owner) const {
  if (!owner) return -1;
  for (const SGameObjectEntry& entry : actorObjects)
    if (entry.owner == owner) return entry.id;
  return -1;
}

int CSoundEngine::nonActorObjectID(const void* owner) const {
  if (!owner) return -1;
  for (const SGameObjectEntry& entry : nonActorObjects)
    if (entry.owner == owner) return entry.id;
  return -1;
}

// Checked in order: the forced object, then the actor's ID, then the non-actor ID, then the next
// round-robin ID, which wraps back to kFirstRoundRobinObject on reaching kFirstActorObject.
int CSoundEngine::chooseGameObject(const void* owner) {
  if (forcedGameObject != -1) return forcedGameObject;
  int id = actorObjectID(owner);
  if (id == -1) id = nonActorObjectID(owner);
  if (id != -1) return id;
  id = nextRoundRobinObject++;
  if (nextRoundRobinObject >= kFirstActorObject) nextRoundRobinObject = kFirstRoundRobinObject;
  return id;
}

bool CSoundEngine::registerActorGameObject(CActorBase* actor, const char* name) {
  // An actor already registered returns true. A new one also enters gLiveActors, so its markers
  // and beats reach it.
  if (actorObjectID(actor) != -1) return true;
  for (int i = 0; i < kMaxActorGameObjects; ++i) {
    if (actorObjects[i].owner) continue;
    actorObjects[i] = SGameObjectEntry{actor, kFirstActorObject + i};
    AK::SoundEngine::RegisterGameObj(AkGameObjectID(actorObjects[i].id), name);
    std::lock_guard<std::mutex> lock(gCookieLock);
    gLiveActors.insert(actor);
    return true;
  }
  return false;
}

bool CSoundEngine::registerNonActorGameObject(const void* owner, const char* name) {
  if (nonActorObjectID(owner) != -1) return true;
  for (int i = 0; i < kMaxNonActorGameObjects; ++i) {
    if (nonActorObjects[i].owner) continue;
    nonActorObjects[i] = SGameObjectEntry{owner, kFirstNonActorObject + i};
    // Non-actors do not enter gLiveActors; the result reflects only the kit's registration.
    return AK::SoundEngine::RegisterGameObj(AkGameObjectID(nonActorObjects[i].id), name) == AK_Success;
  }
  return false;
}

void CSoundEngine::unregisterActorGameObject(CActorBase* actor) {
  for (SGameObjectEntry& entry : actorObjects) {
    // A null actor matches no entry, though the erase below still runs.
    if (!actor || entry.owner != actor) continue;
    AK::SoundEngine::UnregisterGameObj(AkGameObjectID(entry.id));
    entry = SGameObjectEntry{nullptr, -1};
  }
  std::lock_guard<std::mutex> lock(gCookieLock);
  gLiveActors.erase(actor);  // later markers and beats of its events are dropped
}

void CSoundEngine::unregisterNonActorGameObject(const void* owner) {
  for (SGameObjectEntry& entry : nonActorObjects) {
    if (!owner || entry.owner != owner) continue;
    AK::SoundEngine::UnregisterGameObj(AkGameObjectID(entry.id));
    entry = SGameObjectEntry{nullptr, -1};
  }
}

int CSoundEngine::getGameObjectIDForNonActor(const void* owner) { return nonActorObjectID(owner); }

void CSoundEngine::setPositionAndOrientationForNonActorGameObject(const void* owner, const CVector& position,
                                                                  const CVector& orientation) {
  int id = nonActorObjectID(owner);
  if (id == -1) return;
  AK::SoundEngine::SetPosition(AkGameObjectID(id), AkSoundPosition{akVector(position), akVector(orientation)}, 0xFF);
}

// ---- Frame, listener, stop, pause, mute -----------------------------------------

void CSoundEngine::process(float) {
  // Does nothing until the kit has started.
  if (!AK::SoundEngine::IsInitialized()) return;
  for (const SGameObjectEntry& entry : actorObjects) {
    if (!entry.owner) continue;
    const auto* actor = static_cast<const CActorBase*>(entry.owner);
    // Each registered actor's position goes to the kit before the frame is rendered.
    AkSoundPosition placed{akVector(actor->pos), akVector(orient2Delta(actor->orient))};
    AK::SoundEngine::SetPosition(AkGameObjectID(entry.id), placed, 0xFF);
  }
  AK::SoundEngine::RenderAudio();
}

void CSoundEngine::setListener(const CVector& position, const CVector&, const CEulerAngles& angles, int) {
  float sp = std::sin(angles.pitch), cp = std::cos(angles.pitch);
  float sh = std::sin(angles.heading), ch = std::cos(angles.heading);
  float sb = std::sin(angles.bank), cb = std::cos(angles.bank);
  AkListenerPosition listener;
  // With all angles 0 the front is (0, 0, 1) and the top (0, 1, 0); a heading of a quarter turn
  // swings the front to (1, 0, 0).
  listener.OrientationFront = AkVector{sh * cp, -sp, ch * cp};
  listener.OrientationTop = AkVector{sh * sp * cb - ch * sb, cb * cp, ch * sp * cb + sh * sb};
  listener.Position = akVector(position);
  AK::SoundEngine::SetListenerPosition(listener, 0);
}

void CSoundEngine::stop() {
  // Checked against initialized, unlike stopAllInstances, which kill calls directly.
  if (initialized) AK::SoundEngine::StopAll(AK_INVALID_GAME_OBJECT);
}

void CSoundEngine::stopAllInstances(CActorBase* owner, bool) {
  if (!owner) {
    AK::SoundEngine::StopAll(AK_INVALID_GAME_OBJECT);
    return;
  }
  int id = actorObjectID(owner);
  // An owner without a registered object stops nothing.
  if (id != -1) AK::SoundEngine::StopAll(AkGameObjectID(id));
}

void CSoundEngine::pause(bool doPause, bool) {
  if (!initialized) return;
  // The events go out only on a change, so calling pause(true) twice posts Pause_Audio once.
  if (doPause && !bAmPaused) {
    bAmPaused = true;
    soundEventGlobal("Pause_Audio");
  } else if (!doPause && bAmPaused) {
    bAmPaused = false;
    soundEventGlobal("Unpause_Audio");
  }
  g_bAudioPaused = bAmPaused;
}

void CSoundEngine::setMute(bool mute) {
  // The flag is stored and the event posted even before init.
  muted = mute;
  soundEventGlobal(mute ? "Mute_Master_Audio_Bus" : "UnMute_Master_Audio_Bus");
}

// ---- Remote speakers -------------------------------------------------------------

void controllerConnectCallback(int32_t channel, int32_t reason) {
  AK::SoundEngine::Wii::ConnectCallback(channel, reason);
}

void controllerSpeakerEnable() {
  // The speakers answer "not yet" while they start up; give them time between tries.
  while (AK::SoundEngine::Wii::ActivateRemoteSpeakers() == AK_Retry) sleepThread(0.001);
}

void controllerSpeakerDisable() { AK::SoundEngine::Wii::DeactivateRemoteSpeakers(false); }

// ---- Events ----------------------------------------------------------------------

void CSoundEngine::applyRouting(int object, int routing) {
  // Routing 0 leaves the object's controllers as they were. Bits 2, 4, 8 and 16 become mask bits
  // 1, 2, 4 and 8, and a clear bit 32 adds 0x1000: routing 6 gives 0x1003, and routing 34 gives 1.
  if (routing == 0) return;
  uint32_t mask = 0;
  if (routing & 2) mask |= 1;
  if (routing & 4) mask |= 2;
  if (routing & 8) mask |= 4;
  if (routing & 16) mask |= 8;
  if (!(routing & 32)) mask |= 0x1000;
  AK::SoundEngine::Wii::SetActiveControllers(AkGameObjectID(object), mask);
}

HSoundInstance CSoundEngine::playSound(AkUniqueID eventID, CActorBase* owner, const char*, int routing, bool,
                                       float) {
  // A null or unregistered owner gets a round-robin object; the owner is the cookie, but the
  // callback acts on it only while it is in gLiveActors.
  int object = chooseGameObject(owner);
  applyEnvironmentForActor(owner, nullptr);
  applyRouting(object, routing);
  AkPlayingID id = AK::SoundEngine::PostEvent(eventID, AkGameObjectID(object), 0x10104,
                                              SoundInformationNotificationCallback, owner);
  return HSoundInstance(id);
}

HSoundInstance CSoundEngine::playPositionalSound(AkUniqueID eventID, const CVector& position, CActorBase* owner,
                                                 const char*, int routing, float) {
  int object = chooseGameObject(owner);
  applyEnvironmentForActor(owner, &position);
  // The orientation is always (0, 1, 0).
  AK::SoundEngine::SetPosition(AkGameObjectID(object), AkSoundPosition{akVector(position), AkVector{0, 1, 0}}, 0xFF);
  applyRouting(object, routing);
  // No callback is asked for, so this play is not tracked.
  return HSoundInstance(AK::SoundEngine::PostEvent(eventID, AkGameObjectID(object), 0, nullptr, nullptr));
}

void CSoundEngine::playNotifiedPositionalSound(AkUniqueID eventID, const CVector& position, HSoundInstance& instance,
                                               uint32_t flags, CActorBase* owner) {
  int object = chooseGameObject(owner);
  AK::SoundEngine::SetPosition(AkGameObjectID(object), AkSoundPosition{akVector(position), AkVector{0, 1, 0}}, 0xFF);
  applyEnvironmentForActor(owner, &position);
  // Posted under the registry lock: no notification can look at the instance
  // before its playing ID is in place.
  std::lock_guard<std::mutex> lock(gCookieLock);
  AkPlayingID id =
      AK::SoundEngine::PostEvent(eventID, AkGameObjectID(object), flags, SoundInformationNotificationCallback, &instance);
  // Written even when posting fails, so an ID of 0 replaces any earlier one; the count rises only
  // when the instance is new to the set.
  instance.playingID = id;
  if (id != 0) {
    instance.playing = true;
    instance.eventID = eventID;
    if (gLiveInstances.insert(&instance).second) ++gLiveInstanceCount;
  }
}

void CSoundEngine::playTrackedSound(AkUniqueID eventID, HSoundInstance& instance, CActorBase* owner) {
  int object = chooseGameObject(owner);
  applyEnvironmentForActor(owner, nullptr);
  std::lock_guard<std::mutex> lock(gCookieLock);
  AkPlayingID id = AK::SoundEngine::PostEvent(eventID, AkGameObjectID(object),
                                              AK_EndOfEvent | AK_Duration | AK_EnableGetSourcePlayPosition,
                                              SoundInformationNotificationCallback, &instance);
  instance.playingID = id;
  if (id != 0) {
    instance.playing = true;
    instance.eventID = eventID;
    if (gLiveInstances.insert(&instance).second) ++gLiveInstanceCount;
  }
}

// An ID of 0 means nothing was started.
bool CSoundEngine::getPlaybackTime(const HSoundInstance& instance, float& seconds) {
  AkTimeMs position = 0;
  const uint32_t id = instance.playingID;
  if (id == 0 || AK::SoundEngine::GetSourcePlayPosition(id, &position, true) != AK_Success) return false;
  // The position comes in milliseconds: 2500 gives 2.5 seconds.
  seconds = float(position) / 1000.0f;
  return true;
}

void CSoundEngine::SoundInformationNotificationCallback(uint32_t type, AkCallbackInfo* info) {
  // A null cookie is ignored.
  if (!info->pCookie) return;
  std::lock_guard<std::mutex> lock(gCookieLock);
  if (type == AK_EndOfEvent || type == AK_Duration) {
    if (!gLiveInstances.count(info->pCookie)) return;
    auto* instance = static_cast<HSoundInstance*>(info->pCookie);
    // A notification from an earlier play of the same instance carries another ID and is dropped.
    if (instance->playingID != info->playingID) return;
    if (type == AK_Duration) {
      // Milliseconds to seconds, as above.
      instance->length = float(info->iDuration) / 1000.0f;
    } else {
      // After end of event the instance leaves the set, so later notifications for it are ignored.
      instance->setIsPlaying(false);
      if (gLiveInstances.erase(instance)) --gLiveInstanceCount;
    }
    return;
  }
  // Markers and beats reach only actors still registered.
  if (!gLiveActors.count(info->pCookie)) return;
  auto* actor = static_cast<CActorBase*>(info->pCookie);
  if (type == AK_Marker) actor->soundMarkerCallback(info->strLabel ? info->strLabel : "");
  else if (type == AK_MusicSyncBeat) actor->soundBeatCallback();
}

// Withdraws an instance from the registry (its destructor and assignment).
void soundEngineForgetInstance(const HSoundInstance* instance) {
  // An unlocked read of the atomic count skips the lock when the set is empty.
  if (gLiveInstanceCount.load() == 0) return;
  std::lock_guard<std::mutex> lock(gCookieLock);
  if (gLiveInstances.erase(instance)) --gLiveInstanceCount;
}

HSoundInstance CSoundEngine::prepareSound(HSound& sound, const char* name, int routing, bool, float) {
  // Passes the routing through; the other arguments are fixed, whatever the caller gave.
  return startSound(sound, name, routing, false, 0.0f, false);
}

// ---- Parameters, states, switches ----------------------------------------------

void CSoundEngine::setParameter(const char* name, float value, CActorBase* actor) {
  int id = actorObjectID(actor);
  // A null or unregistered actor sets the parameter globally.
  AK::SoundEngine::SetRTPCValue(name, value, id != -1 ? AkGameObjectID(id) : AK_INVALID_GAME_OBJECT, 0,
                                AkCurveInterpolation_Linear);
}

void CSoundEngine::setState(const char* group, const char* state) {
  if (group && state) AK::SoundEngine::SetState(group, state);
}

bool CSoundEngine::setSwitch(const char* group, const char* value, CActorBase* actor) {
  int id = actorObjectID(actor);
  // Switches need a registered actor; false otherwise.
  if (!group || !value || id == -1) return false;
  return AK::SoundEngine::SetSwitch(group, value, AkGameObjectID(id)) == AK_Success;
}

bool CSoundEngine::setMusicSwitch(const char* group, const char* value) {
  // Object 5 is registered by init for music.
  return group && value && AK::SoundEngine::SetSwitch(group, value, 5) == AK_Success;
}

bool CSoundEngine::setAmbienceSwitch(const char* group, const char* value) {
  // Object 6 is registered by init for ambience.
  return group && value && AK::SoundEngine::SetSwitch(group, value, 6) == AK_Success;
}

// ---- Music and ambience ------------------------------------------------------------

void CSoundEngine::setBackground(SBackgroundSound& record, int object, const char* name) {
  // A null or empty name stops and releases the current sound and clears the stored name.
  if (!name || !*name) {
    record.instance.stop();
    record.instance = 0;
    record.sound.release();
    record.name[0] = '\0';
    return;
  }
  // The forced object makes chooseGameObject return the music or ambience ID during this start
  // only.
  forcedGameObject = object;
  record.sound.cache(name);
  record.instance = record.sound.start(static_cast<CActorBase*>(nullptr));
  forcedGameObject = -1;
  // The name is cut to fit the record.
  std::snprintf(record.name, sizeof record.name, "%s", name);
}

void CSoundEngine::setMusic(const char* name) { setBackground(music, 5, name); }
void CSoundEngine::setAmbience(const char* name) { setBackground(ambience, 6, name); }

void CSoundEngine::startMusic() {
  // Only an active instance that has stopped is started again.
  if (!music.instance.isActive() || music.instance.isPlaying()) return;
  forcedGameObject = 5;
  music.instance.start();
  forcedGameObject = -1;
}

void CSoundEngine::startAmbience() {
  if (!ambience.instance.isActive() || ambience.instance.isPlaying()) return;
  forcedGameObject = 6;
  ambience.instance.start();
  forcedGameObject = -1;
}

void CSoundEngine::stopMusic() {
  if (music.instance.isActive()) music.instance.stop();
}

void CSoundEngine::stopAmbience() {
  if (ambience.instance.isActive()) ambience.instance.stop();
}

// ---- Mixing channels -----------------------------------------------------------------

float CSoundEngine::getChannelVolume(int channel) {
  // A channel out of range reads as 0.
  return channel >= 0 && channel < channelCount ? channels[channel].volume : 0.0f;
}

void CSoundEngine::setChannelVolume(int channel, float volume) {
  if (channel < 0 || channel >= channelCount) return;
  channels[channel].volume = volume;
  // The parameter gets base times volume: base 0.8 with volume 0.5 sends 0.4.
  setParameter(kVolumeControlNames[channel], getCurrentChannelVolume(channel), nullptr);
}

void CSoundEngine::setDefaultChannelVolumes() {
  for (int channel = 0; channel < channelCount; ++channel) setChannelVolume(channel, channels[channel].defaultVolume);
}

float CSoundEngine::getCurrentChannelVolume(int channel) {
  if (channel < 0 || channel >= channelCount) return 0.0f;
  return channels[channel].baseVolume * channels[channel].volume;
}

// ---- Environments ------------------------------------------------------------------------

bool CSoundEngine::registerEnvironmentObject(CWwiseEnvironment* zone) {
  // A zone already listed returns true; otherwise it takes the first empty slot, and a full list
  // returns false.
  for (CWwiseEnvironment* entry : environmentZones)
    if (entry == zone) return true;
  for (CWwiseEnvironment*& entry : environmentZones)
    if (!entry) return entry = zone, true;
  return false;
}

void CSoundEngine::unregisterEnvironmentObject(CWwiseEnvironment* zone) {
  for (CWwiseEnvironment*& entry : environmentZones)
    if (entry == zone) entry = nullptr;
}

void CSoundEngine::applyEnvironmentForActor(const void* owner, const CVector* position) {
  if (!owner) return;
  CVector point;
  if (position) {
    point = *position;
  } else {
    // Without a position, only a registered actor has its own position used; anything else
    // returns.
    if (actorObjectID(owner) == -1) return;
    point = static_cast<const CActorBase*>(owner)->pos;
  }
  SoundEnvironmentValue collected[4];
  int count = 0;
  for (CWwiseEnvironment* zone : environmentZones) {
    // Only zones whose codePoint gives 0 for the point contribute.
    if (!zone || zone->codePoint(point) != 0) continue;
    SoundEnvironmentValue values[4] = {};
    zone->vGetEnvironmentSettings(values);
    for (const SoundEnvironmentValue& value : values) {
      // At most four values are kept across all zones; unnamed values are skipped and any beyond
      // four are dropped.
      if (count == 4 || !value.name || !*value.name) continue;
      collected[count++] = SoundEnvironmentValue{value.name, value.value, 0.0f};
    }
  }
  // With no values, four nulls go through and the kit gets a count of 0.
  setEnvironmentsValues(owner, count > 0 ? &collected[0] : nullptr, count > 1 ? &collected[1] : nullptr,
                        count > 2 ? &collected[2] : nullptr, count > 3 ? &collected[3] : nullptr);
}

void CSoundEngine::setEnvironmentsValues(const void* owner, const SoundEnvironmentValue* a,
                                         const SoundEnvironmentValue* b, const SoundEnvironmentValue* c,
                                         const SoundEnvironmentValue* d) {
  if (!owner) return;
  // The object comes from chooseGameObject, so a forced object or a registration takes effect here
  // too.
  int object = chooseGameObject(owner);
  AkEnvironmentValue values[4];
  uint32_t count = 0;
  for (const SoundEnvironmentValue* value : {a, b, c, d})
    if (value) values[count++] = AkEnvironmentValue{AK::SoundEngine::GetIDFromString(value->name), value->value};
  AK::SoundEngine::SetGameObjectEnvironmentsValues(AkGameObjectID(object), values, count);
}

void CSoundEngine::setDryLevelValue(const void* owner, float level) {
  if (!owner) return;
  AK::SoundEngine::SetGameObjectDryLevelValue(AkGameObjectID(chooseGameObject(owner)), level);
}

void CSoundEngine::setEnvironmentVolume(const char* name, float volume) {
  if (name) AK::SoundEngine::SetEnvironmentVolume(AK::SoundEngine::GetIDFromString(name), volume);
}

void CSoundEngine::bypassEnvironment(const char* name, bool bypass) {
  if (name) AK::SoundEngine::BypassEnvironment(AK::SoundEngine::GetIDFromString(name), bypass);
}

void CSoundEngine::consumeStreamingData(int speaker, int count, float* buffer) {
  // Speakers outside the channel range are ignored.
  if (speaker >= 0 && speaker < channelCount) theoraVoices[speaker].consumeData(count, buffer);
}

// ---- The scripts' sound handles, the global event post -----------------------

HSound scriptHandles[kMaxScriptHandles];
// Reset to 0 together with the handles.
int scriptHandleCount = 0;

void releaseScriptHandles() {
  scriptHandleCount = 0;
  // Every handle is released, whatever the count was.
  for (HSound& handle : scriptHandles) handle.release();
}

bool soundEventGlobal(const char* eventName) {
  HSound sound;
  // An unknown event returns false and posts nothing.
  if (!sound.find(eventName)) return false;
  // Started with no actor, so chooseGameObject gives it a round-robin object unless one is forced.
  sound.start(static_cast<CActorBase*>(nullptr));
  return true;
}
