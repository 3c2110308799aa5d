/*
 * Registers CCircleShadow and runs its material and drawing. cache takes one material reference,
 * which the destructor releases. setCirclePos stores the placement. addShadowNode writes the size,
 * the clamped alpha and the material into a display-list node under a transform at the stored
 * height. vCircleShadowCallBack later draws that node as one alpha-faded square.
 */
#include "characters/circle_shadow.h"

#include <new>

#include "core/quaternion.h"
#include "core/str_list.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_records.h"

using VM = VelmorVirtualMachine;

int CCircleShadow::fileVersion = 2;
CEntityClassType CCircleShadow::registryEntry("CCircleShadow", &CCircleShadow::CreateFunc, &CCircleShadow::fileVersion,
                                              2, &CActor::registryEntry, int(sizeof(CCircleShadow)), nullptr);

CEntity* CCircleShadow::CreateFunc() { return new (std::nothrow) CCircleShadow; }

void CCircleShadow::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCircleShadow", "CActor", -1);
}

CCircleShadow::~CCircleShadow() {
  if (material) CMaterialCache::removeReference(material);
  material = nullptr;
}

bool CCircleShadow::cache(String& error, CStrList& warnings) {
  // Returns true with nothing loaded when a material is held or no name is set. A material that
  // fails to cache is released so a later call can retry.
  if (material || !materialName) return true;
  material = CMaterialCache::loadByName(materialName, 0, error);
  if (!material) return false;
  if (!material->cache(error, warnings)) {
    CMaterialCache::removeReference(material);
    material = nullptr;
    return false;
  }
  return true;
}

void CCircleShadow::setCirclePos(CVector at, CVector groundNormal, float) {
  position = CVector(at.x, at.y + 0.1f, at.z);
  normal = groundNormal;
  CActorBase::rotationFromAngles(delta2Orient(normal), orientation);
  placed = true;
  setPos(&position, &orientation);
}

CDisplayListNode* CCircleShadow::addShadowNode(CDisplayList& list) {
  if (!placed) return nullptr;
  const float a = alpha <= 1.0f ? alpha : 1.0f;
  if (!(size > 0.0f) || !(a > 0.0f)) return nullptr;
  // Only the height of the stored position goes into this transform; it nests under the owner's
  // pushed transform. instanceRestore pops it again.
  list.instance(CVector(0, position.y, 0), orientation);
  CBoundingBox3D box;
  box.min = CVector(-size, 0, -size);
  box.max = CVector(size, 1, size);
  CDisplayListNode* node =
      list.addNodeNoTrivialReject(box, &vCircleShadowCallBack, 2, nullptr, int(sizeof(SNodeData)), nullptr);
  if (node) *static_cast<SNodeData*>(node->userData) = SNodeData{size, a, material};
  list.instanceRestore();
  return node;
}

void CCircleShadow::vCircleShadowCallBack(SDisplayListCallbackInfo* info) {
  const SNodeData& data = *static_cast<const SNodeData*>(info->node->userData);
  if (data.material)
    data.material->select();
  else
    CMini3D::selectWhiteTexture(eTextureStage0);
  // polyFlag is saved and restored so later drawing is unaffected.
  const int32_t savedPolyFlag = CMini3D::polyFlag;
  CMini3D::polyFlag = 0x40;
  // Alpha fills the top byte over white. Example: 0.5 gives 127.5, truncated to 127, so
  // 0x7FFFFFFF.
  const uint32_t colour = uint32_t(255.0f * data.alpha) << 24 | 0x00FFFFFFu;
  // A size of 5 puts the corners at ±2.5, while the node's box spans ±5.
  const float h = 0.5f * data.size;
  const struct {
    float x, y, u, v;
  } corners[4] = {{h, h, 1, 0}, {-h, h, 0, 0}, {-h, -h, 0, 1}, {h, -h, 1, 1}};
  SD3DLVertex* out = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
  for (int i = 0; i < 4; ++i) {
    out[i] = SD3DLVertex{};
    out[i].x = corners[i].x;
    out[i].y = corners[i].y;
    out[i].z = 0.0f;
    out[i].color = colour;
    out[i].color2 = 0;
    out[i].u = corners[i].u;
    out[i].v = corners[i].v;
  }
  CMini3D::quadList(kSD3DLVertexDesc, out, 4);
  CMini3D::polyFlag = savedPolyFlag;
}
