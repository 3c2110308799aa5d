/*
 * Implements the sound handles on top of the kit's calls and the sound engine. HSound turns an
 * event name into its ID and starts the event through gSound, returning an instance that holds the
 * playing ID. HSoundInstance stops, times and tracks that playing sound and, when destroyed,
 * withdraws itself from the engine's registry of notified instances.
 */
#include "platform/sound_handle.h"

#include <cstdio>

#include "core/vector.h"
#include "platform/sound_engine.h"



bool HSound::find(const char* name) {
  if (!name || !*name) return false;
  char cut[128];
  // Copies the name into a 128-byte buffer, so a longer name is cut to 127 characters before
  // hashing; an ID of 0 counts as not found.
  std::snprintf(cut, sizeof cut, "%s", name);
  id = AK::SoundEngine::GetIDFromString(cut);
  return id != 0;
}

HSoundInstance HSound::start(CActorBase* owner, const char* name, int routing, bool flag, float value) const {
  // An empty handle starts nothing and returns an instance with playing ID 0.
  if (!id) return HSoundInstance();
  return gSound->playSound(id, owner, name, routing, flag, value);
}

HSoundInstance HSound::start(const CVector& position, CActorBase* owner, const char* name, int routing,
                             float value) const {
  if (!id) return HSoundInstance();
  return gSound->playPositionalSound(id, position, owner, name, routing, value);
}

HSoundInstance HSound::start(const CVector* position, CActorBase* owner, const char* name, int routing,
                             float value) const {
  if (!id || !position) return HSoundInstance();
  return gSound->playPositionalSound(id, *position, owner, name, routing, value);
}

HSoundInstance HSound::prepare(CActorBase* owner, const char* name, int routing, bool flag, float value) const {
  return start(owner, name, routing, flag, value);
}

void HSound::startNotified(const CVector& position, HSoundInstance& instance, CActorBase* owner) const {
  if (!id) return;
  // Asks for end-of-event and duration callbacks, which fill in the instance.
  gSound->playNotifiedPositionalSound(id, position, instance, AK_EndOfEvent | AK_Duration, owner);
}

HSoundInstance::HSoundInstance(const HSoundInstance& other)
    : playingID(other.playingID.load()), eventID(other.eventID.load()), length(other.length.load()),
      playing(other.playing.load()) {}

HSoundInstance::~HSoundInstance() {
  // The instance is withdrawn before its fields are cleared, so a late notification cannot reach
  // this object.
  soundEngineForgetInstance(this);
  playingID = 0;
  eventID = 0;
  length = 0.0f;
  playing = false;
}

HSoundInstance& HSoundInstance::operator=(const HSoundInstance& other) {
  playingID = other.playingID.load();
  return *this;
}

HSoundInstance& HSoundInstance::operator=(int playing) {
  playingID = uint32_t(playing);
  return *this;
}

bool HSoundInstance::stop(bool, bool) {
  uint32_t id = playingID;
  if (id != 0) {
    // Stops at once with no fade; the ID is cleared even when nothing was playing.
    AK::SoundEngine::StopPlayingID(id, 0, AkCurveInterpolation_Linear);
    playing = false;
  }
  playingID = 0;
  return true;
}

float HSoundInstance::getPlaybackTime() const {
  AkTimeMs position = 0;
  if (AK::SoundEngine::GetSourcePlayPosition(playingID, &position, true) != AK_Success) return 0.0f;
  // The kit reports milliseconds, so 1500 becomes 1.5 seconds.
  return float(position) / 1000.0f;
}

void HSoundInstance::setIsPlaying(bool value) {
  playing = value;
  if (!value) playingID = 0;
}
