#pragma once
// not yet built: the editor tools' shape drawing (CEditorTools, gEd, gEdFont).
// Until they land the debug primitives' shapes draw nothing; their colour,
// flag and lighting handling around the calls is real.

#include "core/bounding_box.h"
#include "core/vector.h"

class CBitFont;
class CDisplayList;
struct SQueuedRenderCall;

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

  // ---- queued debug draws: built, in render/editor_tools_queue.cpp ----
  // A null or empty name never matches an entry; a named entry is refreshed
  // in place. A full queue (250) drops new entries (the text forms give null).
  void queueSphere(const CVector& centre, float radius, int segments, uint32_t colour, int frames, const char* name);
  void queueLine(const CVector& point1, const CVector& point2, uint32_t colour, int frames, const char* name);
  SQueuedRenderCall* queueText2D(const char* text, int x, int y, uint32_t colour, int frames, const char* name);
  SQueuedRenderCall* queueText3D(const char* text, const CVector& position, uint32_t colour, int frames,
                                 const char* name);
  void processQueuedRenderCalls();                      // one count-down; expired entries go
  void addQueuedRenderCallsToDisplayList(CDisplayList& list);
  void clearQueuedRenderCalls();
  // The script natives' members: " from script" is added to the name; the
  // colour is a<<24 | r<<16 | g<<8 | b.
  void velmor_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b, int r, int g);
  void velmor_queueLine(const CVector& point1, const CVector& point2, const char* name, int frames, int a, int b, int r,
                        int g);
  void velmor_queueText3D(const char* text, const CVector& position, const char* name, int frames, int a, int b, int r,
                          int g);
  static void initClass();  // the class, its tweak switches, "editorTools" and the three natives
};

inline CEditorTools theEditorTools;
inline CEditorTools* gEd = &theEditorTools;
inline CBitFont* gEdFont = nullptr;
