/*
 * Works out which rooms of the portal set a viewer at visPos can see and the screen rectangle each
 * is seen through. computeVisibility takes one of three paths: a viewer outside every room gets
 * each room whose box meets the frustum; a viewer room marked simpleVisibility gets its PVS rooms
 * inside the frustum; any other room gets a flood. The flood projects the viewer's PVS entries to
 * screen rectangles, then walks from room to doorway to room, narrowing clip rectangles. Each path
 * ends with the PVS list, the side planes and the visible volume, and copyToPortalGlobals hands
 * the result to the portal set. Every path dereferences gPortalSet, so it must exist.
 */
#include "render/visibility.h"

#include <cmath>
#include <cstring>

#include "core/bounding_box.h"
#include "core/convex_polyhedron.h"
#include "core/fatal.h"
#include "render/mini3d.h"
#include "world/portal.h"

namespace {

// The flood queue, shared by every instance.
SGraphNode* queueNodeList[kVisQueueSize];
// A ring of kVisQueueSize entries; the node and info lists are parallel by index, and because they
// are file statics only one flood can run at a time.
SVisNodeInfo* queueInfoList[kVisQueueSize];

}  // namespace

// ---------------------------------------------------------------- the flood

void CPortalVisibility::setVisPos(const CVector& p) {
  visPos = p;
  // An index outside the room table, such as -1, sends computeVisibility down the trivial path.
  viewerRoom = gPortalSet ? gPortalSet->findRoomForPoint(p) : -1;
}

void CPortalVisibility::setClipRegion2D(float x1, float y1, float x2, float y2) {
  region[0] = x1;
  region[1] = y1;
  region[2] = x2;
  region[3] = y2;
}

// An inside-out rectangle: with region (0,0,640,480) it is (640,480,0,0), so the first fmin/fmax
// replaces it and any intersection with it is empty.
void CPortalVisibility::emptyRect(float* r) const {
  r[0] = region[2];
  r[1] = region[3];
  r[2] = region[0];
  r[3] = region[1];
}

bool CPortalVisibility::boxOutsideFrustum(const CBoundingBox3D& box) const {
  for (int s = 0; s < clipVolume.count; ++s) {
    const CClipVolume::SSlab& slab = clipVolume.slabs[s];
    float d0 = 0.0f, d1 = 0.0f;
    for (int k = 0; k < 3; ++k) {
      const float n = slab.normal[k];
      d0 += n * (n >= 0.0f ? box.min[k] : box.max[k]);
      d1 += n * (n >= 0.0f ? box.max[k] : box.min[k]);
    }
    if (d0 >= slab.max || d1 <= slab.min) return true;
  }
  return false;
}

// Needs the clip rectangles to be final, so it runs after the visible rooms are found.
void CPortalVisibility::sidePlanesForVisibleRooms() {
  for (int i = 0; i < visibleRoomCount; ++i) {
    SVisRoomInfo& r = roomInfo[visibleRooms[i]];
    getSideClipPlanesFor2DRegion(r.clip[0], r.clip[1], r.clip[2], r.clip[3], r.sideNormals, r.sideDistances);
  }
}

void CPortalVisibility::computeVisibility() {
  for (int32_t& s : statistics) s = 0;
  CPortalSet& set = *gPortalSet;
  if (viewerRoom < 0 || viewerRoom >= set.roomCount) {
    computeTrivialVisibility();
    return;
  }
  if (set.rooms[viewerRoom]->simpleVisibility) {
    computeSimpleVisibility();
    return;
  }
  // Doorways past kMaxVisDoorways have no record, and resolve rejects them.
  const int doorways = int(set.doorwayList.size()) < kMaxVisDoorways ? int(set.doorwayList.size()) : kMaxVisDoorways;
  auto reset = [&](SVisNodeInfo& n) {
    n.state = 0;
    emptyRect(n.screen);
    emptyRect(n.clip);
    n.queued = false;
  };
  for (int i = 0; i < set.roomCount; ++i) reset(roomInfo[i]);
  for (int i = 0; i < doorways; ++i) reset(doorwayInfo[i]);
  visibleRoomCount = 0;

  SVisRoomInfo& home = roomInfo[viewerRoom];
  // State 2 means visible, 1 means projected but not yet reached by the flood, and 0 means culled.
  home.state = 2;
  std::memcpy(home.screen, region, sizeof region);
  std::memcpy(home.clip, region, sizeof region);
  visibleRooms[visibleRoomCount++] = viewerRoom;

  // Node and record of a neighbour-list or PVS entry; null for what is not there.
  auto resolve = [&](int32_t entry, SGraphNode** node, SVisNodeInfo** info, bool* isRoom) {
    if (entry < 0) {
      const int d = int(uint32_t(entry) & 0x7FFFFFFFu);
      if (d >= doorways) return false;
      *node = &set.doorwayList[size_t(d)];
      *info = &doorwayInfo[d];
      *isRoom = false;
      return true;
    }
    if (entry >= set.roomCount) return false;
    *node = set.rooms[entry];
    *info = &roomInfo[entry];
    *isRoom = true;
    return true;
  };

  const CRoom* viewer = set.rooms[viewerRoom];
  for (int k = 0; k < viewer->pvsCount; ++k) {
    const int32_t entry = viewer->pvs[k];
    SGraphNode* node;
    SVisNodeInfo* info;
    bool isRoom;
    if (!resolve(entry, &node, &info, &isRoom) || info == &home) continue;
    if (!isRoom) {
      const SDoorway* d = static_cast<const SDoorway*>(node);
      if (d->blocking[0] > 0 && d->blocking[0] == d->blocking[1]) {
        info->state = 0;
        continue;
      }
    }
    ++statistics[0];
    // all is the AND of the points' outcodes and any is the OR. The entry is culled when every
    // point shares a bit other than 0x10: codes 1 and 5 give all = 1 and cull it, while codes 1
    // and 2 give 0 and keep it, with both side edges pushed out to the region.
    uint32_t all = 0xFFFFFFFFu, any = 0;
    for (int p = 0; p < node->pointCount; ++p) {
      float s[2];
      const float w[3] = {node->points[p].x, node->points[p].y, node->points[p].z};
      const int code = worldToScreen(s, w);
      if (code >= 0) {
        info->screen[0] = std::fmin(info->screen[0], s[0]);
        info->screen[1] = std::fmin(info->screen[1], s[1]);
        info->screen[2] = std::fmax(info->screen[2], s[0]);
        info->screen[3] = std::fmax(info->screen[3], s[1]);
      }
      all &= uint32_t(code);
      any |= uint32_t(code);
    }
    if ((all & ~0x10u) != 0) {
      info->state = 0;
      continue;
    }
    if (any & 1) info->screen[2] = region[2];
    if (any & 2) info->screen[0] = region[0];
    if (any & 4) info->screen[1] = region[1];
    if (any & 8) info->screen[3] = region[3];
    // Simple rooms become visible at once, through their own screen rectangle, without the flood.
    if (isRoom && static_cast<const CRoom*>(node)->simpleVisibility) {
      info->state = 2;
      std::memcpy(info->clip, info->screen, sizeof info->clip);
      if (visibleRoomCount < kMaxRooms) visibleRooms[visibleRoomCount++] = entry;
    } else {
      info->state = 1;
    }
  }

  int read = 0, write = 1;
  queueNodeList[0] = set.rooms[viewerRoom];
  queueInfoList[0] = &home;
  home.queued = true;
  while (read != write) {
    SGraphNode* node = queueNodeList[read];
    SVisNodeInfo* current = queueInfoList[read];
    // Clearing queued lets the node go back into the queue if a later path widens its clip.
    read = (read + 1) % kVisQueueSize;
    current->queued = false;
    for (int n = 0; n < node->neighbourCount; ++n) {
      SGraphNode* next;
      SVisNodeInfo* info;
      bool isRoom;
      // Only entries the PVS pass left at state 1 or 2 can be entered, so the flood never leaves
      // the viewer's PVS.
      if (!resolve(node->neighbours[n], &next, &info, &isRoom) || info->state == 0) continue;
      ++statistics[1];
      // The current clip meets the neighbour's screen rectangle: clip (0,0,320,240) and screen
      // (200,100,500,400) give (200,100,320,240).
      const float x1 = std::fmax(current->clip[0], info->screen[0]), x2 = std::fmin(current->clip[2], info->screen[2]);
      const float y1 = std::fmax(current->clip[1], info->screen[1]), y2 = std::fmin(current->clip[3], info->screen[3]);
      if (x1 >= x2 || y1 >= y2) continue;
      ++statistics[2];
      bool grew = false;
      // The clip grows to take in the intersection; only growth requeues a node, and clips never
      // grow past the region, so the flood ends.
      if (x1 < info->clip[0]) info->clip[0] = x1, grew = true;
      if (y1 < info->clip[1]) info->clip[1] = y1, grew = true;
      if (x2 > info->clip[2]) info->clip[2] = x2, grew = true;
      if (y2 > info->clip[3]) info->clip[3] = y2, grew = true;
      if (!grew) continue;
      if (info->state != 2) {
        info->state = 2;
        // Doorways become visible but are not listed; they only pass clip rectangles on.
        if (isRoom && visibleRoomCount < kMaxRooms) visibleRooms[visibleRoomCount++] = node->neighbours[n];
      }
      if (!info->queued) {
        queueNodeList[write] = next;
        queueInfoList[write] = info;
        ++statistics[3];
        write = (write + 1) % kVisQueueSize;
        info->queued = true;
        // The write index reaching the read index means the ring is full, and that is fatal.
        if (write == read) GTFO("CPortalSet::computeVisibleRoomList - queue full");
      }
    }
  }
  computePvsRoomList(false);
  sidePlanesForVisibleRooms();
  computeVisibleVolume(false);
}

// pvsCount is zeroed here, and computePvsRoomList fills it again.
void CPortalVisibility::computeTrivialVisibility() {
  CPortalSet& set = *gPortalSet;
  visibleRoomCount = 0;
  pvsCount = 0;
  for (int i = 0; i < set.roomCount; ++i) {
    SVisRoomInfo& r = roomInfo[i];
    if (boxOutsideFrustum(set.rooms[i]->boundingBox)) {
      r.state = 0;
      emptyRect(r.screen);
      emptyRect(r.clip);
      continue;
    }
    visibleRooms[visibleRoomCount++] = i;
    r.state = 2;
    std::memcpy(r.screen, region, sizeof region);
    std::memcpy(r.clip, region, sizeof region);
  }
  computePvsRoomList(false);
  sidePlanesForVisibleRooms();
  // Passing true keeps the whole clip volume as the visible volume.
  computeVisibleVolume(true);
}

void CPortalVisibility::computeSimpleVisibility() {
  CPortalSet& set = *gPortalSet;
  for (int i = 0; i < set.roomCount; ++i) roomInfo[i].state = 0;
  visibleRoomCount = 0;
  if (viewerRoom >= 0 && viewerRoom < set.roomCount) {
    SVisRoomInfo& home = roomInfo[viewerRoom];
    home.state = 2;
    std::memcpy(home.screen, region, sizeof region);
    std::memcpy(home.clip, region, sizeof region);
    visibleRooms[visibleRoomCount++] = viewerRoom;
    const CRoom* viewer = set.rooms[viewerRoom];
    for (int k = 0; k < viewer->pvsCount; ++k) {
      const int32_t e = viewer->pvs[k];
      // Doorway entries, the viewer's own room and rooms outside the frustum are skipped, and no
      // screen projection is done; each room kept sees the whole region.
      if (e < 0 || e >= set.roomCount || e == viewerRoom || boxOutsideFrustum(set.rooms[e]->boundingBox)) continue;
      SVisRoomInfo& r = roomInfo[e];
      // The state check drops entries listed twice in the PVS.
      if (r.state == 2 || visibleRoomCount >= kMaxRooms) continue;
      r.state = 2;
      std::memcpy(r.screen, region, sizeof region);
      std::memcpy(r.clip, region, sizeof region);
      visibleRooms[visibleRoomCount++] = e;
    }
  }
  computePvsRoomList(false);
  sidePlanesForVisibleRooms();
  computeVisibleVolume(true);
}

// Inside a room the list is that room then its raw PVS entries, doorway codes included; outside
// every room it is the visible rooms.
void CPortalVisibility::computePvsRoomList(bool) {
  const CPortalSet& set = *gPortalSet;
  pvsCount = 0;
  if (viewerRoom >= 0 && viewerRoom < set.roomCount) {
    const CRoom* room = set.rooms[viewerRoom];
    pvsEntries[pvsCount++] = viewerRoom;
    for (int k = 0; k < room->pvsCount; ++k) pvsEntries[pvsCount++] = room->pvs[k];
    return;
  }
  for (int i = 0; i < visibleRoomCount; ++i) pvsEntries[pvsCount++] = visibleRooms[i];
}

// The bounding box of all points of the visible rooms is cut by the clip volume; if that fails,
// the plain clip volume stays.
void CPortalVisibility::computeVisibleVolume(bool trivial) {
  visibleVolume = clipVolume;
  if (trivial) return;
  const CPortalSet& set = *gPortalSet;
  CBoundingBox3D box;
  box.setEmpty();
  for (int i = 0; i < visibleRoomCount; ++i) {
    const CRoom* room = set.rooms[visibleRooms[i]];
    for (int p = 0; p < room->pointCount; ++p) box.add(room->points[p]);
  }
  // With no points the box stays empty, and the clip volume is kept.
  if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) return;
  CConvexPolyhedron polyhedron;
  polyhedron.setToBox(box);
  if (polyhedron.intersectClipVolume(clipVolume)) {
    CClipVolume v;
    if (v.setup(polyhedron)) visibleVolume = v;
  }
}

void CPortalVisibility::copyToPortalGlobals() const {
  if (!gPortalSet) return;
  gPortalSet->viewerRoom = viewerRoom;
  gPortalSet->visibleRoomCount = visibleRoomCount;
  for (int i = 0; i < visibleRoomCount; ++i) gPortalSet->visibleRooms[i] = visibleRooms[i];
}
