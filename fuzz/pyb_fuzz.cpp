// Loads arbitrary bytes as a ".pyb" effect file. The effect reader's errors
// are fatal reports by design (the trap turns them into the next input);
// anything else must neither crash, hang nor touch memory outside the
// effect. A file that loads is then cached, given an instance, and every
// variable, frame and shape is evaluated once and the instance processed
// active and released, so that loaded values reach the arithmetic as well
// as the reader. Then the manager runs it as a level would: loaded as a
// package entry and cached by name (so its meta-effects may start it), started
// (with its pre-warm), a few frames processed and added to a display list
// with culling, released, and the level's reset and unload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bounding_box.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_shapes.h"
#include "effects/pyrelle_variables.h"
#include "fuzz/fuzz_support.h"
#include "render/display_list.h"

namespace {

void exercise(CEffect& effect) {
  effect.cache();
  CEffectInstance instance;
  if (!effect.setupEffectInstance(&instance)) return;
  instance.position = CVector(1, 2, 3);
  effect.frames.computeAllXForms(0.5f, &instance);
  for (int i = 0; i < effect.variables.n(); ++i) {
    CPyrelleVariable* v = effect.variables[i];
    switch (getPyrelleVariableCategoryForType(v->type)) {
      case 0: {
        auto* f = static_cast<CFloatBase*>(v);
        (void)f->get(0.75f, &instance), (void)f->getMax(), (void)f->getMin();
        break;
      }
      case 1: (void)static_cast<CVectorBase*>(v)->get(0.75f, &instance); break;
      case 2: {
        auto* o = static_cast<COrientBase*>(v);
        (void)o->getAsEulerAngles(0.75f, &instance), (void)o->getAsMatrix(0.75f, &instance);
        break;
      }
      default: (void)static_cast<CColorBase*>(v)->get(0.75f, &instance); break;
    }
  }
  for (int i = 0; i < effect.moduleCount; ++i) {
    CPyrelleModule* m = effect.modules[i];
    CPyrelleShape* shapes[2] = {m->shape, nullptr};
    const int type = m->getType();
    if (type >= ePyrelleModule_SphereShape && type <= ePyrelleModule_ConeShape) {
      auto* s = static_cast<CShapeModule*>(m);
      shapes[1] = s->ownShape;
      (void)s->containsPoint(&instance, CVector(0.5f, 0.5f, 0.5f));
    } else if (type == ePyrelleModule_Region) {
      (void)static_cast<CPyrelleRegion*>(m)->containsPoint(&instance, CVector(0, 0, 0));
    }
    for (CPyrelleShape* shape : shapes) {
      if (!shape) continue;
      CVector p, n;
      shape->getPointAndNormal(p, n);
      (void)shape->getPoint();
      (void)shape->containsPoint(p);
    }
  }
  // A few passes of the instance's life, as the manager runs them.
  instance.state = CEffectInstance::eActive;
  effect.process(0.1f, &instance);
  instance.state = CEffectInstance::eReleased;
  effect.process(0.1f, &instance);
  instance.destroy();
}

void runInManager(const uint8_t* data, size_t size) {
  static CDisplayList* const list = new CDisplayList;
  CInStreamMemory in(data, int(size));
  CPyrelle::packageHandler__pyl(0, "fuzz", in);   // these bytes loaded once already
  if (!gPyrelle->cacheEffectUngracefully("fuzz")) return;
  const int handle = gPyrelle->startEffect("fuzz", 0, true);
  gPyrelle->setEffectPosition(handle, CVector(1, 2, 3));
  CBoundingBox3D around;
  around.min = CVector(-50, -50, -50);
  around.max = CVector(50, 50, 50);
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 2) gPyrelle->releaseEffect(handle);
    gPyrelle->process(1.0f / 30.0f, 0);
    list->reset();
    list->visibleClipVolume.setToBox(around);
    list->masterClipVolume.setToBox(around);
    gPyrelle->addToDisplayList(*list, 0);
  }
  gPyrelle->resetEffectInstances();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const bool ready = [] {
    gPyrelle->init();
    return true;
  }();
  (void)ready;
  gRandomNumber.store(12345);
  gPylGaussianCache = kPylGaussianEmpty;
  bool loaded = false;
  const bool failed = fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    auto effect = std::make_unique<CEffect>();
    effect->loadBinary(in);
    loaded = true;
    exercise(*effect);
  });
  if (loaded && !failed) fuzzsupport::endsInFatal([&] { runInManager(data, size); });
  fuzzsupport::endsInFatal([] { gPyrelle->resetEffectCache(); });
  return 0;
}
