#pragma once
// Pod archives: the archive system and its get-file-info hook.
//
// not yet built: mounting the archives, their directories, the lookup, the
// wildcard search and the memory report. Until then no archive is mounted and
// the hook finds nothing, so every lookup falls through to the next hook.

#include <cstdint>

struct SFileInfo;

class CPod {
public:
  virtual ~CPod() {}
  // Dismounts every archive, then mounts the default set.
  void init();  // not yet built: mounts nothing

  int32_t podCount = 0;
};

extern CPod* gPod;  // the one archive system

// The get-file-info hook over the mounted archives.
bool getFileInfoPod(SFileInfo* info);  // not yet built: finds nothing
