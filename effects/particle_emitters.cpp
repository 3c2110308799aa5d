// Emitters: the rate and burst emitter, the skeletal emitter and the
// ordered-mesh emitter.

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "anim/skeleton.h"
#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/quaternion.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/particle_system.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_shapes.h"
#include "effects/pyrelle_variables.h"
#include "render/model.h"

using namespace pylparticle;

namespace {

// Marks an emitter that has not yet run processEmission; setupInstance stores it in clock, and
// processEmission treats a clock equal to it as the first frame.
constexpr float kClockUnset = -10000.0f;
// A burst interval small enough to add no time would never end the frame's
// loop; a frame holds at most this many bursts.
constexpr int kMaxBurstsPerFrame = 4096;

// Returns the module's block in this instance, or null when moduleIndex lies outside [0,
// kPylMaxModules); the cast is unchecked, so T must be the type setupInstance built there.
template <class T>
T* moduleBlock(const CPyrelleModule* m, CEffectInstance* instance) {
  if (m->moduleIndex < 0 || m->moduleIndex >= kPylMaxModules) return nullptr;
  return static_cast<T*>(instance->moduleMemory[m->moduleIndex]);
}

template <class T>
bool allocModuleBlock(const CPyrelleModule* m, CEffectInstance* instance, const T& value) {
  if (m->moduleIndex < 0 || m->moduleIndex >= kPylMaxModules) return false;
  // The slot is cleared first so that a failed allocation leaves null rather than a block from
  // earlier.
  instance->moduleMemory[m->moduleIndex] = nullptr;
  void* memory = instance->allocInstanceMemory(int(sizeof(T)));
  if (!memory) return false;
  // Placement new copy-constructs value into the instance's own memory; the function returns false
  // on a bad index or a failed allocation.
  instance->moduleMemory[m->moduleIndex] = new (memory) T(value);
  return true;
}

// Emitter space to system space: the emitter frame's local-to-parent, then
// the system frame's parent-to-local.
CXForm emitterToSystem(const CPyrelleModule* emitter, CEffectInstance* instance) {
  const SPylFrameInstance* own = instance->getFrameInstance(emitter);
  const SPylFrameInstance* sys = emitter->parent ? instance->getFrameInstance(emitter->parent) : nullptr;
  CXForm x = localToParent(own) * parentToLocal(sys);
  // Clears m[r][3] for the first three rows and sets m[3][3] to 1, the same normalisation
  // setupInstance gives its identity transforms.
  for (int r = 0; r < 3; ++r) x.m[r][3] = 0.0f;
  x.m[3][3] = 1.0f;
  return x;
}

// What an emitter without a shape emits from: the point shape.
CPyrellePoint gNoShape;

}  // namespace

// ---- CEmitterModule -----------------------------------------------------------------

CEmitterModule::CEmitterModule()
    : normalSpeed(&kPyrelleConstantOneFloat),
      rate(&kPyrelleConstantOneFloat),
      burstCount(&kPyrelleConstantOneFloat),
      burstInterval(&kPyrelleConstantOneFloat) {
  // The class-flag value 7 is the stored value, ORed in as given.
  classFlags |= 7;
  // processNew writes Position, Velocity, Age and, when scaleDistance > 0, LodScale into each new
  // record.
  attribMask = (1u << eParticleAttribPosition) | (1u << eParticleAttribVelocity) | (1u << eParticleAttribAge) |
               (1u << eParticleAttribInitialColor) | (1u << eParticleAttribLodScale);
  passFlags = kParticlePassEmission | kParticlePassNew;
}

CEmitterModule::~CEmitterModule() {}

int CEmitterModule::getMemorySizeInBytes() const {
  return int(sizeof *this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

// The fields follow the base module's data in exactly this order; the ordered-mesh emitter reads
// the same first six.
void CEmitterModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readFlag(in, emitAlongNormal);
  normalSpeed = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  rate = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  pyl::readFlag(in, burstMode);
  burstCount = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  burstInterval = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  pyl::readFloat(in, scaleDistance);
  pyl::readFloat(in, minimumRate);
}

bool CEmitterModule::setupInstance(CEffectInstance* instance) {
  SEmitterInstance e;
  e.sizeWord = 0x80000094u;
  e.clock = kClockUnset;
  e.previous.identity();
  e.current.identity();
  for (CXForm* x : {&e.previous, &e.current}) {
    for (int r = 0; r < 3; ++r) x->m[r][3] = 0.0f;
    x->m[3][3] = 1.0f;
  }
  e.birthOffset = 0.0f;
  e.nextBurstInterval = 0.0f;
  e.distanceScale = 1.0f;
  return allocModuleBlock(this, instance, e);
}

void CEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*& block, float dt) {
  SEmitterInstance* e = moduleBlock<SEmitterInstance>(this, instance);
  CParticleSystem* sys = system();
  if (!e || !sys) return;
  const bool first = e->clock == kClockUnset;
  if (first) {
    e->clock = 0.0f;
    e->nextBurstInterval = 0.0f;
  }
  e->current = emitterToSystem(this, instance);
  // On the first frame previous equals current, so processNew does not interpolate from the
  // identity transform set in setupInstance.
  if (first) e->previous = e->current;

  if (!burstMode) {
    const float r = rate->get(instance->age, instance);
    float effective = r;
    // Within scaleDistance of the screen frame the rate falls with squared distance: scaleDistance
    // 10 and distance 5 give scale 25/100 = 0.25, so a rate of 8 becomes 2; at 10 or farther the
    // scale is 1.
    if (r > 0.0f && scaleDistance > 0.0f) {
      const SPylFrameInstance* own = instance->getFrameInstance(this);
      const CVector where = own ? own->localToParent.getTrans() : instance->position;
      const CVector d = gPylScreenFrameInstance->localToParent.getTrans() - where;
      const float s2 = d.x * d.x + d.y * d.y + d.z * d.z, d2 = scaleDistance * scaleDistance;
      float scale = s2 < d2 ? s2 / d2 : 1.0f;
      effective = r * scale;
      // minimumRate floors the result: rate 8 and minimumRate 3 at scale 0.25 give scale 0.375 and
      // effective 3; if minimumRate exceeds the rate, scale is then held at 1 while effective
      // stays at minimumRate.
      if (effective < minimumRate) {
        scale = minimumRate / r;
        effective = minimumRate;
      }
      // A zero or NaN scale stops emission this frame; distanceScale is the value processNew
      // writes to LodScale.
      if (!(scale > 0.0f)) {
        scale = 0.0f;
        effective = 0.0f;
      } else if (scale > 1.0f) {
        scale = 1.0f;
      }
      e->distanceScale = scale;
    }
    float interval = 0.0f;
    // A non-positive rate resets clock, so no backlog of time builds up while emission is off.
    if (effective > 0.0f)
      interval = 1.0f / effective;
    else
      e->clock = 0.0f;
    // clock holds the time since the last birth. At rate 10 (interval 0.1) and dt 0.033 the first
    // frame emits one particle at offset 0 and leaves clock 0.033; the next two emit none and
    // raise it to 0.099; the fourth gives n = trunc(0.132 × 10) = 1, firstOffset 0.001 and clock
    // 0.032.
    int n = truncToInt((double(e->clock) + dt) * (effective > 0.0f ? effective : 0.0f));
    if (n < 0) n = 0;
    float firstOffset;
    if (first) {
      firstOffset = 0.0f;
      // The first frame also births one particle at offset 0, so emission begins at once; the
      // 0x7fffffff check keeps n from overflowing.
      if (effective > 0.0f && n < 0x7fffffff) ++n;
    } else {
      firstOffset = interval - e->clock;
    }
    // When n is 0 this simply adds dt to clock, since firstOffset - interval equals -clock.
    e->clock = dt - (firstOffset + float(n - 1) * interval);
    for (int i = 0; i < n; ++i) {
      e->birthOffset = firstOffset + float(i) * interval;
      // clock is already advanced as if all n births happened, so particles refused here are not
      // tried again later.
      if (!sys->addParticle(instance, block, dt)) break;
      e = moduleBlock<SEmitterInstance>(this, instance);
    }
  } else {
    // t is the time of the last burst measured from this frame's start (zero or negative on
    // entry), and clock becomes the time from that burst to the frame's end; a burst falls due
    // once nextBurstInterval fits within it. With interval 0.5 and dt 0.1, the first burst is at
    // offset 0 and the next in the fifth frame at offset 0.1.
    float t = -e->clock;
    for (int bursts = 0; bursts < kMaxBurstsPerFrame; ++bursts) {
      e->clock = dt - t;
      if (e->nextBurstInterval > e->clock) break;
      const float birth = t + e->nextBurstInterval;
      e->nextBurstInterval = burstInterval->get(instance->age, instance);
      // A non-positive or NaN interval ends the loop before this burst makes any particle; while
      // the sampled interval stays so, no burst is emitted at all.
      if (!(e->nextBurstInterval > 0.0f)) {
        e->clock = 0.0f;
        break;
      }
      // A count below 1 makes no particles, but the burst still counts and moves t forward.
      const int count = truncToInt(burstCount->get(instance->age, instance));
      bool refused = false;
      for (int i = 0; i < count; ++i) {
        e->birthOffset = birth;
        if (!sys->addParticle(instance, block, dt)) {
          refused = true;
          break;
        }
      }
      // After a refusal, clock still runs from the previous burst while nextBurstInterval already
      // holds the newly sampled interval.
      if (refused) break;
      t = birth;
    }
  }
  // The next frame interpolates from where the emitter ended this one.
  e->previous = e->current;
}

// Places one record made during processEmission: a point from the shape (gNoShape when there is
// none) is moved through the emitter transform at the particle's birth time, and with
// emitAlongNormal the record's velocity gains the shape normal times normalSpeed.
void CEmitterModule::processNew(CEffectInstance* instance, SParticleSystemInstance*& block, float dt,
                                uint8_t* record) {
  const SEmitterInstance* e = moduleBlock<SEmitterInstance>(this, instance);
  const CParticleSystem* sys = system();
  if (!e || !sys) return;
  CPyrelleShape* from = shape ? shape : &gNoShape;
  CVector point;
  if (!emitAlongNormal) {
    point = from->getPoint();
  } else {
    const float speed = normalSpeed->get(instance->age, instance);
    // A speed of zero skips the normal lookup and leaves the velocity untouched.
    if (speed == 0.0f) {
      point = from->getPoint();
    } else {
      CVector normal;
      from->getPointAndNormal(point, normal);
      const SPylFrameInstance* own = instance->getFrameInstance(this);
      const SPylFrameInstance* sysFrame = instance->getFrameInstance(sys);
      // Only rotations apply: the normal goes from emitter space to system space as in
      // emitterToSystem, and is added to whatever velocity the record already holds.
      const CVector v = parentToLocal(sysFrame).rotate(localToParent(own).rotate(normal * speed));
      *attribVector(record, eParticleAttribVelocity) += v;
    }
  }
  CXForm x;
  // Rate mode interpolates by the birth's place in the frame: birthOffset 0.01 in dt 0.04 gives u
  // 0.25, a quarter of the way in rotation (slerp) and translation; dt 0 uses current, and bursts
  // always use current.
  if (burstMode || e->previous == e->current) {
    x = e->current;
  } else {
    const float u = dt != 0.0f ? e->birthOffset / dt : 1.0f;
    if (u <= 0.0f) {
      x = e->previous;
    } else if (u >= 1.0f) {
      x = e->current;
    } else {
      x = e->current;
      x.setRotationFromQuat(slerp(xform2quat(e->previous), xform2quat(e->current), u));
      x.setTrans(e->previous.getTrans() + (e->current.getTrans() - e->previous.getTrans()) * u);
    }
  }
  // Age is birthOffset - dt, so a particle born 0.01 into a 0.04 frame starts at age -0.03.
  CVector* position = attribVector(record, eParticleAttribPosition);
  *position = x.transform(point);
  *attribFloat(record, eParticleAttribAge) = e->birthOffset - dt;
  if (sys->hasAttrib(eParticleAttribPrevPosition)) *attribVector(record, eParticleAttribPrevPosition) = *position;
  if (scaleDistance > 0.0f) *attribFloat(record, eParticleAttribLodScale) = e->distanceScale;
}

// ---- CSkeletalEmitterModule -----------------------------------------------------------

CSkeletalEmitterModule::CSkeletalEmitterModule() {
  // The death pass is requested so processDeath can remove these short-lived particles.
  attribMask = (1u << eParticleAttribPosition) | (1u << eParticleAttribVelocity) | (1u << eParticleAttribAge);
  passFlags = kParticlePassDeath | kParticlePassEmission | kParticlePassNew;
}

int CSkeletalEmitterModule::getMemorySizeInBytes() const {
  return int(sizeof *this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

void CSkeletalEmitterModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  in.read(text, int(sizeof text));
  uint32_t n = 0;
  pyl::readU32(in, n);
  // A count above kSkeletalEmitterMaxBones ends the program before entries is written past its
  // end.
  if (n > uint32_t(kSkeletalEmitterMaxBones))
    GTFO("PYRELLE - Skeletal emitter lists %u bones; at most %d", n, kSkeletalEmitterMaxBones);
  entryCount = int(n);
  for (int i = 0; i < entryCount; ++i) {
    pyl::readFlag(in, entries[i].enabled);
    pyl::readFloat(in, entries[i].width);
    pyl::readFloat(in, entries[i].density);
  }
}

bool CSkeletalEmitterModule::setupInstance(CEffectInstance* instance) {
  struct SBlock {
    uint32_t size;
    uint32_t lastModel;   // the model instance last used; kept as a number, never a pointer
  };
  return allocModuleBlock(this, instance, SBlock{0x80000008u, 0});
}

// Runs only when attachmentKind is 4 and the model, position and orientation pointers are set. For
// each enabled bone with a valid parent, it spaces particles 1/density apart along the segment
// from the parent joint to the bone joint, both placed by applying the model position and
// orientation to the bone matrix translation.
void CSkeletalEmitterModule::processEmission(CEffectInstance* instance, SParticleSystemInstance*& block, float dt) {
  CParticleSystem* sys = system();
  if (!sys || instance->attachmentKind != 4) return;
  const auto* model = static_cast<const CDeformableModelInstance*>(instance->attachmentTarget);
  const auto* modelPosition = static_cast<const CVector*>(instance->attachmentPointer2);
  const CMatrix* modelOrientation = instance->attachmentPointer3;
  if (!model || !modelPosition || !modelOrientation || !model->getModelPtr()) return;
  const CSkeleton* skeleton = model->getSkeletonPtr();
  if (!skeleton) return;
  const int bones = skeleton->boneCount;
  // carry holds, per bone, how far the spacing overran the segment end so a child bone continues
  // the same spacing; it is rebuilt every frame.
  std::vector<float> carry(size_t(bones > 0 ? bones : 0), 0.0f);
  auto worldOf = [&](int bone) {
    return *modelPosition + modelOrientation->xformB2I(model->getOneMatrix(bone)->getTrans());
  };
  for (int bone = 0; bone < bones; ++bone) {
    const int parentBone = skeleton->bones[bone].parent;
    // Zeroed first so that children of a skipped bone start at distance 0.
    carry[size_t(bone)] = 0.0f;
    if (bone >= entryCount || !entries[bone].enabled || parentBone < 0 || parentBone >= bones) continue;
    const SBoneEntry& entry = entries[bone];
    // A density that is not positive would never move along the bone.
    if (!(entry.density > 0.0f)) continue;
    const CVector a = worldOf(parentBone), b = worldOf(bone);
    const CVector ab = b - a;
    float length = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
    // Keeps s / length finite when the two joints coincide.
    if (length == 0.0f) length = 0.0001f;
    // A parent listed after its child has no carry of this frame yet.
    float s = parentBone < bone ? carry[size_t(parentBone)] : 0.0f;
    // Density 4 gives step 0.25; on a 0.9 segment starting at 0, particles fall at 0, 0.25, 0.5
    // and 0.75, and carry becomes 0.1, where the child segment starts.
    const float step = 1.0f / entry.density;
    while (s < length) {
      // Each particle starts at age -0.000001; processDeath removes any record older than
      // 0.000001, so these last only until their age is advanced past it.
      uint8_t* record = sys->addParticle(instance, block, dt);
      // A refused particle ends emission for every remaining bone this frame.
      if (!record) return;
      *attribVector(record, eParticleAttribPosition) = a + ab * (s / length);
      *attribFloat(record, eParticleAttribAge) = -0.000001f;
      if (sys->hasAttrib(eParticleAttribInitialSize))
        *attribVector(record, eParticleAttribInitialSize) = CVector(entry.width, entry.width, entry.width);
      const float next = s + step;
      // When step is too small to change s at this magnitude, the loop would otherwise never end.
      if (next == s) break;
      s = next;
    }
    carry[size_t(bone)] = s - length;
  }
}

// i advances only when the record is kept, so after a removal the same slot is checked again
// against the current block->count.
void CSkeletalEmitterModule::processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t*) {
  CParticleSystem* sys = system();
  if (!sys) return;
  for (int i = 0; i < block->count;) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    if (*attribFloat(record, eParticleAttribAge) > 0.000001f)
      sys->removeParticle(instance, block, record);
    else
      ++i;
  }
}

// ---- COrderedMeshEmitterModule -----------------------------------------------------------

COrderedMeshEmitterModule::COrderedMeshEmitterModule()
    : normalSpeed(&kPyrelleConstantOneFloat),
      rate(&kPyrelleConstantOneFloat),
      burstCount(&kPyrelleConstantOneFloat),
      burstInterval(&kPyrelleConstantOneFloat),
      values{&kPyrelleConstantZeroFloat, &kPyrelleConstantZeroFloat} {
  // The class-flag value 2 is the stored value, ORed in as given.
  classFlags |= 2;
  attribMask = (1u << eParticleAttribPosition) | (1u << eParticleAttribVelocity) | (1u << eParticleAttribAge);
  passFlags = kParticlePassEmission | kParticlePassNew;
}

// Releases the model reference taken in cache.
COrderedMeshEmitterModule::~COrderedMeshEmitterModule() { CModelCache::removeReference(model); }

int COrderedMeshEmitterModule::getMemorySizeInBytes() const {
  return int(sizeof *this) + (shape ? shape->getMemorySizeInBytes() : 0);
}

// Reads the same first six fields as CEmitterModule in the same order, then the model name, words,
// flags and values.
void COrderedMeshEmitterModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readFlag(in, emitAlongNormal);
  normalSpeed = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  rate = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  pyl::readFlag(in, burstMode);
  burstCount = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  burstInterval = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantOneFloat));
  modelName.readBinary(in, -4);
  for (uint32_t& w : words) pyl::readU32(in, w);
  for (bool& f : flags) pyl::readFlag(in, f);
  for (CFloatBase*& v : values) v = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantZeroFloat));
}

void COrderedMeshEmitterModule::cache() {
  CParticleSystemModule::cache();
  const char* name = modelName;
  // Loads at most once, and only for a non-empty name; the load error and warnings are dropped.
  if (model || !name || !name[0]) return;
  String error;
  CStrList warnings;
  model = CModelCache::load(name, error, warnings);
}

// Builds a zeroed 412-byte block whose first four bytes hold 412 with the top bit set, copied in
// with memcpy because the memory is raw.
bool COrderedMeshEmitterModule::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  instance->moduleMemory[moduleIndex] = nullptr;
  void* memory = instance->allocInstanceMemory(412);
  if (!memory) return false;
  std::memset(memory, 0, 412);
  const uint32_t size = 0x80000000u | 412u;
  std::memcpy(memory, &size, 4);
  instance->moduleMemory[moduleIndex] = memory;
  return true;
}
