// The save manager over the flash-memory stand-in: its state table, the first
// load or creation of GAME4.SAV, saves on the save thread, and the storage
// dialogs answered the way the dialog movie reports a choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../platform/save_test_root.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "core/str_list.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "ui/save_manager.h"
#include "host/os/os_fatal.h"
#include "platform/storage_device.h"

namespace {

std::vector<std::string> gRedLines;
void captureRedText(const char* channel, const char* text) {
  std::string line = std::string(channel) + ": " + text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  gRedLines.push_back(line);
}

struct ExitCalled {
  int code;
};
void throwingExit(int code, const char*) { throw ExitCalled{code}; }

// Polls until `done` holds: another thread's progress ends it, not the clock,
// so a busy machine only makes it slower (a hang is the test runner's timeout).
template <class Condition>
bool pollUntil(Condition done) {
  while (!done()) std::this_thread::yield();
  return true;
}

const char* kMessages =
    "Message list\n0\ndouble-byte flag\n0\nfont\n\"Font\"\n"
    "\"NAND_02\", \"Make %s free.\"\n"
    "\"NAND_02_Block\", \"1 block\"\n"
    "\"NAND_02_Blocks\", \"%d blocks\"\n"
    "\"NAND_02_Continue\", \"Go on\"\n"
    "\"NAND_02_Return\", \"Data management\"\n"
    "\"NAND_03\", \"Too many files.\"\n"
    "\"NAND_07\", \"Damaged data.X\"\n"
    "\"NAND_07_Continue\", \"Go on anyway\"\n"
    "\"NAND_07_Delete\", \"Delete\"\n"
    "\"WII:Could not access Wii system memory. Refer to the Wii Operations Manual for details.\", "
    "\"WII:No access.\"\n"
    "\"WII:The Wii system memory has been damaged. Refer to the Wii Operations Manual for further instructions.\", "
    "\"WII:Memory damaged.\"\n";

class SaveManager : public SaveRoot {
protected:
  void SetUp() override {
    SaveRoot::SetUp();
    gRedLines.clear();
    asked.clear();
    gRedTextEcho = captureRedText;
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
    std::string list = kMessages;
    CInStreamMemory stream(list.data(), int(list.size()));
    ASSERT_TRUE(initMessageFromStream(stream, int(list.size()), "msglist.txt"));
  }
  void TearDown() override {
    if (heldMutex) unlockMutex(saveThreadMutex);
    EXPECT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    EXPECT_TRUE(pollUntil([] {
      reclaimThreadStacks();
      for (const SThreadData& slot : threadList)
        if (slot.stack.load()) return false;
      return true;
    }));
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &saveGameManager;
    killMessageTable();
    hostSetExitHook(nullptr);
    gRedTextEcho = nullptr;
    sGVar_bDebugSave_CreateCorruptSave = false;
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
    SaveRoot::TearDown();
  }

  // One front-end frame: the save manager, then the dialogs; then any save
  // it started is waited for.
  void frame() {
    manager.process(1.0f / 30.0f);
    gDialogSystem.process(1.0f / 30.0f);
    if (!heldMutex) ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
  }
  // The player's answer, as the dialog movie reports it.
  static void answer(int row) {
    CGameDialogBox* box = gDialogSystem.m_pCurrent;
    ASSERT_NE(box, nullptr);
    const GFxValue args[2] = {GFxValue(), GFxValue(row)};
    box->vFlashCallback(nullptr, "list_select_finished", args, 2);
    box->vFlashCallback(nullptr, "outro_finished", nullptr, 0);
  }
  static std::vector<std::string> dialogTexts() {
    std::vector<std::string> texts;
    CGameDialogBox* box = gDialogSystem.m_pCurrent;
    if (!box) return texts;
    texts.push_back(std::string(box->m_szTitle) + "|" + box->m_szBody);
    for (int i = 0; i < box->m_nOptionCount; ++i)
      texts.push_back(std::string(box->m_aOptions[i].text) + "=" + std::to_string(box->m_aOptions[i].returnCode));
    return texts;
  }
  // The file's three slots as the game reads them.
  static std::vector<SSlot> fileSlots() {
    std::vector<uint8_t> file = bytes("GAME4.SAV");
    std::vector<SSlot> slots(kSaveSlots);
    if (file.size() < size_t(kFileHeaderSize + kSaveFileBytes)) return {};
    for (int i = 0; i < kSaveSlots; ++i) slots[i].read(file.data() + kFileHeaderSize + i * kSlotBytes);
    return slots;
  }
  // A file of three good slots with tokens 10, 20 and 30, slot `bad` (if any)
  // then damaged behind its checksum, or, with `oldVersion`, stamped with a
  // version the game does not read under a checksum that matches.
  void writeFile(int bad, bool oldVersion = false) {
    SSlot slots[kSaveSlots];
    alignas(32) uint8_t image[kSaveFileBytes];
    for (int i = 0; i < kSaveSlots; ++i) {
      slots[i].reset();
      slots[i].persistData.m_nShineTokenCount = 10 * (i + 1);
      if (i == bad && oldVersion) slots[i].version = kSaveVersion - 1;
      slots[i].checksum = slots[i].computeChecksum();
      slots[i].write(image + i * kSlotBytes);
    }
    if (bad >= 0 && !oldVersion) image[bad * kSlotBytes + kPersistDataOffset + 3] ^= 0x5A;
    loadWiiSaveImages();
    SConsoleFileInfo info{};
    CSaveGame::getSaveFileName(info.fileName, sizeof info.fileName);
    info.fileSize = kSaveFileBytes;
    SConsoleFileIcon icon;
    ASSERT_EQ(createStorageDeviceFileBegin(0, info, icon, image, 0), 0);
    unloadWiiSaveImages();   // the manager's start loads them
  }
  void holdSaves() {
    if (!saveThreadMutex) saveThreadMutex = createMutex();
    lockMutex(saveThreadMutex);
    heldMutex = true;
  }
  void releaseSaves() {
    heldMutex = false;
    unlockMutex(saveThreadMutex);
    ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
  }

  // One front-end frame of `m`; a save it started is waited for, and its
  // thread's slot given back, as long runs need.
  static void frameOf(CSaveGame_Wii& m) {
    m.process(1.0f / 30.0f);
    gDialogSystem.process(1.0f / 30.0f);
    ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    ASSERT_TRUE(pollUntil([] {
      reclaimThreadStacks();
      for (const SThreadData& slot : threadList)
        if (slot.stack.load()) return false;
      return true;
    }));
  }
  // Frames until `m` neither starts up nor saves nor asks; every storage
  // question is answered with `row` (0: continue without saving; a box with
  // fewer options gets its last), and `answered` runs after the first answer.
  // Each question's texts are kept in `asked`.
  static void settle(CSaveGame_Wii& m, int row, const std::function<void()>& answered) {
    for (int i = 0; i < 40; ++i) {
      frameOf(m);
      if (gDialogSystem.m_pCurrent) {
        asked.push_back(dialogTexts());
        answer(std::min(row, gDialogSystem.m_pCurrent->m_nOptionCount - 1));
        if (answered) answered();
        frameOf(m);
      }
      const EState state = m.state();
      if (state == 3 || state == 4) return;
    }
    ADD_FAILURE() << "the save manager did not settle: state " << m.state();
  }
  // Power-on to a level change, as the front end drives a fresh manager:
  // the start-up (its questions answered with `row`, then `answered`), and
  // the saves that a chosen slot, a change of the options and the next
  // level ask for. `answered` also runs when no question came.
  void playOn(int row, const std::function<void()>& answered) {
    CSaveGame_Wii fresh;
    gSaveGameManager = &fresh;
    bool ran = false;
    auto once = [&] {
      if (!ran && answered) answered();
      ran = true;
    };
    settle(fresh, row, once);
    once();
    CSaveGame::setActiveSlot(0);
    gPersistentData->m_nShineTokenCount = 7;
    for (int save = 0; save < 3; ++save) {   // the slot, the options, the level
      fresh.saveGame();
      settle(fresh, 0, nullptr);
      gPersistentData->m_nShineTokenCount += 1;
    }
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
  }

  CGame game;
  CSaveGame_Wii manager;
  bool heldMutex = false;
  static inline std::vector<std::vector<std::string>> asked;
};

}  // namespace

TEST(SaveStateMachine, EveryEventAndStatePairFollowsTheTransitionTable) {
  // event -> {state -> new state}; every other pair does nothing.
  const std::vector<std::pair<int, std::vector<std::pair<int, int>>>> table = {
      {0, {{3, 21}, {4, 21}}},
      {1, {{1, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {21, 4}, {22, 4}}},
      {2, {{4, 5}, {7, 5}}},
      {3, {{4, 6}}},
      {4, {{14, 7}}},
      {5, {{8, 3}, {10, 3}, {14, 3}, {17, 3}}},
      {6, {{10, 20}, {17, 20}}},
      {7, {{1, 10}, {5, 10}, {22, 10}}},
      {8, {{1, 17}, {5, 17}, {22, 17}}},
      {9, {{1, 14}, {5, 14}, {22, 14}}},
      {10, {{1, 14}, {5, 14}, {8, 14}, {22, 14}}},
      {11, {{1, 22}, {3, 22}, {4, 22}}},
      {15, {{1, 8}, {5, 8}, {22, 8}}},
  };
  const int functionState[12] = {21, 4, 5, 6, 7, 3, 20, 10, 17, 14, 22, 8};
  CSM_Owner owner;
  SM_SaveSystem_Wii machine(&owner);
  String error;
  CStrList warnings;
  ASSERT_TRUE(machine.setup(error, warnings));
  ASSERT_EQ(machine.m_nLastRun, 64);
  EXPECT_EQ(machine.m_pRunLength[64], 0);
  for (int event = 0; event < 17; ++event) {
    for (int state = 0; state <= 23; ++state) {
      machine.m_nCurrentState = state;
      int expected = 0;
      for (const auto& row : table)
        if (row.first == event)
          for (const auto& cell : row.second)
            if (cell.first == state) expected = cell.second;
      const int index = machine.nGetFunctionIndex(event);
      const int got = index >= 0 && index <= 11 ? functionState[index] : 0;
      EXPECT_EQ(got, expected) << "event " << event << " in state " << state;
      EXPECT_EQ(machine.bProcessEvent(event), expected != 0 && state != 0);
      if (expected && state) EXPECT_EQ(machine.m_nCurrentState, expected);
    }
  }
}

TEST_F(SaveManager, WithoutAFileThreeNewSlotsAreWrittenAtTheFirstFrame) {
  EXPECT_EQ(manager.state(), 0);
  frame();
  EXPECT_EQ(manager.state(), 4);
  EXPECT_TRUE(manager.m_bSavingEnabled);
  EXPECT_TRUE(exists("banner.bin"));
  const std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  for (const SSlot& slot : slots) {
    EXPECT_TRUE(slot.isGood());
    EXPECT_EQ(slot.persistData.m_bNewGame, 1);
  }
  EXPECT_EQ(gRedLines, std::vector<std::string>{});
}

TEST_F(SaveManager, ASaveWritesASnapshotAndARequestDuringItIsSentAfter) {
  writeFile(-1);
  frame();
  ASSERT_EQ(manager.state(), 4);
  EXPECT_EQ(gSaveFile[1].persistData.m_nShineTokenCount, 20);

  holdSaves();
  CSaveGame::setActiveSlot(1);
  gPersistentData->m_nShineTokenCount = 21;
  manager.saveGame();
  EXPECT_EQ(manager.state(), 5);
  EXPECT_TRUE(manager.isSaveInProgress());
  EXPECT_EQ(gSessionData->m_nProgressWrite, 0);
  // Changed while the thread waits: not in this save, but asked for again.
  gPersistentData->m_nShineTokenCount = 22;
  manager.saveGame();
  EXPECT_TRUE(manager.m_bSavePending);
  releaseSaves();
  std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, 21);
  for (const SSlot& slot : slots) EXPECT_TRUE(slot.isGood());

  frame();   // 5 -> ready
  EXPECT_EQ(manager.state(), 4);
  frame();   // the kept request
  frame();
  EXPECT_EQ(manager.state(), 4);
  EXPECT_FALSE(manager.m_bSavePending);
  slots = fileSlots();
  EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, 22);
  EXPECT_EQ(slots[1].persistData.m_bNewGame, 0);
  EXPECT_EQ(gRedLines, std::vector<std::string>{});
}

TEST_F(SaveManager, OneBadSlotAsksAndContinueKeepsTheGoodSlotsWithSavingOff) {
  writeFile(1);
  frame();
  ASSERT_EQ(manager.state(), 14);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|Damaged data.", "Go on anyway=2", "Delete=5"}));
  EXPECT_EQ(gSaveFile[0].persistData.m_nShineTokenCount, 10);
  EXPECT_EQ(gSaveFile[2].persistData.m_nShineTokenCount, 30);
  EXPECT_EQ(gSaveFile[1].corruptMark, 1) << "a good slot follows it";
  EXPECT_EQ(manager.m_nBadSlotMask, 2);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");

  answer(0);
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_FALSE(manager.m_bSavingEnabled);
  EXPECT_EQ(gActiveSaveSlot, 0);
  EXPECT_EQ(gSaveFile[0].persistData.m_nShineTokenCount, 10);
  EXPECT_EQ(gSaveFile[2].persistData.m_nShineTokenCount, 30);
  EXPECT_TRUE(gSaveFile[1].isGood());
  EXPECT_EQ(gSaveFile[1].persistData.m_bNewGame, 1);
  manager.saveGame();
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_EQ(bytes("GAME4.SAV"), before) << "saving stays off";
}

TEST_F(SaveManager, OneBadSlotDeletedIsRewrittenBesideTheGoodOnes) {
  writeFile(2);
  frame();
  ASSERT_EQ(manager.state(), 14);
  EXPECT_EQ(gSaveFile[2].corruptMark, 0) << "no good slot follows the last";
  answer(1);
  frame();
  EXPECT_EQ(manager.state(), 5);
  frame();
  EXPECT_EQ(manager.state(), 4);
  const std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].persistData.m_nShineTokenCount, 10);
  EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, 20);
  EXPECT_TRUE(slots[2].isGood());
  EXPECT_EQ(slots[2].persistData.m_nShineTokenCount, 0);
}

// The file cannot be read at the first load: the player is told what the
// memory answered, with no offer to delete a file nobody read, and after
// "continue without saving" nothing writes over it.
TEST_F(SaveManager, AFileThatCouldNotBeReadIsToldAsTheMemorysAnswerAndNeverOverwritten) {
  const struct {
    int32_t code;
    const char* message;
  } cases[] = {{kNANDResultAccess, "|No access."}, {kNANDResultDamaged, "|Memory damaged."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    writeFile(-1);
    const std::vector<uint8_t> before = bytes("GAME4.SAV");
    hostNANDInjectFailure(eNANDHostOpRead, c.code);   // the load's header
    CSaveGame_Wii fresh;
    gSaveGameManager = &fresh;
    fresh.process(1.0f / 30.0f);
    gDialogSystem.process(1.0f / 30.0f);
    ASSERT_EQ(fresh.state(), 8);
    EXPECT_EQ(dialogTexts(), (std::vector<std::string>{c.message, "Go on=2"}));
    fresh.saveGame();   // the level chain's save while the dialog is up
    ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    EXPECT_EQ(bytes("GAME4.SAV"), before);

    answer(0);   // go on without saving
    fresh.process(1.0f / 30.0f);
    EXPECT_EQ(fresh.state(), 3);
    EXPECT_FALSE(fresh.m_bSavingEnabled);
    fresh.saveGame();
    fresh.process(1.0f / 30.0f);
    ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    EXPECT_EQ(bytes("GAME4.SAV"), before) << "saving stays off";
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
  }
}

// The save cannot even be looked up at the start (its folder unreadable for
// a while): it is there, so no new player's slots are written over it, and it
// is not called damaged. After "continue without saving", the folder readable
// again, a save writes nothing.
TEST_F(SaveManager, ASaveThatCannotBeLookedUpIsNeverTakenForNone) {
  writeFile(-1);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostNANDInjectErrno(eNANDHostOpOpen, EACCES, 0, -1);
  frame();
  ASSERT_EQ(manager.state(), 8);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|No access.", "Go on=2"}));
  answer(0);
  frame();
  EXPECT_EQ(manager.state(), 3);

  hostNANDClearInjections();
  gPersistentData->m_nShineTokenCount = 7;
  manager.saveGame();
  frame();
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_EQ(bytes("GAME4.SAV"), before);
  const std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  for (int i = 0; i < kSaveSlots; ++i) EXPECT_EQ(slots[i].persistData.m_nShineTokenCount, 10 * (i + 1));
}

// What the start-up tells the player is what the memory answered: only a file
// that was read and found wrong is damaged data, with the offer to delete it.
// Each offered answer is tried from a fresh start, the fault cleared as it is
// given, then a slot, the options and a level are saved: a file that was not
// read is never written; Continue on damaged data writes nothing; Delete
// writes a fresh slot in place of each bad one and keeps the good ones.
TEST_F(SaveManager, AtTheStartOnlyAFileReadAndFoundWrongIsCalledDamagedAndOfferedForDeletion) {
  const std::vector<std::string> noAccess = {"|No access.", "Go on=2"};
  const std::vector<std::string> damagedMemory = {"|Memory damaged.", "Go on=2"};
  const std::vector<std::string> damagedData = {"|Damaged data.", "Go on anyway=2", "Delete=5"};
  const auto closeTheFile = [](int error) {
    return [error] { hostNANDInjectErrno(eNANDHostOpOpen, error, 0, -1); };
  };
  const struct {
    const char* name;
    std::function<void()> prepare;   // the file as it lies, then the fault
    std::vector<std::string> question;
    std::vector<int> afterDelete;    // the file's tokens after Delete (slot 0 is played)
  } cases[] = {
      {"the memory's root refused",
       [this] {
         writeFile(-1);
         hostNANDRefuseMount(EACCES);
         EXPECT_FALSE(hostNANDMount(root_.c_str()));
       },
       noAccess, {}},
      {"the data folder unreadable",
       [this] {
         writeFile(-1);
         for (ENANDHostOp op : {eNANDHostOpOpen, eNANDHostOpReadDir, eNANDHostOpCheck, eNANDHostOpDelete})
           hostNANDInjectErrno(op, EACCES, 0, -1);
       },
       noAccess, {}},
      {"the file closed to this user", [&, this] { writeFile(-1); closeTheFile(EACCES)(); }, noAccess, {}},
      {"the file's open failing with EIO", [&, this] { writeFile(-1); closeTheFile(EIO)(); }, noAccess, {}},
      {"the file linked to itself", [&, this] { writeFile(-1); closeTheFile(ELOOP)(); }, noAccess, {}},
      {"the read refused",
       [this] {
         writeFile(-1);
         hostNANDInjectFailure(eNANDHostOpRead, kNANDResultAccess);
       },
       noAccess, {}},
      {"the read finding the memory damaged",
       [this] {
         writeFile(-1);
         hostNANDInjectFailure(eNANDHostOpRead, kNANDResultDamaged);
       },
       damagedMemory, {}},
      {"a slot whose checksum fails", [this] { writeFile(1); }, damagedData, {9, 0, 30}},
      {"a slot of another version", [this] { writeFile(2, true); }, damagedData, {9, 20, 0}},
      {"data shorter than the file's size",
       [this] {
         writeFile(-1);
         std::vector<uint8_t> file = bytes("GAME4.SAV");
         file.resize(kFileHeaderSize + kSaveFileBytes - 600);
         store("GAME4.SAV", file);
       },
       damagedData, {9, 0, 0}},
      {"the memory calling the file's data corrupt",
       [this] {
         writeFile(-1);
         hostNANDInjectFailure(eNANDHostOpRead, kNANDResultCorrupt);
       },
       damagedData, {9, 0, 0}},
      {"no file", [] {}, {}, {}},
  };
  for (const auto& c : cases) {
    const size_t rows = c.question.empty() ? 1 : c.question.size() - 1;
    for (size_t row = 0; row < rows; ++row) {
      SCOPED_TRACE(std::string(c.name) + ", answer " + std::to_string(row));
      hostNANDClearInjections();
      std::filesystem::remove_all(hostNANDHomePath());
      ASSERT_TRUE(hostNANDMount(root_.c_str()));
      for (SSlot& slot : gSaveFile) slot = SSlot();
      nand = CNAND();
      c.prepare();
      const std::vector<uint8_t> before = bytes("GAME4.SAV");
      asked.clear();
      playOn(int(row), [] {
        hostNANDRefuseMount(0);
        hostNANDClearInjections();
      });
      if (c.question.empty()) {
        EXPECT_TRUE(asked.empty());
      } else {
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), c.question);
        for (const auto& texts : asked)
          EXPECT_EQ(std::count(texts.begin(), texts.end(), "Delete=5"), texts == damagedData ? 1 : 0);
      }
      const bool deleted = row == 1;
      if (!c.question.empty() && !deleted) {
        EXPECT_EQ(bytes("GAME4.SAV"), before) << "nothing is written until the next start";
        continue;
      }
      const std::vector<SSlot> slots = fileSlots();
      ASSERT_EQ(slots.size(), 3u);
      const std::vector<int> expected = deleted ? c.afterDelete : std::vector<int>{9, 0, 0};
      for (int i = 0; i < kSaveSlots; ++i) {
        EXPECT_TRUE(slots[i].isGood()) << i;
        EXPECT_EQ(slots[i].persistData.m_nShineTokenCount, expected[size_t(i)]) << i;
      }
    }
  }
}

// A memory that refuses writes (or is damaged) at the start: the file is
// read first, so the slots show what it holds, and the player is told that
// nothing can be written; saving stays on for when it can.
TEST_F(SaveManager, AtTheStartABannerThatCannotBeWrittenIsReportedWithTheSlotsAsSaved) {
  const struct {
    int32_t raw;
    const char* message;
  } cases[] = {{kNANDResultAccess, "|No access."}, {kNANDResultDamaged, "|Memory damaged."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    writeFile(-1);
    const std::vector<uint8_t> before = bytes("GAME4.SAV");
    for (SSlot& slot : gSaveFile) slot = SSlot();
    hostNANDInjectFailure(eNANDHostOpWrite, c.raw);   // the banner's rewrite
    CSaveGame_Wii fresh;
    gSaveGameManager = &fresh;
    fresh.process(1.0f / 30.0f);
    gDialogSystem.process(1.0f / 30.0f);
    ASSERT_EQ(fresh.state(), 8);
    EXPECT_EQ(dialogTexts(), (std::vector<std::string>{c.message, "Go on=2"}));
    for (int i = 0; i < kSaveSlots; ++i) EXPECT_EQ(gSaveFile[i].persistData.m_nShineTokenCount, 10 * (i + 1)) << i;
    answer(0);
    fresh.process(1.0f / 30.0f);
    EXPECT_EQ(fresh.state(), 4);
    EXPECT_TRUE(fresh.m_bSavingEnabled);
    EXPECT_EQ(fresh.m_nBadSlotMask, 0);
    EXPECT_EQ(bytes("GAME4.SAV"), before);
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
  }
}

TEST_F(SaveManager, ANewPlayersFirstSaveThatCannotBeWrittenIsReported) {
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultAccess);
  frame();
  ASSERT_EQ(manager.state(), 8);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|No access.", "Go on=2"}));
  EXPECT_TRUE(fileSlots().empty());
  answer(0);
  frame();
  ASSERT_EQ(manager.state(), 4);
  EXPECT_TRUE(manager.m_bSavingEnabled);
  gPersistentData->m_nShineTokenCount = 7;
  manager.saveGame();
  frame();
  frame();
  EXPECT_EQ(manager.state(), 4);
  const std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].persistData.m_nShineTokenCount, 7);
}

// During play the memory refuses a save: the player is told with the
// memory's own message, the game goes on with its records and saving on, and
// the next save, the fault gone, is written.
TEST_F(SaveManager, ASaveTheMemoryRefusesIsReportedAndTheNextSaveTriesAgain) {
  const struct {
    int32_t raw;
    const char* message;
  } cases[] = {{kNANDResultAccess, "|No access."}, {kNANDResultDamaged, "|Memory damaged."}};
  frame();
  ASSERT_EQ(manager.state(), 4);
  int tokens = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::vector<uint8_t> before = bytes("GAME4.SAV");
    hostNANDInjectFailure(eNANDHostOpWrite, c.raw);
    gPersistentData->m_nShineTokenCount = ++tokens;
    manager.saveGame();
    frame();
    frame();
    ASSERT_EQ(manager.state(), 8);
    EXPECT_EQ(manager.m_nLastError, c.raw);
    EXPECT_EQ(dialogTexts(), (std::vector<std::string>{c.message, "Go on=2"}));
    EXPECT_EQ(bytes("GAME4.SAV"), before);
    answer(0);
    frame();
    EXPECT_EQ(manager.state(), 4);
    EXPECT_TRUE(manager.m_bSavingEnabled);
    EXPECT_EQ(gPersistentData->m_nShineTokenCount, tokens) << "the records in memory stay";
    EXPECT_EQ(bytes("GAME4.SAV"), before);
    manager.saveGame();
    frame();
    frame();
    EXPECT_EQ(manager.state(), 4);
    const std::vector<SSlot> slots = fileSlots();
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].persistData.m_nShineTokenCount, tokens);
  }
}

// "Delete the data and start again" that cannot be written empties no slot:
// the player is told, and the damaged-data question comes back.
TEST_F(SaveManager, ADeleteThatCannotBeWrittenKeepsTheSlotsAsRead) {
  writeFile(1);
  frame();
  ASSERT_EQ(manager.state(), 14);
  std::vector<uint8_t> asRead(kSaveFileBytes);
  writeSaveImage(asRead.data());
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultAccess);
  answer(1);
  frame();
  frame();
  ASSERT_EQ(manager.state(), 8);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|No access.", "Go on=2"}));
  std::vector<uint8_t> now(kSaveFileBytes);
  writeSaveImage(now.data());
  EXPECT_EQ(now, asRead) << "no slot emptied";
  EXPECT_EQ(manager.m_nBadSlotMask, 2);
  EXPECT_EQ(bytes("GAME4.SAV"), before);

  answer(0);
  frame();
  ASSERT_EQ(manager.state(), 14) << "the question again";
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|Damaged data.", "Go on anyway=2", "Delete=5"}));
  answer(1);   // the fault gone
  frame();
  frame();
  EXPECT_EQ(manager.state(), 4);
  EXPECT_TRUE(gSaveFile[1].isGood());
  EXPECT_EQ(gSaveFile[1].persistData.m_nShineTokenCount, 0);
  EXPECT_EQ(gSaveFile[2].persistData.m_nShineTokenCount, 30);
  const std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_TRUE(slots[1].isGood());
  EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, 0);
  EXPECT_EQ(slots[2].persistData.m_nShineTokenCount, 30);
}

TEST_F(SaveManager, AFullDeviceAsksAndContinueDisablesSaving) {
  hostNANDSetQuota(2, 64);
  frame();
  ASSERT_EQ(manager.state(), 10);
  EXPECT_EQ(manager.m_nLastError, -9);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|Make 1 block free.", "Go on=2", "Data management=1"}));
  answer(0);
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_FALSE(exists("GAME4.SAV"));
  for (const SSlot& slot : gSaveFile) EXPECT_TRUE(slot.isGood()) << "nothing was read: fresh slots";
}

TEST_F(SaveManager, TooManyFilesAsksAndReturnLeavesForTheDataManager) {
  hostNANDSetQuota(8192, 1);
  frame();
  ASSERT_EQ(manager.state(), 17);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|Too many files.", "Go on=2", "Data management=1"}));
  answer(1);
  hostSetExitHook(throwingExit);
  try {
    manager.process(1.0f / 30.0f);
    ADD_FAILURE() << "the program did not leave";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, kHostExitReturnToDataManager);
  }
}

TEST_F(SaveManager, WithDialogsSuppressedThePresetChoicesApply) {
  manager.m_bDialogsSuppressed = true;
  writeFile(0);
  frame();   // damaged: 14, deleted at once: 7 -> 5
  ASSERT_EQ(manager.state(), 5);
  EXPECT_EQ(gDialogSystem.openCount(), 0);
  frame();
  EXPECT_EQ(manager.state(), 4);
  const std::vector<SSlot> slots = fileSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_TRUE(slots[0].isGood());
  EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, 20);

  // Too many files and a full device both leave for the data manager.
  hostSetExitHook(throwingExit);
  for (int state : {17, 10}) {
    manager.m_pStateMachine->s(state);
    EXPECT_EQ(gDialogSystem.openCount(), 0);
    try {
      manager.process(1.0f / 30.0f);
      ADD_FAILURE() << state;
    } catch (const ExitCalled& exit) {
      EXPECT_EQ(exit.code, kHostExitReturnToDataManager) << state;
    }
    manager.m_pStateMachine->m_nCurrentState = 4;
  }
}

// Unasked, a delete that cannot be written is not tried again and again: the
// damaged-data state's other answer, saving off, ends it; the file stays.
TEST_F(SaveManager, WithDialogsSuppressedADeleteThatCannotBeWrittenEndsWithSavingOff) {
  manager.m_bDialogsSuppressed = true;
  writeFile(0);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultAccess);
  frame();   // damaged: 14, deleted at once: 7 -> 5
  frame();   // not written: 8
  EXPECT_EQ(manager.state(), 8);
  frame();   // the question again: 14
  EXPECT_EQ(manager.state(), 14);
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_FALSE(manager.m_bSavingEnabled);
  EXPECT_EQ(gDialogSystem.openCount(), 0);
  EXPECT_EQ(bytes("GAME4.SAV"), before);
  EXPECT_EQ(gSaveFile[1].persistData.m_nShineTokenCount, 20);
}

TEST_F(SaveManager, AStorageDialogThatCannotOpenIsAskedForAgain) {
  hostNANDSetQuota(8192, 1);
  for (int i = 0; i < kDialogPoolSize; ++i) gDialogSystem.createDialogBox("other", "", 0, nullptr);
  frame();
  ASSERT_EQ(manager.state(), 17);
  EXPECT_EQ(manager.m_pDialogBox, nullptr);
  frame();
  EXPECT_EQ(manager.state(), 17) << "no answer is assumed";
  gDialogSystem.remove(&gDialogSystem.m_aPool[3]);
  frame();
  ASSERT_NE(manager.m_pDialogBox, nullptr);
  EXPECT_STREQ(manager.m_pDialogBox->m_szBody, "Too many files.");
}

TEST_F(SaveManager, StorageCodesBecomeEventsAndUnexpectedAnswersAreReported) {
  frame();
  ASSERT_EQ(manager.state(), 4);
  manager.vHandleNANDError(true, -5);   // memory damaged, refused in ready
  EXPECT_EQ(manager.state(), 4);
  EXPECT_EQ(gRedLines, std::vector<std::string>{
                           "GENERAL: CSaveGame_Wii::vHandleNANDError() Failed to process event(9) from state (4) Nand "
                           "Error -5"});
  manager.vHandleNANDError(true, -12);   // no event at all
  EXPECT_EQ(gRedLines.size(), 1u);
  // An unreachable or damaged memory is never passed over.
  for (int code : {-2, -3, -4, -64, -128}) {
    manager.m_pStateMachine->m_nCurrentState = 5;
    manager.vHandleNANDError(true, code);
    EXPECT_EQ(manager.state(), 8) << code;
    manager.m_pStateMachine->s(4);
  }
  manager.m_pStateMachine->m_nCurrentState = 5;
  manager.vHandleNANDError(true, -15);
  EXPECT_EQ(manager.state(), 14);
  gRedLines.clear();
  saveDialogCallBack(9);
  frame();
  EXPECT_EQ(gRedLines,
            std::vector<std::string>{"GENERAL: CSaveGame_Wii::processStateDeviceCorrupt() Unexpected dialog return code 9"});
}

TEST_F(SaveManager, ASaveThatRunsOutOfSpaceReportsAndAsksAboutTheFullDevice) {
  frame();
  ASSERT_EQ(manager.state(), 4);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultMaxBlocks);
  gPersistentData->m_nShineTokenCount = 99;
  manager.saveGame();
  ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
  frame();
  ASSERT_EQ(gRedLines.size(), 1u);
  EXPECT_EQ(gRedLines[0].rfind("CSaveGame::processSave: Save failed. ", 0), 0u) << gRedLines[0];
  EXPECT_EQ(manager.state(), 10);
  EXPECT_EQ(manager.m_nLastError, kNANDResultMaxBlocks);
  EXPECT_EQ(bytes("GAME4.SAV"), before) << "the file stays as it was";
  answer(0);   // continue without saving: the records in memory stay
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_EQ(gPersistentData->m_nShineTokenCount, 99);
}

// A full host disk is the memory's lack of blocks: the same question.
TEST_F(SaveManager, AFullHostDiskAsksAboutTheFullDevice) {
  frame();
  ASSERT_EQ(manager.state(), 4);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostNANDInjectErrno(eNANDHostOpWrite, ENOSPC);
  gPersistentData->m_nShineTokenCount = 99;
  manager.saveGame();
  frame();
  frame();
  ASSERT_EQ(manager.state(), 10);
  EXPECT_EQ(manager.m_nLastError, kNANDResultMaxBlocks);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|Make 1 block free.", "Go on=2", "Data management=1"}));
  EXPECT_EQ(bytes("GAME4.SAV"), before);
}

// The start-up could not read an existing save: whatever the failure, after
// "continue without saving", the fault gone, neither the slot chosen, nor the
// options changed, nor the next level writes over it. A new player, a player
// who chose to delete, and a save read whose folder refused writes for a
// while do save.
TEST_F(SaveManager, ASaveIsWrittenOnlyAfterItWasReadFoundMissingOrGivenUp) {
  const struct {
    const char* name;
    bool fileThere;
    std::function<void()> fault;
    int row;                 // the answer to the start-up's question
    bool written;
    int keptTokens;          // the second slot's tokens in the file afterwards
  } cases[] = {
      {"the memory's root refused", true,
       [this] {
         hostNANDRefuseMount(EACCES);
         EXPECT_FALSE(hostNANDMount(root_.c_str()));
       },
       0, false, 20},
      {"the data folder unreadable", true,
       [] {
         for (ENANDHostOp op : {eNANDHostOpOpen, eNANDHostOpReadDir, eNANDHostOpCheck, eNANDHostOpDelete})
           hostNANDInjectErrno(op, EACCES, 0, -1);
       },
       0, false, 20},
      {"the save's read refused", true, [] { hostNANDInjectFailure(eNANDHostOpRead, kNANDResultAccess); }, 0, false,
       20},
      {"a new player", false, [] {}, 0, true, 0},
      {"a damaged slot deleted and started again", true, [this] { writeFile(1); }, 1, true, 0},
      {"read, its folder refusing writes", true,
       [] {
         for (ENANDHostOp op : {eNANDHostOpWrite, eNANDHostOpCreate, eNANDHostOpClose})
           hostNANDInjectErrno(op, EACCES, 0, -1);
       },
       0, true, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(hostNANDHomePath());
    ASSERT_TRUE(hostNANDMount(root_.c_str()));
    for (SSlot& slot : gSaveFile) slot = SSlot();
    if (c.fileThere) writeFile(-1);
    const std::vector<uint8_t> before = bytes("GAME4.SAV");
    c.fault();
    playOn(c.row, [] {
      hostNANDRefuseMount(0);
      hostNANDClearInjections();
    });
    if (!c.written) {
      EXPECT_EQ(bytes("GAME4.SAV"), before);
      continue;
    }
    const std::vector<SSlot> slots = fileSlots();
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].persistData.m_nShineTokenCount, 9) << "the level's save";
    EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, c.keptTokens);
  }
}

// Every call the save manager makes into the memory from power-on to the
// first save after a slot is chosen, refused in turn (the fault gone right
// after), with the memory's access error and with its word that the data is
// corrupt, and every question answered with each option it offers: in no run
// is a save that was there written over unless the game had read it, or the
// player chose to delete data the game had called damaged, so no slot but the
// one played is ever lost otherwise. An access error never offers a delete.
TEST_F(SaveManager, NoRefusedCallLetsAnUnreadSaveBeWrittenOver) {
  writeFile(-1);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostNANDRecordCalls(true);
  {
    CSaveGame_Wii fresh;
    gSaveGameManager = &fresh;
    settle(fresh, 0, nullptr);
    CSaveGame::setActiveSlot(0);
    fresh.saveGame();
    settle(fresh, 0, nullptr);
    gSaveGameManager = &manager;
  }
  hostNANDRecordCalls(false);
  const std::vector<ENANDHostOp> calls = hostNANDRecordedCalls();
  ASSERT_GT(calls.size(), 10u);
  ASSERT_EQ(fileSlots().at(1).persistData.m_nShineTokenCount, 20);
  const auto offersDelete = [](const std::vector<std::string>& texts) {
    return std::count(texts.begin(), texts.end(), "Delete=5") > 0;
  };

  int changed = 0;
  int deletes = 0;
  for (int32_t code : {kNANDResultAccess, kNANDResultCorrupt}) {
    for (size_t i = 0; i < calls.size(); ++i) {
      const int earlier = int(std::count(calls.begin(), calls.begin() + std::ptrdiff_t(i), calls[i]));
      bool deleteOffered = false;
      for (int row = 0; row < (deleteOffered ? 2 : 1); ++row) {
        SCOPED_TRACE("code " + std::to_string(code) + ", call " + std::to_string(i) + ": op " +
                     std::to_string(calls[i]) + " #" + std::to_string(earlier) + ", answer " + std::to_string(row));
        std::filesystem::remove_all(hostNANDHomePath());
        ASSERT_TRUE(hostNANDMount(root_.c_str()));
        store("GAME4.SAV", before);
        for (SSlot& slot : gSaveFile) slot = SSlot();
        nand = CNAND();
        hostNANDInjectFailure(calls[i], code, earlier);
        asked.clear();
        playOn(row, nullptr);
        for (const auto& texts : asked) {
          deleteOffered = deleteOffered || offersDelete(texts);
          if (code == kNANDResultAccess) EXPECT_FALSE(offersDelete(texts)) << texts.front();
        }
        const std::vector<uint8_t> after = bytes("GAME4.SAV");
        if (after == before) continue;
        ++changed;
        const std::vector<SSlot> slots = fileSlots();
        ASSERT_EQ(slots.size(), 3u);
        EXPECT_EQ(slots[0].persistData.m_nShineTokenCount, 9);
        if (slots[1].persistData.m_nShineTokenCount == 20) {
          EXPECT_EQ(slots[2].persistData.m_nShineTokenCount, 30);   // read: only the slot played changed
          continue;
        }
        // Otherwise only the player's delete, asked about damaged data.
        ++deletes;
        EXPECT_EQ(row, 1);
        ASSERT_FALSE(asked.empty());
        EXPECT_TRUE(offersDelete(asked.front()));
        EXPECT_EQ(slots[1].persistData.m_nShineTokenCount, 0);
        EXPECT_EQ(slots[2].persistData.m_nShineTokenCount, 0);
      }
    }
  }
  EXPECT_GT(changed, 0) << "the runs whose fault came after the read save";
  EXPECT_GT(deletes, 0) << "the runs whose read the memory called corrupt, then deleted";
  // A refused close keeps its file open, as the memory would: the mount
  // closes it.
  ASSERT_TRUE(hostNANDMount(root_.c_str()));
}

// A save request that reaches the writer with the file unread (no path the
// machine knows leads there) is never passed off as saved: the player is
// told, and the answer turns saving off.
TEST_F(SaveManager, AnUnreadFileRefusedAtTheWriterIsToldAndTurnsSavingOff) {
  writeFile(-1);
  const std::vector<uint8_t> before = bytes("GAME4.SAV");
  frame();
  ASSERT_EQ(manager.state(), 4);
  manager.m_bMayWriteSaveFile = false;
  manager.saveGame();
  frame();
  ASSERT_EQ(manager.state(), 8);
  EXPECT_EQ(dialogTexts(), (std::vector<std::string>{"|No access.", "Go on=2"}));
  answer(0);
  frame();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_FALSE(manager.m_bSavingEnabled);
  manager.saveGame();
  frame();
  EXPECT_EQ(bytes("GAME4.SAV"), before);
}

// A reload that fails after a good start-up (the machine's reload state; no
// event of the game leads there today) leaves slots in memory that are not
// the file's: the next save is refused and told, and the file stays as it is.
TEST_F(SaveManager, AReloadThatFailsLetsNothingBeWrittenOverTheFile) {
  const struct {
    const char* name;
    std::function<void()> fault;
  } cases[] = {
      {"the read refused", [] { hostNANDInjectFailure(eNANDHostOpRead, kNANDResultAccess); }},
      {"a slot whose checksum fails",
       [] {
         std::vector<uint8_t> file = bytes("GAME4.SAV");
         file[kFileHeaderSize + kSlotBytes + kPersistDataOffset + 3] ^= 0x5A;
         store("GAME4.SAV", file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(-1);
    CSaveGame_Wii fresh;
    gSaveGameManager = &fresh;
    frameOf(fresh);
    ASSERT_EQ(fresh.state(), 4);
    c.fault();
    const std::vector<uint8_t> before = bytes("GAME4.SAV");
    gRedLines.clear();
    ASSERT_TRUE(fresh.m_pStateMachine->bProcessEvent(3));
    EXPECT_EQ(fresh.state(), 4) << "the reload reports and goes back to ready";
    EXPECT_FALSE(gRedLines.empty()) << "its failure has no way on from there";
    CSaveGame::setActiveSlot(0);
    gPersistentData->m_nShineTokenCount = 7;
    fresh.saveGame();
    settle(fresh, 0, nullptr);
    EXPECT_EQ(fresh.state(), 3);
    EXPECT_EQ(bytes("GAME4.SAV"), before);
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
  }
}
