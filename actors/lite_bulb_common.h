#pragma once
// The behaviour the two placed lights share (switch parts of the lamp model,
// flicker, the lightning link, influences, the colour cases of the light
// update and the per-frame queuing). The two classes are siblings on CActor
// with the same member names, so the shared steps are templates over the
// light class rather than a common base.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "actors/actor_helpers.h"

#include "framework/property_converter.h"
#include "core/random.h"
#include "framework/tagged_text.h"
#include "core/string_utils.h"
#include "core/str_list.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/beam.h"
#include "render/dynamic_light_queue.h"
#include "world/skybox.h"

namespace liteBulb {

inline constexpr int kInfluences = 10;
inline const char* const kInfluenceKeys[kInfluences] = {"hActor0", "hActor1", "hActor2", "hActor3", "hActor4",
                                                        "hActor5", "hActor6", "hActor7", "hActor8", "hActor9"};
inline const char* const kInfluenceLabels[kInfluences] = {"Influence 1", "Influence 2", "Influence 3", "Influence 4",
                                                          "Influence 5", "Influence 6", "Influence 7", "Influence 8",
                                                          "Influence 9", "Influence 10"};

inline float skyFlash() { return gSkyBox ? gSkyBox->lightningIntensity : 0.0f; }

// atan(a / v); with the pivot level with the influences (v 0) the limit
// a quarter turn, or no tilt when nothing moved on that axis.
inline float tiltAngle(float a, float v) {
  if (v != 0.0f) return std::atan(a / v);
  if (a == 0.0f) return 0.0f;
  return std::copysign(1.5707964f, a);
}

template <class L> bool hasModel(const L& l) { return l.modelInstance.modelName[0] != 0; }

// Shows the on part and hides the off part for `on`, the reverse for off.
template <class L> void showSwitchParts(L& l, bool on) {
  if (!l.hasSwitchParts) return;
  l.modelInstance.setPartStatus(l.onPart, on);
  l.modelInstance.setPartStatus(l.offPart, !on);
}

template <class L> void activate(L& l, bool on) {
  l.isOn = on;
  showSwitchParts(l, on);
}

// The record takes the actor's name, placement and on values.
template <class L> void placeRecord(L& l) {
  std::strncpy(l.lightInfo.name, l.name, sizeof l.lightInfo.name - 1);
  l.lightInfo.name[sizeof l.lightInfo.name - 1] = 0;
  l.lightInfo.position = l.pos;
  l.lightInfo.orientation = l.orient;
  l.lightInfo.rotation = l.rotation;
  l.lightInfo.color = l.onRGB;
  l.lightInfo.intensity = l.onIntensity;
  l.lightInfo.precomputeStuff();
}

// Caches the named model and finds its switch parts; false with the cache's error.
template <class L> bool setupSwitchParts(L& l, String& error, CStrList& warnings) {
  l.onPart = -1;
  l.offPart = -1;
  l.hasSwitchParts = false;
  if (!hasModel(l)) return true;
  if (!l.modelInstance.cache(error, warnings)) return false;
  const int on = l.modelInstance.findPartByName("light_on");
  const int off = l.modelInstance.findPartByName("light_off");
  if (on >= 0 && off >= 0) {
    l.onPart = on;
    l.offPart = off;
    l.hasSwitchParts = true;
    showSwitchParts(l, l.isOn);
  }
  return true;
}

// The light's own box, joined with the model's when there is one.
template <class L> void setupBox(L& l) {
  CBoundingBox3D box = l.lightInfo.getBodyBoundingBox();
  if (hasModel(l)) box.add(l.modelInstance.getBoundingBox());
  l.setBoundingBox(box);
}

template <class L> void setupFlags(L& l) {
  if (hasModel(l))
    l.flags |= CActorBase::eFlag_Enabled;
  else
    l.flags &= ~uint32_t(CActorBase::eFlag_Enabled);
  if (hasModel(l) && l.collisionFlag != 0)
    l.flags |= CActorBase::eFlag_Collision;
  else
    l.flags &= ~uint32_t(CActorBase::eFlag_Collision);
}

template <class L> CVector influenceCentre(const L& l) {
  CVector sum(0, 0, 0);
  for (int i = 0; i < l.influenceCount; ++i) sum += l.influences[i]->getBoundsCenter();
  return sum * (1.0f / float(l.influenceCount));
}

template <class L> void setupInfluences(L& l) {
  l.influenceCount = 0;
  for (int i = 0; i < kInfluences; ++i)
    if (CActor* actor = l.hActors[i].ptr()) l.influences[l.influenceCount++] = actor;
  l.homePos = l.influenceCount > 0 ? influenceCentre(l) : l.pos;
  l.homeOrient = l.orient;
}

// The influences drag the light by their displacement times deltaMultiplier
// and tilt it about a pivot heightOffset above them.
template <class L> void processInfluences(L& l) {
  if (l.influenceCount <= 0) return;
  const CVector d = influenceCentre(l) - l.homePos;
  float tiltPitch = 0.0f, tiltBank = 0.0f;
  if (l.heightOffset > 0.0f) {
    const float v = d.y - l.heightOffset;
    tiltPitch = tiltAngle(d.z, v);
    tiltBank = tiltAngle(d.x, v);
  }
  const CVector position = l.homePos + d * l.deltaMultiplier;
  const CEulerAngles angles{l.homeOrient.pitch + tiltPitch, l.homeOrient.heading, l.homeOrient.bank + tiltBank};
  CMatrix matrix;
  CActorBase::rotationFromAngles(angles, matrix);
  l.setPos(&position, &matrix);
}

template <class L> void processFlicker(L& l, float dt) {
  if (!l.useFlicker || !l.isOn) return;
  l.flickerTimer -= dt;
  if (l.flickerTimer > 0.0f) return;
  l.flickerPhaseOn = !l.flickerPhaseOn;
  const float r = randomUnit();
  l.flickerTimer = l.flickerPhaseOn ? l.minFlickerOnTime + r * (l.maxFlickerOnTime - l.minFlickerOnTime)
                                    : l.minFlickerOffTime + r * (l.maxFlickerOffTime - l.minFlickerOffTime);
  showSwitchParts(l, l.flickerPhaseOn);
  l.flickerPhaseLength = l.flickerTimer;
}

template <class L> void processLightning(L& l) {
  if (!l.connectToLightning) return;
  l.isOn = false;
  if (skyFlash() <= 0.0f) return;
  l.isOn = true;
  CVector position = l.homePos;
  position.x += -0.1f + 0.2f * randomUnit();
  position.y += -0.1f + 0.2f * randomUnit();
  position.z += -0.1f + 0.2f * randomUnit();
  l.setPos(&position, nullptr);
}

// The colour and intensity cases of the light update; false when the light is
// dark and the update ends there.
template <class L> bool updateColour(L& l) {
  CDynamicLightInfo& info = l.lightInfo;
  if (!l.isOn || (l.turnOffDuringLightning && skyFlash() > 0.0f)) {
    info.color = 0;
    return false;
  }
  if (!l.useFlicker) {
    info.color = l.onRGB;
    info.intensity = l.onIntensity;
    return true;
  }
  if (!l.flickerPhaseOn && l.offRGB == 0) {
    info.color = 0;
    return false;
  }
  if (!l.interpolateFlicker) {
    info.color = l.flickerPhaseOn ? l.onRGB : l.offRGB;
    info.intensity = l.flickerPhaseOn ? l.onIntensity : l.offIntensity;
    return true;
  }
  // A phase of no length has already ended: its own values.
  const float t = l.flickerPhaseLength != 0.0f ? 1.0f - l.flickerTimer / l.flickerPhaseLength : 1.0f;
  if (l.flickerPhaseOn) {
    info.color = lerpARGB(l.offRGB, l.onRGB, t);
    info.intensity = l.offIntensity + t * (l.onIntensity - l.offIntensity);
  } else {
    info.color = lerpARGB(l.onRGB, l.offRGB, t);
    info.intensity = l.onIntensity + t * (l.offIntensity - l.onIntensity);
  }
  return true;
}

template <class L> void queueLight(L& l) {
  if (l.lightInfo.color == 0 || (l.lightInfo.lightActorFlag == 0 && l.lightInfo.lightSetFlag == 0)) return;
  // A full room list may no longer hold every room the light reaches.
  if (l.roomCount == CActorBase::kMaxRooms) l.reinsertIntoBsp();
  gDynamicLightQueue->addDynamicLightNextFrame(l.lightInfo);
}

template <class L> void setPos(L& l, const CVector* position, const CMatrix* matrix) {
  l.CActorBase::setPos(position, matrix);
  l.lightInfo.position = l.pos;
  l.lightInfo.orientation = l.orient;
  l.lightInfo.rotation = l.rotation;
  l.lightInfo.precomputeStuff();
}

// Releases the influences, the lamp model and the light record's memory.
template <class L> void release(L& l) {
  for (HActor& h : l.hActors) h = HActor();
  l.modelInstance.releaseAssets();
  l.lightInfo.freeMemory();
}

// The lamp model, when there is one, drawn at the light.
template <class L> bool addToDisplayList(L& l, CDisplayList& list) {
  l.instance(list);
  if (hasModel(l)) {
    SModelRenderOptions options;
    options.setDefaults();
    l.modelInstance.addToDisplayList(list, &l, options);
  }
  list.instanceRestore();
  return true;
}

// ---- scripts and level text -------------------------------------------------------------------

template <class L> void activate_proxy(uint8_t* f) {
  if (L* l = frameThis<L>(f, 0, "activate")) l->activate(frameBool(f, 4));
}
template <class L> void activateFlicker_proxy(uint8_t* f) {
  if (L* l = frameThis<L>(f, 0, "activateFlicker")) l->activateFlicker(frameBool(f, 4));
}

// The script class, on CActor, with its two natives.
template <class L> void exportClass(const char* className) {
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass(className, "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction(className, "void activate(bool flag)", activate_proxy<L>);
  VelmorVirtualMachine::exportNativeFunction(className, "void activateFlicker(bool flag)", activateFlicker_proxy<L>);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table
// The "on" rows: colour, intensity and the starting switch.
template <class L> void declareOnProperties(CEntityClassType& t) {
  DECLARE_ACTOR_PROPERTY(t, L, onRGB, eDataType_unsigned, "Color");
  DECLARE_ACTOR_PROPERTY(t, L, onIntensity, eDataType_float, "Intensity");
  DECLARE_ACTOR_PROPERTY(t, L, isOn, eDataType_bool, "Is initially ON");
}

// The rows after them: lightning, the lamp model, flicker and influences.
template <class L> void declareSwitchProperties(CEntityClassType& t) {
  using R = CEntityProperty;
  DECLARE_ACTOR_PROPERTY(t, L, connectToLightning, eDataType_bool, "Connect switch to lightning");
  DECLARE_ACTOR_PROPERTY(t, L, turnOffDuringLightning, eDataType_bool, "Turn off light during lightning");
  DECLARE_ACTOR_PROPERTY(t, L, modelInstance, eDataType_CModelInstance, "Model File");
  DECLARE_ACTOR_PROPERTY(t, L, collisionFlag, eDataType_int, "Should collide");
  DECLARE_ACTOR_PROPERTY(t, L, groundType, eDataType_int, "Ground Type");
  DECLARE_ACTOR_PROPERTY(t, L, useFlicker, eDataType_bool, "Should Flicker");
  DECLARE_ACTOR_PROPERTY(t, L, offRGB, eDataType_unsigned, "Flicker OFF color");
  DECLARE_ACTOR_PROPERTY(t, L, offIntensity, eDataType_float, "Flicker OFF intensity");
  DECLARE_ACTOR_PROPERTY(t, L, interpolateFlicker, eDataType_bool, "Interpolate flicker");
  DECLARE_ACTOR_PROPERTY(t, L, minFlickerOnTime, eDataType_float, "Min flicker ON time");
  DECLARE_ACTOR_PROPERTY(t, L, maxFlickerOnTime, eDataType_float, "Max flicker ON time");
  DECLARE_ACTOR_PROPERTY(t, L, minFlickerOffTime, eDataType_float, "Min flicker OFF time");
  DECLARE_ACTOR_PROPERTY(t, L, maxFlickerOffTime, eDataType_float, "Max flicker OFF time");
  DECLARE_ACTOR_PROPERTY(t, L, heightOffset, eDataType_float, "Height offset");
  DECLARE_ACTOR_PROPERTY(t, L, deltaMultiplier, eDataType_float, "Multiplier on position offset");
  for (int i = 0; i < kInfluences; ++i)
    declareActorProperty(t, R::eDataType_HActor, kInfluenceLabels[i], kInfluenceKeys[i],
                         offsetof(L, hActors) + size_t(i) * sizeof(HActor), int(sizeof(HActor)));
}
#pragma GCC diagnostic pop

// The light record's extra level keys ("lightInfo.lightMode" and the four
// distances): true when `key` is one of them, with the read's result in `ok`.
inline bool readLightInfoKey(CDynamicLightInfo& info, const char* key, CInStream& in, String& error, bool& ok) {
  if (__qel_stricmp(key, "lightInfo.lightMode") == 0) {
    int type = info.lightType;
    ok = CRWBase::readText_int(in, &type, error);
    if (ok) info.lightType = ELightType(type);
    return true;
  }
  const struct {
    const char* key;
    float* value;
  } distances[] = {{"lightInfo.innerFalloff", &info.innerFalloff},
                   {"lightInfo.fallOff", &info.fallOff},
                   {"lightInfo.focalLength", &info.focalLength},
                   {"lightInfo.nearClip", &info.nearClip}};
  for (const auto& d : distances)
    if (__qel_stricmp(key, d.key) == 0) {
      ok = CRWBase::readText_float(in, d.value, error);
      return true;
    }
  return false;
}

// The four distances, written in that order; stops at the first failure.
inline bool writeLightInfoKeys(CWriter& writer, CDynamicLightInfo& info, String& error) {
  const struct {
    const char* key;
    const float* value;
  } distances[] = {{"lightInfo.innerFalloff", &info.innerFalloff},
                   {"lightInfo.fallOff", &info.fallOff},
                   {"lightInfo.focalLength", &info.focalLength},
                   {"lightInfo.nearClip", &info.nearClip}};
  for (const auto& d : distances) {
    COutStream* out = writer.beginProperty(d.key, error);
    if (!out) return false;
    const bool written = CRWBase::writeText_float(*out, d.value, error);
    if (!writer.endProperty(error) || !written) return false;
  }
  return true;
}

}  // namespace liteBulb
