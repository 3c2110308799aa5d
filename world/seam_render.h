#pragma once
// not yet built: the world's visibility (CVisibilityCamera, CPortalVisibility).
// The camera copies to and from the render API and gives its frustum; without
// portals every visibility sees no room and hides nothing.

#include <cstdint>

#include "core/convex_polyhedron.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "render/clip_volume.h"
#include "render/mini3d.h"
#include "world/portal.h"

class CVisibilityCamera {
public:
  int32_t projectionMode = 0;       // 0 perspective, else orthographic
  float zoomX = 1, zoomY = 1;
  float nearDistance = 0.25f, farDistance = 2048.0f;
  CVector position{0, 0, 0};
  CMatrix orientation = identityMatrix();  // view-to-world (xformB2I takes view axes to the world)
  float window[4] = {0, 0, 640, 480};      // x1, y1, x2, y2 pixels
  CClipVolume clipVolume;                  // what the camera can see

  void setCameraFromMini3D() {
    projectionMode = CMini3D::projectionMode;
    zoomX = CMini3D::zoomX;
    zoomY = CMini3D::zoomY;
    nearDistance = CMini3D::nearClip;
    farDistance = CMini3D::farClip;
    position = CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    CMini3D::getViewOrientation(orientation);
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
  }
  void setCameraToMini3D() const {
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::setProjectionMode(projectionMode);
    CMini3D::setZoomValues(zoomX, zoomY);
    CMini3D::setNearFarClippingPlane(nearDistance, farDistance);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
  }
  void setProjection(int mode, float zx, float zy, float nearD, float farD) {
    projectionMode = mode;
    zoomX = zx;
    zoomY = zy;
    nearDistance = nearD;
    farDistance = farD;
  }
  void setView(const CVector& p, const CMatrix& r) {
    position = p;
    orientation = r;
  }
  void setWindow(float x1, float y1, float x2, float y2) {
    window[0] = x1;
    window[1] = y1;
    window[2] = x2;
    window[3] = y2;
  }
  // The camera's unit view direction in the world.
  CVector forward() const { return orientation.xformB2I(CVector(0, 0, 1)); }

private:
  static CMatrix identityMatrix() {
    CMatrix m;
    m.identity();
    return m;
  }
};

class CPortalVisibility : public CVisibilityCamera {
public:
  CVector visPos{0, 0, 0};
  float clipRegion2D[4] = {0, 0, 0, 0};
  int32_t visibleRoomCount = 0;
  int32_t visibleRooms[kMaxRooms] = {};

  void setVisPos(const CVector& p) { visPos = p; }
  void setDefaultVisPos() { visPos = position; }
  void setClipRegion2D(float x1, float y1, float x2, float y2) {
    clipRegion2D[0] = x1;
    clipRegion2D[1] = y1;
    clipRegion2D[2] = x2;
    clipRegion2D[3] = y2;
  }
  void setDefaultClipRegion2D() { setClipRegion2D(window[0], window[1], window[2], window[3]); }
  // The view frustum between the near and far distances as a polyhedron.
  void get3DClipVolumeFromViewFrustum(CConvexPolyhedron& out, bool) const {
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
      const float d = i & 4 ? farDistance : nearDistance;
      const float sx = i & 1 ? 1.0f : -1.0f, sy = i & 2 ? 1.0f : -1.0f;
      const CVector view = projectionMode == 0 ? CVector(sx * d / zoomX, sy * d / zoomY, d)
                                               : CVector(sx / zoomX, sy / zoomY, d);
      corners[i] = position + orientation.xformB2I(view);
    }
    out.setToBox(corners);
  }
  void computeVisibility() { visibleRoomCount = 0; }
  void computeSimpleVisibility() { visibleRoomCount = 0; }
  void computeTrivialVisibility() {
    visibleRoomCount = 0;
    for (int r = 0; r < gPortalSet->getRoomCount() && r < kMaxRooms; ++r) visibleRooms[visibleRoomCount++] = r;
  }
  void copyToPortalGlobals() const {
    gPortalSet->visibleRoomCount = visibleRoomCount;
    for (int i = 0; i < visibleRoomCount; ++i) gPortalSet->visibleRooms[i] = visibleRooms[i];
  }
};
