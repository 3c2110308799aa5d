// The render view's building steps: view settings, visibility and scenes,
// the frame's lights, the nodes; and its rendering steps: scene order, cull
// and sort, the lit, flat and depth passes and the 2D nodes. The shadow
// passes are in actors/baseview_shadow.cpp. They walk the level's rooms and
// draw its gizmos, water and effects, so they live above all of those; the
// view's record, its render switches and the active views are the
// renderer's (render/baseview.h, render/baseview.cpp).

#include "render/baseview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "actors/mirror.h"
#include "actors/rtt_gizmo.h"
#include "actors/video_gizmo.h"
#include "core/convex_polyhedron.h"
#include "core/fatal.h"
#include "core/quaternion.h"
#include "core/string_utils.h"
#include "effects/particle_fx.h"
#include "platform/sound_engine.h"
#include "render/dynamic_light_queue.h"
#include "render/material.h"
#include "render/debug_draw_tools.h"
#include "render/static_opaque_mesh.h"
#include "world/portal.h"
#include "world/water.h"

namespace {

// The white gobo and falloff of the made-up cheap-shadow light.
textureStruct& whiteTextureForCheapShadow() {
  // Zero-initialized once and shared by every cheap-shadow light; makeCheapShadowLight fills it
  // with the white texture each time it runs.
  static textureStruct white = {};
  return white;
}

// The pass's multitexture blend for drawables: the context's object choice
// (41, lit by the node's lights, or 41 unlit too); 55, the base choice, is
// not one the back end draws with.
int objectBlendMode(const SRenderContext& context) { return context.blendModes[4]; }

// A null light is neither a cheap-shadow light nor the moon; the moon is found by name,
// case-insensitively.
bool isCheapShadowLight(const CBasicLightInfo* light) { return light && light->cheapShadowFlag != 0; }
bool isMoon(const CBasicLightInfo* light) { return light && __qel_stricmp(light->name, "moon") == 0; }

// The room bytes of the scenes: 4 shadow > 2 gizmo > 8 distortion > 1 other.
uint8_t roomBitFor(const CDisplayListScene& s) {
  // The checks run in precedence order. Example: a scene with both a shadow light and a mirror
  // gizmo gets 4.
  if (s.shadowLight) return 4;
  if (s.mirrorGizmo || s.renderToTextureGizmo) return 2;
  if (s.kind == 12) return 8;
  return 1;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------
CBaseView::CBaseView() {
  // The options get their defaults once; reset then clears the camera state.
  renderOptions.setDefaults();
  reset();
}

void CBaseView::reset() {
  position = previousPosition = visibilityPosition = CVector(0, 0, 0);
  orientation = previousOrientation = kZeroEulerAngles;
  fieldOfView = 28.0f;
  zoomMethod = eZoomMethod_Default;
  derivedVector = CVector(0, 0, 0);
  derivedFlag = false;
  // The cheap-shadow mode follows the world's switch as it is when reset runs.
  cheapShadowMode = gPortalSet->cheapShadowSwitch ? 1 : 0;
  // -1 marks that no room has been recorded yet.
  currentRoom = -1;
  visibleRoomCount = 0;
  for (float& w : window) w = 0;
}

void CBaseView::updateHistory() {
  previousPosition = position;
  previousOrientation = orientation;
}

void CBaseView::applyStreamingCinemat(const CVector& p, const CEulerAngles& a) {
  updateHistory();
  position = visibilityPosition = p;
  orientation = a;
}

int CBaseView::getLetterboxBorderThickness() const {
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  // Half the difference between the window's height and the height the desired aspect needs.
  // Example: a 640 by 480 window, pixel aspect 1 and desired 16/9 need 360 rows, giving (480 -
  // 360) / 2 = 60.
  const float t = ((y2 - y1) - CMini3D::getPixelAspectRatio() * (x2 - x1) / getLetterboxDesiredAspectRatio()) * 0.5f;
  return t > 0 ? int(t) : 0;
}

// ---- building ----------------------------------------------------------------------------------
void CBaseView::createDisplayList(CDisplayList& list) {
  // The steps run in this order because the settings load the camera into CMini3D, which
  // visibility then reads back.
  list.reset();
  setupViewSettings(list);
  computeVisibility(list);
  addToDisplayList(list);
}

void CBaseView::setupViewSettings(CDisplayList& list) {
  list.view = this;
  CMini3D::setWindow(window[0], window[1], window[2], window[3]);
  CMini3D::setProjectionMode(0);
  // Example: a field of view of 28 gives a zoom of 28 / 18, about 1.56, times gZoomHack.
  CMini3D::setZoom(fieldOfView * (1.0f / 18.0f) * gZoomHack, zoomMethod);
  CMini3D::setViewPosition(position);
  CMini3D::setViewOrientation(orientation);
  CMini3D::setOrigin(CVector(0, 0, 0));

  const CPortalSet& world = *gPortalSet;
  const CVector diagonal = world.setBounds.max - world.setBounds.min;
  // The far clip is the level's diagonal, held between 2048 and 128000.
  float farClip = std::clamp(diagonal.length(), 2048.0f, 128000.0f);
  if (!(diagonal.x >= 0 && diagonal.y >= 0 && diagonal.z >= 0)) farClip = 2048.0f;  // no level loaded
  int r, g, b;
  float fogStart, fogEnd, fogMax;
  world.getFog(&r, &g, &b, &fogStart, &fogEnd, &fogMax);
  // Fog shortens the far clip only when fog is on, its master switch is set, the fog maximum is at
  // least 1 and the fog end is nearer.
  if (world.fogEnabled && world.fogMasterSwitch && fogMax >= 1.0f && fogEnd < farClip) farClip = fogEnd;
  CMini3D::setNearFarClippingPlane(getNearClip(), farClip);

  list.renderOptions = renderOptions;
  list.renderOptions.setLightingMode(renderOptions.lightingMode);
  if (gRenderCollisionGeometry) list.renderOptions.renderCollisionGeometry = 1;

  // Only the main scene exists at this point; computeVisibility appends the rest.
  list.sceneCount = 1;
  list.scenes[0].visibility.setCameraFromMini3D();
  list.scenes[0].view = this;
}

void CBaseView::computeVisibility(CDisplayList& list) {
  CDisplayListScene& main = list.scenes[0];
  main.kind = 1;
  main.visibility.setVisPos(visibilityPosition);
  main.visibility.setClipRegion2D(window[0], window[1], window[2], window[3]);
  CConvexPolyhedron frustum;
  main.visibility.get3DClipVolumeFromViewFrustum(&frustum, false);
  main.visibility.clipVolume.setup(frustum);
  if (list.renderOptions.portalVisibility)
    main.visibility.computeVisibility();
  else
    main.visibility.computeTrivialVisibility();
  // The main scene's visibility is copied into the portal globals before the other scenes are set
  // up.
  main.visibility.copyToPortalGlobals();

  // The order matters: render-target scenes are added first, then the visible volume, then the
  // lights, which check the scenes' rooms; the shadow scene is added after the lights and feeds
  // the master clip volume; the distortion scene comes last.
  setupRTTScenes(list);
  computeRTTSceneVisibility(list);
  computeVisibleVolume(list);
  computeVisibleLightList(list);
  setupShadowMapScenes(list);
  computeMasterClipVolume(list);
  computeShadowSceneVisibility(list);
  setupDistortionScene(list);
  computeDistortionVolume(list);
  computeDistortionSceneVisibility(list);

  // Every scene ORs its room byte into each room it sees; room indices outside the table are
  // skipped.
  for (int s = 0; s < list.sceneCount; ++s) {
    const CDisplayListScene& scene = list.scenes[s];
    for (int i = 0; i < scene.visibility.visibleRoomCount; ++i) {
      const int room = scene.visibility.visibleRooms[i];
      if (room >= 0 && room < CDisplayList::kMaxRooms) list.roomVisibility[room] |= roomBitFor(scene);
    }
  }
}

void CBaseView::setupRTTScenes(CDisplayList& list) {
  // Each manager returns the number of scenes it appended.
  list.sceneCount += gMirrorGizmoManager->addScenesToDisplayList(list);
  list.sceneCount += gRTTGizmoManager->addScenesToDisplayList(list);
  list.sceneCount += gVideoToTextureGizmoManager->addScenesToDisplayList(list);
}

void CBaseView::computeRTTSceneVisibility(CDisplayList& list) {
  // Scene 0 is the main scene. Gizmo scenes compute their own rooms, and kinds 6 to 10 copy the
  // main scene's room list.
  for (int s = 1; s < list.sceneCount; ++s) {
    CDisplayListScene& scene = list.scenes[s];
    if (scene.mirrorGizmo || scene.renderToTextureGizmo) {
      scene.visibility.computeVisibility();
    } else if (scene.kind >= 6 && scene.kind <= 10) {
      scene.visibility.visibleRoomCount = list.scenes[0].visibility.visibleRoomCount;
      std::memcpy(scene.visibility.visibleRooms, list.scenes[0].visibility.visibleRooms,
                  sizeof scene.visibility.visibleRooms);
    }
  }
}

void CBaseView::computeVisibleVolume(CDisplayList& list) {
  // With portal visibility the volume is the level's bounds; otherwise it is a cube of ±32767.
  if (list.renderOptions.portalVisibility) {
    list.visiblePolyhedron.setToBox(gPortalSet->setBounds);
  } else {
    CBoundingBox3D cube;
    cube.min = CVector(-32767, -32767, -32767);
    cube.max = CVector(32767, 32767, 32767);
    list.visiblePolyhedron.setToBox(cube);
  }
  list.visibleClipVolume.setup(static_cast<const CConvexPolyhedron&>(list.visiblePolyhedron));
}

void CBaseView::computeVisibleLightList(CDisplayList& list) {
  list.activeLightCount = 0;
  CPortalSet& world = *gPortalSet;
  // One flag per world light, sized to the level's light table.
  const int lightCount = int(world.lights.size());
  // One flag per light, so a light shared by several rooms is offered only once; a negative count
  // gives an empty table.
  std::vector<uint8_t> offered(size_t(std::max(lightCount, 0)), 0);
  const auto offer = [&](int index) {
    // Out-of-range and already offered indices are ignored, and disabled lights are never added.
    if (index < 0 || index >= lightCount || offered[size_t(index)]) return;
    offered[size_t(index)] = 1;
    if (world.lights[size_t(index)].enabled) checkAddVisibleLight(list, &world.lights[size_t(index)]);
  };
  if (list.renderOptions.visibleRoomLightsOnly) {
    // The scenes' own room lists: the list's room bytes are only ORed in
    // once every scene is set up, after this step.
    for (int s = 0; s < list.sceneCount; ++s) {
      const CPortalVisibility& v = list.scenes[s].visibility;
      for (int i = 0; i < v.visibleRoomCount; ++i) {
        const CRoom* r = world.getRoom(v.visibleRooms[i]);
        for (int k = 0; r && k < r->lightListCount; ++k) offer(r->lightList[k]);
      }
    }
  } else {
    for (int k = 0; k < lightCount; ++k) offer(k);
  }

  // Cheap shadows are on when the world switch is set or the set has this one name.
  const bool cheap = world.cheapShadowSwitch || __qel_stricmp(world.setName, "destoyer_test") == 0;
  world.getMoon(list, cheap);
  list.moonLightOn = false;
  // Only the colour's low 24 bits are tested. The moon lights the frame only when they are
  // non-zero and some scene sees an outdoor room.
  if ((list.moonLight.color & 0xFFFFFF) != 0) {
    for (int s = 0; s < list.sceneCount && !list.moonLightOn; ++s) {
      const CPortalVisibility& v = list.scenes[s].visibility;
      for (int i = 0; i < v.visibleRoomCount; ++i) {
        const CRoom* room = world.getRoom(v.visibleRooms[i]);
        if (room && room->outdoor) list.moonLightOn = true;
      }
    }
  }

  // The made-up light is added after the world lights, so world lights take the active slots
  // first.
  if (cheap) {
    CDynamicLightInfo rocks;
    makeCheapShadowLight(rocks);
    checkAddVisibleLight(list, &rocks);
  }

  // Bounded by both the queue's count and its array size.
  for (int i = 0; i < gDynamicLightQueue->count && i < CDynamicLightQueue::kMaxLights; ++i)
    checkAddVisibleLight(list, &gDynamicLightQueue->lights[i]);
}

void CBaseView::makeCheapShadowLight(CDynamicLightInfo& rocks) const {
  rocks.setDefaults();
  std::snprintf(rocks.name, sizeof rocks.name, "%s", "rocks_cheap_shadow");
  rocks.lightType = eLightParallel;
  rocks.color = 0xff000000u;
  rocks.intensity = 1.0f;
  rocks.size = CVector(512, 512, 512);
  rocks.lightSetFlag = rocks.lightActorFlag = 1;
  rocks.castActorShadows = 1;
  rocks.castSetShadows = 0;
  rocks.cheapShadowFlag = 1;
  rocks.cheapShadowId = 0;
  CMini3D::getWhiteTexture(&whiteTextureForCheapShadow());
  rocks.setGoboTexturePtr(&whiteTextureForCheapShadow());
  rocks.setFalloffTexturePtr(&whiteTextureForCheapShadow());
  rocks.orientation = CEulerAngles(1.5707964f, 0, 0);  // straight down
  CMatrix view;
  CMini3D::getViewOrientation(view);
  const CVector ahead = position + view.xformB2I(CVector(0, 0, 256));
  // Example: a point 256 units ahead of the view at (10.4, 3.6, 200.5) puts the light at (10, 260,
  // 201), rounded and raised by 256.
  rocks.position = CVector(std::round(ahead.x), std::round(ahead.y) + 256.0f, std::round(ahead.z));
  rocks.precomputeStuff();
}

void CBaseView::checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo* light) {
  // A null light, or a full active list, is dropped.
  if (!light || list.activeLightCount >= CDisplayList::kMaxActiveLights) return;
  if (!light->lightSetFlag && !light->lightActorFlag) return;
  if (list.renderOptions.staticLightTest && light->staticLightSwitch1 && light->staticLightSwitch2) return;
  // The slot past the count is filled in place; only the final increment keeps it, so a rejected
  // light leaves nothing behind.
  CActiveLightInfo& active = list.activeLights[list.activeLightCount];

  // Cheap-shadow and box-only lights need only an opaque hit on their box; both of their volumes
  // are their world box, and they get no shadow map.
  if (isCheapShadowLight(light) || light->boxOnlyFlag) {
    if (!(list.checkBox(light->worldBox, kNodeOpaque) & kNodeOpaque)) return;
    static_cast<CBasicLightInfo&>(active) = *light;
    active.precomputeStuff();
    active.shadowMapIndex = -1;
    active.lightVolume.setToBox(active.worldBox);
    active.shadowCasterVolume.setToBox(active.worldBox);
    ++list.activeLightCount;
    return;
  }

  // From the code: a negative result drops the light, a positive one keeps its whole volume, and
  // otherwise the volume is clipped.
  const int where = list.visibleClipVolume.classifyBox(light->worldBox);
  if (where < 0) return;
  // Some non-shadow scene must see a room the light's box reaches.
  int rooms[CDisplayList::kMaxRooms];
  const int roomCount = gPortalSet->findRoomsForBoundingBox(light->worldBox, rooms, CDisplayList::kMaxRooms);
  bool seen = false;
  for (int s = 0; s < list.sceneCount && !seen; ++s) {
    const CDisplayListScene& scene = list.scenes[s];
    // Shadow scenes do not count as seeing a light.
    if (scene.shadowLight) continue;
    for (int i = 0; i < scene.visibility.visibleRoomCount && !seen; ++i)
      for (int k = 0; k < roomCount; ++k)
        if (scene.visibility.visibleRooms[i] == rooms[k]) seen = true;
  }
  if (!seen) return;

  static_cast<CBasicLightInfo&>(active) = *light;
  const bool shadows = light->castActorShadows || light->castSetShadows;
  CConvexPolyhedron cut;
  if (where > 0) {
    light->getWorldSpaceClipVolume(active.lightVolume);
  } else {
    // A light that straddles the edge is cut by its own planes from the visible polyhedron; an
    // empty intersection drops it.
    cut = static_cast<const CConvexPolyhedron&>(list.visiblePolyhedron);
    CVector normals[6];
    float distances[6];
    const int planes = light->getWorldSpaceClipPlanes(normals, distances);
    if (!cut.intersectHalfSpaces(planes, normals, distances)) return;
    bool built;
    // Only lights that cast shadows keep the cut volume; the others light their whole box.
    if (shadows) {
      built = active.lightVolume.setup(cut);
    } else {
      active.lightVolume.setToBox(light->worldBox);
      built = true;
    }
    if (!built) return;
  }
  active.precomputeStuff();
  active.shadowMapIndex = -1;

  const int method = list.renderOptions.getLightShadowMethod(*light);
  // Only shadow methods 1 and 2 get a caster volume; every other method gets an empty one.
  if (method != 1 && method != 2) {
    active.shadowCasterVolume.setEmpty();
  } else if (where > 0) {
    active.shadowCasterVolume = active.lightVolume;
  } else {
    // The cut volume grows to include the light's body (eight corners for parallel lights, the
    // position for the others), so casters between the light and the visible region stay inside.
    if (light->lightType == eLightParallel || light->lightType == eLightReversedParallel) {
      const CBoundingBox3D body = light->getBodyBoundingBox();
      for (int i = 0; i < 8; ++i) cut.addPoint(light->position + light->rotation.xformB2I(body.corner(i)));
    } else {
      cut.addPoint(light->position);
    }
    active.shadowCasterVolume.setup(cut);
  }
  ++list.activeLightCount;
}

void CBaseView::setupShadowMapScenes(CDisplayList& list) {
  // With a full scene table no moon shadow scene is added.
  if (list.sceneCount >= CDisplayList::kMaxScenes) return;
  CDisplayListScene& scene = list.scenes[list.sceneCount++];
  scene.reset();
  scene.kind = 2;
  scene.view = this;
  // The moon's shadow scene covers the whole level's bounds.
  scene.shadowLight = &list.moonLight;
  scene.visibility.setCameraFromMini3D();
  scene.visibility.setDefaultVisPos();
  scene.visibility.setDefaultClipRegion2D();
  scene.visibility.clipVolume.setToBox(gPortalSet->setBounds);
}

void CBaseView::computeMasterClipVolume(CDisplayList& list) {
  // The visible polyhedron grows to include each shadow light's position, or its four half-size
  // corners; cheap-shadow lights and the moon add nothing.
  CConvexPolyhedron master = static_cast<const CConvexPolyhedron&>(list.visiblePolyhedron);
  for (int s = 0; s < list.sceneCount; ++s) {
    const CDisplayListScene& scene = list.scenes[s];
    const CBasicLightInfo* light = scene.shadowLight;
    if (!light || isCheapShadowLight(light) || isMoon(light)) continue;
    if (scene.visibility.projectionMode != 0) {
      for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
          master.addPoint(light->position +
                          light->rotation.xformB2I(CVector(sx * light->halfSize.x, sy * light->halfSize.y, 0)));
    } else {
      master.addPoint(scene.visibility.viewPosition);
    }
  }
  list.masterClipVolume.setup(master);
}

void CBaseView::computeShadowSceneVisibility(CDisplayList& list) {
  for (int s = 1; s < list.sceneCount; ++s) {
    CDisplayListScene& scene = list.scenes[s];
    if (!scene.shadowLight) continue;
    CPortalVisibility& v = scene.visibility;
    // Cheap-shadow scenes use simple visibility, the moon and second light use trivial visibility
    // cut down to outdoor rooms, and all others use full visibility.
    if (isCheapShadowLight(scene.shadowLight)) {
      v.computeSimpleVisibility();
    } else if (scene.shadowLight == &list.moonLight || scene.shadowLight == &list.secondLight) {
      v.computeTrivialVisibility();
      int kept = 0;
      // The rooms are compacted in place and keep their order.
      for (int i = 0; i < v.visibleRoomCount; ++i) {
        const CRoom* room = gPortalSet->getRoom(v.visibleRooms[i]);
        if (room && room->outdoor) v.visibleRooms[kept++] = v.visibleRooms[i];
      }
      v.visibleRoomCount = kept;
    } else {
      v.computeVisibility();
    }
  }
}

void CBaseView::setupDistortionScene(CDisplayList& list) {
  if (list.sceneCount >= CDisplayList::kMaxScenes) return;  // the distortion scene draws nothing
  CDisplayListScene& scene = list.scenes[list.sceneCount++];
  const CDisplayListScene& main = list.scenes[0];
  // The distortion scene copies the main scene's visibility and callbacks; kind 12 is what marks
  // it.
  scene.visibility = main.visibility;
  scene.view = main.view;
  scene.customCull = main.customCull;
  scene.customRender = main.customRender;
  scene.noPortalCulling = main.noPortalCulling;
  scene.kind = 12;
  scene.sortedNodeCount = 0;
}

void CBaseView::computeDistortionSceneVisibility(CDisplayList& list) {
  // Distortion scenes recompute the visibility they copied, now that every scene exists.
  for (int s = 0; s < list.sceneCount; ++s)
    if (list.scenes[s].kind == 12) list.scenes[s].visibility.computeVisibility();
}

void CBaseView::addToDisplayList(CDisplayList& list) {
  // The static opaque list is emptied before the portal set adds to it.
  gStaticOpaqueMeshList->reset();
  gPortalSet->addToDisplayList(list);
  gStaticOpaqueMeshList->addToDisplayList(list);
  if (gRenderEffects) gFx->addToDisplayList(list);
}

void CBaseView::addDebugToDisplayList(CDisplayList& list) {
  gEd->addQueuedRenderCallsToDisplayList(list);
  if (gSound) gSound->addDebugToDisplayList(&list);
  gFx->addDebugToDisplayList(list);
}

// ---- rendering ---------------------------------------------------------------------------------
void CBaseView::renderDisplayList(CDisplayList& list) {
  // The counters start at zero each frame.
  for (SRenderStats& s : renderStats) s.reset();
  computeSceneRenderList(list);
  cullAndSortSceneDisplayLists(list);
  renderScenes(list);
  // After rendering, the viewer's room and visible rooms are copied, capped at kMaxVisibleRooms.
  currentRoom = gPortalSet->viewerRoom;
  visibleRoomCount = std::min<int>(gPortalSet->visibleRoomCount, kMaxVisibleRooms);
  for (int i = 0; i < visibleRoomCount; ++i) visibleRooms[i] = gPortalSet->visibleRooms[i];
}

void CBaseView::computeSceneRenderList(CDisplayList& list) {
  const int n = list.sceneCount;
  int at = 0;
  // Non-shadow scenes go from n-2 down to 0, then shadow scenes in the same order, then the last
  // scene. Example: main, mirror, moon shadow and distortion give the order mirror, main, moon
  // shadow, distortion.
  for (int s = n - 2; s >= 0; --s)
    if (!list.scenes[s].shadowLight) list.renderOrder[at++] = &list.scenes[s];
  for (int s = n - 2; s >= 0; --s)
    if (list.scenes[s].shadowLight) list.renderOrder[at++] = &list.scenes[s];
  if (n > 0) list.renderOrder[at++] = &list.scenes[n - 1];
}

void CBaseView::cullAndSortSceneDisplayLists(CDisplayList& list) {
  std::vector<CDisplayListNode*> casters;
  // Shadow casters are gathered once for every scene; the pointer into the local vector is cleared
  // before the vector dies.
  casters.reserve(size_t(list.nodeCount));
  for (int i = 0; i < list.nodeCount; ++i)
    if (list.nodes[i].flags & (kNodeCastsShadows | kNodeKeepForShadows)) casters.push_back(&list.nodes[i]);
  shadowNodes = casters.data();
  shadowNodeCount = int(casters.size());
  for (int s = 0; s < list.sceneCount; ++s) cullAndSortOneSceneDisplayList(list, &list.scenes[s]);
  shadowNodes = nullptr;
  shadowNodeCount = 0;
}

float CBaseView::sortKey(const CDisplayListNode& node, const CDisplayListScene& scene) {
  const CVisibilityCamera& camera = scene.visibility;
  const int t = node.sortType;
  float distance;
  // Sorting by view depth measures along the forward axis; sort type 1 uses the node's near face
  // and type 3 its far face.
  if (node.flags & kNodeSortByViewDepth) {
    const float d = (node.centre - camera.viewPosition) * camera.forward();
    distance = t == 1 ? d - node.radius : t == 3 ? d + node.radius : d;
  } else {
    const CVector world = camera.viewPosition - node.centre;
    const CVector delta = node.rotation.xformI2B(world);
    const CVector& h = node.halfExtents;
    // Type 3 uses the farthest box corner, type 2 the distance to the centre, and any other type
    // the distance to the nearest point of the box, 0 when the camera is inside it.
    if (t == 3) {
      float largest = -1e30f;
      for (int k = 0; k < 8; ++k) {
        const CVector s(k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z);
        largest = std::max(largest, (delta + s) * delta);
      }
      distance = std::sqrt(std::max(largest, 0.0f));
    } else if (t == 2) {
      distance = world.length();
    } else {
      const CVector nearest(std::clamp(delta.x, -h.x, h.x), std::clamp(delta.y, -h.y, h.y),
                            std::clamp(delta.z, -h.z, h.z));
      distance = (delta - nearest).length();
    }
  }
  // The bias applies only to non-zero sort types.
  if (t != 0) distance += node.sortBias;
  // The key is the far distance minus the node's distance, at least 1. Opaque keys are negated, so
  // an ascending sort draws near opaque nodes and far transparent nodes first. Example: far 1000
  // and distance 100 give -900, which comes before -500 at distance 500.
  float key = camera.farDistance - distance;
  if (key < 1.0f) key = 1.0f;
  key += node.sortOffset;
  return (node.flags & kNodeTransparent) ? key : -key;
}

int CBaseView::displayListSortFunc(const void* a, const void* b) {
  const float ka = static_cast<const CDisplayListScene::SSortedNode*>(a)->key;
  const float kb = static_cast<const CDisplayListScene::SSortedNode*>(b)->key;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene) {
  // A custom cull replaces all of the default culling.
  if (scene->customCull) {
    scene->customCull(&list, scene);
    return;
  }
  scene->sortedNodeCount = 0;
  const bool portals = list.renderOptions.portalVisibility;
  const auto take = [&](CDisplayListNode* node, float key) {
    // Nodes past kMaxNodes are dropped, and culledNodes mirrors sortedNodes index for index.
    if (scene->sortedNodeCount >= CDisplayListScene::kMaxNodes) return;
    scene->culledNodes[scene->sortedNodeCount] = node;
    scene->sortedNodes[scene->sortedNodeCount++] = {node, key};
  };
  // The distortion scene takes only distortion nodes, culls them with the fast test only under
  // portal visibility, and gives every key 0.
  if (scene->kind == 12) {
    for (int i = 0; i < list.nodeCount; ++i) {
      CDisplayListNode* node = &list.nodes[i];
      if ((node->flags & kNodeDistortion) && (!portals || !scene->cullNodeFast(node))) take(node, 0);
    }
    return;
  }
  if (scene->kind == 8 || scene->kind == 9) return;
  // These kinds reuse the main scene's opaque nodes in its sorted order, which works because scene
  // 0 is culled first.
  if (scene->kind == 7 || scene->kind == 10) {
    const CDisplayListScene& main = list.scenes[0];
    for (int i = 0; i < main.sortedNodeCount; ++i)
      if (main.sortedNodes[i].node->flags & kNodeOpaque) take(main.sortedNodes[i].node, main.sortedNodes[i].key);
    return;
  }
  if (!scene->shadowLight) {
    const CRoom* room = gPortalSet->getRoom(gPortalSet->findRoomForPoint(scene->visibility.viewPosition));
    // A viewer standing in an outdoor room turns off portal culling for this scene.
    scene->noPortalCulling = room && room->outdoor;
    for (int i = 0; i < list.nodeCount; ++i) {
      CDisplayListNode* node = &list.nodes[i];
      // Only opaque or transparent nodes that are not distortion nodes are drawn in lit scenes.
      if (!(node->flags & (kNodeOpaque | kNodeTransparent)) || (node->flags & kNodeDistortion)) continue;
      if (portals && scene->cullNode(node)) continue;
      take(node, sortKey(*node, *scene));
    }
    // Equal keys keep node order, so a frame repeats exactly.
    std::stable_sort(scene->sortedNodes, scene->sortedNodes + scene->sortedNodeCount,
                     [](const CDisplayListScene::SSortedNode& a, const CDisplayListScene::SSortedNode& b) {
                       return displayListSortFunc(&a, &b) < 0;
                     });
    return;
  }
  const CBasicLightInfo* light = scene->shadowLight;
  const bool cheap = isCheapShadowLight(light);
  const auto fits = [&](const CDisplayListNode* node) {
    // A cheap-shadow light takes only nodes with its own cheap-shadow id.
    if (cheap && node->cheapShadowId != light->cheapShadowId) return false;
    // Set geometry follows the light's set-shadow switch, and every other node its actor-shadow
    // switch.
    const bool lightSwitch = (node->flags & kNodeSetGeometry) ? light->castSetShadows : light->castActorShadows;
    return lightSwitch && (!portals || !scene->cullNodeFast(node));
  };
  // shadowNodes is only set inside cullAndSortSceneDisplayLists; at other times the whole node
  // list is scanned.
  if (shadowNodes) {
    // The cheap-shadow node list stays empty in this system.
    if (cheap) return;
    for (int i = 0; i < shadowNodeCount; ++i)
      if (fits(shadowNodes[i])) take(shadowNodes[i], 0);
    return;
  }
  for (int i = 0; i < list.nodeCount; ++i) {
    CDisplayListNode* node = &list.nodes[i];
    if (!(node->flags & kNodeCastsShadows) || (node->flags & kNodeDistortion)) continue;
    if (cheap && !(node->flags & kNodeKeepForShadows)) continue;
    if (fits(node)) take(node, 0);
  }
}

void CBaseView::renderScenes(CDisplayList& list) {
  for (int i = 0; i < list.sceneCount; ++i) renderOneScene(list, list.renderOrder[i]);
}

void CBaseView::renderOneScene(CDisplayList& list, CDisplayListScene* scene) {
  // During the late draw only the main scene is rendered.
  if (g_bLateDraw && scene->kind != 1) return;
  gFx->setViewForProcess(scene->visibility.viewPosition, scene->visibility.viewOrientation.extractPBH());
  if (scene->customRender) {
    scene->customRender(&list, scene);
    return;
  }
  if (scene->shadowLight) {
    CMini3D::beginScene();
    renderShadowSceneGen2(list, scene);
    return;
  }
  if (scene->mirrorGizmo || scene->renderToTextureGizmo) {
    if (CMini3D::renderToTextureFlag) return;
    // These globals are changed for the render-target pass and restored after it.
    const bool ssao = gUseSSAO, actors = gRenderActors, transparent = gRenderTransparentPass;
    gUseSSAO = false;
    beginRenderRTTScene(list, scene);
    // With mirror detail off, render-target scenes draw without actors or the transparent pass.
    if (!gMirrorDetail) gRenderActors = gRenderTransparentPass = false;
    renderRTTScene(list, scene);
    gRenderActors = actors;
    gRenderTransparentPass = transparent;
    endRenderRTTScene(list, scene);
    gUseSSAO = ssao;
    return;
  }
  if (scene->kind == 6) {
    if (CMini3D::renderToTextureFlag) return;
    beginRenderRTTScene(list, scene);
    renderDepthScene(list, scene);
    endRenderRTTScene(list, scene);
    return;
  }
  if (scene->kind >= 7 && scene->kind <= 10) return;  // their special textures are never made here
  if (scene->kind == 12) return;
  beginRenderMainScene(list, scene);
  renderMainScene(list, scene);
  endRenderMainScene(list, scene);
}

void CBaseView::beginRenderRTTScene(CDisplayList&, CDisplayListScene* scene) {
  switch (scene->kind) {
    case 3: case 4: case 7: case 10:
      // Mirror and render-to-texture gizmos and the game's special targets
      // are not made in this system; nothing reaches here with them.
      scene->visibility.setCameraToMini3D();
      break;
    case 6: case 8: case 9:
      break;
    default:
      // Any other kind is a fatal error.
      GTFO("CBaseView::beginRenderRTTScene - Invalid Scene Type");
  }
}

void CBaseView::renderRTTScene(CDisplayList& list, CDisplayListScene* scene) {
  g_bInvertCullMode = 0;
  renderLitScene(list, scene);
}

void CBaseView::endRenderRTTScene(CDisplayList&, CDisplayListScene* scene) {
  // Kinds 3 and 4 get the custom clip plane and the cull mode reset.
  if (scene->kind == 3 || scene->kind == 4) {
    CMini3D::setCustomClipPlaneEnable(0, false);
    CMini3D::setCullMode(0);
  }
  CMini3D::endScene();
  if (CMini3D::renderToTextureFlag) CMini3D::endRenderToTexture();
}

void CBaseView::renderDepthScene(CDisplayList& list, CDisplayListScene* scene) {
  // The depth target is cleared to white every time, but nodes are drawn only when SSAO or soft
  // particles use it.
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::clear(6);
  if (!gUseSSAO && !gUseSoftParticles) return;
  SDisplayListCallbackInfo info;
  info.reset();
  info.mode = 8;
  info.displayList = &list;
  info.view = this;
  info.scene = scene;
  info.clipVolume = &list.visibleClipVolume;
  for (int i = 0; i < scene->sortedNodeCount; ++i) {
    CDisplayListNode& node = *scene->sortedNodes[i].node;
    if (node.flags & kNodeOpaque) drawNode(info, node, true);
  }
}

void CBaseView::renderLitScene(CDisplayList& list, CDisplayListScene* scene) {
  renderLitSceneGen2(list, scene);
  if (gPortalSet->wireFrameDebug == 2) renderWireFrameScene(list, scene);
}

void CBaseView::beginRenderMainScene(CDisplayList&, CDisplayListScene* scene) {
  CMini3D::beginScene();
  scene->visibility.setCameraToMini3D();
}

void CBaseView::endRenderMainScene(CDisplayList&, CDisplayListScene*) { CMini3D::endScene(); }

bool CBaseView::nodeSkipped(const CDisplayListNode& node, const CDisplayListScene* scene) {
  // Kind 3 scenes skip not-in-mirror nodes whatever the pass; elsewhere the late pass draws only
  // late nodes and the normal pass only the others.
  if (scene && scene->kind == 3) return (node.flags & kNodeNotInMirror) != 0;
  const bool late = (node.flags & kNodeLateScene) != 0;
  return g_bLateDraw ? !late : late;
}

void CBaseView::drawNode(SDisplayListCallbackInfo& info, CDisplayListNode& node, bool litPass) {
  info.node = &node;
  const bool own = node.flags & kNodeOwnTransform, none = node.flags & kNodeNoInstance;
  // Own-transform nodes keep the current transform; no-instance nodes only reset the origin; the
  // rest get an instance made from their rotation and origin, restored after the callback.
  if (!own) {
    if (none) {
      CMini3D::setOrigin(CVector(0, 0, 0));
    } else {
      CMini3D::setOrigin(CVector(0, 0, 0));
      CXForm x;
      x.identity();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) x.m[r][c] = node.rotation.m[c][r];
      x.setTrans(node.origin);
      CMini3D::instance(x);
    }
  }
  if (litPass) {
    CMini3D::setMultiTextureBlend(objectBlendMode(info));
    CMini3D::enableClipping();
  }
  if (!nodeSkipped(node, info.scene)) node.callback(&info);
  if (litPass) CMini3D::enableClipping();
  if (!own && !none) CMini3D::instanceRestore();
}

void CBaseView::setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list) {
  info.mode = 3;
  if (list.moonLightOn) list.moonLight.setRenderState();
  info.clipVolume = &list.visibleClipVolume;
  CMini3D::setMultiTextureBlend(objectBlendMode(info));
  CMini3D::setDestBlend(0);
  CMini3D::blendFlag = 1;
  CMini3D::fogFlag = 1;
  if (list.renderOptions.halfOpacity) {
    CMini3D::setOpacity(0.5f);
    CMini3D::polyFlag = 0x40;
  } else {
    CMini3D::setOpacity(1.0f);
    CMini3D::polyFlag = 0xc0;
  }
}

void CBaseView::setupNodeGen2(SDisplayListCallbackInfo& info) {
  const CDisplayListNode& node = *info.node;
  // Set geometry gets no per-node light set-up.
  if (node.flags & kNodeSetGeometry) return;
  SGen2SimpleLightContext lights;
  lights.setupForNode(&info);
  lights.setRenderState(node.centre, (node.flags & kNodeRimLighting) != 0, node.effectGroup);
}

void CBaseView::renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene* scene,
                                         SDisplayListCallbackInfo& info) {
  setupBasicGen2(info, list);
  for (int i = 0; i < scene->sortedNodeCount; ++i) {
    CDisplayListNode& node = *scene->sortedNodes[i].node;
    // The opaque pass takes nodes that are opaque and not transparent; the transparent pass takes
    // any transparent node.
    if ((node.flags & (kNodeOpaque | kNodeTransparent)) != kNodeOpaque) continue;
    info.node = &node;
    // The lighting switch is saved around each node because the node's light set-up changes it.
    const int lighting = CMini3D::useLighting;
    setupNodeGen2(info);
    drawNode(info, node, true);
    CMini3D::setLightEnable(lighting);
  }
}

void CBaseView::renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene* scene,
                                              SDisplayListCallbackInfo& info) {
  setupBasicGen2(info, list);
  // With the transparent pass off, the basic state is still set before returning.
  if (!gRenderTransparentPass) return;
  for (int i = 0; i < scene->sortedNodeCount; ++i) {
    CDisplayListNode& node = *scene->sortedNodes[i].node;
    if (!(node.flags & kNodeTransparent)) continue;
    info.node = &node;
    const int lighting = CMini3D::useLighting;
    setupNodeGen2(info);
    drawNode(info, node, true);
    CMini3D::setLightEnable(lighting);
  }
}

void CBaseView::renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene) {
  // Blend, lighting and fog state are saved here and restored at the end, so the scene's settings
  // do not carry into later drawing.
  const int blend = CMini3D::blendFlag, dest = CMini3D::destBlendFlag, mtb = CMini3D::getMultiTextureBlend();
  const int lighting = CMini3D::useLighting, fog = CMini3D::fogFlag;
  const uint32_t fogColor = CMini3D::getFogColor();
  const float fogMin = CMini3D::fogMin, fogMax = CMini3D::fogMax, fogMaxValue = CMini3D::fogMaxValue;
  gPortalSet->applyFog();
  const int wire = gPortalSet->wireFrameDebug;
  if (wire == 1) CMini3D::setFillMode(eFillMode_Wire);

  SDisplayListCallbackInfo info;
  info.reset();
  static_cast<SRenderContext&>(info) = SRenderContext();
  std::memset(info.words0, 0, sizeof info.words0);
  info.displayList = &list;
  info.view = this;
  info.scene = scene;
  // The water's reflection is made before the scene's clear. Render textures
  // are drawn on a render target of their own, so making it later would not
  // touch the frame's colour or depth either.
  const bool water = gPortalSet->shouldRenderGlobalWater();
  if (water) gWater->renderReflection(scene);
  gPortalSet->clearDisplayList(&info, true);
  if (list.renderOptions.halfOpacity) {
    CMini3D::setOpacity(0.5f);
    CMini3D::blendFlag = 1;
  }
  info.setRenderOptions(list.renderOptions);
  info.applyBasicLightingState();

  // Opaque nodes first, then water, then transparent nodes.
  renderLitSceneOpaqueGen2(list, scene, info);
  if (water) gWater->render(list, scene);
  renderLitSceneTransparentGen2(list, scene, info);

  CMini3D::polyFlag = 0xc0;
  if (wire == 1) CMini3D::setFillMode(eFillMode_Solid);
  CMini3D::blendFlag = blend;
  CMini3D::setDestBlend(dest);
  CMini3D::setMultiTextureBlend(mtb);
  CMini3D::setLightEnable(lighting);
  CMini3D::fogFlag = fog;
  // The saved fog colour is unpacked as bytes: red from bits 16 to 23, green from 8 to 15 and blue
  // from 0 to 7.
  CMini3D::setFog(int(fogColor >> 16 & 0xFF), int(fogColor >> 8 & 0xFF), int(fogColor & 0xFF), fogMin, fogMax,
                  fogMaxValue);
}

void CBaseView::renderWireFrameScene(CDisplayList& list, CDisplayListScene* scene) {
  const int blend = CMini3D::blendFlag, lighting = CMini3D::useLighting, fog = CMini3D::fogFlag;
  gPortalSet->applyFog();
  SDisplayListCallbackInfo info;
  info.reset();
  info.mode = 11;
  info.displayList = &list;
  info.view = this;
  info.scene = scene;
  info.clipVolume = &list.visibleClipVolume;
  SRenderOptions options = list.renderOptions;
  options.setLightingMode(eLightingBasicUnlit);
  info.setRenderOptions(options);
  CMini3D::setFillMode(eFillMode_Wire);
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::selectWhiteSelfIlluminatedMaterial();
  for (int i = 0; i < scene->sortedNodeCount; ++i) {
    CDisplayListNode& node = *scene->sortedNodes[i].node;
    if (node.flags & (kNodeOpaque | kNodeTransparent)) drawNode(info, node, true);
  }
  CMini3D::setFillMode(eFillMode_Solid);
  CMini3D::blendFlag = blend;
  CMini3D::setLightEnable(lighting);
  CMini3D::fogFlag = fog;
}

void CBaseView::renderDisplayList2D(CDisplayList& list) {
  // With no 2D nodes nothing is sorted.
  if (list.node2DCount == 0) return;
  list.sort2DNodes();
  SDisplayListCallbackInfo2D info;
  info.displayList = &list;
  info.view = this;
  for (int i = 0; i < list.node2DCount; ++i) {
    info.node = &list.nodes2D[i];
    list.nodes2D[i].callback(&info);
  }
}
