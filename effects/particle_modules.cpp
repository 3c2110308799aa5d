// Initial-value, force and over-life particle modules.

#include <cmath>
#include <new>

#include "core/quaternion.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/particle_system.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"

using namespace pylparticle;

namespace {

// The same attribute-to-mask helper the renderers use.
constexpr uint32_t bit(int attrib) { return 1u << attrib; }

// 1/255 as the colour arithmetic has it.
constexpr float kInv255 = 0.003921568859368563f;

// A channel value to 0..255: the integer part, held to the byte.
uint32_t channelByte(float v) {
  // The negated test sends NaN to 0 along with negatives. For example, 255.9 clamps to 255 and
  // 12.7 truncates to 12.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint32_t(v);
}

// The rotation from a module's frame into its system's frame.
CVector moduleToSystem(const CParticleSystemModule* m, CEffectInstance* instance, const CVector& v) {
  // Rotation only, with no translation: from the module's frame to the parent, then into the
  // system's frame. A missing system frame gives identity.
  const CParticleSystem* sys = m->system();
  const SPylFrameInstance* sysFrame = sys ? instance->getFrameInstance(sys) : nullptr;
  return parentToLocal(sysFrame).rotate(localToParent(instance->getFrameInstance(m)).rotate(v));
}

// The linked region, for the kinds a region limits.
const CPyrelleRegion* regionOf(const CPyrelleModule* m) {
  // A linked module that is not a region is ignored, so such a module acts on every particle.
  return m->linkedModule && m->linkedModule->getType() == ePyrelleModule_Region
             ? static_cast<const CPyrelleRegion*>(m->linkedModule)
             : nullptr;
}

bool insideRegion(const CPyrelleRegion* region, const CParticleSystemModule* m, CEffectInstance* instance,
                  uint8_t* record) {
  if (!region) return true;
  const CParticleSystem* sys = m->system();
  // The system-space position is moved to world by the system frame before the test, so the region
  // is tested with world coordinates.
  const CVector world =
      localToParent(instance->getFrameInstance(sys)).transform(*m->attribVector(record, eParticleAttribPosition));
  return region->containsPoint(instance, world);
}

// Calls `step(record, i)` for each particle of the block inside the
// module's linked region: every particle without a region, none when the
// particles carry no position to test.
template <class Step>
void forEachInRegion(const CParticleSystemModule* m, CEffectInstance* instance, const SParticleSystemInstance* block,
                     uint8_t* records, Step step) {
  const CParticleSystem* sys = m->system();
  const CPyrelleRegion* region = regionOf(m);
  // With a region but no position attribute, the step runs for no particle at all, rather than for
  // every particle.
  if (region && !sys->hasAttrib(eParticleAttribPosition)) return;
  const size_t rs = size_t(sys->recordSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    if (insideRegion(region, m, instance, record)) step(record, i);
  }
}

// Casts readVariable's result to the kind its category gives, with the fallback as readVariable's
// default.
template <class T>
T* readAs(CParticleSystemModule* m, CInStream& in, int category, T* fallback) {
  return static_cast<T*>(m->readVariable(in, category, fallback));
}

}  // namespace

// ---- initial velocity ------------------------------------------------------------------

CInitialVelocityModule::CInitialVelocityModule() : velocity(&kPyrelleConstantZeroVector) {
  classFlags |= 0x20;
  attribMask = bit(eParticleAttribVelocity);
  passFlags = kParticlePassNew;
}

void CInitialVelocityModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  velocity = readAs<CVectorBase>(this, in, 1, &kPyrelleConstantZeroVector);
}

// Adds to the velocity rather than setting it, so several velocity modules sum. The value is
// sampled at the effect's age, not the particle's, then turned into the system's frame.
void CInitialVelocityModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float, uint8_t* record) {
  *attribVector(record, eParticleAttribVelocity) += moduleToSystem(this, instance, velocity->get(instance->age, instance));
}

// ---- initial size ------------------------------------------------------------------------

CInitialSizeModule::CInitialSizeModule()
    : aspect(&kPyrelleConstantOneFloat),
      width(&kPyrelleConstantOneFloat),
      height(&kPyrelleConstantOneFloat),
      depth(&kPyrelleConstantZeroFloat) {
  attribMask = bit(eParticleAttribInitialSize);
  passFlags = kParticlePassNew;
}

void CInitialSizeModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readFlag(in, aspectFlag);
  aspect = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
  width = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
  height = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
  depth = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantZeroFloat);
}

void CInitialSizeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float, uint8_t* record) {
  CVector& s = *attribVector(record, eParticleAttribInitialSize);
  // All three values are sampled at the effect's age when the particle is born.
  s.x = width->get(instance->age, instance);
  // With aspectFlag, height is width times aspect and depth is 0: width 2 and aspect 0.5 give
  // (2,1,0). Otherwise height and depth come from their own variables.
  if (aspectFlag) {
    s.y = s.x * aspect->get(instance->age, instance);
    s.z = 0.0f;
  } else {
    s.y = height->get(instance->age, instance);
    s.z = depth->get(instance->age, instance);
  }
}

// ---- initial orientation -----------------------------------------------------------------

CInitialOrientationModule::CInitialOrientationModule() : orientation(&kPyrelleConstantZeroOrient) {
  // Velocity is read by mode 2 and age by mode 1's interpolation; orientation is the value
  // written.
  attribMask = bit(eParticleAttribVelocity) | bit(eParticleAttribAge) | bit(eParticleAttribOrientation);
  passFlags = kParticlePassBefore | kParticlePassPostNew;
}

void CInitialOrientationModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  // Category 2 gives an orientation variable; mode selects how processPostNew uses it.
  orientation = readAs<COrientBase>(this, in, 2, &kPyrelleConstantZeroOrient);
  pyl::readU32(in, mode);
  referenceFrame = nullptr;   // never used by this kind
}

// Finds the first child of the system that is a quad, strip, model or skinned-model renderer. Mode
// 1 does nothing without one.
void CInitialOrientationModule::cache() {
  CParticleSystemModule::cache();
  renderer = nullptr;
  const CParticleSystem* sys = system();
  if (!sys) return;
  for (int i = 0; i < sys->childCount && !renderer; ++i) {
    const int type = sys->children[i]->getType();
    if (type == ePyrelleModule_QuadRenderer || type == ePyrelleModule_StripRenderer ||
        type == ePyrelleModule_ModelRenderer || type == ePyrelleModule_DeformableModelRenderer)
      renderer = sys->children[i];
  }
}

bool CInitialOrientationModule::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  // The slot is cleared first, so a failed allocation leaves null, which processParticles and
  // processPostNew treat as nothing to do.
  instance->moduleMemory[moduleIndex] = nullptr;
  void* memory = instance->allocInstanceMemory(int(sizeof(SInitialOrientationInstance)));
  if (!memory) return false;
  // Constructed in the instance's own memory, with both matrices at identity and state 0.
  auto* b = new (memory) SInitialOrientationInstance;
  b->sizeWord = 0x80000050u;
  b->previous.identity();
  b->current.identity();
  b->state = 0;
  instance->moduleMemory[moduleIndex] = b;
  return true;
}

void CInitialOrientationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*&, const float*,
                                                 const float*, uint8_t*) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return;
  auto* b = static_cast<SInitialOrientationInstance*>(instance->moduleMemory[moduleIndex]);
  // State 2 means the current frame was read during the last post-new pass. It drops to 1, so the
  // next post-new pass moves current to previous before reading again. Any other state drops to 0,
  // so after a step without births previous is reset to the new frame rather than to a stale one.
  if (b) b->state = b->state == 2 ? 1 : 0;
}

void CInitialOrientationModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance*&, float dt,
                                               uint8_t* record) {
  CEulerAngles& out = *attribEulerAngles(record, eParticleAttribOrientation);
  // Mode 0 uses the orientation variable at the effect's age as it stands.
  if (mode == 0) {
    out = orientation->getAsEulerAngles(instance->age, instance);
  } else if (mode == 1) {
    // Mode 1 needs a renderer found by cache and a state block from setupInstance.
    if (!renderer || moduleIndex < 0 || moduleIndex >= kPylMaxModules) return;
    auto* b = static_cast<SInitialOrientationInstance*>(instance->moduleMemory[moduleIndex]);
    if (!b) return;
    // Only the first new particle of a step reads the frames; later ones in the same step reuse
    // them, because state is then 2.
    if (b->state != 2) {
      if (b->state == 1) b->previous = b->current;
      // The rotation from the renderer's frame, through the parent, into the owner's frame.
      // rotationColumns keeps only its rotation block.
      const CXForm x = localToParent(owner ? instance->getFrameInstance(owner) : nullptr) *
                       parentToLocal(instance->getFrameInstance(renderer));
      b->current = rotationColumns(x);
      if (b->state == 0) b->previous = b->current;
      b->state = 2;
    }
    // u = 1 + age / dt. With dt 0.1 and age -0.03, u is 0.7, a slerp 70% of the way from previous
    // to current. An age of 0 or more gives current, an age of -dt or less gives previous, and dt
    // 0 gives current.
    const float u = dt != 0.0f ? 1.0f + *attribFloat(record, eParticleAttribAge) / dt : 1.0f;
    CMatrix m;
    if (u <= 0.0f) {
      m = b->previous;
    } else if (u >= 1.0f) {
      m = b->current;
    } else {
      m.fromQuatL2P(slerp(b->previous.toQuatL2P(), b->current.toQuatL2P(), u));
    }
    // The frame rotation is applied before the variable's own rotation, and the product is read
    // back as angles with extractPBH.
    out = multiply(m, orientation->getAsMatrix(instance->age, instance)).extractPBH();
  } else if (mode == 2) {
    // Mode 2 aims the particle along its normalised velocity through pylLookInDirection. A zero
    // velocity falls back to the mode 0 result. Any other mode value leaves the orientation
    // unchanged.
    const CVector v = *attribVector(record, eParticleAttribVelocity);
    const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (l2 == 0.0f) {
      out = orientation->getAsEulerAngles(instance->age, instance);
      return;
    }
    const CMatrix basis = pylLookInDirection(v * (1.0f / std::sqrt(l2)));
    out = multiply(basis, orientation->getAsMatrix(instance->age, instance)).extractPBH();
  }
}

// ---- initial rotation rate ------------------------------------------------------------------

CInitialRotationRateModule::CInitialRotationRateModule() : rate(&kPyrelleConstantZeroOrient) {
  attribMask = bit(eParticleAttribOrientation) | bit(eParticleAttribRotationRate);
  passFlags = kParticlePassNew;
}

void CInitialRotationRateModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  rate = readAs<COrientBase>(this, in, 2, &kPyrelleConstantZeroOrient);
}

// Sets the rate rather than adding to it, sampled at the effect's age.
void CInitialRotationRateModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float,
                                            uint8_t* record) {
  *attribEulerAngles(record, eParticleAttribRotationRate) = rate->getAsEulerAngles(instance->age, instance);
}

// ---- initial colour ------------------------------------------------------------------------

CInitialColorModule::CInitialColorModule() : color(&kPyrelleConstantWhiteColor) {
  attribMask = bit(eParticleAttribInitialColor);
  passFlags = kParticlePassPostNew;
}

void CInitialColorModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  color = readAs<CColorBase>(this, in, 3, &kPyrelleConstantWhiteColor);
}

void CInitialColorModule::processPostNew(CEffectInstance* instance, SParticleSystemInstance*&, float,
                                         uint8_t* record) {
  // Runs over shifts 24, 16, 8 and 0, one byte each. Each existing byte is multiplied by the
  // variable's byte and divided by 255: 255 against 128 gives 128, and 200 against 128 gives
  // 100.39, stored as 100.
  const uint32_t c = color->get(instance->age, instance);
  uint32_t& i = *attribColor(record, eParticleAttribInitialColor);
  uint32_t out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const float product = float((i >> shift) & 0xFF) * float((c >> shift) & 0xFF) * kInv255;
    out |= channelByte(product) << shift;
  }
  i = out;
}

// ---- lifetime ---------------------------------------------------------------------------------

CLifetimeModule::CLifetimeModule() : lifetime(&kPyrelleConstantOneFloat) {
  // Both attributes are requested because processDeath compares them.
  attribMask = bit(eParticleAttribAge) | bit(eParticleAttribLifetime);
  passFlags = kParticlePassDeath | kParticlePassNew;
}

void CLifetimeModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  lifetime = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
}

// Sampled at the effect's age when the particle is born, so each particle keeps the lifetime it
// got then.
void CLifetimeModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float, uint8_t* record) {
  *attribFloat(record, eParticleAttribLifetime) = lifetime->get(instance->age, instance);
}

void CLifetimeModule::processDeath(CEffectInstance* instance, SParticleSystemInstance*& block, uint8_t*) {
  CParticleSystem* sys = system();
  // i advances only when a particle is kept, so the record removeParticle leaves at index i is
  // tested next. An age equal to the lifetime already removes the particle.
  for (int i = 0; i < block->count;) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    if (*attribFloat(record, eParticleAttribAge) >= *attribFloat(record, eParticleAttribLifetime))
      sys->removeParticle(instance, block, record);
    else
      ++i;
  }
}

// ---- acceleration and drag ------------------------------------------------------------------

CAccelerationModule::CAccelerationModule() : acceleration(&kPyrelleConstantZeroVector) {
  attribMask = bit(eParticleAttribVelocity);
  passFlags = kParticlePassBefore;
}

void CAccelerationModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  acceleration = readAs<CVectorBase>(this, in, 1, &kPyrelleConstantZeroVector);
}

void CAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                           const float* dts, const float*, uint8_t* records) {
  // Sampled once per call and turned into the system's frame. Each particle in the region gets a
  // times its own dt: (0,-10,0) over 0.02 seconds adds (0,-0.2,0).
  const CVector a = moduleToSystem(this, instance, acceleration->get(instance->age, instance));
  forEachInRegion(this, instance, block, records, [&](uint8_t* record, int i) {
    *attribVector(record, eParticleAttribVelocity) += a * dts[i];
  });
}

CDragModule::CDragModule() : coefficient(&kPyrelleConstantOneFloat) {
  attribMask = bit(eParticleAttribVelocity);
  passFlags = kParticlePassBefore;
}

void CDragModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  coefficient = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
  // mode chooses between plain linear drag (0) and drag that also grows with speed (any other
  // value).
  pyl::readU32(in, mode);
}

void CDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block, const float* dts,
                                   const float*, uint8_t* records) {
  forEachInRegion(this, instance, block, records, [&](uint8_t* record, int i) {
    // Sampled per particle but at the effect's age, so every particle gets the same k. A k of
    // zero, a negative k or NaN leaves the velocity alone.
    const float k = coefficient->get(instance->age, instance);
    if (!(k > 0.0f)) return;
    CVector& v = *attribVector(record, eParticleAttribVelocity);
    // Mode 0 with k 2 and dt 0.1 scales by 0.8. The speed form with speed 5 gives 1 - 0.1 * 2 * 5
    // = 0. A factor at or below zero stops the particle instead of reversing it.
    const float factor = mode == 0 ? 1.0f - k * dts[i] : 1.0f - dts[i] * k * std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = factor > 0.0f ? v * factor : CVector(0, 0, 0);
  });
}

// ---- attraction ----------------------------------------------------------------------------------

CAttractionModule::CAttractionModule() : strength(&kPyrelleConstantOneFloat) {
  classFlags |= 0x2;
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribVelocity);
  passFlags = kParticlePassBefore;
}

void CAttractionModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  strength = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
  pyl::readU32(in, falloff);
}

void CAttractionModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                         const float* dts, const float*, uint8_t* records) {
  const CParticleSystem* sys = system();
  // The attractor is the module frame's origin, taken to world and then into the system's space.
  const CVector point = parentToLocal(instance->getFrameInstance(sys))
                            .transform(localToParent(instance->getFrameInstance(this)).getTrans());
  const float s = strength->get(instance->age, instance);
  const size_t rs = size_t(sys->recordSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    const CVector d = point - *attribVector(record, eParticleAttribPosition);
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // A particle exactly at the point, or at a NaN distance, is skipped, so the divisions below
    // never see zero.
    if (!(l2 > 0.0f)) continue;
    const float length = std::sqrt(l2);
    const float dt = dts[i];
    // g is the speed added this step: strength times dt, divided by the distance (falloff 1) or by
    // its square (falloff 2). With s 10, dt 0.1, length 2 and falloff 2, g = 1 / 4 = 0.25.
    float g = s * dt;
    if (falloff == 1) g /= length;
    else if (falloff == 2) g /= l2;
    // Capped at the speed that covers the whole distance in one step: with length 0.5 and dt 0.1
    // the added speed is at most 5. The velocity then gains a vector of length g pointing at the
    // point.
    if (g > length / dt) g = length / dt;
    *attribVector(record, eParticleAttribVelocity) += d * (g / length);
  }
}

// ---- size and colour over life ----------------------------------------------------------------------

CSizeMultiplierModule::CSizeMultiplierModule()
    : multiplier{&kPyrelleConstantOneFloat, &kPyrelleConstantOneFloat, &kPyrelleConstantOneFloat} {
  attribMask = bit(eParticleAttribSize) | bit(eParticleAttribAge) | bit(eParticleAttribLifetime);
  passFlags = kParticlePassBefore;
}

void CSizeMultiplierModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  for (CFloatBase*& m : multiplier) m = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
}

void CSizeMultiplierModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                             const float*, const float* fractions, uint8_t* records) {
  const CParticleSystem* sys = system();
  const bool initial = sys->hasAttrib(eParticleAttribInitialSize);
  const size_t rs = size_t(sys->recordSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    // Each axis multiplier is sampled at the particle's life fraction, or at 0 when fractions is
    // null.
    const float f = fractions ? fractions[i] : 0.0f;
    CVector m(multiplier[0]->get(f, instance), multiplier[1]->get(f, instance), multiplier[2]->get(f, instance));
    // With an initial size the result is the per-axis product: initial (2,4,0) with multipliers
    // (0.5,0.5,1) gives (1,2,0). Without it, the multipliers themselves are the size.
    if (initial) {
      const CVector& s = *attribVector(record, eParticleAttribInitialSize);
      m = CVector(s.x * m.x, s.y * m.y, s.z * m.z);
    }
    *attribVector(record, eParticleAttribSize) = m;
  }
}

CColorModule::CColorModule() {
  attribMask = bit(eParticleAttribAge) | bit(eParticleAttribLifetime) | bit(eParticleAttribColor);
  passFlags = kParticlePassBefore;
}

void CColorModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  track.loadBinary(in);
  pyl::readFlag(in, modulate);
}

void CColorModule::processParticles(CEffectInstance*, SParticleSystemInstance*& block, const float*,
                                    const float* fractions, uint8_t* records) {
  const int keys = track.keys.n();
  // Without keys, or with a type that has no evaluation, a particle keeps
  // its own colour.
  if (keys == 0 || (keys > 1 && track.type == 0)) return;
  const CParticleSystem* sys = system();
  // Modulation needs the initial colour attribute. Without it the flag is ignored and the 255
  // scale applies.
  const bool byInitial = modulate && sys->hasAttrib(eParticleAttribInitialColor);
  const size_t rs = size_t(sys->recordSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    const float f = fractions ? fractions[i] : 0.0f;
    CKeyFramedARGB::SColor c;
    // One key, or a type other than 1 or 2, uses the first key as a constant colour. Type 1 uses
    // computeLoopOnce and type 2 computeLoop, both at the particle's life fraction.
    if (keys == 1 || (track.type != 1 && track.type != 2)) {
      const CKeyFramedARGB::SKeyFrame& k = track.keys[0];
      c = {k.a, k.r, k.g, k.b};
    } else {
      c = track.type == 1 ? track.computeLoopOnce(f) : track.computeLoop(f);
    }
    // Each channel is multiplied by its scale and clamped to a byte. Unmodulated, a channel of 0.5
    // becomes 127. Modulated against an initial byte of 200, it becomes 100.
    float scale[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    if (byInitial) {
      const uint32_t i0 = *attribColor(record, eParticleAttribInitialColor);
      // k 0 takes bits 24..31, matching the a, r, g, b order in which scale is used.
      for (int k = 0; k < 4; ++k) scale[k] = float((i0 >> (24 - 8 * k)) & 0xFF);
    }
    *attribColor(record, eParticleAttribColor) = channelByte(c.a * scale[0]) << 24 | channelByte(c.r * scale[1]) << 16 |
                                                 channelByte(c.g * scale[2]) << 8 | channelByte(c.b * scale[3]);
  }
}

// ---- animated texture ------------------------------------------------------------------------------

CAnimatedTextureModule::CAnimatedTextureModule() : startFrame(&kPyrelleConstantZeroFloat) {
  attribMask = bit(eParticleAttribTextureStartFrame) | bit(eParticleAttribTextureFrame);
  passFlags = kParticlePassBefore | kParticlePassNew;
}

void CAnimatedTextureModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readU32(in, mode);
  pyl::readFloat(in, framesPerSecond);
  pyl::readS32(in, frameCount);
  pyl::readFlag(in, frameBlending);
  startFrame = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantZeroFloat);
}

// The start frame is sampled at the effect's age once per particle, so particles can start on
// different frames.
void CAnimatedTextureModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float,
                                        uint8_t* record) {
  *attribFloat(record, eParticleAttribTextureStartFrame) = startFrame->get(instance->age, instance);
}

void CAnimatedTextureModule::processParticles(CEffectInstance*, SParticleSystemInstance*& block, const float*,
                                              const float*, uint8_t* records) {
  const CParticleSystem* sys = system();
  // Without age, every particle shows the frame for its start value alone.
  const bool hasAge = sys->hasAttrib(eParticleAttribAge);
  const size_t rs = size_t(sys->recordSize);
  const float n = float(frameCount);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * rs;
    const float age = hasAge ? *attribFloat(record, eParticleAttribAge) : 0.0f;
    // The frame position is the start frame plus framesPerSecond times age: start 1, fps 10 and
    // age 0.35 give 4.5.
    const float x = *attribFloat(record, eParticleAttribTextureStartFrame) + framesPerSecond * age;
    float frame = 0.0f;
    // No frames, or one frame to ping-pong over, show frame 0 (the loop
    // length would be 0).
    if (frameCount <= 0) {
      frame = 0.0f;
    } else if (mode == 0) {
      // Mode 0 plays once and holds: x is clamped to 0..n-1, so with 8 frames an x of 9.2 shows
      // frame 7.
      frame = x > 0.0f ? x : 0.0f;
      if (frame > n - 1.0f) frame = n - 1.0f;
    } else if (mode == 1) {
      // Mode 1 loops: with 8 frames an x of 9.5 gives 1.5.
      frame = std::fmod(x, n);
    } else if (mode == 2) {
      if (frameCount == 1) {
        frame = 0.0f;
      } else {
        // Mode 2 ping-pongs over a period of 2n - 2. With 5 frames the period is 8, and an x of 6
        // gives y 6, above 4, so the frame is 8 - 6 = 2 on the way back down. Any other mode shows
        // frame 0.
        const float period = 2.0f * n - 2.0f;
        const float y = std::fmod(x, period);
        frame = y > n - 1.0f ? period - y : y;
      }
    }
    *attribFloat(record, eParticleAttribTextureFrame) = frame;
  }
}

// ---- rotational forces ---------------------------------------------------------------------------------

CRotationalAccelerationModule::CRotationalAccelerationModule() : acceleration(&kPyrelleConstantZeroOrient) {
  attribMask = bit(eParticleAttribOrientation) | bit(eParticleAttribRotationRate);
  passFlags = kParticlePassBefore;
}

void CRotationalAccelerationModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  acceleration = readAs<COrientBase>(this, in, 2, &kPyrelleConstantZeroOrient);
}

void CRotationalAccelerationModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                                     const float* dts, const float*, uint8_t* records) {
  // Sampled once per call at the effect's age and not turned between frames. Each component gains
  // its value times the particle's dt.
  const CEulerAngles r = acceleration->getAsEulerAngles(instance->age, instance);
  forEachInRegion(this, instance, block, records, [&](uint8_t* record, int i) {
    CEulerAngles& w = *attribEulerAngles(record, eParticleAttribRotationRate);
    w.pitch += r.pitch * dts[i];
    w.heading += r.heading * dts[i];
    w.bank += r.bank * dts[i];
  });
}

CRotationalDragModule::CRotationalDragModule() : coefficient(&kPyrelleConstantOneFloat) {
  attribMask = bit(eParticleAttribRotationRate);
  passFlags = kParticlePassBefore;
}

void CRotationalDragModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  coefficient = readAs<CFloatBase>(this, in, 0, &kPyrelleConstantOneFloat);
}

void CRotationalDragModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                             const float* dts, const float*, uint8_t* records) {
  forEachInRegion(this, instance, block, records, [&](uint8_t* record, int i) {
    // Per component, the rate follows the same rule as linear drag: k 4 and dt 0.1 keep 60% of the
    // rate. A k times dt of 1 or more stops the rotation, and a k that is not positive leaves it
    // unchanged.
    const float k = coefficient->get(instance->age, instance);
    if (!(k > 0.0f)) return;
    const float factor = 1.0f - k * dts[i];
    CEulerAngles& w = *attribEulerAngles(record, eParticleAttribRotationRate);
    if (factor > 0.0f)
      w = CEulerAngles(w.pitch * factor, w.heading * factor, w.bank * factor);
    else
      w = CEulerAngles(0, 0, 0);
  });
}
