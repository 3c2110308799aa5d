#pragma once
// The texts of the bone simulations' setup files (cloth ".jug" and soft-body
// ".sbs", folder "skeletal"), kept once per level whether they came from the
// disc or from "_jug"/"_sbs" package chunks, and handed out as memory
// streams for the simulations to parse.
//
// Chunk (little-endian): header version 1 (int32), text size N (int32), the
// N bytes of the file's text.
//
// Table invariant: entries [0, usedCount) are taken, in the order they were
// filled; an entry whose loose file read short has no name (nothing finds
// it) and no text; entries are freed only all together by reset.

#include <cstdint>

class CInStream;
class CInStreamMemory;
class String;

class CSkeletalSimFileCache {
public:
  static constexpr int kMaxEntries = 64;
  static constexpr int kNameSize = 64;
  static constexpr int32_t kPackageVersion = 1;
  static const char* const kBoneSimDirectory;  // "skeletal"

  struct SEntry {
    char* text = nullptr;  // MEM2
    int32_t size = 0;      // bytes of text
    char name[kNameSize] = "";
  };

  // Opens `stream` over the cached text of `name`, reading "skeletal\<name>"
  // first when it is not cached. False with the error when the file is
  // missing, does not open or reads short (the entry then keeps no text).
  static bool cache(const char* name, CInStreamMemory& stream, String& error);
  static void reset();
  static void addPackageLoadHandlers();
  // "_jug" and "_sbs" chunks; the chunk name is the file name.
  static void packageHandler(int32_t tag, const char* name, CInStream& stream);

  static int usedCount;
  static SEntry entries[kMaxEntries];
};
