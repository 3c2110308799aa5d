#pragma once
// CCurtain: a hanging cloth sheet. A grid of vertices joined to their left,
// right and upper neighbours by length links, pinned along its cinched
// edges, pushed by wind, by characters walking through it and by damage,
// optionally held by a wall plane and stopped by the floor once let go. It
// steps only while it can be seen (or falls, or is settled at set-up) and
// sleeps while nothing disturbs it.
//
// Local frame: x across (-width/2 .. width/2), y up (0 bottom, height top),
// z out of the sheet. Feet, seconds; velocities in world axes.
//
// Grid invariant: vertex (row r, column c) is index r * columns + c, row 0
// at the top; at most kMaxVertices vertices, so 16-bit indices hold them.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/script_event.h"

class CMaterial;
struct SVertex;
struct SDisplayListCallbackInfo;

struct SCurtainVertex {
  static constexpr int kMaxNeighbours = 4;
  CVector body;       // local frame, from the world position after each step
  CVector rest;       // the shape the sheet returns to
  float u, v;
  CVector world;
  CVector velocity;   // ft/s
  int32_t neighbourCount;
  int32_t neighbours[kMaxNeighbours];
  float restLengths[kMaxNeighbours];
  uint8_t pinned, collided, corner;
};

// A character near the curtain in the current step.
struct SCrash {
  float height;      // capsule height, ft (6 for a negative one, then + radius / 4)
  float radius;      // ft
  CVector velocity;  // ft/s
};

class CCurtain : public CActor {
public:
  static CEntityClassType registryEntry;   // "CCurtain", version 13, parent CActor
  static int fileVersion;
  static constexpr int kMaxVertices = 1000;
  static constexpr int kSpareVertices = 10;       // allocated past the grid
  static constexpr int kMaxCrashes = 100;
  static constexpr int kSettleSteps = 60;
  static constexpr float kSettleFrameTime = 1.0f / 30.0f;
  static constexpr float kWindScale = 32.0f;      // script wind to stored wind
  static constexpr float kHurtTime = 1.0f / 15.0f;
  static constexpr float kSleepDistance = 0.2f;   // ft from the rest shape that keeps it awake
  static constexpr int kSurfaceWord = 10;

  CCurtain();
  ~CCurtain() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getMemorySizeInBytes() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;   // one step of dt / 2
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override;
  bool getHurt(SDamageInfo& damage) override;

  void bodyToWorld();
  void worldToBody();                // and the local bounding box
  void constrainVertex(int index, float h);
  // The drawn vertices (vertexCount each): body positions, u, v, and the
  // normal S x T from the grid neighbours (back set: reversed).
  void fillRenderVertices(SVertex* front, SVertex* back) const;

  // Script natives.
  void letGo() { falling = 1; }
  void setMaxWind(const CVector& windVelocity) { maxWind = windVelocity * kWindScale; }
  void setMinWind(const CVector& windVelocity) { minWind = windVelocity * kWindScale; }
  void setWindTime(float value) { maxWindTime = value; }

  static void curtainRenderCallback(SDisplayListCallbackInfo* info);
  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CVector curtainSize{4, 4, 0.1f};   // "curtainSize": width, height (z unused)
  String materialName;               // "materialName": "bowl_chrome1"
  float opacity = 1.0f;              // "opacity"
  int32_t transp = 0;                // "transp"
  int32_t cinchedTop = 1;            // "cinchedTop"
  int32_t cinchedLeft = 0;           // "cinchedLeft"
  int32_t cinchedRight = 0;          // "cinchedRight"
  int32_t cinchedBottom = 0;         // "cinchedBottom"
  int32_t falling = 0;               // "falling"
  CEventCondition letGoCondition;    // "letGoCondition"
  int32_t simulateMe = 1;            // "simulateMe"
  float patchSize = 1.0f;            // "patchSize": wanted grid spacing, ft
  int32_t twoSided = 0;              // "twoSided"
  int32_t zigZag = 0;                // "zigZag"
  float specFlag = 0.0f;             // "specFlag"
  float centerCinch = 1.0f;          // "centerCinch"
  float wallZ = 0.0f;                // "wallZ": 0 none
  int32_t doNotDamage = 0;           // "doNotDamage"
  float weight = 1.0f;               // "weight"
  float dampen = 0.99f;              // "dampen"
  float spring = 0.0f;               // "spring"
  float friction = 0.5f;             // "friction"
  float gravity = 32.0f;             // "gravity"
  float maxWindTime = 0.5f;          // "maxWindTime": s
  int32_t hitFloor = 0;              // "hitFloor"

  int32_t columns = 0, rows = 0, vertexCount = 0, triangleCount = 0;
  SCurtainVertex* vertices = nullptr;   // vertexCount + kSpareVertices, MEM2
  uint16_t* frontIndices = nullptr;     // 3 x triangleCount, MEM2
  uint16_t* backIndices = nullptr;
  CMaterial* material = nullptr;
  CVector wind{0, 0, 0};
  float windTimer = 0.0f;
  CVector maxWind{0, 0, 0}, minWind{0, 0, 0};   // stored x 32
  float hurtTimer = 0.0f;
  float floorHeight = 0.0f;

  static CVector crashCenter[kMaxCrashes];
  static SCrash crashList[kMaxCrashes];
  static int32_t crashCount;
  static bool setupSim;

private:
  void freeArrays();
  void collectCrashes();
};
