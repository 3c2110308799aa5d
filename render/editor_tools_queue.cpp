/*
 * Keeps a global array of up to 250 named debug draws (spheres, lines, 2D text and 3D text), each
 * living for a number of frames. A queue call finds the entry with the same name, ignoring case,
 * or else takes the next free one. It then resets the entry's frame count and fills in its
 * primitive. processQueuedRenderCalls counts every entry down by one per call and closes the gap
 * over expired ones. addQueuedRenderCallsToDisplayList hands each live primitive to a display
 * list, and the velmor_ variants take separate colour bytes and add " from script" to the name.
 */
#include "render/editor_tools_queue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/string_utils.h"
#include "render/display_list.h"
#include "render/debug_draw_tools.h"

SQueuedRenderCall queuedRenderCalls[kMaxQueuedRenderCalls];
int queuedRenderCallCount = 0;
bool gRenderQueuedRenderCalls = false, gRedTextRender = true, gRedTextClear = false;

namespace {

// Up to kNameSize characters are compared, ignoring case. Two names equal through all 32
// characters match even without a terminator, so names that differ only after the 32nd character
// share an entry.
bool sameName(const char* a, const char* b) {
  for (int i = 0; i < SQueuedRenderCall::kNameSize; ++i) {
    const int x = std::tolower(uint8_t(a[i])), y = std::tolower(uint8_t(b[i]));
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

// The entry for `name`: the named one found, else a new one; null when full.
SQueuedRenderCall* entryFor(const char* name, int frames) {
  SQueuedRenderCall* e = nullptr;
  // A null or empty name never matches an existing entry, so each such call takes a fresh one.
  if (name && name[0])
    for (int i = 0; i < queuedRenderCallCount && !e; ++i)
      if (sameName(queuedRenderCalls[i].name, name)) e = &queuedRenderCalls[i];
  if (!e) {
    if (queuedRenderCallCount >= kMaxQueuedRenderCalls) return nullptr;
    e = &queuedRenderCalls[queuedRenderCallCount++];
  }
  // The stored name is cut to 32 characters. Zeroing through text3D clears that member's bytes of
  // the shared union before the caller writes its own primitive.
  std::snprintf(e->name, sizeof e->name, "%.32s", name ? name : "");
  e->framesLeft = frames;
  std::memset(&e->text3D, 0, sizeof e->text3D);
  return e;
}

// The buffer holds kQueuedTextBytes plus one bytes, and snprintf always terminates it. Text of 300
// characters therefore keeps its first 211.
void copyText(char* to, const char* text) { std::snprintf(to, kQueuedTextBytes + 1, "%s", text ? text : ""); }

uint32_t colourOf(int a, int b, int r, int g) {
  // Packs the colour as ARGB: a=255, r=16, g=32, b=48 gives 0xFF102030. r, g and b are masked to a
  // byte; a keeps only its low 8 bits through the shift.
  return uint32_t(a) << 24 | (uint32_t(r) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF);
}

std::string fromScript(const char* name) { return std::string(name ? name : "") + " from script"; }

}  // namespace

void CEditorTools::queueSphere(const CVector& centre, float radius, int segments, uint32_t colour, int frames,
                               const char* name) {
  SQueuedRenderCall* e = entryFor(name, frames);
  if (!e) return;
  e->sphere.kind = ePrimSphere;
  e->sphere.setDefaults();
  e->sphere.centre = centre;
  e->sphere.radius = radius;
  e->sphere.segments = segments;
  e->sphere.colour = colour;
  e->sphere.unlit = true;
}

void CEditorTools::queueLine(const CVector& point1, const CVector& point2, uint32_t colour, int frames,
                             const char* name) {
  SQueuedRenderCall* e = entryFor(name, frames);
  if (!e) return;
  e->line.kind = ePrimLine3D;
  e->line.setDefaults();
  e->line.point1 = point1;
  e->line.point2 = point2;
  e->line.colour = colour;
}

SQueuedRenderCall* CEditorTools::queueText2D(const char* text, int x, int y, uint32_t colour, int frames,
                                             const char* name) {
  SQueuedRenderCall* e = entryFor(name, frames);
  if (!e) return nullptr;
  e->text2D.kind = ePrimText2D;
  e->text2D.setDefaults();
  e->text2D.x = x;
  e->text2D.y = y;
  e->text2D.colour = colour;
  copyText(e->text2D.text, text);
  return e;
}

SQueuedRenderCall* CEditorTools::queueText3D(const char* text, const CVector& position, uint32_t colour, int frames,
                                             const char* name) {
  SQueuedRenderCall* e = entryFor(name, frames);
  if (!e) return nullptr;
  e->text3D.kind = ePrimText3DPos;
  e->text3D.setDefaults();
  e->text3D.position = position;
  e->text3D.colour = colour;
  copyText(e->text3D.text, text);
  return e;
}

void CEditorTools::processQueuedRenderCalls() {
  for (int i = 0; i < queuedRenderCallCount;) {
    // The count is decremented before the test. An entry queued with 1 frame is removed on the
    // first call, one with 3 survives two calls, and zero or negative counts go at once. std::copy
    // shifts the later entries down in order, and i stays put so the moved entry is checked next.
    if (--queuedRenderCalls[i].framesLeft > 0) {
      ++i;
      continue;
    }
    std::copy(queuedRenderCalls + i + 1, queuedRenderCalls + queuedRenderCallCount, queuedRenderCalls + i);
    --queuedRenderCallCount;
  }
}

void CEditorTools::addQueuedRenderCallsToDisplayList(CDisplayList& list) {
  // Each entry is passed through the union's common prim member, whatever kind it was filled as.
  for (int i = 0; i < queuedRenderCallCount; ++i) list.addPrim(&queuedRenderCalls[i].prim);
}

void CEditorTools::clearQueuedRenderCalls() { queuedRenderCallCount = 0; }

void CEditorTools::velmor_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b,
                                      int r, int g) {
  // segments is passed as 0 to the sphere primitive. The temporary name string lives until the
  // call returns, and entryFor copies it before then.
  queueSphere(point, radius, 0, colourOf(a, b, r, g), frames, fromScript(name).c_str());
}

void CEditorTools::velmor_queueLine(const CVector& point1, const CVector& point2, const char* name, int frames, int a,
                                    int b, int r, int g) {
  queueLine(point1, point2, colourOf(a, b, r, g), frames, fromScript(name).c_str());
}

void CEditorTools::velmor_queueText3D(const char* text, const CVector& position, const char* name, int frames, int a,
                                      int b, int r, int g) {
  queueText3D(text, position, colourOf(a, b, r, g), frames, fromScript(name).c_str());
}

