// The road's second run: the retail disc with nobody but the Remote script at
// the controls, on a flash memory whose slot 0 stands at the third level. The
// start-up screens and videos, the title, the slot list, a new game started
// from an empty slot and quit from the pause menu, slot 0 continued, power.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cast/save_data.h"
#include "host/nand/nand.h"
#include "platform/save_banner.h"
#include "platform/save_storage.h"
#include "platform/storage_device.h"
#include "road.h"

namespace {

// Slot 0 as the first run leaves it: at the third level, a gold medal on the
// sixth rhythm level, nine tokens. Slots 1 and 2 are new. Written the way the
// game writes it, into `nandRoot`.
void writeSaves(const road::fs::path& nandRoot) {
  SSlot slots[kSaveSlots];
  for (SSlot& slot : slots) slot.reset();
  CPersistData& saved = slots[0].persistData;
  std::snprintf(saved.m_szHighestLevel, sizeof saved.m_szHighestLevel, "%s", "E1A3.lvl");
  saved.m_nRhythmGameMedal[5] = 3;
  saved.m_nShineTokenCount = 9;
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 14;
  when.tm_hour = 10;
  saved.vStampSaveTime(when);
  EXPECT_TRUE(road::storeSaveSlots(nandRoot, slots));
}

// The three slots as the game reads them back from `nandRoot`; empty when the
// file does not read.
std::vector<SSlot> readSaves(const road::fs::path& nandRoot) {
  if (!hostNANDMount(nandRoot.c_str())) return {};
  alignas(32) uint8_t image[kSaveFileBytes];
  char name[32];
  CSaveGame::getSaveFileName(name, sizeof name);
  if (CNAND().readFile(name, image, kSaveFileBytes) < 0) return {};
  std::vector<SSlot> slots(kSaveSlots);
  for (int i = 0; i < kSaveSlots; ++i) slots[size_t(i)].read(image + i * kSlotBytes);
  return slots;
}



}  // namespace

TEST(Road, TheRetailDiscFromPowerOnToASavedGameContinued) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("front_end");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / "run";
  p.nand = work / "nand";
  writeSaves(p.nand);
  p.capture = true;
  p.padScript = road::frontEndPadScript();
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;

  // Every step in causal order, each with its capture.
  const std::string slot0 = "flash-invoke _root.screens.screen1.list.vAdd(\"14/12/26 - 10:00:00\", true)";
  EXPECT_EQ(road::missingInOrder(out.trace, road::frontEndTraceLines(slot0)), "");
  // Starting the empty slot saved it, and so did choosing slot 0 again.
  EXPECT_GE(road::count(out.trace, "nand-commit GAME4.SAV"), 2u);
  for (const std::string& name : road::frontEndCaptures())
    EXPECT_TRUE(road::fs::exists(p.work / "captures" / (name + ".png"))) << name;
  // Both levels show their hall, props and cast once they run, not only the
  // clear colour (a level without its camera shows a corner of the void).
  for (const char* name : {"first_level.png", "third_level.png"})
    EXPECT_LT(road::commonestColourShare(p.work / "captures" / name), 0.5) << name;

  // Slot 0 keeps the first run's progress; slot 1 was started and saved.
  const std::vector<SSlot> slots = readSaves(p.nand);
  ASSERT_EQ(slots.size(), size_t(kSaveSlots));
  EXPECT_TRUE(slots[0].isGood());
  EXPECT_STREQ(slots[0].persistData.m_szHighestLevel, "E1A3.lvl");
  EXPECT_EQ(slots[0].persistData.m_nRhythmGameMedal[5], 3);
  EXPECT_EQ(slots[0].persistData.m_nShineTokenCount, 9);
  EXPECT_TRUE(slots[1].isGood());
  EXPECT_EQ(slots[1].persistData.m_bNewGame, 0);
  EXPECT_STREQ(slots[1].persistData.m_szHighestLevel, "E1A1.lvl");
  EXPECT_EQ(slots[2].persistData.m_bNewGame, 1);
}
