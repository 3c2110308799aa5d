#pragma once
// The sound engine: one CSoundEngine reached through gSound and, as its
// interface, gSoundBase. It brings the audio kit up inside a heap of its
// own, loads banks, gives sound-making owners kit game objects, posts events,
// forwards parameters, states, switches and environments, keeps the music and
// ambience events, maps five mixing channels onto kit parameters, places the
// listener and pauses and mutes.
//
// Game object IDs: 3 "Global ID", 4 "Video Playback", 5 "Music Object",
// 6 "Ambient Object", 7-38 "Round Robin ID #%d" (handed out in turn to sounds
// without a registered owner), 39-678 actors, 679-934 other owners.
//
// Threads: everything runs on the calling (main) thread except the kit's
// callbacks. Notifications reach only live cookies: instances of notified
// starts until they end or are destroyed, and registered actors until they
// unregister (see the registry in sound_engine.cpp).

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"
#include "platform/theora_source_plugin.h"
#include "core/thread.h"

class CActorBase;
class CWwiseEnvironment;
class CIniFile;
class CDevMenuNode;
class CDisplayList;
class COutStream;
class CInStream;

class CSoundEngineBase {
public:
  virtual ~CSoundEngineBase() {}
  virtual bool init(const char* name, bool flag) = 0;
  virtual void kill() = 0;
  virtual bool isInitialized() = 0;
  virtual void readIni(CIniFile& ini) = 0;
  virtual void writeIni(CIniFile& ini) = 0;
  virtual void removeUnused() = 0;
  virtual void process(float seconds) = 0;
  virtual void stop() = 0;
  virtual void stopAllInstances(CActorBase* owner, bool flag) = 0;
  virtual bool registerActorGameObject(CActorBase* actor, const char* name) = 0;
  virtual bool registerNonActorGameObject(const void* owner, const char* name) = 0;
  virtual void unregisterActorGameObject(CActorBase* actor) = 0;
  virtual void unregisterNonActorGameObject(const void* owner) = 0;
  virtual int getGameObjectIDForNonActor(const void* owner) = 0;
  virtual void setPositionAndOrientationForNonActorGameObject(const void* owner, const CVector& position,
                                                              const CVector& orientation) = 0;
  virtual void setParameter(const char* name, float value, CActorBase* actor) = 0;
  virtual void setState(const char* group, const char* state) = 0;
  virtual bool setSwitch(const char* group, const char* value, CActorBase* actor) = 0;
  virtual bool setMusicSwitch(const char* group, const char* value) = 0;
  virtual bool setAmbienceSwitch(const char* group, const char* value) = 0;
  virtual void resetLoadedBanks() = 0;
  virtual void pause(bool pause, bool flag) = 0;
  virtual bool getMute() = 0;
  virtual void setMute(bool mute) = 0;
  virtual void toggleMute() = 0;
  virtual HSoundInstance prepareSound(HSound& sound, const char* name, int routing, bool flag, float value) = 0;
  virtual HSoundInstance startSound(HSound& sound, const char* name, int routing, bool flag, float value,
                                    bool flag2) = 0;
  virtual void setListenerCount(int count) = 0;
  virtual void setListenerEnabled(bool enabled, int index) = 0;
  virtual void setListener(const CVector& position, const CVector& velocity, const CEulerAngles& angles,
                           int index) = 0;
  virtual void setMusic(const char* name) = 0;
  virtual void setAmbience(const char* name) = 0;
  virtual void startMusic() = 0;
  virtual void startAmbience() = 0;
  virtual void stopMusic() = 0;
  virtual void stopAmbience() = 0;
  virtual void disableBackgroundMusic() = 0;
  virtual void enableBackgroundMusic() = 0;
  virtual float getChannelVolume(int channel) = 0;
  virtual void setChannelVolume(int channel, float volume) = 0;
  virtual void setDefaultChannelVolumes() = 0;
  virtual float getCurrentChannelVolume(int channel) = 0;
  virtual bool setMasterReverb(int reverb) = 0;
  virtual bool setMasterReverb(const char* name) = 0;
  virtual void addDebugVars(CDevMenuNode* node) = 0;
  virtual void addDebugToDisplayList(CDisplayList* list) = 0;
  virtual void memoryUsageReport(COutStream* out, bool flag) = 0;
  virtual int configureTheoraAudio(int channels, int rate) = 0;
  virtual int startTheoraAudio() = 0;
  virtual int stopTheoraAudio() = 0;
  virtual int readyForMoreTheoraAudioData() = 0;
  virtual int submitTheoraAudioBuffer(const void* data, int bytes) = 0;
};

struct SLoadedBank {
  char name[33];       // the bank's file name with ".bnk"
  AkBankID bankID;     // 0: slot free
  void* memory;        // block of a bank loaded from memory (bank pool), else null
  int size;
};

struct SGameObjectEntry {
  const void* owner;   // null: free
  int id;              // -1 when free
};

class CSoundChannel {
public:
  String name;
  float baseVolume = 1.0f;
  float defaultVolume = 1.0f;
  float volume = 1.0f;
};

struct SBackgroundSound {
  HSound sound;
  HSoundInstance instance;
  char name[128];
};

// Mixing channels and their kit parameters.
enum kVolumeControlEnum : int {
  kVolumeEffects = 0,
  kVolumeDialog = 1,
  kVolumeMusic = 2,
  kVolumeAmbience = 3,
  kVolumeFMV = 4,
};
extern const char* const kVolumeControlNames[5];

inline constexpr int kMaxSoundBanks = 32;
inline constexpr int kMaxBankNameLength = 32;
inline constexpr int kMaxActorGameObjects = 640;
inline constexpr int kMaxNonActorGameObjects = 256;
inline constexpr int kMaxEnvironmentZones = 10;
inline constexpr int kFirstRoundRobinObject = 7;
inline constexpr int kRoundRobinObjectCount = 32;
inline constexpr int kFirstActorObject = 39;
inline constexpr int kFirstNonActorObject = 679;
inline constexpr int kWwiseHeapSize = 0x5D0000;
inline constexpr int kBankPoolSize = 0x400000;
inline constexpr int kBankPoolBlockSize = 0x4000;

class CSoundEngine final : public CSoundEngineBase {
public:
  struct SoundEnvironmentValue {
    const char* name;
    float value;
    float debugValue;
  };

  CSoundEngine();

  bool init(const char* name, bool flag) override;
  void kill() override;
  bool isInitialized() override { return initialized; }
  void readIni(CIniFile&) override {}
  void writeIni(CIniFile&) override {}
  void removeUnused() override;
  void process(float seconds) override;
  void stop() override;
  void stopAllInstances(CActorBase* owner, bool flag) override;
  bool registerActorGameObject(CActorBase* actor, const char* name) override;
  bool registerNonActorGameObject(const void* owner, const char* name) override;
  void unregisterActorGameObject(CActorBase* actor) override;
  void unregisterNonActorGameObject(const void* owner) override;
  int getGameObjectIDForNonActor(const void* owner) override;
  void setPositionAndOrientationForNonActorGameObject(const void* owner, const CVector& position,
                                                      const CVector& orientation) override;
  void setParameter(const char* name, float value, CActorBase* actor) override;
  void setState(const char* group, const char* state) override;
  bool setSwitch(const char* group, const char* value, CActorBase* actor) override;
  bool setMusicSwitch(const char* group, const char* value) override;
  bool setAmbienceSwitch(const char* group, const char* value) override;
  void resetLoadedBanks() override {}
  void pause(bool pause, bool flag) override;
  bool getMute() override { return muted; }
  void setMute(bool mute) override;
  void toggleMute() override { setMute(!getMute()); }
  HSoundInstance prepareSound(HSound& sound, const char* name, int routing, bool flag, float value) override;
  HSoundInstance startSound(HSound&, const char*, int, bool, float, bool) override { return HSoundInstance(); }
  void setListenerCount(int) override {}
  void setListenerEnabled(bool, int) override {}
  void setListener(const CVector& position, const CVector& velocity, const CEulerAngles& angles, int index) override;
  void setMusic(const char* name) override;
  void setAmbience(const char* name) override;
  void startMusic() override;
  void startAmbience() override;
  void stopMusic() override;
  void stopAmbience() override;
  void disableBackgroundMusic() override {}
  void enableBackgroundMusic() override {}
  float getChannelVolume(int channel) override;
  void setChannelVolume(int channel, float volume) override;
  void setDefaultChannelVolumes() override;
  float getCurrentChannelVolume(int channel) override;
  bool setMasterReverb(int) override { return true; }
  bool setMasterReverb(const char*) override { return true; }
  void addDebugVars(CDevMenuNode*) override {}
  void addDebugToDisplayList(CDisplayList*) override {}
  void memoryUsageReport(COutStream*, bool) override {}
  int configureTheoraAudio(int, int) override { return 0; }
  int startTheoraAudio() override { return 0; }
  int stopTheoraAudio() override { return 0; }
  int readyForMoreTheoraAudioData() override { return 0; }
  int submitTheoraAudioBuffer(const void*, int) override { return 0; }

  // Banks. The stream form reads a 4-byte little-endian length and that many
  // bytes into a block of the bank pool (a short read is refused).
  bool loadBank(const char* name);
  bool loadBank(const char* name, CInStream& stream);
  bool unloadBank(const char* name);

  // Events (sound handles call these).
  HSoundInstance playSound(AkUniqueID eventID, CActorBase* owner, const char* name, int routing, bool flag,
                           float value);
  HSoundInstance playPositionalSound(AkUniqueID eventID, const CVector& position, CActorBase* owner,
                                     const char* name, int routing, float value);
  void playNotifiedPositionalSound(AkUniqueID eventID, const CVector& position, HSoundInstance& instance,
                                   uint32_t flags, CActorBase* owner);
  // A plain start whose play position can be asked for and whose end clears
  // `instance`'s playing ID (the end notice goes to the instance, not the
  // owner: markers and beats are not delivered).
  void playTrackedSound(AkUniqueID eventID, HSoundInstance& instance, CActorBase* owner = nullptr);
  // Seconds into a sound started with position tracking; false while the kit
  // cannot place it (its data not there yet, or the sound already gone).
  static bool getPlaybackTime(const HSoundInstance& instance, float& seconds);
  static void SoundInformationNotificationCallback(uint32_t type, AkCallbackInfo* info);

  // Environment zones.
  bool registerEnvironmentObject(CWwiseEnvironment* zone);
  void unregisterEnvironmentObject(CWwiseEnvironment* zone);
  void applyEnvironmentForActor(const void* owner, const CVector* position);
  void setEnvironmentsValues(const void* owner, const SoundEnvironmentValue* a, const SoundEnvironmentValue* b,
                             const SoundEnvironmentValue* c, const SoundEnvironmentValue* d);
  void setDryLevelValue(const void* owner, float level);
  void setEnvironmentVolume(const char* name, float volume);
  void setEnvironmentIndividualSpeakerVolumes(const char*, float, float, float, float, float, float, float, float) {}
  void bypassEnvironment(const char* name, bool bypass);

  void consumeStreamingData(int speaker, int count, float* buffer);

  // The game object an owner's sound goes to (uses up a pooled object when
  // the owner has none).
  int chooseGameObject(const void* owner);

  SLoadedBank banks[kMaxSoundBanks];
  bool bankLoadDone = false;
  AKRESULT bankLoadResult = 0;
  bool initialized = false;
  CTheoraVoice theoraVoices[8];
  AkDeviceID streamingDevice = AK_INVALID_DEVICE_ID;
  int channelCount = 5;
  CSoundChannel channels[5];
  int nextRoundRobinObject = kFirstRoundRobinObject;
  CWwiseEnvironment* environmentZones[kMaxEnvironmentZones];
  SGameObjectEntry actorObjects[kMaxActorGameObjects];
  SGameObjectEntry nonActorObjects[kMaxNonActorGameObjects];
  SBackgroundSound music, ambience;
  int forcedGameObject = -1;
  bool muted = false;

private:
  SLoadedBank* findBank(const char* bankName);
  SLoadedBank* claimBank(const char* bankName, const char* givenName);
  void clearBank(SLoadedBank& bank);
  int actorObjectID(const void* owner) const;
  int nonActorObjectID(const void* owner) const;
  void setBackground(SBackgroundSound& record, int object, const char* name);
  void applyRouting(int object, int routing);
};

extern CSoundEngine* gSound;
extern CSoundEngineBase* gSoundBase;
extern bool bAmPaused;
extern bool g_bAudioPaused;
extern AkMemPoolId gBankMemoryPoolId;
extern MutexHandle streamingMutex;

// The handler of the package chunk tag "_bnk": a 4-byte little-endian length
// and that many bytes of bank data, loaded from memory under `name`. The
// package system registers it.
void packageHandler__bnk(int unused, const char* name, CInStream& stream);

// Withdraws an instance from the notification registry (HSoundInstance's destructor).
void soundEngineForgetInstance(const HSoundInstance* instance);

// The sound handles the scripts cache (SoundGlobals, framework/sound_script.h),
// released with the unused banks.
inline constexpr int kMaxScriptHandles = 500;
extern HSound scriptHandles[kMaxScriptHandles];
extern int scriptHandleCount;
void releaseScriptHandles();

// Posts a named event with no owner (on a pooled game object): true when the
// name resolves.
bool soundEventGlobal(const char* eventName);

void controllerConnectCallback(int32_t channel, int32_t reason);
void controllerSpeakerEnable();
void controllerSpeakerDisable();
void wwiseAssertHook(const char* expression, const char* file, int line);

