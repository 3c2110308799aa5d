// The decoded-texture cache of the fast path: each texture's sampled levels
// decoded once into linear 0xRRGGBBAA texels by the plain decoder (gxTexel),
// so the fast sampler reads an array where the plain one decodes tiles.
//
// Invariant: an entry's texels are what gxTexel gives for the bytes its
// source hash was taken from. Texture memory belongs to the caller and can
// change without a word to the GPU, so after every invalidation (a texture or
// palette register written, GXInvalidateTexAll, a texture copy, the start of
// every GPU run) an entry is trusted again only once the hash of its source
// bytes (the levels it decodes and the palette) has been checked; an entry a
// texture copy filled is checked against the very bytes the copy wrote.
//
// Its memory is the host's (host_allocator.h), bounded on its own: entries
// whose memory the program freed since they were made are dropped between
// runs (the banks' release marks, os_memory.h), and past the budget the
// least recently used go. Dropping never changes a pixel: an entry dropped
// is decoded again at its next use. Entries are erased only when no
// triangle waiting for the tile workers can hold their texels, never while
// a copy's job writes them, and never once sampled since the last
// invalidation (the pipeline being resolved may hold them).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "host/gx/gx_host.h"
#include "host/gx/gx_raster.h"
#include "host/gx/gx_texture_layout.h"
#include "host/os/host_allocator.h"
#include "host/os/os_memory.h"

namespace {

struct Key {
  const void* image;
  const void* lut;
  uint32_t format, width, height, lutFormat, lutEntries, levels;
  bool operator==(const Key& o) const {
    return image == o.image && lut == o.lut && format == o.format && width == o.width && height == o.height &&
           lutFormat == o.lutFormat && lutEntries == o.lutEntries && levels == o.levels;
  }
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    uint64_t h = reinterpret_cast<uintptr_t>(k.image) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<uintptr_t>(k.lut) + (uint64_t(k.format) << 40) + (uint64_t(k.width) << 20) + k.height;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    return size_t(h ^ (h >> 32) ^ k.levels ^ (uint64_t(k.lutEntries) << 8));
  }
};

struct Entry {
  GXDecodedTexture tex;
  // A texture copy's texels as it writes them, beside those the triangles
  // drawn in the same job may still read (a pass sampling what it is copied
  // over); the two change places when the copy ends.
  HostVector<uint32_t> copying;
  uint64_t sourceHash = 0;
  uint64_t checkedGen = ~0ull;
  // Filled by a texture copy: the bytes it wrote, which the memory is
  // compared with in place of the source hash (no hash taken at all).
  HostVector<uint8_t> written;
  bool byWritten = false;
  bool copying_ = false;                   // a copy's job writes `copying` and `written` (Begin to End)
  uint64_t copyGen = 0;                    // the generation a copy under way began in
  uint32_t mark = 0;                       // the banks' release mark when its texels were made
  uint64_t lastUse = 0;                    // gUseClock at its last lookup
  size_t cost = 0;                         // bytes of its buffers, as counted in gDecodedBytes
};

HostUnorderedMap<Key, Entry, KeyHash> gCache;
uint64_t gGen = 0;
uint64_t gUseClock = 0;
size_t gDecodedBytes = 0;
uint64_t gReleasesSeen = 0;                // hostMemoryReleases at the last trim
// Past this the least recently used entries go, down to 7/8 of it. With
// freed textures dropped, the sample disc's four levels loaded in turn keep
// under 4 MB decoded at any time; the budget leaves a disc of far larger
// levels room, and is memory the machine spares, not the console's.
constexpr size_t kDefaultBudget = size_t(64) << 20;
size_t gBudget = kDefaultBudget;

bool isPalette(uint32_t format) { return format == GX_TF_CI4 || format == GX_TF_CI8 || format == GX_TF_CI14; }

// Eight independent chains over 64-byte blocks, so the multiplies overlap;
// the tail word by word, then byte by byte, into the first.
uint64_t hashBytes(const uint8_t* p, size_t n, uint64_t h) {
  const uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t c[8];
  for (int j = 0; j < 8; ++j) c[j] = h ^ (0x6A09E667F3BCC909ull * uint64_t(j + 1));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t v[8];
    std::memcpy(v, p + i, 64);
    for (int j = 0; j < 8; ++j) {
      c[j] = (c[j] ^ v[j]) * k;
      c[j] ^= c[j] >> 31;
    }
  }
  h = c[0];
  for (int j = 1; j < 8; ++j) h = h * 31 + c[j];
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    h = (h ^ v) * k;
    h ^= h >> 31;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * k;
  return h;
}

uint64_t rowHash(const uint8_t* row, uint32_t bytes, uint32_t ty) {
  return hashBytes(row, bytes, 0x2545F4914F6CDD1Dull ^ (uint64_t(ty) * 0x9E3779B97F4A7C15ull));
}

uint64_t foldRowHashes(const uint64_t* rows, uint32_t count, uint64_t h) {
  for (uint32_t r = 0; r < count; ++r) {
    h = (h ^ rows[r]) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
  }
  return h;
}

// A level is hashed row of tiles by row of tiles, each row's hash folded in
// order. Large levels are checked on the workers, a band of rows each.
constexpr size_t kHashBand = 16384;  // bytes one worker hashes at a time

struct HashJob {
  const uint8_t* p;
  uint32_t rowBytes, rows, rowsPerItem;
  uint64_t* out;
};

void hashBand(uint32_t item, void* ctx) {
  const HashJob& J = *static_cast<const HashJob*>(ctx);
  const uint32_t r1 = std::min(J.rows, (item + 1) * J.rowsPerItem);
  for (uint32_t r = item * J.rowsPerItem; r < r1; ++r) J.out[r] = rowHash(J.p + size_t(r) * J.rowBytes, J.rowBytes, r);
}

uint64_t hashLevel(const uint8_t* p, const GXTexLayout& l, uint64_t h) {
  if (!l.bytes) return h;
  const uint32_t rowBytes = l.tilesX * l.tileBytes;
  uint64_t local[256];
  HostVector<uint64_t> many;
  uint64_t* out = local;
  if (l.tilesY > 256) {
    many.resize(l.tilesY);
    out = many.data();
  }
  HashJob J{p, rowBytes, l.tilesY, uint32_t(std::max<size_t>(1, kHashBand / rowBytes)), out};
  const uint32_t items = (l.tilesY + J.rowsPerItem - 1) / J.rowsPerItem;
  // Reading a byte costs far less than shading a pixel; a level of a few
  // bands is hashed sooner than a helper would start on it.
  if (l.bytes <= 4 * kHashBand) {
    for (uint32_t i = 0; i < items; ++i) hashBand(i, &J);
  } else {
    gxParallelFor(items, hashBand, &J, l.bytes / 4);
  }
  return foldRowHashes(out, l.tilesY, h);
}

// Whether the memory at `image` still holds the bytes a copy wrote. Reading
// two buffers costs less than hashing one (the hash's multiplies take a
// cycle per 8 bytes); large ones are compared on the workers in bands.
struct CompareJob {
  const uint8_t* a;
  const uint8_t* b;
  size_t bytes;
  std::atomic<bool> differ{false};
};

void compareBand(uint32_t item, void* ctx) {
  CompareJob& J = *static_cast<CompareJob*>(ctx);
  const size_t at = size_t(item) * kHashBand, n = std::min(kHashBand, J.bytes - at);
  if (!J.differ.load(std::memory_order_relaxed) && std::memcmp(J.a + at, J.b + at, n) != 0)
    J.differ.store(true, std::memory_order_relaxed);
}

bool stillWritten(const void* image, const HostVector<uint8_t>& written) {
  if (written.size() <= 16 * kHashBand) return std::memcmp(image, written.data(), written.size()) == 0;
  CompareJob J;
  J.a = static_cast<const uint8_t*>(image);
  J.b = written.data();
  J.bytes = written.size();
  gxParallelFor(uint32_t((J.bytes + kHashBand - 1) / kHashBand), compareBand, &J, J.bytes / 8);
  return !J.differ.load();
}

// The deepest level a texture object can sample (gxSampleTexture's clamps).
uint32_t sampledLevels(const GXTexObj& t) {
  if (!t.mipmap || t.minFilter == GX_NEAR || t.minFilter == GX_LINEAR) return 1;
  float maxLod = std::min(t.maxLod, float(gxTexLastWholeLevel(t.format, t.width, t.height)));
  if (!(maxLod > 0.0f)) return 1;
  uint32_t deepest = uint32_t(std::ceil(maxLod));
  return std::min(deepest, gxTexLastWholeLevel(t.format, t.width, t.height)) + 1;
}

constexpr uint64_t kSourceSeed = 0x51ED270B27F3A6C1ull;

uint64_t sourceHash(const GXHostState& st, const GXTexObj& t, uint32_t levels) {
  const uint8_t* image = static_cast<const uint8_t*>(t.image);
  uint64_t h = kSourceSeed;
  for (uint32_t l = 0; l < levels; ++l) {
    uint32_t w = std::max(1u, uint32_t(t.width) >> l), hh = std::max(1u, uint32_t(t.height) >> l);
    uint32_t off = gxTexMipLevelOffset(t.format, t.width, t.height, l);
    h = hashLevel(image + off, gxTexLevelLayout(t.format, w, hh), h);
  }
  if (isPalette(t.format) && t.tlut < 20 && st.tlut[t.tlut].lut)
    h = hashBytes(static_cast<const uint8_t*>(st.tlut[t.tlut].lut), size_t(st.tlut[t.tlut].entries) * 2, h);
  return h;
}

struct DecodeJob {
  const GXHostState* st;
  const GXTexObj* t;
  const uint8_t* base;
  uint32_t w, h;
  uint32_t* out;
};
constexpr uint32_t kDecodeRows = 16;  // rows one worker takes at a time

void decodeRows(uint32_t item, void* ctx) {
  const DecodeJob& J = *static_cast<const DecodeJob*>(ctx);
  const uint32_t y1 = std::min(J.h, (item + 1) * kDecodeRows);
  for (uint32_t y = item * kDecodeRows; y < y1; ++y)
    for (uint32_t x = 0; x < J.w; ++x) J.out[size_t(y) * J.w + x] = gxTexel(*J.st, *J.t, J.base, J.w, J.h, x, y);
}

// Each level's rows on the workers (the caller has finished the tiles): each
// texel is gxTexel's, whoever decodes it.
void decode(const GXHostState& st, const GXTexObj& t, GXDecodedTexture& d) {
  const uint8_t* image = static_cast<const uint8_t*>(t.image);
  for (uint32_t l = 0; l < d.levels; ++l) {
    uint32_t w = std::max(1u, uint32_t(t.width) >> l), h = std::max(1u, uint32_t(t.height) >> l);
    const uint8_t* base = image + gxTexMipLevelOffset(t.format, t.width, t.height, l);
    HostVector<uint32_t>& out = d.texels[l];
    out.resize(size_t(w) * h);
    DecodeJob J{&st, &t, base, w, h, out.data()};
    gxParallelFor((h + kDecodeRows - 1) / kDecodeRows, decodeRows, &J, uint64_t(w) * h);
    d.w[l] = int(w);
    d.h[l] = int(h);
  }
  d.uniform = d.levels > 0 && !d.texels[0].empty();
  d.uniformTexel = d.uniform ? d.texels[0][0] : 0;
  for (uint32_t l = 0; l < d.levels && d.uniform; ++l)
    for (uint32_t v : d.texels[l])
      if (v != d.uniformTexel) {
        d.uniform = false;
        break;
      }
}

size_t costOf(const Entry& e) {
  size_t bytes = e.copying.capacity() * 4 + e.written.capacity();
  for (const HostVector<uint32_t>& level : e.tex.texels) bytes += level.capacity() * 4;
  return bytes;
}

void account(Entry& e) {
  const size_t now = costOf(e);
  gDecodedBytes = gDecodedBytes - std::min(gDecodedBytes, e.cost) + now;
  e.cost = now;
}

void erase(HostUnorderedMap<Key, Entry, KeyHash>::iterator it) {
  gDecodedBytes -= std::min(gDecodedBytes, it->second.cost);
  gCache.erase(it);
}

bool released(const Key& k, const Entry& e) {
  const size_t bytes = std::max<uint32_t>(1, gxTexMipLevelOffset(k.format, k.width, k.height, k.levels));
  if (hostMemoryReleasedSince(k.image, bytes, e.mark)) return true;
  return k.lut && hostMemoryReleasedSince(k.lut, std::max<size_t>(1, size_t(k.lutEntries) * 2), e.mark);
}

// May go: no copy writes it and nothing sampled it since the last
// invalidation (a pipeline resolved since may hold its texels; one resolved
// before was dropped by the invalidation).
bool evictable(const Entry& e) { return !e.copying_ && e.checkedGen != gGen; }

// Drops the entries of memory released since they were made (when any
// memory was released since the last look) and then, past the budget, the
// least recently used, down to 7/8 of it.
void trim(bool anyReleased) {
  using Iter = HostUnorderedMap<Key, Entry, KeyHash>::iterator;
  HostVector<Iter> drop;
  if (anyReleased)
    for (Iter it = gCache.begin(); it != gCache.end(); ++it)
      if (evictable(it->second) && released(it->first, it->second)) drop.push_back(it);
  if (!drop.empty()) {
    gxTilesFinish();  // waiting triangles may sample any entry
    for (Iter it : drop) erase(it);
  }
  if (gDecodedBytes <= gBudget) return;
  HostVector<std::pair<uint64_t, Iter>> byAge;
  for (Iter it = gCache.begin(); it != gCache.end(); ++it)
    if (evictable(it->second)) byAge.emplace_back(it->second.lastUse, it);
  std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  gxTilesFinish();
  for (const auto& aged : byAge) {
    if (gDecodedBytes <= gBudget / 8 * 7) break;
    erase(aged.second);
  }
}

void trimIfNeeded() {
  const uint64_t releases = hostMemoryReleases();
  const bool anyReleased = releases != gReleasesSeen;
  if (!anyReleased && gDecodedBytes <= gBudget) return;
  gReleasesSeen = releases;
  trim(anyReleased);
}

}  // namespace

void gxTexCacheInvalidate() {
  ++gGen;
  gxPipelineStateChanged();
}

void gxTexCacheClear() {
  gxTilesFinish();
  gCache.clear();
  gDecodedBytes = 0;
  ++gGen;
  gxPipelineStateChanged();
}

void gxTexCacheTrim() { trimIfNeeded(); }

void hostGXTexCacheStats(size_t& entries, size_t& bytes) {
  entries = gCache.size();
  bytes = gDecodedBytes;
}

void hostGXSetTexCacheBudget(size_t bytes) { gBudget = bytes ? bytes : kDefaultBudget; }

namespace {
Entry& entryFor(const Key& key) {
  auto it = gCache.find(key);
  if (it == gCache.end()) it = gCache.emplace(key, Entry{}).first;
  return it->second;
}
}  // namespace

uint32_t* gxTexCacheBeginCopy(const void* image, uint32_t format, uint32_t w, uint32_t h, uint8_t** bytes) {
  Entry& e = entryFor(Key{image, nullptr, format, w, h, 0, 0, 1});
  e.copying.resize(size_t(w) * h);
  e.written.resize(gxTexLevelLayout(format, w, h).bytes);
  // Its texels stay as they are for the triangles drawn in the copy's job;
  // the command thread does not look the entry up before the copy ends.
  e.sourceHash = 0;
  e.byWritten = false;
  e.checkedGen = ~0ull;
  e.copyGen = gGen;
  e.copying_ = true;
  e.mark = hostMemoryMark();
  e.lastUse = ++gUseClock;
  account(e);
  *bytes = e.written.data();
  return e.copying.data();
}

void gxTexCacheEndCopy(const void* image, uint32_t format, uint32_t w, uint32_t h, bool uniform, uint32_t texel) {
  Entry& e = entryFor(Key{image, nullptr, format, w, h, 0, 0, 1});
  for (uint32_t l = 1; l < e.tex.levels; ++l) HostVector<uint32_t>().swap(e.tex.texels[l]);
  e.tex.levels = 1;
  e.tex.texels[0].swap(e.copying);  // the texels it replaced are the next copy's to write
  e.tex.w[0] = int(w);
  e.tex.h[0] = int(h);
  e.tex.uniform = uniform;
  e.tex.uniformTexel = uniform ? texel : 0;
  // Its texels are those of the bytes it wrote: trusted until the next
  // invalidation after it began (it invalidated the others before it
  // started; one since, while its job was with the helpers, counts), then
  // the memory is compared with those bytes.
  e.byWritten = true;
  e.checkedGen = e.copyGen;
  e.copying_ = false;
  account(e);
}

const GXDecodedTexture* gxTexCacheGet(const GXHostState& st, uint32_t map) {
  if (map >= GX_MAX_TEXMAP) return nullptr;
  const GXTexObj& t = st.texMap[map];
  if (!t.image || !t.width || !t.height) return nullptr;
  Key key{t.image, nullptr, t.format, t.width, t.height, 0, 0, sampledLevels(t)};
  if (isPalette(t.format) && t.tlut < 20) {
    key.lut = st.tlut[t.tlut].lut;
    key.lutFormat = st.tlut[t.tlut].format;
    key.lutEntries = st.tlut[t.tlut].entries;
  }
  // A copy still writing this memory ends first (its texels are the entry's
  // then). Its levels' size is found only while a job is in flight.
  if (gxTilesInFlight()) {
    const uint8_t* image = static_cast<const uint8_t*>(t.image);
    if (gxTilesWriting(image, image + gxTexMipLevelOffset(t.format, t.width, t.height, key.levels)) ||
        (key.lut && gxTilesWriting(key.lut, static_cast<const uint8_t*>(key.lut) + size_t(key.lutEntries) * 2)))
      gxTilesJoin();
  }
  auto it = gCache.find(key);
  if (it != gCache.end() && it->second.checkedGen == gGen) {
    it->second.lastUse = ++gUseClock;
    return &it->second.tex;
  }
  // Released and reused memory holding the same bytes is the same texture:
  // its mark moves on with the check.
  const uint32_t mark = hostMemoryMark();
  if (it != gCache.end() && it->second.byWritten && stillWritten(t.image, it->second.written)) {
    it->second.checkedGen = gGen;
    it->second.mark = mark;
    it->second.lastUse = ++gUseClock;
    return &it->second.tex;
  }
  uint64_t h = sourceHash(st, t, key.levels);
  if (it != gCache.end() && !it->second.byWritten && it->second.sourceHash == h) {
    it->second.checkedGen = gGen;
    it->second.mark = mark;
    it->second.lastUse = ++gUseClock;
    return &it->second.tex;
  }
  // New or changed: triangles still waiting for the tile workers may hold the old texels.
  gxTilesFinish();
  if (it == gCache.end()) {
    // Room first: the entries sampled since the last invalidation stay (the
    // pipeline being resolved may hold them), so the budget may be passed
    // by those until the next trim.
    trimIfNeeded();
    it = gCache.emplace(key, Entry{}).first;
  }
  Entry& e = it->second;
  e.tex.levels = key.levels;
  HostVector<uint8_t>().swap(e.written);  // the memory changed since the copy: hashed from now on
  e.byWritten = false;
  decode(st, t, e.tex);
  for (uint32_t l = key.levels; l < 11; ++l) HostVector<uint32_t>().swap(e.tex.texels[l]);
  e.sourceHash = h;
  e.checkedGen = gGen;
  e.mark = mark;
  e.lastUse = ++gUseClock;
  account(e);
  return &e.tex;
}
