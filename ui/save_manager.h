#pragma once
// The save manager: reads and writes GAME4.SAV in the console's flash memory
// and walks the player through the storage problems the platform requires to
// be reported (not enough space, too many files, damaged data) with dialog
// boxes. Its flow is a small table-driven state machine (SM, with the table
// of SM_SaveSystem_Wii). Loads block; saves run on a detached thread that
// writes an image serialised on the main thread before it starts, so the
// main thread may change the records meanwhile.
//
// States: 1 start, 3 saving disabled, 4 ready, 5 saving, 6 loading, 7 delete
// and recreate, 8 not written, 10 full device, 14 damaged data, 17 too many
// files, 20 return to the data manager, 21 no action, 22 developer save (2, 9,
// 11, 12, 13, 15, 16, 18 and 19 exist but nothing leads there). Events: 0 and
// 3 never sent, 1 step done / back to ready, 2 save request, 4 delete the
// damaged data, 5 continue without saving, 6 return to the data manager, 7 not
// enough space, 8 too many files, 9 memory damaged, 10 load failed, 11
// developer corrupt save, 15 the memory could not be reached or is damaged.
// Events 12, 13 and 14 are the machine's update, enter and exit hooks, which
// this table leaves empty.
//
// Not written (8): the memory refused a save or the banner, or could not be
// reached to say whether there is a save at all. Its dialog shows the
// memory's message with one answer, continue without saving. Where the save
// file may be written (read in this run, found missing at the start, or given
// up by the player) it goes back to ready with saving on and the records as
// they are: the next save tries again. Where it may not (event 5, as from the
// other questions), saving goes off for the run. After a delete that could
// not be done it goes back to the damaged-data question instead, the slots
// still as read.
//
// Whatever the state, no save starts over a file the game has not read
// (CSaveGame::bStartSaveThread).
//
// Main thread, but for the save thread, which touches only the image, the
// storage layer and saveInProgress.

#include <atomic>
#include <cstdint>

#include "cast/save_data.h"
#include "core/thread.h"

class CStrList;

using EEvent = int32_t;
using EState = int32_t;

class CSM_Owner {
public:
  virtual ~CSM_Owner() = default;
  virtual void vPreSetupState() {}
  virtual void vSetupState() {}
  virtual void vProcessState(float seconds) {}
  virtual void vExitState() {}
  virtual bool bCustomEvent(EEvent event) { return true; }
};

class SM {
public:
  static constexpr EEvent kEventUpdate = 12;
  static constexpr EEvent kEventEnter = 13;
  static constexpr EEvent kEventExit = 14;

  explicit SM(CSM_Owner* owner) : m_pOwner(owner) {}
  virtual bool vCallFunction(int index) = 0;
  virtual void vInitData() = 0;
  virtual ~SM() = default;

  bool setup(String& error, CStrList& warnings);   // the table; state 0
  bool bProcessEvent(EEvent event);                // false while in state 0 or when the pair does nothing
  void vUpdate(float seconds);
  void s(EState state);                            // changes state (nothing when already there)
  int nGetFunctionIndex(EEvent event) const;       // -1 for none

  CSM_Owner* m_pOwner;
  EState m_nCurrentState = 0;
  EState m_nPreviousState = 0;
  EState m_nNextState = 0;
  float m_fTimeInState = 0.0f;
  int32_t m_nFramesInState = 0;
  // The table.
  int32_t m_nStateCount = 0;
  const EState* m_pStates = nullptr;
  int32_t m_nEventCount = 0;
  const EEvent* m_pEvents = nullptr;
  int32_t m_nLastRun = 0;
  const int16_t* m_pEventFirstRun = nullptr;   // per event
  const int16_t* m_pRunLength = nullptr;       // per run, in states
  const int16_t* m_pRunFunction = nullptr;     // per run, -1 none
};

class SM_SaveSystem_Wii : public SM {
public:
  using SM::SM;
  bool vCallFunction(int index) override;   // function k changes to its state; above 10 nothing
  void vInitData() override;
};

class CSaveGame_Wii : public CSaveGame, public CSM_Owner {
public:
  CSaveGame_Wii();   // with its machine, set up (state 0)
  ~CSaveGame_Wii() override;

  void vPreSetupState() override {}
  void vSetupState() override;
  void vProcessState(float seconds) override;
  void vExitState() override;

  // Turns a storage code (the given one, else the last storage error) into
  // its event; a code without an event sends nothing. The raw codes of an
  // unreachable (-2, -3, -64, -128) or damaged (-4) memory lead to state 8.
  void vHandleNANDError(bool useGiven, int code);
  // The first load, or the creation of a new file. An existing file is read
  // before the banner is rewritten; one that could not be read never leads
  // to ready with saving on: the damaged-data dialog lets the player choose.
  // A banner or a first save that could not be written is reported.
  void setupStateStart();
  static int nGetBannerAndSaveFileBytes();

  EState state() const;
  int32_t m_nLastError = 0;
  bool m_bDeleting = false;       // the running save is the damaged data's delete
  bool m_bDeleteFailed = false;   // the last delete was not written

private:
  // The delete's save has ended with `code` (0 written): only then are the
  // failed slots reset in memory.
  void deleteDone(int code);
  void resetBadSlots();
  void openStorageDialog(EState state);   // the dialog of state 8, 10, 14 or 17
  void closeStorageDialog();
};

extern CSaveGame_Wii saveGameManager;      // the program's one manager
extern CSaveGame_Wii* gSaveGameManager;
extern std::atomic<int> saveInProgress;    // running saves, 0 or 1
extern MutexHandle saveThreadMutex;
extern int gStorageDeviceId;                // -1 before the first poll finds one
extern bool sGVar_bDebugSave_CreateCorruptSave;
void saveDialogCallBack(int returnCode);    // the storage dialogs' options
int processSave(void* manager);             // the save thread

// The storage-dialog texts: a message used as a format only when its one
// conversion is `conversion` ('s' or 'd'), else shown as it stands.
void formatStorageMessage(char* out, int size, const char* key, char conversion, const char* text, int number);
