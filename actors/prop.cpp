/*
 * Turns the placed prop into a registered entity class with six level properties, builds its
 * collision geoms and draws its model. Set-up caches the model, runs the actor base's set-up, then
 * builds one geom per collision part through createGeoms and addCollisionGeom and places them with
 * updateGeoms. After that every setPos records the old position in prevPos and re-places the
 * geoms. Drawing uses prevPos to give each display-list node a velocity and can turn the model
 * towards the first scene's viewer.
 */
#include "actors/prop.h"

#include <new>

#include "actors/actor_helpers.h"
#include "core/fatal.h"
#include "core/quaternion.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "physics/geomutil.h"
#include "render/display_list.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CProp::fileVersion = 1;
CEntityClassType CProp::registryEntry("CProp", &CProp::CreateFunc, &CProp::fileVersion, 1, &CActor::registryEntry,
                                      int(sizeof(CProp)), nullptr);

static_assert(sizeof(CVector) == 12, "collision mesh vertices are read with a 12-byte stride");

CEntity* CProp::CreateFunc() { return new (std::nothrow) CProp; }

CProp::CProp() { modelInstance.setModelName("placeholder.smf"); }

// The geom containers are deleted before the model's assets are released.
CProp::~CProp() {
  destroyGeoms();
  modelInstance.releaseAssets();
}

// The class is registered first, then takes its parent's properties before adding its own; it is
// exported to the script machine only when the machine is already running.
void CProp::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CProp", "CActor", -1);
}

void CProp::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CProp, modelInstance, eDataType_CModelInstance, "Model");
  DECLARE_ACTOR_PROPERTY(t, CProp, useCollisionParts, eDataType_bool, "Use collision parts");
  DECLARE_ACTOR_PROPERTY(t, CProp, m_bAllowConvexCollision, eDataType_bool, "Allow Convex Collision");
  DECLARE_ACTOR_PROPERTY(t, CProp, propFlags, eDataType_unsigned, "Flags");
  DECLARE_ACTOR_PROPERTY(t, CProp, renderInFarShadowMap, eDataType_bool, "Draw in far shadow map");
  DECLARE_ACTOR_PROPERTY(t, CProp, doNotMotionBlur, eDataType_bool, "Do not motion blur");
}

void CProp::destroyGeoms() {
  // Each container is deleted and the count set to zero, so a second call finds nothing to free.
  for (int i = 0; i < collisionGeoms.n(); ++i) delete collisionGeoms[i];
  collisionGeoms.n(0);
}

bool CProp::setup(String& error, CStrList& warnings) {
  // Set-up may run again on the same prop, so geoms from an earlier run are dropped before new
  // ones are built.
  destroyGeoms();
  if (!modelInstance.cache(error, warnings)) return false;
  if (!CActorBase::setup(error, warnings)) return false;
  // The flags are replaced outright; the collision bit returns only when the geoms were both built
  // and placed.
  flags = eFlag_Enabled;
  setBoundingBox(modelInstance.getBoundingBox());
  if (useCollisionParts) {
    if (!createGeoms(error, warnings)) {
      // Still drawn, just not collidable; the reason stays in `error`.
      useCollisionParts = false;
      destroyGeoms();
    } else if (!updateGeoms()) {
      error = "Cannot update collision geoms for prop.";
      return false;
    } else {
      flags |= eFlag_Collision;
    }
  }
  // Starting with prevPos equal to pos makes the first drawn velocity zero.
  prevPos = pos;
  return true;
}

bool CProp::createGeoms(String& error, CStrList& warnings) {
  const CModel* model = modelInstance.getModelPtr();
  if (!model || model->collisionPartCount < 1) {
    error.printf("Model '%s' does not have any collision parts. Turn off 'Use Collision Parts' flag.",
                 modelInstance.modelName);
    return false;
  }
  collisionGeoms.n(model->collisionPartCount);
  // Every slot is nulled before any is filled, so when a part fails midway the later slots hold
  // null and destroyGeoms in setup deletes only the containers that were built.
  for (int i = 0; i < collisionGeoms.n(); ++i) collisionGeoms[i] = nullptr;
  for (int i = 0; i < collisionGeoms.n(); ++i) {
    collisionGeoms[i] = addCollisionGeom(i, error, warnings);
    if (!collisionGeoms[i]) return false;
  }
  return true;
}

CGeomContainer* CProp::addCollisionGeom(int index, String& error, CStrList&) {
  const CModel* model = modelInstance.getModelPtr();
  if (index < 0 || !model || index >= model->collisionPartCount) return nullptr;
  // Collision parts are numbered after the model's drawn parts: with 10 drawn parts, collision
  // index 2 is model part 12.
  const int part = model->partCount() + index;
  const char* partName = model->partName(part);

  SGeomInfo info;
  info.setDefaults();
  info.analyzePartName(partName);
  // A part name that names no shape gets a box, and a convex hull is turned into a box unless
  // convex collision is allowed.
  if (info.type == eGeomTypeNone) info.type = eGeomTypeBox;
  if (info.type == eGeomTypeConvexHull && !m_bAllowConvexCollision) info.type = eGeomTypeBox;

  CBoundingBox3D box = model->getPartBoundingBox(part);
  for (int a = 0; a < 3; ++a) {
    const float extent = box.max[a] - box.min[a];
    // Thin axes grow equally on both sides, keeping the centre: an extent of 0.1 ft grows by 0.2
    // ft at each end, giving 0.5 ft.
    if (extent < kMinGeomExtent) {
      const float grow = (kMinGeomExtent - extent) * 0.5f;
      box.min[a] -= grow;
      box.max[a] += grow;
    }
  }

  CGeomContainer* container = new (std::nothrow) CGeomContainer;
  if (!container) GTFO("CProp::addCollisionGeom - Out of memory");
  char message[256] = {};
  CVector centre;
  bool built = false;
  if (info.type == eGeomTypeConvexHull) {
    const CCollisionMesh* mesh = model->getCollisionPartByIndex(index);
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty()) {
      error.printf("CProp::addCollisionGeom(%s): NULL collision mesh for part %s", modelInstance.modelName, partName);
      delete container;
      return nullptr;
    }
    // The hull is built from the part's collision mesh, reading positions from each 12-byte
    // CVector, and the container is set up only if that analysis succeeds.
    built = info.analyzeMesh(&mesh->vertices[0].x, mesh->vertexCount, int(sizeof(CVector)), mesh->indices.data(),
                             mesh->triangleCount, message, int(sizeof message)) &&
            container->setup(1, &info, nullptr, kConvexMass, kGeomCategoryBits, kGeomCollideBits, centre, message,
                             int(sizeof message));
  } else {
    // A primitive keeps the default material: only hulls take the name's surface word.
    built = container->setup(static_cast<CModel*>(nullptr), nullptr, 0.0f, info.type, box, kGeomCategoryBits,
                             kGeomCollideBits, centre, message, int(sizeof message));
  }
  // Either build path ends here on failure, so the container never leaks and the message names the
  // part.
  if (!built) {
    delete container;
    error.printf("CProp::addCollisionGeom: %s - part: %s", message, partName);
    return nullptr;
  }
  container->setActor(this);
  return container;
}

bool CProp::updateGeoms() {
  const CModel* model = modelInstance.getModelPtr();
  if (!model) return true;
  const CXForm actorToWorld = xformFromColumnRotation(pos, rotation);
  for (int i = 0; i < collisionGeoms.n(); ++i) {
    const int part = model->partCount() + i;
    const CXForm partToWorld = model->getPartToWorldMatrix(part, modelInstance.currentFrame) * actorToWorld;
    const CBoundingBox3D box = model->getPartBoundingBox(part);
    // Each geom sits at the centre of its part's box taken to world space through the part's
    // matrix at the current animation frame and the actor's transform. The widening in
    // addCollisionGeom is symmetric, so this centre matches the geom's.
    collisionGeoms[i]->setPosition(partToWorld.transform((box.min + box.max) * 0.5f));
    collisionGeoms[i]->setRotation(columnRotationOf(partToWorld));
  }
  return true;
}

void CProp::setPos(const CVector* position, const CMatrix* newRotation) {
  // The old position must be saved before the base moves the actor, or the node velocity would
  // read zero.
  prevPos = pos;
  CActorBase::setPos(position, newRotation);
  if (useCollisionParts) updateGeoms();
}

void CProp::warpTo(const CVector& position, const CMatrix& newRotation) { setPos(&position, &newRotation); }

void CProp::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  if (!useCollisionParts) return;
  for (int i = 0; i < collisionGeoms.n(); ++i) {
    if (enabled)
      collisionGeoms[i]->enable();
    else
      collisionGeoms[i]->disable();
  }
}

bool CProp::collideWithMe(CCollisionInfo& query) {
  if (useCollisionParts) return collideWithMyModelCollisionMeshes(query, modelInstance);
  return CActor::collideWithMe(query);
}

CDisplayListNode* CProp::addPropToDisplayList(CDisplayList& list) {
  if (!modelInstance.getModelPtr()) return nullptr;
  int nodeFlags = modelInstance.getDisplayListFlags();
  // Without flag bit 1 the node never casts shadows; with it, shadows are added only for an opaque
  // node on an actor whose castShadows is set.
  if (!(propFlags & 1))
    nodeFlags &= ~kNodeCastsShadows;
  else if ((nodeFlags & kNodeOpaque) && castShadows)
    nodeFlags |= kNodeCastsShadows;
  if (renderInFarShadowMap) nodeFlags |= 0x4000;
  if (doNotMotionBlur) nodeFlags |= 0x8000;

  CMatrix facing = rotation;
  // Flag bits 2 and 4 turn the heading and the pitch towards the first scene's view position. An
  // axis whose bit is clear keeps the prop's own angle, and bank is always zero.
  if ((propFlags & 6) && list.sceneCount > 0 && list.scenes) {
    CEulerAngles toViewer = delta2Orient(list.scenes[0].visibility.viewPosition - pos);
    if (!(propFlags & 2)) toViewer.heading = orient.heading;
    if (!(propFlags & 4)) toViewer.pitch = orient.pitch;
    toViewer.bank = 0.0f;
    rotationFromAngles(toViewer, facing);
  }
  list.instance(pos, facing);
  // Only the flags that survive culling of the local box are passed on; an empty result adds no
  // node.
  const int surviving = list.checkBox(localBox, nodeFlags);
  CDisplayListNode* opaque = nullptr;
  CDisplayListNode* transparent = nullptr;
  if (surviving & 0x807) {
    // A zero frame time would give no meaningful speed: the node then reads still.
    const float dt = gameBaseFrameTime();
    // Moving 1 ft during a 1/30 s frame gives a speed of 30 ft/s.
    const CVector velocity = dt > 0.0f ? (pos - prevPos) * (1.0f / dt) : CVector(0, 0, 0);
    SModelRenderOptions options;
    options.setDefaults();
    if (surviving & kNodeOpaque) {
      options.renderOpaque = true;
      options.renderTransparent = false;
      // Each pass is given the surviving flags without the other pass's bit, so one node holds
      // only opaque or only transparent geometry.
      opaque = modelInstance.addToDisplayListNoTrivialReject(list, surviving & ~kNodeTransparent, this, options);
      if (opaque) opaque->spareVector = velocity;
    }
    if (surviving & kNodeTransparent) {
      options.renderOpaque = false;
      options.renderTransparent = true;
      transparent = modelInstance.addToDisplayListNoTrivialReject(list, surviving & ~kNodeOpaque, this, options);
      if (transparent) transparent->spareVector = velocity;
    }
    if (opaque && transparent) opaque->chainedNode = transparent;
  }
  // This restores the instance transform set before the cull, and it runs on every path after it.
  list.instanceRestore();
  return opaque ? opaque : transparent;
}
