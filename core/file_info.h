#pragma once
// A resolved file: which physical disc file holds the bytes of a name, where
// they start, how many there are and how they are stored.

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
  int32_t location;        // 0 loose disc file, 1 archive member, 2 held in memory
  int32_t fileTime;
  int32_t archiveTime;
  SPhysicalFileInfo physical;
};

// The staging area replaces the archives (set by the file-system set-up).
extern bool gUseStagingArea;

// not yet built: the file lookup chain (setName, getFileInfo, the hooks and
// resolvers, the other switches).
