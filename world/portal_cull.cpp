// Culling an oriented box against a view's portal visibility.
#include "world/portal.h"
#include "render/visibility.h"

bool CPortalSet::cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& rotation,
                                                     const CVector& halfSize, float radius,
                                                     const CPortalVisibility& v) const {
  // rect holds min x, min y, max x, max y, the order the room test below compares in. It starts
  // inverted from the view's region so that the first projected corner sets both ends.
  float rect[4] = {v.region[2], v.region[3], v.region[0], v.region[1]};
  // all keeps the outcode bits every corner shares, and any keeps the bits that at least one
  // corner has.
  uint32_t all = 0xFFFFFFFFu, any = 0;
  for (int i = 0; i < 8; ++i) {
    const CVector local(i & 4 ? -halfSize.x : halfSize.x, i & 2 ? -halfSize.y : halfSize.y,
                        i & 1 ? -halfSize.z : halfSize.z);
    const CVector p = centre + rotation.xformB2I(local);
    const float w[3] = {p.x, p.y, p.z};
    float s[2];
    const int code = v.worldToScreen(s, w);
    if (code >= 0) {
      if (s[0] < rect[0]) rect[0] = s[0];
      if (s[1] < rect[1]) rect[1] = s[1];
      if (s[0] > rect[2]) rect[2] = s[0];
      if (s[1] > rect[3]) rect[3] = s[1];
    }
    all &= uint32_t(code);
    any |= uint32_t(code);
  }
  if (all != 0) return true;             // every corner beyond one side of the view
  if (any & 0x80000000u) return false;   // a corner behind the eye
  if (bspRoot < 0) return false;
  // A corner past a side may project anywhere, so the rect is opened to the region's edge on that
  // side: bit 1 opens max x, 2 min x, 4 min y and 8 max y.
  if (any & 1) rect[2] = v.region[2];
  if (any & 2) rect[0] = v.region[0];
  if (any & 4) rect[1] = v.region[1];
  if (any & 8) rect[3] = v.region[3];

  CBoundingBox3D local;
  local.min = halfSize * -1.0f;
  local.max = halfSize;
  // The walk, with a stack for the straddled planes' back children.
  int pending[64];
  int top = 0;
  pending[top++] = bspRoot;
  while (top > 0) {
    // The box counts as culled only if every leaf the walk reaches has a room whose clip rect the
    // screen rect misses. One leaf that is not culled returns false.
    int node = pending[--top];
    bool culled = true;
    while (node >= 0 && node < bspNodeCount) {
      const SBspNode& n = bspNodeList[node];
      if (n.room >= 0) {
        const float* clip = n.room < kMaxRooms ? v.roomInfo[n.room].clip : nullptr;
        culled = !clip || rect[0] >= clip[2] || rect[1] >= clip[3] || rect[2] <= clip[0] || rect[3] <= clip[1];
        break;
      }
      if (n.front < 0) {   // a leaf without a room: outside every room
        culled = false;
        break;
      }
      // The centre's signed distance to the plane. Beyond radius on either side, the whole box
      // lies on that side; otherwise the exact box test in body space decides.
      const float d = n.normal * centre - n.distance;
      if (d > radius) {
        node = n.front;
        continue;
      }
      if (d < -radius) {
        node = n.back;
        continue;
      }
      const int side = local.classifyPlane(rotation.xformI2B(n.normal), -d);
      if (side > 0) {
        node = n.front;
      } else if (side < 0) {
        node = n.back;
      } else {
        if (top < 64) pending[top++] = n.back;
        node = n.front;
      }
    }
    // An index outside the node list ends the walk as not culled.
    if (node < 0 || node >= bspNodeCount) culled = false;
    if (!culled) return false;
  }
  return true;
}
