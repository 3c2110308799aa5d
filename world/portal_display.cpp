// The level in each view's display list: the actors of the rooms that can be
// seen, one node standing for all opaque level geometry, a node per
// translucent part, debug geometry; and the per-scene clear with the sky.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "render/model_instance.h"
#include "core/thread.h"
#include "render/baseview.h"
#include "render/debug_draw_tools.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "world/skybox.h"
#include "render/visibility.h"
#include "world/water.h"

// gRenderSet gates all level geometry in addToDisplayList; the other two gate the opaque node and
// the translucent parts.
bool gRenderSet = true, gRenderOpaqueSet = true, gRenderTransparentSet = true;
// The opaque-geometry node added by the latest addToDisplayList, null when that call added none.
CDisplayListNode* gSetNode = nullptr;
// Per world material: addToDisplayList zeroes it each call and sets 2 for the material of a
// translucent part whose world box comes within kMaterialMipDemandDistance of the eye.
int32_t materialMipDemandList[kMaxWorldMaterials] = {};

namespace {

constexpr float kMaterialMipDemandDistance = 50.0f;
constexpr uint8_t kSceneLight = 4;

// The class the display list sorts materials by: a fixed blend makes a
// material blended whatever its alpha mode says.
int blendClass(const CMaterial& m) {
  return m.blendMode >= 1 && m.blendMode <= 3 ? 8 : m.alphaMode;
}

bool isTranslucent(const CMaterial* m) {
  return m && (blendClass(*m) >= 8 || (m->flags & 0x80000));
}

// The nearest point of the box to p, measured against the limit.
bool boxWithin(const CBoundingBox3D& box, const CVector& p, float limit) {
  const CVector nearest(std::clamp(p.x, box.min.x, box.max.x), std::clamp(p.y, box.min.y, box.max.y),
                        std::clamp(p.z, box.min.z, box.max.z));
  // The distance from p to the box, zero when p is inside, so an eye inside the box passes for any
  // positive limit.
  return (nearest - p).length() < limit;
}

}  // namespace

void CPortalSet::addToDisplayList(CDisplayList& list) {
  // Cleared whatever is added: a node of an earlier frame is gone with that frame.
  gSetNode = nullptr;
  if (list.sceneCount <= 0 || !list.scenes) return;
  const CPortalVisibility& vis = list.scenes[0].visibility;
  const CVector& eye = vis.viewPosition;

  // The rooms named by the first scene's PVS; negative entries and indices past the room count are
  // left out.
  uint8_t roomFilter[kMaxRooms] = {};
  for (int i = 0; i < vis.pvsCount && i < int(std::size(vis.pvsEntries)); ++i) {
    const int entry = vis.pvsEntries[i];
    if (entry >= 0 && entry < roomCount && entry < kMaxRooms) roomFilter[entry] = 1;
  }

  addActorsToDisplayList(list, roomFilter, eye);

  // With no level loaded there is no level geometry to stand for.
  if (gRenderSet && roomCount > 0) {
    // Rebuilt each call, so a material that is not near the eye this frame drops back to 0.
    std::memset(materialMipDemandList, 0, sizeof materialMipDemandList);
    const int collisionMode = list.renderOptions.renderCollisionGeometry;
    // 0 draws only the level geometry, 1 only the visible rooms' collision trees, and any other
    // value both.
    if (collisionMode != 1) {
      if (gRenderOpaqueSet) {
        gSetNode = list.addNodeNoTrivialReject(setBounds, opaqueDisplayListCallback, 0x5025, nullptr, 0, nullptr);
        if (gSetNode) gSetNode->sortOffset = -10000.0f;
      }
      if (gRenderTransparentSet) {
        for (int r = 0; r < roomCount && r < CDisplayList::kMaxRooms; ++r) {
          CRoom* room = rooms[r];
          // A room's visibility must carry some bit besides kSceneLight. A room marked only by
          // that bit, or whose streamed geometry is not loaded, adds no parts.
          if (!room || !(list.roomVisibility[r] & ~kSceneLight) || !room->isStreamingGeometryLoaded()) continue;
          for (int p = 0; p < room->renderPartCount; ++p) {
            CRenderPart& part = room->renderParts[p];
            const int mi = part.materialIndex;
            const CMaterial* material = mi >= 0 && mi < materialCount ? materials[mi] : nullptr;
            if (!isTranslucent(material)) continue;
            // Set before the switched-off check, so parts that are off still record their room.
            part.roomIndex = int16_t(r);
            if (part.flags & kRoomPartOff) continue;
            // pushed is true only when an instance transform was pushed, so that instanceRestore
            // pops only what was pushed. A part with neither a valid brush instance nor a
            // transform is still added, untransformed.
            bool pushed = true;
            if (part.flags & CRenderPart::kFlagBrushInstance) {
              const int bi = part.brushInstance;
              if (bi >= 0 && bi < int(hardwareBrushInstances.size()))
                list.instance(hardwareBrushInstances[size_t(bi)].position, hardwareBrushInstances[size_t(bi)].orientation);
              else
                pushed = false;
            } else if (part.transform) {
              list.instance(*part.transform);
            } else {
              pushed = false;
            }
            CDisplayListNode* node =
                list.addNode(part.box, transparentDisplayListCallback, 0x22, nullptr, 0, nullptr);
            if (node) {
              const CBoundingBox3D& local = part.box;
              // Sort type 0 gets minus half the box diagonal: a box 2 by 2 by 1 has diagonal 3,
              // giving -1.5. Other sort types get 0.
              node->sortOffset = part.sortType != 0 ? 0.0f : -(local.max - local.min).length() * 0.5f;
              node->userData = &part;
              node->spare0 = r;   // the node's room; its probe is the part's
              node->sortType = part.sortType;
              node->sortBias = part.sortBias;
              if (materialMipDemandList[mi] != 2 && boxWithin(part.worldBox, eye, kMaterialMipDemandDistance))
                materialMipDemandList[mi] = 2;
            }
            if (pushed) list.instanceRestore();
          }
        }
      }
    }
    if (collisionMode != 0) {
      for (int i = 0; i < vis.visibleRoomCount && i < kMaxRooms; ++i)
        if (CRoom* room = getRoom(vis.visibleRooms[i])) room->collisionTree.addToDisplayList(list);
    }
  }

  if (list.renderOptions.worldSwitch) {
    for (size_t d = 0; d < doorwayList.size(); ++d) {
      CBoundingBox3D box;
      CMatrix orientation;
      doorwayList[d].getBoundingBox(box, &orientation);
      list.instance(CVector(0, 0, 0), orientation);
      // The doorway's index travels as the node's user pointer; renderDoorwayCallback reads it
      // back and checks it against doorwayList.
      list.addNode(box, renderDoorwayCallback, 0x52, nullptr, 0, reinterpret_cast<const void*>(uintptr_t(d)));
      list.instanceRestore();
    }
  }
}

void CPortalSet::renderDoorwayCallback(SDisplayListCallbackInfo* info) {
  const CDisplayListNode& node = *info->node;
  const uintptr_t index = reinterpret_cast<uintptr_t>(node.userData);
  // The poly flag, colour and origin are saved here and restored at the end, so the shared Mini3D
  // state comes back as it was.
  const int32_t savedFlags = CMini3D::polyFlag;
  const uint32_t savedColour = CMini3D::constantColorARGB;
  const CVector savedOrigin = CMini3D::getOrigin();
  CMini3D::polyFlag = 0x40;
  // The node keeps the box as centre, rotation and half extents; this rebuilds it about the
  // origin, to be drawn under the node's instance.
  const CBoundingBox3D box{-node.halfExtents, node.halfExtents};
  uint32_t colour = 0xC8640000u;
  CMini3D::setOriginAndInstance(node.centre, node.rotation);
  // While bit 0x4000 of getTime() is set, a degenerate doorway's colour switches. Its debug shape
  // is drawn with the origin at zero, and the node's instance is set again afterwards.
  if (SDoorway::isDegenerate(box)) {
    if (getTime() & 0x4000) colour = 0xFFFF00FFu;
    if (gPortalSet && index < gPortalSet->doorwayList.size()) {
      CMini3D::setOrigin(CVector(0, 0, 0));
      gPortalSet->doorwayList[index].renderDebug(colour);
      CMini3D::setOriginAndInstance(node.centre, node.rotation);
    }
  }
  CMini3D::setARGB(colour);
  gEd->drawBoxSolid(box);
  CMini3D::instanceRestore();
  CMini3D::setARGB(savedColour);
  CMini3D::setOrigin(savedOrigin);
  CMini3D::polyFlag = savedFlags;
}

void CPortalSet::clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky) {
  CDisplayListScene* scene = info ? info->scene : nullptr;
  // Scenes of kind 12, and late drawing, leave the target as it is.
  if ((scene && scene->kind == 12) || g_bLateDraw) return;
  // Scenes of kind 3 or 4 clear with colour zero while custom clip plane 0 is off, and turn it
  // back on at both exits below.
  const bool clipPlane = scene && (scene->kind == 3 || scene->kind == 4);
  if (clipPlane) {
    const uint32_t saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(0u);
    CMini3D::clear(0x1b);
    CMini3D::setCustomClipPlaneEnable(0, false);
    CMini3D::setARGB(saved);
  } else {
    CMini3D::clear(2);
  }

  // With no level loaded the frame's colour stays the caller's.
  if (roomCount <= 0) {
    if (clipPlane) CMini3D::setCustomClipPlaneEnable(0, true);
    return;
  }
  bool skyDrawn = false;
  // The sky is drawn once, with the layer selection of the first visible room that sees sky.
  // Without a scene, a sky box or such a room, the fog clear or the zero-colour clear below is
  // used.
  if (drawSky && gSkyBox && !gSkyBox->isEmpty() && scene) {
    const CPortalVisibility& vis = scene->visibility;
    for (int i = 0; i < vis.visibleRoomCount && i < kMaxRooms; ++i) {
      const CRoom* room = getRoom(vis.visibleRooms[i]);
      if (!room || !room->skyVisible) continue;
      gSkyBox->draw(room->skyLayerSelection);
      if (room->outdoor && getWaterEnable() && waterOpacity < 1.0f) gWater->renderOverSkyBox();
      skyDrawn = true;
      break;
    }
  }
  if (!skyDrawn) {
    if (fogEnabled && fogMasterSwitch) {
      CMini3D::clear(0x29);
    } else {
      const uint32_t saved = CMini3D::constantColorARGB;
      CMini3D::setARGB(0u);
      CMini3D::clear(0x19);
      CMini3D::setARGB(saved);
    }
  }
  if (clipPlane) CMini3D::setCustomClipPlaneEnable(0, true);
}

void CPortalSet::getMoon(CDisplayList& list, bool fixedAreas) const {
  CActiveLightInfo& moon = list.moonLight;
  moon.setDefaults();
  std::memset(moon.name, 0, sizeof moon.name);
  std::strncpy(moon.name, "moon", sizeof moon.name - 1);
  moon.lightSetFlag = 0;
  moon.lightActorFlag = moonEnabled;
  moon.castActorShadows = 1;
  moon.castSetShadows = 0;

  // fixedAreas uses set sizes. Otherwise the area follows the deepest view-space corner of any
  // visible room's box, never below 2500: 1800 gives 2500, and 6000 gives 6000.
  if (fixedAreas) {
    moonShadowMapArea = 20000.0f;
    moonDetailShadowMapArea = 2000.0f;
  } else {
    moonDetailShadowMapArea = 400.0f;
    float deepest = 0.0f;
    if (list.sceneCount > 0 && list.scenes) {
      const CPortalVisibility& vis = list.scenes[0].visibility;
      const float* m = vis.worldToView;
      for (int i = 0; i < vis.visibleRoomCount && i < kMaxRooms; ++i) {
        const CRoom* room = getRoom(vis.visibleRooms[i]);
        if (!room) continue;
        for (int k = 0; k < 8; ++k) {
          const CBoundingBox3D& b = room->boundingBox;
          const CVector c(k & 1 ? b.max.x : b.min.x, k & 2 ? b.max.y : b.min.y, k & 4 ? b.max.z : b.min.z);
          // Elements 2, 6, 10 and 14 of worldToView give a corner's third view coordinate; with no
          // visible rooms, deepest stays 0.
          deepest = std::max(deepest, c.x * m[2] + c.y * m[6] + c.z * m[10] + m[14]);
        }
      }
    }
    moonShadowMapArea = std::max(2500.0f, deepest);
  }

  getMoonColor(&moon.color, &moon.intensity);
  // The position is pushed 32767 units against moonDirection from the centre, then clamped into
  // setBounds. It therefore ends on the box's surface, on the side opposite moonDirection.
  CVector p = setBounds.center() - moonDirection * 32767.0f;
  p.x = std::clamp(p.x, setBounds.min.x, setBounds.max.x);
  p.y = std::clamp(p.y, setBounds.min.y, setBounds.max.y);
  p.z = std::clamp(p.z, setBounds.min.z, setBounds.max.z);
  moon.position = p;
  moon.orientation = delta2Orient(moonDirection);
  rotationFromAngles(moon.orientation, moon.rotation);
  moon.lightType = eLightParallel;
  moon.fallOff = 32767.0f;   // the light's radius
  moon.size = CVector(32767.0f, 32767.0f, 32767.0f);
  moon.focalLength = 18.0f;  // its spot angle
}
