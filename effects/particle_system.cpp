/*
 * Manages each particle system's packed particle records and the per-frame update that runs over
 * them. At cache time the attribute masks of the child modules decide which attributes exist and
 * at what byte offset, and an estimate from emitter rates and lifetimes sets the first capacity.
 * For each effect instance the block sits in instance memory under moduleIndex, holds records back
 * to back after a header, and grows by a third when full. process runs emission, a before pass,
 * built-in integration of position, orientation and age, an after pass and a death pass, in that
 * order. Deformable model instances live outside the records in a per-instance table, and a record
 * holds only its slot index.
 */
#include "effects/particle_system.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"
#include "render/mini3d.h"

// Type name and byte size per attribute, in enum order; calculateParticleFormat and resetParticle
// index it by attribute, so its order must match the enum.
const SParticleAttribInfo attribInfo[eParticleAttribCount] = {
    {"CVector", 12},       {"CVector", 12},      {"CVector", 12},      {"CVector", 12},
    {"float", 4},          {"float", 4},         {"CEulerAngles", 12}, {"CEulerAngles", 12},
    {"unsigned int", 4},   {"float", 4},         {"float", 4},         {"int", 4},
    {"CDeformableModelInstance slot", 4},        {"CVector", 12},      {"int", 4},
    {"unsigned int", 4},   {"float", 4},         {"CVector", 12},      {"int", 4},
};

// Relies on the enum order: two ranges of module types plus two single types count as particle
// modules.
bool isParticleModuleType(int type) {
  return (type >= ePyrelleModule_Emitter && type <= ePyrelleModule_DeformableModelRenderer) ||
         type == ePyrelleModule_Collision || type == ePyrelleModule_SkeletalEmitter ||
         (type >= ePyrelleModule_OrderedMeshEmitter && type <= ePyrelleModule_RotationalDrag);
}

namespace pylparticle {

// A NaN fails x == x and gives 0; values out of int range saturate; others truncate toward zero,
// so -3.9 gives -3.
int truncToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return int(x);
}

// 3x3 product: each entry is a row of a times a column of b.
CMatrix multiply(const CMatrix& a, const CMatrix& b) {
  CMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// Transposes the transform's 3x3 part.
CMatrix rotationColumns(const CXForm& x) {
  CMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = x.m[j][i];
  return r;
}

// A null frame gives the identity transform.
const CXForm& localToParent(const SPylFrameInstance* f) { return f ? f->localToParent : kXFormIdentity; }
const CXForm& parentToLocal(const SPylFrameInstance* f) { return f ? f->parentToLocal : kXFormIdentity; }

// Per-frame arrays of the systems being processed; a pass that starts an
// effect may run that effect's systems (pre-warm) while the outer one holds
// its arrays, so each nesting level has its own.
struct SFrameArrays {
  std::vector<float> dts, fractions;
};
// Four nesting levels share these; a deeper level uses an array local to process.
SFrameArrays gFrameArrays[4];
int gFrameArrayDepth = 0;

}  // namespace pylparticle

using namespace pylparticle;

// For a unit d the third column is d and the other two are perpendicular axes. Example: d = (0, 0,
// 1) gives h = 1 and the identity matrix. When the horizontal length is below 0.0001, d is near
// vertical and the other rows avoid dividing by h.
CMatrix pylLookInDirection(const CVector& d) {
  CMatrix b;
  const float h = std::sqrt(d.x * d.x + d.z * d.z);
  if (h >= 0.0001f) {
    const float rows[3][3] = {{d.z / h, -d.x * d.y / h, d.x}, {0.0f, h, d.y}, {-d.x / h, -d.y * d.z / h, d.z}};
    std::memcpy(b.m, rows, sizeof rows);
  } else {
    const float rows[3][3] = {{1.0f, 0.0f, d.x}, {0.0f, 0.0f, d.y}, {0.0f, -d.y, d.z}};
    std::memcpy(b.m, rows, sizeof rows);
  }
  return b;
}

// Starts from the particle's own rotation, or identity. A velocity frame aims it along the
// world-space velocity, a face-camera frame along the line from the camera to the particle, and
// any other frame composes it with the module frame's transposed rotation. A missing attribute or
// a squared length under 0.0001 returns just the own rotation.
CMatrix getParticleToWorld(const CParticleSystemModule* module, CEffectInstance* instance, uint8_t* record) {
  const CParticleSystem* sys = module->system();
  CMatrix r;
  if (sys && sys->hasAttrib(eParticleAttribOrientation))
    r = pylGenMatrix(*module->attribEulerAngles(record, eParticleAttribOrientation));
  else
    r.identity();
  const int kind = module->referenceFrame ? module->referenceFrame->getFrameType() : 0;
  const SPylFrameInstance* systemFrame = sys ? instance->getFrameInstance(sys) : nullptr;
  if (kind == ePylFrameType_Velocity) {
    if (!sys || !sys->hasAttrib(eParticleAttribVelocity)) return r;
    const CVector v = localToParent(systemFrame).rotate(*module->attribVector(record, eParticleAttribVelocity));
    const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (l2 < 0.0001f) return r;
    return multiply(pylLookInDirection(v * (1.0f / std::sqrt(l2))), r);
  }
  if (kind == ePylFrameType_FaceCamera) {
    if (!sys || !sys->hasAttrib(eParticleAttribPosition)) return r;
    const CVector w = localToParent(systemFrame).transform(*module->attribVector(record, eParticleAttribPosition));
    const CVector d = w - CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (l2 < 0.0001f) return r;
    return multiply(pylLookInDirection(d * (1.0f / std::sqrt(l2))), r);
  }
  return multiply(rotationColumns(localToParent(instance->getFrameInstance(module))), r);
}

// ---- CParticleSystemModule ---------------------------------------------------------

float CParticleSystemModule::getAgeT(uint8_t* record) const {
  // Age as a fraction of life: age 1.5 of life 3 gives 0.5; a zero lifetime gives 0.
  const float life = *attribFloat(record, eParticleAttribLifetime);
  return life == 0.0f ? 0.0f : *attribFloat(record, eParticleAttribAge) / life;
}

CPyrelleVariable* CParticleSystemModule::readVariable(CInStream& in, int category, CPyrelleVariable* fallback) {
  CPyrelleVariable* v = nullptr;
  // Without an owner the reference is still read past, so the fields after it stay aligned.
  if (owner) owner->readAndAssignVariableBinary(v, in);
  else {
    int32_t ignored;
    pyl::readS32(in, ignored);
  }
  // A reference to a variable of another category would have its value read
  // through the wrong kind's operations.
  if (!v || getPyrelleVariableCategoryForType(v->type) != category) return fallback;
  return v;
}

// ---- CParticleSystem ---------------------------------------------------------------

CParticleSystem::CParticleSystem() {
  // An offset of -1 marks an attribute as absent; calculateParticleFormat fills the real ones.
  classFlags |= 0x2;
  for (int& o : attribOffsets) o = -1;
}

CParticleSystem::~CParticleSystem() {
  // Deletes the model instances of every instance's table.
  for (auto& entry : m_models)
    for (CDeformableModelInstance* m : entry.second) delete m;
}

void CParticleSystem::loadBinary(CInStream& in) {
  CPyrelleModule::loadBinary(in);
  int32_t hint = -1;
  uint32_t n = 0;
  // hint is read only to advance the stream.
  pyl::readS32(in, hint);
  pyl::readU32(in, n);
  pyl::checkCount(in, n, 4, "attribute offsets");
  // The layout is recomputed at cache time; stored offsets are only read past.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t offset = -1;
    pyl::readS32(in, offset);
    if (i < uint32_t(eParticleAttribCount)) attribOffsets[i] = -1;
  }
  pyl::readFlag(in, fixedRateFlag);
  pyl::readFloat(in, fixedRate);
  pyl::readFloat(in, startDelay);
  pyl::readU32(in, releaseMode);
}

CParticleSystemModule* CParticleSystem::particleChild(int i) const {
  // The caller must pass an index below childCount; children that are not particle modules give
  // null.
  CPyrelleModule* c = children[i];
  return isParticleModuleType(c->getType()) ? static_cast<CParticleSystemModule*>(c) : nullptr;
}

void CParticleSystem::cache() {
  CPyrelleModule::cache();
  calculateParticleFormat();
}

void CParticleSystem::calculateParticleFormat() {
  // Masks from every particle child are ORed together; one child asking for keep-order makes
  // removals order-preserving for the whole system.
  keepOrder = false;
  uint32_t mask = 0, mask2 = 0;
  for (int i = 0; i < childCount; ++i) {
    const CParticleSystemModule* c = particleChild(i);
    if (!c) continue;
    mask |= c->attribMask;
    mask2 |= c->attribMask2;
    if (c->passFlags & kParticlePassKeepOrder) keepOrder = true;
  }
  recordSize = 0;
  // Offsets are handed out in enum order to set bits only. Example: if just two 12-byte attributes
  // are set, the lower gets 0, the other 12, and recordSize is 24.
  for (int a = 0; a < eParticleAttribPosition + 18; ++a) {
    if (mask & (1u << a)) {
      attribOffsets[a] = recordSize;
      recordSize += attribInfo[a].size;
    } else {
      attribOffsets[a] = -1;
    }
  }
  // Bit 0 of the second mask adds the model index after all other attributes.
  if (mask2 & 1u) {
    attribOffsets[eParticleAttribModelIndex] = recordSize;
    recordSize += attribInfo[eParticleAttribModelIndex].size;
  } else {
    attribOffsets[eParticleAttribModelIndex] = -1;
  }
  // Must come after recordSize is final, since the capacity limit divides by it.
  calculateInitialParticleAlloc();
}

namespace {

// Fields shared by both emitter kinds, so the estimate handles them alike.
struct SRateFields {
  bool burstMode;
  CFloatBase* rate;
  CFloatBase* burstCount;
  CFloatBase* burstInterval;
};

bool rateFieldsOf(const CPyrelleModule* m, SRateFields& out) {
  if (m->getType() == ePyrelleModule_Emitter) {
    const auto* e = static_cast<const CEmitterModule*>(m);
    out = {e->burstMode, e->rate, e->burstCount, e->burstInterval};
    return true;
  }
  if (m->getType() == ePyrelleModule_OrderedMeshEmitter) {
    const auto* e = static_cast<const COrderedMeshEmitterModule*>(m);
    out = {e->burstMode, e->rate, e->burstCount, e->burstInterval};
    return true;
  }
  return false;
}

// A term of the estimate: each is truncated to an integer after its ceiling;
// out-of-range values (a broken file) count as none or as the limit.
double term(double x) {
  if (!(x == x) || x <= 0.0) return 0.0;
  return x > 1e7 ? 1e7 : std::floor(x);
}

}  // namespace

// Uses the longest maximum lifetime over all lifetime modules; with none, capacity is 32. A
// continuous rate r adds ceil(r*life) plus ceil(r/15): r = 20 with life 2.5 gives 50 + 2 = 52. A
// burst of n every interval adds n times the bursts per life plus ceil(n*ceil(1/(15*interval))): n
// = 10, interval 0.5, life 2 give 40 + 10 = 50. A skeletal emitter adds a flat 150.
void CParticleSystem::calculateInitialParticleAlloc() {
  bool found = false;
  float life = -1.0f;
  for (int i = 0; i < childCount; ++i) {
    if (children[i]->getType() != ePyrelleModule_Lifetime) continue;
    const float m = static_cast<const CLifetimeModule*>(children[i])->lifetime->getMax();
    if (!found || m > life) life = m;
    found = true;
  }
  if (!found || life == -1.0f) {
    initialCapacity = 32;
    return;
  }
  double total = 0.0;
  for (int i = 0; i < childCount; ++i) {
    const CPyrelleModule* c = children[i];
    SRateFields f;
    if (rateFieldsOf(c, f)) {
      if (!f.burstMode) {
        const float r = f.rate->getMax();
        total += term(std::ceil(r * life)) + term(std::ceil(r / 15.0f));
      } else {
        const float n = f.burstCount->getMax();
        float interval = f.burstInterval->getMin();
        // A zero or negative interval would divide by zero, so it becomes 1/30.
        if (interval <= 0.0f) interval = 1.0f / 30.0f;
        total += term(std::ceil(n * std::ceil(life / interval))) + term(std::ceil(n * std::ceil(1.0f / (15.0f * interval))));
      }
    } else if (c->getType() == ePyrelleModule_SkeletalEmitter) {
      total += 150.0;
    }
  }
  // The block must stay addressable with int sizes.
  const double limit = recordSize > 0 ? double(0x7fffffff - kParticleBlockHeaderBytes) / recordSize : 1e7;
  initialCapacity = int(total < limit ? total : limit > 1e7 ? 1e7 : limit);
}

SParticleSystemInstance* CParticleSystem::getBlock(CEffectInstance* instance) const {
  // An out-of-range index gives null; otherwise the pointer setupInstance stored, which can itself
  // be null.
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return nullptr;
  return static_cast<SParticleSystemInstance*>(instance->moduleMemory[moduleIndex]);
}

int CParticleSystem::getParticleCount(CEffectInstance* instance) const {
  const SParticleSystemInstance* b = getBlock(instance);
  return b ? b->count : 0;
}

bool CParticleSystem::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  // Cleared first, so every failure below leaves no block.
  instance->moduleMemory[moduleIndex] = nullptr;
  if (recordSize < 0) calculateParticleFormat();
  // Computed in 64 bits so an oversized capacity is rejected instead of wrapping.
  const int64_t bytes = int64_t(recordSize) * initialCapacity + kParticleBlockHeaderBytes;
  if (bytes > 0x7fffffff) return false;
  void* memory = instance->allocInstanceMemory(int(bytes));
  if (!memory) return false;
  auto* block = static_cast<SParticleSystemInstance*>(memory);
  block->sizeInBytes = int(bytes);
  block->capacity = initialCapacity;
  block->count = 0;
  instance->moduleMemory[moduleIndex] = block;
  return true;
}

void CParticleSystem::killInstance(CEffectInstance* instance) {
  // Model instances of this instance only; other instances' tables stay.
  auto it = m_models.find(instance);
  if (it != m_models.end()) {
    for (CDeformableModelInstance* m : it->second) delete m;
    m_models.erase(it);
  }
  CPyrelleModule::killInstance(instance);
}

int CParticleSystem::getInstanceMemoryUsed(CEffectInstance* instance) {
  const SParticleSystemInstance* b = getBlock(instance);
  // Counts live records, not the allocated capacity.
  return b ? b->count * recordSize + kParticleBlockHeaderBytes : 0;
}

// Writes a default into each attribute present in the layout: zeros, unit sizes, white colors, and
// a lifetime of FLT_MAX.
void CParticleSystem::resetParticle(CEffectInstance* instance, uint8_t* record) {
  auto put = [&](int attrib, const void* value) {
    if (attribOffsets[attrib] >= 0) std::memcpy(record + attribOffsets[attrib], value, size_t(attribInfo[attrib].size));
  };
  const CVector zero(0, 0, 0), one(1, 1, 1);
  const float fzero = 0.0f, fone = 1.0f, fmax = FLT_MAX;
  const uint32_t white = 0xFFFFFFFFu;
  const int32_t izero = 0, none = -1;
  put(eParticleAttribPosition, &zero);
  put(eParticleAttribVelocity, &zero);
  put(eParticleAttribInitialSize, &one);
  put(eParticleAttribSize, &one);
  put(eParticleAttribAge, &fzero);
  put(eParticleAttribLifetime, &fmax);
  put(eParticleAttribOrientation, &zero);
  put(eParticleAttribRotationRate, &zero);
  put(eParticleAttribInitialColor, &white);
  put(eParticleAttribTextureStartFrame, &fzero);
  put(eParticleAttribTextureFrame, &fzero);
  put(eParticleAttribMetaEffectHandle, &izero);
  put(eParticleAttribPrevPosition, &zero);
  put(eParticleAttribFlipFlags, &izero);
  put(eParticleAttribColor, &white);
  put(eParticleAttribLodScale, &fone);
  put(eParticleAttribBirthValue, &zero);
  put(eParticleAttribModelIndex, &none);
  if (attribOffsets[eParticleAttribDeformableModel] >= 0) {
    // A fresh model instance in the first free slot of this instance's table.
    std::vector<CDeformableModelInstance*>& table = m_models[instance];
    int32_t slot = 0;
    while (slot < int32_t(table.size()) && table[size_t(slot)]) ++slot;
    if (slot == int32_t(table.size())) table.push_back(nullptr);
    table[size_t(slot)] = new CDeformableModelInstance;
    put(eParticleAttribDeformableModel, &slot);
  }
}

// Gives null for a missing attribute, an instance without a table, or a slot outside the table
// such as the -1 left by freeModelSlot.
CDeformableModelInstance* CParticleSystem::getDeformableModel(CEffectInstance* instance, const uint8_t* record) const {
  if (attribOffsets[eParticleAttribDeformableModel] < 0) return nullptr;
  int32_t slot;
  std::memcpy(&slot, record + attribOffsets[eParticleAttribDeformableModel], 4);
  auto it = m_models.find(instance);
  if (it == m_models.end() || slot < 0 || slot >= int32_t(it->second.size())) return nullptr;
  return it->second[size_t(slot)];
}

void CParticleSystem::freeModelSlot(CEffectInstance* instance, uint8_t* record) {
  if (attribOffsets[eParticleAttribDeformableModel] < 0) return;
  int32_t slot;
  std::memcpy(&slot, record + attribOffsets[eParticleAttribDeformableModel], 4);
  auto it = m_models.find(instance);
  if (it == m_models.end() || slot < 0 || slot >= int32_t(it->second.size())) return;
  delete it->second[size_t(slot)];
  // The cleared entry is what resetParticle looks for, and the -1 in the record makes a second
  // call do nothing.
  it->second[size_t(slot)] = nullptr;
  const int32_t none = -1;
  std::memcpy(record + attribOffsets[eParticleAttribDeformableModel], &none, 4);
}

// block is passed by reference because growing may move it; callers must continue with the updated
// pointer and moduleMemory is kept in step.
uint8_t* CParticleSystem::addParticle(CEffectInstance* instance, SParticleSystemInstance*& block, float dt) {
  if (!block || recordSize < 0) return nullptr;
  if (block->count >= block->capacity) {
    // Grows by a third: 30 becomes 40. For capacities 0 to 2 a third rounds to nothing, so one is
    // added instead.
    int newCapacity = int(int64_t(block->capacity) * 4 / 3);
    if (newCapacity <= block->capacity) newCapacity = block->capacity + 1;
    const int64_t oldBytes = int64_t(block->capacity) * recordSize + kParticleBlockHeaderBytes;
    const int64_t newBytes = int64_t(newCapacity) * recordSize + kParticleBlockHeaderBytes;
    if (newBytes > 0x7fffffff) return nullptr;
    void* fresh = instance->reallocInstanceMemory(block, int(oldBytes), int(newBytes));
    if (!fresh) return nullptr;
    block = static_cast<SParticleSystemInstance*>(fresh);
    instance->moduleMemory[moduleIndex] = block;
    block->capacity = newCapacity;
    block->sizeInBytes = int(newBytes);
  }
  uint8_t* record = block->records() + size_t(block->count) * size_t(recordSize);
  // Counted before the new and post-new passes, so modules see the record as live.
  ++block->count;
  resetParticle(instance, record);
  for (int i = 0; i < childCount; ++i) {
    CParticleSystemModule* c = particleChild(i);
    if (c && c->enabled && (c->passFlags & kParticlePassNew)) c->processNew(instance, block, dt, record);
  }
  for (int i = 0; i < childCount; ++i) {
    CParticleSystemModule* c = particleChild(i);
    if (c && c->enabled && (c->passFlags & kParticlePassPostNew)) c->processPostNew(instance, block, dt, record);
  }
  return record;
}

// The post-death pass sees the record before it is freed and overwritten.
void CParticleSystem::removeParticle(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t* record) {
  if (!block || block->count <= 0) return;
  for (int i = 0; i < childCount; ++i) {
    CParticleSystemModule* c = particleChild(i);
    if (c && c->enabled && (c->passFlags & kParticlePassPostDeath)) c->processPostDeath(instance, block, record);
  }
  freeModelSlot(instance, record);
  --block->count;
  uint8_t* last = block->records() + size_t(block->count) * size_t(recordSize);
  if (record == last) return;
  // Keep-order shifts every later record down one, so removing index 1 of 5 moves 2..4; otherwise
  // the last record fills the hole and order changes.
  if (keepOrder)
    std::memmove(record, record + recordSize, size_t(last - record));
  else
    std::memcpy(record, last, size_t(recordSize));
}

// Runs the death hooks and frees model slots for each record, then just zeroes the count; nothing
// needs moving.
void CParticleSystem::removeAllParticles(CEffectInstance* instance) {
  SParticleSystemInstance* block = getBlock(instance);
  if (!block) return;
  for (int n = 0; n < block->count; ++n) {
    uint8_t* record = block->records() + size_t(n) * size_t(recordSize);
    for (int i = 0; i < childCount; ++i) {
      CParticleSystemModule* c = particleChild(i);
      if (c && c->enabled && (c->passFlags & kParticlePassPostDeath)) c->processPostDeath(instance, block, record);
    }
    freeModelSlot(instance, record);
  }
  block->count = 0;
}

void CParticleSystem::process(float dt, CEffectInstance* instance) {
  if (!enabled || recordSize < 0) return;
  // A fixed rate replaces the frame step: rate 30 makes every step 1/30 whatever the frame time.
  if (fixedRateFlag && fixedRate > 0.0f) dt = 1.0f / fixedRate;
  if (instance->age < startDelay) return;
  SParticleSystemInstance* block = getBlock(instance);
  if (!block) return;
  if (instance->state != CEffectInstance::eReleased) {
    for (int i = 0; i < childCount; ++i) {
      CParticleSystemModule* c = particleChild(i);
      if (!c || !c->enabled || !(c->passFlags & kParticlePassEmission)) continue;
      c->processEmission(instance, block, dt);
      // An emitter can grow and move the block, so it is fetched again after each one.
      block = getBlock(instance);
      if (!block) return;
    }
  }

  const int count = block->count;
  const bool hasAge = hasAttrib(eParticleAttribAge);
  const bool hasFraction = hasAge && hasAttrib(eParticleAttribLifetime);
  SFrameArrays local;
  // A pass can start a nested process, which takes the next level's arrays; they grow to the
  // largest count seen and never shrink.
  SFrameArrays& arrays = gFrameArrayDepth < 4 ? gFrameArrays[gFrameArrayDepth] : local;
  ++gFrameArrayDepth;
  if (arrays.dts.size() < size_t(count)) arrays.dts.resize(size_t(count));
  if (hasFraction && arrays.fractions.size() < size_t(count)) arrays.fractions.resize(size_t(count));
  float* dts = arrays.dts.data();
  float* fractions = hasFraction ? arrays.fractions.data() : nullptr;
  const size_t rs = size_t(recordSize);
  uint8_t* records = block->records();
  for (int n = 0; n < count; ++n) {
    uint8_t* r = records + size_t(n) * rs;
    float step = dt;
    if (hasAge) {
      float& age = *reinterpret_cast<float*>(r + attribOffsets[eParticleAttribAge]);
      // A negative age steps only its magnitude this frame: age -0.02 gives a step of 0.02 and age
      // 0.
      if (age < 0.0f) {
        step = -age;
        age = 0.0f;
      }
      if (hasFraction) {
        const float life = *reinterpret_cast<float*>(r + attribOffsets[eParticleAttribLifetime]);
        // Fractions are taken before any integration, from the age at the start of the step.
        fractions[n] = life == 0.0f ? 0.0f : age / life;
      }
    }
    dts[n] = step;
  }
  // Copied before the passes, so the previous position holds the start-of-frame position.
  if (hasAttrib(eParticleAttribPrevPosition) && hasAttrib(eParticleAttribPosition))
    for (int n = 0; n < count; ++n) {
      uint8_t* r = records + size_t(n) * rs;
      std::memcpy(r + attribOffsets[eParticleAttribPrevPosition], r + attribOffsets[eParticleAttribPosition], 12);
    }

  auto runPass = [&](uint32_t flag) {
    for (int i = 0; i < childCount; ++i) {
      CParticleSystemModule* c = particleChild(i);
      if (!c || !c->enabled || !(c->passFlags & flag)) continue;
      c->processParticles(instance, block, dts, fractions, block->records());
    }
  };
  runPass(kParticlePassBefore);

  // Particles removed by a pass leave the arrays longer than the count, and
  // the records they index refilled; the integration below walks the count.
  const int live = block->count < count ? block->count : count;
  records = block->records();
  if (hasAttrib(eParticleAttribVelocity) && hasAttrib(eParticleAttribPosition)) {
    const int pv = attribOffsets[eParticleAttribPosition], vv = attribOffsets[eParticleAttribVelocity];
    for (int n = 0; n < live; ++n) {
      uint8_t* r = records + size_t(n) * rs;
      float* p = reinterpret_cast<float*>(r + pv);
      const float* v = reinterpret_cast<const float*>(r + vv);
      p[0] += v[0] * dts[n];
      p[1] += v[1] * dts[n];
      p[2] += v[2] * dts[n];
    }
  }
  if (hasAttrib(eParticleAttribRotationRate) && hasAttrib(eParticleAttribOrientation)) {
    const int po = attribOffsets[eParticleAttribOrientation], pr = attribOffsets[eParticleAttribRotationRate];
    for (int n = 0; n < live; ++n) {
      uint8_t* r = records + size_t(n) * rs;
      float* o = reinterpret_cast<float*>(r + po);
      const float* w = reinterpret_cast<const float*>(r + pr);
      // Each Euler angle is kept wrapped through wrapPi after adding rate times step.
      for (int k = 0; k < 3; ++k) o[k] = wrapPi(o[k] + w[k] * dts[n]);
    }
  }
  if (hasAge) {
    const int pa = attribOffsets[eParticleAttribAge];
    for (int n = 0; n < live; ++n) *reinterpret_cast<float*>(records + size_t(n) * rs + pa) += dts[n];
  }
  runPass(kParticlePassAfter);
  // The death pass runs only while particles remain.
  if (block->count > 0)
    for (int i = 0; i < childCount; ++i) {
      CParticleSystemModule* c = particleChild(i);
      if (!c || !c->enabled || !(c->passFlags & kParticlePassDeath)) continue;
      c->processDeath(instance, block, block->records());
    }
  --gFrameArrayDepth;
}

// ---- SPYLGeneralParam -----------------------------------------------------------------

void SPYLGeneralParam::loadBinary(CEffect* effect, CInStream& in) {
  // Field order: component count, kind, variable reference, attribute code, time source.
  uint32_t k = uint32_t(kind), a = uint32_t(attribCode);
  pyl::readU32(in, componentCount);
  pyl::readU32(in, k);
  kind = int32_t(k);
  if (effect) effect->readAndAssignVariableBinary(variable, in);
  pyl::readU32(in, a);
  attribCode = int32_t(a);
  pyl::readU32(in, useInstanceTime);
}

namespace {

// Null when there is no system, no record, or the attribute is absent.
const float* paramAttrib(const SPYLGeneralParam& p, const CParticleSystemModule* module, uint8_t* record) {
  const CParticleSystem* sys = module ? module->system() : nullptr;
  if (!sys || !record || !sys->hasAttrib(p.attribCode)) return nullptr;
  // A scalar reads one float and a vector three; the attribute must hold them.
  return reinterpret_cast<const float*>(record + sys->attribOffsets[p.attribCode]);
}

// Instance time or the particle's own age; 0 when neither is available.
float paramTime(const SPYLGeneralParam& p, CEffectInstance* instance, const CParticleSystemModule* module,
                uint8_t* record) {
  if (p.useInstanceTime) return instance ? instance->age : 0.0f;
  const CParticleSystem* sys = module ? module->system() : nullptr;
  if (!sys || !record || !sys->hasAttrib(eParticleAttribAge)) return 0.0f;
  return *reinterpret_cast<const float*>(record + sys->attribOffsets[eParticleAttribAge]);
}

}  // namespace

// Kind 2 reads the attribute's first float; kind 1 evaluates a float-category variable at
// paramTime; anything else gives 0.
float SPYLGeneralParam::getScalar(CEffectInstance* instance, const CParticleSystemModule* module,
                                  uint8_t* record) const {
  if (kind == 2) {
    const float* a = paramAttrib(*this, module, record);
    return a ? a[0] : 0.0f;
  }
  if (kind != 1 || !variable || getPyrelleVariableCategoryForType(variable->type) != 0) return 0.0f;
  return static_cast<const CFloatBase*>(variable)->get(paramTime(*this, instance, module, record), instance);
}

CVector SPYLGeneralParam::getVector(CEffectInstance* instance, const CParticleSystemModule* module,
                                    uint8_t* record) const {
  if (kind == 2) {
    const float* a = paramAttrib(*this, module, record);
    if (!a) return CVector(0, 0, 0);
    // Three floats from the attribute on; those past the record's end (a
    // one-float attribute last in the record) read as 0.
    const int offset = module->system()->attribOffsets[attribCode];
    // Example: recordSize 24 and offset 20 give room 1, so only x is read.
    const int room = (module->system()->recordSize - offset) / 4;
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3 && k < room; ++k) v[k] = a[k];
    return CVector(v[0], v[1], v[2]);
  }
  if (kind != 1 || !variable) return CVector(0, 0, 0);
  const float t = paramTime(*this, instance, module, record);
  // Category 1 is a vector, 2 gives heading, pitch and bank, and 3 maps RGB bytes to 0..1 with
  // alpha dropped, so 0x00FF0000 becomes (1, 0, 0).
  switch (getPyrelleVariableCategoryForType(variable->type)) {
    case 1: return static_cast<const CVectorBase*>(variable)->get(t, instance);
    case 2: {
      const CEulerAngles e = static_cast<const COrientBase*>(variable)->getAsEulerAngles(t, instance);
      return CVector(e.heading, e.pitch, e.bank);
    }
    case 3: {
      const uint32_t c = static_cast<const CColorBase*>(variable)->get(t, instance);
      return CVector(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f);
    }
    default: return CVector(0, 0, 0);
  }
}
