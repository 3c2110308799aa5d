/*
 * Plays streamed cinematics: frame-by-frame recordings of camera, actor, bone and room visibility
 * data read from .cinemat files. Headers are loaded into a fixed-size global cache, either from
 * disk by script name or from "_cin" package chunks. A cinematic then moves through a set order.
 * cue opens an asynchronous stream whose input buffer comes from streamBufferHeap. play waits for
 * two frames to be buffered and takes control of the view and actors. Each tick,
 * processStreamingCinemats moves the cursor, following the cinematic's sound while it plays, and
 * applyStreamingCinemats reads the current and next frame records and places everything between
 * them. stop undoes the view, room and actor changes and frees the stream.
 * CinematGlobals::initClass must run before any cue, because it sets up the block the input
 * buffers come from.
 */
#include "framework/streaming_cinemat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "anim/skeleton.h"
#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/string_utils.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "host/os/os_time.h"
#include "platform/program_entry.h"
#include "platform/sound_engine.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "world/portal.h"

using VM = VelmorVirtualMachine;

// Owns every cached cinematic. Entries are only appended; resetStreamingCinematCache is the only
// place that deletes them.
CStreamingCinemat* gStreamingCinematList[kStreamingCinematCacheSize] = {};
int gStreamingCinematCount = 0;
// Sub-allocator over the fixed block below; each cued cinematic takes its input buffer from it,
// and stop returns the buffer.
CRemoteHeap streamBufferHeap;

namespace {

// Stored angles are signed 16-bit values, so 32767 maps to pi and 16384 to about pi/2.
constexpr float kAngleUnit = 3.14159265358979323846f / 32767.0f;
// A sample is three floats of position (bytes 0 to 11) and three 16-bit angles (12 to 17);
// getSample does not read bytes 18 and 19.
constexpr int kSampleBytes = 20;
// A camera block holds the focal value in its first two bytes and a 64-byte room mask at bytes 4
// to 67.
constexpr int kCameraBytes = 68;
// A frame-to-frame move longer than this is taken as a cut and is not interpolated.
constexpr float kCutDistance = 1.0f;                       // feet
// 30 degrees on any one axis also counts as a camera cut.
constexpr float kCutAngle = 3.14159265358979323846f / 6.0f;

// The fixed block the input buffers come from; freed at exit.
class CStreamBufferDynamic {
public:
  ~CStreamBufferDynamic() { release(); }
  // Releases first, so a second call replaces the block instead of leaking it.
  void allocate() {
    release();
    block = static_cast<uint8_t*>(ourMalloc2(kStreamingCinematBufferBlockSize));
    if (!block) GTFO("Out of memory");
    streamBufferHeap.init(uintptr_t(block), kStreamingCinematBufferBlockSize, 1, 128, true);
  }
  void release() {
    // The heap is shut down before the block under it is freed.
    streamBufferHeap.kill();
    if (block) ourFree2(block);
    block = nullptr;
  }
  uint8_t* block = nullptr;
};
CStreamBufferDynamic streamBufferDynamic;

void formatError(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A null buffer is allowed and makes the call a no-op; the text is cut to kCinematErrorSize.
void formatError(char* error, const char* format, ...) {
  if (!error) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, kCinematErrorSize, format, args);
  va_end(args);
}

// All multi-byte values are little-endian in the file and are built byte by byte, so host byte
// order does not matter.
bool readBytes(CInStream& in, void* out, int count) { return in.read(out, count) == count; }
bool readU16(CInStream& in, uint32_t* v) {
  uint8_t b[2];
  if (!readBytes(in, b, 2)) return false;
  *v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
  return true;
}
bool readU32(CInStream& in, uint32_t* v) {
  uint8_t b[4];
  if (!readBytes(in, b, 4)) return false;
  *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}
bool readF32(CInStream& in, float* v) {
  uint32_t bits;
  if (!readU32(in, &bits)) return false;
  std::memcpy(v, &bits, 4);
  return true;
}
// Bytes left in the stream; -1 when it cannot say.
int64_t bytesLeft(CInStream& in) {
  // Gives -1 when the stream reports no length or position, or a position past the end.
  const int length = in.getLength(), position = in.tell();
  return length >= 0 && position >= 0 && position <= length ? int64_t(length) - position : -1;
}
// When the length is unknown the check passes, and a short file then shows up as a failed read.
bool fits(CInStream& in, uint64_t bytes) {
  const int64_t left = bytesLeft(in);
  return left < 0 || bytes <= uint64_t(left);
}
// Reads past `count` bytes in pieces (the caller checked the count).
bool skipBytes(CInStream& in, uint64_t count) {
  // 520 bytes is also the size of one source-list entry, the main thing skipped this way. The
  // bytes are read rather than seeked past.
  uint8_t scratch[520];
  while (count > 0) {
    const int piece = count > sizeof scratch ? int(sizeof scratch) : int(count);
    if (!readBytes(in, scratch, piece)) return false;
    count -= uint64_t(piece);
  }
  return true;
}

uint32_t getU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float getF32(const uint8_t* p) {
  const uint32_t bits = getU32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
int16_t getS16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
CStreamingCinemat::SSample getSample(const uint8_t* p) {
  CStreamingCinemat::SSample s;
  s.position = CVector(getF32(p), getF32(p + 4), getF32(p + 8));
  s.angles = CEulerAngles(getS16(p + 12) * kAngleUnit, getS16(p + 14) * kAngleUnit, getS16(p + 16) * kAngleUnit);
  return s;
}

// A level counts as loaded once the game base has a non-empty level name; actors and breakers are
// only looked up then.
bool levelLoaded() { return gGameBase && gGameBase->levelName[0]; }

void setRoomCinematicFlag(int room, bool flag) {
  // Does nothing when there is no portal set or getRoom gives null.
  if (CRoom* r = gPortalSet ? gPortalSet->getRoom(room) : nullptr) r->neededByCinematic = flag;
}

// The actor of an element when it is under cinematic control.
CActor* controlledActor(const CStreamingCinemat::CElement& e) {
  CActor* a = e.actor.ptr();
  // An actor without the cinematic-control flag is left alone even though the element names it.
  return a && (a->flags & CActorBase::eFlag_CinematControl) ? a : nullptr;
}

float secondsNow() { return float(double(OSGetTime()) / double(kOSTimerClock)); }

}  // namespace

void reportCinematError(const char* format, ...) {
  // The report hook shows nothing in this build; the text is still formed.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

// ---- the element header ------------------------------------------------------------------

bool CStreamingCinemat::CElement::loadHeaderBinary(CInStream& in, char* error) {
  // The name: whole words until one holds the terminator.
  int length = 0;
  // The name is padded to whole 4-byte words. "camera" is 6 characters plus the terminator, so it
  // takes 2 words (8 bytes), and the last byte is skipped.
  for (bool ended = false; !ended;) {
    uint8_t word[4];
    if (!readBytes(in, word, 4)) {
      formatError(error, "Element name cut short at byte %d", in.tell());
      return false;
    }
    for (uint8_t c : word) {
      if (ended) continue;
      if (c == 0) ended = true;
      else if (length >= kCinematElementNameSize - 1) {
        formatError(error, "Element name longer than %d characters", kCinematElementNameSize - 1);
        return false;
      } else {
        name[length++] = char(c);
      }
    }
  }
  name[length] = '\0';
  uint32_t partCount = 0;
  if (!readU32(in, &partCount)) {
    formatError(error, "Part count of %s cut short", name);
    return false;
  }
  // Each part is 8 bytes (hash, hint). Checking the total first stops a corrupt count from growing
  // the list beyond the file's size.
  if (!fits(in, uint64_t(partCount) * 8)) {
    formatError(error, "%u parts of %s do not fit in the file", partCount, name);
    return false;
  }
  parts.n(0);
  for (uint32_t i = 0; i < partCount; ++i) {
    uint32_t hash, hint;
    if (!readU32(in, &hash) || !readU32(in, &hint)) {
      formatError(error, "Part %u of %s cut short", i, name);
      return false;
    }
    SPart& p = parts.add();
    p = SPart();
    p.hash = int32_t(hash);
    p.hint = int32_t(hint);
  }
  // One root sample plus one per part: 3 parts give 80 bytes. A camera adds its 68-byte block, so
  // a camera with no parts takes 88.
  dataSize = kSampleBytes + kSampleBytes * int32_t(partCount);
  // Resolution is reset so that a reloaded header never keeps an actor or breaker from before.
  kind = eElement_Unresolved;
  actor = HActor();
  breaker = -1;
  // Without a level every element stays Unresolved and the header still loads.
  if (!levelLoaded()) return true;
  // Lookup order is actor name, then breaker name, then the literal "camera", so an actor called
  // "camera" is bound as an actor.
  if (CActor* a = gGameBase->findActorByName(name)) {
    actor = HActor(a);
    kind = a->getDFMInstancePtr() ? eElement_Skinned : eElement_Actor;
  } else if (gPortalSet && (breaker = gPortalSet->findBreakerByName(name)) >= 0) {
    kind = eElement_Breaker;
  } else if (std::strcmp(name, "camera") == 0) {
    kind = eElement_Camera;
    dataSize += kCameraBytes;
  } else {
    // A name that resolves to nothing fails the whole cinematic's load.
    formatError(error, "Could not find actor/breaker for %s", name);
    return false;
  }
  return true;
}

void CStreamingCinemat::CElement::apply(const CVector& scale, const CVector& offset, float t, bool) {
  // Starts from the current sample; it is interpolated toward next only when the root moved less
  // than kCutDistance and fraps mode is off.
  SSample s = current;
  const CVector d = next.position - current.position;
  if (!gFrapsMode && std::sqrt(d * d) < kCutDistance) {
    s.position = current.position + d * t;
    // Angles are slerped as quaternions so that the turn takes the short way across the
    // wrap-around.
    s.angles = quat2euler_L2P(slerp(euler2quat_L2P(current.angles), euler2quat_L2P(next.angles), t));
  }
  // Scale and offset apply per axis. The callers in this file pass unit scale and zero offset.
  const CVector position(s.position.x * scale.x + offset.x, s.position.y * scale.y + offset.y,
                         s.position.z * scale.z + offset.z);
  CActor* a = actor.ptr();
  switch (kind) {
    case eElement_Camera:
      if (gMainView) gMainView->applyStreamingCinemat(position, s.angles);
      return;
    case eElement_Skinned: {
      // An actor deleted since the header was read has nothing left to place.
      if (!a) return;
      CDeformableModelInstance* model = a->getDFMInstancePtr();
      CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
      // A skinned element whose model has no skeleton is fatal.
      if (!skeleton) GTFO("Can't get skeleton for DFM %s\n", model ? model->modelName : "");
      // Resets the pose first, so a bone that matches no part stays at its home pose.
      model->poseToHome(nullptr);
      // Only bone indices valid in both the skeleton and the model are used.
      const int bones = skeleton->boneCount < model->getBoneCount() ? skeleton->boneCount : model->getBoneCount();
      for (int i = 0; i < parts.n(); ++i) {
        SPart& p = parts[i];
        // The stored hint is tried first and accepted only if its hash still matches; otherwise
        // every bone is searched.
        int bone = p.hint >= 0 && p.hint < bones && skeleton->bones[p.hint].hash == p.hash ? p.hint : -1;
        for (int b = 0; bone < 0 && b < bones; ++b)
          if (skeleton->bones[b].hash == p.hash) bone = b;
        if (bone < 0) {
          REDTEXT(DEBUG_CHANNEL_GENERAL, "Cannot match cinemat bone to %s bone on name hash %i\n", model->modelName,
                  p.hash);
          continue;
        }
        // Storing the found index lets the next frame take the fast path.
        p.hint = bone;
        const CVector& q = p.current.position;
        // Bones take only the current sample, with no interpolation, and are scaled but not
        // offset, since they are in body space.
        model->setBoneOrgInBodySpace(bone, CVector(q.x * scale.x, q.y * scale.y, q.z * scale.z));
        model->setBoneOrientInBodySpace(bone, euler2quat_L2P(p.current.angles));
      }
      // The whole actor is placed after its bones are posed.
      a->warpToEulerAngles(position, s.angles);
      return;
    }
    case eElement_Actor:
      if (a) a->warpToEulerAngles(position, s.angles);
      return;
    case eElement_Breaker:
      // Breakers take no placement here.
      return;
    default:
      // Any other kind, Unresolved included, ends the program.
      GTFO("Unknown streaming cinemat element type.");
  }
}

// ---- the header ----------------------------------------------------------------------------

CStreamingCinemat::~CStreamingCinemat() {
  // stop releases the stream, the buffers and any view or actor control before the elements go.
  stop();
  elements.n(0);
}

bool CStreamingCinemat::load(const char* fileName, char* error) {
  char base[kPathComponentSize];
  // Only the base name is kept and the extension is forced. For example, "cin/intro.xyz" becomes
  // "intro.cinemat", which is also the name cue later opens from kCinematDirectory.
  splitFilename(fileName ? fileName : "", nullptr, nullptr, base, nullptr);
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", base);
  changeExtension(file, ".cinemat", sizeof file);
  std::snprintf(name, sizeof name, "%s", file);
  CInStreamFile in;
  // Disk access is allowed only around the open; the flag is restored whether or not the open
  // succeeds.
  const bool noDisk = gShouldNotHitTheDisk;
  gShouldNotHitTheDisk = false;
  const bool opened = in.open(kCinematDirectory, file, eFileModeBinary);
  gShouldNotHitTheDisk = noDisk;
  if (!opened) {
    formatError(error, "Could not open cinemat file");
    return false;
  }
  return loadHeader(in, error, nullptr);
}

bool CStreamingCinemat::loadHeader(CInStream& in, char* error, const char* newName) {
  // All state is reset first, so a failed load leaves an empty cinematic with no frames.
  stop();
  elements.n(0);
  frameCount = 0;
  framesPerSecond = 0.0f;
  frameSize = headerSize = 0;
  savedFocalValue = -1.0f;
  hasCamera = false;
  subtitles.freeMemory();
  std::memset(roomMask, 0, sizeof roomMask);
  if (newName) std::snprintf(name, sizeof name, "%s", newName);
  // Frame offsets are measured from this position.
  const int start = in.tell();

  uint32_t v = 0, flag = 0, frames = 0;
  float fps = 0.0f;
  // The fixed header is 12 bytes: u16 version, u16 source-list flag, u32 frame count, f32 frame
  // rate.
  if (!readU16(in, &v) || !readU16(in, &flag) || !readU32(in, &frames) || !readF32(in, &fps)) {
    formatError(error, "Could not load cinemat %s.  Header cut short.", name);
    return false;
  }
  version = int32_t(v);
  sourceListFlag = int32_t(flag);
  if (version > kStreamingCinematVersion) {
    formatError(error, "Could not load cinemat %s. Invalid version %d. Corrupt file?", name, version);
    return false;
  }
  if (version < kStreamingCinematOldestVersion) {
    formatError(error, "Old streaming cinemat %s is version %d (newest is %d)", name, version,
                kStreamingCinematVersion);
    return false;
  }
  // A rate of 0, a negative or a non-number one gives no time for any frame.
  if (!(fps > 0.0f) || !std::isfinite(fps)) {
    formatError(error, "Could not load cinemat %s.  Invalid frame rate %g.", name, double(fps));
    return false;
  }
  // Source-list entries are 520 bytes each and are skipped unread.
  if (sourceListFlag >= 1) {
    uint32_t entries = 0;
    if (!readU32(in, &entries) || !fits(in, uint64_t(entries) * 520) || !skipBytes(in, uint64_t(entries) * 520)) {
      formatError(error, "Could not load cinemat %s.  Source list cut short.", name);
      return false;
    }
  }
  uint8_t vectors[24];
  // Version 8 has 24 extra bytes, which are skipped. Every version then has a 64-byte room mask,
  // one bit per room for rooms 0 to 511.
  if ((version == 8 && !readBytes(in, vectors, 24)) || !readBytes(in, roomMask, 64)) {
    formatError(error, "Could not load cinemat %s.  Header cut short.", name);
    return false;
  }
  uint32_t elementCount = 0;
  if (!readU32(in, &elementCount)) {
    formatError(error, "Could not load cinemat %s.  Header cut short.", name);
    return false;
  }
  if (elementCount == 0) {
    formatError(error, "Could not load cinemat %s. No elements.", name);
    return false;
  }
  // An element header takes at least a name word and its part count.
  if (!fits(in, uint64_t(elementCount) * 8)) {
    formatError(error, "Could not load cinemat %s.  %u elements do not fit in the file.", name, elementCount);
    return false;
  }
  // From version 9, each frame starts with a 24-byte block, which readFrameRecord skips. For
  // example, a v9 camera with no parts plus an actor with 2 parts gives 24 + 88 + 60 = 172 bytes
  // per frame.
  int64_t size = version >= 9 ? 24 : 0;
  for (uint32_t i = 0; i < elementCount; ++i) {
    CElement& e = elements.add();
    char elementError[kCinematErrorSize] = "";
    if (!e.loadHeaderBinary(in, elementError)) {
      formatError(error, "Could not load cinemat %s.  %s", name, elementError);
      elements.n(0);
      return false;
    }
    if (e.kind == eElement_Camera) hasCamera = true;
    size += e.dataSize;
  }
  const int end = in.tell();
  headerSize = start >= 0 && end >= start ? end - start : 0;
  // Every frame must lie in the file, so that a cursor can never point past it.
  if (size > INT32_MAX / 2 || !fits(in, uint64_t(frames) * uint64_t(size))) {
    formatError(error, "Could not load cinemat %s.  %u frames do not fit in the file.", name, frames);
    elements.n(0);
    return false;
  }
  frameSize = int32_t(size);
  frameCount = int32_t(frames);
  framesPerSecond = fps;
  return true;
}

// ---- cueing and playing -------------------------------------------------------------------

int CStreamingCinemat::frameIndexAt(float time) const {
  // The frame is floor(time × rate), clamped to 0 .. frameCount-1. At 30 fps, time 1.25 gives
  // frame 37; a negative or NaN time gives 0.
  const double f = std::floor(double(time) * double(framesPerSecond));
  if (!(f > 0.0)) return 0;
  return f >= double(frameCount - 1) ? (frameCount > 0 ? frameCount - 1 : 0) : int(f);
}

void CStreamingCinemat::seekToFrame(int frame) {
  // The offset is absolute: headerSize + frameSize × frame. With 172-byte frames, frame 37 is 6364
  // bytes past the header.
  if (stream) stream->seek(headerSize + frameSize * frame, 0);
}

void CStreamingCinemat::applyRoomMask() const {
  // Bit j of byte i is room 8i+j. A byte of 0x05 at i = 2 flags rooms 16 and 18 and clears 17 and
  // 19 to 23. Rooms in all-zero bytes keep whatever flag they had.
  for (int i = 0; i < 64; ++i) {
    if (!roomMask[i]) continue;
    for (int j = 0; j < 8; ++j) setRoomCinematicFlag(8 * i + j, (roomMask[i] >> j) & 1);
  }
}

void CStreamingCinemat::cue(float at) {
  // A second cue keeps the open stream and only repositions it.
  state = eState_Cued;
  if (!stream) {
    SFileInfo info{};
    info.setName(kCinematDirectory, name);
    const bool noDisk = gShouldNotHitTheDisk;
    // Only the staging area lifts the no-disk rule for this lookup.
    if (gUseStagingArea) gShouldNotHitTheDisk = false;
    const bool found = getFileInfo(&info);
    gShouldNotHitTheDisk = noDisk;
    if (!found) GTFO("Couldn't get file info when cueing up %s", name);
    // A compressed file is fatal, because frames are found by byte offset.
    if (info.compression != 0) GTFO("Streaming cinemats cannot be compressed");
    stream = new CInStreamFileAsync;
    // The buffer is no larger than the file: min(file size, kStreamingCinematInputBufferSize).
    const int bufferSize =
        info.uncompressedSize < kStreamingCinematInputBufferSize ? info.uncompressedSize : kStreamingCinematInputBufferSize;
    inputBuffer = streamBufferHeap.allocMemory(bufferSize > 0 ? bufferSize : 1);
    if (!inputBuffer) GTFO("Out of memory");
    // Holds the current frame and the next, which read() decodes together.
    frameBytes = static_cast<uint8_t*>(ourMalloc2(2 * frameSize > 0 ? 2 * frameSize : 1));
    if (!frameBytes) GTFO("Out of memory");
    // The warning fires when 30 frames take more than half the input buffer.
    if (int64_t(frameSize) * 30 > kStreamingCinematInputBufferSize / 2)
      reportCinematError("CINEMAT: input buffer size allows for less than 1 second of data to be buffered\n");
    stream->open(info, bufferSize, reinterpret_cast<void*>(inputBuffer), frameSize + 1);
    if (!stream->ok()) GTFO("Couldn't open file when cueing up %s", name);
  }
  applyRoomMask();
  // Controlled actors are readied for rendering before the first applied frame.
  for (int i = 0; i < elements.n(); ++i)
    if (CActor* a = controlledActor(elements[i])) a->prepareRender(true);
  // Tracked: the cursor asks for the sound's position, and the sound's end
  // reaches the instance, so that the cinematic can run on without it.
  if (sound && gSound) gSound->playTrackedSound(sound.id, soundInstance);
  // A negative cursor starts at time 0.
  cursor = at > 0.0f ? at : 0.0f;
  seekToFrame(frameIndexAt(cursor));
  cueTime = secondsNow();
}

int CStreamingCinemat::isReadyToPlay(char* reason) {
  // A Held cinematic is neither Idle nor Playing, so it can be checked again and played.
  if (state == eState_Idle || !stream) {
    formatError(reason, "The cinemat was never cued");
    return -1;
  }
  if (state == eState_Playing) {
    formatError(reason, "The cinemat is already playing");
    return -1;
  }
  stream->poll();
  // Two frames, or what is left of the file when the cursor is on its last.
  const int64_t left = int64_t(stream->getLength()) - stream->tell();
  // For example, with 172-byte frames and 200 bytes left, need is 200 and is enough. With 100
  // bytes left, need is below one frame and the result is -1.
  const int64_t need = 2 * int64_t(frameSize) < left ? 2 * int64_t(frameSize) : left;
  if (need >= frameSize && frameSize > 0 && stream->getLookahead() >= need) return 1;
  // With no read in flight the stream fetches nothing more until it is read:
  // a file cut short or frames larger than the buffer never become ready.
  if (need < frameSize || frameSize <= 0 || stream->loadingChunk() < 0) {
    formatError(reason, "The cinemat's frames cannot be read from its file");
    return -1;
  }
  formatError(reason, "The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.");
  return 0;
}

void CStreamingCinemat::play(bool held) {
  char reason[kCinematErrorSize] = "";
  // A return of 0 stalls here, polling every 1/200 second, until the data arrives or the check
  // turns to -1.
  int ready = isReadyToPlay(reason);
  if (ready == 0) {
    reportCinematError("**WARNING** Not really ready to play cinemat '%s', stalling.  %s\n", name, reason);
    while ((ready = isReadyToPlay(reason)) == 0) {
      // Gives up when a fatal error is under way and the program is quitting.
      if (gtfoCalled && gQuitFlag.load()) return;
      OSSleepTicks(kOSTimerClock / 200);
    }
  }
  if (ready < 0) {
    reportCinematError("**ERROR** Can't start playing cinemat '%s'.  %s\n", name, reason);
    return;
  }
  // A Held cinematic is applied each tick but its cursor is not moved by processStreamingCinemats.
  state = held ? eState_Held : eState_Playing;
  // -1 marks "no field of view saved", so stop restores nothing unless a camera took over the
  // view.
  focalValue = savedFocalValue = -1.0f;
  if (hasCamera) {
    if (gMainView) {
      savedFocalValue = gMainView->fieldOfView;
      gMainView->setStreamedCamera(true);
    }
    if (gPortalSet) gPortalSet->cinematicPlaying = true;
  }
  for (int i = 0; i < elements.n(); ++i)
    if (CActor* a = elements[i].actor.ptr()) a->beginCinematControl();
  // Decodes the frame at the cue position at once, so the first apply has samples.
  read();
  soundInstance.pause(false);
  // Texture-cache I/O stays suspended until stop, leaving the disk to the stream.
  CMini3D::suspendManagedTextureCacheIO(true);
  textureIOSuspended = true;
}

// ---- frames --------------------------------------------------------------------------------

bool CStreamingCinemat::readFrameRecord(const uint8_t* p, bool isCurrent) {
  // Per element, the record holds an optional 68-byte camera block, the root sample, and one
  // sample per part, in header order.
  if (version >= 9) p += 24;
  for (int i = 0; i < elements.n(); ++i) {
    CElement& e = elements[i];
    if (e.kind == eElement_Camera) {
      if (isCurrent) {
        // Focal is a 16-bit value over 2048: 4096 gives 2.0, which apply turns into a field of
        // view of 36.
        focalValue = float(uint32_t(p[0]) | uint32_t(p[1]) << 8) / 2048.0f;
        std::memcpy(roomMask, p + 4, 64);
      }
      p += kCameraBytes;
    }
    (isCurrent ? e.current : e.next) = getSample(p);
    p += kSampleBytes;
    for (int k = 0; k < e.parts.n(); ++k, p += kSampleBytes)
      if (isCurrent) e.parts[k].current = getSample(p);
  }
  return true;
}

bool CStreamingCinemat::read() {
  if (!stream || !frameBytes || frameSize <= 0) return false;
  stream->poll();
  const int position = stream->tell();
  const int64_t left = int64_t(stream->getLength()) - position;
  // The next frame is used only if the file holds it whole.
  const bool hasNext = left >= 2 * int64_t(frameSize);
  const int want = hasNext ? 2 * frameSize : frameSize;
  // When the stream falls behind, elements keep their earlier samples and the frame is applied
  // again.
  if (left < frameSize || stream->getLookahead() < want) {
    reportCinematError("WARNING!  Streaming fell behind for cinemat %s\n", name);
    return false;
  }
  if (stream->read(frameBytes, want) != want) {
    // After a failed or short read the stream goes back to where it was, so the cursor's seek
    // still holds.
    stream->seek(position, 0);
    reportCinematError("WARNING!  Streaming fell behind for cinemat %s\n", name);
    return false;
  }
  // Back to the frame's start: the frame stays buffered for a held cinematic.
  stream->seek(position, 0);
  readFrameRecord(frameBytes, true);
  if (hasNext) readFrameRecord(frameBytes + frameSize, false);
  else
    for (int i = 0; i < elements.n(); ++i) elements[i].next = elements[i].current;
  return true;
}

void CStreamingCinemat::apply() {
  const int frame = frameIndexAt(cursor);
  // Computed from the cursor before read, so it matches the frame being decoded.
  const bool last = frame >= frameCount - 1;
  read();
  if (focalValue >= 0.0f && gMainView) {
    gMainView->setCinematicFocal(true);
    gMainView->fieldOfView = 18.0f * focalValue;
  }
  applyRoomMask();
  // t is the fraction of the way between frames: at 30 fps, cursor 1.25 gives 37.5, so t is 0.5.
  const double position = double(cursor) * double(framesPerSecond);
  float t = float(position - std::floor(position));
  if (!(t > 0.0f)) t = 0.0f;
  if (gFrapsMode) t = 0.0f;
  // A cut on any camera element sets t to 0 for every element, so actors snap on the same frame
  // the camera does.
  for (int i = 0; i < elements.n(); ++i) {
    const CElement& e = elements[i];
    if (e.kind != eElement_Camera) continue;
    const CVector d = e.next.position - e.current.position;
    if (std::sqrt(d * d) > kCutDistance || std::fabs(wrapPi(e.next.angles.pitch - e.current.angles.pitch)) > kCutAngle ||
        std::fabs(wrapPi(e.next.angles.heading - e.current.angles.heading)) > kCutAngle ||
        std::fabs(wrapPi(e.next.angles.bank - e.current.angles.bank)) > kCutAngle)
      t = 0.0f;
  }
  const CVector unit(1, 1, 1), zero(0, 0, 0);
  for (int i = 0; i < elements.n(); ++i) {
    CElement& e = elements[i];
    // Elements with no actor (camera, breaker, unresolved) are applied, as are actors under
    // cinematic control; other actors are skipped.
    if (!e.actor.ptr() || controlledActor(e)) e.apply(unit, zero, t, false);
  }
  for (int i = 0; i < elements.n(); ++i)
    if (CActor* a = controlledActor(elements[i])) a->onCinematApplied(last);
  // The subtitle is passed on only when update reports a change.
  if (subtitles.set && !subtitles.set->lines.empty() && subtitles.update(cursor)) {
    float shown = 0.0f;
    const char* text = subtitles.getCurrentText(&shown);
    if (gGameBase) gGameBase->setSubtitle(text ? text : "", shown);
  }
}

void CStreamingCinemat::stop() {
  // View, rooms and actors are restored only if play ran. A cinematic that was only cued just
  // drops its stream.
  if (state == eState_Playing || state == eState_Held) {
    if (gMainView) {
      if (savedFocalValue >= 0.0f) gMainView->fieldOfView = savedFocalValue;
      gMainView->setCinematicFocal(false);
      if (hasCamera) gMainView->setStreamedCamera(false);
    }
    if (gPortalSet) {
      gPortalSet->cinematicPlaying = false;
      // Every room is cleared, not only those in the mask.
      for (int r = 0; r < gPortalSet->getRoomCount(); ++r) setRoomCinematicFlag(r, false);
    }
    for (int i = 0; i < elements.n(); ++i)
      if (CActor* a = controlledActor(elements[i])) a->endCinematControl();
  }
  // Resumed separately from the state test, so the suspension is undone whenever play set it.
  if (textureIOSuspended) {
    CMini3D::suspendManagedTextureCacheIO(false);
    textureIOSuspended = false;
  }
  state = eState_Idle;
  if (stream) {
    stream->close();
    delete stream;
    stream = nullptr;
  }
  // Each pointer is nulled after release, so a later stop or cue sees nothing left.
  if (inputBuffer) streamBufferHeap.freeMemory(inputBuffer);
  inputBuffer = 0;
  if (frameBytes) ourFree2(frameBytes);
  frameBytes = nullptr;
  soundInstance.stop();
  soundInstance.release();
}

// ---- the cache -----------------------------------------------------------------------------

CStreamingCinemat* findStreamingCinemat(const char* name) {
  if (!name) return nullptr;
  char file[kPathComponentSize];
  // An exact, case-insensitive match on the stored name is tried first.
  for (int i = 0; i < gStreamingCinematCount; ++i)
    if (gStreamingCinematList[i] && __qel_stricmp(gStreamingCinematList[i]->name, name) == 0)
      return gStreamingCinematList[i];
  // Callers name cinematics with or without the extension and folder.
  char base[kPathComponentSize];
  // Then the base name with ".cinemat": "cin/intro" matches "intro.cinemat".
  splitFilename(name, nullptr, nullptr, base, nullptr);
  std::snprintf(file, sizeof file, "%s", base);
  changeExtension(file, ".cinemat", sizeof file);
  for (int i = 0; i < gStreamingCinematCount; ++i)
    if (gStreamingCinematList[i] && __qel_stricmp(gStreamingCinematList[i]->name, file) == 0)
      return gStreamingCinematList[i];
  return nullptr;
}

bool cacheStreamingCinemat(const char* name, char* error) {
  // An already-cached cinematic is not reloaded.
  if (findStreamingCinemat(name)) return true;
  if (gStreamingCinematCount >= kStreamingCinematCacheSize) {
    formatError(error, "Streaming cinemat cache full.  (Size is %d)", kStreamingCinematCacheSize);
    return false;
  }
  auto* entry = new CStreamingCinemat;
  char reason[kCinematErrorSize] = "";
  if (!entry->load(name, reason)) {
    formatError(error, "%s", reason);
    // A failed entry is stopped and deleted, so the cache gains no slot.
    entry->stop();
    delete entry;
    return false;
  }
  gStreamingCinematList[gStreamingCinematCount++] = entry;
  return true;
}

void cueStreamingCinemat(const char* name, float cursor) {
  CStreamingCinemat* c = findStreamingCinemat(name);
  FastString message;
  if (!c) {
    message.printf("Can't cue cinemat '%s'.  Cinemat wasn't cached.", name ? name : "");
    VM::nativeFunctionException(message, -10);
    return;
  }
  // The first test also rejects NaN. The range is 0 to duration inclusive.
  if (!(cursor <= c->duration()) || cursor < 0.0f) {
    message.printf("Can't cue cinemat '%s' - initialCursorPos %g invalid.", name, double(cursor));
    VM::nativeFunctionException(message, -10);
    return;
  }
  c->cue(cursor);
}

void playStreamingCinemat(const char* name, float cursor) {
  CStreamingCinemat* c = findStreamingCinemat(name);
  FastString message;
  if (!c) {
    message.printf("Can't play cinemat '%s'.  Cinemat wasn't cached.", name ? name : "");
    VM::nativeFunctionException(message, -10);
    return;
  }
  char reason[kCinematErrorSize] = "";
  // Only -1 is refused here; a 0 makes play stall until the data arrives.
  if (c->isReadyToPlay(reason) == -1) {
    message.printf("Can't play cinemat '%s'.  %s.", name, reason);
    VM::nativeFunctionException(message, -10);
    return;
  }
  c->play(false);
  // A cursor of 0 or more replaces the one set by cue; the script default of -1 keeps it. The
  // frame play already decoded is replaced on the next apply.
  if (cursor >= 0.0f && c->state != CStreamingCinemat::eState_Idle) {
    c->cursor = cursor;
    c->seekToFrame(c->frameIndexAt(cursor));
  }
}

void processStreamingCinemats(float dt) {
  for (int i = 0; i < gStreamingCinematCount; ++i) {
    CStreamingCinemat* c = gStreamingCinematList[i];
    // Only Playing cinematics advance; Held and Cued ones keep their cursor.
    if (!c || c->state != CStreamingCinemat::eState_Playing) continue;
    // The sound leads while it plays; once it has ended the cinematic runs on
    // its own clock from where the sound left it. While the kit cannot place
    // the sound (its data not there yet, or its end not yet reported), the
    // cursor waits: a position of 0 would send it back to the first frame.
    float t = c->cursor + dt;
    if (c->soundInstance.isActive()) {
      float heard = 0.0f;
      // For example, a cursor of 2.0 with dt 0.033 gives 2.033 on its own clock, but while the
      // sound plays its reported time is used instead.
      t = CSoundEngine::getPlaybackTime(c->soundInstance, heard) ? heard : c->cursor;
    }
    // Reaching the duration clamps the cursor there and stops the cinematic in the same tick.
    if (t >= c->duration()) {
      c->cursor = c->duration();
      c->stop();
      continue;
    }
    c->cursor = t > 0.0f ? t : 0.0f;
    c->seekToFrame(c->frameIndexAt(c->cursor));
  }
}

void applyStreamingCinemats() {
  for (int i = 0; i < gStreamingCinematCount; ++i) {
    CStreamingCinemat* c = gStreamingCinematList[i];
    // Held cinematics are applied too, showing the frame at their fixed cursor.
    if (c && (c->state == CStreamingCinemat::eState_Playing || c->state == CStreamingCinemat::eState_Held)) c->apply();
  }
}

void stopStreamingCinemats() {
  for (int i = 0; i < gStreamingCinematCount; ++i)
    if (gStreamingCinematList[i] && gStreamingCinematList[i]->state != CStreamingCinemat::eState_Idle)
      gStreamingCinematList[i]->stop();
}

void resetStreamingCinematCache() {
  for (int i = 0; i < gStreamingCinematCount; ++i) {
    // Pointers from earlier findStreamingCinemat calls no longer name a live cinematic after this.
    delete gStreamingCinematList[i];   // the destructor stops it
    gStreamingCinematList[i] = nullptr;
  }
  gStreamingCinematCount = 0;
}

void packageHandler__cin(int32_t, const char* chunkName, CInStream& in) {
  // The chunk name becomes the file name, so a later cue opens "<chunk>.cinemat" from
  // kCinematDirectory.
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", chunkName ? chunkName : "");
  changeExtension(file, ".cinemat", sizeof file);
  // A chunk that is already cached, or that arrives when the cache is full, is ignored.
  if (findStreamingCinemat(file) || gStreamingCinematCount >= kStreamingCinematCacheSize) return;
  auto* entry = new CStreamingCinemat;
  char error[kCinematErrorSize] = "";
  if (!entry->loadHeader(in, error, file)) {
    delete entry;
    // A package chunk with a bad header is fatal, unlike a script cache request, which only
    // returns false.
    GTFO("%s", error);
  }
  gStreamingCinematList[gStreamingCinematCount++] = entry;
}

// ---- script natives ------------------------------------------------------------------------

namespace {

// Result at 0, name at 4.
void cacheStreamingCinemat_proxy(uint8_t* f) {
  const char* name = frameString(f, 4);
  char error[kCinematErrorSize] = "";
  const bool ok = cacheStreamingCinemat(name, error);
  if (!ok) {
    FastString message;   // formed for the report hook, which shows nothing
    message.printf("Can't cache cinemat '%s'.  %s", name, error);
  }
  setFrameBool(f, 0, ok);
}

void cacheStreamingCinematAndAudio_proxy(uint8_t* f) {
  const char* name = frameString(f, 4);
  const char* audio = frameString(f, 8);
  bool ok = cacheStreamingCinemat(name);
  CStreamingCinemat* c = ok ? findStreamingCinemat(name) : nullptr;
  // No cinematic or no audio name gives false; the cinematic stays cached either way.
  if (!c || !audio || !audio[0]) {
    setFrameBool(f, 0, false);
    return;
  }
  c->sound.find(audio);
  char subtitle[kPathComponentSize];
  std::snprintf(subtitle, sizeof subtitle, "%s", audio);
  // Subtitles come from the audio's name with ".sub", e.g. "intro.wav" gives "intro.sub".
  changeExtension(subtitle, ".sub", sizeof subtitle);
  String error;
  CStrList warnings;
  c->subtitles.cache(subtitle, error, warnings);
  // True whatever the sound lookup and the subtitle caching reported.
  setFrameBool(f, 0, true);
}

// No result word: the name is at 0 and the cursor at 4.
void cueStreamingCinemat_proxy(uint8_t* f) { cueStreamingCinemat(frameString(f, 0), frameFloat(f, 4)); }
void playStreamingCinemat_proxy(uint8_t* f) { playStreamingCinemat(frameString(f, 0), frameFloat(f, 4)); }

void stopStreamingCinemat_proxy(uint8_t* f) {
  CStreamingCinemat* c = findStreamingCinemat(frameString(f, 0));
  // Only a Playing cinematic more than 1 ms from its end is affected.
  if (!c || c->state != CStreamingCinemat::eState_Playing || !(c->duration() - c->cursor > 0.001f)) return;
  // Moves the cursor to 1 ms before the end and stops the sound, so the next
  // processStreamingCinemats pass reaches the duration and stops the cinematic there.
  const float at = c->duration() - 0.001f;
  c->cursor = at > 0.0f ? at : 0.0f;
  c->seekToFrame(c->frameIndexAt(c->cursor));
  c->soundInstance.stop();
  c->soundInstance.release();
}

void isStreamingCinematPlaying_proxy(uint8_t* f) {
  CStreamingCinemat* c = findStreamingCinemat(frameString(f, 4));
  setFrameBool(f, 0, c && c->state == CStreamingCinemat::eState_Playing);
}

void streamingCinematGetFrame_proxy(uint8_t* f) {
  CStreamingCinemat* c = findStreamingCinemat(frameString(f, 4));
  float frame = 0.0f;
  if (c) {
    // The frame is fractional: cursor 1.25 at 30 fps gives 37.5. It is clamped to 0 ..
    // frameCount-1.
    frame = c->cursor * c->framesPerSecond;
    const float last = c->frameCount > 0 ? float(c->frameCount - 1) : 0.0f;
    frame = frame > last ? last : frame > 0.0f ? frame : 0.0f;
  }
  setFrameFloat(f, 0, frame);
}

void streamingCinematGetDuration_proxy(uint8_t* f) {
  CStreamingCinemat* c = findStreamingCinemat(frameString(f, 4));
  setFrameFloat(f, 0, c ? c->duration() : 0.0f);
}

void restartStreamingCinemat_proxy(uint8_t* f) {
  CStreamingCinemat* c = findStreamingCinemat(frameString(f, 0));
  if (!c) return;
  // Rewinds in any state and leaves the sound where it is.
  c->cursor = 0.0f;
  c->seekToFrame(0);
}

}  // namespace

void CinematGlobals::initClass() {
  // Sets up the block that cue's input buffers come from; it must come before any cinematic is
  // cued.
  streamBufferDynamic.allocate();
  VM::exportNativeFunction(nullptr, "bool cacheStreamingCinemat(string cinematName)", cacheStreamingCinemat_proxy);
  VM::exportNativeFunction(nullptr, "bool cacheStreamingCinematAndAudio(string cinematName, string audioFileName)",
                           cacheStreamingCinematAndAudio_proxy);
  VM::exportNativeFunction(nullptr, "void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)",
                           cueStreamingCinemat_proxy);
  VM::exportNativeFunction(nullptr, "void playStreamingCinemat(string cinematName, float initialCursorPos = -1.0)",
                           playStreamingCinemat_proxy);
  VM::exportNativeFunction(nullptr, "void stopStreamingCinemat(string cinematName)", stopStreamingCinemat_proxy);
  VM::exportNativeFunction(nullptr, "bool isStreamingCinematPlaying(string cinematName)",
                           isStreamingCinematPlaying_proxy);
  VM::exportNativeFunction(nullptr, "float streamingCinematGetFrame(string cinematName)",
                           streamingCinematGetFrame_proxy);
  VM::exportNativeFunction(nullptr, "float streamingCinematGetDuration(string cinematName)",
                           streamingCinematGetDuration_proxy);
  VM::exportNativeFunction(nullptr, "void restartStreamingCinemat(string cinematName)", restartStreamingCinemat_proxy);
}
