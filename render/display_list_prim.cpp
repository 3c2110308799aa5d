// Debug primitives: adding the records to the display list and the callback
// of each kind.

#include "render/display_list_prim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/debug_draw_tools.h"
#include "render/texture.h"

namespace {

// Builds an identity matrix by value, for the orientation defaults below.
CMatrix identity() {
  CMatrix m;
  m.identity();
  return m;
}

// The render API's constant colour and polygon flags around one draw.
class CPrimState {
public:
  // Saves the render API's current ARGB colour and polygon flags, then sets the record's. The
  // destructor puts both back, so every exit from a callback, including Gauge2D's early return,
  // leaves the shared state as it found it. Colour changes made later inside the same scope, such
  // as Gauge2D's background and fill, are undone too.
  CPrimState(uint32_t colour, uint32_t polyFlags) : flags(CMini3D::polyFlag) {
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::setARGB(colour);
    CMini3D::polyFlag = int32_t(polyFlags);
  }
  ~CPrimState() {
    CMini3D::setARGB(a, r, g, b);
    CMini3D::polyFlag = flags;
  }

private:
  float a, r, g, b;
  int32_t flags;
};

// Lighting off while an unlit shape draws.
class CUnlit {
public:
  // Reads the lighting setting even when `unlit` is false, but only switches lighting off, and
  // later back to the saved value, when it is true. The callbacks declare it after a CPrimState,
  // so it is destroyed first and lighting is restored before the colour.
  explicit CUnlit(bool unlit) : on(unlit), lighting(CMini3D::useLighting) {
    if (on) CMini3D::setLightEnable(0);
  }
  ~CUnlit() {
    if (on) CMini3D::setLightEnable(lighting);
  }

private:
  bool on;
  int lighting;
};

// The node's user data is the arena copy made when the node was added, so a callback reads that
// copy rather than the caller's record. The type must match the kind that chose the callback;
// nothing here checks it.
template <class T>
const T& record3D(SDisplayListCallbackInfo* info) {
  return *static_cast<const T*>(info->node->userData);
}
template <class T>
const T& record2D(SDisplayListCallbackInfo2D* info) {
  return *static_cast<const T*>(info->node->userData);
}

// Draws `text` with the record's scale, the font's own scale put back after.
void drawScaled(CBitFont* font, float scale, const char* text, float x, float y, uint32_t colour, uint32_t shadow) {
  // A scale of zero or below leaves the font's current scale. The previous scale is restored in
  // both cases, so the shared font is unchanged for later text.
  const float previous = font->scale;
  if (scale > 0) font->setScale(scale);
  font->drawText(text, x, y, colour, shadow);
  font->setScale(previous);
}

// ---- 2D ----
void X2D_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_X2D>(info);
  CPrimState state(p.colour, CMini3D::polyFlag);  // the editor tools' X draws nothing
}
void X3DPos_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_X3DPos>(info);
  CPrimState state(p.colour, CMini3D::polyFlag);
}
void Text2D_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_Text2D>(info);
  // A record with a null font draws nothing.
  if (!p.font) return;
  drawScaled(p.font, p.scale, p.text, float(p.x), float(p.y), p.colour, p.shadowColour);
}
void Text3DPos_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_Text3DPos>(info);
  // The origin is zeroed only for the projection and restored at the end, on both the drawn and
  // the skipped path.
  const CVector origin = CMini3D::getOrigin();
  CMini3D::setOrigin(CVector(0, 0, 0));
  const float at[3] = {p.position.x, p.position.y, p.position.z};
  STVertex v;
  CMini3D::rotatePoint(at, v);
  // Only a projected point with outcode 0 is drawn. The offsets move the text in screen pixels
  // from the projected point, and the result is truncated to int.
  if (v.outcode == 0 && p.font) {
    const int x = int(v.sx + p.xOffset), y = int(v.sy + p.yOffset);
    const float previous = p.font->scale;
    // The record's scale is applied before measuring, so the background box below fits the scaled
    // text.
    if (p.scale > 0) p.font->setScale(p.scale);
    if (p.background) {
      float a, r, g, b;
      CMini3D::getARGB(&a, &r, &g, &b);
      CMini3D::setARGB(0xFF000000u);
      // Draws an opaque black box with a 5-pixel margin. For example, text 40 wide and 10 high at
      // (100, 50) fills (95, 45) to (145, 65).
      CMini3D::boxFill(x - 5, y - 5, x + int(p.font->getTextWidth(p.text)) + 5, y + p.font->getTextHeight(p.text) + 5);
      CMini3D::setARGB(a, r, g, b);
    }
    p.font->drawText(p.text, float(x), float(y), p.colour, p.shadowColour);
    p.font->setScale(previous);
  }
  CMini3D::setOrigin(origin);
}
void BoxOutline2D_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_BoxOutline2D>(info);
  CPrimState state(p.colour, CMini3D::polyFlag);
  CMini3D::boxOutline(p.x1, p.y1, p.x2, p.y2);
}
void BoxSolid2D_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_BoxSolid2D>(info);
  CPrimState state(p.colour, CMini3D::polyFlag);
  const int blend = CMini3D::blendFlag;
  CMini3D::blendFlag = 1;
  // Edges are truncated to int, and right and bottom are reduced by one before the fill.
  CMini3D::boxFill(int(p.left), int(p.top), int(p.right) - 1, int(p.bottom) - 1);
  CMini3D::blendFlag = blend;
}
void BoxTextured2D_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_BoxTextured2D>(info);
  CPrimState state(p.colour, CMini3D::polyFlag);
  const int blend = CMini3D::blendFlag;
  CMini3D::blendFlag = 1;
  // Corners run (x1,y1), (x2,y1), (x2,y2), (x1,y2), and u[i], v[i] pair with corner i in that
  // order. All four corners share the record's z and rhw.
  const float xs[4] = {p.x1, p.x2, p.x2, p.x1}, ys[4] = {p.y1, p.y1, p.y2, p.y2};
  SD3DTLVertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = SD3DTLVertex{xs[i], ys[i], p.z, p.rhw, p.colour, 0, p.u[i], p.v[i]};
  CMini3D::setDefaultMaterialStates();
  // The alpha reference is raised only for a texture whose transparency kind is 1, scaled by the
  // constant colour's alpha. It is set back to 0 after the draw.
  if (p.texture && CMini3D::getTextureTransparency(p.texture) == 1)
    CMini3D::setAlphaRef(int(248.0f * CMini3D::constantColorA));
  CMini3D::setTextureClamp(p.clampMode, 0);
  if (p.texture) CMini3D::texture(p.texture, eTextureStage0);
  // Two triangles, 0-1-2 and 0-2-3, cover the quad.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  CMini3D::polyList(v, 4, indices, 2);
  CMini3D::setAlphaRef(0);
  CMini3D::blendFlag = blend;
}
void Gauge2D_callback(SDisplayListCallbackInfo2D* info) {
  const auto& p = record2D<CDisplayListPrim_Gauge2D>(info);
  // The border colour is set first and the background and fill colours follow through setARGB.
  // CPrimState restores the colour from before all three.
  CPrimState state(p.borderColour, CMini3D::polyFlag);
  CMini3D::boxOutline(p.x1, p.y1, p.x2, p.y2);
  CMini3D::setARGB(p.backgroundColour);
  CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x2 - 1, p.y2 - 1);
  const float range = p.maximum - p.minimum;
  // The value is mapped to 0..1 between minimum and maximum and clamped. An empty range gives 0,
  // and a value at or below minimum leaves only the border and background drawn.
  const float t = std::clamp(range != 0 ? (p.value - p.minimum) / range : 0.0f, 0.0f, 1.0f);
  if (!(t > 0)) return;
  CMini3D::setARGB(p.fillColour);
  if (p.vertical) {
    const int h = int(std::floor(t * float((p.y2 - 1) - (p.y1 + 1)) + 0.5f));
    if (h) CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x2 - 1, p.y1 + 1 + h);
  } else {
    // The fill length is rounded to the nearest pixel of the inner span. For example, x1 0, x2
    // 102, range 0..100 and value 25 give t 0.25, span 100 and w 25, filling x 1 to 26. The
    // vertical gauge does the same, growing from y1.
    const int w = int(std::floor(t * float((p.x2 - 1) - (p.x1 + 1)) + 0.5f));
    if (w) CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x1 + 1 + w, p.y2 - 1);
  }
}

// ---- 3D ----
void Axis_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Axis>(info);
  CPrimState state(p.colour, p.polyFlags);  // the editor tools' axes draw nothing
}
void ColoredAxis_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_ColoredAxis>(info);
  CPrimState state(CMini3D::constantColorARGB, p.polyFlags);
}
void Sphere_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Sphere>(info);
  CPrimState state(p.colour, p.polyFlags);
  CUnlit unlit(p.unlit);
  gEd->drawSphere(p.radius, p.segments);
}
void Ellipsoid_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Ellipsoid>(info);
  CPrimState state(p.colour, p.polyFlags);
  CUnlit unlit(p.unlit);
  gEd->drawEllipsoid(p.radiusX, p.radiusY, p.radiusZ, p.segments);
}
void BoxSolid3D_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_BoxSolid3D>(info);
  // The reset comes before CPrimState's save, so the colour and flags saved and later restored are
  // the ones left by the reset.
  CMini3D::setDefaultMaterialStates();
  CPrimState state(p.colour, p.polyFlags);
  CUnlit unlit(p.unlit);
  gEd->drawBoxSolid(p.box);
}
void Cross3D_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Cross3D>(info);
  // Here the colour goes to the draw call itself, so only the polygon flags are swapped, by hand.
  const int32_t flags = CMini3D::polyFlag;
  CMini3D::polyFlag = int32_t(p.polyFlags);
  gEd->draw3DCross(p.position, p.size, p.colour);
  CMini3D::polyFlag = flags;
}
void Line3D_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Line3D>(info);
  CPrimState state(p.colour, p.polyFlags);
  CMini3D::line(p.point1, p.point2);
}
void Circle3D_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Circle3D>(info);
  CPrimState state(p.colour, p.polyFlags);
  gEd->drawCircle(p.centre, p.normal, p.radius, p.tolerance);
}
void Ellipse3D_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Ellipse3D>(info);
  CPrimState state(p.colour, p.polyFlags);
  gEd->drawEllipse(p.centre, p.axisA, p.axisB, p.tolerance);
}
void BoxCorners_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_BoxCorners>(info);
  CPrimState state(p.colour, p.polyFlags);
  gEd->drawBoxCorners(p.box);
}
// Fewer than 3 segments, as with the default 0, become 12.
int segmentsOrDefault(int segments) { return segments < 3 ? 12 : segments; }
void Cylinder_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Cylinder>(info);
  CPrimState state(p.colour, p.polyFlags);
  gEd->drawCylinder(p.end1, p.end2, p.radius, p.cap1, p.cap2, segmentsOrDefault(p.segments), !p.unlit);
}
void EllipticCylinder_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_EllipticCylinder>(info);
  CPrimState state(p.colour, p.polyFlags);
  gEd->drawElliptalCylinder(p.end1, p.end2, p.axisA, p.axisB, p.cap1, p.cap2, segmentsOrDefault(p.segments),
                            !p.unlit);
}
void Cone_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_Cone>(info);
  CPrimState state(p.colour, p.polyFlags);
  gEd->drawCone(p.end1, p.end2, p.radius1, p.radius2, p.cap1, p.cap2, segmentsOrDefault(p.segments), !p.unlit);
}
void SimpleMesh_callback(SDisplayListCallbackInfo* info) {
  const auto& p = record3D<CDisplayListPrim_SimpleMesh>(info);
  CPrimState state(p.colour, p.polyFlags);
  // Counts are clamped to the record's arrays. Each buffer gets at least one element, so a zero
  // count still allocates, and a failed allocation goes to GTFO.
  const int vertexCount = std::clamp(p.vertexCount, 0, CDisplayListPrim_SimpleMesh::kMaxVertices);
  const int polygonCount = std::clamp(p.polygonCount, 0, CDisplayListPrim_SimpleMesh::kMaxPolygonValues);
  // Leaves room for 48 indices, or 16 triangles, per polygon. A polygon whose triangles would pass
  // this budget is skipped whole.
  const int indexCapacity = 48 * std::max(polygonCount, 1);
  auto* vertices = static_cast<SD3DLVertex*>(ourMalloc2(int(sizeof(SD3DLVertex)) * std::max(vertexCount, 1)));
  auto* indices = static_cast<uint16_t*>(ourMalloc2(int(sizeof(uint16_t)) * indexCapacity));
  if (!vertices || !indices) GTFO("CDisplayListPrim_SimpleMesh_callback - Out of memory");
  // Vertex colours are read from constantColorARGB after CPrimState has applied the record's
  // colour. Texture coordinates are fixed at 0.5, 0.5.
  for (int i = 0; i < vertexCount; ++i)
    vertices[i] = SD3DLVertex{p.vertices[i].x, p.vertices[i].y, p.vertices[i].z, 0, CMini3D::constantColorARGB, 0,
                              0.5f, 0.5f};
  // Polygons whose counts or indices leave the record or the buffer are skipped.
  int indexCount = 0;
  // Polygon values are a count followed by that many vertex indices. A polygon is kept only if it
  // has at least 3 indices, all inside the values array and each naming one of the clamped
  // vertices.
  const auto polygonOk = [&](int at, int n) {
    if (n < 3 || at + 1 + n > CDisplayListPrim_SimpleMesh::kMaxPolygonValues) return false;
    for (int k = 0; k < n; ++k)
      if (p.polygons[at + 1 + k] < 0 || p.polygons[at + 1 + k] >= vertexCount) return false;
    return true;
  };
  // For example, values {3,0,1,2, 5,0,2,3,4,5} give triangle 0-1-2, then the fan 0-2-3, 0-3-4,
  // 0-4-5 from the pentagon's first index. A negative count ends the list early. A skipped polygon
  // still advances by 1 + n, so the polygons after it are still read from their own counts.
  int at = 0;
  for (int poly = 0; poly < polygonCount && at < CDisplayListPrim_SimpleMesh::kMaxPolygonValues; ++poly) {
    const int n = p.polygons[at];
    if (n < 0) break;
    if (polygonOk(at, n) && indexCount + 3 * (n - 2) <= indexCapacity)
      for (int k = 1; k + 1 < n; ++k) {
        indices[indexCount++] = uint16_t(p.polygons[at + 1]);
        indices[indexCount++] = uint16_t(p.polygons[at + 1 + k]);
        indices[indexCount++] = uint16_t(p.polygons[at + 2 + k]);
      }
    at += 1 + n;
  }
  CMini3D::setDefaultMaterialStates();
  CMini3D::selectWhiteTexture(eTextureStage0);
  // Nothing is submitted when every polygon was rejected. The triangle count is the index count
  // divided by three.
  if (indexCount) CMini3D::polyList(vertices, vertexCount, indices, indexCount / 3);
  // Outlines walk the same polygons with the same checks, closing each with an edge from its last
  // index back to its first. They are drawn from the record's own vertices.
  if (p.edges) {
    at = 0;
    for (int poly = 0; poly < polygonCount && at < CDisplayListPrim_SimpleMesh::kMaxPolygonValues; ++poly) {
      const int n = p.polygons[at];
      if (n < 0) break;
      if (polygonOk(at, n))
        for (int k = 0; k < n; ++k)
          gEd->drawLine(p.vertices[p.polygons[at + 1 + k]], p.vertices[p.polygons[at + 1 + (k + 1) % n]], p.edgeColour);
      at += 1 + n;
    }
  }
  // Both buffers are per-call heap memory, freed here after drawing.
  ourFree(vertices);
  ourFree(indices);
}

// The record a kind names; every record begins with its kind.
template <class T>
const T* rec(const CDisplayListPrim* prim) {
  // This cast works because each record type starts with an int32 kind, as CDisplayListPrim does.
  // The caller picks T by that kind.
  return reinterpret_cast<const T*>(prim);
}

// Sets min and max as given, without ordering them.
CBoundingBox3D boxOf(const CVector& lo, const CVector& hi) {
  CBoundingBox3D b;
  b.min = lo;
  b.max = hi;
  return b;
}
// Makes a box around both points, widened by `by` on every axis. For example, (0,0,0) and (0,10,0)
// with by 2 give (-2,-2,-2) to (2,12,2); with by 0 it is just the two points' own box.
CBoundingBox3D grown(const CVector& a, const CVector& b, float by) {
  CBoundingBox3D box;
  box.setEmpty();
  box.add(a);
  box.add(b);
  box.min = box.min - CVector(by, by, by);
  box.max = box.max + CVector(by, by, by);
  return box;
}

}  // namespace

// ---- defaults ----
void CDisplayListPrim_Text2D::setDefaults() {
  // A scale of 0 keeps the font's own scale when drawn. The empty text makes primRecordBytes copy
  // only the bytes before the text plus one terminator.
  font = gEdFont;
  colour = 0xFFFFFFFFu;
  shadowColour = 0;
  scale = 0;
  x = y = 0;
  text[0] = 0;
}
void CDisplayListPrim_Text3DPos::setDefaults() {
  font = gEdFont;
  colour = 0xFFFFFFFFu;
  shadowColour = 0;
  xOffset = yOffset = 0;
  background = false;
  scale = 0;
  position = CVector(0, 0, 0);
  text[0] = 0;
}
void CDisplayListPrim_Axis::setDefaults() {
  size = 1.0f;
  position = CVector(0, 0, 0);
  orientation = identity();
  colour = 0xFFFFFFFFu;
  polyFlags = kPrimPolyFlags;
}
// A segment count of 0 is passed to the sphere drawer unchanged; only the cylinder and cone kinds
// map it to 12.
void CDisplayListPrim_Sphere::setDefaults() {
  radius = 1.0f;
  colour = 0xFFFFFFFFu;
  centre = CVector(0, 0, 0);
  segments = 0;
  unlit = true;
  polyFlags = kPrimPolyFlags;
}
void CDisplayListPrim_BoxSolid3D::setDefaults() {
  // A zero-size box at the record's position.
  box = boxOf(CVector(0, 0, 0), CVector(0, 0, 0));
  colour = 0xFFFFFFFFu;
  position = CVector(0, 0, 0);
  orientation = identity();
  unlit = true;
  polyFlags = kPrimPolyFlags;
}
void CDisplayListPrim_Line3D::setDefaults() {
  point1 = point2 = CVector(0, 0, 0);
  colour = 0xFFFFFFFFu;
  polyFlags = kPrimPolyFlags;
}
void CDisplayListPrim_BoxCorners::setDefaults() {
  box = boxOf(CVector(0, 0, 0), CVector(0, 0, 0));
  position = CVector(0, 0, 0);
  orientation = identity();
  colour = 0xFFFFFFFFu;
  polyFlags = kPrimPolyFlags;
}
// A segment count of 0 becomes 12 when drawn, and both ends are capped.
void CDisplayListPrim_Cylinder::setDefaults() {
  end1 = end2 = CVector(0, 0, 0);
  radius = 0;
  colour = 0xFFFFFFFFu;
  polyFlags = kPrimPolyFlags;
  unlit = true;
  segments = 0;
  cap1 = cap2 = true;
}
// Only the counts and colours are set; vertices and polygons keep whatever they held. The counts
// of 0 keep any of them from being read.
void CDisplayListPrim_SimpleMesh::setDefaults() {
  vertexCount = 0;
  polygonCount = 0;
  colour = 0xFFFFFFFFu;
  polyFlags = kPrimPolyFlags;
  edges = false;
  edgeColour = 0xFFFFFFFFu;
}

// Fixed kinds use sizeof. Text kinds stop at the terminator, so "abc" gives offsetof(text) + 4,
// and strnlen's cap keeps the count within the text array.
int primRecordBytes(const CDisplayListPrim* prim) {
  switch (prim->kind) {
    case ePrimX2D: return int(sizeof(CDisplayListPrim_X2D));
    case ePrimX3DPos: return int(sizeof(CDisplayListPrim_X3DPos));
    case ePrimText2D: {
      const auto* p = reinterpret_cast<const CDisplayListPrim_Text2D*>(prim);
      return int(offsetof(CDisplayListPrim_Text2D, text) + strnlen(p->text, kPrimTextBytes - 1) + 1);
    }
    case ePrimText3DPos: {
      const auto* p = reinterpret_cast<const CDisplayListPrim_Text3DPos*>(prim);
      return int(offsetof(CDisplayListPrim_Text3DPos, text) + strnlen(p->text, kPrimTextBytes - 1) + 1);
    }
    case ePrimBoxOutline2D: return int(sizeof(CDisplayListPrim_BoxOutline2D));
    case ePrimBoxSolid2D: return int(sizeof(CDisplayListPrim_BoxSolid2D));
    case ePrimBoxTextured2D: return int(sizeof(CDisplayListPrim_BoxTextured2D));
    case ePrimGauge2D: return int(sizeof(CDisplayListPrim_Gauge2D));
    case ePrimAxis: return int(sizeof(CDisplayListPrim_Axis));
    case ePrimColoredAxis: return int(sizeof(CDisplayListPrim_ColoredAxis));
    case ePrimSphere: return int(sizeof(CDisplayListPrim_Sphere));
    case ePrimEllipsoid: return int(sizeof(CDisplayListPrim_Ellipsoid));
    case ePrimBoxSolid3D: return int(sizeof(CDisplayListPrim_BoxSolid3D));
    case ePrimCross3D: return int(sizeof(CDisplayListPrim_Cross3D));
    case ePrimLine3D: return int(sizeof(CDisplayListPrim_Line3D));
    case ePrimCircle3D: return int(sizeof(CDisplayListPrim_Circle3D));
    case ePrimEllipse3D: return int(sizeof(CDisplayListPrim_Ellipse3D));
    case ePrimBoxCorners: return int(sizeof(CDisplayListPrim_BoxCorners));
    case ePrimCylinder: return int(sizeof(CDisplayListPrim_Cylinder));
    case ePrimEllipticCylinder: return int(sizeof(CDisplayListPrim_EllipticCylinder));
    case ePrimCone: return int(sizeof(CDisplayListPrim_Cone));
    case ePrimSimpleMesh: return int(sizeof(CDisplayListPrim_SimpleMesh));
    default: return 0;
  }
}

void CDisplayList::addPrim(const CDisplayListPrim* prim) {
  // Kinds below ePrimAxis are the 2D ones and go to kPrimLayer. A negative kind reaches addPrim2D
  // and a kind past ePrimSimpleMesh reaches addPrim3D, and both return without adding a node.
  if (prim->kind < ePrimAxis)
    addPrim2D(prim, kPrimLayer);
  else
    addPrim3D(prim);
}

// Any layer may be given here; addPrim always passes kPrimLayer. The record is copied into the 2D
// node using its primRecordBytes length.
SDisplayListNode2D* CDisplayList::addPrim2D(const CDisplayListPrim* prim, int layer) {
  DisplayListCallback2D callback = nullptr;
  switch (prim->kind) {
    case ePrimX2D: callback = X2D_callback; break;
    case ePrimX3DPos: callback = X3DPos_callback; break;
    case ePrimText2D: callback = Text2D_callback; break;
    case ePrimText3DPos: callback = Text3DPos_callback; break;
    case ePrimBoxOutline2D: callback = BoxOutline2D_callback; break;
    case ePrimBoxSolid2D: callback = BoxSolid2D_callback; break;
    case ePrimBoxTextured2D: callback = BoxTextured2D_callback; break;
    case ePrimGauge2D: callback = Gauge2D_callback; break;
    default: return nullptr;
  }
  return addNode2D(callback, primRecordBytes(prim), prim, layer);
}

CDisplayListNode* CDisplayList::addPrim3D(const CDisplayListPrim* prim) {
  // Records the stack depth before any push. The loop after addNode then pops exactly what this
  // call pushed, whether zero or one transform.
  const int depth = instanceDepth;
  DisplayListCallback callback = nullptr;
  CBoundingBox3D box;
  bool unlit = true;
  switch (prim->kind) {
    case ePrimAxis: {
      const auto* p = rec<CDisplayListPrim_Axis>(prim);
      // The axis, coloured axis, ellipsoid, solid box and box corner kinds push their position and
      // orientation, so their box is in the shape's own coordinates. If the caller already holds
      // three pushed transforms, this push is fatal under CDisplayList's rule.
      instance(p->position, p->orientation);
      box = boxOf(CVector(0, 0, 0), CVector(p->size, p->size, p->size));
      callback = Axis_callback;
      break;
    }
    case ePrimColoredAxis: {
      const auto* p = rec<CDisplayListPrim_ColoredAxis>(prim);
      instance(p->position, p->orientation);
      box = boxOf(CVector(0, 0, 0), CVector(p->size, p->size, p->size));
      callback = ColoredAxis_callback;
      break;
    }
    case ePrimSphere: {
      const auto* p = rec<CDisplayListPrim_Sphere>(prim);
      // The sphere pushes only a translation, and its box is ±radius about that point, so radius 2
      // gives (-2,-2,-2) to (2,2,2).
      translate(p->centre);
      box = boxOf(CVector(-p->radius, -p->radius, -p->radius), CVector(p->radius, p->radius, p->radius));
      unlit = p->unlit;
      callback = Sphere_callback;
      break;
    }
    case ePrimEllipsoid: {
      const auto* p = rec<CDisplayListPrim_Ellipsoid>(prim);
      instance(p->position, p->orientation);
      box = boxOf(CVector(-p->radiusX, -p->radiusY, -p->radiusZ), CVector(p->radiusX, p->radiusY, p->radiusZ));
      unlit = p->unlit;
      callback = Ellipsoid_callback;
      break;
    }
    case ePrimBoxSolid3D: {
      const auto* p = rec<CDisplayListPrim_BoxSolid3D>(prim);
      instance(p->position, p->orientation);
      box = p->box;
      unlit = p->unlit;
      callback = BoxSolid3D_callback;
      break;
    }
    case ePrimCross3D: {
      const auto* p = rec<CDisplayListPrim_Cross3D>(prim);
      // The cross, line, circle, ellipse, cylinder, elliptic cylinder and cone kinds push nothing.
      // Each gives a world-space box grown around its points.
      box = grown(p->position, p->position, p->size);
      callback = Cross3D_callback;
      break;
    }
    case ePrimLine3D: {
      const auto* p = rec<CDisplayListPrim_Line3D>(prim);
      box = grown(p->point1, p->point2, 0);
      callback = Line3D_callback;
      break;
    }
    case ePrimCircle3D: {
      const auto* p = rec<CDisplayListPrim_Circle3D>(prim);
      box = grown(p->centre, p->centre, p->radius);
      callback = Circle3D_callback;
      break;
    }
    case ePrimEllipse3D: {
      const auto* p = rec<CDisplayListPrim_Ellipse3D>(prim);
      // The longer axis bounds the ellipse in every direction from its centre.
      box = grown(p->centre, p->centre, std::max(p->axisA.length(), p->axisB.length()));
      callback = Ellipse3D_callback;
      break;
    }
    case ePrimBoxCorners: {
      const auto* p = rec<CDisplayListPrim_BoxCorners>(prim);
      instance(p->position, p->orientation);
      box = p->box;
      callback = BoxCorners_callback;
      break;
    }
    case ePrimCylinder: {
      const auto* p = rec<CDisplayListPrim_Cylinder>(prim);
      box = grown(p->end1, p->end2, p->radius);
      callback = Cylinder_callback;
      break;
    }
    case ePrimEllipticCylinder: {
      const auto* p = rec<CDisplayListPrim_EllipticCylinder>(prim);
      box = grown(p->end1, p->end2, std::max(p->axisA.length(), p->axisB.length()));
      callback = EllipticCylinder_callback;
      break;
    }
    case ePrimCone: {
      const auto* p = rec<CDisplayListPrim_Cone>(prim);
      box = grown(p->end1, p->end2, std::max(p->radius1, p->radius2));
      callback = Cone_callback;
      break;
    }
    case ePrimSimpleMesh: {
      const auto* p = rec<CDisplayListPrim_SimpleMesh>(prim);
      // The box starts empty and grows over the clamped vertices; with no vertices it stays empty.
      box.setEmpty();
      for (int i = 0; i < std::clamp(p->vertexCount, 0, CDisplayListPrim_SimpleMesh::kMaxVertices); ++i)
        box.add(p->vertices[i]);
      callback = SimpleMesh_callback;
      break;
    }
    default: return nullptr;
  }
  // By the node flags, 0x142 is debug, no materials and transparent, while 0x102 drops no
  // materials. Only the sphere, ellipsoid and solid box take `unlit` from their record; every
  // other kind keeps the default of true.
  const int flags = unlit ? 0x142 : 0x102;
  // No owner is given, and the record is copied using its primRecordBytes length.
  CDisplayListNode* node = addNode(box, callback, flags, nullptr, primRecordBytes(prim), prim);
  while (instanceDepth > depth) instanceRestore();
  return node;
}
