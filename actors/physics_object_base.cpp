// CPhysicsObjectBase: registration, set-up from the definition, the body and
// its geoms, waking, processing and sounds, collision queries, drawing and
// the script natives.
#include "actors/physics_object_base.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/scratch_memory.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/collision_std.h"
#include "physics/geomutil.h"
#include "physics/physics.h"
#include "physics/physics_joint.h"
#include "physics/physics_object_def.h"
#include "physics/physics_object_props.h"
#include "physics/primitive_cylinder.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CPhysicsObjectBase::fileVersion = 1;
CEntityClassType CPhysicsObjectBase::registryEntry("CPhysicsObjectBase", nullptr, &CPhysicsObjectBase::fileVersion, 1,
                                                   &CActor::registryEntry, int(sizeof(CPhysicsObjectBase)),
                                                   &NetCPhysicsObjectBase_networkPropertyList);

// Objects whose wake-up is put off while a CDeferWakes is alive; wakeUpNow at 1 means wakeUp
// activates the body at once.
CPhysicsObjectBase* CPhysicsObjectBase::wakeUpList[kWakeUpListSize] = {};
int CPhysicsObjectBase::wakeUpCount = 0;
uint8_t CPhysicsObjectBase::wakeUpNow = 1;
int CPhysicsObjectBase::nextTransientID = 0;
// While set, setupDefinition takes geoms for breaking components from this object instead of
// creating new ones.
CPhysicsObjectBase* CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;

namespace {

// Copies the 3x3 rotation into rows of four floats with a zero fourth entry, the layout
// BodySetRotation takes; fromBodyRotation reads back with the same four-float stride.
void toBodyRotation(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

CMatrix fromBodyRotation(const float* R) {
  CMatrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = R[4 * r + c];
  return m;
}

// Only these shapes can become the rolling part; geomRadius returns 0 for any other type.
bool roundShape(int type) {
  return type == eGeomTypeSphere || type == eGeomTypeCapsule || type == eGeomTypeCylinder;
}

float geomRadius(dxGeom* geom, int type) {
  float radius = 0.0f, length = 0.0f;
  switch (type) {
    case eGeomTypeSphere:
      return GeomSphereGetRadius(geom);
    case eGeomTypeCapsule:
      GeomCapsuleGetParams(geom, &radius, &length);
      return radius;
    case eGeomTypeCylinder: {
      dxGeom* convex = nullptr;
      // The convex geom pointer the cylinder query also returns is not used here.
      GeomCylinderGetParams(geom, &radius, &length, &convex);
      return radius;
    }
    default:
      return 0.0f;
  }
}

// A null material counts as opaque.
bool translucent(const CMaterial* m) {
  return m && (m->alphaMode == 8 || m->blendMode == 1 || m->blendMode == 2 || m->blendMode == 3);
}

// The user data of a fading node: the node's own callback and data, then the alpha.
struct SPhysicsObjectChainData {
  SDisplayListChainData chain;
  float alpha;
};

}  // namespace

// ---- registration -------------------------------------------------------------------------

CNetEntityClassType NetCPhysicsObjectBase_networkPropertyList;

// Properties are registered whether or not the VM is up, but the class and its natives are
// exported only when it is.
void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CPhysicsObjectBase", "CActor", -1);
  initClass_IMPL();
}

void CPhysicsObjectBase::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CPhysicsObjectBase, definitionName, eDataType_String, "Definition");
  DECLARE_ACTOR_PROPERTY(t, CPhysicsObjectBase, goTransparent, eDataType_bool, "Should we go transparent");
  DECLARE_ACTOR_PROPERTY(t, CPhysicsObjectBase, renderInFarShadowMap, eDataType_bool, "Render in far shadow map");
  DECLARE_ACTOR_PROPERTY(t, CPhysicsObjectBase, blockLineOfSight, eDataType_bool, "Should we block Line of sight");
  DECLARE_ACTOR_PROPERTY(t, CPhysicsObjectBase, breakEvent, eDataType_CEventCommand, "On break event");
  // The MovementData row is network-only: it is flagged not written to level files and
  // synchronized, and it maps onto the movementData member.
  CEntityProperty* dataset =
      t.add(R::eDataType_netOnly, "NULL", "MovementData", offsetof(CPhysicsObjectBase, movementData), true,
            int(sizeof(CNetVar_MovementData)));
  dataset->setFlag(R::eFlag_notWritten, true);
  dataset->setFlag(R::eFlag_synchronized, true);

  CNetEntityClassType& net = NetCPhysicsObjectBase_networkPropertyList;
  // Counts are reset before the single entry is added, so running initProperties again does not
  // add a second entry.
  net.count = 0;
  net.rpcCount = 0;
  net.classType = &t;
  // The one synchronized property sends unreliably, with threshold 0 and priority -1, using the
  // MovementData callbacks for send, receive, packing and interpolation.
  CSynchronizedProperty& p = net.properties[net.count++];
  p.index = dataset->index;
  p.offset = dataset->offset;
  p.owner = &t;
  p.reliable = false;
  p.send = CPhysicsObjectBase_MovementData_send;
  p.receive = CPhysicsObjectBase_MovementData_recv;
  p.shouldUpdate = CPhysicsObjectBase_MovementData_shouldUpdate;
  p.interpolate = CPhysicsObjectBase_MovementData_interp;
  p.pack = CPhysicsObjectBase_MovementData_pack;
  p.unpack = CPhysicsObjectBase_MovementData_unpack;
  p.threshold = 0.0f;
  p.priority = -1;

  // Position and orientation travel inside the dataset rather than on their own.
  for (uintptr_t member : {uintptr_t(offsetof(CActorBase, pos)), uintptr_t(offsetof(CActorBase, orient))}) {
    // Each matching row is flagged netReplaced and given the dataset's index, so it travels inside
    // MovementData; a member with no row is skipped.
    if (CEntityProperty* row = t.findPropertyByOffset(member)) {
      row->setFlag(R::eFlag_netReplaced, true);
      row->index = dataset->index;
    }
  }
}

// ---- construction -------------------------------------------------------------------------

CPhysicsObjectBase::CPhysicsObjectBase() { setDefaults(); }

CPhysicsObjectBase::~CPhysicsObjectBase() {
  // A destroyed object must not be woken by a pass that listed it.
  for (int i = 0; i < wakeUpCount; ++i)
    if (wakeUpList[i] == this) wakeUpList[i] = nullptr;
  // Clearing the static pointer keeps a later setup from taking geoms from a freed object.
  if (transferGeomsFromParentDuringSetup == this) transferGeomsFromParentDuringSetup = nullptr;
  // Joints, geoms and the body are released last, after the shared lists no longer name this
  // object.
  freeSimStuff();
}

void CPhysicsObjectBase::setDefaults() {
  createStatus = kCreateStatusEnabled;
  hitPoints = 0.0f;
  deathTimer = 0.0f;
  rollTimer = 0.0f;
  impactCooldown = 0.0f;
  linearImpulse.zero();
  angularImpulse.zero();
  forgetFrameVelocities();
  centerOfMassOffset.zero();
  lockFlags = 0;
  // A recycled transient comes back alive; its saved state must not say otherwise.
  dieCalled = 0;
  rollingPart = -1;
  contactState = 0;
  clearSounds();
  goTransparent = true;
  renderInFarShadowMap = false;
  blockLineOfSight = false;
  // These bits are read when setupDefinition creates geoms, so changes made before setup reach
  // every new geom.
  categoryBits = kDefaultCategoryBits;
  collideBits = kDefaultCollideBits;
}

void CPhysicsObjectBase::clearSounds() {
  impactInstance.release();
  slideLoopInstance.release();
  rollLoopInstance.release();
  rollStopInstance.release();
  slideStopInstance.release();
}

// ---- record look-ups -----------------------------------------------------------------------

const CPhysicsObjectProperties* CPhysicsObjectBase::definitionProperties(const CPhysicsObjectDefinition* d) {
  // The result is null when there is no definition, no file, or an index outside the file's
  // property list; callers treat null as having no properties.
  if (!d || !d->file) return nullptr;
  const int i = d->propertiesIndex;
  return i >= 0 && i < d->file->properties.n() ? &d->file->properties[i] : nullptr;
}

const CPhysicsObjectProperties* CPhysicsObjectBase::objectProperties() const { return definitionProperties(definition); }

// An out-of-range component, or a component whose index is out of range, falls back to the
// object's own properties.
const CPhysicsObjectProperties* CPhysicsObjectBase::componentProperties(int component) const {
  if (!definition || !definition->file || component < 0 || component >= definition->components.n())
    return objectProperties();
  const int i = definition->components[component].propertiesIndex;
  if (i < 0 || i >= definition->file->properties.n()) return objectProperties();
  return &definition->file->properties[i];
}

// ---- set-up --------------------------------------------------------------------------------

bool CPhysicsObjectBase::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // A non-empty name loads a definition and replaces any set earlier; a failed load ends setup
  // with the loader's error.
  if (!definitionName.isEmpty()) {
    definition = getPhysicsObjectDefinition(definitionName, error, warnings);
    if (!definition) return false;
  }
  if (!definition) {
    // Neither a file name nor a definition handed over (a chunk gets one).
    error = "CPhysicsObjectBase::setup - no physics object definition";
    return false;
  }
  // Collision is set before setupDefinition, whose part statuses then decide which geoms stay
  // enabled.
  flags |= eFlag_Collision;
  if (!setupDefinition(error)) return false;
  if (!breakEvent.setup(error)) return false;
  // needsToProcess reads rollingPart, which setupDefinition has just recomputed, so this must
  // follow it.
  if (needsToProcess())
    flags |= eFlag_Processable;
  else
    flags &= ~uint32_t(eFlag_Processable);
  // The body starts disabled and stays so until wakeUp or the physics world activates it.
  if (body) BodyDisable(body);
  sendTimer = 0.0f;
  return true;
}

void CPhysicsObjectBase::freeSimStuff() {
  // Joints go first because they attach to the body destroyed below; null geom slots, such as
  // those handed to a piece, are skipped.
  for (int i = 0; i < kMaxJoints; ++i) destroyJoint(i);
  for (int i = 0; i < childGeoms.n(); ++i)
    if (childGeoms[i]) GeomDestroy(childGeoms[i]);
  childGeoms.n(0);
  logicalPartStatus.n(0);
  if (body) {
    BodyDestroy(body);
    body = nullptr;
  }
}

bool CPhysicsObjectBase::setupDefinition(String& error) {
  // Earlier sim state is freed first, so setting up again does not leak the previous body or
  // geoms.
  freeSimStuff();
  CPhysicsObjectDefinition& d = *definition;
  if (d.collisionParts.n() == 0) {
    error.printf("Object '%s' doesn't have any geoms.  For now, we require every chunk to have a collision part",
                 static_cast<const char*>(d.name));
    return false;
  }
  damageAccumulator = 0.0f;
  const CPhysicsObjectProperties* props = objectProperties();
  // The body and each geom carry this object as actor and notify context, which the static
  // callbacks cast back.
  body = BodyCreate(gPhysics->mainWorld);
  BodySetActor(body, this);
  BodySetNotifyContext(body, this);
  BodySetGravityScale(body, props ? props->gravityScale : 1.0f);
  BodySetNotifyMovedCallback(body, &bodyMovedCallback);
  BodySetDerivativeCallback(body, &derivativeCallback);
  // The body flag is set only when the object properties carry kModeBodyFlag.
  if (props && (props->flags & kModeBodyFlag)) body->flags |= 0x100;
  centerOfMassOffset.zero();

  const int partCount = d.collisionParts.n();
  childGeoms.n(partCount);
  for (int i = 0; i < partCount; ++i) childGeoms[i] = nullptr;
  // The loop below may pick a rolling part, but enableBodyAndGeoms (via updatePartStatus) resets
  // it to -1 and picks again from the geoms that stay enabled.
  rollingPart = -2;
  float bestRadius = 0.0f;
  CPhysicsObjectBase* parent = transferGeomsFromParentDuringSetup;
  const bool rollSound = props && props->sound6;
  for (int i = 0; i < partCount; ++i) {
    const CPhysicsObjectCollisionPart& part = d.collisionParts[i];
    const int logical = part.logicalPartIndex;
    int component = -1;
    if (logical >= 0 && logical < d.logicalParts.n() &&
        d.logicalParts[logical].type != CPhysicsObjectLogicalPart::kTypeNoComponent)
      component = d.logicalParts[logical].componentIndex;
    // In transfer mode only parts of kMarkBreaks components are taken; the parent's slot is nulled
    // so its freeSimStuff cannot destroy a geom now owned here, and all other slots stay null.
    if (parent) {
      if (component < 0 || component >= d.components.n() || d.components[component].status != kMarkBreaks) continue;
      if (i >= parent->childGeoms.n() || !parent->childGeoms[i]) continue;
      childGeoms[i] = parent->childGeoms[i];
      parent->childGeoms[i] = nullptr;
      GeomSetBody(childGeoms[i], body);
      continue;
    }
    // createGeom writes its error text here; the zeroed buffer gives an empty string if it writes
    // nothing.
    char message[256] = {};
    dxGeom* geom = part.info.createGeom(gPhysics->mainSpace, categoryBits, collideBits, message, int(sizeof message));
    if (!geom) {
      // Names stay empty when the model or part index is out of range, so the message can always
      // be printed.
      const char* modelName = "";
      const char* partName = "";
      if (d.file && part.modelIndex >= 0 && part.modelIndex < d.file->models.n()) {
        const CPhysicsFile::Model& model = d.file->models[part.modelIndex];
        modelName = model.name;
        if (model.model && part.collisionPartHandle >= 0 && part.collisionPartHandle < model.model->nodeCount())
          partName = model.model->partName(part.collisionPartHandle);
      }
      error.printf("Error creating geom for collision part %s in model %s.  %s", partName, modelName, message);
      return false;
    }
    childGeoms[i] = geom;
    // Among round shapes the one with the largest radius is chosen; an equal radius keeps the
    // earlier part.
    if (rollSound && roundShape(part.info.type)) {
      const float radius = geomRadius(geom, part.info.type);
      if (radius > bestRadius) {
        bestRadius = radius;
        rollingPart = i;
      }
    }
    part.info.createTransform(geom);
    GeomSetBody(geom, body);
  }

  logicalPartStatus.n(d.logicalParts.n());
  // Logical parts start from their defined flags with the hidden bit cleared; updatePartStatus
  // then works out their real state.
  for (int i = 0; i < d.logicalParts.n(); ++i) logicalPartStatus[i] = d.logicalParts[i].flags & ~kPartHidden;

  componentStatus.n(d.components.n());
  hitPoints = 0.0f;
  for (int i = 0; i < d.components.n(); ++i) {
    SComponentStatus& s = componentStatus[i];
    s.damageState = 0;
    // In transfer mode components that do not break start disabled with no hit points, so they add
    // nothing to the total.
    if (parent && d.components[i].status != kMarkBreaks) {
      s.enabled = 0;
      s.hitPoints = 0.0f;
      continue;
    }
    s.enabled = 1;
    s.hitPoints = d.components[i].hitPoints;
    // The object's hit points are the sum over enabled components, e.g. 40 and 60 give 100.
    hitPoints += s.hitPoints;
  }

  // Order matters: contact callbacks need the geoms, updatePartStatus decides which geoms survive
  // and sets the box, and the mass then uses those statuses before velocities are cleared.
  setupContactNotify();
  updatePartStatus();
  updateMassDistribution();
  if (body) {
    BodySetLinearVel(body, 0, 0, 0);
    BodySetAngularVel(body, 0, 0, 0);
    BodySetForce(body, 0, 0, 0);
    BodySetTorque(body, 0, 0, 0);
  }
  linearImpulse.zero();
  angularImpulse.zero();
  forgetFrameVelocities();
  return true;
}

void CPhysicsObjectBase::setupContactNotify() {
  const CPhysicsObjectProperties* props = objectProperties();
  // Contact notification is wired up only if the properties have a positive firstValue or any of
  // sound2, sound3 or sound6; otherwise the callback is null with threshold 0.
  const bool notify = props && (props->firstValue > 0.0f || props->sound2 || props->sound3 || props->sound6);
  for (int i = 0; i < childGeoms.n(); ++i) {
    dxGeom* geom = childGeoms[i];
    if (!geom) continue;
    GeomSetActor(geom, this);
    GeomSetNotifyContext(geom, this);
    GeomSetNotifyContactCallback(geom, notify ? &CActorBase::standardActorODEContactNotify : nullptr);
    GeomSetNotifyContactThreshold(geom, notify ? kContactThreshold : 0.0f);
  }
}

void CPhysicsObjectBase::updatePartStatus() {
  if (!definition) return;
  const CPhysicsObjectDefinition& d = *definition;
  const float oldHitPoints = hitPoints;
  // The anchored flag is cleared and rebuilt from the components below; the script lock flag is
  // left alone.
  lockFlags &= ~kLockAnchored;
  hitPoints = 0.0f;
  for (int i = 0; i < componentStatus.n(); ++i) {
    SComponentStatus& s = componentStatus[i];
    if (!s.enabled) continue;
    hitPoints += s.hitPoints;
    const CPhysicsObjectComponent& c = d.components[i];
    const int n = c.damageStages;
    if (s.hitPoints <= 0.0f || c.hitPoints <= 0.0f) {
      s.damageState = uint16_t(n);
    } else {
      // A loaded record may hold more hit points than the definition (or no
      // number at all): more than full is undamaged, no number is broken.
      const float filled = std::ceil(float(n) * s.hitPoints / c.hitPoints);
      // With 4 damage stages and 100 defined hit points, 30 left gives ceil(1.2) = 2 and state 2,
      // 100 or more gives state 0, and 0 or less gives state 4.
      if (filled >= float(n))
        s.damageState = 0;
      else
        s.damageState = uint16_t(filled > 0.0f ? n - int(filled) : n);
    }
  }
  if (hitPoints < 0.0f) hitPoints = 0.0f;
  // The break event fires once, on the update where the total first drops from positive to zero or
  // below.
  if (oldHitPoints > 0.0f && hitPoints <= 0.0f) callEventCommandPassingThis(breakEvent);

  // whole means the total is at or above the definition's threshold.
  const bool whole = hitPoints >= d.hitPointThreshold;
  for (int i = 0; i < logicalPartStatus.n(); ++i) {
    const CPhysicsObjectLogicalPart& part = d.logicalParts[i];
    const uint32_t base = part.flags;
    const bool noComponent = part.type == CPhysicsObjectLogicalPart::kTypeNoComponent;
    const int ci = part.componentIndex;
    // Gone is sticky: a gone part, or one whose component is not alive, stays gone and is never
    // re-evaluated.
    if ((logicalPartStatus[i] & kPartGone) || (!noComponent && !componentAlive(ci))) {
      logicalPartStatus[i] = kPartGone;
      continue;
    }
    switch (part.type) {
      case 1:
      case 2: {
        // A type 2 part gets status 0 as soon as its component takes any damage, and
        // enableBodyAndGeoms then destroys its geoms for good.
        if (part.type == 2 && componentStatus[ci].damageState != 0) {
          logicalPartStatus[i] = 0;
          break;
        }
        logicalPartStatus[i] = whole && d.components[ci].auxIndex >= 0 ? kPartHidden : base;
        break;
      }
      case 3:
      case 4:
        // The part shows only at its own damage stage and is hidden at every other, e.g.
        // damageStage 2 shows only while the component's state is 2.
        logicalPartStatus[i] = int(componentStatus[ci].damageState) == part.damageStage ? base : kPartHidden;
        break;
      case 5:
        // Shown while the object is whole, status 0 once it is not.
        logicalPartStatus[i] = whole ? base : 0;
        break;
      default:
        logicalPartStatus[i] = 0;
        break;
    }
  }

  for (int i = 0; i < componentStatus.n(); ++i) {
    if (!componentStatus[i].enabled) continue;
    switch (d.components[i].getAnchorType()) {
      case 1:
        lockFlags |= kLockAnchored;
        break;
      case 2:
        // Anchor type 1 always anchors, type 2 while any hit points remain, and type 3 only while
        // whole.
        if (hitPoints > 0.0f) lockFlags |= kLockAnchored;
        break;
      case 3:
        if (whole) lockFlags |= kLockAnchored;
        break;
      default:
        break;
    }
  }

  CBoundingBox3D box;
  box.setEmpty();
  for (int i = 0; i < logicalPartStatus.n(); ++i)
    if (logicalPartStatus[i] & (kPartDrawn | kPartCollides)) box.add(d.logicalParts[i].boundingBox);
  // An inverted box means no part is drawn or collides; the object gets a unit box around its
  // origin and dies.
  if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
    box.min.set(-0.5f, -0.5f, -0.5f);
    box.max.set(0.5f, 0.5f, 0.5f);
    setBoundingBox(box);
    die();
  } else {
    setBoundingBox(box);
  }
  enableBodyAndGeoms();
}

void CPhysicsObjectBase::enableBodyAndGeoms() {
  if (!definition) return;
  // Geoms collide only while the object is enabled and not attached; the body is unlocked only if,
  // in addition, no lock flag is set.
  const bool collisions = createStatus == kCreateStatusEnabled && !attachParent;
  if (body) {
    if (collisions && lockFlags == 0)
      BodyUnlock(body);
    else
      BodyLock(body);
  }
  const CPhysicsObjectProperties* props = objectProperties();
  const bool rollSound = props && props->sound6;
  rollingPart = -1;
  float bestRadius = 0.0f;
  for (int i = 0; i < childGeoms.n(); ++i) {
    const CPhysicsObjectCollisionPart& part = definition->collisionParts[i];
    const int logical = part.logicalPartIndex;
    const uint32_t status = logical >= 0 && logical < logicalPartStatus.n() ? logicalPartStatus[logical] : 0;
    dxGeom* geom = childGeoms[i];
    // Status 0 or gone destroys the geom; since a null slot is skipped from then on, a removed
    // geom is never recreated.
    if (status == 0 || (status & kPartGone)) {
      if (geom) GeomDestroy(geom);
      childGeoms[i] = nullptr;
    } else if (!geom) {
      continue;
    } else if (collisions && (status & kPartCollides)) {
      GeomEnable(geom);
      if (rollSound && roundShape(part.info.type)) {
        const float radius = geomRadius(geom, part.info.type);
        if (radius > bestRadius) {
          bestRadius = radius;
          rollingPart = i;
        }
      }
    } else {
      GeomDisable(geom);
    }
  }
  // If the roll loop plays but no rolling part remains, the roll stop sound starts and the timer
  // resets.
  if (rollSound && rollingPart < 0 && rollLoopInstance.isPlaying()) {
    rollStopInstance = props->sound7.start(pos, this);
    rollTimer = 0.0f;
  }
}

void CPhysicsObjectBase::updateMassDistribution() {
  if (!definition) return;
  Mass total;
  MassSetZero(&total);
  for (int i = 0; i < logicalPartStatus.n(); ++i) {
    const uint32_t status = logicalPartStatus[i];
    if (status == 0 || (status & (kPartGone | kPartHidden))) continue;
    MassAdd(&total, &definition->logicalParts[i].mass);
  }
  // A zero or NaN total fails this test and leaves the body's mass, the offset and the geom
  // positions unchanged.
  if (!(total.mass > 0.0f)) return;
  centerOfMassOffset.set(total.c[0], total.c[1], total.c[2]);
  // The mass is moved so its centre is the body's origin; geoms are then placed relative to that
  // centre, e.g. a part centred at (1, 0, 0) with offset (0.5, 0, 0) sits at (0.5, 0, 0).
  MassTranslate(&total, -total.c[0], -total.c[1], -total.c[2]);
  if (body) BodySetMass(body, &total);
  for (int i = 0; i < childGeoms.n(); ++i) {
    if (!childGeoms[i]) continue;
    const CVector at = definition->collisionParts[i].info.centre - centerOfMassOffset;
    GeomSetTransformPosition(childGeoms[i], at.x, at.y, at.z);
  }
  positionBody();
}

void CPhysicsObjectBase::positionBody() {
  if (!body) return;
  // The body sits at the world centre of mass, not at the actor's origin; notifyBodyMoved undoes
  // this offset.
  const CVector at = pos + rotation.xformB2I(centerOfMassOffset);
  BodySetPosition(body, at.x, at.y, at.z);
  float R[12];
  toBodyRotation(rotation, R);
  BodySetRotation(body, R);
}

CVector CPhysicsObjectBase::worldCenterOfMass() const { return pos + rotation.xformB2I(centerOfMassOffset); }

float CPhysicsObjectBase::getHitPointsPct() const {
  // The result is the ratio to the threshold and can exceed 1, e.g. 150 hit points over a
  // threshold of 100 gives 1.5; no definition or a zero threshold gives 0.
  if (!definition || definition->hitPointThreshold == 0.0f) return 0.0f;
  return hitPoints / definition->hitPointThreshold;
}

void CPhysicsObjectBase::lockInPlace(bool lock) {
  if (lock) {
    if (body) BodyLock(body);
    lockFlags |= kLockScript;
  } else {
    // Unlocking calls BodyUnlock directly; the next enableBodyAndGeoms locks the body again if an
    // anchored flag or other lock flag remains.
    if (body) BodyUnlock(body);
    lockFlags &= ~kLockScript;
  }
}

void CPhysicsObjectBase::maskCollideBits(uint32_t keep, uint32_t add) {
  for (int i = 0; i < childGeoms.n(); ++i)
    if (childGeoms[i]) GeomSetCollideBits(childGeoms[i], keep & (add | GeomGetCollideBits(childGeoms[i])));
}

// ---- placement and the body ------------------------------------------------------------------

void CPhysicsObjectBase::setPos(const CVector* position, const CMatrix* newRotation) {
  CActorBase::setPos(position, newRotation);
  // The body follows the actor's new pose so the next step starts from it.
  if (body) positionBody();
}

void CPhysicsObjectBase::warpTo(const CVector& position, const CMatrix& newRotation) {
  CActorBase::warpTo(position, newRotation, false);
  if (body) {
    // All motion and pending impulses are cleared so the warped object starts at rest.
    BodySetLinearVel(body, 0, 0, 0);
    BodySetAngularVel(body, 0, 0, 0);
    BodySetForce(body, 0, 0, 0);
    BodySetTorque(body, 0, 0, 0);
  }
  linearImpulse.zero();
  angularImpulse.zero();
  // Its first contact at the new place is judged from rest, not at the
  // speed it had before the warp.
  forgetFrameVelocities();
}

void CPhysicsObjectBase::bodyMovedCallback(void* context) {
  // A static bridge from the body callback; the context is the object set in setupDefinition.
  if (context) static_cast<CPhysicsObjectBase*>(context)->notifyBodyMoved();
}

void CPhysicsObjectBase::forgetFrameVelocities() { frameVelocities.forget(); }

CVector CPhysicsObjectBase::pointVelocityBeforeFrame(const CVector& point) {
  // Without a body, the current point velocity is used.
  return body ? frameVelocities.pointBefore(body, point) : getPointVelocity(point);
}

void CPhysicsObjectBase::notifyBodyMoved() {
  if (!body) return;
  frameVelocities.note(body);
  const float* p = BodyGetPosition(body);
  const CMatrix m = fromBodyRotation(BodyGetRotation(body));
  // The body reports its centre of mass; subtracting the rotated offset gives the actor's origin.
  const CVector at = CVector(p[0], p[1], p[2]) - m.xformB2I(centerOfMassOffset);
  const CVector d = at - pos;
  // Moves under 0.01 units (0.0001 squared) with an unchanged rotation are skipped.
  if (d.x * d.x + d.y * d.y + d.z * d.z >= 0.0001f || !(m == rotation)) CActorBase::setPos(&at, &m);
  // Falling below kFallDeathHeight forces processing, where process calls die.
  if (at.y < kFallDeathHeight) flags |= eFlag_Processable | eFlag_ProcessAlways;
}

void CPhysicsObjectBase::derivativeCallback(void* context, float* force, float* torque, float dt) {
  // Without a force array or context the callback does nothing, so pending impulses are kept for a
  // later step.
  if (!force || !context) return;
  static_cast<CPhysicsObjectBase*>(context)->calculateFM(force, torque, dt);
}

void CPhysicsObjectBase::calculateFM(float* force, float* torque, float dt) {
  // Impulses gathered since the last step become a force over dt, e.g. an impulse of 10 over dt
  // 0.02 gives 500; with dt not positive they are dropped without being applied.
  if (dt > 0.0f) {
    const float inv = 1.0f / dt;
    force[0] = linearImpulse.x * inv;
    force[1] = linearImpulse.y * inv;
    force[2] = linearImpulse.z * inv;
    if (torque) {
      torque[0] = angularImpulse.x * inv;
      torque[1] = angularImpulse.y * inv;
      torque[2] = angularImpulse.z * inv;
    }
  }
  linearImpulse.zero();
  angularImpulse.zero();
  const CPhysicsObjectProperties* props = objectProperties();
  // Angular damping uses the properties' contactValue and runs only when both body and properties
  // exist.
  if (body && props) BodyAngularVelDamp(body, dt, props->contactValue);
}

void CPhysicsObjectBase::receiveImpulseForce(const CVector& impulse, const CVector* point) {
  linearImpulse += impulse;
  // A point counts only if every coordinate lies below kNoPoint; the torque is the offset from the
  // world centre of mass crossed with the impulse.
  if (point && std::fabs(point->x) < kNoPoint && std::fabs(point->y) < kNoPoint && std::fabs(point->z) < kNoPoint)
    angularImpulse += crossProduct(*point - worldCenterOfMass(), impulse);
  wakeUp();
}

// ---- waking ------------------------------------------------------------------------------------

void CPhysicsObjectBase::activateBody() {
  if (body) gPhysics->activateIsland(body);
}

void CPhysicsObjectBase::wakeUp() {
  if (!body) return;
  // An enabled, unlocked body is already simulating, so nothing is done.
  if (BodyIsEnabled(body) && !BodyIsLocked(body)) return;
  // Waking is immediate when no deferral is active or the list is full; otherwise the object is
  // listed once.
  if (wakeUpNow || wakeUpCount >= kWakeUpListSize) {
    activateBody();
    return;
  }
  for (int i = 0; i < wakeUpCount; ++i)
    if (wakeUpList[i] == this) return;
  wakeUpList[wakeUpCount++] = this;
}

// The previous flag is saved so nested deferrals restore it and only the outermost one runs the
// list.
CPhysicsObjectBase::CDeferWakes::CDeferWakes() : previous(wakeUpNow) { wakeUpNow = 0; }

CPhysicsObjectBase::CDeferWakes::~CDeferWakes() {
  wakeUpNow = previous;
  if (!previous) return;   // an enclosing pass runs them
  // Waking may add nothing now (wakeUpNow is set), so the list is stable.
  for (int i = 0; i < wakeUpCount; ++i) {
    CPhysicsObjectBase* object = wakeUpList[i];
    // Each entry is cleared before waking, so a destructor running meanwhile finds nothing to
    // clear.
    wakeUpList[i] = nullptr;
    if (object) object->wakeUp();
  }
  wakeUpCount = 0;
}

// ---- processing and sounds ----------------------------------------------------------------

bool CPhysicsObjectBase::needsToProcess() const {
  // Processing continues while there is a rolling part, a running death timer, a slide
  // (contactState 2) or an impact cooldown.
  return rollingPart >= 0 || deathTimer > 0.0f || contactState == 2 || impactCooldown > 0.0f;
}

float CPhysicsObjectBase::rollPitch(float spin) {
  // Pitch is 0.85 at |spin| equal to kSlowSpin and rises linearly with no upper clamp.
  return 0.85f + (std::fabs(spin) - kSlowSpin) / 37.175514f * 0.29999995f;
}

float CPhysicsObjectBase::rollVolume(float spin, float radius) {
  // Volume is 0.1 when |spin * radius| is 0.2 and 1.0 when it is 6.0 ((6.0 - 0.2) / 5.8 * 0.9 +
  // 0.1), with no clamp outside that range.
  return 0.1f + (std::fabs(spin * radius) - 0.2f) / 5.8f * 0.9f;
}

float CPhysicsObjectBase::rollingSpin() const {
  if (!body || !definition || rollingPart < 0 || rollingPart >= definition->collisionParts.n()) return 0.0f;
  const float* w = BodyGetAngularVel(body);
  // Spin is read in the body's frame; the axis depends on the shape: y for a cylinder, z for a
  // capsule, and the sum of all three for a sphere.
  const CVector local = rotation.xformI2B(CVector(w[0], w[1], w[2]));
  switch (definition->collisionParts[rollingPart].info.type) {
    case eGeomTypeCylinder:
      return local.y;
    case eGeomTypeCapsule:
      return local.z;
    case eGeomTypeSphere:
      return local.x + local.y + local.z;
    default:
      return 0.0f;
  }
}

void CPhysicsObjectBase::process(float dt) {
  // Below the fall height the object dies on every processed frame.
  if (pos.y < kFallDeathHeight) die();
  if (deathTimer > 0.0f) {
    deathTimer -= dt;
    if (deathTimer <= 0.0f) die();
  }
  const CPhysicsObjectProperties* props = objectProperties();
  if (props && props->sound3) {
    // The slide loop starts or follows the object while sliding; when sliding ends, the stop sound
    // starts once and processing stops if nothing else needs it.
    if (contactState == 2) {
      if (!slideLoopInstance.isPlaying())
        props->sound3.startNotified(pos, slideLoopInstance, this);
      else
        slideLoopInstance.setPosition(pos);
    } else if (slideLoopInstance.isPlaying()) {
      if (!slideStopInstance.isPlaying()) slideStopInstance = props->sound4.start(pos, this);
      if (!needsToProcess()) flags &= ~uint32_t(eFlag_Processable);
    }
  }
  if (rollingPart >= 0 && definition && rollingPart < childGeoms.n() && childGeoms[rollingPart]) {
    float spin = 0.0f;
    if (contactState == 1) {
      spin = rollingSpin();
      // The roll timer grows while rolling faster than kSlowSpin in contact state 1, restarting
      // from dt if it had gone negative, and shrinks otherwise.
      if (spin > kSlowSpin || spin < -kSlowSpin)
        rollTimer = rollTimer < 0.0f ? dt : rollTimer + dt;
      else
        rollTimer -= dt;
    } else {
      rollTimer -= dt;
    }
    if (rollLoopInstance.isPlaying() && rollTimer <= 0.0f) {
      if (props && !rollStopInstance.isPlaying()) rollStopInstance = props->sound7.start(pos, this);
    } else if (rollTimer >= 0.25f) {
      rollTimer = 0.25f;
      if (!rollLoopInstance.isPlaying()) {
        if (props) props->sound6.startNotified(pos, rollLoopInstance, this);
      } else {
        const int type = definition->collisionParts[rollingPart].info.type;
        const float radius = roundShape(type) ? geomRadius(childGeoms[rollingPart], type) : 1.0f;
        rollLoopInstance.setPosition(pos);
        rollLoopInstance.setFrequency(rollPitch(spin));
        rollLoopInstance.setVolume(rollVolume(spin, radius));
      }
    }
  }
  impactCooldown -= dt;
  // The cooldown is reset to 0 when processing stops, so it does not keep falling while idle.
  if (!needsToProcess()) {
    impactCooldown = 0.0f;
    flags &= ~uint32_t(eFlag_Processable);
  }
  // The state is cleared after use, so the next frame sees only contacts noted since this one.
  contactState = 0;
}

void CPhysicsObjectBase::stopProcessing(EStopProcessingReason reason) {
  CActorBase::stopProcessing(reason);
  // Both stop sounds start whenever properties exist, whether or not a loop was playing.
  if (const CPhysicsObjectProperties* props = objectProperties()) {
    rollStopInstance = props->sound7.start(pos, this);
    slideStopInstance = props->sound4.start(pos, this);
  }
}

// ---- enabling and attachment -------------------------------------------------------------------

void CPhysicsObjectBase::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  // Enabling, attaching and detaching all change whether geoms collide and the body is locked, so
  // each reruns enableBodyAndGeoms.
  enableBodyAndGeoms();
}

void CPhysicsObjectBase::attachNotify() {
  CActorBase::attachNotify();
  enableBodyAndGeoms();
}

void CPhysicsObjectBase::detachMe() {
  CActorBase::detachMe();
  enableBodyAndGeoms();
}

// ---- collision queries ------------------------------------------------------------------------

bool CPhysicsObjectBase::bCollideWithMeFilter(const CCollisionInfo& query) {
  // Purpose 4 never hits this object, and purpose 1 hits only if it blocks line of sight.
  if (query.purpose == 4) return false;
  if (query.purpose == 1) return blocksLineOfSight();
  return true;
}

bool CPhysicsObjectBase::collideWithMe(CCollisionInfo& query) {
  // A query coming from the actor this object is attached to is ignored.
  if ((attachParent && query.sourceActor == attachParent) || !bCollideWithMeFilter(query)) return false;
  if (!definition) return false;
  void* block = pushScratchMemory(int(sizeof(CCollisionInfo)));
  // The local query lives in scratch memory, and the helper releases it on every return path.
  CScratchLocalCleanupHelper<CCollisionInfo> local(new (block) CCollisionInfo);
  query.instance(pos, rotation, local.get());
  // The query is moved into object space and rejected early against the local box.
  if (local->trivialRejectBox(localBox)) return false;

  // The context is rewritten for each geom tested and restored before returning.
  const int savedPart = query.context.part, savedSurface = query.context.surface;
  dxGeom* savedGeom = query.context.geom;
  bool hit = false;
  for (int i = 0; i < childGeoms.n(); ++i) {
    dxGeom* geom = childGeoms[i];
    if (!geom) continue;
    const CPhysicsObjectCollisionPart& part = definition->collisionParts[i];
    const int logical = part.logicalPartIndex;
    // Only geoms whose logical part currently collides are tested.
    if (logical < 0 || logical >= logicalPartStatus.n() || !(logicalPartStatus[logical] & kPartCollides)) continue;
    query.context.part = i;
    query.context.surface = GeomGetGroundType(geom);
    query.context.geom = geom;
    CBoundingBox3D box;
    // Each part is tested against a box centred on the geom, half its size each way.
    box.max = part.info.size * 0.5f;
    box.min = part.info.size * -0.5f;
    if (collideGeom(geom, GeomGetPosition(geom), GeomGetRotation(geom), query, box)) {
      hit = true;
      if (query.stopAtFirst) break;
    }
  }
  query.context.part = savedPart;
  query.context.surface = savedSurface;
  query.context.geom = savedGeom;
  return hit;
}

// ---- drawing ---------------------------------------------------------------------------------

bool CPhysicsObjectBase::addToDisplayList(CDisplayList& list) {
  if (!definition || !definition->file) return false;
  const CPhysicsObjectProperties* props = objectProperties();
  list.instance(pos, rotation);
  int visibility = props && (props->flags & kModeShadowTest) ? 0x807 : 0x803;
  if (renderInFarShadowMap) visibility |= 0x4000;
  const int seen = list.checkBox(localBox, visibility);
  // A culled object restores the instance transform before returning.
  if (!(seen & 0x807) || !(seen & 0x3)) {
    list.instanceRestore();
    return false;
  }

  const CPhysicsObjectDefinition& d = *definition;
  // While fading (death timer between 0 and 1), every part goes to the translucent node so the
  // alpha can apply to all of it.
  const bool fading = deathTimer > 0.0f && deathTimer < 1.0f;
  auto partOf = [&](int r, CMesh** mesh, CMaterial** material) {
    const CPhysicsObjectRenderPart& rp = d.renderParts[r];
    if (rp.logicalPartIndex < 0 || rp.logicalPartIndex >= logicalPartStatus.n() ||
        !(logicalPartStatus[rp.logicalPartIndex] & kPartDrawn))
      return false;
    if (rp.modelIndex < 0 || rp.modelIndex >= d.file->models.n()) return false;
    const CModel* model = d.file->models[rp.modelIndex].model;
    if (!model || rp.modelPartIndex < 0 || rp.modelPartIndex >= int(model->parts.size())) return false;
    const SPart& part = model->parts[size_t(rp.modelPartIndex)];
    if (!part.mesh) return false;
    *mesh = part.mesh.get();
    *material = part.materialIndex >= 0 && part.materialIndex < int(model->materialPal.size())
                    ? model->materialPal[size_t(part.materialIndex)]
                    : nullptr;
    return true;
  };
  // The first pass counts parts per node so the second can fill arrays allocated to the exact
  // size.
  int counts[2] = {0, 0};   // opaque, translucent
  for (int r = 0; r < d.renderParts.n(); ++r) {
    CMesh* mesh;
    CMaterial* material;
    if (!partOf(r, &mesh, &material)) continue;
    ++counts[fading || translucent(material) ? 1 : 0];
  }
  // Shadows are cast only when there are opaque parts, and both nodes share the flag.
  const uint32_t shadow = castShadows && counts[0] > 0 ? uint32_t(kNodeCastsShadows) : 0u;
  CDisplayListNode* nodes[2] = {nullptr, nullptr};
  SModelDisplayListData data[2] = {};
  for (int k = 0; k < 2; ++k) {
    if (counts[k] == 0) continue;
    data[k].meshCount = counts[k];
    data[k].meshes = static_cast<CMesh**>(list.allocUserData(int(sizeof(CMesh*)) * counts[k], nullptr));
    data[k].materials = static_cast<CMaterial**>(list.allocUserData(int(sizeof(CMaterial*)) * counts[k], nullptr));
    int n = 0;
    for (int r = 0; r < d.renderParts.n(); ++r) {
      CMesh* mesh;
      CMaterial* material;
      if (!partOf(r, &mesh, &material)) continue;
      if ((fading || translucent(material) ? 1 : 0) != k) continue;
      data[k].meshes[n] = mesh;
      data[k].materials[n] = material;
      ++n;
    }
    const int nodeFlags = int((k == 0 ? kNodeOpaque : kNodeTransparent) | shadow);
    nodes[k] = list.addNodeNoTrivialReject(localBox, &SModelDisplayListData::displayListCallback, nodeFlags, this,
                                           int(sizeof(SModelDisplayListData)), &data[k]);
    // If a node cannot be added, the instance is restored and the whole object reports nothing
    // drawn.
    if (!nodes[k]) {
      list.instanceRestore();
      return false;
    }
  }
  for (int k = 0; k < 2; ++k)
    if (nodes[k]) setupDisplayListChainData(list, nodes[k], nodes[k]->userData);
  list.instanceRestore();
  // The opaque node chains to the translucent one when both exist.
  if (nodes[0] && nodes[1]) nodes[0]->chainedNode = nodes[1];
  return nodes[0] || nodes[1];
}

void CPhysicsObjectBase::setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node, void* data) {
  // Only a fading object is wrapped; the wrapper keeps the node's callback and data and draws them
  // at deathTimer as alpha, e.g. 0.4 gives 40% of the current opacity.
  if (!(deathTimer > 0.0f && deathTimer < 1.0f)) return;
  auto* chain = static_cast<SPhysicsObjectChainData*>(list.allocUserData(int(sizeof(SPhysicsObjectChainData)), nullptr));
  chain->chain.callback = node->callback;
  chain->chain.userData = data;
  chain->alpha = deathTimer;
  node->callback = &physicsObjectBaseChainCallback;
  node->userData = chain;
}

void CPhysicsObjectBase::physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info) {
  const auto* chain = static_cast<const SPhysicsObjectChainData*>(info->node->userData);
  // Poly flag and opacity are saved and restored around the wrapped call so later nodes draw
  // unchanged.
  const int32_t savedPoly = CMini3D::polyFlag;
  const float savedOpacity = CMini3D::constantColorA;
  CMini3D::polyFlag = 0x40;
  CMini3D::setOpacity(savedOpacity * chain->alpha);
  chain->chain.chain(info);
  CMini3D::setOpacity(savedOpacity);
  CMini3D::polyFlag = savedPoly;
}

// ---- script natives --------------------------------------------------------------------------

namespace {

using VM = VelmorVirtualMachine;

CPhysicsObjectBase* self(uint8_t* f, int offset, const char* name) {
  // The object is read from the frame at the given offset; a null result makes each native do
  // nothing.
  return frameThis<CPhysicsObjectBase>(f, offset, name);
}

void getHitPoints_proxy(uint8_t* f) {
  // The object sits at offset 4 because the float result is written at offset 0.
  if (CPhysicsObjectBase* o = self(f, 4, "getHitPoints")) setFrameFloat(f, 0, o->getHitPoints());
}
void getHitPointsPct_proxy(uint8_t* f) {
  if (CPhysicsObjectBase* o = self(f, 4, "getHitPointsPct")) setFrameFloat(f, 0, o->getHitPointsPct());
}
void wakeUp_proxy(uint8_t* f) {
  if (CPhysicsObjectBase* o = self(f, 0, "wakeUp")) o->wakeUp();
}
void lockInPlace_proxy(uint8_t* f) {
  if (CPhysicsObjectBase* o = self(f, 0, "lockInPlace")) o->lockInPlace(frameBool(f, 4));
}
void removeAllJoints_proxy(uint8_t* f) {
  if (CPhysicsObjectBase* o = self(f, 0, "removeAllJoints")) o->removeAllJoints();
}
void removeJoint_proxy(uint8_t* f) {
  CPhysicsObjectBase* o = self(f, 0, "removeJoint");
  if (!o) return;
  const uint32_t reference = frameWord(f, 4);
  // A zero reference is ignored; every slot holding that reference loses its joint.
  if (!reference) return;
  for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; ++i)
    if (o->joints[i] && o->jointReferences[i] == reference) o->removeJoint(o->joints[i]);
}
void addJoint_proxy(uint8_t* f) {
  CPhysicsObjectBase* o = self(f, 4, "addJoint");
  if (!o) return;
  // The result is zeroed first, so the script gets 0 when the data is missing or no joint is made.
  setFrameInt(f, 0, 0);
  const uint8_t* image = frameObject(f, 8, uint32_t(sizeof(SJointData)));
  if (!image) return;
  SJointData data;
  std::memcpy(&data, image, sizeof data);
  dxJoint* joint = o->addJoint(&data);
  if (!joint) return;
  for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; ++i) {
    if (o->joints[i] != joint) continue;
    // The joint is registered with the VM, and the stored reference is what removeJoint matches
    // later.
    o->jointReferences[i] = VM::registerObject(joint, int(sizeof(dxJoint)));
    setFrameInt(f, 0, int32_t(o->jointReferences[i]));
  }
}

}  // namespace

void CPhysicsObjectBase::initClass_IMPL() {
  // Both classes are declared before the signatures that use them are exported.
  VM::forwardDeclareClass("Joint");
  VM::forwardDeclareClass("SJointData");
  VM::exportNativeFunction("CPhysicsObjectBase", "float getHitPoints()", getHitPoints_proxy);
  VM::exportNativeFunction("CPhysicsObjectBase", "@Joint addJoint(@SJointData jointData)", addJoint_proxy);
  VM::exportNativeFunction("CPhysicsObjectBase", "void removeJoint(@Joint joint)", removeJoint_proxy);
  VM::exportNativeFunction("CPhysicsObjectBase", "void removeAllJoints()", removeAllJoints_proxy);
  VM::exportNativeFunction("CPhysicsObjectBase", "float getHitPointsPct()", getHitPointsPct_proxy);
  VM::exportNativeFunction("CPhysicsObjectBase", "void wakeUp()", wakeUp_proxy);
  VM::exportNativeFunction("CPhysicsObjectBase", "void lockInPlace(bool lock)", lockInPlace_proxy);
}
