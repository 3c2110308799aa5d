// Collision queries against the models an actor draws: its skinned model
// (approximate traces and part boxes) and its rigid model's collision meshes.
#include <cstdint>

#include "anim/skeleton_model.h"
#include "anim/skeleton_modelinstance.h"
#include "collision/collide_main.h"
#include "collision/collide_primitive.h"
#include "framework/actor.h"
#include "render/model.h"
#include "render/model_instance.h"

namespace {

// The rotation of a row-vector transform as the column-axes matrix queries take.
CMatrix rotationOfXForm(const CXForm& x) {
  CMatrix m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = x.m[j][i];
  return m;
}

// A hit found outside the collision library's own tests: the query's nearest
// fraction becomes t and one result records it.
bool recordHit(CCollisionInfo& query, float t, const CVector& position, const CVector& normal, int part) {
  query.updateIntersectT(t);
  SCollisionResult* slot = query.nextResult(t);
  if (!slot) return false;
  slot->setContext(query.context);
  slot->context.part = part;
  slot->position = position;
  slot->normal = normal;
  slot->keyT = t;
  return true;
}

// The box's twelve triangles, each facing away from the box's centre however
// the transform turns or mirrors it.
bool intersectTransformedBox(CCollisionInfo& query, const CBoundingBox3D& box, const CXForm& toActor) {
  static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                   {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  CVector corner[8];
  for (int i = 0; i < 8; ++i) {
    const CVector c((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                    (i & 4) ? box.max.z : box.min.z);
    corner[i] = toActor.transform(c);
  }
  const CVector centre = toActor.transform(box.center());
  bool hit = false;
  for (const auto& f : kFaces) {
    for (int half = 0; half < 2; ++half) {
      SCollisionTri tri{};
      tri.v0 = corner[f[0]];
      tri.v1 = corner[f[half ? 2 : 1]];
      tri.v2 = corner[f[half ? 3 : 2]];
      if (!tri.computeNormal()) continue;   // a flat box has no such face
      if (tri.normal() * ((tri.v0 + tri.v1 + tri.v2) * (1.0f / 3.0f) - centre) < 0.0f) {
        std::swap(tri.v1, tri.v2);
        tri.computeNormal();
      }
      if (query.intersectTriangle(&tri)) hit = true;
    }
  }
  return hit;
}

}  // namespace

bool CActorBase::collideWithMySkeletalModel(CCollisionInfo& query, const CDeformableModelInstance& model) {
  if (!model.getSkeletonPtr() || !model.getModelPtr()) return collideWithMyBoundingBox(query);
  // The instance keeps lazily built bone matrices and boxes; the queries fill them.
  CDeformableModelInstance& inst = const_cast<CDeformableModelInstance&>(model);
  CDeformableModel* dfm = inst.getModelPtr();
  CCollisionInfo local;
  query.instance(pos, rotation, &local);
  if (local.trivialRejectBox(inst.getGoodBoundingBox())) return false;

  bool hit = false;
  if (local.primitiveType == kCollisionRay) {
    const float t = inst.approxRayTrace(local.ray.start, local.ray.end);
    if (t >= 0.0f && t <= 1.0f && t <= local.t)
      hit = recordHit(local, t, local.ray.start + local.ray.delta * t, CDeformableModel::intersectionNormal,
                      CDeformableModel::intersectedPart);
  } else if (local.primitiveType == kCollisionSphere) {
    CVector closest(0, 0, 0);
    const float distance = inst.approxFindDistanceToPoint(local.sphere.centre, &closest);
    const float t = local.sphere.radius > 0.0f ? distance / local.sphere.radius : 2.0f;
    if (t <= 1.0f && t < local.t) {
      CVector normal = local.sphere.centre - closest;
      const float length = normal.length();
      normal = length > 0.0f ? normal * (1.0f / length) : CVector(0, 0, 0);
      hit = recordHit(local, t, closest, normal, CDeformableModel::intersectedPart);
    }
  } else {
    const int parts = dfm->partCount < CDeformableModel::kMaxParts ? dfm->partCount : CDeformableModel::kMaxParts;
    for (int p = 0; p < parts; ++p) {
      const int bone = dfm->parts[p].boneIndex;
      if (!inst.getPartStatus(p) || !(dfm->partFlags[p] & 1) || bone < 0 || bone >= inst.getBoneCount()) continue;
      CXForm canonicalToBody;
      inst.getBoneCanonicalToBodyMatrix(bone, canonicalToBody);
      if (intersectTransformedBox(local, dfm->parts[p].box, canonicalToBody)) hit = true;
    }
  }
  query.instanceRestore(pos, rotation, local);
  return hit;
}

bool CActorBase::collideWithMyModelCollisionMeshes(CCollisionInfo& query, const CModelInstance& model) {
  CModel* rigid = model.getModelPtr();
  if (!rigid) return false;
  // The instance's box and part transforms are refreshed lazily.
  CModelInstance& inst = const_cast<CModelInstance&>(model);
  CCollisionInfo local;
  query.instance(pos, rotation, &local);
  if (local.trivialRejectBox(inst.getBoundingBox())) return false;   // the part transforms are fresh too

  bool hit = false;
  for (int c = 0; c < rigid->collisionPartCount; ++c) {
    const int node = rigid->partCount() + c;
    CCollisionMesh* mesh = rigid->getCollisionPartByIndex(c);
    if (!mesh || !inst.getPartStatus(node)) continue;
    // A still model keeps no part transforms: its parts sit where the file put them.
    CXForm partToModel;
    partToModel.identity();
    if (inst.partTransforms) partToModel = inst.partTransforms[size_t(node)];
    const CVector partPos = partToModel.getTrans();
    const CMatrix partRot = rotationOfXForm(partToModel);
    CCollisionInfo inPart;
    local.instance(partPos, partRot, &inPart);
    if (inPart.intersectCollisionMesh(mesh)) hit = true;
    local.instanceRestore(partPos, partRot, inPart);
  }
  query.instanceRestore(pos, rotation, local);
  return hit;
}
