// The Flash kit glue: start-up and shut-down of the kit, movie loading, the
// drawing bracket, the memory report, the asset cache and the kit's file
// opener.
#include "platform/scaleform_gfx.h"

#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/heap.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "platform/render_device.h"

// Points into kit memory: init builds the record with placement new inside the kit heap, and kill
// destroys it by hand.
CScaleformGFx* gScaleform = nullptr;
void* heapPtr = nullptr;
void* heapPtr2 = nullptr;
GSysAllocStaticWrapper* sysAlloc = nullptr;
GFxLoader* loader = nullptr;
GRendererWii* renderer = nullptr;
GRenderSync* renderSync = nullptr;
GFxRenderConfig* renderConfig = nullptr;
// Never lowered, not even by kill, so it keeps the peak across every init and kill cycle.
uint32_t scaleformHighWaterMark = 0;
// The largest number of named entries seen at once by addAssetCache; unloadAssetCache empties the
// table but leaves this peak.
int32_t g_nScaleformAssetCacheMax = 0;
SScaleformAssetCache gasAssetCache[kScaleformAssetCacheSize] = {};
uint8_t CScaleformGFx::allowInputFlag = 1;

namespace {

// The kit mutex outlives the record: engine mutexes are never destroyed.
MutexHandle kitMutex() {
  // Made on the first call and kept for good, so the record's constructor, lockMutex and the
  // drawing bracket all get one handle, even before init or after kill.
  static MutexHandle mutex = createMutex();
  return mutex;
}

template <class T>
void releaseAndClear(T*& p) {
  // Null is skipped, and the pointer is cleared either way, so a second kill does nothing with it.
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// ---- Allocator wrapper ------------------------------------------------------------------------

void* GSysAllocStaticWrapper::Alloc(size_t size, size_t align) {
  // The base allocator draws from the two blocks it was built over; a null result ends the program
  // here, so the kit never sees a failed Alloc.
  void* p = GSysAllocStatic::Alloc(size, align);
  if (!p)
    GTFO("Out of heap space for Scaleform GFX.  You may need to increase the heap size or reduce the complexity of "
         "the movies.");
  // Used space is checked after each success and kept in bytes, cut to 32 bits.
  if (GetUsedSpace() > scaleformHighWaterMark) scaleformHighWaterMark = uint32_t(GetUsedSpace());
  return p;
}

bool GSysAllocStaticWrapper::ReallocInPlace(void* p, size_t oldSize, size_t newSize, size_t align) {
  // A failed in-place resize is not fatal: false goes back to the kit and the mark stays as it
  // was.
  const bool ok = GSysAllocStatic::ReallocInPlace(p, oldSize, newSize, align);
  if (ok && GetUsedSpace() > scaleformHighWaterMark) scaleformHighWaterMark = uint32_t(GetUsedSpace());
  return ok;
}

// ---- Start-up and shut-down -----------------------------------------------------------------------

CScaleformGFx::CScaleformGFx() : m_nTotalHeapSize(0), m_mutex(kitMutex()) {}
CScaleformGFx::~CScaleformGFx() {}

bool CScaleformGFx::init(unsigned mem1Size, unsigned mem2Size) {
  // A non-null allocator marks a started kit, so a second call returns false and changes nothing.
  if (sysAlloc) return false;
  // A zero size, or a failed engine allocation, leaves that pointer null, and the allocator is
  // then told that block has size 0; for example, init(0, n) gives the kit only the second block.
  if (mem1Size) heapPtr = ourMalloc(int(mem1Size));
  if (mem2Size) heapPtr2 = ourMalloc2(int(mem2Size));
  sysAlloc = new GSysAllocStaticWrapper(heapPtr, heapPtr ? mem1Size : 0, heapPtr2, heapPtr2 ? mem2Size : 0);
  GMemoryHeapDesc root;
  root.Flags = 0;
  root.MinAlign = 16;
  root.Granularity = 16 * 1024;
  root.Reserve = 16 * 1024;
  root.Threshold = 256 * 1024;
  root.Limit = 0;
  root.HeapId = 1;
  // The kit heap must exist before any GMemory call, because the record and every kit object below
  // are taken from it.
  GSystem::Init(root, sysAlloc);

  // Taken from the kit heap and built in place, so it must never be deleted; kill runs the
  // destructor and hands the memory back with GMemory::Free.
  void* record = GMemory::Alloc(sizeof(CScaleformGFx));
  if (!record) GTFO("Out of memory to create CScaleformGFx");
  gScaleform = new (record) CScaleformGFx();
  // Holds the sizes that were asked for, not what the engine allocations actually gave.
  gScaleform->m_nTotalHeapSize = mem1Size + mem2Size;

  CGFxQELFileOpener* opener = new CGFxQELFileOpener();
  if (!opener) GTFO("Out of memory to create GFxFileOpener");
  GFxZlibSupport* zlib = new GFxZlibSupport();
  loader = new GFxLoader(opener, zlib, nullptr);
  if (!loader) GTFO("Out of memory trying to create GFxLoader");
  GFxQELLog* log = new GFxQELLog();
  if (!log) GTFO("Out of memory to create GFxQELLog");
  loader->SetLog(log);

  renderer = GRendererWii::CreateRenderer();
  if (!renderer) GTFO("Out of memory to create GRenderer");
  // Fetched only when unset; kill clears it, so the next init fetches it again.
  if (!renderSync) renderSync = renderer->GetRenderSync();
  renderer->SetVideoMode(getGXRenderModeObj(), renderSync);

  renderConfig = new GFxRenderConfig(renderer, 0);
  if (!renderConfig) GTFO("Out of memory to create GFxRenderConfig");
  loader->SetRenderConfig(renderConfig);
  renderConfig->SetRenderFlags(16);

  // The loader keeps its own references.
  opener->Release();
  log->Release();
  if (zlib) zlib->Release();
  return true;
}

void CScaleformGFx::kill() {
  // Every kit object is released before the record and the heap, so the leak dump that follows
  // GSystem::Destroy sees only blocks that are still held.
  releaseAndClear(renderSync);
  // The loader is deleted, not released like the other kit objects.
  delete loader;
  loader = nullptr;
  releaseAndClear(renderConfig);
  releaseAndClear(renderer);
  if (gScaleform) {
    gScaleform->~CScaleformGFx();
    GMemory::Free(gScaleform);
    gScaleform = nullptr;
  }
  // No global heap means GSystem was never started, so calling kill before init skips Destroy.
  if (GMemoryHeap* heap = GMemory::GetGlobalHeap()) {
    GSystem::Destroy();
    heap->DumpMemoryLeaks();
  }
  // The allocator and its two blocks go last, once nothing in the kit heap built on them is still
  // in use.
  delete sysAlloc;
  sysAlloc = nullptr;
  ourFree(heapPtr);
  ourFree2(heapPtr2);
  heapPtr = heapPtr2 = nullptr;
}

// ---- Movies and drawing --------------------------------------------------------------------------

GFxMovieDef::MemoryParams CScaleformGFx::movieMemoryParams() {
  GFxMovieDef::MemoryParams params;
  params.Desc.Flags = 0;
  params.Desc.MinAlign = 16;
  params.Desc.Granularity = 8 * 1024;
  params.Desc.Reserve = 8 * 1024;
  params.Desc.Threshold = ~size_t(0);
  params.Desc.Limit = 0;
  params.Desc.HeapId = 0;
  params.HeapLimitMultiplier = 0.25f;
  return params;
}

GFxMovieDef* CScaleformGFx::load(const char* name, unsigned loadFlags, String& error, CStrList& warnings) {
  if (!gScaleform || !loader) return nullptr;
  // A name that does not fit the copy is not cut into another name.
  if (!name || std::strlen(name) >= kPathComponentSize) {
    error.printf("Unable to load '%s'.  Debug log may have more info.", name ? name : "");
    return nullptr;
  }
  // The length check above guarantees the copy and its terminator fit; changeExtension is given
  // the buffer size, so a name such as "menu.swf" becomes "menu.gfx" in place.
  char fileName[kPathComponentSize];
  std::strcpy(fileName, name);
  changeExtension(fileName, "gfx", int(sizeof(fileName)));
  // warnings is never filled here.
  GFxMovieDef* def = loader->CreateMovie(fileName, loadFlags, 0);
  // The error names the changed file name, not the one given.
  if (!def) error.printf("Unable to load '%s'.  Debug log may have more info.", fileName);
  return def;
}

// The lock is held from here until endRendering, so each beginRendering must be paired with an
// endRendering, or every other user of the kit mutex waits.
void CScaleformGFx::beginRendering() {
  ::lockMutex(kitMutex());
  if (renderer) renderer->BeginFrame();
}

void CScaleformGFx::endRendering() {
  if (renderer) renderer->EndFrame();
  // Runs even without a renderer, and still inside the lock.
  resetWiiStatesForScaleform();
  ::unlockMutex(kitMutex());
}

// Same mutex as the drawing bracket, so holding it keeps a frame from starting.
void CScaleformGFx::lockMutex() { ::lockMutex(kitMutex()); }
void CScaleformGFx::unlockMutex() { ::unlockMutex(kitMutex()); }

void CScaleformGFx::getMemoryUsageReport(COutStream& out, bool verbose) {
  if (!sysAlloc) return;
  // Reports only the allocator's used space, and verbose is ignored; for example, 3145728 bytes
  // prints as 3072.00KB.
  out.printf("%-40s  %8.2fKB\n", "Total for Scaleform system", double(sysAlloc->GetUsedSpace()) / 1024.0);
}

// ---- Asset cache ------------------------------------------------------------------------------------

bool CScaleformGFx::addAssetCache(const char* name) {
  // The name must fit the 512-byte field with its terminator.
  if (!name || std::strlen(name) >= sizeof(gasAssetCache[0].name)) return false;
  SScaleformAssetCache* free = nullptr;
  for (SScaleformAssetCache& e : gasAssetCache) {
    // One pass both finds a duplicate and notes the first free entry; a duplicate returns true
    // with no reload and no new entry.
    if (e.name[0] && __qel_stricmp(e.name, name) == 0) return true;
    if (!free && !e.name[0]) free = &e;
  }
  // Returns false with every entry taken.
  if (!free) return false;
  std::strcpy(free->name, name);
  // A new entry has no data until loadAssetCache runs. Until then getAssetCache reports the name
  // as found with null data, which CGFxQELFile::OpenFile treats as a reason to read from the disc.
  free->data = nullptr;
  free->size = 0;
  int used = 0;
  // Counts the named entries after the insert; the third distinct name added to an empty table
  // gives 3.
  for (const SScaleformAssetCache& e : gasAssetCache) used += e.name[0] != 0;
  if (used > g_nScaleformAssetCacheMax) g_nScaleformAssetCacheMax = used;
  return true;
}

void CScaleformGFx::loadAssetCache() {
  for (SScaleformAssetCache& e : gasAssetCache) {
    // Free and already loaded entries are skipped, so calling this again loads only names added
    // since.
    if (!e.name[0] || e.data) continue;
    CInStreamFile file;
    // A file that does not open keeps its name with no data.
    if (!file.open(e.name, eFileModeBinary)) continue;
    const int length = file.getLength();
    // An empty file also stays without data.
    if (length > 0) {
      uint8_t* data = static_cast<uint8_t*>(ourMalloc2(length));
      // A short read keeps no data: the file is then read from the disc.
      if (data && file.read(data, length) == length) {
        e.data = data;
        e.size = uint32_t(length);
      } else {
        ourFree(data);
      }
    }
    // Closed after every open, including after a short read.
    file.close();
  }
}

void CScaleformGFx::unloadAssetCache() {
  // Frees the data and clears the name, so every entry becomes free again.
  for (SScaleformAssetCache& e : gasAssetCache) {
    if (!e.name[0]) continue;
    ourFree(e.data);
    e.name[0] = 0;
    e.data = nullptr;
    e.size = 0;
  }
}

// True for a cached name even when its data is still null; data and size are written only on a
// match, so on false the caller's values stay as they were.
bool CScaleformGFx::getAssetCache(const char* name, uint8_t** data, uint32_t* size) {
  if (!name) return false;
  for (SScaleformAssetCache& e : gasAssetCache) {
    if (e.name[0] && __qel_stricmp(e.name, name) == 0) {
      *data = e.data;
      *size = e.size;
      return true;
    }
  }
  return false;
}

// ---- The kit's file ----------------------------------------------------------------------------------

bool CGFxQELFile::OpenFile(const char* name) {
  // The limit comes from m_szPath, so the copy further down always fits.
  if (!name || std::strlen(name) >= sizeof(m_szPath)) return false;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // Cached data is used only when it has both a pointer and a size; such a file reports an empty
  // path.
  if (gScaleform && CScaleformGFx::getAssetCache(name, &data, &size) && data && size) {
    m_memory.open(data, int(size));
    m_pActive = &m_memory;
    m_szPath[0] = 0;
    return true;
  }
  // On failure m_pActive stays null, so every other method returns -1, or false from IsValid.
  if (!m_file.open(name, eFileModeBinary)) return false;
  std::strcpy(m_szPath, name);
  m_pActive = &m_file;
  return true;
}

bool CGFxQELFile::IsValid() { return m_pActive && m_pActive->ok(); }
int CGFxQELFile::Tell() { return m_pActive ? m_pActive->tell() : -1; }

int CGFxQELFile::GetLength() {
  if (!m_pActive) return -1;
  // Seeks with origin 2 and takes the position there as the length, then seeks back with origin 0,
  // so the read position is kept.
  const int position = m_pActive->tell();
  m_pActive->seek(0, 2);
  const int end = m_pActive->tell();
  m_pActive->seek(position, 0);
  return end;
}

int CGFxQELFile::Read(uint8_t* buffer, int count) {
  if (!m_pActive) return -1;
  const int n = m_pActive->read(buffer, count);
  // Any negative count from the stream comes back as -1.
  return n < 0 ? -1 : n;
}

int CGFxQELFile::SkipBytes(int count) {
  if (!m_pActive) return -1;
  // A seek result of 0 or -2 is a failure; any other result reports the requested count, not the
  // distance actually moved.
  const int result = m_pActive->seek(count, 1);
  return result == 0 || result == -2 ? -1 : count;
}

int CGFxQELFile::BytesAvailable() {
  if (!m_pActive) return -1;
  // A 1000-byte file read up to 400 gives 600.
  return GetLength() - m_pActive->tell();
}

int CGFxQELFile::Seek(int offset, int origin) {
  // Only -2 from the stream counts as failure; otherwise the position after the seek is returned.
  if (!m_pActive || m_pActive->seek(offset, 0) == -2) return -1;
  return m_pActive->tell();
}

// Keeps the low 32 bits as a signed value: 0x100000010 becomes 16, and 0x80000000 becomes
// negative.
int64_t CGFxQELFile::LSeek(int64_t offset, int origin) { return Seek(int32_t(uint32_t(uint64_t(offset))), origin); }

bool CGFxQELFile::Close() {
  // Always true; m_pActive stays set after closing.
  if (m_pActive) m_pActive->close();
  return true;
}

GFile* CGFxQELFileOpener::OpenFile(const char* name, int flags, int mode) {
  return OpenFileEx(name, nullptr, flags, mode);
}

// Passes an empty first argument, so name alone picks the file.
int64_t CGFxQELFileOpener::GetFileModifyTime(const char* name) { return int64_t(getFileTime("", name)); }

GFile* CGFxQELFileOpener::OpenFileEx(const char* name, GFxLog* log, int flags, int mode) {
  // Any of the three flags refuses the open, which keeps every kit file read-only.
  const int writing = GFileConstants::Open_Write | GFileConstants::Open_Truncate | GFileConstants::Open_Create;
  if (flags & writing) return nullptr;
  CGFxQELFile* file = new CGFxQELFile();
  if (!file) return nullptr;
  // The failed file is released here, so the caller gets null and holds no reference.
  if (!file->OpenFile(name)) {
    file->Release();
    return nullptr;
  }
  return file;
}
