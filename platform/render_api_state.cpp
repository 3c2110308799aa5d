/*
 * Supplies the back end's default render-API state: five stock vertex descriptions, counters,
 * flags, an identity bone palette, a 32-byte-aligned scratch buffer and functions that only count
 * calls or select the default material. defaults() builds a record whose pointers lead into
 * gMini3DDefaults and this file's tables, and installMini3DState copies a caller's record member
 * by member, keeping the default where a member is null.
 */
#include "platform/render_api_state.h"

#include <initializer_list>

#include "platform/render_textures.h"
#include "render/render_records.h"

namespace {

// Word indices of the description record (offset, format pairs).
enum : int { kPos = 3, kNrm = 5, kSet0 = 7, kSet1 = 9, kSet2 = 11, kDU0 = 13, kDV0 = 19, kColor = 25, kLightMap = 27 };

struct SComponent {
  int word, offset, format;
};

// Writes through a pointer to stride, so it relies on stride leading at least 47 consecutive int32
// words. Word 2 and every offset become -1 and every format 0, then each component fills its word
// pair: the first stock description ends with position at 0, normal at 12 and set 0 at 24 in a
// 32-byte stride.
CVertexDesc makeDesc(int32_t stride, int32_t flags, std::initializer_list<SComponent> components) {
  CVertexDesc d{};
  d.stride = stride;
  d.flags = flags;
  int32_t* w = &d.stride;
  w[2] = -1;
  for (int i = 3; i < 47; i += 2) {
    w[i] = -1;
    w[i + 1] = 0;
  }
  for (const SComponent& c : components) {
    w[c.word] = c.offset;
    w[c.word + 1] = c.format;
  }
  return d;
}

// The render API's stock descriptions 0, 1, 4, 6 and 9.
const CVertexDesc kDefaultDescs[5] = {
    makeDesc(32, 0x19, {{kPos, 0, 3}, {kNrm, 12, 3}, {kSet0, 24, 2}}),
    makeDesc(32, 0x811, {{kPos, 0, 3}, {kSet0, 24, 2}, {kColor, 16, 9}}),
    makeDesc(32, 0x814, {{kPos, 0, 4}, {kSet0, 24, 2}, {kColor, 16, 9}}),
    makeDesc(68, 0xC99,
             {{kPos, 0, 3}, {kNrm, 12, 3}, {kSet0, 24, 2}, {kDU0, 32, 3}, {kDV0, 44, 3}, {kColor, 64, 9},
              {kLightMap, 56, 2}}),
    makeDesc(84, 0xCF9,
             {{kPos, 0, 3}, {kNrm, 12, 3}, {kSet0, 24, 2}, {kSet1, 32, 2}, {kSet2, 40, 2}, {kDU0, 48, 3},
              {kDV0, 60, 3}, {kColor, 80, 9}, {kLightMap, 72, 2}}),
};

alignas(32) uint8_t gDefaultTempVertexBuffer[kTempVertexBufferSize];

// Clears the default new-matrix flag and counts the call in loadMatrixCalls for tests to read.
void defaultLoadMatrix() {
  gMini3DDefaults.newMatrixFlag = 0;
  ++gMini3DDefaults.loadMatrixCalls;
}
float defaultGetNext2DZ() { return gMini3DDefaults.next2DZ; }
void defaultRemoveTextureFromCache(void*) { ++gMini3DDefaults.removeTextureCalls; }
void defaultSetDefaultMaterialStates() { APIDLLselectMaterial(nullptr); }

// The braces fill SMini3DState in member order, so the two lists must stay in step.
SMini3DState defaults() {
  return {&kDefaultDescs[0], &kDefaultDescs[1], &kDefaultDescs[2], &kDefaultDescs[3], &kDefaultDescs[4],
          gMini3DDefaults.stats, &gMini3DDefaults.boneCacheID, gMini3DDefaults.bones, kBoneListSize,
          gDefaultTempVertexBuffer, &gMini3DDefaults.polyFlag, &gMini3DDefaults.blendFlag,
          &gMini3DDefaults.fogFlag, &gMini3DDefaults.newMatrixFlag, defaultLoadMatrix, defaultGetNext2DZ,
          defaultRemoveTextureFromCache, defaultSetDefaultMaterialStates};
}

void resetDefaults() {
  gMini3DDefaults = {};
  // Each bone becomes the 3x4 identity: 1 where row equals column, so column 3, the translation,
  // stays 0.
  for (Mtx& m : gMini3DDefaults.bones) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  }
  gMini3DDefaults.next2DZ = 1.0f;
}

// Runs resetDefaults during this file's dynamic initialisation, so the identity palette and a
// next2DZ of 1 are in place from start-up.
struct SInit {
  SInit() { resetDefaults(); }
} gInit;

}  // namespace

SMini3DStateDefaults gMini3DDefaults;
SMini3DState gMini3DState = defaults();

void installMini3DState(const SMini3DState& s) {
  const SMini3DState d = defaults();
  SMini3DState& g = gMini3DState;
  g.kSVertexDesc = s.kSVertexDesc ? s.kSVertexDesc : d.kSVertexDesc;
  g.kSD3DLVertexDesc = s.kSD3DLVertexDesc ? s.kSD3DLVertexDesc : d.kSD3DLVertexDesc;
  g.kSD3DTLVertexDesc = s.kSD3DTLVertexDesc ? s.kSD3DTLVertexDesc : d.kSD3DTLVertexDesc;
  g.kSVertexBasisDesc = s.kSVertexBasisDesc ? s.kSVertexBasisDesc : d.kSVertexBasisDesc;
  g.kSParticleVertexDesc = s.kSParticleVertexDesc ? s.kSParticleVertexDesc : d.kSParticleVertexDesc;
  g.stats = s.stats ? s.stats : d.stats;
  g.boneCacheID = s.boneCacheID ? s.boneCacheID : d.boneCacheID;
  g.theBoneList = s.theBoneList ? s.theBoneList : d.theBoneList;
  // The size goes with the palette: it comes from the caller only when the caller's theBoneList is
  // non-null, otherwise it is kBoneListSize.
  g.boneListSize = s.theBoneList ? s.boneListSize : d.boneListSize;
  g.tempVertexBuffer = s.tempVertexBuffer ? s.tempVertexBuffer : d.tempVertexBuffer;
  g.polyFlag = s.polyFlag ? s.polyFlag : d.polyFlag;
  g.blendFlag = s.blendFlag ? s.blendFlag : d.blendFlag;
  g.fogFlag = s.fogFlag ? s.fogFlag : d.fogFlag;
  g.newMatrixFlag = s.newMatrixFlag ? s.newMatrixFlag : d.newMatrixFlag;
  g.loadMatrix = s.loadMatrix ? s.loadMatrix : d.loadMatrix;
  g.getNext2DZ = s.getNext2DZ ? s.getNext2DZ : d.getNext2DZ;
  g.removeTextureFromCache = s.removeTextureFromCache ? s.removeTextureFromCache : d.removeTextureFromCache;
  g.setDefaultMaterialStates = s.setDefaultMaterialStates ? s.setDefaultMaterialStates : d.setDefaultMaterialStates;
}

void resetMini3DState() {
  resetDefaults();
  gMini3DState = defaults();
}
