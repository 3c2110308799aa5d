// The display list: nodes and their arena, trivial rejects, instance
// transforms, 2D nodes, scenes.

#include "render/display_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "render/actor_draw_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/baseview.h"
#include "render/model.h"

namespace {

// Records where the failure happened before the fatal call, which does not return.
[[noreturn]] void outOfMemory() {
  gtfoSourceFile = "display_list";
  gtfoSourceLine = 0;
  reallyGTFO("Out of memory");
}

template <typename T>
T* allocArray(size_t count) {
  // The nothrow form gives null instead of throwing, and null is made fatal.
  T* p = new (std::nothrow) T[count];
  if (!p) outOfMemory();
  return p;
}

// The rotation of a transform as columns of body axes.
CMatrix rotationOf(const CXForm& x) {
  // Transposes the 3x3 part; instance(position, rotation) does the reverse when it builds a
  // transform.
  CMatrix m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = x.m[j][i];
  return m;
}

bool sphereOutside(const CClipVolume& volume, const CVector& c, float r) { return !volume.sphereInside(c, r); }

}  // namespace

// The callback runs while the node carries the chained data in place of its own, and the node's
// own pointer is put back afterwards.
void SDisplayListChainData::chain(SDisplayListCallbackInfo* info) const {
  void* saved = info->node->userData;
  info->node->userData = userData;
  callback(info);
  info->node->userData = saved;
}

void CDisplayListScene::reset() {
  kind = 0;
  view = nullptr;
  shadowLight = nullptr;
  mirrorGizmo = renderToTextureGizmo = nullptr;
  cubeFace = -1;
  sortedNodeCount = 0;
  noPortalCulling = false;
  customCull = customRender = nullptr;
  // A slab count of 0 admits everything, so a reset scene culls nothing.
  visibility.clipVolume.count = 0;
}

bool CDisplayListScene::cullNodeFast(const CDisplayListNode* node) const {
  return sphereOutside(visibility.clipVolume, node->centre, node->radius);
}

CDisplayList::CDisplayList() {
  masterClipVolume.count = visibleClipVolume.count = 0;
  renderOptions.setDefaults();
  // The arrays must exist before reset, because reset resets every scene.
  allocateMemory();
  reset();
}

CDisplayList::~CDisplayList() {
  reset();
  ourFree(arena);
  delete[] scenes;
  delete[] nodes;
  delete[] nodes2D;
  delete[] activeLights;
  moonLight.freeMemory();
  secondLight.freeMemory();
}

void CDisplayList::allocateMemory() {
  arena = static_cast<uint8_t*>(ourMalloc2(kArenaBytes));
  if (!arena) outOfMemory();
  scenes = allocArray<CDisplayListScene>(kMaxScenes);
  nodes = allocArray<CDisplayListNode>(kMaxNodes);
  nodes2D = allocArray<SDisplayListNode2D>(kMaxNodes2D);
  activeLights = allocArray<CActiveLightInfo>(kMaxActiveLights);
}

void CDisplayList::reset() {
  renderOptions.setDefaults();
  nodeCount = node2DCount = activeLightCount = sceneCount = 0;
  instanceDepth = 0;
  instanceStack[0].identity();
  arenaUsed = 0;
  masterClipVolume.count = visibleClipVolume.count = 0;
  moonLightOn = false;
  moonLight.setDefaults();
  secondLight.setDefaults();
  for (int i = 0; i < kMaxScenes; ++i) scenes[i].reset();
  std::memset(roomVisibility, 0, sizeof roomVisibility);
}

void* CDisplayList::allocUserData(int dataSize, const void* data) {
  // Rounds each block up to 8 bytes so later blocks stay aligned; 13 bytes takes 16. Running out
  // of arena is fatal. Without data the block is not cleared, and only reset frees the arena, all
  // at once.
  const int rounded = (dataSize + 7) & ~7;
  if (rounded > kArenaBytes - arenaUsed) {
    gtfoSourceFile = "display_list";
    gtfoSourceLine = 0;
    reallyGTFO("CDisplayList::allocUserData - Can't allocate %d more bytes", rounded);
  }
  void* block = arena + arenaUsed;
  arenaUsed += rounded;
  if (data) std::memcpy(block, data, size_t(dataSize));
  return block;
}

CDisplayListNode* CDisplayList::addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback,
                                                       int flags, const CActorDrawInfo* owner, int dataSize, const void* data) {
  // A full node array gives null before any arena space is used.
  if (nodeCount >= kMaxNodes) return nullptr;
  // A positive size copies the data into the arena, while a size of 0 or less stores the caller's
  // pointer as it is.
  void* userData = dataSize > 0 ? allocUserData(dataSize, data) : const_cast<void*>(data);
  CDisplayListNode& n = nodes[nodeCount++];
  const CVector boxCentre = (box.min + box.max) * 0.5f;
  uint32_t f = uint32_t(flags);
  // At depth 0 the node is untransformed and is marked as having no instance. Otherwise it takes
  // its origin, rotation and world centre from the top transform.
  if (instanceDepth == 0) {
    n.origin = CVector(0, 0, 0);
    n.rotation.identity();
    n.centre = boxCentre;
    f |= kNodeNoInstance;
  } else {
    n.origin = top().getTrans();
    n.rotation = rotationOf(top());
    n.centre = top().transform(boxCentre);
  }
  n.halfExtents = (box.max - box.min) * 0.5f;
  // The radius is half the box diagonal, the sphere used by cullNodeFast.
  n.radius = n.halfExtents.length();
  n.callback = callback;
  if (owner) {
    n.sortType = owner->getSortType();
    n.sortBias = owner->getSortBias();
    if (owner->allowRimLighting) f |= kNodeRimLighting;
    if (owner->lateScene) f |= kNodeLateScene;
    if (!owner->inMirrorScene) f |= kNodeNotInMirror;
    n.effectGroup = int32_t(owner->effectGroup);
  } else {
    n.sortType = 0;
    n.sortBias = 0;
    n.effectGroup = -1;
  }
  n.flags = f;
  n.sortOffset = 0;
  n.spare0 = n.spare1 = 0;
  n.spare2 = -1;
  n.cheapShadowId = 0;
  n.userData = userData;
  n.spare3 = 0;
  n.spareVector = CVector(0, 0, 0);
  n.chainedNode = nullptr;
  return &n;
}

CDisplayListNode* CDisplayList::addNode(const CBoundingBox3D& box, DisplayListCallback callback, int flags,
                                        const CActorDrawInfo* owner, int dataSize, const void* data) {
  const int kept = checkBox(box, flags);
  // When none of the 0x807 bits survive the box check, no node and no arena space are used.
  if (!(kept & 0x807)) return nullptr;
  return addNodeNoTrivialReject(box, callback, kept, owner, dataSize, data);
}

int CDisplayList::getFlagsForMaterials(int count, CMaterial* const* materials) {
  // kNodeNoMaterials stays set only when count is 0. Each material adds either the transparent or
  // the opaque flag, by its alpha and blend modes.
  int flags = kNodeNoMaterials;
  for (int i = 0; i < count; ++i) {
    const CMaterial* m = materials[i];
    const bool transparent = m->alphaMode == 8 || m->blendMode == 1 || m->blendMode == 2 || m->blendMode == 3;
    flags |= transparent ? kNodeTransparent : kNodeOpaque;
    flags &= ~kNodeNoMaterials;
  }
  return flags;
}

CDisplayListNode* CDisplayList::addMeshList(CMesh** meshes, CMaterial** materials, int count) {
  if (count < 1) return nullptr;
  CBoundingBox3D box;
  box.setEmpty();
  for (int i = 0; i < count; ++i) box.add(meshes[i]->box);
  const int kept = checkBox(box, getFlagsForMaterials(count, materials));
  if (!(kept & 0x807)) return nullptr;
  return addMeshListNoTrivialReject(meshes, materials, count, box, kept);
}

CDisplayListNode* CDisplayList::addMeshListNoTrivialReject(CMesh** meshes, CMaterial** materials, int count,
                                                           const CBoundingBox3D& box, int flags) {
  if (count < 1 || nodeCount >= kMaxNodes) return nullptr;
  const int arrays = int(sizeof(void*)) * count;
  // One arena block holds the header, rounded up to 8 bytes, then the mesh pointers and then the
  // material pointers. With 3 meshes and 8-byte pointers that is head + 48 bytes.
  const int head = (int(sizeof(SModelDisplayListData)) + 7) & ~7;
  auto* block = static_cast<SModelDisplayListData*>(allocUserData(head + 2 * arrays, nullptr));
  auto* meshCopy = reinterpret_cast<CMesh**>(reinterpret_cast<uint8_t*>(block) + head);
  auto* materialCopy = reinterpret_cast<CMaterial**>(meshCopy + count);
  std::memcpy(meshCopy, meshes, size_t(arrays));
  std::memcpy(materialCopy, materials, size_t(arrays));
  block->meshCount = count;
  block->meshes = meshCopy;
  block->materials = materialCopy;
  block->transforms = nullptr;
  block->decals = nullptr;
  // A dataSize of 0 makes the node store the block pointer directly instead of copying it again.
  return addNodeNoTrivialReject(box, &SModelDisplayListData::displayListCallback, flags, nullptr, 0, block);
}

int CDisplayList::checkBox(const CBoundingBox3D& box, int flags) const {
  const CVector c = (box.min + box.max) * 0.5f;
  const float r = 0.5f * (box.max - box.min).length();
  // A shadow caster whose sphere lies outside the master volume gets every flag cleared.
  if ((flags & kNodeCastsShadows) && sphereOutside(masterClipVolume, top().transform(c), r)) return 0;
  CVector corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = top().transform(box.corner(i));
  // A box is outside a slab only when all 8 corners lie on the same side of it. A corner inside
  // the slab stops the count, and a box with corners on both sides is kept.
  for (int s = 0; s < visibleClipVolume.count; ++s) {
    const CClipVolume::SSlab& slab = visibleClipVolume.slabs[s];
    int above = 0, below = 0;
    for (const CVector& p : corners) {
      const float d = slab.normal * p;
      if (d > slab.max) ++above;
      else if (d < slab.min) ++below;
      else break;
    }
    // Only the opaque and transparent flags are cleared; the others are returned unchanged.
    if (above == 8 || below == 8) return flags & ~(kNodeOpaque | kNodeTransparent);
  }
  return flags;
}

bool CDisplayList::checkSphere(const CVector& centre, float radius, int) const {
  return !sphereOutside(masterClipVolume, top().transform(centre), radius);
}

float CDisplayList::getPixelHeight(const CVector& point, float size) const {
  const CVector p = top().transform(point);
  const CVector camera = view ? view->position : CVector(0, 0, 0);
  // Example: a size of 2 at 100 feet from the camera gives 1280 * 2 / 100 = 25.6. With no view the
  // camera is taken to be at the origin.
  return 1280.0f * size / (p - camera).length();
}

void CDisplayList::translate(const CVector& offset) {
  // Entry 0 is the identity and is never popped, so the usable depth is kInstanceDepth - 1.
  if (instanceDepth + 1 >= kInstanceDepth) GTFO("CDisplayList::translate - instance stack overflow");
  CXForm next = top();
  // The offset is taken in the current object space, so it is rotated before being added; the
  // rotation itself is unchanged.
  next.setTrans(top().getTrans() + top().rotate(offset));
  instanceStack[++instanceDepth] = next;
}

void CDisplayList::instance(const CXForm& transform) {
  if (instanceDepth + 1 >= kInstanceDepth) GTFO("CDisplayList::instance - instance stack overflow");
  // The new top is transform * top, so later nodes use the given transform composed with the
  // current one.
  const CXForm next = transform * top();
  instanceStack[++instanceDepth] = next;
}

void CDisplayList::instance(const CVector& position, const CMatrix& rotation) {
  CXForm x;
  x.identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x.m[i][j] = rotation.m[j][i];
  x.setTrans(position);
  instance(x);
}

void CDisplayList::instanceRestore() {
  // Depth 0 holds the identity that reset set up, so popping it is fatal.
  if (instanceDepth <= 0) GTFO("CDisplayList::instanceRestore - instance stack underflow");
  --instanceDepth;
}

SDisplayListNode2D* CDisplayList::addNode2D(DisplayListCallback2D callback, int dataSize, const void* data, int layer) {
  // A full 2D array is reported in red text and gives null, not a fatal error.
  if (node2DCount >= kMaxNodes2D) {
    redText(DEBUG_CHANNEL_GENERAL, "CDisplayList::addNode2D: DISPLAY_LIST_MAX_NODES_2D exceeded (%d)", kMaxNodes2D);
    return nullptr;
  }
  void* userData = dataSize > 0 ? allocUserData(dataSize, data) : const_cast<void*>(data);
  SDisplayListNode2D& n = nodes2D[node2DCount++];
  n = {callback, userData, layer};
  return &n;
}

void CDisplayList::sort2DNodes() {
  // A stable sort keeps nodes of the same layer in the order they were added.
  std::stable_sort(nodes2D, nodes2D + node2DCount,
                   [](const SDisplayListNode2D& a, const SDisplayListNode2D& b) { return a.layer < b.layer; });
}
