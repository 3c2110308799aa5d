#pragma once
// not yet built: the editor tools' shape drawing (CEditorTools, gEd, gEdFont).
// Until they land the debug primitives' shapes draw nothing; their colour,
// flag and lighting handling around the calls is real.

#include "core/bounding_box.h"
#include "core/vector.h"

class CBitFont;

class CEditorTools {
public:
  void drawLine(const CVector&, const CVector&, uint32_t) {}
  void draw3DCross(const CVector&, float, uint32_t) {}
  void drawBoxCorners(const CBoundingBox3D&) {}
  void drawBoxSolid(const CBoundingBox3D&) {}
  void drawSphere(float, int) {}
  void drawEllipsoid(float, float, float, int) {}
  void drawCylinder(const CVector&, const CVector&, float, bool, bool, int, bool) {}
  void drawElliptalCylinder(const CVector&, const CVector&, const CVector&, const CVector&, bool, bool, int, bool) {}
  void drawCone(const CVector&, const CVector&, float, float, bool, bool, int, bool) {}
  void drawEllipse(const CVector&, const CVector&, const CVector&, float) {}
  void drawCircle(const CVector&, const CVector&, float, float) {}
};

inline CEditorTools theEditorTools;
inline CEditorTools* gEd = &theEditorTools;
inline CBitFont* gEdFont = nullptr;
