#pragma once
// CVolFog: a placed box of drifting fog. A fixed number of soft, camera-facing
// textured squares (pieces) are scattered at random in the box, drift with one
// velocity, wrap around inside it and fade near the faces they flow through.
// The fog may fill in after set-up and can be dissipated by script, after
// which the actor disables itself.

#include <cstdint>
#include <vector>

#include "framework/actor.h"
#include "render/texture.h"

class CMaterial;
struct SDisplayListCallbackInfo;

enum EVolFogType : int32_t { eVolFogBillboard = 0, eVolFogPlanar = 1, eVolFogTypeMax = 2 };

// Script pseudo-class that exports EVolFogType.
struct VolFogGlobals {
  static void initClass();
};

extern bool gRenderVolFog;

class CVolFog : public CActor {
public:
  static CEntityClassType registryEntry;   // "CVolFog", version 6, parent CActor
  static int fileVersion;
  static constexpr float kFadeVelocityRatio = 0.1f;
  static constexpr float kSortBias = 1000.0f;
  enum EFillState : int32_t { eFilling = 0, eFull = 1, eDissipating = 2 };

  // The node's user data; the three arrays follow it in the same block.
  struct SRenderData {
    CVolFog* fog;
    CMaterial* material;
    textureStruct* texture;
    int32_t pieceCount;
    float pieceSize;
    CVector* positions;
    int32_t* phases;
    uint32_t* colours;
  };

  CVolFog() { flags |= eFlag_Enabled; }
  ~CVolFog() override = default;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList& list) override;

  void startDissipate();
  float fillFactor() const;
  // The colour word of a piece at `p` (actor space) for fill factor `f`.
  uint32_t pieceColour(const CVector& p, float f) const;
  // Draws a record through the render API (the node's callback).
  static void render(SDisplayListCallbackInfo* info);
  static void renderPieces(SRenderData& data, const float (*view)[4]);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static float sinTable[32];
  static float cosTable[32];

  String materialName;                  // "materialName"
  textureStruct fogTex;                 // "fogTex"
  int32_t type = eVolFogBillboard;      // "type": kept with the level
  CVector size{20.0f, 10.0f, 20.0f};    // "size"
  int32_t pieceCount = 50;              // "pieceCount"
  float pieceSize = 10.0f;              // "pieceSize": half the square's width
  CVector pieceVelocity{0, 0, 0};       // "pieceVelocity", ft/s
  float maxOpacity = 0.05f;             // "maxOpacity"
  int32_t rollingFog = 0;               // "rollingFog": no effect
  float fillTime = 0.0f;                // "fillTime"
  float emptyTime = 0.0f;               // "emptyTime"
  uint32_t rgb = 0x00FFFFFFu;           // "rgb"
  bool useSubtractiveColor = false;     // "useSubtractiveColor": no effect
  float ambient = 0.0f;                 // "ambient": no effect

  int32_t fillState = eFull;
  float fillTimer = 0.0f;
  std::vector<CVector> positions;
  std::vector<int32_t> phases;
  CVector fadeMin{0, 0, 0}, fadeMax{0, 0, 0};
  CMaterial* material = nullptr;        // never loaded on this host
};
