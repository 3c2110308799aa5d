#pragma once
// The save file GAME4.SAV and the records inside it, plus the session record.
//
// The file is 2,580 bytes: three 860-byte slots, slot 0 first, every integer
// big-endian. On this host the slots are records with named members; the
// image is written and read field by field (writeSaveImage / readSaveImage),
// and this serialiser is the one writer of the file. Padding bytes are kept
// as read (0 in new slots) so that an image read and written again is the
// same, byte for byte.
//
// Slot layout (byte offsets; * = fed to the checksum, in this order):
//     0*  4 version (4)               4   4 checksum of the slot
//     8*  1 byte flag                 9*  1 corrupt mark
//    10   2 padding                  12* 36 creation date: nine int32 (second,
//                                            minute, hour, day, month 0..11, years
//                                            since 1900, weekday, day of year, DST)
//    48*  4 value (kept)             52*  1 byte (kept)     53* 1 byte
//    54   2 padding                  56* 36 block (kept)
//    92*720 progress record          812*48 options
// Progress record (offsets within it):
//     0 int32 tokens   4 new game   5 quests[37]   42 wallpapers available[42]
//    84 wallpapers purchased[42]   126 tokens clicked[150]   276 rhythm available[16]
//   292 rhythm purchased[16]   308 highest level[64]   372 rhythm level[64]
//   436 wallpaper name[64]   500 reserved[9]   509 padding[3]
//   512 int32 medals[16]   576 tutorial complete[14]   590 credits played
//   591 last save time stamp[128] (UTF-8)   719 padding
// Options (offsets within it): 0 int32, 4 byte, 5 pad[3], 8 int32, 12 show
// subtitles, 13 byte, 14 pad[2], 16 int32, 20/21/22 bytes, 23 pad,
// 24/28/32 int32 volumes 0..10 (effects, voice, music), 36 byte, 37 pad[3],
// 40 int32, 44 int32.
//
// Text fields are stored as their bytes; readers take them bounded by the
// field (no terminator assumed). Values used as indexes (medals, enums) are
// clamped where they are used: a file passes its checksum after any edit.

#include <cstdint>
#include <ctime>

#include "core/ql_string.h"

inline constexpr uint32_t kSaveVersion = 4;
inline constexpr int kSaveSlots = 3;
inline constexpr int kSlotBytes = 860;
inline constexpr int kSaveFileBytes = kSaveSlots * kSlotBytes;   // 2,580
inline constexpr int kPersistDataOffset = 92;
inline constexpr int kPersistDataBytes = 720;
inline constexpr int kOptionsOffset = 812;
inline constexpr int kOptionsBytes = 48;
inline constexpr const char kSaveFileBaseName[] = "GAME";
inline constexpr const char kSaveFileExtension[] = ".SAV";

inline constexpr int kSideQuests = 37;
inline constexpr int kWallpapers = 42;
inline constexpr int kShineTokens = 150;
inline constexpr int kRhythmLevels = 16;
inline constexpr int kTutorialStates = 14;
inline constexpr int kLevelNameBytes = 64;
inline constexpr int kTimeStampBytes = 128;
inline constexpr int kActLevels = 20;

class CPersistData {
public:
  CPersistData();                 // points gPersistentData at the active slot, then resetData
  void resetData();               // the new-slot values; padding untouched
  void init() {}
  void kill() {}
  static void resetPointers();    // gPersistentData from the active slot index
  static void initClass();        // the script class, "@CPersistData gPersistData0" and its natives

  String szGetCurrentWallpaperName() const;             // bounded by the field
  bool bGetTutorialComplete(int state) const;           // false outside 0..13
  void vSetTutorialComplete(int state, bool complete);  // ignored outside 0..13
  bool bDidCreditsPlayOnce() const { return m_bCreditsPlayedOnce != 0; }
  // The save's time stamp: "%02d/%02d/%02d - %02d:%02d:%02d", month first in
  // the North-American build, day first otherwise; then not a new game.
  void vStampSaveTime(const std::tm& now);

  int32_t m_nShineTokenCount;
  uint8_t m_bNewGame;
  uint8_t m_bQuestCompleted[kSideQuests];
  uint8_t m_bWallpaperAvailable[kWallpapers];
  uint8_t m_bWallpaperPurchased[kWallpapers];
  uint8_t m_bShineTokenClicked[kShineTokens];
  uint8_t m_bRhythmGameAvailable[kRhythmLevels];
  uint8_t m_bRhythmGamesPurchased[kRhythmLevels];
  char m_szHighestLevel[kLevelNameBytes];
  char m_szRhythmLevel[kLevelNameBytes];
  char m_szWallpaperName[kLevelNameBytes];
  uint8_t m_reserved[9];
  uint8_t m_padding509[3] = {};
  int32_t m_nRhythmGameMedal[kRhythmLevels];
  uint8_t m_bTutorialComplete[kTutorialStates];
  uint8_t m_bCreditsPlayedOnce;
  char m_szLastModifiedTimeStamp[kTimeStampBytes];
  uint8_t m_padding719 = 0;
};

struct SOptionsData {
  void reset();   // the defaults (subtitles by region); padding untouched

  int32_t m_nSetting0;
  uint8_t m_bSetting4;
  uint8_t m_padding5[3] = {};
  int32_t m_nSetting8;
  uint8_t m_bShowSubtitles;
  uint8_t m_bSetting13;
  uint8_t m_padding14[2] = {};
  int32_t m_nSetting16;
  uint8_t m_bSetting20, m_bSetting21, m_bSetting22;
  uint8_t m_padding23 = 0;
  int32_t m_nSfxVolume;     // 0..10, sound channel 0
  int32_t m_nVoiceVolume;   // 0..10, sound channel 1
  int32_t m_nMusicVolume;   // 0..10, sound channel 2
  uint8_t m_bSetting36;
  uint8_t m_padding37[3] = {};
  int32_t m_nSetting40;
  int32_t m_nSetting44;
};

struct SSlot {
  SSlot();                        // version 4, bytes 8 and 9 clear, new records
  void reset();                   // new records, version 4, bytes 8, 9, 53 clear, date now, checksum
  uint32_t computeChecksum() const;   // over the serialised covered bytes
  bool isGood() const { return version == kSaveVersion && checksum == computeChecksum(); }
  void write(uint8_t* out) const;     // kSlotBytes bytes
  void read(const uint8_t* in);       // kSlotBytes bytes

  uint32_t version = kSaveVersion;
  uint32_t checksum = 0;
  uint8_t byteFlag = 0;
  uint8_t corruptMark = 0;
  uint8_t padding10[2] = {};
  int32_t creationDate[9] = {};
  uint32_t value48 = 0;
  uint8_t byte52 = 0;
  uint8_t byte53 = 0;
  uint8_t padding54[2] = {};
  uint8_t block56[36] = {};
  CPersistData persistData;
  SOptionsData options;
};

extern SSlot gSaveFile[kSaveSlots];
extern CPersistData* gPersistentData;   // the active slot's progress record
extern SOptionsData* gSlotOptions;      // the active slot's options
extern int gActiveSaveSlot;             // 0..2
void refreshPersistDataReference();     // keeps the script global on the active slot

// The file image: all three slots (kSaveFileBytes bytes).
void writeSaveImage(uint8_t* out);
// False, with nothing read, for an image that is not kSaveFileBytes long.
bool readSaveImage(const uint8_t* in, int size);

// Records the rhythm level the level chain goes to (lower case) and opens it
// in the availability table when it is one of the named rhythm levels.
void vSetRhythmLevel(CPersistData& data, const char* name);

class CGameDialogBox;
class SM_SaveSystem_Wii;

// The save manager's platform-neutral half; the state machine and the
// storage work are CSaveGame_Wii's (ui/save_manager.h).
class CSaveGame {
public:
  virtual ~CSaveGame() = default;
  virtual void init() {}
  virtual void process(float seconds);    // one step of the state machine
  virtual void checkSystemStatus() {}
  void kill();                            // frees the banner and icon images

  static SSlot* getSlotData(int slot);    // null outside 0..2
  static void setActiveSlot(int slot);    // moves the two pointers; other values ignored
  static int nGetSaveFileBytes() { return kSaveFileBytes; }
  static void getSaveFileName(char* out, int size);   // "GAME4.SAV"
  void vGetSaveFileName(char* out, int size) { getSaveFileName(out, size); }

  // Stamps the active record and asks the machine for a save; a request made
  // while a save runs is kept (one) and sent once the machine is ready again.
  void saveGame();
  bool isSaveInProgress() const;
  // Serialises the slots here, on the calling thread, and writes that image
  // on a save thread. False when there is no device, saving is disabled, the
  // save file may not be written (m_bMayWriteSaveFile), a save runs or the
  // thread cannot start. Every write of the save file starts here.
  bool bStartSaveThread(String& error, bool flag);
  // False when the read fails or a slot fails its check; the file may be
  // written afterwards only when this read succeeded. m_nLoadResult keeps
  // the load's program code (kStorage*).
  bool bBlockingLoad(String& error);
  void createSaveDialog(const char* title, const char* body);
  void vHandleDialogCallback(int returnCode);

  CGameDialogBox* m_pDialogBox = nullptr;   // the open storage dialog
  int32_t m_nDialogChoice = 0;              // the last answer's code, 0 while none
  SM_SaveSystem_Wii* m_pStateMachine = nullptr;
  bool m_bSavingEnabled = true;
  // Whether the save file may be written over: in this run it was read, or
  // the memory said at the start that there is none, or the player chose to
  // delete it. A file the game never read holds progress it would lose.
  bool m_bMayWriteSaveFile = false;
  // The last load's program code: 0 read and every slot good; -7 the file
  // was read and found wrong (or the memory called its data corrupt); any
  // other code, the file was not read at all.
  int m_nLoadResult = 0;
  uint8_t m_bSaveRequestFlag = 0;           // cleared by every save request
  bool m_bDialogsSuppressed = false;        // the states' preset choices apply
  bool m_bSavePending = false;              // a request arrived while a save ran
  uint8_t m_nBadSlotMask = 0;               // bit i: slot i failed its check at the last load
  uint8_t m_aSnapshot[kSaveFileBytes] = {};   // the image the save thread writes
};

// The session record: not saved. 92 bytes in scripts' view:
//   0 players   4 int32   8 coop   9 level name[64]   76 act index
//  80 int32   84 progress-write flag   88 byte
class CSessionData {
public:
  void init();
  void kill() {}
  static void initClass();   // the script class, "@CSessionData gSessionData", natives and tweak variables

  // Keeps 63 characters and the terminator; the act index is the first act
  // level whose first 4 characters match (any case), else -1.
  void vSetCurrentLevel(const char* level);
  // The getters take the developer menu's value first when it differs.
  int getNumPlayers();
  void setNumPlayers(int players);
  bool isCoop();
  void setCoop(bool coop);

  int32_t m_nNumPlayers = 1;
  int32_t m_nField4 = 0;
  uint8_t m_bCoop = 0;
  char m_szCurrentLevel[kLevelNameBytes] = "";
  int32_t m_nActIndex = -1;
  int32_t m_nField80 = -1;
  int32_t m_nProgressWrite = 0;
  uint8_t m_nField88 = 0;
};

extern CSessionData sessionData;
extern CSessionData* gSessionData;
extern int sGVar_bSessionDataNumPlayers;   // "Num Players", 1..2
extern bool sGVar_bSessionDataCoop;        // "Coop"
extern const char* const actLevelTable[kActLevels];
