#pragma once
// CGlass: a flat, rectangular pane that stands until damage, a collision
// notice or a script breaks it; it then cracks into a spider pattern of
// shards (SPiece) that fly, fall, bounce and fade, and switches itself off
// once the last shard is gone.
//
// Pane frame: the origin is the middle of the bottom edge; x runs across
// (-width/2 .. width/2), y up (0 .. height), z is the normal (thickness
// centred on 0). Feet and seconds throughout.
//
// Shard pool invariant: the two slots of `pieceList` are shared by all panes.
// A slot with an owner is in exactly one of its owner's two lists; a slot
// without one is in no list. Taking a slot for a new shard, clearing the pool
// at set-up and destroying a pane first unlink the slot from its owner's list,
// so no list ever holds a slot that has been cleared or reused.

#include <cstdint>

#include "core/ql_string.h"
#include "core/time_factor.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/script_event.h"
#include "platform/sound_handle.h"
#include "render/render_records.h"
#include "render/texture.h"

class CGlass;
struct dxGeom;
struct SDisplayListCallbackInfo;

// One shard: a convex polygon of the pane (pane frame, z = 0) that moves as
// a rigid plate. Kept shards have 3 to 6 corners; a clipping scratch record
// holds up to 8.
struct SPiece {
  static constexpr int kMaxCorners = 8;
  static constexpr int kMaxKeptCorners = 6;
  static constexpr float kStartLife = 2.0f;   // seconds; also the opacity factor
  static constexpr float kLandingDrop = 1.5f; // ft fallen before a landing shatters

  void clear() { *this = SPiece(); }
  // This record := the part of `source` on the kept side of one line.
  void clipLeft(const SPiece& source, float x);    // keeps x >= value
  void clipRight(const SPiece& source, float x);   // keeps x <= value
  void clipTop(const SPiece& source, float y);     // keeps y <= value
  void clipBot(const SPiece& source, float y);     // keeps y >= value
  // A new shard of `pane` from a clipped polygon (3..6 corners): centre,
  // start world centre, zero motion, then the render vertices.
  void push(const SPiece& source, const CGlass& pane);
  void computeVertexList(const CVector& paneSize);
  // One step; false when the shard has finished.
  bool process(float dt, float crackFrontRadius);
  // Inside the pane's render callback; fatal for a corner count outside 3..6.
  void render(float opacity) const;

  int32_t cornerCount = 0;
  CVector corners[kMaxCorners] = {};
  SVertexBasis vertices[2 * kMaxKeptCorners] = {};   // front face, then back face
  CVector startWorldCentre{0, 0, 0};
  CVector localCentre{0, 0, 0};       // pane frame
  CEulerAngles orientation{0, 0, 0};  // radians
  CVector velocity{0, 0, 0};          // ft/s, pane frame
  CEulerAngles spin{0, 0, 0};         // rad/s
  CVector acceleration{0, 0, 0};      // ft/s^2, pane frame
  int32_t touchesBorder = 0;
  float distanceToImpact = 0.0f;      // ft
  float life = 0.0f;
  SPiece* next = nullptr;             // in the owner's list
  CGlass* owner = nullptr;            // null: a free pool slot
};

// What the display list keeps for one pane's callback.
struct SGlassNodeData {
  CVector position;
  CMatrix rotation;
  textureStruct* texture;
  textureStruct* reflectionMap;
  SPiece* interiorList;
  SPiece* frameList;
  float size[3];
  float opacity;
  int32_t broken;
};

class CGlass : public CActor {
public:
  static CEntityClassType registryEntry;   // "CGlass", version 23, parent CActor
  static int fileVersion;
  static constexpr int kPoolSize = 2;
  static constexpr int kMaxRings = 2;
  static constexpr int kMaxRadials = 4;
  static constexpr float kThickness = 0.1f;        // ft, whatever the level says
  static constexpr float kBoxMargin = 0.01f;       // ft added to each side of the physics box
  static constexpr int kBoxMaterial = 8;
  static constexpr uint32_t kBoxCategoryBits = 0x4;
  static constexpr uint32_t kBoxCollideBits = 0x10DF;
  static constexpr int kGroundType = 12;           // the glass surface
  static constexpr float kCrackFrontSpeed = 20.0f; // ft/s
  static constexpr float kCrackFrontLimit = 1000.0f;
  static constexpr float kFirstDropDelay = 1.5f;   // s
  static constexpr float kNoFloor = -999.9f;
  static constexpr float kFloorProbeOffset = 2.0f; // ft either side of the pane
  static constexpr float kFloorProbeDepth = 64.0f; // ft down
  static constexpr int kTimeFactorType = 5;
  static constexpr int kNodeFlags = 0x52;
  static const char* const kBreakSoundName;        // "glass/break"

  CGlass();
  ~CGlass() override;   // the box, and every pool slot it owns

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;                          // then "glassSize"
  bool readPropertyText(const char* key, CInStream& in, String& error) override;   // "glassSize" here
  void onEnabled(bool enabled) override;
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void stopProcessing(EStopProcessingReason reason) override { CActorBase::stopProcessing(reason); }
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override;
  bool getHurt(SDamageInfo& damage) override;   // true
  bool convertCollisionToDamage(int count, SCollisionNotify* notices) override;
  bool isAIObstacle(CActor*) override { return obsType == 3; }

  virtual void freeMemory();                    // drops the physics box
  virtual void shatter(const CVector& worldPoint);
  virtual void spider(const CVector& impact);   // pane frame

  bool isBroken() const { return shattered != 0; }
  // Unlinks a shard from the interior list, else the frame list; fatal when
  // it is in neither.
  void removePiece(SPiece* piece);
  void placeBox();
  CVector size() const { return glassSize; }

  static void glassRenderCallbackGen2(SDisplayListCallbackInfo* info);
  // Every occupied slot unlinked from its owner, then the pool zeroed.
  static void clearPiecePool();
  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  String materialName;                 // "materialName": "Glass"
  textureStruct glassTexture;          // "glassTexture": "REDSPARK.tga"
  textureStruct reflectionMap;         // "reflectionMap": "reflect.tga"
  float opacity = 0.5f;                // "opacity"
  int32_t iRingCount = 1;              // "iRingCount": 0..2 after set-up
  int32_t iRadialCount = 2;            // "iRadialCount": 0..4 after set-up
  int32_t shattered = 0;               // "shattered"
  int32_t mirrorFlag = 0;              // "mirrorFlag"
  CEventCondition breakableCondition;  // "breakableCondition": "true"
  CEventCommand eventToRaiseWhenBroken;   // "eventToRaiseWhenBroken"
  int32_t reflectInEditor = 0;         // "reflectInEditor"
  String shardFxName;                  // "shardFxName"
  String breakWavName;                 // "breakWavName"
  int32_t breakOnCharCollision = 0;    // "breakOnCharCollision"
  int32_t obsType = 0;                 // "obsType"

  CVector glassSize{4, 4, kThickness}; // width, height, thickness (ft)
  dxGeom* physicsBox = nullptr;
  HSound breakSound;
  HSound shardSound;                   // kBreakSoundName
  HSoundInstance breakSoundInstance;
  CLocalTimeFactor timeFactor;
  float floorHeight = 0.0f;            // world y where falling shards land
  float crackFrontRadius = 0.0f;       // ft from the impact
  float dropTimer = 0.0f;              // s until the next frame shard is let go
  SPiece* interiorList = nullptr;      // flying shards
  SPiece* frameList = nullptr;         // shards hanging in the frame

  static SPiece pieceList[kPoolSize];
  static int32_t nextPiece;
  static CVector spiderVertex[kMaxRings][kMaxRadials];
  static int32_t partEffectArray[1];
  static HSoundInstance soundEffectArray[1];
  static int32_t sGVar_iCount;         // tweak "Glass" / "Ring Count"
  static int32_t sGVar_iRadialCount;   // tweak "Glass" / "Radial Count"

private:
  bool breakable();   // the condition's answer is not 0 (a failed call counts)
  void releaseOwnedPieces();
};
