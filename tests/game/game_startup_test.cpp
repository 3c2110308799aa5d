// The program's start-up and shut-down on a fixture disc, the legal screen,
// the no-HOME-menu screen and mainProgram. Screen threads run on a driven
// clock: every sleep of a frame or a poll advances the time base instead of
// sleeping, so the legal screen's seconds pass as fast as its frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actors/lite_bulb.h"
#include "actors/mirror.h"
#include "actors/rtt_gizmo.h"
#include "actors/video_gizmo.h"
#include "actors/lite_bulb_fast.h"
#include "core/file_info.h"
#include "core/temp_disc.h"
#include "framework/entity_class_type.h"
#include "framework/entity_handle.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "platform/scaleform_gfx.h"
#include "ui/overlay.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "host/disc/dvd.h"
#include "host/os/os_time.h"
#include "host/pad/wpad.h"
#include "platform/controls.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/render_fixture.h"
#include "platform/sound_engine.h"
#include "render/font.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "tools/font_file_writer.h"
#include "tools/material_writer.h"
#include "tools/tex_file_writer.h"

namespace {

std::atomic<OSTime> gNow{0};

// Frame and poll sleeps move the clock; the GPU's short waits sleep for real.
void drivenSleep(OSTime ticks) {
  if (ticks < kOSTimerClock / 100) return hostSleepTicksUnhooked(ticks);
  hostSetTimeBaseOverride(gNow += ticks);
  std::this_thread::yield();
}

const std::string kStaging = "editData/staging/WII/";

// The smallest disc the start-up runs on: the staging marker, the region
// file, the message list, the title font and the stock materials; and the
// images the screens show, so that the open log names them.
void writeFixtureDisc(TempDisc& disc, bool european) {
  disc.file("staging.yes", "");
  if (european) disc.file(kStaging + "eu.txt", "");
  disc.file(kStaging + "world/en/msglist.txt", "");
  const std::string font = writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, {{"a", 0, 0, 0, 5, 9, 0, 6, 0}});
  disc.file(kStaging + "data/ui/font_small.fnt", font);
  SMaterialRecord plain;
  for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
    disc.file(kStaging + "materials/stock/" + stock + ".mtb", writeMaterialRecord(plain));
  STexFileHeader header;
  header.width = header.height = 8;
  header.mipCount = 1;
  const std::vector<uint8_t> image = writeTexFile(header, texPayloadGC32Bit(std::vector<uint8_t>(8 * 8 * 4, 0xFF), 8, 8, 1));
  for (const char* name : {"ui/LegalScreen_eu.tex", "ui/LegalScreen_na.tex", "ui/font_small.tex",
                           "ui/Strap_Reminder/wii_strap_a_en.tex"})
    disc.file(kStaging + "art/" + name, image);
}

// Where `name` (a disc path ending) first appears in the open log; -1 when not.
int openedAt(const std::vector<std::string>& log, const std::string& ending) {
  for (size_t i = 0; i < log.size(); ++i) {
    const std::string& n = log[i];
    if (n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0) return int(i);
  }
  return -1;
}

class GameStartUp : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    resetFileSystemState();
    hostDiscResetTroubles();
    savedRegistry = gActorClassRegistry;
    gActorClassRegistry = &registry;
    gNow = OSGetTime();
    hostSetTimeBaseOverride(gNow);
    previousSleep = hostSetSleepHook(&drivenSleep);
    // A Remote tapping A skips the strap reminder once it may be skipped.
    hostPadReset();
    hostPadConnect(0, WPAD_DEV_CORE);
    hostPadSetPump([] {
      static int samples = 0;
      KPADStatus s = hostPadGetSample(0);
      s.hold = ++samples % 2 ? uint32_t(KPAD_BUTTON_A) : 0u;
      hostPadSetSample(0, s);
    });
  }
  void TearDown() override {
    hostDiscRecordOpens(false);
    hostPadSetPump(nullptr);
    hostPadReset();
    hostSetSleepHook(previousSleep);
    hostClearTimeBaseOverride();
    gActorClassRegistry = savedRegistry;
    // kill deletes the overlay's HUD container; later tests send HUD events through it.
    if (gOverlay && !gOverlay->container) gOverlay->container = new OmbrelHudContainer;
    gbPastLegalScreen = false;
    legalscreenThreadQuit = false;
    gbLegalScreenRunning = false;
    gLoadingThreadCrudeLockHack = false;
    CMini3D::endThreadsafe();
    resetFileSystemState();
    hostHomeMenuReset();
    RenderDeviceTest::TearDown();
  }

  CEntityClassTypeRegistry registry{kEntityClassRegistryCapacity};
  CEntityClassTypeRegistry* savedRegistry = nullptr;
  HostSleepHook previousSleep = nullptr;
};

const char* const kRegistryOrder[] = {
    "CEntity", "CNetworkStateMachine",
    // the engine's 53 actor classes
    "CActorBase", "CActor", "CFlyingCameraHero", "CAINode", "CBarrier", "CBoneSimActorBase", "CBoneSimActor",
    "CBoxTest", "CCharacterBase", "CCharacter", "CConbelt", "CCurtain", "CEmitter", "CFixedJointActor", "CGlass",
    "CGravityShift", "CHingeActor", "CLiteBulb", "CLiteBulbFast", "CMirror", "CMirrorGizmo", "CPathPoint",
    "CPhysicsObjectBase", "CPhysicsObject", "CSplinePath", "CAiSplinePath", "CCameraPathActor", "CPlatform", "CProp",
    "CAnimatedModel", "CRTTGizmo", "CSign", "CSpinner", "CTornado", "CSoundEmitter", "CTrigger",
    "CUniversalJointActor", "CVehicle", "CBoat", "CCar", "CPhysBallActor", "CVolFog", "CVolLite",
    "CCinematicSkeletonModel", "CCircleShadow", "CWaterActorBase", "CWaterActor", "CWayPoint", "CWindActor",
    "CDemoNetworkStateMachine", "CConversationNodeBase", "CConversationNodeTalk", "CConversationNodeRandom",
    // the game's own
    "CCastMemberBase", "CCastMember", "CCastObject", "CCastObjectSimple", "CSongMoveBlockActor", "CVideoToTexture",
    "CVideoToTextureGizmo", "CCastVideoToTextureGizmo", "CAttachableObjectSimple", "CAnimatedActor", "CLiteBulbGame",
    "CLiteBulbFastGame"};

}  // namespace

// The whole start-up on a European fixture disc, then the whole shut-down.
TEST_F(GameStartUp, InitBringsEveryServiceUpInOrderAndKillTakesThemDown) {
  TempDisc disc;
  writeFixtureDisc(disc, true);
  disc.mount();
  auto game = std::make_unique<CGame>();
  // A handle table made before start-up gets its baseline there.
  CEntityHandleFactory* factory = CEntityHandleBase::getFactory();
  const uint16_t savedBaseline[2] = {factory->reserved[0], factory->reserved[1]};
  factory->reserved[0] = factory->reserved[1] = 0;
  SOptionsData& options = gSaveFile[gActiveSaveSlot].options;
  const SOptionsData savedOptions = options;
  options.m_nSfxVolume = 7;
  options.m_nVoiceVolume = 3;
  options.m_nMusicVolume = 10;
  hostDiscRecordOpens(true);

  ASSERT_TRUE(game->init());

  // Every registered class once, each parent before its children, in order.
  std::vector<std::string> names;
  for (int i = 0; i < registry.count; ++i) names.push_back(registry.types[i]->name);
  EXPECT_EQ(names, std::vector<std::string>(std::begin(kRegistryOrder), std::end(kRegistryOrder)));
  for (int i = 0; i < registry.count; ++i) {
    const CEntityClassType* parent = registry.types[i]->parent;
    if (!parent) continue;
    const auto at = std::find(registry.types, registry.types + i, parent);
    EXPECT_NE(at, registry.types + i) << registry.types[i]->name << " before its parent " << parent->name;
  }
  EXPECT_EQ(CLiteBulb::registryEntry.flags & 2, 2);
  EXPECT_EQ(CLiteBulbFast::registryEntry.flags & 2, 2);
  EXPECT_NE(VelmorVirtualMachine::findExport("sizeof(SDamageInfo)"), nullptr) << "script classes exported";

  // Files in step order: region, messages, strap reminder, legal image, font.
  const std::vector<std::string> opened = hostDiscOpenedNames();
  std::string log;
  for (const std::string& name : opened) log += name + "\n";
  const int steps[] = {openedAt(opened, "/eu.txt"), openedAt(opened, "world/en/msglist.txt"),
                       openedAt(opened, "Strap_Reminder/wii_strap_a_en.tex"),
                       openedAt(opened, "ui/LegalScreen_eu.tex"), openedAt(opened, "data/ui/font_small.fnt")};
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_GE(steps[i], 0) << "step " << i << " opened nothing\n" << log;
    if (i > 0) {
      EXPECT_GT(steps[i], steps[i - 1]) << "step " << i << " out of order\n" << log;
    }
  }
  EXPECT_EQ(openedAt(opened, "LegalScreen_na.tex"), -1) << log;
  EXPECT_FALSE(game->northAmericanBuild);

  for (const SController& controller : gController) EXPECT_EQ(controller.inputMode, 5);
  EXPECT_FLOAT_EQ(gSound->getChannelVolume(0), 0.7f);
  EXPECT_FLOAT_EQ(gSound->getChannelVolume(1), 0.3f);
  EXPECT_FLOAT_EQ(gSound->getChannelVolume(2), 1.0f);
  EXPECT_EQ(factory->reserved[0], factory->freeHead);
  EXPECT_EQ(factory->reserved[1], factory->nextSerial);
  EXPECT_EQ(CMini3D::threadSafeMode, 0) << "thread-safe mode left";
  EXPECT_FALSE(gLoadingThreadCrudeLockHack);
  EXPECT_FALSE(legalscreenThreadActive);
  EXPECT_TRUE(gbPastLegalScreen);
  EXPECT_TRUE(gSound->isInitialized());
  EXPECT_NE(gTitleFont, nullptr);

  game->kill();
  EXPECT_FALSE(gSound->isInitialized());
  EXPECT_FALSE(CFontCache::initialised);
  EXPECT_EQ(gTitleFont, nullptr);
  EXPECT_FALSE(VelmorVirtualMachine::isInitialized());
  EXPECT_TRUE(CScaleformGFx::init(kFlashHeapMem1, kFlashHeapMem2)) << "the Flash kit is down";
  CScaleformGFx::kill();

  options = savedOptions;
  factory->reserved[0] = savedBaseline[0];
  factory->reserved[1] = savedBaseline[1];
}

// A quick start-up (the quit flag already up) still shows the legal screen
// for 4.0 s and its 0.25 s fade-out: 120 frames, then 8 fading to nothing.
// The image follows the region.
TEST_F(GameStartUp, TheLegalScreenShowsFourSecondsAndItsFadeWhateverTheStartUpTakes) {
  TempDisc disc;
  writeFixtureDisc(disc, false);
  disc.mount();
  CGame game;
  game.initFileSystem();
  ASSERT_TRUE(CMini3D::setAcceleration(*std::make_unique<String>()));
  for (const bool northAmerican : {true, false}) {
    game.northAmericanBuild = northAmerican;
    legalscreenThreadActive = true;
    legalscreenThreadQuit = true;
    gbLegalScreenRunning = false;
    hostDiscRecordOpens(true);
    LegalScreenThreadProc(nullptr);
    EXPECT_EQ(gLegalScreenFramesPresented.load(), 128);
    EXPECT_TRUE(gbLegalScreenRunning);
    EXPECT_FALSE(legalscreenThreadActive);
    EXPECT_EQ(gWiiLoadingThread.load(), nullptr);
    const std::vector<std::string> opened = hostDiscOpenedNames();
    EXPECT_GE(openedAt(opened, northAmerican ? "ui/LegalScreen_na.tex" : "ui/LegalScreen_eu.tex"), 0);
    EXPECT_EQ(openedAt(opened, northAmerican ? "ui/LegalScreen_eu.tex" : "ui/LegalScreen_na.tex"), -1);
  }
  CMini3D::restoreVideoMode();
}

// The screen runs until its owner stops it; a second start meanwhile does
// nothing, and stopping gives the HOME menu back.
TEST_F(GameStartUp, ASecondNoHomeMenuScreenDoesNothingAndStoppingRestoresTheHomeMenu) {
  CGame game;
  ASSERT_TRUE(CMini3D::setAcceleration(*std::make_unique<String>()));
  wiiEnableHomeMenu();
  game.startNoHomeMenuScreenThread();
  EXPECT_TRUE(NoHomeMenuscreenThreadActive);
  EXPECT_TRUE(NoHomeMenuscreenRunning);
  EXPECT_FALSE(wiiGetHomeMenuEnabled()) << "no HOME menu while it shows";
  EXPECT_TRUE(gLoadingThreadCrudeLockHack);
  const ThreadHandle first = NoHomeMenuscreenThread;
  game.startNoHomeMenuScreenThread();
  EXPECT_EQ(NoHomeMenuscreenThread, first) << "no second thread";
  game.stopNoHomeMenuScreenThread();
  EXPECT_FALSE(NoHomeMenuscreenThreadActive);
  EXPECT_FALSE(NoHomeMenuscreenRunning);
  EXPECT_FALSE(gLoadingThreadCrudeLockHack);
  EXPECT_EQ(CMini3D::threadSafeMode, 0);
  EXPECT_TRUE(wiiGetHomeMenuEnabled());
  CMini3D::restoreVideoMode();
}

namespace {

// A game whose start-up succeeds or fails as told and whose steps are traced.
class CTracedGame : public CGame {
public:
  explicit CTracedGame(bool initSucceeds) : succeeds(initSucceeds) {}
  bool init() override {
    trace += "init ";
    return succeeds;
  }
  void run() override { trace += "run "; }
  void kill() override { trace += "kill "; }
  bool succeeds;
  std::string trace;
};

}  // namespace

TEST(GameProgram, MainProgramRunsAndKillsOnlyAfterASuccessfulInit) {
  {
    CTracedGame game(false);
    EXPECT_EQ(mainProgram(0, nullptr), 0);
    EXPECT_EQ(game.trace, "init ");
  }
  CTracedGame game(true);
  EXPECT_EQ(mainProgram(0, nullptr), 0);
  EXPECT_EQ(game.trace, "init run kill ");
}

TEST(GameProgram, ResetIsRefusedWhileASaveRuns) {
  CGame game;
  EXPECT_TRUE(game.canReset());
  saveInProgress = 1;
  EXPECT_FALSE(game.canReset());
  saveInProgress = 0;
  EXPECT_TRUE(game.canReset());
}

// Two 256 x 256 targets first; with a level loaded the mirror, render-to-
// texture and video gizmo managers add theirs, in that order; the video
// frame's target comes last.
TEST_F(GameStartUp, SpecialTexturesAreLaidOutInTheirOrder) {
  CGame game;
  const SSpecialTextures saved = gSpecialTextures;
  const int savedMirror = gMirrorGizmoManager->textureIndex, savedRTT = gRTTGizmoManager->textureIndex;
  const int savedVideo[2] = {gVideoToTextureGizmoManager->textureIndex[0], gVideoToTextureGizmoManager->textureIndex[1]};

  game.createSpecialTextures();
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 3);
  EXPECT_EQ(gVideoFrameTexture, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gSpecialTextures.renderTextureSize[i][0], 256);
    EXPECT_EQ(gSpecialTextures.renderTextureSize[i][1], 256);
  }

  std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
  game.createSpecialTextures();
  EXPECT_EQ(gMirrorGizmoManager->textureIndex, 2);
  EXPECT_EQ(gRTTGizmoManager->textureIndex, 3);
  EXPECT_EQ(gVideoToTextureGizmoManager->textureIndex[0], 4);
  EXPECT_EQ(gVideoToTextureGizmoManager->textureIndex[1], 5);
  EXPECT_EQ(gVideoFrameTexture, 6);
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 7);

  gSpecialTextures = saved;
  gMirrorGizmoManager->textureIndex = savedMirror;
  gRTTGizmoManager->textureIndex = savedRTT;
  gVideoToTextureGizmoManager->textureIndex[0] = savedVideo[0];
  gVideoToTextureGizmoManager->textureIndex[1] = savedVideo[1];
  gVideoFrameTexture = -1;
}
