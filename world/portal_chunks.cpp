// Debris chunks of the level container.
#include <cmath>

#include "collision/collide_main.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "render/chunk_list.h"
#include "world/chunkable.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "world/water.h"

namespace {

// Ring of debris slots; takeSlot hands them out in order and, once all kChunkSlots are used,
// reuses the oldest. chunkCount counts slots handed out (capped at kChunkSlots) and nextChunk is
// the index takeSlot returns next.
CChunkable chunkList[kChunkSlots];
int chunkCount = 0;
int nextChunk = 0;
// Pointers into chunkList for chunks still being simulated; processChunks removes entries with
// swap-remove, so their order is not stable.
CChunkable* activeChunkList[kChunkSlots];
int activeChunkCount = 0;

constexpr float kPi = 3.14159265358979f;

// Linear map of randomUnit() onto a..b, used for the spin, debris velocity and inflated side
// lengths.
float uniform(float a, float b) { return a + (b - a) * randomUnit(); }

// fmod keeps the sign of its input, so negatives are shifted up one turn: -1 becomes about 5.283.
float wrapAngle(float a) {
  const float twoPi = 2.0f * kPi;
  a = std::fmod(a, twoPi);
  return a < 0.0f ? a + twoPi : a;
}

// The axis (0, 1, 2) of the smallest side, comparing x with y and z first.
int smallestAxis(const CVector& size) {
  // Ties go to the earlier axis: size (1, 1, 2) gives 0.
  if (size.x <= size.y && size.x <= size.z) return 0;
  return size.y <= size.z ? 1 : 2;
}

// ODE's row-major 3x4 rotation of a row-form transform's block.
void toBodyRotation(const CXForm& x, float R[12]) {
  // Transposes the 3x3 block into rows of four with a zero fourth column; process reads it back
  // with the same index pattern.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i * 4 + j] = x.m[j][i];
    R[i * 4 + 3] = 0.0f;
  }
}

// The reused slot may still be in activeChunkList; setupChunk checks for that instead of adding it
// twice.
CChunkable* takeSlot() {
  CChunkable* slot = &chunkList[nextChunk];
  if (chunkCount < kChunkSlots) ++chunkCount;
  nextChunk = (nextChunk + 1) % kChunkSlots;
  if (slot->lifetime > 0.0f && slot->breaker && slot->logicalPart >= 0 &&
      size_t(slot->logicalPart) < slot->breaker->logicalParts.size()) {
    // The older debris vanishes.
    slot->breaker->logicalParts[size_t(slot->logicalPart)].status = eBreakerPartHidden;
    slot->breaker->setPartStatus();
  }
  // Clears the old owner so the new caller sets breaker, part or model chunk itself.
  slot->breaker = nullptr;
  slot->logicalPart = -1;
  slot->modelChunk = nullptr;
  return slot;
}

void setupChunk(CChunkable* c, CVector size, const CVector& position, const CEulerAngles& orientation,
                const CVector& velocity) {
  // A reused slot may still own a physics body from its earlier life.
  c->destroyBody();
  c->lifetime = 0.0f;
  c->landed = false;
  c->resetStartTime();
  c->setObjType(2);
  c->velocity = velocity;
  c->acceleration = CVector(0.0f, -32.0f, 0.0f);
  // Random spin direction scaled to a magnitude between pi/2 and pi, then clamped per axis to
  // ±pi/4: spin (1, 0, 0) with speed 2 becomes (2, 0, 0), then x = 0.785.
  CVector spin(uniform(-kPi, kPi), uniform(-kPi, kPi), uniform(-kPi, kPi));
  const float speed = uniform(0.5f * kPi, kPi);
  const float length = spin.length();
  if (length > 0.0f) spin = spin * (speed / length);
  for (int k = 0; k < 3; ++k) spin[k] = std::fmax(-0.25f * kPi, std::fmin(0.25f * kPi, spin[k]));
  c->angularVelocity = spin;
  for (float& f : c->inertiaFactors) f = 1.0f;
  c->localBox.min = size * -0.5f;
  c->localBox.max = size * 0.5f;
  c->position = position;
  c->orientation = orientation;
  c->worldTransform.setupLocalToParent(position, orientation);
  c->lifetime = kChunkLifetime;
  // 999.9 means no predicted impact; process tests timeToImpact < 999.
  c->timeToImpact = 999.9f;

  // size * size is the squared diagonal, so chunks with a diagonal over 2 get a rigid body when a
  // physics world exists; the rest fly analytically.
  if (size * size > 4.0f && gPhysics && gPhysics->mainWorld) {
    for (int k = 0; k < 3; ++k)
      if (size[k] < 0.5f) size[k] = uniform(0.5f, 0.6f);
    c->localBox.min = size * -0.5f;
    c->localBox.max = size * 0.5f;
    c->body = BodyCreate(gPhysics->mainWorld);
    c->geom = CreateBox(gPhysics->mainSpace, size.x, size.y, size.z);
    GeomSetCategoryBits(c->geom, 8);
    GeomSetCollideBits(c->geom, 1);
    const float smallest = std::fmin(size.x, std::fmin(size.y, size.z));
    const float largest = std::fmax(size.x, std::fmax(size.y, size.z));
    // Mass uses each side raised to at least m = max(smallest, half the largest): size (4, 0.5, 1)
    // gives m = 2 and a mass box of (4, 2, 2).
    const float m = std::fmax(smallest, 0.5f * largest);
    Mass mass;
    MassSetBoxTotal(&mass, 1.0f, std::fmax(size.x, m), std::fmax(size.y, m), std::fmax(size.z, m));
    BodySetMass(c->body, &mass);
    GeomSetBody(c->geom, c->body);
    GeomEnable(c->geom);
    BodyEnable(c->body);
    BodySetPosition(c->body, position.x, position.y, position.z);
    float R[12];
    toBodyRotation(c->worldTransform, R);
    BodySetRotation(c->body, R);
    BodySetLinearVel(c->body, velocity.x, velocity.y, velocity.z);
    BodySetAngularVel(c->body, spin.x, spin.y, spin.z);
    BodySetFidelity(c->body, ESimFidelity(0));
  } else {
    // Box principal moments from the half sizes, scaled so the smallest factor is 2: h = (1, 2, 3)
    // gives a = 13, b = 10, d = 5, k = 0.4, factors 5.2, 4, 2. A flat box with two zero sides
    // keeps the factors at 1.
    const CVector h = size * 0.5f;
    const float a = h.y * h.y + h.z * h.z, b = h.x * h.x + h.z * h.z, d = h.x * h.x + h.y * h.y;
    const float least = std::fmin(a, std::fmin(b, d));
    if (least > 0.0f) {
      const float k = 2.0f / least;
      c->inertiaFactors[0] = a * k;
      c->inertiaFactors[1] = b * k;
      c->inertiaFactors[2] = d * k;
    }
    c->predictImpact();
  }
  for (int i = 0; i < activeChunkCount; ++i)
    if (activeChunkList[i] == c) return;
  if (activeChunkCount < kChunkSlots) activeChunkList[activeChunkCount++] = c;
}

// Row k of a 3x3 stored as three vectors; the outer product sum of the axes.
struct SMat3 {
  float m[3][3] = {};
  // Row-by-vector product, m times v.
  CVector apply(const CVector& v) const {
    return CVector(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                   m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
  }
};

}  // namespace

void CChunkable::destroyBody() {
  // The pointers are cleared, so a second call does nothing.
  if (geom) GeomDestroy(geom);
  if (body) BodyDestroy(body);
  geom = nullptr;
  body = nullptr;
}

// Leaves breaker and logicalPart set; with lifetime 0, takeSlot will not hide that part when the
// slot is reused.
void CChunkable::end() {
  destroyBody();
  lifetime = 0.0f;
  landed = false;
}

void CChunkable::hideBreakerPart() {
  if (!breaker || logicalPart < 0 || size_t(logicalPart) >= breaker->logicalParts.size()) return;
  breaker->logicalParts[size_t(logicalPart)].status = eBreakerPartHidden;
  breaker->setPartStatus();
}

// Sweeps the parabola over the remaining lifetime, ignoring actors and breakables, and stores the
// first hit's time, normal and plane offset (normal dotted with a vertex of the hit triangle).
void CChunkable::predictImpact() {
  CCollisionInfo query;
  query.setupParticle(position, velocity, acceleration, lifetime);
  query.ignoreAllActors();
  query.ignoreBreakables = true;
  if (gPortalSet && gPortalSet->collisionDetection(query) && query.getResultCount() > 0) {
    const SCollisionResult* r = query.getResult();
    timeToImpact = query.t;
    impactNormal = r->normal;
    impactPlaneDistance = impactNormal * r->triCopy.tri.v0;
  } else {
    timeToImpact = 999.9f;
  }
}

// A finished chunk rests on its impact plane: its centre half its smallest
// side above it.
void CChunkable::placeOnPlane() {
  const CVector size = localBox.max - localBox.min;
  const float h = 0.5f * std::fmin(size.x, std::fmin(size.y, size.z));
  // e is the signed distance of the centre from the plane; moving by h - e along the normal puts
  // it at h. For h = 0.25 and e = 1 it moves 0.75 against the normal.
  const float e = impactNormal * position - impactPlaneDistance;
  position = position + impactNormal * (h - e);
}

// Returns true while the chunk stays active. Bodied chunks read their pose from the physics body;
// the others step a parabola and bounce at predicted impacts.
bool CChunkable::process(float dt) {
  SBreakerLogicalPart* part = breaker && logicalPart >= 0 && size_t(logicalPart) < breaker->logicalParts.size()
                                  ? &breaker->logicalParts[size_t(logicalPart)]
                                  : nullptr;
  bool finished = false;
  if (body) {
    BodySetTimeFactor(body, getTimeFactor());
    const float* p = BodyGetPosition(body);
    const CVector at(p[0], p[1], p[2]);
    // Squared distance over 1e9, about 31623 units from the origin, drops the chunk.
    if (at * at > 1e9f) {
      hideBreakerPart();
      end();
      return false;
    }
    const float* R = BodyGetRotation(body);
    worldTransform.identity();
    // Same transpose as toBodyRotation, run in reverse; the translation sits in row 3.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) worldTransform.m[j][i] = R[i * 4 + j];
    worldTransform.m[3][0] = at.x;
    worldTransform.m[3][1] = at.y;
    worldTransform.m[3][2] = at.z;
    const CVector size = localBox.max - localBox.min;
    const int thin = smallestAxis(size);
    // A resting body whose thin axis (under 0.75) has a y component below 0.1 is handed to the
    // analytic path, but only if an impact is predicted.
    if (BodyIsAutoDisableCandidate(body) && std::fabs(worldTransform.m[thin][1]) < 0.1f && size[thin] < 0.75f) {
      position = at;
      orientation = worldTransform.extractPBH_L2P();
      const float* v = BodyGetLinearVel(body);
      const float* w = BodyGetAngularVel(body);
      velocity = CVector(v[0], v[1], v[2]);
      angularVelocity = CVector(w[0], w[1], w[2]);
      predictImpact();
      if (timeToImpact < 999.0f) {
        destroyBody();
        position.y += 0.01f;
        landed = std::fabs(impactNormal.y) > 0.8f;
        // Lifetime is extended so the chunk survives until that impact.
        if (lifetime < timeToImpact) lifetime = timeToImpact;
      }
    }
    if (body && part) part->transform = localOffset * worldTransform;
  } else {
    // Motion steps by getDt(), while lifetime counts down by the dt argument.
    const float d = getDt();
    float step = d;
    if (d <= timeToImpact) {
      timeToImpact -= d;
    } else {
      const CVector n = impactNormal;
      CVector axes[3];
      for (int k = 0; k < 3; ++k) axes[k] = worldTransform.getRow(k);
      const CVector half = (localBox.max - localBox.min) * 0.5f;
      CVector r(0.0f, 0.0f, 0.0f);
      // r is the box corner whose sign on each axis matches that axis's side of the normal.
      for (int k = 0; k < 3; ++k) r = r + axes[k] * (axes[k] * n >= 0.0f ? half[k] : -half[k]);
      const CVector v = velocity + acceleration * timeToImpact;
      SMat3 inertia, inverse;
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) {
            inertia.m[i][j] += inertiaFactors[k] * axes[k][i] * axes[k][j];
            inverse.m[i][j] += axes[k][i] * axes[k][j] / inertiaFactors[k];
          }
      const CVector rn = r % n;
      // Impulse for unit mass with a restitution of 0.6 (1 + 0.6 = 1.6); the linear result is then
      // damped by 0.75.
      const float j = -1.6f * (v * n) / (1.0f + n * (inverse.apply(rn) % r));
      velocity = (v + n * j) * 0.75f;
      angularVelocity = inverse.apply(inertia.apply(angularVelocity) + rn * j);
      step = d - timeToImpact;
      // A chunk that lands and hits again is finished; it is hidden if the surface is steeper than
      // a normal y of 0.8.
      if (landed) {
        finished = true;
        if (std::fabs(n.y) < 0.8f) hideBreakerPart();
      }
      const float behind = n * position - impactPlaneDistance;
      // Pushes the centre back out if it ended behind the plane.
      if (behind < 0.0f) position = position - n * behind;
      if (!finished) {
        // Above a speed of about 8.66 (squared 75) it keeps bouncing; slower chunks that have
        // already landed finish.
        if (velocity * velocity >= 75.0f) {
          predictImpact();
        } else {
          if (!landed) predictImpact();
          else finished = true;
          landed = std::fabs(impactNormal.y) > 0.8f;
        }
      }
    }
    // After a bounce only the rest of the step, d - timeToImpact, is integrated.
    position = position + velocity * step + acceleration * (0.5f * step * step);
    if (!landed) {
      orientation.pitch = wrapAngle(orientation.pitch + angularVelocity.x * step);
      orientation.heading = wrapAngle(orientation.heading + angularVelocity.y * step);
      orientation.bank = wrapAngle(orientation.bank + angularVelocity.z * step);
    } else {
      // A landed chunk turns its thin axis toward the normal; fraction is step / timeToImpact, so
      // 0.02 / 0.1 covers 0.2 of the turn.
      const int thin = smallestAxis(localBox.max - localBox.min);
      CVector axis = worldTransform.getRow(thin);
      if (axis.y < 0.0f) axis = axis * -1.0f;
      axis.normalize();
      const CQuat current = euler2quat_L2P(orientation);
      const CQuat target = current * quatRotVectorIntoVector(axis, impactNormal);
      const float fraction = finished || timeToImpact <= 0.0f ? 1.0f : std::fmin(1.0f, step / timeToImpact);
      orientation = quat2euler_L2P(slerp(current, target, fraction));
    }
    velocity = velocity + acceleration * step;
    if (finished && part) placeOnPlane();
    worldTransform.setupLocalToParent(position, orientation);
    if (part) part->transform = localOffset * worldTransform;
  }

  if (part && gPortalSet) {
    CBoundingBox3D world;
    world.setEmpty();
    // World bounds from all eight transformed corners, written to every room part that references
    // this logical part.
    for (int c = 0; c < 8; ++c) world.add(localBox.corner(c) * worldTransform);
    for (const SBreakerPartReference& ref : breaker->references) {
      if (ref.logicalPart != logicalPart) continue;
      CRoom* room = gPortalSet->getRoom(ref.room);
      if (!room) continue;
      if (ref.isCollisionPart()) {
        if (ref.partIndex() < room->getCollisionPartCount()) room->collisionParts[size_t(ref.partIndex())].bounds = world;
      } else if (ref.partIndex() < room->getRenderPartCount()) {
        room->renderParts[ref.partIndex()].worldBox = world;
      }
    }
  }
  const float y = worldTransform.m[3][1];
  if (gPortalSet) {
    const float floorY = gPortalSet->getWaterEnable() ? gPortalSet->waterHeight : gPortalSet->setBounds.min.y;
    // Chunks that fall 10 below the water height, or below the set floor when water is off,
    // finish.
    if (y < floorY - 10.0f) finished = true;
  }
  if (modelChunk) {
    modelChunk->position = worldTransform.getTrans();
    modelChunk->orientation = worldTransform.extractPBH_L2P();
  }
  lifetime -= dt;
  if (lifetime <= 0.0f || finished) {
    end();
    return false;
  }
  return true;
}

// Marks the part as debris. localOffset is the inverse of the part's pose, so localOffset *
// worldTransform follows the chunk. Only the horizontal components of thrown are used, jittered by
// ±5; the upward speed is 10–20.
void CPortalSet::createChunkFromBreaker(CBreaker* breaker, int part, const CVector& thrown) {
  if (!breaker || part < 0 || size_t(part) >= breaker->logicalParts.size()) return;
  CChunkable* c = takeSlot();
  SBreakerLogicalPart& p = breaker->logicalParts[size_t(part)];
  p.status = eBreakerPartDebris;
  p.transform.identity();
  c->localOffset.setupParentToLocal(p.position, p.orientation);
  c->breaker = breaker;
  c->logicalPart = part;
  CVector v;
  v.x = thrown.x + uniform(-5.0f, 5.0f);
  v.z = thrown.z + uniform(-5.0f, 5.0f);
  v.y = uniform(10.0f, 20.0f);
  setupChunk(c, p.size, p.position, p.orientation, v);
}

void CPortalSet::createChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                                      const CVector& velocity, const CVector& size) {
  CChunkable* c = takeSlot();
  c->modelChunk = chunk;
  setupChunk(c, size, position, orientation, velocity);
}

// After a removal the index stays put, so the pointer moved in from the end is still processed
// this pass.
void CPortalSet::processChunks(float dt) {
  for (int i = 0; i < activeChunkCount;) {
    if (activeChunkList[i]->process(dt)) {
      ++i;
      continue;
    }
    activeChunkList[i] = activeChunkList[--activeChunkCount];
  }
}

void CPortalSet::resetChunks() {
  for (int i = 0; i < activeChunkCount; ++i) activeChunkList[i]->end();
  // Slots keep their old owners but have lifetime 0, so takeSlot will not hide their parts.
  activeChunkCount = chunkCount = nextChunk = 0;
}

// Out-of-range indices give nullptr.
CChunkable* chunkSlot(int i) { return i >= 0 && i < kChunkSlots ? &chunkList[i] : nullptr; }
