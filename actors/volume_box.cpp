/*
 * Builds a floor-centred volume box and tests world points against an actor's volume; the box test
 * reads the actor's stored local box, while only the cylinder test reads size.
 */
#include "actors/volume_box.h"

#include "core/bounding_box.h"
#include "framework/actor_base.h"

CBoundingBox3D volumeBoxFor(const CVector& size) {
  return CBoundingBox3D{{-size.x * 0.5f, 0.0f, -size.z * 0.5f}, {size.x * 0.5f, size.y, size.z * 0.5f}};
}

int codeVolumePoint(const CActorBase& actor, int shape, const CVector& size, const CVector& point) {
  const CVector local = actor.rotation.xformI2B(point - actor.pos);
  const int side = local.x >= 0.0f ? 1 : -1;
  const CBoundingBox3D& box = actor.localBox;
  if (local.x < box.min.x || local.x > box.max.x) return side;
  if (local.y < box.min.y - 0.01f || local.y > box.max.y + 0.01f) return side;
  if (local.z < box.min.z || local.z > box.max.z) return side;
  if (shape == eVolumeShape_Cylinder) {
    // A zero extent yields 0, so that axis never excludes the point; with size.x 4 and local.x 1
    // ex is 0.5.
    const float ex = size.x != 0.0f ? 2.0f * local.x / size.x : 0.0f;
    const float ez = size.z != 0.0f ? 2.0f * local.z / size.z : 0.0f;
    if (ex * ex + ez * ez > 1.0f) return side;
  }
  return 0;
}
