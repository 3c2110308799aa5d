#pragma once
// Subtitle sets: the timed text of one sound, one line per time span, with the
// text kept only in the console language. Sets live in a 32-entry cache shared
// by reference count; a playback cursor follows a time and names the current
// line.

#include <cstdint>
#include <vector>

#include "core/message_table.h"
#include "core/ql_string.h"

class CInStream;
class CStrList;

inline constexpr uint32_t kSubtitleVersion = 3;
inline constexpr int kSubtitleLanguageCount = 16;
inline constexpr int kSubtitleCacheSize = 32;
inline constexpr const char* kSubtitleDirectory = "data\\subtitle";

struct SSubtitle {
  DynamicString text[kSubtitleLanguageCount];
  float startTime = 0;
  float endTime = 0;
};

class CSubtitleSet {
public:
  DynamicString name;
  std::vector<SSubtitle> lines;
  int slotIndex = -1;
  int refCount = 0;

  void freeMemory();
  // Reads "<path without extension>.subb" from the subtitle folder.
  bool load(const char* path, String& error, CStrList& warnings);
  bool loadBinary(CInStream& in, String& error);
};

class CSubtitleCache {
public:
  static ELanguage language;
  static bool initted;
  static CSubtitleSet* cacheList[kSubtitleCacheSize];
  static int cacheUsedCount;

  static void init();
  static void kill();
  static void removeUnused(bool unused = false);
  static CSubtitleSet* allocFromCache(String& error);
  static CSubtitleSet* find(const char* name);  // without regard to case
  static void packageHandler__sub(int32_t tag, const char* name, CInStream& in);
};

class CSubtitleSetInstance {
public:
  int currentIndex = -1;
  CSubtitleSet* set = nullptr;

  CSubtitleSetInstance() {}
  ~CSubtitleSetInstance() { freeMemory(); }
  CSubtitleSetInstance(const CSubtitleSetInstance&) = delete;
  CSubtitleSetInstance& operator=(const CSubtitleSetInstance&) = delete;

  void freeMemory();
  bool cache(const char* path, String& error, CStrList& warnings);
  bool update(float time);
  const char* getCurrentText(float* duration) const;
};
