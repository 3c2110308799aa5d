// Feeds arbitrary bytes to the keyframe file loader, then samples every list
// it accepted at a few frames. A load must end with the file or an error
// text; it never reads outside the data given or the key block it kept.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "anim/skeleton_animation.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  fuzzsupport::endsInFatal([&] {
    CSkeletalAnimationFile file;
    String error;
    CInStreamMemory in(data, int(size));
    if (!file.loadStreamBinary(in, error)) return;
    // Past what an int holds and NaN too: callers pass any float.
    const float frames[] = {-1.0f, 0.0f, 0.5f, 3.25f, float(file.frameCount), 40000.0f, 3.0e9f, NAN};
    for (float t : frames) {
      for (int i = 0; i < file.trackCount; ++i) {
        (void)file.tracks[i].list.vector(t);
        (void)file.tracks[i].list.quat(t);
      }
      CVector m;
      CQuat r;
      file.sumCanceledMovement(0.0f, t, m, r);
      for (int i = 0; i < file.tagCount; ++i) (void)file.tags[i].getTagToBoneMatrixForFrame(t, true);
    }
    SSkeletalAnimationFileStats stats;
    file.getStats(stats);
  });
  return 0;
}
