#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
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

namespace {

std::vector<std::string>* gDebugLines = nullptr;
void captureDebugLine(const char* channel, const char* text) {
  if (gDebugLines) gDebugLines->push_back(std::string(channel) + "|" + text);
}

}  // namespace

// A level program whose thread fails (here the first call of its "main" on a
// null object) is killed quietly; the failure must still show as one debug
// line with its text, and a second failure in the same loop adds none.
TEST_F(GameBaseScript, AFailingThreadLeavesOneDebugLineWithItsText) {
  const std::string listing =
      ".export C main \"void main()\"\n.export C again \"void again()\"\n"
      "main:\nCALL #N\"void nullView()\", zero, #16\nRET\n"
      "again:\nCALL #N\"void nullView()\", zero, #16\nRET\n";
  VM::exportNativeFunction(nullptr, "void nullView()", [](uint8_t*) {
    VM::nativeFunctionException("CGameView::setOrbit - called on NULL object", -10);
  });
  ASSERT_EQ(loadListing("t", listing), "");
  std::vector<std::string> lines;
  gDebugLines = &lines;
  void (*saved)(const char*, const char*) = gRedTextEcho;
  gRedTextEcho = captureDebugLine;
  String error;
  ASSERT_GE(VM::createThread("void main()", 0, VM::programList[1], error), 0);
  game.m_fFrameTime = 1.0f / 30.0f;
  game.processScript();
  ASSERT_GE(VM::createThread("void again()", 0, VM::programList[1], error), 0);
  game.processScript();
  gRedTextEcho = saved;
  gDebugLines = nullptr;
  VM::unloadProgramByName("t");

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("GENERAL|Script exception: CGameView::setOrbit - called on NULL object", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1) << "one line: " << lines[0];
}
