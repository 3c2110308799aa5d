// The front-end screens inside the game's screen container over the
// recording movie: title, save slots, main menu, rhythm difficulty, episode
// select, rhythm select, lockers and options. The movie's callbacks are
// delivered as the container movie would, Back and accept go through the key
// table, dialog boxes are answered as the dialog movie reports a choice, and
// saves go to the flash-memory stand-in.
#include "screen_container_fixture.h"
#include "ui/episode_select_screen.h"
#include "ui/lockers_screen.h"
#include "ui/main_menu_screen.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_screen_container.h"
#include "ui/options_screen.h"
#include "ui/rhythm_select_screen.h"
#include "ui/title_screens.h"

// ---- title and save slots ----------------------------------------------------------------------

TEST(FrontEndProgress, ActTitlesAndNumbersByOrderedPosition) {
  // Expected title tag for each of the 39 ordered positions. Each episode closes on a play tag, at
  // positions 8, 18, 28 and 38, and most act tags cover two adjacent positions.
  const char* const titles[kOrderedLevelCount] = {
      "$Act_Name_01", "$Act_Name_02", "$Act_Name_02", "$Act_Name_03", "$Act_Name_03", "$Act_Name_04",
      "$Act_Name_04", "$Act_Name_05", "$Play_Name_01", "$Act_Name_06", "$Act_Name_06", "$Act_Name_07",
      "$Act_Name_07", "$Act_Name_08", "$Act_Name_08", "$Act_Name_09", "$Act_Name_09", "$Act_Name_10",
      "$Play_Name_02", "$Act_Name_11", "$Act_Name_11", "$Act_Name_12", "$Act_Name_12", "$Act_Name_13",
      "$Act_Name_13", "$Act_Name_14", "$Act_Name_14", "$Act_Name_15", "$Play_Name_03", "$Act_Name_16",
      "$Act_Name_16", "$Act_Name_17", "$Act_Name_17", "$Act_Name_18", "$Act_Name_18", "$Act_Name_19",
      "$Act_Name_19", "$Act_Name_20", "$Play_Name_04"};
  // Act number within its episode for the same positions: it restarts at 1 after each play, the
  // play counts as 6, and the first episode is one position shorter, with a single act 1.
  const int numbers[kOrderedLevelCount] = {1, 2, 2, 3, 3, 4, 4, 5, 6, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 1,
                                           1, 2, 2, 3, 3, 4, 4, 5, 6, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6};
  for (int p = 0; p < kOrderedLevelCount; ++p) {
    // Seeded so the test can tell whether vGetActTitle wrote into the buffer at all.
    char title[128] = "untouched";
    vGetActTitle(title, p);
    EXPECT_STREQ(title, titles[p]) << p;
    EXPECT_EQ(nGetActNumberInEpisode(p), numbers[p]) << p;
  }
  // Just outside 0 to 38 on both sides: the buffer must come back unchanged and the act number
  // must be 0.
  for (int p : {-1, 39}) {
    char title[128] = "untouched";
    vGetActTitle(title, p);
    EXPECT_STREQ(title, "untouched");
    EXPECT_EQ(nGetActNumberInEpisode(p), 0);
  }

  // The entry is looked for inside the saved name, in any case.
  const CPersistData saved = *gPersistentData;
  // Expected episode per saved name: rhythm and finale levels map to episodes 1 to 4 like the act
  // files, while Rhythm_Zelka.lvl and the empty name map to 0.
  const struct {
    const char* level;
    int episode;
  } cases[] = {{"E1A1.lvl", 1},          {"rhythm_masquerade.lvl", 1}, {"E2A1.lvl", 2},
               {"Rhythm_Balcony.lvl", 2}, {"world\\e3a1.lvl", 3},     {"Rhythm_Crypt.lvl", 3},
               {"E4A1.lvl", 4},          {"RomeoJuliet_Finale.lvl", 4}, {"Rhythm_Zelka.lvl", 0},
               {"", 0}};
  for (const auto& c : cases) {
    // Zeroes the whole field first, so no bytes of a previous name remain after the new
    // terminator.
    std::memset(gPersistentData->m_szHighestLevel, 0, kLevelNameBytes);
    std::snprintf(gPersistentData->m_szHighestLevel, kLevelNameBytes, "%s", c.level);
    EXPECT_EQ(nGetHighestEpisode(), c.episode) << c.level;
  }
  *gPersistentData = saved;
}

TEST_F(FrontEndTest, TitleTellsOnlySpanishConsolesAndAcceptOpensTheSaveSlots) {
  for (ELanguage language : {eLanguageEnglish, eLanguageSpanish}) {
    // Set before showTitle, because the title reads the language while it is being shown.
    currentLanguage = language;
    FlashScreenBase* title = showTitle();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->eGetScreenType(), 1);
    // The Spanish flag is sent only as true for Spanish; for English there is no vSetIsSpanish
    // call at all, not a false one.
    EXPECT_EQ(calls("vSetIsSpanish"), language == eLanguageSpanish ? Lines{"vSetIsSpanish(true)"} : Lines{});
    EXPECT_EQ(calls("vSetInstructionText"), Lines{"vSetInstructionText(\"$ui_splashscreen_button\")"});
    EXPECT_EQ(title->m_nHelpIconCount, 0) << "the title shows no help";
    // Drains earlier sounds, so the next check sees only what the accept press plays.
    sounds();
    // The accept key is held for exactly one update and then released, which gives a single press.
    keyset[kMenuAcceptKey] = 1;
    update();
    keyset[kMenuAcceptKey] = 0;
    EXPECT_EQ(sounds(), Lines{"Play_ChooseItem"});
    // Accept only starts the forward outro; the child screen appears only once outroDone finishes
    // it.
    EXPECT_EQ(title->m_eState, FlashScreenBase::eState_OutroForward);
    outroDone();
    FlashScreenBase* slots = container.topScreen();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->eGetScreenType(), 20);
    // Opening a child links both ways: the title's m_pChild and the slot screen's m_pParent.
    EXPECT_EQ(title->m_pChild, slots);
    EXPECT_EQ(slots->m_pParent, title);
    // Tears the stack down, so the next language starts from an empty container.
    container.vDeactivate();
  }
}

TEST_F(FrontEndTest, SaveSlotsShowEachSlotAndAnEmptySlotIsSavedBeforeTheMainMenu) {
  // Slots 1 and 2 are filled here; slot 0 keeps a new-game record, which is saved later on.
  CPersistData& slot1 = gSaveFile[1].persistData;
  slot1.m_bNewGame = 0;
  setHighestLevel(slot1, "Rhythm_Mardrake.lvl");   // between acts 2 and 3
  slot1.m_nShineTokenCount = 7;
  std::snprintf(slot1.m_szLastModifiedTimeStamp, kTimeStampBytes, "%s", "12/01/26 - 10:00:00");
  CPersistData& slot2 = gSaveFile[2].persistData;
  slot2.m_bNewGame = 0;
  // A name that matches no episode, so this slot's progress reads 0.
  setHighestLevel(slot2, "Unknown.lvl");
  slot2.m_nShineTokenCount = 3;
  std::snprintf(slot2.m_szLastModifiedTimeStamp, kTimeStampBytes, "%s", "12/02/26 - 11:00:00");

  auto* screen = show(new SaveSelectScreen(&container));
  EXPECT_EQ(gActiveSaveSlot, 2) << "the last slot filled stays active";
  // Slot 1's rhythm level gives progress 3, while slot 2's unknown name gives 0.
  EXPECT_EQ(screen->m_aSlots[1].m_nProgress, 3);
  EXPECT_EQ(screen->m_aSlots[2].m_nProgress, 0);
  // Expected panel per list row. Row 0 is the empty slot with its own labels, and rows 1 and 2
  // carry their shine-token counts (7 and 3) along with episode and act tags. For the unknown name
  // these fall back to episode 0 and act 1.
  const std::vector<std::string> panels = {
      "vSetInfoPanelAttributes(1, 0, \"$Profile_Screen_04\", \"$Profile_Screen_04\", \"$Profile_Screen_02\", "
      "\"$Profile_Screen_03\")",
      "vSetInfoPanelAttributes(2, 7, \"$Episode_Name_01\", \"$Act_Name_02\", \"Profile_Screen_02 1\", "
      "\"Profile_Screen_03 2\")",
      "vSetInfoPanelAttributes(1, 3, \"$Episode_Name_00\", \"$Act_Name_01\", \"Profile_Screen_02 0\", "
      "\"Profile_Screen_03 0\")"};
  for (int row : {0, 1, 2}) {
    // Cleared before and after each row, so calls sees only the panel that one focus produced.
    view()->clearLog();
    // The screen reads the row from the second argument; the first is left empty.
    fire("list_focus_gained", {GFxValue(), GFxValue(row)});
    EXPECT_EQ(calls("vSetInfoPanelAttributes"), Lines{panels[size_t(row)]}) << row;
    EXPECT_EQ(screen->m_nSelection, row);
    view()->clearLog();
  }
  // Each of the three focus changes played Play_Change once.
  EXPECT_EQ(sounds(), (Lines{"Play_Change", "Play_Change", "Play_Change"}));
  // Losing focus blanks the panel to zeros and empty strings, keeping only the two label tags.
  fire("list_focus_lost");
  EXPECT_EQ(calls("vSetInfoPanelAttributes"),
            Lines{"vSetInfoPanelAttributes(0, 0, \"\", \"\", \"$Profile_Screen_02\", \"$Profile_Screen_03\")"});
  // A row the list does not have changes nothing.
  view()->clearLog();
  // Row 3 is past the three slots and -1 is below them: neither updates the panel nor leaves the
  // active state.
  fire("list_focus_gained", {GFxValue(), GFxValue(3)});
  fire("list_select_finished", {GFxValue(), GFxValue(-1)});
  EXPECT_EQ(calls("vSetInfoPanelAttributes"), Lines{});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  // The rejected rows have left two red lines by this point.
  EXPECT_EQ(gRedLines.size(), 2u);

  // The empty slot 0: made active, saved with its new record, then the main menu.
  EXPECT_EQ(sounds(), Lines{"Play_Change"}) << "the focus sound comes first";
  // Choosing the empty slot makes slot 0 active and starts the outro toward the main menu.
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  EXPECT_EQ(sounds(), (Lines{"Play_ChooseItem", "Play_QuickMapOut"}));
  EXPECT_EQ(gActiveSaveSlot, 0);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
  outroDone();
  // saveFrame runs the pending save, so fileSlots reads back all three slots as written.
  saveFrame();
  const std::vector<SSlot> written = fileSlots();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_TRUE(written[0].isGood());
  EXPECT_EQ(written[0].persistData.m_bNewGame, 0) << "saved, so no longer new";
  EXPECT_STREQ(written[0].persistData.m_szHighestLevel, "E1A1.lvl");
  ASSERT_NE(container.topScreen(), nullptr);
  EXPECT_EQ(container.topScreen()->eGetScreenType(), 2);
  EXPECT_EQ(screen->m_pChild, container.topScreen());
}

TEST_F(FrontEndTest, BackFromTheSaveSlotsReloadsTheTitle) {
  // The slot screen is shown over a parent, the screen Back must return to.
  auto* screen = show(new SaveSelectScreen(&container));
  FlashScreenBase* title = screen->m_pParent;
  ASSERT_NE(title, nullptr);
  // Here each of the three rows is added with the same tag, and three help icons are set.
  EXPECT_EQ(calls("vAdd"), (Lines{"vAdd(\"$Profile_Screen_01\", true)", "vAdd(\"$Profile_Screen_01\", true)",
                                  "vAdd(\"$Profile_Screen_01\", true)"}));
  EXPECT_EQ(screen->m_nHelpIconCount, 3);
  // Back starts the backward outro and plays Play_QuickMapOut at once; Play_Cancel waits until the
  // outro ends.
  pressBack();
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroBack);
  EXPECT_EQ(sounds(), Lines{"Play_QuickMapOut"});
  outroDone();
  EXPECT_EQ(sounds(), Lines{"Play_Cancel"});
  EXPECT_EQ(title->m_pChild, nullptr);
  // Leaving clears the container's by-id entry 20 as well as the title's child link.
  EXPECT_EQ(container.m_apScreensById[20], nullptr);
  EXPECT_EQ(container.topScreen(), title);
  EXPECT_EQ(title->m_eState, FlashScreenBase::eState_NotLoaded) << "pushed again, waiting for its movie";
}

// ---- main menu and difficulty ------------------------------------------------------------------

TEST_F(FrontEndTest, NewGameMenuHasFourRowsAndTheRhythmRowOpensByAvailability) {
  // Runs once with the hard rhythm unavailable and once with it available; the flag at index 9
  // decides which.
  for (bool hard : {false, true}) {
    gPersistentData->m_bRhythmGameAvailable[9] = hard;
    auto* menu = show(new MainMenuScreen(&container));
    EXPECT_TRUE(menu->m_bNewGame);
    // A new game lists four rows, while a continued game lists five.
    EXPECT_EQ(calls("vAdd"), (Lines{"vAdd(\"$Main_Choice_01\", true)", "vAdd(\"$Rhythm_Header_00\", true)",
                                    "vAdd(\"$Skin_Header_00\", true)", "vAdd(\"$ui_mainmenuoptions_header\", true)"}));
    view()->clearLog();
    fire("list_select_finished", {GFxValue(), GFxValue(4)});   // no such row
    EXPECT_EQ(menu->m_eState, FlashScreenBase::eState_Active);
    // Row 1 is the rhythm row: it records eChoice_Rhythm and plays the choose and outro sounds.
    fire("list_select_finished", {GFxValue(), GFxValue(1)});
    EXPECT_EQ(menu->m_nSelection, MainMenuScreen::eChoice_Rhythm);
    EXPECT_EQ(menu->m_bHardRhythmAvailable, hard);
    // The overlay is hidden only when hard is unavailable; otherwise no hide call is made.
    EXPECT_EQ(calls("vHideNelkaOverlay").size(), hard ? 0u : 1u);
    EXPECT_EQ(sounds(), (Lines{"Play_ChooseItem", "Play_QuickMapOut"}));
    outroDone();
    ASSERT_NE(container.topScreen(), nullptr);
    // Without hard the menu goes straight to type 18, the rhythm select; with it, type 21 opens
    // instead.
    EXPECT_EQ(container.topScreen()->eGetScreenType(), hard ? 21 : 18);
    EXPECT_EQ(menu->m_pChild, container.topScreen());
    container.vDeactivate();
  }
}

TEST_F(FrontEndTest, DifficultyRowsChooseNormalOrHardRhythmLevels) {
  // Row 1 picks hard and row 0 normal. The flag is preset to the opposite each time, so the check
  // after the outro proves the row set it.
  for (int row : {1, 0}) {
    gRhythmGameHardDifficultyEnabled = row == 0;
    auto* list = show(new DifficultySelectScreen(&container));
    EXPECT_EQ(calls("vShowNelkaOverlay").size(), 1u);
    // Row 2 is past the two rows and is ignored.
    fire("list_select_finished", {GFxValue(), GFxValue(2)});
    EXPECT_EQ(list->m_eState, FlashScreenBase::eState_Active);
    fire("list_select_finished", {GFxValue(), GFxValue(row)});
    // The overlay shown on entry is hidden once a row is chosen.
    EXPECT_EQ(calls("vHideNelkaOverlay").size(), 1u);
    view()->clearLog();
    // The difficulty is stored when the outro ends, and the rhythm select then opens.
    outroDone();
    EXPECT_EQ(gRhythmGameHardDifficultyEnabled, row == 1);
    ASSERT_NE(container.topScreen(), nullptr);
    EXPECT_EQ(container.topScreen()->eGetScreenType(), 18);
    update();   // the rhythm select's movie reports it loaded
    // The rhythm select's header follows the stored difficulty: $Rhythm_Header_14 for hard,
    // $Rhythm_Header_13 for normal.
    EXPECT_EQ(calls("vSetHeaderText"),
              Lines{row == 1 ? "vSetHeaderText(\"$Rhythm_Header_14\")" : "vSetHeaderText(\"$Rhythm_Header_13\")"});
    container.vDeactivate();
  }
}

TEST_F(FrontEndTest, ContinuingASavedRhythmLevelChainsToTheEntryAfterIt) {
  const struct {
    const char* saved;
    const char* next;
  } cases[] = {{"rhythm_velsa.lvl", "E1A4.lvl"}, {"Rhythm_Zelka.lvl", ""}, {"E2A3.lvl", "untouched"}};
  for (const auto& c : cases) {
    setHighestLevel(*gPersistentData, c.saved);
    // Seeded so that a next level never written reads as untouched.
    std::snprintf(gNextLevelToLoad, sizeof gNextLevelToLoad, "%s", "untouched");
    // Preset against what continuing sets, so each flag checked after the outro proves it was
    // written.
    game.storyModeActive = false;
    game.twoPlayerRhythmActive = true;
    container.m_bExitRequested = false;
    auto* menu = show(new MainMenuScreen(&container));
    EXPECT_FALSE(menu->m_bNewGame);
    EXPECT_EQ(calls("vAdd").size(), 5u);
    // Row 0 continues from the saved level.
    fire("list_select_finished", {GFxValue(), GFxValue(0)});
    outroDone();
    EXPECT_STREQ(gLevelToLoad, c.saved);
    EXPECT_STREQ(gNextLevelToLoad, c.next) << c.saved;
    EXPECT_TRUE(game.storyModeActive);
    EXPECT_FALSE(game.twoPlayerRhythmActive);
    EXPECT_EQ(game.activeRhythmPlayer, 0);
    EXPECT_TRUE(container.m_bExitRequested);
    // Continuing ends the container with an exit request and result code 1.
    EXPECT_EQ(container.m_nResultCode, 1);
    container.vDeactivate();
  }
}

TEST_F(FrontEndTest, ContinueMenuChoicesAreTheRowsAndBackReturnsToTheSaveSlots) {
  setHighestLevel(*gPersistentData, "E2A1.lvl");
  // Child screen type expected for rows 1 to 4; index 0 is unused because row 0 starts a level
  // rather than opening a screen.
  const int children[] = {-1, 10, 18, 17, 11};
  for (int row = 1; row < 5; ++row) {
    auto* menu = show(new MainMenuScreen(&container));
    fire("list_select_finished", {GFxValue(), GFxValue(row)});
    EXPECT_EQ(menu->m_nSelection, row);
    outroDone();
    ASSERT_NE(container.topScreen(), nullptr);
    EXPECT_EQ(container.topScreen()->eGetScreenType(), children[row]) << row;
    container.vDeactivate();
  }
  auto* menu = show(new MainMenuScreen(&container));
  FlashScreenBase* parent = menu->m_pParent;
  pressBack();
  // Back resets the selection to -1 and hides the overlay.
  EXPECT_EQ(menu->m_nSelection, -1);
  EXPECT_EQ(calls("vHideNelkaOverlay").size(), 1u);
  // Same order as on the slot screen: QuickMapOut at the press, Cancel after the outro.
  EXPECT_EQ(sounds(), Lines{"Play_QuickMapOut"});
  outroDone();
  EXPECT_EQ(sounds(), Lines{"Play_Cancel"});
  EXPECT_EQ(container.topScreen(), parent);
}

// ---- episode select ----------------------------------------------------------------------------

TEST_F(FrontEndTest, EpisodesShowUpToTheHighestAndActsUnlockUpToTheSavedLevel) {
  const struct {
    const char* saved;
    int shown;
    int unlocked;   // records unlocked, in order
  } cases[] = {{"E1A1.lvl", 1, 1}, {"E2A3.lvl", 2, 9}, {"Rhythm_Crypt.lvl", 3, 18}, {"nowhere.lvl", 0, 24}};
  for (const auto& c : cases) {
    setHighestLevel(*gPersistentData, c.saved);
    auto* screen = show(new EpisodeSelectScreen(&container));
    // Unlocked records form a prefix: index i is unlocked exactly when i is below the case's
    // count.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(screen->m_aActs[i].m_bUnlocked, i < c.unlocked) << c.saved << " " << i;
    for (int e = 0; e < 4; ++e) {
      const SEpisodeRecord& r = screen->m_aEpisodes[e];
      // Every episode record is enabled, hidden ones included.
      EXPECT_TRUE(r.m_bEnabled);
      // A shown episode gets frame label episode_N and its own name tag; the rest read hidden with
      // the locked tag.
      EXPECT_EQ(std::string(r.m_szFrameLabel), e < c.shown ? "episode_" + std::to_string(e + 1) : "hidden");
      EXPECT_EQ(std::string(r.m_szNameTag),
                e < c.shown ? "$Episode_Name_0" + std::to_string(e + 1) : "$Episode_Locked_01");
    }
    container.vDeactivate();
  }

  setHighestLevel(*gPersistentData, "E1A1.lvl");
  container.m_eRequestedScreen = 10;   // the episode select can be asked for by id
  // Here the screen is loaded through the container by its requested id rather than through show.
  container.vActivate();
  // Updates are pumped while the container is still activating, for at most 30 frames, so a
  // transition that never ends cannot hang the test.
  for (int frames = 0; container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30;
       ++frames)
    update();
  // One vAddEpisode per episode, in order; with E1A1.lvl saved only the first is shown.
  EXPECT_EQ(calls("vAddEpisode"),
            (Lines{"vAddEpisode(\"$Episode_Name_01\", \"episode_1\", true)",
                   "vAddEpisode(\"$Episode_Locked_01\", \"hidden\", true)",
                   "vAddEpisode(\"$Episode_Locked_01\", \"hidden\", true)",
                   "vAddEpisode(\"$Episode_Locked_01\", \"hidden\", true)"}));
  EXPECT_EQ(calls("vSetHeaderText"), Lines{"vSetHeaderText(\"$ui_mainmenu_list_5\")"});
  EXPECT_EQ(calls("vSetActLabel"), Lines{"vSetActLabel(\"$Act_Header_01\")"});
  introDone();
  view()->clearLog();
  // Episode focus carries its index in the third argument, and focusing episode 0 fills the act
  // list.
  fire("episode_list_focus_gained", {GFxValue(), GFxValue(), GFxValue(0)});
  // Six acts per episode. With E1A1.lvl saved only act 1 has its last flag set, and the sixth has
  // an empty label with its middle flag set.
  EXPECT_EQ(calls("vAddAct"), (Lines{"vAddAct(\"1\", false, true)", "vAddAct(\"2\", false, false)",
                                     "vAddAct(\"3\", false, false)", "vAddAct(\"4\", false, false)",
                                     "vAddAct(\"5\", false, false)", "vAddAct(\"\", true, false)"}));
}

TEST_F(FrontEndTest, ActFocusShowsSideQuestsAndChoosingAPlayChainsToTheNextEpisode) {
  setHighestLevel(*gPersistentData, "E4A1.lvl");
  gPersistentData->m_bQuestCompleted[2] = 1;   // a side quest of act 2
  auto* screen = show(new EpisodeSelectScreen(&container));
  // The counts over the side-quest table, quest 0 aside.
  int total = 0;
  for (int i = 0; i < 24; ++i) total += screen->m_aActs[i].m_nSideQuests;
  EXPECT_EQ(total, 36);
  // The sixth act of every episode and the first act of episode 0 have no side quests.
  for (int e = 0; e < 4; ++e) EXPECT_EQ(screen->act(e, 5).m_nSideQuests, 0);
  EXPECT_EQ(screen->act(0, 0).m_nSideQuests, 0);

  // Nothing focused yet: the choice is refused before the outro.
  fire("act_list_select_finished", {GFxValue(), GFxValue(0)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  // Episode 4 is past the four episodes, so the focus is refused and no current episode is set.
  fire("episode_list_focus_gained", {GFxValue(), GFxValue(), GFxValue(4)});
  EXPECT_EQ(screen->m_nCurrentEpisode, -1);
  EXPECT_EQ(gRedLines.size(), 2u);

  fire("episode_list_focus_gained", {GFxValue(), GFxValue(), GFxValue(0)});
  // Focusing an episode plays Play_LevelFlipUI.
  EXPECT_EQ(sounds(), Lines{"Play_LevelFlipUI"});
  view()->clearLog();
  // Act row 1 is the second act: with quest 2 done its side-quest data reads (2, 1), and the label
  // becomes that act's title.
  fire("act_list_focus_gained", {GFxValue(), GFxValue(1)});
  EXPECT_EQ(calls("vSetSideQuestData"), Lines{"vSetSideQuestData(2, 1)"});
  EXPECT_EQ(calls("vSetActLabel"), Lines{"vSetActLabel(\"$Act_Name_02\")"});
  fire("act_list_focus_gained", {GFxValue(), GFxValue(5)});
  // Row 5 is episode 0's rhythm level; choosing it plays ChooseItem after the two focus sounds and
  // starts the outro.
  fire("act_list_select_finished", {GFxValue(), GFxValue(5)});
  EXPECT_EQ(sounds(), (Lines{"Play_Change", "Play_Change", "Play_ChooseItem"}));
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
  game.storyModeActive = false;
  // The level is set when the outro ends: the rhythm level runs in story mode, with E2A1.lvl
  // queued after it.
  outroDone();
  EXPECT_STREQ(gLevelToLoad, "Rhythm_Masquerade.lvl");
  EXPECT_STREQ(gNextLevelToLoad, "E2A1.lvl");
  EXPECT_TRUE(game.storyModeActive);
  EXPECT_EQ(container.m_nResultCode, 1);
  EXPECT_TRUE(container.m_bExitRequested);
}

TEST_F(FrontEndTest, TheFinaleAndActsStartWithoutANextLevelAndBackLeaves) {
  setHighestLevel(*gPersistentData, "E4A1.lvl");
  const struct {
    int episode, act;
    const char* level;
  } cases[] = {{3, 5, "RomeoJuliet_Finale.lvl"}, {1, 5, "Rhythm_Balcony.lvl"}, {2, 4, "E3A5.lvl"}};
  for (const auto& c : cases) {
    // Cleared, so an empty next level means none was written.
    gNextLevelToLoad[0] = 0;
    auto* screen = show(new EpisodeSelectScreen(&container));
    fire("episode_list_focus_gained", {GFxValue(), GFxValue(), GFxValue(c.episode)});
    fire("act_list_focus_gained", {GFxValue(), GFxValue(c.act)});
    // A select with no row argument still starts the act that has focus.
    fire("act_list_select_finished");
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
    outroDone();
    EXPECT_STREQ(gLevelToLoad, c.level);
    EXPECT_STREQ(gNextLevelToLoad, c.episode == 1 ? "E3A1.lvl" : "");
    container.vDeactivate();
  }
  auto* screen = show(new EpisodeSelectScreen(&container));
  FlashScreenBase* parent = screen->m_pParent;
  pressBack();
  // Unlike on the slot screen, Back here plays Play_Cancel and Play_QuickMapOut together at the
  // press.
  EXPECT_EQ(sounds(), (Lines{"Play_Cancel", "Play_QuickMapOut"}));
  outroDone();
  EXPECT_EQ(container.topScreen(), parent);
}

// ---- rhythm select -----------------------------------------------------------------------------

TEST_F(FrontEndTest, RhythmButtonsCarryTheRecordAndTheClearedEntries) {
  // Entry 3 is made available and bought, and given medal 2, with 12 tokens to show.
  gPersistentData->m_bRhythmGameAvailable[3] = 1;
  gPersistentData->m_bRhythmGamesPurchased[3] = 1;
  gPersistentData->m_nRhythmGameMedal[3] = 2;
  gPersistentData->m_nShineTokenCount = 12;
  container.m_eRequestedScreen = 18;
  container.vActivate();
  for (int frames = 0; container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30;
       ++frames)
    update();
  const Lines buttons = calls("vAddButton");
  // Sixteen buttons: eight entries, then eight blanks with level -1 and empty strings.
  ASSERT_EQ(buttons.size(), 16u);
  EXPECT_EQ(buttons[0], "vAddButton(\"$Character_Name_13\", 5, false, false, \"dovan\", 0)");
  // Only the prepared entry 3 shows available, bought and its medal; the others report false,
  // false and 0.
  EXPECT_EQ(buttons[3], "vAddButton(\"$Character_Name_02\", 5, true, true, \"zelka\", 2)");
  EXPECT_EQ(buttons[7], "vAddButton(\"$Character_Name_09\", 5, false, false, \"velsa\", 0)");
  for (size_t i = 8; i < 16; ++i) EXPECT_EQ(buttons[i], "vAddButton(\"\", -1, false, false, \"\", 0)") << i;
  EXPECT_EQ(calls("vSetNumberOfTokens"), Lines{"vSetNumberOfTokens(12)"});
  EXPECT_EQ(calls("vSetHeaderText"), Lines{"vSetHeaderText(\"$Rhythm_Header_13\")"});
  auto* screen = static_cast<RhythmSelectScreen*>(container.topScreen());
  EXPECT_EQ(screen->m_nHelpIconCount, 3);
  // In normal difficulty entry 3 is Rhythm_Zelka.lvl with rhythm index 3.
  EXPECT_STREQ(screen->m_aEntries[3].m_szLevelFile, "Rhythm_Zelka.lvl");
  EXPECT_EQ(screen->m_aEntries[3].m_nRhythmIndex, 3);
}

TEST_F(FrontEndTest, BuyingSpendsFiveTokensAndSavesThenThePlayModeStartsTheLevel) {
  gRhythmGameHardDifficultyEnabled = true;
  gPersistentData->m_nShineTokenCount = 5;
  auto* screen = show(new RhythmSelectScreen(&container));
  // With hard enabled, entry 3 uses rhythm index 11, so the purchase below is recorded at 11 and
  // index 3 stays 0.
  EXPECT_EQ(screen->m_aEntries[3].m_nRhythmIndex, 11);
  // Row 8 is one of the blank entries and opens no dialog.
  fire("list_select_finished", {GFxValue(), GFxValue(8)});   // a cleared entry
  EXPECT_EQ(dialog(), Lines{});
  fire("list_select_finished", {GFxValue(), GFxValue(3)});
  // Not yet bought, so the purchase question appears with two answers, and the purchase stays
  // pending until it is answered.
  EXPECT_EQ(dialog(), (Lines{"|Rhythm_Header_01", "Skin_Choice_01=0", "Skin_Choice_02=1"}));
  EXPECT_TRUE(screen->m_bPurchasePending);
  gPersistentData->m_nShineTokenCount = 4;   // the count was checked at the choice
  // Answer 0 buys. Five tokens come off the count as it now stands, 4 - 5 = -1, which is shown,
  // kept and saved.
  answer(0);
  saveFrame();
  EXPECT_EQ(calls("vPurchaseGame"), Lines{"vPurchaseGame(3)"});
  EXPECT_EQ(calls("vSetNumberOfTokens"), (Lines{"vSetNumberOfTokens(5)", "vSetNumberOfTokens(-1)"}));
  EXPECT_EQ(gPersistentData->m_bRhythmGamesPurchased[11], 1);
  EXPECT_EQ(gPersistentData->m_bRhythmGamesPurchased[3], 0);
  EXPECT_TRUE(screen->m_aEntries[3].m_bPurchased);
  // The dialog box's own answer sound comes between.
  EXPECT_EQ(sounds(), (Lines{"Play_ChooseItem", "Play_Select", "Play_BuyLocker"}));
  const std::vector<SSlot> written = fileSlots();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].persistData.m_bRhythmGamesPurchased[11], 1);
  EXPECT_EQ(written[0].persistData.m_nShineTokenCount, -1);

  // Bought: the play-mode question. Back waits while it is up; answer 2 stays.
  view()->clearLog();
  // Choosing the bought entry asks for the play mode with three answers and locks dialog input.
  fire("list_select_finished", {GFxValue(), GFxValue(3)});
  EXPECT_EQ(dialog(), (Lines{"|Rhythm_Header_03", "Rhythm_Header_04=0", "Rhythm_Header_05=1", "Rhythm_Header_06=2"}));
  EXPECT_EQ(calls("vDialogInputLock"), Lines{"vDialogInputLock(true)"});
  keyset[kMenuBackKey] = 1;
  // Back held during the question is ignored, and the screen stays active.
  screen->vHandleInput(1.0f / 30.0f);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  keyset[kMenuBackKey] = 0;
  // Answer 2 unlocks input and sets gCameFromRhythmSelectScreen without leaving the screen.
  answer(2);
  EXPECT_EQ(calls("vDialogInputLock"), (Lines{"vDialogInputLock(true)", "vDialogInputLock(false)"}));
  EXPECT_TRUE(gCameFromRhythmSelectScreen);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);

  // Answer 1 leaves story mode for the two-player rhythm game with player 0 and starts the outro.
  for (int answerRow : {1}) {
    fire("list_select_finished", {GFxValue(), GFxValue(3)});
    game.storyModeActive = true;
    answer(answerRow);
    EXPECT_FALSE(game.storyModeActive);
    EXPECT_TRUE(game.twoPlayerRhythmActive);
    EXPECT_EQ(game.activeRhythmPlayer, 0);
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
  }
  container.m_nSelectionValue = -1;
  outroDone();
  // The hard level file is loaded, its lowercase name is stored in the record, and one progress
  // write is counted.
  EXPECT_STREQ(gLevelToLoad, "Rhythm_HardZelka.lvl");
  EXPECT_STREQ(gPersistentData->m_szRhythmLevel, "rhythm_hardzelka.lvl");
  EXPECT_EQ(gSessionData->m_nProgressWrite, 1);
  EXPECT_TRUE(container.m_bExitRequested);
  EXPECT_EQ(container.m_nResultCode, 1);
  EXPECT_EQ(container.m_nSelectionValue, -1) << "no return screen";
}

TEST_F(FrontEndTest, SinglePlayerStartAndTheTokenShortfall) {
  gPersistentData->m_nShineTokenCount = 4;
  gPersistentData->m_bRhythmGamesPurchased[3] = 1;
  auto* screen = show(new RhythmSelectScreen(&container));
  // Row 0 is not bought, and four tokens are one short of five, so only the shortfall notice
  // appears.
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  EXPECT_EQ(dialog(), (Lines{"|Skin_Header_01", "ui_dialogresponse_010=0"}));
  EXPECT_EQ(calls("vDialogInputLock"), Lines{"vDialogInputLock(true)"});
  // Answering the notice buys nothing and clears the pending flag.
  answer(0);
  EXPECT_EQ(calls("vPurchaseGame"), Lines{});
  EXPECT_FALSE(screen->m_bNotEnoughTokensPending);
  EXPECT_FALSE(gCameFromRhythmSelectScreen);

  fire("list_select_finished", {GFxValue(), GFxValue(3)});
  game.twoPlayerRhythmActive = true;
  // Answer 0 starts single player: the two-player flag is cleared and gCameFromRhythmSelectScreen
  // is set.
  answer(0);
  EXPECT_FALSE(game.twoPlayerRhythmActive);
  EXPECT_TRUE(gCameFromRhythmSelectScreen);
  outroDone();
  EXPECT_STREQ(gLevelToLoad, "Rhythm_Zelka.lvl");
  // After the start, availability reads 1 at both index 3 and index 11.
  EXPECT_EQ(gPersistentData->m_bRhythmGameAvailable[3], 1);
  EXPECT_EQ(gPersistentData->m_bRhythmGameAvailable[11], 1);
}

TEST_F(FrontEndTest, BackFromTheRhythmSelectReturnsToTheParent) {
  auto* screen = show(new RhythmSelectScreen(&container));
  FlashScreenBase* parent = screen->m_pParent;
  // Back clears the selection and plays both sounds at the press, and the outro removes the
  // parent's child link.
  pressBack();
  EXPECT_EQ(screen->m_nSelection, -1);
  EXPECT_EQ(sounds(), (Lines{"Play_Cancel", "Play_QuickMapOut"}));
  outroDone();
  EXPECT_EQ(container.topScreen(), parent);
  EXPECT_EQ(parent->m_pChild, nullptr);
}

// ---- lockers -----------------------------------------------------------------------------------

TEST_F(FrontEndTest, LockersListUnlockedSkinsFirstAndEquipABoughtOne) {
  // Skin 5 is available, skin 3 is available and bought, and skin 41 is available, with nine
  // tokens to spend.
  gPersistentData->m_bWallpaperAvailable[5] = 1;
  gPersistentData->m_bWallpaperAvailable[3] = 1;
  gPersistentData->m_bWallpaperPurchased[3] = 1;
  gPersistentData->m_bWallpaperAvailable[41] = 1;
  gPersistentData->m_nShineTokenCount = 9;
  container.m_eRequestedScreen = 1;
  showTitle();
  view()->clearLog();
  auto* screen = new LockersScreen(&container);
  // The title is shown first, and the lockers open over it as its child.
  vOpenChildScreen(*container.topScreen(), screen);
  // One update loads the movie, and introDone finishes the intro before the lists are read.
  update();
  introDone();
  const Lines skins = calls("vAddSkin");
  // All 42 skins are listed. skin_0 and the bought skin_3 come first, then the available ones by
  // index, then the locked ones from skin_1 up to skin_40.
  ASSERT_EQ(skins.size(), 42u);
  EXPECT_EQ(skins[0], "vAddSkin(\"skin_0\", 10, true, true)");
  EXPECT_EQ(skins[1], "vAddSkin(\"skin_3\", 10, true, true)");
  EXPECT_EQ(skins[2], "vAddSkin(\"skin_5\", 10, true, false)");
  EXPECT_EQ(skins[3], "vAddSkin(\"skin_41\", 10, true, false)");
  EXPECT_EQ(skins[4], "vAddSkin(\"skin_1\", 10, false, false)");
  EXPECT_EQ(skins[41], "vAddSkin(\"skin_40\", 10, false, false)");
  // The equipped skin is marked on entry, which here is skin_0.
  EXPECT_EQ(calls("vEquipLocker"), Lines{"vEquipLocker(\"skin_0\", true)"});
  EXPECT_EQ(calls("vSetNumberOfTokens"), Lines{"vSetNumberOfTokens(9)"});
  view()->clearLog();
  // Drains posted audio events, so the sounds below start from empty.
  hostAudioTakePostedEvents();

  // Row 0 is already equipped and row 42 is past the list, so neither equips.
  fire("list_select_finished", {GFxValue(), GFxValue(0)});   // already equipped
  fire("list_select_finished", {GFxValue(), GFxValue(42)});
  EXPECT_EQ(calls("vEquipLocker"), Lines{});
  fire("list_select_finished", {GFxValue(), GFxValue(1)});
  // Row 1 is the bought skin_3: it is equipped and its name is written to the record.
  EXPECT_EQ(calls("vEquipLocker"), Lines{"vEquipLocker(\"skin_3\", false)"});
  EXPECT_STREQ(gPersistentData->m_szWallpaperName, "skin_3");
  // The three selections give two ChooseItem sounds and one LockerSkinSwitch.
  EXPECT_EQ(sounds(), (Lines{"Play_ChooseItem", "Play_ChooseItem", "Play_LockerSkinSwitch"}));
  // Equipping saves: nothing else in the front end would before the power
  // goes off.
  saveFrame();
  EXPECT_EQ(std::string(fileSlots()[0].persistData.m_szWallpaperName), "skin_3");

  // Nine tokens: the shortfall question, and no purchase whatever the answer.
  fire("list_select_finished", {GFxValue(), GFxValue(2)});
  EXPECT_EQ(dialog(), (Lines{"|Skin_Header_01", "ui_dialogresponse_010=0"}));
  EXPECT_FALSE(screen->m_bPurchasePending);
  answer(0);
  EXPECT_EQ(calls("vPurchaseSkin"), Lines{});
  EXPECT_EQ(gPersistentData->m_bWallpaperPurchased[5], 0);
}

TEST_F(FrontEndTest, BuyingASkinIndexesTheRecordIdAndSaves) {
  gPersistentData->m_bWallpaperAvailable[5] = 1;
  // Exactly ten tokens, so buying leaves 0.
  gPersistentData->m_nShineTokenCount = 10;
  auto* screen = show(new LockersScreen(&container));
  // Answer 1 declines first, then answer 0 buys; each round saves and clears the pending flag.
  for (int answerRow : {1, 0}) {
    fire("list_select_finished", {GFxValue(), GFxValue(1)});   // skin 5, second in the list
    EXPECT_EQ(dialog(), (Lines{"|Skin_Header_02", "Skin_Choice_01=0", "Skin_Choice_02=1"}));
    EXPECT_TRUE(screen->m_bPurchasePending);
    answer(answerRow);
    saveFrame();
    EXPECT_FALSE(screen->m_bPurchasePending);
  }
  // Each dialog locks input when it opens and unlocks it when answered, twice in all.
  EXPECT_EQ(calls("vLockInput"), (Lines{"vLockInput(true)", "vLockInput(false)", "vLockInput(true)",
                                        "vLockInput(false)"}));
  // The movie is told list row 1, while the flag set belongs to skin 5's record, and row 1's
  // record stays 0.
  EXPECT_EQ(calls("vPurchaseSkin"), Lines{"vPurchaseSkin(1)"});
  EXPECT_EQ(gPersistentData->m_bWallpaperPurchased[5], 1);
  EXPECT_EQ(gPersistentData->m_bWallpaperPurchased[1], 0);
  EXPECT_EQ(gPersistentData->m_nShineTokenCount, 0);
  EXPECT_EQ(calls("vSetNumberOfTokens"), (Lines{"vSetNumberOfTokens(10)", "vSetNumberOfTokens(0)"}));
  const std::vector<SSlot> written = fileSlots();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].persistData.m_bWallpaperPurchased[5], 1);
  EXPECT_EQ(written[0].persistData.m_nShineTokenCount, 0);
  EXPECT_STREQ(gPersistentData->m_szWallpaperName, "skin_0") << "buying does not equip";

  FlashScreenBase* parent = screen->m_pParent;
  sounds();
  pressBack();
  // Back plays Cancel and QuickMapOut at the press, then one more QuickMapOut when the outro ends.
  EXPECT_EQ(sounds(), (Lines{"Play_Cancel", "Play_QuickMapOut"}));
  outroDone();
  EXPECT_EQ(sounds(), Lines{"Play_QuickMapOut"});
  EXPECT_EQ(container.topScreen(), parent);
}

// ---- options -----------------------------------------------------------------------------------

TEST_F(FrontEndTest, SlidersStartAtTheSavedVolumesAndStepWithinZeroToTen) {
  // Music at the top, effects at the bottom and voice in the middle, so both ends of the range get
  // stepped.
  gSlotOptions->m_nMusicVolume = 10;
  gSlotOptions->m_nSfxVolume = 0;
  gSlotOptions->m_nVoiceVolume = 5;
  auto* screen = show(new OptionsScreen(&container));
  EXPECT_EQ(calls("vSetMusicVolume"), Lines{"vSetMusicVolume(10)"});
  EXPECT_EQ(calls("vSetSfxVolume"), Lines{"vSetSfxVolume(0)"});
  EXPECT_EQ(calls("vSetVoiceOverVolume"), Lines{"vSetVoiceOverVolume(5)"});
  // One arrow press: the command, the slider row, the expected sound and movie call, and the sound
  // channel with its expected volume.
  struct Step {
    const char* command;
    int row;
    const char* sound;
    const char* call;   // null: the slider was at its end
    int channel;
    float volume;
  } steps[] = {
      {"next_arrow_selected", 1, "Play_MusicSlider", nullptr, 2, 0.0f},
      {"prev_arrow_selected", 1, "Play_MusicSlider", "vSetMusicVolume(9)", 2, 0.9f},
      {"prev_arrow_selected", 2, "Play_Change", nullptr, 0, 0.0f},
      {"next_arrow_selected", 2, "Play_Change", "vSetSfxVolume(1)", 0, 0.1f},
      {"next_arrow_selected", 3, "Play_VO_Slider", "vSetVoiceOverVolume(6)", 1, 0.6f},
  };
  for (const Step& s : steps) {
    view()->clearLog();
    // Read first, so a press at an end can be shown to leave the channel untouched.
    const float before = gSoundBase->getChannelVolume(s.channel);
    fire(s.command, {GFxValue(s.row)});
    // Each slider press plays its sound even at an end: MusicSlider for music, Change for effects,
    // VO_Slider for voice.
    EXPECT_EQ(sounds(), Lines{s.sound}) << s.command << " " << s.row;
    const std::string method = s.row == 1 ? "vSetMusicVolume" : s.row == 2 ? "vSetSfxVolume" : "vSetVoiceOverVolume";
    EXPECT_EQ(calls(method.c_str()), s.call ? Lines{s.call} : Lines{}) << s.command << " " << s.row;
    // A step sets the channel to the level over ten; for example, music 9 on channel 2 gives 0.9.
    // At an end the volume stays as it was.
    EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(s.channel), s.call ? s.volume : before);
  }
  // Row 4, and a press with no row, match no slider: no sound, two red lines, and music still at
  // 9.
  fire("next_arrow_selected", {GFxValue(4)});
  fire("prev_arrow_selected");
  EXPECT_EQ(sounds(), Lines{});
  EXPECT_EQ(gRedLines.size(), 2u);
  EXPECT_EQ(screen->m_nMusicVolume, 9);
}

// Volumes moved on the screen are kept however it is left: stored in the
// slot's options and saved, heard and shown again on the next visit and after
// the save is read back (a restart). The subtitles keep their own question.
TEST_F(FrontEndTest, LeavingKeepsTheVolumesAndSavesThem) {
  auto* screen = show(new OptionsScreen(&container));
  FlashScreenBase* parent = screen->m_pParent;
  // Music is stepped down three times, effects five and voice ten, ending at 7, 5 and 0 as checked
  // below.
  fire("prev_arrow_selected", {GFxValue(1)});
  fire("prev_arrow_selected", {GFxValue(1)});
  fire("prev_arrow_selected", {GFxValue(1)});
  for (int i = 0; i < 5; ++i) fire("prev_arrow_selected", {GFxValue(2)});
  for (int i = 0; i < 10; ++i) fire("prev_arrow_selected", {GFxValue(3)});
  pressBack();
  EXPECT_EQ(dialog(), Lines{}) << "only the volumes changed";
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroBack);
  saveFrame();
  outroDone();
  EXPECT_EQ(container.topScreen(), parent);
  // Each channel holds its level over ten: music 7 is 0.7 on channel 2, effects 5 is 0.5 on
  // channel 0, and voice 0 is 0 on channel 1.
  EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(2), 0.7f);
  EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(0), 0.5f);
  EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(1), 0.0f);
  EXPECT_EQ(gSlotOptions->m_nMusicVolume, 7);
  EXPECT_EQ(gSlotOptions->m_nSfxVolume, 5);
  EXPECT_EQ(gSlotOptions->m_nVoiceVolume, 0);
  std::vector<SSlot> written = fileSlots();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].options.m_nMusicVolume, 7);
  EXPECT_EQ(written[0].options.m_nSfxVolume, 5);
  EXPECT_EQ(written[0].options.m_nVoiceVolume, 0);

  // Read back as a restart reads the save, the channels at their start-up
  // level: choosing the slot brings its volumes back, and its sliders stand
  // where they were left.
  container.vDeactivate();
  // Copies the written slots back into gSaveFile, as a restart would read them.
  for (int i = 0; i < kSaveSlots; ++i) gSaveFile[i] = written[size_t(i)];
  // Channels are reset to full, so the values checked next can only come from choosing the slot.
  for (int channel : {0, 1, 2}) gSoundBase->setChannelVolume(channel, 1.0f);
  show(new SaveSelectScreen(&container));
  // Choosing slot 0 applies its stored volumes to the channels.
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(2), 0.7f);
  EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(0), 0.5f);
  EXPECT_FLOAT_EQ(gSoundBase->getChannelVolume(1), 0.0f);
  container.vDeactivate();
  show(new OptionsScreen(&container));
  EXPECT_EQ(calls("vSetMusicVolume"), Lines{"vSetMusicVolume(7)"});
  EXPECT_EQ(calls("vSetSfxVolume"), Lines{"vSetSfxVolume(5)"});
  EXPECT_EQ(calls("vSetVoiceOverVolume"), Lines{"vSetVoiceOverVolume(0)"});

  // Towards the credits, with the subtitles changed and then kept as they
  // were: the volumes are stored all the same, the subtitles are not.
  container.vDeactivate();
  screen = show(new OptionsScreen(&container));
  const uint8_t subtitles = gSlotOptions->m_bShowSubtitles;
  // Voice goes from 0 to 1, and the subtitles row is toggled.
  fire("next_arrow_selected", {GFxValue(3)});
  fire("next_arrow_selected", {GFxValue(0)});
  // Row 0 goes on toward the credits, but the changed subtitles raise the question first.
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  EXPECT_EQ(dialog(), (Lines{"|$Option_Header_01", "ui_dialogresponse_001=0", "ui_dialogresponse_002=1"}));
  // Answer 1 keeps the old subtitles, yet the screen still leaves forward and the volume change is
  // saved.
  answer(1);
  saveFrame();
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
  EXPECT_EQ(gSlotOptions->m_bShowSubtitles, subtitles);
  written = fileSlots();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].options.m_nVoiceVolume, 1);
  EXPECT_EQ(written[0].options.m_nMusicVolume, 7);
  EXPECT_EQ(written[0].options.m_bShowSubtitles, subtitles);
}

TEST_F(FrontEndTest, ChangedSubtitlesAreConfirmedAndSavedOnlyOnYes) {
  // Answer 1 and then answer 0, each starting from subtitles on and saved.
  for (int answerRow : {1, 0}) {
    gSlotOptions->m_bShowSubtitles = 1;
    manager.saveGame();
    saveFrame();
    auto* screen = show(new OptionsScreen(&container));
    // Row 0's left arrow flips the subtitles from on to off.
    fire("prev_arrow_selected", {GFxValue(0)});
    EXPECT_EQ(calls("vSetShowSubtitles"),
              (Lines{"vSetShowSubtitles(\"$ui_option_on\")", "vSetShowSubtitles(\"$ui_option_off\")"}));
    // With the subtitles changed, Back asks instead of leaving and blocks the screen's input.
    pressBack();
    EXPECT_EQ(dialog(), (Lines{"|$Option_Header_01", "ui_dialogresponse_001=0", "ui_dialogresponse_002=1"}));
    EXPECT_EQ(calls("vAllowInput"), Lines{"vAllowInput(false)"});
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
    fire("list_select_finished", {GFxValue(), GFxValue(0)});   // the dialog stops it
    EXPECT_EQ(screen->m_nChosenRow, -1);
    // Answer 0 keeps subtitles off and saves that; answer 1 puts them back on.
    answer(answerRow);
    saveFrame();
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroBack) << "left whatever the answer";
    EXPECT_EQ(gSlotOptions->m_bShowSubtitles, answerRow == 0 ? 0 : 1);
    const std::vector<SSlot> written = fileSlots();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].options.m_bShowSubtitles, answerRow == 0 ? 0 : 1);
    container.vDeactivate();
  }
}

TEST_F(FrontEndTest, SubtitlesToggledTwiceLeaveWithoutAQuestionAndTheCreditsOpenAsTheChild) {
  auto* screen = show(new OptionsScreen(&container));
  // Toggled on and back again, so nothing changed and no question is asked.
  fire("next_arrow_selected", {GFxValue(0)});
  fire("prev_arrow_selected", {GFxValue(0)});
  EXPECT_EQ(sounds(), (Lines{"Play_Change", "Play_Change"}));
  // The options list has one row, the one that leads to the credits.
  EXPECT_EQ(calls("vAdd"), Lines{"vAdd(\"$ui_mainmenuoptions_list_3\", true)"});
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  EXPECT_EQ(dialog(), Lines{});
  EXPECT_EQ(screen->m_nChosenRow, 0);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
  outroDone();
  ASSERT_NE(container.topScreen(), nullptr);
  // The credits, type 4, open as the options screen's child.
  EXPECT_EQ(container.topScreen()->eGetScreenType(), 4);
  EXPECT_EQ(screen->m_pChild, container.topScreen());
  EXPECT_EQ(container.topScreen()->m_pParent, screen);
}
