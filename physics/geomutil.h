#pragma once
// Collision shape descriptions (SGeomInfo) and the geom containers built from
// them (CGeomContainer).
//
// A description is a primitive or a convex hull placed in an owner's model
// space: centre and orientation (columns = the shape's local axes), full
// extents in feet, a surface material and a ground type. A container owns the
// geoms built from one or more descriptions for one body.
//
// Container invariant: either `singleGeom` is set (one unrotated shape), or
// `geoms` holds `geomCount` geoms with their sizes in `sizes` (both may be
// empty). The container owns its geoms; freeMemory and the destructor destroy
// them.
//
// Message buffers: every operation that can fail writes its reason into the
// caller's buffer of `messageSize` bytes, cut to fit and always terminated.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "physics/collision_kernel.h"
#include "physics/mass.h"

class CActor;
class CCollisionInfo;
class CInStream;
class CModel;
class CModelInstance;

enum EGeomType : int32_t {
  eGeomTypeNone = 0,
  eGeomTypeBox = 1,
  eGeomTypeSphere = 2,
  eGeomTypeCapsule = 3,      // axis along local z
  eGeomTypeCylinder = 4,     // axis along local y
  eGeomTypePrimList = 5,     // one primitive per named collision part (container set-up only)
  eGeomTypeConvexHull = 6,
};

inline constexpr int kGeomInfoBinarySize = 72;   // bytes of the file record
inline constexpr float kGeomSkin = 0.025f;       // ft added to every primitive's geom, not to its mass
inline constexpr float kGeomMinSize = 0.5f;      // ft, createGeom's accepted extents (inclusive)
inline constexpr float kGeomMaxSize = 99999.9f;

// Plain record: no constructor; setDefaults gives the defaults.
struct SGeomInfo {
  EGeomType type;            // default none
  CVector centre;            // model space, ft
  CVector size;              // full extents: box sides; sphere diameter in x; capsule diameter x, length z
                             // (caps included); cylinder diameter x and z, length y
  CMatrix orientation;       // model point = orientation * local point
  int32_t groundType;
  EGeomMaterial material;
  // Convex hull only; point into a model's collision part (not owned).
  int32_t vertexCount;
  const float* vertices;     // x, y, z per vertex, 12-byte stride
  int32_t triangleCount;
  const uint16_t* indices;   // three per triangle, counter-clockwise seen from outside

  void setDefaults();
  // True when a shape word is found in the name (case ignored); sets the
  // type and the material from its surface word. No hit leaves it unchanged.
  bool analyzePartName(const char* name);
  // Fits the described shape type to the mesh (vertex stride in bytes).
  bool analyzeMesh(const float* vertices, int vertexCount, int vertexStride, const uint16_t* indices,
                   int triangleCount, char* message, int messageSize);
  // A new geom in `space`, or null with the reason.
  dxGeom* createGeom(dxSpace* space, uint32_t categoryBits, uint32_t collideBits, char* message,
                     int messageSize) const;
  void createTransform(dxGeom* geom) const;         // offset transform: orientation and centre
  void getMass(Mass* mass, float density) const;    // rotated and moved into model space
  // Reads the 72-byte little-endian record; false when it was cut short
  // (the fields read in full are kept).
  bool loadBinary(CInStream& in);
};

// True when the mesh is convex within 0.02 x (1 + largest side) ft.
bool validConvexHull(const float* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                     char* message, int messageSize);

class CGeomContainer {
public:
  static constexpr int kMaxPrimListGeoms = 32;   // work table; 31 shape parts at most

  CGeomContainer() {}
  ~CGeomContainer() { freeMemory(); }
  CGeomContainer(const CGeomContainer&) = delete;
  CGeomContainer& operator=(const CGeomContainer&) = delete;

  void freeMemory();
  // Builds the geoms of `count` descriptions on `body` (may be null) with
  // `totalMass` mass units; `centre` receives where the body origin lies in
  // model space (the centre of mass, or a single description's centre).
  bool setup(int count, const SGeomInfo* infos, dxBody* body, float totalMass, uint32_t categoryBits,
             uint32_t collideBits, CVector& centre, char* message, int messageSize);
  bool setup(CModel* model, dxBody* body, float totalMass, EGeomType type, const CBoundingBox3D& box,
             uint32_t categoryBits, uint32_t collideBits, CVector& centre, char* message, int messageSize);
  bool setup(CModelInstance* instance, dxBody* body, float totalMass, EGeomType type, const CBoundingBox3D& box,
             uint32_t categoryBits, uint32_t collideBits, CVector& centre, char* message, int messageSize);

  // Applied to the single geom, else to every geom of the array in order.
  void setActor(CActor* actor);
  void setMaterial(EGeomMaterial material);
  void enable();
  void disable();
  void setPosition(const CVector& position);
  void setRotation(const CMatrix& rotation);
  void setBody(dxBody* body);
  void setNotifyContext(void* context);
  void setCollideFilterCallback(dxGeomCollideFilter callback);

  // The geom i of the container (0 .. count - 1): the single geom is 0.
  int getGeomCount() const { return singleGeom ? 1 : geomCount; }
  dxGeom* getGeom(int i) const { return singleGeom ? singleGeom : geoms[i]; }

  CVector size = CVector(0, 0, 0);   // the shape's size when there is a single geom
  dxGeom* singleGeom = nullptr;
  int32_t geomCount = 0;
  dxGeom** geoms = nullptr;          // plain heap block
  CVector* sizes = nullptr;          // one per geom of the array

private:
  template <class F>
  void forEach(F&& f);
};

// Tests a game query against one geom posed at position / rotation (three
// rows of four floats); `box` is the geom's bounding box in its own frame.
// True on a hit, which is added to the query.
bool collideGeom(dxGeom* geom, const float* position, const float* rotation, CCollisionInfo& query,
                 const CBoundingBox3D& box);
