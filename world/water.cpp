/*
 * Loads precomputed water height frames into one flat signed-byte table, steps through them one
 * frame per process call, answers height queries by bilinear interpolation of the current frame,
 * and builds the index lists that drawing uses. The path-taking loadBinary derives the set file's
 * name and passes the stream to the other overload. That overload checks the header, sizes the
 * tables with allocMemory, reads the frames and then calls setupGeometry, which builds every level
 * and stitching variant of a patch, the distance thresholds for each level and the still ring.
 * layoutPatches then picks each grid patch's level and stitching bits, and those select an entry
 * of pat. cache, releaseMaterials and kill hold and give back the two material references.
 */
#include "world/water.h"

#include <cmath>
#include <cstring>

#include "core/file_stream.h"
#include "core/str_list.h"
#include "render/material.h"
#include "world/portal.h"
#include "core/block_reader.h"

namespace {
// The single instance that gWater points at.
CWater ourWater;
}  // namespace
CWater* gWater = &ourWater;

bool CWater::loadBinary(const char* worldFilePath, String& error) {
  // Only the file's base name is kept. For example, "maps/dock.wld" loses its directories at the
  // last '/', '\\' or ':' and its extension, giving "sets/dock.wdf".
  std::string base = worldFilePath ? worldFilePath : "";
  size_t slash = base.find_last_of("/\\:");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  // An empty name, "." or ".." becomes "_", so the built path always names a file inside "sets".
  if (base.empty() || base == "." || base == "..") base = "_";
  String name;
  name.printf("sets/%s.wdf", base.c_str());
  CInStreamFile in;
  if (!in.open(name, eFileModeBinary)) {
    error.printf("Can't open %s.", (const char*)name);
    return false;
  }
  return loadBinary(in, error);
}

bool CWater::loadBinary(CInStream& stream, String& error) {
  // Freed first, so any failure below leaves the table empty and isEnabled false.
  freeMemory();
  char magic[5] = {};
  // On a short read the first byte is zeroed, so the comparison fails.
  if (stream.read(magic, 4) != 4) magic[0] = 0;
  if (std::memcmp(magic, "WDF2", 4) != 0) {
    // Bytes that are not printable become '?' before the magic goes into the message; the fifth
    // byte stays the terminator.
    for (char& c : magic)
      if (c && (c < 32 || c > 126)) c = '?';
    error.printf("CWater::loadBinary - Invalid WDF file.  %s != WDF2\n", magic);
    return false;
  }
  blockio::BlockReader r{stream};
  // The first two header integers are read and ignored; the frame count, size and height
  // multiplier follow.
  r.integer();
  r.integer();
  int32_t frames = r.integer();
  int32_t n = r.integer();
  float mult = r.real();
  if (!r.ok) {
    error = "CWater::loadBinary - header cut short";
    return false;
  }
  // Larger tables are rejected before anything is allocated.
  if (n > kMaxSize) {
    error.printf("Precomputed water cannot be converted from size(%i) to Gen2 size(%i)", n, kMaxSize);
    return false;
  }
  // Sizes below 1 would leave empty tables to index (and divide by zero).
  if (n < 1 || frames < 1) {
    error.printf("CWater::loadBinary - %d frames of size %d", frames, n);
    return false;
  }
  // The product is taken in 64 bits. For example, 64 frames of size 128 need 64 x 128 x 128 =
  // 1,048,576 bytes.
  int64_t bytes = int64_t(frames) * n * n;
  if (!r.mayHold(bytes)) {
    error.printf("CWater::loadBinary - %lld frame bytes, and the file is shorter", (long long)bytes);
    return false;
  }
  allocMemory(frames, n);
  // Every signed table byte is scaled by this multiplier into feet.
  pcMult = mult;
  // Read straight into the table. On a short read the table is freed again, so a partial load is
  // never used.
  if (stream.read(precomp.data(), int(bytes)) != int(bytes)) {
    freeMemory();
    error.printf("CWater::loadBinary - %lld frame bytes, and the file is shorter", (long long)bytes);
    return false;
  }
  // Patch and ring geometry is only built after a complete load.
  setupGeometry();
  return true;
}

void CWater::allocMemory(int frames, int n) {
  freeMemory();
  // The layout is frame-major, then z rows, then x, which is the order sample indexes in.
  precomp.assign(size_t(frames) * size_t(n) * size_t(n), 0);
  stillVertices.assign(size_t(stillVertexCount), SWaterVertex{});
  stillIndices.assign(800 * 3, 0);
  for (int l = 0; l < kLevels; ++l)
    for (SWaterPatch& p : pat[l]) p.indices.assign(size_t((12 * (1 << (2 * l)) + 100) / 2), 0);
  frameCount = frames;
  size = n;
  currentFrame = 0;
}

void CWater::freeMemory() {
  precomp.clear();
  // shrink_to_fit gives the table's memory back rather than only emptying it.
  precomp.shrink_to_fit();
  stillVertices.clear();
  stillIndices.clear();
  for (auto& level : pat)
    for (SWaterPatch& p : level) {
      p.indices.clear();
      p.triangleCount = 0;
    }
  frameCount = size = currentFrame = 0;
  stillTriangleCount = 800;
}

void CWater::process(float) {
  // With no table loaded there are no frames to step through.
  if (frameCount < 1) return;
  // Advances exactly one frame per call whatever dt is, wrapping to frame 0.
  if (++currentFrame >= frameCount) currentFrame = 0;
}

int CWater::sample(int u, int v) const {
  // The double modulo maps negative indices into 0..size-1. For example, u = -1 with size 128
  // gives -1 + 128 = 127. This needs size >= 1, which a loaded table guarantees.
  int x = ((u % size) + size) % size, z = ((v % size) + size) % size;
  return precomp[size_t(currentFrame) * size_t(size) * size_t(size) + size_t(z) * size_t(size) + size_t(x)];
}

float CWater::getDynamicHeight(const CVector& point) const {
  bool levelWater = gPortalSet && gPortalSet->getWaterEnable();
  // Without level water or a loaded table, the result is the set's lowest y, or 0 with no portal
  // set.
  if (!levelWater || !isEnabled()) return gPortalSet ? gPortalSet->setBounds.min.y : 0.0f;
  // Converts feet to sample units. For example, x = 13.75 gives 5.5, so u = 5 and fx = 0.5; x = -1
  // gives -0.4, so u = -1 and fx = 0.6.
  float x = point.x / kSampleSpacing, z = point.z / kSampleSpacing;
  float fu = std::floor(x), fv = std::floor(z);
  int u = int(fu), v = int(fv);
  float fx = x - fu, fz = z - fv;
  // Blends the four surrounding samples with weights that sum to 1.
  float h = float(sample(u, v)) * (1 - fx) * (1 - fz) + float(sample(u + 1, v)) * fx * (1 - fz) +
            float(sample(u, v + 1)) * (1 - fx) * fz + float(sample(u + 1, v + 1)) * fx * fz;
  return height + pcMult * h;
}

bool CWater::getHeight(const CVector& point, float* out) const {
  // Returns false only when the level has no water. out may be null.
  if (!gPortalSet || !gPortalSet->getWaterEnable()) return false;
  if (out) *out = getDynamicHeight(point);
  return true;
}

void CWater::buildPatch(SWaterPatch* patch, int level, int stitching) {
  // A level-L patch has 2^L cells and 2^L + 1 vertices per side: one cell at level 0 and sixteen
  // at level 4.
  const int n = 1 << level, side = n + 1;
  // A stitched edge drops every second vertex onto its neighbour before it;
  // the triangles that collapse fall away and the rest fan over the edge.
  auto collapse = [&](int i, int j) {
    // Level 0 has no middle edge vertex to drop.
    if (n >= 2) {
      bool onLow = (i == 0 && (stitching & 1)) || (i == n && (stitching & 4));
      bool onRow = (j == 0 && (stitching & 8)) || (j == n && (stitching & 2));
      // For example, with n = 4 and bit 1 set, edge vertices j = 1 and j = 3 move to j = 0 and j =
      // 2. The edge then matches a neighbour with half as many cells.
      if (onLow && (j & 1)) --j;
      if (onRow && (i & 1)) --i;
    }
    return uint16_t(j * side + i);
  };
  patch->indices.clear();
  patch->triangleCount = 0;
  auto emit = [&](uint16_t a, uint16_t b, uint16_t c) {
    // Triangles whose corners collapse together are dropped and not counted.
    if (a == b || b == c || a == c) return;
    patch->indices.insert(patch->indices.end(), {a, b, c});
    ++patch->triangleCount;
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Each cell is split along its a-c diagonal into two triangles.
      uint16_t a = collapse(i, j), b = collapse(i + 1, j), c = collapse(i + 1, j + 1), d = collapse(i, j + 1);
      emit(a, c, b);
      emit(a, d, c);
    }
}

int CWater::levelForDistance(float d2) const {
  // lodLevel shrinks as l rises, so the finest level whose threshold exceeds d2 wins. Distances
  // within 30 feet get level 4, within 120 level 3, within 480 level 2, within 1920 level 1, and
  // anything farther level 0.
  for (int l = kLevels - 1; l > 0; --l)
    if (d2 < lodLevel[l]) return l;
  return 0;
}

void CWater::setupGeometry() {
  for (int l = 0; l < kLevels; ++l)
    for (int s = 0; s < kStitchings; ++s) buildPatch(&pat[l][s], l, s);
  for (int i = 0; i < kLevels; ++i) {
    // For example, i = 4 gives 30 x 1 = 30 feet, stored squared as 900; i = 2 gives 30 x 16 = 480.
    float d = 30.0f * float(1 << (2 * (4 - i)));
    lodLevel[i] = d * d;
  }
  // The still ring: a 21 x 21 grid every 640 feet with the central 2 x 2
  // cells left open for the patch grid.
  stillVertices.assign(size_t(stillVertexCount), SWaterVertex{});
  const int half = kStillRingSide / 2;
  for (int j = 0; j < kStillRingSide; ++j)
    for (int i = 0; i < kStillRingSide; ++i) {
      // With half = 10, columns 9, 10 and 11 land at -600, 40 and 640. The hole's edges, -600 and
      // 640, are the patch grid's span (columns -15..+15 around the camera's patch) measured from
      // that patch's corner.
      float x = float(i - half) * kStillRingSpacing + (i <= half ? 40.0f : 0.0f);
      float z = float(j - half) * kStillRingSpacing + (j <= half ? 40.0f : 0.0f);
      SWaterVertex& v = stillVertices[size_t(j * kStillRingSide + i)];
      v.position = CVector(x, kStillRingHeight, z);
      v.normal = CVector(0.0f, 1.0f, 0.0f);
      v.u = v.v = 0.5f;
    }
  stillIndices.clear();
  stillTriangleCount = 0;
  for (int j = 0; j < kStillRingSide - 1; ++j)
    for (int i = 0; i < kStillRingSide - 1; ++i) {
      // Skips the four cells with i and j in {9, 10}: 400 - 4 = 396 cells, or 792 triangles.
      if ((i == half - 1 || i == half) && (j == half - 1 || j == half)) continue;
      auto at = [](int x, int z) { return uint16_t(z * kStillRingSide + x); };
      stillIndices.insert(stillIndices.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j)});
      stillIndices.insert(stillIndices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1)});
      stillTriangleCount += 2;
    }
}

void CWater::releaseMaterials() {
  if (waterMaterial) CMaterialCache::removeReference(waterMaterial);
  if (refractionMaskMaterial) CMaterialCache::removeReference(refractionMaskMaterial);
  // Nulled after release, so a second call does not give the materials back again.
  waterMaterial = refractionMaskMaterial = nullptr;
}

void CWater::kill() {
  freeMemory();
  releaseMaterials();
}

bool CWater::cache(String& error, CStrList& warnings) {
  // Released first, so each call starts with no materials held.
  releaseMaterials();
  // A level without water succeeds with no materials.
  if (!gPortalSet || !gPortalSet->waterEnabled || gPortalSet->waterMaterialName.empty()) return true;
  waterMaterial = CMaterialCache::loadByName(gPortalSet->waterMaterialName.c_str(), 1, error);
  // If the second load fails, the first material stays held until the next release.
  if (!waterMaterial) return false;
  refractionMaskMaterial = CMaterialCache::loadByName(kWaterRefractionMaterialName, 1, error);
  if (!refractionMaskMaterial) return false;
  // The && stops early, so the refraction mask is not cached when the water material's caching
  // fails.
  return waterMaterial->cache(error, warnings) && refractionMaskMaterial->cache(error, warnings);
}

void CWater::layoutPatches(const CVector& camera, int32_t origin[2], uint8_t levels[kPatchGrid * kPatchGrid],
                           uint8_t stitching[kPatchGrid * kPatchGrid]) const {
  int su = int(std::floor(camera.x / kSampleSpacing)), sv = int(std::floor(camera.z / kSampleSpacing));
  auto patchOf = [](int sample) {
    // Floor division for negative samples too. For example, 15 gives 0, -1 gives -1, -16 gives -1
    // and -17 gives -2.
    return sample >= 0 ? sample / kPatchSamples : -((-sample + kPatchSamples - 1) / kPatchSamples);
  };
  // Starts 15 patches before the camera's patch, so that patch is column 15 of 0..30.
  origin[0] = patchOf(su) - kPatchGrid / 2;
  origin[1] = patchOf(sv) - kPatchGrid / 2;
  const float patchFeet = kPatchSamples * kSampleSpacing;
  for (int j = 0; j < kPatchGrid; ++j)
    for (int i = 0; i < kPatchGrid; ++i) {
      float cx = (float(origin[0] + i) + 0.5f) * patchFeet, cz = (float(origin[1] + j) + 0.5f) * patchFeet;
      // The vertical gap to the water counts too, so a higher camera gets coarser patches.
      CVector d(cx - camera.x, height - camera.y, cz - camera.z);
      levels[j * kPatchGrid + i] = uint8_t(levelForDistance(d.x * d.x + d.y * d.y + d.z * d.z));
      stitching[j * kPatchGrid + i] = 0;
    }
  // Runs after every level is known. Bits go only on the finer of two neighbours, on its edge
  // facing the coarser one: 1 for low x, 4 for high x, 8 for low z, 2 for high z.
  for (int j = 0; j < kPatchGrid; ++j)
    for (int i = 0; i < kPatchGrid; ++i) {
      int here = j * kPatchGrid + i;
      if (i > 0) {
        int before = here - 1;
        if (levels[here] > levels[before]) stitching[here] |= 1;
        if (levels[before] > levels[here]) stitching[before] |= 4;
      }
      if (j > 0) {
        int above = here - kPatchGrid;
        if (levels[here] > levels[above]) stitching[here] |= 8;
        if (levels[above] > levels[here]) stitching[above] |= 2;
      }
    }
}
