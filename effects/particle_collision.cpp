// Particle collision (a plane, the world) and meta-effects (child effects
// carried by particles).

#include <cmath>
#include <new>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"
#include "world/portal.h"

using namespace pylparticle;

namespace {

// Attribute index to its bit in attribMask.
constexpr uint32_t bit(int attrib) { return 1u << attrib; }

// True only for a non-null, non-empty name; decides whether a contact or child effect is started.
bool named(const DynamicString& s) {
  const char* text = s;
  return text && text[0];
}

// The module's per-instance block, or null for an index outside the module table; the slot itself
// is null when setupInstance failed.
template <class T>
T* blockOf(const CPyrelleModule* m, CEffectInstance* instance) {
  if (m->moduleIndex < 0 || m->moduleIndex >= kPylMaxModules) return nullptr;
  return static_cast<T*>(instance->moduleMemory[m->moduleIndex]);
}

}  // namespace

// ---- shared fields ---------------------------------------------------------------------

CParticleCollisionBase::CParticleCollisionBase()
    : restitution(&kPyrelleConstantOneFloat),
      normalRestitution(&kPyrelleConstantOneFloat),
      tangentialRestitution(&kPyrelleConstantOneFloat) {
  // The collision modules take part in the death and after passes.
  passFlags = kParticlePassDeath | kParticlePassAfter;
}

void CParticleCollisionBase::cache() {
  CParticleSystemModule::cache();
  // The contact effect is cached here, before any contact starts it.
  if (named(contactEffectName)) gPyrelle->cacheEffectUngracefully(contactEffectName);
}

CVector CParticleCollisionBase::bounce(CEffectInstance* instance, const CVector& v, const CVector& n) const {
  // Splits v into its part along n, (v.n)n, and the rest; the split is exact only for a unit n.
  const CVector normalPart = n * (v.x * n.x + v.y * n.y + v.z * n.z);
  const CVector tangentPart = v - normalPart;
  if (!separateRestitution) {
    float k = restitution->get(instance->age, instance);
    if (k < 0.0f) k = 0.0f;
    // One restitution, clamped at 0: tangent kept, normal reversed, both scaled. Example: v
    // (1,-2,0), n (0,1,0), k 0.5 gives (0.5,1,0).
    return (tangentPart - normalPart) * k;
  }
  float kn = normalRestitution->get(instance->age, instance);
  if (kn < 0.0f) kn = 0.0f;
  // Separate mode clamps only the normal factor; a negative tangential factor reverses the sliding
  // direction.
  const float kt = tangentialRestitution->get(instance->age, instance);
  return tangentPart * kt - normalPart * kn;
}

float CParticleCollisionBase::radiusOf(uint8_t* record) const {
  // sizeMode 0 uses the fixed radius. Otherwise the mean of the size's x and y times sizeScale,
  // preferring the current size to the initial size: size (2,4) with scale 1 gives 3. With neither
  // attribute the radius is 0.
  if (sizeMode == 0) return radius;
  const CParticleSystem* sys = system();
  const CVector* s = sys->hasAttrib(eParticleAttribSize)          ? attribVector(record, eParticleAttribSize)
                     : sys->hasAttrib(eParticleAttribInitialSize) ? attribVector(record, eParticleAttribInitialSize)
                                                                  : nullptr;
  return s ? sizeScale * 0.5f * (s->x + s->y) : 0.0f;
}

void CParticleCollisionBase::startContactEffect(CEffectInstance* instance, const CVector& position,
                                                const CMatrix& orientation) const {
  const int handle = gPyrelle->startEffect(contactEffectName, instance->group, true);
  // A handle of 0 means the start was refused; nothing is placed then.
  if (handle) gPyrelle->setEffectPositionAndOrientation(handle, position, orientation);
}

// ---- collision plane ------------------------------------------------------------------

CCollisionPlaneModule::CCollisionPlaneModule() {
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribVelocity);
}

// Fields are read in record order; each restitution variable has the constant one as its default.
void CCollisionPlaneModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readS32(in, sizeMode);
  pyl::readFloat(in, radius);
  pyl::readFloat(in, sizeScale);
  pyl::readFlag(in, findFloor);
  pyl::readFloat(in, floorOffset);
  pyl::readFlag(in, killOnContact);
  pyl::readFlag(in, separateRestitution);
  restitution = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  normalRestitution = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  tangentialRestitution = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  pyl::readFloat(in, scatter);
  contactEffectName.readBinary(in, -4);
}

bool CCollisionPlaneModule::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  // The slot is cleared first so a failed allocation leaves it null, and blockOf callers such as
  // planeOf then skip the module.
  instance->moduleMemory[moduleIndex] = nullptr;
  void* memory = instance->allocInstanceMemory(int(sizeof(SCollisionPlaneInstance)));
  if (!memory) return false;
  // Built in place in memory the instance hands out.
  auto* b = new (memory) SCollisionPlaneInstance;
  b->sizeWord = 0x80000094u;
  b->floorFound = 0;
  b->pad[0] = b->pad[1] = b->pad[2] = 0;
  b->floorParentToLocal.identity();
  b->floorLocalToParent.identity();
  // kMaxVector as the last probe position makes the first probeFloor call cast its ray.
  b->lastProbe = kMaxVector;
  instance->moduleMemory[moduleIndex] = b;
  return true;
}

namespace {

// The plane's transforms: the floor found, or the module's own frame.
struct SPlane {
  // Parent space into plane space, where z is the height above the plane that processParticles
  // tests against the radius.
  const CXForm* toLocal;
  const CXForm* toWorld;
};

bool planeOf(CCollisionPlaneModule* m, CEffectInstance* instance, SPlane& plane) {
  auto* b = blockOf<SCollisionPlaneInstance>(m, instance);
  if (!b) return false;
  if (m->findFloor) {
    // Searching for a floor but none found: no plane, so no collision this frame.
    if (!b->floorFound) return false;
    plane = {&b->floorParentToLocal, &b->floorLocalToParent};
    return true;
  }
  const SPylFrameInstance* f = instance->getFrameInstance(m);
  plane = {&parentToLocal(f), &localToParent(f)};
  return true;
}

void probeFloor(CCollisionPlaneModule* m, CEffectInstance* instance) {
  auto* b = blockOf<SCollisionPlaneInstance>(m, instance);
  // The ray is cast only when the instance has moved since the last probe; otherwise the last
  // result, found or not, stands.
  if (!b || instance->position == b->lastProbe) return;
  b->lastProbe = instance->position;
  // From 2 units above the instance straight down 100 units.
  const CVector start = instance->position + CVector(0, 2, 0);
  const CVector direction(0, -100, 0);
  CCollisionInfo query;
  query.setupRay(start, start + direction);
  if (!gPortalSet || !gPortalSet->collisionDetection(query) || query.getResultCount() < 1) {
    b->floorFound = 0;
    return;
  }
  CVector n = query.getResult()->normal;
  // A normal whose squared length is off 1 by 0.001 or more is replaced by straight up.
  if (std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0f) >= 0.001f) n = CVector(0, 1, 0);
  // query.t scales the ray's direction to the hit; the plane is then lifted floorOffset along the
  // normal.
  const CVector point = start + direction * query.t + n * m->floorOffset;
  b->floorParentToLocal.setupParentToLocal(point, n);
  b->floorLocalToParent.setupLocalToParent(point, n);
  b->floorFound = 1;
}

}  // namespace

void CCollisionPlaneModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                             const float*, const float*, uint8_t* records) {
  if (findFloor) probeFloor(this, instance);
  SPlane plane;
  if (!planeOf(this, instance, plane)) return;
  const bool effect = named(contactEffectName);
  // Kill without a contact effect is left wholly to processDeath; with an effect this pass starts
  // it and leaves the particle in place for processDeath to remove.
  if (killOnContact && !effect) return;
  const CParticleSystem* sys = system();
  const SPylFrameInstance* sysFrame = instance->getFrameInstance(sys);
  const CXForm& sysL2P = localToParent(sysFrame);
  const CXForm& sysP2L = parentToLocal(sysFrame);
  const CMatrix planeRotation = rotationColumns(*plane.toWorld);
  const size_t rs = size_t(sys->recordSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    CVector& position = *attribVector(record, eParticleAttribPosition);
    CVector l = plane.toLocal->transform(sysL2P.transform(position));
    const float r = radiusOf(record);
    // z at or below the radius is a contact; the negated test also skips a NaN z.
    if (!(l.z <= r)) continue;
    // The particle is pushed out to sit one radius above the plane.
    l.z = r;
    const CVector contact = plane.toWorld->transform(l);
    if (effect) startContactEffect(instance, contact, planeRotation);
    if (killOnContact) continue;
    position = sysP2L.transform(contact);
    CVector& velocity = *attribVector(record, eParticleAttribVelocity);
    CVector v = plane.toLocal->rotate(sysL2P.rotate(velocity));
    if (!separateRestitution) {
      float k = restitution->get(instance->age, instance);
      if (k < 0.0f) k = 0.0f;
      // In plane space z is the normal, so bouncing negates z while x and y slide.
      v = CVector(v.x * k, v.y * k, -v.z * k);
    } else {
      float kn = normalRestitution->get(instance->age, instance);
      if (kn < 0.0f) kn = 0.0f;
      const float kt = tangentialRestitution->get(instance->age, instance);
      v = CVector(v.x * kt, v.y * kt, -v.z * kn);
    }
    if (scatter > 0.0f && (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f)) {
      // The amount passed is scatter * kPi / 100, so scatter 100 passes kPi.
      v = perturbVector(v, scatter * kPi / 100.0f);
      // A scattered velocity pointing into the plane is laid flat with its speed kept: (3,0,-4)
      // becomes (5,0,0); a straight-down one stops.
      if (v.z < 0.0f) {
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float h = std::sqrt(v.x * v.x + v.y * v.y);
        v.z = 0.0f;
        if (h > 0.0f) {
          v.x *= speed / h;
          v.y *= speed / h;
        } else {
          v.x = v.y = 0.0f;
        }
      }
    }
    // Back from plane space through parent space into the system's local space, where velocities
    // are stored.
    velocity = sysP2L.rotate(plane.toWorld->rotate(v));
  }
}

void CCollisionPlaneModule::processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t*) {
  if (!killOnContact) return;
  SPlane plane;
  if (!planeOf(this, instance, plane)) return;
  CParticleSystem* sys = system();
  const CXForm& sysL2P = localToParent(instance->getFrameInstance(sys));
  // i advances only when the particle stays, so after a removal the same slot is tested again.
  for (int i = 0; i < block->count;) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    const CVector l = plane.toLocal->transform(sysL2P.transform(*attribVector(record, eParticleAttribPosition)));
    if (l.z <= radiusOf(record))
      sys->removeParticle(instance, block, record);
    else
      ++i;
  }
}

// ---- world collision ---------------------------------------------------------------------

CCollisionModule::CCollisionModule() {
  // The previous position is the sweep's start and the initial size is a radius source.
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribVelocity) | bit(eParticleAttribInitialSize) |
               bit(eParticleAttribPrevPosition);
}

void CCollisionModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  name.readBinary(in, -4);
  pyl::readS32(in, sizeMode);
  pyl::readFloat(in, radius);
  pyl::readFloat(in, sizeScale);
  pyl::readFlag(in, killOnContact);
  pyl::readFlag(in, separateRestitution);
  restitution = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  normalRestitution = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  tangentialRestitution = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  contactEffectName.readBinary(in, -4);
}

bool CCollisionModule::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  instance->moduleMemory[moduleIndex] = nullptr;
  // The block's size word says 16, the console's size; the host's holds pointers.
  void* memory = instance->allocInstanceMemory(int(sizeof(SCollisionModuleInstance)));
  if (!memory) return false;
  // The block starts with no beforeTest, afterHit or user.
  instance->moduleMemory[moduleIndex] = new (memory) SCollisionModuleInstance{0x80000010u, nullptr, nullptr, nullptr};
  return true;
}

bool CCollisionModule::sweep(CEffectInstance* instance, uint8_t* record, CCollisionInfo& query, CVector& p0,
                             CVector& p1) {
  const CXForm& sysL2P = localToParent(instance->getFrameInstance(system()));
  // The sphere moves from the previous to the current position, both in parent space, so a contact
  // anywhere on the path is found.
  p0 = sysL2P.transform(*attribVector(record, eParticleAttribPrevPosition));
  p1 = sysL2P.transform(*attribVector(record, eParticleAttribPosition));
  query.setupMovingSphere(p0, radiusOf(record), p1 - p0);
  const auto* b = blockOf<SCollisionModuleInstance>(this, instance);
  // beforeTest may change the query before it runs.
  if (b && b->beforeTest) b->beforeTest(query, b->user);
  return gPortalSet && gPortalSet->collisionDetection(query) && query.getResultCount() > 0;
}

void CCollisionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float*,
                                        const float*, uint8_t* records) {
  // With kill on contact all the work, effect and hook included, happens in processDeath.
  if (killOnContact) return;
  const CParticleSystem* sys = system();
  const CXForm& sysP2L = parentToLocal(instance->getFrameInstance(sys));
  const bool effect = named(contactEffectName);
  const size_t rs = size_t(sys->recordSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    CCollisionInfo query;
    CVector p0, p1;
    if (!sweep(instance, record, query, p0, p1)) continue;
    const SCollisionResult* hit = query.getResult();
    if (effect) startContactEffect(instance, hit->position, pylLookInDirection(hit->normal));
    *attribVector(record, eParticleAttribPosition) = sysP2L.transform(p0 + (p1 - p0) * query.t);
    CVector& velocity = *attribVector(record, eParticleAttribVelocity);
    // The hit normal is rotated into system space to match the stored velocity; afterHit runs
    // after the bounce.
    velocity = bounce(instance, velocity, sysP2L.rotate(hit->normal));
    const auto* b = blockOf<SCollisionModuleInstance>(this, instance);
    if (b && b->afterHit) b->afterHit(query, b->user);
  }
}

void CCollisionModule::processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t*) {
  if (!killOnContact) return;
  CParticleSystem* sys = system();
  const bool effect = named(contactEffectName);
  for (int i = 0; i < block->count;) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    CCollisionInfo query;
    CVector p0, p1;
    if (!sweep(instance, record, query, p0, p1)) {
      ++i;
      continue;
    }
    const SCollisionResult* hit = query.getResult();
    if (effect) startContactEffect(instance, hit->position, pylLookInDirection(hit->normal));
    const auto* b = blockOf<SCollisionModuleInstance>(this, instance);
    if (b && b->afterHit) b->afterHit(query, b->user);
    // The effect and afterHit run before the removal, while the record still holds this particle.
    sys->removeParticle(instance, block, record);
  }
}

// ---- meta-effects ------------------------------------------------------------------------

CMetaEffectModule::CMetaEffectModule() : startPoint(&kPyrelleConstantZeroFloat) {
  classFlags |= 0x20;
  // Needs position and orientation to place the child and a slot to hold its handle; runs in the
  // after and post-death passes.
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribOrientation) | bit(eParticleAttribMetaEffectHandle);
  passFlags = kParticlePassAfter | kParticlePassPostDeath;
}

void CMetaEffectModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  effectName.readBinary(in, -4);
  startPoint = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantZeroFloat));
  pyl::readFlag(in, attached);
}

void CMetaEffectModule::cache() {
  CParticleSystemModule::cache();
  if (named(effectName)) gPyrelle->cacheEffectUngracefully(effectName);
}

void CMetaEffectModule::processOneParticle(CEffectInstance* instance, uint8_t* record, float t) {
  int32_t& handle = *attribInt(record, eParticleAttribMetaEffectHandle);
  if (handle == 0) {
    // Waits until 100 * t reaches startPoint: startPoint 50 starts the child once t reaches 0.5.
    if (100.0f * t < startPoint->get(instance->age, instance)) return;
    handle = gPyrelle->startEffect(effectName, instance->group, true);
    if (handle == 0) return;   // refused: tried again next frame
    if (instance->chainCallback)
      gPyrelle->setEffectSetupDisplayListChainDataCallback(handle, instance->chainCallback, instance->chainUser);
  } else if (!attached) {
    return;
  }
  const CVector world =
      localToParent(instance->getFrameInstance(system())).transform(*attribVector(record, eParticleAttribPosition));
  gPyrelle->setEffectPosition(handle, world);
  gPyrelle->setEffectOrientation(handle, getParticleToWorld(this, instance, record));
}

void CMetaEffectModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float*,
                                         const float* fractions, uint8_t* records) {
  const size_t rs = size_t(system()->recordSize);
  // Without fractions t is 0, so only a startPoint of 0 or less starts a child.
  for (int i = 0; i < block->count; ++i) processOneParticle(instance, records + size_t(i) * rs, fractions ? fractions[i] : 0.0f);
}

void CMetaEffectModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance*&, uint8_t* record) {
  const CParticleSystem* sys = system();
  // A last call at death can still start a child not yet started; t is 0 unless the system has
  // both age and lifetime.
  const float t = sys->hasAttrib(eParticleAttribAge) && sys->hasAttrib(eParticleAttribLifetime) ? getAgeT(record) : 0.0f;
  processOneParticle(instance, record, t);
  const int32_t handle = *attribInt(record, eParticleAttribMetaEffectHandle);
  // Attached children are released with their particle; unattached ones are not released here.
  if (attached && handle != 0) gPyrelle->releaseEffect(handle);
}
