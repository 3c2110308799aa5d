#pragma once
// Host stand-in for the audio kit: memory pools, a stream manager with one
// deferred streaming device, sound banks, game objects and the listener,
// events with notifications, game syncs, environments, Remote speakers and
// source plug-ins. Only the operations the sound engine calls are offered.
//
// Threads of the kit (all started by the kit, ended by its Term calls):
//   audio   renders the mix every quantum (kAkFramesPerQuantum frames at
//           kAkOutputRate) into the output device and raises every event
//           notification; it also runs source plug-ins.
//   bank    loads banks named by LoadBank (name, callback ...), one at a time,
//           and calls their completion callbacks.
//   I/O     one per streaming device: every read of a bank or streamed sound
//           goes through the program's low-level hook here, in pieces of the
//           device's granularity.
// Output: the mix is paced by the real clock or, in manual mode
// (hostAudioSetManualClock), rendered only when a test calls
// hostAudioAdvance; the last kAkCaptureFrames stereo frames are kept for
// tests either way. Timing follows the samples: a sound ends when its last
// sample has been mixed. The device the mix goes to is the null device (no
// sound leaves the process; tests and headless runs) or SDL2's audio device
// (hostAudioRequestDevice, HOST_AUDIO_DEVICE).
//
// Memory: every pool, bank image, streamed sound and plug-in takes its bytes
// through the program's hooks AK::AllocHook / AK::AllocMEM2Hook (defined by
// the program; the kit's weak defaults use the C heap); the kit's own
// bookkeeping uses the C++ heap.
//
// Bank data and streamed files: see host/audio/ak_bank_format.h.

#include <cstddef>
#include <cstdint>
#include <vector>

using AKRESULT = int;
inline constexpr AKRESULT AK_Success = 1;
inline constexpr AKRESULT AK_Fail = 2;
inline constexpr AKRESULT AK_InvalidParameter = 31;
inline constexpr AKRESULT AK_InsufficientMemory = 52;
inline constexpr AKRESULT AK_WrongBankVersion = 41;
inline constexpr AKRESULT AK_InvalidFile = 14;
inline constexpr AKRESULT AK_NotInitialized = 63;
inline constexpr AKRESULT AK_Retry = 77;  // Remote speakers: not ready yet, call again

using AkUniqueID = uint32_t;
using AkPlayingID = uint32_t;
using AkBankID = uint32_t;
using AkFileID = uint32_t;
using AkGameObjectID = uint32_t;
using AkMemPoolId = int32_t;
using AkDeviceID = int32_t;
using AkTimeMs = int32_t;

inline constexpr AkPlayingID AK_INVALID_PLAYING_ID = 0;
inline constexpr AkUniqueID AK_INVALID_UNIQUE_ID = 0;
inline constexpr AkGameObjectID AK_INVALID_GAME_OBJECT = 0xFFFFFFFFu;  // "every game object"
inline constexpr AkMemPoolId AK_INVALID_POOL_ID = -1;
inline constexpr AkDeviceID AK_INVALID_DEVICE_ID = -1;

inline constexpr int kAkOutputRate = 48000;       // output frames per second
inline constexpr int kAkFramesPerQuantum = 1024;  // frames per render quantum
inline constexpr int kAkCaptureFrames = 1 << 16;  // frames kept by the null device

// Interpolation curves of transitions; only the linear one (4) is used.
inline constexpr int AkCurveInterpolation_Linear = 4;

// Notification flags of PostEvent and callback types.
enum : uint32_t {
  AK_EndOfEvent = 0x1,
  AK_Marker = 0x4,
  AK_Duration = 0x8,
  AK_MusicSyncBeat = 0x100,
  AK_EnableGetSourcePlayPosition = 0x10000,
};

struct AkVector {
  float X, Y, Z;
};
struct AkSoundPosition {
  AkVector Position;
  AkVector Orientation;
};
struct AkListenerPosition {
  AkVector OrientationFront;
  AkVector OrientationTop;
  AkVector Position;
};

// What a notification tells; valid during the callback only.
struct AkCallbackInfo {
  void* pCookie;
  AkGameObjectID gameObjID;
  AkPlayingID playingID;
  AkUniqueID eventID;
  int32_t iDuration;        // AK_Duration: milliseconds (0 for a looping sound)
  uint32_t uIdentifier;     // AK_Marker: the marker's index
  uint32_t uPosition;       // AK_Marker: sample frame of the marker in the sound
  const char* strLabel;     // AK_Marker: its label ("" when none)
};
using AkCallbackFunc = void (*)(uint32_t type, AkCallbackInfo* info);

using AkBankCallbackFunc = void (*)(AkBankID bankID, AKRESULT result, AkMemPoolId pool, void* cookie);

struct AkEnvironmentValue {
  AkUniqueID EnvID;
  float fControlValue;
};

// ---- Memory manager --------------------------------------------------------

struct AkMemSettings {
  uint32_t uMaxNumPools;
};

// ---- Streaming ---------------------------------------------------------------

struct AkStreamMgrSettings {
  uint32_t uMemorySize;
};
struct AkDeviceSettings {
  void* pIOMemory;            // null: the kit allocates it
  uint32_t uIOMemorySize;
  uint32_t uIOMemoryAlignment;
  uint32_t uGranularity;      // bytes per transfer
  uint32_t uSchedulerTypeFlags;  // 2: deferred (the only type offered)
  int32_t threadProperties_uStackSize;
  float fTargetAutoStmBufferLength;
  uint32_t uMaxConcurrentIO;
};
inline constexpr uint32_t AK_SCHEDULER_DEFERRED_LINED_UP = 2;

enum AkOpenMode : int { AK_OpenModeRead = 0, AK_OpenModeWrite = 1, AK_OpenModeWriteOvrwr = 2, AK_OpenModeReadWrite = 3 };
struct AkFileSystemFlags {
  uint32_t uCompanyID;
  uint32_t uCodecID;
  bool bIsLanguageSpecific;
};

// An open file as the program's resolver describes it.
struct AkFileDesc {
  int64_t iFileSize;
  uint32_t uSector;
  uint32_t uCustomParamSize;
  void* pCustomParam;  // the program's own; the kit only hands it back
  AkDeviceID deviceID;
};

struct AkIoHeuristics {
  float fDeadline;  // milliseconds
  int priority;     // 0..100
};

struct AkAsyncIOTransferInfo;
using AkIOCallback = void (*)(AkAsyncIOTransferInfo* transfer, AKRESULT result);
struct AkAsyncIOTransferInfo {
  void* pBuffer;
  uint64_t uFilePosition;
  uint32_t uBufferSize;
  uint32_t uRequestedSize;
  AkIOCallback pCallback;  // the hook calls it once per transfer with the result
  void* pCookie;           // the kit's
  void* pUserData;
};
struct AkIOTransferInfo {
  uint64_t uFilePosition;
  uint32_t uBufferSize;
  uint32_t uRequestedSize;
};

struct AkDeviceDesc {
  AkDeviceID deviceID;
  bool bCanRead;
  bool bCanWrite;
  char16_t szDeviceName[16];
  uint32_t uStringSize;  // characters including the terminator
};

// The program's file location resolver: turns a name or a file ID into an
// open descriptor (AK_Success) or fails (any other value).
class IAkFileLocationResolver {
public:
  virtual ~IAkFileLocationResolver() {}
  virtual AKRESULT Open(const char* fileName, AkOpenMode mode, AkFileSystemFlags* flags, bool& syncOpen,
                        AkFileDesc& desc) = 0;
  virtual AKRESULT Open(AkFileID fileID, AkOpenMode mode, AkFileSystemFlags* flags, bool& syncOpen,
                        AkFileDesc& desc) = 0;
};

class IAkLowLevelIOHook {
public:
  virtual ~IAkLowLevelIOHook() {}
  virtual AKRESULT Close(AkFileDesc& desc) = 0;
  virtual uint32_t GetBlockSize(AkFileDesc& desc) = 0;
  virtual void* GetDeviceData() = 0;
  virtual void GetDeviceDesc(AkDeviceDesc& desc) = 0;
};

// Deferred hook: Read starts a transfer and calls transfer.pCallback when it
// has finished (it may do so before returning). The kit calls it on the
// device's I/O thread only.
class IAkIOHookDeferred : public IAkLowLevelIOHook {
public:
  virtual AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics& heuristics, AkAsyncIOTransferInfo& transfer) = 0;
  virtual AKRESULT Write(AkFileDesc& desc, const AkIoHeuristics& heuristics, AkAsyncIOTransferInfo& transfer) = 0;
  virtual void Cancel(AkFileDesc& desc, AkAsyncIOTransferInfo& transfer, bool& cancelAllForFile) = 0;
};

// Blocking hook (offered for completeness; the kit's devices use the deferred one).
class IAkIOHookBlocking : public IAkLowLevelIOHook {
public:
  virtual AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics& heuristics, void* buffer,
                        AkIOTransferInfo& transfer) = 0;
  virtual AKRESULT Write(AkFileDesc& desc, const AkIoHeuristics& heuristics, void* data,
                         AkIOTransferInfo& transfer) = 0;
};

namespace AK {
class IAkStreamMgr {
public:
  virtual ~IAkStreamMgr() {}
  virtual void Destroy() = 0;
};
}  // namespace AK

// ---- Source plug-ins ---------------------------------------------------------

inline constexpr int AkPluginTypeSource = 2;
inline constexpr int AK_DataReady = 45;
inline constexpr int AK_NoMoreData = 17;

// A mix buffer handed to a source plug-in: 16-bit samples, channel after
// channel, each channel uMaxFrames long.
struct AkAudioBuffer {
  uint32_t uChannelMask;
  uint16_t uMaxFrames;
  uint16_t uValidFrames;
  int eState;
  int16_t* pData;

  int NumChannels() const { return __builtin_popcount(uChannelMask); }
  int16_t* GetChannel(int channel) { return pData + size_t(channel) * uMaxFrames; }
};
struct AkAudioFormat {
  uint32_t uSampleRate;
  uint32_t uChannelMask;
};
struct AkPluginInfo {
  int eType;
  bool bIsInPlace;
  bool bIsAsynchronous;
};

namespace AK {
class IAkPluginMemAlloc {
public:
  virtual ~IAkPluginMemAlloc() {}
  virtual void* Malloc(size_t size) = 0;
  virtual void Free(void* memory) = 0;
};
class IAkSourcePluginContext {
public:
  virtual ~IAkSourcePluginContext() {}
};
class IAkRTPCSubscriber {
public:
  virtual ~IAkRTPCSubscriber() {}
  virtual AKRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) = 0;
};
class IAkPluginParam : public IAkRTPCSubscriber {
public:
  virtual IAkPluginParam* Clone(IAkPluginMemAlloc* allocator) = 0;
  virtual AKRESULT Init(IAkPluginMemAlloc* allocator, const void* params, uint32_t size) = 0;
  virtual AKRESULT Term(IAkPluginMemAlloc* allocator) = 0;
  virtual AKRESULT SetParamsBlock(const void* params, uint32_t size) = 0;
};
class IAkPlugin {
public:
  virtual ~IAkPlugin() {}
  virtual AKRESULT Term(IAkPluginMemAlloc* allocator) = 0;
  virtual AKRESULT Reset() = 0;
  virtual AKRESULT GetPluginInfo(AkPluginInfo& info) = 0;
};
class IAkSourcePlugin : public IAkPlugin {
public:
  virtual AKRESULT Init(IAkPluginMemAlloc* allocator, IAkSourcePluginContext* context, IAkPluginParam* params,
                        AkAudioFormat& format) = 0;
  virtual void Execute(AkAudioBuffer* buffer) = 0;
  virtual AkTimeMs GetDuration() const = 0;
  virtual AKRESULT StopLooping() = 0;
};
}  // namespace AK

using AkCreatePluginCallback = AK::IAkPlugin* (*)(AK::IAkPluginMemAlloc* allocator);
using AkCreateParamCallback = AK::IAkPluginParam* (*)(AK::IAkPluginMemAlloc* allocator);

// ---- Engine settings ---------------------------------------------------------

using AkAssertHook = void (*)(const char* expression, const char* file, int line);
struct AkInitSettings {
  AkAssertHook pfnAssertHook;
  uint32_t uMaxNumPaths;
  uint32_t uMaxNumTransitions;
  uint32_t uDefaultPoolSize;
  uint32_t uCommandQueueSize;
  uint32_t uMonitorPoolSize;
  uint32_t uMonitorQueuePoolSize;
};
struct AkPlatformInitSettings {
  int32_t threadLEngine_uStackSize;
  int32_t threadBankManager_uStackSize;
  uint32_t uLEngineDefaultPoolSize;
  float fLEngineDefaultPoolRatioThreshold;
  uint32_t uNumRefillsInVoice;
  uint32_t eSpeakerConfig;      // 0 stereo (also mono), 2 surround
  uint32_t uLastSetting;
};
struct AkMusicSettings {
  float fStreamingLookAheadRatio;
};

// ---- The program's hooks (defined by the program; without them the C heap) ---

namespace AK {
void* AllocHook(size_t size);
void FreeHook(void* memory);
void* AllocMEM2Hook(size_t size);
void FreeMEM2Hook(void* memory);
}  // namespace AK

// ---- Operations --------------------------------------------------------------

namespace AK {
namespace MemoryMgr {
AKRESULT Init(AkMemSettings* settings);  // at most uMaxNumPools pools
bool IsInitialized();
// A pool of `size` bytes handed out in multiples of `blockSize`. Null memory:
// the pool takes its bytes through AllocMEM2Hook (attributes bit 1) or
// AllocHook. AK_INVALID_POOL_ID when no pool is left or memory is short.
AkMemPoolId CreatePool(void* memory, uint32_t size, uint32_t blockSize, uint32_t attributes, uint32_t alignment);
AKRESULT SetPoolName(AkMemPoolId pool, const char* name);
void* Malign(AkMemPoolId pool, size_t size, uint32_t alignment);  // null when the pool is full
AKRESULT Falign(AkMemPoolId pool, void* memory);
AKRESULT DestroyPool(AkMemPoolId pool);
void Term();
// Host: bytes in use in a pool (0 for an unknown pool).
uint32_t GetPoolUsed(AkMemPoolId pool);
}  // namespace MemoryMgr

namespace StreamMgr {
void GetDefaultSettings(AkStreamMgrSettings& settings);
void GetDefaultDeviceSettings(AkDeviceSettings& settings);
IAkStreamMgr* Create(const AkStreamMgrSettings& settings);  // null when one exists
void SetFileLocationResolver(IAkFileLocationResolver* resolver);  // null removes it
// Starts a device with its I/O thread over the deferred hook (the only kind
// offered): its ID, or AK_INVALID_DEVICE_ID.
AkDeviceID CreateDevice(const AkDeviceSettings& settings, IAkIOHookDeferred* hook);
AKRESULT DestroyDevice(AkDeviceID device);
}  // namespace StreamMgr

namespace SoundEngine {
void GetDefaultInitSettings(AkInitSettings& settings);
void GetDefaultPlatformInitSettings(AkPlatformInitSettings& settings);
AKRESULT Init(AkInitSettings* settings, AkPlatformInitSettings* platformSettings);
bool IsInitialized();
void Term();
AKRESULT RenderAudio();
AKRESULT RegisterPlugin(int type, uint32_t companyID, uint32_t pluginID, AkCreatePluginCallback createPlugin,
                        AkCreateParamCallback createParams);

// FNV-1 over the lower-cased bytes (ASCII case only): h = 2166136261; for
// each byte b: h = h * 16777619; h ^= tolower(b). Null or "" gives 0.
AkUniqueID GetIDFromString(const char* name);

// Asynchronous: the bank thread opens the file through the resolver, reads
// it through the streaming device into a block of `pool`, loads it and calls
// `callback` with the bank's ID and result. AK_Success when the load was
// queued (bankID then holds the ID of the name), else the refusal.
AKRESULT LoadBank(const char* name, AkBankCallbackFunc callback, void* cookie, AkMemPoolId pool, AkBankID& bankID);
// Synchronous, from the caller's memory, which must stay valid until the bank
// is unloaded.
AKRESULT LoadBank(const void* data, uint32_t size, AkBankID& bankID);
AKRESULT UnloadBank(AkBankID bankID);
AKRESULT ClearBanks();
AKRESULT ClearPreparedEvents();

AKRESULT RegisterGameObj(AkGameObjectID id, const char* name);
AKRESULT UnregisterGameObj(AkGameObjectID id);
AKRESULT UnregisterAllGameObj();
AKRESULT SetPosition(AkGameObjectID id, const AkSoundPosition& position, uint32_t listenerMask);
AKRESULT SetListenerPosition(const AkListenerPosition& position, uint32_t index);

// The playing ID, or AK_INVALID_PLAYING_ID when the event is in no loaded
// bank, the object is not registered or the kit is down.
AkPlayingID PostEvent(AkUniqueID eventID, AkGameObjectID object, uint32_t flags, AkCallbackFunc callback,
                      void* cookie);
void StopPlayingID(AkPlayingID id, AkTimeMs transition, int curve);
void StopAll(AkGameObjectID object = AK_INVALID_GAME_OBJECT);
// Milliseconds into the playing sound; only for events posted with
// AK_EnableGetSourcePlayPosition.
AKRESULT GetSourcePlayPosition(AkPlayingID id, AkTimeMs* position, bool extrapolate);

// object AK_INVALID_GAME_OBJECT: the global value, which every object without
// a value of its own follows.
AKRESULT SetRTPCValue(const char* name, float value, AkGameObjectID object, AkTimeMs transition, int curve);
AKRESULT SetState(const char* group, const char* state);
AKRESULT SetSwitch(const char* group, const char* value, AkGameObjectID object);

AKRESULT SetGameObjectEnvironmentsValues(AkGameObjectID object, const AkEnvironmentValue* values, uint32_t count);
AKRESULT SetGameObjectDryLevelValue(AkGameObjectID object, float level);
AKRESULT SetEnvironmentVolume(AkUniqueID environment, float volume);
AKRESULT BypassEnvironment(AkUniqueID environment, bool bypass);

namespace Wii {
AKRESULT ActivateRemoteSpeakers();  // AK_Retry while the speakers are not ready
AKRESULT DeactivateRemoteSpeakers(bool wait);
void ConnectCallback(int32_t channel, int32_t reason);
// Routes the object's sounds: bits 1, 2, 4, 8 the Remotes, 0x1000 the main output.
AKRESULT SetActiveControllers(AkGameObjectID object, uint32_t mask);
}  // namespace Wii
}  // namespace SoundEngine

namespace MusicEngine {
void GetDefaultInitSettings(AkMusicSettings& settings);
AKRESULT Init(AkMusicSettings* settings);
void Term();
}  // namespace MusicEngine
}  // namespace AK

// ---- Host and test controls -------------------------------------------------

// Manual clock: the audio thread renders only inside hostAudioAdvance, which
// returns when the given number of frames (rounded up to quanta) has been
// rendered and every notification of them has been raised, or early when
// the kit is shut down or the clock is switched meanwhile (both drop the
// credit it was waiting on). Off: real time.
void hostAudioSetManualClock(bool manual);
void hostAudioAdvance(int frames);
// Returns once the streaming device has served every read queued so far (the
// streamed sounds posted before are loaded or have failed), so that the next
// hostAudioAdvance plays them from their start. Reads wait for the disc
// stand-in: not while its reads are held.
void hostAudioWaitStreamIdle();
// Output device, chosen each time the kit starts (SoundEngine::Init): the
// program's request, or with Default the environment variable
// HOST_AUDIO_DEVICE ("sdl" for SDL2's audio device; unset or anything else:
// the null device). An SDL2 device that cannot open falls back to the null
// device, with the reason in hostAudioDeviceNote and on stderr.
enum class HostAudioDevice : int { Default, Null, Sdl };
void hostAudioRequestDevice(HostAudioDevice device);  // Default: leave it to the environment
HostAudioDevice hostAudioActiveDevice();              // Null while the kit is down
// Why the requested SDL2 device is not in use ("" when nothing failed), cut
// to `size` - 1 characters.
void hostAudioDeviceNote(char* out, size_t size);
// Frames handed to the SDL2 device since the kit started (quanta dropped to
// keep its queue short do not count).
int64_t hostAudioDeviceFramesSent();
// Copies up to `frames` of the most recent output (interleaved stereo floats,
// oldest first) into `out`; returns the frames copied.
int hostAudioReadCapture(float* out, int frames);
void hostAudioClearCapture();
// The video voice: the video kit's decoded sound (interleaved stereo floats
// at kAkOutputRate) mixed into the output scaled by the global RTPC
// "FMV_Volume" (1 when unset; 0 while the master bus is muted). Queued sound
// waits for the mix; at most two seconds wait (older sound is dropped). False,
// and nothing queued, while the kit is down. Term empties the queue.
bool hostAudioSubmitVideoSound(const float* stereo, int frames);
int hostAudioVideoSoundQueued();  // frames waiting for the mix
// ActivateRemoteSpeakers answers AK_Retry this many more times.
void hostAudioSetRemoteSpeakerRetries(int count);
int hostAudioRemoteSpeakerCalls();  // calls of ActivateRemoteSpeakers so far
bool hostAudioRemoteSpeakersActive();

// What the kit holds, for tests.
struct HostAudioObjectInfo {
  bool registered;
  char name[64];
  AkSoundPosition position;
  uint32_t controllerMask;
  uint32_t environmentCount;
  AkEnvironmentValue environments[4];
  float dryLevel;
};
bool hostAudioGetObject(AkGameObjectID id, HostAudioObjectInfo* info);
int hostAudioRegisteredObjectCount();
// The value an RTPC has for an object (its own, else the global one, else `fallback`).
float hostAudioGetRTPC(const char* name, AkGameObjectID object, float fallback);
// The state of a group / the switch of an object: its ID, 0 when unset.
AkUniqueID hostAudioGetState(const char* group);
AkUniqueID hostAudioGetSwitch(const char* group, AkGameObjectID object);
int hostAudioLoadedBankCount();
bool hostAudioIsBankLoaded(AkBankID bank);
int hostAudioActiveVoiceCount();
// The game object the last posted event was played on, and its event.
AkGameObjectID hostAudioLastPostedObject();
AkUniqueID hostAudioLastPostedEvent();
// The events played since the last call, in order (the log is emptied). A
// log nobody takes keeps the newest 32,768 at least, not every event.
std::vector<AkUniqueID> hostAudioTakePostedEvents();
bool hostAudioPaused();
bool hostAudioMasterMuted();
AkListenerPosition hostAudioListener();
