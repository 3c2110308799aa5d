#pragma once
// Debris chunks: pieces broken off breakers (or off models) that fly, tumble,
// bounce off the world and come to rest, moving the geometry they stand for.
// Chunks longer than 2 feet are rigid bodies of the physics world; smaller
// ones fly ballistically between impacts predicted by world queries. The
// level container owns the one slot of the pool.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/time_factor.h"
#include "core/vector.h"

class CBreaker;
class CModelChunk;
struct dxBody;
struct dxGeom;

class CChunkable : public CLocalTimeFactor {
public:
  CVector position{0.0f, 0.0f, 0.0f};
  CEulerAngles orientation{0.0f, 0.0f, 0.0f};
  CVector velocity{0.0f, 0.0f, 0.0f};
  CVector acceleration{0.0f, -32.0f, 0.0f};
  CVector angularVelocity{0.0f, 0.0f, 0.0f};
  CVector impactNormal{0.0f, 1.0f, 0.0f};
  float timeToImpact = 999.9f;
  float inertiaFactors[3] = {1.0f, 1.0f, 1.0f};
  float impactPlaneDistance = 0.0f;
  dxBody* body = nullptr;
  dxGeom* geom = nullptr;
  CBoundingBox3D localBox{};
  CXForm localOffset;
  CXForm worldTransform;
  CBreaker* breaker = nullptr;
  int32_t logicalPart = -1;
  CModelChunk* modelChunk = nullptr;
  float lifetime = 0.0f;
  bool landed = false;

  CChunkable() {
    localOffset.identity();
    worldTransform.identity();
  }
  CChunkable(const CChunkable&) = delete;
  CChunkable& operator=(const CChunkable&) = delete;

  // One frame; false when the chunk has ended.
  bool process(float dt);
  // Predicts the next impact along the flight from the world.
  void predictImpact();
  // Destroys the body and frees the slot; the breaker part keeps its pose.
  void end();
  void destroyBody();

private:
  void hideBreakerPart();
  void placeOnPlane();
};

inline constexpr int kChunkSlots = 1;
inline constexpr float kChunkLifetime = 8.0f;   // the game's debris lifetime, seconds

// Slot `i` of the debris pool (for inspection), null outside it.
CChunkable* chunkSlot(int i);
