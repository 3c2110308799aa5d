/*
 * Builds a static conveyor box and uses its per-frame step to carry other actors. setup takes the
 * box size, sets the bounding box and creates a box geom in the main physics space with the
 * conveyor material and collision bits. Each process call turns currentDirection and movementSpeed
 * into one step of travel. updateActorsRestingOnMe uses that step to warp attached children and to
 * send a moved transform to each actor resting on the belt. Scripts can change the speed through
 * the exported setSpeed, and "size" is read and written by the class itself rather than through
 * the property table.
 */
#include "actors/conbelt.h"

#include <new>
#include <vector>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CConbelt::fileVersion = 1;
CEntityClassType CConbelt::registryEntry("CConbelt", &CConbelt::CreateFunc, &CConbelt::fileVersion, 1,
                                         &CActor::registryEntry, int(sizeof(CConbelt)), nullptr);

// With nothrow, a failed allocation returns null instead of throwing.
CEntity* CConbelt::CreateFunc() { return new (std::nothrow) CConbelt; }

CConbelt::~CConbelt() {
  if (geom) GeomDestroy(geom);
  geom = nullptr;
}

void CConbelt::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Script exports are skipped when the virtual machine is not running, but the class and its
  // properties are still registered.
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CConbelt", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CConbelt", "void setSpeed(float speed)", setConveyorSpeed_proxy);
}

void CConbelt::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CConbelt, movementSpeed, eDataType_float, "Movement Speed Ft/Sec");
  DECLARE_ACTOR_PROPERTY(t, CConbelt, currentDirection, eDataType_int, "Current Direction");
}

void CConbelt::setConveyorSpeed_proxy(uint8_t* frame) {
  // The frame holds the object at offset 0 and the float argument at offset 4; if no CConbelt is
  // found there, nothing changes.
  if (CConbelt* belt = frameThis<CConbelt>(frame, 0, "setConveyorSpeed")) belt->movementSpeed = frameFloat(frame, 4);
}

int CConbelt::getMemorySizeInBytes() {
  return CEntity::getMemorySizeInBytes() + (geom ? int(sizeof(dxGeom)) : 0);
}

bool CConbelt::readPropertyText(const char* key, CInStream& in, String& error) {
  // The key match ignores case; any other key goes to CActor.
  if (__qel_stricmp(key, "size") == 0) return CRWBase::readText_CVector(in, &size, error);
  return CActor::readPropertyText(key, in, error);
}

bool CConbelt::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  COutStream* value = writer.beginProperty("size", error);
  if (!value) return false;
  const bool written = CRWBase::writeText_CVector(*value, &size, error);
  // endProperty runs even when the value failed to write, so the property is always closed; the
  // result is false if either step fails.
  const bool closed = writer.endProperty(error);
  return written && closed;
}

bool CConbelt::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  flags |= eFlag_Collision | eFlag_Processable;
  // The box is centred in x and z and stands on y = 0: size (4, 1, 4) gives (-2, 0, -2) to (2, 1,
  // 2).
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, 0.0f, -size.z * 0.5f}, {size.x * 0.5f, size.y, size.z * 0.5f}});
  // Enabled is cleared after collision and processing are turned on.
  flags &= ~uint32_t(eFlag_Enabled);
  // A repeated setup replaces the old geom instead of adding a second one.
  if (geom) GeomDestroy(geom);
  geom = CreateBox(gPhysics->mainSpace, size.x, size.y, size.z);
  if (geom) {
    GeomSetMaterial(geom, kConveyorMaterial);
    geom->actor = this;
    GeomSetPosition(geom, worldCenter.x, worldCenter.y, worldCenter.z);
    // The rotation goes to the geom as three rows of four floats, with the fourth column of each
    // row zero.
    float R[12];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) R[4 * r + c] = rotation.m[r][c];
      R[4 * r + 3] = 0.0f;
    }
    GeomSetRotation(geom, R);
    GeomSetCategoryBits(geom, kCategoryBits);
    GeomSetCollideBits(geom, kCollideBits);
  }
  return true;
}

// Any value other than 1 to 4 gives a zero vector, so the belt carries nothing.
CVector CConbelt::localDirection(int32_t direction) {
  switch (direction) {
    case 1: return CVector(0, 0, 1);
    case 2: return CVector(0, 0, -1);
    case 3: return CVector(-1, 0, 0);
    case 4: return CVector(1, 0, 0);
    default: return CVector(0, 0, 0);
  }
}

void CConbelt::process(float dt) {
  // Example: direction 1, speed 2 and dt 0.5 give (0, 0, 1) in belt axes, and the step is 1 foot
  // along the belt's +Z in world space.
  const CVector step = localDirection(currentDirection) * (movementSpeed * dt);
  // Only the position changes; the belt's own orient is passed unchanged, so riders are
  // translated, not turned.
  updateActorsRestingOnMe(pos + rotation.xformB2I(step), orient);
}

void CConbelt::updateActorsRestingOnMe(const CVector& position, const CEulerAngles& angles) {
  // Attached riders are placed one step ahead of their attach place; their
  // attach transform is left as it is, so they never drift further.
  const CXForm ahead = xformFromColumnRotation(position, rotation);
  for (CActor* child = firstAttachedChild; child; child = child->nextAttachedSibling)
    child->warpToObjectToWorld(child->relativeTransform * ahead);

  if (!firstRestingOnMe) return;
  CXForm moved;
  moved.setupLocalToParent(position, angles);
  // motion maps the belt's current transform to the moved one, so applying it to a rider's
  // transform moves the rider as if it were fixed to the belt.
  const CXForm motion = inverse(xformFromColumnRotation(pos, rotation)) * moved;
  SRestingOnActorNotify notice;
  notice.kind = 1;
  notice.supportPrevPosition = pos;
  notice.supportPrevRotation = rotation;
  // A warp may take the actor off the resting list, so walk a copy.
  std::vector<CActor*> resting;
  for (CActor* r = firstRestingOnMe; r; r = r->nextResting) resting.push_back(r);
  for (CActor* r : resting) {
    // Each rider's own transform is combined with the belt's motion; the notice also carries the
    // belt's position and rotation before the move.
    const CXForm next = xformFromColumnRotation(r->pos, r->rotation) * motion;
    notice.newPosition = next.getTrans();
    notice.newRotation = columnRotationOf(next);
    r->restingOnActorNotify(notice);
  }
}

bool CConbelt::collideWithMe(CCollisionInfo& query) {
  // After the bounding-box test, the surface word is reset to 0.
  if (query.purpose == 1 || query.purpose == 4) return false;
  const bool hit = collideWithMyBoundingBox(query);
  query.context.surface = 0;
  return hit;
}
