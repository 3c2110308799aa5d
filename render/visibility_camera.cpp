// The visibility camera: a copy of a camera with its transforms between
// world, clip and screen. The portal flood is the world's (world/visibility.cpp).

#include "render/visibility.h"

#include <cmath>
#include <cstring>

#include "core/bounding_box.h"
#include "core/convex_polyhedron.h"
#include "core/fatal.h"
#include "render/mini3d.h"

namespace {

// Multiplies the row vector [x y z 1] by a row-major 4x4, so m[12..15] acts as the translation
// row; all four clip components come out.
void transformPoint(float out[4], const float* p3, const float* m) {
  for (int j = 0; j < 4; ++j) out[j] = p3[0] * m[j] + p3[1] * m[4 + j] + p3[2] * m[8 + j] + m[12 + j];
}

CVector column(const CMatrix& m, int j) { return CVector(m.m[0][j], m.m[1][j], m.m[2][j]); }

}  // namespace

// Maps view depth to clip z/w of 0 at near and 1 at far. Perspective: w is the view z; with n 1
// and f 1000, z' = (1000z - 1000)/999, giving 0 at z 1 and 1000/1000 at z 1000. Orthographic: w
// stays 1 and z' = (z - n)/(f - n). worldToClip is rebuilt only by setView, so setView has to
// follow this call.
void CVisibilityCamera::setProjection(int mode, float zx, float zy, float n, float f) {
  projectionMode = mode;
  zoomX = zx;
  zoomY = zy;
  nearDistance = n;
  farDistance = f;
  std::memset(projection, 0, sizeof projection);
  projection[0] = zx;
  projection[5] = zy;
  const float depth = f - n;
  if (mode == 0) {
    projection[10] = f / depth;
    projection[11] = 1.0f;
    projection[14] = -n * f / depth;
  } else {
    projection[10] = 1.0f / depth;
    projection[14] = -n / depth;
    projection[15] = 1.0f;
  }
}

// Both planes are stored as normal · p = distance: the near one faces back along forward,
// nearDistance ahead of the position; the far one faces forward, farDistance ahead.
void CVisibilityCamera::setView(const CVector& position, const CMatrix& orientation) {
  viewPosition = position;
  viewOrientation = orientation;
  const CVector forward = column(orientation, 2);
  nearNormal = forward * -1.0f;
  nearDistancePlane = -(position * forward + nearDistance);
  farNormal = forward;
  farDistancePlane = position * forward + farDistance;
  // Copying the orientation rows makes view component j equal (p - position) · column j, the
  // distance along right, up and forward.
  std::memset(worldToView, 0, sizeof worldToView);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) worldToView[4 * i + j] = orientation.m[i][j];
  for (int j = 0; j < 3; ++j) worldToView[12 + j] = -(position * column(orientation, j));
  worldToView[15] = 1.0f;
  // The zoomed copy scales view x and y by the zoom, so its inverse takes zoomed view coordinates
  // back; get3DVolumeForViewFrustum uses only its 3x3 part.
  float zoomed[16];
  std::memcpy(zoomed, worldToView, sizeof zoomed);
  for (int i = 0; i < 3; ++i) {
    zoomed[4 * i + 0] *= zoomX;
    zoomed[4 * i + 1] *= zoomY;
  }
  invertMatrix(zoomedViewInverse, zoomed);
  matrixMult(worldToClip, worldToView, projection);
  invertMatrix(clipToWorld, worldToClip);
}

// Takes a width and height, while Mini3D's window is two corners. scaleY is negative so clip y up
// is screen y down: 0, 0, 640, 480 gives centre 320, 240, and clip (1, 1) lands on screen (640,
// 0).
void CVisibilityCamera::setWindow(float x, float y, float width, float height) {
  windowX1 = x;
  windowY1 = y;
  windowX2 = x + width;
  windowY2 = y + height;
  centreX = x + 0.5f * width;
  centreY = y + 0.5f * height;
  scaleX = 0.5f * width;
  scaleY = -0.5f * height;
}

void CVisibilityCamera::setCameraToMini3D() const {
  CMini3D::setWindow(windowX1, windowY1, windowX2, windowY2);
  CMini3D::setProjectionMode(projectionMode);
  CMini3D::setZoomValues(zoomX, zoomY);
  CMini3D::setNearFarClippingPlane(nearDistance, farDistance);
  CMini3D::setViewPosition(viewPosition);
  CMini3D::setViewOrientation(viewOrientation);
}

// Projection comes first because setView bakes it into worldToClip; the Mini3D corners are turned
// into a width and height.
void CVisibilityCamera::setCameraFromMini3D() {
  setProjection(CMini3D::projectionMode, CMini3D::zoomX, CMini3D::zoomY, CMini3D::nearClip, CMini3D::farClip);
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  setWindow(x1, y1, x2 - x1, y2 - y1);
  CMatrix orientation;
  CMini3D::getViewOrientation(orientation);
  setView(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz), orientation);
}

CVector CVisibilityCamera::forward() const { return viewOrientation.xformB2I(CVector(0.0f, 0.0f, 1.0f)); }

// Outcode bits: 1 right, 2 left, 4 top, 8 bottom (a point on an edge counts as outside), 16 before
// near, 32 at or past far. For w <= 0 the point is behind the camera: bit 16 and the sign bit are
// set and screen is untouched. In orthographic mode w is always 1, so that branch is never taken.
int CVisibilityCamera::worldToScreen(float* screen, const float* world) const {
  float c[4];
  transformPoint(c, world, worldToClip);
  const float x = c[0], y = c[1], z = c[2], w = c[3];
  int code = 0;
  if (x - w >= 0.0f) code += 1;
  if (-x - w >= 0.0f) code += 2;
  if (y - w >= 0.0f) code += 4;
  if (-y - w >= 0.0f) code += 8;
  if (w <= 0.0f) return int(uint32_t(code) | 0x10u | 0x80000000u);
  if (z < 0.0f) code += 16;
  if (z - w >= 0.0f) code += 32;
  screen[0] = centreX + scaleX * x / w;
  screen[1] = centreY + scaleY * y / w;
  return code;
}

// Rebuilds clip coordinates from normalised x, y times the w that depth would have (the depth
// itself in perspective, 1 in orthographic). Example: the window centre at depth d gives
// viewPosition + d x forward in perspective.
CVector CVisibilityCamera::screenToWorld(float sx, float sy, float depth) const {
  const float nx = (sx - centreX) / scaleX, ny = (sy - centreY) / scaleY;
  const float w = projection[15] + depth * projection[11];
  const float z = projection[14] + depth * projection[10];
  const float c[4] = {nx * w, ny * w, z, w};
  float out[3];
  for (int j = 0; j < 3; ++j)
    out[j] = c[0] * clipToWorld[j] + c[1] * clipToWorld[4 + j] + c[2] * clipToWorld[8 + j] + c[3] * clipToWorld[12 + j];
  return CVector(out[0], out[1], out[2]);
}

void CVisibilityCamera::getSideClipPlanesFor2DRegion(float x1, float y1, float x2, float y2, CVector* normals,
                                                     float* distances) const {
  const CVector q1 = screenToWorld(x1, y1, farDistance), q2 = screenToWorld(x2, y1, farDistance);
  const CVector q3 = screenToWorld(x1, y2, farDistance), q4 = screenToWorld(x2, y2, farDistance);
  CVector eye[4] = {viewPosition, viewPosition, viewPosition, viewPosition};
  // Orthographic rays are parallel, so each plane takes a near-plane point on its own edge instead
  // of the eye; the 0 on the other axis is just some point on that edge's line.
  if (projectionMode != 0) {
    eye[0] = screenToWorld(x1, 0.0f, nearDistance);
    eye[1] = screenToWorld(0.0f, y1, nearDistance);
    eye[2] = screenToWorld(x2, 0.0f, nearDistance);
    eye[3] = screenToWorld(0.0f, y2, nearDistance);
  }
  // Planes in order left (q1, q3), top (q2, q1), right (q4, q2), bottom (q3, q4), each written as
  // normal · p = distance, with the distance taken at b[k].
  const CVector a[4] = {q1, q2, q4, q3}, b[4] = {q3, q1, q2, q4};
  for (int k = 0; k < 4; ++k) {
    normals[k] = ((eye[k] - a[k]) % (a[k] - b[k])).normalized();
    distances[k] = normals[k] * b[k];
  }
}

// In perspective, zoomed (±f, ±f, f) is where clip x and y equal w at the far distance, so the
// base corners sit on the frustum edges with viewPosition as the apex, passed last. The bool is
// ignored.
void CVisibilityCamera::get3DVolumeForViewFrustum(CConvexPolyhedron* polyhedron, bool) const {
  auto toWorld = [&](float x, float y, float z) {
    CVector p(x * zoomedViewInverse[0] + y * zoomedViewInverse[4] + z * zoomedViewInverse[8],
              x * zoomedViewInverse[1] + y * zoomedViewInverse[5] + z * zoomedViewInverse[9],
              x * zoomedViewInverse[2] + y * zoomedViewInverse[6] + z * zoomedViewInverse[10]);
    return p + viewPosition;
  };
  if (projectionMode == 0) {
    const float f = farDistance;
    CVector points[5] = {toWorld(-f, -f, f), toWorld(f, -f, f), toWorld(-f, f, f), toWorld(f, f, f), viewPosition};
    polyhedron->setToPyramidFrustum(points);
    return;
  }
  // Bit 0 picks x -1 or +1, bit 1 y, bit 2 near or far: the eight box corners in zoomed view
  // space.
  CVector corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = toWorld(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? farDistance : nearDistance);
  polyhedron->setToBox(corners);
}
