// Feeds arbitrary bytes to the skeleton loader and its transition table: the
// input's first bytes say where the ".skb" content ends and the ".atb"
// content begins. Each load must end with a skeleton or a fatal report and
// never read outside the data given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "core/memory_stream.h"
#include "core/scratch_memory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static bool started = [] {
    initAnimationSystemClasses();
    if (!gScratchMemory) initScratchMemory();
    return true;
  }();
  (void)started;
  fuzzsupport::Cursor cursor(data, size);
  const std::vector<uint8_t> skb = cursor.bytes(cursor.take(uint32_t(size) + 1));
  const std::vector<uint8_t> atb = cursor.bytes(cursor.left());
  fuzzsupport::endsInFatal([&] {
    CSkeleton skeleton;
    CInStreamMemory in(skb.data(), int(skb.size()));
    skeleton.loadStreamBinary(in, "fuzz.skb");
    std::vector<SPoseBone> pose(MAX_BONES);
    std::vector<CXForm> matrices(MAX_BONES);
    for (int i = 0; i < skeleton.boneCount; ++i) pose[size_t(i)] = {CQuat(1, 0, 0, 0), CVector(1, 1, 1), CVector(0, 0, 0)};
    skeleton.computeMatricesForPose(matrices.data(), pose.data());
    for (size_t a = 0; a < skeleton.animationOutputs.size(); ++a) {
      SGetPoseInfo request;
      request.animation = int(a);
      request.frame = 1.0f;
      request.pose = pose.data();
      skeleton.getPoseFrame(request);
    }
    CInStreamMemory table(atb.data(), int(atb.size()));
    skeleton.loadStreamBinary_ATB(table, "fuzz.skb");
  });
  return 0;
}
