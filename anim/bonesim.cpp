#include "anim/bonesim.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/package.h"
#include "core/ql_string.h"
#include "core/stream.h"
#include "core/string_utils.h"

const char* const CSkeletalSimFileCache::kBoneSimDirectory = "skeletal";
int CSkeletalSimFileCache::usedCount = 0;
CSkeletalSimFileCache::SEntry CSkeletalSimFileCache::entries[CSkeletalSimFileCache::kMaxEntries];

namespace {

CSkeletalSimFileCache::SEntry* findEntry(const char* name) {
  if (!name || !*name) return nullptr;
  for (int i = 0; i < CSkeletalSimFileCache::usedCount; ++i)
    if (__qel_stricmp(CSkeletalSimFileCache::entries[i].name, name) == 0) return &CSkeletalSimFileCache::entries[i];
  return nullptr;
}

CSkeletalSimFileCache::SEntry& takeEntry() {
  if (CSkeletalSimFileCache::usedCount >= CSkeletalSimFileCache::kMaxEntries) GTFO("CSkeletalSimFileCache - FULL");
  CSkeletalSimFileCache::SEntry& e = CSkeletalSimFileCache::entries[CSkeletalSimFileCache::usedCount++];
  ourFree(e.text);
  e.text = nullptr;
  e.size = 0;
  e.name[0] = 0;
  return e;
}

char* allocText(int size) {
  char* text = static_cast<char*>(ourMalloc2(size > 0 ? size : 1));
  if (!text) GTFO("Out of memory");
  return text;
}

int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

}  // namespace

bool CSkeletalSimFileCache::cache(const char* name, CInStreamMemory& stream, String& error) {
  if (SEntry* found = findEntry(name)) {
    stream.open(found->text, found->size);
    return true;
  }
  if (usedCount >= kMaxEntries) GTFO("CSkeletalSimFileCache - FULL");
  SFileInfo info;
  info.setName(kBoneSimDirectory, name ? name : "");
  if (!getFileInfo(&info)) {
    error.printf("Can't find file %s", name ? name : "");
    return false;
  }
  CInStreamFile in;
  if (!in.open(info, eFileModeBinary)) {
    error.printf("Can't open file %s", name ? name : "");
    return false;
  }
  SEntry& e = takeEntry();
  const int size = in.getLength() > 0 ? in.getLength() : 0;
  e.text = allocText(size);
  const int got = size > 0 ? in.read(e.text, size) : 0;
  in.close();
  if (got != size) {
    // A short read is reported and leaves the entry without text: nothing
    // of a partial file is handed out as if it were whole.
    error.printf("Can't load file %s: %s", name ? name : "", "Error reading file");
    e.size = 0;
    stream.open(e.text, 0);
    return false;
  }
  e.size = size;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  stream.open(e.text, e.size);
  return true;
}

void CSkeletalSimFileCache::reset() {
  for (SEntry& e : entries) {
    ourFree(e.text);
    e = SEntry();
  }
  usedCount = 0;
}

void CSkeletalSimFileCache::addPackageLoadHandlers() {
  addPackageLoadHandler("_sbs", &packageHandler);
  addPackageLoadHandler("_jug", &packageHandler);
}

void CSkeletalSimFileCache::packageHandler(int32_t, const char* name, CInStream& stream) {
  if (findEntry(name)) return;
  SEntry& e = takeEntry();
  uint8_t header[8];
  const int got = stream.read(header, 8);
  const auto word = [&](int at) {
    return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                   uint32_t(header[at + 3]) << 24);
  };
  const int32_t version = got >= 4 ? word(0) : 0;
  if (version != kPackageVersion)
    GTFO("Incorrect skeletal sim file package header version %d should be %d", version, kPackageVersion);
  const int32_t size = got == 8 ? word(4) : -1;
  if (size < 0 || size > bytesLeft(stream)) GTFO("Error reading file");
  e.text = allocText(size);
  if (size > 0 && stream.read(e.text, size) != size) GTFO("Error reading file");
  e.size = size;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
}
