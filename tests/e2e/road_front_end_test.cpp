// The road's second run: the retail disc with nobody but the Remote script at
// the controls, on a flash memory whose slot 0 stands at the third level. The
// start-up screens and videos, the title, the slot list, a new game started
// from an empty slot and quit from the pause menu, slot 0 continued, power.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/save_data.h"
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
  alignas(32) uint8_t image[kSaveFileBytes];
  for (int i = 0; i < kSaveSlots; ++i) {
    slots[i].checksum = slots[i].computeChecksum();
    slots[i].write(image + i * kSlotBytes);
  }
  ASSERT_TRUE(hostNANDMount(nandRoot.c_str()));
  loadWiiSaveImages();
  SConsoleFileInfo info{};
  CSaveGame::getSaveFileName(info.fileName, sizeof info.fileName);
  info.fileSize = kSaveFileBytes;
  SConsoleFileIcon icon;
  EXPECT_EQ(createStorageDeviceFileBegin(0, info, icon, image, 0), 0);
  unloadWiiSaveImages();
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

// The Remote's part. Each press is held until the trace shows what it does,
// and each screen is waited for by what it shows: in lockstep the time
// between two trace lines depends on how often other threads slept.
const char kPadScript[] = R"(0 connect=remote
@art/ui/Strap_Reminder/wii_strap_a_en.tex
0 capture=strap_reminder
@art/ui/LegalScreen_eu.tex
0 capture=legal_screen
@video-open /video/BrantwellLogo.bik
0.3 capture=logo_video
# The title: A opens the slot list.
@vPushScreen("SplashScreen.swf")
@set_screen_state(1)
0 capture=title
0 buttons=A
@set_screen_state(2)
0 buttons=none
# The slot list: slot 0 saved, the others empty. Down to slot 1 and start it.
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 capture=slot_list
0 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0 buttons=A
@list_select_finished(clip(_root.screens.screen1.list), 1)
0 buttons=none
# A new game's main menu: Start.
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 capture=main_menu_new_game
0 buttons=A
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
0 buttons=none
# The first level: pause, then quit to the front end.
@world/E1A1.lvl
@inventory_arrived_at_state("inactive")
0 capture=first_level
0 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
0 capture=pause
0 buttons=MINUS
@set_screen_state(2)
0 buttons=none
@list_focus_gained()
0 capture=quit_question
0 buttons=A
@list_select_finished(clip(_
0 buttons=none
# Back on the main menu: B goes back to the slot list.
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 capture=main_menu_after_quit
0 buttons=B
@set_screen_state(2)
0 buttons=none
# Slot 0 again: its main menu continues the story.
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 capture=slot_list_again
0 buttons=A
@list_select_finished(clip(_root.screens.screen1.list), 0)
0 buttons=none
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 capture=main_menu_continue
0 buttons=A
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
0 buttons=none
@world/E1A3.lvl
0 capture=third_level
0.5 power
)";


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
  p.padScript = kPadScript;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;

  // Every step in causal order, each with its capture.
  const std::string slot0 = "flash-invoke _root.screens.screen1.list.vAdd(\"14/12/26 - 10:00:00\", true)";
  const std::string empty = "flash-invoke _root.screens.screen1.list.vAdd(\"$Profile_Screen_01\", true)";
  EXPECT_EQ(road::missingInOrder(
                out.trace,
                {"disc-open art/ui/Strap_Reminder/wii_strap_a_en.tex",
                 "disc-open art/ui/Strap_Reminder/wii_strap_b_en.tex", "capture strap_reminder",
                 "disc-open art/ui/LegalScreen_eu.tex", "capture legal_screen",
                 "video-open /video/BrantwellLogo.bik", "capture logo_video", "video-end /video/BrantwellLogo.bik",
                 "video-open /video/Q4MLogo.bik", "video-end /video/Q4MLogo.bik",
                 // "eu.txt" is on the disc: the European build shows the publisher's logo too.
                 "video-open /video/FenwrightLogo.bik", "video-end /video/FenwrightLogo.bik",
                 "video-open /video/WKZLogo.bik", "video-end /video/WKZLogo.bik",
                 "flash-invoke _root.vPushScreen(\"SplashScreen.swf\")",
                 ".vSetInstructionText(\"$ui_splashscreen_button\")", "capture title",
                 "flash-invoke _root.vPushScreen(\"SaveGameScreen.swf\")", slot0, empty, empty, "capture slot_list",
                 "flash-callback list_select_finished(clip(_root.screens.screen1.list), 1)",
                 "flash-invoke _root.vPushScreen(\"GenericListScreen.swf\")", ".vAdd(\"$Main_Choice_01\", true)",
                 "capture main_menu_new_game", "flash-callback list_select_finished(clip(_root.screens.screen1.r_list), 0)",
                 "disc-open world/E1A1.lvl", "capture first_level",
                 "flash-invoke _root.vPushScreen(\"FlurbScreen.swf\")", "capture pause",
                 ".vSetText(\"\", \"ui_dialog_001\")", "capture quit_question", "flash-callback outro_finished()",
                 "flash-invoke _root.vPushScreen(\"GenericListScreen.swf\")", ".vAdd(\"$Main_Choice_01\", true)",
                 "capture main_menu_after_quit",
                 "flash-invoke _root.vPushScreen(\"SaveGameScreen.swf\")", slot0, "capture slot_list_again",
                 "flash-callback list_select_finished(clip(_root.screens.screen1.list), 0)",
                 "flash-invoke _root.vPushScreen(\"GenericListScreen.swf\")", ".vAdd(\"$Main_Choice_02\", true)",
                 "capture main_menu_continue", "flash-callback list_select_finished(clip(_root.screens.screen1.r_list), 0)",
                 "disc-open world/E1A3.lvl", "capture third_level"}),
            "");
  // Starting the empty slot saved it, and so did choosing slot 0 again.
  EXPECT_GE(road::count(out.trace, "nand-commit GAME4.SAV"), 2u);
  for (const char* name : {"strap_reminder", "legal_screen", "logo_video", "title", "slot_list", "main_menu_new_game",
                           "first_level", "pause", "quit_question", "main_menu_after_quit", "slot_list_again",
                           "main_menu_continue", "third_level"})
    EXPECT_TRUE(road::fs::exists(p.work / "captures" / (std::string(name) + ".png"))) << name;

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
