// The save file's records, their serialiser and checksum, and the session record.

#include "cast/save_data.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/string_utils.h"
#include "cast/game_state.h"
#include "platform/save_storage.h"
#include "core/thread.h"

// Every slot's records live here; gActiveSaveSlot picks one, and the pointers below follow it.
SSlot gSaveFile[kSaveSlots];
int gActiveSaveSlot = 0;
// Both pointers start at slot 0 to match gActiveSaveSlot; setActiveSlot moves both, resetPointers
// only the first.
CPersistData* gPersistentData = &gSaveFile[0].persistData;
SOptionsData* gSlotOptions = &gSaveFile[0].options;

// The session record behind gSessionData; the two tweak values below override its player count and
// coop flag on every read.
CSessionData sessionData;
CSessionData* gSessionData = &sessionData;
int sGVar_bSessionDataNumPlayers = 1;
bool sGVar_bSessionDataCoop = false;

// Act index i is entry i; vSetCurrentLevel matches a level name's first four characters against
// these, so E2A3 is act 7.
const char* const actLevelTable[kActLevels] = {
    "E1A1.lvl", "E1A2.lvl", "E1A3.lvl", "E1A4.lvl", "E1A5.lvl", "E2A1.lvl", "E2A2.lvl",
    "E2A3.lvl", "E2A4.lvl", "E2A5.lvl", "E3A1.lvl", "E3A2.lvl", "E3A3.lvl", "E3A4.lvl",
    "E3A5.lvl", "E4A1.lvl", "E4A2.lvl", "E4A3.lvl", "E4A4.lvl", "E4A5.lvl"};

namespace {

// Big-endian byte writer and reader over a fixed-size record image.
struct SWriter {
  // Bytes are written big-endian whatever the host, so the image, and the checksum taken over it,
  // is the same everywhere. The buffer must have room for the whole record, since the writer does
  // not track its end.
  uint8_t* p;
  void u32(uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    p += 4;
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void u8(uint8_t v) { *p++ = v; }
  void bytes(const void* source, int count) {
    std::memcpy(p, source, size_t(count));
    p += count;
  }
};

struct SReader {
  const uint8_t* p;
  // Assembles the four bytes most significant first, mirroring SWriter::u32.
  uint32_t u32() {
    const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    p += 4;
    return v;
  }
  int32_t i32() { return int32_t(u32()); }
  uint8_t u8() { return *p++; }
  void bytes(void* out, int count) {
    std::memcpy(out, p, size_t(count));
    p += count;
  }
};

// The field order here is the on-disk layout. readPersist must read exactly the same sequence, and
// the checksum's persist range assumes it. Padding bytes are written as they are held, so they
// enter the checksum too.
void writePersist(SWriter& w, const CPersistData& d) {
  w.i32(d.m_nShineTokenCount);
  w.u8(d.m_bNewGame);
  w.bytes(d.m_bQuestCompleted, kSideQuests);
  w.bytes(d.m_bWallpaperAvailable, kWallpapers);
  w.bytes(d.m_bWallpaperPurchased, kWallpapers);
  w.bytes(d.m_bShineTokenClicked, kShineTokens);
  w.bytes(d.m_bRhythmGameAvailable, kRhythmLevels);
  w.bytes(d.m_bRhythmGamesPurchased, kRhythmLevels);
  w.bytes(d.m_szHighestLevel, kLevelNameBytes);
  w.bytes(d.m_szRhythmLevel, kLevelNameBytes);
  w.bytes(d.m_szWallpaperName, kLevelNameBytes);
  w.bytes(d.m_reserved, 9);
  w.bytes(d.m_padding509, 3);
  // Medals are written as four-byte integers, unlike the one-byte flag arrays.
  for (int32_t medal : d.m_nRhythmGameMedal) w.i32(medal);
  w.bytes(d.m_bTutorialComplete, kTutorialStates);
  w.u8(d.m_bCreditsPlayedOnce);
  w.bytes(d.m_szLastModifiedTimeStamp, kTimeStampBytes);
  w.u8(d.m_padding719);
}

// Mirror of writePersist; a field added to one must go into the other at the same place.
void readPersist(SReader& r, CPersistData& d) {
  d.m_nShineTokenCount = r.i32();
  d.m_bNewGame = r.u8();
  r.bytes(d.m_bQuestCompleted, kSideQuests);
  r.bytes(d.m_bWallpaperAvailable, kWallpapers);
  r.bytes(d.m_bWallpaperPurchased, kWallpapers);
  r.bytes(d.m_bShineTokenClicked, kShineTokens);
  r.bytes(d.m_bRhythmGameAvailable, kRhythmLevels);
  r.bytes(d.m_bRhythmGamesPurchased, kRhythmLevels);
  r.bytes(d.m_szHighestLevel, kLevelNameBytes);
  r.bytes(d.m_szRhythmLevel, kLevelNameBytes);
  r.bytes(d.m_szWallpaperName, kLevelNameBytes);
  r.bytes(d.m_reserved, 9);
  r.bytes(d.m_padding509, 3);
  for (int32_t& medal : d.m_nRhythmGameMedal) medal = r.i32();
  r.bytes(d.m_bTutorialComplete, kTutorialStates);
  d.m_bCreditsPlayedOnce = r.u8();
  r.bytes(d.m_szLastModifiedTimeStamp, kTimeStampBytes);
  d.m_padding719 = r.u8();
}

// Each padding run keeps the four-byte fields on four-byte offsets of the 48-byte options image.
void writeOptions(SWriter& w, const SOptionsData& o) {
  w.i32(o.m_nSetting0);
  w.u8(o.m_bSetting4);
  w.bytes(o.m_padding5, 3);
  w.i32(o.m_nSetting8);
  w.u8(o.m_bShowSubtitles);
  w.u8(o.m_bSetting13);
  w.bytes(o.m_padding14, 2);
  w.i32(o.m_nSetting16);
  w.u8(o.m_bSetting20);
  w.u8(o.m_bSetting21);
  w.u8(o.m_bSetting22);
  w.u8(o.m_padding23);
  w.i32(o.m_nSfxVolume);
  w.i32(o.m_nVoiceVolume);
  w.i32(o.m_nMusicVolume);
  w.u8(o.m_bSetting36);
  w.bytes(o.m_padding37, 3);
  w.i32(o.m_nSetting40);
  w.i32(o.m_nSetting44);
}

// Mirror of writeOptions.
void readOptions(SReader& r, SOptionsData& o) {
  o.m_nSetting0 = r.i32();
  o.m_bSetting4 = r.u8();
  r.bytes(o.m_padding5, 3);
  o.m_nSetting8 = r.i32();
  o.m_bShowSubtitles = r.u8();
  o.m_bSetting13 = r.u8();
  r.bytes(o.m_padding14, 2);
  o.m_nSetting16 = r.i32();
  o.m_bSetting20 = r.u8();
  o.m_bSetting21 = r.u8();
  o.m_bSetting22 = r.u8();
  o.m_padding23 = r.u8();
  o.m_nSfxVolume = r.i32();
  o.m_nVoiceVolume = r.i32();
  o.m_nMusicVolume = r.i32();
  o.m_bSetting36 = r.u8();
  r.bytes(o.m_padding37, 3);
  o.m_nSetting40 = r.i32();
  o.m_nSetting44 = r.i32();
}

// A text field as a string, never reading past the field.
String boundedText(const char* field, int size) {
  // At most kTimeStampBytes characters are read, fewer when size is smaller, stopping at the first
  // zero. The extra byte holds the terminator, so a field filled to its end still gives a
  // terminated string.
  char copy[kTimeStampBytes + 1];
  const size_t length = strnlen(field, size_t(size) < sizeof copy - 1 ? size_t(size) : sizeof copy - 1);
  std::memcpy(copy, field, length);
  copy[length] = 0;
  String text;
  text = copy;
  return text;
}

}  // namespace

// ---- progress record ------------------------------------------------------------------------

CPersistData::CPersistData() {
  // Each slot's record runs this while gSaveFile is built; resetPointers aims gPersistentData at
  // the active slot's record, not necessarily at this one.
  resetPointers();
  resetData();
}

void CPersistData::resetPointers() {
  gPersistentData = &gSaveFile[gActiveSaveSlot].persistData;
  refreshPersistDataReference();
}

void CPersistData::resetData() {
  m_nShineTokenCount = 0;
  // Marks the record as never saved; vStampSaveTime clears the mark.
  m_bNewGame = 1;
  std::memset(m_bQuestCompleted, 0, sizeof m_bQuestCompleted);
  std::memset(m_bWallpaperAvailable, 0, sizeof m_bWallpaperAvailable);
  std::memset(m_bWallpaperPurchased, 0, sizeof m_bWallpaperPurchased);
  // Wallpaper 0 starts both available and bought.
  m_bWallpaperAvailable[0] = m_bWallpaperPurchased[0] = 1;
  std::memset(m_bShineTokenClicked, 0, sizeof m_bShineTokenClicked);
  std::memset(m_bRhythmGameAvailable, 0, sizeof m_bRhythmGameAvailable);
  std::memset(m_bRhythmGamesPurchased, 0, sizeof m_bRhythmGamesPurchased);
  // Text fields are zeroed before the copy so the bytes after the name are zero, keeping the
  // written image and its checksum equal for equal records.
  std::memset(m_szHighestLevel, 0, sizeof m_szHighestLevel);
  // A new game's highest level is entry 0 of actLevelTable.
  std::strcpy(m_szHighestLevel, "E1A1.lvl");
  std::memset(m_szRhythmLevel, 0, sizeof m_szRhythmLevel);
  std::memset(m_szWallpaperName, 0, sizeof m_szWallpaperName);
  std::strcpy(m_szWallpaperName, "skin_0");
  std::memset(m_reserved, 0, sizeof m_reserved);
  std::memset(m_nRhythmGameMedal, 0, sizeof m_nRhythmGameMedal);
  std::memset(m_bTutorialComplete, 0, sizeof m_bTutorialComplete);
  m_bCreditsPlayedOnce = 0;
  std::memset(m_szLastModifiedTimeStamp, 0, sizeof m_szLastModifiedTimeStamp);
}

// Read with a bound, since a field loaded from disk may fill its bytes without a terminator.
String CPersistData::szGetCurrentWallpaperName() const { return boundedText(m_szWallpaperName, kLevelNameBytes); }

// Out-of-range states read as not complete, and vSetTutorialComplete ignores them.
bool CPersistData::bGetTutorialComplete(int state) const {
  return state >= 0 && state < kTutorialStates && m_bTutorialComplete[state] != 0;
}

void CPersistData::vSetTutorialComplete(int state, bool complete) {
  if (state >= 0 && state < kTutorialStates) m_bTutorialComplete[state] = complete ? 1 : 0;
}

void CPersistData::vStampSaveTime(const std::tm& now) {
  // The year has two digits: tm_year counts from 1900, and the modulo drops the century.
  const int year = (now.tm_year + 1900) % 100;
  const int month = now.tm_mon + 1;
  char text[kTimeStampBytes];
  // North American builds put the month first and others the day; both give 19 characters, two
  // digits per part.
  if (bIsNorthAmericanBuild())
    std::snprintf(text, sizeof text, "%02d/%02d/%02d - %02d:%02d:%02d", month, now.tm_mday, year, now.tm_hour,
                  now.tm_min, now.tm_sec);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%02d - %02d:%02d:%02d", now.tm_mday, month, year, now.tm_hour,
                  now.tm_min, now.tm_sec);
  // The text is ASCII, so it is its own UTF-8 form.
  std::memset(m_szLastModifiedTimeStamp, 0, sizeof m_szLastModifiedTimeStamp);
  // snprintf leaves at most kTimeStampBytes - 1 characters, so with the field zeroed first the
  // stamp stays terminated.
  std::memcpy(m_szLastModifiedTimeStamp, text, std::strlen(text));
  // A stamped record counts as saved, no longer a new game.
  m_bNewGame = 0;
}

// ---- options --------------------------------------------------------------------------------

void SOptionsData::reset() {
  m_nSetting0 = 1;
  m_bSetting4 = 0;
  m_nSetting8 = 13;
  // Subtitles default to off in North American builds and on elsewhere; the three volumes start at
  // 10.
  m_bShowSubtitles = bIsNorthAmericanBuild() ? 0 : 1;
  m_bSetting13 = 1;
  m_nSetting16 = 1;
  m_bSetting20 = m_bSetting21 = m_bSetting22 = 1;
  m_nSfxVolume = m_nVoiceVolume = m_nMusicVolume = 10;
  m_bSetting36 = 1;
  m_nSetting40 = 0;
  m_nSetting44 = 1;
}

// ---- slots ----------------------------------------------------------------------------------

SSlot::SSlot() { options.reset(); }

// Returns the slot to a fresh game: progress and options are reset, the version is set, the flags
// are cleared and a creation date is taken from the clock. The checksum is computed last so it
// covers all of these.
void SSlot::reset() {
  persistData.resetData();
  options.reset();
  version = kSaveVersion;
  byteFlag = corruptMark = byte53 = 0;
  std::tm now{};
  getDateTime(now);
  // Stored in std::tm field order, seconds first; tm_year and tm_mon keep their raw offsets from
  // 1900 and 0.
  const int date[9] = {now.tm_sec, now.tm_min, now.tm_hour, now.tm_mday, now.tm_mon,
                       now.tm_year, now.tm_wday, now.tm_yday, now.tm_isdst};
  for (int i = 0; i < 9; ++i) creationDate[i] = date[i];
  checksum = computeChecksum();
}

// The slot image puts version at 0, checksum at 4, the flag bytes at 8 and 9, and the creation
// date at 12..47. Then come 48, 52, 53, padding and a 36-byte block from 56, followed by the
// progress and options records. read must follow the same order.
void SSlot::write(uint8_t* out) const {
  SWriter w{out};
  w.u32(version);
  w.u32(checksum);
  w.u8(byteFlag);
  w.u8(corruptMark);
  w.bytes(padding10, 2);
  for (int32_t v : creationDate) w.i32(v);
  w.u32(value48);
  w.u8(byte52);
  w.u8(byte53);
  w.bytes(padding54, 2);
  w.bytes(block56, 36);
  writePersist(w, persistData);
  writeOptions(w, options);
}

// Mirror of write; version and checksum are loaded as stored, without checking either.
void SSlot::read(const uint8_t* in) {
  SReader r{in};
  version = r.u32();
  checksum = r.u32();
  byteFlag = r.u8();
  corruptMark = r.u8();
  r.bytes(padding10, 2);
  for (int32_t& v : creationDate) v = r.i32();
  value48 = r.u32();
  byte52 = r.u8();
  byte53 = r.u8();
  r.bytes(padding54, 2);
  r.bytes(block56, 36);
  readPersist(r, persistData);
  readOptions(r, options);
}

uint32_t SSlot::computeChecksum() const {
  // The checksum is taken over the serialised image rather than the structure, so host layout and
  // byte order do not change it.
  uint8_t image[kSlotBytes];
  write(image);
  static constexpr struct {
    int offset, count;
  } kCovered[] = {{0, 4}, {8, 1}, {9, 1}, {12, 36}, {48, 4}, {52, 1}, {53, 1}, {56, 36},
                  {kPersistDataOffset, kPersistDataBytes}, {kOptionsOffset, kOptionsBytes}};
  SConsoleSaveFileCrc crc;
  crc.begin();
  for (const auto& range : kCovered) crc.update(image + range.offset, range.count);
  crc.end();
  return crc.value;
}

void writeSaveImage(uint8_t* out) {
  // Slot i goes at i times kSlotBytes, so out must hold kSaveSlots slots.
  for (int i = 0; i < kSaveSlots; ++i) gSaveFile[i].write(out + i * kSlotBytes);
}

bool readSaveImage(const uint8_t* in, int size) {
  // Any size other than exactly kSaveFileBytes is refused with every slot untouched. Otherwise
  // each slot is loaded in place, overwriting the records the global pointers aim at.
  if (!in || size != kSaveFileBytes) return false;
  for (int i = 0; i < kSaveSlots; ++i) gSaveFile[i].read(in + i * kSlotBytes);
  return true;
}

// Null for a slot outside 0..kSaveSlots-1.
SSlot* CSaveGame::getSlotData(int slot) { return slot >= 0 && slot < kSaveSlots ? &gSaveFile[slot] : nullptr; }

void CSaveGame::setActiveSlot(int slot) {
  // An out-of-range slot is ignored, leaving the active slot and both pointers as they were.
  if (slot < 0 || slot >= kSaveSlots) return;
  gActiveSaveSlot = slot;
  gPersistentData = &gSaveFile[slot].persistData;
  gSlotOptions = &gSaveFile[slot].options;
  refreshPersistDataReference();
}

void CSaveGame::getSaveFileName(char* out, int size) {
  // The base name, the save version as a number, then the extension; snprintf cuts the result to
  // size.
  std::snprintf(out, size_t(size), "%s%d%s", kSaveFileBaseName, int(kSaveVersion), kSaveFileExtension);
}

// ---- session --------------------------------------------------------------------------------

void CSessionData::init() {
  *this = CSessionData();
  // The tweak values are reset too; otherwise the next getNumPlayers and isCoop would copy stale
  // ones back.
  sGVar_bSessionDataNumPlayers = 1;
  sGVar_bSessionDataCoop = false;
}

void CSessionData::vSetCurrentLevel(const char* level) {
  // A null name is stored as empty and gives act -1.
  if (!level) level = "";
  // 63 characters and the terminator: a 64-character name would leave the field unterminated.
  std::snprintf(m_szCurrentLevel, sizeof m_szCurrentLevel, "%s", level);
  m_nActIndex = -1;
  for (int i = 0; i < kActLevels; ++i)
    if (__qel_strnicmp(actLevelTable[i], level, 4) == 0 && std::strlen(level) >= 4) {
      m_nActIndex = i;
      break;
    }
}

int CSessionData::getNumPlayers() {
  // The tweak value wins: the member is overwritten from it on each read, so a change in the
  // developer table shows up here. setNumPlayers keeps both equal.
  if (m_nNumPlayers != sGVar_bSessionDataNumPlayers) m_nNumPlayers = sGVar_bSessionDataNumPlayers;
  return m_nNumPlayers;
}

void CSessionData::setNumPlayers(int players) { m_nNumPlayers = sGVar_bSessionDataNumPlayers = players; }

bool CSessionData::isCoop() {
  // Same rule as the player count: the tweak flag overrides the member on each read.
  if ((m_bCoop != 0) != sGVar_bSessionDataCoop) m_bCoop = sGVar_bSessionDataCoop ? 1 : 0;
  return m_bCoop != 0;
}

void CSessionData::setCoop(bool coop) {
  m_bCoop = coop ? 1 : 0;
  sGVar_bSessionDataCoop = coop;
}

// ---- the rhythm level of the progress record --------------------------------------------------

namespace {

// Index in the availability table of each named rhythm level; "rhythm_zelka.lvl"
// also opens entry 11, its hard counterpart, which has no name of its own.
constexpr struct {
  const char* name;
  // Index into m_bRhythmGameAvailable.
  int entry;
} kRhythmLevelNames[] = {
    {"rhythm_dovan.lvl", 0},      {"rhythm_brack.lvl", 1},         {"rhythm_pim.lvl", 2},
    {"rhythm_zelka.lvl", 3},      {"rhythm_klem.lvl", 4},          {"rhythm_mardrake.lvl", 5},
    {"rhythm_tebbel.lvl", 6},     {"rhythm_velsa.lvl", 7},         {"rhythm_harddovan.lvl", 8},
    {"rhythm_hardbrack.lvl", 9},  {"rhythm_hardpim.lvl", 10},      {"rhythm_hardklem.lvl", 12},
    {"rhythm_hardmardrake.lvl", 13}, {"rhythm_hardtebbel.lvl", 14}, {"rhythm_hardvelsa.lvl", 15}};
// Opened only together with rhythm_zelka.lvl.
constexpr int kZelkaHardEntry = 11;

}  // namespace

void vSetRhythmLevel(CPersistData& data, const char* name) {
  // The name is stored cut to the field and lower-cased, so the exact lookup below accepts any
  // case. For example, Rhythm_Zelka.lvl becomes rhythm_zelka.lvl and opens entries 3 and 11.
  std::snprintf(data.m_szRhythmLevel, sizeof data.m_szRhythmLevel, "%s", name ? name : "");
  for (char* c = data.m_szRhythmLevel; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
  // A name missing from the table is still stored, but it opens nothing and asks for no progress
  // write.
  for (const auto& level : kRhythmLevelNames) {
    if (std::strcmp(data.m_szRhythmLevel, level.name) != 0) continue;
    data.m_bRhythmGameAvailable[level.entry] = 1;
    if (level.entry == 3) data.m_bRhythmGameAvailable[kZelkaHardEntry] = 1;
    // Flags the session for a progress write; skipped when there is no session record.
    if (gSessionData) gSessionData->m_nProgressWrite = 1;
    return;
  }
}
