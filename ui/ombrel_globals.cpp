// OmbrelGlobals: the vocabulary's module tables, its natives and the helpers
// behind them.

#include "cast/ombrel_globals.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cast/cast_object_simple.h"
#include "cast/conversation_controller.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "ui/game_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "framework/sound_script.h"
#include "cast/flash_event.h"
#include "ui/flash_utils.h"
#include "ui/menu_wrapper.h"
#include "ui/overlay.h"
#include "world/portal.h"

using VM = VelmorVirtualMachine;

// These per-speaker tables are indexed by speaker 0..kSpeakerCount-1, and initClass zeroes them.
int32_t gCharacterMoodTable[kSpeakerCount];
int32_t gCharacterHeadShotTable[kSpeakerCount];
char gFlurbScreenStatusText[kSpeakerCount][kFlurbStatusTextBytes];
int32_t gFlurbScreenEmoticon[kSpeakerCount];
int32_t gFlurbQuestStatus[kSpeakerCount];
// Side quest to locker number, where -1 means none. initClass sets every entry to -1,
// mapSideQuestToLockSkin fills it, and setFlurbQuest reads it.
int32_t gLockerSkinTable[kSideQuestCount];
// Holds eInventoryNothing or an item inside the range kept by setInventorySparkleOverride.
int32_t gInventorySparkleOverride = eInventoryNothing;
SInventorySlot gInventorySlots[kInventorySlotCount] = {};
Array<FastString> gStatusLookupTable;

// One entry per side quest, indexed by side-quest number. applySaveGameData reads each entry's
// nAct and eSpeaker.
const SQuestLookup gQuestLookupTable[kSideQuestCount] = {
    {0, 14},  {1, 4},   {1, 9},   {2, 4},   {2, 6},   {3, 2},   {3, 5},   {4, 2},   {5, 8},   {6, 1},
    {7, 8},   {7, 9},   {8, 9},   {8, 2},   {9, 2},   {9, 5},   {10, 1},  {10, 6},  {10, 2},  {11, 1},
    {12, 8},  {12, 1},  {12, 6},  {12, 9},  {13, 9},  {13, 5},  {14, 4},  {14, 6},  {14, 3},  {14, 11},
    {15, 8},  {15, 2},  {15, 3},  {16, 3},  {17, 2},  {18, 4},  {19, 5}};

// Story levels and rhythm levels in play order. nGetLevelIndex searches it, and the main menu
// takes the entry after a rhythm level as the next to load.
const char* const gOrderedLevelFileNames[kOrderedLevelCount] = {
    "E1A1.lvl", "E1A2.lvl", "Rhythm_Mardrake.lvl", "E1A3.lvl", "Rhythm_Velsa.lvl", "E1A4.lvl",
    "Rhythm_Brack.lvl", "E1A5.lvl", "Rhythm_Masquerade.lvl", "E2A1.lvl", "Rhythm_Dovan.lvl", "E2A2.lvl",
    "Rhythm_Tebbel.lvl", "E2A3.lvl", "Rhythm_Klem.lvl", "E2A4.lvl", "Rhythm_HardBrack.lvl", "E2A5.lvl",
    "Rhythm_Balcony.lvl", "E3A1.lvl", "Rhythm_HardMardrake.lvl", "E3A2.lvl", "Rhythm_Pim.lvl", "E3A3.lvl",
    "Rhythm_HardVelsa.lvl", "E3A4.lvl", "Rhythm_HardTebbel.lvl", "E3A5.lvl", "Rhythm_Crypt.lvl", "E4A1.lvl",
    "Rhythm_HardZelka.lvl", "E4A2.lvl", "Rhythm_HardKlem.lvl", "E4A3.lvl", "Rhythm_HardPim.lvl", "E4A4.lvl",
    "Rhythm_HardDovan.lvl", "E4A5.lvl", "RomeoJuliet_Finale.lvl"};

// Ties the conversation speaker count to the size of the tables above.
static_assert(CConversationNodeTalk::kSpeakerCount == kSpeakerCount);
static_assert(kSideQuestCount == kSideQuests, "one completion flag per side quest");

namespace {

constexpr int kCastSpeakers = 13;   // speakers 0..12 have headshots by name, mood and variant
// The other speakers' headshots, from 13 on; "%s" takes the state word.
constexpr const char* kOtherHeadshots[] = {
    "headshot_nomvan",              // 13
    "",                             // 14, none
    "headshot_male01_%s_neutral",   // 15
    "headshot_female01_%s_neutral",
    "headshot_powerdrink_machine",
    "headshot_beverage_machine",
    "headshot_lpad",
    "headshot_combination_lock",    // 20
    "headshot_backpack",
    "headshot_nomvan",
    "headshot_lumaphone",
    "headshot_recording_device",
    "headshot_male02_%s_neutral"};   // 25
// Covers every speaker from kCastSpeakers up, so after validSpeaker the index speaker -
// kCastSpeakers is in range.
static_assert(std::size(kOtherHeadshots) == kSpeakerCount - kCastSpeakers);

// Logs the caller and returns false for a speaker outside the tables.
bool validSpeaker(int speaker, const char* caller) {
  if (speaker >= 0 && speaker < kSpeakerCount) return true;
  redText(DEBUG_CHANNEL_GENERAL, "%s: speaker %d is not one of the %d speakers", caller, speaker, kSpeakerCount);
  return false;
}

bool validSideQuest(int sideQuest, const char* caller) {
  if (sideQuest >= 0 && sideQuest < kSideQuestCount) return true;
  redText(DEBUG_CHANNEL_GENERAL, "%s: side quest %d is not one of the %d side quests", caller, sideQuest,
          kSideQuestCount);
  return false;
}

// Flags that progress changed, when a session exists.
void markProgress() {
  if (gSessionData) gSessionData->m_nProgressWrite = 1;
}

// Inside this namespace this overload hides the global sendHudEvent, so the call below must be
// qualified with the global scope.
void sendHudEvent(int type, int param1 = 0, int param2 = 0) {
  FlashEvent event;
  event.m_eType = type;
  event.m_nParam1 = param1;
  event.m_nParam2 = param2;
  ::sendHudEvent(event);
}

// The HUD reads the text while the event is handled and keeps no pointer.
void sendHudTextEvent(int type, const char* text) {
  FlashEvent event;
  event.m_eType = type;
  event.m_apData[0] = const_cast<char*>(text ? text : "");
  ::sendHudEvent(event);
}

// A case-insensitive prefix test on the current level name. There is no session means not a rhythm
// level.
bool currentLevelIsRhythmLevel() {
  if (!gSessionData) return false;
  const char* level = gSessionData->m_szCurrentLevel;
  return __qel_strnicmp(level, "rhythm", 6) == 0 || __qel_strnicmp(level, "RomeoJuliet", 11) == 0;
}

// ---- natives --------------------------------------------------------------------------------
void eGetRhythmScoreLevel_proxy(uint8_t* f) { setFrameInt(f, 0, eGetRhythmScoreLevel()); }
void fGetRhythmScoreLevel_proxy(uint8_t* f) { setFrameFloat(f, 0, fGetRhythmScoreLevel()); }
// Natives that return a value write it at frame offset 0 and read arguments from offset 4. The
// others read from offset 0, with each argument 4 bytes after the last.
void nGetRhythmResult_proxy(uint8_t* f) { setFrameInt(f, 0, nGetRhythmResult(frameInt(f, 4))); }
void setFlurbStatus_proxy(uint8_t* f) { setFlurbStatus(frameInt(f, 0), frameString(f, 4)); }
void setFlurbEmoticon_proxy(uint8_t* f) { setFlurbEmoticon(frameInt(f, 0), frameInt(f, 4)); }
void setFlurbQuest_proxy(uint8_t* f) { setFlurbQuest(frameInt(f, 0), frameInt(f, 4), frameInt(f, 8)); }
void isFlurbQuestCompleted_proxy(uint8_t* f) { setFrameBool(f, 0, isFlurbQuestCompleted(frameInt(f, 4))); }
void cacheSwf_proxy(uint8_t* f) { cacheSwf(frameString(f, 0)); }
void hudPlayCompletion_proxy(uint8_t* f) { hudPlayCompletion(frameBool(f, 0)); }
void hudPlayRhythmCompletion_proxy(uint8_t*) { hudPlayRhythmCompletion(); }
void hudPlayCompletionText_proxy(uint8_t* f) { hudPlayCompletionText(frameString(f, 0)); }
void hudPlayPhoneRing_proxy(uint8_t*) { hudPlayPhoneRing(); }
void hudPlayStatusUpdate_proxy(uint8_t* f) {
  hudPlayStatusUpdate(EStatusIcon(frameInt(f, 0)), frameString(f, 4), frameFloat(f, 8),
                      EInventoryItem(frameInt(f, 12)));
}
void gainToken_proxy(uint8_t* f) { gainToken(frameInt(f, 0)); }
void rumbleController_proxy(uint8_t* f) { rumbleController(frameInt(f, 0), frameFloat(f, 4)); }
void setAmbientLight_proxy(uint8_t* f) { setAmbientLight(frameInt(f, 0), frameInt(f, 4), frameInt(f, 8)); }
void applySaveGameData_proxy(uint8_t*) { applySaveGameData(); }
void mapSideQuestToLockSkin_proxy(uint8_t* f) { mapSideQuestToLockSkin(frameInt(f, 0), frameInt(f, 4)); }
void hudSetRhythmIntroBeat_proxy(uint8_t* f) { hudSetRhythmIntroBeat(frameInt(f, 0), frameInt(f, 4)); }
void hudSetRhythmOutroBeat_proxy(uint8_t* f) { hudSetRhythmOutroBeat(frameInt(f, 0), frameInt(f, 4)); }
void displayRhythmGameAAR_proxy(uint8_t*) { displayRhythmGameAAR(); }
void setInventorySparkleOverride_proxy(uint8_t* f) { setInventorySparkleOverride(frameInt(f, 0)); }

}  // namespace

// The event is dropped when there is no overlay or overlay container.
void sendHudEvent(const FlashEvent& event) {
  if (gOverlay && gOverlay->container) gOverlay->container->vHandleEvent(event);
}

// ---- helpers ----------------------------------------------------------------------------------
int nGetLevelIndex(const char* name) {
  // Returns the first ordered entry that holds name anywhere, ignoring case, or -1 for null, empty
  // or unmatched names. Example: Velsa finds entry 4, Rhythm_Velsa.lvl, before entry 24.
  if (!name || !*name) return -1;
  const size_t length = std::strlen(name);
  for (int i = 0; i < kOrderedLevelCount; ++i)
    for (const char* at = gOrderedLevelFileNames[i]; std::strlen(at) >= length; ++at)
      if (__qel_strnicmp(at, name, int(length)) == 0) return i;
  return -1;
}

// The output is emptied first, so an invalid speaker leaves an empty string. Cast speakers get a
// name built from speaker, state, mood and variant. Other speakers take their pattern from the
// table.
void vGetHeadshotIcon(char* out, int outSize, int speaker, bool neutralMood, bool ignoreTalking, bool noVariant) {
  if (!out || outSize <= 0) return;
  out[0] = '\0';
  if (!validSpeaker(speaker, "vGetHeadshotIcon")) return;
  // A speaker is talking only when the conversation's current speaker is this one and talking is
  // not ignored.
  const bool talking =
      !ignoreTalking && gConversationController && gConversationController->m_eCurrentSpeaker == speaker;
  const char* state = talking ? "talk" : "idle";
  if (speaker < kCastSpeakers) {
    const char* mood = szGetMoodName(neutralMood ? eMood_Neutral : gCharacterMoodTable[speaker]);
    // Without a variant, the separating underscore is left out too.
    const char* variant = noVariant ? "" : szGetHeadShotVariantName(gCharacterHeadShotTable[speaker]);
    std::snprintf(out, size_t(outSize), "headshot_%s_%s_%s%s%s",
                  CConversationNodeTalk::kConversationSpeakers[speaker].szName, state, mood, *variant ? "_" : "",
                  variant);
    // The whole result is lowercased, so mixed-case speaker names still match.
    for (char* c = out; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    return;
  }
  // The state word fills the %s. Patterns without one ignore the extra argument, as printf allows.
  std::snprintf(out, size_t(outSize), kOtherHeadshots[speaker - kCastSpeakers], state);
}

// ---- the natives' work ----------------------------------------------------------------------
int32_t eGetRhythmScoreLevel() { return gGameState ? gGameState->rhythmScoreLevel : eScoreLevel_Miss; }

float fGetRhythmScoreLevel() { return gGameState ? gGameState->rhythmScoreRatio : 0.0f; }

// Out-of-range indices give Unknown. After the medal check, the session result for the active save
// slot is returned, or Unknown without game state or a valid slot.
int32_t nGetRhythmResult(int rhythmIndex) {
  if (rhythmIndex < 0 || rhythmIndex >= kRhythmLevels) return eRhythmResult_Unknown;
  // A medal outlives the run and is never taken back, so it outranks a later
  // failed replay: the story was passed whatever practice came after.
  if (gPersistentData && gPersistentData->m_nRhythmGameMedal[rhythmIndex] >= eRhythmMedal_Bronze)
    return eRhythmResult_Passed;
  if (!gGameState || gActiveSaveSlot < 0 || gActiveSaveSlot >= kSaveSlots) return eRhythmResult_Unknown;
  return gGameState->rhythmResults[gActiveSaveSlot][rhythmIndex];
}

// Writes only into the active slot's row of session results and never touches the persistent
// medal.
void vRecordRhythmResult(int rhythmIndex, bool passed) {
  if (!gGameState || rhythmIndex < 0 || rhythmIndex >= kRhythmLevels || gActiveSaveSlot < 0 ||
      gActiveSaveSlot >= kSaveSlots)
    return;
  gGameState->rhythmResults[gActiveSaveSlot][rhythmIndex] = int8_t(passed ? eRhythmResult_Passed : eRhythmResult_Failed);
}

// A null tag stores empty text, and longer tags are cut to kFlurbStatusTextBytes.
void setFlurbStatus(int speaker, const char* tag) {
  if (!validSpeaker(speaker, "setFlurbStatus")) return;
  std::snprintf(gFlurbScreenStatusText[speaker], kFlurbStatusTextBytes, "%s", tag ? tag : "");
}

void setFlurbEmoticon(int speaker, int emoticon) {
  if (validSpeaker(speaker, "setFlurbEmoticon")) gFlurbScreenEmoticon[speaker] = emoticon;
}

// The shown status is QuestComplete when the quest is already done, whatever status was passed.
// Only a QuestComplete status goes on to mark the quest, unlock its mapped locker and play the
// sound. The sound plays even when no quest or progress is recorded.
void setFlurbQuest(int speaker, int status, int sideQuest) {
  if (!validSpeaker(speaker, "setFlurbQuest") || !validSideQuest(sideQuest, "setFlurbQuest")) return;
  CPersistData* progress = gPersistentData;
  const bool done = progress && progress->m_bQuestCompleted[sideQuest];
  gFlurbQuestStatus[speaker] = done ? eQuestStatus_QuestComplete : status;
  if (status != eQuestStatus_QuestComplete) return;
  if (sideQuest != eSideQuest_None && progress) {
    markProgress();
    progress->m_bQuestCompleted[sideQuest] = 1;
    const int locker = gLockerSkinTable[sideQuest];
    // A mapping of -1, set by initClass, unlocks nothing.
    if (locker >= 0 && locker < kWallpapers) {
      progress->m_bWallpaperAvailable[locker] = 1;
      markProgress();
    }
  }
  soundEventGlobal("Play_QuestCleared");
}

bool isFlurbQuestCompleted(int sideQuest) {
  if (!validSideQuest(sideQuest, "isFlurbQuestCompleted")) return false;
  return gPersistentData && gPersistentData->m_bQuestCompleted[sideQuest] != 0;
}

void cacheSwf(const char* swf) {
  // Only names matching inventoryicon_* are cached, and anything else returns silently.
  if (!swf || !simplePatternMatch("inventoryicon_*", swf, false)) return;
  // The name becomes a search pattern: no folders, drives or further patterns.
  if (std::strpbrk(swf, "/\\:,;")) {
    redText(DEBUG_CHANNEL_GENERAL, "cacheSwf: '%.64s' is not a plain movie name", swf);
    return;
  }
  char pattern[kPathComponentSize];
  // Every snprintf result is checked, so a pattern that would be truncated is refused rather than
  // used.
  if (std::snprintf(pattern, sizeof pattern, "%s\\%s", kFlashDirectory, swf) >= int(sizeof pattern)) {
    redText(DEBUG_CHANNEL_GENERAL, "cacheSwf: movie name too long (%zu characters)", std::strlen(swf));
    return;
  }
  removeExtension(pattern, sizeof pattern);
  const size_t length = std::strlen(pattern);
  // The wildcard is appended after the name with its extension removed, in the space still left.
  if (std::snprintf(pattern + length, sizeof pattern - length, "*.tga") >= int(sizeof pattern - length)) {
    redText(DEBUG_CHANNEL_GENERAL, "cacheSwf: movie name too long (%zu characters)", std::strlen(swf));
    return;
  }
  // The asset pattern is added and the cache loaded before the HUD hears the movie name.
  vAddCacheAsset(pattern);
  CScaleformGFx::loadAssetCache();
  sendHudTextEvent(eFlashEvent_CacheSwf, swf);
}

void hudPlayCompletion(bool success) {
  sendHudEvent(success ? eFlashEvent_CompletionSuccess : eFlashEvent_CompletionFail);
}

void hudPlayRhythmCompletion() { sendHudEvent(eFlashEvent_RhythmCompletion); }

void hudPlayCompletionText(const char* text) { sendHudTextEvent(eFlashEvent_CompletionText, text); }

void hudPlayPhoneRing() { sendHudEvent(eFlashEvent_PhoneRing); }

void hudPlayStatusUpdate(EStatusIcon icon, const char* tag, float seconds, EInventoryItem item) {
  // The tag is passed as a pointer. The sound plays after the HUD has handled the event.
  FlashEvent event;
  event.m_eType = eFlashEvent_StatusUpdate;
  event.m_nParam1 = icon;
  event.m_nParam2 = item;
  event.m_fParam1 = seconds;
  event.m_apData[0] = const_cast<char*>(tag ? tag : "");
  sendHudEvent(event);
  soundEventGlobal("Play_UpdateBar");
}

// Tier 1 gives 1 token, tier 2 gives 3, tier 3 gives 5 and any other gives 0, though progress is
// still flagged and the event still sent. Example: 8 tokens at tier 2 become 11, and the event
// carries 11, 3 and 8. Tier 3 in a rhythm level also calls vSetRhythmLevel and saves at once.
void gainToken(int tier) {
  const int amount = tier == eTokenTier_1 ? 1 : tier == eTokenTier_2 ? 3 : tier == eTokenTier_3 ? 5 : 0;
  CPersistData* progress = gPersistentData;
  if (!progress) return;
  const int32_t previous = progress->m_nShineTokenCount;
  // An edited save may hold any count: stop at the largest rather than wrap.
  progress->m_nShineTokenCount = previous > INT32_MAX - amount ? INT32_MAX : previous + amount;
  markProgress();
  if (tier == eTokenTier_3 && currentLevelIsRhythmLevel()) {
    vSetRhythmLevel(*progress, "");
    // The progress flag is cleared just before the save made here.
    if (gSessionData) gSessionData->m_nProgressWrite = 0;
    saveGameManager.saveGame();
  }
  FlashEvent event;
  event.m_eType = eFlashEvent_TokenCount;
  event.m_nParam1 = progress->m_nShineTokenCount;
  event.m_nParam2 = amount;
  event.m_nParam3 = previous;
  sendHudEvent(event);
}

void rumbleController(int player, float seconds) {
  if (!gForceFeedback) return;
  // Always the first player's Remote, whichever player is named.
  const int port = gGameBase ? gGameBase->getPlayerPhysicalControllerPort(0) : 0;
  gForceFeedback->setup(port, 1);
  gForceFeedback->toggle(port, 1.0f, 1.0f, seconds);
}

void setAmbientLight(int red, int green, int blue) {
  if (!gPortalSet) return;
  // Values above 255 are held at 255 before scaling. Example: 51 gives 0.2 and 510 gives 1.0.
  auto unit = [](int v) { return float(v > 255 ? 255 : v) / 255.0f; };
  gPortalSet->setAmbientLight(unit(red), unit(green), unit(blue), 0.0f);
}

// Quests already completed in the session's act show as complete for their speakers, and the act
// is skipped when it is -1. Then every shine-token actor is enabled unless its flag says it was
// collected.
void applySaveGameData() {
  CPersistData* progress = gPersistentData;
  if (!progress) return;
  const int act = gSessionData ? gSessionData->m_nActIndex : -1;
  if (act != -1)
    for (int q = 0; q < kSideQuestCount; ++q)
      if (gQuestLookupTable[q].nAct == act && progress->m_bQuestCompleted[q])
        gFlurbQuestStatus[gQuestLookupTable[q].eSpeaker] = eQuestStatus_QuestComplete;
  if (!gGameBase) return;
  for (CActor* actor = gGameBase->firstActor; actor; actor = actor->nextActor) {
    auto* token = static_cast<CCastObjectSimple*>(CEntity::cast(actor, CCastObjectSimple::registryEntry.nameHash));
    // An id of 0 marks an actor that is not a token. Example: id 100 uses flag 0, and id 50 gives
    // flag -50, so that actor stays enabled.
    if (!token || token->m_nShineTokenID == 0) continue;
    // Tokens 100..249 own the flags 0..149; any other number has no flag and
    // so was never collected.
    const int flag = token->m_nShineTokenID - 100;
    const bool collected = flag >= 0 && flag < kShineTokens && progress->m_bShineTokenClicked[flag];
    token->enable(!collected);
  }
}

void mapSideQuestToLockSkin(int sideQuest, int lockerId) {
  if (!validSideQuest(sideQuest, "mapSideQuestToLockSkin")) return;
  // -1 is accepted to clear a mapping, and larger values must name a wallpaper.
  if (lockerId < -1 || lockerId >= kWallpapers) {
    redText(DEBUG_CHANNEL_GENERAL, "mapSideQuestToLockSkin: locker %d is not one of the %d lockers", lockerId,
            kWallpapers);
    return;
  }
  gLockerSkinTable[sideQuest] = lockerId;
}

void hudSetRhythmIntroBeat(int measure, int beat) { sendHudEvent(eFlashEvent_RhythmIntroBeat, measure, beat); }

void hudSetRhythmOutroBeat(int measure, int beat) { sendHudEvent(eFlashEvent_RhythmOutroBeat, measure, beat); }

void displayRhythmGameAAR() {
  // Nothing happens without a controller. Otherwise the game loop pause call runs before the
  // after-action screen is activated.
  if (!gMenuController || !gMenuController->prepAfterActionReviewScreen()) return;
  if (gGameBase) gGameBase->gameLoopPause(false, false);
  gMenuController->activateMenuSystem();
}

void setInventorySparkleOverride(int item) {
  // Only values strictly between eInventoryNothing and kMaxInventoryItems are kept. Example:
  // kMaxInventoryItems itself resets to nothing.
  gInventorySparkleOverride = item > eInventoryNothing && item < kMaxInventoryItems ? item : eInventoryNothing;
}

void OmbrelGlobals::initClass() {
  // Every table returns to its start state before the natives are exported, so scripts never see
  // values left from an earlier run.
  std::memset(gCharacterMoodTable, 0, sizeof gCharacterMoodTable);
  std::memset(gCharacterHeadShotTable, 0, sizeof gCharacterHeadShotTable);
  std::memset(gFlurbScreenStatusText, 0, sizeof gFlurbScreenStatusText);
  std::memset(gFlurbScreenEmoticon, 0, sizeof gFlurbScreenEmoticon);
  std::memset(gFlurbQuestStatus, 0, sizeof gFlurbQuestStatus);
  for (int32_t& locker : gLockerSkinTable) locker = -1;
  gInventorySparkleOverride = eInventoryNothing;

  // Enums are exported first, since the native declarations below name those enum types and give
  // them defaults.
  exportVocabularyEnums();
  static const struct {
    const char* declaration;
    void (*proxy)(uint8_t*);
  } natives[] = {
      {"EScoreLevel eGetRhythmScoreLevel()", eGetRhythmScoreLevel_proxy},
      {"float fGetRhythmScoreLevel()", fGetRhythmScoreLevel_proxy},
      {"int nGetRhythmResult(int nRhythmIndex)", nGetRhythmResult_proxy},
      {"void setFlurbStatus(EConversationSpeaker eSpeaker, string szDBTag)", setFlurbStatus_proxy},
      {"void setFlurbEmoticon(EConversationSpeaker eSpeaker, EEmoticon eEmot)", setFlurbEmoticon_proxy},
      {"void setFlurbQuest(EConversationSpeaker eSpeaker, EQuestStatus eQuestStatus, "
       "ESideQuest eSideQuest = eSideQuest_None)",
       setFlurbQuest_proxy},
      {"bool isFlurbQuestCompleted(ESideQuest eSideQuest)", isFlurbQuestCompleted_proxy},
      {"void cacheSwf(string szSwf)", cacheSwf_proxy},
      {"void hudPlayCompletion(bool bSuccess)", hudPlayCompletion_proxy},
      {"void hudPlayRhythmCompletion()", hudPlayRhythmCompletion_proxy},
      {"void hudPlayCompletionText(string szText)", hudPlayCompletionText_proxy},
      {"void hudPlayPhoneRing()", hudPlayPhoneRing_proxy},
      {"void hudPlayStatusUpdate(EStatusIcon eStatus, string szDBTag, float fTime = 3.0f, "
       "EInventoryItem eItem = eInventoryNothing)",
       hudPlayStatusUpdate_proxy},
      {"void gainToken(ETokenTier eTokenTier)", gainToken_proxy},
      {"void rumbleController(int nPlayer, float fTime = 1.0f)", rumbleController_proxy},
      {"void setAmbientLight(int red, int green, int blue)", setAmbientLight_proxy},
      {"void applySaveGameData()", applySaveGameData_proxy},
      {"void mapSideQuestToLockSkin(ESideQuest eSideQuest, int nLockerId)", mapSideQuestToLockSkin_proxy},
      {"void hudSetRhythmIntroBeat(int measureIndex, int beatIndex)", hudSetRhythmIntroBeat_proxy},
      {"void hudSetRhythmOutroBeat(int measureIndex, int beatIndex)", hudSetRhythmOutroBeat_proxy},
      {"void displayRhythmGameAAR()", displayRhythmGameAAR_proxy},
      {"void setInventorySparkleOverride(EInventoryItem inventoryItem)", setInventorySparkleOverride_proxy},
  };
  // The count matches the 22 proxies defined in this file, so a native added without its entry
  // fails to compile.
  static_assert(std::size(natives) == 22);
  // Each declaration is exported with its proxy and a null first argument.
  for (const auto& native : natives) VM::exportNativeFunction(nullptr, native.declaration, native.proxy);
}
