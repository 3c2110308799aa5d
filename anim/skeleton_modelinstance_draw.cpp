// Instance drawing: the whole-skeleton matrices, the good bounding box, the
// display-list entry with its per-frame block, direct rendering, the
// material palette and part visibility.

#include <cstdio>
#include <cstring>
#include <new>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/string_utils.h"
#include "render/actor_draw_info.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/render_context.h"

namespace {

// Blend modes 1, 2 and 3 count as transparent whatever the alpha mode is; otherwise an alpha mode
// of 2 or more does, so alpha mode 1 with blend mode 0 is opaque.
bool isTransparent(const CMaterial* m) {
  const int effective = (m->blendMode == 1 || m->blendMode == 2 || m->blendMode == 3) ? 8 : m->alphaMode;
  return effective >= 2;
}

// Adds 7 and clears the low three bits, so 13 gives 16 and 16 stays 16.
size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

// Without a model the box is a unit cube centred on the origin, rebuilt on each call. With a model
// the box comes from all bone matrices and the shown parts, and it is recomputed only while
// boxDirty is set, which setPartStatus does when a part changes.
const CBoundingBox3D& CDeformableModelInstance::getGoodBoundingBox() {
  if (!model) {
    goodBox.setEmpty();
    goodBox.add(CVector(0.5f, 0.5f, 0.5f));
    goodBox.add(CVector(-0.5f, -0.5f, -0.5f));
    return goodBox;
  }
  if (boxDirty) {
    makeAllMatricesValid();
    model->calcBoundingBox(goodBox, matrices, partShown);
    boxDirty = false;
  }
  return goodBox;
}

int CDeformableModelInstance::getDisplayListFlags() const {
  return CDisplayList::getFlagsForMaterials(paletteCount, palette);
}

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list, const CActorDrawInfo* owner,
                                                             const SDeformableModelRenderOptions& options) {
  const CBoundingBox3D box = getGoodBoundingBox();
  int flags = getDisplayListFlags();
  // Transparent materials are dropped by clearing 0x2 and opaque ones by clearing 0x1, so checkBox
  // sees only the material kinds that will be drawn.
  if (!options.renderTransparent) flags &= ~0x2;
  if (!options.renderOpaque) flags &= ~0x1;
  const int r = list.checkBox(box, flags);
  // The check result becomes the node's flags; when none of the bits 0x807 is set, no data block
  // is built and nothing is added.
  if (!(r & 0x807)) return nullptr;
  SDeformableModelDisplayListData* data = setupDisplayListData(list, owner, options);
  if (!data) return nullptr;
  CDisplayListNode* node = list.addNodeNoTrivialReject(box, &displayListCallback, r, owner, 0, data);
  if (node) node->ownerWord = identity;
  return node;
}

// Skips the flag and box checks: the caller's nodeFlags go to the node unchanged.
CDisplayListNode* CDeformableModelInstance::addToDisplayListNoTrivialReject(
    CDisplayList& list, int nodeFlags, const CActorDrawInfo* owner, const SDeformableModelRenderOptions& options) {
  const CBoundingBox3D box = getGoodBoundingBox();
  SDeformableModelDisplayListData* data = setupDisplayListData(list, owner, options);
  if (!data) return nullptr;
  CDisplayListNode* node = list.addNodeNoTrivialReject(box, &displayListCallback, nodeFlags, owner, 0, data);
  if (node) node->ownerWord = identity;
  return node;
}

SDeformableModelDisplayListData* CDeformableModelInstance::setupDisplayListData(
    CDisplayList& list, const CActorDrawInfo* owner, const SDeformableModelRenderOptions& options) {
  // A model override is drawn with this instance's pose and matrices; nothing is built without a
  // drawn model or an allocated pose.
  CDeformableModel* drawn = options.modelOverride ? options.modelOverride : model;
  if (!drawn || !pose) return nullptr;
  int lod;
  // A fixed lod in the options resets lodState to -1; otherwise determineLod chooses the lod from
  // the owner and lodState. currentLod records the choice even when it is past the last level and
  // nothing is drawn.
  if (options.lod >= 0) {
    lod = options.lod;
    lodState = -1;
  } else {
    lod = drawn->determineLod(owner, lodState);
  }
  currentLod = lod;
  if (lod >= drawn->lodCount) return nullptr;
  CMaterial* const* materials = options.materialOverride ? options.materialOverride : palette;
  // With an override array, material indices are bounded by the drawn model's material count;
  // otherwise they are bounded by the palette size.
  const int materialLimit = options.materialOverride ? drawn->materialCount : paletteCount;
  const CDeformableModel::SLod& level = drawn->lods[lod];

  // Count first, so that the block holds exactly the selected packets.
  const auto selected = [&](const CBonePacket& packet) -> CMaterial* {
    // A packet is selected when its material index is in range, the material exists, its kind is
    // enabled in the options and the model reports the packet visible for the shown parts.
    if (packet.materialIndex < 0 || packet.materialIndex >= materialLimit) return nullptr;
    CMaterial* m = materials[packet.materialIndex];
    if (!m || !(isTransparent(m) ? options.renderTransparent : options.renderOpaque)) return nullptr;
    return drawn->isPacketVisible(packet, partShown) ? m : nullptr;
  };
  int count = 0;
  for (int i = 0; i < level.packetCount; ++i)
    if (selected(level.packets[i])) ++count;
  if (count == 0) return nullptr;

  const size_t header = roundUp8(sizeof(SDeformableModelDisplayListData));
  const size_t matrixBytes = sizeof(CXForm) * size_t(boneCount);
  // The layout is the header, then the current and the previous bone matrices, each padded to 8
  // bytes, then count packet pointers, then count material pointers; 3 selected packets give 6
  // pointers after the matrices.
  const size_t size = header + 2 * roundUp8(matrixBytes) + 2 * sizeof(void*) * size_t(count);
  uint8_t* block = static_cast<uint8_t*>(list.allocUserData(int(roundUp8(size)), nullptr));
  // Runs before the copies so the block holds up-to-date matrices; on the frame's first matrix
  // work it also refreshes the previous-frame matrices.
  makeAllMatricesValid();
  auto* data = new (block) SDeformableModelDisplayListData();
  CXForm* current = reinterpret_cast<CXForm*>(block + header);
  CXForm* last = reinterpret_cast<CXForm*>(block + header + roundUp8(matrixBytes));
  auto** packets = reinterpret_cast<CBonePacket**>(block + header + 2 * roundUp8(matrixBytes));
  auto** packetMaterials = reinterpret_cast<CMaterial**>(packets + count);
  std::memcpy(static_cast<void*>(current), matrices, matrixBytes);
  std::memcpy(static_cast<void*>(last), previousMatrices, matrixBytes);
  // Applies the same selection as the counting pass, so n ends equal to count and the arrays
  // follow packet order.
  int n = 0;
  for (int i = 0; i < level.packetCount; ++i) {
    if (CMaterial* m = selected(level.packets[i])) {
      packets[n] = &level.packets[i];
      packetMaterials[n] = m;
      ++n;
    }
  }
  data->model = drawn;
  data->boneTransforms = current;
  data->lastBoneTransforms = last;
  data->packetCount = count;
  data->packets = packets;
  data->materials = packetMaterials;
  data->morph = nullptr;
  return data;
}

void CDeformableModelInstance::displayListCallback(SDisplayListCallbackInfo* info) {
  if (!info || !info->node || !info->node->userData) return;
  static_cast<SDeformableModelDisplayListData*>(info->node->userData)->render(info);
}

void CDeformableModelInstance::render(SRenderContext& context, const SDeformableModelRenderOptions& options) {
  if (!model) return;
  // Works on a copy, so the lod and palette filled in here leave the caller's options unchanged;
  // the lod is chosen from the bind box.
  SDeformableModelRenderOptions o = options;
  if (o.lod >= 0) {
    lodState = -1;
  } else {
    o.lod = model->determineLod(bindBox, lodState);
  }
  currentLod = o.lod;
  makeAllMatricesValid();
  if (!o.materialOverride) o.materialOverride = palette;
  model->render(matrices, partShown, nullptr, context, o, 0, nullptr);
}

void CDeformableModelInstance::resetMaterialPalette() {
  // Releases the old entries' references and reallocates only when the model's material count
  // differs. It then takes references to the model's materials; with no model or no materials the
  // palette ends null with count 0.
  for (int i = 0; i < paletteCount; ++i) {
    CMaterialCache::removeReference(palette[i]);
    palette[i] = nullptr;
  }
  const int count = model ? model->materialCount : 0;
  if (count != paletteCount) {
    delete[] palette;
    palette = nullptr;
    if (count > 0) {
      palette = new (std::nothrow) CMaterial*[size_t(count)]();
      if (!palette) GTFO("Can't allocate material palette");
    }
  }
  for (int i = 0; i < count; ++i) {
    palette[i] = model->materialPal[size_t(i)];
    if (palette[i]) CMaterialCache::addReference(palette[i]);
  }
  paletteCount = count;
}

void CDeformableModelInstance::swapMaterial(const char* oldName, const char* newName) {
  if (!oldName || !newName || !model) return;
  for (int i = 0; i < paletteCount; ++i) {
    // Only the first entry matching oldName, compared without case, is replaced; if newName fails
    // to load, the palette stays as it was.
    if (!palette[i] || __qel_stricmp(palette[i]->name, oldName) != 0) continue;
    char error[256] = "";
    CMaterial* replacement = CMaterialCache::loadByName(newName, model->getMaterialGeometryTypes(), error);
    if (!replacement) return;
    CMaterialCache::removeReference(palette[i]);
    palette[i] = replacement;
    return;
  }
}

int CDeformableModelInstance::findPartByName(const char* partName, char* error) const {
  return model ? model->findPartByName(partName, error) : -1;
}

bool CDeformableModelInstance::getPartStatus(int part) const {
  // Out-of-range parts read as hidden; without a model only the kMaxParts bound applies.
  if (part < 0 || part >= kMaxParts || (model && part >= model->partCount)) return false;
  return partShown[part];
}

void CDeformableModelInstance::setPartStatus(int part, bool shown) {
  // Negative parts are ignored and parts past the limits are fatal; only a real change marks the
  // box for recomputation.
  if (part < 0) return;
  if (part >= kMaxParts || (model && part >= model->partCount))
    GTFO("CDeformableModel::setPartStatus - bogus part number %d for model %s", part, modelName);
  if (partShown[part] == shown) return;
  partShown[part] = shown;
  boxDirty = true;
}

float CDeformableModelInstance::approxRayTrace(const CVector& start, const CVector& end) {
  if (!model) return 1.01f;
  makeAllMatricesValid();
  return model->approxRayTrace(start, end - start, matrices, partShown);
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* closest) {
  if (!model) return 1e15f;
  makeAllMatricesValid();
  return model->approxFindDistanceToPoint(point, matrices, partShown, closest);
}
