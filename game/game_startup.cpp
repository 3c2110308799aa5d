// The top of the program: mainProgram, CGame::init's start-up order with the
// registration of every class, the legal-screen and no-HOME-menu screen
// threads, and CGame::kill's shut-down order.
//
// Screen threads: the main thread enters the render API's thread-safe mode
// before it creates one and leaves it after the thread has ended; in between
// the thread draws under the render lock and the main thread presents
// nothing. The hand-shake is the atomic flags alone: the main thread polls
// every 0.1 s, the thread every 1/30 s.

#include <cstdio>

#include "actors/animated_model.h"
#include "actors/barrier.h"
#include "actors/bone_sim_actor.h"
#include "actors/box_test.h"
#include "actors/camera_path_actor.h"
#include "actors/conbelt.h"
#include "actors/curtain.h"
#include "actors/emitter.h"
#include "actors/glass.h"
#include "actors/hinge_actor.h"
#include "actors/joint_actors.h"
#include "actors/lite_bulb.h"
#include "actors/lite_bulb_fast.h"
#include "actors/mirror.h"
#include "actors/physics_object_base.h"
#include "actors/platform.h"
#include "actors/prop.h"
#include "actors/rtt_gizmo.h"
#include "actors/sign.h"
#include "actors/spinner.h"
#include "actors/spline_path.h"
#include "actors/trigger.h"
#include "actors/vehicle.h"
#include "actors/video_gizmo.h"
#include "actors/video_texture.h"
#include "actors/vol_fog.h"
#include "actors/vol_lite.h"
#include "actors/water_actor_base.h"
#include "actors/waypoint.h"
#include "actors/wind_actor.h"
#include "anim/skeleton_graph.h"
#include "cast/animated_actor.h"
#include "cast/attachable_object_simple.h"
#include "cast/cast_member_base.h"
#include "cast/cinematic_skeletal_model.h"
#include "cast/conversation_node_random.h"
#include "cast/conversation_node_talk.h"
#include "cast/water_actor.h"
#include "cast/flying_camera_hero.h"
#include "cast/gravity_shift.h"
#include "cast/litebulb_game.h"
#include "cast/litebulbfast_game.h"
#include "cast/path_point.h"
#include "characters/physics_object.h"
#include "cast/cast_video_to_texture_gizmo.h"
#include "cast/debug_rhythm_game_ui.h"
#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "cast/cast_member.h"
#include "cast/sound_emitter.h"
#include "cast/tornado.h"
#include "characters/ai_spline_path.h"
#include "cast/ainode.h"
#include "characters/boat.h"
#include "characters/bonesim_actor.h"
#include "characters/car.h"
#include "characters/character.h"
#include "characters/circle_shadow.h"
#include "characters/physball_actor.h"
#include "characters/ai_controller_base.h"
#include "core/debug_stream.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/message_table.h"
#include "core/pod.h"
#include "core/time_factor.h"
#include "framework/time_factor_script.h"
#include "core/tweak_table.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle.h"
#include "framework/actor.h"
#include "framework/actor_base.h"
#include "framework/actor_group.h"
#include "framework/cinemat.h"
#include "framework/engine_natives.h"
#include "framework/entity.h"
#include "framework/entity_handle.h"
#include "framework/script_natives.h"
#include "framework/net_state_machine.h"
#include "framework/streaming_cinemat.h"
#include "game/cinemat_game_events.h"
#include "game/damage_info.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "ui/game_globals.h"
#include "game/game_view.h"
#include "ui/quick_travel_map.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "cast/ombrel_globals.h"
#include "ui/cursor.h"
#include "platform/scaleform_gfx.h"
#include "ui/inventory_control.h"
#include "cast/tutorial_system.h"
#include "host/settings/sc_settings.h"
#include "physics/physics_joint.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "core/platform_startup.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/sound_engine.h"
#include "framework/sound_script.h"
#include "platform/strap_screen.h"
#include "core/thread.h"
#include "render/chudpoly.h"
#include "render/debug_draw_tools.h"
#include "render/dyntex.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/tagged_text.h"
#include "render/texture.h"
#include "render/wavectrl.h"
#include "ui/menu_wrapper.h"
#include "ui/overlay.h"
#include "ui/credits_screen.h"
#include "world/colorcurves.h"
#include "world/navmesh.h"
#include "world/portal.h"
#include "world/portal_light.h"
#include "world/portal_script.h"
#include "world/portbrek.h"
#include "world/post_process_fx.h"
#include "world/skybox.h"

// Legal-screen hand-shake. The main thread sets Active before it creates the thread, and the
// thread clears it as its very last step. Quit is set by the main thread to start the fade-out.
// Running is set by the thread after every tick, even one in which it drew nothing, and the main
// thread waits for it before it loads anything.
std::atomic<bool> legalscreenThreadActive{false}, legalscreenThreadQuit{false}, gbLegalScreenRunning{false};
// The same trio for the no-HOME-menu screen. Here Running is set only after a frame has really
// been presented, and the thread never clears it; stopNoHomeMenuScreenThread does, so the next
// start waits for a fresh frame.
std::atomic<bool> NoHomeMenuscreenThreadActive{false}, NoHomeMenuscreenThreadQuit{false},
    NoHomeMenuscreenRunning{false};
// Recorded at each start of the no-HOME-menu screen, so that stopping the screen re-enables the
// HOME menu only when it was enabled before.
bool bHomeMenuEnabledAtStart = false;
std::atomic<bool> loadThreadActive{false}, loadThreadQuit{false}, bNeedToKillLoadThread{false};
// True from just before a screen thread is created until after thread-safe mode has ended again.
std::atomic<bool> gLoadingThreadCrudeLockHack{false};
ThreadHandle legalscreenThread = nullptr, NoHomeMenuscreenThread = nullptr, loadThread = nullptr;
// Index of the render-texture slot that createSpecialTextures leaves for video frames, or -1 when
// every slot was already taken.
int gVideoFrameTexture = -1;
// Reset to 0 when the legal-screen thread starts, then raised once for each frame it presents;
// disc-retry ticks do not count.
std::atomic<int> gLegalScreenFramesPresented{0};

namespace {

bool sGVarShowOAPath = false;   // "Base AI" / "Show OA path"

// Width and height in pixels of each render texture that createSpecialTextures adds itself.
constexpr int kSpecialTextureSize = 256;

// Sleeps in the main thread's poll steps until the flag has the value.
void waitForFlag(const std::atomic<bool>& flag, bool value) {
  while (flag.load() != value) sleepThread(kScreenThreadPollSeconds);
}

// Callers set their flags and enter thread-safe mode before calling this. The thread runs body
// with a null argument. snprintf cuts the name to fit the name buffer. A failed creation ends the
// program through GTFO, so the returned handle is never null. The thread is raised to high
// priority.
ThreadHandle startScreenThread(int (*body)(void*), const char* name, const char* failure) {
  SCreateThreadInfo info;
  info.setDefaults();
  info.function = body;
  info.argument = nullptr;
  std::snprintf(info.name, sizeof info.name, "%s", name);
  ThreadHandle thread = createThread(info);
  if (!thread) GTFO("%s", failure);
  setThreadPriority(thread, kThreadPriorityHigh);
  return thread;
}

// A quad over the whole screen, the texture (or none) tinted by `argb`.
void drawFullScreenQuad(textureStruct* texture, uint32_t argb) {
  // The quad covers PIXX by PIXY from the origin and is alpha-blended, so the top byte of argb
  // sets its opacity.
  CHUDPoly quad;
  quad.x = 0.0f;
  quad.y = 0.0f;
  quad.width = float(PIXX);
  quad.height = float(PIXY);
  quad.colour = argb;
  quad.texture = texture;
  quad.draw(ePolyBlend_Alpha, 3);
}

// Start-up work that touches the render API's state (textures, fonts,
// the window, render targets) while a screen thread draws goes between that
// thread's frames, under the render lock; outside thread-safe mode the lock
// is a no-op.
template <typename Work>
void underRenderLock(Work&& work) {
  // lockMutex reports whether it took the lock, and only a lock it took is released afterwards.
  const bool locked = CMini3D::lockMutex();
  work();
  if (locked) CMini3D::unlockMutex();
}

// Appends a size to the next free slot. When all kMaxRenderTextures slots are used the request is
// dropped silently, so renderTextureCount never passes the maximum.
void addRenderTexture(int width, int height) {
  SSpecialTextures& t = gSpecialTextures;
  if (t.renderTextureCount >= kMaxRenderTextures) return;
  t.renderTextureSize[t.renderTextureCount][0] = width;
  t.renderTextureSize[t.renderTextureCount][1] = height;
  t.renderTextureWord[t.renderTextureCount] = 0;
  ++t.renderTextureCount;
}

}  // namespace

// ---- the program ------------------------------------------------------------------------------

int mainProgram(int, char**) {
  // An existing gGame is used first. If init fails, neither run nor kill is called. In the shown
  // init every failure ends in GTFO, so init only ever returns true.
  CGame* game = gGame ? gGame : ourGame();
  if (!game->init()) return 0;
  game->run();
  game->kill();
  return 0;
}

// ---- start-up ---------------------------------------------------------------------------------

bool CGame::init() {
  // 1-3: nothing may open the HOME menu before the controls exist.
  wiiProhibitHomeMenu();
  defaultControls();
  // Player n is bound to controller port n.
  for (int player = 0; player < kMaxPlayers; ++player) setPlayerPhysicalControllerPort(player, player);
  printRevisionInfo(gOutStreamDebug);

  // 4-6: the low-level services, the texture table and the render back end.
  initLowLevelSystems();
  initTexture(kGameTextureSlots);
  String error;
  // A render back end that cannot be set up ends the program with its error text.
  if (!CMini3D::setAcceleration(error)) GTFO("%s\n", static_cast<const char*>(error));
  // The file system comes up before step 7 probes the disc for a file.
  initFileSystem();

  // 7: the European disc carries "eu.txt".
  {
    // Only the file's presence matters, so it is closed at once. If the file is found and can be
    // opened, the build is not North American; if it is missing or cannot be opened, it is.
    SFileInfo probe;
    probe.setName(nullptr, "eu.txt");
    CInStreamFile in;
    if (getFileInfo(&probe) && in.open(probe, eFileModeBinary)) {
      in.close();
      northAmericanBuild = false;
    } else {
      northAmericanBuild = true;
    }
  }

  // 8-9
  char path[64];
  // The current language's code names the folder under world. snprintf keeps the path within the
  // 64-byte buffer, cutting it if it is too long.
  std::snprintf(path, sizeof path, "world\\%s\\msglist.txt", getLanguageCode(getCurrentLanguage()));
  initMessage(path);
  // The base game starts only after the message table is loaded.
  CGameBase::init();

  // 10-11
  m_bDisplayListPending = false;
  CScaleformGFx::init(kFlashHeapMem1, kFlashHeapMem2);
  loadScreenTexture(kHomeIconTexture);
  initLowLevelControls();
  for (SController& controller : gController) controller.inputMode = 5;
  resetControls();
  // Only player 0's port is installed at this point, and the default controls are then applied
  // again over the reset state.
  installController(getPlayerPhysicalControllerPort(0));
  defaultControls();

  // 12
  wiiProhibitHomeMenu();
  // The strap screens are drawn by the main thread itself, before thread-safe mode begins.
  renderWiiStrapScreens(kStrapReminderFolder, false, true);
  // The SC aspect-ratio setting of the console picks widescreen.
  if (SCGetAspectRatio() == SC_ASPECT_RATIO_16x9) enableWidescreen();

  // 13: the legal screen covers the rest of the start-up.
  gLoadingThreadCrudeLockHack = true;
  legalscreenThreadActive = true;
  legalscreenThreadQuit = false;
  gbLegalScreenRunning = false;
  CMini3D::beginThreadsafe();
  legalscreenThread = startScreenThread(&LegalScreenThreadProc, "LegalScreen", "Could not create thread for legal screen.");
  waitForFlag(gbLegalScreenRunning, true);

  // 14-15: each group of steps that may touch render state waits for the
  // legal screen's frame in progress and keeps it waiting until done.
  underRenderLock([this] {
    // Special textures and fonts change texture state, so they are built between legal-screen
    // frames.
    createSpecialTextures();
    initFonts();
  });
  // Sound starts outside the lock, so the legal screen can keep drawing while it runs.
  gSound->init("Ombrel", false);
  underRenderLock([this] {
    initDebugInfo();
    CCreditsRenderer::vInitTweaks();
    // Binds the tweak entry to sGVarShowOAPath.
    gGVars.insertBool("Base AI", "Show OA path", &sGVarShowOAPath);
  });
  underRenderLock([] {
    gPortalSet->init();
    gOverlay->init();
    gConversationController->init();
    CQuickTravelMap::init();
    gPyrelle->init();
    ourMenuWrapper.setupMenus();
  });

  // 16
  registerAllClasses();

  // 17
  underRenderLock([] {
    // Persistent, session, dialog, ini and save-manager setup come before step 18 reads
    // gSlotOptions.
    gPersistentData->init();
    gSessionData->init();
    gDialogSystem.init();
    gGVars.loadIni();
    gSaveGameManager->init();
  });

  // 18: volumes are 0..10; channels 0, 2 and 1 take the first, third and second.
  const SOptionsData& options = *gSlotOptions;
  // A stored volume of 7 becomes a channel volume of 0.7, and 10 becomes 1.0.
  gSound->setChannelVolume(0, float(options.m_nSfxVolume) / 10.0f);
  gSound->setChannelVolume(2, float(options.m_nMusicVolume) / 10.0f);
  gSound->setChannelVolume(1, float(options.m_nVoiceVolume) / 10.0f);

  // 19-21
  gAllowEditorMouseAndKeyboardInput = 1;
  storyModeActive = false;
  twoPlayerRhythmActive = false;
  activeRhythmPlayer = -1;
  underRenderLock([] {
    // Each colour-curve manager is initialised with 1 and uses entry 0, while post-processing
    // keeps both curve passes switched off.
    gColorCurvesManager->init(1);
    gColorCurvesManager->use(0);
    gColorCurvesHDRManager->init(1);
    gColorCurvesHDRManager->use(0);
    CPostProcessFx::enableColorCurves = false;
    CPostProcessFx::enableColorCurvesHDR = false;
    CMaterialCache::init();
  });

  // 22: the handles taken so far belong to the program, not to a level. The
  // factory's two spare words hold the baseline; a serial is never 0, so a
  // zero there means none was taken.
  if (CEntityHandleFactory* factory = CEntityHandleBase::existingFactory()) {
    // The baseline is recorded only while reserved[1] is still 0, so a later init against the same
    // factory keeps the first freeHead and nextSerial. With no factory, nothing is recorded.
    if (factory->reserved[1] == 0) {
      factory->reserved[0] = factory->freeHead;
      factory->reserved[1] = factory->nextSerial;
    }
  }

  // 23
  legalscreenThreadQuit = true;
  waitForFlag(legalscreenThreadActive, false);
  CMini3D::endThreadsafe();
  gLoadingThreadCrudeLockHack = false;
  gbPastLegalScreen = true;
  return true;
}

// ---- class registration -----------------------------------------------------------------------

void registerAllClasses() {
  // Classes given r enter the actor class registry; the others take no registry. CEntity and
  // CNetworkStateMachine go first, and the project's own classes come last through
  // InitClass_ProjectSpecific.
  CEntityClassTypeRegistry* r = gActorClassRegistry;
  CEntity::initClass(r);
  CNetworkStateMachine::initClass(r);

  InteractiveGlobals::initClass();
  ActorBaseGlobals::initClass();
  AnimatedModelGlobals::initClass();
  CinematGlobals::initClass();
  VelmorGlobals::initClass();
  ParticleFxGlobals::initClass();
  TaggedTextGlobals::initClass();
  VolFogGlobals::initClass();
  WaveformControlGlobals::initClass();
  PhysicsJointGlobals::initClass();
  SJointData::initClass();
  AIGlobals::initClass();
  CharacterGlobals::initClass();
  GameGlobals::initClass();
  GamesysGlobals::initClass();
  OverlayGlobals::initClass();
  TimefactGlobals::initClass();
  SoundGlobals::initClass();
  CActorGroup::initClass();
  CBreaker::initClass();
  CEditorTools::initClass();
  CPortalLight::initClass();
  CRoom::initClass();
  CSkyBox::initClass();
  SDamageInfo::initClass();
  SDOFPlanes::initClass();
  SScriptWalkInfo::initClass();
  STerrainTypeInfo::initClass();
  SWaveformControl::initClass();

  CActorBase::initClass(r);
  CActor::initClass(r);
  CFlyingCameraHero::initClass(r);
  CAINode::initClass(r);
  CBarrier::initClass(r);
  CBoneSimActorBase::initClass(r);
  CBoneSimActor::initClass(r);
  CBoxTest::initClass(r);
  CCharacterBase::initClass(r);
  CCharacter::initClass(r);
  CConbelt::initClass(r);
  CCurtain::initClass(r);
  CEmitter::initClass(r);
  CFixedJointActor::initClass(r);
  CGlass::initClass(r);
  CGravityShift::initClass(r);
  CHingeActor::initClass(r);
  CLiteBulb::initClass(r);
  CLiteBulbFast::initClass(r);
  CMirror::initClass(r);
  CMirrorGizmo::initClass(r);
  CPathPoint::initClass(r);
  CPhysicsObjectBase::initClass(r);
  CPhysicsObject::initClass(r);
  CSplinePath::initClass(r);
  CAiSplinePath::initClass(r);
  CCameraPathActor::initClass(r);
  CPlatform::initClass(r);
  CProp::initClass(r);
  CAnimatedModel::initClass(r);
  CRTTGizmo::initClass(r);
  CSign::initClass(r);
  CSpinner::initClass(r);
  CTornado::initClass(r);
  CSoundEmitter::initClass(r);
  CTrigger::initClass(r);
  CUniversalJointActor::initClass(r);
  CVehicle::initClass(r);
  CBoat::initClass(r);
  CCar::initClass(r);
  CPhysBallActor::initClass(r);
  CVolFog::initClass(r);
  CVolLite::initClass(r);
  CCinematicSkeletonModel::initClass(r);
  CCircleShadow::initClass(r);
  CWaterActorBase::initClass(r);
  CWaterActor::initClass(r);
  CWayPoint::initClass(r);
  CWindActor::initClass(r);
  CDemoNetworkStateMachine::initClass(r);
  CConversationNodeBase::initClass(r);
  CConversationNodeTalk::initClass(r);
  CConversationNodeRandom::initClass(r);

  CGameView::initClass();
  CMaterialSystem::initClass();
  CNavMesh::initClass();
  CPostProcessFx::initClass();
  GameBaseGlobals::initClass();
  PortalGlobals::initClass();
  WindGlobals::initClass();
  ColorCurvesGlobals::initClass();
  CColorCurvesManager::initClass();
  ColorCurvesHDRGlobals::initClass();
  CColorCurvesHDRManager::initClass();

  initCinematClasses();
  initAnimationSystemClasses();
  // Runs last, after every engine and framework class above has registered.
  InitClass_ProjectSpecific();
}

void InitClass_ProjectSpecific() {
  CEntityClassTypeRegistry* r = gActorClassRegistry;
  OmbrelGlobals::initClass();
  CCastMemberBase::initClass(r);
  CCastMember::initClass(r);
  CCastObject::initClass(r);
  CCastObjectSimple::initClass(r);
  CSongMoveBlockActor::initClass(r);
  CQuickTravelMap::initClass();
  CVideoToTexture::initClass(r);
  CVideoToTextureGizmo::initClass(r);
  CCastVideoToTextureGizmo::initClass(r);
  CAttachableObjectSimple::initClass(r);
  CAnimatedActor::initClass(r);
  // Bit 2 is OR'd into the two registry entries that registerAllClasses already filled in, leaving
  // their other bits as they were. It is done before the game's own bulb subclasses register.
  CLiteBulb::registryEntry.flags |= 2;
  CLiteBulbFast::registryEntry.flags |= 2;
  CLiteBulbGame::initClass(r);
  CLiteBulbFastGame::initClass(r);
  CTutorialSystem::initClass();
  CPersistData::initClass();
  CSessionData::initClass();
  CConversationController::initClass();
  CAdventureCursor::initClass();
  CDialogGlobals::initClass();
}

// ---- special textures -------------------------------------------------------------------------

void CGame::createSpecialTextures() {
  // Every special texture is freed and the slot count restarts at 0. Slots 0 and 1 are the two
  // fixed 256 by 256 textures.
  CMini3D::freeSpecialTextures();
  gSpecialTextures.renderTextureCount = 0;
  gSpecialTextures.clearStatus();
  addRenderTexture(kSpecialTextureSize, kSpecialTextureSize);
  addRenderTexture(kSpecialTextureSize, kSpecialTextureSize);
  // The mirror, render-to-texture and video gizmo managers add their textures only while a level
  // name is set.
  if (levelName[0]) {
    gMirrorGizmoManager->setupSpecialTextures();
    gRTTGizmoManager->setupSpecialTextures();
    gVideoToTextureGizmoManager->setupSpecialTextures();
  }
  if (gMainView) asGameView(gMainView)->setupSpecialTextures();
  // The video-frame slot is whichever slot comes next. For example, if no gizmo manager and no
  // main view added anything, the count is 2, so gVideoFrameTexture becomes 2 and the count
  // becomes 3 after the next line. When no slot is left, it is -1 and the add below is dropped.
  gVideoFrameTexture = gSpecialTextures.renderTextureCount < kMaxRenderTextures ? gSpecialTextures.renderTextureCount : -1;
  addRenderTexture(kSpecialTextureSize, kSpecialTextureSize);
  CGameBase::createSpecialTextures();
}

// ---- the legal screen -------------------------------------------------------------------------

int LegalScreenThreadProc(void*) {
  // Marks this thread as the loading thread until just before Active drops.
  gWiiLoadingThread = getCurrentThread();
  gLegalScreenFramesPresented = 0;
  textureStruct image;
  // The image follows the region probed in init step 7.
  image.setName(bIsNorthAmericanBuild() ? kLegalScreenImageNA : kLegalScreenImageEU);
  // The texture is cached under the lock, because the main thread may be inside a locked start-up
  // group. Any error and warnings are discarded when the block ends.
  CMini3D::lockMutex();
  {
    String error;
    CStrList warnings;
    CMini3D::cacheTexture(&image, error, warnings);
  }
  CMini3D::unlockMutex();

  const float tick = float(kScreenThreadTickSeconds);
  // Opacity moves by speed × tick each drawn tick and is clamped at target. An opacity of 0.5
  // gives alpha 127, that is 0x7FFFFFFF.
  float opacity = 0.0f, target = 1.0f, speed = kLegalScreenFadeSpeed;
  bool fadingOut = false;
  int ticks = 0;   // the elapsed time counts ticks, not the clock
  for (;;) {
    // During a disc retry nothing is drawn and opacity stands still, but ticks and Running still
    // advance.
    if (!gWiiDVDRetry.load()) {
      opacity += speed * tick;
      if (speed > 0.0f ? opacity > target : opacity < target) opacity = target;
      CMini3D::lockMutex();
      CMini3D::beginScene();
      CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
      CMini3D::clear(1);
      drawFullScreenQuad(&image, 0x00FFFFFFu | (uint32_t(opacity * 255.0f) << 24));
      wiiHandleHomeButton(false, nullptr, nullptr);
      CMini3D::endScene();
      CMini3D::toggle();
      CMini3D::unlockMutex();
      ++gLegalScreenFramesPresented;
    }
    ++ticks;
    gbLegalScreenRunning = true;
    // The fade-out starts only once Quit is set and ticks × tick has reached the minimum, so N
    // seconds need 30N ticks whatever the clock says. The 1e-6 absorbs rounding in the product.
    // The fade always starts from full opacity.
    if (legalscreenThreadQuit.load() && double(ticks) * kScreenThreadTickSeconds >= kLegalScreenMinimumSeconds - 1e-6 &&
        !fadingOut) {
      fadingOut = true;
      opacity = 1.0f;
      target = 0.0f;
      speed = -kLegalScreenFadeSpeed;
    }
    sleepThread(kScreenThreadTickSeconds);
    // The check comes after the sleep, so the frame at zero opacity stays on screen for one tick
    // before the loop ends.
    if (fadingOut && opacity <= 0.0f) break;
  }

  // The texture is released under the lock, while the main thread is still waiting on Active.
  CMini3D::lockMutex();
  CMini3D::removeTextureFromCache(&image);
  CMini3D::unlockMutex();
  // The active flag goes last: once it drops the main thread tears down
  // whatever this thread used.
  gWiiLoadingThread = nullptr;
  legalscreenThreadActive = false;
  return 0;
}

// ---- the no-HOME-menu screen ------------------------------------------------------------------

void CGame::startNoHomeMenuScreenThread() {
  // A second start while the screen is already up does nothing.
  if (NoHomeMenuscreenThreadActive.load()) return;
  // The HOME menu is prohibited only if it was enabled, and stop restores exactly that state.
  bHomeMenuEnabledAtStart = wiiGetHomeMenuEnabled();
  if (bHomeMenuEnabledAtStart) wiiProhibitHomeMenu();
  gLoadingThreadCrudeLockHack = true;
  NoHomeMenuscreenThreadActive = true;
  NoHomeMenuscreenThreadQuit = false;
  CMini3D::beginThreadsafe();
  NoHomeMenuscreenThread =
      startScreenThread(&NoHomeMenuScreenThreadProc, "NoHomeMenuScreen", "Could not create thread for NoHomeMenu screen.");
  // Returns only after the thread has presented a frame, so a lasting disc retry keeps the caller
  // waiting here.
  waitForFlag(NoHomeMenuscreenRunning, true);
}

void CGame::stopNoHomeMenuScreenThread() {
  // The thread sees Quit at its next loop check. Thread-safe mode ends only after the thread has
  // cleared Active.
  NoHomeMenuscreenThreadQuit = true;
  waitForFlag(NoHomeMenuscreenThreadActive, false);
  CMini3D::endThreadsafe();
  NoHomeMenuscreenRunning = false;
  gLoadingThreadCrudeLockHack = false;
  if (bHomeMenuEnabledAtStart) wiiEnableHomeMenu();
}

int NoHomeMenuScreenThreadProc(void*) {
  // Unlike the legal screen, there is no fade and no minimum time: each tick draws a cleared frame
  // and handles the HOME button.
  while (!NoHomeMenuscreenThreadQuit.load()) {
    if (!gWiiDVDRetry.load()) {
      CMini3D::lockMutex();
      CMini3D::beginScene();
      CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
      CMini3D::clear(1);
      wiiHandleHomeButton(false, nullptr, nullptr);
      CMini3D::endScene();
      CMini3D::toggle();
      CMini3D::unlockMutex();
      NoHomeMenuscreenRunning = true;
    }
    sleepThread(kScreenThreadTickSeconds);
  }
  NoHomeMenuscreenThreadActive = false;
  return 0;
}

// ---- shut-down --------------------------------------------------------------------------------

void CGame::kill() {
  // Level content is unloaded first. Fonts go before the base game, sound after it, and textures
  // after the colour curves. The pod is killed only when pods are in use. The video mode is
  // restored before the low-level systems, which close last, mirroring init step 4.
  unloadEverything();
  gDialogSystem.kill();
  ourMenuWrapper.kill();
  gPersistentData->kill();
  gSessionData->kill();
  gSaveGameManager->kill();
  gPyrelle->kill();
  gPortalSet->kill();
  gOverlay->kill();
  gConversationController->kill();
  CQuickTravelMap::kill();
  gDebugInventoryUI->kill();
  gDebugRhythmGameUI->kill();
  gCursor.kill();
  gTutorialSystem.kill();
  killFonts();
  CGameBase::kill();
  gSound->kill();
  gColorCurvesHDRManager->kill();
  gColorCurvesManager->kill();
  killTexture();
  if (gUsePods) gPod->kill();
  CMini3D::restoreVideoMode();
  killLowLevelSystems();
}
