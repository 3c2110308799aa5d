#pragma once
// HSound names a sound event by the audio kit's 32-bit ID of its name;
// HSoundInstance holds one playing sound.
//
// A notified start (HSound::startNotified) hands the instance to the kit's
// audio thread, which writes its playing flag, playing ID and length. The
// instance is entered in the sound engine's live-cookie registry meanwhile;
// destroying it withdraws it, so a notification that comes later is dropped
// instead of writing freed memory.

#include <atomic>
#include <cstdint>

class CActorBase;
class CVector;
class CStrList;
class String;
class HSoundInstance;

class HSound {
public:
  HSound() {}
  HSound(const HSound& other) : id(other.id) {}
  ~HSound() { id = 0; }
  HSound& operator=(const HSound& other) { return id = other.id, *this; }
  HSound& operator=(int value) { return id = uint32_t(value), *this; }
  explicit operator bool() const { return id != 0; }
  void release() { id = 0; }

  // The kit's ID of the name (cut to 127 characters); false for an empty or
  // missing name (the ID is then left as it was) or an ID of 0.
  bool find(const char* name);
  bool cache(const char* name, bool unused = false) { return find(name); }
  bool cache(const char* name, String& error, CStrList& warnings, bool unused = false) { return find(name); }

  // Starts the event (plain start, on the owner's game object or a pooled one).
  HSoundInstance start(CActorBase* owner = nullptr, const char* name = nullptr, int routing = 0, bool unused = false,
                       float unusedF = 0.0f) const;
  HSoundInstance start(const CVector& position, CActorBase* owner = nullptr, const char* name = nullptr,
                       int routing = 0, float unusedF = 0.0f) const;
  HSoundInstance start(const CVector* position, CActorBase* owner = nullptr, const char* name = nullptr,
                       int routing = 0, float unusedF = 0.0f) const;
  HSoundInstance prepare(CActorBase* owner = nullptr, const char* name = nullptr, int routing = 0,
                         bool unused = false, float unusedF = 0.0f) const;
  // Start with end and duration notifications written into `instance`
  // (untouched when this handle is empty).
  void startNotified(const CVector& position, HSoundInstance& instance, CActorBase* owner = nullptr) const;
  float getLengthInSeconds() const { return 0.0f; }

  uint32_t id = 0;
};

class HSoundInstance {
public:
  static constexpr uint32_t kInvalidHandle = 0;

  HSoundInstance() {}
  explicit HSoundInstance(uint32_t playing) : playingID(playing) {}
  HSoundInstance(const HSoundInstance& other);
  ~HSoundInstance();  // withdraws a pending notified start; does not stop the sound
  // Assignment copies the playing ID only.
  HSoundInstance& operator=(const HSoundInstance& other);
  HSoundInstance& operator=(int playing);

  explicit operator bool() const { return playingID != 0; }
  bool isActive() const { return playingID != 0; }
  void release() { playingID = 0; }
  bool stop(bool unused = false, bool unused2 = false);  // immediate; true
  float getPlaybackTime() const;                         // seconds; 0 when not tracked
  void setLengthInSeconds(float seconds) { length = seconds; }
  float getLengthInSeconds() const { return length; }
  bool isPlaying() const { return playing; }
  void setIsPlaying(bool value);  // false also clears the playing ID

  bool start() { return true; }
  bool pause(bool) { return true; }
  bool setVolume(float) { return true; }
  bool setFrequency(float) { return true; }
  bool setPosition(const CVector&) { return true; }
  bool setVelocity(const CVector&) { return true; }
  bool setCueVolume(float) { return true; }
  bool setMinMaxDist(float, float) { return true; }

  std::atomic<uint32_t> playingID{0};
  std::atomic<uint32_t> eventID{0};
  std::atomic<float> length{0.0f};
  std::atomic<bool> playing{false};
};
