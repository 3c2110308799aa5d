/*
 * Checks that a script running on the virtual machine can drive the global time factor through two
 * exported natives, one that starts a ramp and one that sets the factor at once. The fixture
 * resets the shared gTimeFactor before and after each test, so each test starts from the default
 * factor and leaves nothing for the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/time_factor.h"
#include "framework/time_factor_script.h"
#include "vm_test_util.h"

namespace {
class TimeFactorScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gTimeFactor->reset();
    TimefactGlobals::initClass();
  }
  void TearDown() override {
    gTimeFactor->reset();
    VmTest::TearDown();
  }
};
}  // namespace

// A script calls both natives with the machine's frames: timeFactor, then rampTime.
TEST_F(TimeFactorScript, ScriptsSetAndRampTheGlobalFactor) {
  // Both exports are asserted first, so a missing registration stops the test here rather than
  // surfacing as a listing load error.
  ASSERT_NE(VelmorVirtualMachine::findExport("void setTimeFactor(float,float)"), nullptr);
  ASSERT_NE(VelmorVirtualMachine::findExport("void rampTimeFactor(float,float)"), nullptr);
  // Each script function writes its two float arguments as raw bit patterns into fp[8] and fp[12],
  // then calls the native with them.
  std::string listing =
      ".export C slow \"void slow()\"\nslow:\n"
      "MOV fp[8], #0x3F000000\nMOV fp[12], #0x40000000\n"          // 0.5, 2.0
      "CALL #N\"void rampTimeFactor(float,float)\", zero, #8\nRET\n"
      ".export C now \"void now()\"\nnow:\n"
      "MOV fp[8], #0x3E800000\nMOV fp[12], zero\n"                 // 0.25, 0.0
      "CALL #N\"void setTimeFactor(float,float)\", zero, #8\nRET\n";
  ASSERT_EQ(loadListing("t", listing), "");
  auto run = [](const char* function) {
    String error;
    // The listing loaded as "t" is expected at programList[1]; createThread gives a negative index
    // and fills error when it fails.
    int index = VelmorVirtualMachine::createThread(function, 0, VelmorVirtualMachine::programList[1], error);
    ASSERT_GE(index, 0) << error;
    // A result of 1 means the thread ran to its RET within this one synchronous run.
    EXPECT_EQ(VelmorVirtualMachine::processThreadSynchronously(index, error), 1) << error;
  };
  run("void slow()");
  EXPECT_TRUE(gTimeFactor->isScriptRampActive());
  // The ramp starts from 1.0, the factor left by the reset, and not from a value the script
  // passed.
  EXPECT_EQ(gTimeFactor->getGlobalRamp().from, 1.0f);
  EXPECT_EQ(gTimeFactor->getGlobalRamp().to, 0.5f);
  EXPECT_EQ(gTimeFactor->getGlobalRamp().duration, 2.0f);
  run("void now()");
  // The second call takes effect immediately, so the general type reads back exactly 0.25 with no
  // stepping of time.
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(kTimeFactorGeneralType), 0.25f);
}
