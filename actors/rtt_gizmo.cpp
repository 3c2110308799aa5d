/*
 * Makes a level actor into a camera that renders the scene into a render texture for actors that
 * refer to it, and keeps a global manager of such cameras. A gizmo joins the manager when its
 * first reference is added and leaves it when it is disabled or destroyed. Each frame
 * addScenesToDisplayList picks the first registered gizmo that qualifies and appends one
 * render-to-texture scene for it. That scene gets a lens from the gizmo's own settings or from the
 * main view, a window inset by the border, and a frustum clipped to the world bounds. The script
 * setters switch the gizmo's own lens values on and off through `settings` bits.
 */
#include "actors/rtt_gizmo.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "core/convex_polyhedron.h"
#include "core/fatal.h"
#include "framework/script_vm.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "world/portal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CRTTGizmo::fileVersion = 1;
CEntityClassType CRTTGizmo::registryEntry("CRTTGizmo", &CRTTGizmo::CreateFunc, &CRTTGizmo::fileVersion, 1,
                                          &CActor::registryEntry, int(sizeof(CRTTGizmo)), nullptr);

CRTTGizmoManager theRTTGizmoManager;
CRTTGizmoManager* gRTTGizmoManager = &theRTTGizmoManager;

namespace {
// With this factor a focal length of 18 gives zoom 1 and a focal length of 36 gives zoom 2.
constexpr float kInverse18 = 0.0555556f;
constexpr float kFourByThree = 1.3333334f;
}  // namespace

CEntity* CRTTGizmo::CreateFunc() { return new (std::nothrow) CRTTGizmo; }

void CRTTGizmo::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CRTTGizmo", "CActor", -1);
}

void CRTTGizmo::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CRTTGizmo, zoom, eDataType_float, "Zoom");
  DECLARE_ACTOR_PROPERTY(t, CRTTGizmo, focalLength, eDataType_float, "Focal length");
  DECLARE_ACTOR_PROPERTY(t, CRTTGizmo, farClip, eDataType_float, "Far clip plane");
  DECLARE_ACTOR_PROPERTY(t, CRTTGizmo, nearClip, eDataType_float, "Near clip plane");
  DECLARE_ACTOR_PROPERTY(t, CRTTGizmo, fov, eDataType_float, "FOV");
  DECLARE_ACTOR_PROPERTY(t, CRTTGizmo, aspect, eDataType_float, "Aspect ratio");
}

// Leaving the manager here keeps the manager's arrays from holding a pointer to a destroyed gizmo.
CRTTGizmo::~CRTTGizmo() { theRTTGizmoManager.removeGizmo(this); }

bool CRTTGizmo::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  restOnActorValid = false;
  // The gizmo neither collides nor is processed; it is only enabled and given a fixed
  // half-foot-wide box, 2 ft tall.
  flags = (flags & ~uint32_t(eFlag_Collision | eFlag_Processable)) | eFlag_Enabled;
  setBoundingBox(CBoundingBox3D{{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 2.0f}});
  return true;
}

void CRTTGizmo::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  // A gizmo is registered only while it is both enabled and referenced by at least one actor.
  if (enabled && referenceCount >= 1) theRTTGizmoManager.addGizmo(this);
  else theRTTGizmoManager.removeGizmo(this);
}

void CRTTGizmo::addActorReference(CActor* actor, bool skipVisibilityTest) {
  // Duplicate references are ignored, and references past kMaxReferences are silently dropped. The
  // first reference registers the gizmo.
  for (int i = 0; i < referenceCount; ++i)
    if (references[i] == actor) return;
  if (referenceCount >= kMaxReferences) return;
  references[referenceCount++] = actor;
  if (referenceCount == 1) theRTTGizmoManager.addGizmo(this);
  // Skipping the visibility test holds only while there is exactly one reference; a second
  // reference clears it for good.
  if (skipVisibilityTest) settings |= kSkipVisibilityTest;
  if (referenceCount > 1) settings &= ~kSkipVisibilityTest;
}

void CRTTGizmo::vSetOwnFocalLength(float f) {
  // A positive value sets the focal length and its matching zoom. Zero or less returns to the
  // default zoom and stores -1 as "unset".
  if (f > 0.0f) {
    focalLength = f;
    zoom = f * kInverse18;
    settings |= kOwnFocalLength;
  } else {
    settings &= ~kOwnFocalLength;
    zoom = kDefaultZoom;
    focalLength = -1.0f;
  }
}

void CRTTGizmo::vSetOwnFOV(float f) {
  if (f > 0.0f) {
    fov = f;
    settings |= kOwnFOV;
  } else {
    settings &= ~kOwnFOV;
    fov = -1.0f;
  }
}

void CRTTGizmo::vUseDerivedAspectRatio(bool on) {
  if (on) settings |= kDerivedAspect;
  else settings &= ~kDerivedAspect;
}

// A value of zero or less clears the own-aspect bit and stores -1, so addScenesToDisplayList falls
// back to a derived or view aspect.
void CRTTGizmo::vSetOwnAspectRatio(float a) {
  if (a > 0.0f) {
    aspect = a;
    settings |= kOwnAspect;
  } else {
    settings &= ~kOwnAspect;
    aspect = -1.0f;
  }
}

// A value of zero or less restores the default near clip instead of storing -1, so the field
// always holds a usable distance.
void CRTTGizmo::vSetOwnNearClip(float n) {
  if (n > 0.0f) {
    nearClip = n;
    settings |= kOwnNearClip;
  } else {
    settings &= ~kOwnNearClip;
    nearClip = kDefaultNearClip;
  }
}

void CRTTGizmo::vSetOwnFarClip(float f) {
  if (f > 0.0f) {
    farClip = f;
    settings |= kOwnFarClip;
  } else {
    settings &= ~kOwnFarClip;
    farClip = kDefaultFarClip;
  }
}

void CRTTGizmo::vSetNoRenderSetting(bool on) {
  if (on) settings |= kNoRender;
  else settings &= ~kNoRender;
}

void CRTTGizmo::vSetClearToColor(int colour) {
  // The colour is stored as raw bits, and any call turns clearing on; no setter shown here turns
  // it off.
  clearColour = uint32_t(colour);
  settings |= kClearToColor;
}

void CRTTGizmo::vSetBorderSize(float s) {
  if (s < 0.0f) GTFO("Border size must be >= 0.0f");
  if (s > 1.0f) GTFO("Border size must be <= 1.0f");
  borderSize = s;
}

void CRTTGizmo::vSetBorderSizeOffsets(float x, float y) {
  if (x < 0.0f || y < 0.0f) GTFO("Border size offsets must be >= 0.0f");
  if (x > 1.0f || y > 1.0f) GTFO("Border size offsets must be <= 1.0f");
  // Each offset plus the border may not pass 1: with a border of 0.2, an offset of 0.9 is refused.
  if (x + borderSize > 1.0f || y + borderSize > 1.0f) GTFO("Border size and offsets are relative (0.0 - 1.0f MAX!");
  borderOffsetX = x;
  borderOffsetY = y;
}

// ---- manager ----

void CRTTGizmoManager::addGizmo(CRTTGizmo* gizmo) {
  for (int i = 0; i < gizmoCount; ++i)
    if (gizmos[i] == gizmo) return;
  // Once kMaxGizmos gizmos are registered, later ones are silently not added.
  if (gizmoCount >= kMaxGizmos) return;
  gizmos[gizmoCount++] = gizmo;
}

void CRTTGizmoManager::removeGizmo(CRTTGizmo* gizmo) {
  for (int i = 0; i < gizmoCount; ++i) {
    if (gizmos[i] != gizmo) continue;
    // Later entries shift down, so the registration order (and so which gizmo is picked first) is
    // kept.
    for (int j = i + 1; j < gizmoCount; ++j) gizmos[j - 1] = gizmos[j];
    gizmos[--gizmoCount] = nullptr;
    break;
  }
  // Forgetting the chosen gizmo keeps chosen[0] from pointing at one that has left.
  if (chosenCount > 0 && chosen[0] == gizmo) chosenCount = 0, chosen[0] = nullptr;
}

void CRTTGizmoManager::setupSpecialTextures() {
  // No slot is taken when using it would bring the count to kMaxRenderTextures or past it;
  // textureIndex -1 then stops all rendering to texture.
  if (gSpecialTextures.renderTextureCount + 1 >= kMaxRenderTextures) {
    textureIndex = -1;
    return;
  }
  textureIndex = gSpecialTextures.renderTextureCount;
  gSpecialTextures.renderTextureSize[textureIndex][0] = kTextureSize;
  gSpecialTextures.renderTextureSize[textureIndex][1] = kTextureSize;
  gSpecialTextures.renderTextureWord[textureIndex] = 0;
  gSpecialTextures.renderTextureCount = textureIndex + 1;
}

void CRTTGizmoManager::reset() {
  // Gizmos lose their texture index before the list is cleared, so none keeps pointing at the
  // texture.
  for (int i = 0; i < gizmoCount; ++i) gizmos[i]->renderTextureIndex = -1;
  for (CRTTGizmo*& g : gizmos) g = nullptr;
  gizmoCount = 0;
  chosenCount = 0;
  chosen[0] = nullptr;
}

bool CRTTGizmoManager::qualifies(CRTTGizmo* gizmo, CDisplayList& list) const {
  if (gizmo->settings & CRTTGizmo::kNoRender) return false;
  // A far clip that is not positive, NaN included, never renders.
  if (!(gizmo->farClip > 0.0f)) return false;
  if (gizmo->referenceCount <= 1 && (gizmo->settings & CRTTGizmo::kSkipVisibilityTest)) return true;
  // Without a portal set or a main scene there is nothing to cull against, so the gizmo qualifies.
  // Otherwise one reference failing the cull test is enough to disqualify it.
  if (!gPortalSet || list.sceneCount < 1) return true;
  for (int i = 0; i < gizmo->referenceCount; ++i) {
    const CActor* r = gizmo->references[i];
    const CVector half = (r->localBox.max - r->localBox.min) * 0.5f;
    if (gPortalSet->cullOrientedBoxWithPortalVisibility(r->worldCenter, r->rotation, half, r->boundingRadius,
                                                        list.scenes[0].visibility))
      return false;
  }
  return true;
}

int CRTTGizmoManager::addScenesToDisplayList(CDisplayList& list) {
  chosenCount = 0;
  chosen[0] = nullptr;
  // Every gizmo's texture index is cleared each frame, so only the one that gets a scene holds the
  // texture afterwards. Only the first qualifying gizmo in registration order is chosen.
  for (int i = 0; i < gizmoCount; ++i) {
    CRTTGizmo* gizmo = gizmos[i];
    gizmo->renderTextureIndex = -1;
    if (chosenCount == 0 && qualifies(gizmo, list)) chosen[chosenCount++] = gizmo;
  }
  // Without a texture there is nothing to render into; without a free scene
  // slot there is nowhere to put it.
  if (chosenCount == 0 || textureIndex < 0 || textureIndex >= kMaxRenderTextures) return 0;
  if (list.sceneCount >= CDisplayList::kMaxScenes || !list.scenes) return 0;
  CRTTGizmo* gizmo = chosen[0];

  CDisplayListScene& scene = list.scenes[list.sceneCount];
  scene.reset();
  scene.kind = 4;
  scene.renderToTextureGizmo = gizmo;
  const float W = float(gSpecialTextures.renderTextureSize[textureIndex][0]);
  const float H = float(gSpecialTextures.renderTextureSize[textureIndex][1]);

  // The border is measured from the texture edge: an offset of 0.1 and a border of 0.2 put the
  // window 0.3·W in from each side, leaving a width of 0.4·W.
  const float bx = W * (gizmo->borderOffsetX + gizmo->borderSize);
  const float by = H * (gizmo->borderOffsetY + gizmo->borderSize);
  if (bx > W || by > H) GTFO("Border size too large (%f, %f)!", double(bx), double(by));

  // The level's lens becomes the gizmo's own from the next frame on.
  const uint32_t settings = gizmo->settings;
  if (!(settings & CRTTGizmo::kOwnFocalLength) && gizmo->focalLength > 0.0f) gizmo->vSetOwnFocalLength(gizmo->focalLength);
  if (!(settings & CRTTGizmo::kOwnFOV) && gizmo->fov > 0.0f) gizmo->vSetOwnFOV(gizmo->fov);
  if (!(settings & CRTTGizmo::kOwnAspect) && gizmo->aspect > 0.0f) gizmo->vSetOwnAspectRatio(gizmo->aspect);

  const CBaseView* view = list.view;
  float zoom;
  // A focal length of 36 gives zoom 2, and a FOV of π/2 radians gives 1/tan(π/4) = 1.
  if (settings & CRTTGizmo::kOwnFocalLength) zoom = gizmo->focalLength / 18.0f;
  else if (settings & CRTTGizmo::kOwnFOV) zoom = 1.0f / std::tan(0.5f * gizmo->fov);
  else zoom = (view ? view->fieldOfView : 18.0f * CRTTGizmo::kDefaultZoom) / 18.0f;

  float aspect;
  if (settings & CRTTGizmo::kOwnAspect) {
    aspect = gizmo->aspect;
  } else if (settings & CRTTGizmo::kDerivedAspect) {
    aspect = W / H;
  } else {
    // With no view the window is taken as 640×480, which is 4:3. A 1920×1080 view has an aspect of
    // about 1.78, so zoom is scaled by 1.333/1.778 = 0.75.
    const float vw = view ? view->window[2] - view->window[0] : 640.0f;
    const float vh = view ? view->window[3] - view->window[1] : 480.0f;
    aspect = vh > 0.0f ? vw / vh : kFourByThree;
    // Wider than 4:3: keep the vertical field of a 4:3 view.
    if (aspect > kFourByThree) zoom *= kFourByThree / aspect;
  }

  CPortalVisibility& vis = scene.visibility;
  vis.setProjection(0, zoom, zoom * aspect, gizmo->nearClip, gizmo->farClip);
  vis.setWindow(bx, by, W - 2.0f * bx, H - 2.0f * by);
  const CVector viewPos = gizmo->getViewPos(list);
  vis.setView(viewPos, gizmo->getViewOrient(list));
  vis.setVisPos(viewPos);
  vis.setClipRegion2D(bx, by, W - bx, H - by);

  CConvexPolyhedron frustum;
  vis.get3DClipVolumeFromViewFrustum(&frustum, false);
  // A frustum that misses the portal set's bounds gives no scene, and neither does one the clip
  // volume cannot be built from.
  if (gPortalSet) {
    CClipVolume worldBox;
    worldBox.setToBox(gPortalSet->setBounds);
    if (!frustum.intersectClipVolume(worldBox)) return 0;
  }
  if (!vis.clipVolume.setup(frustum)) return 0;

  gizmo->renderTextureIndex = textureIndex;
  const CMatrix& m = gizmo->rotation;
  // The normal is the third column of the gizmo's rotation. The distance puts the plane through
  // the gizmo's position, so a point p lies on it when n·p + d = 0.
  gizmo->clipPlaneNormal = CVector(m.m[0][2], m.m[1][2], m.m[2][2]);
  gizmo->clipPlaneDistance = -dotProduct(gizmo->clipPlaneNormal, gizmo->pos);
  return 1;
}
