#pragma once
// CWaterActorBase: a rectangular or circular patch of water placed in a level.
// A height grid runs a damped discrete wave equation; the surface rises and
// falls between two heights when its script conditions say so, and answers
// height queries. The game's CWaterActor derives from it and is what levels
// place.
//
// Grids hold columns x rows floats, row by row (index = row * columns +
// column). A cell's height above the actor is its value minus calmH.

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/script_event.h"
#include "render/texture.h"

struct dxBody;
class CDisplayList;
class CMaterial;
struct SDisplayListCallbackInfo;

class CWaterActorBase : public CActor {
public:
  static CEntityClassType registryEntry;   // "CWaterActorBase", version 21, parent CActor, abstract
  static int fileVersion;

  enum EState { eState_Down = 0, eState_Rising = 1, eState_Up = 2, eState_Lowering = 3 };

  CWaterActorBase();
  ~CWaterActorBase() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool readPropertyText(const char* key, CInStream& in, String& error) override;   // also "waterR/G/B", "waterShadow"
  bool writeText(CWriter& writer, String& error) override;                         // then "waterShadow", one value a line
  // Purposes 4 and 5: the visible water (the box with its top lowered, the
  // ellipse for a circle); 7: the oriented box. The surface word is groundType.
  bool collideWithMe(CCollisionInfo& query) override;
  // Ripples where the hit lands; strength counts up to 20.
  bool getHurt(SDamageInfo& damage) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  // One node (flags 0x12) with a copy of what drawing needs; false when none
  // was added. Drawing is in water_render.cpp.
  bool addToDisplayList(CDisplayList& list) override;

  // Whether `point` lies over this water; its surface height there in *height.
  bool getWaterHeight(const CVector& point, float* height) const;
  // Buoyancy, drag and ripples of the main world's bodies on the water;
  // runs before the physics step of the frame.
  virtual void simPhysicsBodiesOnWater(float dt);
  // The force and torque the water puts on `body` (zero for a settling
  // body); false when the body is not in this water.
  bool makeBodyFloat(dxBody* body, float offset, CVector& force, CVector& torque, bool buoyant, float flowX,
                     float flowZ) const;
  // (Re)allocates the three grids when the dimensions changed since the last time.
  void allocMemory();
  // One step of the wave equation over the grids (the part of process that
  // runs only for water drawn last frame).
  void stepWaves(float dt);

  float& cell(std::vector<float>& grid, int column, int row) { return grid[size_t(row) * allocX + column]; }
  float newest(int column, int row) const { return heights[current][size_t(row) * allocX + column]; }
  float previous(int column, int row) const { return heights[current ^ 1][size_t(row) * allocX + column]; }
  float shade(int column, int row) const { return shadow[size_t(row) * allocX + column]; }

  // The record each node carries: the callback reads only this. The grids it
  // points at are the ones the next simulation step replaces.
  struct SRenderData {
    CVector position;                // the actor's
    CMatrix rotation;
    int32_t frameCounter;            // 0 .. 30; the animated texture is frameCounter / 2
    const float* heights;            // newest grid, columns x rows, row by row
    CVector size;                    // feet
    float cellSizeX, cellSizeZ;      // feet
    int32_t columns, rows;           // multiples of 8
    float calmH, initRandDH;
    const float* shadow;             // shade grid, columns x rows
    uint32_t color;                  // ARGB tint; alpha from opacity
    int32_t renderMode;              // basePassFlag, 0 .. 3
    int32_t isReflective;
    int32_t circleFlag;
    float opacity;
    CMaterial* material;             // modes 2 and 3; may be null
    const textureStruct* reflectionMap;
  };
  enum EPass { ePass_Base = 0, ePass_Refraction = 1, ePass_Reflection = 2 };
  static constexpr int kBlockCells = 8;                 // a block is 8 x 8 cells, 9 x 9 vertices
  static constexpr int kBlockTriangles = 128;
  static constexpr float kBaseOpacity = 0.125f;         // base pass of modes 1 and 2
  static constexpr float kReflectionOpacity = 0.25f;
  static constexpr int kAnimatedTextures = 16;           // "water\water00.tga" .. "water\water15.tga"
  static textureStruct animatedTextures[kAnimatedTextures];   // shared by every water actor

  static void waterActorRenderCallbackGen2(SDisplayListCallbackInfo* info);
  // Draws the 8 x 8 cells from (firstColumn, firstRow) unless the block is
  // outside the view; pass is an EPass.
  static void drawWaterGridGen2(SDisplayListCallbackInfo* info, int firstRow, int firstColumn, int pass);
  // The shared block triangle list: 128 triangles, (v + 10, v + 1, v) and
  // (v + 9, v + 10, v) for the quad at vertex v (index = row x 9 + column).
  static const uint16_t* blockTriangles();

  static constexpr int kMaxBuoyantBodies = 800;
  static constexpr float kBowWaveRadius = 2.0f;   // feet
  static float filt;                               // the shared noise a standing character stirs in

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CVector size{10, 2, 10};             // "size": extent x, depth range y, extent z (feet)
  int32_t maxWaterX = 8;               // "maxWaterX": columns, a multiple of 8 after set-up
  int32_t maxWaterZ = 8;               // "maxWaterZ": rows
  String materialName;                 // "materialName": "church_water"
  int32_t circleFlag = 0;              // "circleFlag"
  int32_t underneathFlag = 0;          // "underneathFlag"
  int32_t groundType = 6;              // "groundType"
  float waterV = 400.0f;               // "waterV": wave speed
  float initRandDH = 0.5f;             // "initRandDH"
  float dampen = 0.1f;                 // "dampen", per second
  float calmH = 128.0f;                // "calmH", grid units
  float flowSpeed = 0.0f;              // "flowSpeed"
  float flowHeading = 0.0f;            // "flowHeading"
  bool renderAmbientOnly = false;      // "renderAmbientOnly"
  int32_t basePassFlag = 0;            // "basePassFlag": render mode 0 .. 3
  uint32_t color = 0x00245240u;        // "color" (ARGB; alpha from opacity)
  float opacity = 0.25f;               // "opacity"
  int32_t isReflective = 1;            // "isReflective"
  textureStruct reflectionMap;         // "reflectionMap": "default_refmap.tga"
  int32_t autogenEnvMaps = 0;          // "autogenEnvMaps"
  int32_t state = eState_Down;         // "state"
  float heightDelta = 0.0f;            // "heightDelta", feet
  float timeToMoveUp = 1.0f;           // "timeToMoveUp", seconds
  float timeToMoveDown = 1.0f;         // "timeToMoveDown", seconds
  CEventCondition moveUpCondition;     // "moveUpCondition"
  CEventCondition moveDownCondition;   // "moveDownCondition"
  float param = 0.0f;                  // "param": raise progress 0 .. 1

  // Run-time state.
  std::vector<float> heights[2];       // newest = heights[current], previous = the other
  std::vector<float> shadow;           // per-cell lighting factor, 1.0 by default
  int current = 0;
  int32_t allocX = 0, allocZ = 0;      // the dimensions the grids were allocated for
  float cellSizeX = 0.0f, cellSizeZ = 0.0f;
  float baseHeight = 0.0f;
  float lastFrameTime = 0.0333333f;
  int32_t frameCounter = 0;
  CMaterial* material = nullptr;       // modes 2 and 3: one reference of the material cache

};
