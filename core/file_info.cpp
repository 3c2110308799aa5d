/*
 * Resolves a file name into an SFileInfo record: its location, offset, stored size, uncompressed
 * size and compression type. getFileInfo asks the registered hooks in order, or the disc directly
 * when none are registered. getLocalFileInfo folds '.' and '..' segments and looks the path up on
 * the disc. getQLZFileInfo probes for a ".qlz" twin carrying a header, and getStagingAreaFileInfo
 * tries the platform's staging directories. Names are joined through nameConcatHook.
 */
#include "core/file_info.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/codec.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/message_table.h"
#include "core/string_utils.h"
#include "host/disc/dvd.h"

GetFileInfoHook getFileInfoHookList[kMaxGetFileInfoHooks];
int getFileInfoHookCount = 0;
NameConcatenationFcn nameConcatHook = &defaultNameConcatenationFcn;

bool gUsePods = true;
bool gUseStagingArea = false;
std::atomic<bool> gShouldNotHitTheDisk{false};
bool gCompressedStagingArea = false;

SFileInfo* stagingFileEntries = nullptr;

namespace {

constexpr int kNameSize = sizeof(SFileInfo::name);

void setNameText(SFileInfo* info, const char* text) {
  int n = std::snprintf(info->name, kNameSize, "%s", text);
  // A name that does not fit is emptied rather than cut, so a truncated path is not looked up.
  if (n < 0 || n >= kNameSize) info->name[0] = 0;
}

void lowerCase(char* text) {
  for (; *text; ++text) *text = char(gCharToLowerTable[uint8_t(*text)]);
}

// Does a '..' of the path climb above its first segment? Counted the way the
// folding treats segments: one ending in ".." goes up, one ending in '.' stays.
bool climbsAboveTop(const char* path) {
  // For example, "a/../../x" goes to depth 1, then 0, then -1, so it climbs. A "." or "b." segment
  // leaves the depth unchanged.
  int depth = 0;
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && !isPathSeparator(*end)) ++end;
    size_t length = size_t(end - p);
    if (length >= 2 && end[-1] == '.' && end[-2] == '.') {
      if (--depth < 0) return true;
    } else if (length > 0 && end[-1] != '.') {
      ++depth;
    }
    p = *end ? end + 1 : end;
  }
  return false;
}

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void defaultNameConcatenationFcn(char* name, const char* directory, const char* fileName) {
  if (!fileName) fileName = "";
  // For example, "data" and "x.bin" give "data\x.bin".
  int n = (directory && *directory) ? std::snprintf(name, kNameSize, "%s\\%s", directory, fileName)
                                    : std::snprintf(name, kNameSize, "%s", fileName);
  if (n < 0 || n >= kNameSize) name[0] = 0;
}

void SFileInfo::setName(const char* directory, const char* fileName) { nameConcatHook(name, directory, fileName); }

void killFileInfoCache() {
  delete[] stagingFileEntries;
  stagingFileEntries = nullptr;
}

bool getFileInfo(SFileInfo* info) {
  info->compression = 0;
  bool found = false;
  if (getFileInfoHookCount == 0) {
    found = getLocalFileInfo(info);
  } else {
    // Hooks are asked in registration order; the first that reports the file wins, and later hooks
    // are not called.
    for (int i = 0; i < getFileInfoHookCount && !found; ++i) found = getFileInfoHookList[i](info);
  }
  if (!found) return false;
  // compression is cleared before the lookup, so a resolver that leaves it at 0 gets
  // uncompressedSize equal to size.
  if (info->compression == 0) info->uncompressedSize = info->size;
  return true;
}

void addGetFileInfoHook(GetFileInfoHook hook) {
  if (getFileInfoHookCount >= kMaxGetFileInfoHooks) GTFO("addGetFileInfoHook - too many!");
  // The same hook may be added twice; removeGetFileInfoHook then takes out only the first copy and
  // keeps the rest in order.
  getFileInfoHookList[getFileInfoHookCount++] = hook;
}

void removeGetFileInfoHook(GetFileInfoHook hook) {
  for (int i = 0; i < getFileInfoHookCount; ++i) {
    if (getFileInfoHookList[i] != hook) continue;
    for (int j = i + 1; j < getFileInfoHookCount; ++j) getFileInfoHookList[j - 1] = getFileInfoHookList[j];
    getFileInfoHookList[--getFileInfoHookCount] = nullptr;
    return;
  }
}

void resetGetFileInfoHooks() { getFileInfoHookCount = 0; }

bool handleRelativePathTokens(char* path) {
  // This is decided before folding, because folding "../x" yields "/x" and would hide the climb;
  // the path is folded either way.
  const bool inside = !climbsAboveTop(path);
  int last = 0, beforeLast = 0;
  for (int i = 0; path[i]; ++i) {
    if (!isPathSeparator(path[i])) continue;
    int from = -1;
    // At a separator that closes a ".." segment, the text from the separator before the previous
    // segment up to this one is cut, so "a/b/../c" becomes "a/c". A "." segment cuts only itself,
    // so "a/./x" becomes "a/x".
    if (i >= 2 && path[i - 1] == '.' && path[i - 2] == '.') from = beforeLast;
    else if (i >= 1 && path[i - 1] == '.') from = last;
    if (from < 0) {
      beforeLast = last;
      last = i;
      continue;
    }
    std::memmove(path + from, path + i, std::strlen(path + i) + 1);
    last = beforeLast = 0;
    // The cut shifts the text, so the saved segment positions no longer hold and the scan
    // restarts.
    i = -1;  // scan again from the start
  }
  return inside;
}

bool getLocalFileInfo(SFileInfo* info) {
  if (!info || !info->name[0]) return false;
  char path[kNameSize];
  std::snprintf(path, sizeof path, "%s", info->name);
  for (char* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
  // On the host every name stays inside the disc: "../x" does not become "/x".
  if (!handleRelativePathTokens(path)) return false;

  int32_t entryNum = DVDConvertPathToEntrynum(path);
  if (entryNum < 0) return false;
  DVDFileInfo file;
  if (!DVDFastOpen(entryNum, &file)) return false;
  uint32_t length = file.length;
  DVDClose(&file);
  // size is an int32_t, so a longer file is reported as not found.
  if (length > uint32_t(INT32_MAX)) return false;

  std::memcpy(info->physicalName, path, sizeof path);
  info->offset = 0;
  info->size = int32_t(length);
  info->uncompressedSize = int32_t(length);
  info->compression = 0;
  info->location = kFileLocationDisc;
  info->fileTime = 0;
  info->archiveTime = 0;
  info->physical.entryNum = entryNum;
  return true;
}

bool getQLZFileInfo(SFileInfo* info, GetFileInfoHook resolver) {
  size_t length = std::strlen(info->name);
  // There must be room for the four suffix characters plus the terminator copied with them.
  if (length + 4 >= size_t(kNameSize)) return false;
  std::memcpy(info->name + length, ".qlz", 5);

  bool found = false;
  if (resolver(info)) {
    // The record just resolved names the file: open it as it is.
    CInStreamRawFile raw;
    uint8_t header[kQLZHeaderSize];
    // The header is "qlz" with its NUL and then a zero 16-bit field, followed by the little-endian
    // compression type at offset 6 and the uncompressed size at offset 8.
    if (raw.open(*info) && raw.read(header, kQLZHeaderSize) == kQLZHeaderSize &&
        std::memcmp(header, "qlz", 4) == 0 && readU16(header + 4) == 0) {
      uint16_t type = readU16(header + 6);
      uint32_t size = readU32(header + 8);
      // A type no codec knows, or a size past the int range, is a foreign file.
      if (type < kNumCompressionTypes && size <= uint32_t(INT32_MAX) && info->size >= kQLZHeaderSize) {
        info->compression = type;
        info->uncompressedSize = int32_t(size);
        // The record now points past the header at the compressed bytes, and size no longer counts
        // the header.
        info->offset += kQLZHeaderSize;
        info->size -= kQLZHeaderSize;
        found = true;
      }
    }
    raw.close();
  }
  // The suffix is removed whether or not the compressed form was found.
  info->name[length] = 0;
  return found;
}

bool getStagingAreaFileInfo(SFileInfo* info) {
  char callerName[kNameSize];
  std::memcpy(callerName, info->name, sizeof callerName);
  const char* platform = getPlatformCode(ePlatformWII);

  bool found = false;
  char platformDir[kNameSize];
  char path[kNameSize * 2];
  appendPath("editData\\staging", platform, platformDir, sizeof platformDir);
  appendPath(platformDir, callerName, path, sizeof path);
  // path is twice the name size, so an over-long join can be detected rather than cut.
  const bool fits = std::strlen(path) < size_t(kNameSize);  // else the first form is skipped
  if (fits) {
    setNameText(info, path);
    lowerCase(info->name);
    if (gCompressedStagingArea) found = getQLZFileInfo(info, &getLocalFileInfo);
  }
  // The flag is cleared while these lookups run and restored afterwards, including just before the
  // fatal report.
  const bool quiet = gShouldNotHitTheDisk.exchange(false);
  if (!found && fits) found = getLocalFileInfo(info);
  if (!found) {
    int n = std::snprintf(path, sizeof path, "editData\\staging\\%scommon\\%s", platform, callerName);
    if (n < 0 || n >= kNameSize) {
      gShouldNotHitTheDisk = quiet;
      GTFO("getStagingAreaFileInfo: Tried to copy too many characters into the buffer when building a platform "
           "specific path");
    }
    setNameText(info, path);
    lowerCase(info->name);
    if (gCompressedStagingArea) found = getQLZFileInfo(info, &getLocalFileInfo);
    if (!found) found = getLocalFileInfo(info);
  }
  gShouldNotHitTheDisk = quiet;
  // The caller's name is put back; on success the other fields describe the staged file that was
  // found.
  std::memcpy(info->name, callerName, sizeof callerName);
  return found;
}

int32_t dosFileLength(const char* directory, const char* fileName) {
  SFileInfo info{};
  nameConcatHook(info.name, directory, fileName);
  // A missing file gives -1 here, while getFileTime below gives 0.
  return getFileInfo(&info) ? info.uncompressedSize : -1;
}

int32_t getFileTime(const char* directory, const char* fileName) {
  SFileInfo info{};
  nameConcatHook(info.name, directory, fileName);
  return getFileInfo(&info) ? info.fileTime : 0;
}
