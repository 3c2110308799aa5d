// The GameGlobals natives and the level chaining they start.

#include "ui/game_globals.h"

#include <cctype>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "cast/ombrel_globals.h"
#include "physics/physics.h"
#include "platform/render_device.h"
#include "ui/menu_wrapper.h"

using VM = VelmorVirtualMachine;

namespace {

// The script enum ELogicalControl is built from these names by position: entry i gets value i.
// Their order must follow the logical-control indices used by CGame's control table. The last name
// carries the count itself, so the list holds one more entry than there are controls.
constexpr const char* kLogicalControlNames[] = {
    "eControlFireWeapon", "eControlAltFireWeapon", "eControlPrecisionMode", "eControlStrafe",
    "eControlAction1", "eControlAction2", "eControlAction3", "eControlAction4", "eControlAction5",
    "eControlAction6", "eControlActionLeft", "eControlActionDown", "eControlActionRight", "eControlActionUp",
    "eControlCenterView", "eControlStart", "eControlCharacterTurn", "eControlCharacterX", "eControlCharacterZ",
    "eControlCameraH", "eControlCameraP", "eControlCameraAimModeH", "eControlCameraAimModeP", "eControlDebug",
    "eControlOk", "eControlCancel", "eControlTag", "eControlOK2", "eControlOK3", "eControlReset",
    "eControlIncrease", "eControlDecrease", "eControlAxisMajor", "eControlAxisMinor", "eControlEvadeTop",
    "eControlEvadeRight", "eControlEvadeBottom", "eControlEvadeLeft", "eControlWaggleA", "eControlWaggleB",
    "eControlWaggleC", "eControlAccept", "kGameControlCount"};
// This fails the build if a control is added or removed without its script name, so the exported
// values cannot drift from the indices.
static_assert(std::size(kLogicalControlNames) == eNumLogicalControls + 1);

// A product clamped to 0..255 before it becomes a byte: a float outside the
// integer range has no defined conversion.
uint32_t byteOf(float unit) {
  // The product is range-checked while still a float. For example, 0.5 gives 127.5, which becomes
  // 127 by truncation, and 1.2 gives 306, which becomes 255.
  const float v = unit * 255.0f;
  // The negated test sends negatives, zero and NaN to 0. NaN fails every comparison, so a plain v
  // <= 0 test would let it through.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint32_t(v);
}

// The flag set here is cleared again by endChain before it calls saveGame.
void markProgress() {
  if (gSessionData) gSessionData->m_nProgressWrite = 1;
}

// The recorded name only moves forward in level order. For example, with saved index 3 a next
// index of 2 returns early, while 5 is written. A saved value of -1, meaning unknown, accepts any
// name, including another unknown one.
void updateHighestLevel(const char* name) {
  if (!gPersistentData) return;
  // The field comes from the save file and need not end in a NUL: its
  // checksum proves nothing about an edited file.
  char recorded[kLevelNameBytes + 1] = {};
  std::memcpy(recorded, gPersistentData->m_szHighestLevel, kLevelNameBytes);
  const int saved = nGetLevelIndex(recorded);
  const int next = nGetLevelIndex(name);
  if (saved != -1 && next <= saved) return;
  // A name that does not fit is logged and skipped, so the save never holds a cut-off level name.
  if (std::strlen(name) >= sizeof gPersistentData->m_szHighestLevel) {
    redText(DEBUG_CHANNEL_GENERAL, "chain: level name '%.64s...' too long to record as the highest level", name);
    return;
  }
  // A name may be written into the save data here even when the chain is later abandoned: both
  // callers finish all their length checks before beginChain.
  std::snprintf(gPersistentData->m_szHighestLevel, sizeof gPersistentData->m_szHighestLevel, "%s", name);
  markProgress();
}

// Shared head of both chains; false when the level cannot be chained at all.
bool beginChain(const char* name) {
  // A null name is chained as the empty string.
  if (!name) name = "";
  // The length is checked before any state changes, so a rejected chain leaves gSaveGameId and the
  // highest level as they were.
  if (std::strlen(name) >= sizeof gLevelToLoad) {
    redText(DEBUG_CHANNEL_GENERAL, "chain: level name too long (%zu characters), not chained", std::strlen(name));
    return false;
  }
  gSaveGameId = -1;
  updateHighestLevel(name);
  return true;
}

// The order of steps matters: saveGame runs before gLevelToLoad and gNextLevelToLoad change, and
// the end-of-level request is raised only after both names are set.
void endChain(const char* level, const char* next) {
  if (gSessionData) gSessionData->m_nProgressWrite = 0;
  saveGameManager.saveGame();
  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", level);
  std::snprintf(gNextLevelToLoad, sizeof gNextLevelToLoad, "%s", next);
  if (gGame) gGame->endLevelRequest = true;
}

// ---- natives ------------------------------------------------------------------------------
void nothing_proxy(uint8_t*) {}
// This shared proxy backs every native that always answers false. Offset 0 is the result slot.
void returnFalse_proxy(uint8_t* f) { setFrameBool(f, 0, false); }
void vSetPlayCredits_proxy(uint8_t*) {
  if (gGame) gGame->creditsRequest = true;
}
void bIsNorthAmericanBuild_proxy(uint8_t* f) { setFrameBool(f, 0, bIsNorthAmericanBuild()); }
void vSetNorthAmericanBuild_proxy(uint8_t* f) {
  if (gGame) gGame->northAmericanBuild = frameBool(f, 0);
}
void vSetScriptReady_proxy(uint8_t*) {
  if (gGame) gGame->scriptReady = true;
}
void allowPlayerControls_proxy(uint8_t* f) { allowPlayerControls(frameBool(f, 0)); }
// Natives that return a value keep the result at offset 0 and read their arguments from offset 4
// on. Void natives start their arguments at 0.
void bShake_proxy(uint8_t* f) { setFrameBool(f, 0, gGame && gGame->bGetShake(frameInt(f, 4))); }
// The template gives one proxy per debug display bit. Each call ORs its bit in, and the bits
// accumulate until clearDebug_proxy zeroes the whole mask.
template <uint32_t Bit>
void debugBit_proxy(uint8_t*) {
  if (gGame) gGame->debugDisplayMask |= Bit;
}
void clearDebug_proxy(uint8_t*) {
  if (gGame) gGame->debugDisplayMask = 0;
}
void display_proxy(uint8_t* f) { display(frameString(f, 0), frameFloat(f, 4), frameInt(f, 8)); }
void setDisplayColor_proxy(uint8_t* f) {
  setDisplayColor(frameInt(f, 0), frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12));
}
void setDisplayARGB_proxy(uint8_t* f) {
  setDisplayARGB(frameInt(f, 0), frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12), frameFloat(f, 16));
}
void setDisplayPosition_proxy(uint8_t* f) {
  // The script passes whole-number positions, and they are widened to float here.
  setDisplayPosition(frameInt(f, 0), float(frameInt(f, 4)), float(frameInt(f, 8)), frameInt(f, 12));
}
// This returns null for an out-of-range slot or when there is no game. The three setters below
// then ignore the call.
CGame::SMessage* slotOf(int slot) {
  return gGame && slot >= 0 && slot < kMessageSlots ? &gGame->messages[slot] : nullptr;
}
void setDisplaySize_proxy(uint8_t* f) {
  if (CGame::SMessage* m = slotOf(frameInt(f, 0))) m->scale = frameFloat(f, 4);
}
void setDisplayBoxed_proxy(uint8_t* f) {
  if (CGame::SMessage* m = slotOf(frameInt(f, 0))) m->background = frameBool(f, 4);
}
void setDisplayMaxWidth_proxy(uint8_t* f) {
  if (CGame::SMessage* m = slotOf(frameInt(f, 0))) m->width = frameFloat(f, 4);
}
void enableHUD_proxy(uint8_t* f) {
  // Only 0 hides the HUD; any other value shows it.
  if (gGameBase) gGameBase->hudHidden = frameInt(f, 0) == 0;
}
void enableCURSOR_proxy(uint8_t* f) {
  if (gGame) gGame->cursorEnabled = frameInt(f, 0) != 0;
}
void setMotionBlur_proxy(uint8_t* f) { gUseMotionBlur = frameInt(f, 0) != 0; }
void quitLevel_proxy(uint8_t*) { quitLevel(); }
void restartLevel_proxy(uint8_t*) { restartLevel(); }
void chainToLevel_proxy(uint8_t* f) { chainToLevel(frameString(f, 0)); }
void chainToRhythmLevel_proxy(uint8_t* f) { chainToRhythmLevel(frameString(f, 0), frameString(f, 4)); }
void isStoryModeActive_proxy(uint8_t* f) { setFrameBool(f, 0, gGame && gGame->storyModeActive); }
void is2PlayerRhythmGameActive_proxy(uint8_t* f) { setFrameBool(f, 0, gGame && gGame->twoPlayerRhythmActive); }
// With no game object the script reads -1.
void getActiveRhythmGamePlayer_proxy(uint8_t* f) { setFrameInt(f, 0, gGame ? gGame->activeRhythmPlayer : -1); }
void setActiveRhythmGamePlayer_proxy(uint8_t* f) {
  if (gGame) gGame->activeRhythmPlayer = frameInt(f, 0);
}
// The frame is laid out in bytes: position vector at 0 (12 bytes), radius at 12, colour vector at
// 16, then intensity, duration, fade-in and fade-out at 28 to 40.
void addLight_proxy(uint8_t* f) {
  addLight(frameVector(f, 0), frameFloat(f, 12), frameVector(f, 16), frameFloat(f, 28), frameFloat(f, 32),
           frameFloat(f, 36), frameFloat(f, 40));
}
void setGravity_proxy(uint8_t* f) {
  const float v[3] = {frameFloat(f, 0), frameFloat(f, 4), frameFloat(f, 8)};
  if (gPhysics) gPhysics->setGravity(v);
}
void resetGravity_proxy(uint8_t*) {
  // The reset always applies this fixed vector (0, -32, 0), not whatever was set before.
  const float v[3] = {0.0f, -32.0f, 0.0f};
  if (gPhysics) gPhysics->setGravity(v);
}
void fade_proxy(uint8_t* f) {
  fade(frameFloat(f, 0), frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12), frameFloat(f, 16));
}
void getFPS_proxy(uint8_t* f) { setFrameFloat(f, 0, getFPS()); }
void test_createDynamicActor_proxy(uint8_t* f) {
  // The spawn is attempted only when both a game base and a template actor are present. Otherwise
  // null is written to the result slot.
  CActor* templateActor = static_cast<CActor*>(frameEntityOfType(f, 4, CActor::registryEntry));
  CActor* actor = gGameBase && templateActor
                      ? gGameBase->spawnDynamicActor(templateActor, frameVector(f, 8), frameVector(f, 20))
                      : nullptr;
  setFrameEntity(f, 0, actor);
}
void test_removeDynamicActor_proxy(uint8_t* f) {
  CActor* actor = static_cast<CActor*>(frameEntityOfType(f, 0, CActor::registryEntry));
  if (gGameBase && actor) gGameBase->despawnDynamicActor(actor);
}

}  // namespace

// ---- the operations behind the natives -----------------------------------------------------
void chainToLevel(const char* levelName) {
  // A plain chain clears the recorded rhythm level and leaves no follow-on level, so
  // gNextLevelToLoad becomes empty.
  if (!beginChain(levelName)) return;
  if (gPersistentData) vSetRhythmLevel(*gPersistentData, "");
  endChain(levelName ? levelName : "", "");
}

void chainToRhythmLevel(const char* rhythmName, const char* levelName) {
  if (!rhythmName) rhythmName = "";
  if (!levelName) levelName = "";
  // The follow-on name is checked before beginChain, so a too-long one changes nothing at all.
  if (std::strlen(levelName) >= sizeof gNextLevelToLoad) {
    redText(DEBUG_CHANNEL_GENERAL, "chain: next level name too long (%zu characters), not chained",
            std::strlen(levelName));
    return;
  }
  if (!beginChain(rhythmName)) return;
  if (gPersistentData) {
    // A rhythm name too long for the save record is only logged. The chain itself still goes
    // ahead, because beginChain already accepted it against gLevelToLoad.
    if (std::strlen(rhythmName) >= sizeof gPersistentData->m_szRhythmLevel)
      redText(DEBUG_CHANNEL_GENERAL, "chain: rhythm level name too long to record");
    else
      vSetRhythmLevel(*gPersistentData, rhythmName);
  }
  endChain(rhythmName, levelName);
}

// Unlike a chain, quitting neither saves nor touches gCheckpointId. It leaves an empty
// gLevelToLoad with the end-of-level request.
void quitLevel() {
  if (gGame) gGame->endLevelRequest = true;
  gLevelToLoad[0] = '\0';
  if (gMenuController && gMenuController->m_pContainer) gMenuController->m_pContainer->m_nSelectionValue = 2;
  gSaveGameId = -1;
}

// Both ids are cleared, so the restart does not resume from a save or a checkpoint.
void restartLevel() {
  if (gGame) gGame->restartRequest = true;
  gSaveGameId = -1;
  gCheckpointId = -1;
}

// Always opaque: alpha is fixed at 1.
void setDisplayColor(int slot, float red, float green, float blue) {
  setDisplayARGB(slot, 1.0f, red, green, blue);
}

void setDisplayARGB(int slot, float alpha, float red, float green, float blue) {
  if (!gGame || slot < 0 || slot >= kMessageSlots) return;
  // The colour is packed as 0xAARRGGBB. For example, alpha 1, red 1, green 0.5 and blue 0 give
  // 0xFFFF7F00.
  gGame->messages[slot].color = byteOf(alpha) << 24 | byteOf(red) << 16 | byteOf(green) << 8 | byteOf(blue);
}

// This is the reciprocal of the last frame time, so 0.02 s gives 50. A missing game base or a zero
// frame time yields 0 rather than a division by zero.
float getFPS() {
  const float frameTime = gGameBase ? gGameBase->m_fFrameTime : 0.0f;
  return frameTime > 0.0f ? 1.0f / frameTime : 0.0f;
}

void GameGlobals::initClass() {
  VM::exportEnum("ELogicalControl");
  // The loop uses <= so that the final count name is exported too, with value eNumLogicalControls.
  for (int i = 0; i <= eNumLogicalControls; ++i) VM::exportEnumValue("ELogicalControl", kLogicalControlNames[i], i);
  // Each declaration is exported with its proxy. Entries bound to nothing_proxy accept the call
  // and do nothing, and entries bound to returnFalse_proxy always answer false.
  static const struct {
    const char* declaration;
    void (*proxy)(uint8_t*);
  } natives[] = {
      {"void debugPrintUserInfo()", nothing_proxy},
      {"void vSetPlayCredits()", vSetPlayCredits_proxy},
      {"bool bIsNorthAmericanBuild()", bIsNorthAmericanBuild_proxy},
      {"void vSetNorthAmericanBuild(bool bValue)", vSetNorthAmericanBuild_proxy},
      {"void vSetScriptReady()", vSetScriptReady_proxy},
      {"void allowPlayerControls(bool bAllow)", allowPlayerControls_proxy},
      {"bool bShake(int controller)", bShake_proxy},
      {"bool bCreatingPackageFiles()", returnFalse_proxy},
      {"void animation()", debugBit_proxy<kDebugDisplayAnimation>},
      {"void goal()", debugBit_proxy<kDebugDisplayGoal>},
      {"void channels()", debugBit_proxy<kDebugDisplayChannels>},
      {"void team()", debugBit_proxy<kDebugDisplayTeam>},
      {"void clearDebug()", clearDebug_proxy},
      {"void display(string text, float duration = -1.0, int slot = 0)", display_proxy},
      {"void setDisplayColor(int slot, float red, float green, float blue)", setDisplayColor_proxy},
      {"void setDisplayARGB(int slot, float alpha, float red, float green, float blue)", setDisplayARGB_proxy},
      {"void setDisplayPosition(int slot, int xPosition, int yPosition, ETextAlignX alignment)",
       setDisplayPosition_proxy},
      {"void setDisplaySize(int slot, float size)", setDisplaySize_proxy},
      {"void setDisplayBoxed(int slot, bool boxed = true)", setDisplayBoxed_proxy},
      {"void setDisplayMaxWidth(int slot, float maxWidth = -1.0)", setDisplayMaxWidth_proxy},
      {"void awardAchievement(int achievementId)", nothing_proxy},
      {"void enableHUD(int flag)", enableHUD_proxy},
      {"void enableCURSOR(int flag)", enableCURSOR_proxy},
      {"void setMotionBlur(int flag)", setMotionBlur_proxy},
      {"void quitLevel()", quitLevel_proxy},
      {"void restartLevel()", restartLevel_proxy},
      {"void chainToLevel(String levelName, String descriptionTag = \"description\")", chainToLevel_proxy},
      {"void chainToRhythmLevel(String rhythmName, String levelName, String descriptionTag = \"description\")",
       chainToRhythmLevel_proxy},
      {"bool isStoryModeActive()", isStoryModeActive_proxy},
      {"bool is2PlayerRhythmGameActive()", is2PlayerRhythmGameActive_proxy},
      {"int getActiveRhythmGamePlayer()", getActiveRhythmGamePlayer_proxy},
      {"void setActiveRhythmGamePlayer(int nActivePlayerIndex)", setActiveRhythmGamePlayer_proxy},
      // Queues an empty walk request on every character, an operation that
      // does nothing in this game: nothing to do.
      {"void cancelWalkToOnAllCharacters()", nothing_proxy},
      {"void addLight(vector pos, float radius, vector rgb, float intensity, float duration, float rampUp = 0.0, "
       "float rampDown = 0.0)",
       addLight_proxy},
      {"void setGravity(vector v)", setGravity_proxy},
      {"void resetGravity()", resetGravity_proxy},
      {"void fade(float opacity, float r, float g, float b, float duration)", fade_proxy},
      {"void addHotKeyEvent((void()) eventFunction, String keyName)", nothing_proxy},
      {"void setWorkerThreadCount(int threadCount)", nothing_proxy},
      {"float getFPS()", getFPS_proxy},
      {"@CActor test_createDynamicActor(@CActor actorTemplate, vector pos, vector ori)",
       test_createDynamicActor_proxy},
      {"void test_removeDynamicActor(@CActor actor)", test_removeDynamicActor_proxy},
      {"bool bCanPlayFrontEndMusic()", returnFalse_proxy},
  };
  // The table's size is pinned, so adding or removing a native also requires changing this count.
  static_assert(std::size(natives) == 43);
  for (const auto& native : natives) VM::exportNativeFunction(nullptr, native.declaration, native.proxy);
}
