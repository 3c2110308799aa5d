/*
 * Builds and keeps the sound-environment volume. Set-up bounds it by its size, clears its enabled
 * and processable flags, and hands it to the sound engine. The engine can then query it through
 * codePoint and vGetEnvironmentSettings, and the destructor unregisters it. Save state is the
 * actor base record followed by the enabled byte, so loadState must read the two in that same
 * order.
 */
#include "actors/wwise_environment.h"

#include <new>

#include "actors/actor_helpers.h"
#include "actors/volume_box.h"

int CWwiseEnvironment::fileVersion = 35;
CEntityClassType CWwiseEnvironment::registryEntry("CWwiseEnvironment", &CWwiseEnvironment::CreateFunc,
                                                  &CWwiseEnvironment::fileVersion, 35, &CActor::registryEntry,
                                                  int(sizeof(CWwiseEnvironment)), nullptr);

CEntity* CWwiseEnvironment::CreateFunc() { return new (std::nothrow) CWwiseEnvironment; }

CWwiseEnvironment::~CWwiseEnvironment() {
  if (gSound) gSound->unregisterEnvironmentObject(this);
}

bool CWwiseEnvironment::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // The flags are cleared after the base set-up, so whatever the base set, the zone ends up
  // neither enabled nor processed.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Processable);
  setBoundingBox(volumeBoxFor(size));
  if (gSound) gSound->registerEnvironmentObject(this);   // a full table leaves the zone out, silently
  return true;
}

int CWwiseEnvironment::codePoint(const CVector& point) const { return codeVolumePoint(*this, shape, size, point); }

void CWwiseEnvironment::vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue values[kSlots]) const {
  for (int i = 0; i < kSlots; ++i) values[i] = CSoundEngine::SoundEnvironmentValue{slots[i].name, slots[i].amount, 0.0f};
}

void CWwiseEnvironment::setEnvironment(int slot, const char* name, float amount) {
  if (slot < 0 || slot >= kSlots) return;
  SEnvironmentSlot& s = slots[slot];
  size_t n = 0;
  // Copies at most sizeof s.name - 1 bytes and leaves room for the terminator. For example, a
  // 70-character name keeps its first 63 characters. A null name leaves the slot empty.
  if (name)
    for (; n + 1 < sizeof s.name && name[n]; ++n) s.name[n] = name[n];
  s.name[n] = '\0';
  s.amount = amount;
}

int CWwiseEnvironment::getSaveStateSize() { return CActorBase::getSaveStateSize() + kEnabledStateBytes; }

void CWwiseEnvironment::saveState(COutStream& out) {
  CActorBase::saveState(out);
  saveEnabledState(out, *this);
}

bool CWwiseEnvironment::loadState(CInStream& in, String& error) {
  if (!CActorBase::loadState(in, error)) return false;
  return loadEnabledState(in, *this, "CWwiseEnvironment::loadState - error reading bIsEnabled", error);
}
