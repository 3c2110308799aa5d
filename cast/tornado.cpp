/*
 * Registers the tornado actor and runs it each frame. setup clamps the properties, sizes the
 * actor's box from tornadoVolume and activeDistanceBelowY, and seeds a random walk direction for
 * each shaft point. It also builds a physics box of that size in the main space, with a filter
 * that turns down every contact. process clamps again, moves the shaft points along their bounded
 * walks and keeps the box centred half a height above the actor. It then reads the sweep's pair
 * table for the geoms overlapping the box and pushes each body. The shaft offsets and the segment
 * fraction kept by the walk are what applyForceToGeom uses to place the bent shaft at a body's
 * height.
 */
#include "cast/tornado.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "core/random.h"
#include "framework/script_vm.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CTornado::fileVersion = 1;
CEntityClassType CTornado::registryEntry("CTornado", &CTornado::CreateFunc, &CTornado::fileVersion, 1,
                                         &CActor::registryEntry, int(sizeof(CTornado)), nullptr);

namespace {

constexpr float kPi = 3.14159265f;

// A fraction of the shared seed's next draw, in steps of 1/10000.
float walkFraction() { return float(nextRandomNumber() % 10000) / 10000.0f; }

// A direction near `angle`: up to an eighth of a turn either way.
CVector wanderFrom(float angle) {
  // The turn is pi/4 * u - pi/8 for u in [0, 1): u = 0 turns by -pi/8, and u = 0.5 keeps `angle`
  // exactly.
  const float a = angle + (kPi / 4.0f * walkFraction() - kPi / 8.0f);
  return CVector(std::cos(a), 0.0f, std::sin(a));
}

void clampTo(float& v, float lo, float hi) { v = std::clamp(v, lo, hi); }

}  // namespace

CEntity* CTornado::CreateFunc() { return new (std::nothrow) CTornado; }

// Every offset starts at the base and every direction points along +x, until setup draws random
// directions.
CTornado::CTornado() {
  for (int i = 0; i < kMaxShaftPoints; ++i) {
    m_avShaftOffsets[i].set(0, 0, 0);
    m_avWalkDirections[i].set(1, 0, 0);
  }
}

CTornado::~CTornado() { destroyGeom(); }

void CTornado::destroyGeom() {
  if (!m_poGeom) return;
  GeomDestroy(m_poGeom);   // leaves its space, and so the broad phase, first
  m_poGeom = nullptr;
}

void CTornado::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CTornado", "CActor", -1);
}

void CTornado::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CTornado, bottomRadius, eDataType_float, "Bottom Radius");
  DECLARE_ACTOR_PROPERTY(t, CTornado, topRadius, eDataType_float, "Top Radius");
  DECLARE_ACTOR_PROPERTY(t, CTornado, height, eDataType_float, "Height");
  DECLARE_ACTOR_PROPERTY(t, CTornado, activeDistanceBelowY, eDataType_float, "Active Distance Below Y");
  DECLARE_ACTOR_PROPERTY(t, CTornado, upTime, eDataType_float, "Up Time");
  DECLARE_ACTOR_PROPERTY(t, CTornado, shaftRPM, eDataType_float, "RPM");
  DECLARE_ACTOR_PROPERTY(t, CTornado, radiusCurve, eDataType_float, "Curve");
  DECLARE_ACTOR_PROPERTY(t, CTornado, walkRadius, eDataType_float, "Walk Radius");
  DECLARE_ACTOR_PROPERTY(t, CTornado, walkSpeed, eDataType_float, "Walk Speed");
  DECLARE_ACTOR_PROPERTY(t, CTornado, shaftDivisions, eDataType_int, "Divisions");
  DECLARE_ACTOR_PROPERTY(t, CTornado, tornadoIsActive, eDataType_bool, "Active");
  DECLARE_ACTOR_PROPERTY(t, CTornado, minRadialTolerance, eDataType_float, "Min Radial Tolerance");
  DECLARE_ACTOR_PROPERTY(t, CTornado, maxRadialTolerance, eDataType_float, "Max Radial Tolerance");
  DECLARE_ACTOR_PROPERTY(t, CTornado, radialToleranceCurve, eDataType_float, "Radial Tolerance Curve");
  DECLARE_ACTOR_PROPERTY(t, CTornado, showRadialTolerance, eDataType_bool, "Show Tolerance");
  DECLARE_ACTOR_PROPERTY(t, CTornado, tornadoVolume, eDataType_CVector, "Active Volume");
}

void CTornado::applyLimits() {
  clampTo(bottomRadius, 1.0f, 100.0f);
  clampTo(topRadius, 1.0f, 100.0f);
  clampTo(height, 5.0f, 500.0f);
  clampTo(activeDistanceBelowY, 0.0f, 500.0f);
  clampTo(upTime, 1.0f, 60.0f);
  clampTo(shaftRPM, 0.0f, 320.0f);
  clampTo(radiusCurve, 1.0f, 20.0f);
  clampTo(walkRadius, 0.0f, 10.0f);
  clampTo(walkSpeed, 0.0f, 10.0f);
  // The cap of 18 keeps the highest point used, shaftDivisions + 1 = 19, inside the 20 shaft
  // points.
  shaftDivisions = std::clamp(shaftDivisions, 0, kMaxDivisions);
  clampTo(minRadialTolerance, 0.0f, 50.0f);
  clampTo(maxRadialTolerance, 0.0f, 50.0f);
  clampTo(radialToleranceCurve, 1.0f, 40.0f);
  clampTo(tornadoVolume.x, 10.0f, 300.0f);
  clampTo(tornadoVolume.y, 10.0f, 300.0f);
  clampTo(tornadoVolume.z, 10.0f, 300.0f);
}

bool CTornado::setup(String& error, CStrList& warnings) {
  // A repeated setup would otherwise leave the earlier geom in the space.
  destroyGeom();
  applyLimits();
  if (!CActorBase::setup(error, warnings)) return false;
  const CVector& v = tornadoVolume;
  // With the defaults (volume 100, 1 below) the box spans -50..50 in x and z and -1..100 in y.
  setBoundingBox(CBoundingBox3D{{-v.x * 0.5f, -activeDistanceBelowY, -v.z * 0.5f}, {v.x * 0.5f, v.y, v.z * 0.5f}});
  // All 20 points go back to the base. Point 0 is never walked, so it stays the shaft's foot.
  for (int i = 0; i < kMaxShaftPoints; ++i) {
    m_avShaftOffsets[i].set(0, 0, 0);
    const float u1 = walkFraction();
    m_avWalkDirections[i] = wanderFrom(2.0f * kPi * u1);
  }
  // With height 50 and 3 divisions there are 4 segments, each 12.5 high and 0.25 of the height.
  m_fSegmentHeight = height / float(shaftDivisions + 1);
  m_fSegmentFraction = 1.0f / float(shaftDivisions + 1);

  const CBoundingBox3D& box = localBox;
  // The geom's sides are the extents of the actor's local box.
  m_poGeom = CreateBox(gPhysics->mainSpace, box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z);
  if (m_poGeom) {
    GeomSetCategoryBits(m_poGeom, kCategoryBits);
    GeomSetActor(m_poGeom, this);
    GeomSetNotifyContext(m_poGeom, this);
    GeomSetNotifyContactThreshold(m_poGeom, 0.0f);
    GeomSetCollideFilterCallback(m_poGeom, &CTornado::collideFilter);
    GeomSetMaterial(m_poGeom, EGeomMaterial(0));
    GeomSetPosition(m_poGeom, pos.x, pos.y + height * 0.5f, pos.z);
    GeomEnable(m_poGeom);
  }
  return true;
}

bool CTornado::collideFilter(void*, dxGeom*, dxGeom*) { return false; }

void CTornado::prcessSplineWalk(float dt) {
  // This is recomputed every frame so that a changed height or divisions count takes effect
  // without a new setup.
  m_fSegmentHeight = height / float(shaftDivisions + 1);
  m_fSegmentFraction = 1.0f / float(shaftDivisions + 1);
  // A zero speed or radius freezes the shaft in its present bend.
  if (!(walkSpeed > 0.0f && walkRadius > 0.0f)) return;
  // Points 1..divisions+1 move, so with 3 divisions that is points 1 to 4, the top included.
  for (int i = 1; i <= shaftDivisions + 1; ++i) {
    CVector& offset = m_avShaftOffsets[i];
    CVector& direction = m_avWalkDirections[i];
    offset += direction * (walkSpeed * dt);
    if (offset.length() <= walkRadius) continue;
    // Too far out: turn back towards the centre, give or take an eighth of a turn.
    CVector back = -offset;
    const float length = back.length();
    back = length > 0.0f ? back * (1.0f / length) : CVector(0, 0, 0);
    if (back.x == 0.0f) back.x += 0.01f;
    direction = wanderFrom(std::atan2(back.z, back.x));
    // A double step along the new direction starts the point back inwards in the same frame.
    offset += direction * (2.0f * walkSpeed * dt);
  }
}

void CTornado::process(float dt) {
  applyLimits();
  prcessSplineWalk(dt);
  // Without a geom no overlaps can be found, but the shaft has still walked this frame.
  if (!m_poGeom) return;
  GeomSetPosition(m_poGeom, pos.x, pos.y + height * 0.5f, pos.z);
  const int slot = m_poGeom->sweepSlot;
  // An inactive tornado, or a geom without a slot in the sweep, pushes nothing.
  if (!tornadoIsActive || slot < 0 || !gSweepObjects) return;
  // Collect first: a force never changes the pair table, but the walk stays simple.
  dxGeom* overlapping[CPairManager::kMaxItems];
  int n = 0;
  const CPairManager& pairs = gSweepObjects->multiBody.pairs;
  // Index 0 ends this slot's list. At most kMaxItems partners are taken.
  for (uint16_t i = pairs.head(slot); i && n < CPairManager::kMaxItems; i = CPairManager::nextFor(pairs.item(i), slot)) {
    const CPairManager::SPairItem& item = pairs.item(i);
    // Each pair holds two slots, and the partner is whichever one is not ours.
    const int other = item.lower == slot ? item.higher : item.lower;
    if (gSweepObjects->slotInUse(other) && gSweepObjects->objects[other].geom)
      overlapping[n++] = gSweepObjects->objects[other].geom;
  }
  for (int i = 0; i < n; ++i) applyForceToGeom(overlapping[i]);
}

void CTornado::applyForceToGeom(dxGeom* geom) {
  // Geoms without a body are left alone.
  dxBody* body = geom ? GeomGetBody(geom) : nullptr;
  if (!body) return;
  const float* p = BodyGetPosition(body);
  const float* v = BodyGetLinearVel(body);
  const CVector P(p[0], p[1], p[2]);
  const CVector V(v[0], v[1], v[2]);
  const float mass = BodyGetMassValue(body);

  const float h = P.y - pos.y;
  // Bodies lower than activeDistanceBelowY under the base, or above the top, are ignored. Below
  // the base t is 0.
  if (h < -activeDistanceBelowY || h > height) return;
  const float t = std::max(h, 0.0f) / height;

  CVector centre = pos;
  // Height 50, 3 divisions: a body at h = 30 gives t = 0.6, k = 2, f = 0.4, so the centre is pos +
  // 0.6·offset[2] + 0.4·offset[3]. At t = 1, k is 4, and the centre stays at pos.
  const int k = int(t / m_fSegmentFraction);
  if (k >= 0 && k < shaftDivisions + 1) {
    const float f = (t - float(k) * m_fSegmentFraction) / m_fSegmentFraction;
    centre = pos + m_avShaftOffsets[k] * (1.0f - f) + m_avShaftOffsets[k + 1] * f;
  }
  CVector r = P - centre;
  // Only the horizontal distance to the shaft counts.
  r.y = 0.0f;
  const float d = r.length();
  const CVector n = d > 0.0f ? r * (1.0f / d) : CVector(0, 0, 0);

  // Curve 4 at t = 0.5 gives t1 = 0.0625, so with radii 7 and 20 the radius is 7·0.9375 +
  // 20·0.0625 = 7.8125.
  const float t1 = (radiusCurve > 1.0f && radiusCurve < 20.0f) ? std::pow(t, radiusCurve) : t;
  const float radius = std::max(bottomRadius * (1.0f - t1) + topRadius * t1, 1.0f);
  // The weight (1 - t)^curve is 1 at the base, so the tolerance runs from the max there to the min
  // at the top. With curve 2 at t = 0.5 it is 1·0.75 + 30·0.25 = 8.25.
  const float t2 = (radialToleranceCurve > 0.0f && radialToleranceCurve < 50.0f)
                       ? std::pow(1.0f - t, radialToleranceCurve)
                       : t;
  const float tolerance = minRadialTolerance * (1.0f - t2) + maxRadialTolerance * t2;
  // A body inside the radius is always pulled, and one outside is pulled only when within the
  // tolerance of it.
  if (d - radius > tolerance) return;

  // This is the rim speed at this radius: 30 RPM at 7.8125 gives about 24.5 per second.
  const float speed = 2.0f * kPi * shaftRPM * radius / 60.0f;
  CVector tangent = crossProduct(n, CVector(0, 1, 0));
  const float tangentLength = tangent.length();
  tangent = tangentLength > 0.0f ? tangent * (1.0f / tangentLength) : CVector(0, 0, 0);
  // This cancels gravity and adds a climb of height / upTime, about 3.33 with the defaults.
  const CVector lift(0.0f, kGravityLift + height / upTime, 0.0f);
  // The mass times the gap between the wanted velocity (swirl plus lift) and the present velocity,
  // plus the inward pull v²/r, steers the body onto the circling path.
  const CVector force = ((tangent * speed + lift - V) + (-n) * (speed * speed / radius)) * mass;
  BodyEnable(body);
  BodyAddExternalForce(body, force.x, force.y, force.z);
  BodyEnable(body);
}
