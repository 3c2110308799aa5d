#pragma once
// One owner's use of a cached rigid model: its name, the cache reference,
// which nodes are switched on, the current frame and the part transforms and
// box of that frame, recomputed only when something has changed.

#include <memory>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "render/model.h"

class CStrList;
class String;

enum EMipDemand : int32_t { eMipDemandNone = 0 };

class CModelInstance {
public:
  std::unique_ptr<bool[]> partStatus;
  bool boxDirty = true;
  CBoundingBox3D box;
  bool transformsDirty = true;
  float currentFrame = 0.0f;
  std::unique_ptr<CXForm[]> partTransforms;
  char modelName[64] = "";
  CModel* modelPtr = nullptr;

  CModelInstance() { box.setEmpty(); }
  ~CModelInstance() { releaseAssets(); }
  CModelInstance(const CModelInstance&) = delete;
  CModelInstance& operator=(const CModelInstance&) = delete;

  // Copies the name (callers keep it under 64 characters) and drops the model reference.
  void setModelName(const char* name);
  void releaseAssets() {
    CModelCache::removeReference(modelPtr);
    modelPtr = nullptr;
  }
  bool cache(String& error, CStrList& warnings, bool = false);
  CModel* getModelPtr() const;

  bool getPartStatus(int node) const;
  void setPartStatus(int node, bool on);
  int findPartByName(const char* name) const;
  int enablePartsByNamePattern(const char* pattern, bool on);
  bool getTagToBodyMatrix(const char* tag, CXForm* out);
  const CBoundingBox3D& getBoundingBox();
  void setToFrame(float frame);
  void setToPercent(float fraction);
  float getCurrentPercent() const;
  float getEndFrame() const;
  void updateTransforms();
  void updateBox();
  int getDisplayListFlags() const;
  // Refreshes transforms and box, then culls and adds the model's node.
  CDisplayListNode* addToDisplayList(CDisplayList& displayList, const CActorDrawInfo* actor,
                                     const SModelRenderOptions& options);
  // Adds the node with the caller's pass flags, uncull.
  CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& displayList, int flags, const CActorDrawInfo* actor,
                                                    const SModelRenderOptions& options);
  // Draws at once: with a reset context, both passes and no override, or as given.
  void render();
  void render(const SRenderContext& context, const SModelRenderOptions& options);
  void prepareRender(bool) {}
  void setMipDemand(EMipDemand) {}
};
