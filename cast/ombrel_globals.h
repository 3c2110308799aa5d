#pragma once
// OmbrelGlobals: the script pseudo-class of the game's own vocabulary. Its
// initClass exports the vocabulary's enums (cast/script_vocabulary.h) and 22
// natives, all free functions, through which level scripts drive the HUD
// (banners, status updates, phone ring, rhythm beats), award shine tokens,
// set the Flurb screen's per-speaker state, rumble the Remote, set the ambient
// light and apply the saved progress to a level.
//
// The module also owns the per-speaker tables the HUD and the Flurb screen
// read, the ordered level list, the inventory property rows and the builder
// of headshot icon names. Every table indexed by a script value checks it:
// a value outside the table is ignored with a debug line.
//
// HUD requests are FlashEvent records handed to the overlay's HUD container.
// Main thread only.

#include <cstdint>

#include "core/ql_string.h"
#include "core/qlarray.h"
#include "cast/script_vocabulary.h"

struct FlashEvent;

class OmbrelGlobals {
public:
  // Clears the per-speaker tables and sets every locker entry to -1, then
  // exports the enums and the natives. The tables keep their contents across
  // levels afterwards.
  static void initClass();
};

inline constexpr int kSpeakerCount = eConversationSpeaker_Total;   // 26
inline constexpr int kSideQuestCount = eSideQuest_MAX;             // 37
inline constexpr int kFlurbStatusTextBytes = 256;                  // 255 characters and the terminator
inline constexpr int kInventorySlotCount = 7;
inline constexpr int kOrderedLevelCount = 39;
inline constexpr int kHeadshotIconBytes = 128;                     // enough for every speaker, mood and variant

// What nGetRhythmResult answers (scripts see the numbers).
enum ERhythmResult : int32_t { eRhythmResult_Unknown = 0, eRhythmResult_Passed = 1, eRhythmResult_Failed = 2 };

struct SInventorySlot {
  int32_t m_nCount;    // pieces shown
  int32_t m_eItem;     // EInventoryItem
  bool m_bFocused;     // the movie's list focus is on it
  bool m_bSparkle;     // highlighted
};

struct SQuestLookup {
  int32_t nAct;        // act index 0..19
  int32_t eSpeaker;    // EConversationSpeaker of the quest giver
};

struct SInventoryProp {
  const char* szNameTag;      // text tag of the item's name
  const char* szIconSwf;      // icon movie in the folder "flash"
  const char* szExamineTag;   // text tag of the examine text
};

// ---- module tables (one entry per speaker value 0..25 where so sized) ----
extern int32_t gCharacterMoodTable[kSpeakerCount];       // EMood
extern int32_t gCharacterHeadShotTable[kSpeakerCount];   // EHeadShotVariants
extern char gFlurbScreenStatusText[kSpeakerCount][kFlurbStatusTextBytes];   // text tags
extern int32_t gFlurbScreenEmoticon[kSpeakerCount];      // EEmoticon
extern int32_t gFlurbQuestStatus[kSpeakerCount];         // EQuestStatus
extern int32_t gLockerSkinTable[kSideQuestCount];        // locker id 0..41 per side quest, -1 none
extern int32_t gInventorySparkleOverride;                // EInventoryItem, 0 none
extern SInventorySlot gInventorySlots[kInventorySlotCount];
extern Array<FastString> gStatusLookupTable;             // statuses the Flurb screen has shown
extern const SQuestLookup gQuestLookupTable[kSideQuestCount];
extern const char* const gOrderedLevelFileNames[kOrderedLevelCount];
extern const SInventoryProp gInventoryProps[kMaxInventoryItems];

// ---- helpers ----
// The first entry of the ordered list holding the name (any case); -1 for
// none and for a null or empty name.
int nGetLevelIndex(const char* name);
// The headshot icon name of a speaker, lower case, into out (outSize bytes,
// cut to fit, always terminated when outSize > 0). Empty for speaker 14 and
// for values outside 0..25 (those with a debug line).
void vGetHeadshotIcon(char* out, int outSize, int speaker, bool neutralMood, bool ignoreTalking, bool noVariant);

// The overlay's HUD container takes the event (nothing without a container).
void sendHudEvent(const FlashEvent& event);

// ---- the natives' work, for game code as well ----
int32_t eGetRhythmScoreLevel();                  // EScoreLevel
float fGetRhythmScoreLevel();                    // 0..1
// How the active save slot left a rhythm level (rhythm index 0..15): passed
// when the slot holds a medal on it, else failed when its last one-player
// review in this run gave none, else not known (a save continued in a new
// run, whose failure the save does not keep). Not known outside 0..15.
int32_t nGetRhythmResult(int rhythmIndex);       // ERhythmResult
// The active slot's one-player review of the level: a medal or none.
void vRecordRhythmResult(int rhythmIndex, bool passed);
void setFlurbStatus(int speaker, const char* tag);   // the tag cut to 255 characters
void setFlurbEmoticon(int speaker, int emoticon);
void setFlurbQuest(int speaker, int status, int sideQuest);
bool isFlurbQuestCompleted(int sideQuest);       // false outside 0..36
void cacheSwf(const char* swf);                  // only "inventoryicon_*" names
void hudPlayCompletion(bool success);
void hudPlayRhythmCompletion();
void hudPlayCompletionText(const char* text);
void hudPlayPhoneRing();
// The tag is read by the HUD during the call only.
void hudPlayStatusUpdate(EStatusIcon icon, const char* tag, float seconds = 3.0f,
                         EInventoryItem item = eInventoryNothing);
void gainToken(int tier);                        // ETokenTier
void rumbleController(int player, float seconds = 1.0f);
void setAmbientLight(int red, int green, int blue);   // 0..255 each; above 255 counts as 255
void applySaveGameData();
void mapSideQuestToLockSkin(int sideQuest, int lockerId);
void hudSetRhythmIntroBeat(int measure, int beat);
void hudSetRhythmOutroBeat(int measure, int beat);
void displayRhythmGameAAR();
void setInventorySparkleOverride(int item);      // 1..158, anything else clears it
