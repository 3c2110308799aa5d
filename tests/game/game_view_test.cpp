// The game camera: its 19 natives from an assembled script (and their texts
// on a null view), shakes and impacts, the orbit and the fixed path camera,
// leaving a cinematic mode, the room-jump flag, the mode chosen by the
// reference actor's class, a streamed camera holding the view, and the follow
// modes: standard lag and cuts, the vehicle distance, the ball's input curve;
// the script's main view before the game loop, a still orbit for a cast hero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../framework/vm_test_util.h"
#include "actors/camera_path_actor.h"
#include "actors/waypoint.h"
#include "cast/cast_member.h"
#include "cast/flying_camera_hero.h"
#include "characters/physball_actor.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/tweak_table.h"
#include "framework/script_frame.h"
#include "game/game.h"
#include "game/game_view.h"
#include "render/texture.h"
#include "host/disc_test_tree.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world/post_process_fx.h"

using VM = VelmorVirtualMachine;

namespace {


class CTestCharacter : public CCharacter {
public:
  int getLocalPlayerIndex() const override { return player; }
  void processViewDependent() override { ++viewSteps; }
  int player = 0;
  int viewSteps = 0;
};

class CTestVehicle : public CVehicle {
public:
  float getSpeed() const override { return speed; }
  float speed = 0.0f;
};

class GameView : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gMainView = &view;
    CGameView::initClass();
  }
  void TearDown() override {
    gMainView = nullptr;
    CPostProcessFx::setBlurAmount(0.0f);
    gPortalSet->streamingRefreshRequest = false;
    VmTest::TearDown();
  }
  CGameView view;
  CGame gameObject;
};

const char* const kMainView = "[D\"@CGameView gMainView\"+0]";

std::string floatWord(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  char text[16];
  std::snprintf(text, sizeof text, "#0x%X", bits);
  return text;
}

}  // namespace

TEST_F(GameView, ScriptsReachTheNativesAndANullViewNamesTheFunction) {
  struct Native {
    const char* canonical;   // the argument list as the canonical name gives it
    const char* function;    // the text's function name
    int words;               // argument words after the object
  };
  const Native natives[] = {
      {"resetCamera()", "resetCamera", 0},
      {"shakeCamera(float,float,float,float,float)", "velmor_shakeCamera", 5},
      {"impactCamera(vector,float,float)", "impactCamera", 5},
      {"setCameraModeNormal(float,float)", "setCinematCamNone", 2},
      {"setCameraPathActor(@CCameraPathActor,float,float,int)", "velmor_setCameraPathActor", 4},
      {"setCameraModeFixed(@CCameraPathActor,@CActor,float)", "setCinematCamFixed", 3},
      {"setCameraModeOrbit(@CActor,float,float,float,float,float,float,float,float,float)", "setCinematCamOrbit", 10},
      {"setCinematControlOverride(bool)", "setCinematControlOverride", 1},
      {"setupCastCamera(@CWayPoint,@CWayPoint,@CWayPoint,float,float,int,int)", "setupCastCamera", 7},
      {"addCastCameraCutPos(@CWayPoint)", "addCastCameraCutPos", 1},
      {"CutToNewView(@CWayPoint,float)", "CutToNewView", 2},
      {"EndNewView()", "EndNewView", 0},
      {"setFocusDefault()", "setFocusDefault", 0},
      {"setFocusActor1(@CActor)", "setFocusActor1", 1},
      {"setFocusActor2(@CActor)", "setFocusActor2", 1},
      {"setFocusBone1(string)", "setFocusBone1", 1},
      {"setFocusBone2(string)", "setFocusBone2", 1},
      {"setFocusHeight1(float)", "setFocusHeight1", 1},
      {"setFocusHeight2(float)", "setFocusHeight2", 1},
  };
  std::string listing = ".data 16\n";
  for (size_t i = 0; i < std::size(natives); ++i) {
    const std::string name = "null" + std::to_string(i);
    const std::string full = natives[i].canonical;
    const std::string head = full.substr(0, full.find('('));
    const std::string callee = "void CGameView::" + head + "{@CGameView}" + full.substr(full.find('('));
    listing += ".export C " + name + " \"void " + name + "()\"\n" + name + ":\nMOV fp[16], zero\n";
    for (int w = 0; w < natives[i].words; ++w) listing += "MOV fp[" + std::to_string(20 + 4 * w) + "], zero\n";
    listing += "CALL #N\"" + callee + "\", zero, #16\nRET\n";
  }
  // shake(1, 0.5, 0.3, 0.3) at speed 2: the ramps do not fit, so no ramps and speed 1.
  listing += ".export C shake \"void shake()\"\nshake:\nMOV fp[16], " + std::string(kMainView) + "\n";
  const float shake[] = {1.0f, 0.5f, 0.3f, 0.3f, 2.0f};
  for (int w = 0; w < 5; ++w) listing += "MOV fp[" + std::to_string(20 + 4 * w) + "], " + floatWord(shake[w]) + "\n";
  listing += "CALL #N\"void CGameView::shakeCamera{@CGameView}(float,float,float,float,float)\", zero, #16\n";
  listing += "MOV fp[20], " + floatWord(1.0f) + "\nMOV fp[24], " + floatWord(2.0f) + "\nMOV fp[28], " +
             floatWord(3.0f) + "\nMOV fp[32], " + floatWord(0.1f) + "\nMOV fp[36], " + floatWord(0.5f) + "\n";
  listing += "CALL #N\"void CGameView::impactCamera{@CGameView}(vector,float,float)\", zero, #16\n";
  listing += "MOV fp[20], one\nCALL #N\"void CGameView::setCinematControlOverride{@CGameView}(bool)\", zero, #16\nRET\n";
  ASSERT_EQ(loadListing("t", listing), "");

  for (size_t i = 0; i < std::size(natives); ++i) {
    String error;
    const std::string name = "void null" + std::to_string(i) + "()";
    const int index = VM::createThread(name.c_str(), 0, VM::programList[1], error);
    ASSERT_GE(index, 0) << error;
    EXPECT_EQ(VM::processThreadSynchronously(index, error), -10) << natives[i].function;
    EXPECT_EQ(std::string(error), std::string("CGameView::") + natives[i].function + " - called on NULL object");
  }
  String error;
  const int index = VM::createThread("void shake()", 0, VM::programList[1], error);
  ASSERT_GE(index, 0) << error;
  EXPECT_EQ(VM::processThreadSynchronously(index, error), 1) << error;
  EXPECT_EQ(view.scriptShaker.strength, 1.0f);
  EXPECT_EQ(view.scriptShaker.timeLeft, 0.5f);
  EXPECT_EQ(view.scriptShaker.rampUpTime, 0.0f);
  EXPECT_EQ(view.scriptShaker.rampDownTime, 0.0f);
  EXPECT_EQ(view.scriptShaker.speed, 1.0f);
  EXPECT_EQ(view.impact.z, 3.0f);
  EXPECT_FLOAT_EQ(view.impactTimeLeft, 0.6f);
  EXPECT_TRUE(view.cinematControlOverride);
}

TEST_F(GameView, TheTweakTableHoldsTheCameraValues) {
  CGlobalVariable* fov = gGVars.findMember("Camera", "FOV Angle");
  ASSERT_NE(fov, nullptr);
  EXPECT_TRUE(fov->flags & 1);   // persistent
  CGlobalVariable* hurt = gGVars.findMember("Camera - Other", "Big Hurt Dist");
  ASSERT_NE(hurt, nullptr);
  EXPECT_FALSE(hurt->flags & 1);
  EXPECT_NE(gGVars.findMember("Rendering", "Use Unlit Mode"), nullptr);
  EXPECT_EQ(gGVars.findMember("Camera", "Standard Heading Lag"), nullptr);   // hidden
  // Focal length from the angle, the wide one on wide screens.
  EXPECT_NEAR(CGameView::desiredFocalLength(false), 18.0f / std::tan(22.0f * kPi / 180.0f), 1e-4f);
  EXPECT_NEAR(CGameView::desiredFocalLength(true), 18.0f / std::tan(20.0f * kPi / 180.0f), 1e-4f);
}

TEST_F(GameView, ShakesWobbleTurnedByTheCameraAndImpactsPushThenRecover) {
  CGameView::CShaker s;
  s.start(1.0f, 0.5f, 0.0f, 0.0f, 1.0f);
  s.process(0.1f);
  EXPECT_NEAR(s.offset.x, std::sin(2.0f * kPi * 30.0f * 0.4f), 1e-4f);
  EXPECT_NEAR(s.offset.y, std::cos(2.0f * kPi * 37.0f * 0.4f), 1e-4f);
  s.start(2.0f, 1.0f, 0.5f, 0.25f, 2.0f);   // ramped in, then out
  s.process(0.25f);
  EXPECT_NEAR(s.offset.x, 1.0f * std::sin(2.0f * kPi * 60.0f * 0.75f), 1e-3f);
  s.process(0.65f);
  EXPECT_NEAR(s.offset.y, 2.0f * 0.1f / 0.25f * std::cos(2.0f * kPi * 74.0f * 0.1f), 1e-3f);
  s.process(0.2f);
  EXPECT_EQ(s.timeLeft, 0.0f);
  EXPECT_EQ(s.speed, 1.0f);

  // The view adds 0.2 x the offset turned by its heading (pi/2: x becomes -z).
  view.orientation = CEulerAngles(0.0f, kPi / 2.0f, 0.0f);
  view.position = CVector(0, 0, 0);
  view.scriptShaker.start(1.0f, 0.5f, 0.0f, 0.0f, 1.0f);
  view.processCameraShake(0.1f);
  const float x = std::sin(2.0f * kPi * 30.0f * 0.4f), y = std::cos(2.0f * kPi * 37.0f * 0.4f);
  EXPECT_NEAR(view.position.z, -0.2f * x, 1e-4f);
  EXPECT_NEAR(view.position.y, 0.2f * y, 1e-4f);

  // Impact: hit 0.1 s, recovery 0.5 s; full just before 0.1 s, then 5/6.
  view.scriptShaker.clear();
  view.orientation = CEulerAngles(0, 0, 0);
  view.position = CVector(0, 0, 0);
  view.impactCamera(CVector(0, 0, 1), 0.1f, 0.5f);
  view.processCameraShake(0.0999f);
  EXPECT_NEAR(view.position.z, 0.999f, 1e-3f);
  EXPECT_NEAR(view.orientation.pitch, -0.999f * CGameView::kImpactPitch, 1e-4f);
  EXPECT_NEAR(CPostProcessFx::blurAmount, 0.999f * 5.0f, 1e-2f);
  view.position = CVector(0, 0, 0);
  view.orientation = CEulerAngles(0, 0, 0);
  view.processCameraShake(0.0002f);
  EXPECT_NEAR(view.position.z, 5.0f / 6.0f, 1e-3f);
  for (int i = 0; i < 30; ++i) view.processCameraShake(1.0f / 30.0f);
  EXPECT_EQ(view.impactTimeLeft, 0.0f);
  EXPECT_EQ(CPostProcessFx::blurAmount, 0.0f);
}

TEST_F(GameView, OrbitsFixedPathsAndLeavingACinematicMode) {
  CTestCharacter hero;
  hero.pos = CVector(0, 0, 0);
  hero.localBox = CBoundingBox3D();
  hero.localBox.min = CVector(-1, 0, -1);
  hero.localBox.max = CVector(1, 6, 1);
  view.reset(&hero);
  EXPECT_EQ(hero.followingView, &view);

  // An orbit of 2 s returns to the gameplay mode; -1 keeps orbiting.
  view.setCinematCamOrbit(&hero, 10.0f, 0.25f, 0.5f, 1.0f, 0.0f, 2.0f);
  EXPECT_FLOAT_EQ(view.orbitTargetHeight, 3.0f);
  for (int i = 0; i < 59; ++i) view.process(1.0f / 30.0f);
  EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_Orbit);
  EXPECT_NEAR(view.orbitAngle, 2.0f * kPi * 0.25f * 59.0f / 30.0f, 1e-3f);
  EXPECT_NEAR(view.position.y, 4.0f, 1e-4f);
  view.process(1.0f / 30.0f);
  view.process(1.0f / 30.0f);
  EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_None);
  view.setCinematCamOrbit(&hero, 10.0f, 0.25f, 0.5f, 0.0f, 0.0f, -1.0f);
  for (int i = 0; i < 300; ++i) view.process(1.0f / 30.0f);
  EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_Orbit);
  EXPECT_GE(view.orbitAngle, -kPi);
  EXPECT_LE(view.orbitAngle, kPi);
  view.setCinematCamOrbit(nullptr, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -1.0f);   // no target: unchanged
  EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_Orbit);

  // setCameraModeNormal(10, 1): eases back with the hero 5 ft away, cuts at 20 ft.
  view.position = CVector(0, 0, 5);
  view.setCinematCamNone(10.0f, 1.0f);
  EXPECT_EQ(view.transition, CGameView::eTransition_None);
  EXPECT_FLOAT_EQ(view.transitionTime, 1.0f);
  view.position = CVector(0, 0, 20);
  view.setCinematCamNone(10.0f, 1.0f);
  EXPECT_EQ(view.transition, CGameView::eTransition_Cut);
  EXPECT_FLOAT_EQ(view.fieldOfView, CGameView::desiredFocalLength(false));

  // A fixed path camera without a target looks along the path.
  CCameraPathActor path;
  view.setCinematCamFixed(&path, nullptr, 0.0f);
  view.process(1.0f / 30.0f);
  EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_Fixed);
  EXPECT_FALSE(std::isnan(view.orientation.heading));
  CTestCharacter target;
  target.worldCenter = CVector(0, 0, 50);
  view.setCinematCamFixed(&path, &target, 0.5f);
  EXPECT_EQ(view.transition, CGameView::eTransition_Blend);
  view.process(1.0f / 30.0f);
  const CEulerAngles towards = delta2Orient(target.worldCenter - view.position);
  EXPECT_NEAR(view.orientation.heading, towards.heading, 1e-4f);
}

// Two rooms side by side with a solid wall between them (no doorway: not
// adjacent).
class GameViewInRooms : public GameView {
protected:
  void SetUp() override {
    GameView::SetUp();
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText("material stone\n"
                               "room a 0 0 0 10 10 10 floor=stone wall=stone ceiling=stone\n"
                               "room b 10 0 0 20 10 10 floor=stone wall=stone ceiling=stone\n",
                               scene, error))
        << error;
    SWorldDesc world = buildSceneWorld(scene);
    for (SRoomDesc& r : world.rooms) r.streamed = false;
    tree.add("sets/rooms.bst", writeWorldFile(world));
    ASSERT_TRUE(tree.mount());
    String loadError;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("rooms", loadError, warnings)) << loadError;
  }
  void TearDown() override {
    thePortalSet.unload();
    GameView::TearDown();
  }
  DiscTestTree tree;
};

TEST_F(GameViewInRooms, ALongMoveBetweenRoomsThatDoNotTouchRestartsStreaming) {
  ASSERT_FALSE(gPortalSet->areRoomsAdjacent(0, 1));
  CTestCharacter hero;
  hero.cameraStyle = 1;   // first person: the camera rides the character, no push
  view.reset(&hero);
  struct Row {
    float from, to;
    bool flagged;
  };
  for (const Row row : {Row{4.0f, 16.0f, true}, Row{6.0f, 14.0f, false}, Row{1.0f, 9.5f, false}}) {
    hero.pos = CVector(row.from, 0, 5);
    view.process(1.0f / 30.0f);
    gPortalSet->streamingRefreshRequest = false;
    hero.pos = CVector(row.to, 0, 5);
    view.process(1.0f / 30.0f);
    EXPECT_EQ(gPortalSet->streamingRefreshRequest, row.flagged) << row.from << " to " << row.to;
  }
}

TEST_F(GameViewInRooms, APushedCameraStopsShortOfTheWall) {
  const float keep = sGVarStandard_Dist;
  sGVarStandard_Dist = 8.0f;   // the camera would sit 3 ft behind the wall at z = 0
  CTestCharacter hero;
  hero.pos = CVector(5, 0, 5);
  view.reset(&hero);
  view.process(1.0f / 30.0f);
  EXPECT_NEAR(view.position.z, CGameView::kPushRadius, 1e-3f);
  const float along = 8.0f / std::sqrt(65.0f);   // the sweep's z per foot
  view.position = CVector(6.0f, 5.5f, -3.0f);
  view.pushCamera(1.0f / 30.0f);
  EXPECT_NEAR(view.position.z, CGameView::kPushRadius, 1e-3f);
  EXPECT_NEAR(view.visibilityPosition.z, CGameView::kPushRadius + CGameView::kPushPullBack * along, 1e-3f);
  // A blend leaves the camera where the mode put it.
  view.position = CVector(6.0f, 5.5f, -3.0f);
  view.transition = CGameView::eTransition_Blend;
  view.pushCamera(1.0f / 30.0f);
  EXPECT_EQ(view.position.z, -3.0f);
  sGVarStandard_Dist = keep;
}

TEST_F(GameView, TheReferenceActorsClassPicksTheMode) {
  CTestCharacter character;
  CPhysBallActor ball;
  CTestVehicle vehicle;
  CCastMember member;
  CActor plain;
  struct Row {
    CActor* actor;
    int style;
    bool freeCamera;
    int mode;
  };
  const Row rows[] = {{&ball, 0, false, CGameView::eMode_Controlled},
                      {&character, 0, false, CGameView::eMode_Standard},
                      {&character, 1, false, CGameView::eMode_FirstPerson},
                      {&character, 7, false, CGameView::eMode_FreeFlying},
                      {&vehicle, 0, false, CGameView::eMode_VehicleInertia},
                      {&member, 0, false, CGameView::eMode_CastCamera},
                      {&member, 0, true, CGameView::eMode_FreeFlying}};
  for (const Row& row : rows) {
    view.reset(row.actor);
    character.cameraStyle = row.style;
    member.freeCamera = row.freeCamera;
    view.process(1.0f / 30.0f);
    EXPECT_EQ(view.gameplayMode, row.mode);
  }
  // A vehicle's mode falls back to standard once the actor is something else;
  // any other actor leaves the camera untouched.
  view.reset(&vehicle);
  view.process(1.0f / 30.0f);
  view.referenceActor = HActor(&plain);
  view.process(1.0f / 30.0f);
  EXPECT_EQ(view.gameplayMode, CGameView::eMode_Standard);
  view.position = CVector(1, 2, 3);
  view.process(1.0f / 30.0f);
  EXPECT_EQ(view.position.z, 3.0f);
  EXPECT_EQ(character.viewSteps, 3);   // after every frame the character was the reference
}

TEST_F(GameView, AStreamedCameraHoldsTheViewUnlessOverridden) {
  CTestCharacter hero;
  view.reset(&hero);
  view.streamedCamera = true;
  view.applyStreamingCinemat(CVector(1, 2, 3), CEulerAngles(0, 1, 0));
  EXPECT_EQ(view.position.y, 2.0f);
  view.process(1.0f / 30.0f);
  EXPECT_EQ(view.position.y, 2.0f);   // the cinematic places the view
  view.cinematControlOverride = true;
  view.applyStreamingCinemat(CVector(9, 9, 9), CEulerAngles(0, 0, 0));
  EXPECT_EQ(view.position.y, 2.0f);
  view.process(1.0f / 30.0f);
  EXPECT_NE(view.position.y, 2.0f);   // the gameplay mode runs
}

TEST_F(GameView, TheStandardCameraLagsTheShortWayAndACutSnaps) {
  CTestCharacter hero;
  view.reset(&hero);
  hero.cameraPitch = 0.3f;
  hero.cameraHeading = 1.0f;
  view.process(1.0f / 30.0f);   // reset leaves a cut: straight onto the desired values
  EXPECT_FLOAT_EQ(view.orientation.pitch, 0.3f);
  EXPECT_FLOAT_EQ(view.orientation.heading, 1.0f);
  EXPECT_FLOAT_EQ(view.standardPivot.y, sGVarStandard_PivotY);
  EXPECT_NEAR(view.focusDistance, sGVarStandard_Dist, 1e-4f);
  EXPECT_FLOAT_EQ(view.fieldOfView, view.desiredFocal);

  hero.cameraPitch = 0.0f;
  view.process(1.0f / 30.0f);
  EXPECT_NEAR(view.standardOrientation.pitch, 0.3f - 0.3f / 15.0f, 1e-5f);   // lag 2 at 1/30 s

  // Across the seam: from 3.0 to -3.0 is 0.283 the short way round.
  hero.cameraHeading = 3.0f;
  view.resetCamera();
  view.process(1.0f / 30.0f);
  hero.cameraHeading = -3.0f;
  view.process(1.0f / 30.0f);
  const float gap = wrapPi(-3.0f - 3.0f);
  EXPECT_NEAR(view.standardOrientation.heading, 3.0f + gap * (10.0f / 30.0f), 1e-4f);
  EXPECT_GT(view.standardOrientation.heading, 3.0f);
}

TEST_F(GameView, AVehicleAtFullSpeedSettlesThirtyFiveFeetOut) {
  CTestVehicle car;
  car.worldCenter = CVector(0, 0, 0);
  car.speed = 29.333f;
  view.reset(&car);
  view.position = CVector(0, 6, -10);
  for (int i = 0; i < 120; ++i) view.process(1.0f / 30.0f);
  const CVector d = view.position - CVector(0, 6, 0);
  EXPECT_NEAR(std::sqrt(d * d), 35.0f, 1e-3f);
  EXPECT_NEAR(d.x, 0.0f, 1e-4f);   // the direction is kept
}

TEST_F(GameView, BallInputIsShapedByItsCurve) {
  EXPECT_EQ(CGameView::shapeInput(0.0005f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(CGameView::shapeInput(0.5f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(CGameView::shapeInput(0.5f, 0.0f), 0.25f);
  EXPECT_FLOAT_EQ(CGameView::shapeInput(-0.5f, 0.0f), -0.25f);
  CPhysBallActor ball;
  ball.setLocalPlayerIndex(0);
  ball.cameraHeading = 0.0f;
  ball.cameraPitch = 0.3f;
  view.reset(&ball);
  ball.cameraH = 0.0005f;
  view.process(1.0f / 30.0f);
  EXPECT_EQ(ball.cameraHeading, 0.0f);
  ball.cameraH = 0.5f;
  view.process(0.1f);
  EXPECT_NEAR(ball.cameraHeading, 0.1f * 0.5f * sGVarControlledCamHeadingDelta, 1e-5f);
  // The pitch stays within 10 .. 35 degrees; the camera sits 25 ft from the ball.
  ball.cameraP = 1.0f;
  for (int i = 0; i < 60; ++i) view.process(0.1f);
  EXPECT_NEAR(ball.cameraPitch, 35.0f * kPi / 180.0f, 1e-5f);
  const CVector d = view.position - ball.getCenterOfBall();
  EXPECT_NEAR(std::sqrt(d * d), 25.0f, 1e-3f);
}

TEST_F(GameView, CastCameraCutsStopAtTen) {
  CWayPoint point;
  point.pos = CVector(1, 2, 3);
  view.setupCastCamera(CVector(1, 0, 0), CVector(2, 0, 0), CVector(3, 0, 0), 0.1f, 0.5f, 4, 8);
  EXPECT_EQ(view.gameplayMode, CGameView::eMode_CastCamera);
  for (int i = 0; i < CGameView::kMaxCutPositions; ++i) EXPECT_TRUE(view.addCastCameraCutPos(point.pos));
  EXPECT_FALSE(view.addCastCameraCutPos(point.pos));
  EXPECT_EQ(view.castCutCount, CGameView::kMaxCutPositions);
  EXPECT_FLOAT_EQ(view.castDriftSpeed, sGVar_fDriftSpeed);
}

// A level's program starts before the game loop has built its view list; the
// script's main view must still be the view the loop then draws with.
class GameViewBeforeTheLoop : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    savedMainView = gMainView;
    gMainView = nullptr;
    CGameView::initClass();
  }
  void TearDown() override {
    theGameViews()[0].reset(nullptr);
    gMainView = savedMainView;
    VmTest::TearDown();
  }
  CBaseView* savedMainView = nullptr;
};

TEST_F(GameViewBeforeTheLoop, TheScriptsMainViewIsTheFirstGameView) {
  const std::string listing = std::string(".data 4\n.export C main \"void main()\"\nmain:\nMOV fp[16], ") + kMainView +
                              "\nMOV fp[20], one\n"
                              "CALL #N\"void CGameView::setCinematControlOverride{@CGameView}(bool)\", zero, #16\nRET\n";
  ASSERT_EQ(loadListing("level", listing), "");
  String error;
  const int index = VM::createThread("void main()", 0, VM::programList[1], error);
  ASSERT_GE(index, 0) << error;
  EXPECT_EQ(VM::processThreadSynchronously(index, error), 1) << error;
  EXPECT_TRUE(theGameViews()[0].cinematControlOverride);
}

// A conversation hero (the cast camera moves nothing) under a still orbit
// around a waypoint: the camera stands where the orbit puts it, finite and
// facing the target, and the room it is drawn from is found at the camera.
TEST_F(GameView, AStillOrbitPlacesACastHerosViewAtItsTarget) {
  CCastMember hero;
  hero.pos = CVector(17, 0, 11);
  CWayPoint target;
  target.pos = CVector(20, 0, 12);
  view.reset(&hero);
  view.setCinematCamOrbit(&target, 12.0f, 0.0f, 0.0f, 10.0f, kPi, -1.0f);
  for (int i = 0; i < 3; ++i) view.process(1.0f / 30.0f);
  EXPECT_EQ(view.gameplayMode, CGameView::eMode_CastCamera);
  EXPECT_NEAR(view.position.x, 20.0f, 1e-3f);
  EXPECT_NEAR(view.position.y, 10.0f, 1e-3f);
  EXPECT_NEAR(view.position.z, 0.0f, 1e-3f);
  ASSERT_TRUE(std::isfinite(view.orientation.pitch) && std::isfinite(view.orientation.heading) &&
              std::isfinite(view.orientation.bank));
  const CVector facing = orient2Delta(view.orientation);
  const CVector wanted = (target.pos - view.position) * (1.0f / (target.pos - view.position).length());
  EXPECT_NEAR(facing.x, wanted.x, 1e-4f);
  EXPECT_NEAR(facing.y, wanted.y, 1e-4f);
  EXPECT_NEAR(facing.z, wanted.z, 1e-4f);
  EXPECT_EQ(view.visibilityPosition.x, view.position.x);
  EXPECT_EQ(view.visibilityPosition.y, view.position.y);
  EXPECT_EQ(view.visibilityPosition.z, view.position.z);
}

// The game camera caches the base view's resources: the shadow pass's falloff
// texture gets its name and a cache slot, so that the pass never selects an
// uncached texture (which stops the program).
TEST_F(GameView, CachingTheCameraCachesTheShadowPassFalloffTexture) {
  initTexture(16);
  CBaseView::shadowFalloffTexture = {};
  CStrList missing, warnings;
  view.cache(missing, warnings);
  EXPECT_STREQ(CBaseView::shadowFalloffTexture.name, "lights\\slow_spot_falloff.tga");
  EXPECT_GT(CBaseView::shadowFalloffTexture.slot, 0);
  CBaseView::shadowFalloffTexture = {};
  killTexture();
}

