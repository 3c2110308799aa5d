#pragma once
// CLiteBulb: the placed dynamic light of a level. It keeps one light record
// up to date and hands a copy to the dynamic-light queue every processed
// frame, with an optional lamp model whose "light_on" and "light_off" parts
// follow the light. Scripts switch it and its flicker; it may follow the
// sky's lightning flashes, animate a projected texture through up to 32
// frames, and be dragged and tilted by up to ten influence actors. The game's
// light class rewrites `onRGB` between frames, so every update takes the on
// colour afresh.

#include <cstdint>

#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "render/light_info.h"
#include "render/model_instance.h"
#include "render/texture.h"

class CLiteBulb : public CActor {
public:
  static CEntityClassType registryEntry;   // "CLiteBulb", version 22, parent CActor
  static int fileVersion;
  static constexpr int kGoboFrames = 32;
  static constexpr int kInfluences = 10;

  CLiteBulb();
  ~CLiteBulb() override;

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
  // Frames named "spot_gobo_default.<anything>" take the shipped default spot.
  void renameDefaultGobos();

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CDynamicLightInfo lightInfo;         // "lightInfo.*" keys
  textureStruct falloffTex;            // "falloffTex"
  uint32_t onRGB = 0x808080;           // "onRGB"
  float onIntensity = 1.0f;            // "onIntensity"
  bool isOn = true;                    // "isOn"
  float goboFPS = 10.0f;               // "goboFPS"
  textureStruct goboList[kGoboFrames]; // "goboList[0]" .. "goboList[31]", "goboList_%d"
  int32_t goboCount = 1;               // "goboCount": 0 .. 32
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

  float goboTime = 0.0f;               // in frames, 0 .. goboCount
  int32_t onPart = -1, offPart = -1;
  bool hasSwitchParts = false;
  bool flickerPhaseOn = true;
  float flickerTimer = 0.0f;           // seconds left in the phase
  float flickerPhaseLength = 0.0f;
  int32_t influenceCount = 0;
  CActor* influences[kInfluences] = {};
  CVector homePos{0, 0, 0};
  CEulerAngles homeOrient{0, 0, 0};
};
