// AI spline paths (arc-length key durations, the isOccupied native).
#include <gtest/gtest.h>

#include <string>

#include "characters/ai_spline_path.h"
#include "core/str_list.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

namespace {

// Keys along x, straight segments of the given lengths.
TEST(AiSplinePath, AStraightKeyLastsItsLength) {
  // Keys at x = 0, 10, 13 and 30 give segments of length 10, 3 and 17; with line tangents each
  // segment is straight, so its arc length equals its x gap.
  CAiSplinePath path;
  const float xs[] = {0.0f, 10.0f, 13.0f, 30.0f};
  path.setKeyCount(4);
  for (int i = 0; i < 4; ++i) {
    CSplinePath::SSplineKey* k = path.getKey(i);
    k->position = CVector(xs[i], 0, 0);
    k->tangentMode = CSplinePath::eTangentsLine;
  }
  // All three bits are set before setup and must read clear after it; 0xD is exactly 0x1 | 0x4 |
  // 0x8.
  path.flags |= 0x1 | 0x4 | 0x8;
  String error;
  CStrList warnings;
  ASSERT_TRUE(path.setup(error, warnings)) << (const char*)error;
  // The last key starts no segment, so only keys 0 to 2 carry a duration.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(path.getKey(i)->duration, xs[i + 1] - xs[i], 0.01f) << i;
  EXPECT_EQ(path.flags & 0xDu, 0u);
}

TEST(AiSplinePath, IsOccupiedAnswersFalseAndRefusesANullObject) {
  VelmorVirtualMachine::init();
  CAiSplinePath::initClass_IMPL();
  const VelmorExport* e = VelmorVirtualMachine::findExport("bool CAiSplinePath::isOccupied{@CAiSplinePath}()");
  ASSERT_NE(e, nullptr);
  CAiSplinePath path;
  // The frame holds two 32-bit words: word 0 is set to 1 before the call and must read 0 after it,
  // which shows the native wrote its false answer; word 4 carries the path's script reference as
  // the object.
  uint8_t frame[8] = {};
  setFrameInt(frame, 0, 1);
  setFrameInt(frame, 4, int32_t(path.scriptReference()));
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
  EXPECT_EQ(frameWord(frame, 0), 0u);
  EXPECT_TRUE(VelmorVirtualMachine::nativeFunctionExceptionMessage.isEmpty());
  // A zero object word means a null object: the native still writes false, and it also records a
  // message and code -10.
  uint8_t null[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  VelmorVirtualMachine::nativeFromAddress(e->value)(null);
  EXPECT_EQ(frameWord(null, 0), 0u);
  EXPECT_EQ(std::string(VelmorVirtualMachine::nativeFunctionExceptionMessage),
            "CAiSplinePath::isOccupied - called on a NULL object");
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  // Resets the static exception state so that later tests do not see this message or code.
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  VelmorVirtualMachine::kill();
}

}  // namespace
