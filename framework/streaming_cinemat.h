#pragma once
// Streamed cinematics (".cinemat" files in "cinemats" or "_cin" package
// chunks): per frame, the root placement and bone poses of a level's actors
// and the camera, baked by a modelling tool, optionally following a sound and
// its subtitles. Only headers are cached (at most 64); the frames are read
// ahead from the disc through an asynchronous stream into an input buffer of
// at most kStreamingCinematInputBufferSize bytes, taken from one fixed 256 KB
// block, so two full-size cinematics can be cued at once.
//
// Cache invariants: gStreamingCinematList[0 .. gStreamingCinematCount - 1]
// each hold an entry whose header loaded (at least one element); the rest are
// null. An entry owns a stream and an input buffer exactly while its state is
// cued, playing or held; stop gives both back.
//
// Units: seconds, feet, radians. A frame's angles are stored as 16-bit
// values x pi/32767; its camera focal value in 1/2048 (the view's focal
// length is 18 x that value).

#include <cstdint>

#include "core/async_file_stream.h"
#include "core/qlarray.h"
#include "core/remote_heap.h"
#include "core/vector.h"
#include "framework/entity_handle.h"
#include "framework/subtitle.h"
#include "platform/sound_handle.h"

class CActor;
class CInStream;

inline constexpr int kStreamingCinematCacheSize = 64;
inline constexpr int kStreamingCinematInputBufferSize = 131072;
inline constexpr int kStreamingCinematBufferBlockSize = 256 * 1024;
inline constexpr int kStreamingCinematVersion = 10;     // newest version read
inline constexpr int kStreamingCinematOldestVersion = 8;
inline constexpr int kCinematErrorSize = 256;            // bytes of every error buffer below
inline constexpr int kCinematElementNameSize = 256;      // longer element names refuse the file
inline constexpr const char* kCinematDirectory = "cinemats";

class CStreamingCinemat {
public:
  enum EState : int32_t { eState_Idle = 0, eState_Cued = 1, eState_Playing = 2, eState_Held = 3 };
  enum EElementKind : int32_t {
    eElement_Unresolved = 0,  // loaded while no level was loaded
    eElement_Camera = 1,      // the element named "camera"
    eElement_Skinned = 2,     // an actor with a skinned model instance
    eElement_Breaker = 4,     // a breaker of the portal set (nothing applied)
    eElement_Actor = 5,       // an actor without a skinned model
  };

  struct SSample {
    CVector position{0, 0, 0};     // feet
    CEulerAngles angles{0, 0, 0};  // radians
  };
  struct SPart {
    int32_t hash = 0;   // bone name hash
    int32_t hint = 0;   // bone index hint; the index found once matched
    SSample current;
  };

  class CElement {
  public:
    // Reads name, part count and parts; then, while a level is loaded,
    // resolves the kind. False with the reason in `error` (kCinematErrorSize).
    bool loadHeaderBinary(CInStream& in, char* error);
    // Interpolates the current sample towards the next by t and places the
    // camera, the actor and its bones (position x scale + offset).
    void apply(const CVector& scale, const CVector& offset, float t, bool unused);

    int32_t kind = eElement_Unresolved;
    int32_t dataSize = 0;          // bytes of this element in a frame
    HActor actor;
    int32_t breaker = -1;          // the portal set's breaker index
    char name[kCinematElementNameSize] = "";
    Array<SPart> parts;
    SSample current, next;         // root samples of the current and the next frame
  };

  CStreamingCinemat() {}
  ~CStreamingCinemat();
  CStreamingCinemat(const CStreamingCinemat&) = delete;
  CStreamingCinemat& operator=(const CStreamingCinemat&) = delete;

  // Opens "cinemats\<base name>.cinemat" and loads its header.
  bool load(const char* name, char* error);
  bool loadHeader(CInStream& in, char* error, const char* name);
  void cue(float cursor);
  // -1 cannot (never cued, already playing, or its data can never arrive),
  // 0 not yet, 1 ready; a reason in `reason` (kCinematErrorSize) unless 1.
  int isReadyToPlay(char* reason);
  void play(bool held);
  bool read();
  void apply();
  void stop();

  // The time of the last frame: (frame count - 1) / frames per second.
  float duration() const { return framesPerSecond > 0.0f ? float(frameCount - 1) / framesPerSecond : 0.0f; }
  int frameIndexAt(float time) const;  // clamp(floor(time x fps), 0, frame count - 1)
  void seekToFrame(int frame);         // moves the stream to the frame's start
  void applyRoomMask() const;

  bool hasCamera = false;
  char name[256] = "";
  HSound sound;
  HSoundInstance soundInstance;
  int32_t version = 0;
  int32_t sourceListFlag = 0;
  int32_t frameCount = 0;
  float framesPerSecond = 0.0f;
  int32_t frameSize = 0;
  int32_t headerSize = 0;
  float cursor = 0.0f;
  float cueTime = 0.0f;
  bool textureIOSuspended = false;
  int32_t state = eState_Idle;
  float focalValue = -1.0f;
  float savedFocalValue = -1.0f;
  CSubtitleSetInstance subtitles;
  Array<CElement> elements;
  uint8_t roomMask[64] = {};
  CInStreamFileAsync* stream = nullptr;
  uintptr_t inputBuffer = 0;    // from streamBufferHeap, 0 when none

private:
  bool readFrameRecord(const uint8_t* frame, bool current);
  uint8_t* frameBytes = nullptr;   // two frames read at once, while a stream is open
};

// The cache.
extern CStreamingCinemat* gStreamingCinematList[kStreamingCinematCacheSize];
extern int gStreamingCinematCount;
extern CRemoteHeap streamBufferHeap;

namespace CinematGlobals {
// (Re)allocates the 256 KB block, sets up streamBufferHeap over it and
// exports the script natives.
void initClass();
}  // namespace CinematGlobals

// True when the cinematic is in the cache or could be loaded into it; the
// reason for a failure in `error` (kCinematErrorSize) when given.
bool cacheStreamingCinemat(const char* name, char* error = nullptr);
// Script errors (-10): not cached, a cursor outside 0 .. duration.
void cueStreamingCinemat(const char* name, float cursor);
// Script errors (-10): not cached, not playable; a cursor >= 0 moves it there.
void playStreamingCinemat(const char* name, float cursor);
CStreamingCinemat* findStreamingCinemat(const char* name);  // without regard to case
void processStreamingCinemats(float dt);
void applyStreamingCinemats();
void stopStreamingCinemats();
void resetStreamingCinematCache();
void reportCinematError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The "_cin" chunk handler: a new name loads into the cache (fatal when the
// header does not load); a known name or a full cache ignores the chunk.
void packageHandler__cin(int32_t tag, const char* name, CInStream& in);
