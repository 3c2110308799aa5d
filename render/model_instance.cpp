/*
 * Ties one drawable instance to a cached CModel: cache() looks the model up, keeps one reference
 * to it and sizes a per-node enable array and, for models with more than one frame, a per-node
 * transform array. Every other method goes through getModelPtr, so cache() must succeed first.
 * setToFrame and setPartStatus only mark transforms or the box dirty; updateTransforms and
 * updateBox recompute them on demand. The drawing half compacts the enabled parts whose material
 * passes the options into parallel mesh, material and transform arrays, drawn at once or stored in
 * a display list node.
 */
#include "render/model_instance.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "core/scratch_memory.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/render_context.h"

void CModelInstance::setModelName(const char* name) {
  // A null name becomes empty; longer names are cut to the buffer.
  std::snprintf(modelName, sizeof modelName, "%s", name ? name : "");
  releaseAssets();
}

CModel* CModelInstance::getModelPtr() const {
  // Each accessor below needs cache() to have succeeded; otherwise this goes to GTFO.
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
  // load() returns the model with one reference taken on this call's behalf.
  CModel* m = CModelCache::load(modelName, error, warnings);
  if (!m) return false;
  // The new model gains a reference before the old one loses its own, so re-caching the same model
  // never drops its count to zero between the two calls.
  CModelCache::addReference(m);
  CModelCache::removeReference(modelPtr);
  modelPtr = m;
  partStatus.reset(new bool[size_t(m->nodeCount())]);
  // Transforms exist only with more than one frame; a single-frame model with tags gets none, and
  // its tags are read from frame 0.
  partTransforms.reset(m->frameCount > 1 ? new CXForm[size_t(m->nodeCount())] : nullptr);
  for (int n = 0; n < m->nodeCount(); ++n) partStatus[size_t(n)] = true;
  boxDirty = true;
  transformsDirty = true;
  // The lookup's reference goes back: the instance holds exactly one.
  CModelCache::removeReference(m);
  // Materials are cached again for each instance; a null entry or a caching failure fails this
  // call, but the model reference is kept.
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
  // Negative nodes are ignored here, unlike in getPartStatus.
  if (node < 0) return;
  if (node >= m->nodeCount())
    GTFO("Invalid part index %d.\nModel %s only has %d parts.", node, modelName, m->partCount());
  partStatus[size_t(node)] = on;
  // Only the box is dirtied: enabling a node changes which boxes count, not the transforms.
  boxDirty = true;
}

int CModelInstance::findPartByName(const char* name) const {
  const CModel* m = getModelPtr();
  // Only visible parts are searched; collision and tag names are not.
  for (int n = 0; n < m->partCount(); ++n)
    if (__qel_stricmp(m->partName(n), name) == 0) return n;
  return -1;
}

int CModelInstance::enablePartsByNamePattern(const char* pattern, bool on) {
  const CModel* m = getModelPtr();
  int matched = 0;
  // Matches over every node, including collision parts and tags, and counts each match.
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
    // Without instance transforms this uses frame 0; with clean ones the cached transform;
    // otherwise it is computed for currentFrame without refreshing the cache.
    if (!partTransforms) *out = m->getPartToWorldMatrix(n, 0);
    else if (!transformsDirty) *out = partTransforms[size_t(n)];
    else *out = m->getPartToWorldMatrix(n, currentFrame);
    return true;
  }
  return false;
}

void CModelInstance::updateTransforms() {
  const CModel* m = getModelPtr();
  // Instances without transforms have nothing to update.
  if (!partTransforms || !transformsDirty) return;
  for (int n = 0; n < m->nodeCount(); ++n) partTransforms[size_t(n)] = m->getPartToWorldMatrix(n, currentFrame);
  transformsDirty = false;
}

void CModelInstance::updateBox() {
  const CModel* m = getModelPtr();
  if (!boxDirty) return;
  // Null transforms give the model-space box; only enabled nodes count.
  m->calcBoundingBox(box, partTransforms.get(), partStatus.get());
  boxDirty = false;
}

const CBoundingBox3D& CModelInstance::getBoundingBox() {
  // Transforms first, since the box is built from them.
  updateTransforms();
  updateBox();
  return box;
}

void CModelInstance::setToFrame(float frame) {
  const CModel* m = getModelPtr();
  // Only instances with transforms can change frame; otherwise the call is ignored.
  if (!partTransforms) return;
  transformsDirty = boxDirty = true;
  const float last = float(m->frameCount - 1);
  // Clamped to the model's frames: with 5 frames, 7 becomes 4 and -1 becomes 0.
  currentFrame = frame < 0.0f ? 0.0f : (frame > last ? last : frame);
}

void CModelInstance::setToPercent(float fraction) {
  const CModel* m = getModelPtr();
  if (m->frameCount < 2) return;
  // With 5 frames, 0.5 gives frame 2.0; setToFrame clamps fractions outside 0 to 1.
  setToFrame(fraction * float(m->frameCount - 1));
}

float CModelInstance::getCurrentPercent() const {
  const CModel* m = getModelPtr();
  if (m->frameCount < 2) {
    redText("GENERAL", "CModelInstance::getCurrentPercent: non-animated model (%s)", modelName);
    return 0.0f;
  }
  // Inverse of setToPercent: frame 3 of 5 frames gives 0.75.
  return currentFrame / float(m->frameCount - 1);
}

float CModelInstance::getEndFrame() const { return float(getModelPtr()->frameCount - 1); }

// ---- drawing ---------------------------------------------------------------------------------
int CModelInstance::getDisplayListFlags() const {
  const CModel* m = getModelPtr();
  return CDisplayList::getFlagsForMaterials(m->materialCount, m->materialPal.data());
}

CDisplayListNode* CModelInstance::addToDisplayList(CDisplayList& displayList, const CActorDrawInfo* actor,
                                                   const SModelRenderOptions& options) {
  const CModel* m = getModelPtr();
  updateTransforms();
  updateBox();
  return m->addToDisplayList(displayList, actor, partStatus.get(), partTransforms.get(), box, options);
}

CDisplayListNode* CModelInstance::addToDisplayListNoTrivialReject(CDisplayList& displayList, int flags,
                                                                  const CActorDrawInfo* actor,
                                                                  const SModelRenderOptions& options) {
  const CModel* m = getModelPtr();
  updateTransforms();
  // The display data is built before the box update; a null result means no part is drawn, so no
  // node is added.
  SModelDisplayListData* data = m->setupDisplayListData(displayList, partStatus.get(), partTransforms.get(), options);
  if (!data) return nullptr;
  updateBox();
  return displayList.addNodeNoTrivialReject(box, &SModelDisplayListData::displayListCallback, flags, actor, 0, data);
}

void CModelInstance::render() {
  SRenderContext context;
  context.reset();
  SModelRenderOptions options;
  // Defaults: both passes on and palette materials.
  options.setDefaults();
  render(context, options);
}

void CModelInstance::render(const SRenderContext& context, const SModelRenderOptions& options) {
  const CModel* m = getModelPtr();
  updateTransforms();
  m->render(partStatus.get(), partTransforms.get(), context, options, nullptr, 0);
}

namespace {
// File-scope lists shared by every CModel::render call, refilled each time with up to
// kMaxRenderMeshes entries.
CMesh* renderMeshList[CModel::kMaxRenderMeshes];
CMaterial* renderMaterialList[CModel::kMaxRenderMeshes];
}  // namespace

CMaterial* CModel::partMaterial(int part, const SModelRenderOptions& options) const {
  const int index = parts[size_t(part)].materialIndex;
  if (index < 0 || index >= materialCount) return nullptr;
  // The override array is indexed by palette index, so when given it must be at least
  // materialCount long.
  return options.materialOverride ? options.materialOverride[index] : materialPal[size_t(index)];
}

bool CModel::partPassOn(int part, const SModelRenderOptions& options) const {
  const CMaterial* material = partMaterial(part, options);
  if (!material) return true;
  // Alpha modes below 2 go with renderOpaque, all others with renderTransparent.
  return effectiveAlphaMode(material) < 2 ? options.renderOpaque : options.renderTransparent;
}

void CModel::render(const bool* statuses, const CXForm* transforms, const SRenderContext& context,
                    const SModelRenderOptions& options, const void*, int) const {
  // Transforms are compacted in mesh order into scratch memory, which is popped after drawing.
  const int scratchBytes = transforms ? int(sizeof(CXForm)) * partCount() : 0;
  CXForm* compacted = scratchBytes ? static_cast<CXForm*>(pushScratchMemory(scratchBytes)) : nullptr;
  int count = 0;
  // Once kMaxRenderMeshes parts are taken, the remaining parts are left out of this call.
  for (int part = 0; part < partCount() && count < kMaxRenderMeshes; ++part) {
    if (statuses && !statuses[part]) continue;
    // The palette's material decides the pass, the override's is drawn.
    const int index = parts[size_t(part)].materialIndex;
    const CMaterial* own = index >= 0 && index < materialCount ? materialPal[size_t(index)] : nullptr;
    if (own && !(effectiveAlphaMode(own) < 2 ? options.renderOpaque : options.renderTransparent)) continue;
    renderMeshList[count] = parts[size_t(part)].mesh.get();
    renderMaterialList[count] = partMaterial(part, options);
    if (compacted) compacted[count] = transforms[part];
    ++count;
  }
  context.renderMesh(renderMeshList, renderMaterialList, count, compacted);
  if (scratchBytes) popScratchMemory(scratchBytes);
}

CDisplayListNode* CModel::addToDisplayList(CDisplayList& displayList, const CActorDrawInfo* actor, const bool* statuses,
                                           const CXForm* transforms, const CBoundingBox3D& box,
                                           const SModelRenderOptions& options) const {
  int flags = displayList.checkBox(box, CDisplayList::getFlagsForMaterials(materialCount, materialPal.data()));
  // If checkBox leaves none of these flags, the node needs neither a pass nor shadows, so nothing
  // is added.
  if (!(flags & (kNodeOpaque | kNodeTransparent | kNodeCastsShadows | kNodeKeepForShadows))) return nullptr;
  // Passes the options turn off are cleared after the cull test, so a node with only shadow flags
  // can still be added.
  if (!options.renderOpaque) flags &= ~kNodeOpaque;
  if (!options.renderTransparent) flags &= ~kNodeTransparent;
  SModelDisplayListData* data = setupDisplayListData(displayList, statuses, transforms, options);
  if (!data) return nullptr;
  return displayList.addNodeNoTrivialReject(box, &SModelDisplayListData::displayListCallback, flags, actor, 0, data);
}

SModelDisplayListData* CModel::setupDisplayListDataCommon(CDisplayList& displayList, const bool* statuses,
                                                          bool keepTransforms,
                                                          const SModelRenderOptions& options) const {
  const auto drawn = [&](int part) { return (!statuses || statuses[part]) && partPassOn(part, options); };
  int count = 0;
  // With no statuses and both passes on, every part is drawn, so no counting loop is needed.
  if (!statuses && options.renderOpaque && options.renderTransparent) {
    count = partCount();
  } else {
    for (int part = 0; part < partCount(); ++part) count += drawn(part);
  }
  if (count == 0) return nullptr;
  // The record, then the mesh and material pointers, then the transforms,
  // each array on an 8-byte boundary of the arena block.
  const int head = (int(sizeof(SModelDisplayListData)) + 7) & ~7;
  const int pointers = int(sizeof(void*)) * count;
  const int bytes = head + 2 * pointers + (keepTransforms ? int(sizeof(CXForm)) * count : 0);
  auto* data = static_cast<SModelDisplayListData*>(displayList.allocUserData(bytes, nullptr));
  auto* p = reinterpret_cast<uint8_t*>(data) + head;
  data->meshCount = count;
  data->meshes = reinterpret_cast<CMesh**>(p);
  data->materials = reinterpret_cast<CMaterial**>(p + pointers);
  data->transforms = keepTransforms ? reinterpret_cast<CXForm*>(p + 2 * pointers) : nullptr;
  data->decals = nullptr;
  int at = 0;
  // Same filter as the count, so exactly count entries are filled.
  for (int part = 0; part < partCount() && at < count; ++part) {
    if (!drawn(part)) continue;
    data->meshes[at] = parts[size_t(part)].mesh.get();
    data->materials[at] = partMaterial(part, options);
    ++at;
  }
  return data;
}

SModelDisplayListData* CModel::setupDisplayListData(CDisplayList& displayList, const bool* statuses,
                                                    const CXForm* transforms,
                                                    const SModelRenderOptions& options) const {
  SModelDisplayListData* data = setupDisplayListDataCommon(displayList, statuses, transforms != nullptr, options);
  if (!data || !transforms) return data;
  int at = 0;
  // Same filter as the common setup, so transform i lines up with mesh i.
  for (int part = 0; part < partCount() && at < data->meshCount; ++part)
    if ((!statuses || statuses[part]) && partPassOn(part, options)) data->transforms[at++] = transforms[part];
  return data;
}

void SModelDisplayListData::displayListCallback(SDisplayListCallbackInfo* info) {
  const auto* data = static_cast<const SModelDisplayListData*>(info->node->userData);
  // The arrays sit in the node's user data block, laid out by setupDisplayListDataCommon.
  info->renderMesh(data->meshes, data->materials, data->meshCount, data->transforms);
}
