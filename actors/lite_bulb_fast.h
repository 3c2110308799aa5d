#pragma once
// CLiteBulbFast: the cheaper placed dynamic light. No projected or falloff
// texture; one size number; a quadratic distance attenuation through three
// points and a spot cone, both recomputed only when their inputs change.
// Switching, flicker, the lightning link, influences, the lamp's switch parts
// and the per-frame queuing are those of CLiteBulb. The game's fast light
// rewrites `onRGB` between frames.

#include <cstdint>

#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "render/light_info.h"
#include "render/model_instance.h"

// Fits f(d) = q2 d^2 + q1 d + q0 through (0, 1), (x1, y1) and (range, 0).
// `q3` is not written; the two unused inputs are ignored. With x1 0, x1 equal
// to the range or a range of 0 there is no such curve: nothing is written.
void ComputeLightingCoefficients(float x1, float y1, float unused0, float unused1, float range, float* q3, float* q2,
                                 float* q1, float* q0);

class CLiteBulbFast : public CActor {
public:
  static CEntityClassType registryEntry;   // "CLiteBulbFast", version 1, parent CActor
  static int fileVersion;
  static constexpr int kInfluences = 10;

  CLiteBulbFast();
  ~CLiteBulbFast() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo&) override { return false; }
  CModelInstance* getModelInstancePtr() override;

  void updateLightInfo();
  void activate(bool on);
  void activateFlicker(bool on) { useFlicker = on; }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CDynamicLightInfo lightInfo;         // "lightInfo.*" keys
  float size = 32.0f;                  // "size", feet
  float spotSize = 32.0f;              // "spotSize": kind 6 width and height
  float spotInnerCone = 0.75f;         // "spotInnerCone": of the outer half-angle
  bool showAttenCurves = true;         // "showAttenCurves": kept with the level only
  float attenX1 = 0.5f;                // "attenX1": of the range
  float attenY1 = 0.35f;               // "attenY1"
  uint32_t onRGB = 0x808080;           // "onRGB"
  float onIntensity = 1.0f;            // "onIntensity"
  bool isOn = true;                    // "isOn"
  bool connectToLightning = false;     // "connectToLightning"
  bool turnOffDuringLightning = false; // "turnOffDuringLightning"
  CModelInstance modelInstance;        // "modelInstance"
  int32_t collisionFlag = 0;           // "collisionFlag"
  int32_t groundType = 0;              // "groundType": kept with the level only
  bool useFlicker = false;             // "useFlicker"
  uint32_t offRGB = 0;                 // "offRGB"
  float offIntensity = 1.0f;           // "offIntensity"
  bool interpolateFlicker = false;     // "interpolateFlicker"
  float minFlickerOnTime = 0.05f;      // "minFlickerOnTime"
  float maxFlickerOnTime = 0.25f;      // "maxFlickerOnTime"
  float minFlickerOffTime = 0.05f;     // "minFlickerOffTime"
  float maxFlickerOffTime = 0.25f;     // "maxFlickerOffTime"
  float heightOffset = 50.0f;          // "heightOffset"
  float deltaMultiplier = 10.0f;       // "deltaMultiplier"
  HActor hActors[kInfluences];         // "hActor0" .. "hActor9"

  // The light record has no attenuation or cone fields: the ready values the
  // renderer's untextured light kinds take are kept here beside it.
  float attenCoefficients[4] = {};     // [0] never written; q2, q1, q0
  float coneCosOuter = 0.0f;           // cos of the outer half-angle
  float coneCosDelta = 0.0f;           // cos(inner) - cos(outer)
  // The inputs of the last computations.
  float lastAttenX1 = 0.0f, lastAttenY1 = 0.0f, lastAttenRange = 0.0f;
  float lastConeHeight = 0.0f, lastConeLength = 0.0f, lastInnerCone = 0.0f;

  int32_t onPart = -1, offPart = -1;
  bool hasSwitchParts = false;
  bool flickerPhaseOn = true;
  float flickerTimer = 0.0f;
  float flickerPhaseLength = 0.0f;
  int32_t influenceCount = 0;
  CActor* influences[kInfluences] = {};
  CVector homePos{0, 0, 0};
  CEulerAngles homeOrient{0, 0, 0};
};
