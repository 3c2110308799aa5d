#pragma once
// Debug primitives: small records (a kind, then plain fields) that debug code
// fills and hands to the display list, which copies each into the frame's
// arena as a node's user data and draws it with the kind's callback: kinds
// 0-7 as 2D overlay nodes, 8-21 as 3D nodes culled and sorted with the rest.
// Colours are ARGB; polygon flags default to 0xC0; `unlit` switches the
// render API's lighting off while the shape draws.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/vector.h"

class CBitFont;
class CDisplayList;
struct textureStruct;
struct SDisplayListCallbackInfo;
struct SDisplayListCallbackInfo2D;
struct SDisplayListNode2D;
struct CDisplayListNode;

enum EDisplayListPrimKind : int32_t {
  ePrimX2D = 0, ePrimX3DPos, ePrimText2D, ePrimText3DPos, ePrimBoxOutline2D, ePrimBoxSolid2D, ePrimBoxTextured2D,
  ePrimGauge2D, ePrimAxis, ePrimColoredAxis, ePrimSphere, ePrimEllipsoid, ePrimBoxSolid3D, ePrimCross3D, ePrimLine3D,
  ePrimCircle3D, ePrimEllipse3D, ePrimBoxCorners, ePrimCylinder, ePrimEllipticCylinder, ePrimCone, ePrimSimpleMesh,
};

inline constexpr int kPrimTextBytes = 212;  // text and its terminator
inline constexpr int kPrimLayer = 10000;
inline constexpr uint32_t kPrimPolyFlags = 0xC0;

struct CDisplayListPrim { int32_t kind; };

struct CDisplayListPrim_X2D { int32_t kind; int32_t x, y, size; uint32_t colour; };
struct CDisplayListPrim_X3DPos { int32_t kind; CVector position; int32_t size; uint32_t colour; };
struct CDisplayListPrim_Text2D {
  int32_t kind; CBitFont* font; uint32_t colour, shadowColour; float scale; int32_t x, y; char text[kPrimTextBytes];
  void setDefaults();
};
struct CDisplayListPrim_Text3DPos {
  int32_t kind; CBitFont* font; uint32_t colour, shadowColour; float xOffset, yOffset; bool background; float scale;
  CVector position; char text[kPrimTextBytes];
  void setDefaults();
};
struct CDisplayListPrim_BoxOutline2D { int32_t kind; int32_t x1, y1, x2, y2; uint32_t colour; };
struct CDisplayListPrim_BoxSolid2D { int32_t kind; float left, top, right, bottom; uint32_t colour; };
struct CDisplayListPrim_BoxTextured2D {
  int32_t kind; float x1, y1, x2, y2; textureStruct* texture; uint32_t colour; float u[4], v[4]; float z, rhw;
  int32_t clampMode;
};
struct CDisplayListPrim_Gauge2D {
  int32_t kind; int32_t x1, y1, x2, y2; float value; uint32_t borderColour, backgroundColour, fillColour;
  bool vertical; float minimum, maximum;
};
struct CDisplayListPrim_Axis {
  int32_t kind; float size; CVector position; CMatrix orientation; uint32_t colour, polyFlags;
  void setDefaults();
};
struct CDisplayListPrim_ColoredAxis { int32_t kind; float size; CVector position; CMatrix orientation; uint32_t polyFlags; };
struct CDisplayListPrim_Sphere {
  int32_t kind; float radius; uint32_t colour; CVector centre; int32_t segments; bool unlit; uint32_t polyFlags;
  void setDefaults();
};
struct CDisplayListPrim_Ellipsoid {
  int32_t kind; float radiusX, radiusY, radiusZ; uint32_t colour; CVector position; CMatrix orientation;
  int32_t segments; bool unlit; uint32_t polyFlags;
};
struct CDisplayListPrim_BoxSolid3D {
  int32_t kind; CBoundingBox3D box; uint32_t colour; CVector position; CMatrix orientation; bool unlit;
  uint32_t polyFlags;
  void setDefaults();
};
struct CDisplayListPrim_Cross3D { int32_t kind; CVector position; float size; uint32_t colour, polyFlags; };
struct CDisplayListPrim_Line3D {
  int32_t kind; CVector point1, point2; uint32_t colour, polyFlags;
  void setDefaults();
};
struct CDisplayListPrim_Circle3D {
  int32_t kind; CVector normal; float radius; CVector centre; uint32_t colour, polyFlags; float tolerance;
};
struct CDisplayListPrim_Ellipse3D {
  int32_t kind; CVector axisA, axisB, centre; uint32_t colour, polyFlags; float tolerance;
};
struct CDisplayListPrim_BoxCorners {
  int32_t kind; CBoundingBox3D box; CVector position; CMatrix orientation; uint32_t colour, polyFlags;
  void setDefaults();
};
struct CDisplayListPrim_Cylinder {
  int32_t kind; CVector end1, end2; float radius; uint32_t colour, polyFlags; bool unlit; int32_t segments;
  bool cap1, cap2;
  void setDefaults();
};
struct CDisplayListPrim_EllipticCylinder {
  int32_t kind; CVector end1, end2, axisA, axisB; uint32_t colour, polyFlags; bool unlit; int32_t segments;
  bool cap1, cap2;
};
struct CDisplayListPrim_Cone {
  int32_t kind; CVector end1, end2; float radius1; uint32_t colour, polyFlags; bool unlit; float radius2;
  int32_t segments; bool cap1, cap2;
};
struct CDisplayListPrim_SimpleMesh {
  static constexpr int kMaxVertices = 100;
  static constexpr int kMaxPolygonValues = 400;
  int32_t kind; int32_t vertexCount; CVector vertices[kMaxVertices]; int32_t polygonCount;
  int32_t polygons[kMaxPolygonValues]; uint32_t colour, polyFlags; bool edges; uint32_t edgeColour;
  void setDefaults();
};

// The bytes of a record as the display list copies it: the text kinds up to
// their text's terminator; 0 for an unknown kind. (CDisplayList::addPrim,
// addPrim2D and addPrim3D take the records.)
int primRecordBytes(const CDisplayListPrim* prim);
