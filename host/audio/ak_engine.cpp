// The kit's engine: banks, game objects, events and voices, game syncs and
// the audio thread that mixes into the null device and raises notifications.
//
// One lock (gKit) guards everything here. Notification and bank callbacks are
// always called with it released, so they may call back into the kit.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/ak_bank_format.h"
#include "host/audio/ak_internal.h"
#include "host/os/host_allocator.h"
#include "host/trace/trace.h"

namespace {

// ---- Bank images -------------------------------------------------------------

struct Marker {
  // Position in milliseconds into the sound; renderVoice turns it into a source frame with the
  // sound's rate, so 500 ms at 22050 Hz is frame 11025.
  uint32_t ms;
  HostString label;
};
// One medium of a bank. bytes points into the bank image, so the medium lives only as long as that
// image. Only the fields of its kind are filled: wav for embedded, fileID for streamed, company
// and plugin for a plug-in.
struct Medium {
  uint32_t id;
  uint32_t kind;
  const uint8_t* bytes;
  uint32_t size;
  AkWavInfo wav{};  // embedded media
  uint32_t fileID = 0, company = 0, plugin = 0;
};
// An event as parsed. Voices keep a pointer to it, and detachBank clears that pointer before the
// bank goes.
struct Event {
  AkUniqueID id;
  HostString name;
  uint32_t action;
  uint32_t mediaID;
  uint8_t bus;
  bool loop;
  float volume;
  float tempo;
  HostVector<Marker> markers;
};
// A loaded bank: the image and what was parsed from it. Media and events point into data, so the
// image is freed only in releaseBank, after its voices are detached.
struct Bank {
  AkBankID id;
  const uint8_t* data;
  uint32_t size;
  AkMemPoolId pool;  // the block's pool when the kit owns the image, else -1
  HostVector<Medium> media;
  HostVector<Event> events;
};

// A bounds-checked little-endian cursor over a byte range. Every read first takes its bytes from
// what is left. When too few remain, the read fails and the cursor does not move.
class Reader {
public:
  Reader(const uint8_t* data, uint32_t size) : p_(data), left_(size) {}
  // take advances first, so p_[-1] is the byte just consumed; the comma expression stores it and
  // yields true.
  bool u8(uint8_t& v) { return take(1) && (v = p_[-1], true); }
  bool u32(uint32_t& v) {
    if (!take(4)) return false;
    // Little-endian assembly: the bytes 01 02 00 00 give 0x201, which is 513.
    v = uint32_t(p_[-4]) | uint32_t(p_[-3]) << 8 | uint32_t(p_[-2]) << 16 | uint32_t(p_[-1]) << 24;
    return true;
  }
  bool f32(float& v) {
    uint32_t bits;
    if (!u32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  // at is set to the current position before the check; on failure the caller must not use it.
  bool bytes(const uint8_t*& at, uint32_t n) { return (at = p_, take(n)); }
  // A u8 length followed by that many bytes, which caps names and labels at 255 bytes.
  bool text(HostString& s) {
    uint8_t n;
    const uint8_t* at;
    if (!u8(n) || !bytes(at, n)) return false;
    s.assign(reinterpret_cast<const char*>(at), n);
    return true;
  }

private:
  bool take(uint32_t n) {
    if (n > left_) return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  const uint8_t* p_;
  uint32_t left_;
};

// Parses the whole image into bank, or fails at the first bad field. Fields read before a failure
// stay in bank, and the callers then discard it. Embedded media keep pointers into data, so data
// must outlive the bank.
AKRESULT parseBank(const uint8_t* data, uint32_t size, Bank& bank) {
  Reader r(data, size);
  const uint8_t* magic;
  uint32_t version, mediaCount, eventCount;
  // The magic is checked before anything else, and a wrong version is reported as
  // AK_WrongBankVersion rather than as a damaged file.
  if (!r.bytes(magic, 4) || std::memcmp(magic, kAkBankMagic, 4) != 0) return AK_InvalidFile;
  if (!r.u32(version) || !r.u32(bank.id) || !r.u32(mediaCount) || !r.u32(eventCount)) return AK_InvalidFile;
  if (version != kAkBankVersion) return AK_WrongBankVersion;
  // The counts are capped before the loops, so a damaged header cannot make them run long.
  if (mediaCount > kAkMaxBankMedia || eventCount > kAkMaxBankEvents) return AK_InvalidFile;
  for (uint32_t i = 0; i < mediaCount; ++i) {
    Medium m{};
    if (!r.u32(m.id) || !r.u32(m.kind) || !r.u32(m.size) || !r.bytes(m.bytes, m.size)) return AK_InvalidFile;
    // A second Reader bounded by the medium's own bytes, so the streamed and plug-in fields cannot
    // read past the medium into the next one.
    Reader body(m.bytes, m.size);
    if (m.kind == kAkMediaEmbedded) {
      if (!akParseWav(m.bytes, m.size, &m.wav)) return AK_InvalidFile;
    } else if (m.kind == kAkMediaStreamed) {
      if (!body.u32(m.fileID)) return AK_InvalidFile;
    } else if (m.kind == kAkMediaPlugin) {
      if (!body.u32(m.company) || !body.u32(m.plugin)) return AK_InvalidFile;
    } else {
      return AK_InvalidFile;
    }
    bank.media.push_back(m);
  }
  for (uint32_t i = 0; i < eventCount; ++i) {
    Event e{};
    uint8_t bus, loop;
    uint32_t markerCount;
    if (!r.u32(e.id) || !r.text(e.name) || !r.u32(e.action) || !r.u32(e.mediaID) || !r.u8(bus) || !r.u8(loop) ||
        !r.f32(e.volume) || !r.f32(e.tempo) || !r.u32(markerCount))
      return AK_InvalidFile;
    // The negated comparisons also reject NaN, which fails every comparison. Volume is accepted
    // from 0 to 16, and tempo from 0 up to but not including 10000.
    if (bus >= kAkBusCount || !(e.volume >= 0.0f && e.volume <= 16.0f) || !(e.tempo >= 0.0f && e.tempo < 10000.0f))
      return AK_InvalidFile;
    if (markerCount > size) return AK_InvalidFile;  // each takes bytes: cannot be more than the bank's size
    e.bus = bus;
    e.loop = loop != 0;
    for (uint32_t k = 0; k < markerCount; ++k) {
      Marker mk;
      if (!r.u32(mk.ms) || !r.text(mk.label)) return AK_InvalidFile;
      e.markers.push_back(std::move(mk));
    }
    bank.events.push_back(std::move(e));
  }
  return AK_Success;
}

// ---- Objects and voices ------------------------------------------------------

struct GameObject {
  HostString name;
  AkSoundPosition position{{0, 0, 0}, {0, 0, 1}};
  HostMap<AkUniqueID, float> rtpc;
  HostMap<AkUniqueID, AkUniqueID> switches;
  // voiceGains tests bit 0x1000 of this mask for the main output. The default has the bit set, so
  // a new object is heard.
  uint32_t controllerMask = 0x1000;
  HostVector<AkEnvironmentValue> environments;
  float dryLevel = 1.0f;
};

// One posted event. A voice stays in gVoices until renderQuantum drops it. Every other path stops
// a voice by setting ending, so its EndOfEvent and freeVoice always happen in the audio thread's
// pass.
struct Voice {
  AkPlayingID playingID;
  AkUniqueID eventID;
  AkGameObjectID object;
  AkBankID bank;
  uint32_t flags;
  AkCallbackFunc callback;
  void* cookie;
  const Event* event;  // valid while the bank is loaded; null once detached
  // Sound data: the bank's, a streamed block (owned) or a plug-in.
  const uint8_t* samples = nullptr;
  int channels = 0, rate = 0, frames = 0;
  void* streamed = nullptr;
  // A streamed file still being read. The voice renders nothing but stays alive until the read's
  // done callback fills it or ends it.
  bool loading = false;
  AK::IAkSourcePlugin* plugin = nullptr;
  AK::IAkPluginParam* pluginParams = nullptr;
  HostVector<int16_t> pluginBuffer;
  uint32_t pluginMask = 0;
  // Fractional, because a source whose rate differs from the output rate advances by rate /
  // kAkOutputRate per output frame.
  double position = 0;  // source frames
  bool started = false;
  bool ending = false;  // stopped, failed or without sound: ends at the next render
  size_t nextMarker = 0;
  double nextBeat = 0;
};

// Copied out under the lock and called after the lock is released. label is owned here, so
// strLabel can point at it after the voice is gone.
struct Notification {
  AkCallbackFunc callback;
  uint32_t type;
  AkCallbackInfo info;
  HostString label;
};

struct PluginFactory {
  uint32_t company, id;
  AkCreatePluginCallback create;
  AkCreateParamCallback params;
};

// Plug-in memory comes from the same AllocHook and FreeHook pair that the default pool uses.
class HookAllocator final : public AK::IAkPluginMemAlloc {
public:
  void* Malloc(size_t size) override { return AK::AllocHook(size); }
  void Free(void* memory) override { AK::FreeHook(memory); }
};
HookAllocator gPluginAllocator;
AK::IAkSourcePluginContext gPluginContext;

struct BankRequest {
  HostString name;
  AkBankID id;
  AkBankCallbackFunc callback;
  void* cookie;
  AkMemPoolId pool;
};

std::mutex gKit;
std::condition_variable gKitWake;  // audio thread: quit or manual credit; test: quanta done
bool gInitialized = false;
bool gMusicInitialized = false;
void* gDefaultPool = nullptr;
// Kept in load order, so for a repeated event ID findEvent returns the event of the bank loaded
// first.
HostVector<HostUniquePtr<Bank>> gBanks;
HostMap<AkGameObjectID, GameObject> gObjects;
HostMap<AkUniqueID, float> gGlobalRTPC;
HostMap<AkUniqueID, AkUniqueID> gStates;
HostMap<AkUniqueID, float> gEnvironmentVolume;
HostMap<AkUniqueID, bool> gEnvironmentBypass;
HostVector<HostUniquePtr<Voice>> gVoices;
HostVector<PluginFactory> gPlugins;
AkPlayingID gNextPlayingID = 1;
AkListenerPosition gListener{{0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
bool gPaused = false;
bool gMuted = false;
HostDeque<float> gVideoSound;  // the video voice's queue, interleaved stereo (under gKit)
AkGameObjectID gLastObject = AK_INVALID_GAME_OBJECT;
AkUniqueID gLastEvent = 0;
HostVector<AkUniqueID> gPostedEvents;   // the events played, for hostAudioTakePostedEvents
// The cap on the posted-events log; PostEvent drops the older half when the log is full.
constexpr size_t kPostedEventsKept = size_t(1) << 16;

std::thread gAudioThread, gBankThread;
bool gQuit = false;
// With the manual clock, the audio thread renders only as much as hostAudioAdvance's credit
// allows.
bool gManual = false;
// gStarted counts the quanta the audio thread has committed to, gRendered
// those it has finished: a quantum between the two is being rendered with the
// lock released, and a waiter must not count its completion as its own.
uint64_t gCredit = 0, gStarted = 0, gRendered = 0;
// Bumped by Term and by every clock switch, both of which drop the credit a
// waiting hostAudioAdvance counts on. A waiter watches it rather than gQuit:
// Init clears gQuit again, and a waiter that only got the lock after that
// would wait for quanta that nobody is going to render.
uint64_t gClockEpoch = 0;
HostDeque<BankRequest> gBankQueue;

std::mutex gCaptureLock;
// A ring of the last kAkCaptureFrames mixed frames in interleaved stereo. gCaptureWrite is the
// next frame slot and gCaptureCount how many slots are valid. It is guarded by gCaptureLock rather
// than gKit, so a reader never holds up the engine.
HostVector<float> gCapture(size_t(kAkCaptureFrames) * 2);
size_t gCaptureWrite = 0, gCaptureCount = 0;

// Test controls: ActivateRemoteSpeakers answers AK_Retry gRemoteRetries times before it succeeds,
// and counts every call.
int gRemoteRetries = 0, gRemoteCalls = 0;
bool gRemoteActive = false;

// A linear scan of every bank in load order; the first match wins. Its bank ID goes to *bank,
// which ties the voice to that bank for detachBank.
const Event* findEvent(AkUniqueID id, AkBankID* bank) {
  for (auto& b : gBanks)
    for (const Event& e : b->events)
      if (e.id == id) return (*bank = b->id, &e);
  return nullptr;
}
// Searches every loaded bank, not only the bank that holds the event.
const Medium* findMedium(uint32_t id) {
  for (auto& b : gBanks)
    for (const Medium& m : b->media)
      if (m.id == id) return &m;
  return nullptr;
}

// Lookup order: the object's own value, then the global value, then fallback. An unregistered
// object goes straight to the global value.
float rtpcFor(AkUniqueID name, AkGameObjectID object, float fallback) {
  auto o = gObjects.find(object);
  if (o != gObjects.end()) {
    auto v = o->second.rtpc.find(name);
    if (v != o->second.rtpc.end()) return v->second;
  }
  auto g = gGlobalRTPC.find(name);
  return g != gGlobalRTPC.end() ? g->second : fallback;
}

// Releases what the voice owns: the streamed block, plus any plug-in and its parameters, each
// terminated with the allocator that created it. Embedded samples belong to the bank and are not
// freed. The pointers are cleared, so a second call does nothing.
void freeVoice(Voice& v) {
  if (v.streamed) AK::FreeMEM2Hook(v.streamed);
  v.streamed = nullptr;
  if (v.plugin) v.plugin->Term(&gPluginAllocator);
  if (v.pluginParams) v.pluginParams->Term(&gPluginAllocator);
  v.plugin = nullptr;
  v.pluginParams = nullptr;
}

// Detaches voices from a bank that is going away: they end at the next render.
void detachBank(AkBankID bank) {
  // Embedded samples point into the bank image and are cleared here. A streamed voice keeps its
  // own block, which freeVoice releases later. Clearing event alone already makes renderVoice end
  // the voice.
  for (auto& v : gVoices) {
    if (v->bank != bank) continue;
    v->event = nullptr;
    if (!v->streamed) v->samples = nullptr;
    v->ending = true;
  }
}

// The order matters: voices are detached before the image is freed, so no voice reads freed bytes.
// An image without a pool, as LoadBank from memory gives, is left to its caller.
void releaseBank(HostUniquePtr<Bank>& bank) {
  detachBank(bank->id);
  if (bank->pool != AK_INVALID_POOL_ID) AK::MemoryMgr::Falign(bank->pool, const_cast<uint8_t*>(bank->data));
  bank.reset();
}

// Parses first, so a bad image changes nothing. With useGivenID, the ID the bank thread derived
// from the file name replaces the header's; otherwise the header's ID is reported. A bank whose ID
// is already loaded is not added but still reports success. The bank thread checks for this
// beforehand so it can free its copy, and a memory caller keeps ownership.
AKRESULT addBank(const uint8_t* data, uint32_t size, AkMemPoolId pool, AkBankID* idOut, bool useGivenID) {
  auto bank = hostMakeUnique<Bank>();
  AKRESULT result = parseBank(data, size, *bank);
  if (result != AK_Success) return result;
  if (useGivenID) bank->id = *idOut;
  *idOut = bank->id;
  for (auto& b : gBanks)
    if (b->id == bank->id) return AK_Success;  // already loaded: the caller keeps its image
  bank->data = data;
  bank->size = size;
  bank->pool = pool;
  gBanks.push_back(std::move(bank));
  return AK_Success;
}

// ---- Mixing ------------------------------------------------------------------

void note(HostVector<Notification>& out, const Voice& v, uint32_t type, int32_t duration = 0, uint32_t marker = 0,
          uint32_t frame = 0, const HostString& label = HostString()) {
  // Only the notification types the poster asked for in flags are queued, and only when there is a
  // callback.
  if (!(v.flags & type) || !v.callback) return;
  Notification n{v.callback, type, AkCallbackInfo{}, label};
  n.info.pCookie = v.cookie;
  n.info.gameObjID = v.object;
  n.info.playingID = v.playingID;
  n.info.eventID = v.eventID;
  n.info.iDuration = duration;
  n.info.uIdentifier = marker;
  n.info.uPosition = frame;
  out.push_back(std::move(n));
}

// Projects the direction from the listener to the object onto the listener's right, from -1 full
// left to +1 full right. Example: listener at the origin facing +z with +y up, object at (3,0,4):
// length 5, right (1,0,0), pan 0.6. An unregistered object, or one at the listener's position,
// gets 0.
float panFor(AkGameObjectID object) {
  auto o = gObjects.find(object);
  if (o == gObjects.end()) return 0.0f;
  const AkVector& p = o->second.position.Position;
  float rx = p.X - gListener.Position.X, ry = p.Y - gListener.Position.Y, rz = p.Z - gListener.Position.Z;
  float length = std::sqrt(rx * rx + ry * ry + rz * rz);
  // Written as a negation so that a NaN length also gives 0.
  if (!(length > 1e-4f)) return 0.0f;
  const AkVector& t = gListener.OrientationTop;
  const AkVector& f = gListener.OrientationFront;
  // The listener's right: top x front (+x when facing +z with +y up).
  float sx = t.Y * f.Z - t.Z * f.Y, sy = t.Z * f.X - t.X * f.Z, sz = t.X * f.Y - t.Y * f.X;
  float pan = (rx * sx + ry * sy + rz * sz) / length;
  return std::clamp(pan, -1.0f, 1.0f);
}

// The bus rules every voice follows, whatever its source: silent while the
// master bus is muted or when its object sends only to the Remotes' speakers;
// else the event's volume times its bus's volume parameter (1 for a voice
// without an event), panned by the object's place around the listener.
void voiceGains(const Voice& v, float& left, float& right) {
  auto o = gObjects.find(v.object);
  // An object unregistered while its voice plays counts as main output.
  bool mainOutput = o == gObjects.end() || (o->second.controllerMask & 0x1000);
  float gain = 0.0f;
  if (!gMuted && mainOutput)
    gain = v.event ? v.event->volume * rtpcFor(AK::SoundEngine::GetIDFromString(kAkBusVolumeNames[v.event->bus]),
                                               v.object, 1.0f)
                   : 1.0f;
  float pan = panFor(v.object);
  // Pan only lowers the far side: pan 0.6 gives left 0.4 times gain and right 1.0 times gain, and
  // a centred voice plays at full gain on both sides.
  left = gain * std::min(1.0f, 1.0f - pan);
  right = gain * std::min(1.0f, 1.0f + pan);
}

// Frame-interleaved 16-bit little-endian data: sample (frame, channel) starts at byte (frame times
// channels plus channel) times 2.
int16_t sampleAt(const Voice& v, int frame, int channel) {
  const uint8_t* p = v.samples + (size_t(frame) * size_t(v.channels) + size_t(channel)) * 2;
  return int16_t(uint16_t(p[0] | p[1] << 8));
}

// Renders one voice into mix (stereo); false when it has ended.
bool renderVoice(Voice& v, float* mix, int frames, HostVector<Notification>& out) {
  // Ending voices are dropped first, and loading voices stay silent and alive, before any source
  // is read.
  if (v.ending) return false;
  if (v.loading) return true;
  // A plug-in voice never ends by itself here; only ending removes it. A mono plug-in output is
  // copied to both sides.
  if (v.plugin) {
    AkAudioBuffer buffer{v.pluginMask, uint16_t(frames), 0, 0, v.pluginBuffer.data()};
    v.plugin->Execute(&buffer);
    int channels = buffer.NumChannels();
    float left, right;
    voiceGains(v, left, right);
    for (int i = 0; i < buffer.uValidFrames && i < frames; ++i) {
      float l = buffer.GetChannel(0)[i] / 32768.0f;
      float r = channels > 1 ? buffer.GetChannel(1)[i] / 32768.0f : l;
      mix[2 * i] += l * left;
      mix[2 * i + 1] += r * right;
    }
    return true;
  }
  // A detached voice, with no event or no samples, ends here.
  if (!v.samples || v.frames <= 0 || !v.event) return false;
  const Event& e = *v.event;
  if (!v.started) {
    v.started = true;
    // The duration in ms comes from frames and rate: 44100 frames at 22050 Hz give 2000. A looping
    // sound reports 0.
    note(out, v, AK_Duration, e.loop ? 0 : int32_t(int64_t(v.frames) * 1000 / v.rate));
    if (e.tempo > 0) v.nextBeat = 0;
  }
  float left, right;
  voiceGains(v, left, right);
  // Example: a source at half the output rate steps 0.5 source frames per output frame, so each
  // source frame is used twice, interpolated between neighbours.
  double step = double(v.rate) / kAkOutputRate;
  // Source frames per beat: tempo 120 at 44100 Hz gives 22050.
  double beatFrames = e.tempo > 0 ? v.rate * 60.0 / e.tempo : 0;
  for (int i = 0; i < frames; ++i) {
    int at = int(v.position);
    // On a wrap the position keeps its fractional overshoot. Markers restart, and the beat
    // schedule moves back by the sound's length, so beats stay evenly spaced across the loop
    // point.
    if (at >= v.frames) {
      if (!e.loop) return false;
      v.position -= v.frames;
      v.nextMarker = 0;
      v.nextBeat -= v.frames;
      at = int(v.position);
    }
    float frac = float(v.position - at);
    // The neighbour used for interpolation: the next frame, or the first frame when a loop passes
    // its end, or the same frame at a one-shot's end.
    int next = at + 1 < v.frames ? at + 1 : (e.loop ? 0 : at);
    float s0 = sampleAt(v, at, 0) + (sampleAt(v, next, 0) - sampleAt(v, at, 0)) * frac;
    float s1 = s0;
    if (v.channels == 2) s1 = sampleAt(v, at, 1) + (sampleAt(v, next, 1) - sampleAt(v, at, 1)) * frac;
    mix[2 * i] += s0 / 32768.0f * left;
    mix[2 * i + 1] += s1 / 32768.0f * right;
    // while rather than if, because several markers may fall within one step. The marker's index
    // becomes the identifier, and the current source frame the position.
    while (v.nextMarker < e.markers.size() && double(e.markers[v.nextMarker].ms) * v.rate / 1000.0 <= v.position) {
      const Marker& m = e.markers[v.nextMarker];
      note(out, v, AK_Marker, 0, uint32_t(v.nextMarker), uint32_t(v.position), m.label);
      ++v.nextMarker;
    }
    if (beatFrames > 0 && v.position >= v.nextBeat) {
      note(out, v, AK_MusicSyncBeat);
      v.nextBeat += beatFrames;
    }
    v.position += step;
  }
  if (!e.loop && int(v.position) >= v.frames) return false;  // its last sample went out in this quantum
  return true;
}

// Mixes the queued video sound into one quantum on the video bus.
void renderVideoVoice(float* mix, int frames) {
  // Video sound has no object, so only the global FMV_Volume value, or 1, applies.
  float gain = gMuted ? 0.0f : rtpcFor(AK::SoundEngine::GetIDFromString(kAkBusVolumeNames[kAkBusVideo]),
                                       AK_INVALID_GAME_OBJECT, 1.0f);
  // At most one quantum of interleaved pairs is used and removed from the queue; a short queue
  // leaves the rest of the quantum as it was.
  size_t n = std::min(gVideoSound.size(), size_t(frames) * 2);
  for (size_t i = 0; i < n; ++i) mix[i] += gVideoSound[i] * gain;
  gVideoSound.erase(gVideoSound.begin(), gVideoSound.begin() + long(n));
}

// One quantum: it mixes under gKit while collecting notifications, copies the mix into the capture
// ring under gCaptureLock, and sends the mix to the output. Only then does it call the callbacks,
// with no lock held, in the order they were queued.
void renderQuantum() {
  HostVector<float> mix(size_t(kAkFramesPerQuantum) * 2, 0.0f);
  HostVector<Notification> out;
  {
    std::lock_guard<std::mutex> lock(gKit);
    if (!gPaused) renderVideoVoice(mix.data(), kAkFramesPerQuantum);
    // A pause holds what plays, but what was stopped still ends: stopped
    // voices and the actions' own would otherwise pile up for as long as the
    // pause lasts. One compacting pass: erasing each ended voice in place
    // costs the square of the voice count, and holds the kit's lock meanwhile.
    size_t kept = 0;
    for (size_t i = 0; i < gVoices.size(); ++i) {
      Voice& v = *gVoices[i];
      // While paused, voices neither advance nor raise notifications; only ending voices drop out,
      // and each still gets its EndOfEvent.
      if (gPaused ? !v.ending : renderVoice(v, mix.data(), kAkFramesPerQuantum, out)) {
        if (kept != i) gVoices[kept] = std::move(gVoices[i]);
        ++kept;
        continue;
      }
      // The voice's last step: EndOfEvent is queued and its owned memory freed. Compaction
      // overwrites its slot, or the resize cuts it off.
      note(out, v, AK_EndOfEvent);
      freeVoice(v);
    }
    gVoices.resize(kept);
  }
  {
    std::lock_guard<std::mutex> lock(gCaptureLock);
    for (int i = 0; i < kAkFramesPerQuantum; ++i) {
      gCapture[2 * gCaptureWrite] = mix[2 * size_t(i)];
      gCapture[2 * gCaptureWrite + 1] = mix[2 * size_t(i) + 1];
      gCaptureWrite = (gCaptureWrite + 1) % kAkCaptureFrames;
      gCaptureCount = std::min<size_t>(gCaptureCount + 1, kAkCaptureFrames);
    }
  }
  akOutputMix(mix.data(), kAkFramesPerQuantum);
  for (Notification& n : out) {
    // strLabel is set only now, after out has stopped growing, because moving a Notification would
    // leave it pointing at a stale string.
    n.info.strLabel = n.label.c_str();
    n.callback(n.type, &n.info);
  }
}

// In real time it renders one quantum per quantum period on a fixed schedule; next += quantum
// means lateness does not build up into drift. With the manual clock it renders one quantum per
// unit of credit. gStarted is bumped under the lock before rendering and gRendered after, and then
// the waiters are woken.
void audioThread() {
  auto quantum = std::chrono::microseconds(int64_t(kAkFramesPerQuantum) * 1000000 / kAkOutputRate);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(gKit);
      if (gManual) {
        gKitWake.wait(lock, [] { return gQuit || !gManual || gCredit > 0; });
        if (gQuit) return;
        if (gCredit > 0) --gCredit;
        // Resets the schedule, so that after a switch back to real time the thread does not rush
        // to make up the time spent on the manual clock.
        next = std::chrono::steady_clock::now();
      } else {
        // A true return means that quit, or a switch to manual, woke the thread before the
        // deadline; the loop goes round again to take the right branch.
        if (gKitWake.wait_until(lock, next, [] { return gQuit || gManual; })) {
          if (gQuit) return;
          continue;
        }
        next += quantum;
      }
      ++gStarted;
    }
    renderQuantum();
    std::lock_guard<std::mutex> lock(gKit);
    ++gRendered;
    gKitWake.notify_all();
  }
}

// ---- Bank thread ---------------------------------------------------------------

struct LoadWait {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  void* data = nullptr;
  uint32_t size = 0;
};

// Serves LoadBank's queue one request at a time. It reads the file into memory from the request's
// pool, or through MEM2 when there is none, and waits for the read. It then adds the bank under
// gKit and calls the bank callback outside any lock. The result stays AK_Fail when the read could
// not be queued or delivered no data.
void bankThread() {
  for (;;) {
    BankRequest request;
    {
      std::unique_lock<std::mutex> lock(gKit);
      gKitWake.wait(lock, [] { return gQuit || !gBankQueue.empty(); });
      if (gQuit) return;
      request = gBankQueue.front();
      gBankQueue.pop_front();
    }
    // Shared, so the done callback holds its own reference to the wait record whatever thread it
    // runs on.
    auto wait = std::allocate_shared<LoadWait>(HostAllocator<LoadWait>());
    AkMemPoolId pool = request.pool;
    AkFileRead read;
    read.name = request.name;
    read.allocate = [pool](uint32_t size) -> void* {
      return pool == AK_INVALID_POOL_ID ? AK::AllocMEM2Hook(size) : AK::MemoryMgr::Malign(pool, size, 32);
    };
    read.release = [pool](void* memory) {
      if (pool == AK_INVALID_POOL_ID) AK::FreeMEM2Hook(memory);
      else AK::MemoryMgr::Falign(pool, memory);
    };
    read.done = [wait](void* data, uint32_t size) {
      std::lock_guard<std::mutex> lock(wait->lock);
      wait->data = data;
      wait->size = size;
      wait->finished = true;
      wait->done.notify_all();
    };
    AKRESULT result = AK_Fail;
    if (akQueueFileRead(std::move(read))) {
      std::unique_lock<std::mutex> lock(wait->lock);
      wait->done.wait(lock, [&] { return wait->finished; });
      if (wait->data) {
        std::lock_guard<std::mutex> kit(gKit);
        AkBankID id = request.id;
        // Checked before addBank, because addBank reports success for a duplicate without keeping
        // the image, and this thread must then free the block it read.
        bool existed = false;
        for (auto& b : gBanks) existed |= b->id == id;
        result = addBank(static_cast<uint8_t*>(wait->data), wait->size, pool, &id, true);
        if (result != AK_Success || existed) {
          if (pool == AK_INVALID_POOL_ID) AK::FreeMEM2Hook(wait->data);
          else AK::MemoryMgr::Falign(pool, wait->data);
        }
      }
    }
    // The callback gets the ID derived from the name, even when the load failed.
    if (request.callback) request.callback(request.id, result, pool, request.cookie);
  }
}

// Drops the directory and the last extension: "Sound/Music.bnk" gives "Music" and "a.b.bnk" gives
// "a.b". GetIDFromString hashes this base name to make the bank ID.
HostString bankBaseName(const char* name) {
  HostString s(name);
  size_t slash = s.find_last_of("/\\");
  if (slash != HostString::npos) s.erase(0, slash + 1);
  size_t dot = s.find_last_of('.');
  if (dot != HostString::npos) s.erase(dot);
  return s;
}

// Only marks voices; they are removed, with their EndOfEvent, at the next render. Lambdas without
// captures convert to this function pointer.
void stopWhere(bool (*match)(const Voice&, AkGameObjectID), AkGameObjectID object) {
  for (auto& v : gVoices)
    if (match(*v, object)) v->ending = true;
}

}  // namespace

// Parses into a local Bank with the kit's own parser, so it refuses exactly what the kit refuses,
// and it adds to out only after the whole bank has parsed. seconds is frames over rate: 88200
// frames at 44100 Hz give 2.0.
bool akReadBankEvents(const uint8_t* data, uint32_t size, std::vector<AkBankEventSummary>& out) {
  Bank bank{};
  if (!data || parseBank(data, size, bank) != AK_Success) return false;
  for (const Event& e : bank.events) {
    AkBankEventSummary summary{std::string(e.name.data(), e.name.size()), e.action, e.loop, false, 0.0};
    for (const Medium& m : bank.media)
      if (m.id == e.mediaID && m.kind == kAkMediaEmbedded && m.wav.sampleRate > 0) {
        summary.embedded = true;
        summary.seconds = double(m.wav.frames) / m.wav.sampleRate;
        break;
      }
    out.push_back(std::move(summary));
  }
  return true;
}

// ---- Engine operations -------------------------------------------------------

namespace AK::SoundEngine {

// A case-insensitive 32-bit hash: ASCII capitals are lowered, then for each byte the hash is
// multiplied by a prime and xored with the byte. A null or empty name gives 0, which callers treat
// as no ID.
AkUniqueID GetIDFromString(const char* name) {
  if (!name || !*name) return 0;
  uint32_t hash = 2166136261u;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p; ++p) {
    uint8_t c = *p;
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + ('a' - 'A'));
    hash *= 16777619u;
    hash ^= c;
  }
  return hash;
}

void GetDefaultInitSettings(AkInitSettings& s) {
  s = AkInitSettings{nullptr, 255, 255, 0x200000, 0x40000, 0x40000, 0x10000};
}
void GetDefaultPlatformInitSettings(AkPlatformInitSettings& s) {
  s = AkPlatformInitSettings{0x8000, 0x8000, 0x40000, 0.75f, 4, 0, 0};
}

// Validates the settings, allocates the default pool only when a size is given, and resets the run
// flags. It starts both threads while holding gKit, so they block on the lock until Init returns.
// A second Init without Term fails.
AKRESULT Init(AkInitSettings* settings, AkPlatformInitSettings* platformSettings) {
  if (!settings || !platformSettings) return AK_InvalidParameter;
  std::lock_guard<std::mutex> lock(gKit);
  if (gInitialized) return AK_Fail;
  if (settings->uDefaultPoolSize) {
    gDefaultPool = AK::AllocHook(settings->uDefaultPoolSize);
    if (!gDefaultPool) return AK_InsufficientMemory;
  }
  gInitialized = true;
  gQuit = false;
  gPaused = gMuted = false;
  gCredit = 0;
  akOpenOutput();
  gAudioThread = std::thread(audioThread);
  gBankThread = std::thread(bankThread);
  return AK_Success;
}

bool IsInitialized() {
  std::lock_guard<std::mutex> lock(gKit);
  return gInitialized;
}

// Sets gQuit and bumps the epoch under the lock, then joins the threads with the lock released,
// since both need gKit to see the flag. Only after that are voices and banks freed, so nothing
// renders from them during teardown.
void Term() {
  {
    std::lock_guard<std::mutex> lock(gKit);
    if (!gInitialized) return;
    gQuit = true;
    ++gClockEpoch;
    gKitWake.notify_all();
  }
  gAudioThread.join();
  gBankThread.join();
  akCloseOutput();
  std::lock_guard<std::mutex> lock(gKit);
  for (auto& v : gVoices) freeVoice(*v);
  gVoices.clear();
  for (auto& b : gBanks) releaseBank(b);
  gBanks.clear();
  gBankQueue.clear();
  gObjects.clear();
  gGlobalRTPC.clear();
  gVideoSound.clear();
  gStates.clear();
  gEnvironmentVolume.clear();
  gEnvironmentBypass.clear();
  gPlugins.clear();
  if (gDefaultPool) AK::FreeHook(gDefaultPool);
  gDefaultPool = nullptr;
  gInitialized = false;
}

// Mixing happens on the audio thread; this call only reports whether the kit is running.
AKRESULT RenderAudio() {
  std::lock_guard<std::mutex> lock(gKit);
  return gInitialized ? AK_Success : AK_NotInitialized;
}

// Only source plug-ins are accepted, and each company and ID pair can be registered once.
AKRESULT RegisterPlugin(int type, uint32_t company, uint32_t id, AkCreatePluginCallback create,
                        AkCreateParamCallback params) {
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized) return AK_NotInitialized;
  if (type != AkPluginTypeSource || !create || !params) return AK_InvalidParameter;
  for (auto& p : gPlugins)
    if (p.company == company && p.id == id) return AK_Fail;
  gPlugins.push_back({company, id, create, params});
  return AK_Success;
}

// Returns at once with the bank ID derived from the file's base name; the load and its callback
// happen later on the bank thread.
AKRESULT LoadBank(const char* name, AkBankCallbackFunc callback, void* cookie, AkMemPoolId pool, AkBankID& bankID) {
  if (!name || !*name) return AK_InvalidParameter;
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized) return AK_NotInitialized;
  bankID = GetIDFromString(bankBaseName(name).c_str());
  gBankQueue.push_back({name, bankID, callback, cookie, pool});
  gKitWake.notify_all();
  return AK_Success;
}

// The caller's image is used in place and stays the caller's, since no pool is recorded; the ID
// reported is the header's.
AKRESULT LoadBank(const void* data, uint32_t size, AkBankID& bankID) {
  if (!data || size == 0) return AK_InvalidParameter;
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized) return AK_NotInitialized;
  return addBank(static_cast<const uint8_t*>(data), size, AK_INVALID_POOL_ID, &bankID, false);
}

// Frees the first bank with this ID; its voices end at the next render.
AKRESULT UnloadBank(AkBankID bankID) {
  std::lock_guard<std::mutex> lock(gKit);
  for (size_t i = 0; i < gBanks.size(); ++i) {
    if (gBanks[i]->id != bankID) continue;
    releaseBank(gBanks[i]);
    gBanks.erase(gBanks.begin() + long(i));
    return AK_Success;
  }
  return AK_Fail;
}

AKRESULT ClearBanks() {
  std::lock_guard<std::mutex> lock(gKit);
  for (auto& b : gBanks) releaseBank(b);
  gBanks.clear();
  return AK_Success;
}

AKRESULT ClearPreparedEvents() { return AK_Success; }

// Registering an ID again resets it to defaults, dropping its RTPC values, switches, environments
// and position.
AKRESULT RegisterGameObj(AkGameObjectID id, const char* name) {
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized) return AK_NotInitialized;
  if (id == AK_INVALID_GAME_OBJECT) return AK_InvalidParameter;
  GameObject& o = gObjects[id];
  o = GameObject();
  o.name = name ? name : "";
  return AK_Success;
}

// An unknown ID fails without touching any voice.
AKRESULT UnregisterGameObj(AkGameObjectID id) {
  std::lock_guard<std::mutex> lock(gKit);
  if (!gObjects.erase(id)) return AK_Fail;
  stopWhere([](const Voice& v, AkGameObjectID o) { return v.object == o; }, id);
  return AK_Success;
}

AKRESULT UnregisterAllGameObj() {
  std::lock_guard<std::mutex> lock(gKit);
  gObjects.clear();
  // The match-all lambda ignores the object, so the 0 passed here does not matter.
  stopWhere([](const Voice&, AkGameObjectID) { return true; }, 0);
  return AK_Success;
}

AKRESULT SetPosition(AkGameObjectID id, const AkSoundPosition& position, uint32_t listenerMask) {
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(id);
  if (o == gObjects.end()) return AK_InvalidParameter;
  o->second.position = position;
  return AK_Success;
}

AKRESULT SetListenerPosition(const AkListenerPosition& position, uint32_t index) {
  std::lock_guard<std::mutex> lock(gKit);
  if (index != 0) return AK_InvalidParameter;
  gListener = position;
  return AK_Success;
}

// Plays nothing for an unregistered object or an unknown event. Otherwise it logs the event and
// creates a voice for every action, so each post gets a playing ID and an EndOfEvent. It carries
// out the action at once, and only a play whose medium is found, and for plug-ins created, keeps
// its voice alive.
AkPlayingID PostEvent(AkUniqueID eventID, AkGameObjectID object, uint32_t flags, AkCallbackFunc callback,
                      void* cookie) {
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized || !gObjects.count(object)) return AK_INVALID_PLAYING_ID;
  AkBankID bank = 0;
  const Event* e = findEvent(eventID, &bank);
  if (!e) return AK_INVALID_PLAYING_ID;
  hostTrace("sound", e->name);
  gLastObject = object;
  gLastEvent = eventID;
  // A program that never takes the log (the game itself) keeps the newest only.
  if (gPostedEvents.size() >= kPostedEventsKept)
    gPostedEvents.erase(gPostedEvents.begin(), gPostedEvents.begin() + long(kPostedEventsKept / 2));
  // Example: at 65536 entries the older 32768 are dropped before the new one goes in.
  gPostedEvents.push_back(eventID);
  auto v = hostMakeUnique<Voice>();
  v->playingID = gNextPlayingID++;
  // When the counter wraps it skips 0.
  if (gNextPlayingID == 0) gNextPlayingID = 1;
  v->eventID = eventID;
  v->object = object;
  v->bank = bank;
  v->flags = flags;
  v->callback = callback;
  v->cookie = cookie;
  v->event = e;
  v->ending = true;  // every action but a play with a medium ends at once
  switch (e->action) {
    case kAkActionStopObject:
      // The new voice belongs to the same object but is not in gVoices yet, so it is not caught
      // here; it ends anyway, since ending is already set.
      stopWhere([](const Voice& x, AkGameObjectID o) { return x.object == o; }, object);
      break;
    case kAkActionPauseAll: gPaused = true; break;
    case kAkActionResumeAll: gPaused = false; break;
    case kAkActionMuteMaster: gMuted = true; break;
    case kAkActionUnmuteMaster: gMuted = false; break;
    case kAkActionPlay: {
      const Medium* m = findMedium(e->mediaID);
      if (!m) break;
      v->ending = false;
      if (m->kind == kAkMediaEmbedded) {
        v->samples = m->wav.samples;
        v->channels = m->wav.channels;
        v->rate = m->wav.sampleRate;
        v->frames = m->wav.frames;
      } else if (m->kind == kAkMediaPlugin) {
        // Stays ending unless a registered factory for the medium's company and ID creates a
        // plug-in whose Init succeeds. The buffer then holds one quantum for each channel bit set
        // in the format's mask after Init.
        v->ending = true;
        for (auto& p : gPlugins) {
          if (p.company != m->company || p.id != m->plugin) continue;
          v->plugin = static_cast<AK::IAkSourcePlugin*>(p.create(&gPluginAllocator));
          v->pluginParams = p.params(&gPluginAllocator);
          AkAudioFormat format{uint32_t(kAkOutputRate), 0x3};
          if (v->plugin && v->pluginParams &&
              v->plugin->Init(&gPluginAllocator, &gPluginContext, v->pluginParams, format) == AK_Success) {
            v->pluginMask = format.uChannelMask;
            v->pluginBuffer.assign(size_t(kAkFramesPerQuantum) * size_t(__builtin_popcount(format.uChannelMask)), 0);
            v->ending = false;
          }
        }
      } else {
        // Streamed: the voice waits in silence while its file is read. The done callback looks it
        // up again by playing ID, since by then the voice may have been removed and its pointer
        // gone.
        v->loading = true;
        AkPlayingID playing = v->playingID;
        AkFileRead read;
        read.fileID = m->fileID;
        read.allocate = [](uint32_t size) { return AK::AllocMEM2Hook(size); };
        read.release = [](void* memory) { AK::FreeMEM2Hook(memory); };
        read.done = [playing](void* data, uint32_t size) {
          std::lock_guard<std::mutex> kit(gKit);
          for (auto& x : gVoices) {
            if (x->playingID != playing) continue;
            AkWavInfo wav;
            x->loading = false;
            if (data && akParseWav(static_cast<uint8_t*>(data), size, &wav)) {
              x->streamed = data;
              x->samples = wav.samples;
              x->channels = wav.channels;
              x->rate = wav.sampleRate;
              x->frames = wav.frames;
            } else {
              x->ending = true;
              if (data) AK::FreeMEM2Hook(data);
            }
            return;
          }
          if (data) AK::FreeMEM2Hook(data);  // stopped before its data came
        };
        // If the read cannot be queued, the voice ends at the next render, like a voice without
        // sound.
        if (!akQueueFileRead(std::move(read))) {
          v->loading = false;
          v->ending = true;
        }
      }
      break;
    }
    default: break;
  }
  AkPlayingID id = v->playingID;
  gVoices.push_back(std::move(v));
  return id;
}

// transition and curve are not used; the stop takes effect at the next render.
void StopPlayingID(AkPlayingID id, AkTimeMs transition, int curve) {
  std::lock_guard<std::mutex> lock(gKit);
  for (auto& v : gVoices)
    if (v->playingID == id) v->ending = true;
}

void StopAll(AkGameObjectID object) {
  std::lock_guard<std::mutex> lock(gKit);
  // Passing AK_INVALID_GAME_OBJECT stops every voice.
  stopWhere([](const Voice& v, AkGameObjectID o) { return o == AK_INVALID_GAME_OBJECT || v.object == o; }, object);
}

// Needs the AK_EnableGetSourcePlayPosition flag at post time. Source frames convert to ms: frame
// 11025 at 22050 Hz is 500. A voice with no rate yet fails: one still loading, a plug-in, or an
// action.
AKRESULT GetSourcePlayPosition(AkPlayingID id, AkTimeMs* position, bool extrapolate) {
  std::lock_guard<std::mutex> lock(gKit);
  for (auto& v : gVoices) {
    if (v->playingID != id) continue;
    if (!(v->flags & AK_EnableGetSourcePlayPosition) || !position || v->rate <= 0) return AK_Fail;
    *position = AkTimeMs(v->position * 1000.0 / v->rate);
    return AK_Success;
  }
  return AK_Fail;
}

// The name is hashed before the lock is taken; an empty name gives ID 0 and is refused.
AKRESULT SetRTPCValue(const char* name, float value, AkGameObjectID object, AkTimeMs transition, int curve) {
  AkUniqueID id = GetIDFromString(name);
  std::lock_guard<std::mutex> lock(gKit);
  if (!id) return AK_InvalidParameter;
  if (object == AK_INVALID_GAME_OBJECT) {
    // A global value replaces what each object held of its own.
    gGlobalRTPC[id] = value;
    for (auto& o : gObjects) o.second.rtpc.erase(id);
    return AK_Success;
  }
  auto o = gObjects.find(object);
  if (o == gObjects.end()) return AK_InvalidParameter;
  o->second.rtpc[id] = value;
  return AK_Success;
}

// Global, with one state per group; only hostAudioGetState reads it.
AKRESULT SetState(const char* group, const char* state) {
  AkUniqueID g = GetIDFromString(group), s = GetIDFromString(state);
  std::lock_guard<std::mutex> lock(gKit);
  if (!g || !s) return AK_InvalidParameter;
  gStates[g] = s;
  return AK_Success;
}

AKRESULT SetSwitch(const char* group, const char* value, AkGameObjectID object) {
  AkUniqueID g = GetIDFromString(group), s = GetIDFromString(value);
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(object);
  if (!g || !s || o == gObjects.end()) return AK_InvalidParameter;
  o->second.switches[g] = s;
  return AK_Success;
}

// At most 4 values, and a null array only with a count of 0. The values are stored for
// hostAudioGetObject; the mix does not use them.
AKRESULT SetGameObjectEnvironmentsValues(AkGameObjectID object, const AkEnvironmentValue* values, uint32_t count) {
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(object);
  if (o == gObjects.end() || count > 4 || (count && !values)) return AK_InvalidParameter;
  o->second.environments.assign(values, values + count);
  return AK_Success;
}

AKRESULT SetGameObjectDryLevelValue(AkGameObjectID object, float level) {
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(object);
  if (o == gObjects.end()) return AK_InvalidParameter;
  o->second.dryLevel = level;
  return AK_Success;
}

// Recorded only; the mix reads neither this nor the bypass flags.
AKRESULT SetEnvironmentVolume(AkUniqueID environment, float volume) {
  std::lock_guard<std::mutex> lock(gKit);
  gEnvironmentVolume[environment] = volume;
  return AK_Success;
}

AKRESULT BypassEnvironment(AkUniqueID environment, bool bypass) {
  std::lock_guard<std::mutex> lock(gKit);
  gEnvironmentBypass[environment] = bypass;
  return AK_Success;
}

namespace Wii {
// Answers AK_Retry as many times as hostAudioSetRemoteSpeakerRetries set, then succeeds. With 2,
// the first two calls retry and the third activates, leaving the call count at 3.
AKRESULT ActivateRemoteSpeakers() {
  std::lock_guard<std::mutex> lock(gKit);
  ++gRemoteCalls;
  if (gRemoteRetries > 0) {
    --gRemoteRetries;
    return AK_Retry;
  }
  gRemoteActive = true;
  return AK_Success;
}
AKRESULT DeactivateRemoteSpeakers(bool wait) {
  std::lock_guard<std::mutex> lock(gKit);
  gRemoteActive = false;
  return AK_Success;
}
void ConnectCallback(int32_t channel, int32_t reason) {}
// Clearing bit 0x1000 silences the object's voices in the mix, since voiceGains tests that bit.
AKRESULT SetActiveControllers(AkGameObjectID object, uint32_t mask) {
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(object);
  if (o == gObjects.end()) return AK_InvalidParameter;
  o->second.controllerMask = mask;
  return AK_Success;
}
}  // namespace Wii

}  // namespace AK::SoundEngine

namespace AK::MusicEngine {
void GetDefaultInitSettings(AkMusicSettings& settings) { settings.fStreamingLookAheadRatio = 1.0f; }
// Needs the sound engine to be initialised first; a second Init fails.
AKRESULT Init(AkMusicSettings* settings) {
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized || gMusicInitialized) return AK_Fail;
  gMusicInitialized = true;
  return AK_Success;
}
void Term() {
  std::lock_guard<std::mutex> lock(gKit);
  gMusicInitialized = false;
}
}  // namespace AK::MusicEngine

// ---- Host controls -------------------------------------------------------------

void hostAudioSetManualClock(bool manual) {
  std::lock_guard<std::mutex> lock(gKit);
  gManual = manual;
  gCredit = 0;
  ++gClockEpoch;
  gKitWake.notify_all();
}

// Blocks until the audio thread has rendered enough whole quanta to cover frames; it works only
// with the manual clock. It returns early if Term or a clock switch bumps the epoch.
void hostAudioAdvance(int frames) {
  std::unique_lock<std::mutex> lock(gKit);
  // A Term under way has already dropped all credit, and nobody will render
  // what is asked for now.
  if (!gInitialized || gQuit || !gManual || frames <= 0) return;
  // Rounds up: one frame past a multiple of kAkFramesPerQuantum asks for one more whole quantum.
  uint64_t quanta = (uint64_t(frames) + kAkFramesPerQuantum - 1) / kAkFramesPerQuantum;
  // Ours are rendered after the quantum in flight and the credit already
  // asked for; counting from gRendered alone would let the quantum in flight
  // stand in for one of ours, return early, and leave our credit to be spent
  // later, behind the caller's back.
  uint64_t target = gStarted + gCredit + quanta;
  // Example: gStarted is 10 and gRendered 9, so one quantum is in flight, and gCredit is 2. Asking
  // for 3 quanta sets the target to 15, and quanta 13 to 15 are ours.
  uint64_t epoch = gClockEpoch;
  gCredit += quanta;
  gKitWake.notify_all();
  gKitWake.wait(lock, [&] { return gRendered >= target || gClockEpoch != epoch; });
}

// Copies the newest n frames, oldest first, where n is the smaller of frames and what the ring
// holds. Example: with the write position at 2 and n at 5, reading starts at capacity minus 3 and
// wraps to slots 0 and 1. Returns n; out must hold 2n floats.
int hostAudioReadCapture(float* out, int frames) {
  std::lock_guard<std::mutex> lock(gCaptureLock);
  size_t n = std::min<size_t>(size_t(std::max(frames, 0)), gCaptureCount);
  size_t start = (gCaptureWrite + kAkCaptureFrames - n) % kAkCaptureFrames;
  for (size_t i = 0; i < n; ++i) {
    size_t at = (start + i) % kAkCaptureFrames;
    out[2 * i] = gCapture[2 * at];
    out[2 * i + 1] = gCapture[2 * at + 1];
  }
  return int(n);
}

// Only the count is reset; the old samples are overwritten later and are never read back.
void hostAudioClearCapture() {
  std::lock_guard<std::mutex> lock(gCaptureLock);
  gCaptureCount = 0;
}

// Also resets the call count, so each run counts from zero.
void hostAudioSetRemoteSpeakerRetries(int count) {
  std::lock_guard<std::mutex> lock(gKit);
  gRemoteRetries = count;
  gRemoteCalls = 0;
}
int hostAudioRemoteSpeakerCalls() {
  std::lock_guard<std::mutex> lock(gKit);
  return gRemoteCalls;
}
bool hostAudioRemoteSpeakersActive() {
  std::lock_guard<std::mutex> lock(gKit);
  return gRemoteActive;
}

// info is cleared first, so an unknown ID gives false and an empty record; the name is cut short
// to fit.
bool hostAudioGetObject(AkGameObjectID id, HostAudioObjectInfo* info) {
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(id);
  *info = HostAudioObjectInfo{};
  if (o == gObjects.end()) return false;
  info->registered = true;
  std::snprintf(info->name, sizeof info->name, "%s", o->second.name.c_str());
  info->position = o->second.position;
  info->controllerMask = o->second.controllerMask;
  info->environmentCount = uint32_t(o->second.environments.size());
  for (size_t i = 0; i < o->second.environments.size(); ++i) info->environments[i] = o->second.environments[i];
  info->dryLevel = o->second.dryLevel;
  return true;
}
int hostAudioRegisteredObjectCount() {
  std::lock_guard<std::mutex> lock(gKit);
  return int(gObjects.size());
}
// Uses the same lookup order as the mix: the object's value, then the global one, then fallback.
float hostAudioGetRTPC(const char* name, AkGameObjectID object, float fallback) {
  AkUniqueID id = AK::SoundEngine::GetIDFromString(name);
  std::lock_guard<std::mutex> lock(gKit);
  return rtpcFor(id, object, fallback);
}
AkUniqueID hostAudioGetState(const char* group) {
  AkUniqueID id = AK::SoundEngine::GetIDFromString(group);
  std::lock_guard<std::mutex> lock(gKit);
  auto s = gStates.find(id);
  return s == gStates.end() ? 0 : s->second;
}
AkUniqueID hostAudioGetSwitch(const char* group, AkGameObjectID object) {
  AkUniqueID id = AK::SoundEngine::GetIDFromString(group);
  std::lock_guard<std::mutex> lock(gKit);
  auto o = gObjects.find(object);
  if (o == gObjects.end()) return 0;
  auto s = o->second.switches.find(id);
  return s == o->second.switches.end() ? 0 : s->second;
}
int hostAudioLoadedBankCount() {
  std::lock_guard<std::mutex> lock(gKit);
  return int(gBanks.size());
}
bool hostAudioIsBankLoaded(AkBankID bank) {
  std::lock_guard<std::mutex> lock(gKit);
  for (auto& b : gBanks)
    if (b->id == bank) return true;
  return false;
}
int hostAudioActiveVoiceCount() {
  std::lock_guard<std::mutex> lock(gKit);
  return int(gVoices.size());
}
AkGameObjectID hostAudioLastPostedObject() {
  std::lock_guard<std::mutex> lock(gKit);
  return gLastObject;
}
AkUniqueID hostAudioLastPostedEvent() {
  std::lock_guard<std::mutex> lock(gKit);
  return gLastEvent;
}
// Hands over the log and empties it; events already dropped by PostEvent's cap are not in it.
std::vector<AkUniqueID> hostAudioTakePostedEvents() {
  std::lock_guard<std::mutex> lock(gKit);
  std::vector<AkUniqueID> events(gPostedEvents.begin(), gPostedEvents.end());
  gPostedEvents.clear();
  return events;
}
bool hostAudioPaused() {
  std::lock_guard<std::mutex> lock(gKit);
  return gPaused;
}
bool hostAudioMasterMuted() {
  std::lock_guard<std::mutex> lock(gKit);
  return gMuted;
}
AkListenerPosition hostAudioListener() {
  std::lock_guard<std::mutex> lock(gKit);
  return gListener;
}

// Appends interleaved stereo. The queue keeps at most two seconds (kAkOutputRate frames times 2
// channels times 2), dropping the oldest first. Returns whether the kit is running, also when no
// frames are given.
bool hostAudioSubmitVideoSound(const float* stereo, int frames) {
  std::lock_guard<std::mutex> lock(gKit);
  if (!gInitialized || frames <= 0) return gInitialized;
  gVideoSound.insert(gVideoSound.end(), stereo, stereo + size_t(frames) * 2);
  constexpr size_t kMax = size_t(kAkOutputRate) * 2 * 2;
  if (gVideoSound.size() > kMax) gVideoSound.erase(gVideoSound.begin(), gVideoSound.end() - long(kMax));
  return true;
}

// Counted in frames, half the number of floats.
int hostAudioVideoSoundQueued() {
  std::lock_guard<std::mutex> lock(gKit);
  return int(gVideoSound.size() / 2);
}
