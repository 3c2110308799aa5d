#pragma once
// Physics definition files (".phys2b" in the folder "physics", or "phy2"
// package entries): the models a file draws on, its gib sets, its object
// definitions and the property records they point at, kept in a cache of at
// most 256 files until the level unloads.
//
// Loading is checked: counts against the bytes left before a list is sized,
// every index against the list it names, short reads reported with the file
// and byte offset. A file that fails is never cached. The package path stops
// the program on any load failure, the request path returns the error.
//
// Definitions are stored in reverse file order: the last record of the file
// is definition 0. A component's toss definition points into the same file's
// definition array, which is sized once and never moved.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/qlarray.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "physics/geomutil.h"
#include "physics/mass.h"
#include "physics/physics_object_props.h"

class CInStream;
class CModel;
class CChunkList;
class CPhysicsFile;

inline constexpr uint32_t kPhysicsFileVersion = 7;
inline constexpr int kMaxPhysicsFiles = 256;
inline constexpr int kMaxComponentNeighbours = 27;
inline constexpr int kMassBinarySize = 80;
inline constexpr const char kPhysicsDefinitionDirectory[] = "physics";

// Little-endian readers: false on a short read (the value is then left as it was).
bool readBinary(CInStream& in, int32_t* value);
bool readBinary(CInStream& in, uint32_t* value);
bool readBinary(CInStream& in, float* value);
bool readBinary(CInStream& in, Mass* mass);   // the 80-byte record; filler words copied as read
// A NUL-terminated string; `padded` skips filler so that string, NUL and
// filler take a multiple of 4 bytes. False when the stream ends first.
bool readBinaryString(CInStream& in, String& text, bool padded);

struct SPhysicsObjectGib {
  int32_t modelIndex = -1;       // into the file's models
  int32_t modelPartIndex = -1;   // a part of that model
};

class CPhysicsObjectGibSet {
public:
  Array<SPhysicsObjectGib> gibs;
};

class CPhysicsObjectDefinition;

class CPhysicsObjectComponent {
public:
  int getAnchorType() const { return flags & 3; }

  int32_t type = 0;
  CPhysicsObjectDefinition* tossDefinition = nullptr;   // what the component becomes when knocked off
  int32_t flags = 0;                                     // low two bits: anchor type
  CBoundingBox3D boundingBox = {{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent},
                                {-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent}};
  float hitPoints = 0.0f;
  int32_t propertiesIndex = -1;   // the component's own property record
  int32_t auxIndex = -1;          // read by the physics object actor
  int32_t gibSetIndex = -1;
  int32_t damageStages = 1;
  int32_t neighbourCount = 0;
  int32_t neighbours[kMaxComponentNeighbours] = {};
  int32_t status = 0;             // run-time scratch of the actor
};

class CPhysicsObjectLogicalPart {
public:
  static constexpr int32_t kTypeNoComponent = 5;
  static constexpr uint32_t kHasRenderParts = 1, kHasCollisionParts = 2;

  int32_t type = 0;
  int32_t componentIndex = -1;
  int32_t damageStage = -1;
  CBoundingBox3D boundingBox = {{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent},
                                {-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent}};
  Mass mass = {};
  uint32_t flags = 0;
};

class CPhysicsObjectRenderPart {
public:
  int32_t logicalPartIndex = -1;
  int32_t modelIndex = -1;
  int32_t modelPartIndex = -1;
};

class CPhysicsObjectCollisionPart {
public:
  CPhysicsObjectCollisionPart() { info.setDefaults(); }
  SGeomInfo info;
  int32_t logicalPartIndex = -1;
  int32_t modelIndex = -1;
  int32_t collisionPartHandle = -1;   // node handle of one of the model's collision parts
};

class CPhysicsObjectDefinition {
public:
  // Reads one record; false with the error set on a short read or an index
  // outside its list. Fatal (as the file's own checks): a negative properties
  // index, a toss name that no earlier record has.
  bool loadBinary(CInStream& in, String& error);

  FastString name;
  int32_t propertiesIndex = -1;
  Array<CPhysicsObjectComponent> components;
  Array<CPhysicsObjectLogicalPart> logicalParts;
  Array<CPhysicsObjectRenderPart> renderParts;
  Array<CPhysicsObjectCollisionPart> collisionParts;
  CPhysicsFile* file = nullptr;
  CBoundingBox3D boundingBox = {{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent},
                                {-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent}};
  float hitPointThreshold = 0.0f;
  Mass mass = {};
  int32_t gibSelector = -1;
};

class CPhysicsFile {
public:
  struct Model {
    DynamicString name;
    CModel* model = nullptr;           // from the model cache once the file is cached
    CChunkList* chunkList = nullptr;   // only for models a gib uses
  };

  CPhysicsFile() {}
  ~CPhysicsFile();
  CPhysicsFile(const CPhysicsFile&) = delete;
  CPhysicsFile& operator=(const CPhysicsFile&) = delete;

  bool loadPhys(const char* fileName, String& error, CStrList& warnings);
  // Reads the whole file; false with the error (naming the file and the byte
  // offset for a short read). Version mismatches are fatal.
  bool loadBinary(CInStream& in, String& error);
  bool cache(String& error, CStrList& warnings);
  int findObjectByName(const char* objectName) const;   // first match ignoring case, -1 when none
  void computeBoundingBoxes();
  bool setupCollisionParts(String& error, CStrList& warnings);

  FastString name;
  Array<Model> models;
  Array<CPhysicsObjectGibSet> gibSets;
  Array<CPhysicsObjectDefinition> definitions;
  Array<CPhysicsObjectProperties> properties;

private:
  bool validate(String& error) const;   // indices that the whole file must have read first
};

extern CPhysicsFile* physicsFileCacheList[kMaxPhysicsFiles];
extern int physicsFileCacheCount;

// The file's definition 0, or null when the file cannot be had.
CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* fileName, String& error, CStrList& warnings);
CPhysicsFile* getPhysicsFile(const char* fileName, String& error, CStrList& warnings);
// The "phy2" package handler: an entry already cached is left unread; any
// failure stops the program.
void packageHandler_phy2(int32_t tag, const char* entryName, CInStream& stream);
// Destroys every cached file (level unload, cache reset).
void resetPhysicsManager();
