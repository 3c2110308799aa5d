#pragma once
// Rigid models: visible parts (meshes with a material), collision parts and
// tag parts in one node index space, with an optional per-frame rigid
// animation of the nodes; shared through a 256-entry cache.

#include <cstdint>
#include <memory>
#include <vector>

#include "collision/collision_mesh.h"
#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "render/mesh.h"

class CActorDrawInfo;
class CDisplayList;
class CInStream;
class COutStream;
struct CDisplayListNode;
struct SDisplayListCallbackInfo;
struct SRenderContext;
class CMaterial;
class CStrList;
class String;

// Which passes a model draw takes part in, and materials standing in for the
// palette (indexed like it).
struct SModelRenderOptions {
  bool renderOpaque = true;
  bool renderTransparent = true;
  CMaterial** materialOverride = nullptr;
  void setDefaults() { *this = SModelRenderOptions(); }
};

// A model node's user data in the display list's arena: the meshes to draw,
// their materials and, when the model keeps part transforms, theirs; the
// arrays follow the record in the same block.
struct SModelDisplayListData {
  int32_t meshCount;
  CMesh** meshes;
  CMaterial** materials;
  CXForm* transforms;  // null: the node's own transform
  void* decals;        // always null
  static void displayListCallback(SDisplayListCallbackInfo* info);
};

struct SPart {
  std::unique_ptr<CMesh> mesh;
  int32_t materialIndex = -1;
};

class CModel {
public:
  static constexpr int kModelVersion = 19;
  static constexpr int kNameSize = 48;

  char name[kNameSize] = {};
  int32_t materialGeometryTypes = 1;
  int32_t materialCount = 0;
  std::vector<CMaterial*> materialPal;
  std::vector<SPart> parts;
  std::vector<char> partNameBlock;  // node count x 48 bytes
  int32_t frameCount = 1;
  float frameRate = 30.0f;
  std::vector<uint16_t> partTree;
  std::vector<std::vector<CQuat>> partToWorldQuats;
  std::vector<std::vector<CVector>> partToWorldVectors;
  CBoundingBox3D boundingBox;
  int32_t collisionPartCount = 0;
  std::vector<std::unique_ptr<CCollisionMesh>> collisionParts;
  int32_t tagCount = 0;
  int32_t headerSize = 0;
  bool headerOnly = false;
  int32_t cacheIndex = 0;
  int32_t refCount = 0;

  CModel() { construct(); }
  ~CModel() { freeMemory(); }
  CModel(const CModel&) = delete;
  CModel& operator=(const CModel&) = delete;

  void construct();
  void allocMemory(int partCount, int collisionCount, int tagCount, int materialCount, int frameCount, int = 0);
  void allocAnimationMemory(int frames, bool force);
  void freeAnimationMemory();
  void freeMemory();

  bool load(const char* modelName, String& error, CStrList& warnings);
  bool loadHeader(CInStream& in, String& error);
  static bool loadBinaryHeaderVersion(CInStream& in, String& error, int platform = 0);

  int partCount() const { return int(parts.size()); }
  int nodeCount() const { return partCount() + collisionPartCount + tagCount; }
  bool isAnimated() const { return frameCount >= 2 || tagCount > 0; }
  const char* partName(int node) const { return &partNameBlock[size_t(node) * kNameSize]; }

  void calcBoundingBox(CBoundingBox3D& out, const CXForm* nodeXForms = nullptr, const bool* enabled = nullptr) const;
  CBoundingBox3D getPartBoundingBox(int node) const;
  CXForm getPartToWorldMatrix(int node, int frame) const;
  CXForm getPartToWorldMatrix(int node, float frame) const;
  bool getTagToBodyMatrix(const char* tag, CXForm& out, float frame) const;
  CCollisionMesh* getCollisionPart(int node) const;
  CCollisionMesh* getCollisionPartByIndex(int index) const { return collisionParts[size_t(index)].get(); }
  int getMemoryUsage(int flags, bool headerOnlyBytes) const;

  // ---- drawing (render/model_instance.cpp) ----
  // Material of a visible part: the override's or the palette's entry, null
  // when the index is outside the palette.
  CMaterial* partMaterial(int part, const SModelRenderOptions& options) const;
  // Whether a part's material takes part in the options' passes (a part
  // without a material always does).
  bool partPassOn(int part, const SModelRenderOptions& options) const;
  // Draws the enabled visible parts now. At most kMaxRenderMeshes parts are
  // drawn by one call; decals are accepted and not drawn.
  void render(const bool* statuses, const CXForm* transforms, const SRenderContext& context,
              const SModelRenderOptions& options, const void* decals = nullptr, int decalCount = 0) const;
  // Culls the box and adds one node; null when culled or nothing to draw.
  CDisplayListNode* addToDisplayList(CDisplayList& displayList, const CActorDrawInfo* actor, const bool* statuses,
                                     const CXForm* transforms, const CBoundingBox3D& box,
                                     const SModelRenderOptions& options) const;
  SModelDisplayListData* setupDisplayListData(CDisplayList& displayList, const bool* statuses,
                                              const CXForm* transforms, const SModelRenderOptions& options) const;
  SModelDisplayListData* setupDisplayListDataCommon(CDisplayList& displayList, const bool* statuses,
                                                    bool keepTransforms, const SModelRenderOptions& options) const;
  static constexpr int kMaxRenderMeshes = 10000;
};

class CModelCache {
public:
  static constexpr int kMaxModels = 256;
  static CModel* cacheList[kMaxModels];
  static int cacheUsedCount;
  static bool initted;

  static void init();
  static void kill();
  static CModel* load(const char* name, String& error, CStrList& warnings);
  static void addReference(CModel* m) { ++m->refCount; }
  static void removeReference(CModel* m) {
    if (m) --m->refCount;
  }
  static void removeUnused(bool = false);
  static CModel* allocFromCache(String& error);
  static CModel* find(const char* name);
  static void memoryUsageReport(COutStream& out, bool verbose);
  static void packageHandler__smf(int32_t size, const char* name, CInStream& in);
  static void packageHandler__ssmf(int32_t size, const char* name, CInStream& in);
};
