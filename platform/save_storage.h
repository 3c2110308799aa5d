#pragma once
// Save files in the console's flash memory (CNAND, one global `nand`).
//
// Every save file starts with a kFileHeaderSize-byte header; all integers
// big-endian:
//      0  32  first extra text, NUL-terminated
//     32  32  second extra text, NUL-terminated (zero-filled first)
//     64 2048 icon block
//   2112   4  data size in bytes
//   2116   4  time stamp (local calendar time through mktime)
//   2120 128  description, NUL-terminated
//   2248   4  checksum: SConsoleSaveFileCrc over bytes 0-2247, as they lie
//   2252 308  reserved, not checked
//   2560      the data, then zeros up to a multiple of 32 bytes of the file
//
// "banner.bin" (29,344 bytes) is the data-management screen's banner: see
// createBanner and platform/save_banner.h.
//
// Result codes (program codes; kStorage*): 0 success, -3 not enough blocks,
// -6 memory not accessible, -7 data corrupted, -8 memory damaged, -11 too many
// files, -12 / -13 not enough blocks / files found by runNANDCheck. The raw
// code of the flash library behind a failure stays in nand.lastError.
//
// Operations that did not happen never report success: a raw code that the
// table treats as harmless (a missing file, say) gives -6 on a read or write
// path. Names with '/' or '\', and "." or "..", are refused (-6, raw code
// kNANDResultInvalid) before they reach the library. Names of 64 characters or
// more stop the program.
//
// Not re-entrant: one operation at a time (saves on the save thread, loads on
// the main thread, never together). The asynchronous read completes on the
// library's thread; nandReadWriteInProgress drops to 0 only after its result
// and data are in place.

#include <atomic>
#include <cstdint>

#include "host/nand/nand.h"

inline constexpr int kStorageOk = 0;
inline constexpr int kStorageNoSpace = -3;
inline constexpr int kStorageAccess = -6;
inline constexpr int kStorageCorrupt = -7;
inline constexpr int kStorageDamaged = -8;
inline constexpr int kStorageTooManyFiles = -11;
inline constexpr int kStorageCheckNoBlocks = -12;
inline constexpr int kStorageCheckNoFiles = -13;

inline constexpr int kFileHeaderSize = 2560;
inline constexpr int kFileHeaderDataSize = 2112;
inline constexpr int kFileHeaderTime = 2116;
inline constexpr int kFileHeaderDescription = 2120;
inline constexpr int kFileHeaderCrc = 2248;
inline constexpr int kFileIconSize = 2048;
inline constexpr int kMaxNandNameLength = 64;  // names must be shorter
inline constexpr int kFSBlockSize = 16384;
inline constexpr int kUserBlockSize = 131072;
inline constexpr uint8_t kSaveFilePermissions = 0x34;
inline constexpr int kBannerFileSize = 29344;
inline constexpr int kBannerImageOffset = 160;
inline constexpr int kBannerIconOffset = 24736;
inline constexpr const char* kBannerFileName = "banner.bin";

struct SConsoleFileInfo {
  char fileName[32];      // empty asks for a random name
  char description[128];
  char extraText1[32];
  char extraText2[32];
  int32_t fileSize;       // data bytes when creating; header + data in listings
  uint32_t saveTime;      // listings: the header's time stamp
};

// The header's icon block. The game never fills it; it starts zeroed so that
// no stray memory reaches a file.
struct SConsoleFileIcon {
  uint8_t data[kFileIconSize] = {};
  void freeMemory() {}
};

// CRC-32: polynomial 0x04C11DB7, most significant bit first, initial 0, no
// reflection, no final XOR ("abc" gives 0x2C17398C). Stored big-endian.
struct SConsoleSaveFileCrc {
  uint32_t value = 0;
  void begin() { value = 0; }
  void update(const void* data, int count);  // count <= 0 adds nothing
  void end() {}
};

class CNAND {
public:
  // Makes an empty save: space check for the data size, create, then the
  // header with the info's texts, the icon, the time stamp and the checksum.
  // An existing file is left alone (0). -3 / -11 when it would not fit.
  int createFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon);
  // Writes `length` data bytes behind the header. A file whose header holds
  // the same data size (and passes its checksum) keeps its texts and icon
  // (time stamp and checksum are renewed); otherwise the header gets the new
  // size. Where the file holds no whole, valid header (a save cut off after
  // the file was made), the texts and icon come from `fresh` and `icon`
  // (zeros without them). Space is checked before anything changes, a missing
  // file is created, and an existing one is never deleted: the library
  // replaces the file only once the new content is whole, so a failed save
  // leaves the previous one readable. A smaller save may leave the old file's
  // tail unread behind its data.
  int writeFile(const char* name, const void* data, int length, const SConsoleFileInfo* fresh = nullptr,
                const SConsoleFileIcon* icon = nullptr);
  // Reads `length` data bytes. -7 when the header's checksum fails, the file
  // is shorter than its header, or it holds fewer data bytes than `length`.
  int readFile(const char* name, void* destination, int length);
  // Checks the header (-7 as readFile, and when offset + length passes the
  // data size), then starts reading `length` data bytes from `offset`; 0 when
  // started. The result arrives in callBackError when nandReadWriteInProgress
  // drops to 0 (-7 for a short read).
  int readFileAsync(const char* name, void* destination, int offset, int length);
  // Counts the home directory's files whose names contain `filter` (up to the
  // last '*'; null or empty: all), at most `maximum` (127 with a null array).
  // With an array each entry gets name, texts, total size and time stamp; a
  // file whose header is short or fails its checksum is "Corrupt File".
  // Returns the count, or a negative code.
  int listFiles(const char* filter, SConsoleFileInfo* files, int maximum);
  // Writes "banner.bin" from the title, the company line and the pictures.
  // An existing banner is kept (true) unless `overwrite`, which rewrites it
  // without a space check. `created` (optional) tells whether this call made
  // the file. True when the whole banner was written; otherwise lastError
  // holds the raw code of the step that failed (the write's, not the close's
  // after it).
  bool createBanner(bool overwrite, bool* created = nullptr);

  int32_t lastError = 0;
  uint8_t* readBuffer = nullptr;
  int32_t readLength = 0;
  int32_t readSkip = 0;
  uint8_t* readDestination = nullptr;
};

extern CNAND nand;
extern std::atomic<int> nandReadWriteInProgress;
extern std::atomic<int> callBackError;

// The program code of a raw library code. Fatal "Unknown NAND error code %d\n"
// for codes the library does not give (-7, -16..-63, below -64 but -128).
int checkNandErrors(int32_t raw);
// Fills `output` (32 bytes) from `pattern` (at most 31 characters), each '?'
// a random character of "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-", until the
// name matches no file of the home directory (case-insensitively). False, and
// an empty output, after 100 clashes, or when the home directory cannot be
// listed (the listing's code then in nand.lastError).
bool generateRandomName(int unused, const char* pattern, char* output);
// Completion of the asynchronous read (the library's thread).
void nandCallback(int32_t result, NANDCommandBlock* block);

// Ceiling divisions by 16,384 and 131,072 (negative counts round toward 0).
int bytes2FSBlocks(int bytes);
int bytes2UserBlocks(int bytes);
// Blocks of a save file of `dataBytes`: header + data rounded up to 32.
int saveFileFSBlocks(int dataBytes);

// Shared with the storage-device interface. 0 when the home directory is
// current, else the memory's code (kNANDResultAccess where it could not be
// made current): a relative name must then not be looked up.
int32_t makeNandHomeDirCurrent();
// Fatal "Filename too long %d characters.\nMust be < %d characters." for 64
// characters or more; false for a name the library must not see.
bool checkNandFileName(const char* name);
// The space check: true when fsBlocks and files fit. lastError gets the
// check's code, or -9 (blocks) / -11 (files) for a shortage.
bool nandSpaceCheck(int fsBlocks, int files);

// Who the banner's second line names: the developer in the North American
// build, else the European publisher. The game installs the query; without
// it the European line is used.
extern bool (*gIsNorthAmericanBuildHook)();
extern const char16_t kBannerCompanyNorthAmerica[];
extern const char16_t kBannerCompanyEurope[];
