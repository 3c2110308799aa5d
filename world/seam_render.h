#pragma once
// not yet built: the world's visibility (CVisibilityCamera, CPortalVisibility);
// until they come culling hides nothing and a view sees only its own room.

#include "core/matrix.h"
#include "core/vector.h"
#include "render/clip_volume.h"
#include "world/portal.h"

class CVisibilityCamera {
public:
  CClipVolume clipVolume;  // what the camera can see
};

class CPortalVisibility : public CVisibilityCamera {
public:
  // not yet built: the flood through the doorways. Until it comes a view sees
  // the room it stands in and nothing else.
  void setVisPos(const CVector& p) { visPos = p; }
  void setDefaultClipRegion2D() {}
  void computeVisibility() {
    visibleRoomCount = 0;
    viewerRoom = gPortalSet ? gPortalSet->findRoomForPoint(visPos) : -1;
    if (viewerRoom >= 0) visibleRooms[visibleRoomCount++] = viewerRoom;
  }
  void copyToPortalGlobals() const {
    if (!gPortalSet) return;
    gPortalSet->viewerRoom = viewerRoom;
    gPortalSet->visibleRoomCount = visibleRoomCount;
    for (int i = 0; i < visibleRoomCount; ++i) gPortalSet->visibleRooms[i] = visibleRooms[i];
  }
  CVector visPos{0.0f, 0.0f, 0.0f};
  int viewerRoom = -1;
  int visibleRoomCount = 0;
  int visibleRooms[kMaxRooms] = {};
};

