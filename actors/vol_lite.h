#pragma once
// CVolLite: a placed shaft of light. Two beams of camera-facing quads along
// the actor's local z axis (the light and, optionally, floating dust drawn as
// a second, slowly turning and scrolling beam), a flare at the origin, a
// strobe, script fades, dimming with the sky's lightning and an optional
// dynamic light. The look is chosen mostly by preset numbers that a table
// turns into the beams' descriptions.

#include <cstdint>

#include "framework/actor.h"
#include "render/beam.h"
#include "render/texture.h"

struct SDisplayListCallbackInfo;

class CVolLite : public CActor {
public:
  static CEntityClassType registryEntry;   // "CVolLite", version 6, parent CActor
  static int fileVersion;
  static constexpr int kProcessPriority = 40;
  enum EFadeState : int32_t { eFadeNone = 0, eFadeIn = 1, eFadeOut = 2 };

  // The node's user data: what the callback draws, copied at list time.
  struct SRenderData {
    CBeamEffect mainBeam;
    CBeamEffect dustBeam;
    int32_t type;
    int32_t shaftShape;
    int32_t useCustomFlareColor;
    int32_t flareR, flareG, flareB;
    int32_t strobeFlash;
    int32_t dustActive;
    float angleA, angleB;
    float scrollA, scrollB;
    uint8_t zero;
    textureStruct squareTex;
    textureStruct dustTex;
  };

  CVolLite();
  ~CVolLite() override = default;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList& list) override;

  // The main beam's description from the preset and custom values.
  void init();
  bool needsProcessing() const;
  bool dustActive() const { return dustType == 1 || (dustType == 2 && stirTimer > 0.0f); }
  void processFade(float dt);
  void processDust(float dt);
  void addDynamicLight();
  void setupDisplayListData(SRenderData& data) const;
  static void render(SDisplayListCallbackInfo* info);
  static void renderData(const SRenderData& data);

  void stirDust(float rampUpTime, float sustainTime, float rampDownTime);
  void fadeIn(float duration);
  void fadeOut(float duration);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  int32_t colorPickType = 0;                 // "colorPickType"
  int32_t color = 8;                         // "color": preset
  uint32_t customStartColor = 0xFFF0F0F0u;   // "customStartColor"
  int32_t customStartColorAlpha = 255;
  uint32_t customEndColor = 0xFF000000u;
  int32_t customEndColorAlpha = 0;
  uint32_t customInnerColor = 0xFFFFFFFFu;
  int32_t customInnerColorAlpha = 0;
  int32_t diameterPickType = 0;
  int32_t diameter = 0;                      // preset; also picks spacings
  float customDiameterOuterStart = 0.25f;
  float customDiameterOuterEnd = 0.25f;
  float customDiameterInnerStart = 0.15f;
  float customDiameterInnerEnd = 0.15f;
  int32_t length = 0;                        // preset
  int32_t addDynamicLightFlag = 0;
  int32_t type = 0;                          // 0 shaft and flare, 1 flare only, 2 shaft only
  int32_t shaftThickness = 0;
  int32_t shaftShape = 0;
  textureStruct squareTex;
  int32_t dustType = 0;                      // 0 none, 1 always, 2 while stirred
  textureStruct dustTex;
  int32_t intensity = 0;
  bool fadeDuringLightning = false;
  int32_t strobeFlash = 0;
  float minOffTime = 0.05f, maxOffTime = 0.15f;
  float minOnTime = 0.05f, maxOnTime = 0.15f;
  int32_t useCustomFlareColor = 0;
  int32_t flareR = 0, flareG = 0, flareB = 0;
  bool skipRenderOnPS3 = false;              // kept with the level only

  CBeamEffect mainBeam;
  CBeamEffect dustBeam;
  int32_t strobeOn = 1;
  float strobeTimer = 0.0f;
  int32_t fadeState = eFadeNone;
  float fadeDuration = 0.0f;
  float fadeTimer = 0.0f;
  uint32_t baseAlpha = 0;
  float rampUpTime = 0.0f, sustainTime = 0.0f, rampDownTime = 0.0f;
  float stirTimer = 0.0f;
  float angleA = 0.0f, angleB = 0.0f;
  float scrollA = 0.0f, scrollB = 0.0f;
};
