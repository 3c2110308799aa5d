#pragma once
// Pod archives: the archive system and its get-file-info hook.
//
// An archive file ("pod", little-endian):
//   header, 288 bytes (368 for POD5): magic "POD3".."POD5" at 0; entryCount
//     at 88 (0..9,999,999); kept words at 92 and 96; priority at 100; texts of
//     80 bytes at 8, 104 and 184; directory offset at 264; name-table size at
//     272 (entryCount .. 256 x entryCount); recordCount at 276; POD5 only:
//     nextArchive, 80 bytes at 288.
//   directory: entryCount entries of 20 bytes (POD3: name offset, size,
//     offset, 8 unread bytes) or 28 bytes (POD4/5: name offset, size, offset,
//     uncompressed size, compression type, 8 unread bytes);
//   name table right after the directory: NUL-terminated names; its last byte
//     must be a NUL, so no name can run past it;
//   recordCount records of 264 bytes (not read), then member bytes anywhere.
//
// Mount errors come back as text ("File not found", "Unable to open file",
// "I/O Error accessing file, or file is corrupt", "File is corrupt", "Out of
// memory", "Too many PODs already mounted"), each through messageLookup.
// Lookups are case-insensitive binary searches over the sorted directories;
// mounting happens on the main thread during start-up, lookups later need no
// lock.

#include <cstdint>

#include "core/file_info.h"

class COutStream;

inline constexpr int kMaxPods = 100;
inline constexpr int kPodHeaderSize = 288;
inline constexpr int kPod5HeaderSize = 368;
inline constexpr int kPod3EntrySize = 20;
inline constexpr int kPod4EntrySize = 28;
inline constexpr int kPodRecordSize = 264;
inline constexpr int32_t kMaxPodEntries = 9999999;
inline constexpr int kPodErrorSize = 512;  // what mount errors need of a caller's buffer

// One directory entry in memory.
struct fileEntryStruct {
  uint32_t nameOrHash;  // offset of the name in nameTable, or its name hash (useHashes)
  int32_t size;
  int32_t offset;
  int32_t uncompressedSize;
  int32_t compressionType;
};

class CPodFile {
public:
  CPodFile() {}
  ~CPodFile() { dismount(); }
  CPodFile(const CPodFile&) = delete;
  CPodFile& operator=(const CPodFile&) = delete;

  // Dismounts, then reads the archive's header, directory and name table.
  // On failure the record is dismounted and the error text copied into
  // `error` (at least kPodErrorSize bytes; may be null). The archive is
  // resolved with getLocalFileInfo (never through the archives themselves).
  bool mount(const char* fileName, char* error);
  void dismount();
  // Entry index of `name` (case-insensitive), or -1.
  int find(const char* name) const;
  // The name of entry i; null when the names were replaced by hashes.
  const char* entryName(int i) const;

  int32_t version = 0;
  char physicalName[256] = "";
  int32_t fileTime = 0;
  char headerTexts[3][80] = {};
  char nextArchive[80] = "";
  int32_t priority = 1000;
  int32_t headerWord96 = 1000;
  bool useHashes = false;
  SPhysicalFileInfo physical{-1};
  int32_t entryCount = 0;
  fileEntryStruct* entries = nullptr;
  char* nameTable = nullptr;
  int32_t headerWord92 = 0;
  int32_t recordsEnd = 0;
  int32_t recordCount = 0;
  int32_t recordsStart = 0;
  int32_t nameTableSize = 0;
};

struct SPodFileSearch {
  SFileInfo info;         // name: the current match, empty when none
  char patternList[256];
  int32_t podIndex;
  int32_t entryIndex;
  int32_t wildcardIndex;
  char wildcard[260];     // the current pattern
};

class CPod {
public:
  CPod() {}
  virtual ~CPod() { kill(); }
  // Mounts the default set: "TEST.POD"; unless it mounted, the package
  // archives "<P>PKG<L>.POD" (else "<P>PKG<D>.POD"), "<P>PKG.POD" and, when
  // either mounted, "<P>PKGART.POD"; then "<P><L>SND.POD" (else with D),
  // "<P>MUSND.POD", "<P>SOUND.POD" (all optional); then the required
  // "<P>SET.POD", "<P>ART.POD" (not when PKGART mounted), "<P>MODEL.POD",
  // "<P>LANGUAGE.POD", "<P>COMMON.POD" (fatal "Can't mount %s: %s"); finally
  // the priority order. P is "WII", L the current language code, D "en".
  virtual void mountDefaultPodFiles();
  // Stable bubble sort of pods by ascending priority.
  virtual void enforceMountPriority();

  // Dismounts everything, then mountDefaultPodFiles.
  void init();
  // Dismounts and deletes every archive.
  void kill();
  // Mounts `fileName` and every archive its POD5 nextArchive chain names. An
  // archive already mounted (same physical file) is replaced, the new copy
  // going to the end. The chain stops at a name it has already followed, so a
  // chain that loops back mounts each archive once. False with the error text
  // on the first failure (archives mounted before it stay mounted).
  bool mountPodSet(const char* fileName, char* error, bool useHashes);

  // Wildcard search over the names of every archive without hashes, in search
  // order (patterns: a list as getFileWildcardList reads it, at most 255
  // characters). The match fills search->info as the lookup hook does.
  bool findFirstFile(const char* patternList, SPodFileSearch* search);
  bool findNextFile(SPodFileSearch* search);

  // Per archive "%-20s %6d files %7.1fK\n" and a "TOTAL" line when detailed,
  // else "%d PODs, %d files, %.1fK\n".
  void getMemoryUsageReport(COutStream* out, bool detailed);

  int32_t podCount = 0;
  CPodFile* pods[kMaxPods] = {};
};

extern CPod* gPod;  // the one archive system

// The get-file-info hook over the mounted archives: the first archive in
// search order that holds info->name fills the window (location 1).
bool getFileInfoPod(SFileInfo* info);
