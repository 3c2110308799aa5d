#pragma once
// Host stand-in for the console's disc library. A directory is the disc.
//
// Names: '/' or '\' separate components; a leading separator starts at the
// disc root, otherwise names start at the root too (there is no current
// directory). Components match without regard to ASCII case, as on the
// console's disc. "." is skipped and ".." goes up one level; a name that would
// leave the disc, names a drive ("c:") or does not exist gives -1. Symbolic
// links inside the directory are not part of the disc. Nothing outside the
// mounted directory can be reached.
//
// Entry numbers: the root is 0; every directory's entries, sorted by
// case-folded name, are numbered depth first, so a tree always gets the same
// numbers. Mounting reads the tree once; files added later are not on the disc.
//
// Reads: DVDReadAsyncPrio queues a read; one worker thread serves queued reads
// in priority order (0 most urgent, then in issue order) and calls the
// completion routine in its own context with the bytes read, or a negative
// result. A read needs a 32-byte aligned address, a length that is a multiple
// of 32 and an offset that is a multiple of 4. The image pads every file with
// zeros: a read that starts inside the file transfers its whole length, the
// file's bytes and zeros after them (so a 32-byte rounding past the end of a
// file, or of an archive's last member, reads); a read that starts at or past
// the file's end transfers nothing and reports 0.
//
// Statuses (command block and drive), as numbers:
//   -1 fatal error, 0 finished / idle, 1 busy, 2 waiting for the drive,
//   3 cover closed, 4 no disc, 5 cover open, 6 wrong disc, 7 motor stopped,
//   8 pausing, 9 ignored, 10 canceled, 11 the disc could not be read.
// A queued read is 2 (waiting) until the worker takes it, then 1 until its
// completion routine has returned, then 0. The drive is 1 while it has reads
// to serve, 0 when idle, or the status a test injected.
//
// Test controls (the host*Disc* functions at the end) simulate the drive's
// troubles: a drive status for a number of polls of DVDGetDriveStatus (reads
// wait meanwhile), a read that fails with a status, reads held back, a wrong
// disc that is replaced.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct DVDFileInfo;
struct DVDCommandBlock;

using DVDCallback = void (*)(int32_t result, DVDFileInfo* fileInfo);
using DVDCBCallback = void (*)(int32_t result, DVDCommandBlock* block);

inline constexpr int32_t kDVDResultCanceled = -3;  // completion result of a read the drive gave up

struct DVDCommandBlock {
  std::atomic<int32_t> state{0};
  void* userData = nullptr;  // free for the caller

  // The host's bookkeeping, guarded by the drive.
  DVDFileInfo* file = nullptr;
  int kind = 0;  // 0 read, 1 disc check
  void* address = nullptr;
  int32_t length = 0;
  int32_t offset = 0;
  int32_t priority = 0;
  uint64_t sequence = 0;
  DVDCBCallback checkCallback = nullptr;
};

struct DVDFileInfo {
  DVDCommandBlock cb;
  uint32_t startAddr = 0;  // position on the disc; the host keeps the entry number there
  uint32_t length = 0;     // the file's byte count
  DVDCallback callback = nullptr;
  int32_t entryNum = -1;
  int hostFd = -1;
};

struct DVDDir {
  int32_t entryNum = -1;  // the directory
  int32_t next = 0;       // index of the next entry to read
};

struct DVDDirEntry {
  int32_t entryNum;
  bool isDir;
  const char* name;  // valid until the next mount
};

// Starts the drive; mounts the directory named by HOST_DISC_DIR when no disc
// is mounted yet. Safe to call more than once.
void DVDInit();

int32_t DVDConvertPathToEntrynum(const char* path);
bool DVDFastOpen(int32_t entryNum, DVDFileInfo* file);  // files only
bool DVDOpen(const char* path, DVDFileInfo* file);
// Cancels a read still queued or waits for one being served, then closes.
bool DVDClose(DVDFileInfo* file);

// Queues a read; false (nothing queued) when the file is not open, a read of
// its command block is already under way, or the request breaks the alignment
// rules above.
bool DVDReadAsyncPrio(DVDFileInfo* file, void* address, int32_t length, int32_t offset, DVDCallback callback,
                      int32_t priority);
int32_t DVDGetCommandBlockStatus(const DVDCommandBlock* block);
int32_t DVDGetDriveStatus();
// Stops a command: a queued read is dropped (status 10, no completion call); a
// read being served is waited for, so when this returns the command no longer
// writes memory or calls back. True when the command was stopped unfinished.
bool DVDCancel(DVDCommandBlock* block);

// Disc-presence check: the routine gets 1 when a disc is in the drive.
bool DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);

bool DVDOpenDir(const char* path, DVDDir* dir);
bool DVDReadDir(DVDDir* dir, DVDDirEntry* entry);
bool DVDCloseDir(DVDDir* dir);

// Host and test controls.
bool hostDiscMount(const char* directory);  // false when it is not a readable directory
// The drive reports `status` for `polls` polls of DVDGetDriveStatus, starting
// after `afterPolls` ordinary polls; reads wait while it is reported.
void hostDiscInjectDriveStatus(int32_t status, int polls, int afterPolls = 0);
// The same, starting when the drive takes its next read (which then waits).
void hostDiscInjectDriveStatusOnNextRead(int32_t status, int polls);
// The next read the drive takes ends without data: its status becomes
// `status` and its completion routine gets -1. Meant for statuses that end a
// command (7, 9, 10, -1).
void hostDiscFailNextRead(int32_t status);
// While held, queued reads wait (the drive reports busy).
void hostDiscHoldReads(bool hold);
// A wrong disc is put in: queued reads are abandoned (status 6) and the drive
// reports 6 for `polls` polls; then the right disc is back, the abandoned
// reads end as canceled (10) and their routines get kDVDResultCanceled.
void hostDiscSimulateWrongDisc(int polls);
int hostDiscInjectedPollsLeft();
// Returns once the drive has nothing it can do (idle, held or waiting on an
// injected status) and no completion routine is running.
void hostDiscWaitIdle();
// Clears every injected trouble and the hold.
void hostDiscResetTroubles();
// The open log: while recording, every file opened is appended by its path on
// the disc ('/' separated, as the disc spells it). Starting clears the log.
void hostDiscRecordOpens(bool on);
std::vector<std::string> hostDiscOpenedNames();
