// The render view's shadow passes: for each caster of the shadow scene either
// a node shadow (its silhouette drawn grey from its strongest light into
// special texture 0, then projected onto the world and the receiving nodes)
// or a cheap shadow (a soft spot projected down onto the world under it).

#include <algorithm>
#include <cmath>

#include "core/quaternion.h"
#include "core/string_utils.h"
#include "render/baseview.h"
#include "render/dyntex.h"
#include "render/light_info.h"
#include "world/portal.h"

namespace {

// For each caster, either a node shadow or a cheap shadow is drawn between an endScene and a
// beginScene on Mini3D. A node shadow takes three calls in a fixed order.
// beginRenderNodeShadowGen2 rewrites a copy of the light and starts drawing into render texture 0.
// The caller then draws the silhouette, and endRenderNodeShadowGen2 finishes the texture.
// renderNodeShadowOnSetGen2 then projects that texture onto the world set and the receiving nodes.
// gSavedShadowColor links begin to end, and every pass restores the Mini3D flags and blend modes
// it changes.
constexpr int kProjectedStage = 35;
constexpr int kFalloffStage = 8;
constexpr float kShadowFadeDistance = 50.0f;

// Constant colour captured by beginRenderNodeShadowGen2 and given back by endRenderNodeShadowGen2;
// it only holds a live value between a begin that returned true and its end.
uint32_t gSavedShadowColor = 0xFFFFFFFFu;

// Size of render texture 0, the silhouette target; both helpers give 0 when there are no render
// textures.
int shadowTextureWidth() { return gSpecialTextures.renderTextureCount > 0 ? gSpecialTextures.renderTextureSize[0][0] : 0; }
int shadowTextureHeight() { return gSpecialTextures.renderTextureCount > 0 ? gSpecialTextures.renderTextureSize[0][1] : 0; }

}  // namespace

// The current scene is ended so each silhouette can go to the texture, and restarted once all
// casters are done; gRenderActorShadows is tested on every iteration, so clearing it stops the
// loop before the next caster.
void CBaseView::renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene) {
  CMini3D::endScene();
  SDisplayListCallbackInfo info;
  info.reset();
  info.mode = 1;
  info.displayList = &list;
  info.view = this;
  info.scene = scene;
  CDisplayListScene* main = &list.scenes[0];
  for (int i = 0; i < scene->sortedNodeCount && gRenderActorShadows; ++i) {
    CDisplayListNode& node = *scene->sortedNodes[i].node;
    // Tested first, so a set-geometry node gets neither kind of shadow even if it is also kept for
    // shadows.
    if (node.flags & kNodeSetGeometry) continue;
    info.node = &node;
    // A node kept for shadows always takes the cheap path, whether or not it also casts shadows.
    if (node.flags & kNodeKeepForShadows) {
      renderCheapShadowGen2(info);
      continue;
    }
    if (!(node.flags & kNodeCastsShadows)) continue;
    SGen2SimpleLightContext lights;
    lights.setupForShadowNode(&info);
    if (lights.lightCount < 1) continue;
    // Only the first light is used, and it is copied because begin rewrites its position, type,
    // clip and size; the context's light is left as it was.
    CBasicLightInfo light(*lights.lights[0]);
    if (!beginRenderNodeShadowGen2(&light, info, main)) continue;
    drawNode(info, node, false);
    endRenderNodeShadowGen2(info);
    // The projection draws receivers from the main scene (scene 0), so info.scene is swapped for
    // it and put back for the next caster.
    CDisplayListScene* own = info.scene;
    info.scene = main;
    renderNodeShadowOnSetGen2(&light, info, main);
    info.scene = own;
  }
  CMini3D::beginScene();
}

// Returns false before touching the render target when the caster is too far away or the light is
// not visible. Only on true has it started render-to-texture, saved the colour and left Mini3D in
// the light's camera, so end must then follow.
bool CBaseView::beginRenderNodeShadowGen2(CBasicLightInfo* light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* mainScene) {
  const CDisplayListNode& node = *info.node;
  mainScene->visibility.setCameraToMini3D();
  CMini3D::setOrigin(CVector(0, 0, 0));
  // Distance from the camera to the node; the fade runs over the 50 units beyond the sphere, e.g.
  // d 40, r 10 gives a gap of 30 and fade 0.4, while a gap of 60 returns false.
  const float d = (CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz) - node.origin).length();
  const float r = node.radius;
  if (d - r > kShadowFadeDistance) return false;
  const float fade = 1.0f - (d - r) / kShadowFadeDistance;
  if (fade < 0.0f) return false;

  // A parallel light gets an eye placed r back along its z axis from the node centre, with a 2r by
  // 2r by 4r box, so the whole sphere fits the view.
  if (light->lightType == eLightParallel) {
    const CVector forward(light->rotation.m[0][2], light->rotation.m[1][2], light->rotation.m[2][2]);
    light->position = node.centre - forward * r;
    light->nearClip = 0;
    light->size = CVector(2 * r, 2 * r, 4 * r);
    light->fallOff = 4 * r;
    light->computeWorldToLightMatrix(nullptr);
  } else if (light->lightType == eLightOmni) {
    const CVector toNode = node.centre - light->position;
    const float distance = toNode.length();
    light->orientation = delta2Orient(toNode);
    light->nearClip = distance;
    light->lightType = eLightSpot;
    light->focalLength = r > 0 ? 18.0f * distance / r : 18.0f;
    light->deriveSize();
    light->computeWorldToLightMatrix(nullptr);
  }
  // An invisible light still casts if its name is "moon", compared without case.
  if (!light->isVisible() && __qel_stricmp(light->name, "moon") != 0) return false;

  light->goboTexture = light->falloffTexture = nullptr;
  const int w = shadowTextureWidth(), h = shadowTextureHeight();
  CMini3D::setDefaultMaterialStates();
  CMini3D::beginRenderToTexture(0, 0);
  CMini3D::setNearFarClippingPlane(0.25f, 2550.0f);
  CMini3D::setWindow(0, 0, float(w), float(h));
  CMini3D::fogFlag = 0;
  CMini3D::beginScene();
  CMini3D::setViewPosition(CVector(0, 0, 0));
  CMini3D::setZoom(1.0f, eZoomMethod_Default);
  CMini3D::setViewOrientation(kZeroEulerAngles);
  CMini3D::setOrigin(CVector(0, 0, 0));
  CMini3D::disableClipping();
  CMini3D::setDestBlend(0);
  CMini3D::selectWhiteTexture(eTextureStage0);
  const int blend = CMini3D::blendFlag;
  CMini3D::blendFlag = 0;
  CMini3D::setAlphaRef(-1);
  // Given back by endRenderNodeShadowGen2 once the silhouette is finished.
  gSavedShadowColor = CMini3D::constantColorARGB;
  CMini3D::setARGB(0xff000000u);
  CMini3D::boxFill(0, 0, w - 1, h - 1);  // clears the silhouette
  CMini3D::polyFlag = 0;
  CMini3D::setAlphaRef(0);
  CMini3D::blendFlag = blend;

  // Grey scales with the fade: fade 1 gives 255 * 0.6 = 153, fade 0.4 gives 61.
  const uint32_t grey = uint32_t(255.0f * 0.6f * fade) & 0xFF;
  CMini3D::setARGB(0xff000000u | grey << 16 | grey << 8 | grey);
  CMini3D::setLightEnable(0);
  CMini3D::blendFlag = 0;
  CMini3D::polyFlag = 0;
  // The silhouette is plain grey. The projection before it (the previous
  // caster's) leaves the gobo blend on with this very texture on its stage,
  // so the next silhouette would be shaded by the texture it is drawn into.
  CMini3D::setMultiTextureBlend(0);
  light->setMini3dCamera(info.displayList);
  // In a non-zero projection mode the zoom is the caster's radius.
  if (CMini3D::projectionMode != 0) CMini3D::setZoom(r, eZoomMethod_Default);
  return true;
}

// Must follow a begin that returned true: it ends the render-to-texture begun there and restores
// the colour saved there.
void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo&) {
  CMini3D::enableClipping();
  const int w = shadowTextureWidth(), h = shadowTextureHeight();
  CMini3D::setARGB(0xff000000u);
  CMini3D::setAlphaRef(0);
  // Black edges, so the projection ends at the texture's border.
  CMini3D::boxFill(0, 0, w - 1, 0);
  CMini3D::boxFill(0, 0, 0, h - 1);
  // The bottom and right borders are two pixels thick (h-2 to h-1, w-2 to w-1), the top and left
  // one.
  CMini3D::boxFill(0, h - 2, w - 1, h - 1);
  CMini3D::boxFill(w - 2, 0, w - 1, h - 1);
  CMini3D::endScene();
  CMini3D::endRenderToTexture();
  CMini3D::setMultiTextureBlend(0);
  // These values are what the projection pass saves as the state to give back.
  CMini3D::polyFlag = 0xc0;
  CMini3D::setLightEnable(1);
  CMini3D::setProjectionMode(0);
  CMini3D::setARGB(gSavedShadowColor);
}

// The world set inside the light's box is drawn first, with the falloff texture on stage 8; then
// the other receiving nodes are drawn without it. With a zero source factor, each pass only scales
// what is already on screen.
void CBaseView::renderNodeShadowOnSetGen2(CBasicLightInfo* light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* mainScene) {
  CMini3D::beginScene();
  mainScene->visibility.setCameraToMini3D();
  CMini3D::setOrigin(CVector(0, 0, 0));
  CMini3D::setDefaultMaterialStates();
  CMini3D::setARGB(0xFFFFFFFFu);
  if (gDebugShadowMapsEnable) {
    CMini3D::setMultiTextureBlend(0);
    CMini3D::renderRenderTextureToScreen(0);
  }
  // Every value saved here is put back at the end of the pass.
  const int lighting = CMini3D::useLighting, fog = CMini3D::fogFlag, blend = CMini3D::blendFlag;
  const int src = CMini3D::srcBlend, dest = CMini3D::destBlendFlag, flags = CMini3D::polyFlag;
  // The multi-texture blend is saved before the pass turns the projection
  // on: saved after, the pass would give back its own gobo blend, and
  // whatever draws next (the HUD, the HOME menu) would project its textures
  // through the light.
  const int mtb = CMini3D::getMultiTextureBlend();
  CMini3D::setLightEnable(0);
  CMini3D::fogFlag = 0;
  CMini3D::blendFlag = 1;
  CMini3D::setDestBlend(3);
  CMini3D::setSrcBlend(eSrcBlend_Zero);
  light->setRenderState();
  CMini3D::disableTextureStage(eTextureStage0);
  // The silhouette is sampled as the projected texture on stage 35.
  CMini3D::selectRenderTexture(0, ETextureStage(kProjectedStage));
  CMini3D::texture(&shadowFalloffTexture, ETextureStage(kFalloffStage));
  CMini3D::polyFlag = 0xc0;
  CMini3D::setMultiTextureBlend(1);
  gPortalSet->renderSetWithinBox(light->worldBox, false);

  CMini3D::setMultiTextureBlend(1);
  SDisplayListCallbackInfo receivers;
  receivers.reset();
  receivers.mode = 11;
  receivers.displayList = info.displayList;
  receivers.view = info.view;
  receivers.scene = info.scene;
  CMini3D::disableTextureStage(ETextureStage(kFalloffStage));
  const CBoundingBox3D& reach = light->worldBox;
  // A receiver must be opaque and receive shadows, and must be neither the caster nor set
  // geometry.
  for (int i = 0; i < mainScene->sortedNodeCount; ++i) {
    CDisplayListNode& node = *mainScene->sortedNodes[i].node;
    if (&node == info.node) continue;  // the caster does not receive its own shadow
    if ((node.flags & (kNodeOpaque | kNodeReceivesShadows)) != (kNodeOpaque | kNodeReceivesShadows)) continue;
    if (node.flags & kNodeSetGeometry) continue;
    // The receiver's sphere box, within the light's reach and the view.
    const CVector r(node.radius, node.radius, node.radius);
    CBoundingBox3D box;
    box.min = CVector(std::max(node.centre.x - r.x, reach.min.x), std::max(node.centre.y - r.y, reach.min.y),
                      std::max(node.centre.z - r.z, reach.min.z));
    box.max = CVector(std::min(node.centre.x + r.x, reach.max.x), std::min(node.centre.y + r.y, reach.max.y),
                      std::min(node.centre.z + r.z, reach.max.z));
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) continue;
    CMini3D::setOrigin(CVector(0, 0, 0));
    // The receiver is skipped when setClipping refuses its box.
    if (!CMini3D::setClipping(box.min, box.max)) continue;
    drawNode(receivers, node, false);
  }
  CMini3D::setMultiTextureBlend(mtb);
  CMini3D::setTextureClamp(0, 0);
  CMini3D::endScene();
  CMini3D::polyFlag = flags;
  CMini3D::blendFlag = blend;
  CMini3D::setSrcBlend(ESourceBlend(src));
  CMini3D::setDestBlend(dest);
  CMini3D::fogFlag = fog;
  CMini3D::setLightEnable(lighting);
}

// No render target is used: the default spot gobo is projected straight down from 10 above the
// node's origin onto world set geometry only, not onto other nodes.
void CBaseView::renderCheapShadowGen2(SDisplayListCallbackInfo& info) {
  const CDisplayListNode& node = *info.node;
  CMini3D::setDefaultMaterialStates();
  textureStruct* gobo = nullptr;
  textureStruct* falloff = nullptr;
  CBasicLightInfo::getDefaultLightTextures(eLightSpot, gobo, falloff);
  if (gobo) CMini3D::texture(gobo, ETextureStage(kProjectedStage));
  CMini3D::setTextureClamp(3, kProjectedStage);
  const int fog = CMini3D::fogFlag, blend = CMini3D::blendFlag, lighting = CMini3D::useLighting;
  const int src = CMini3D::srcBlend, dest = CMini3D::destBlendFlag, flags = CMini3D::polyFlag;
  const uint32_t colour = CMini3D::constantColorARGB;
  CMini3D::fogFlag = 0;
  CMini3D::blendFlag = 1;
  CMini3D::setLightEnable(0);
  CMini3D::setTextureClamp(3, 0);

  const CVector p = node.origin + CVector(0, 10, 0);
  // Scale of the footprint, e.g. radius 8 gives s = 22.4 / 8 = 2.8, so the half-width is 2.5 at
  // depth 7 and about 7.1 at depth 20; a zero radius uses 1.
  const float s = node.radius > 0 ? 5.6f * 4.0f / node.radius : 1.0f;
  CMini3D::setDestBlend(3);
  CMini3D::setSrcBlend(eSrcBlend_Zero);
  CMini3D::setARGB(0x3fffffffu);
  CMini3D::setOmniLight(p, 5.0f, 0x3fffffffu);
  CMini3D::setOrigin(CVector(0, 0, 0));

  // Straight down from p: the squares at depths 7 and 20 bound the reach.
  CBoundingBox3D box;
  box.setEmpty();
  // The eight corners of the two squares give the box that limits which world geometry is drawn.
  for (float depth : {7.0f, 20.0f}) {
    const float half = depth / s;
    for (float sx : {-1.0f, 1.0f})
      for (float sz : {-1.0f, 1.0f}) box.add(CVector(p.x + sx * half, p.y - depth, p.z + sz * half));
  }
  // World to light: x and z scaled by s about p, depth measured down from p.
  float worldToLight[16] = {s, 0, 0, 0, 0, 0, -1, 0, 0, s, 0, 0, -p.x * s, -p.z * s, p.y, 1};
  // The near and far depths 7 and 20 match the squares that bound the box.
  CMini3D::setWorldToLightMatrix(worldToLight, nullptr, 7.0f, 20.0f);
  // The multi-texture blend is saved before the projection is switched on, and restored after the
  // world set is drawn.
  const int mtb = CMini3D::getMultiTextureBlend();
  CMini3D::polyFlag = 0xc0;
  CMini3D::setMultiTextureBlend(1);
  gPortalSet->renderSetWithinBox(box, false);
  CMini3D::setMultiTextureBlend(mtb);
  CMini3D::polyFlag = flags;
  CMini3D::setTextureClamp(0, 0);
  CMini3D::setSrcBlend(ESourceBlend(src));
  CMini3D::setDestBlend(dest);
  CMini3D::setARGB(colour);
  CMini3D::setLightEnable(lighting);
  CMini3D::blendFlag = blend;
  CMini3D::fogFlag = fog;
}
