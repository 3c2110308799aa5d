// The script natives of the glass, the curtain and the bone-simulation
// actor: each reaches its object and refuses a null one.
#include <gtest/gtest.h>

#include <string>

#include "actor_fixture.h"
#include "actors/bone_sim_actor.h"
#include "actors/curtain.h"
#include "actors/glass.h"
#include "core/str_list.h"
#include "core/tweak_table.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

namespace {

// SetUp starts the VM, registers the natives of the three classes in a registry of 8, and removes
// two Glass entries from gGVars.
class SimActorNatives : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    VM::init();
    CEntityClassTypeRegistry registry(8);
    CGlass::initClass(&registry);
    CCurtain::initClass(&registry);
    CBoneSimActorBase::initClass(&registry);
    gGVars.remove("Glass", "Ring Count");
    gGVars.remove("Glass", "Radial Count");
  }
  // Besides shutting down the VM, TearDown empties the glass piece pool that shatter fills.
  void TearDown() override {
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    VM::kill();
    CGlass::clearPiecePool();
    ActorFixture::TearDown();
  }
  // Runs the class's native of that declaration on `frame`.
  static void call(const char* className, const char* declaration, uint8_t* frame) {
    char canonical[512];
    int bytes = 0;
    // The canonical name built from the class and the declaration is the key findExport looks up.
    ASSERT_TRUE(velmorCanonicalFunctionName(className, declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    ASSERT_NE(e, nullptr) << canonical;
    VM::nativeFromAddress(e->value)(frame);
  }
};

}  // namespace

TEST_F(SimActorNatives, EachNativeReachesItsObject) {
  CGlass glass;
  glass.glassTexture.setName("");
  glass.reflectionMap.setName("");
  String error;
  CStrList warnings;
  ASSERT_TRUE(glass.setup(error, warnings));
  // Queries take the object at offset 4 and return their result at 0. Commands take the object at
  // 0 and their arguments from 4.
  uint8_t f[32] = {};
  setFrameInt(f, 4, int32_t(glass.scriptReference()));
  call("CGlass", "bool isBroken()", f);
  EXPECT_EQ(frameInt(f, 0), 0);
  setFrameInt(f, 0, int32_t(glass.scriptReference()));
  setFrameVector(f, 4, CVector(0, 2, 0));
  call("CGlass", "void shatter(Vector wShatterPos)", f);
  EXPECT_TRUE(glass.isBroken());
  setFrameInt(f, 4, int32_t(glass.scriptReference()));
  call("CGlass", "bool isBroken()", f);
  EXPECT_EQ(frameInt(f, 0), 1);

  CCurtain curtain;
  setFrameInt(f, 0, int32_t(curtain.scriptReference()));
  call("CCurtain", "void letGo()", f);
  EXPECT_EQ(curtain.falling, 1);
  // The curtain's wind is multiplied by 32, so (1, 2, 3) becomes (32, 64, 96). The same frame is
  // reused for setMinWind.
  setFrameVector(f, 4, CVector(1, 2, 3));
  call("CCurtain", "void setMaxWind(vector windVelocity)", f);
  EXPECT_EQ(curtain.maxWind, CVector(32, 64, 96));
  call("CCurtain", "void setMinWind(vector windVelocity)", f);
  EXPECT_EQ(curtain.minWind, CVector(32, 64, 96));
  setFrameFloat(f, 4, 0.25f);
  call("CCurtain", "void setWindTime(float value)", f);
  EXPECT_EQ(curtain.maxWindTime, 0.25f);

  CBoneSimActorBase bones;
  setFrameInt(f, 0, int32_t(bones.scriptReference()));
  // Unlike the curtain, the bone actor stores the wind exactly as given.
  setFrameVector(f, 4, CVector(1, 2, 3));
  call("CBoneSimActorBase", "void setMaxWind(vector windVelocity)", f);
  EXPECT_EQ(bones.maxWind, CVector(1, 2, 3));
  call("CBoneSimActorBase", "void setMinWind(vector windVelocity)", f);
  EXPECT_EQ(bones.minWind, CVector(1, 2, 3));
  bones.following = true;
  call("CBoneSimActorBase", "void stopFollowingCameraPath()", f);
  EXPECT_FALSE(bones.following);
  setFrameInt(f, 4, 0);
  // A bone index of 0 with no camera path leaves following false.
  call("CBoneSimActorBase", "void followCameraPath(int boneIndex)", f);   // no path: nothing
  EXPECT_FALSE(bones.following);
}

// In each row the message names the native as the class reports it, such as velmor_shatter for
// shatter.
TEST_F(SimActorNatives, ANullObjectRaisesTheScriptException) {
  const struct {
    const char* className;
    const char* declaration;
    const char* message;
  } rows[] = {
      {"CGlass", "void shatter(Vector wShatterPos)", "CGlass::velmor_shatter - called on NULL object"},
      {"CGlass", "bool isBroken()", "CGlass::isBroken - called on NULL object"},
      {"CCurtain", "void letGo()", "CCurtain::letGo - called on NULL object"},
      {"CCurtain", "void setMaxWind(vector windVelocity)", "CCurtain::setMaxWind - called on NULL object"},
      {"CCurtain", "void setMinWind(vector windVelocity)", "CCurtain::setMinWind - called on NULL object"},
      {"CCurtain", "void setWindTime(float value)", "CCurtain::setWindTime - called on NULL object"},
      {"CBoneSimActorBase", "void setMaxWind(vector windVelocity)",
       "CBoneSimActorBase::setMaxWind - called on NULL object"},
      {"CBoneSimActorBase", "void setMinWind(vector windVelocity)",
       "CBoneSimActorBase::setMinWind - called on NULL object"},
      {"CBoneSimActorBase", "void followCameraPath(int boneIndex)",
       "CBoneSimActorBase::followCameraPath - called on NULL object"},
      {"CBoneSimActorBase", "void stopFollowingCameraPath()",
       "CBoneSimActorBase::stopFollowingCameraPath - called on NULL object"},
  };
  // The message and code are cleared before each call so that a message left over from an earlier
  // row cannot satisfy the check.
  for (const auto& r : rows) {
    uint8_t null[32] = {};
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    call(r.className, r.declaration, null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage), r.message);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10) << r.message;
  }
}
