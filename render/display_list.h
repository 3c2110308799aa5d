#pragma once
// The per-frame list of things to draw: 3D nodes (a world box, a callback,
// flags, an owner, user data copied into a per-frame arena), 2D overlay nodes
// sorted by layer, the frame's lights, clip volumes and scenes. All storage is
// allocated once; adding a node never allocates.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "core/winged_edge_model.h"
#include "core/clip_volume.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "render/visibility.h"

class CActorDrawInfo;
class CBaseView;
class CDisplayList;
class CDisplayListScene;
class CMesh;
class CMaterial;
struct CDisplayListNode;
struct CDisplayListPrim;

struct SDisplayListCallbackInfo : SRenderContext {
  CDisplayListNode* node = nullptr;
  CDisplayList* displayList = nullptr;
  CBaseView* view = nullptr;
  CDisplayListScene* scene = nullptr;
  const CClipVolume* clipVolume = nullptr;
};
using DisplayListCallback = void (*)(SDisplayListCallbackInfo*);

struct SDisplayListNode2D;
struct SDisplayListCallbackInfo2D {
  SDisplayListNode2D* node = nullptr;
  CDisplayList* displayList = nullptr;
  CBaseView* view = nullptr;
};
using DisplayListCallback2D = void (*)(SDisplayListCallbackInfo2D*);

struct SDisplayListNode2D {
  DisplayListCallback2D callback;
  void* userData;
  int32_t layer;
};

// Node flags: the caller passes the low bits; the list adds 0x8 and the top three.
enum : uint32_t {
  kNodeOpaque = 0x1,
  kNodeTransparent = 0x2,
  kNodeCastsShadows = 0x4,
  kNodeNoInstance = 0x8,
  kNodeOwnTransform = 0x10,
  kNodeSetGeometry = 0x20,
  kNodeNoMaterials = 0x40,
  kNodeDebug = 0x100,
  kNodeKeepForShadows = 0x800,
  kNodeReceivesShadows = 0x1000,
  kNodeSortByViewDepth = 0x2000,
  kNodeNotInMirror = 0x10000000,
  kNodeLateScene = 0x20000000,
  kNodeRimLighting = 0x40000000,
  kNodeDistortion = 0x80000000,
};

struct CDisplayListNode {
  CVector origin;
  CMatrix rotation;
  CVector centre;        // world space
  CVector halfExtents;   // the node's own space
  float radius;
  uint32_t flags;
  float sortOffset;
  int32_t spare0, spare1, spare2;
  DisplayListCallback callback;
  int32_t cheapShadowId;
  void* userData;
  int32_t spare3;
  CVector spareVector;
  int32_t sortType;
  float sortBias;
  intptr_t ownerWord;    // left for the adding code
  CDisplayListNode* chainedNode;  // a second pass of the same object, or null
  int32_t effectGroup;
};

// Lets one node run further callbacks with other user data.
struct SDisplayListChainData {
  DisplayListCallback callback;
  void* userData;
  void chain(SDisplayListCallbackInfo* info) const;
};

class CDisplayListScene {
public:
  static constexpr int kMaxNodes = 2048;
  struct SSortedNode {
    CDisplayListNode* node;
    float key;
  };
  using SceneCallback = void (*)(CDisplayList*, CDisplayListScene*);

  // Kinds: 1 main, 2 shadow, 3 mirror, 4 render to texture, 6 depth, 7 normal
  // and depth, 8 ambient occlusion, 9 shadow mask, 10 motion blur, 12 distortion.
  CPortalVisibility visibility;
  int32_t kind = 0;
  CBaseView* view = nullptr;
  CBasicLightInfo* shadowLight = nullptr;
  void* mirrorGizmo = nullptr;
  void* renderToTextureGizmo = nullptr;
  int32_t cubeFace = -1;
  int32_t sortedNodeCount = 0;
  SSortedNode sortedNodes[kMaxNodes];
  CDisplayListNode* culledNodes[kMaxNodes];
  bool noPortalCulling = false;
  SceneCallback customCull = nullptr;
  SceneCallback customRender = nullptr;

  CDisplayListScene() { reset(); }
  void reset();
  // True: culled. Also through the portals, so the world's (world/scene_cull.cpp).
  bool cullNode(const CDisplayListNode* node) const;
  bool cullNodeFast(const CDisplayListNode* node) const;  // the sphere alone
};

class CDisplayList {
public:
  static constexpr int kMaxNodes = 2048;
  static constexpr int kMaxNodes2D = 256;
  static constexpr int kMaxActiveLights = 128;
  static constexpr int kMaxScenes = 4;  // main, render to texture, shadow, distortion
  static constexpr int kMaxRooms = 20;
  static constexpr int kArenaBytes = 307200;
  static constexpr int kInstanceDepth = 4;  // the identity and three pushed transforms

  CBaseView* view = nullptr;
  int32_t nodeCount = 0;
  CDisplayListNode* nodes = nullptr;
  int32_t node2DCount = 0;
  SDisplayListNode2D* nodes2D = nullptr;
  int32_t activeLightCount = 0;
  CActiveLightInfo* activeLights = nullptr;
  CActiveLightInfo moonLight;
  CActiveLightInfo secondLight;
  bool moonLightOn = false;
  CClipVolume masterClipVolume;
  CClipVolume visibleClipVolume;
  CWingedEdgeModel visiblePolyhedron;
  int32_t sceneCount = 0;
  CDisplayListScene* scenes = nullptr;
  CDisplayListScene* renderOrder[kMaxScenes] = {};
  uint8_t roomVisibility[kMaxRooms] = {};
  SRenderOptions renderOptions;
  CXForm instanceStack[kInstanceDepth];
  int32_t instanceDepth = 0;
  int32_t arenaUsed = 0;
  uint8_t* arena = nullptr;

  CDisplayList();
  ~CDisplayList();
  CDisplayList(const CDisplayList&) = delete;
  CDisplayList& operator=(const CDisplayList&) = delete;

  void allocateMemory();
  void reset();

  CDisplayListNode* addNode(const CBoundingBox3D& box, DisplayListCallback callback, int flags, const CActorDrawInfo* owner,
                            int dataSize, const void* data);
  CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback, int flags,
                                           const CActorDrawInfo* owner, int dataSize, const void* data);
  CDisplayListNode* addMeshList(CMesh** meshes, CMaterial** materials, int count);
  CDisplayListNode* addMeshListNoTrivialReject(CMesh** meshes, CMaterial** materials, int count,
                                               const CBoundingBox3D& box, int flags);
  static int getFlagsForMaterials(int count, CMaterial* const* materials);

  int checkBox(const CBoundingBox3D& box, int flags) const;
  bool checkSphere(const CVector& centre, float radius, int flags) const;
  float getPixelHeight(const CVector& point, float size) const;

  // Pushes are the caller's to pair; a fourth push or a pop at the base is fatal.
  void translate(const CVector& offset);
  void instance(const CXForm& transform);
  void instance(const CVector& position, const CMatrix& rotation);
  void instanceRestore();

  // Debug primitives (render/display_list_prim.h): kinds 0-7 go to the 2D
  // nodes at layer 10,000, the others are 3D nodes; an unknown kind adds nothing.
  void addPrim(const CDisplayListPrim* prim);
  SDisplayListNode2D* addPrim2D(const CDisplayListPrim* prim, int layer);
  CDisplayListNode* addPrim3D(const CDisplayListPrim* prim);

  SDisplayListNode2D* addNode2D(DisplayListCallback2D callback, int dataSize, const void* data, int layer);
  // By layer; equal layers keep the order they were added in.
  void sort2DNodes();

  // dataSize rounded up to 8 from the arena, data copied when given; fatal
  // when the arena cannot hold it.
  void* allocUserData(int dataSize, const void* data);
  // What allocUserData can still give this frame; a caller that can go
  // without its node tests it first.
  int getArenaBytesFree() const { return kArenaBytes - arenaUsed; }

private:
  const CXForm& top() const { return instanceStack[instanceDepth]; }
};
