#include "render/model_instance.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "render/material.h"

void CModelInstance::setModelName(const char* name) {
  std::snprintf(modelName, sizeof modelName, "%s", name ? name : "");
  releaseAssets();
}

CModel* CModelInstance::getModelPtr() const {
  if (!modelPtr)
    GTFO("Tried to do something with model %s, but modelPtr not set.  (CModelInstance::cache not called.)",
         modelName);
  return modelPtr;
}

bool CModelInstance::cache(String& error, CStrList& warnings, bool) {
  if (!modelName[0]) {
    error.printf("No model name specified");
    return false;
  }
  CModel* m = CModelCache::load(modelName, error, warnings);
  if (!m) return false;
  CModelCache::addReference(m);
  CModelCache::removeReference(modelPtr);
  modelPtr = m;
  partStatus.reset(new bool[size_t(m->nodeCount())]);
  partTransforms.reset(m->frameCount > 1 ? new CXForm[size_t(m->nodeCount())] : nullptr);
  for (int n = 0; n < m->nodeCount(); ++n) partStatus[size_t(n)] = true;
  boxDirty = true;
  transformsDirty = true;
  // The lookup's reference goes back: the instance holds exactly one.
  CModelCache::removeReference(m);
  for (int i = 0; i < m->materialCount; ++i) {
    CMaterial* material = m->materialPal[size_t(i)];
    if (!material) {
      error.printf("materialPal[%d] == NULL, materialCount = %d", i, m->materialCount);
      return false;
    }
    if (!material->cache(error, warnings)) return false;
  }
  return true;
}

bool CModelInstance::getPartStatus(int node) const {
  const CModel* m = getModelPtr();
  if (node < 0 || node >= m->nodeCount())
    GTFO("Invalid part index %d.\nModel %s only has %d parts.", node, modelName, m->partCount());
  return partStatus[size_t(node)];
}

void CModelInstance::setPartStatus(int node, bool on) {
  const CModel* m = getModelPtr();
  if (!partStatus) GTFO("Part status list for model %s not yet allocated.", modelName);
  if (node < 0) return;
  if (node >= m->nodeCount())
    GTFO("Invalid part index %d.\nModel %s only has %d parts.", node, modelName, m->partCount());
  partStatus[size_t(node)] = on;
  boxDirty = true;
}

int CModelInstance::findPartByName(const char* name) const {
  const CModel* m = getModelPtr();
  for (int n = 0; n < m->partCount(); ++n)
    if (__qel_stricmp(m->partName(n), name) == 0) return n;
  return -1;
}

int CModelInstance::enablePartsByNamePattern(const char* pattern, bool on) {
  const CModel* m = getModelPtr();
  int matched = 0;
  for (int n = 0; n < m->nodeCount(); ++n)
    if (simplePatternMatch(pattern, m->partName(n), false)) {
      setPartStatus(n, on);
      ++matched;
    }
  return matched;
}

bool CModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out) {
  const CModel* m = getModelPtr();
  const int first = m->partCount() + m->collisionPartCount;
  for (int n = first; n < first + m->tagCount; ++n) {
    if (__qel_stricmp(m->partName(n), tag) != 0) continue;
    if (!partTransforms) *out = m->getPartToWorldMatrix(n, 0);
    else if (!transformsDirty) *out = partTransforms[size_t(n)];
    else *out = m->getPartToWorldMatrix(n, currentFrame);
    return true;
  }
  return false;
}

void CModelInstance::updateTransforms() {
  const CModel* m = getModelPtr();
  if (!partTransforms || !transformsDirty) return;
  for (int n = 0; n < m->nodeCount(); ++n) partTransforms[size_t(n)] = m->getPartToWorldMatrix(n, currentFrame);
  transformsDirty = false;
}

void CModelInstance::updateBox() {
  const CModel* m = getModelPtr();
  if (!boxDirty) return;
  m->calcBoundingBox(box, partTransforms.get(), partStatus.get());
  boxDirty = false;
}

const CBoundingBox3D& CModelInstance::getBoundingBox() {
  updateTransforms();
  updateBox();
  return box;
}

void CModelInstance::setToFrame(float frame) {
  const CModel* m = getModelPtr();
  if (!partTransforms) return;
  transformsDirty = boxDirty = true;
  const float last = float(m->frameCount - 1);
  currentFrame = frame < 0.0f ? 0.0f : (frame > last ? last : frame);
}

void CModelInstance::setToPercent(float fraction) {
  const CModel* m = getModelPtr();
  if (m->frameCount < 2) return;
  setToFrame(fraction * float(m->frameCount - 1));
}

float CModelInstance::getCurrentPercent() const {
  const CModel* m = getModelPtr();
  if (m->frameCount < 2) {
    redText("GENERAL", "CModelInstance::getCurrentPercent: non-animated model (%s)", modelName);
    return 0.0f;
  }
  return currentFrame / float(m->frameCount - 1);
}

float CModelInstance::getEndFrame() const { return float(getModelPtr()->frameCount - 1); }
