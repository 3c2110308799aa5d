#include "core/disc_read.h"

#include <cstring>

#include "core/fatal.h"
#include "core/file_info.h"
#include "core/heap.h"
#include "host/os/os_fatal.h"
#include "platform/disc_error.h"

SAsyncLoad loadList[kMaxAsyncLoads];

namespace {

constexpr int kReadPriority = 2;

int roundUp32(int value) { return int((unsigned(value) + 31u) & ~31u); }

bool hasBounceBuffer(const SAsyncLoad& slot) { return slot.readBuffer && slot.readBuffer != slot.destination; }

void releaseBuffer(SAsyncLoad& slot) {
  if (hasBounceBuffer(slot)) ourFree2(slot.readBuffer);
  slot.readBuffer = nullptr;
}

// Runs in the disc library's completion context; touches only its own slot.
void asyncCallback(int32_t result, DVDFileInfo* fileInfo) {
  for (int i = 1; i < kMaxAsyncLoads; ++i) {
    SAsyncLoad& slot = loadList[i];
    if (&slot.file != fileInfo) continue;
    if (result == slot.readLength) {
      if (hasBounceBuffer(slot)) std::memcpy(slot.destination, slot.readBuffer + slot.lead, size_t(slot.length));
      slot.state.store(3);
    } else {
      slot.state.store(-1);
    }
    return;
  }
}

// A replaced wrong disc: the drive gave the read up, so issue it again.
void reissueRead(SAsyncLoad& slot) {
  DVDClose(&slot.file);
  slot.state.store(1);
  if (!DVDFastOpen(slot.entryNum, &slot.file) ||
      !DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readLength, slot.discOffset, &asyncCallback, kReadPriority)) {
    DVDClose(&slot.file);
    slot.state.store(0);
    releaseBuffer(slot);
  }
}

void errorCheckCallback(int32_t result, DVDFileInfo* fileInfo) {
  static_cast<std::atomic<int>*>(fileInfo->cb.userData)->store(result);
}

// errorCheckDVDRead; `quiet` tells whether it failed while the drive had
// nothing to report, which repeating cannot mend.
int errorCheckDVDReadChecked(DVDFileInfo* file, void* buffer, int length, int offset, bool& quiet) {
  quiet = false;
  std::atomic<int> byteCount{0};
  if (length < 0) {
    quiet = true;
    return -1;
  }
  length &= ~31;
  if (DVDGetDriveStatus() == 6) checkDVDStatusCode(6, file);
  if (DVDGetDriveStatus() == 4) checkDVDStatusCode(4, file);

  file->cb.userData = &byteCount;
  if (!DVDReadAsyncPrio(file, buffer, length, offset, &errorCheckCallback, kReadPriority)) {
    quiet = true;
    return -1;
  }
  bool failed = false;
  for (;;) {
    int s = DVDGetCommandBlockStatus(&file->cb);
    int d = DVDGetDriveStatus();
    if (s == 2 && d != 2 && d != 0 && d != 1) s = d;
    else if (s == 0) s = d;
    // 7 and 9 end the command without its data just as 10 does; waiting on
    // them would never end.
    if (checkDVDStatusCode(s, file) == 1 || s == 4 || s == 6 || s == 7 || s == 9 || s == 10) {
      failed = true;
      break;
    }
    if (s == 0) break;
  }
  if (failed) {
    // The read may still be queued behind the drive: stop it before the
    // buffer and the byte count go back to the caller.
    DVDCancel(&file->cb);
    file->cb.userData = nullptr;
    return -1;
  }
  file->cb.userData = nullptr;
  if (byteCount.load() != length) {
    quiet = true;
    return -1;
  }
  return byteCount.load();
}

}  // namespace

void initAsyncIO() {
  for (SAsyncLoad& slot : loadList) slot.state.store(0);
}

void killAsyncIO() {
  for (int i = 1; i < kMaxAsyncLoads; ++i) {
    SAsyncLoad& slot = loadList[i];
    if (slot.state.load() == 0) continue;
    DVDClose(&slot.file);
    slot.state.store(0);
    releaseBuffer(slot);
  }
}

int asyncLoadBegin(const SFileInfo& info, int offset, int length, void* destination) {
  int handle = 1;
  while (handle < kMaxAsyncLoads && loadList[handle].state.load() != 0) ++handle;
  if (handle == kMaxAsyncLoads) return 0;
  if (info.physical.entryNum < 0) return 0;
  if (offset < 0 || length < 0 || !destination) return 0;

  SAsyncLoad& slot = loadList[handle];
  bool opened = gUseStagingArea ? DVDOpen(info.physicalName, &slot.file) : DVDFastOpen(info.physical.entryNum, &slot.file);
  if (!opened) return 0;
  slot.offset = offset;
  slot.length = length;
  slot.destination = destination;
  slot.entryNum = info.physical.entryNum;

  int64_t position = int64_t(info.offset) + offset;
  // The disc itself reads only from 4-byte aligned positions, so a request
  // whose data starts elsewhere in an archive goes through the bounce buffer.
  bool direct = reinterpret_cast<uintptr_t>(destination) % 32 == 0 && offset % 32 == 0 && position % 4 == 0;
  if (direct) {
    slot.readLength = roundUp32(length);
    slot.lead = 0;
    slot.readBuffer = static_cast<uint8_t*>(destination);
  } else {
    slot.lead = int(position % 32);
    slot.readLength = roundUp32(length + slot.lead);
    slot.readBuffer = static_cast<uint8_t*>(ourMalloc2(slot.readLength));
    if (!slot.readBuffer) GTFO("Unable to allocate async I/O buffer");
    std::memset(slot.readBuffer, 0, size_t(slot.readLength));
  }

  slot.state.store(1);
  slot.discOffset = int(position - slot.lead);
  if (DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readLength, slot.discOffset, &asyncCallback, kReadPriority))
    return handle;
  DVDClose(&slot.file);
  slot.state.store(0);
  releaseBuffer(slot);
  return 0;
}

int asyncLoadGetStatus(int handle) {
  checkTheDamnResetButton();
  if (handle < 1 || handle >= kMaxAsyncLoads) return 0;
  SAsyncLoad& slot = loadList[handle];
  int state = slot.state.load();
  if (state != 1) return state;
  for (;;) {
    int s = DVDGetCommandBlockStatus(&slot.file.cb);
    int result = 2;
    int replaced = 0;
    if (s == 0 || s == 1) {
      result = 2;
    } else if (s == 7 || s == 9 || s == 10) {
      result = -1;
    } else if (s == 2) {
      int d = DVDGetDriveStatus();
      if (d != 0 && d != 1) replaced = checkDVDStatusCode(d, &slot.file);
    } else {
      replaced = checkDVDStatusCode(s, &slot.file);
    }
    if (replaced == 1) reissueRead(slot);
    checkTheDamnResetButton();
    if (s == 0 || s == 1 || s == 2 || s == 7 || s == 9 || s == 10) return result;
    // A reissue that could not be made freed the slot.
    if (slot.state.load() != 1) return slot.state.load();
  }
}

void asyncLoadClose(int handle) {
  if (handle < 1 || handle >= kMaxAsyncLoads) return;
  SAsyncLoad& slot = loadList[handle];
  // DVDClose stops a read still in flight, so neither the bounce buffer nor
  // the caller's destination is written once this returns.
  DVDClose(&slot.file);
  slot.state.store(0);
  releaseBuffer(slot);
}

int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int length, int offset) {
  bool quiet;
  return errorCheckDVDReadChecked(file, buffer, length, offset, quiet);
}

int errorCheckDVDReadRepeat(DVDFileInfo* file, void* buffer, int length, int offset) {
  int quietFailures = 0;
  for (;;) {
    bool quiet;
    int result = errorCheckDVDReadChecked(file, buffer, length, offset, quiet);
    if (result >= 0) return result;
    if (!quiet) {
      quietFailures = 0;
      continue;
    }
    if (++quietFailures >= kMaxQuietDVDReadFailures)
      GTFO("Disc read keeps failing: %d bytes at %d in entry %d", length, offset, file->entryNum);
  }
}

std::atomic<bool> gDiscProbeMissingReported{false};

void readDVDAndCheckStatus() {
  DVDFileInfo file;
  if (!DVDOpen("/icon.tga", &file)) {
    if (!gDiscProbeMissingReported.exchange(true)) {
      REDTEXT(DEBUG_CHANNEL_GENERAL, "Disc probe file /icon.tga is missing from the disc");
      OSReport("Disc probe file /icon.tga is missing from the disc\n");
    }
    return;
  }
  alignas(32) uint8_t buffer[32];
  errorCheckDVDReadRepeat(&file, buffer, sizeof buffer, 0);
  DVDClose(&file);
}

void pollDVDStatus() {}

void checkTheDamnResetButton() {}
