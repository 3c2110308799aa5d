#pragma once
// Portal visibility: which rooms one camera can see, and through which part of
// the screen, found by flooding from the viewer's room through the doorways
// and narrowing a screen rectangle at each. CVisibilityCamera is a copy of a
// camera with its transforms between world, clip and screen; matrices are
// 4x4 row-vector (a point is the row [x y z 1] on the left). The display
// list's scenes hold a visibility each; the flood through the level's rooms
// is the world's (world/visibility.cpp).

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
#include "core/clip_volume.h"
#include "render/room_limits.h"

class CConvexPolyhedron;

inline constexpr int kMaxVisDoorways = 32;
inline constexpr int kVisQueueSize = 256;

class CVisibilityCamera {
public:
  int32_t projectionMode = 0;   // 0 perspective, 1 orthographic
  float zoomX = 1.0f, zoomY = 1.0f;
  float nearDistance = 1.0f, farDistance = 1000.0f;
  CVector viewPosition{0.0f, 0.0f, 0.0f};
  CMatrix viewOrientation{};    // columns: right, up, forward
  CVector nearNormal{0.0f, 0.0f, -1.0f};
  float nearDistancePlane = 0.0f;
  CVector farNormal{0.0f, 0.0f, 1.0f};
  float farDistancePlane = 0.0f;
  float windowX1 = 0.0f, windowY1 = 0.0f, windowX2 = 640.0f, windowY2 = 480.0f;
  float centreX = 320.0f, centreY = 240.0f;
  float scaleX = 320.0f, scaleY = -240.0f;
  float worldToView[16] = {};
  float zoomedViewInverse[16] = {};
  float projection[16] = {};
  float worldToClip[16] = {};
  float clipToWorld[16] = {};
  CClipVolume clipVolume;       // the view frustum as slabs; the caller fills it

  // A camera at the origin looking along +z through a 640 x 480 window, so
  // that a visibility never set up still projects sensibly.
  CVisibilityCamera() {
    viewOrientation.identity();
    setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    setProjection(0, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    setView(viewPosition, viewOrientation);
  }
  void setProjection(int mode, float zoomXValue, float zoomYValue, float nearValue, float farValue);
  void setView(const CVector& position, const CMatrix& orientation);
  void setWindow(float x, float y, float width, float height);
  void setCameraToMini3D() const;
  // Takes the render API's projection, window and view.
  void setCameraFromMini3D();
  CVector forward() const;   // the unit view direction in the world
  // The point's outcode (negative behind the camera); the screen position is
  // written only in front of it.
  int worldToScreen(float* screen, const float* world) const;
  CVector screenToWorld(float sx, float sy, float depth) const;
  void getSideClipPlanesFor2DRegion(float x1, float y1, float x2, float y2, CVector* normals,
                                    float* distances) const;
  void get3DVolumeForViewFrustum(CConvexPolyhedron* polyhedron, bool unused) const;
};

struct SVisNodeInfo {
  int32_t state = 0;   // 0 hidden, 1 candidate, 2 visible
  float screen[4] = {0, 0, 0, 0};   // x1, y1, x2, y2
  float clip[4] = {0, 0, 0, 0};
  bool queued = false;
};

struct SVisRoomInfo : SVisNodeInfo {
  CVector sideNormals[4];
  float sideDistances[4] = {0, 0, 0, 0};
};

class CPortalVisibility : public CVisibilityCamera {
public:
  int32_t visibleRoomCount = 0;
  int32_t visibleRooms[kMaxRooms] = {};
  int32_t pvsCount = 0;
  int32_t pvsEntries[1 + kMaxRoomPvs] = {};
  SVisNodeInfo doorwayInfo[kMaxVisDoorways];
  SVisRoomInfo roomInfo[kMaxRooms];
  CClipVolume visibleVolume;
  float region[4] = {0.0f, 0.0f, 640.0f, 480.0f};   // the 2D clip region
  CVector visPos{0.0f, 0.0f, 0.0f};
  int32_t viewerRoom = -1;
  int32_t statistics[4] = {0, 0, 0, 0};

  void setVisPos(const CVector& p);
  void setDefaultVisPos() { setVisPos(viewPosition); }
  void setClipRegion2D(float x1, float y1, float x2, float y2);
  void setDefaultClipRegion2D() { setClipRegion2D(windowX1, windowY1, windowX2, windowY2); }
  void get3DClipVolumeFromViewFrustum(CConvexPolyhedron* polyhedron, bool unused) const {
    get3DVolumeForViewFrustum(polyhedron, unused);
  }
  void computeVisibility();
  void computeTrivialVisibility();
  void computeSimpleVisibility();
  void computePvsRoomList(bool unused);
  void computeVisibleVolume(bool trivial);
  void copyToPortalGlobals() const;

private:
  void emptyRect(float* r) const;
  bool boxOutsideFrustum(const CBoundingBox3D& box) const;
  void sidePlanesForVisibleRooms();
};
