#pragma once
// The file lookup chain. A name (directory and file name joined as
// "dir\name") is resolved into an SFileInfo: the physical disc file holding
// the bytes, where they start, how many there are and how they are stored.
// Resolution runs through the get-file-info hooks in the order they were
// added (at most kMaxGetFileInfoHooks); with none installed, loose disc files
// are found. Names match without regard to case; '\' and '/' both separate.
//
// Names are at most 255 characters. A join that would be longer gives the
// empty name, which nothing resolves: an over-long name is simply not found.
// No lock is taken: the hook list is changed only during start-up; lookups
// from several threads each use their own scratch space.

#include <atomic>
#include <cstdint>

struct SPhysicalFileInfo {
  int32_t entryNum;  // the disc file system's entry number; -1 not on the disc
};

struct SFileInfo {
  char name[256];          // the name being resolved
  char physicalName[256];  // '/'-separated path of the disc file holding the bytes
  int32_t offset;          // first stored byte within the physical file
  int32_t size;            // stored bytes
  int32_t uncompressedSize;
  int32_t compression;     // ECompressionType; 0 stored plain
  int32_t location;        // kFileLocation*
  int32_t fileTime;        // 0 on this platform
  int32_t archiveTime;     // an archive member's archive fileTime, else 0
  SPhysicalFileInfo physical;

  // Sets `name` through nameConcatHook.
  void setName(const char* directory, const char* fileName);
};

enum : int32_t {
  kFileLocationDisc = 0,     // a loose disc file
  kFileLocationArchive = 1,  // a member of a mounted archive
  kFileLocationMemory = 2,   // held in memory (the embedded-file table)
};

using GetFileInfoHook = bool (*)(SFileInfo* info);
using NameConcatenationFcn = void (*)(char* name, const char* directory, const char* fileName);

inline constexpr int kMaxGetFileInfoHooks = 5;
extern GetFileInfoHook getFileInfoHookList[kMaxGetFileInfoHooks];
extern int getFileInfoHookCount;

// Writes "directory\fileName" into the 256-byte `name`, or the file name alone
// for a null or empty directory; the empty name when the result would not fit.
void defaultNameConcatenationFcn(char* name, const char* directory, const char* fileName);
extern NameConcatenationFcn nameConcatHook;

// Switches of the file system, set by the file-system set-up.
extern bool gUsePods;                            // the archives are in use (true)
extern bool gUseStagingArea;                     // the staging area replaces them (false)
extern std::atomic<bool> gShouldNotHitTheDisk;   // a synchronous disc open is fatal while set
extern bool gCompressedStagingArea;              // staging lookups try ".qlz" first (false)

// The staging-area entry cache; nothing fills it.
extern SFileInfo* stagingFileEntries;
void killFileInfoCache();  // releases it

// Resolves info->name: compression set to 0, then the hooks in order (or
// getLocalFileInfo when none is installed). On success a stored entry has
// uncompressedSize equal to size.
bool getFileInfo(SFileInfo* info);

// Fatal "addGetFileInfoHook - too many!" with kMaxGetFileInfoHooks installed.
void addGetFileInfoHook(GetFileInfoHook hook);
// Removes the first entry equal to `hook`, keeping the order of the rest; a
// hook that is not installed is ignored.
void removeGetFileInfoHook(GetFileInfoHook hook);
void resetGetFileInfoHooks();

// Loose disc files: the name with '/' for '\', '.' and '..' folded, looked up
// on the disc. A '..' that climbs above the top of the name is not found.
bool getLocalFileInfo(SFileInfo* info);
// The development staging area: "editdata\staging\wii\<name>", then
// "editdata\staging\wiicommon\<name>" (lower-cased), as loose files; the
// name comes back as it was given. Fatal "getStagingAreaFileInfo: Tried to copy
// too many characters into the buffer when building a platform specific path"
// when the second path would pass 255 characters.
bool getStagingAreaFileInfo(SFileInfo* info);

// The stand-alone compressed form "<name>.qlz", resolved with `resolver`: a
// 12-byte header (the characters "qlz", a NUL, u16 version 0, u16
// ECompressionType, u32 uncompressed size, little-endian) before the
// compressed body. On success the window is narrowed past the header and
// compression and uncompressedSize come from it. A bad or short header is not
// found. The name comes back unchanged in every case; a name whose ".qlz"
// form would pass 255 characters is not probed.
bool getQLZFileInfo(SFileInfo* info, GetFileInfoHook resolver);

inline constexpr int kQLZHeaderSize = 12;

int32_t dosFileLength(const char* directory, const char* fileName);  // uncompressedSize, -1 not found
int32_t getFileTime(const char* directory, const char* fileName);    // fileTime, 0 not found

// Folds '.' and '..' segments in place ("a/b/../c" -> "a/c", "a/./b" ->
// "a/b", "x/../y" -> "/y"; a segment ending in '.' goes as a '.' does).
// Returns false when a '..' climbs above the top of the path (the path is
// folded all the same).
bool handleRelativePathTokens(char* path);
