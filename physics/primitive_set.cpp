/*
 * Collides moving geoms with the static world set by running a bounding-volume-tree query shaped
 * like the geom and turning the results into contacts. Each Set collider first calls
 * checkTunneling, which casts a ray along the geom's last step and, on a hit, pulls the body back
 * and records the corrected position, hit normal and a half-size depth in STunnelingData. The
 * collider then sets up its shape query on the same CCollisionInfo. createContactList runs that
 * query, fixes opposed normals, appends the tunnelling contact and writes at most twelve strided
 * contacts. Room-part ignore flags go through bvt_setRoomPartFlagsToIgnore before each tree query.
 */
#include "physics/primitive_set.h"

#include <bit>
#include <cmath>
#include <new>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/rigid_body.h"

dxGeom* odeSetID = nullptr;

// Box example: lengths 2, 4 and 1 give a least side of 1 and a size of 0.5. A cylinder with radius
// 0.5 and length 0.3 gives 0.3 only when cylinderLength is set, and 0.5 otherwise.
float geomTunnelSize(const dxGeom* g, bool cylinderLength, float other) {
  switch (g->classNumber) {
    case dSphereClass: return GeomSphereGetRadius(g);
    case dBoxClass: {
      float s[4];
      GeomBoxGetLengths(g, s);
      float m = s[0] < s[1] ? s[0] : s[1];
      return 0.5f * (m < s[2] ? m : s[2]);
    }
    case dCapsuleClass: {
      float r, l;
      GeomCapsuleGetParams(g, &r, &l);
      return r;
    }
    case dCylinderClass: {
      float r, l;
      GeomCylinderGetParams(g, &r, &l, nullptr);
      return cylinderLength && l < r ? l : r;
    }
    case dConvexClass: return GeomConvexMinDistOut(g);
    default: return other;
  }
}

namespace {

// Capacity of the result list handed to each tree query, and the most contacts createContactList
// ever writes.
constexpr int kSetResults = 12;
// The set's box spans this half-size on every axis around the origin, so the broad phase pairs it
// with any geom inside that range.
constexpr float kSetHalfSize = 999999.0f;

// Picks the purpose index from a single collide bit. It is used both for the query purpose and to
// index the ignore table.
int purposeOf(const dxGeom* g) { return (g->collideBits & 0x20000) ? 10 : 11; }

// forTriList is passed on as cylinderLength, so only cylinders give a different size in the two
// uses.
float shapeSize(const dxGeom* g, bool forTriList) {
  return geomTunnelSize(g, forTriList, -1.0f);   // no size: never checked, never listed
}

// Runs one world query for `geom`, set up by `setup` after the tunnelling check.
template <typename Setup>
int worldQuery(dxGeom* geom, dxGeom* set, float size, ContactGeom* contacts, int stride, Setup setup) {
  SCollisionResult results[kSetResults];
  CCollisionInfo info;
  STunnelingData data;
  // Tunnelling runs before setup, so when the body is pulled back, the shape query built in setup
  // reads the corrected geom position.
  checkTunneling(&info, geom, size, data);
  setup(info);
  int n = createContactList(&info, results, geom, set, contacts, stride, 0, data);
  // Contacts are already copied into the caller's array here, so resetting the info loses nothing.
  info.setDefaults();
  return n;
}

CVector vec(const float* p) { return CVector(p[0], p[1], p[2]); }

}  // namespace

dxSet::dxSet(dxSpace* space) : dxGeom(space, 0) { classNumber = dSetClass; }

void dxSet::computeAABB() {
  for (int i = 0; i < 3; ++i) {
    aabb[2 * i] = -kSetHalfSize;
    aabb[2 * i + 1] = kSetHalfSize;
  }
}

// The object is placement-constructed in ourMalloc2 memory, and null is returned when allocation
// fails. Its box is filled at once rather than waiting for a move.
dxGeom* CreateSet(dxSpace* space) {
  void* mem = ourMalloc2(sizeof(dxSet));
  if (!mem) return nullptr;
  auto* s = new (mem) dxSet(space);
  s->computeAABB();
  return s;
}

// Returns 1 (no check) when the geom has no body, the body is low fidelity, the size is negative
// or the geom did not move. Sizes of at least 0.1 are also skipped when the step is within 0.9 of
// the size. For size 0.5 the limit is 0.2025 squared: a step of 0.4 (0.16) is skipped, while a
// step of 0.5 (0.25) is checked. Sizes under 0.1 are checked on any movement.
int checkTunnelingTrivialReject(dxGeom* g, float size) {
  if (!g->body) return 1;
  if (g->body->fidelity == eSimFidelityLow) return 1;
  if (size < 0.0f) return 1;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = g->position[i] - g->previousPosition[i];
  const float moved2 = dDot(d, d);
  if (moved2 == 0.0f) return 1;
  if (size >= 0.1f && moved2 <= (0.9f * size) * (0.9f * size)) return 1;
  return 0;
}

void tunnelMoveBody(dxGeom* geom, const float* delta) {
  dxBody* body = geom->body;
  // The body's own position moves once, whatever number of geoms share it.
  for (int i = 0; i < 3; ++i) body->position[i] += delta[i];
  // Every geom on the body, `geom` included, shifts its box. Convex hulls also shift their cached
  // world centre and vertices, so later hull tests see the pulled-back pose.
  for (dxGeom* g = body->firstGeom; g; g = g->bodyNext) {
    // The box holds min/max pairs per axis, so i / 2 picks the axis: index 3 is the y maximum and
    // takes delta[1].
    for (int i = 0; i < 6; ++i) g->aabb[i] += delta[i / 2];
    if (g->classNumber == dConvexClass) {
      auto* h = static_cast<dxConvex*>(g);
      for (int i = 0; i < 3; ++i) h->worldCentre[i] += delta[i];
      for (int v = 0; v < h->vertexCount; ++v)
        for (int i = 0; i < 3; ++i) h->worldVertices[3 * v + i] += delta[i];
    }
    // A geom with an offset keeps its own final position; the others share the body's.
    if (g->position != body->position)
      for (int i = 0; i < 3; ++i) g->position[i] += delta[i];
  }
}

// On a hit, the body ends up along the ray from prev at the hit distance minus half the size minus
// 0.02, never before prev. data.state stays 0 when there is no check or no hit.
void checkTunneling(CCollisionInfo* info, dxGeom* geom, float size, STunnelingData& data) {
  data.state = 0;
  if (checkTunnelingTrivialReject(geom, size)) return;
  const float* prev = geom->previousPosition;
  const float* cur = geom->position;
  float d[3] = {cur[0] - prev[0], cur[1] - prev[1], cur[2] - prev[2]};
  const float len = std::sqrt(dDot(d, d));
  // reach lengthens the step by 0.01: a step of length 2 gives reach 1.005 and a ray end 2.01 from
  // prev.
  const float reach = (len + 0.01f) / len;
  info->setupRay(vec(prev), CVector(prev[0] + d[0] * reach, prev[1] + d[1] * reach, prev[2] + d[2] * reach));
  // A non-negative per-geom mask overrides the table. Otherwise the purpose is set, but table
  // entry 10 is used whatever the geom's purpose.
  if (geom->roomPartIgnoreMask >= 0) {
    info->roomPartIgnoreFlags = geom->roomPartIgnoreMask;
    bvt_setRoomPartFlagsToIgnore(geom->roomPartIgnoreMask);
  } else {
    info->purpose = purposeOf(geom);
    bvt_setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[10]);
  }
  info->oneSided = true;
  info->ignoreAllActors();
  if (!info->intersectBVT(CBoundingVolumeNode::root)) {
    info->setDefaults();
    return;
  }
  data.state = 2;
  // With several results the last one supplies the normal; with zero or one, entry 0 does.
  const int last = info->getResultCount() > 1 ? info->getResultCount() - 1 : 0;
  const SCollisionResult& hit = info->results[last];
  dSet3(data.normal, hit.normal.x, hit.normal.y, hit.normal.z);
  const float t = info->t;
  info->setDefaults();
  // t is the hit fraction of the lengthened ray. Example: len 2, t 0.5, size 0.4 gives 1.005 - 0.2
  // - 0.02 = 0.785 along the step.
  float back = t * (len + 0.01f) - 0.5f * size - 0.02f;
  if (back < 0.0f) back = 0.0f;
  float delta[3];
  for (int i = 0; i < 3; ++i) {
    data.position[i] = prev[i] + d[i] * back / len;
    delta[i] = data.position[i] - cur[i];
  }
  data.depth = 0.5f * size;
  tunnelMoveBody(geom, delta);
}

void opposingNormals(SCollisionResult* results, int count) {
  // A pair whose normal dot product falls below this threshold counts as facing opposite ways.
  const float opposed = std::bit_cast<float>(0xBF7FFFF8u);
  int i = 0;
  while (i < count - 1) {
    SCollisionResult& a = results[i];
    // Processing stops at the first result without a triangle, so only a leading run of triangle
    // results is examined.
    if (!a.triangle) return;
    bool partner = false;
    for (int j = i + 1; j < count; ++j) {
      SCollisionResult& b = results[j];
      // Each later result opposing `a` takes its own triangle's face normal.
      if (a.normal.x * b.normal.x + a.normal.y * b.normal.y + a.normal.z * b.normal.z < opposed) {
        b.normal = b.triCopy.tri.normal();
        partner = true;
      }
    }
    if (!partner) {
      ++i;
      continue;
    }
    // Once `a` has a partner, `a` and the following run of results on the same triangle with
    // identical vertices all take `a`'s face normal. The scan resumes after that run, which is
    // always at least one step on.
    const SCollisionTri& ta = a.triCopy.tri;
    int j = i + 1;
    for (; j < count; ++j) {
      const SCollisionResult& b = results[j];
      const SCollisionTri& tb = b.triCopy.tri;
      bool same = b.triangle == a.triangle;
      for (int v = 0; v < 3 && same; ++v) {
        const CVector p = ta.vert(v), q = tb.vert(v);
        same = p.x == q.x && p.y == q.y && p.z == q.z;
      }
      if (!same) break;
      results[j].normal = ta.normal();
    }
    a.normal = ta.normal();
    i = j;
  }
}

// Expects the shape query to be set up on `info` already. This function only adds purpose, actor,
// breakable and room-part settings before running it.
int createContactList(CCollisionInfo* info, SCollisionResult* results, dxGeom* geom, dxGeom*, ContactGeom* contacts,
                      int stride, int, STunnelingData& data) {
  info->purpose = purposeOf(geom);
  info->ignoreAllActors();
  // Debris that meets only the world (collide bits exactly 1) skips the room
  // parts linked to breakers.
  if (geom->collideBits == 1) info->ignoreBreakables = true;
  info->setResultList(results, 0, kSetResults);
  int32_t skip;
  if (geom->roomPartIgnoreMask >= 0) {
    skip = geom->roomPartIgnoreMask;
    info->roomPartIgnoreFlags = skip;
  } else {
    skip = ignoreRoomPartFlagsForPurposeTable[info->purpose];
  }
  bvt_setRoomPartFlagsToIgnore(skip);
  info->intersectBVT(CBoundingVolumeNode::root);
  opposingNormals(info->results, info->getResultCount());
  // The tunnelling contact is added after the tree results and the normal fix-up, so
  // opposingNormals never alters it.
  if (data.state != 0)
    info->createResult(data.position[0], data.position[1], data.position[2], data.normal[0], data.normal[1],
                       data.normal[2], data.depth, nullptr, 0.0f, 0.0f, nullptr);
  // Clamped to the list capacity before writing, so the caller's array needs room for twelve
  // contacts at the given stride.
  int n = info->getResultCount() < kSetResults ? info->getResultCount() : kSetResults;
  for (int i = 0; i < n; ++i) {
    const SCollisionResult& r = info->results[i];
    ContactGeom* c = contactAt(contacts, i, stride);
    dSet3(c->pos, r.position.x, r.position.y, r.position.z);
    c->pos[3] = 0.0f;
    dSet3(c->normal, r.normal.x, r.normal.y, r.normal.z);
    c->normal[3] = 0.0f;
    c->depth = r.depth;
    c->surface = r.context.surface;
    // The contact's entity index comes from the result's breaker field, and its part word from the
    // result context.
    c->entityIndex = r.context.breaker;
    c->part = r.context.partWord;
  }
  return n;
}

CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* geom, CBoundingVolumeNode** out) {
  const float size = shapeSize(geom, true);
  // Returns null for shapes with no size and for geoms that need a tunnelling check. Only
  // trivially rejected geoms get a triangle list.
  if (size < 0.0f || !checkTunnelingTrivialReject(geom, size)) return nullptr;
  bvt_setRoomPartFlagsToIgnore(geom->roomPartIgnoreMask >= 0 ? geom->roomPartIgnoreMask
                                                             : ignoreRoomPartFlagsForPurposeTable[purposeOf(geom)]);
  // The box stores min/max pairs per axis, so even indices form the low corner and odd indices the
  // high corner.
  const float lo[3] = {geom->aabb[0], geom->aabb[2], geom->aabb[4]};
  const float hi[3] = {geom->aabb[1], geom->aabb[3], geom->aabb[5]};
  return CBoundingVolumeNode::intersectAABBCreateTriListList(CBoundingVolumeNode::root, lo, hi, out);
}

int CollideSetSphere(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  const float r = GeomSphereGetRadius(o1);
  return worldQuery(o1, o2, r, contacts, stride, [&](CCollisionInfo& info) {
    if (o1->roomPartIgnoreMask >= 0) info.roomPartIgnoreFlags = o1->roomPartIgnoreMask;
    info.setupSphereODE(vec(o1->position), r);
  });
}

// A box with a body passes its linear velocity to the query as a hint. A bodiless box uses the
// plain box setup.
int CollideSetBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  float side[4];
  GeomBoxGetLengths(o1, side);
  return worldQuery(o1, o2, shapeSize(o1, false), contacts, stride, [&](CCollisionInfo& info) {
    if (!o1->body) {
      info.setupBoxODE(vec(o1->position), o1->rotation, side);
    } else {
      const float* v = o1->body->linearVel;
      info.setupBoxHintODE(vec(o1->position), o1->rotation, side, v[0], v[1], v[2]);
    }
  });
}

int CollideSetCapsule(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  float r, l;
  GeomCapsuleGetParams(o1, &r, &l);
  return worldQuery(o1, o2, r, contacts, stride,
                    [&](CCollisionInfo& info) { info.setupCapsuleODE(vec(o1->position), o1->rotation, l, r); });
}

// The tunnelling size here is the radius alone, while CollideSetCreateTriList sizes cylinders with
// the lesser of radius and length.
int CollideSetCylinder(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  float r, l;
  GeomCylinderGetParams(o1, &r, &l, nullptr);
  return worldQuery(o1, o2, r, contacts, stride,
                    [&](CCollisionInfo& info) { info.setupCylinderODE(vec(o1->position), o1->rotation, l, r); });
}

// Follows the worldQuery steps inline, because setupInfoConvex also takes the results array.
int CollideConvexSet(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  SCollisionResult results[kSetResults];
  CCollisionInfo info;
  STunnelingData data;
  checkTunneling(&info, o1, GeomConvexMinDistOut(o1), data);
  setupInfoConvex(info, results, o1);
  int n = createContactList(&info, results, o1, o2, contacts, stride, 0, data);
  info.setDefaults();
  return n;
}
