// The editor tools' script natives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/editor_tools_queue.h"
#include "render/debug_draw_tools.h"

namespace {

using VM = VelmorVirtualMachine;

// Gives each test an empty editor-tools render queue, and empties it again afterwards so no queued
// call reaches the next test; find returns the first queued call whose name matches exactly, or
// null.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { gEd->clearQueuedRenderCalls(); }
  void TearDown() override { gEd->clearQueuedRenderCalls(); }
  static const SQueuedRenderCall* find(const char* name) {
    for (int i = 0; i < queuedRenderCallCount; ++i)
      if (std::strcmp(queuedRenderCalls[i].name, name) == 0) return &queuedRenderCalls[i];
    return nullptr;
  }
};

// Builds on QueueTest with a fresh VM in which CEditorTools has registered its natives, and resets
// the exception code so a code left by earlier work cannot satisfy a check; TearDown kills the VM
// before it empties the queue.
class QueueScriptTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    VM::init();
    CEditorTools::initClass();
    VM::nativeFunctionExceptionCode = 0;
  }
  void TearDown() override {
    VM::kill();
    QueueTest::TearDown();
  }
  // Turns a script declaration into its canonical export name, then into a callable native; the
  // frame size it reports is not used here, and a missing export fails the test and yields null.
  static VelmorNativeFunction native(const char* declaration) {
    char name[512];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CEditorTools", declaration, name, sizeof name, &frame));
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  }
};

TEST_F(QueueScriptTest, ScriptDefaultsQueueOpaqueWhiteUnderTheirOwnNames) {
  const VelmorExport* global = VM::findExport("CEditorTools editorTools");
  ASSERT_NE(global, nullptr);
  VelmorNativeFunction sphere = native(
      "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, int a = 255, int b = 255, "
      "int r = 255, int g = 255)");
  ASSERT_NE(sphere, nullptr);
  // Frame layout: object at 0, Vector at 4 (12 bytes), radius at 16, name at 20, then five ints at
  // 24 to 40, making 4 + 12 + 4 + 4 + 20 = 44 bytes.
  uint8_t frame[44] = {};
  setFrameVector(frame, 4, CVector(1, 2, 3));
  setFrameFloat(frame, 16, 2.5f);
  setFrameString(frame, 20, "target");
  // The native does not fill in defaults, so the caller writes them in declared order:
  // howManyFrames, a, b, r, g.
  const int defaults[5] = {60, 255, 255, 255, 255};
  for (int i = 0; i < 5; ++i) setFrameInt(frame, 24 + 4 * i, defaults[i]);

  // The object slot is still zero, so the native raises code -10 with a message naming itself, and
  // queues nothing.
  sphere(frame);  // a null object
  EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  EXPECT_EQ(std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)),
            "CEditorTools::velmor_queueSphere - called on NULL object");
  EXPECT_EQ(queuedRenderCallCount, 0);

  setFrameInt(frame, 0, int32_t(global->value));
  sphere(frame);
  ASSERT_EQ(queuedRenderCallCount, 1);
  // A sphere queued from script is filed under its name with " from script" appended.
  EXPECT_STREQ(queuedRenderCalls[0].name, "target from script");
  EXPECT_EQ(queuedRenderCalls[0].framesLeft, 60);
  EXPECT_EQ(queuedRenderCalls[0].sphere.colour, 0xFFFFFFFFu);
  EXPECT_EQ(queuedRenderCalls[0].sphere.segments, 0);
  EXPECT_FLOAT_EQ(queuedRenderCalls[0].sphere.radius, 2.5f);
  // The colour's arguments are declared a, b, r, g.
  gEd->velmor_queueLine(CVector(0, 0, 0), CVector(1, 1, 1), "ray", 5, 0x80, 0x03, 0x01, 0x02);
  // With a = 0x80, b = 0x03, r = 0x01 and g = 0x02, the packed value is 0x80010203, which puts the
  // bytes in a, r, g, b order rather than argument order.
  EXPECT_EQ(queuedRenderCalls[1].line.colour, 0x80010203u);
  setFrameString(frame, 20, nullptr);
}

}  // namespace
