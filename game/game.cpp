// The game object: construction, the game's globals and the logical-control
// table with the players' mappings (their control instances and shake
// detection are CGameState's, cast/game_state.cpp).

#include "game/game.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/string_utils.h"
#include "cast/debug_rhythm_game_ui.h"
#include "cast/game_tweaks.h"
#include "platform/remote_input.h"
#include "ui/cursor.h"
#include "ui/save_manager.h"

CGame* gGame = nullptr;

CGame* ourGame() {
  static CGame game;
  return &game;
}

CGame::CGame() {
  gGame = this;
  gSaveGameId = -1;
  gCheckpointId = -1;
  for (SMessage& message : messages) message.font = gTitleFont;
  // The views are there before the first level is made ready: its caching
  // step caches the render view's own textures (the shadow falloff), which a
  // lamp's shadow pass binds in the first frame.
  buildGameViewList();
}

CGame::~CGame() {
  if (gGame == this) gGame = nullptr;
}

bool CGame::canReset() { return !saveInProgress.load(); }   // not while a save runs

// ---- the logical-control table --------------------------------------------------------------

namespace {

struct SDefaultControl {
  const char* displayName;
  const char* parserTag;
  int kind;          // 0 none, kControlButton, kControlAxis
  int source;
  int invertSlot;    // -1 none
};

constexpr SDefaultControl kDefaultControls[eNumLogicalControls] = {
    {"Fire Weapon", "FireWeaponButtonName", kControlButton, 1, -1},
    {"Alt Fire Weapon", "AltFireWeaponButtonName", kControlButton, 0, -1},
    {"Precision Mode", "PrecisionModeButtonName", kControlButton, 7, -1},
    {"Strafe", "StrafeButtonName", 0, -1, -1},
    {"Action1", "Action1ButtonName", kControlButton, 2, -1},
    {"Action2", "Action2ButtonName", kControlButton, 3, -1},
    {"Action3", "Action3ButtonName", 0, -1, -1},
    {"Action4", "Action4ButtonName", kControlButton, 11, -1},
    {"Action5", "Action5ButtonName", kControlButton, 8, -1},
    {"Action6", "Action6ButtonName", kControlButton, 7, -1},
    {"Left Action", "LeftActionButtonName", kControlButton, 9, -1},
    {"Down Action", "DownActionButtonName", kControlButton, 12, -1},
    {"Right Action", "RightActionButtonName", kControlButton, 10, -1},
    {"Up Action", "UpActionButtonName", kControlButton, 11, -1},
    {"Center View", "CenterViewButtonName", kControlButton, 30, -1},
    {"Start", "StartButtonName", kControlButton, 4, -1},
    {"Axis Turn", "TurnAxisName", kControlAxis, 8, -1},
    {"Axis Move", "MoveAxisName", kControlAxis, 11, -1},
    {"Axis Strafe", "StrafeAxisName", kControlAxis, 12, -1},
    {"Axis Camera H", "CameraHAxisName", kControlAxis, 8, -1},
    {"Axis Camera P", "CameraPAxisName", kControlAxis, 9, -1},
    {"Axis Aim H", "AimHAxisName", kControlAxis, 11, 1},
    {"Axis Aim P", "AimPAxisName", kControlAxis, 12, 0},
    {"Debug Button", "Dummy8ButtonName", 0, -1, -1},
    {"OK", "OkButtonName", kControlButton, 28, -1},
    {"Cancel", "CancelButtonName", kControlButton, 31, -1},
    {"Tag", "TagButtonName", kControlButton, 5, -1},
    {"OK2", "Ok2ButtonName", kControlButton, 29, -1},
    {"OK3", "Ok3ButtonName", kControlButton, 30, -1},
    {"Reset", "ResetButtonName", kControlButton, 2, -1},
    {"Increase", "IncreaseButtonName", kControlButton, 4, -1},
    {"Decrease", "DecreaseButtonName", kControlButton, 5, -1},
    {"Axis Major", "AxisMajorButtonName", kControlAxis, 2, -1},
    {"Axis Minor", "AxisMinorButtonName", kControlAxis, 11, -1},
    {"Evade", "EvadeTopButtonName", kControlButton, 11, -1},
    {"Evade", "EvadeRightButtonName", kControlButton, 10, -1},
    {"Evade", "EvadeBottomButtonName", kControlButton, 12, -1},
    {"Evade", "EvadeLeftButtonName", kControlButton, 9, -1},
    {nullptr, nullptr, 0, -1, -1},
    {nullptr, nullptr, 0, -1, -1},
    {nullptr, nullptr, 0, -1, -1},
    {nullptr, nullptr, kControlButton, 0, -1},
};

constexpr SControlMapping kClearedMapping = {-1, -1, -1, 0, 0, 0, -1};

}  // namespace

void CGame::defaultControls() {
  for (int i = 0; i < eNumLogicalControls; ++i)
    logicalControls[i] = {kDefaultControls[i].displayName, kDefaultControls[i].parserTag};
  for (SControlInstance& instance : controlInstances) {
    instance.mappings.n(eNumLogicalControls);
    for (int i = 0; i < eNumLogicalControls; ++i) instance.mappings[i] = kClearedMapping;
    setDefaultControlMapping(instance);
    instance.invert[0] = instance.invert[1] = false;
  }
}

void CGame::setDefaultControlMapping(SControlInstance& instance) {
  for (int i = 0; i < eNumLogicalControls && i < instance.mappings.n(); ++i) {
    const SDefaultControl& control = kDefaultControls[i];
    if (control.kind == 0) continue;
    SControlMapping& mapping = instance.mappings[i];
    mapping.source = control.source;
    mapping.kind = control.kind;
    mapping.invertSlot = control.invertSlot;
  }
}

void CGame::debounceControls(bool keepLatches) {
  if (!keepLatches)
    for (SController& controller : gController) std::memset(controller.buttonLatch, 0, sizeof controller.buttonLatch);
  for (SControlInstance& instance : controlInstances) instance.debounceAll();
}

void CGame::postHBMFunction() {
  // The HOME menu's samples went to port 0 while it was open: the button that
  // chose "back to the game" is still down and its press sits in the latches.
  // That press was the menu's; play (the cursor, a song's judge) must see
  // neither it nor its release. The pointer is where the menu's choice was:
  // the screens beneath take it as no move of the player's.
  debounceControls(false);
  gCursor.vIgnoreHeldButtons();
  gCursor.vPointerGivenBack();
  gDebugRhythmGameUI->vIgnoreHeldButtons();
}

void CGame::resetControls() {
  for (SControlInstance& instance : controlInstances) {
    if (instance.port < 0 || instance.port >= kMaxControllers) continue;
    gController[instance.port].resetState();
    gController[instance.port].setPointerOn(true);
  }
}

int CGame::getPlayerPhysicalControllerPort(int player) {
  return player >= 0 && player < kMaxPlayers ? controlInstances[player].port : -1;
}

void CGame::setPlayerPhysicalControllerPort(int player, int port) {
  if (player >= 0 && player < kMaxPlayers) controlInstances[player].port = port;
}

const char* CGame::getLogicalControlDisplayName(int index) const {
  return index >= 0 && index < eNumLogicalControls ? logicalControls[index].displayName : nullptr;
}

const char* CGame::getLogicalControlParserTag(int index) const {
  return index >= 0 && index < eNumLogicalControls ? logicalControls[index].parserTag : nullptr;
}

int CGame::findLogicalControlByTag(const char* tag) const {
  if (!tag) return -1;
  char name[256];
  if (tag[0] == '@') {
    // "@@<name>@@": the name between the double at-signs.
    if (std::sscanf(tag, "@@%255[^@]@@", name) != 1) return -1;
    tag = name;
  }
  for (int i = 0; i < eNumLogicalControls; ++i)
    if (logicalControls[i].parserTag && __qel_stricmp(logicalControls[i].parserTag, tag) == 0) return i;
  return -1;
}

namespace {

int mappingOfKind(const CGame& game, const char* tag, int player, int kind) {
  const int control = game.findLogicalControlByTag(tag);
  if (control < 0 || player < 0 || player >= kMaxPlayers) return -1;
  const SControlInstance& instance = game.controlInstances[player];
  if (control >= instance.mappings.n()) return -1;
  const SControlMapping& mapping = instance.mappings[control];
  return mapping.kind == kind ? mapping.source : -1;
}

}  // namespace

int CGame::getAxisMappingForLogicalControl(const char* tag, int player) const {
  return mappingOfKind(*this, tag, player, kControlAxis);
}

int CGame::getButtonMappingForLogicalControl(const char* tag, int player) const {
  return mappingOfKind(*this, tag, player, kControlButton);
}

int CGame::getKeyMappingForLogicalControl(const char* tag, int player) const {
  return mappingOfKind(*this, tag, player, kControlKey);
}
