/*
 * Collects the lights posted for the next frame into one global array of eight. The glow and spot
 * helpers each build a full light record from a few parameters, compute its world-to-light matrix
 * and hand it to queue, which appends it. A light that arrives once the array is full is dropped
 * without notice, and so is one whose falloff is under kMinFallOff.
 */
#include "render/dynamic_light_queue.h"

CDynamicLightQueue theDynamicLightQueue;
CDynamicLightQueue* gDynamicLightQueue = &theDynamicLightQueue;

void CDynamicLightQueue::queue(const CDynamicLightInfo& light) {
  // The falloff test comes before the count test, so a glow of radius 0 is refused even while
  // there is room.
  if (light.fallOff < kMinFallOff || count >= kMaxLights) return;
  // Only the CBasicLightInfo part of the slot is assigned here. blendMode is then copied on its
  // own line, so any other member that only the derived record has keeps the slot's earlier value.
  lights[count] = static_cast<const CBasicLightInfo&>(light);
  lights[count].blendMode = light.blendMode;
  ++count;
}

void CDynamicLightQueue::addGlowNextFrame(const CVector* position, float radius, uint32_t color, int lightWhat,
                                          int castShadows, int mode) {
  CDynamicLightInfo l;
  l.lightType = eLightOmni;
  l.position = *position;
  l.innerFalloff = 0;
  l.fallOff = radius;
  l.size = CVector(2 * radius, 2 * radius, 2 * radius);
  l.color = color;
  l.setDefaultGoboTexture();
  l.setDefaultFalloffTexture();
  // lightWhat 2 clears the set flag and 1 clears the actor flag; any other value keeps both.
  // Shadows are then cast only on the kinds this light reaches.
  l.lightSetFlag = lightWhat == 2 ? 0 : 1;
  l.lightActorFlag = lightWhat == 1 ? 0 : 1;
  // A non-zero mode gives blend 1 and zero gives 2; the spot helper uses 0 instead of 2.
  l.blendMode = mode ? 1 : 2;
  l.castActorShadows = castShadows && l.lightActorFlag;
  l.castSetShadows = castShadows && l.lightSetFlag;
  l.staticLightSwitch1 = l.staticLightSwitch2 = 0;
  l.computeWorldToLightMatrix(nullptr);
  queue(l);
}

void CDynamicLightQueue::addDynamicLightNextFrame(const CDynamicLightInfo& light) { queue(light); }

void CDynamicLightQueue::addSpotNextFrame(const CVector* position, const CEulerAngles* orientation, float focalLength,
                                          float fallOff, uint32_t color, textureStruct* gobo, int mode, int,
                                          uint32_t effectGroupMask) {
  CDynamicLightInfo l;
  l.lightType = eLightSpot;
  l.position = *position;
  l.orientation = *orientation;
  l.innerFalloff = 0;
  l.nearClip = 1.0f;
  l.focalLength = focalLength;
  l.fallOff = fallOff;
  l.color = color;
  l.deriveSize();
  l.setDefaultFalloffTexture();
  l.goboTexture = gobo;
  l.effectGroupMask = effectGroupMask;
  l.blendMode = mode ? 1 : 0;
  l.computeWorldToLightMatrix(nullptr);
  queue(l);
}
