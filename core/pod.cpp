/*
 * Mounts archive files and finds their members. CPodFile::mount reads one archive's header,
 * directory and name table into MEM2 and checks every offset against the file. It then sorts the
 * directory by name or, with useHashes, by a case-blind name hash, so that find can binary-search
 * it. CPod keeps the mounted archives in an array: mountPodSet follows each archive's link to a
 * next archive and replaces any archive already mounted from the same physical file, and
 * mountDefaultPodFiles mounts the fixed set and then orders it by priority. getFileInfoPod and the
 * wildcard search walk that array front to back, so the first archive holding a name answers for
 * it.
 */
#include "core/pod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/message_table.h"
#include "core/stream.h"
#include "core/string_utils.h"

namespace {

CPod ourPodSystem;

uint32_t readLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A header text: the field's characters up to a NUL, at most the whole field.
void copyText(char (&to)[80], const uint8_t* from) {
  size_t n = 0;
  while (n < 80 && from[n]) ++n;
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from, n < 80 ? n : 79);
}

void setError(char* error, const char* text) {
  // The text goes through messageLookup, so the caller gets the translated message when the table
  // has one.
  if (error) std::snprintf(error, kPodErrorSize, "%s", messageLookup(text));
}

bool readExactly(CInStream& in, void* destination, int count) { return in.read(destination, count) == count; }

// The lower-case table, as signed bytes, ordering names the way the lookup does.
int compareNames(const char* a, const char* b) { return __qel_stricmp(a, b); }

// qsort passes no context, so the name table reaches the comparison through this variable, which
// is set only for the duration of the sort.
const char* gSortNameTable = nullptr;  // for the qsort comparison below (mount runs on one thread)

int fileEntryCmpFuncByNameString(const void* a, const void* b) {
  const auto* x = static_cast<const fileEntryStruct*>(a);
  const auto* y = static_cast<const fileEntryStruct*>(b);
  return compareNames(gSortNameTable + x->nameOrHash, gSortNameTable + y->nameOrHash);
}

int fileEntryCmpFuncByNameHash(const void* a, const void* b) {
  int32_t x = int32_t(static_cast<const fileEntryStruct*>(a)->nameOrHash);
  int32_t y = int32_t(static_cast<const fileEntryStruct*>(b)->nameOrHash);
  // Compares instead of subtracting, so hashes far apart cannot overflow a difference.
  return x < y ? -1 : x > y ? 1 : 0;
}

bool resolveLocal(const char* fileName, SFileInfo& info) {
  // Cleared first, so the lookup starts from an info with no location or offset left over.
  std::memset(&info, 0, sizeof info);
  info.setName(nullptr, fileName);
  return getLocalFileInfo(&info);
}

void fillInfo(const CPodFile& pod, const fileEntryStruct& entry, SFileInfo* info) {
  std::memcpy(info->physicalName, pod.physicalName, sizeof info->physicalName);
  info->offset = entry.offset;
  info->size = entry.size;
  info->uncompressedSize = entry.uncompressedSize;
  info->compression = entry.compressionType;
  // Members have no time of their own; the archive's time goes into archiveTime.
  info->fileTime = 0;
  info->archiveTime = pod.fileTime;
  info->location = kFileLocationArchive;
  info->physical = pod.physical;
}

}  // namespace

CPod* gPod = &ourPodSystem;

// ---------------------------------------------------------------------------
// One archive

void CPodFile::dismount() {
  // Returns every field to the unmounted state; mount calls this first, so mounting into a used
  // object releases its previous directory.
  ourFree2(entries);
  ourFree2(nameTable);
  entries = nullptr;
  nameTable = nullptr;
  version = 0;
  entryCount = 0;
  nameTableSize = 0;
  priority = 1000;
  headerWord96 = 1000;
  nextArchive[0] = 0;
}

const char* CPodFile::entryName(int i) const {
  // In hash mode the name table is freed after mounting, so no names exist and callers must handle
  // null.
  if (useHashes || !nameTable || i < 0 || i >= entryCount) return nullptr;
  return nameTable + entries[i].nameOrHash;
}

bool CPodFile::mount(const char* fileName, char* error) {
  dismount();
  // error may be null, and every report checks for that.
  if (error) error[0] = 0;
  SFileInfo info;
  if (!fileName || !resolveLocal(fileName, info)) {
    setError(error, "File not found");
    return false;
  }
  std::memcpy(physicalName, info.physicalName, sizeof physicalName);
  fileTime = info.fileTime;
  physical = info.physical;

  CInStreamRawFile in;
  if (!in.open(info)) {
    if (error) std::snprintf(error, kPodErrorSize, "%s '%s'", messageLookup("Unable to open file"), physicalName);
    return false;
  }
  const char* failure = nullptr;
  const char* kIOError = "I/O Error accessing file, or file is corrupt";
  do {
    uint8_t header[kPod5HeaderSize] = {};
    // After the four-byte signature is read the stream is rewound, so the full header read below
    // starts again at byte 0; seek reports success as 1.
    if (!readExactly(in, header, 4) || in.seek(0, 0) != 1) { failure = kIOError; break; }
    // Only "POD3", "POD4" and "POD5" are accepted.
    if (header[0] != 'P' || header[1] != 'O' || header[2] != 'D' || header[3] < '3' || header[3] > '5') {
      failure = "File is corrupt";
      break;
    }
    const int digit = header[3] - '0';
    // The digit picks the header size: version 5 headers are longer and carry the next-archive
    // name at byte 288.
    if (!readExactly(in, header, digit == 5 ? kPod5HeaderSize : kPodHeaderSize)) { failure = kIOError; break; }
    // "POD4" gives 400; from 400 up, directory entries also carry an uncompressed size and a
    // compression type.
    version = digit * 100;
    copyText(headerTexts[0], header + 8);
    copyText(headerTexts[1], header + 104);
    copyText(headerTexts[2], header + 184);
    if (digit == 5) copyText(nextArchive, header + 288);
    else nextArchive[0] = 0;
    priority = int32_t(readLE32(header + 100));
    headerWord92 = int32_t(readLE32(header + 92));
    headerWord96 = int32_t(readLE32(header + 96));
    const int32_t count = int32_t(readLE32(header + 88));
    recordCount = int32_t(readLE32(header + 276));
    // Bounds the count before it sizes an allocation, so negative or huge values from a corrupt
    // file stop here.
    if (count < 0 || count > kMaxPodEntries) { failure = "File is corrupt"; break; }
    entryCount = count;

    // The directory must lie inside the file before memory is taken for it.
    const int64_t directoryOffset = readLE32(header + 264);
    const int entrySize = version >= 400 ? kPod4EntrySize : kPod3EntrySize;
    const int64_t length = in.getLength();
    // Computed in 64 bits so that count times the entry size cannot wrap; the directory must end
    // within the file's length.
    if (directoryOffset + int64_t(count) * entrySize > length) { failure = kIOError; break; }
    // An empty directory still requests one byte, so the null test means only out of memory.
    entries = static_cast<fileEntryStruct*>(ourMalloc2(count > 0 ? count * int(sizeof(fileEntryStruct)) : 1));
    if (!entries) { failure = "Out of memory"; break; }
    if (in.seek(int(directoryOffset), 0) != 1) { failure = kIOError; break; }
    for (int32_t i = 0; i < count && !failure; ++i) {
      uint8_t raw[kPod4EntrySize];
      if (!readExactly(in, raw, entrySize)) { failure = kIOError; break; }
      fileEntryStruct& e = entries[i];
      e.nameOrHash = readLE32(raw);
      e.size = int32_t(readLE32(raw + 4));
      e.offset = int32_t(readLE32(raw + 8));
      // Older archives store no compression, so their uncompressed size equals the stored size and
      // the type is 0.
      e.uncompressedSize = version >= 400 ? int32_t(readLE32(raw + 12)) : e.size;
      e.compressionType = version >= 400 ? int32_t(readLE32(raw + 16)) : 0;
    }
    if (failure) break;

    const int64_t tableSize = readLE32(header + 272);
    // At least one byte per entry, for its terminator, and at most 256; anything outside that
    // range is corrupt and is rejected before allocating.
    if (tableSize < count || tableSize > 256 * int64_t(count)) { failure = "File is corrupt"; break; }
    // The name table is read directly after the directory, from where the directory ended.
    if (int64_t(in.tell()) + tableSize > length) { failure = kIOError; break; }
    nameTableSize = int32_t(tableSize);
    nameTable = static_cast<char*>(ourMalloc2(nameTableSize > 0 ? nameTableSize : 1));
    if (!nameTable) { failure = "Out of memory"; break; }
    if (nameTableSize > 0 && !readExactly(in, nameTable, nameTableSize)) { failure = kIOError; break; }
    // A table not ending in a NUL would let its last name run past the end.
    if (nameTableSize > 0 && nameTable[nameTableSize - 1] != 0) { failure = "File is corrupt"; break; }

    recordsStart = in.tell();
    recordsEnd = int32_t(int64_t(recordsStart) + int64_t(kPodRecordSize) * uint32_t(recordCount));
    if (!in.ok()) { failure = kIOError; break; }
    // Closed before sorting, since everything needed is now in memory.
    in.close();

    // Every name offset must fall inside the table; together with the final-NUL check, every name
    // then ends inside it.
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].nameOrHash >= uint32_t(nameTableSize)) { failure = "File is corrupt"; break; }
    if (failure) break;

    // Hash mode replaces each offset with the hash of its name and frees the table, so entryName
    // returns null and the wildcard search skips this archive.
    if (useHashes) {
      for (int32_t i = 0; i < count; ++i)
        entries[i].nameOrHash = uint32_t(computeStringHashIgnoreCase(nameTable + entries[i].nameOrHash, 0));
      ourFree2(nameTable);
      nameTable = nullptr;
      std::qsort(entries, size_t(count), sizeof(fileEntryStruct), &fileEntryCmpFuncByNameHash);
    } else {
      gSortNameTable = nameTable;
      std::qsort(entries, size_t(count), sizeof(fileEntryStruct), &fileEntryCmpFuncByNameString);
      gSortNameTable = nullptr;
    }
    return true;
  } while (false);

  // Every failure breaks out of the loop to here, so the stream is closed, partial data is freed
  // and the failure's text is reported.
  in.close();
  dismount();
  setError(error, failure);
  return false;
}

int CPodFile::find(const char* name) const {
  if (!entries || !name) return -1;
  // The same case-blind hash that mount stores, so the search follows the sorted hash order.
  const int32_t hash = useHashes ? computeStringHashIgnoreCase(name, 0) : 0;
  int low = 0;
  int high = entryCount - 1;
  while (low <= high) {
    // Written this way so that low + high cannot overflow.
    const int mid = low + (high - low) / 2;
    int order;
    if (useHashes) {
      const int32_t probe = int32_t(entries[mid].nameOrHash);
      order = hash < probe ? -1 : hash > probe ? 1 : 0;
    } else {
      order = compareNames(name, nameTable + entries[mid].nameOrHash);
    }
    if (order == 0) return mid;
    if (order < 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The archive system

void CPod::kill() {
  for (int i = 0; i < podCount; ++i) {
    delete pods[i];
    pods[i] = nullptr;
  }
  podCount = 0;
}

void CPod::init() {
  kill();
  mountDefaultPodFiles();
}

bool CPod::mountPodSet(const char* fileName, char* error, bool useHashes) {
  if (error) error[0] = 0;
  // Physical files already followed in this chain: a link back to one of them
  // ends the chain instead of looping forever.
  char followed[kMaxPods + 1][256];
  int followedCount = 0;
  char name[256];
  std::snprintf(name, sizeof name, "%s", fileName ? fileName : "");
  // An empty next-archive name ends the chain.
  while (name[0]) {
    SFileInfo probe;
    // Only names that resolve to a local file are checked for loops; a name that fails to resolve
    // goes on to mount, which reports it as not found.
    if (resolveLocal(name, probe)) {
      bool seen = false;
      for (int i = 0; i < followedCount && !seen; ++i) seen = __qel_stricmp(followed[i], probe.physicalName) == 0;
      // A link back to an archive already followed ends the chain quietly, with success.
      if (seen) break;
    }
    CPodFile* pod = new CPodFile;
    pod->useHashes = useHashes;
    // A failed archive ends the chain with false, but archives mounted earlier in the chain stay
    // mounted.
    if (!pod->mount(name, error)) {
      delete pod;
      return false;
    }
    // An archive already mounted from the same physical file is removed first, so remounting
    // replaces it instead of duplicating it, and the newcomer goes at the end.
    for (int i = 0; i < podCount;) {
      if (__qel_stricmp(pods[i]->physicalName, pod->physicalName) == 0) {
        delete pods[i];
        std::memmove(&pods[i], &pods[i + 1], sizeof(pods[0]) * size_t(podCount - i - 1));
        pods[--podCount] = nullptr;
      } else {
        ++i;
      }
    }
    // Checked after the removal, so remounting an archive into a full array still succeeds.
    if (podCount >= kMaxPods) {
      delete pod;
      setError(error, "Too many PODs already mounted");
      return false;
    }
    pods[podCount++] = pod;
    // followed has one slot more than the array, so every archive of a chain fits in it.
    if (followedCount < kMaxPods + 1) std::memcpy(followed[followedCount++], pod->physicalName, 256);
    // The next link comes from the archive just mounted; headers older than version 5 have none,
    // which ends the chain.
    std::memcpy(name, pod->nextArchive, sizeof pod->nextArchive);
  }
  return true;
}

void CPod::mountDefaultPodFiles() {
  const char* p = getPlatformCode(ePlatformWII);
  const char* l = getLanguageCode(getCurrentLanguage());
  const char* d = getLanguageCode(ELanguage(0));
  char name[256];
  char error[kPodErrorSize];
  // Each name is formatted, upper-cased and mounted as a chain without hashes; name and error keep
  // the last attempt for the fatal report below.
  auto mount = [&](const char* format, const char* a, const char* b) {
    std::snprintf(name, sizeof name, format, a, b);
    __qel_strupr(name);
    return mountPodSet(name, error, false);
  };
  bool artRequired = true;
  // When the test archive mounts, the package archives are not tried and ART.POD stays required.
  if (!mount("TEST.POD", nullptr, nullptr)) {
    // The localised package archive falls back to the default language's. The generic one is tried
    // either way, and the art package makes ART.POD optional only when some package archive
    // mounted.
    bool packages = mount("%sPKG%s.POD", p, l) || mount("%sPKG%s.POD", p, d);
    packages = mount("%sPKG.POD", p, nullptr) || packages;
    if (packages && mount("%sPKGART.POD", p, nullptr)) artRequired = false;
  }
  // The same language fallback applies to sound.
  if (!mount("%s%sSND.POD", p, l)) mount("%s%sSND.POD", p, d);
  mount("%sMUSND.POD", p, nullptr);
  mount("%sSOUND.POD", p, nullptr);
  const char* required[] = {"%sSET.POD", "%sART.POD", "%sMODEL.POD", "%sLANGUAGE.POD", "%sCOMMON.POD"};
  for (const char* format : required) {
    if (!artRequired && std::strcmp(format, "%sART.POD") == 0) continue;
    // Any of these missing is fatal and names the archive.
    if (!mount(format, p, nullptr)) GTFO("Can't mount %s: %s", name, error);
  }
  // Priority ordering comes last, so priority, not mount order, decides the lookup order.
  enforceMountPriority();
}

void CPod::enforceMountPriority() {
  // A bubble sort, which keeps archives of equal priority in mount order; lower priority values
  // end up first and are searched first.
  for (int pass = 0; pass < podCount; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < podCount - pass; ++i) {
      if (pods[i]->priority > pods[i + 1]->priority) {
        CPodFile* t = pods[i];
        pods[i] = pods[i + 1];
        pods[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

bool CPod::findFirstFile(const char* patternList, SPodFileSearch* search) {
  std::snprintf(search->patternList, sizeof search->patternList, "%s", patternList ? patternList : "");
  search->podIndex = 0;
  search->entryIndex = 0;
  search->wildcardIndex = 0;
  search->info.name[0] = 0;
  // Index 0 is the first pattern of the list; with no pattern the search fails at once.
  if (!getFileWildcardList(search->patternList, 0, search->wildcard, int(sizeof search->wildcard))) return false;
  return findNextFile(search);
}

bool CPod::findNextFile(SPodFileSearch* search) {
  for (;;) {
    // The indices live in search, so each call resumes where the last one stopped; the increment
    // before returning makes the next call start past the entry just returned.
    for (; search->podIndex < podCount; ++search->podIndex, search->entryIndex = 0) {
      const CPodFile* pod = pods[search->podIndex];
      // Hashed archives have no names to match and are skipped.
      if (pod->useHashes) continue;
      for (; search->entryIndex < pod->entryCount; ++search->entryIndex) {
        const char* member = pod->entryName(search->entryIndex);
        if (!simplePatternMatch(search->wildcard, member, false)) continue;
        std::snprintf(search->info.name, sizeof search->info.name, "%s", member);
        fillInfo(*pod, pod->entries[search->entryIndex], &search->info);
        ++search->entryIndex;
        return true;
      }
    }
    // When every archive has been scanned for one pattern, the next pattern restarts from the
    // first archive, so a member matching two patterns is returned twice.
    ++search->wildcardIndex;
    search->podIndex = 0;
    search->entryIndex = 0;
    if (!getFileWildcardList(search->patternList, search->wildcardIndex, search->wildcard,
                             int(sizeof search->wildcard)))
      break;
  }
  search->info.name[0] = 0;
  return false;
}

void CPod::getMemoryUsageReport(COutStream* out, bool detailed) {
  int totalFiles = 0;
  int64_t totalMemory = 0;
  for (int i = 0; i < podCount; ++i) {
    const CPodFile* pod = pods[i];
    // An estimate made of the directory, the archive object and, for named archives, each name
    // with its terminator; hashed archives count no names.
    int64_t memory = int64_t(pod->entryCount) * int64_t(sizeof(fileEntryStruct)) + int64_t(sizeof(CPodFile));
    if (!pod->useHashes)
      for (int e = 0; e < pod->entryCount; ++e) memory += int64_t(std::strlen(pod->entryName(e))) + 1;
    if (detailed) out->printf("%-20s %6d files %7.1fK\n", pod->physicalName, pod->entryCount, double(float(memory) / 1024.0f));
    totalFiles += pod->entryCount;
    totalMemory += memory;
  }
  if (detailed) out->printf("%-20s %6d files %7.1fK\n", "TOTAL", totalFiles, double(float(totalMemory) / 1024.0f));
  else out->printf("%d PODs, %d files, %.1fK\n", podCount, totalFiles, double(float(totalMemory) / 1024.0f));
}

bool getFileInfoPod(SFileInfo* info) {
  if (!gPod || !info) return false;
  // Searched in array order, so after enforceMountPriority the archive with the lowest priority
  // value wins.
  for (int i = 0; i < gPod->podCount; ++i) {
    const CPodFile* pod = gPod->pods[i];
    const int index = pod->find(info->name);
    if (index < 0) continue;
    fillInfo(*pod, pod->entries[index], info);
    return true;
  }
  return false;
}
