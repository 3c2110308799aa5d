/*
 * Resolves sound-bank file names and IDs to entries of the resolver's table and serves the audio
 * kit's reads of them from the disc. Open checks that a name stays inside the sound folder. It
 * then either reuses an entry already holding that file or looks the path up into a free entry,
 * and stores the entry in the descriptor's pCustomParam. The hooks' Read calls cast that pointer
 * back, and readFromDisc copies the file in pieces through one shared aligned buffer; Close hands
 * the pointer to release. The read callback and the waiting loop talk only through the
 * gbWwiseDVDReadCallback and gnWwiseDVDReadResult atomics, so the read path relies on one disc
 * read being in flight at a time.
 */
#include "platform/sound_file_resolver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file_info.h"
#include "platform/sound_engine.h"
#include "core/thread.h"

const char* const kSoundDirectory = "sound\\GeneratedSoundBanks";
const char* const kWwisePlatformNames[12] = {"", "Windows", "Mac", "", "", "", "XBox360", "", "", "PS3", "Wii", ""};
const char* const kWwiseLanguageNames[16] = {
    "English(US)", "English(US)", "English(US)", "English(US)", "English(US)", "English(US)",
    "English(US)", "English(US)", "English(US)", "English(US)", "English(US)", "English(US)",
    "English(US)", "English(US)", "English(US)", "English(US)"};

CFileLocationResolver wwiseFileResolver;
CIOHookDeferred wwiseIOHookDeferred;
CIOHookBlocking wwiseIOHookBlocking;

std::atomic<bool> gbWwiseDVDError{false};
std::atomic<int> gnWwiseDVDStatus{0};
std::atomic<const SFileInfo*> gpoWwiseDVDFileInfo{nullptr};
std::atomic<bool> gbWwiseDVDReadCallback{false};
std::atomic<int> gnWwiseDVDReadResult{0};

bool (*gSoundGetFileInfo)(SFileInfo* info) = &getFileInfo;
bool (*gSoundShouldNotHitTheDisk)() = [] { return gShouldNotHitTheDisk.load(); };

namespace {

constexpr int kWiiPlatform = 10;
constexpr int kEngineLanguage = 0;  // every language folder is "English(US)"

// Holds one piece of a disc read; pieces are at most kMaxWwiseReadBufferSize bytes, so each fits
// here.
alignas(32) uint8_t szWwiseReadBuffer[32800];

// A name handed over by bank data stays inside the sound folder.
bool staysInside(const char* name) {
  // Rejects an empty name, a leading slash or backslash, and any colon, which would name a drive.
  if (!*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
  for (const char* p = name; *p;) {
    // Each segment runs to the next separator, and only a segment that is exactly ".." fails, so
    // "a/../b" is rejected while "..x" passes.
    const char* end = p + std::strcspn(p, "/\\");
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

bool resolve(SFileInfo& info, const char* path) {
  // Clears the whole record first so a failed lookup leaves no stale fields, then refuses a path
  // that snprintf had to cut to fit info.name.
  std::memset(&info, 0, sizeof info);
  if (std::snprintf(info.name, sizeof info.name, "%s", path) >= int(sizeof info.name)) return false;
  // A null lookup pointer counts as not found.
  return gSoundGetFileInfo && gSoundGetFileInfo(&info);
}

// A null flag function means the disc may be used.
bool discQuiet() { return gSoundShouldNotHitTheDisk && gSoundShouldNotHitTheDisk(); }

}  // namespace

AKRESULT CFileLocationResolver::Open(const char* fileName, AkOpenMode, AkFileSystemFlags*, bool&, AkFileDesc& desc) {
  if (!fileName || !staysInside(fileName)) return AK_Fail;
  char pattern[260];
  // The leading backslash makes the search match the name after a folder separator in a stored
  // path, e.g. "12.wem" finds "...\English(US)\12.wem"; a name too long for the buffer fails.
  if (std::snprintf(pattern, sizeof pattern, "\\%s", fileName) >= int(sizeof pattern)) return AK_Fail;
  // The table is shared with the kit's other threads, so the search, the claim of a free entry and
  // the lookup all happen under the lock.
  std::lock_guard<std::mutex> guard(lock);
  SEntry* entry = nullptr;
  for (SEntry& e : entries)
    if (e.info.name[0] && std::strstr(e.info.name, pattern)) {
      entry = &e;
      break;
    }
  if (!entry) {
    for (SEntry& e : entries)
      if (!e.info.name[0]) {
        entry = &e;
        break;
      }
    if (!entry) return AK_Fail;
    char path[512];
    // Tries the language folder first, then the platform folder itself.
    std::snprintf(path, sizeof path, "%s\\%s\\%s\\%s", kSoundDirectory, kWwisePlatformNames[kWiiPlatform],
                  kWwiseLanguageNames[kEngineLanguage], fileName);
    if (!resolve(entry->info, path)) {
      std::snprintf(path, sizeof path, "%s\\%s\\%s", kSoundDirectory, kWwisePlatformNames[kWiiPlatform], fileName);
      if (!resolve(entry->info, path)) {
        // A path found in neither folder clears the claimed entry again, and its empty name marks
        // it free for the next open.
        std::memset(entry, 0, sizeof *entry);
        return AK_Fail;
      }
    }
    // A freshly resolved entry starts at zero so the increment below gives it one open; a reused
    // entry just gains another.
    entry->openCount = 0;
  }
  ++entry->openCount;
  desc = AkFileDesc{};
  desc.iFileSize = entry->info.uncompressedSize;
  desc.pCustomParam = entry;
  desc.deviceID = 0;
  return AK_Success;
}

AKRESULT CFileLocationResolver::Open(AkFileID fileID, AkOpenMode mode, AkFileSystemFlags* flags, bool& syncOpen,
                                     AkFileDesc& desc) {
  char name[32];
  // %d prints the ID as signed, so an ID of 0xFFFFFFFF becomes "-1.wem".
  std::snprintf(name, sizeof name, "%d.%s", int32_t(fileID), "wem");
  return Open(name, mode, flags, syncOpen, desc);
}

void CFileLocationResolver::release(SEntry* entry) {
  std::lock_guard<std::mutex> guard(lock);
  // Ignores a null pointer or one outside the table, so only pointers that Open handed out are
  // released.
  if (!entry || entry < entries || entry >= entries + kMaxResolvedSoundFiles) return;
  if (--entry->openCount <= 0) std::memset(entry, 0, sizeof *entry);
}

namespace {

void describe(AkDeviceDesc& desc, const char* name) {
  desc = AkDeviceDesc{};
  // With no streaming device only the invalid ID is reported, every other field staying zeroed.
  if (gSound->streamingDevice == AK_INVALID_DEVICE_ID) {
    desc.deviceID = AK_INVALID_DEVICE_ID;
    return;
  }
  desc.deviceID = gSound->streamingDevice;
  desc.bCanRead = desc.bCanWrite = true;
  uint32_t n = 0;
  // Widens at most 15 bytes of the name into UTF-16 units; "Deferred" gives 8 units plus the
  // terminator, so uStringSize is 9.
  for (; name[n] && n < 15; ++n) desc.szDeviceName[n] = char16_t(uint8_t(name[n]));
  desc.szDeviceName[n] = 0;
  desc.uStringSize = n + 1;
}

// The status to report while waiting for a read: the command's, but the
// drive's when the command waits on a drive in trouble or has none of its own.
int waitStatus(int drive, int command) {
  // E.g. drive 5 with command 2 reports 5, drive 1 with command 2 reports 2, and command 0 reports
  // whatever the drive says.
  if (command == 2 && command != drive && drive != 0 && drive != 1) return drive;
  if (command == 0) return drive;
  return command;
}

AKRESULT readFromDisc(CFileLocationResolver::SEntry* entry, uint64_t filePosition, uint32_t size, uint8_t* out) {
  if (discQuiet() || !entry) return AK_Fail;
  DVDFileInfo file;
  if (!DVDFastOpen(entry->info.physical.entryNum, &file)) return AK_Fail;
  AKRESULT result = AK_Success;
  uint8_t* buffer = szWwiseReadBuffer;
  // Adds the file's offset from the lookup to reach its place on the disc.
  uint64_t discPosition = filePosition + uint64_t(uint32_t(entry->info.offset));
  uint32_t owed = size;
  // The byte count to read is rounded up to a multiple of 32: asking for 100 bytes reads 128 and
  // copies 100.
  uint32_t rounded = (size + 31u) & ~31u;
  while (owed > 0 && result == AK_Success) {
    int32_t piece = int32_t(std::min<uint32_t>(rounded, kMaxWwiseReadBufferSize));
    // Both atomics are reset before the request so a result left from the previous piece is not
    // taken for this one.
    gbWwiseDVDReadCallback = false;
    gnWwiseDVDReadResult = 0;
    // The disc offset is passed as a signed 32-bit value, so a position beyond INT32_MAX fails
    // instead of wrapping.
    if (discPosition > uint64_t(INT32_MAX) ||
        !DVDReadAsyncPrio(&file, buffer, piece, int32_t(discPosition), vWwiseDVDReadCallback, 2)) {
      result = AK_Fail;
      break;
    }
    bool reported = false;
    while (!gbWwiseDVDReadCallback) {
      // Polls the drive and the command block until the callback arrives; a status other than 0 or
      // 1 is published once per piece, with the file, for the game frame.
      int status = waitStatus(DVDGetDriveStatus(), DVDGetCommandBlockStatus(&file.cb));
      if (status != 0 && status != 1 && !reported) {
        reported = true;
        gnWwiseDVDStatus = status;
        gpoWwiseDVDFileInfo = &entry->info;
        gbWwiseDVDError = true;
      }
      sleepThread(0.01);
    }
    int got = gnWwiseDVDReadResult;
    // A failed piece, or one that brought nothing (past the end of the file),
    // ends the transfer: repeating it would never finish.
    if (got <= 0) {
      result = AK_Fail;
      break;
    }
    // Only the bytes still owed are copied, dropping the padding: 70000 bytes round to 70016, the
    // first piece takes 32768, leaving 37232 owed and 37248 to read.
    uint32_t take = std::min<uint32_t>(owed, uint32_t(got));
    std::memcpy(out, buffer, take);
    out += take;
    discPosition += take;
    owed -= take;
    rounded = rounded > take ? rounded - take : 0;
    if (rounded < owed) rounded = (owed + 31u) & ~31u;
  }
  // Every path after a successful DVDFastOpen reaches this close.
  DVDClose(&file);
  return result;
}

}  // namespace

void vWwiseDVDReadCallback(int32_t result, DVDFileInfo*) {
  // The result is stored before the flag, so the waiting loop never sees the flag without the
  // result.
  gnWwiseDVDReadResult = result;
  gbWwiseDVDReadCallback = true;
}

void CIOHookDeferred::GetDeviceDesc(AkDeviceDesc& desc) { describe(desc, "Deferred"); }
void CIOHookBlocking::GetDeviceDesc(AkDeviceDesc& desc) { describe(desc, "Blocking"); }

AKRESULT CIOHookDeferred::Close(AkFileDesc& desc) {
  // Closing never fails; release drops the open that Open counted.
  wwiseFileResolver.release(static_cast<CFileLocationResolver::SEntry*>(desc.pCustomParam));
  return AK_Success;
}
AKRESULT CIOHookBlocking::Close(AkFileDesc& desc) {
  wwiseFileResolver.release(static_cast<CFileLocationResolver::SEntry*>(desc.pCustomParam));
  return AK_Success;
}

AKRESULT CIOHookDeferred::Read(AkFileDesc& desc, const AkIoHeuristics&, AkAsyncIOTransferInfo& transfer) {
  auto* entry = static_cast<CFileLocationResolver::SEntry*>(desc.pCustomParam);
  AKRESULT result = AK_Fail;
  // A zero-size transfer succeeds without reading unless the disc is quiet; one larger than its
  // buffer fails without touching the disc.
  if (transfer.uRequestedSize == 0 || transfer.uRequestedSize > transfer.uBufferSize) {
    result = transfer.uRequestedSize == 0 && !discQuiet() ? AK_Success : AK_Fail;
  } else {
    result = readFromDisc(entry, transfer.uFilePosition, transfer.uRequestedSize, static_cast<uint8_t*>(transfer.pBuffer));
  }
  // The callback gets the same result the method returns, failures included.
  if (transfer.pCallback) transfer.pCallback(&transfer, result);
  return result;
}

// Reads the same way as the deferred hook (no device uses this one).
AKRESULT CIOHookBlocking::Read(AkFileDesc& desc, const AkIoHeuristics&, void* buffer, AkIOTransferInfo& transfer) {
  // A zero-size request succeeds unless the disc is quiet.
  if (transfer.uRequestedSize == 0) return discQuiet() ? AK_Fail : AK_Success;
  return readFromDisc(static_cast<CFileLocationResolver::SEntry*>(desc.pCustomParam), transfer.uFilePosition,
                      transfer.uRequestedSize, static_cast<uint8_t*>(buffer));
}
