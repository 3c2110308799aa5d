/*
 * Reads physics definition files in little-endian form, checks them, and keeps them in a global
 * cache. loadPhys opens the file and hands the stream to CPhysicsFile::loadBinary, which reads the
 * version words, models, gib sets, definitions (each through CPhysicsObjectDefinition::loadBinary)
 * and property records, then calls validate for the indices that cross lists. cache must follow a
 * successful load: it fetches the models, checks model part indices, computes bounding boxes,
 * points convex-hull collision parts at mesh data, builds gib chunk lists and caches the property
 * records. getPhysicsFile and packageHandler_phy2 add a file to physicsFileCacheList only after
 * both steps succeed, and resetPhysicsManager deletes every entry.
 */
#include "physics/physics_object_def.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/stream.h"
#include "core/asset_build_deps.h"
#include "render/model.h"
#include "render/chunk_list.h"

// Entries [0, physicsFileCacheCount) are owned by the cache and filled in order; only
// resetPhysicsManager removes them.
CPhysicsFile* physicsFileCacheList[kMaxPhysicsFiles];
int physicsFileCacheCount = 0;

// ---- little-endian readers ------------------------------------------------------

namespace {

// Assembles the bytes low byte first, so bytes 01 00 00 00 give 1 on any host; after a short read
// *value is left untouched.
bool read4(CInStream& in, uint32_t* value) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

uint32_t wordAt(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the word's bits into a float with memcpy rather than a pointer cast; bytes 00 00 80 3F
// give 0x3F800000, which is 1.0f.
float floatAt(const uint8_t* p) {
  const uint32_t w = wordAt(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

}  // namespace

bool readBinary(CInStream& in, uint32_t* value) { return read4(in, value); }

// Converts the word's bit pattern to a signed value on two's-complement targets, so 0xFFFFFFFF
// reads as -1, the "none" index.
bool readBinary(CInStream& in, int32_t* value) {
  uint32_t w;
  if (!read4(in, &w)) return false;
  *value = int32_t(w);
  return true;
}

bool readBinary(CInStream& in, float* value) {
  uint32_t w;
  if (!read4(in, &w)) return false;
  std::memcpy(value, &w, 4);
  return true;
}

// All 80 bytes are read before any field is set, so a short read leaves *mass as it was. Layout:
// mass at 0, 12 filler bytes, centre at 16, a fourth word at 28, then 12 inertia floats from 32 to
// 79.
bool readBinary(CInStream& in, Mass* mass) {
  uint8_t b[kMassBinarySize];
  if (in.read(b, kMassBinarySize) != kMassBinarySize) return false;
  mass->mass = floatAt(b);
  std::memcpy(mass->filler, b + 4, 12);   // filler, as stored
  for (int i = 0; i < 3; ++i) mass->c[i] = floatAt(b + 16 + 4 * i);
  std::memcpy(&mass->c[3], b + 28, 4);    // unused fourth word, as stored
  for (int i = 0; i < 12; ++i) mass->I[i] = floatAt(b + 32 + 4 * i);
  return true;
}

// Collects characters up to the NUL. Padding worked through: "abc" plus its NUL is 4 bytes, so no
// padding; "abcd" is 5 bytes, so 3 more; an empty string is 1 byte, so 3 more.
bool readBinaryString(CInStream& in, String& text, bool padded) {
  std::string s;
  for (;;) {
    const int c = in.getChar();
    if (c < 0) return false;
    if (c == 0) break;
    s.push_back(char(c));
  }
  if (padded)
    for (size_t pad = (4 - (s.size() + 1) % 4) % 4; pad > 0; --pad)
      if (in.getChar() < 0) return false;
  // text is assigned only after the string and its padding have been read, so a failed read leaves
  // it unchanged.
  text = s.c_str();
  return true;
}

// ---- checked loading --------------------------------------------------------------

namespace {

// Bytes the smallest record of each list takes in the file.
constexpr int kMinModelBytes = 4;
constexpr int kMinGibSetBytes = 4;
constexpr int kGibBytes = 8;
// An empty padded name (4 bytes), the properties index, four list counts, the threshold, the
// 80-byte mass and the selector: 112 bytes in all.
constexpr int kMinDefinitionBytes = 4 + 4 + 4 + 4 + 4 + 4 + 4 + kMassBinarySize + 4;
// A component: its type, an empty toss name (one NUL, not padded), six
// fields and the neighbour count; it may have no neighbours.
constexpr int kMinComponentBytes = 4 + 1 + 4 * 6 + 4;
// Type, component index and damage stage (12 bytes), then the 80-byte mass: 92 bytes.
constexpr int kLogicalPartBytes = 12 + kMassBinarySize;
constexpr int kRenderPartBytes = 12;
constexpr int kCollisionPartBytes = 12 + kGeomInfoBinarySize;
constexpr int kMinPropertiesBytes = 4 + 4 + 8 * 4 + 5 * 4 + 2 * 4 + 4 + 4 + 4 + 4 + 4 + 4;
// A stream that cannot tell its length (a decompressing pipe of unknown size)
// is trusted with at most this much.
constexpr int64_t kUnknownBytesLeft = 16 << 20;

// Never negative. For example, length 100 at position 96 leaves 4. When the stream reports a
// negative length or position, the 16 MiB cap is used instead.
int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return kUnknownBytesLeft;
  return length > at ? int64_t(length - at) : 0;
}

// The offset reported is where the stream stands after the failed read.
void shortRead(CInStream& in, const char* fileName, String& error) {
  error.printf("Physics file '%s' is cut short at byte %d", fileName, in.tell());
}

// Sizes `list` to a count read from the file once the stream can hold it.
template <class T>
bool sizeList(CInStream& in, Array<T>& list, int32_t count, int minBytes, const char* what, const char* fileName,
              String& error) {
  // The product is taken in 64 bits so a huge count cannot overflow. Example: 10 definitions need
  // 10 * 112 = 1120 bytes, so a stream with 1000 bytes left is rejected before anything is
  // allocated. The reported offset steps back 4 bytes, to the count that was just read.
  if (count < 0 || int64_t(count) * minBytes > bytesLeft(in)) {
    error.printf("Physics file '%s' has a %s count of %d at byte %d that the file cannot hold", fileName, what, count,
                 in.tell() - 4);
    return false;
  }
  list.n(count);
  return true;
}

bool inList(int32_t index, int count) { return index >= 0 && index < count; }
// -1 is the "none" value for optional indices. Any other value must lie inside the list.
bool noneOrInList(int32_t index, int count) { return index == -1 || inList(index, count); }

}  // namespace

// File order of a record: the padded name, the properties index, then the component, logical,
// render and collision lists, each led by its count, and finally the threshold, mass and gib
// selector.
bool CPhysicsObjectDefinition::loadBinary(CInStream& in, String& error) {
  const char* fileName = file ? static_cast<const char*>(file->name) : "";
  // Records the short-read error and yields false, so each read failure can simply `return
  // cut();`.
  auto cut = [&] {
    shortRead(in, fileName, error);
    return false;
  };
  int32_t count = 0;
  if (!readBinaryString(in, name, true) || !readBinary(in, &propertiesIndex)) return cut();
  if (propertiesIndex < 0)
    GTFO("Invalid object def '%s' properties index '%d'", static_cast<const char*>(name), propertiesIndex);

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, components, count, kMinComponentBytes, "component", fileName, error)) return false;
  for (int i = 0; i < components.n(); ++i) {
    CPhysicsObjectComponent& c = components[i];
    FastString tossName;
    // Reads follow the file's field order, which differs from the member order. The toss name is
    // unpadded here, unlike the definition name.
    if (!readBinary(in, &c.type) || !readBinaryString(in, tossName, false) || !readBinary(in, &c.flags) ||
        !readBinary(in, &c.hitPoints) || !readBinary(in, &c.propertiesIndex) || !readBinary(in, &c.auxIndex) ||
        !readBinary(in, &c.damageStages) || !readBinary(in, &c.gibSetIndex) || !readBinary(in, &c.neighbourCount))
      return cut();
    // The bound keeps the reads below inside the fixed 27-slot neighbours array.
    if (c.neighbourCount < 0 || c.neighbourCount > kMaxComponentNeighbours) {
      error.printf("Physics file '%s': object def '%s' component %d has %d neighbours (at most %d)", fileName,
                   static_cast<const char*>(name), i, c.neighbourCount, kMaxComponentNeighbours);
      return false;
    }
    for (int k = 0; k < c.neighbourCount; ++k)
      if (!readBinary(in, &c.neighbours[k])) return cut();
    if (!tossName.isEmpty()) {
      // Names are filled in as records load, and the file loads its records last to first. So only
      // a record that sits later in the file, or this one, can match. With no owning file, found
      // is -1 and the lookup is fatal.
      const int found = file ? file->findObjectByName(tossName) : -1;
      if (found < 0)
        GTFO("Can't find object def '%s' referenced by object '%s'", static_cast<const char*>(tossName),
             static_cast<const char*>(name));
      c.tossDefinition = &file->definitions[found];
    }
  }
  // Neighbour indices are checked only after every component is read, because a component may name
  // a later one.
  for (int i = 0; i < components.n(); ++i)
    for (int k = 0; k < components[i].neighbourCount; ++k)
      if (!inList(components[i].neighbours[k], components.n())) {
        error.printf("Physics file '%s': object def '%s' component %d names neighbour %d of %d components", fileName,
                     static_cast<const char*>(name), i, components[i].neighbours[k], components.n());
        return false;
      }

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, logicalParts, count, kLogicalPartBytes, "logical part", fileName, error)) return false;
  for (int i = 0; i < logicalParts.n(); ++i) {
    CPhysicsObjectLogicalPart& p = logicalParts[i];
    if (!readBinary(in, &p.type) || !readBinary(in, &p.componentIndex) || !readBinary(in, &p.damageStage) ||
        !readBinary(in, &p.mass))
      return cut();
    // A part that belongs to a component adds its box to that component.
    if (p.type != CPhysicsObjectLogicalPart::kTypeNoComponent && !inList(p.componentIndex, components.n())) {
      error.printf("Physics file '%s': object def '%s' logical part %d names component %d of %d", fileName,
                   static_cast<const char*>(name), i, p.componentIndex, components.n());
      return false;
    }
  }

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, renderParts, count, kRenderPartBytes, "render part", fileName, error)) return false;
  for (int i = 0; i < renderParts.n(); ++i) {
    CPhysicsObjectRenderPart& p = renderParts[i];
    if (!readBinary(in, &p.logicalPartIndex) || !readBinary(in, &p.modelIndex) || !readBinary(in, &p.modelPartIndex))
      return cut();
    // The model part index can be checked only in cache, once the models are loaded.
    if (!inList(p.logicalPartIndex, logicalParts.n()) || !inList(p.modelIndex, file ? file->models.n() : 0)) {
      error.printf("Physics file '%s': object def '%s' render part %d names logical part %d and model %d", fileName,
                   static_cast<const char*>(name), i, p.logicalPartIndex, p.modelIndex);
      return false;
    }
  }

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, collisionParts, count, kCollisionPartBytes, "collision part", fileName, error)) return false;
  for (int i = 0; i < collisionParts.n(); ++i) {
    CPhysicsObjectCollisionPart& p = collisionParts[i];
    // The model index is checked only in setupCollisionParts, and only for convex-hull parts.
    if (!readBinary(in, &p.logicalPartIndex) || !readBinary(in, &p.modelIndex) ||
        !readBinary(in, &p.collisionPartHandle) || !p.info.loadBinary(in))
      return cut();
    if (!inList(p.logicalPartIndex, logicalParts.n())) {
      error.printf("Physics file '%s': object def '%s' collision part %d names logical part %d of %d", fileName,
                   static_cast<const char*>(name), i, p.logicalPartIndex, logicalParts.n());
      return false;
    }
  }

  if (!readBinary(in, &hitPointThreshold) || !readBinary(in, &mass) || !readBinary(in, &gibSelector)) return cut();
  return true;
}

// Also runs when a failed load drops a file that was never cached, so any models fetched by a
// partial cache call are released.
CPhysicsFile::~CPhysicsFile() {
  for (int i = 0; i < models.n(); ++i) {
    CModelCache::removeReference(models[i].model);
    models[i].model = nullptr;
    delete models[i].chunkList;
    models[i].chunkList = nullptr;
  }
}

// The name is copied into a fixed buffer, truncated if too long, and given the ".phys2b" extension
// before the folder check and open. The caller's name, unchanged, becomes the cache key.
bool CPhysicsFile::loadPhys(const char* fileName, String& error, CStrList& warnings) {
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", fileName ? fileName : "");
  changeExtension(file, ".phys2b", int(sizeof file));
  CInStreamFile in;
  if (!isNameInsideFolder(file) || !in.open(kPhysicsDefinitionDirectory, file, eFileModeBinary)) {
    error.printf("Can't open '%s'", file);
    return false;
  }
  name = fileName ? fileName : "";
  return loadBinary(in, error);
}

bool CPhysicsFile::loadBinary(CInStream& in, String& error) {
  const char* fileName = name;
  auto cut = [&] {
    shortRead(in, fileName, error);
    return false;
  };
  uint32_t version = 0;
  if (!readBinary(in, &version)) return cut();
  // The three version words are checked in order: file, base properties, then properties. Any
  // mismatch stops the program.
  if (version != kPhysicsFileVersion)
    GTFO("Incorrect file version %d - current version is %d", int(version), int(kPhysicsFileVersion));
  if (!readBinary(in, &version)) return cut();
  if (version != kPhysPropsBaseBinaryVersion)
    GTFO("Incorrect base properties file version %d - current version is %d", int(version),
         int(kPhysPropsBaseBinaryVersion));
  if (!readBinary(in, &version)) return cut();
  if (version != kPhysPropsBinaryVersion)
    GTFO("Incorrect properties file version %d - current version is %d", int(version), int(kPhysPropsBinaryVersion));
  if (!skipAssetBuildDependencyList(in)) return cut();

  int32_t count = 0;
  if (!readBinary(in, &count)) return cut();
  // A model record is at least a padded empty name: 4 bytes.
  if (!sizeList(in, models, count, kMinModelBytes, "model", fileName, error)) return false;
  for (int i = 0; i < models.n(); ++i)
    if (!readBinaryString(in, models[i].name, true)) return cut();

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, gibSets, count, kMinGibSetBytes, "gib set", fileName, error)) return false;
  for (int i = 0; i < gibSets.n(); ++i) {
    Array<SPhysicsObjectGib>& gibs = gibSets[i].gibs;
    if (!readBinary(in, &count)) return cut();
    if (!sizeList(in, gibs, count, kGibBytes, "gib", fileName, error)) return false;
    for (int k = 0; k < gibs.n(); ++k) {
      if (!readBinary(in, &gibs[k].modelIndex) || !readBinary(in, &gibs[k].modelPartIndex)) return cut();
      if (!inList(gibs[k].modelIndex, models.n())) {
        error.printf("Physics file '%s': gib set %d gib %d names model %d of %d", fileName, i, k, gibs[k].modelIndex,
                     models.n());
        return false;
      }
    }
  }

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, definitions, count, kMinDefinitionBytes, "definition", fileName, error)) return false;
  // Records fill the array from the end, so with 3 records the file's first goes to definitions[2]
  // and its last to definitions[0], the one getPhysicsObjectDefinition returns. file is set first
  // so toss lookups can reach this file.
  for (int i = definitions.n() - 1; i >= 0; --i) {
    definitions[i].file = this;
    if (!definitions[i].loadBinary(in, error)) return false;
  }

  if (!readBinary(in, &count)) return cut();
  if (!sizeList(in, properties, count, kMinPropertiesBytes, "property record", fileName, error)) return false;
  for (int i = 0; i < properties.n(); ++i)
    if (!properties[i].loadBinary(in)) return cut();
  // These checks wait until now because the property records come after the definitions.
  return validate(error);
}

// A definition's properties index must name a real record (-1 is rejected). A component's
// properties and gib set indices may be -1.
bool CPhysicsFile::validate(String& error) const {
  const char* fileName = name;
  for (int d = 0; d < definitions.n(); ++d) {
    const CPhysicsObjectDefinition& def = definitions[d];
    if (!inList(def.propertiesIndex, properties.n())) {
      error.printf("Physics file '%s': object def '%s' properties index %d is past its %d property records", fileName,
                   static_cast<const char*>(def.name), def.propertiesIndex, properties.n());
      return false;
    }
    for (int i = 0; i < def.components.n(); ++i) {
      const CPhysicsObjectComponent& c = def.components[i];
      if (!noneOrInList(c.propertiesIndex, properties.n()) || !noneOrInList(c.gibSetIndex, gibSets.n())) {
        error.printf("Physics file '%s': object def '%s' component %d names property record %d and gib set %d",
                     fileName, static_cast<const char*>(def.name), i, c.propertiesIndex, c.gibSetIndex);
        return false;
      }
    }
  }
  return true;
}

// Among duplicate names, the lowest index wins, which is the later record in file order.
int CPhysicsFile::findObjectByName(const char* objectName) const {
  for (int i = 0; i < definitions.n(); ++i)
    if (definitions[i].name == objectName) return i;
  return -1;
}

bool CPhysicsFile::cache(String& error, CStrList& warnings) {
  for (int i = 0; i < models.n(); ++i) {
    // The new model is taken before the old reference is dropped, so a second cache call swaps
    // references instead of stacking them. On failure the models fetched so far stay, and the
    // destructor releases them.
    CModel* model = CModelCache::load(models[i].name, error, warnings);
    CModelCache::removeReference(models[i].model);
    models[i].model = model;
    if (!model) return false;
  }
  // Model part indices can be checked only once the models are here.
  for (int d = 0; d < definitions.n(); ++d)
    for (int i = 0; i < definitions[d].renderParts.n(); ++i) {
      const CPhysicsObjectRenderPart& p = definitions[d].renderParts[i];
      // Every model is loaded by now, and modelIndex was checked while loading. Render parts are
      // checked against the node count, gibs against the part count.
      if (!inList(p.modelPartIndex, models[p.modelIndex].model->nodeCount())) {
        error.printf("Physics file '%s': object def '%s' render part %d names part %d of model '%s'",
                     static_cast<const char*>(name), static_cast<const char*>(definitions[d].name), i,
                     p.modelPartIndex, static_cast<const char*>(models[p.modelIndex].name));
        return false;
      }
    }
  for (int s = 0; s < gibSets.n(); ++s)
    for (int k = 0; k < gibSets[s].gibs.n(); ++k) {
      const SPhysicsObjectGib& gib = gibSets[s].gibs[k];
      if (!inList(gib.modelPartIndex, models[gib.modelIndex].model->partCount())) {
        error.printf("Physics file '%s': gib set %d gib %d names part %d of model '%s'",
                     static_cast<const char*>(name), s, k, gib.modelPartIndex,
                     static_cast<const char*>(models[gib.modelIndex].name));
        return false;
      }
    }
  // Bounding boxes need the loaded models. Collision setup needs their meshes.
  computeBoundingBoxes();
  if (!setupCollisionParts(error, warnings)) return false;
  for (int s = 0; s < gibSets.n(); ++s)
    for (int k = 0; k < gibSets[s].gibs.n(); ++k) {
      Model& model = models[gibSets[s].gibs[k].modelIndex];
      // Gibs that share a model share one chunk list, built the first time.
      if (model.chunkList) continue;
      model.chunkList = new (std::nothrow) CChunkList;
      if (!model.chunkList) GTFO("Physics object out of memory");
      model.chunkList->setup(model.model);
    }
  for (int i = 0; i < properties.n(); ++i)
    if (!properties[i].cache(error, warnings)) return false;
  return true;
}

// For each definition, every render part's model box and every collision part's placed box is
// added to its logical part, to that part's component unless the type is kTypeNoComponent, and to
// the definition. Definition and component boxes are reset first.
void CPhysicsFile::computeBoundingBoxes() {
  for (int d = 0; d < definitions.n(); ++d) {
    CPhysicsObjectDefinition& def = definitions[d];
    def.boundingBox.setEmpty();
    for (int i = 0; i < def.components.n(); ++i) def.components[i].boundingBox.setEmpty();
    auto addBox = [&](int logicalIndex, const CBoundingBox3D& box, uint32_t flag) {
      CPhysicsObjectLogicalPart& part = def.logicalParts[logicalIndex];
      part.boundingBox.add(box);
      part.flags |= flag;
      if (part.type != CPhysicsObjectLogicalPart::kTypeNoComponent)
        def.components[part.componentIndex].boundingBox.add(box);
      def.boundingBox.add(box);
    };
    for (int i = 0; i < def.renderParts.n(); ++i) {
      const CPhysicsObjectRenderPart& p = def.renderParts[i];
      const CModel* model = models[p.modelIndex].model;
      if (!model) continue;
      addBox(p.logicalPartIndex, model->getPartBoundingBox(p.modelPartIndex), CPhysicsObjectLogicalPart::kHasRenderParts);
    }
    for (int i = 0; i < def.collisionParts.n(); ++i) {
      const SGeomInfo& info = def.collisionParts[i].info;
      CBoundingBox3D local;
      // A box centred on the origin. Size (2, 4, 6) gives min (-1, -2, -3) and max (1, 2, 3).
      local.min = info.size * -0.5f;
      local.max = info.size * 0.5f;
      CXForm x;
      x.identity();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) x.m[r][c] = info.orientation.m[c][r];   // column form to row form
      x.setTrans(info.centre);
      CBoundingBox3D box;
      // Moves the local box by the part's rotation and centre into the definition's space.
      box.setToTransformedBox(local, x);
      addBox(def.collisionParts[i].logicalPartIndex, box, CPhysicsObjectLogicalPart::kHasCollisionParts);
    }
  }
}

// Only convex-hull parts take mesh data. All other geometry types are skipped.
bool CPhysicsFile::setupCollisionParts(String& error, CStrList& warnings) {
  for (int d = 0; d < definitions.n(); ++d)
    for (int i = 0; i < definitions[d].collisionParts.n(); ++i) {
      CPhysicsObjectCollisionPart& part = definitions[d].collisionParts[i];
      if (part.info.type != eGeomTypeConvexHull) continue;
      if (!inList(part.modelIndex, models.n())) {
        error.printf("Invalid model index '%d' for model '%s'.", part.modelIndex,
                     static_cast<const char*>(definitions[d].name));
        return false;
      }
      const CModel* model = models[part.modelIndex].model;
      if (!model) {
        error = "Can't find model";
        return false;
      }
      const int first = model->partCount();
      // Collision handles are numbered after the model's ordinary parts. With 10 parts and 3
      // collision meshes, only handles 10 to 12 pass.
      if (part.collisionPartHandle < first ||
          part.collisionPartHandle >= first + int(model->collisionParts.size())) {
        error.printf("Invalid collision part handle %d for part", part.collisionPartHandle);
        return false;
      }
      const CCollisionMesh* mesh = model->getCollisionPart(part.collisionPartHandle);
      part.info.vertexCount = mesh->vertexCount;
      // The pointers refer to the model's own mesh storage, not copies. Empty meshes give null.
      part.info.vertices = mesh->vertices.empty() ? nullptr : &mesh->vertices[0].x;
      part.info.triangleCount = mesh->triangleCount;
      part.info.indices = mesh->indices.empty() ? nullptr : mesh->indices.data();
    }
  return true;
}

// ---- the cache ------------------------------------------------------------------------

namespace {

// A linear search by name over the filled entries only.
CPhysicsFile* findCached(const char* fileName) {
  for (int i = 0; i < physicsFileCacheCount; ++i)
    if (physicsFileCacheList[i]->name == fileName) return physicsFileCacheList[i];
  return nullptr;
}

}  // namespace

// Returns the cached file if there is one. Otherwise it loads and caches the file, and on any
// failure the unique_ptr deletes it and null comes back with the error set. A full cache is an
// error, not fatal.
CPhysicsFile* getPhysicsFile(const char* fileName, String& error, CStrList& warnings) {
  if (CPhysicsFile* found = findCached(fileName)) return found;
  if (physicsFileCacheCount >= kMaxPhysicsFiles) {
    error.printf("Physics object definition cache is full. (%d definitions).", physicsFileCacheCount);
    return nullptr;
  }
  std::unique_ptr<CPhysicsFile> file(new (std::nothrow) CPhysicsFile);
  if (!file) GTFO("Physics object out of memory");
  if (!file->loadPhys(fileName, error, warnings) || !file->cache(error, warnings)) return nullptr;
  // From here the cache list owns the file, and release only hands the pointer to the caller.
  physicsFileCacheList[physicsFileCacheCount++] = file.get();
  return file.release();
}

CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* fileName, String& error, CStrList& warnings) {
  CPhysicsFile* file = getPhysicsFile(fileName, error, warnings);
  // An empty file gets its own message. A failed load keeps the error that getPhysicsFile set.
  if (!file || file->definitions.n() == 0) {
    if (file) error.printf("Physics file '%s' has no object definitions", fileName);
    return nullptr;
  }
  return &file->definitions[0];
}

// The tag is ignored. The entry name is used directly as the cache key, with no extension change.
void packageHandler_phy2(int32_t, const char* entryName, CInStream& stream) {
  if (findCached(entryName)) return;
  if (physicsFileCacheCount >= kMaxPhysicsFiles)
    GTFO("Physics object definition cache is full. (%d definitions).", physicsFileCacheCount);
  std::unique_ptr<CPhysicsFile> file(new (std::nothrow) CPhysicsFile);
  if (!file) GTFO("Physics object out of memory");
  // Set before loading because loadBinary names the file in its error messages.
  file->name = entryName ? entryName : "";
  String error;
  CStrList warnings;
  if (!file->loadBinary(stream, error)) GTFO("Can't load physics object %s: %s", entryName, static_cast<const char*>(error));
  if (!file->cache(error, warnings))
    GTFO("Can't cache physics object %s: %s", entryName, static_cast<const char*>(error));
  physicsFileCacheList[physicsFileCacheCount++] = file.release();
}

// Any definition or file pointer handed out before this call points into deleted memory
// afterwards.
void resetPhysicsManager() {
  for (int i = 0; i < physicsFileCacheCount; ++i) {
    delete physicsFileCacheList[i];
    physicsFileCacheList[i] = nullptr;
  }
  physicsFileCacheCount = 0;
}
