/*
 * Implements the wind actor and the global wind. Set-up and each setter turn heading and pitch
 * into a wind vector of length magMax, rotated into world axes. process keeps that direction but
 * rescales it each frame to a fresh random magnitude, and each getWindVel draws another. Script
 * functions reach either one placed actor or gWind. CGameBase::getWindVel asks the level's wind
 * actors in order and falls back to gWind.
 */
#include "actors/wind_actor.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/volume_box.h"
#include "core/random.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CWindActor::fileVersion = 1;
CEntityClassType CWindActor::registryEntry("CWindActor", &CWindActor::CreateFunc, &CWindActor::fileVersion, 1,
                                           &CActor::registryEntry, int(sizeof(CWindActor)), nullptr);

namespace {

// Built on first use (the first is gWind's own initialisation), so it never
// depends on the order in which other files' globals are constructed; never
// destroyed, since its destructor would reach the sound engine after exit
// has taken that down.
CWindActor& ourWind() {
  static CWindActor* const wind = new CWindActor;
  return *wind;
}

constexpr float kDegreesToRadians = 0.0174532924f;

using VM = VelmorVirtualMachine;

void setHeading_proxy(uint8_t* f) {
  // The frame holds the object at offset 0 and the float argument at offset 4; a frame without a
  // wind actor does nothing.
  if (CWindActor* w = frameThis<CWindActor>(f, 0, "setHeading")) w->setHeading(frameFloat(f, 4));
}
void setPitch_proxy(uint8_t* f) {
  if (CWindActor* w = frameThis<CWindActor>(f, 0, "setPitch")) w->setPitch(frameFloat(f, 4));
}
void setMagnitudeMax_proxy(uint8_t* f) {
  if (CWindActor* w = frameThis<CWindActor>(f, 0, "setMagnitudeMax")) w->setMagnitudeMax(frameFloat(f, 4));
}
void setMagnitudeMin_proxy(uint8_t* f) {
  if (CWindActor* w = frameThis<CWindActor>(f, 0, "setMagnitudeMin")) w->setMagnitudeMin(frameFloat(f, 4));
}

void setGlobalWindHeading(uint8_t* f) {
  // The global functions take no object, so the argument sits at offset 0; they do nothing while
  // gWind is null.
  if (gWind) gWind->setHeading(frameFloat(f, 0));
}
void setGlobalWindPitch(uint8_t* f) {
  if (gWind) gWind->setPitch(frameFloat(f, 0));
}
void setGlobalWindMagnitudeMax(uint8_t* f) {
  if (gWind) gWind->setMagnitudeMax(frameFloat(f, 0));
}
void setGlobalWindMagnitudeMin(uint8_t* f) {
  if (gWind) gWind->setMagnitudeMin(frameFloat(f, 0));
}

}  // namespace

// Set during static initialisation, before any script can call the global setters.
CWindActor* gWind = &ourWind();

CEntity* CWindActor::CreateFunc() { return new (std::nothrow) CWindActor; }

void CWindActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Without a running virtual machine the class is registered but none of its script functions are
  // exported.
  if (!VM::isInitialized()) return;
  VM::exportClass("CWindActor", "CActor", -1);
  VM::exportNativeFunction("CWindActor", "void setHeading(float angle)", setHeading_proxy);
  VM::exportNativeFunction("CWindActor", "void setPitch(float angle)", setPitch_proxy);
  VM::exportNativeFunction("CWindActor", "void setMagnitudeMax(float mag)", setMagnitudeMax_proxy);
  VM::exportNativeFunction("CWindActor", "void setMagnitudeMin(float mag)", setMagnitudeMin_proxy);
}

void WindGlobals::initClass() {
  VM::exportNativeFunction(nullptr, "void setGlobalWindHeading(float angle)", setGlobalWindHeading);
  VM::exportNativeFunction(nullptr, "void setGlobalWindPitch(float angle)", setGlobalWindPitch);
  VM::exportNativeFunction(nullptr, "void setGlobalWindMagnitudeMax(float mag)", setGlobalWindMagnitudeMax);
  VM::exportNativeFunction(nullptr, "void setGlobalWindMagnitudeMin(float mag)", setGlobalWindMagnitudeMin);
}

void CWindActor::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CWindActor, triggerSize, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CWindActor, heading, eDataType_float, "Horizontal Angle");
  DECLARE_ACTOR_PROPERTY(t, CWindActor, pitch, eDataType_float, "Vertical Angle");
  DECLARE_ACTOR_PROPERTY(t, CWindActor, magMax, eDataType_float, "Force Magnitude");
  DECLARE_ACTOR_PROPERTY(t, CWindActor, magMin, eDataType_float, "Fluxuation");
}

bool CWindActor::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // Processable stays set, so process runs and redraws the magnitude every frame.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision);
  setBoundingBox(volumeBoxFor(triggerSize));
  computeWindVector();
  return true;
}

void CWindActor::computeWindVector() {
  const float h = heading * kDegreesToRadians;
  const float p = pitch * kDegreesToRadians;
  // The vector has length 1 for finite angles: heading 0, pitch 0 gives (0, 0, 1); heading 0,
  // pitch 90 gives (0, -1, 0).
  CVector d(std::sin(h), -std::cos(h) * std::sin(p), std::cos(h) * std::cos(p));
  // Only non-finite angles fail this test and leave the wind at zero.
  if (d.length() > 0.0f) {
    d.normalize();
    d = d * magMax;
  } else {
    d.set(0, 0, 0);
  }
  // Rotated by the actor's orientation into world axes.
  windVector = rotation.xformB2I(d);
}

// With magMin 2 and magMax 6, a random fraction of 0.5 gives 4.
float CWindActor::drawMagnitude() const { return magMin + (magMax - magMin) * randomUnit(); }

CVector CWindActor::rescaled(float magnitude) const {
  // A zero wind vector stays zero until a setter or set-up recomputes it.
  if (windVector.length() <= 0.0f) return CVector(0, 0, 0);
  return windVector.normalized() * magnitude;
}

bool CWindActor::getWindVel(const CVector&, CVector& velocity) {
  velocity = rescaled(drawMagnitude());
  return true;
}

bool CWindActor::getWindVel(CActor* actor, const CVector& point, CVector& velocity) {
  // Actors that are not wind actors give false, so the caller moves to the next one.
  if (!actor || !actor->isOfTypeHash(registryEntry.nameHash)) return false;
  return static_cast<CWindActor*>(actor)->getWindVel(point, velocity);
}

// Only the length changes here; the direction comes from the last computeWindVector.
void CWindActor::process(float) { windVector = rescaled(drawMagnitude()); }

bool CWindActor::addToDisplayList(CDisplayList& list) {
  addMyBoxToDisplayList(list, kDebugBoxColour);
  return true;
}

void CWindActor::setHeading(float angle) {
  // Written negated so that NaN is rejected along with out-of-range angles.
  if (!(angle >= 0.0f && angle <= 360.0f)) return;
  heading = angle;
  computeWindVector();
}

void CWindActor::setPitch(float angle) {
  if (!(angle >= -180.0f && angle <= 180.0f)) return;
  pitch = angle;
  computeWindVector();
}

void CWindActor::setMagnitudeMax(float magnitude) {
  if (!(magnitude >= 0.0f)) return;
  magMax = magnitude;
  computeWindVector();
}

void CWindActor::setMagnitudeMin(float magnitude) {
  if (!(magnitude >= 0.0f)) return;
  magMin = magnitude;
  computeWindVector();
}

// The game base's wind query lives with the wind: the level's first wind
// actor answers, else the global wind.
bool CGameBase::getWindVel(const CVector& point, CVector& velocity) {
  // The first wind actor in the list answers; any entry that is not a wind actor is skipped.
  for (int i = 0; i < windActorCount; ++i)
    if (CWindActor::getWindVel(windActorList[i], point, velocity)) return true;
  // Without a global wind the velocity is zeroed and false returned.
  if (!gWind) {
    velocity.set(0, 0, 0);
    return false;
  }
  return gWind->getWindVel(point, velocity);
}
