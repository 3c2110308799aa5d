#pragma once
// What the render back end's draws read and call of the render API (CMini3D):
// the stock vertex descriptions it recognises by address, the statistics it
// adds to, the bone palette and scratch buffer of the skinned path, the flags
// of the packet list and the 2D depth of sprites. The render layer, which lies
// above this one, installs its own with installMini3DState at start-up; until
// then the back end's defaults below stand in for them (stock descriptions of
// the render API's table, zeroed counters, an identity bone palette).

#include <cstdint>

#include "host/gx/gx.h"

class CVertexDesc;

inline constexpr int kTempVertexBufferSize = 131072;
inline constexpr int kBoneListSize = 256;

struct SMini3DState {
  const CVertexDesc* kSVertexDesc;
  const CVertexDesc* kSD3DLVertexDesc;
  const CVertexDesc* kSD3DTLVertexDesc;
  const CVertexDesc* kSVertexBasisDesc;
  const CVertexDesc* kSParticleVertexDesc;
  uint32_t* stats;          // CMini3D::stats: faces, vertices, packets
  int* boneCacheID;         // CMini3D::boneCacheID
  const Mtx* theBoneList;   // CMini3D::theBoneList (3x4 float matrices)
  int boneListSize;         // matrices in theBoneList; larger indices read matrix 0
  void* tempVertexBuffer;   // CMini3D::tempVertexBuffer: kTempVertexBufferSize bytes, 32-byte aligned
  int* polyFlag;            // CMini3D::polyFlag
  int* blendFlag;           // CMini3D::blendFlag
  int* fogFlag;             // CMini3D::fogFlag
  int* newMatrixFlag;       // CMini3D::newMatrixFlag
  void (*loadMatrix)();     // CMini3D::loadMatrix
  float (*getNext2DZ)();    // CMini3D::getNext2DZ
  void (*removeTextureFromCache)(void* texture);  // CMini3D::removeTextureFromCache
  void (*setDefaultMaterialStates)();             // CMini3D::setDefaultMaterialStates
};

extern SMini3DState gMini3DState;

// Replaces the whole record; null members keep the defaults for them.
void installMini3DState(const SMini3DState& state);
// Back to the defaults, with the default counters, flags and palette reset.
void resetMini3DState();

// The defaults' storage, for tests: statistics, the bone-cache id, the bone
// palette, the flags and the 2D depth that getNext2DZ returns.
struct SMini3DStateDefaults {
  uint32_t stats[3];
  int boneCacheID;
  Mtx bones[kBoneListSize];
  int polyFlag, blendFlag, fogFlag, newMatrixFlag;
  int loadMatrixCalls;
  float next2DZ;
  int removeTextureCalls;
};
extern SMini3DStateDefaults gMini3DDefaults;
