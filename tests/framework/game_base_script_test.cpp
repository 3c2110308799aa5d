#include <cstring>
#include <string>

#include "framework/script_natives.h"
#include "framework/script_thread.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

class GameBaseScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    VelmorGlobals::initClass();
  }
};

}  // namespace

// Each frame slice runs the idling thread once; the spinning one fails, is
// reported and killed in the first frame, and the other keeps running.
TEST_F(GameBaseScript, AFailingThreadIsKilledAndTheOthersRunOn) {
  const std::string listing =
      ".data 16\n.export C counter \"void counter()\"\n.export C spin \"void spin()\"\n"
      "spin:\nJEQI #@spin, zero, zero\n"
      "counter:\nADDI [D\"__t_data\"+4], [D\"__t_data\"+4], one\nCALL #N\"void idle()\", zero, #-1\nJEQI #@counter, zero, zero\n";
  ASSERT_EQ(loadListing("t", listing), "");
  String error;
  const int spin = VM::createThread("void spin()", 0, VM::programList[1], error);
  const int counter = VM::createThread("void counter()", 0, VM::programList[1], error);
  ASSERT_GE(counter, 0);
  game.m_fFrameTime = 1.0f / 30.0f;
  for (int frame = 0; frame < 3; ++frame) game.processScript();
  EXPECT_FALSE(VM::thread(spin).isActive());
  EXPECT_TRUE(VM::thread(counter).isActive());
  EXPECT_TRUE(game.m_bScriptExceptionReported);
  int32_t count;
  std::memcpy(&count, VM::data + VM::programList[1]->dataOffset + 4, 4);
  EXPECT_EQ(count, 2);   // the first frame ended at the failure
  VM::unloadProgramByName("t");
}
