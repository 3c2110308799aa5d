/*
 * Registers an entity class derived from the spline path, exposes its occupancy test to the script
 * virtual machine, and sets key durations during setup. Setup converts each key's cubic polynomial
 * coefficients into Bezier control points. It then stores the approximate arc length of each
 * segment as that key's duration.
 */
#include "characters/ai_spline_path.h"

#include <new>

#include "core/spline.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

int CAiSplinePath::fileVersion = 1;
CEntityClassType CAiSplinePath::registryEntry("CAiSplinePath", &CAiSplinePath::CreateFunc, &CAiSplinePath::fileVersion,
                                              1, &CSplinePath::registryEntry, int(sizeof(CAiSplinePath)), nullptr);

CEntity* CAiSplinePath::CreateFunc() { return new (std::nothrow) CAiSplinePath; }

void CAiSplinePath::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (!VM::isInitialized()) return;
  VM::exportClass("CAiSplinePath", "CSplinePath", -1);
  initClass_IMPL();
}

void CAiSplinePath::initClass_IMPL() {
  VM::exportNativeFunction("CAiSplinePath", "bool isOccupied()", CAiSplinePath_isOccupied_proxy);
}

void CAiSplinePath_isOccupied_proxy(uint8_t* frame) {
  const CAiSplinePath* path = frameEntityAs<CAiSplinePath>(frame, 4);
  // The result is set to false before the null check, so a failed call still returns a defined
  // value.
  setFrameBool(frame, 0, false);
  if (!path) {
    VM::nativeFunctionException("CAiSplinePath::isOccupied - called on a NULL object", -10);
    return;
  }
  setFrameBool(frame, 0, path->isOccupied());
}

bool CAiSplinePath::setup(String& error, CStrList& warnings) {
  if (!CSplinePath::setup(error, warnings)) return false;
  const float third = 1.0f / 3.0f, twoThirds = 2.0f / 3.0f;
  for (int i = 0; i < getKeyCount(); ++i) {
    const C3DCubicSpline* s = getSplineFromKey(i);
    if (!s) continue;
    CVector p[4];
    for (int axis = 0; axis < 3; ++axis) {
      const float a = s->coefficients[4 * axis], b = s->coefficients[4 * axis + 1], c = s->coefficients[4 * axis + 2],
                  d = s->coefficients[4 * axis + 3];
      // Converts a t³ + b t² + c t + d to Bezier control points: d, d + c/3, d + 2c/3 + b/3, and
      // the end value a + b + c + d.
      p[0][axis] = d;
      p[1][axis] = d + c * third;
      p[2][axis] = d + c * twoThirds + b * third;
      p[3][axis] = a + b + c + d;
    }
    setKeyDuration(i, approxBezierLength(p[0], p[1], p[2], p[3], kLengthTolerance));
  }
  flags &= ~uint32_t(0x1 | 0x4 | 0x8);
  return true;
}
