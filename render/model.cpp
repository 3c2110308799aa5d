// Rigid models and the model cache.

#include "core/asset_build_deps.h"
#include "render/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/block_reader.h"
#include "core/stream.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "render/material.h"
#include "render/texture.h"

namespace {

// Directory that load() opens model files from; staysInside keeps names taken from data within it.
constexpr const char* kModelDirectory = "models";
// Expected values of the second to fourth int32 fields of a model header; loadBinaryHeaderVersion
// rejects any other value.
constexpr int kModelMaterialVersion = 0x6001A;
constexpr int kMeshVersion = 2;
constexpr int kPacketVersion = 9;

using blockio::countFits;
using blockio::readF32;
using blockio::readI32;
using blockio::readU16;
using blockio::readVector;
using blockio::remaining;

// Reads one fixed 48-byte name slot and forces its last byte to zero, so a name that fills the
// slot is still terminated.
bool readName(CInStream& in, char* slot) {
  if (in.read(slot, CModel::kNameSize) != CModel::kNameSize) return false;
  slot[CModel::kNameSize - 1] = 0;
  return true;
}

// A model name from data stays inside "models".
bool staysInside(const char* name) {
  // Rejects a leading separator or any colon, then checks each separator-delimited component; only
  // a component that is exactly ".." fails, so "a/../b" is rejected while "a..b" passes.
  if (isPathSeparator(name[0]) || std::strchr(name, ':')) return false;
  const char* p = name;
  while (*p) {
    const char* end = p;
    while (*end && !isPathSeparator(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

// ---- CModel -----------------------------------------------------------------------------------
void CModel::construct() {
  // Resets the name and scalar fields to those of an empty static model; the containers are left
  // to allocMemory and freeMemory, so a reused cache slot depends on allocMemory calling
  // freeMemory first.
  std::memset(name, 0, sizeof name);
  materialGeometryTypes = 1;
  materialCount = 0;
  frameCount = 1;
  frameRate = 30.0f;
  collisionPartCount = tagCount = headerSize = 0;
  headerOnly = false;
  boundingBox.setEmpty();
}

void CModel::allocMemory(int partCountIn, int collisionCount, int tags, int materials, int frames, int) {
  freeMemory();
  parts.resize(size_t(partCountIn));
  for (SPart& p : parts) {
    p.mesh = std::make_unique<CMesh>();
    p.materialIndex = -1;
  }
  collisionPartCount = collisionCount;
  tagCount = tags;
  materialCount = materials;
  collisionParts.clear();
  for (int i = 0; i < collisionCount; ++i) collisionParts.push_back(std::make_unique<CCollisionMesh>());
  // Sized by nodeCount(), which reads parts.size(), collisionPartCount and tagCount, so those must
  // be set above first; the zeroed 48-byte slots hold visible parts first, then collision parts,
  // then tags.
  partNameBlock.assign(size_t(nodeCount()) * kNameSize, 0);
  materialPal.assign(size_t(materials), nullptr);
  // Called last because isAnimated() depends on the tagCount set above.
  allocAnimationMemory(frames, false);
}

void CModel::allocAnimationMemory(int frames, bool force) {
  freeAnimationMemory();
  frameCount = frames;
  // Static models get no tree or per-frame arrays unless force is set; the arrays are frames x
  // nodes, starting as identity rotations and zero positions.
  if (nodeCount() != 0 && (isAnimated() || force)) {
    partTree.assign(size_t(nodeCount()), 0);
    partToWorldQuats.assign(size_t(frames), std::vector<CQuat>(size_t(nodeCount()), quatIdentity));
    partToWorldVectors.assign(size_t(frames), std::vector<CVector>(size_t(nodeCount()), CVector(0, 0, 0)));
  }
}

void CModel::freeAnimationMemory() {
  partTree.clear();
  partToWorldQuats.clear();
  partToWorldVectors.clear();
}

void CModel::freeMemory() {
  parts.clear();
  partNameBlock.clear();
  collisionParts.clear();
  collisionPartCount = 0;
  // Each palette entry holds one material cache reference taken by loadHeader, returned here.
  for (CMaterial* m : materialPal) CMaterialCache::removeReference(m);
  materialPal.clear();
  materialCount = 0;
  freeAnimationMemory();
  frameCount = 1;
  tagCount = 0;
}

bool CModel::loadBinaryHeaderVersion(CInStream& in, String& error, int) {
  static const struct {
    int expected;
    const char* what;
  } kChecks[] = {{kModelVersion, ".SMB"},
                 {kModelMaterialVersion, "material"},
                 {kMeshVersion, "mesh"},
                 {kPacketVersion, "render packet"},
                 {CCollisionMesh::kVersion, "collision mesh"}};
  // The five int32 fields are read in the table's order; a short read leaves version at -1, which
  // the message then shows.
  for (const auto& check : kChecks) {
    int32_t version = -1;
    if (!readI32(in, version) || version != check.expected) {
      error.printf("CModel - Incorrect %s file version %d - current version is %d", check.what, version,
                   check.expected);
      return false;
    }
  }
  return true;
}

bool CModel::loadHeader(CInStream& in, String& error) {
  // Offset of the header start, used at the end to pad the header and measure its size.
  const int start = in.tell();
  if (!loadBinaryHeaderVersion(in, error)) return false;
  if (!skipAssetBuildDependencyList(in)) {
    error.printf("CModel - unexpected end of file in the dependency list");
    return false;
  }
  int32_t counts[5] = {};
  float rate = 30.0f;
  for (int32_t& c : counts)
    if (!readI32(in, c)) {
      error.printf("CModel - unexpected end of file in the header");
      return false;
    }
  if (!readF32(in, rate)) {
    error.printf("CModel - unexpected end of file in the header");
    return false;
  }
  const int32_t nParts = counts[0], nCollision = counts[1], nTags = counts[2], nMaterials = counts[3],
                nFrames = counts[4];
  // Every count is checked against what the stream still holds before anything is sized by it.
  const bool animated = nFrames > 1 || nTags > 0;
  const long long nodes = (long long)nParts + nCollision + nTags;
  // Per-item minimum sizes: a part is a 48-byte name, a 4-byte material index and its mesh header;
  // a tag is just its name. Each animated node costs 28 bytes per frame (four rotation floats,
  // three position floats), so 6 nodes over 10 frames need 1680 bytes. The frame check is skipped
  // when remaining() is negative.
  if (!countFits(in, nParts, 52 + CMesh::kHeaderBytes) || !countFits(in, nCollision, 64) ||
      !countFits(in, nTags, 48) || !countFits(in, nMaterials, 4) || nFrames < 1 ||
      (animated && remaining(in) >= 0 && nodes * 28 * nFrames > remaining(in))) {
    error.printf("CModel - counts %d, %d, %d, %d, %d do not fit the file", nParts, nCollision, nTags, nMaterials,
                 nFrames);
    return false;
  }
  // A model that already has parts was read header-only (packageHandler__ssmf); this pass must
  // then describe the same shape and only advance over what is already held.
  const bool completing = !parts.empty();
  if (completing) {
    // A part count mismatch goes to GTFO; the other mismatches only fail the load.
    if (nParts != partCount()) GTFO("CModel::loadHeader - Streaming, but part counts do not match");
    if (nCollision != collisionPartCount || nTags != tagCount || nMaterials != materialCount ||
        nFrames != frameCount) {
      error.printf("CModel - the header differs from the one already read");
      return false;
    }
  } else {
    allocMemory(nParts, nCollision, nTags, nMaterials, nFrames);
  }
  frameRate = rate;
  for (int i = 0; i < nMaterials; ++i) {
    CMaterial* m = CMaterialCache::loadBinary(in, materialGeometryTypes);
    // While completing, the palette is already filled, so the reference this read takes is
    // returned at once.
    if (completing) CMaterialCache::removeReference(m);
    else materialPal[size_t(i)] = m;
  }
  for (int i = 0; i < nCollision; ++i) {
    char* slot = &partNameBlock[size_t(nParts + i) * kNameSize];
    if (!readName(in, slot)) {
      error.printf("CModel - unexpected end of file in collision part %d", i);
      return false;
    }
    if (!collisionParts[size_t(i)]->loadBinary(in, error)) return false;
  }
  for (int i = 0; i < nTags; ++i)
    if (!readName(in, &partNameBlock[size_t(nParts + nCollision + i) * kNameSize])) {
      error.printf("CModel - unexpected end of file in tag %d", i);
      return false;
    }
  if (!readVector(in, boundingBox.min) || !readVector(in, boundingBox.max)) {
    error.printf("CModel - unexpected end of file in the box");
    return false;
  }
  for (int i = 0; i < nParts; ++i) {
    int32_t materialIndex = -1;
    if (!readName(in, &partNameBlock[size_t(i) * kNameSize]) || !readI32(in, materialIndex)) {
      error.printf("CModel - unexpected end of file in part %d", i);
      return false;
    }
    // -1 means a part without a material; any other value must index the palette.
    if (materialIndex < -1 || materialIndex >= nMaterials) {
      error.printf("CModel - part %d has material index %d of %d", i, materialIndex, nMaterials);
      return false;
    }
    parts[size_t(i)].materialIndex = materialIndex;
    // While completing, only a mesh whose box is still inverted (min.x > max.x) takes the header;
    // otherwise it goes into a throwaway mesh so the stream still moves past it.
    if (!completing || parts[size_t(i)].mesh->box.min.x > parts[size_t(i)].mesh->box.max.x)
      parts[size_t(i)].mesh->loadHeader(in);
    else {
      CMesh scratch;
      scratch.loadHeader(in);
    }
  }
  // Tree and frames are read only for animated models; partTree is empty when nodeCount() was zero
  // at allocation, so nothing is read then.
  if (isAnimated() && !partTree.empty()) {
    for (uint16_t& parent : partTree)
      if (!readU16(in, parent)) {
        error.printf("CModel - unexpected end of file in the part tree");
        return false;
      }
    for (int f = 0; f < frameCount; ++f)
      for (int n = 0; n < nodeCount(); ++n) {
        // Each node's frame record is w, x, y, z of the rotation, then the position vector.
        CQuat& q = partToWorldQuats[size_t(f)][size_t(n)];
        if (!readF32(in, q.w) || !readF32(in, q.x) || !readF32(in, q.y) || !readF32(in, q.z) ||
            !readVector(in, partToWorldVectors[size_t(f)][size_t(n)])) {
          error.printf("CModel - unexpected end of file in frame %d", f);
          return false;
        }
      }
  }
  int position = in.tell();
  // Pads the header to a multiple of 16 bytes from start: with start 100 and position 173, 73 & 15
  // is 9, so 7 bytes are read and headerSize becomes 80. A failed read or negative tell() ends the
  // padding early.
  while (position >= 0 && ((position - start) & 15) != 0) {
    uint8_t pad;
    if (in.read(&pad, 1) != 1) break;
    position = in.tell();
  }
  headerSize = position - start;
  return true;
}

bool CModel::load(const char* modelName, String& error, CStrList&) {
  const int length = int(std::strlen(modelName));
  // The name needs room for its terminator in the 48-byte field, so at most 47 characters.
  if (length >= kNameSize) {
    error.printf("Name %s is %d characters long. Max is %d", modelName, length, kNameSize - 1);
    return false;
  }
  // Stored even if the placeholder gets opened, so the cache later finds this entry under the
  // requested name.
  std::memcpy(name, modelName, size_t(length) + 1);
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", modelName);
  changeExtension(file, ".smb");
  CInStreamFile in;
  const bool inside = staysInside(modelName);
  // A name that would leave the models directory is never opened; it gets placeholder.smb just
  // like a missing file.
  if (!inside || !in.open(kModelDirectory, file, eFileModeBinary)) {
    if (!in.open(kModelDirectory, "placeholder.smb", eFileModeBinary)) {
      error.printf("Can't open file %s\\%s", kModelDirectory, file);
      return false;
    }
    redText("MODEL", "MODEL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", modelName);
  }
  if (!loadHeader(in, error)) {
    in.close();
    return false;
  }
  // Mesh data follows the padded header, in part order.
  for (SPart& p : parts) p.mesh->loadData(in);
  in.close();
  return true;
}

void CModel::calcBoundingBox(CBoundingBox3D& out, const CXForm* xforms, const bool* enabled) const {
  out.setEmpty();
  // Tags have no boxes and are not covered; xforms and enabled, when given, are indexed by node.
  const int nodes = partCount() + collisionPartCount;
  for (int n = 0; n < nodes; ++n) {
    if (enabled && !enabled[n]) continue;
    const CBoundingBox3D local = getPartBoundingBox(n);
    if (local.min.x > local.max.x) continue;
    if (xforms) {
      CBoundingBox3D moved;
      moved.setToTransformedBox(local, xforms[n]);
      out.add(moved);
    } else {
      out.add(local);
    }
  }
  // If no node added anything, a 2-unit cube around the origin is returned instead of an inverted
  // box.
  if (out.min.x > out.max.x || out.min.y > out.max.y || out.min.z > out.max.z) {
    out.min = CVector(-1, -1, -1);
    out.max = CVector(1, 1, 1);
  }
}

CBoundingBox3D CModel::getPartBoundingBox(int node) const {
  // Node indices run through visible parts, then collision parts; tags and out-of-range indices
  // give an empty box.
  if (node >= 0 && node < partCount()) return parts[size_t(node)].mesh->box;
  if (node >= partCount() && node < partCount() + collisionPartCount)
    return collisionParts[size_t(node - partCount())]->boundingBox;
  CBoundingBox3D empty;
  empty.setEmpty();
  return empty;
}

namespace {
CXForm xformOf(const CQuat& q, const CVector& p) {
  // Rotation from the quaternion, with the position written into the first three entries of row 3.
  CXForm x = quat2xform(q);
  x.m[3][0] = p.x;
  x.m[3][1] = p.y;
  x.m[3][2] = p.z;
  return x;
}
}  // namespace

CXForm CModel::getPartToWorldMatrix(int node, int frame) const {
  CXForm x;
  x.identity();
  // Negative nodes and models without per-frame arrays answer identity; other bad indices go to
  // GTFO.
  if (node < 0 || partToWorldQuats.empty()) return x;
  if (node >= nodeCount()) GTFO("CModel::getPartToWorldMatrix - invalid partIndex %d", node);
  if (frame < 0 || frame >= frameCount) GTFO("CModel::getPartToWorldMatrix - invalid frameNumber %d", frame);
  return xformOf(partToWorldQuats[size_t(frame)][size_t(node)], partToWorldVectors[size_t(frame)][size_t(node)]);
}

CXForm CModel::getPartToWorldMatrix(int node, float t) const {
  CXForm x;
  x.identity();
  if (partToWorldQuats.empty()) return x;
  if (node < 0 || node >= nodeCount()) GTFO("Invalid part index %d", node);
  // NaN also fails t >= 0 and is treated as frame 0.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > float(frameCount - 1)) t = float(frameCount) - 1.0f;
  if (t < 0.0001f) return getPartToWorldMatrix(node, 0);
  // Blends frame i toward i + 1: with 5 frames and t = 2.25, i is 2 and u is 0.25, so the rotation
  // is slerped a quarter of the way and the position is 0.75 a + 0.25 b. At t = 4, i is not below
  // 4, so the last frame is returned exactly.
  const int i = int(std::floor(t));
  if (i < frameCount - 1) {
    const float u = t - float(i);
    const CQuat q = slerp(partToWorldQuats[size_t(i)][size_t(node)], partToWorldQuats[size_t(i + 1)][size_t(node)], u);
    const CVector& a = partToWorldVectors[size_t(i)][size_t(node)];
    const CVector& b = partToWorldVectors[size_t(i + 1)][size_t(node)];
    return xformOf(q, a * (1.0f - u) + b * u);
  }
  return getPartToWorldMatrix(node, frameCount - 1);
}

bool CModel::getTagToBodyMatrix(const char* tag, CXForm& out, float frame) const {
  // Tags occupy the node indices after every visible and collision part; the first matching name
  // wins.
  const int first = partCount() + collisionPartCount;
  for (int n = first; n < first + tagCount; ++n)
    if (__qel_stricmp(partName(n), tag) == 0) {
      out = getPartToWorldMatrix(n, frame);
      return true;
    }
  return false;
}

CCollisionMesh* CModel::getCollisionPart(int node) const {
  if (collisionPartCount == 0) return nullptr;
  // -1 asks for the first collision part; any other value is a node index, converted by
  // subtracting partCount().
  if (node == -1) return collisionParts[0].get();
  return collisionParts[size_t(node - partCount())].get();
}

int CModel::getMemoryUsage(int flags, bool headerOnlyBytes) const {
  // An estimate from fixed per-item sizes; headerOnlyBytes leaves out each mesh's data bytes.
  int bytes = int(sizeof(CModel)) - int(2 * sizeof(int32_t));
  for (const SPart& p : parts) {
    int header = 0, data = 0;
    p.mesh->getMemoryUsage(header, data, flags);
    bytes += header + (headerOnlyBytes ? 0 : data);
  }
  for (const auto& c : collisionParts)
    bytes += int(sizeof(CCollisionMesh)) + 12 * c->vertexCount + 7 * c->triangleCount;
  bytes += 4 * materialCount;
  if (!partTree.empty()) bytes += 2 * nodeCount();
  if (!partToWorldQuats.empty()) bytes += (4 + 16 * nodeCount()) * frameCount;
  if (!partToWorldVectors.empty()) bytes += (4 + 12 * nodeCount()) * frameCount;
  if (!partNameBlock.empty()) bytes += 52 * nodeCount();
  return bytes;
}

// ---- CModelCache ------------------------------------------------------------------------------
CModel* CModelCache::cacheList[kMaxModels] = {};
// Entries [0, cacheUsedCount) of cacheList are live; slots past that may still hold CModel objects
// that allocFromCache reuses.
int CModelCache::cacheUsedCount = 0;
bool CModelCache::initted = false;

void CModelCache::init() { initted = true; }

void CModelCache::kill() {
  // Unreferenced entries are dropped first, so whatever remains is still held; each is reported
  // and the leftover count goes to GTFO.
  removeUnused();
  if (cacheUsedCount > 0) {
    for (int i = 0; i < cacheUsedCount; ++i)
      redText("MODEL", "%s has %d references\n", cacheList[i]->name, cacheList[i]->refCount);
    GTFO("%d model left in the smf cache.  See debug output for more info.", cacheUsedCount);
  }
  for (CModel*& m : cacheList) {
    delete m;
    m = nullptr;
  }
  initted = false;
}

CModel* CModelCache::find(const char* name) {
  // Linear search over live entries; failed loads have an empty name, so they never match a real
  // name.
  for (int i = 0; i < cacheUsedCount; ++i)
    if (__qel_stricmp(cacheList[i]->name, name) == 0) return cacheList[i];
  return nullptr;
}

CModel* CModelCache::load(const char* name, String& error, CStrList& warnings) {
  if (CModel* found = find(name)) {
    addReference(found);
    return found;
  }
  CModel* m = allocFromCache(error);
  if (!m) return nullptr;
  // Taken before loading so a failure can return it, leaving refCount 0 and the slot for
  // removeUnused to reclaim.
  addReference(m);
  if (!m->load(name, error, warnings)) {
    // A failed entry must not answer later requests for the same name.
    m->name[0] = 0;
    removeReference(m);
    return nullptr;
  }
  // Each material must be present and cache successfully, or the whole load fails the same way.
  for (int i = 0; i < m->materialCount; ++i) {
    CMaterial* material = m->materialPal[size_t(i)];
    if (!material) error.printf("materialPal[%d] == NULL, materialCount = %d", i, m->materialCount);
    if (!material || !material->cache(error, warnings)) {
      m->name[0] = 0;
      removeReference(m);
      return nullptr;
    }
  }
  return m;
}

void CModelCache::memoryUsageReport(COutStream& out, bool verbose) {
  std::vector<CModel*> used;
  for (int i = 0; i < cacheUsedCount; ++i)
    if (cacheList[i]->refCount > 0) used.push_back(cacheList[i]);
  // Unnamed entries sort after named ones; the stable sort keeps cache order among equal names.
  std::stable_sort(used.begin(), used.end(), [](const CModel* a, const CModel* b) {
    if (!a->name[0] || !b->name[0]) return a->name[0] && !b->name[0];
    return __qel_stricmp(a->name, b->name) < 0;
  });
  int total = 0;
  if (verbose) {
    out.printf("%-45s%10s%8s%8s\n", "model", "bytes", "parts", "frames");
    out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
  }
  for (const CModel* m : used) {
    const int bytes = m->getMemoryUsage(0, false);
    total += bytes;
    if (verbose) out.printf("%-45s%10d%8d%8d\n", m->name, bytes, m->nodeCount(), m->frameCount);
  }
  if (verbose) {
    char label[64];
    std::snprintf(label, sizeof label, "TOTAL for %d models", int(used.size()));
    out.printf("--------------\n");
    out.printf("%-45s%10d\n", label, total);
  } else {
    out.printf("%d simple models: %.1fK\n", int(used.size()), double(total) / 1024.0);
  }
}

CModel* CModelCache::allocFromCache(String& error) {
  // A full cache first tries to reclaim unreferenced entries.
  if (cacheUsedCount >= kMaxModels) removeUnused();
  if (cacheUsedCount >= kMaxModels) {
    error.printf("Model cache full. The cache can store a maximum of %d files.", kMaxModels);
    return nullptr;
  }
  CModel*& slot = cacheList[cacheUsedCount];
  // An object already in the slot is reset and reused; its containers are rebuilt later by
  // allocMemory.
  if (!slot) slot = new CModel;
  else slot->construct();
  slot->cacheIndex = cacheUsedCount;
  slot->refCount = 0;
  ++cacheUsedCount;
  return slot;
}

void CModelCache::removeUnused(bool) {
  if (!initted) return;
  int kept = 0;
  // Walks every slot, including those past cacheUsedCount: referenced live models move down in
  // order and all others are freed and deleted. With refCounts 2, 0, 1, the first and third end up
  // in slots 0 and 1.
  for (int i = 0; i < kMaxModels; ++i) {
    CModel* m = cacheList[i];
    cacheList[i] = nullptr;
    if (!m) continue;
    if (i < cacheUsedCount && m->refCount != 0) {
      m->cacheIndex = kept;
      cacheList[kept++] = m;
    } else {
      m->freeMemory();
      delete m;
    }
  }
  cacheUsedCount = kept;
}

void CModelCache::packageHandler__ssmf(int32_t, const char* name, CInStream& in) {
  // A model already present, whether header-only or full, is left alone.
  if (find(name)) return;
  String error;
  CModel* m = allocFromCache(error);
  if (!m) GTFO("Can't load %s because model manager is full.  (Size is %d)", name, kMaxModels);
  if (!m->loadHeader(in, error)) GTFO("Model '%s' in package is corrupt.  %s", name, (const char*)error);
  // The header-only entry keeps refCount 0, so removeUnused can reclaim it until a load takes a
  // reference.
  m->headerOnly = true;
  std::snprintf(m->name, sizeof m->name, "%s", name);
}

void CModelCache::packageHandler__smf(int32_t, const char* name, CInStream& in) {
  CModel* m = find(name);
  // Only a header-only entry is completed; a full one is left alone.
  if (m && !m->headerOnly) return;
  String error;
  if (m) {
    // Because the header-only model already has parts, loadHeader runs in completing mode and
    // checks that the counts match.
    m->headerOnly = false;
  } else {
    m = allocFromCache(error);
    if (!m) GTFO("Can't load %s because model manager is full.  (Size is %d)", name, kMaxModels);
  }
  if (!m->loadHeader(in, error)) GTFO("Model '%s' in package is corrupt.  %s", name, (const char*)error);
  for (SPart& p : m->parts) p.mesh->loadData(in);
  CStrList warnings;
  for (int i = 0; i < m->materialCount; ++i) {
    CMaterial* material = m->materialPal[size_t(i)];
    if (!material) error.printf("materialPal[%d] == NULL, materialCount = %d", i, m->materialCount);
    if (!material || !material->cache(error, warnings))
      GTFO("Error caching model %s.  %s", name, (const char*)error);
  }
  // The name is written last, after the mesh data and materials are in place.
  std::snprintf(m->name, sizeof m->name, "%s", name);
}
