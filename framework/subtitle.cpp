/*
 * Loads subtitle sets from ".subb" binaries, either as files in the subtitle folder or as package
 * chunks, and shares them through a fixed array of cache slots counted by reference. For each line
 * a set keeps only the text of the current language, plus the line's start and end times.
 * CSubtitleCache::init must run first: it picks the language and empties the slots. removeUnused
 * packs the used slots to the front and deletes the sets that no instance references. An instance
 * holds one reference, found by name or loaded into a fresh slot; update moves its cursor to the
 * line that spans a given time, and getCurrentText returns that line.
 */
#include "framework/game_base.h"
#include "framework/subtitle.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/stream.h"
#include "render/texture.h"

ELanguage CSubtitleCache::language = eLanguageEnglish;
bool CSubtitleCache::initted = false;
CSubtitleSet* CSubtitleCache::cacheList[kSubtitleCacheSize] = {};
// Slots 0 .. cacheUsedCount - 1 are in use; a slot past that may still hold a set object, which
// allocFromCache reuses.
int CSubtitleCache::cacheUsedCount = 0;

namespace {

// Little-endian whatever the host's byte order; false when fewer than 4 bytes remain.
bool readU32(CInStream& in, uint32_t* value) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// Copies the 32 bits into the float unchanged, so the file stores the float's raw bit pattern in
// little-endian order.
bool readFloat(CInStream& in, float* value) {
  uint32_t bits = 0;
  if (!readU32(in, &bits)) return false;
  std::memcpy(value, &bits, 4);
  return true;
}

// One NUL-terminated text padded with zeros to a multiple of 4 bytes
// (terminator included); false when the stream ends first.
bool readPaddedText(CInStream& in, std::string* text) {
  text->clear();
  for (;;) {
    int c = in.getChar();
    if (c < 0) return false;
    if (c == 0) break;
    text->push_back(char(c));
  }
  // Example: "hi" takes 3 bytes with its terminator, so one padding byte follows; "abc" takes 4,
  // so none follow.
  for (size_t used = text->size() + 1; used % 4; ++used)
    if (in.getChar() < 0) return false;
  return true;
}

}  // namespace

void CSubtitleSet::freeMemory() { lines.clear(); }

bool CSubtitleSet::loadBinary(CInStream& in, String& error) {
  // Earlier lines are dropped first, and every error path below frees again, so a failed load
  // leaves the set empty.
  freeMemory();
  uint32_t version = 0;
  if (!readU32(in, &version)) {
    error = "CSubtitleSet::loadBinary - file too short";
    return false;
  }
  // A wrong version is fatal rather than an error return.
  if (version != kSubtitleVersion)
    GTFO("CSubtitleSet::loadBinary - Bad version %d must be %d", int(version), int(kSubtitleVersion));
  if (!skipAssetBuildDependencyList(in)) {
    error = "CSubtitleSet::loadBinary - corrupt dependency list";
    return false;
  }
  uint32_t count = 0;
  if (!readU32(in, &count)) {
    error = "CSubtitleSet::loadBinary - missing line count";
    return false;
  }
  // A line takes at least 16 four-byte texts and two times: a count the
  // stream cannot hold is refused before anything is allocated.
  const int length = in.getLength(), position = in.tell();
  if (length >= 0 && position >= 0 && uint64_t(count) * 72 > uint64_t(length - position)) {
    error.printf("CSubtitleSet::loadBinary - %u lines do not fit in the file", count);
    return false;
  }
  // Only the text at this index is stored; the other languages are read and dropped. A negative
  // language keeps index 0.
  const int keep = CSubtitleCache::language < 0 ? 0 : int(CSubtitleCache::language);
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    SSubtitle line;
    for (int l = 0; l < kSubtitleLanguageCount; ++l) {
      if (!readPaddedText(in, &text)) {
        freeMemory();
        error.printf("CSubtitleSet::loadBinary - line %u text %d cut short", i, l);
        return false;
      }
      if (l == keep) line.text[l] = text.c_str();
    }
    if (!readFloat(in, &line.startTime) || !readFloat(in, &line.endTime)) {
      freeMemory();
      error.printf("CSubtitleSet::loadBinary - line %u times cut short", i);
      return false;
    }
    lines.push_back(line);
  }
  return true;
}

// Gives the same "unable to open" message for a file that cannot be opened and for one that does
// not parse. The name is set only on success, so find never sees a set that failed to load.
bool CSubtitleSet::load(const char* path, String& error, CStrList&) {
  freeMemory();
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", path ? path : "");
  changeExtension(file, ".subb", sizeof file);
  // Disk access is allowed for this read only; the previous flag is restored after the close on
  // both outcomes.
  const bool noDisk = gShouldNotHitTheDisk;
  gShouldNotHitTheDisk = false;
  CInStreamFile in;
  bool ok = in.open(kSubtitleDirectory, file, eFileModeBinary);
  String readError;
  if (ok) ok = loadBinary(in, readError);
  in.close();
  gShouldNotHitTheDisk = noDisk;
  if (!ok) {
    error.printf("CSubtitleSet - unable to open file %s", path ? path : "");
    return false;
  }
  name = path;
  return true;
}

void CSubtitleCache::init() {
  // A second start-up without a shut-down (a restart after a fatal stop)
  // frees what the first left rather than dropping it.
  for (CSubtitleSet*& set : cacheList) {
    delete set;
    set = nullptr;
  }
  cacheUsedCount = 0;
  initted = true;
  language = getCurrentLanguage();
}

void CSubtitleCache::kill() {
  for (CSubtitleSet*& set : cacheList) {
    delete set;
    set = nullptr;
  }
  cacheUsedCount = 0;
  initted = false;
}

// Moves the referenced sets to the front, keeping their order and renumbering slotIndex, and
// deletes each set with no references, including package sets no instance has taken. Example:
// slots [A(ref 1), B(ref 0), C(ref 2)] become [A, C], with C at slot 1 and cacheUsedCount 2.
void CSubtitleCache::removeUnused(bool) {
  if (!initted) return;
  int kept = 0;
  for (int i = 0; i < cacheUsedCount; ++i) {
    CSubtitleSet* set = cacheList[i];
    if (!set) continue;
    cacheList[i] = nullptr;
    if (set->refCount == 0) {
      delete set;
      continue;
    }
    set->slotIndex = kept;
    cacheList[kept++] = set;
  }
  cacheUsedCount = kept;
}

// Compacts only when every slot is in use. The set it returns is empty, unnamed, unreferenced and
// already counted as used; a caller that fails to fill it leaves it unnamed, so find skips it and
// the next compaction deletes it.
CSubtitleSet* CSubtitleCache::allocFromCache(String& error) {
  if (cacheUsedCount >= kSubtitleCacheSize) removeUnused(false);
  if (cacheUsedCount >= kSubtitleCacheSize) {
    error.printf("Subtitle cache full. The cache can store a maximum of %d files.", kSubtitleCacheSize);
    return nullptr;
  }
  CSubtitleSet*& slot = cacheList[cacheUsedCount];
  if (!slot) slot = new CSubtitleSet;
  slot->freeMemory();
  slot->name = "";
  slot->slotIndex = cacheUsedCount;
  slot->refCount = 0;
  ++cacheUsedCount;
  return slot;
}

// Unnamed sets never match, so a slot still being filled, or one whose load failed, cannot be
// found.
CSubtitleSet* CSubtitleCache::find(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < cacheUsedCount; ++i)
    if (cacheList[i] && !cacheList[i]->name.isEmpty() && strcasecmp(cacheList[i]->name, name) == 0)
      return cacheList[i];
  return nullptr;
}

// The new set starts with no references, so removeUnused may delete it before any instance takes
// it.
void CSubtitleCache::packageHandler__sub(int32_t, const char* name, CInStream& in) {
  if (find(name)) return;
  String error;
  CSubtitleSet* set = allocFromCache(error);
  if (!set) GTFO("Can't load %s - %s", name, static_cast<const char*>(error));
  if (!set->loadBinary(in, error)) {
    // The slot stays free for the next set rather than holding half a file.
    set->freeMemory();
    --cacheUsedCount;
    GTFO("Subtitle '%s' in package is corrupt.  %s", name, static_cast<const char*>(error));
  }
  set->name = name;
}

// Calling this twice gives back only one reference, since set is cleared.
void CSubtitleSetInstance::freeMemory() {
  if (set) --set->refCount;
  set = nullptr;
  currentIndex = -1;
}

// Drops any set already held. A cached name just gains a reference. Otherwise a slot is taken and
// loaded from disk; the reference is taken before the load and given back if it fails.
bool CSubtitleSetInstance::cache(const char* path, String& error, CStrList& warnings) {
  freeMemory();
  if (CSubtitleSet* found = CSubtitleCache::find(path)) {
    ++found->refCount;
    set = found;
    return true;
  }
  CSubtitleSet* fresh = CSubtitleCache::allocFromCache(error);
  if (!fresh) return false;
  ++fresh->refCount;
  if (!fresh->load(path, error, warnings)) {
    --fresh->refCount;
    return false;
  }
  set = fresh;
  return true;
}

// Picks the first line whose span holds time, start inclusive and end exclusive, or -1 when none
// does. Example: spans [0,2) and [1,3) give 0 at time 1.5 and -1 at time 3. Returns true only when
// the index differs from the one the previous call left.
bool CSubtitleSetInstance::update(float time) {
  if (!set) return false;
  int index = -1;
  for (size_t i = 0; i < set->lines.size(); ++i) {
    if (set->lines[i].startTime <= time && time < set->lines[i].endTime) {
      index = int(i);
      break;
    }
  }
  const bool changed = index != currentIndex;
  currentIndex = index;
  return changed;
}

// Without a set it returns null and leaves duration untouched. The duration is the line's span, or
// 0 for an unnamed set. The text is null outside every line, for an unnamed set and for a negative
// language.
const char* CSubtitleSetInstance::getCurrentText(float* duration) const {
  if (!set) return nullptr;
  if (currentIndex < 0 || currentIndex >= int(set->lines.size())) {
    if (duration) *duration = 0;
    return nullptr;
  }
  const SSubtitle& line = set->lines[size_t(currentIndex)];
  const bool named = !set->name.isEmpty();
  if (duration) *duration = named ? line.endTime - line.startTime : 0;
  if (!named || CSubtitleCache::language < 0) return nullptr;
  return line.text[CSubtitleCache::language];
}
