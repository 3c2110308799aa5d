#include "platform/storage_device.h"

#include <cstdio>
#include <cstring>

#include "core/disc_read.h"
#include "core/message_table.h"
#include "host/os/os_reset.h"
#include "host/vi/vi.h"
#include "platform/program_entry.h"
#include "platform/system_dialog.h"

int gStorageDeviceCount = 0;
SStorageDevice gStorageDeviceList[kMaxStorageDevices];

namespace {

constexpr const char* kMessageCreateSpace =
    "WII:There is not enough available space in Wii system memory. Create %s of free space either by moving data "
    "to an SD Card or deleting data in the Wii console's Data Management Screen.";
constexpr const char* kMessageBlocks = "WII:%d blocks";
constexpr const char* kMessageOneBlock = "WII:1 block";
constexpr const char* kMessageFreeSpace =
    "WII:There is not enough available space in Wii system memory. Either move data to an SD Card or delete data "
    "in the Wii console's Data Management Screen.";
constexpr const char* kMessageDamaged =
    "WII:The Wii system memory has been damaged. Refer to the Wii Operations Manual for further instructions.";
constexpr const char* kMessageAccess =
    "WII:Could not access Wii system memory. Refer to the Wii Operations Manual for details.";
constexpr const char* kMessageCorrupt = "WII:This file cannot be used because the data is corrupted.";
constexpr const char* kMessageUnknown = "WII:Unknown error";
constexpr const char* kOptionContinue = "WII:Continue without saving";
constexpr const char* kOptionDataManagement = "WII:Return to the Wii Menu Data Management Screen";

char messageBuffer[kStorageMessageSize];

// A message's text without the four-character "WII:" prefix of its key (a
// shorter text gives what is left of it).
const char* shown(const char* key) {
  const char* text = messageLookup(key);
  if (!text) text = key;
  for (int i = 0; i < 4 && *text; ++i) ++text;
  return text;
}

// Formats `text` into `out` (size bytes, always terminated) when its only
// conversion is exactly one `conversion` ('s' or 'd'); any other use of '%'
// in it, or none, writes the text as it is.
void formatOne(char* out, int size, const char* text, char conversion, const char* textValue, int intValue) {
  const char* percent = std::strchr(text, '%');
  bool usable = percent && percent[1] == conversion && !std::strchr(percent + 2, '%');
  if (!usable) {
    std::snprintf(out, size_t(size), "%s", text);
    return;
  }
  int head = int(percent - text);
  if (conversion == 's')
    std::snprintf(out, size_t(size), "%.*s%s%s", head, text, textValue, percent + 2);
  else
    std::snprintf(out, size_t(size), "%.*s%d%s", head, text, intValue, percent + 2);
}

// The message for a code; the not-enough-space one names the user blocks of
// `bytes`.
const char* messageFor(int code, int bytes) {
  switch (code) {
    case kStorageCheckNoBlocks:
    case kStorageNoSpace: {
      char amount[kStorageMessageSize];
      int blocks = bytes2UserBlocks(bytes);
      if (blocks > 1)
        formatOne(amount, sizeof amount, shown(kMessageBlocks), 'd', nullptr, blocks);
      else
        std::snprintf(amount, sizeof amount, "%s", shown(kMessageOneBlock));
      formatOne(messageBuffer, sizeof messageBuffer, shown(kMessageCreateSpace), 's', amount, 0);
      return messageBuffer;
    }
    case kStorageCheckNoFiles:
    case kStorageTooManyFiles: return shown(kMessageFreeSpace);
    case kStorageDamaged: return shown(kMessageDamaged);
    case kStorageAccess: return shown(kMessageAccess);
    case kStorageCorrupt: return shown(kMessageCorrupt);
    default: return shown(kMessageUnknown);
  }
}

// The program code of a raw code that stopped a transfer: one the table
// calls harmless (a missing file) still did not let it happen.
int failureOf(int32_t raw) {
  int code = checkNandErrors(raw);
  return code != 0 ? code : kStorageAccess;
}

const char* fromBuffer(const char* text) {
  if (text != messageBuffer) std::snprintf(messageBuffer, sizeof messageBuffer, "%s", text);
  return messageBuffer;
}

}  // namespace

void pollStorageDevices(bool ignored) {
  gStorageDeviceCount = 1;
  gStorageDeviceList[0] = SStorageDevice{0, -1, 2};
}

int getStorageDeviceFileSize(int device, int dataBytes, const SConsoleFileIcon* icon) {
  return kFSBlockSize * saveFileFSBlocks(dataBytes);
}

int loadStorageDeviceFileBegin(int device, const char* name, void* destination, int offset, int length, int unused) {
  if (offset != 0) return nand.readFileAsync(name, destination, offset, length);
  nandReadWriteInProgress = 0;
  int result = nand.readFile(name, destination, length);
  callBackError = result;
  return result;
}

int storageDeviceFileProcess(int* progress) {
  checkTheDamnResetButton();
  if (nandReadWriteInProgress) {
    if (progress) *progress = 0;
    return 0;
  }
  int error = callBackError;
  return error != 0 ? error : 1;
}

bool doesStorageDeviceFileExist(const char* name) {
  NANDFileInfo file{};
  int32_t code = kNANDResultInvalid;
  if (checkNandFileName(name)) {
    code = makeNandHomeDirCurrent();
    if (code == 0) code = NANDOpen(name, &file, kNANDAccessRead);
  }
  nand.lastError = code;
  if (code == 0) {
    NANDClose(&file);
    return true;
  }
  return checkNandErrors(code) != 0;
}

bool createBannerFile(bool overwrite) { return nand.createBanner(overwrite); }

int createStorageDeviceFileBegin(int device, SConsoleFileInfo& info, SConsoleFileIcon& icon, const void* data,
                                 int unused) {
  // A failed load before must not show up as this save's result.
  callBackError = 0;
  info.fileName[sizeof info.fileName - 1] = 0;
  if (info.fileName[0] == 0) {
    nand.lastError = 0;
    if (!generateRandomName(0, "???????", info.fileName)) {
      // A folder that could not be listed is no folder full of names.
      if (nand.lastError != 0) return failureOf(nand.lastError);
      return kStorageTooManyFiles;
    }
  }

  NANDFileInfo file{};
  checkNandFileName(kBannerFileName);
  nand.lastError = makeNandHomeDirCurrent();
  if (nand.lastError == 0) nand.lastError = NANDOpen(kBannerFileName, &file, kNANDAccessReadWrite);
  bool bannerExisted = nand.lastError == 0;
  // Only the memory's word that there is no banner lets a failed save take
  // one away: a banner that could not be looked up may be the saves' own.
  bool bannerMissing = nand.lastError == kNANDResultNoExists;
  if (bannerExisted) nand.lastError = NANDClose(&file);
  checkTheDamnResetButton();

  int result = kStorageOk;
  int32_t code = kNANDResultInvalid;
  if (checkNandFileName(info.fileName)) {
    code = makeNandHomeDirCurrent();
    if (code == 0) code = NANDOpen(info.fileName, &file, kNANDAccessReadWrite);
  }
  if (code == 0)
    NANDClose(&file);
  else
    result = nand.createFile(info, icon);  // never success for a file it could not make

  if (result == kStorageOk && data) {
    checkTheDamnResetButton();
    result = nand.writeFile(info.fileName, data, info.fileSize, &info, &icon);
    if (result == kStorageOk && !bannerExisted && !nand.createBanner(false)) {
      int mapped = checkNandErrors(nand.lastError);
      result = mapped != 0 ? mapped : kStorageAccess;
    }
  }

  if (result != kStorageOk && bannerMissing) {
    // Only a banner this save made goes; an existing one stays for the saves
    // that are already there.
    int32_t saved = nand.lastError;
    int32_t deleted = makeNandHomeDirCurrent();
    if (deleted == 0) deleted = NANDDelete(kBannerFileName);
    if (deleted != 0 && deleted != kNANDResultNoExists) checkNandErrors(deleted);
    nand.lastError = saved;
  }
  return result;
}

const char* getStorageDeviceErrorMessageString(int code, int bytes) { return fromBuffer(messageFor(code, bytes)); }

bool bCanCreateFileInBlocks(int fsBlocks, int files) { return nandSpaceCheck(fsBlocks, files); }

int nGetLastNANDErrorCode() { return nand.lastError; }

int runNANDCheck(int fsBlocks, int files) {
  if (fsBlocks <= 0 && files <= 0) return 0;
  uint32_t answer = 0;
  int32_t code = NANDCheck(uint32_t(fsBlocks > 0 ? fsBlocks : 0), uint32_t(files > 0 ? files : 0), &answer);
  int result = code;
  if (code == 0) {
    if (answer & (kNANDCheckHomeBlocks | kNANDCheckSysBlocks))
      result = kStorageCheckNoBlocks;
    else if (answer & (kNANDCheckHomeFiles | kNANDCheckSysFiles))
      result = kStorageCheckNoFiles;
    else
      return 0;
  }
  int64_t bytes = int64_t(fsBlocks) * kFSBlockSize;
  const char* message = getStorageDeviceErrorMessageString(result, int(bytes < 0x7FFFFFFF ? bytes : 0x7FFFFFFF));
  char text[kStorageMessageSize];
  std::snprintf(text, sizeof text, "%s", message);
  char option1[kStorageMessageSize];
  char option2[kStorageMessageSize];
  std::snprintf(option1, sizeof option1, "%s", shown(kOptionContinue));
  std::snprintf(option2, sizeof option2, "%s", shown(kOptionDataManagement));
  if (wiiRunDialog(text, option1, option2, nullptr, 0, 0) == 1) {
    VISetBlack(true);
    VIFlush();
    VIWaitForRetrace();
    OSReturnToMenu();
  }
  return result;
}
