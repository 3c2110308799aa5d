// The editor tools' immediate debug drawing and their small utilities.

#include "render/debug_draw_tools.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/mathutil.h"
#include "render/mini3d.h"

namespace {

CEditorTools gTheEditorTools;

constexpr float kToolsPi = 3.14159265358979f;
constexpr float kToolsHalfPi = 1.5707964f;
constexpr int kBatchVertices = 4096;

// Fills only the fields a line needs; the texture coordinates are fixed at 0.5 and the second
// colour is left at 0.
SD3DLVertex lineVertex(const CVector& p, uint32_t colour) {
  SD3DLVertex v;
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.reserved = 0;
  v.color = colour;
  v.color2 = 0;
  v.u = v.v = 0.5f;
  return v;
}

SVertex surfaceVertex(const CVector& p, const CVector& n) {
  return SVertex{p.x, p.y, p.z, n.x, n.y, n.z, 0.5f, 0.5f};
}

// Line drawing goes through the white texture with the default material states, so the lines show
// in the colour of their vertices.
void prepareLines() {
  CMini3D::selectWhiteTexture(eTextureStage0);
  CMini3D::setDefaultMaterialStates();
}

// The stock material for the lighting in force; returns whether it was on.
bool prepareSurfaces() {
  const bool lit = CMini3D::useLighting != 0;
  if (lit) CMini3D::selectWhiteDiffuseMaterial();
  else CMini3D::selectWhiteSelfIlluminatedMaterial();
  return lit;
}

void linePair(const CVector& a, const CVector& b, uint32_t colour) {
  const SD3DLVertex v[2] = {lineVertex(a, colour), lineVertex(b, colour)};
  CMini3D::lineList(v, 2, false);
}

// A grid of (n + 1) x (n + 1) vertices, rows joined by two triangles per
// cell, drawn in batches of at most kBatchVertices vertices; each batch
// starts with the previous batch's last row.
void drawGrid(const std::vector<SVertex>& vertices, int n) {
  // The batch size keeps every index inside a batch below kBatchVertices, so it fits uint16_t.
  // Example: n = 64 gives 65-vertex rows and 4096 / 65 = 63 rows per batch; the first batch covers
  // rows 0..62 and the next starts at row 62 with 3 rows.
  const int row = n + 1;
  const int rowsPerBatch = kBatchVertices / row;
  std::vector<uint16_t> indices;
  // Stepping by one row less than a batch repeats the shared row, so no band of cells falls
  // between two batches.
  for (int first = 0; first < n; first += rowsPerBatch - 1) {
    const int rows = std::min(rowsPerBatch, row - first);
    // Fewer than two rows leave no cells to join, so the loop ends.
    if (rows < 2) break;
    indices.clear();
    for (int j = 0; j + 1 < rows; ++j)
      for (int i = 0; i < n; ++i) {
        // The indices are relative to the batch's first vertex, which is the pointer handed to
        // polyList.
        const uint16_t a = uint16_t(j * row + i), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
        indices.insert(indices.end(), {a, c, b, b, c, d});
      }
    CMini3D::polyList(&vertices[size_t(first * row)], rows * row, indices.data(), int(indices.size() / 3));
  }
}

// Picks a tessellation count from the size in pixels of an object of this size at the origin.
// Example: 480 pixels gives 2 + 10 = 12. Results are held to lo..32, and the negated test also
// turns a NaN into 32.
int defaultSegments(float size, int lo) {
  const float zero[3] = {0, 0, 0};
  const float pixels = CMini3D::getPixelHeight(size, zero);
  float s = 2.0f + pixels / 48.0f;
  if (!(s < 32.0f)) s = 32.0f;
  int n = int(s);
  return n < lo ? lo : n;
}

}  // namespace

// The editor tools are reached only through this pointer to the file-local object.
CEditorTools* gEd = &gTheEditorTools;
CBitFont* gEdFont = nullptr;
int32_t gBusyCounter = 0;
char* gEditorClipboard = nullptr;
uint32_t CEditorTools::warningTextColor = 0xFFFFFFFFu;
uint32_t CEditorTools::errorTextColor = 0xFFFFFFFFu;

// Runs at static destruction, so the clipboard lives as long as the program.
CEditorTools::~CEditorTools() {
  std::free(gEditorClipboard);
  gEditorClipboard = nullptr;
}

void CEditorTools::defaultColors() {
  warningTextColor = 0xFFFFFFFFu;
  errorTextColor = 0xFFFFFFFFu;
}

void CEditorTools::beginBusy() { ++gBusyCounter; }
void CEditorTools::endBusy() { --gBusyCounter; }

CSaveCullMode::CSaveCullMode() : saved(CMini3D::cullMode) {}
CSaveCullMode::~CSaveCullMode() { CMini3D::setCullMode(saved); }

// ---- lines -----------------------------------------------------------------------

void CEditorTools::drawLine(const CVector& a, const CVector& b, uint32_t colour) {
  prepareLines();
  linePair(a, b, colour);
}

void CEditorTools::draw3DCross(const CVector& c, float size, uint32_t colour) {
  prepareLines();
  const float h = size * 0.5f;
  linePair(c - CVector(h, 0, 0), c + CVector(h, 0, 0), colour);
  linePair(c - CVector(0, h, 0), c + CVector(0, h, 0), colour);
  linePair(c - CVector(0, 0, h), c + CVector(0, 0, h), colour);
}

void CEditorTools::drawBoxCorners(const CVector& a, const CVector& b) {
  prepareLines();
  // The poly flags are cleared so the lines draw plainly, then restored and set up again after the
  // loop.
  const int32_t savedFlags = CMini3D::polyFlag;
  CMini3D::polyFlag = 0;
  CMini3D::setupFlags();
  // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z; a set bit takes a, a clear bit
  // takes b.
  auto corner = [&](int i) { return CVector(i & 1 ? a.x : b.x, i & 2 ? a.y : b.y, i & 4 ? a.z : b.z); };
  for (int i = 0; i < 8; ++i)
    for (int bit = 1; bit < 8; bit <<= 1) {
      const CVector p = corner(i), q = corner(i ^ bit);
      linePair(p, p + (q - p) * 0.2f, CMini3D::constantColorARGB);
    }
  CMini3D::polyFlag = savedFlags;
  CMini3D::setupFlags();
}

void CEditorTools::drawBoxSolid(const CVector& a, const CVector& b) {
  const bool lit = prepareSurfaces();
  auto corner = [&](int i) { return CVector(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z); };
  // Lighting needs a normal for each face, so the lit path gives every face its own four vertices
  // (24 in all). The unlit path shares the 8 corners with zero normals.
  if (lit) {
    // Four vertices per face with the face's normal.
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    static const float kNormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    SVertex v[24];
    uint16_t indices[36];
    for (int f = 0; f < 6; ++f) {
      const CVector n(kNormals[f][0], kNormals[f][1], kNormals[f][2]);
      for (int k = 0; k < 4; ++k) v[f * 4 + k] = surfaceVertex(corner(kFaces[f][k]), n);
      const uint16_t base = uint16_t(f * 4);
      const uint16_t tri[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                               uint16_t(base + 3)};
      for (int k = 0; k < 6; ++k) indices[f * 6 + k] = tri[k];
    }
    CMini3D::polyList(v, 24, indices, 12);
    return;
  }
  static const uint16_t kTriangles[36] = {0, 4, 2, 4, 6, 2, 1, 3, 5, 3, 7, 5, 0, 1, 4, 1, 5, 4,
                                          2, 6, 3, 6, 7, 3, 0, 2, 1, 2, 3, 1, 4, 5, 6, 5, 7, 6};
  SVertex v[8];
  for (int i = 0; i < 8; ++i) v[i] = surfaceVertex(corner(i), CVector(0, 0, 0));
  CMini3D::polyList(v, 8, kTriangles, 12);
}

// ---- round shapes ----------------------------------------------------------------

void CEditorTools::drawSphere(float r, int segments) {
  const float zero[3] = {0, 0, 0};
  if (!CMini3D::checkSphereVis(zero, r)) return;
  // A value below 2 asks for the size-based default. The value is then held to 1..32, and the grid
  // uses twice as many steps.
  int s = segments < 2 ? defaultSegments(r, 1) : segments;
  s = s < 1 ? 1 : (s > 32 ? 32 : s);
  const int n = 2 * s;
  std::vector<SVertex> v;
  v.reserve(size_t((n + 1) * (n + 1)));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      // Theta goes all the way around and phi runs from pole to pole on the y axis. Row and column
      // n repeat the seam and the pole points, so the grid is closed without wrapping indices.
      const float theta = 2.0f * kToolsPi * float(i) / float(n), phi = kToolsPi * float(j) / float(n);
      const CVector normal(std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
      v.push_back(surfaceVertex(normal * r, normal));
    }
  prepareSurfaces();
  drawGrid(v, n);
}

void CEditorTools::drawEllipsoid(float rx, float ry, float rz, int segments) {
  // The clipping test on the ellipsoid's box doubles as the visibility reject; the segment count
  // comes from the y radius with a floor of 8.
  if (!CMini3D::setClipping(CVector(-rx, -ry, -rz), CVector(rx, ry, rz))) return;
  int s = segments < 2 ? defaultSegments(ry, 8) : segments;
  s = s < 8 ? 8 : (s > 32 ? 32 : s);
  const int n = 2 * s;
  std::vector<SVertex> v;
  v.reserve(size_t((n + 1) * (n + 1)));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      // Phi covers a full turn, from -pi to pi, for each theta.
      const float theta = 2.0f * kToolsPi * float(i) / float(n), phi = 2.0f * kToolsPi * float(j) / float(n) - kToolsPi;
      const CVector normal(std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
      v.push_back(surfaceVertex(CVector(rx * normal.x, ry * normal.y, rz * normal.z), normal));
    }
  prepareSurfaces();
  drawGrid(v, n);
}

void CEditorTools::drawEllipticalCone(const CVector& e1, const CVector& e2, const CVector& a1, const CVector& b1,
                                      const CVector& a2, const CVector& b2, bool cap1, bool cap2, int segments,
                                      bool lit) {
  // v holds two rings of up to 64 vertices, so the clamp keeps 2 * s within its 128 entries.
  const int s = segments < 3 ? 3 : (segments > 64 ? 64 : segments);
  const int32_t savedLighting = CMini3D::useLighting;
  // Lighting is switched off only for the unlit draw and is restored to its saved value at the
  // end.
  if (!lit) CMini3D::setLightEnable(0);
  if (lit) CMini3D::selectWhiteDiffuseMaterial();
  else CMini3D::selectWhiteSelfIlluminatedMaterial();
  SVertex v[128];
  for (int i = 0; i < s; ++i) {
    const float alpha = 2.0f * kToolsPi * float(i) / float(s);
    // Each ring point is the end plus an offset along its two axes, and that radial offset is also
    // used as the vertex normal.
    const CVector o1 = a1 * std::cos(alpha) + b1 * std::sin(alpha), o2 = a2 * std::cos(alpha) + b2 * std::sin(alpha);
    v[i] = surfaceVertex(e1 + o1, o1);
    v[s + i] = surfaceVertex(e2 + o2, o2);
  }
  std::vector<uint16_t> indices;
  for (int i = 0; i < s; ++i) {
    // Each side quad joins vertex i and the one before it on both rings, as two triangles; the
    // wrap at i == 0 closes the tube.
    const int prev = i == 0 ? s - 1 : i - 1;
    indices.insert(indices.end(), {uint16_t(i), uint16_t(prev), uint16_t(s + prev)});
    indices.insert(indices.end(), {uint16_t(i), uint16_t(s + prev), uint16_t(s + i)});
  }
  // Each cap is a fan from the ring's first vertex. The second cap's winding is reversed so that
  // it faces the other way.
  for (int i = 2; i < s; ++i) {
    if (cap1) indices.insert(indices.end(), {uint16_t(0), uint16_t(i - 1), uint16_t(i)});
    if (cap2) indices.insert(indices.end(), {uint16_t(s), uint16_t(s + i), uint16_t(s + i - 1)});
  }
  CMini3D::polyList(v, 2 * s, indices.data(), int(indices.size() / 3));
  CMini3D::setDefaultMaterialStates();
  if (!lit) CMini3D::setLightEnable(savedLighting);
}

void CEditorTools::drawCone(const CVector& e1, const CVector& e2, float r1, float r2, bool cap1, bool cap2,
                            int segments, bool lit) {
  CVector axis = e2 - e1;
  axis.normalize();
  // Builds a frame of axis, u and w = u x axis. The circles of radii r1 and r2 at the two ends
  // then become the elliptical form with equal axes.
  CVector u = vectorPerpendicularTo(axis);
  u.normalize();
  const CVector w = crossProduct(u, axis);
  drawEllipticalCone(e1, e2, u * r1, w * r1, u * r2, w * r2, cap1, cap2, segments, lit);
}

void CEditorTools::drawCylinder(const CVector& e1, const CVector& e2, float r, bool cap1, bool cap2, int segments,
                                bool lit) {
  drawCone(e1, e2, r, r, cap1, cap2, segments, lit);
}

void CEditorTools::drawElliptalCylinder(const CVector& e1, const CVector& e2, const CVector& a, const CVector& b,
                                        bool cap1, bool cap2, int segments, bool lit) {
  drawEllipticalCone(e1, e2, a, b, a, b, cap1, cap2, segments, lit);
}

// ---- curves ------------------------------------------------------------------------

namespace {

CVector derivative(const C3DCubicSpline& s, float t) {
  CVector r;
  for (int k = 0; k < 3; ++k) {
    // Each axis holds 4 coefficients, highest power first, so the derivative is 3c0 t^2 + 2c1 t +
    // c2.
    const float* c = &s.coefficients[4 * k];
    r[k] = (3.0f * c[0] * t + 2.0f * c[1]) * t + c[2];
  }
  return r;
}

// Compares two points after projection, in pixels. Points whose camera-space z values do not share
// a sign fail, so a chord that crosses the camera plane keeps being split.
bool closeOnScreen(const CVector& a, const CVector& b, float toleranceSq) {
  STLVertex pa, pb;
  const float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
  CMini3D::rotatePoint(fa, pa);
  CMini3D::rotatePoint(fb, pb);
  if (!(pa.z * pb.z > 0.0f)) return false;
  const float dx = (pa.x / pa.z - pb.x / pb.z) * CMini3D::screenSizeX;
  const float dy = (pa.y / pa.z - pb.y / pb.z) * CMini3D::screenSizeY;
  return dx * dx + dy * dy < toleranceSq;
}

void drawSplineSegment(const C3DCubicSpline& s, float ta, const CVector& pa, float tb, const CVector& pb,
                       float toleranceSq, int depth) {
  if (!(tb > ta)) return;
  // The box of the Bezier control points of the cubic on [ta, tb].
  const float span = tb - ta;
  // These are the Bezier control points of the piece, taken from its end tangents. The curve lies
  // inside their hull, so the box of the four points bounds the piece.
  const CVector c1 = pa + derivative(s, ta) * (span / 3.0f), c2 = pb - derivative(s, tb) * (span / 3.0f);
  CBoundingBox3D box;
  box.setEmpty();
  box.add(pa);
  box.add(pb);
  box.add(c1);
  box.add(c2);
  // setClipping is used here only as a visibility test; the clip flag it changes is put back.
  const int32_t savedClip = CMini3D::clipFlag;
  const bool visible = CMini3D::setClipping(box.min, box.max);
  CMini3D::clipFlag = savedClip;
  if (!visible) return;
  // Very short pieces, or those 24 levels deep, are drawn as plain lines so the recursion ends.
  if (span <= 0.0001f || depth >= 24) {
    CMini3D::line(pa, pb);
    return;
  }
  bool straight = true;
  for (int k = 1; k <= 3 && straight; ++k) {
    const float f = float(k) * 0.25f;
    // The piece is straight enough when the curve at 1/4, 1/2 and 3/4 of the span lies within
    // tolerance of the same points on the chord.
    straight = closeOnScreen(s.evaluate(ta + span * f), pa + (pb - pa) * f, toleranceSq);
  }
  if (straight) {
    CMini3D::line(pa, pb);
    return;
  }
  float t0 = ta;
  CVector p0 = pa;
  // Splits the piece into four quarters, passing each computed end on as the next start so each
  // point is evaluated once.
  for (int k = 1; k <= 4; ++k) {
    const float t1 = k == 4 ? tb : ta + span * float(k) * 0.25f;
    const CVector p1 = k == 4 ? pb : s.evaluate(t1);
    drawSplineSegment(s, t0, p0, t1, p1, toleranceSq, depth + 1);
    t0 = t1;
    p0 = p1;
  }
}

}  // namespace

void CEditorTools::drawSpline(const C3DCubicSpline& spline, float tolerance) {
  // The negated test also turns a NaN tolerance into 0.5. The recursion compares squared pixel
  // distances, so the tolerance is squared once here.
  if (!(tolerance >= 0.5f)) tolerance = 0.5f;
  const CVector a = spline.evaluate(0.0f), b = spline.evaluate(1.0f);
  CMini3D::selectWhiteTexture(eTextureStage0);
  CMini3D::setDefaultMaterialStates();
  drawSplineSegment(spline, 0.0f, a, 1.0f, b, tolerance * tolerance, 0);
}

void CEditorTools::drawEllipse(const CVector& m, const CVector& a, const CVector& b, float tolerance) {
  // Traces m + a sin(t) + b cos(t) as four Hermite quarter arcs. Each tangent is the derivative at
  // the arc's end times the quarter span pi/2; at t = 0, for example, the point is m + b and the
  // tangent is a * pi/2.
  const CVector points[5] = {m + b, m + a, m - b, m - a, m + b};
  const CVector tangents[5] = {a * kToolsHalfPi, -b * kToolsHalfPi, -a * kToolsHalfPi, b * kToolsHalfPi, a * kToolsHalfPi};
  for (int k = 0; k < 4; ++k) {
    C3DCubicSpline arc;
    arc.setupHermite(points[k], tangents[k], tangents[k + 1], points[k + 1]);
    drawSpline(arc, tolerance);
  }
}

void CEditorTools::drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance) {
  // u and v are perpendicular to the normal, so the circle lies in the plane through the centre.
  const CVector p = vectorPerpendicularTo(normal);
  CVector u = p, v = crossProduct(p, normal);
  u.normalize();
  v.normalize();
  drawEllipse(centre, u * radius, v * radius, tolerance);
}

// ---- utilities ---------------------------------------------------------------------

void CEditorTools::formatMemorySizeStringApprox(double bytes, char* out) {
  // Example: 5,000 bytes is below 10 KB, so it prints 5000 / 1024 as "4.88KB". Values below 1 and
  // NaN print "0".
  constexpr double kK = 1024.0, kM = 1048576.0, kG = 1073741824.0;
  // "%2.lf" as written: an empty precision is 0.
  if (!(bytes >= 1.0)) std::snprintf(out, 32, "0");
  else if (bytes < kK) std::snprintf(out, 32, "%db", int(bytes));
  else if (bytes < 10.0 * kK) std::snprintf(out, 32, "%1.2fKB", bytes / kK);
  else if (bytes < 100.0 * kK) std::snprintf(out, 32, "%2.0fKB", bytes / kK);
  else if (bytes < kM) std::snprintf(out, 32, "%3.0fKB", bytes / kK);
  else if (bytes < 10.0 * kM) std::snprintf(out, 32, "%1.2fMB", bytes / kM);
  else if (bytes < 100.0 * kM) std::snprintf(out, 32, "%2.0fMB", bytes / kM);
  else if (bytes < kG) std::snprintf(out, 32, "%3.0fMB", bytes / kM);
  else std::snprintf(out, 32, "%1.2fGB", bytes / kG);
}

void CEditorTools::getMemUsageInfo(char* out) {
  std::snprintf(out, 64, "No memory debug info available for this compiler.");
}

void CEditorTools::warning(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts longer text to the buffer and always ends it with a terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  runMessageScreen("Warning", text, warningTextColor);
}

void CEditorTools::error(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  runMessageScreen("Error", text, errorTextColor);
}
