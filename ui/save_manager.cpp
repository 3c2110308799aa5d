// The save manager, its state machine and the save thread.
#include "ui/save_manager.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "core/fatal.h"
#include "core/message_table.h"
#include "core/str_list.h"
#include "ui/dialog_system.h"
#include "cast/game_state.h"
#include "host/os/os_reset.h"
#include "host/vi/vi.h"
#include "platform/save_banner.h"
#include "platform/storage_device.h"

std::atomic<int> saveInProgress{0};
MutexHandle saveThreadMutex = nullptr;
int gStorageDeviceId = -1;
bool sGVar_bDebugSave_CreateCorruptSave = false;

namespace {

// ---- the table ------------------------------------------------------------------------------

constexpr int kStates = 22;
constexpr int kEvents = 13;
constexpr int kRuns = 65;

constexpr EState kStateList[kStates] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
constexpr EEvent kEventList[kEvents] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15};

// Each event's runs cover the state list in order: a run of states that share
// a function index (-1: the event does nothing there).
constexpr int16_t kEventFirstRun[kEvents] = {0, 3, 8, 13, 16, 19, 28, 33, 38, 43, 48, 55, 59};
constexpr int16_t kRunLength[kRuns] = {
    2, 2, 18,                  // 0: 3, 4
    1, 3, 4, 12, 2,            // 1: 1, 5-8, 21, 22
    3, 1, 2, 1, 15,            // 2: 4, 7
    3, 1, 18,                  // 3: 4
    13, 1, 8,                  // 4: 14
    7, 1, 1, 1, 3, 1, 2, 1, 5, // 5: 8, 10, 14, 17
    9, 1, 6, 1, 5,             // 6: 10, 17
    1, 3, 1, 16, 1,            // 7: 1, 5, 22
    1, 3, 1, 16, 1,            // 8: 1, 5, 22
    1, 3, 1, 16, 1,            // 9: 1, 5, 22
    1, 3, 1, 2, 1, 13, 1,      // 10: 1, 5, 8, 22
    1, 1, 2, 18,               // 11: 1, 3, 4
    1, 3, 1, 16, 1,            // 15: 1, 5, 22
    0};
constexpr int16_t kRunFunction[kRuns] = {
    -1, 0, -1,
    1, -1, 1, -1, 1,
    -1, 2, -1, 2, -1,
    -1, 3, -1,
    -1, 4, -1,
    -1, 5, -1, 5, -1, 5, -1, 5, -1,
    -1, 6, -1, 6, -1,
    7, -1, 7, -1, 7,
    8, -1, 8, -1, 8,
    9, -1, 9, -1, 9,
    9, -1, 9, -1, 9, -1, 9,
    10, -1, 10, -1,
    11, -1, 11, -1, 11,
    -1};
// What each function index changes to.
constexpr EState kFunctionState[12] = {21, 4, 5, 6, 7, 3, 20, 10, 17, 14, 22, 8};

constexpr EEvent kEventNotWritten = 15;
constexpr int kDialogContinue = 2;
constexpr int kDialogReturn = 1;
constexpr int kDialogDelete = 5;
constexpr int kSaveBannerBytes = 0x72A0;   // 29,344
constexpr const char kProductTitle[] = "Starvane";

bool waitForStorage(int* result) {
  int progress = 0;
  int code;
  while ((code = storageDeviceFileProcess(&progress)) == 0) std::this_thread::yield();
  *result = code == 1 ? 0 : code;
  return *result == 0;
}

bool pollForDevice() {
  pollStorageDevices(false);
  if (gStorageDeviceCount > 0) gStorageDeviceId = gStorageDeviceList[0].id;
  return gStorageDeviceCount > 0;
}

// The machine's event for a storage code; -1 for a code without one. The
// memory that cannot be reached or is damaged has its own: a save that did
// not happen is never passed over in silence.
EEvent eventForStorageCode(int code) {
  switch (code) {
    case 0: return 1;
    case -5: return 9;
    case -9: return 7;
    case -11: return 8;
    case -15: return 10;
    case -2: case -3: case -4: case -64: case -128: return kEventNotWritten;
    default: return -1;
  }
}

// The result of the last save thread (a program code, 0 for success).
std::atomic<int> lastSaveResult{0};

// The code a finished save reports: 0 when it was written, else the storage
// code behind it, or an access error where that code has no dialog.
int savedCode() {
  if (lastSaveResult.load() == 0) return 0;
  const int code = nGetLastNANDErrorCode();
  return eventForStorageCode(code) > 1 ? code : kNANDResultAccess;
}

int fsBlocksForSave() { return bytes2FSBlocks(CSaveGame_Wii::nGetBannerAndSaveFileBytes()); }

// The code a failed load hands the machine. Only a file that was read and
// found wrong is damaged data, with its offer to delete; a file the memory
// would not give is not known to be damaged, and the player is told what the
// memory answered: deleting it would throw away progress nobody looked at.
int loadFailureCode(int loadResult) {
  switch (loadResult) {
    case kStorageCorrupt: return -15;
    case kStorageDamaged: return kNANDResultDamaged;
    default: return kNANDResultAccess;
  }
}

}  // namespace

void formatStorageMessage(char* out, int size, const char* key, char conversion, const char* text, int number) {
  // The message table is data: its text is a format only when it asks for
  // exactly the one value given.
  const char* message = messageLookup(key);
  const char* percent = std::strchr(message, '%');
  const bool usable = percent && percent[1] == conversion && !std::strchr(percent + 2, '%');
  if (!usable) {
    std::snprintf(out, size_t(size), "%s", message);
    return;
  }
  const int head = int(percent - message);
  if (conversion == 's')
    std::snprintf(out, size_t(size), "%.*s%s%s", head, message, text ? text : "", percent + 2);
  else
    std::snprintf(out, size_t(size), "%.*s%d%s", head, message, number, percent + 2);
}

// ---- SM ---------------------------------------------------------------------------------------

bool SM::setup(String&, CStrList&) {
  vInitData();
  m_nCurrentState = m_nPreviousState = 0;
  return true;
}

int SM::nGetFunctionIndex(EEvent event) const {
  int eventIndex = -1, statePosition = -1;
  for (int i = 0; i < m_nEventCount; ++i)
    if (m_pEvents[i] == event) eventIndex = i;
  for (int i = 0; i < m_nStateCount; ++i)
    if (m_pStates[i] == m_nCurrentState) statePosition = i;
  if (eventIndex < 0 || statePosition < 0) return -1;
  const int first = m_pEventFirstRun[eventIndex];
  const int last = eventIndex + 1 < m_nEventCount ? m_pEventFirstRun[eventIndex + 1] - 1 : m_nLastRun;
  int end = 0;
  for (int run = first; run <= last; ++run) {
    end += m_pRunLength[run];
    if (end > statePosition) return m_pRunFunction[run];
  }
  return -1;
}

bool SM::bProcessEvent(EEvent event) {
  if (m_nCurrentState == 0) return false;
  const int index = nGetFunctionIndex(event);
  if (index < 0) return false;
  return vCallFunction(index);
}

void SM::vUpdate(float seconds) {
  m_fTimeInState += seconds;
  ++m_nFramesInState;
  if (m_nCurrentState == 0) s(1);
  if (m_pOwner) m_pOwner->vProcessState(seconds);
  bProcessEvent(kEventUpdate);
}

void SM::s(EState state) {
  if (state == m_nCurrentState) return;
  m_nNextState = state;
  if (m_pOwner) m_pOwner->vExitState();
  bProcessEvent(kEventExit);
  m_nPreviousState = m_nCurrentState;
  m_nCurrentState = m_nNextState;
  m_nNextState = 0;
  if (m_pOwner) {
    m_pOwner->vPreSetupState();
    m_pOwner->vSetupState();
  }
  bProcessEvent(kEventEnter);
  m_fTimeInState = 0.0f;
  m_nFramesInState = 0;
}

bool SM_SaveSystem_Wii::vCallFunction(int index) {
  if (index < 0 || index > 11) return false;
  s(kFunctionState[index]);
  return true;
}

void SM_SaveSystem_Wii::vInitData() {
  m_nStateCount = kStates;
  m_pStates = kStateList;
  m_nEventCount = kEvents;
  m_pEvents = kEventList;
  m_nLastRun = kRuns - 1;
  m_pEventFirstRun = kEventFirstRun;
  m_pRunLength = kRunLength;
  m_pRunFunction = kRunFunction;
}

// ---- CSaveGame --------------------------------------------------------------------------------

void CSaveGame::process(float seconds) {
  if (m_pStateMachine) m_pStateMachine->vUpdate(seconds);
}

void CSaveGame::kill() { unloadWiiSaveImages(); }

bool CSaveGame::isSaveInProgress() const { return saveInProgress.load() != 0; }

void CSaveGame::saveGame() {
  m_bSaveRequestFlag = 0;
  std::tm now{};
  getDateTime(now);
  if (gPersistentData) gPersistentData->vStampSaveTime(now);
  if (!m_pStateMachine) return;
  gSessionData->m_nProgressWrite = 1;
  const bool accepted = m_pStateMachine->bProcessEvent(2);
  gSessionData->m_nProgressWrite = 0;
  if (accepted) return;
  // Kept for when the machine is back at ready; saving disabled, leaving for
  // the data manager or a machine not started yet drop it.
  switch (m_pStateMachine->m_nCurrentState) {
    case 1: case 5: case 6: case 7: case 8: case 10: case 14: case 17: case 22: m_bSavePending = true; break;
    default: break;
  }
}

bool CSaveGame::bStartSaveThread(String& error, bool) {
  if (!pollForDevice()) {
    error = "No storage device.";
    return false;
  }
  if (!m_bSavingEnabled) {
    error = "Saving is disabled.";
    return false;
  }
  if (!m_bMayWriteSaveFile) {
    // Whatever led here, a file that may hold a player's progress is not
    // written over with slots that were never read from it.
    REDTEXT(DEBUG_CHANNEL_GENERAL, "bStartSaveThread()::  The save file was not read: not written.");
    error = "The save file was not read.";
    return false;
  }
  if (saveInProgress.load() != 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "bStartSaveThread()::  Save already in progress!");
    error = "Save already in progress.";
    return false;
  }
  // The thread writes this image: the records may change while it runs.
  for (SSlot& slot : gSaveFile) slot.checksum = slot.computeChecksum();
  writeSaveImage(m_aSnapshot);
  ++saveInProgress;
  if (!saveThreadMutex) saveThreadMutex = createMutex();
  static int threadNumber = 0;
  SCreateThreadInfo info;
  info.setDefaults();
  info.function = processSave;
  info.argument = this;
  info.stackSize = 0x20000;
  std::snprintf(info.name, sizeof info.name, "saveGameThread%X", threadNumber);
  threadNumber = (threadNumber + 1) & 15;
  if (!createThread(info)) {
    --saveInProgress;
    error = "Unable to start the save thread.";
    return false;
  }
  return true;
}

int processSave(void* argument) {
  CSaveGame* manager = static_cast<CSaveGame*>(argument);
  lockMutex(saveThreadMutex);
  SConsoleFileInfo info{};
  CSaveGame::getSaveFileName(info.fileName, sizeof info.fileName);
  std::snprintf(info.description, sizeof info.description, "%s", kProductTitle);
  info.fileSize = kSaveFileBytes;
  SConsoleFileIcon icon;
  int result = createStorageDeviceFileBegin(gStorageDeviceId, info, icon, manager->m_aSnapshot, 0);
  if (result == 0) waitForStorage(&result);
  if (result != 0)
    redText("CSaveGame::processSave", "Save failed. %s\n", getStorageDeviceErrorMessageString(result, kSaveFileBytes));
  lastSaveResult = result;
  unlockMutex(saveThreadMutex);
  --saveInProgress;   // the manager's image is not touched after this
  return 0;
}

bool CSaveGame::bBlockingLoad(String& error) {
  // Slots that a failed read clears in memory are no longer the file's: from
  // here the file may be written only if this read succeeds.
  m_bMayWriteSaveFile = false;
  if (!pollForDevice() || !m_bSavingEnabled) {
    m_nLoadResult = kStorageAccess;
    error = "No storage device.";
    return false;
  }
  alignas(32) uint8_t image[kSaveFileBytes] = {};
  char name[32];
  getSaveFileName(name, sizeof name);
  int result = loadStorageDeviceFileBegin(gStorageDeviceId, name, image, 0, kSaveFileBytes, 0);
  if (result == 0) waitForStorage(&result);
  if (result != 0) std::memset(image, 0, sizeof image);
  readSaveImage(image, kSaveFileBytes);
  m_nBadSlotMask = 0;
  if (result != 0) {
    m_nBadSlotMask = (1u << kSaveSlots) - 1;
  } else {
    int bad = -1;
    for (int i = 0; i < kSaveSlots; ++i) {
      if (!gSaveFile[i].isGood()) {
        result = kStorageCorrupt;
        bad = i;
        m_nBadSlotMask |= uint8_t(1u << i);
      } else if (bad >= 0) {
        gSaveFile[bad].corruptMark = 1;
      }
    }
  }
  m_nLoadResult = result;
  m_bMayWriteSaveFile = result == 0;
  if (result < 0) {
    char text[512];
    std::snprintf(text, sizeof text, "%s %s", messageLookup("Load failed."),
                  getStorageDeviceErrorMessageString(result, kSaveFileBytes));
    error = text;
    return false;
  }
  return true;
}

void CSaveGame::createSaveDialog(const char* title, const char* body) {
  if (m_bDialogsSuppressed) return;
  m_nDialogChoice = 0;
  if (m_pDialogBox) {
    m_pDialogBox->reset();
    m_pDialogBox->setTitle(title);
    m_pDialogBox->setPriority(1);
    m_pDialogBox->setBody(body);
    m_pDialogBox->m_pRequester = this;
  } else {
    m_pDialogBox = gDialogSystem.createDialogBox(title, body, 1, this);
  }
}

void CSaveGame::vHandleDialogCallback(int returnCode) {
  m_nDialogChoice = returnCode;
  // The box closes itself once its callbacks have run; its pool slot may
  // then serve another box.
  m_pDialogBox = nullptr;
}

void saveDialogCallBack(int returnCode) {
  if (gSaveGameManager) gSaveGameManager->vHandleDialogCallback(returnCode);
}

// ---- CSaveGame_Wii ----------------------------------------------------------------------------

CSaveGame_Wii saveGameManager;
CSaveGame_Wii* gSaveGameManager = &saveGameManager;

CSaveGame_Wii::CSaveGame_Wii() {
  m_pStateMachine = new SM_SaveSystem_Wii(static_cast<CSM_Owner*>(this));
  String error;
  CStrList warnings;
  m_pStateMachine->setup(error, warnings);
}

CSaveGame_Wii::~CSaveGame_Wii() {
  // A running save still reads this manager's image.
  while (saveInProgress.load() != 0) std::this_thread::yield();
  if (m_pDialogBox) gDialogSystem.remove(m_pDialogBox);
  delete m_pStateMachine;
  m_pStateMachine = nullptr;
}

EState CSaveGame_Wii::state() const { return m_pStateMachine ? m_pStateMachine->m_nCurrentState : 0; }

int CSaveGame_Wii::nGetBannerAndSaveFileBytes() {
  return getStorageDeviceFileSize(gStorageDeviceId, kSaveFileBytes, nullptr) +
         getStorageDeviceFileSize(gStorageDeviceId, kSaveBannerBytes, nullptr);
}

void CSaveGame_Wii::vHandleNANDError(bool useGiven, int code) {
  m_nLastError = useGiven ? code : nGetLastNANDErrorCode();
  const EEvent event = eventForStorageCode(m_nLastError);
  if (event < 0) return;
  if (!m_pStateMachine->bProcessEvent(event))
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CSaveGame_Wii::vHandleNANDError() Failed to process event(%d) from state (%d) Nand Error %d",
            event, state(), m_nLastError);
}

void CSaveGame_Wii::deleteDone(int code) {
  m_bDeleting = false;
  if (code != 0 && eventForStorageCode(code) <= 1) code = kNANDResultAccess;
  m_bDeleteFailed = code != 0;
  if (code == 0) resetBadSlots();   // the file holds the fresh slots now
  vHandleNANDError(true, code);
  if (state() == 5) m_pStateMachine->bProcessEvent(1);
}

void CSaveGame_Wii::resetBadSlots() {
  for (int i = 0; i < kSaveSlots; ++i)
    if (m_nBadSlotMask & (1u << i)) gSaveFile[i].reset();
  m_nBadSlotMask = 0;
}

void CSaveGame_Wii::setupStateStart() {
  loadWiiSaveImages();
  char name[32];
  getSaveFileName(name, sizeof name);
  // Until a load or a reset fills them, the slots count as failed: giving up
  // on the device starts from fresh slots.
  m_nBadSlotMask = (1u << kSaveSlots) - 1;
  m_bMayWriteSaveFile = false;
  const bool exists = doesStorageDeviceFileExist(name);
  if (!exists && nGetLastNANDErrorCode() != kNANDResultNoExists) {
    // The memory did not say there is no file: one may be there.
    vHandleNANDError(true, kNANDResultAccess);
    return;
  }
  if (exists) {
    // The player's file first: the slots then show what it holds whatever
    // becomes of the banner. A file read and found wrong leads to the
    // damaged-data question (saving off, or deleting it); one that could not
    // be read to the memory's own message, whose answer turns saving off.
    // Either way ready with fresh slots would write them over the file.
    String error;
    if (!bBlockingLoad(error)) {
      vHandleNANDError(true, loadFailureCode(m_nLoadResult));
      return;
    }
    if (!createBannerFile(true)) {
      const int code = nGetLastNANDErrorCode();
      vHandleNANDError(true, eventForStorageCode(code) > 1 ? code : kNANDResultAccess);
      return;
    }
    vHandleNANDError(true, 0);
    return;
  }
  // Nothing to read: a new player's slots.
  for (SSlot& slot : gSaveFile) slot.reset();
  m_nBadSlotMask = 0;
  m_bMayWriteSaveFile = true;
  if (bCanCreateFileInBlocks(fsBlocksForSave(), 2)) {
    if (doesStorageDeviceFileExist(kBannerFileName) && !createBannerFile(true)) {
      const int code = nGetLastNANDErrorCode();
      vHandleNANDError(true, eventForStorageCode(code) > 1 ? code : kNANDResultAccess);
      return;
    }
    String error;
    if (bStartSaveThread(error, false)) {
      while (isSaveInProgress()) std::this_thread::yield();
      vHandleNANDError(true, savedCode());
      return;
    }
  }
  vHandleNANDError(false, 0);
}

void CSaveGame_Wii::openStorageDialog(EState forState) {
  char body[kDialogBodyCharacters + 1];
  const char* continueText = messageLookup("NAND_02_Continue");
  const char* secondText = nullptr;
  int secondCode = 0;
  switch (forState) {
    case 8:
      // The memory's own message, and the one way on: the game goes on and
      // the next save tries again.
      std::snprintf(body, sizeof body, "%s",
                    getStorageDeviceErrorMessageString(m_nLastError == kNANDResultDamaged ? kStorageDamaged
                                                                                          : kStorageAccess,
                                                       0));
      if (m_bDialogsSuppressed) m_nDialogChoice = kDialogContinue;
      break;
    case 10: {
      const int blocks = bytes2UserBlocks(nGetBannerAndSaveFileBytes());
      char amount[128];
      if (blocks == 1)
        std::snprintf(amount, sizeof amount, "%s", messageLookup("NAND_02_Block"));
      else
        formatStorageMessage(amount, sizeof amount, "NAND_02_Blocks", 'd', nullptr, blocks);
      formatStorageMessage(body, sizeof body, "NAND_02", 's', amount, 0);
      secondText = messageLookup("NAND_02_Return");
      secondCode = kDialogReturn;
      if (m_bDialogsSuppressed) m_nDialogChoice = kDialogReturn;
      break;
    }
    case 14: {
      std::snprintf(body, sizeof body, "%s", messageLookup("NAND_07"));
      const size_t length = std::strlen(body);
      if (length > 0) body[length - 1] = 0;
      continueText = messageLookup("NAND_07_Continue");
      secondText = messageLookup("NAND_07_Delete");
      secondCode = kDialogDelete;
      // Unasked, a delete that could not be done is not tried again and again.
      if (m_bDialogsSuppressed) m_nDialogChoice = m_bDeleteFailed ? kDialogContinue : kDialogDelete;
      break;
    }
    case 17:
      std::snprintf(body, sizeof body, "%s", messageLookup("NAND_03"));
      secondText = messageLookup("NAND_02_Return");
      secondCode = kDialogReturn;
      if (m_bDialogsSuppressed) m_nDialogChoice = kDialogReturn;
      break;
    default: return;
  }
  createSaveDialog("", body);
  if (!m_pDialogBox) return;   // suppressed, or the pool is full: asked again next frame
  m_pDialogBox->addDialogOption(continueText, saveDialogCallBack, kDialogContinue, true);
  if (secondText) m_pDialogBox->addDialogOption(secondText, saveDialogCallBack, secondCode, true);
}

void CSaveGame_Wii::closeStorageDialog() {
  if (m_pDialogBox) gDialogSystem.remove(m_pDialogBox);
  m_pDialogBox = nullptr;
}

void CSaveGame_Wii::vSetupState() {
  SM& machine = *m_pStateMachine;
  switch (state()) {
    case 1: setupStateStart(); break;
    case 3:
      m_bSavingEnabled = false;
      m_bSavePending = false;
      m_bDeleteFailed = false;
      resetBadSlots();
      break;
    case 4:
      m_bSavingEnabled = true;
      m_bDeleteFailed = false;
      break;
    case 5: {
      char name[32];
      getSaveFileName(name, sizeof name);
      if (!doesStorageDeviceFileExist(name) && !bCanCreateFileInBlocks(fsBlocksForSave(), 2)) {
        if (m_bDeleting) {
          deleteDone(nGetLastNANDErrorCode());
          break;
        }
        vHandleNANDError(false, 0);
      }
      if (state() == 5) {
        String error;
        if (!bStartSaveThread(error, false)) {
          if (m_bDeleting)
            deleteDone(kNANDResultAccess);
          else if (!m_bMayWriteSaveFile)
            // Not a silent "saved": the player is told nothing can be
            // written, and the answer turns saving off.
            vHandleNANDError(true, kNANDResultAccess);
          else
            machine.bProcessEvent(1);
        }
      }
      break;
    }
    case 6: {
      String error;
      if (!bBlockingLoad(error)) vHandleNANDError(true, loadFailureCode(m_nLoadResult));
      if (state() == 6) machine.bProcessEvent(1);
      break;
    }
    case 7: {
      // The save writes fresh slots in place of the failed ones, but the
      // slots in memory stay as read until the file really holds them.
      SSlot asRead[kSaveSlots];
      for (int i = 0; i < kSaveSlots; ++i) {
        asRead[i] = gSaveFile[i];
        if (m_nBadSlotMask & (1u << i)) gSaveFile[i].reset();
      }
      setActiveSlot(0);
      m_bDeleting = true;
      m_bMayWriteSaveFile = true;   // the player gave the damaged file up
      const bool accepted = machine.bProcessEvent(2);   // the image is taken here
      for (int i = 0; i < kSaveSlots; ++i) gSaveFile[i] = asRead[i];
      if (!accepted)
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CSaveGame::setupStateDelete() Unable to save game from current state.");
      if (state() == 7) {
        m_bDeleting = false;
        resetBadSlots();
        machine.bProcessEvent(1);
      }
      break;
    }
    case 8:
    case 10:
    case 14:
    case 17: openStorageDialog(state()); break;
    case 20:
      VISetBlack(true);
      VIFlush();
      VIWaitForRetrace();
      OSReturnToDataManager();
      break;
    case 22: {
      m_bSaveRequestFlag = 0;
      String error;
      if (!bStartSaveThread(error, true)) machine.bProcessEvent(1);
      break;
    }
    default: break;
  }
}

void CSaveGame_Wii::vProcessState(float) {
  SM& machine = *m_pStateMachine;
  const EState current = state();
  switch (current) {
    case 1: machine.bProcessEvent(1); break;
    case 4:
      if (sGVar_bDebugSave_CreateCorruptSave) {
        sGVar_bDebugSave_CreateCorruptSave = false;
        if (!isSaveInProgress()) machine.bProcessEvent(11);
      }
      if (m_bSavePending && state() == 4) {
        m_bSavePending = false;
        gSessionData->m_nProgressWrite = 1;
        machine.bProcessEvent(2);
        gSessionData->m_nProgressWrite = 0;
      }
      break;
    case 5:
      if (!isSaveInProgress()) {
        if (m_bDeleting) {
          deleteDone(savedCode());
          break;
        }
        vHandleNANDError(true, savedCode());
        if (state() == 5) machine.bProcessEvent(1);
      }
      break;
    case 8:
    case 10:
    case 14:
    case 17: {
      const int choice = m_nDialogChoice;
      if (choice == 0) {
        // A dialog that could not open (a full pool) is asked for again.
        if (!m_pDialogBox && !m_bDialogsSuppressed) openStorageDialog(current);
        break;
      }
      if (current == 8 && choice == kDialogContinue) {
        // A delete that failed leaves the damaged file: its question again.
        // A file that was never read is never written: saving goes off, as
        // the answer says. Else the next save tries again.
        machine.bProcessEvent(m_bDeleteFailed ? 10 : m_bMayWriteSaveFile ? 1 : 5);
      } else if (current == 8) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CSaveGame_Wii::processStateNotWritten() Unexpected dialog return code %d", choice);
        m_nDialogChoice = 0;
      } else if (current == 14 && choice == kDialogContinue) {
        resetBadSlots();
        setActiveSlot(0);
        machine.bProcessEvent(5);
      } else if (current == 14 && choice == kDialogDelete) {
        machine.bProcessEvent(4);
      } else if (current != 14 && choice == kDialogReturn) {
        machine.bProcessEvent(6);
      } else if (current != 14 && choice == kDialogContinue) {
        machine.bProcessEvent(5);
      } else {
        if (current == 10)
          REDTEXT(DEBUG_CHANNEL_GENERAL, "CSaveGame_Wii::processStateFullDevice() Unexpected dialog return code %d", choice);
        else if (current == 14)
          REDTEXT(DEBUG_CHANNEL_GENERAL, "CSaveGame_Wii::processStateDeviceCorrupt() Unexpected dialog return code %d",
                  choice);
        else
          REDTEXT(DEBUG_CHANNEL_GENERAL, "CSaveGame_Wii::processStateTooManyFiles() Unexpected dialog return code %d",
                  choice);
        m_nDialogChoice = 0;   // asked again
      }
      break;
    }
    case 22:
      if (!isSaveInProgress()) vHandleNANDError(false, 0);
      break;
    default: break;
  }
}

void CSaveGame_Wii::vExitState() {
  switch (state()) {
    case 8:
    case 10:
    case 14:
    case 17: closeStorageDialog(); break;
    default: break;
  }
}
