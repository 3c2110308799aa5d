#pragma once
// Shared by the particle tests: one writer-built effect run directly (no
// manager), with access to its particle system, block and records.

#include <gtest/gtest.h>

#include <memory>

#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects_test_support.h"
#include "tools/pyb_writer.h"

namespace ptest {

class CRun {
public:
  // before runs on the loaded effect before it is cached (masks a test sets).
  template <class F>
  CRun(const SPybEffect& e, F&& before) {
    effect = pyltest::loadEffect(writePyb(e));
    before(*effect);
    effect->cache();
    EXPECT_TRUE(effect->setupEffectInstance(&instance));
    instance.state = CEffectInstance::eActive;
  }
  explicit CRun(const SPybEffect& e) : CRun(e, [](CEffect&) {}) {}
  ~CRun() { instance.destroy(); }

  CParticleSystem* sys() const {
    for (int i = 0; i < effect->moduleCount; ++i)
      if (effect->modules[i]->getType() == ePyrelleModule_ParticleSystem)
        return static_cast<CParticleSystem*>(effect->modules[i]);
    return nullptr;
  }
  template <class T>
  T* module(int index) const { return static_cast<T*>(effect->modules[index]); }
  SParticleSystemInstance* block() { return sys()->getBlock(&instance); }
  int count() { return sys()->getParticleCount(&instance); }
  uint8_t* record(int i) { return block()->records() + size_t(i) * size_t(sys()->recordSize); }
  template <class T>
  T& at(int i, int attrib) { return *reinterpret_cast<T*>(record(i) + sys()->attribOffsets[attrib]); }
  CVector& position(int i) { return at<CVector>(i, eParticleAttribPosition); }
  CVector& velocity(int i) { return at<CVector>(i, eParticleAttribVelocity); }
  float& age(int i) { return at<float>(i, eParticleAttribAge); }
  // A particle added as an emitter would (new passes run), at a position.
  uint8_t* add(const CVector& p = CVector(0, 0, 0)) {
    SParticleSystemInstance* b = block();
    uint8_t* r = sys()->addParticle(&instance, b, 0.0f);
    if (r && sys()->hasAttrib(eParticleAttribPosition))
      *reinterpret_cast<CVector*>(r + sys()->attribOffsets[eParticleAttribPosition]) = p;
    return r;
  }
  void step(float dt) { effect->process(dt, &instance); }

  std::unique_ptr<CEffect> effect;
  CEffectInstance instance;
};

// An effect whose module 0 is a particle system over the given children
// (module indices 1..n in order), the system a top-level module.
inline SPybEffect systemOf(std::vector<SPybModule> children, const SPybParticleSystem& system = {},
                           const SPybModuleHeader& systemHeader = {}) {
  SPybEffect e;
  SPybModuleHeader h = systemHeader;
  for (size_t i = 0; i < children.size(); ++i) h.children.push_back(int32_t(i + 1));
  e.modules.push_back(pybParticleSystem(system, h));
  for (SPybModule& m : children) e.modules.push_back(std::move(m));
  e.own.children = {0};
  return e;
}

inline SPybEmitter continuous(int32_t rate) {
  SPybEmitter e;
  e.alongNormal = false;
  e.rate = rate;
  return e;
}

inline SPybEmitter burst(int32_t count, int32_t interval) {
  SPybEmitter e;
  e.alongNormal = false;
  e.burst = true;
  e.burstCount = count;
  e.burstInterval = interval;
  return e;
}

}  // namespace ptest
