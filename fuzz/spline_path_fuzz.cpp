// Reads arbitrary text as a camera path's level entry (its properties and its
// "Keys" block), builds the path from what was read and evaluates it. Every
// call must return, stay inside its buffers and leave the keys consistent.
// A key placed outside the world moves the actor there, which is the actor
// base's fatal report by design; the target then goes on with the next input.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "actors/camera_path_actor.h"
#include "core/memory_stream.h"
#include "framework/tagged_text.h"
#include "fuzz_support.h"

namespace {

void evaluate(CCameraPathActor& path) {
  path.setupPath();
  const float total = path.getTotalTime();
  for (int loop = 0; loop < 3; ++loop) {
    path.loopType = loop;
    for (float t : {-1.0f, 0.0f, 0.37f, total * 0.5f, total, total * 2.5f + 0.1f}) {
      CVector position;
      CEulerAngles orientation;
      float focal = 0;
      path.evalCamera(t, &position, &orientation, &focal);
      path.getTimeForKey(path.getKeyForTime(t));
    }
  }
  for (int mode = 0; mode < 4; ++mode) {
    path.orientInterpolation = mode;
    CCameraPathActor::CameraPathSKey key;
    path.wEval(total * 0.3f, key);
  }
  int key = -1;
  float param = -1;
  path.findClosestTimeToPoint(CVector(1, 2, 3), &key, &param, 0.01f);
  if (path.getKeyCount() > 0 && (key < 0 || key >= path.getKeyCount())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  CCameraPathActor path;
  CInStreamMemory in(data, int(size));
  CReader reader(in);
  String error;
  path.readText(reader, error);
  fuzzsupport::endsInFatal([&] { evaluate(path); });
  return 0;
}
