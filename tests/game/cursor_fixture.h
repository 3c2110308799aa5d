#pragma once
// A level for the adventure cursor and the tutorial: a started Flash kit
// whose cursor and tutorial movies record, a game object with the default
// controls and a Remote on port 0, the script machine, two rooms (one in
// front of an identity camera, one behind it), a cast-member hero, and cast
// actors of test classes whose screen boxes the test sets. Everything is put
// back afterwards.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../ui/kit_fixture.h"
#include "cast/cast_member.h"
#include "cast/conversation_controller.h"
#include "core/engine_globals.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "ui/cursor.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "cast/tutorial_system.h"
#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "render/mini3d.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "ui/inventory_control.h"
#include "ui/menu_wrapper.h"
#include "ui/overlay.h"
#include "world/portal.h"

// What the cursor told the actors, in order ("on A", "off A", "click A").
inline std::vector<std::string> gCursorHooks;

template <class Base>
class TCursorTarget : public Base {
public:
  CBoundingBox3D oGetScreenSpaceBoundingBox() override { return box; }
  void vOnCursorHoverOn() override { gCursorHooks.push_back(std::string("on ") + this->name); }
  void vOnCursorHoverOff() override { gCursorHooks.push_back(std::string("off ") + this->name); }
  void vOnCursorClick() override {
    gCursorHooks.push_back(std::string("click ") + this->name);
    if (lockOnClick) this->m_bClickInProgress = 1;   // as a walk to the actor would
  }
  CBoundingBox3D box{CVector(0, 0, 0), CVector(0, 0, 0)};
  bool lockOnClick = false;
};
using TestProp = TCursorTarget<CCastObjectSimple>;
using TestMember = TCursorTarget<CCastMember>;
// Not of a cast class: never picked.
class TestPlain : public TCursorTarget<CActor> {};

class CursorLevel : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    disc.file("flash/MouseCursor.gfx", "cursor movie");
    disc.file("flash/FrontEndMouseCursor.gfx", "front-end cursor movie");
    disc.file("flash/TutorialOverlay.gfx", "tutorial movie");
    const std::string banks = "sound/GeneratedSoundBanks/Wii/";
    CSoundBankWriter global("Global");
    for (const char* name : kSounds) global.playEvent(name, writeToneWav(440, 0.02, 0.5, 24000));
    disc.file(banks + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    disc.file(banks + "Global.bnk", global.bytes());
    disc.file(banks + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    start();
    VelmorVirtualMachine::init();
    game.defaultControls();
    game.controlInstances[0].port = 0;
    std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
    gController[0] = SController();
    gController[0].type = kControllerRemote;
    gController[0].pointerOn = true;
    gController[0].axisValid[8] = gController[0].axisValid[9] = 1;
    savedView = *CMini3D::vptr;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) CMini3D::vptr->matrix[i][j] = i == j ? 1.0f : 0.0f;
    CMini3D::vptr->cameraPos = CVector(0, 0, 0);
    gPortalSet->allocRoomMemory(2);
    gPortalSet->getRoom(0)->boundingBox = {CVector(-1, -1, 5), CVector(1, 1, 6)};     // in front
    gPortalSet->getRoom(1)->boundingBox = {CVector(-1, -1, -6), CVector(1, 1, -5)};   // behind
    savedSticky = sGVar_fAdventureCursorStickyPixels;
    sGVar_fAdventureCursorStickyPixels = 20.0f;
    savedPersist = *gPersistentData;
    for (int i = 0; i < kTutorialStates; ++i) gPersistentData->vSetTutorialComplete(i, false);
    savedMenu = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &menu;
    hero = make<TestMember>("Hero");
    game.firstActor = nullptr;   // the hero stands outside the picked list
    game.setHero(hero, 0);
    gCursorHooks.clear();
  }
  void TearDown() override {
    if (soundStarted) {
      gSound->kill();
      hostAudioSetManualClock(false);
      gSoundGetFileInfo = &getFileInfo;
    }
    gCursor.kill();
    gTutorialSystem.kill();
    CTutorialSystem::s_nSidequest2Frames = CTutorialSystem::s_nShineTokenFrames = 0;
    gHeroCount = 0;
    gHeroList[0] = nullptr;
    game.firstActor = nullptr;
    actors.clear();
    gMenuController->m_pContainer = savedMenu;
    *gConversationController = CConversationController();
    gDialogSystem.m_nOpenCount = 0;
    *gPersistentData = savedPersist;
    g_bMouseInInventorySpace = gIsExaminationModeOn = false;
    gInventoryState = -1;
    for (SInventorySlot& slot : gInventorySlots) slot = SInventorySlot{};
    gInventorySparkleOverride = 0;
    gOverlay->inventoryRequest = false;
    gOverlay->inventoryCloseDelay = 0.0f;
    sGVar_fAdventureCursorStickyPixels = savedSticky;
    gPortalSet->freeRoomMemory();
    *CMini3D::vptr = savedView;
    gController[0] = SController();
    VelmorVirtualMachine::kill();
    KitTest::TearDown();
  }

  // The sound engine over the disc's banks, which hold the overlays' sounds.
  void startSound() {
    DVDInit();
    gSoundGetFileInfo = looseFile;
    hostAudioSetManualClock(true);
    gSound->nextRoundRobinObject = kFirstRoundRobinObject;
    ASSERT_TRUE(gSound->init(nullptr, false));
    soundStarted = true;
    hostAudioTakePostedEvents();
  }
  // The overlays' sounds posted since the last look, by name.
  static Lines sounds() {
    Lines out;
    for (AkUniqueID id : hostAudioTakePostedEvents())
      for (const char* name : kSounds)
        if (id == AK::SoundEngine::GetIDFromString(name)) out.push_back(name);
    return out;
  }
  static bool looseFile(SFileInfo* info) {
    const int32_t entry = DVDConvertPathToEntrynum(info->name);
    DVDFileInfo file;
    if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
    info->physical.entryNum = entry;
    info->offset = 0;
    info->size = info->uncompressedSize = int32_t(file.length);
    DVDClose(&file);
    return true;
  }
  static constexpr const char* kSounds[] = {"Play_HeadBubbleUI", "Play_InspectUI", "Play_InspectUIDwn"};

  template <class T>
  T* make(const char* name) {
    auto owned = std::make_unique<T>();
    T* actor = owned.get();
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    actors.push_back(std::move(owned));
    return actor;
  }
  // A pickable actor in the seen room, listed after the others, with its
  // screen box (x and y in pixels, z the depth).
  template <class T = TestProp>
  T* place(const char* name, float x0, float y0, float x1, float y1, float depth = 10.0f) {
    T* actor = make<T>(name);
    actor->box = {CVector(x0, y0, depth), CVector(x1, y1, depth + 1.0f)};
    actor->room = 0;
    actor->unnamedByte = 1;
    CActor** link = &game.firstActor;
    while (*link) link = &(*link)->nextActor;
    *link = actor;
    return actor;
  }
  void unlist(CActor* actor) {
    for (CActor** link = &game.firstActor; *link; link = &(*link)->nextActor)
      if (*link == actor) {
        *link = actor->nextActor;
        return;
      }
  }
  void destroy(CActor* actor) {
    unlist(actor);
    for (auto& a : actors)
      if (a.get() == actor) a.reset();
  }
  // The pointer at (x, y) screen pixels, OK and Cancel as given.
  static void point(float x, float y, bool ok = false, bool cancel = false) {
    gController[0].axes[8] = (x - float(PIXX) / 2.0f) / (float(PIXX) / 2.0f);
    gController[0].axes[9] = (y - float(PIXY) / 2.0f) / (float(PIXY) / 2.0f);
    gController[0].buttons[28] = ok ? 1 : 0;
    gController[0].buttons[31] = cancel ? 1 : 0;
  }
  // One cursor frame with the pointer at (x, y).
  void frame(float x, float y, bool ok = false, bool cancel = false) {
    point(x, y, ok, cancel);
    gCursor.process(1.0f / 30.0f);
  }
  // A press and release of OK at (x, y): two frames.
  void click(float x, float y) {
    frame(x, y, true);
    frame(x, y, false);
  }
  // Starts the cursor and settles the pointer on (x, y): the first reading
  // is parked, the second snaps and the third smooths.
  void startAt(float x, float y) {
    gCursor.init();
    frame(x, y);
    frame(x, y);
    frame(x, y);
    gCursorHooks.clear();
  }
  Lines calls(GFxMovieView* view, const char* prefix) {
    Lines out;
    if (!view) return out;
    for (const std::string& line : view->log(prefix)) out.push_back(line.substr(std::strlen(prefix)));
    return out;
  }

  CGame game;
  FlashScreenContainerBase menu;
  FlashScreenContainerBase* savedMenu = nullptr;
  CPersistData savedPersist;
  SViewStack savedView;
  float savedSticky = 20.0f;
  bool soundStarted = false;
  TestMember* hero = nullptr;
  std::vector<std::unique_ptr<CActor>> actors;
};
