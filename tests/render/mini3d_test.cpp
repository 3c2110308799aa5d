/*
 * Tests CMini3D's camera and projection setup, its instance matrix stack, the back end's load,
 * unload and present cycle, and its render mutex, through the recording back end that
 * RenderApiTest installs. Tests set static CMini3D state directly, then compare fields and the
 * ordered gCalls strings. The stack tests depend on four instance slots above the base. The thread
 * tests enter thread-safe mode with beginThreadsafe and leave it with endThreadsafe, so later
 * tests run without the lock.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include "core/matrix.h"
#include "framework/actor.h"
#include "platform/program_entry.h"
#include "recording_back_end.h"

namespace {

using Calls = std::vector<std::string>;

TEST_F(RenderApiTest, SetValidStatesSendsTheDefaultsInOrder) {
  CMini3D::fillMode = 1;  // a fill mode, blend mode and texture transform that differ are sent once
  CMini3D::mtb = 5;
  CMini3D::textureTransformActive = 1;
  // The defaults are sent in this fixed order: viewport, projection, lights, fog, blend states,
  // fill, cull, texture state, z compare, then constant colour.
  CMini3D::setValidStates();
  const Calls expected = {
      "setViewport(0,0,640,480)",
      "setAmbientLightColor(0.5,0.5,0.5)",
      "setProjection(1,1.33333,1,2550,0)",
      "setLightColor(1,0,0,0)", "setLightColor(2,0,0,0)", "setLightColor(3,0,0,0)", "setLightColor(4,0,0,0)",
      "setLightColor(5,0,0,0)", "setLightColor(6,0,0,0)", "setLightColor(7,0,0,0)",
      "setFog(0,0,0,100,1000,1)",
      "setOpacity(1)",
      "setAlphaRef(0)", "setAlphaCompareFunc(0)", "setDestBlend(0)", "setSrcBlend(0)", "setMultiTextureBlend(0)",
      "setFillMode()",
      "enableCulling(0)",
      "setTextureClamp(0,0)", "setTextureTransform(null,-1)",
      "setZCmpFunc(1)",
      "setConstantColor(1,1,1,1)",
  };
  EXPECT_EQ(gCalls, expected);
  // 0.57735 is 1/√3, so light 0 starts with equal-sized x and z parts.
  EXPECT_FLOAT_EQ(CMini3D::iLightDir[0].x, -0.57735f);
  EXPECT_FLOAT_EQ(CMini3D::iLightDir[0].z, 0.57735f);
  EXPECT_EQ(CMini3D::farClip, 2550.0f);
  EXPECT_EQ(CMini3D::fogMin, 100.0f);

  gCalls.clear();
  g_bInvertCullMode = 1;
  // With inversion on, cull mode 0 is sent as 1. Fill mode now matches the default, so it is not
  // sent again.
  CMini3D::setValidStates();
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "enableCulling(1)"), gCalls.end());
  EXPECT_EQ(std::find(gCalls.begin(), gCalls.end(), "setFillMode()"), gCalls.end());
}

TEST_F(RenderApiTest, ZoomFollowsTheDisplayAspectAndRenderTargets) {
  struct Case {
    int wide, target;
    float pa, zx, zy;
  } cases[] = {{0, 0, 1.0f, 1.0f, 4.0f / 3.0f}, {1, 0, 1.375f, 0.727273f, 1.333333f}, {0, 1, 1.0f, 1.0f, 4.0f / 3.0f},
               {1, 1, 1.0f, 1.0f, 4.0f / 3.0f}};
  for (const Case& c : cases) {
    CMini3D::wideScreenFlag = c.wide;
    CMini3D::renderToTextureFlag = c.target;
    CMini3D::setZoom(1.0f, eZoomMethod_Default);
    if (c.target) EXPECT_EQ(CMini3D::getPixelAspectRatio(), 1.0f);
    else EXPECT_NEAR(CMini3D::getPixelAspectRatio() * 4.0f / 3.0f, c.pa * 4.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(CMini3D::zoomX, c.zx, 1e-5f) << c.wide << c.target;
    EXPECT_NEAR(CMini3D::zoomY, c.zy, 1e-5f) << c.wide << c.target;
    // Both inverse aspects are exact reciprocals of the zooms.
    EXPECT_EQ(CMini3D::invAspect1, 1.0f / CMini3D::zoomX);
    EXPECT_EQ(CMini3D::invAspect2, 1.0f / CMini3D::zoomY);
  }
  CMini3D::renderToTextureFlag = 0;
  CMini3D::wideScreenFlag = 0;
  EXPECT_EQ(CMini3D::getPixelAspectRatio(), std::bit_cast<float>(0x3FAAAAABu) * 0.75f);
  // A focal length of 18, applied horizontally, gives zoomX 1.
  CMini3D::setFocalLength(18.0f, eZoomMethod_Horizontal);
  EXPECT_NEAR(CMini3D::zoomX, 1.0f, 1e-6f);
  CMini3D::setZoom(2.0f, eZoomMethod_Vertical);
  EXPECT_EQ(CMini3D::zoomY, 2.0f);
  // A vertical zoom of 2 gives zoomX = 2 × 0.75.
  EXPECT_NEAR(CMini3D::zoomX, 1.5f, 1e-5f);
}

TEST_F(RenderApiTest, WindowGivesInclusiveIntegersAndAViewport) {
  CMini3D::setWindow(0, 0, 640, 480);
  // The window edges are inclusive: 640 by 480 ends at 639 and 479.
  EXPECT_EQ(winX1, 0);
  EXPECT_EQ(winY1, 0);
  EXPECT_EQ(winX2, 639);
  EXPECT_EQ(winY2, 479);
  EXPECT_EQ(gCalls, Calls{"setViewport(0,0,640,480)"});
  CMini3D::setWindow(10.7f, 20, 110.2f, 220);
  // Half the width, (110.2 − 10.7)/2, and minus half the height, 200/2.
  EXPECT_EQ(CMini3D::screenSizeX, (110.2f - 10.7f) / 2.0f);
  EXPECT_EQ(CMini3D::screenSizeY, -100.0f);
  // The viewport's origin and size are truncated to integers.
  EXPECT_EQ(gCalls.back(), "setViewport(10,20,100,200)");
}

TEST_F(RenderApiTest, SavedCameraRestoresZoomsAndBothInverseAspects) {
  CMini3D::setViewPosition(CVector(1, 2, 3));
  {
    // On leaving this scope, the saved camera brings back both zooms, both inverse aspects, the
    // near plane, the projection mode and the view position, and resends the projection.
    CSaveMini3DCamera save;
    CMini3D::setZoomValues(3.0f, 5.0f);
    CMini3D::setNearFarClippingPlane(2.0f, 10.0f);
    CMini3D::setProjectionMode(1);
    CMini3D::setViewPosition(CVector(9, 9, 9));
  }
  EXPECT_EQ(CMini3D::zoomX, 1.0f);
  EXPECT_EQ(CMini3D::invAspect1, 1.0f);
  EXPECT_EQ(CMini3D::invAspect2, 0.75f);
  EXPECT_EQ(CMini3D::nearClip, 1.0f);
  EXPECT_EQ(CMini3D::projectionMode, 0);
  EXPECT_EQ(CMini3D::vx, 1.0f);
  EXPECT_EQ(gCalls.back(), "setProjection(1,1.33333,1,2550,0)");
}

// ---- instance stack -------------------------------------------------------------

CMatrix rotationOf(float p, float h, float b) {
  CXForm x;
  x.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(p, h, b));
  CMatrix m;  // columns are the body axes: the transpose of the row form
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = x.m[j][i];
  return m;
}

// The object-to-world product of the forms, as a CXForm: p * (m^T) + pos.
CXForm reference(const CMatrix& m, const CVector& pos) {
  CXForm x;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) x.m[i][j] = m.m[j][i];
    // A zero fourth column and m[3][3] = 1 keep the form affine.
    x.m[i][3] = 0;
  }
  x.setTrans(pos);
  x.m[3][3] = 1;
  return x;
}

// Treats got as a row-major 4×4 and compares only the first three columns, to 2e-4.
void expectMatrix(const float* got, const CXForm& want, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i * 4 + j], want.m[i][j], 2e-4f) << what << " " << i << j;
}

TEST_F(RenderApiTest, FourPushesFitAndTheFifthOverflows) {
  // Four pushes fill slots 1 to 4 above the base.
  for (int i = 0; i < 4; ++i) CMini3D::translate(CVector(1, 0, 0));
  EXPECT_EQ(CMini3D::iptr, 4);
  EXPECT_EQ(CMini3D::vptr, &CMini3D::viewStack[4]);
  EXPECT_NE(fatalText([] { CMini3D::translate(CVector(1, 0, 0)); }).find("Matrix overflow"), std::string::npos);
  // Sets the depth back to 4, so the pops start from a known depth after the fatal.
  CMini3D::iptr = 4;
  for (int i = 0; i < 4; ++i) CMini3D::instanceRestore();
  EXPECT_EQ(CMini3D::vptr, &CMini3D::viewStack[0]);
  // A pop at the base is fatal and leaves the stack at the base.
  EXPECT_NE(fatalText([] { CMini3D::instanceRestore(); }).find("underflow"), std::string::npos);
  EXPECT_EQ(CMini3D::vptr, &CMini3D::viewStack[0]);
  EXPECT_EQ(CMini3D::iptr, 0);
}

TEST_F(RenderApiTest, DerivedMatricesOfEveryInstanceFormMatchTheProduct) {
  CMini3D::setZoomValues(1.3f, 1.7f);
  CMini3D::setViewPosition(CVector(5, -2, 7));
  CMini3D::setViewOrientation(CEulerAngles(0.3f, -1.1f, 0.2f));
  CMini3D::setOrigin(CVector(0, 0, 0));
  const CVector pos(1, 2, 3);
  const CEulerAngles angles(0.4f, 0.9f, -0.5f);
  const CMatrix m = rotationOf(0.4f, 0.9f, -0.5f);

  // The render API's own angle construction is the camera's, so take its matrix.
  CMini3D::instance(angles, pos);
  CMatrix fromAngles;
  {
    CMatrix saved;
    CMini3D::getViewOrientation(saved);
    CMini3D::setViewOrientation(angles);
    CMini3D::getViewOrientation(fromAngles);
    CMini3D::setViewOrientation(saved);
  }
  CMini3D::instanceRestore();
  CMini3D::instance(angles, pos);
  expectMatrix(CMini3D::getObjectToWorldMatrix(), reference(fromAngles, pos), "euler");
  CMini3D::instanceRestore();

  CMini3D::instance(m, pos, false);
  expectMatrix(CMini3D::getObjectToWorldMatrix(), reference(m, pos), "matrix");
  // Nested: a translation inside the object moves along its axes.
  CMini3D::translate(CVector(0, 0, 2));
  // The translation (0, 0, 2) is in object space, so it moves the origin by m's body-to-inertial
  // transform of that vector.
  const CXForm nested = reference(m, pos + m.xformB2I(CVector(0, 0, 2)));
  expectMatrix(CMini3D::getObjectToWorldMatrix(), nested, "nested");
  CXForm inv = inverse(nested);
  expectMatrix(CMini3D::getWorldToObjectMatrix(), inv, "world to object");
  CMini3D::instanceRestore();
  CMini3D::instanceRestore();

  CMatrix scaled = m;
  // Doubles the first column of m and pushes it with the inverse flag true. The object-to-world
  // matrix must still equal the plain product.
  for (int i = 0; i < 3; ++i) scaled.m[i][0] *= 2.0f;  // a scaled x axis
  CMini3D::instance(scaled, pos, true);
  expectMatrix(CMini3D::getObjectToWorldMatrix(), reference(scaled, pos), "inverse");
  CMini3D::instanceRestore();

  CXForm x = reference(m, pos);
  CMini3D::instance(x);
  expectMatrix(CMini3D::getObjectToWorldMatrix(), x, "xform");
  CMini3D::instanceRestore();

  // At the base the object is the world placed at the origin.
  CMini3D::setOrigin(CVector(4, 0, 0));
  const float* base = CMini3D::getObjectToWorldMatrix();
  // With no instance pushed, the object-to-world matrix is identity rotation with the origin as
  // its translation.
  EXPECT_EQ(base[12], 4.0f);
  EXPECT_EQ(base[0], 1.0f);
  EXPECT_EQ(CMini3D::getOrigin(), CVector(4, 0, 0));
}

TEST_F(RenderApiTest, SetOriginAndInstanceStartsFromTheBaseWithoutACheck) {
  CMini3D::setViewPosition(CVector(0, 0, -10));
  CMini3D::setOrigin(CVector(0, 0, 0));
  for (int i = 0; i < 3; ++i) CMini3D::translate(CVector(5, 5, 5));
  const CMatrix m = rotationOf(0, 0.5f, 0);
  // Three translates leave a depth of 3; setOriginAndInstance restarts from the base and pushes
  // one level.
  CMini3D::setOriginAndInstance(CVector(1, 0, 0), m);
  EXPECT_EQ(CMini3D::iptr, 1);
  expectMatrix(CMini3D::getObjectToWorldMatrix(), reference(m, CVector(1, 0, 0)), "origin and instance");
  CMini3D::instanceRestore();
}

TEST_F(RenderApiTest, MatrixGoesToTheBackEndOncePerChange) {
  CMini3D::translate(CVector(1, 0, 0));
  CMini3D::loadMatrix();
  // The second load sees no change and sends nothing.
  CMini3D::loadMatrix();
  EXPECT_EQ(gCalls, Calls{"setTransform()"});
  CMini3D::instanceRestore();
}

TEST_F(RenderApiTest, CubeFacesPointAlongTheTableDirections) {
  for (int f = 0; f < 6; ++f) {
    CMatrix m;
    CMini3D::getOrientationForCubeMapFace(f, m);
    const CVector z = m.getBodyZAxisInInertialSpace(), x = m.getBodyXAxisInInertialSpace(),
                  y = m.getBodyYAxisInInertialSpace();
    // Each face's x axis is unit length and at right angles to y, and y is at right angles to z.
    EXPECT_NEAR(x * y, 0.0f, 1e-6f) << f;
    EXPECT_NEAR(x.length(), 1.0f, 1e-6f) << f;
    EXPECT_NEAR(y * z, 0.0f, 1e-6f) << f;
  }
  CMatrix up;
  CMini3D::getOrientationForCubeMapFace(2, up);
  // Face 2 has x along world x and y along world −z.
  EXPECT_EQ(up.getBodyXAxisInInertialSpace(), CVector(1, 0, 0));
  EXPECT_EQ(up.getBodyYAxisInInertialSpace(), CVector(0, 0, -1));
}

// ---- life cycle ------------------------------------------------------------------

TEST_F(RenderApiTest, ToggleRunsTheBackEndThenIdleAndResetsTheFrame) {
  const SIdleCheckSteps saved = gIdleCheckSteps;
  // Replaces the idle steps so that only the first one records; the originals are put back after
  // toggle.
  gIdleCheckSteps = {[] { rec("idleCheck"); }, [] {}, [] {}, [] {}};
  const int frame = gFrameNumber;
  CMini3D::z2d = 1.5f;
  CMini3D::stats.textureSelects = 9;
  CMini3D::toggle();
  gIdleCheckSteps = saved;
  // The back end presents first, then the idle check runs.
  EXPECT_EQ(gCalls, (Calls{"toggle()", "idleCheck"}));
  EXPECT_EQ(int32_t(gFrameNumber), frame + 1);
  // z2d goes back to 3.0, and the texture-select count goes back to 0.
  EXPECT_EQ(CMini3D::z2d, 3.0f);
  EXPECT_EQ(CMini3D::stats.textureSelects, 0u);
}

TEST_F(RenderApiTest, TheFrameCountIsReadWhileAnotherThreadPresents) {
  // The loading screen presents (and counts frames) on its own thread while
  // the main thread's level start stamps actors with the count, lock-free.
  const SIdleCheckSteps saved = gIdleCheckSteps;
  gIdleCheckSteps = {[] {}, [] {}, [] {}, [] {}};
  const int32_t first = gFrameNumber;
  constexpr int kPresents = 200;
  CMini3D::beginThreadsafe();
  std::thread loading([] {
    for (int i = 0; i < kPresents; ++i) {
      CMini3D::lockMutex();
      CMini3D::toggle();
      CMini3D::unlockMutex();
    }
  });
  int32_t seen = first;
  bool monotonic = true;
  // Polls until the last present is seen, checking that no read is lower than the one before it.
  while (seen != first + kPresents) {
    const int32_t now = gFrameNumber;
    monotonic = monotonic && now >= seen;
    seen = now;
    std::this_thread::yield();
  }
  loading.join();
  // The thread is joined before thread-safe mode ends, so no present runs after the mode is left.
  CMini3D::endThreadsafe();
  gIdleCheckSteps = saved;
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(int32_t(gFrameNumber), first + kPresents);
}

TEST_F(RenderApiTest, ClearActsOnlyOnBufferBitsAndPicksItsColour) {
  CMini3D::setARGB(0x11223344u);
  CMini3D::setFog(255, 128, 0, 1, 2, 1);
  gCalls.clear();
  const int flags[] = {0x8, 0x20, 0x1, 0x2 | 0x10, 0x4 | 0x20, 0x1 | 0x10 | 0x20};
  // Flag 0x8 alone and 0x20 alone send nothing. 0x1 clears with 0; any flag set with 0x10 uses the
  // constant colour; 0x20 without 0x10 uses the fog colour.
  for (int f : flags) CMini3D::clear(f);
  EXPECT_EQ(gCalls, (Calls{"clear(0x1,0x00000000)", "clear(0x12,0x11223344)", "clear(0x24,0x00FF8000)",
                           "clear(0x31,0x11223344)"}));
  APImode = 0;
  bitsPerPixel = 16;
  // At 16 bits per pixel, clear(0x8) is not fatal, but clear(0x2) is.
  EXPECT_EQ(fatalText([] { CMini3D::clear(0x8); }), "") << "only buffer bits reach the depth check";
  EXPECT_NE(fatalText([] { CMini3D::clear(0x2); }).find("Only 32-bit rendering supported!"), std::string::npos);
  bitsPerPixel = 32;
}

TEST_F(RenderApiTest, AfterUnloadEverySlotIsNullAndCallsOnlyRecordState) {
  unloadDLL();
  // Every table slot is empty after unload.
  for (int i = 0; i < kAPIDLLSlotCount; ++i) EXPECT_FALSE(isAPIDLLSlotFilled(gAPIDLLTable, i)) << i;
  EXPECT_EQ(APImode, 0);
  EXPECT_EQ(isDLLLoaded, 0);
  CMini3D::setAlphaRef(7);
  // The setters still store their values with no back end: 0.5 × 255 = 127.5 gives gOpacity 127.
  CMini3D::setOpacity(0.5f);
  CMini3D::setDepthBias(0.25f);
  EXPECT_EQ(CMini3D::alphaRef, 7);
  CMini3D::toggle();
  CMini3D::boxFill(0, 0, 1, 1);
  // Neither toggle nor boxFill records any call.
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(CMini3D::depthBias, 0.25f);
  EXPECT_EQ(gOpacity, 127);
}

TEST_F(RenderApiTest, LoadFillsNinetySlots) {
  String error;
  EXPECT_TRUE(loadDLL(error));
  int filled = 0;
  for (int i = 0; i < kAPIDLLSlotCount; ++i) filled += isAPIDLLSlotFilled(gAPIDLLTable, i);
  // Loading fills 90 of the table's slots.
  EXPECT_EQ(filled, 90);
  EXPECT_EQ(isDLLLoaded, 1);
}

// ---- threads ----------------------------------------------------------------------

TEST_F(RenderApiTest, MutexOnlyInThreadSafeModeKeepsTheOuterOwner) {
  // Outside thread-safe mode, lockMutex returns false, and unlockMutex leaves the count at 0.
  EXPECT_FALSE(CMini3D::lockMutex());
  CMini3D::unlockMutex();
  EXPECT_EQ(CMini3D::lockCount, 0);

  CMini3D::beginThreadsafe();
  // After releasing ownership, rendering is not allowed until the mutex is locked.
  CMini3D::releaseThreadOwnership();
  EXPECT_FALSE(CMini3D::isOkToRender());
  ASSERT_TRUE(CMini3D::lockMutex());
  EXPECT_TRUE(CMini3D::isOkToRender());
  ASSERT_TRUE(CMini3D::lockMutex());
  EXPECT_EQ(CMini3D::lockCount, 2);
  // Clearing the owner by hand shows that a nested unlock does not restore ownership.
  CMini3D::currentOwnerThread = nullptr;  // a nested lock does not take ownership again
  CMini3D::unlockMutex();
  EXPECT_EQ(CMini3D::currentOwnerThread, nullptr);

  std::atomic<int> stage{0};
  std::thread other([&] {
    stage = 1;
    CMini3D::lockMutex();  // blocks until the main thread lets go
    stage = 2;
    CMini3D::unlockMutex();
  });
  while (stage.load() == 0) std::this_thread::yield();
  // After many yields, the other thread is still waiting while the main thread holds one level of
  // the lock.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(stage.load(), 1);
  // This releases the last level, so the other thread can take the lock and finish.
  CMini3D::unlockMutex();
  other.join();
  EXPECT_EQ(stage.load(), 2);
  // Once fully unlocked, ownership is back with the default owner thread.
  EXPECT_EQ(CMini3D::currentOwnerThread, CMini3D::defaultOwnerThread);
  EXPECT_EQ(CMini3D::lockCount, 0);
  CMini3D::endThreadsafe();
}

TEST_F(RenderApiTest, APresentInThreadSafeModeHoldsTheRenderLock) {
  // A screen thread draws its frames under the lock: a present of another
  // thread must not land in the middle of one.
  static int lockedAtPresent;
  lockedAtPresent = -1;
  const auto saved = gAPIDLLTable.pAPIDLLtoggle;
  // Records the lock count at the moment of the present.
  gAPIDLLTable.pAPIDLLtoggle = [] {
    lockedAtPresent = CMini3D::lockCount;
    return 1;
  };
  CMini3D::toggle();
  EXPECT_EQ(lockedAtPresent, 0) << "outside thread-safe mode there is no lock to take";
  CMini3D::beginThreadsafe();
  CMini3D::toggle();
  EXPECT_EQ(lockedAtPresent, 1);
  // The present's lock is released again when toggle returns.
  EXPECT_EQ(CMini3D::lockCount, 0);
  CMini3D::endThreadsafe();
  gAPIDLLTable.pAPIDLLtoggle = saved;
}

}  // namespace
