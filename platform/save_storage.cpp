/*
 * Stores game saves as files in the flash memory's home directory, each a fixed header followed by
 * the data, through the library's open, read, write, seek and directory calls. Every operation
 * shares one file record, one command block and one header buffer at file scope, so operations
 * must not overlap. The asynchronous read also keeps its buffer, skip and destination in `nand`
 * until nandCallback runs. Writes check space before creating anything, then stamp the header with
 * a time and a checksum, and write header and data in one call. Reads check the header's checksum
 * and data size before copying anything out.
 */
#include "platform/save_storage.h"

#include <climits>
#include <cstring>
#include <ctime>

#include "core/crc.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/message_table.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "platform/save_banner.h"
#include "core/thread.h"

// The single instance. Its lastError and asynchronous-read fields are shared by the functions here
// and by the callback.
CNAND nand;
// Set to 1 once an asynchronous read is queued. Set back to 0 by every early exit of
// readFileAsync, or last of all by nandCallback.
std::atomic<int> nandReadWriteInProgress{0};
// Program code of the last asynchronous read, written by nandCallback before the progress flag
// drops.
std::atomic<int> callBackError{0};

bool (*gIsNorthAmericanBuildHook)() = nullptr;
const char16_t kBannerCompanyNorthAmerica[] = u"Stagelight Studios";
const char16_t kBannerCompanyEurope[] = u"Stagelight Europe";

namespace {

// Working state shared by every operation (the layer is not re-entrant).
NANDFileInfo info;
// Passed to each asynchronous read, so it lives at file scope: readFileAsync returns before that
// read completes.
NANDCommandBlock commandBlock;
// Passed straight to NANDRead and NANDWrite, aligned like the ourMemAlign2(32, ...) buffers used
// elsewhere.
alignas(32) uint8_t fileHeader[kFileHeaderSize];

// generateRandomName scales randomUnit() by 36 and truncates the result to pick an index into this
// string.
constexpr const char kRandomNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
// Cap that listFiles applies when it is only counting (null array).
constexpr int kMaxListed = 127;
constexpr int kRandomNameAttempts = 100;

// Summed in 64 bits so that value + unit - 1 cannot overflow; roundUp(2561, 32) gives 2592.
int roundUp(int value, int unit) { return int((int64_t(value) + unit - 1) / unit * unit); }

// Header integers are stored big-endian whatever the host's byte order.
uint32_t getBig32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void putBig32(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

// A failure on a path that had to transfer data: a raw code the table calls
// harmless (a missing file) still means nothing was read or written.
int failure(int32_t raw) {
  // Codes such as -1 or -12 map to 0 in checkNandErrors; on a transfer path they become
  // kStorageAccess (-6).
  int code = checkNandErrors(raw);
  return code != 0 ? code : kStorageAccess;
}

// The checksum of header bytes 0-2247, fed in the header's six runs.
uint32_t headerCrc(const uint8_t* header) {
  SConsoleSaveFileCrc crc;
  crc.begin();
  // The first three runs cover bytes 0-2111 without a gap (32 + 32 + 2048); the last three cover
  // 2112-2247. The running value carries from one update to the next, so the order of the runs
  // must stay as it is.
  crc.update(header, 32);
  crc.update(header + 32, 32);
  crc.update(header + 64, kFileIconSize);
  crc.update(header + kFileHeaderDataSize, 4);
  crc.update(header + kFileHeaderTime, 4);
  crc.update(header + kFileHeaderDescription, 128);
  crc.end();
  return crc.value;
}

bool headerCrcMatches(const uint8_t* header) { return headerCrc(header) == getBig32(header + kFileHeaderCrc); }

// The time goes in before the checksum because bytes 2116-2119 are covered by the checksum; the
// other order would store a value that never matches.
void stampHeader(uint8_t* header) {
  std::tm now;
  getDateTime(now);
  // Local calendar time through mktime, truncated to 32 bits.
  putBig32(header + kFileHeaderTime, uint32_t(std::mktime(&now)));
  putBig32(header + kFileHeaderCrc, headerCrc(header));
}

// Copies a NUL-terminated text of at most size - 1 characters.
void copyText(uint8_t* destination, const char* text, size_t size) {
  // strnlen bounds the scan, so a size of 32 copies at most 31 characters with the terminator at
  // index 31. A null text gives an empty string.
  size_t length = text ? strnlen(text, size - 1) : 0;
  if (length) std::memcpy(destination, text, length);
  destination[length] = 0;
}

// The header's texts and icon block from a save's description (the data
// size, time stamp and checksum are the caller's).
void fillHeader(uint8_t* header, const SConsoleFileInfo& fileInfo, const SConsoleFileIcon& icon) {
  copyText(header, fileInfo.extraText1, 32);
  copyText(header + kFileHeaderDescription, fileInfo.description, 128);
  // Bytes 32-63 are checksummed, so the tail after this text's terminator is zeroed before
  // copying.
  std::memset(header + 32, 0, 32);
  copyText(header + 32, fileInfo.extraText2, 32);
  std::memcpy(header + 64, icon.data, kFileIconSize);
}

// For header fields that may lack a terminator: it reads at most `maximum` bytes, and
// `destination` needs maximum + 1. listFiles passes 31 and 127 for the 32- and 128-byte fields.
void copyField(char* destination, const uint8_t* source, size_t maximum) {
  size_t length = strnlen(reinterpret_cast<const char*>(source), maximum);
  std::memcpy(destination, source, length);
  destination[length] = 0;
}

// Opens `name` in the home directory; the library's code (-8 for a name it
// must not see).
int32_t openInHome(const char* name, uint8_t access) {
  std::memset(&info, 0, sizeof info);
  if (!checkNandFileName(name)) return kNANDResultInvalid;
  if (int32_t code = makeNandHomeDirCurrent(); code != 0) return code;
  return NANDOpen(name, &info, access);
}

// Closes whatever `info` last opened; every successful open here is paired with one close.
int closeFile() { return NANDClose(&info); }

// Opens `name` in the home directory, writes `size` bytes from its start and
// closes it. A failing open, write or close leaves its code in `lastError`
// and gives the program code; a short write gives kStorageAccess.
int writeWholeFile(const char* name, const void* bytes, int size, int32_t& lastError) {
  int32_t code = openInHome(name, kNANDAccessReadWrite);
  if (code != 0) {
    lastError = code;
    return failure(code);
  }
  int32_t written = NANDWrite(&info, bytes, uint32_t(size));
  if (written < 0) {
    lastError = written;
    closeFile();
    return failure(written);
  }
  code = closeFile();
  if (code != 0) {
    lastError = code;
    return failure(code);
  }
  // A write shorter than `size` is reported only after the close has succeeded.
  return written == size ? kStorageOk : kStorageAccess;
}

}  // namespace

// Loads the running value into a fresh calculator, feeds the bytes one at a time and stores the
// value back, so separate calls chain. A count of 0 or less leaves the value unchanged.
void SConsoleSaveFileCrc::update(const void* data, int count) {
  CCrcCalc crc;
  crc.crcValue = value;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (int i = 0; i < count; ++i) crc.calcByte(bytes[i]);
  value = crc.crcValue;
}

int checkNandErrors(int32_t raw) {
  // Non-negative values are successes or byte counts.
  if (raw >= 0) return kStorageOk;
  switch (raw) {
    // Treated as no error here; read and write paths wrap them with failure() so they cannot pass
    // as success.
    case -1: case -6: case -8: case -10: case -12: case -13: case -14: return kStorageOk;
    case -2: case -3: case -64: case -128: return kStorageAccess;
    case -4: return kStorageDamaged;
    case -5: case -15: return kStorageCorrupt;
    case -9: return kStorageNoSpace;
    case -11: return kStorageTooManyFiles;
    default: GTFO("Unknown NAND error code %d\n", int(raw));
  }
}

// Summed in 64 bits: 2560 bytes give 1 block, 16,385 give 2.
int bytes2FSBlocks(int bytes) { return int((int64_t(bytes) + kFSBlockSize - 1) / kFSBlockSize); }
int bytes2UserBlocks(int bytes) { return int((int64_t(bytes) + kUserBlockSize - 1) / kUserBlockSize); }

int saveFileFSBlocks(int dataBytes) {
  // For 14,000 data bytes: 2560 + 14,000 = 16,560, rounded up to 16,576, which is 2 blocks. For 0
  // data bytes the header alone takes 1 block.
  int64_t bytes = (int64_t(kFileHeaderSize) + dataBytes + 31) / 32 * 32;
  return int((bytes + kFSBlockSize - 1) / kFSBlockSize);
}

int32_t makeNandHomeDirCurrent() {
  char home[kNANDMaxPath];
  char current[kNANDMaxPath];
  int32_t code = NANDGetHomeDir(home);
  // Changes directory only when the current one cannot be read or differs from home.
  if (code == 0 && (NANDGetCurrentDir(current) != 0 || std::strcmp(home, current) != 0)) code = NANDChangeDir(home);
  // A name looked up in another directory is not there, which says nothing
  // of the file in the home directory: the memory could not be asked.
  if (code == kNANDResultNoExists || code == kNANDResultInvalid) return kNANDResultAccess;
  return code;
}

bool checkNandFileName(const char* name) {
  if (!name) return false;
  size_t length = std::strlen(name);
  // Length is checked before content, so an overlong name stops the program even when it would
  // also be refused.
  if (length >= size_t(kMaxNandNameLength))
    GTFO("Filename too long %d characters.\nMust be < %d characters.", int(length), kMaxNandNameLength);
  if (length == 0 || std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool nandSpaceCheck(int fsBlocks, int files) {
  uint32_t answer = 0;
  // Negative counts are clamped to 0, so a file that shrinks (writeFile subtracts the old blocks)
  // asks for nothing.
  nand.lastError = NANDCheck(uint32_t(fsBlocks > 0 ? fsBlocks : 0), uint32_t(files > 0 ? files : 0), &answer);
  // A library failure with no shortage bits keeps the library's code in lastError. An answer with
  // other bits set leaves lastError at 0, which callers report as kStorageNoSpace.
  if (nand.lastError == 0 && answer == 0) return true;
  if (answer & (kNANDCheckHomeBlocks | kNANDCheckSysBlocks))
    nand.lastError = -9;
  else if (answer & (kNANDCheckHomeFiles | kNANDCheckSysFiles))
    nand.lastError = -11;
  return false;
}

int CNAND::createFile(const SConsoleFileInfo& fileInfo, const SConsoleFileIcon& icon) {
  // Keeps header + data + 31 within int.
  if (fileInfo.fileSize < 0 || fileInfo.fileSize > INT_MAX - kFileHeaderSize - 31) return kStorageNoSpace;
  if (!nandSpaceCheck(saveFileFSBlocks(fileInfo.fileSize), 1)) {
    if (lastError == 0) return kStorageNoSpace;
    return failure(lastError);
  }
  // fileName need not be terminated: 33 bytes through copyText hold at most 32 characters.
  char name[sizeof fileInfo.fileName + 1];
  copyText(reinterpret_cast<uint8_t*>(name), fileInfo.fileName, sizeof name);
  if (!checkNandFileName(name)) {
    lastError = kNANDResultInvalid;
    return kStorageAccess;
  }
  int32_t code = makeNandHomeDirCurrent();
  if (code == 0) code = NANDCreate(name, kSaveFilePermissions, 0);
  if (code != 0) {
    lastError = code;
    // Uses checkNandErrors rather than failure(), so a create code that the table maps to 0
    // returns success without a header being written; the file is left as it was.
    return checkNandErrors(code);
  }

  fillHeader(fileHeader, fileInfo, icon);
  putBig32(fileHeader + kFileHeaderDataSize, uint32_t(fileInfo.fileSize));
  stampHeader(fileHeader);
  return writeWholeFile(name, fileHeader, kFileHeaderSize, lastError);
}

int CNAND::writeFile(const char* name, const void* data, int length, const SConsoleFileInfo* fresh,
                     const SConsoleFileIcon* icon) {
  if (!checkNandFileName(name) || length < 0 || (length > 0 && !data)) {
    lastError = kNANDResultInvalid;
    return kStorageAccess;
  }
  if (length > INT_MAX - kFileHeaderSize - 31) return kStorageNoSpace;

  // Zeroed first so that a short read leaves zeros rather than the previous operation's bytes.
  std::memset(fileHeader, 0, sizeof fileHeader);
  int32_t openCode = openInHome(name, kNANDAccessReadWrite);
  bool exists = openCode == 0;
  bool headerRead = false;
  if (exists) {
    // The file is opened only to read the old header. `exists` stays true even when that read is
    // short.
    headerRead = NANDRead(&info, fileHeader, kFileHeaderSize) == kFileHeaderSize;
    closeFile();
  }
  // Only a whole header that passes its checksum is worth keeping: a save cut
  // off after the file was made leaves it empty or short, and its retry must
  // not turn that into a valid header with the texts lost.
  bool headerValid = headerRead && headerCrcMatches(fileHeader);
  // Masked to 31 bits so that the stored size always gives a non-negative int.
  int oldLength = headerValid ? int(getBig32(fileHeader + kFileHeaderDataSize) & 0x7FFFFFFF) : 0;
  // Same data size and a valid header: the whole header, texts and icon included, is kept, and
  // only the stamp is renewed.
  bool reuse = headerValid && oldLength == length;

  if (!reuse) {
    if (!headerValid) {
      std::memset(fileHeader, 0, sizeof fileHeader);
      if (fresh) fillHeader(fileHeader, *fresh, icon ? *icon : SConsoleFileIcon());
    }
    // Space first: nothing changes when the new save would not fit. A file
    // that is already there is rewritten in place, so only its growth counts.
    int blocks = saveFileFSBlocks(length);
    // Old 10,000 data bytes (12,576 bytes, 1 block) against new 20,000 (22,560 bytes, 2 blocks)
    // asks for 1 block. A shrink gives a negative count, which nandSpaceCheck clamps to 0.
    if (exists && headerValid) blocks -= saveFileFSBlocks(oldLength);
    if (!nandSpaceCheck(blocks, exists ? 0 : 1)) return lastError == 0 ? kStorageNoSpace : failure(lastError);
    if (!exists) {
      int32_t code = makeNandHomeDirCurrent();
      if (code == 0) code = NANDCreate(name, kSaveFilePermissions, 0);
      lastError = code;
      // An "exists" result lets the write go ahead into that file.
      if (code != 0 && code != kNANDResultExists) return failure(code);
    }
    putBig32(fileHeader + kFileHeaderDataSize, uint32_t(length));
  }
  stampHeader(fileHeader);

  // With 100 data bytes: 2660 rounds up to 2688, and the last 28 bytes are zeros.
  int size = roundUp(kFileHeaderSize + length, 32);
  uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign2(32, size));
  if (!buffer) GTFO("Out of memory trying to allocate %d-byte buffer to save %s\n", size, name);
  std::memset(buffer, 0, size_t(size));
  std::memcpy(buffer, fileHeader, kFileHeaderSize);
  if (length) std::memcpy(buffer + kFileHeaderSize, data, size_t(length));

  // One write of header, data and padding from the start of the file.
  int result = writeWholeFile(name, buffer, size, lastError);
  ourFree2(buffer);
  return result;
}

int CNAND::readFile(const char* name, void* destination, int length) {
  if (!checkNandFileName(name) || length < 0 || (length > 0 && !destination)) {
    lastError = kNANDResultInvalid;
    return kStorageAccess;
  }
  int32_t code = openInHome(name, kNANDAccessReadWrite);
  if (code != 0) {
    lastError = code;
    return failure(code);
  }
  // Whole 512-byte units, never fewer than 512: a length of 1000 allocates and asks for 1024
  // bytes.
  int size = roundUp(length > 0 ? length : 1, 512);
  uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign2(32, size));
  if (!buffer) GTFO("Out of memory allocating read buffer");

  // Frees, closes and returns `result`; lastError keeps the failing raw code,
  // else the close's code.
  auto fail = [&](int result, int32_t raw) {
    ourFree2(buffer);
    int32_t closeCode = closeFile();
    lastError = raw != 0 ? raw : closeCode;
    return result;
  };
  std::memset(fileHeader, 0, sizeof fileHeader);
  int32_t got = NANDRead(&info, fileHeader, kFileHeaderSize);
  if (got < 0) return fail(failure(got), 0);
  if (got < kFileHeaderSize || !headerCrcMatches(fileHeader)) return fail(kStorageCorrupt, 0);
  // A file that holds fewer data bytes than asked for cannot fill the caller.
  if (getBig32(fileHeader + kFileHeaderDataSize) < uint32_t(length)) return fail(kStorageCorrupt, 0);

  // Places the position at the data start, 2560, explicitly.
  code = NANDSeek(&info, kFileHeaderSize, 0);
  if (code < 0) return fail(failure(code), code);
  got = NANDRead(&info, buffer, uint32_t(size));
  if (got < 0) return fail(failure(got), got);
  // A read may return more than `length` (up to `size`); only the first `length` bytes are copied.
  if (got < length) return fail(kStorageCorrupt, 0);
  if (length) std::memcpy(destination, buffer, size_t(length));
  ourFree2(buffer);
  code = closeFile();
  if (code != 0) {
    lastError = code;
    return failure(code);
  }
  return kStorageOk;
}

int CNAND::readFileAsync(const char* name, void* destination, int offset, int length) {
  if (!checkNandFileName(name) || offset < 0 || length < 0 || (length > 0 && !destination)) {
    nandReadWriteInProgress = 0;
    lastError = kNANDResultInvalid;
    return kStorageAccess;
  }
  int32_t code = openInHome(name, kNANDAccessReadWrite);
  if (code != 0) {
    nandReadWriteInProgress = 0;
    lastError = code;
    return failure(code);
  }
  std::memset(fileHeader, 0, sizeof fileHeader);
  int32_t got = NANDRead(&info, fileHeader, kFileHeaderSize);
  if (got < 0) {
    nandReadWriteInProgress = 0;
    lastError = got;
    closeFile();
    return failure(got);
  }
  // offset + length is summed in 64 bits, so a huge pair cannot wrap past the size check.
  if (got < kFileHeaderSize || int64_t(getBig32(fileHeader + kFileHeaderDataSize)) < int64_t(offset) + length ||
      !headerCrcMatches(fileHeader)) {
    nandReadWriteInProgress = 0;
    closeFile();
    return kStorageCorrupt;
  }

  nandReadWriteInProgress = 1;
  // With offset 1000: position 3560, readSkip 488, seek to 3072. With length 100 the read size is
  // roundUp(588, 512) = 1024, and the callback copies from readBuffer + 488.
  int position = kFileHeaderSize + offset;  // the data size check keeps this in range
  readSkip = position % 512;
  readLength = length;
  readDestination = static_cast<uint8_t*>(destination);
  int size = roundUp(readSkip + length, 512);
  // A zero length at a 512-byte boundary gives size 0, yet a 512-byte buffer is still allocated.
  readBuffer = static_cast<uint8_t*>(ourMemAlign2(32, size > 0 ? size : 512));
  if (!readBuffer) GTFO("No memory to allocate read write buffer");

  code = NANDSeek(&info, position - readSkip, 0);
  // Queued only when the seek succeeded. Either failure undoes the setup below, so no buffer or
  // destination is left in `nand`.
  if (code >= 0) code = NANDReadAsync(&info, readBuffer, uint32_t(size), nandCallback, &commandBlock);
  if (code != 0) {
    readDestination = nullptr;
    ourFree2(readBuffer);
    readBuffer = nullptr;
    lastError = code;
    closeFile();
    nandReadWriteInProgress = 0;
    return failure(code);
  }
  return kStorageOk;
}

void nandCallback(int32_t result, NANDCommandBlock* block) {
  int error = kStorageOk;
  if (result < 0)
    error = failure(result);
  else if (result < nand.readSkip + nand.readLength)
    error = kStorageCorrupt;  // the file ended before the data asked for
  if (nand.readDestination && error == kStorageOk && nand.readLength > 0)
    std::memcpy(nand.readDestination, nand.readBuffer + nand.readSkip, size_t(nand.readLength));
  // Buffer and destination are cleared whatever the outcome.
  nand.readDestination = nullptr;
  ourFree2(nand.readBuffer);
  nand.readBuffer = nullptr;
  callBackError = error;
  // lastError gets the close's code; the read's own outcome is in callBackError.
  nand.lastError = closeFile();
  // Last: whoever polls the flag finds the result and the data in place.
  nandReadWriteInProgress = 0;
}

int CNAND::listFiles(const char* filter, SConsoleFileInfo* files, int maximum) {
  char pattern[128] = "";
  if (filter) {
    copyText(reinterpret_cast<uint8_t*>(pattern), filter, sizeof pattern);
    // Cuts at the last '*' and drops the rest: "save*" becomes "save", "a*b" becomes "a". What
    // remains is matched as a substring anywhere in the name.
    if (char* star = std::strrchr(pattern, '*')) *star = 0;
  }
  uint32_t count = 0;
  int32_t code = makeNandHomeDirCurrent();
  // The first call, with no buffer, only counts the names.
  if (code == 0) code = NANDReadDir("./", nullptr, &count);
  if (code != 0) {
    lastError = code;
    return failure(code);
  }
  if (count == 0) return 0;
  // Caps the count so that count * kNANDMaxName stays below INT_MAX.
  if (count > uint32_t(INT_MAX / kNANDMaxName) - 32) count = uint32_t(INT_MAX / kNANDMaxName) - 32;
  int size = roundUp(int(count) * kNANDMaxName, 32);
  char* names = static_cast<char*>(ourMemAlign2(32, size));
  if (!names) GTFO("Out of memory");
  // The second call fills the buffer with NUL-separated names and may lower the count.
  code = NANDReadDir("./", names, &count);
  if (code != 0) {
    ourFree2(names);
    lastError = code;
    return failure(code);
  }
  if (!files) maximum = kMaxListed;
  int counted = 0;
  const char* name = names;
  // Names are walked by strlen + 1. Filtered-out names do not count toward `maximum`.
  for (uint32_t i = 0; i < count && counted < maximum; ++i, name += std::strlen(name) + 1) {
    if (pattern[0] && !std::strstr(name, pattern)) continue;
    if (files) {
      SConsoleFileInfo& entry = files[counted];
      std::memset(&entry, 0, sizeof entry);
      copyText(reinterpret_cast<uint8_t*>(entry.fileName), name, sizeof entry.fileName);
      // An entry that cannot be opened keeps its name with all other fields zero.
      if (openInHome(name, kNANDAccessRead) == 0) {
        std::memset(fileHeader, 0, sizeof fileHeader);
        int32_t got = NANDRead(&info, fileHeader, kFileHeaderSize);
        // Header size plus the stored data size, clamped to INT_MAX.
        int64_t total = int64_t(kFileHeaderSize) + getBig32(fileHeader + kFileHeaderDataSize);
        entry.fileSize = int32_t(total < INT_MAX ? total : INT_MAX);
        copyField(entry.extraText1, fileHeader, 31);
        copyField(entry.description, fileHeader + kFileHeaderDescription, 127);
        entry.saveTime = getBig32(fileHeader + kFileHeaderTime);
        // The other fields still come from the unchecked header; only the description is replaced.
        if (got != kFileHeaderSize || !headerCrcMatches(fileHeader)) std::strcpy(entry.description, "Corrupt File");
        closeFile();
      }
    }
    ++counted;
  }
  ourFree2(names);
  return counted;
}

bool generateRandomName(int unused, const char* pattern, char* output) {
  if (!output) return false;
  output[0] = 0;
  if (!pattern) return false;
  // Every name of the home directory, so that no clash goes unseen. A
  // listing that fails is no empty folder: the name is not guessed, and the
  // listing's code is left in lastError.
  uint32_t count = 0;
  char* names = nullptr;
  int32_t listed = makeNandHomeDirCurrent();
  if (listed == 0) listed = NANDReadDir("./", nullptr, &count);
  if (listed == 0 && count > 0) {
    // At most 2^20 names are listed.
    if (count > 1u << 20) count = 1u << 20;
    names = static_cast<char*>(ourMemAlign2(32, roundUp(int(count) * kNANDMaxName, 32)));
    if (!names) GTFO("Out of memory");
    listed = NANDReadDir("./", names, &count);
  }
  if (listed != 0) {
    if (names) ourFree2(names);
    nand.lastError = listed;
    return false;
  }
  // A pattern of at most 31 characters plus the terminator fills the 32-byte output.
  size_t length = strnlen(pattern, 31);
  bool unique = false;
  for (int attempt = 0; attempt < kRandomNameAttempts && !unique; ++attempt) {
    for (size_t i = 0; i < length; ++i) {
      if (pattern[i] == '?') {
        int index = int(36.0f * randomUnit());
        output[i] = kRandomNameAlphabet[index];
      } else {
        output[i] = pattern[i];
      }
    }
    output[length] = 0;
    unique = true;
    const char* name = names;
    // Each try is compared with the whole listing; one clash starts a new try.
    for (uint32_t i = 0; i < count; ++i, name += std::strlen(name) + 1) {
      if (__qel_stricmp(name, output) == 0) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "Randomness: %s = %s\n", name, output);
        unique = false;
        break;
      }
    }
  }
  if (names) ourFree2(names);
  // When all 100 tries clash, the output is emptied.
  if (!unique) output[0] = 0;
  return unique;
}

bool CNAND::createBanner(bool overwrite, bool* created) {
  if (created) *created = false;
  int32_t code = openInHome(kBannerFileName, kNANDAccessReadWrite);
  bool existed = code == 0;
  if (existed) {
    closeFile();
    // Kept unless `overwrite`.
    if (!overwrite) return true;
  }
  NANDBanner* banner = static_cast<NANDBanner*>(ourMemAlign2(32, kNANDBannerSize));
  if (!banner) GTFO("Out of memory!");

  // Title: the language's entry, through UTF-8, to UTF-16; the trade-mark
  // byte 0x99 comes out as U+0099 and is shown as U+2122.
  char title[kAppNameSize] = {};
  int language = getCurrentLanguage();
  // An out-of-range language falls back to entry 0.
  if (language < 0 || language >= kAppNameCount) language = 0;
  // 63 bytes into a zeroed 64-byte buffer, so the title is terminated even when the entry fills
  // all 64.
  std::memcpy(title, aszAPP_NAME[language], kAppNameSize - 1);
  const uint8_t* utf8 = reinterpret_cast<const uint8_t*>(convertAsciiStringToUTF8String(title));
  uint16_t wideTitle[64] = {};
  int units = 0;
  // At most 63 units, so slot 63 always holds the terminator.
  while (*utf8 && units < 63) {
    uint16_t unit = ConvertUTF8toUTF16(utf8);
    wideTitle[units++] = unit == 0x0099 ? 0x2122 : unit;
  }
  wideTitle[units] = 0;
  const char16_t* company = gIsNorthAmericanBuildHook && gIsNorthAmericanBuildHook() ? kBannerCompanyNorthAmerica
                                                                                      : kBannerCompanyEurope;
  uint16_t wideCompany[64] = {};
  // Copied unit by unit into the 16-bit buffer, at most 63 units.
  for (int i = 0; i < 63 && company[i]; ++i) wideCompany[i] = uint16_t(company[i]);
  NANDInitBanner(banner, 0, wideTitle, wideCompany);

  uint8_t* bytes = banner->bytes;
  // The picture fills 160-24,735 and the icon 24,736-29,343, ending at kBannerFileSize (160 +
  // 24,576 + 4,608 = 29,344).
  if (gWiiSaveBannerTexture) {
    std::memcpy(bytes + kBannerImageOffset, gWiiSaveBannerTexture, kWiiSaveBannerTextureSize);
  } else {
    std::memset(bytes + kBannerImageOffset, 0xFF, kWiiSaveBannerTextureSize);
    REDTEXT(DEBUG_CHANNEL_GENERAL,
            "CNAND::createBanner()  loadWiiSaveImages() must be called before calling CNAND::createBanner().");
  }
  if (gWiiSaveIconTexture)
    std::memcpy(bytes + kBannerIconOffset, gWiiSaveIconTexture, kWiiSaveIconTextureSize);
  else
    std::memset(bytes + kBannerIconOffset, 0xFF, kWiiSaveIconTextureSize);
  bytes[9] &= uint8_t(~3);   // animation speed: one frame
  bytes[7] |= 0x10;          // flags

  if (!existed) {
    // Checked only for a new file: 2560 + 29,344 = 31,904 bytes, which is 2 blocks.
    if (!nandSpaceCheck(bytes2FSBlocks(kFileHeaderSize + kBannerFileSize), 1)) {
      ourFree2(banner);
      return false;
    }
    code = makeNandHomeDirCurrent();
    if (code == 0) code = NANDCreate(kBannerFileName, kSaveFilePermissions, 0);
    if (code != 0) {
      lastError = code;
      ourFree2(banner);
      return false;
    }
    if (created) *created = true;
  }
  // The write goes through a fresh open, whether the file was just created or already there.
  code = openInHome(kBannerFileName, kNANDAccessReadWrite);
  if (code != 0) {
    lastError = code;
    ourFree2(banner);
    return false;
  }
  int32_t written = NANDWrite(&info, banner, kBannerFileSize);
  const int32_t closed = closeFile();
  ourFree2(banner);
  // A failed write is the cause: the close after it only drops what it wrote.
  lastError = written < 0 ? written : closed;
  return written == kBannerFileSize && lastError == 0;
}
