#pragma once
// CEditorTools: immediate debug drawing of wire and solid shapes in the render
// API's current object space, the blocking message screen for warnings and
// errors, and small utilities. One object, reached through gEd; it keeps no
// state beyond its static colours, so its operations act like free functions.
//
// Positions are CVectors in the current object space (feet), colours 32-bit
// ARGB words, tolerances in screen pixels. Lines are SD3DLVertex pairs drawn
// one pair at a time; surfaces are SVertex triangle lists with the white
// diffuse stock material when lighting is on, the white self-illuminated one
// when it is off.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/spline.h"
#include "core/vector.h"

class CBitFont;
class CDisplayList;
struct SQueuedRenderCall;

class CEditorTools {
public:
  CEditorTools() { defaultColors(); }
  ~CEditorTools();

  // ---- drawing ----
  void drawLine(const CVector& a, const CVector& b, uint32_t colour);
  void draw3DCross(const CVector& centre, float size, uint32_t colour);
  void drawBoxCorners(const CVector& a, const CVector& b);        // the current constant colour, 24 lines
  void drawBoxCorners(const CBoundingBox3D& box) { drawBoxCorners(box.min, box.max); }
  void drawBoxSolid(const CVector& a, const CVector& b);
  void drawBoxSolid(const CBoundingBox3D& box) { drawBoxSolid(box.min, box.max); }
  void drawSphere(float radius, int segments);                     // around the origin; below 2: from its size
  void drawEllipsoid(float rx, float ry, float rz, int segments);
  void drawCylinder(const CVector& end1, const CVector& end2, float radius, bool cap1, bool cap2, int segments,
                    bool lit);
  void drawElliptalCylinder(const CVector& end1, const CVector& end2, const CVector& axisA, const CVector& axisB,
                            bool cap1, bool cap2, int segments, bool lit);
  void drawCone(const CVector& end1, const CVector& end2, float radius1, float radius2, bool cap1, bool cap2,
                int segments, bool lit);
  // Segments are held to 3..64.
  void drawEllipticalCone(const CVector& end1, const CVector& end2, const CVector& a1, const CVector& b1,
                          const CVector& a2, const CVector& b2, bool cap1, bool cap2, int segments, bool lit);
  void drawSpline(const C3DCubicSpline& spline, float tolerance);  // tolerance below 0.5 counts as 0.5
  void drawEllipse(const CVector& centre, const CVector& axisA, const CVector& axisB, float tolerance);
  void drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance);
  void drawAxis() {}
  void drawColoredAxis(float) {}
  void drawAnX(float, float, float) {}
  void drawAnX3D(const CVector&, float) {}

  // ---- messages ----
  // Formatted into 2,048 bytes (longer text is cut), shown on the message
  // screen until dismissed; error does not stop the program.
  void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ---- utilities ----
  // "0", "%db", then KB, MB and GB with 1 KB = 1,024 bytes. out: 32 bytes at least.
  static void formatMemorySizeStringApprox(double bytes, char* out);
  static void getMemUsageInfo(char* out);   // out: 64 bytes at least
  static void beginBusy();
  static void endBusy();

  // ---- queued debug draws (render/editor_tools_queue.cpp) ----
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
  static void defaultColors();

  static uint32_t warningTextColor, errorTextColor;
};

// Restores the saved cull mode when it goes out of scope.
class CSaveCullMode {
public:
  CSaveCullMode();
  ~CSaveCullMode();
  CSaveCullMode(const CSaveCullMode&) = delete;
  CSaveCullMode& operator=(const CSaveCullMode&) = delete;

private:
  int32_t saved;
};

// The message screen: clears input, ends any scene or off-screen render in
// progress, then draws the title and up to 12 wrapped lines of the text each
// frame until key 28 or key 1 of the debug key table is freshly pressed.
void runMessageScreen(const char* title, const char* text, uint32_t titleColour);

extern CEditorTools* gEd;
extern CBitFont* gEdFont;         // set by the game when its fonts are loaded
extern int32_t gBusyCounter;
extern char* gEditorClipboard;    // null unless a tool filled it; freed with the tools
