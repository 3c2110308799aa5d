// The save image: layout byte for byte, checksum coverage, round trips,
// region defaults and dates, the session record and the two script classes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../framework/vm_test_util.h"
#include "core/tweak_table.h"
#include "framework/script_frame.h"
#include "game/game.h"
#include "cast/save_data.h"

using VM = VelmorVirtualMachine;

namespace {

// Puts every slot back as the program starts it, and slot 0 active.
class SaveFile : public ::testing::Test {
protected:
  // Restoring on both sides keeps the global slots from leaking between tests.
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }

public:
  static void restore() {
    // A default-constructed slot, then slot 0 active, which points gPersistentData and
    // gSlotOptions at slot 0.
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
  }
};

// Writes v big-endian. putBE(b, 0, 4) gives the bytes 00 00 00 04.
void putBE(std::vector<uint8_t>& b, int at, uint32_t v) {
  b[size_t(at)] = uint8_t(v >> 24), b[size_t(at + 1)] = uint8_t(v >> 16), b[size_t(at + 2)] = uint8_t(v >> 8),
  b[size_t(at + 3)] = uint8_t(v);
}

// CRC-32, polynomial 0x04C11DB7, MSB first, initial 0, no final step.
uint32_t referenceCrc(const std::vector<uint8_t>& slot) {
  uint32_t crc = 0;
  for (int i = 0; i < kSlotBytes; ++i) {
    // Skips the checksum field at bytes 4 to 7 and the padding at 10, 11, 54 and 55. Because of
    // this skip, the checksum can be computed before the field is filled in.
    if ((i >= 4 && i < 8) || i == 10 || i == 11 || i == 54 || i == 55) continue;
    // Each byte enters the top of the register, then takes eight shift steps. The byte 0x01
    // becomes 0x01000000. Seven shifts bring it to 0x80000000, and the eighth, with the top bit
    // set, gives 0x04C11DB7.
    crc ^= uint32_t(slot[size_t(i)]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

std::vector<uint8_t> slotImage(const SSlot& slot) {
  std::vector<uint8_t> b(kSlotBytes);
  slot.write(b.data());
  return b;
}

TEST_F(SaveFile, NewSlotIsByteForByteTheLayout) {
  SSlot slot;
  slot.reset();
  // Nine date ints, stored big-endian from byte 12 onward, each 4 bytes wide.
  const int date[9] = {5, 4, 3, 14, 11, 126, 1, 347, 0};
  std::memcpy(slot.creationDate, date, sizeof date);
  slot.checksum = slot.computeChecksum();

  // Starts from all zeros and sets only the fields a reset slot makes non-zero, so any stray byte
  // breaks the comparison.
  std::vector<uint8_t> want(kSlotBytes, 0);
  // The version, 4, occupies bytes 0 to 3.
  putBE(want, 0, 4);
  for (int i = 0; i < 9; ++i) putBE(want, 12 + 4 * i, uint32_t(date[i]));
  const int p = kPersistDataOffset;
  want[p + 4] = 1;          // new game
  want[p + 42] = 1;         // wallpaper 0 available
  want[p + 84] = 1;         // and purchased
  std::memcpy(&want[p + 308], "E1A1.lvl", 8);
  std::memcpy(&want[p + 436], "skin_0", 6);
  const int o = kOptionsOffset;
  putBE(want, o + 0, 1);
  putBE(want, o + 8, 13);
  want[o + 12] = 1;         // subtitles: not the North-American build (no game object)
  want[o + 13] = 1;
  putBE(want, o + 16, 1);
  want[o + 20] = want[o + 21] = want[o + 22] = 1;
  putBE(want, o + 24, 10);
  putBE(want, o + 28, 10);
  putBE(want, o + 32, 10);
  want[o + 36] = 1;
  putBE(want, o + 44, 1);
  // Bytes 4 to 7 are still zero here, but the CRC skips them, so the stored result is the true
  // checksum.
  putBE(want, 4, referenceCrc(want));

  EXPECT_EQ(slotImage(slot), want);
  EXPECT_TRUE(slot.isGood());
  char name[16];
  CSaveGame::getSaveFileName(name, sizeof name);
  EXPECT_STREQ(name, "GAME4.SAV");
  // Three slots of 860 bytes give 2580.
  EXPECT_EQ(CSaveGame::nGetSaveFileBytes(), 2580);
}

TEST_F(SaveFile, ImagesRoundTripWithTheirPadding) {
  // A fixed seed makes the random image the same on every run.
  std::mt19937 random(65);
  std::vector<uint8_t> image(kSaveFileBytes);
  for (uint8_t& b : image) b = uint8_t(random());
  // Reading keeps every byte, including the padding and checksums that do not match, so writing
  // the image back gives it unchanged.
  ASSERT_TRUE(readSaveImage(image.data(), kSaveFileBytes));
  std::vector<uint8_t> again(kSaveFileBytes);
  writeSaveImage(again.data());
  EXPECT_EQ(again, image);
  // Slot 1 begins at byte 860, and its version is read big-endian from there.
  EXPECT_EQ(gSaveFile[1].version, uint32_t(image[860]) << 24 | uint32_t(image[861]) << 16 |
                                      uint32_t(image[862]) << 8 | image[863]);

  // A buffer one byte short, or a null buffer, is refused.
  EXPECT_FALSE(readSaveImage(image.data(), kSaveFileBytes - 1));
  EXPECT_FALSE(readSaveImage(nullptr, kSaveFileBytes));
}

TEST_F(SaveFile, EveryCoveredByteGuardsTheSlotAndPaddingDoesNot) {
  gSaveFile[2].reset();
  const std::vector<uint8_t> good = slotImage(gSaveFile[2]);
  for (int i = 0; i < kSlotBytes; ++i) {
    std::vector<uint8_t> bad = good;
    // Flipping one bit in any covered byte, including the version or the checksum itself, makes
    // the slot bad. Only the four skipped padding bytes leave it good.
    bad[size_t(i)] ^= 0x10;
    SSlot slot;
    slot.read(bad.data());
    const bool padding = i == 10 || i == 11 || i == 54 || i == 55;
    EXPECT_EQ(slot.isGood(), padding) << "byte " << i;
  }
  // Padding inside the records is covered: it is fed as it lies.
  SSlot slot = gSaveFile[2];
  // This padding lies inside a record, so the checksum reads it and a change makes the slot bad.
  slot.persistData.m_padding509[1] = 7;
  EXPECT_FALSE(slot.isGood());
  // resetData leaves it alone.
  slot.persistData.resetData();
  EXPECT_EQ(slot.persistData.m_padding509[1], 7);
}

TEST_F(SaveFile, LittleEndianImageFailsItsVersion) {
  gSaveFile[0].reset();
  std::vector<uint8_t> image = slotImage(gSaveFile[0]);
  // Reversing the version and checksum fields, as a little-endian writer would store them, makes
  // the version read as 0x04000000, which is refused.
  std::reverse(image.begin(), image.begin() + 4);
  std::reverse(image.begin() + 4, image.begin() + 8);
  SSlot slot;
  slot.read(image.data());
  EXPECT_EQ(slot.version, 0x04000000u);
  EXPECT_FALSE(slot.isGood());
}

TEST_F(SaveFile, ActiveSlotMovesBothPointers) {
  EXPECT_EQ(gPersistentData, &gSaveFile[0].persistData);
  CSaveGame::setActiveSlot(2);
  EXPECT_EQ(gPersistentData, &gSaveFile[2].persistData);
  EXPECT_EQ(gSlotOptions, &gSaveFile[2].options);
  // Slot 3 is out of range, so the active slot stays at 2 and getSlotData(3) returns null.
  CSaveGame::setActiveSlot(3);
  EXPECT_EQ(gActiveSaveSlot, 2);
  EXPECT_EQ(CSaveGame::getSlotData(1), &gSaveFile[1]);
  EXPECT_EQ(CSaveGame::getSlotData(3), nullptr);
  gPersistentData = nullptr;
  // resetPointers points gPersistentData at the active slot again.
  CPersistData::resetPointers();
  EXPECT_EQ(gPersistentData, &gSaveFile[2].persistData);
}

TEST_F(SaveFile, RegionDecidesSubtitlesAndTheDateOrder) {
  std::tm now{};
  now.tm_year = 109;   // 2009
  now.tm_mon = 2;      // March
  now.tm_mday = 7;
  now.tm_hour = 13;
  now.tm_min = 5;
  now.tm_sec = 9;
  CPersistData& d = gSaveFile[0].persistData;
  {
    // The region is read from this game object, which exists only inside the block.
    CGame game;
    game.northAmericanBuild = true;
    SOptionsData options;
    options.reset();
    EXPECT_EQ(options.m_bShowSubtitles, 0);
    d.vStampSaveTime(now);
    // The North-American build writes month/day/year, so 7 March 2009 becomes 03/07/09; otherwise
    // it is 07/03/09. Stamping the time also clears the new-game flag.
    EXPECT_STREQ(d.m_szLastModifiedTimeStamp, "03/07/09 - 13:05:09");
    EXPECT_EQ(d.m_bNewGame, 0);
    game.northAmericanBuild = false;
    options.reset();
    EXPECT_EQ(options.m_bShowSubtitles, 1);
    d.vStampSaveTime(now);
    EXPECT_STREQ(d.m_szLastModifiedTimeStamp, "07/03/09 - 13:05:09");
  }
}

TEST_F(SaveFile, EditedFieldsAreReadWithinBounds) {
  CPersistData& d = gSaveFile[0].persistData;
  // The wallpaper buffer is filled with no terminator, and the getter still returns exactly its 64
  // bytes.
  std::memset(d.m_szWallpaperName, 'w', sizeof d.m_szWallpaperName);   // no terminator
  EXPECT_EQ(std::string(d.szGetCurrentWallpaperName()), std::string(64, 'w'));
  d.m_bTutorialComplete[13] = 1;
  EXPECT_TRUE(d.bGetTutorialComplete(13));
  // Tutorial indices run from 0 to 13, so 14 and -1 read false, and setting 99 is ignored.
  EXPECT_FALSE(d.bGetTutorialComplete(14));
  EXPECT_FALSE(d.bGetTutorialComplete(-1));
  d.vSetTutorialComplete(99, true);   // ignored
  d.vSetTutorialComplete(0, true);
  EXPECT_EQ(d.m_bTutorialComplete[0], 1);
}

// ---- session --------------------------------------------------------------------------------

class Session : public ::testing::Test {
protected:
  void SetUp() override { sessionData.init(); }
  void TearDown() override { sessionData.init(); }
};

TEST_F(Session, CurrentLevelFindsItsActOnFourCharacters) {
  struct Case {
    const char* level;
    int act;
  };
  // The act comes from the first four characters, in either case. The cases fit 5 x (episode - 1)
  // + (act - 1): e2a3 gives 5 + 2 = 7, and e4a5 gives 15 + 4 = 19. Episode 5, a short name and
  // other names give -1.
  for (const Case& c : {Case{"e2a3.lvl", 7}, Case{"E2A3_night.lvl", 7}, Case{"E1A1", 0}, Case{"e4a5.lvl", 19},
                        Case{"E5A1.lvl", -1}, Case{"E2A", -1}, Case{"", -1}, Case{"menu.lvl", -1}}) {
    sessionData.vSetCurrentLevel(c.level);
    EXPECT_EQ(sessionData.m_nActIndex, c.act) << c.level;
  }
  const std::string longName(64, 'L');
  // A 64-character name keeps 63 characters plus its terminator.
  sessionData.vSetCurrentLevel(longName.c_str());
  EXPECT_EQ(std::string(sessionData.m_szCurrentLevel), std::string(63, 'L')) << "63 kept and terminated";
}

TEST_F(Session, GettersTakeTheTweakValues) {
  EXPECT_EQ(sessionData.getNumPlayers(), 1);
  // The getters read the tweak globals and copy them into the fields; the setters write the
  // globals.
  sGVar_bSessionDataNumPlayers = 2;
  EXPECT_EQ(sessionData.getNumPlayers(), 2);
  EXPECT_EQ(sessionData.m_nNumPlayers, 2);
  sessionData.setNumPlayers(1);
  EXPECT_EQ(sGVar_bSessionDataNumPlayers, 1);
  sGVar_bSessionDataCoop = true;
  EXPECT_TRUE(sessionData.isCoop());
  sessionData.setCoop(false);
  EXPECT_FALSE(sGVar_bSessionDataCoop);
  // After init, the act index and m_nField80 are both -1.
  EXPECT_EQ(sessionData.m_nActIndex, -1);
  EXPECT_EQ(sessionData.m_nField80, -1);
}

// ---- natives from a script ------------------------------------------------------------------

class SaveScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    // The slots are restored before the classes are set up, so gPersistData0 starts on slot 0.
    SaveFile::restore();
    sessionData.init();
    CPersistData::initClass();
    CSessionData::initClass();
  }
  void TearDown() override {
    // Removes the two SessionData tweak entries, so the next test starts without them.
    gGVars.remove("SessionData", "Num Players");
    gGVars.remove("SessionData", "Coop");
    sessionData.init();
    SaveFile::restore();
    VmTest::TearDown();
  }
  // One function per call: the object (the global, or null) and the
  // arguments at the native's frame (fp[16]); a result lands in data + 4 x slot.
  static std::string function(const std::string& name, const std::string& native, bool result, const char* object,
                              std::vector<std::string> args, int slot) {
    std::string s = ".export C " + name + " \"void " + name + "()\"\n" + name + ":\n";
    // With a result, fp[16] takes the return value and the object moves to fp[20]. getTutorial
    // puts its object at 20 and #3 at 24, then copies fp[16] into data slot 2, at byte 8.
    // setTutorial, with no result, puts its object at 16, #3 at 20 and one at 24.
    int at = result ? 20 : 16;
    s += std::string("MOV fp[") + std::to_string(at) + "], " + object + "\n";
    for (const std::string& a : args) s += "MOV fp[" + std::to_string(at += 4) + "], " + a + "\n";
    s += "CALL #N\"" + native + "\", zero, #16\n";
    if (result) s += "MOV [D\"__t_data\"+" + std::to_string(4 * slot) + "], fp[16]\n";
    return s + "RET\n";
  }
  int run(const char* name, std::string* error = nullptr) {
    String e;
    const int index = VM::createThread((std::string("void ") + name + "()").c_str(), 0, VM::programList[1], e);
    if (index < 0) return -999;
    const int result = VM::processThreadSynchronously(index, e);
    if (error) *error = std::string(e);
    return result;
  }
  // Data slot n is the word at byte 4 x n of the 64-byte block.
  int32_t data(int slot) { return frameInt(VM::data + VM::programList[1]->dataOffset, 4 * slot); }
};

TEST_F(SaveScript, NativesWorkOnTheGlobalsAndRefuseNull) {
  const char* persist = "[D\"@CPersistData gPersistData0\"+0]";
  const char* session = "[D\"@CSessionData gSessionData\"+0]";
  struct Native {
    const char* name;
    std::string declaration;
    bool result;
    const char* object;
    std::vector<std::string> args;
  };
  const std::vector<Native> natives = {
      {"credits", "bool CPersistData::bDidCreditsPlayOnce{@CPersistData}()", true, persist, {}},
      {"wallpaper", "string CPersistData::szGetCurrentWallpaperName{@CPersistData}()", true, persist, {}},
      {"getTutorial", "bool CPersistData::bGetTutorialComplete{@CPersistData}(ETutorialState)", true, persist, {"#3"}},
      {"setTutorial", "void CPersistData::vSetTutorialComplete{@CPersistData}(ETutorialState,bool)", false, persist,
       {"#3", "one"}},
      {"getPlayers", "int CSessionData::getNumPlayers{@CSessionData}()", true, session, {}},
      {"setPlayers", "void CSessionData::setNumPlayers{@CSessionData}(int)", false, session, {"#2"}},
      {"getCoop", "bool CSessionData::isCoop{@CSessionData}()", true, session, {}},
      {"setCoop", "void CSessionData::setCoop{@CSessionData}(bool)", false, session, {"one"}},
  };
  std::string listing = ".data 64\n";
  for (size_t i = 0; i < natives.size(); ++i) {
    const Native& n = natives[i];
    listing += function(n.name, n.declaration, n.result, n.object, n.args, int(i));
    // The Null forms write to slots i + 8, so they never overwrite the results of the plain calls;
    // 16 slots fit in .data 64.
    listing += function(std::string(n.name) + "Null", n.declaration, n.result, "zero", n.args, int(i) + 8);
  }
  ASSERT_EQ(loadListing("t", listing), "");

  // gPersistData0 follows the active slot, so these calls act on slot 1.
  CSaveGame::setActiveSlot(1);   // the global follows the active slot
  gSaveFile[1].persistData.m_bCreditsPlayedOnce = 1;
  EXPECT_EQ(run("credits"), 1);
  EXPECT_EQ(data(0), 1);
  EXPECT_EQ(run("setTutorial"), 1);
  EXPECT_EQ(gSaveFile[1].persistData.m_bTutorialComplete[3], 1);
  // Slot 0 is left untouched.
  EXPECT_EQ(gSaveFile[0].persistData.m_bTutorialComplete[3], 0);
  EXPECT_EQ(run("getTutorial"), 1);
  EXPECT_EQ(data(2), 1);
  EXPECT_EQ(run("wallpaper"), 1);

  sGVar_bSessionDataNumPlayers = 2;
  EXPECT_EQ(run("getPlayers"), 1);
  EXPECT_EQ(data(4), 2) << "the developer menu's value";
  EXPECT_EQ(run("setCoop"), 1);
  EXPECT_TRUE(sGVar_bSessionDataCoop);
  EXPECT_EQ(run("getCoop"), 1);
  EXPECT_EQ(data(6), 1);
  sGVar_bSessionDataNumPlayers = 1;
  // setPlayers passes #2, which lands in both the field and the tweak global.
  EXPECT_EQ(run("setPlayers"), 1);
  EXPECT_EQ(sessionData.m_nNumPlayers, 2);
  EXPECT_EQ(sGVar_bSessionDataNumPlayers, 2);

  const char* texts[] = {"CPersistData::bDidCreditsPlayOnce", "CPersistData::szGetCurrentWallpaperName",
                         "CPersistData::bGetTutorialComplete", "CPersistData::vSetTutorialComplete",
                         "CSessionData::getNumPlayers", "CSessionData::setNumPlayers", "CSessionData::isCoop",
                         "CSessionData::setCoop"};
  for (size_t i = 0; i < natives.size(); ++i) {
    std::string error;
    // Each call on a null object returns -10 and names its native in the error text.
    EXPECT_EQ(run((std::string(natives[i].name) + "Null").c_str(), &error), -10) << natives[i].name;
    EXPECT_EQ(error, std::string(texts[i]) + " - called on NULL object");
  }
  // The failed setTutorialNull left slot 1's value as it was.
  EXPECT_EQ(gSaveFile[1].persistData.m_bTutorialComplete[3], 1);
}

}  // namespace
