#pragma once
// The storage-device interface through which the save system reaches the
// console's flash memory, and the player's messages for its result codes.
//
// Loads: loadStorageDeviceFileBegin, then storageDeviceFileProcess until it
// returns non-zero (1 success, else a negative program code). Saves:
// createStorageDeviceFileBegin does the whole save and returns its result;
// storageDeviceFileProcess then answers at once. Result codes are those of
// platform/save_storage.h (kStorage*).

#include "platform/save_storage.h"

struct SStorageDevice {
  int id;       // 0: the flash memory
  int unused1;  // -1 after a poll
  int unused2;  // 2 after a poll
};

inline constexpr int kMaxStorageDevices = 1;
extern int gStorageDeviceCount;
extern SStorageDevice gStorageDeviceList[kMaxStorageDevices];

void pollStorageDevices(bool ignored);  // one device, id 0

// Bytes a save of `dataBytes` occupies: 16,384 x the file-system blocks of
// the header and data rounded up to 32 (2,580 -> 16,384; 29,344 -> 32,768).
int getStorageDeviceFileSize(int device, int dataBytes, const SConsoleFileIcon* icon);

// Offset 0 reads the whole data synchronously (the result is also left for
// storageDeviceFileProcess); any other offset starts an asynchronous read.
int loadStorageDeviceFileBegin(int device, const char* name, void* destination, int offset, int length, int unused);
// 0 (and *progress = 0) while a read is in flight; then the last load's code
// when non-zero, else 1. A save clears that code when it begins.
int storageDeviceFileProcess(int* progress);

// True when the file opens, or when opening it fails for a reason other than
// a harmless one (it may exist); false when it does not exist.
bool doesStorageDeviceFileExist(const char* name);
bool createBannerFile(bool overwrite);

// Creates (when missing) and writes a save, then the banner when there was
// none. A file left without a valid header by an earlier save that was cut
// off gets this save's whole header (texts and icon included). An empty info.fileName gets a random seven-character name (-11 when
// none free is found). On failure a banner made by this call is deleted; a
// banner that was there before and the save file are left as they are.
int createStorageDeviceFileBegin(int device, SConsoleFileInfo& info, SConsoleFileIcon& icon, const void* data,
                                 int unused);

// The player's message for a result code (the message table's text after its
// "WII:" prefix), formatted into a static 384-byte buffer that the next call
// overwrites. `bytes` is the size that must fit, for the not-enough-space
// message. A translated text is taken as a format only when its conversions
// are exactly the expected one ("%s", "%d"); otherwise it is shown as it is.
inline constexpr int kStorageMessageSize = 384;
const char* getStorageDeviceErrorMessageString(int code, int bytes);

// Whether fsBlocks more blocks and files more files fit (lastError as the
// space check leaves it).
bool bCanCreateFileInBlocks(int fsBlocks, int files);
int nGetLastNANDErrorCode();

// The free-space check with the system dialog: 0 when enough is free (or
// nothing is asked), else the code behind the message shown. Choosing the
// data-management screen returns to the console's menu and does not return.
int runNANDCheck(int fsBlocks, int files);
