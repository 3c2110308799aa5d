#pragma once
// Disc reads below the engine's streams: fifteen asynchronous read slots with a
// bounce buffer for unaligned requests, and the synchronous error-checked read
// with the disc probe built on it. Every drive problem met is handed to the
// disc-error handling (checkDVDStatusCode, platform/disc_error.h).
//
// Disc statuses (command and drive): 0 finished/idle, 1 busy, 2 waiting for
// the drive, 3/5/8 no screen, 4 no disc, 6 wrong disc, 7/9/10 the command ended
// without its data (10 canceled), 11 unreadable disc, -1 fatal drive error.

#include <atomic>
#include <cstdint>

#include "host/disc/dvd.h"

struct SFileInfo;

// One asynchronous read slot. Slot 0 is never used: handles are 1..15, 0 fails.
struct SAsyncLoad {
  std::atomic<int> state{0};  // 0 free, 1 in flight, 3 complete, -1 failed
  DVDFileInfo file;           // the open disc file and its read command
  int offset = 0;             // requested offset within the file's data
  int entryNum = -1;          // for reopening
  int discOffset = 0;         // data offset + offset - lead
  int length = 0;             // requested bytes
  int readLength = 0;         // bytes read, a multiple of 32
  int lead = 0;               // bytes read before the requested ones (0: direct read)
  uint8_t* readBuffer = nullptr;  // the destination (direct) or a MEM2 bounce buffer
  void* destination = nullptr;
};

inline constexpr int kMaxAsyncLoads = 16;
extern SAsyncLoad loadList[kMaxAsyncLoads];

void initAsyncIO();  // every slot free
void killAsyncIO();  // closes every slot still taken

// Starts reading `length` bytes at `offset` of the file's data into
// `destination`. When destination and offset are both 32-byte aligned (and the
// disc position meets the disc's 4-byte rule) the read goes straight into the
// destination, which must then hold `length` rounded up to 32 bytes; otherwise
// through a zeroed bounce buffer, and exactly `length` bytes are written.
// Bytes past the end of the disc file read as zeros, as the disc image pads
// every file, so a rounded read of an archive's last member completes; a read
// whose disc position starts at or past the end fails (status -1).
// Returns the handle 1..15, or 0 when no slot is free, the file is not on the
// disc or cannot be opened, or the read cannot be issued (nothing is held then).
// Fatal: "Unable to allocate async I/O buffer".
int asyncLoadBegin(const SFileInfo& info, int offset, int length, void* destination);
// 0 free, 2 in progress, 3 complete, -1 failed. Drive problems met here run the
// disc-error handling; a read interrupted by a replaced wrong disc is reissued.
// A handle outside 1..15 reads as free.
int asyncLoadGetStatus(int handle);
// Stops a read still in flight (nothing is written after this returns), closes
// the file and frees the slot and its bounce buffer. Every handle is closed,
// complete or not.
void asyncLoadClose(int handle);

// Synchronous read of `length` rounded down to 32 bytes at `offset` into the
// 32-byte aligned `buffer`: the bytes read, or -1. When it fails the read has
// been stopped: nothing more is written into `buffer`. Callers repeat it until
// it gives 0 or more (see errorCheckDVDReadRepeat).
int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int length, int offset);

// Repeats errorCheckDVDRead until it succeeds. A read that fails while the
// drive reports nothing wrong (a truncated or damaged file) is tried
// kMaxQuietDVDReadFailures times in a row, then stops the program with the
// fatal report "Disc read keeps failing: %d bytes at %d in entry %d".
inline constexpr int kMaxQuietDVDReadFailures = 8;
int errorCheckDVDReadRepeat(DVDFileInfo* file, void* buffer, int length, int offset);

// The disc probe: reads the first 32 bytes of "/icon.tga" so that a missing or
// wrong disc shows its screens. A disc without that file is a set-up error,
// reported once on the debug line; the probe then does nothing.
void readDVDAndCheckStatus();
// Whether the missing probe file has been reported; cleared, the next probe
// of a disc without it reports again (tests mount discs of both kinds).
extern std::atomic<bool> gDiscProbeMissingReported;

void pollDVDStatus();  // empty; called from the long-running loops

// The reset hook of the asynchronous read poll; empty (the reset and power
// buttons are handled by the check every present runs).
void checkTheDamnResetButton();
