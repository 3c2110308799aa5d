/*
 * Turns collision shape descriptions into engine geoms and masses, and manages the geoms built for
 * one body. A description gets its shape type and surface from a part name, its placement from a
 * fit of that shape to a mesh, or all of it from a binary record. From a description, createGeom
 * builds the geom, createTransform offsets it and getMass gives its mass in model space.
 * CGeomContainer::setup runs these steps for one of two layouts: a single unrotated geom attached
 * directly to the body, or an array of transformed geoms shifted so that the body origin sits at
 * their combined centre of mass. collideGeom tests a game query against one posed geom.
 */
#include "physics/geomutil.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/scratch_memory.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/physics_object_def.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "render/model.h"
#include "render/model_instance.h"

namespace {

void putMessage(char* message, int messageSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
void putMessage(char* message, int messageSize, const char* format, ...) {
  // A null or empty buffer means the caller wants no reason. vsnprintf cuts the text to fit and
  // terminates it.
  if (!message || messageSize <= 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, size_t(messageSize), format, args);
  va_end(args);
}

CVector vertexAt(const float* vertices, int stride, int i) {
  // The stride is counted in bytes, so the step is taken on a char pointer with a size_t product.
  const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(vertices) + size_t(i) * size_t(stride));
  return CVector(p[0], p[1], p[2]);
}

// Because the columns of an orientation are the shape's local axes, this returns local axis c in
// model space.
CVector column(const CMatrix& m, int c) { return CVector(m.m[0][c], m.m[1][c], m.m[2][c]); }

void setColumns(CMatrix& m, const CVector& x, const CVector& y, const CVector& z) {
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = x[r];
    m.m[r][1] = y[r];
    m.m[r][2] = z[r];
  }
}

// The engine's rotation layout is three rows of four floats. The fourth float of each row is set
// to zero.
void widen(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

CMatrix identityMatrix() {
  CMatrix m;
  m.identity();
  return m;
}

// The vertices minus the centre, in a block the caller frees; null when the
// block cannot be had.
float* centredCopy(const float* vertices, int vertexCount, const CVector& centre) {
  // Reads the input as packed x, y, z triples, whatever stride the mesh was given with. The
  // nothrow form yields null instead of throwing.
  float* copy = new (std::nothrow) float[size_t(vertexCount) * 3 + 1];
  if (!copy) return nullptr;
  for (int i = 0; i < vertexCount; ++i) {
    copy[3 * i + 0] = vertices[3 * i + 0] - centre.x;
    copy[3 * i + 1] = vertices[3 * i + 1] - centre.y;
    copy[3 * i + 2] = vertices[3 * i + 2] - centre.z;
  }
  return copy;
}

}  // namespace

// ---- descriptions -------------------------------------------------------------

void SGeomInfo::setDefaults() {
  type = eGeomTypeNone;
  centre.zero();
  size.zero();
  orientation.identity();
  groundType = 0;
  material = 0;
  vertexCount = 0;
  vertices = nullptr;
  triangleCount = 0;
  indices = nullptr;
}

bool SGeomInfo::analyzePartName(const char* name) {
  if (!name) return false;
  static const struct {
    const char* words[2];
    EGeomType type;
  } kShapes[] = {
      {{"_BOX", ".BOX"}, eGeomTypeBox},
      {{"_SPHERE", ".SPHERE"}, eGeomTypeSphere},
      {{"_CYLINDER", ".CYLINDER"}, eGeomTypeCylinder},
      {{"_CAPSULE", ".CAPSULE"}, eGeomTypeCapsule},
      {{"_CONVEX", ".CONVEX"}, eGeomTypeConvexHull},
  };
  static const struct {
    const char* word;
    EGeomMaterial material;
  } kSurfaces[] = {{"_SLICK", 4}, {"_STICKY", 2}, {"_STONE", 14}};

  // Shapes are tried in table order, so a name that carries two shape words takes the first
  // listed: "WING_BOX_SPHERE" becomes a box.
  for (const auto& shape : kShapes) {
    if (!stristr(name, shape.words[0]) && !stristr(name, shape.words[1])) continue;
    type = shape.type;
    // On a shape hit the material is cleared, then it takes the first surface word found. The
    // material is left at 0 when no surface word is present.
    material = 0;
    for (const auto& surface : kSurfaces)
      if (stristr(name, surface.word)) {
        material = surface.material;
        break;
      }
    return true;
  }
  return false;
}

bool SGeomInfo::analyzeMesh(const float* meshVertices, int meshVertexCount, int vertexStride,
                            const uint16_t* meshIndices, int meshTriangleCount, char* message, int messageSize) {
  // A hull keeps the mesh by pointer, so the mesh must outlive the description. The centre is the
  // centre of mass at unit mass. Each size axis is twice the farthest vertex distance from that
  // centre: vertices at x = -1 and 3 about centre x 1 give size.x 4.
  if (type == eGeomTypeConvexHull) {
    vertexCount = meshVertexCount;
    vertices = meshVertices;
    triangleCount = meshTriangleCount;
    indices = meshIndices;
    Mass m;
    MassSetConvexTotal(&m, 1.0f, meshVertices, meshVertexCount, meshIndices, meshTriangleCount);
    centre.set(m.c[0], m.c[1], m.c[2]);
    size.zero();
    for (int i = 0; i < meshVertexCount; ++i) {
      const CVector d = vertexAt(meshVertices, 12, i) - centre;
      for (int a = 0; a < 3; ++a) size[a] = std::fmax(size[a], std::fabs(d[a]));
    }
    size *= 2.0f;
    orientation.identity();
    return true;
  }

  // Box fit: the face directions met at vertex 0.
  CVector directions[3];
  int directionCount = 0;
  // Only triangles that touch vertex 0 are used. For a box, these lie on the three faces that meet
  // at that corner.
  for (int t = 0; t < meshTriangleCount; ++t) {
    const uint16_t* tri = meshIndices + 3 * t;
    if (tri[0] != 0 && tri[1] != 0 && tri[2] != 0) continue;
    if (tri[0] >= meshVertexCount || tri[1] >= meshVertexCount || tri[2] >= meshVertexCount) continue;
    const CVector p0 = vertexAt(meshVertices, vertexStride, tri[0]);
    const CVector p1 = vertexAt(meshVertices, vertexStride, tri[1]);
    const CVector p2 = vertexAt(meshVertices, vertexStride, tri[2]);
    // Normals whose |dot| exceeds 0.99 (within about 8 degrees) count as one direction. Any pair
    // with |dot| in (0.1, 0.99] rejects the mesh.
    CVector d = crossProduct(p1 - p0, p2 - p1);
    d.normalize();
    bool known = false;
    for (int k = 0; k < directionCount; ++k) {
      const float dot = std::fabs(d * directions[k]);
      if (dot > 0.99f) {
        known = true;
        break;
      }
      if (dot > 0.1f) {
        putMessage(message, messageSize,
                   "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel.");
        return false;
      }
    }
    if (known) continue;
    // A fourth distinct direction means that more than three face orientations meet at the corner.
    if (directionCount == 3) {
      putMessage(message, messageSize, "Mesh isn't a simple box");
      return false;
    }
    directions[directionCount++] = d;
  }
  // Fewer than three directions, as with a flat mesh, leave no frame to build.
  if (directionCount < 3) {
    putMessage(message, messageSize, "Mesh isn't a simple box, it's probably a degenerate plane");
    return false;
  }
  // x is the first normal and z is its cross with the second. y = z × x completes a right-handed
  // orthonormal frame even if the second normal was slightly off perpendicular.
  CVector z = crossProduct(directions[0], directions[1]);
  z.normalize();
  CVector y = crossProduct(z, directions[0]);
  y.normalize();
  const CVector x = directions[0];
  setColumns(orientation, x, y, z);

  // Each vertex is projected onto the local axes to find the local bounds.
  CVector lo(1e37f, 1e37f, 1e37f), hi(-1e37f, -1e37f, -1e37f);
  for (int i = 0; i < meshVertexCount; ++i) {
    const CVector v = vertexAt(meshVertices, vertexStride, i);
    const CVector local(v * x, v * y, v * z);
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::fmin(lo[a], local[a]);
      hi[a] = std::fmax(hi[a], local[a]);
    }
  }
  // The mid-point of the local bounds is mapped back to model space through the orientation. Sides
  // below kGeomMinSize are raised to it, so a thin side still passes createGeom.
  centre = orientation.xformB2I((lo + hi) * 0.5f);
  for (int a = 0; a < 3; ++a) size[a] = std::fmax(hi[a] - lo[a], kGeomMinSize);

  const CVector ox = column(orientation, 0), oy = column(orientation, 1), oz = column(orientation, 2);
  switch (type) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
      return true;
    case eGeomTypeCapsule:
      // The longest side becomes local z; ties go to the later axis.
      if (size.x > size.y && size.x > size.z) {
        // Columns (z, -y, x) keep the frame right-handed while the old x axis becomes z: size (6,
        // 2, 2) becomes (2, 2, 6).
        setColumns(orientation, oz, -oy, ox);
        std::swap(size.x, size.z);
      } else if (size.y > size.z) {
        // Columns (-x, z, y) move the old y axis into z, with one negation to keep the handedness.
        setColumns(orientation, -ox, oz, oy);
        std::swap(size.y, size.z);
      }
      return true;
    case eGeomTypeCylinder: {
      // The two closest sides are the diameter; the third axis becomes local y.
      const float dxy = std::fabs(size.x - size.y), dxz = std::fabs(size.x - size.z),
                  dyz = std::fabs(size.y - size.z);
      // Example: size (2, 2.1, 8) gives dxy 0.1 as the smallest, so the diameter is 2.1, the old z
      // axis becomes local y, and the result is (2.1, 8, 2.1).
      if (dxy < dxz && dxy < dyz) {
        const float d = std::fmax(size.x, size.y);
        setColumns(orientation, -ox, oz, oy);
        size.set(d, size.z, d);
      } else if (dxz < dxy && dxz < dyz) {
        const float d = std::fmax(size.x, size.z);
        size.x = size.z = d;
      } else if (dyz < dxy && dyz < dxz) {
        const float d = std::fmax(size.y, size.z);
        // Columns (y, x, -z) put the old x axis in local y and stay right-handed.
        setColumns(orientation, oy, ox, -oz);
        size.set(d, size.x, d);
      } else {
        // This is reached on any tie with no strictly smallest difference. A cube ties, and so
        // does (2, 3, 4), where dxy = dyz = 1.
        putMessage(message, messageSize,
                   "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)");
        return false;
      }
      return true;
    }
    default:
      putMessage(message, messageSize, "BUG: bogus shape.");
      return false;
  }
}

bool validConvexHull(const float* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                     char* message, int messageSize) {
  CBoundingBox3D box;
  box.setEmpty();
  // The stride is fixed at 12 bytes here.
  for (int i = 0; i < vertexCount; ++i) box.add(vertexAt(vertices, 12, i));
  float largest = 0.0f;
  for (int a = 0; a < 3 && vertexCount > 0; ++a) largest = std::fmax(largest, box.max[a] - box.min[a]);
  // The tolerance scales with the largest bounding-box side: a 10 ft hull allows 0.02 × 11 = 0.22
  // ft. An empty vertex list leaves 0.02.
  const float limit = 0.02f * (1.0f + largest);
  for (int t = 0; t < triangleCount; ++t) {
    const uint16_t* tri = indices + 3 * t;
    // Indices are checked before any vertex of the triangle is read.
    if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) {
      putMessage(message, messageSize, "Collision part is not convex.  Triangle %d names vertex past %d", t,
                 vertexCount);
      return false;
    }
    const CVector p0 = vertexAt(vertices, 12, tri[0]);
    const CVector p1 = vertexAt(vertices, 12, tri[1]);
    const CVector p2 = vertexAt(vertices, 12, tri[2]);
    CVector n = crossProduct(p1 - p0, p2 - p1);
    n.normalize();
    // Each vertex must lie no farther than the limit outside this triangle's plane. The outward
    // side follows from the counter-clockwise winding.
    const float base = n * p0;
    for (int j = 0; j < vertexCount; ++j) {
      const float h = n * vertexAt(vertices, 12, j) - base;
      if (h > limit) {
        putMessage(message, messageSize,
                   "Collision part is not convex.  Vertex %d is %g ft out of spec.  Allowable limit is %gft", j,
                   double(h), double(limit));
        return false;
      }
    }
  }
  return true;
}

dxGeom* SGeomInfo::createGeom(dxSpace* space, uint32_t categoryBits, uint32_t collideBits, char* message,
                              int messageSize) const {
  if (type != eGeomTypeConvexHull) {
    for (int a = 0; a < 3; ++a)
      if (!(size[a] >= kGeomMinSize && size[a] <= kGeomMaxSize)) {
        putMessage(message, messageSize, "Invalid size: %g,%g,%g", double(size.x), double(size.y), double(size.z));
        return nullptr;
      }
  }
  dxGeom* geom = nullptr;
  switch (type) {
    case eGeomTypeSphere:
      // kGeomSkin enlarges only the geom. getMass works from the bare size.
      geom = CreateSphere(space, 0.5f * size.x + kGeomSkin);
      break;
    case eGeomTypeCapsule: {
      // Example: size (1, 1, 3) gives r 0.525 and l 3.025 - 1 = 2.025, and both must reach 0.5.
      const float r = 0.5f * size.x + kGeomSkin, l = (size.z + kGeomSkin) - size.x;
      if (r < 0.5f || l < 0.5f) {
        putMessage(message, messageSize, "Invalid bounding box for capsule: X:%f Y:%f Z:%f", double(size.x),
                   double(size.y), double(size.z));
        return nullptr;
      }
      geom = CreateCapsule(space, r, l);
      break;
    }
    case eGeomTypeCylinder:
      geom = CreateCylinder(space, 0.5f * size.x + kGeomSkin, size.y + kGeomSkin);
      break;
    case eGeomTypeConvexHull: {
      if (!vertices || !indices || vertexCount <= 0 || triangleCount <= 0) {
        putMessage(message, messageSize, "Convex hull has no mesh");
        return nullptr;
      }
      if (!validConvexHull(vertices, vertexCount, indices, triangleCount, message, messageSize)) return nullptr;
      // The geom is built about the hull's centre of mass. createTransform places it back at
      // centre when the container uses a transform.
      float* copy = centredCopy(vertices, vertexCount, centre);
      if (!copy) {
        putMessage(message, messageSize, "Out of memory for convex hull");
        return nullptr;
      }
      char hullMessage[128] = {};
      bool failed = false;
      geom = CreateConvex(space, copy, vertexCount, indices, triangleCount, hullMessage, &failed);
      delete[] copy;
      // Either the failure flag or a null geom counts as failure, and the engine's text becomes
      // the reason.
      if (failed || !geom) {
        putMessage(message, messageSize, "%s", hullMessage);
        GeomDestroy(geom);
        return nullptr;
      }
      break;
    }
    default:
      // Box, and also any other type, including none, gets a box.
      geom = CreateBox(space, size.x + kGeomSkin, size.y + kGeomSkin, size.z + kGeomSkin);
      break;
  }
  // Every created kind gets the same material, ground type and collision bits.
  GeomSetMaterial(geom, material);
  GeomSetGroundType(geom, groundType);
  GeomSetCategoryBits(geom, categoryBits);
  GeomSetCollideBits(geom, collideBits);
  return geom;
}

void SGeomInfo::createTransform(dxGeom* geom) const {
  // The offset places the geom at centre, turned by orientation, relative to its body. The fourth
  // position float is zero padding.
  SGeomTransform* transform = CreateGeomTransform();
  widen(orientation, transform->localRotation);
  transform->localPosition[0] = centre.x;
  transform->localPosition[1] = centre.y;
  transform->localPosition[2] = centre.z;
  transform->localPosition[3] = 0.0f;
  GeomSetTransform(geom, transform);
}

void SGeomInfo::getMass(Mass* mass, float density) const {
  switch (type) {
    case eGeomTypeSphere:
      MassSetSphere(mass, density, 0.5f * size.x);
      break;
    case eGeomTypeCapsule:
      // The length excludes the caps: size (1, 1, 3) gives radius 0.5 and length 2.
      MassSetCapsule(mass, density, 3, 0.5f * size.x, size.z - size.x);
      break;
    case eGeomTypeCylinder:
      MassSetCylinder(mass, density, 2, 0.5f * size.x, size.y);
      break;
    case eGeomTypeConvexHull: {
      // Hull mass comes from the model-space vertices, which are already placed. The centre is
      // cleared and reapplied through MassTranslate, and no rotation follows.
      MassSetConvex(mass, density, vertices, vertexCount, indices, triangleCount);
      const float c[3] = {mass->c[0], mass->c[1], mass->c[2]};
      mass->c[0] = mass->c[1] = mass->c[2] = 0.0f;
      MassTranslate(mass, c[0], c[1], c[2]);
      return;
    }
    default:
      MassSetBox(mass, density, size.x, size.y, size.z);
      break;
  }
  float R[12];
  // Primitive masses are built about their own centre, then rotated into the description's
  // orientation and moved to centre.
  widen(orientation, R);
  MassRotate(mass, R);
  MassTranslate(mass, centre.x, centre.y, centre.z);
}

bool SGeomInfo::loadBinary(CInStream& in) {
  // Reads in field order, with orientation row by row. The hull pointers and counts are not read
  // and keep their values.
  int32_t value = 0;
  if (!readBinary(in, &value)) return false;
  type = EGeomType(value);
  for (int a = 0; a < 3; ++a)
    if (!readBinary(in, &centre[a])) return false;
  for (int a = 0; a < 3; ++a)
    if (!readBinary(in, &size[a])) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!readBinary(in, &orientation.m[r][c])) return false;
  if (!readBinary(in, &groundType)) return false;
  if (!readBinary(in, &material)) return false;
  return true;
}

// ---- containers ---------------------------------------------------------------

void CGeomContainer::freeMemory() {
  // The geoms pointer is checked, so a null array is skipped whatever the count. size is not
  // reset.
  for (int i = 0; i < geomCount && geoms; ++i) GeomDestroy(geoms[i]);
  geomCount = 0;
  delete[] geoms;
  geoms = nullptr;
  GeomDestroy(singleGeom);
  singleGeom = nullptr;
  delete[] sizes;
  sizes = nullptr;
}

bool CGeomContainer::setup(int count, const SGeomInfo* infos, dxBody* body, float totalMass, uint32_t categoryBits,
                           uint32_t collideBits, CVector& centre, char* message, int messageSize) {
  // Earlier geoms are always destroyed first. Every failure path also calls freeMemory, so a
  // failed setup leaves the container empty.
  freeMemory();
  centre.zero();
  if (count < 1) {
    putMessage(message, messageSize, "Must have at least one geom");
    return false;
  }
  dxSpace* space = gPhysics->mainSpace;
  Mass mass;
  // The single-geom path needs an orientation within 0.001 of identity, because the geom is
  // attached to the body with no offset transform. The description's centre becomes the body
  // origin.
  if (count == 1 && infos[0].orientation.isEqualToWithinTolerance(identityMatrix(), 0.001f)) {
    singleGeom = infos[0].createGeom(space, categoryBits, collideBits, message, messageSize);
    if (!singleGeom) {
      freeMemory();
      return false;
    }
    infos[0].getMass(&mass, 1.0f);
    GeomSetBody(singleGeom, body);
    centre = infos[0].centre;
    size = infos[0].size;
  } else {
    geomCount = count;
    geoms = new (std::nothrow) dxGeom*[size_t(count)];
    sizes = new (std::nothrow) CVector[size_t(count)];
    // Running out of memory here ends the program instead of returning false.
    if (!geoms || !sizes) GTFO("CGeomContainer::setup - Out of memory");
    // The null fill lets freeMemory destroy a partly built array after a failure.
    for (int i = 0; i < count; ++i) geoms[i] = nullptr;
    MassSetZero(&mass);
    for (int i = 0; i < count; ++i) {
      geoms[i] = infos[i].createGeom(space, categoryBits, collideBits, message, messageSize);
      if (!geoms[i]) {
        freeMemory();
        return false;
      }
      infos[i].createTransform(geoms[i]);
      GeomSetBody(geoms[i], body);
      Mass part;
      infos[i].getMass(&part, 1.0f);
      // Parts are summed at unit density, so their masses weigh by volume.
      MassAdd(&mass, &part);
      sizes[i] = infos[i].size;
    }
    // The combined centre of mass becomes the body origin. Equal parts at z 0 and 2 give a centre
    // at z 1 and offsets of -1 and 1.
    centre.set(mass.c[0], mass.c[1], mass.c[2]);
    for (int i = 0; i < count; ++i) {
      const float* p = GeomGetTransformPosition(geoms[i]);
      GeomSetTransformPosition(geoms[i], p[0] - centre.x, p[1] - centre.y, p[2] - centre.z);
    }
  }
  if (body) {
    // The mass is moved so its centre sits at the body origin, then scaled to totalMass. Without a
    // body, only the geoms are built.
    MassTranslate(&mass, -centre.x, -centre.y, -centre.z);
    MassAdjust(&mass, totalMass);
    BodySetMass(body, &mass);
  }
  return true;
}

bool CGeomContainer::setup(CModel* model, dxBody* body, float totalMass, EGeomType type, const CBoundingBox3D& box,
                           uint32_t categoryBits, uint32_t collideBits, CVector& centre, char* message,
                           int messageSize) {
  freeMemory();
  centre.zero();
  switch (type) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
    case eGeomTypeCapsule:
    case eGeomTypeCylinder: {
      SGeomInfo info;
      info.setDefaults();
      info.type = type;
      // Primitives are fitted to the box with identity orientation from setDefaults, so the
      // single-geom path is taken.
      info.centre = box.center();
      info.size = box.max - box.min;
      return setup(1, &info, body, totalMass, categoryBits, collideBits, centre, message, messageSize);
    }
    case eGeomTypeConvexHull: {
      if (!model) {
        putMessage(message, messageSize, "Model required for eGeomTypeConvexHull");
        return false;
      }
      // Both the part count and the parts list must report exactly one part.
      if (model->collisionPartCount != 1 || model->collisionParts.size() != 1) {
        putMessage(message, messageSize, "Can't find single collision part for convex hull");
        return false;
      }
      const CCollisionMesh* part = model->getCollisionPartByIndex(0);
      const float* vertices = part->vertices.empty() ? nullptr : &part->vertices[0].x;
      const uint16_t* indices = part->indices.empty() ? nullptr : part->indices.data();
      if (!vertices || !indices ||
          !validConvexHull(vertices, part->vertexCount, indices, part->triangleCount, message, messageSize))
        return false;
      Mass mass;
      // This path bypasses createGeom: the mass uses totalMass directly and the geom gets no
      // material or ground type.
      MassSetConvexTotal(&mass, totalMass, vertices, part->vertexCount, indices, part->triangleCount);
      centre.set(mass.c[0], mass.c[1], mass.c[2]);
      float* copy = centredCopy(vertices, part->vertexCount, centre);
      if (!copy) {
        putMessage(message, messageSize, "Out of memory for convex hull");
        return false;
      }
      char hullMessage[128] = {};
      bool failed = false;
      singleGeom =
          CreateConvex(gPhysics->mainSpace, copy, part->vertexCount, indices, part->triangleCount, hullMessage, &failed);
      delete[] copy;
      if (failed || !singleGeom) {
        putMessage(message, messageSize, "%s", hullMessage);
        freeMemory();
        return false;
      }
      GeomSetBody(singleGeom, body);
      if (body) BodySetMass(body, &mass);
      GeomSetCategoryBits(singleGeom, categoryBits);
      GeomSetCollideBits(singleGeom, collideBits);
      return true;
    }
    case eGeomTypePrimList: {
      if (!model) {
        putMessage(message, messageSize, "Model required for eGeomTypePrimList");
        return false;
      }
      SGeomInfo work[kMaxPrimListGeoms];
      for (SGeomInfo& info : work) info.setDefaults();
      int filled = 0;
      const int parts = int(model->collisionParts.size());
      for (int i = 0; i < parts; ++i) {
        // Part names are looked up at partCount() + i.
        const char* name = model->partName(model->partCount() + i);
        // Parts with no shape word are skipped. The same slot is reused, since a miss leaves it
        // unchanged.
        if (!work[filled].analyzePartName(name)) continue;
        const CCollisionMesh* part = model->getCollisionPartByIndex(i);
        const float* vertices = part->vertices.empty() ? nullptr : &part->vertices[0].x;
        char inner[136] = {};
        if (!work[filled].analyzeMesh(vertices, part->vertexCount, 12, part->indices.data(), part->triangleCount,
                                      inner, int(sizeof(inner)))) {
          putMessage(message, messageSize, "Error with part '%s'.  %s", name, inner);
          return false;
        }
        work[filled].groundType = part->surface;
        // Filling the last slot fails, so at most kMaxPrimListGeoms - 1 shapes are accepted.
        if (++filled == kMaxPrimListGeoms) {
          putMessage(message, messageSize, "Too many geoms");
          return false;
        }
      }
      // A model with no shape parts gives count 0, which setup rejects.
      return setup(filled, work, body, totalMass, categoryBits, collideBits, centre, message, messageSize);
    }
    default:
      // Other types, such as none, succeed with no geoms built.
      return true;
  }
}

bool CGeomContainer::setup(CModelInstance* instance, dxBody* body, float totalMass, EGeomType type,
                           const CBoundingBox3D& box, uint32_t categoryBits, uint32_t collideBits, CVector& centre,
                           char* message, int messageSize) {
  return setup(instance ? instance->getModelPtr() : nullptr, body, totalMass, type, box, categoryBits, collideBits,
               centre, message, messageSize);
}

template <class F>
void CGeomContainer::forEach(F&& f) {
  // The single geom takes precedence over the array.
  if (singleGeom) {
    f(singleGeom);
    return;
  }
  for (int i = 0; i < geomCount; ++i) f(geoms[i]);
}

void CGeomContainer::setActor(CActor* actor) {
  forEach([&](dxGeom* g) { GeomSetActor(g, actor); });
}
void CGeomContainer::setMaterial(EGeomMaterial material) {
  forEach([&](dxGeom* g) { GeomSetMaterial(g, material); });
}
void CGeomContainer::enable() {
  forEach([](dxGeom* g) { GeomEnable(g); });
}
void CGeomContainer::disable() {
  forEach([](dxGeom* g) { GeomDisable(g); });
}
void CGeomContainer::setPosition(const CVector& position) {
  forEach([&](dxGeom* g) { GeomSetPosition(g, position.x, position.y, position.z); });
}
void CGeomContainer::setRotation(const CMatrix& rotation) {
  float R[12];
  // The rotation is widened once and shared by every geom.
  widen(rotation, R);
  forEach([&](dxGeom* g) { GeomSetRotation(g, R); });
}
void CGeomContainer::setBody(dxBody* body) {
  forEach([&](dxGeom* g) { GeomSetBody(g, body); });
}
void CGeomContainer::setNotifyContext(void* context) {
  forEach([&](dxGeom* g) { GeomSetNotifyContext(g, context); });
}
void CGeomContainer::setCollideFilterCallback(dxGeomCollideFilter callback) {
  forEach([&](dxGeom* g) { GeomSetCollideFilterCallback(g, callback); });
}

// ---- queries against one geom --------------------------------------------------

bool collideGeom(dxGeom* geom, const float* position, const float* rotation, CCollisionInfo& query,
                 const CBoundingBox3D& box) {
  CMatrix R;
  // rotation is read as three rows of four floats, with each row's fourth float ignored.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R.m[r][c] = rotation[4 * r + c];
  const CVector at(position[0], position[1], position[2]);

  void* block = pushScratchMemory(int(sizeof(CCollisionInfo)));
  CScratchLocalCleanupHelper<CCollisionInfo> local(new (block) CCollisionInfo);
  // instance fills the scratch copy from the query at this pose, and instanceRestore carries a hit
  // back into the query.
  query.instance(at, R, local.get());

  bool hit = false;
  // Only rays against a convex geom test the real hull. Every other query tests the bounding box.
  if (query.getPrimitiveType() == kCollisionRay && GeomGetClass(geom) == dConvexClass) {
    const float* vertices = nullptr;
    const uint8_t* faces = nullptr;
    const SCollisionConvexHullEdge* edges = nullptr;
    const float* centre = nullptr;
    int vertexCount = 0, faceCount = 0, edgeCount = 0;
    GeomConvexGetParamsLocal(geom, &vertices, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    // If the geom yields any empty hull parameter, there is no hit.
    if (vertices && vertexCount && faces && faceCount && edges && edgeCount && centre) {
      SCollisionConvexHull hull;
      hull.constructorConvexHull();
      hull.setupConvexHull(CVector(centre[0], centre[1], centre[2]),
                           reinterpret_cast<CVector*>(const_cast<float*>(vertices)), vertexCount, faces, faceCount,
                           edges, edgeCount);
      hit = local->rayIntersectConvexHull(local->getRay(), hull);
      hull.destructorConvexHull();
    }
  } else {
    hit = local->intersectBox(box);
  }
  if (hit) query.instanceRestore(at, R, *local.get());
  return hit;
}
